/*
 * Turns the engine's requests into wx windows: a service builds a dialog, panel or editor, or
 * passes the request on to the editor or panel it was handed. Calls that create or destroy windows
 * mostly assert the GUI thread first, while requestCabinet and enableDisableControlsAsync only
 * queue a menu event and return. The calls share three process-wide values: the measured scroll
 * bar width, the editor factory and the cached refresh id. The factory has to be set before
 * createEditor is called, and oruInstallWxEditorServices has to run on the GUI thread before
 * another thread asks for refreshProgramLists.
 */
#include "oruWxEditorServices.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <wx/app.h>
#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "oruFileSelector.h"
#include "autoParamMidiMap.h"
#include "oruEditorIds.h"
#include "oruGenericGUI.h"
#include "oruModulePanel.h"
#include "oruSplash.h"
#include "tweakModuleDialog.h"
#include "utl_splitter_gui.h"

namespace {

// II_fileSelector over one oruFileSelector dialog, which it owns.
class oruFileSelectorSession : public II_fileSelector {
public:
    explicit oruFileSelectorSession(wxWindow* parent)
        : m_dialog(new oruFileSelector(parent, kOruFileSelectorId, _("File Selector")))
    {
    }
    ~oruFileSelectorSession() override { delete m_dialog; }
    void setupSave(const wxString& root, const wxString& start, const wxArrayString& extensions,
                   const wxString& title) override
    {
        m_dialog->setupSave(root, start, extensions, title);
    }
    void setupOpen(const wxString& root, const wxString& start, const wxArrayString& extensions,
                   const wxString& title) override
    {
        m_dialog->setupOpen(root, start, extensions, title);
    }
    // ShowModal's return code is dropped, so the outcome reaches the caller only through
    // getSelectedPath.
    void runModal() override { m_dialog->ShowModal(); }
    wxString getSelectedPath() const override { return m_dialog->m_sSelectedPath; }
    void setDefaultExtension(const wxString& extension) override { m_dialog->setDefaultExtension(extension); }
    void setHideExtension(bool hide) override { m_dialog->m_bHideExtension = hide; }

private:
    oruFileSelector* m_dialog;  // owned; a top-level window, deleted once its modal run is over
};

// Atomic because getScrollbarWidth may read it on one thread while the GUI thread stores it.
std::atomic<int> g_scrollbarWidth{0};  // measured by the first editor; 0 until then

// The chain header's refill request; looked up on the GUI thread when the services are installed.
int refreshListsId()
{
    // XRCID runs in the first call alone; later calls, from whichever thread, just read the stored
    // number.
    static const int id = XRCID("IDS_REFRESH_PROGRAM_LISTS");
    return id;
}

oruEditorFactory& editorFactory()
{
    // Built on first use, so a factory can be set even while other static objects are still being
    // constructed. Access to it is not locked.
    static oruEditorFactory factory;
    return factory;
}

}  // namespace

// The old factory is moved out before the new one goes in, so the caller can put it back later.
// Passing an empty function uninstalls: createEditor then answers null.
oruEditorFactory oruSetEditorFactory(oruEditorFactory factory)
{
    oruEditorFactory previous = std::move(editorFactory());
    editorFactory() = std::move(factory);
    return previous;
}

bool oruWxEditorServices::presentAbout(wxWindow* parent, const std::vector<wxString>& lines)
{
    oruShowAboutSplash(parent, lines);
    return true;
}

void oruNoteScrollbarWidth(int width) { g_scrollbarWidth = width; }

