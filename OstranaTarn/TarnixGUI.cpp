/*
 * Builds the editor window and prepares what it draws from. oruInstallTarnelGUI sets up a factory
 * that constructs a TarnelGUI and then calls initGUI on it. The constructor registers the XML
 * handlers, loads the skin and fetches the two filler images; OnCreatePanel later makes the
 * window, its scroll bar and the module layout. Handlers and skin live in the global wxXmlResource
 * object, with function-local statics remembering what is done, so a second editor reuses them. A
 * failed skin load is kept in m_bSkinLoaded, and OnCreatePanel reports it.
 */
#include "TarnixGUI.h"

#include <algorithm>
#include <memory>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/log.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xh_all.h>
#include <wx/xrc/xmlres.h>

#include "TarnixPanels.h"
#include "chainHeaderPanel.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruDropDown.h"
#include "oruFilmStripControl.h"
#include "oruFilmStripControl2.h"
#include "oruGenericGUI.h"
#include "oruGraph.h"
#include "oruKnob.h"
#include "oruLog.h"
#include "oruModulePanel.h"
#include "oruPerspectiveButton.h"
#include "oruPushButton.h"
#include "oruSimpleProgress.h"
#include "oruSlider.h"
#include "oruStaticBitmap.h"
#include "oruStaticText.h"
#include "oruTextDisplay.h"
#include "oruWxEditorServices.h"

// clang-format off
wxBEGIN_EVENT_TABLE(TarnelGUI, oruGenericGUI)
    EVT_SIZE(TarnelGUI::OnSize)
    EVT_MOVE(TarnelGUI::OnMove)
    EVT_SCROLL(TarnelGUI::OnScroll)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Lower limit for the bar's width in OnCreatePanel: a best width of 4 becomes 12, while one of 17
// stays 17.
constexpr int kMinScrollbarWidth = 12;

}  // namespace

void TarnelGUI::addResourceHandlers()
{
    // The global resource object outlives every editor and keeps each handler it is given, so a
    // second pass would add a duplicate set. A plain bool is enough because this runs on the GUI
    // thread.
    static bool added = false;
    if (added) return;
    added = true;
    wxXmlResource* resource = wxXmlResource::Get();
    ORU_LOG(ORU_LOG_VERBOSE, "Adding xml handlers...");
    resource->AddHandler(new wxBitmapXmlHandler);
    resource->AddHandler(new wxMenuXmlHandler);
    resource->AddHandler(new wxMenuBarXmlHandler);
    resource->AddHandler(new wxDialogXmlHandler);
    resource->AddHandler(new wxSizerXmlHandler);
    resource->AddHandler(new wxStdDialogButtonSizerXmlHandler);
    resource->AddHandler(new wxButtonXmlHandler);
    resource->AddHandler(new wxStaticTextXmlHandler);
    resource->AddHandler(new wxStaticBoxXmlHandler);
    resource->AddHandler(new wxStaticBitmapXmlHandler);
    resource->AddHandler(new wxListCtrlXmlHandler);
    resource->AddHandler(new wxCheckListBoxXmlHandler);
    resource->AddHandler(new wxChoiceXmlHandler);
    resource->AddHandler(new wxSliderXmlHandler);
    resource->AddHandler(new wxGaugeXmlHandler);
    resource->AddHandler(new wxCheckBoxXmlHandler);
    resource->AddHandler(new wxScrollBarXmlHandler);
    resource->AddHandler(new wxRadioBoxXmlHandler);
    resource->AddHandler(new wxRadioButtonXmlHandler);
    resource->AddHandler(new wxComboBoxXmlHandler);
    resource->AddHandler(new wxTextCtrlXmlHandler);
    resource->AddHandler(new wxListBoxXmlHandler);
    resource->AddHandler(new wxUnknownWidgetXmlHandler);
    resource->AddHandler(new wxGenericDirCtrlXmlHandler);
    resource->AddHandler(new wxFrameXmlHandler);
    oruAddImageHandlers();
    ORU_LOG(ORU_LOG_VERBOSE, "Loading custom XML handlers...");
    // wxXmlResource asks its handlers in the order they were added and uses the first that accepts
    // a node. Keep that in mind when adding a handler for a class that another one may also
    // accept.
    resource->AddHandler(new oruSliderXmlHandler);
    resource->AddHandler(new oruKnobXmlHandler);
    resource->AddHandler(new oruStaticTextXmlHandler);
    resource->AddHandler(new oruPushButtonXmlHandler);
    resource->AddHandler(new oruGraphXmlHandler);
    resource->AddHandler(new oruTextDisplayXmlHandler);
    resource->AddHandler(new oruStaticBitmapXmlHandler);
    resource->AddHandler(new oruSimpleProgressXmlHandler);
    resource->AddHandler(new oruFilmStripControlXmlHandler);
    resource->AddHandler(new oruPerspectiveButtonXmlHandler);
    resource->AddHandler(new oruFilmStripControl2XmlHandler);
    resource->AddHandler(new wxPanelXmlHandler2);
    resource->AddHandler(new oruDropDownXmlHandler);
}

