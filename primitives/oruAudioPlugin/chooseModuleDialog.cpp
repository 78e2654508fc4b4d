/*
 * Builds a picker dialog in which a click on a row's button stores a list index and ends the modal
 * loop. Create lays out the empty window and must succeed before setModuleList fills the tab row
 * it made. From then on, setModuleList and each tab click go through selectCategory to
 * PopulateScrollWindow, which discards the old list panel and asks addModuleEntry for a row per
 * matching type. Window ids carry the data: an id less its base is a category id or a list index.
 * The web opener and support address are shared by the process under one mutex.
 */
#include "chooseModuleDialog.h"

#include <mutex>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPushButton.h"
#include "oruStaticBitmap.h"
#include "oruStaticText.h"
#include "oruTextFile.h"

namespace {

constexpr int kScrolledId = 10019;
// The event table routes 1000 ids from each base, so list indexes and category ids must lie in 0
// to 999. Index 1000 would give 21000, the id of tab 0.
constexpr int kSelectBase = 20000;
constexpr int kTabBase = 21000;
constexpr int kListHeight = 512;
constexpr int kTextWrap = 250;
constexpr const char* kDefaultSupportSite = "https://ostrana.example.org/support/";

std::mutex g_settingsLock;  // guards the two settings below
chooseModuleDialog::UrlOpener g_opener;
wxString g_supportSite = kDefaultSupportSite;
chooseModuleDialog::ModalRunner g_modalRunner;  // GUI thread only

bool openUrl(const wxString& url)
{
    // Copied under the lock but called outside it: the mutex is not recursive, so an opener that
    // called setUrlOpener or getSupportSite would otherwise deadlock.
    chooseModuleDialog::UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_settingsLock);
        opener = g_opener;
    }
    return opener ? opener(url) : wxLaunchDefaultBrowser(url);
}

// A one-pixel black frame along the picture's four edges.
void frameInBlack(oruBitmap& picture)
{
    const int w = picture.GetWidth();
    const int h = picture.GetHeight();
    // A 200 x 80 picture gets rows 0 and 79 and columns 0 and 199. The caller rules out a zero
    // width or height, which would put the far edge at -1.
    for (int x = 0; x < w; ++x) {
        picture.setPixel(x, 0, 0, 0, 0, 255);
        picture.setPixel(x, h - 1, 0, 0, 0, 255);
    }
    for (int y = 0; y < h; ++y) {
        picture.setPixel(0, y, 0, 0, 0, 255);
        picture.setPixel(w - 1, y, 0, 0, 0, 255);
    }
}

}  // namespace

int32_t chooseModuleDialog::s_iCurrentCategory = 0;

wxIMPLEMENT_DYNAMIC_CLASS(chooseModuleDialog, wxDialog);

wxBEGIN_EVENT_TABLE(chooseModuleDialog, wxDialog)
    EVT_COMMAND_RANGE(kSelectBase, kSelectBase + 999, wxEVT_BUTTON, chooseModuleDialog::OnModuleButton)
    EVT_COMMAND_RANGE(kTabBase, kTabBase + 999, wxEVT_BUTTON, chooseModuleDialog::OnCategoryButton)
wxEND_EVENT_TABLE()

chooseModuleDialog::chooseModuleDialog() = default;