int oruWxEditorServices::getScrollbarWidth()
{
    // Loaded once into a local, so the value tested is the value returned even if a measurement is
    // stored in between.
    if (const int measured = g_scrollbarWidth.load()) return measured;
    if (!wxIsMainThread()) return 17;
    // GetMetric answers -1 when the platform has no such metric, and the lower bound turns that
    // into 12; a metric of 10 also gives 12, one of 15 stays 15.
    return std::max(12, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
}

int oruWxEditorServices::getPrimaryScreenHeight()
{
    if (!wxIsMainThread()) return 0;
    return wxGetDisplaySize().GetHeight();
}

bool oruWxEditorServices::presentTweak(wxWindow* parent)
{
    // On the stack: ShowModal blocks until the dialog closes and leaving the function destroys it,
    // so no pointer to it may be kept beyond this call.
    tweakModuleDialog dialog(parent, 10010, _("Module Tweak GUI"), wxDefaultPosition, wxSize(400, 300),
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    dialog.ShowModal();
    return true;
}

std::unique_ptr<II_fileSelector> oruWxEditorServices::createFileSelector(wxWindow* parent)
{
    return oruMakeFileSelector(parent);
}

std::unique_ptr<II_fileSelector> oruMakeFileSelector(wxWindow* parent)
{
    return std::make_unique<oruFileSelectorSession>(parent);
}

oruModulePanel* oruWxEditorServices::createModulePanel(const char* typeName, wxWindow* parent,
                                                       II_miscCoreAccess* module, II_miscNativeAccess* engine,
                                                       const int position[2])
{
    oruAssertGuiThread("oruWxEditorServices::createModulePanel");
    // A null name, or one that is not valid UTF-8, becomes an empty type and goes through the same
    // two lookups as a real one.
    const wxString type = wxString::FromUTF8(typeName ? typeName : "");
    if (oruModulePanel* panel = oruCreateModulePanel(type, parent, module, engine, position)) return panel;
    // Both splitter modules show the splitter strip (null for any other type).
    return oruCreateSplitterPanel(type, parent, module, engine, position);
}

void oruWxEditorServices::reflectPanelAsync(oruModulePanel* panel)
{
    // Called directly on the caller's thread; nothing is queued at this point.
    if (panel) panel->reflectGUI(false);
}

void oruWxEditorServices::enableDisableControlsAsync(oruModulePanel* panel)
{
    if (!panel) return;
    wxCommandEvent event(wxEVT_MENU, oruEditorIds::asyncEnableControls());
    event.SetEventObject(panel);
    // QueueEvent takes ownership of a heap event and deletes it after handling, hence the clone of
    // the local one. If the panel is destroyed first, wx discards its pending events with it.
    panel->GetEventHandler()->QueueEvent(event.Clone());
}

void oruWxEditorServices::destroyPanel(oruModulePanel* panel)
{
    oruAssertGuiThread("oruWxEditorServices::destroyPanel");
    if (panel) panel->Destroy();
}

void oruWxEditorServices::retirePanel(oruModulePanel* panel)
{
    if (!panel) return;
    // Detached before either route below, because the panel can outlive this call and must not
    // hold on to its module while it waits to be destroyed.
    panel->detachCore();
    if (oruGenericGUI* editor = panel->getParentGUI()) {
        // The return matters: falling through would queue a second destruction for a panel the
        // editor has already taken over.
        editor->retirePanel(panel);
        return;
    }
    // No editor owns it, so no window destroys it with its own: only this job does.
    if (wxAppConsole* app = wxAppConsole::GetInstance()) app->CallAfter([panel] { panel->Destroy(); });
}

oruGenericGUI* oruWxEditorServices::createEditor(II_miscNativeAccess* engine, wxWindow* parent)
{
    oruAssertGuiThread("oruWxEditorServices::createEditor");
    // Held by reference, so a factory must not call oruSetEditorFactory while it is running: that
    // would move it away beneath its own call.
    const oruEditorFactory& factory = editorFactory();
    return factory ? factory(engine, parent) : nullptr;
}

void oruWxEditorServices::destroyEditor(oruGenericGUI* editor)
{
    oruAssertGuiThread("oruWxEditorServices::destroyEditor");
    // Runs the destructor at once instead of through wx's deferred Destroy, so this must not be
    // reached from one of the editor's own event handlers. Null is harmless to delete.
    delete editor;
}

void oruWxEditorServices::refreshEditor(oruGenericGUI* editor)
{
    oruAssertGuiThread("oruWxEditorServices::refreshEditor");
    if (editor) editor->OnRefreshGUI();
}

oruModulePanel* oruWxEditorServices::getChainHeaderPanel(oruGenericGUI* editor)
{
    return editor ? editor->getChainHeader() : nullptr;
}

wxWindow* oruWxEditorServices::getChainHeaderWindow(oruGenericGUI* editor)
{
    // The same object as getChainHeaderPanel returns, converted here for callers that know only
    // wxWindow.
    return editor ? editor->getChainHeader() : nullptr;
}

void oruWxEditorServices::requestModuleRefresh(oruGenericGUI* editor)
{
    // False leaves out the synchronous rebuild that documentModule asks for with true.
    if (editor) editor->refreshModuleConfiguration(false);
}

void oruWxEditorServices::noteEditorIdle(oruGenericGUI* editor)
{
    if (editor) editor->noteIdleTurn();
}

void oruWxEditorServices::prepareEditor()
{
    // Without a wx application object the request is simply dropped.
    if (wxTheApp) oruPrepareEditorOpening();
}

void oruWxEditorServices::documentModule(oruGenericGUI* editor, II_miscCoreAccess* module, int category)
{
    if (!editor || !module) return;
    // The documentation lets pending events run; the user must not edit the chain meanwhile.
    wxWindowDisabler noInput;
    // Comes before the lookup, so that the index and panel used below belong to the rebuilt
    // editor. Input stays disabled until the function returns, by the early exit too.
    editor->refreshModuleConfiguration(true);
    II_miscNativeAccess* engine = editor->getEngine();
    // A missing engine yields -1 just like a module that is not in the chain, so the one test
    // below covers both and engine is not null when getGUI is called.
    const int index = engine ? engine->findModuleIndex(module) : -1;
    if (index < 0) return;
    if (oruModulePanel* panel = engine->getGUI(index, editor)) panel->writeModuleDocs(category);
}

void oruWxEditorServices::requestCabinet(oruGenericGUI* editor, const wxString& path, II_miscCoreAccess* module)
{
    if (!editor) return;
    wxCommandEvent event(wxEVT_MENU, oruEditorIds::loadDefaultCabinet());
    event.SetString(path);
    // Travels as a bare pointer that the event neither owns nor deletes; the path goes as the
    // event's string.
    event.SetClientData(module);
    event.SetEventObject(editor);
    editor->GetEventHandler()->QueueEvent(event.Clone());
}

void oruWxEditorServices::refreshProgramLists(oruGenericGUI* editor)
{
    oruModulePanel* header = editor ? editor->getChainHeader() : nullptr;
    if (!header) return;
    // The chain header refills its lists on this request (off the GUI thread, later).
    wxCommandEvent event(wxEVT_MENU, refreshListsId());
    event.SetEventObject(header);
    // ProcessEvent runs the handlers before it returns and on the calling thread, so it is
    // reserved for the GUI thread; other threads have to queue.
    if (wxIsMainThread()) header->GetEventHandler()->ProcessEvent(event);
    else header->GetEventHandler()->QueueEvent(event.Clone());
}

II_oruMidiMapDialog* oruWxEditorServices::createMidiMapDialog(wxWindow* parent, int id, const char* title,
                                                             int width, int height)
{
    // The caller receives a bare pointer and ends the dialog through II_oruMidiMapDialog::destroy.
    // The title serves as the key of the translation lookup.
    return new autoParamMidiMap(parent, id, wxGetTranslation(title), wxDefaultPosition, wxSize(width, height),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
}

void oruInstallWxEditorServices()
{
    // One object for the life of the process: engines may call it until the very end.
    static oruWxEditorServices services;
    refreshListsId();  // the id table is not thread-safe: taken here, on the GUI thread
    // The comma expression installs as a side effect of initialising the static. A later call
    // evaluates nothing, so it does not put these services back if others were installed in the
    // meantime.
    static const bool installed = (oruInstallEditorServices(&services), true);
    (void)installed;
}