bool TarnelGUI::loadSkinResources()
{
    static wxString loadedFrom;  // the file loaded, empty when none
    static wxString loadedRoot;  // the data root it was looked up in
    const wxString root = oruGetDataRoot();
    // Both conditions matter: a failed load leaves loadedFrom empty, so the next editor tries
    // again even though the data root is the same.
    if (root == loadedRoot && !loadedFrom.IsEmpty()) return true;
    wxXmlResource* resource = wxXmlResource::Get();
    // The old file goes before the new one is loaded; otherwise resources of the same name from
    // both roots would be registered together.
    if (!loadedFrom.IsEmpty()) resource->Unload(loadedFrom);
    // Cleared before the search, so that when neither name loads the function answers false and
    // not with the result of the former root.
    loadedFrom.clear();
    loadedRoot = root;
    ORU_LOG(ORU_LOG_VERBOSE, "Finished adding xml handlers. Loading xrc file...");
    wxLogNull quiet;  // a missing file is reported below, not by the library's own box
    // The order is the preference: the loop stops at the first file that loads, and skin.xrc is
    // tried when OstranaTarn.xrc is absent or fails to load.
    for (const char* name : {"/skins/OstranaTarn.xrc", "/skins/skin.xrc"}) {
        const wxString path = root + name;
        if (!wxFileExists(path)) continue;
        // Parsed ahead as the engine was made, when it was; under the name Load gives it.
        std::unique_ptr<wxXmlDocument> parsed = oruTakeLayoutParsedAhead(path);
        // LoadDocument takes ownership of the document, hence release(). Registering it under the
        // file's URL matters later too: Unload turns a path into the same URL, so
        // Unload(loadedFrom) finds the document whichever branch loaded it.
        if (parsed ? resource->LoadDocument(parsed.release(), wxFileSystem::FileNameToURL(wxFileName(path)))
                   : resource->Load(path)) {
            loadedFrom = path;
            break;
        }
        // Drops whatever the failed attempt may have left registered under this path before the
        // next name is tried.
        resource->Unload(path);
    }
    ORU_LOG(ORU_LOG_VERBOSE, "XRC file(s) load = %s", loadedFrom.IsEmpty() ? "Failed!" : "Ok");
    return !loadedFrom.IsEmpty();
}