chooseModuleDialog::chooseModuleDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool chooseModuleDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                const wxSize& size, long style)
{
    // Reset first, so a dialog closed without a choice reports -1.
    m_iChosenModule = -1;
    m_pListPanel = nullptr;
    m_pTabRow = nullptr;
    m_pScrolled = nullptr;
    m_bCentred = false;
    // Command events of the dialog stay in it, never reaching the panel that opened it.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // After a false return the tab row and scrolled window are still null, and setModuleList uses
    // them untested, so go on only after true.
    if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
    CreateControls();
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void chooseModuleDialog::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    m_pTabRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(m_pTabRow, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_pScrolled = new wxScrolledWindow(this, kScrolledId, wxDefaultPosition, wxSize(-1, kListHeight),
                                       wxBORDER_NONE | wxVSCROLL, "panel");
    m_pScrolled->SetBackgroundColour(wxColour(255, 255, 255));
    m_pScrolled->SetScrollbars(1, 1, 0, 0);
    column->Add(m_pScrolled, 0, wxGROW | wxALL, 5);
    // This spacer keeps the dialog at least 400 pixels wide even when the list is empty.
    column->Add(400, 1, 0, wxALIGN_CENTER_HORIZONTAL);
}

void chooseModuleDialog::setModuleList(const std::vector<orucModuleCategory>& categories,
                                       const std::vector<MODULE_CORE_INFO>& modules, int initial)
{
    // Copies are kept because later tab clicks build rows from them again. The order is unchanged,
    // so a chosen index is also valid in the caller's list.
    m_categories = categories;
    m_modules = modules;
    if (initial != -1) s_iCurrentCategory = initial;
    for (const orucModuleCategory& category : m_categories) {
        auto* box = new wxBoxSizer(wxVERTICAL);
        m_pTabRow->Add(box, 0, wxALIGN_CENTER_VERTICAL);
        auto* tab = new oruPushButton(this, kTabBase + category.iID, wxDefaultPosition, wxSize(64, 64),
                                      wxBORDER_NONE, wxDefaultValidator, "control");
        tab->setType(category.iImage);
        tab->setToolTip("", false);
        tab->setSkinDir("skins");
        tab->Group = 1;
        tab->setHSLModifiers("");
        tab->STICKY = true;
        box->Add(tab, 0, wxALIGN_CENTER_HORIZONTAL);
        auto* caption = new oruStaticText(this, wxID_ANY, wxDefaultPosition, wxSize(64, 14), wxBORDER_NONE,
                                          wxDefaultValidator, "control");
        caption->SetAdditionalID_int(kTabBase + category.iID);
        caption->setLabel(category.sName);
        caption->refreshControl(false);
        box->Add(caption, 0, wxALIGN_CENTER_HORIZONTAL);
    }
    Fit();
    Layout();
    // Comes last because selectCategory finds the tab by its window id.
    selectCategory(s_iCurrentCategory);
}

// The argument picks only the tab to press; the list is filtered by s_iCurrentCategory, so set
// that first, as both callers here do. An id without a tab presses nothing, since the cast then
// yields null.
void chooseModuleDialog::selectCategory(int category)
{
    if (auto* tab = dynamic_cast<oruPushButton*>(FindWindow(kTabBase + category))) tab->setState(true, false);
    PopulateScrollWindow();
}

void chooseModuleDialog::OnCategoryButton(wxCommandEvent& event)
{
    s_iCurrentCategory = event.GetId() - kTabBase;
    selectCategory(s_iCurrentCategory);
}

void chooseModuleDialog::OnModuleButton(wxCommandEvent& event)
{
    m_iChosenModule = event.GetId() - kSelectBase;
    // The -1 is the loop's return code, not the choice, which is read from m_iChosenModule.
    // EndModal is allowed only inside ShowModal, so under a test runner the dialog is just hidden.
    if (IsModal()) EndModal(-1);
    else Hide();
}

void chooseModuleDialog::PopulateScrollWindow()
{
    ORU_FUNCTION_SCOPE();
    m_pScrolled->Scroll(0, 0);
    // Must be balanced by the Thaw below, so do not return in between.
    Freeze();
    // The tabs are children of the dialog, not of this panel, so a tab's click handler can destroy
    // it without deleting the button that sent the event.
    if (m_pListPanel) m_pListPanel->Destroy();
    m_pListPanel = new wxPanel(m_pScrolled, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    ORU_LOG(ORU_LOG_STATUS, "Screen width is %d pixels. Using %d columns in module chooser",
            wxSystemSettings::GetMetric(wxSYS_SCREEN_X), 1);
    auto* grid = new wxFlexGridSizer(1, 0, 0);
    m_pListPanel->SetSizer(grid);
    for (int k = 0; k < static_cast<int>(m_modules.size()); ++k) {
        // The index k counts the whole list, not the visible rows: with categories 0, 1, 1 and
        // category 1 selected, the buttons get ids 20001 and 20002. Without categories, the filter
        // is off.
        if (m_modules[k].iCategory != s_iCurrentCategory && !m_categories.empty()) continue;
        if (wxPanel* entry = addModuleEntry(m_pListPanel, k)) grid->Add(entry, 0, wxGROW);
    }
    grid->Fit(m_pListPanel);
    m_pListPanel->Layout();
    const wxSize size = m_pListPanel->GetSize();
    m_pScrolled->SetVirtualSize(size);
    // Room for the scroll bar is added to the list's width: a 420-pixel list and a 16-pixel bar
    // ask for 436 x 512.
    m_pScrolled->SetMinSize(wxSize(size.x + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X), kListHeight));
    m_pScrolled->SetMaxSize(wxDefaultSize);
    // Vertical steps are one pixel, so a list 1200 pixels high has 1200 units. The horizontal
    // range is a single 10-pixel unit, which leaves nothing to scroll sideways.
    m_pScrolled->SetScrollbars(10, 1, 1, size.y, 0, 0);
    Thaw();
    GetSizer()->Fit(this);
    Layout();
    Refresh(true);
    Update();
    // Only the first list centres the dialog, so changing tabs does not undo a move by the user.
    if (!m_bCentred) {
        Centre(wxBOTH | wxCENTRE_ON_SCREEN);
        m_bCentred = true;
    }
}

wxPanel* chooseModuleDialog::addModuleEntry(wxWindow* listPanel, int k)
{
    const MODULE_CORE_INFO& info = m_modules[static_cast<size_t>(k)];
    // Leaves before any window is created, so there is nothing to clean up.
    if (!info.bAvailable) return nullptr;
    const wxString& type = info.sName;
    auto* entry = new wxPanel(listPanel, wxID_ANY, wxPoint(0, 0), wxSize(400, -1), wxTAB_TRAVERSAL | wxBORDER_NONE,
                              "panel");
    entry->SetBackgroundColour(wxColour(255, 255, 255));
    auto* column = new wxBoxSizer(wxVERTICAL);
    entry->SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0);

    auto* logo = new oruStaticBitmap(entry, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                     "control");
    if (!logo->setBitmapFile(wxString::Format("skins/%s_logo.jpg", type))) {
        oruMessage(wxOK | wxICON_ERROR, "jpg logo for module %s does not exist.", static_cast<const char*>(type.utf8_str()));
        // Without the no-logo picture too the control shows its 1 x 1 placeholder.
        if (!logo->setBitmapFile("skins/no_logo.jpg")) logo->reloadBitmaps();
    }
    // The fallback picture passes through here too and gets the same frame and sizing.
    if (logo->m_picture && logo->m_picture->GetWidth() > 0 && logo->m_picture->GetHeight() > 0) {
        frameInBlack(*logo->m_picture);
        logo->SetInitialSize(wxSize(logo->m_picture->GetWidth(), logo->m_picture->GetHeight()));
        logo->refreshControl(false);
    }
    row->Add(logo, 0, wxALL, 5);

    // Both stay empty if the description file is missing or cannot be opened; the row is still
    // built and can be selected.
    wxString name;
    wxString description;
    const wxString iniPath = wxString::Format("%s/skins/%s.ini", oruGetDataRoot(), type);
    if (wxFileExists(iniPath)) {
        oruTextFile file(iniPath);
        if (file.Open()) {
            name = replaceMarks(file.getValue("Module name", type));
            description = replaceMarks(file.getValue("Description", "No description available"));
        } else {
            ORU_LOG(ORU_LOG_ERROR, "Could not open %s", static_cast<const char*>(iniPath.utf8_str()));
        }
    } else {
        oruMessage(wxOK | wxICON_ERROR, "*.ini file for module %s does not exist.",
                   static_cast<const char*>(type.utf8_str()));
        ORU_LOG(ORU_LOG_WARNING, "Could not find ini file. Couldn't release filelock?");
        // Runs whenever the row is built, so returning to this category asks for the page again.
        const wxString page = supportPageAddress(type);
        if (!openUrl(page)) ORU_LOG(ORU_LOG_WARNING, "No browser opened %s", static_cast<const char*>(page.utf8_str()));
    }

    auto* text = new wxBoxSizer(wxVERTICAL);
    row->Add(text, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    text->Add(buttons, 0);
    buttons->Add(new wxButton(entry, kSelectBase + k, "Select", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL, 5);
    auto* label = new wxStaticText(entry, wxID_ANY, name);
    label->Wrap(kTextWrap);
    buttons->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    auto* about = new wxStaticText(entry, wxID_ANY, "Description: " + description);
    about->Wrap(kTextWrap);
    text->Add(about, 0, wxALL, 5);

    // Fitted after both texts are wrapped, so the row's height includes their extra lines.
    column->Fit(entry);
    entry->Layout();
    return entry;
}

void chooseModuleDialog::runModal()
{
    if (g_modalRunner) g_modalRunner(*this);
    else ShowModal();
}

void chooseModuleDialog::setModalRunnerForTesting(ModalRunner runner) { g_modalRunner = std::move(runner); }

wxString chooseModuleDialog::supportPageAddress(const wxString& typeName)
{
    // The query is the type name as it is; anything but letters, digits and '_' is escaped so
    // the name cannot change the address's structure.
    wxString query;
    const wxString name = typeName + "_dot_ini";
    // The buffer may point into the string, so both stay in locals while p walks the bytes.
    // Escaping works per UTF-8 byte: "EQ+2" gives EQ%2B2_dot_ini, and an accented letter gives two
    // escapes.
    const wxScopedCharBuffer bytes = name.utf8_str();
    for (const char* p = bytes.data(); *p; ++p) {
        // A signed char holding 0xC3 would widen to a negative int and print as FFFFFFC3.
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            query += wxUniChar(c);
        else
            query += wxString::Format("%%%02X", c);
    }
    return getSupportSite() + "kb_help.php?" + query;
}

chooseModuleDialog::UrlOpener chooseModuleDialog::setUrlOpener(UrlOpener opener)
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // An openUrl call that has already copied the old opener may still run it after this returns,
    // so whatever it captures must live on.
    UrlOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

void chooseModuleDialog::setSupportSite(const wxString& base)
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    // An empty base restores the default. The slash is added because supportPageAddress appends
    // the page name directly: "site/help" is stored as "site/help/".
    g_supportSite = base.empty() ? wxString(kDefaultSupportSite) : base;
    if (!g_supportSite.EndsWith("/")) g_supportSite += "/";
}

wxString chooseModuleDialog::getSupportSite()
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_supportSite;
}

wxString chooseModuleDialog::replaceMarks(const wxString& text)
{
    wxString out = text;
    // Replace changes every occurrence and minds case, so "(r)" stays as it is.
    out.Replace("(TM)", wxString(wxUniChar(0x2122)));
    out.Replace("(R)", wxString(wxUniChar(0x00AE)));
    out.Replace("(C)", wxString(wxUniChar(0x00A9)));
    return out;
}