TarnelGUI::TarnelGUI(II_miscNativeAccess* engine, wxWindow* parent) : oruGenericGUI(engine, parent)
{
    ORU_FUNCTION_SCOPE();
    ORU_LOG(ORU_LOG_VERBOSE, "this = 0x%08lx, m_pIIPlugin = 0x%08lx, pParent = 0x%08lx",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(engine)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
    addResourceHandlers();
    // Only the outcome is stored here. The window does not exist yet, so the message for the user
    // waits until OnCreatePanel.
    m_bSkinLoaded = loadSkinResources();
    m_pChainHeader = nullptr;
    std::fill(std::begin(m_pEmptyPanels), std::end(m_pEmptyPanels), nullptr);
    m_iScrollOffset = 0;
    m_iTotalHeight = 0;
    m_bFrozen = false;
    ORU_LOG(ORU_LOG_VERBOSE, "Loading 'empty bitmaps'...");
    // release() and reset() pass the bitmap from the loader's smart pointer to the member's, so
    // there is one owner at each moment and nothing is copied.
    m_pEmptyAboveBitmap.reset(oruLoadBitmap(oruGetDataRoot() + "/skins/empty_above.jpg", wxBITMAP_TYPE_ANY).release());
    m_pEmptyBelowBitmap.reset(oruLoadBitmap(oruGetDataRoot() + "/skins/empty_below.jpg", wxBITMAP_TYPE_ANY).release());
    ORU_LOG(ORU_LOG_VERBOSE, "Loading 'empty bitmaps' done.");
}

TarnelGUI::~TarnelGUI()
{
    ORU_FUNCTION_SCOPE();
    // The filler panels hold plain pointers to images they do not own. Clearing them here keeps a
    // panel that is destroyed after this body from referring to a bitmap already released with the
    // editor.
    for (oruModulePanel* filler : m_pEmptyPanels)
        if (filler) filler->m_pEmptyBitmap = nullptr;
}

bool TarnelGUI::OnCreatePanel()
{
    ORU_FUNCTION_SCOPE();
    // Asking the engine for the size also makes it reload its options and settle its row count, so
    // this comes before rows() is read. With 8 rows the engine answers a height of 8 * 64 = 512.
    const wxSize size = m_pIIPlugin->getGUISize();
    Create(m_pParent, wxID_ANY, wxPoint(0, 0), size, wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
    Show();
    const int height = rows() * kOruRowHeight;
    m_pScrollBar = new wxScrollBar(this, wxID_ANY, wxPoint(kOruPanelWidth, 0), wxSize(-1, height), wxSB_VERTICAL,
                                   wxDefaultValidator, "scrollBar");
    // The bar as wide as it wants (GTK 3's overlay bars report very narrow system metrics).
    const int barWidth = std::max(kMinScrollbarWidth, m_pScrollBar->GetBestSize().GetWidth());
    // The measured width is passed on, and the SetSize below uses it too, because the size the
    // engine answered was based on the scroll bar width known before this bar existed.
    oruNoteScrollbarWidth(barWidth);
    m_pScrollBar->SetSize(kOruPanelWidth, 0, barWidth, height);
    SetSize(kOruPanelWidth + barWidth, height);
    // Position 0, thumb 16, range 50 and page 15: the thumb can travel from 0 to 50 - 16 = 34.
    m_pScrollBar->SetScrollbar(0, 16, 50, 15, true);
    SetBackgroundColour(wxColour(0, 0, 0));
    // Comes after the window, the bar and the final size are in place, so the module layout starts
    // from a complete editor.
    refreshModuleConfiguration(true);
    if (!m_bSkinLoaded) {
        // Shown once the engine's createGUI has returned (and released its chain lock).
        std::weak_ptr<oruGenericGUI*> alive = lifetime();
        // The lambda can run after the editor was closed. The weak pointer expires with the
        // editor, and the message is then dropped.
        CallAfter([this, alive] {
            if (!alive.expired()) oruMessage(wxOK | wxICON_HAND, "Please reinstall program.\nCould not load resource file.");
        });
    }
    // Creation succeeds even without a skin; the posted message is what tells the user.
    return true;
}

void TarnelGUI::OnRefreshGUI()
{
    // Refresh marks the window as needing a repaint, background included; the painting itself
    // happens later from the event loop.
    ORU_FUNCTION_SCOPE();
    Refresh(true);
}

bool TarnelGUI::OnFileDropped(const wxString& fileName)
{
    ORU_LOG(ORU_LOG_STATUS, "File is being droped into us: %s", static_cast<const char*>(fileName.utf8_str()));
    return true;
}

oruModulePanel* TarnelGUI::createChainHeader(const wxPoint& position)
{
    return new chainHeaderPanel(this, m_pIIPlugin, position);
}

void TarnelGUI::OnSize(wxSizeEvent& event)
{
    ORU_LOG(ORU_LOG_STATUS, "TarnelGUI (re)sized: %d x % d", event.GetSize().GetWidth(), event.GetSize().GetHeight());
    // Skip lets the event go on to wxWidgets' own size handling, which logging alone must not
    // suppress. OnMove does the same.
    event.Skip();
}

void TarnelGUI::OnMove(wxMoveEvent& event)
{
    ORU_LOG(ORU_LOG_STATUS, "TarnelGUI moved: %d , % d. Size is %d x %d", event.GetPosition().x, event.GetPosition().y,
            GetSize().GetWidth(), GetSize().GetHeight());
    event.Skip();
}

void TarnelGUI::OnScroll(wxScrollEvent&)
{
    // The offset runs opposite to the thumb: thumb 0 gives 0, the constructor's starting value,
    // and thumb 3 gives -3, moving the content up as the thumb goes down.
    if (m_pScrollBar) setScrollOffset(-m_pScrollBar->GetThumbPosition());
}

void oruInstallTarnelGUI()
{
    // Drop-downs and panels are registered before the factory is installed, so the first editor it
    // makes already finds them.
    oruInstallChainHeaderDropDowns();
    oruRegisterStockPanels();
    oruSetEditorFactory([](II_miscNativeAccess* engine, wxWindow* parent) -> oruGenericGUI* {
        TarnelGUI* gui = new TarnelGUI(engine, parent);
        // A separate step after construction, because virtual calls reach TarnelGUI's overrides
        // only once its constructor is running or done, not from the base constructor.
        gui->initGUI();
        return gui;
    });
}
