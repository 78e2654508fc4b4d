#include "oruGenericGUI.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <typeinfo>

#include <sched.h>

#if defined(__WXGTK3__)
#include <gtk/gtk.h>
#endif

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include "oruBitmapGui.h"
#include "oruControl.h"
#include "oruDirectories.h"
#include "oruEditorIds.h"
#include "oruGlyphAtlas.h"
#include "oruLog.h"
#include "orucGenericNative.h"
#include "oruModulePanel.h"
#include "oruPushButton.h"

namespace {

bool g_foreignWindowInput = true;  // GUI thread only

// A panel the stack has set up (its window exists). A module inserted by another thread since
// the last rebuild gets its panel made on the spot by the engine's getGUI, but no window until
// the rebuild that its insertion posted.
bool placed(wxWindow* panel) { return panel && panel->GetHandle(); }

// The room a panel takes in the stack: its window's height, the height kept for it while its
// set-up is held back, or -1 when it takes none.
int roomOf(wxWindow* panel)
{
    const oruModulePanel* held = dynamic_cast<oruModulePanel*>(panel);
    // A window still getting its controls is not in the stack yet (unless room is kept for it).
    if (placed(panel) && !(held && held->isSettingUp())) return panel->GetSize().GetHeight();
    return held && held->heldHeight() > 0 ? held->heldHeight() : -1;
}

}  // namespace

void enableForeignWindowInput(bool enable) { g_foreignWindowInput = enable; }
bool isForeignWindowInputEnabled() { return g_foreignWindowInput; }

void oruModalGuardTrace(const char* name, bool enter)
{
    ORU_LOG(ORU_LOG_VERBOSE, enter ? "-> Entering scope \"%s\"" : "<- Leaving scope \"%s\"", name);
}

// clang-format off
wxBEGIN_EVENT_TABLE(oruGenericGUI, wxPanel)
    EVT_MENU(oruEditorIds::deleteModuleByCore(), oruGenericGUI::OnDeleteModuleByModuleCore)
    EVT_MENU(oruEditorIds::replaceModuleByCore(), oruGenericGUI::OnReplaceModuleByModuleCoreWithId)
    EVT_MENU(oruEditorIds::insertModuleAfterByCore(), oruGenericGUI::OnInsertModuleAfterByModuleCoreWithId)
    EVT_MENU(oruEditorIds::insertModuleBeforeByCore(), oruGenericGUI::OnInsertModuleBeforeByModuleCoreWithId)
    EVT_MENU(oruEditorIds::asyncRefreshModules(), oruGenericGUI::OnAsyncRefreshModules)
    EVT_MENU(oruEditorIds::loadDefaultCabinet(), oruGenericGUI::OnLoadDefaultCabinet)
    EVT_ERASE_BACKGROUND(oruGenericGUI::OnEraseBackground)
    EVT_MOUSEWHEEL(oruGenericGUI::OnMouseWheel)
    EVT_IDLE(oruGenericGUI::OnIdle)
wxEND_EVENT_TABLE()
// clang-format on

bool oruFileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files)
{
    for (const wxString& file : files) m_pGUI->OnFileDropped(file);
    return true;
}

oruGenericGUI::oruGenericGUI(II_miscNativeAccess* engine, wxWindow* parent)
    : wxPanel(), m_lifetime(std::make_shared<oruGenericGUI*>(this)), m_retired(std::make_shared<RetiredPanels>())
{
    m_retired->editor = this;
    ORU_FUNCTION_SCOPE();
    SetBackgroundStyle(wxBG_STYLE_PAINT);  // the panels cover it; it is never erased
    oruEditorIds::prepare();
    m_pIIPlugin = engine;
    m_pParent = parent;
    // The host's top window stays the host's: a plug-in's wrapper or the standalone's frame
    // ends the application when it goes, which a child panel must not.
    m_bFilmStripSkin = wxFileExists(oruGetDataRoot() + "/skins/filmstrip_100.png");
}

oruGenericGUI::~oruGenericGUI()
{
    ORU_FUNCTION_SCOPE();
    // Unreachable for other threads first (they read the pointer under the chain lock and may
    // take the lifetime token from here, posting a rebuild), then the token expires.
    if (m_pIIPlugin && m_pIIPlugin->getMainGUI() == this) m_pIIPlugin->clearMainGUI();
    m_lifetime.reset();
    thaw();  // the updates it holds are those of the whole top-level window
    // Nothing decodes ahead past the editor but the pictures under way, which the close does
    // not wait for (the threads yield to everything else, and a busy machine would hold the
    // host's thread here); whoever ends the GUI library waits for them first.
    oruStopPrefetchingPictures(false);
    oruFinishGlyphAtlases();
    releaseModulePanels();
    // The other children go now, while the filler images they paint from still exist.
    DestroyChildren();
}

void oruGenericGUI::releaseModulePanels()
{
    {
        // At once for all of them: a host thread that retires a module under the lock finds
        // its panel either before this (and retires it to this editor, still whole) or not at
        // all. A panel not yet placed is no child window: it would outlive the editor.
        std::unique_ptr<oruChainLocker> chain;
        if (m_pIIPlugin && m_pIIPlugin->getChainLock()) chain = std::make_unique<oruChainLocker>(*m_pIIPlugin->getChainLock());
        for (oruModulePanel* panel : m_modulePanels) panel->releaseCore();
        std::lock_guard<std::mutex> lock(m_retired->lock);
        m_retired->editor = nullptr;  // a queued job finds nothing to do
        m_retired->panels.clear();    // destroyed below with the others
    }
    // Retired or not, each exactly once; each leaves the list as it goes.
    const std::vector<oruModulePanel*> panels = m_modulePanels;
    m_waitingToShow.clear();
    m_held.clear();
    m_compositions.clear();
    m_waitingToReflect.clear();
    for (oruModulePanel* panel : panels) panel->Destroy();
    m_modulePanels.clear();
}

void oruGenericGUI::adoptModulePanel(oruModulePanel* panel)
{
    oruAssertGuiThread("oruGenericGUI::adoptModulePanel");
    if (panel && std::find(m_modulePanels.begin(), m_modulePanels.end(), panel) == m_modulePanels.end())
        m_modulePanels.push_back(panel);
}

void oruGenericGUI::forgetModulePanel(oruModulePanel* panel)
{
    m_modulePanels.erase(std::remove(m_modulePanels.begin(), m_modulePanels.end(), panel), m_modulePanels.end());
    m_waitingToShow.erase(std::remove(m_waitingToShow.begin(), m_waitingToShow.end(), panel), m_waitingToShow.end());
    m_held.erase(std::remove(m_held.begin(), m_held.end(), panel), m_held.end());
    m_compositions.erase(panel);
    forgetReflection(panel);
    std::lock_guard<std::mutex> lock(m_retired->lock);
    std::vector<oruModulePanel*>& retired = m_retired->panels;
    retired.erase(std::remove(retired.begin(), retired.end(), panel), retired.end());
}

void oruGenericGUI::retirePanel(oruModulePanel* panel)
{
    if (!panel) return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_retired->lock);
        if (!m_retired->editor) {
            ORU_LOG(ORU_LOG_BUG, "A panel was retired to an editor that is closing");
            return;
        }
        if (std::find(m_retired->panels.begin(), m_retired->panels.end(), panel) != m_retired->panels.end()) return;
        m_retired->panels.push_back(panel);
        post = !m_retired->jobPosted;
        m_retired->jobPosted = true;
    }
    if (!post) return;
    // Through the application's queue, holding the shared list rather than the editor: the job
    // may run after the editor has gone.
    oruRunOnGuiThread([retired = m_retired] {
        oruGenericGUI* editor = nullptr;
        {
            std::lock_guard<std::mutex> lock(retired->lock);
            retired->jobPosted = false;
            editor = retired->editor;
        }
        if (editor) editor->destroyRetiredPanels();
    });
}

void oruGenericGUI::destroyRetiredPanels()
{
    oruAssertGuiThread("oruGenericGUI::destroyRetiredPanels");
    std::vector<oruModulePanel*> panels;
    {
        std::lock_guard<std::mutex> lock(m_retired->lock);
        std::vector<oruModulePanel*>& retired = m_retired->panels;
        // A panel's destruction costs about what its set-up did: once the host idles the
        // editor, a turn destroys retired panels within its controls (one whatever its size in
        // a turn that has done nothing else) and leaves the others, hidden and cut off from
        // their modules, to the next idle turns.
        size_t k = 0;
        for (; k < retired.size(); ++k) {
            if (m_iIdleTurns == 0) continue;
            const int controls = controlsOf(retired[k]);
            if (m_iTurnWork > 0 && m_iTurnWork + controls > kOruControlsPerTurn) break;
            m_iTurnWork += controls;
        }
        panels.assign(retired.begin(), retired.begin() + static_cast<std::ptrdiff_t>(k));
        retired.erase(retired.begin(), retired.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (oruModulePanel* panel : panels) panel->Destroy();
}

size_t oruGenericGUI::retiredPanelCount() const
{
    std::lock_guard<std::mutex> lock(m_retired->lock);
    return m_retired->panels.size();
}

bool oruGenericGUI::OnFileDropped(const wxString&) { return true; }

oruModulePanel* oruGenericGUI::createChainHeader(const wxPoint&) { return nullptr; }

namespace {

// Threads for decoding the skin's pictures: one for each processor this process may run on
// (they yield to the GUI thread, and use them all while it waits), at least two, at most four
// (the files are few and small).
int pictureDecodingThreads()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return std::clamp(usable, 2, 4);
}

// The layout files parsed ahead: one thread parses them all, in name order.
struct LayoutsAhead {
    struct Layout {
        wxString path;
        long long mtime = 0;  // the file's time when it was parsed
        std::unique_ptr<wxXmlDocument> document;
    };
    std::mutex lock;
    std::vector<wxString> folders;  // the folders whose parse was started
    std::vector<Layout> parsed;
    std::thread worker;

    ~LayoutsAhead()
    {
        if (worker.joinable()) worker.join();
    }
};

LayoutsAhead& layoutsAhead()
{
    static LayoutsAhead layouts;  // its end joins the thread
    return layouts;
}

long long fileTime(const wxString& path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(std::string(path.utf8_str()), error);
    return error ? 0 : static_cast<long long>(time.time_since_epoch().count());
}

// Starts the parse of the skin folder's layout files, once a folder.
void parseLayoutsAhead(const wxString& folder)
{
    LayoutsAhead& layouts = layoutsAhead();
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(layouts.lock);
        if (std::find(layouts.folders.begin(), layouts.folders.end(), folder) != layouts.folders.end()) return;
        layouts.folders.push_back(folder);
        previous.swap(layouts.worker);
    }
    if (previous.joinable()) previous.join();  // one parse at a time
    std::lock_guard<std::mutex> guard(layouts.lock);
    std::vector<wxString> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(folder.utf8_str()), error))
        if (entry.path().extension() == ".xrc" && entry.is_regular_file(error))
            paths.push_back(wxString::FromUTF8(entry.path().string()));
    if (paths.empty()) return;
    std::sort(paths.begin(), paths.end());
    layouts.worker = std::thread([&layouts, paths] {
        for (const wxString& path : paths) {
            LayoutsAhead::Layout layout;
            layout.path = path;
            layout.mtime = fileTime(path);
            auto document = std::make_unique<wxXmlDocument>();
            wxLogNull quiet;  // the load on the GUI thread reports a faulty file
            if (document->Load(path, "UTF-8") && document->GetRoot() && document->GetRoot()->GetName() == "resource")
                layout.document = std::move(document);
            std::lock_guard<std::mutex> guard(layouts.lock);
            layouts.parsed.push_back(std::move(layout));
        }
    });
}

}  // namespace

std::unique_ptr<wxXmlDocument> oruTakeLayoutParsedAhead(const wxString& path)
{
    LayoutsAhead& layouts = layoutsAhead();
    std::thread worker;
    {
        std::lock_guard<std::mutex> guard(layouts.lock);
        worker.swap(layouts.worker);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> guard(layouts.lock);
    for (LayoutsAhead::Layout& layout : layouts.parsed) {
        if (layout.path != path || !layout.document) continue;
        if (layout.mtime != fileTime(path)) return nullptr;  // changed since: the caller reads it anew
        return std::move(layout.document);
    }
    return nullptr;
}

void oruPrepareEditorOpening(bool opening)
{
    if (!wxIsMainThread()) return;  // a start off the GUI thread leaves it to the first opening
    // The program's start and every engine's making ask it: the first of them for a data root
    // does it, and the openings see to the rest.
    static wxString prepared;
    if (!opening) {
        if (prepared == oruGetDataRoot()) return;
        prepared = oruGetDataRoot();
    }
    oruPrepareGlyphAtlases({{11, false}, {12, false}, {14, true}});
    // The busy cursor of the stack's build, made once (the toolkit keeps it) and before the
    // first opening: making it asks the display server for it.
    if (wxTheApp && wxTheApp->IsGUI()) (void)wxHOURGLASS_CURSOR;
    // Before the first opening the decoding runs beside the GUI thread as its equal: what it
    // decodes then, the opening does not decode itself, and the program's start leaves the GUI
    // thread idle until an editor opens. An opening has work of its own on the GUI thread: from
    // then on the decoding yields to it (a batch under way too, from its next picture on). The
    // controls' pictures first, which most panels share, then the panels' own.
    oruPrefetchPictures({oruGetDataRoot() + "/resources/images", oruGetDataRoot() + "/skins"},
                        pictureDecodingThreads(), opening);
    if (!opening) parseLayoutsAhead(oruGetDataRoot() + "/skins");  // an opening has read it
}

bool oruGenericGUI::initGUI()
{
    // What the program's start began is under way or done; else it starts now, beside the
    // creation of the panels' windows.
    oruPrepareEditorOpening(true);
    // The first stack makes the windows of the panels in view only; the others follow in the
    // host's idle turns, or as the view reaches them.
    m_bOpening = true;
    const bool created = OnCreatePanel();
    m_bOpening = false;
    composeImagesInView();
    SetDropTarget(new oruFileDropTarget(this));
    return created;
}

void oruGenericGUI::composeImagesInView()
{
    // Part of the opening: the editor's first paint, which shows the whole view in one frame of
    // the toolkit, then only copies pictures. The panels still hidden compose theirs in the
    // host's idle turns before they appear.
    const int view = rows() * kOruRowHeight;
    for (wxWindow* panel : GetChildren()) {
        if (!dynamic_cast<oruModulePanel*>(panel) || !panel->IsShown()) continue;
        const wxRect area = panel->GetRect();
        if (area.GetBottom() < 0 || area.GetTop() >= view) continue;
        for (wxWindow* child : panel->GetChildren())
            if (oruControl* control = dynamic_cast<oruControl*>(child); control && control->IsShown()) control->prepareImage();
    }
}

int oruGenericGUI::rows() const
{
    return std::clamp(m_pIIPlugin ? m_pIIPlugin->getModuleHeight() : 2, 2, 16);
}

void oruGenericGUI::freeze()
{
    if (!wxIsMainThread()) {
        // Never wait for the GUI thread here (it may wait for the caller's chain lock): the
        // freeze goes ahead of the rebuild in the editor's queue, once until it has run.
        if (m_bFreezePosted.exchange(true)) return;
        std::weak_ptr<oruGenericGUI*> alive = m_lifetime;
        CallAfter([this, alive] {
            if (alive.expired()) return;
            m_bFreezePosted = false;
            // A request that rode on a rebuild queued before this freeze finds that rebuild
            // done (and the window thawed) by now: frozen again, the window would show
            // nothing until some later rebuild.
            if (rebuildPending()) freeze();
        });
        return;
    }
    if (m_bFrozen) return;
#if defined(__WXGTK3__)
    // The toolkit's own thaw repaints every window of the editor, every panel and control in
    // view for a rebuild that changed one panel. Held here, what the rebuild invalidated is
    // what gets painted once it is done.
    if (GdkWindow* window = GetHandle() != nullptr ? gtk_widget_get_window(GetHandle()) : nullptr) {
        gdk_window_freeze_updates(window);
        g_object_ref(window);
        m_pFrozenWindow = window;
    }
#else
    Freeze();
#endif
    m_bFrozen = true;
    ++m_iFreezes;
}

void oruGenericGUI::thaw()
{
    if (!m_bFrozen) return;
    m_bFrozen = false;
#if defined(__WXGTK3__)
    if (GdkWindow* window = static_cast<GdkWindow*>(m_pFrozenWindow)) {
        m_pFrozenWindow = nullptr;
        gdk_window_thaw_updates(window);
        g_object_unref(window);
    }
#else
    Thaw();
#endif
}

void oruGenericGUI::enableModulePanels(bool enable)
{
    oruAssertGuiThread("oruGenericGUI::enableModulePanels");
    for (int k = 0; k < m_pIIPlugin->getModuleCount(); ++k)
        if (oruModulePanel* panel = m_pIIPlugin->getGUI(k, this); placed(panel)) panel->Enable(enable);
}

void oruGenericGUI::refreshModuleConfiguration(bool synchronous)
{
    if (!synchronous) {
        freeze();
        // The queued rebuild reads the chain when it runs: a later request rides on it.
        if (m_bRebuildQueued.exchange(true)) return;
        ORU_LOG(ORU_LOG_STATUS, "refreshModuleConfiguration called asyncronously, posting event");
        queueRebuild();
        return;
    }
    oruAssertGuiThread("oruGenericGUI::refreshModuleConfiguration");
    ORU_LOG(ORU_LOG_STATUS, "refreshModuleConfiguration called syncronously, proceeding");
    m_iShownThisTurn = 0;  // what an edit on the GUI thread brings appears with it, up to the budget
    buildStack(-1);
}

bool oruGenericGUI::buildStack(int budget)
{
    ORU_FUNCTION_SCOPE();
    wxBusyCursor busy;
    ++m_iRebuilds;
    m_iTotalHeight = 0;
    m_iLastBuilt = 0;
    bool complete = true;
    if (!m_pChainHeader) m_pChainHeader = createChainHeader(wxPoint(0, m_iScrollOffset));
    ORU_LOG(ORU_LOG_VERBOSE, "Setting up chainheader panel");
    if (m_pChainHeader) {
        const bool fresh = !m_pChainHeader->isSetUp();
        m_pChainHeader->setUpPanel();
        m_pChainHeader->moveToY(m_iScrollOffset + m_iTotalHeight);
        if (fresh) showOrHold(m_pChainHeader);
        m_iTotalHeight += m_pChainHeader->GetSize().GetHeight();
    }
    ORU_LOG(ORU_LOG_VERBOSE, "Apparently there are %d modules. Setting up panels", m_pIIPlugin->getModuleCount());
    for (int k = 0; k < m_pIIPlugin->getModuleCount(); ++k) {
        ORU_LOG(ORU_LOG_VERBOSE, "Setting up panel %d", k);
        oruModulePanel* panel = m_pIIPlugin->getGUI(k, this);
        if (!panel) continue;  // a module type without a panel class takes no room
        if (!panel->isSetUp() && holdOutsideView(panel, budget < 0 && !m_bOpening)) continue;
        if (!panel->isSetUp()) {
            const bool keptRoom = panel->heldHeight() > 0;  // in view now: made whatever the budget
            // In an idle turn a panel that makes its controls in steps goes on with them; it
            // joins the stack once whole.
            const bool stepped = m_bIdleRebuild && !keptRoom && budget != 0 && panel->createsControlsInSteps();
            if (stepped && !setUpSomeOf(panel)) {
                budget = 0;
                complete = false;
                continue;
            }
            if (!stepped && !keptRoom && (budget == 0 || (m_bIdleRebuild && !setUpFitsThisTurn(panel)))) {
                // Built at a later turn; until then it takes no room and the panels below
                // close up (every panel shown is one of a module in the chain).
                budget = 0;
                complete = false;
                continue;
            }
            if (budget > 0 && !keptRoom) --budget;
            ++m_iLastBuilt;
            forgetHeld(panel);
            panel->setUpPanel();
            panel->moveToY(m_iScrollOffset + m_iTotalHeight);
            if (m_bIdleRebuild && !stepped) {
                const int controls = controlsOf(panel);
                m_iTurnWork += controls;
                m_setUpControls[typeid(*panel).name()] = controls;
            }
            showOrHold(panel);
        } else {
            panel->moveToY(m_iScrollOffset + m_iTotalHeight);
        }
        m_iTotalHeight += panel->GetSize().GetHeight();
    }
    placeFillers();
    Show();
    const int view = rows() * kOruRowHeight;
    // Only what changed is repainted: a panel new in its place, and what a move uncovers or
    // covers (the windowing system's part). Panels that stayed where they were keep their
    // pixels, so a rebuild after a load repaints what the load changed, not the whole editor.
    if (m_iScrollOffset < 0 && m_iScrollOffset + m_iTotalHeight < view) {
        const int old = m_iScrollOffset;
        m_iScrollOffset = 0;
        layoutPanels(0, old);
    }
    updateScrollBar();
    m_bStackIncomplete.store(!complete);
    queueShowTurn();
    return complete;
}

bool oruGenericGUI::holdOutsideView(oruModulePanel* panel, bool wholeStack)
{
    if (wholeStack) return false;
    const int view = rows() * kOruRowHeight;
    const int y = m_iScrollOffset + m_iTotalHeight;
    int height = panel->heldHeight();
    if (height <= 0) {
        // Only the opening holds panels back; one whose height cannot be told beforehand is
        // made now.
        if (!m_bOpening || y < view) return false;
        height = panel->heightBeforeSetUp();
        if (height <= 0) return false;
    }
    if (y < view && y + height > 0) return false;  // in view: made now
    if (panel->heldHeight() <= 0) {
        panel->holdSetUp(height);
        m_held.push_back(panel);
    }
    panel->moveToY(y);
    m_iTotalHeight += height;
    return true;
}

void oruGenericGUI::forgetHeld(oruModulePanel* panel)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), panel), m_held.end());
}

int oruGenericGUI::setUpHeldPanels(bool inViewOnly)
{
    if (m_held.empty()) return 0;
    int made = 0;
    const int view = rows() * kOruRowHeight;
    bool resized = false;
    // In chain order, as they stand in the stack.
    for (int k = 0; k < m_pIIPlugin->getModuleCount() && !m_held.empty(); ++k) {
        oruModulePanel* panel = m_pIIPlugin->getGUI(k, this);
        if (!panel || panel->isSetUp() || panel->heldHeight() <= 0) continue;
        const int height = panel->heldHeight();
        const int y = panel->stackY();
        const bool inView = y < view && y + height > 0;
        if (inViewOnly && !inView) continue;
        const bool stepped = !inViewOnly && m_iIdleTurns > 0 && panel->createsControlsInSteps();
        if (stepped && !setUpSomeOf(panel)) break;
        if (!stepped && !inViewOnly && m_iIdleTurns > 0 && !setUpFitsThisTurn(panel)) break;
        forgetHeld(panel);
        ++made;
        panel->setUpPanel();
        panel->moveToY(y);
        const int controls = controlsOf(panel);
        if (!stepped && !inViewOnly && m_iIdleTurns > 0) {
            m_iTurnWork += controls;
            m_setUpControls[typeid(*panel).name()] = controls;
        }
        if (modalStackDepth() > 0) panel->Enable(false);
        panel->Show();
        resized = resized || panel->GetSize().GetHeight() != height;
        if (!inViewOnly && m_iIdleTurns == 0) break;  // one per idle event of the loop
    }
    // A panel whose picture did not give the size its header told: the stack is laid out anew.
    if (resized) refreshModuleConfiguration(false);
    return made;
}

bool oruGenericGUI::viewAwaitsPaint()
{
    bool waits = !m_held.empty() && !m_waitingToShow.empty();
    const int view = rows() * kOruRowHeight;
    if (!m_held.empty() && !waits) {
        for (wxWindow* child : GetChildren()) {
            const oruModulePanel* panel = dynamic_cast<oruModulePanel*>(child);
            if (!panel || !panel->GetHandle() || !panel->IsShown() || panel->hasPainted()) continue;
            const wxRect area = panel->GetRect();
            if (area.GetBottom() >= 0 && area.GetTop() < view) {
                waits = true;
                break;
            }
        }
    }
    if (!waits) {
        m_viewWaitStart = {};
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_viewWaitStart == std::chrono::steady_clock::time_point{}) m_viewWaitStart = now;
    return std::chrono::duration<double, std::milli>(now - m_viewWaitStart).count() < kOruViewPaintWaitMs;
}

void oruGenericGUI::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // Before the host idles the editor (or in a host that never does) the loop's idle time
    // makes the held panels, one per idle event.
    if (m_iIdleTurns > 0 || m_held.empty()) return;
    // A held panel whose module left the chain waits for its destruction, not for a turn.
    if (setUpHeldPanels(false) > 0 && !m_held.empty()) event.RequestMore();
}

void oruGenericGUI::showOrHold(oruModulePanel* panel)
{
    const int view = rows() * kOruRowHeight;
    const wxRect area = panel->GetRect();
    const bool inView = area.GetBottom() >= 0 && area.GetTop() < view;
    // Set up in an idle turn, it first paints at the next one.
    if (!inView || (!m_bIdleRebuild && m_iShownThisTurn < kOruPanelsShownPerTurn)) {
        if (inView) ++m_iShownThisTurn;
        if (!panel->IsShown()) panel->Show();
        return;
    }
    panel->Hide();
    if (std::find(m_waitingToShow.begin(), m_waitingToShow.end(), panel) == m_waitingToShow.end())
        m_waitingToShow.push_back(panel);
}

void oruGenericGUI::showWaitingPanels(bool all)
{
    size_t k = 0;
    for (; k < m_waitingToShow.size(); ++k) {
        oruModulePanel* panel = m_waitingToShow[k];
        if (!all) {
            if (m_iShownThisTurn >= kOruPanelsShownPerTurn) break;
            // The host idles the editor: the controls' images first, over as many turns as
            // they take; then the panel appears when what is left of it fits the turn's
            // budget, and a turn that has done nothing else shows one panel whatever its size.
            if (m_iIdleTurns > 0 && !composeImagesOf(panel)) break;
            const int controls = m_iIdleTurns > 0 ? std::max(1, controlsOf(panel) - m_compositions[panel].composed) : 0;
            if (m_iTurnWork > 0 && m_iTurnWork + controls > kOruControlsPerTurn) break;
            m_iTurnWork += controls;
        }
        ++m_iShownThisTurn;
        m_compositions.erase(panel);
        panel->Show();
    }
    m_waitingToShow.erase(m_waitingToShow.begin(), m_waitingToShow.begin() + static_cast<std::ptrdiff_t>(k));
    queueShowTurn();
}

bool oruGenericGUI::composeImagesOf(oruModulePanel* panel)
{
    Composition& made = m_compositions[panel];
    const wxWindowList& children = panel->GetChildren();
    size_t index = 0;
    for (wxWindow* child : children) {
        if (index++ < made.visited) continue;
        oruControl* control = dynamic_cast<oruControl*>(child);
        const bool toCompose = control && (control->m_dirty || !control->m_image);
        if (toCompose) {
            if (m_iTurnWork > 0 && m_iTurnWork + 1 > kOruControlsPerTurn) return false;
            control->prepareImage();
            ++m_iTurnWork;
            ++made.composed;
        }
        ++made.visited;
    }
    return true;
}

void oruGenericGUI::holdReflection(oruModulePanel* panel)
{
    if (panel && std::find(m_waitingToReflect.begin(), m_waitingToReflect.end(), panel) == m_waitingToReflect.end())
        m_waitingToReflect.push_back(panel);
}

void oruGenericGUI::forgetReflection(oruModulePanel* panel)
{
    m_waitingToReflect.erase(std::remove(m_waitingToReflect.begin(), m_waitingToReflect.end(), panel),
                             m_waitingToReflect.end());
}

void oruGenericGUI::runHeldReflections()
{
    size_t k = 0;
    for (; k < m_waitingToReflect.size() && reflectionFitsThisTurn(); ++k) m_waitingToReflect[k]->runReflection();
    m_waitingToReflect.erase(m_waitingToReflect.begin(), m_waitingToReflect.begin() + static_cast<std::ptrdiff_t>(k));
}

int oruGenericGUI::controlsOf(const wxWindow* panel)
{
    return panel ? 1 + static_cast<int>(panel->GetChildren().GetCount()) : 0;
}

bool oruGenericGUI::setUpSomeOf(oruModulePanel* panel)
{
    bool whole = false;
    for (bool first = true; !whole && m_iTurnWork < kOruControlsPerTurn; first = false) {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_turnStart).count();
        if (!first && ms >= kOruSetUpMsPerTurn) break;
        int work = kOruControlMakeCost;
        whole = panel->setUpSome(work);
        m_iTurnWork += kOruControlMakeCost - work;
    }
    return whole;
}

bool oruGenericGUI::setUpFitsThisTurn(const oruModulePanel* panel) const
{
    if (m_iTurnWork == 0) return true;  // a turn that has done nothing else sets up any one panel
    // A class not set up before in this editor is taken as a whole turn's work.
    const auto known = m_setUpControls.find(typeid(*panel).name());
    const int controls = known != m_setUpControls.end() ? known->second : kOruControlsPerTurn;
    return m_iTurnWork + controls <= kOruControlsPerTurn;
}

void oruGenericGUI::queueShowTurn()
{
    // Before the host's first idle turn (or in a host that never idles the editor) the panels
    // held back appear at the next turns of the queue, a batch per turn; once the host idles
    // the editor, a batch per idle turn.
    if (m_iIdleTurns > 0 || m_waitingToShow.empty() || m_bShowTurnQueued) return;
    m_bShowTurnQueued = true;
    std::weak_ptr<oruGenericGUI*> alive = m_lifetime;
    CallAfter([this, alive] {
        if (alive.expired()) return;
        m_bShowTurnQueued = false;
        if (m_iIdleTurns > 0) return;
        m_iShownThisTurn = 0;
        showWaitingPanels(false);
    });
}

void oruGenericGUI::updateScrollBar()
{
    if (!m_pScrollBar) return;
    const int view = rows() * kOruRowHeight;
    if (m_iTotalHeight > view) m_pScrollBar->SetScrollbar(-m_iScrollOffset, view, m_iTotalHeight, 1, true);
    else m_pScrollBar->SetScrollbar(0, 0, 100, 1, true);
    m_pScrollBar->Enable(view < m_iTotalHeight);
}

void oruGenericGUI::placeFillers()
{
    ORU_LOG(ORU_LOG_VERBOSE, "Setting up empty panels");
    int k = 0;
    for (; k < rows() - 1 && k < kOruFillerSlots; ++k) {
        const bool wanted = k == 0 || m_iTotalHeight < rows() * kOruRowHeight;
        oruModulePanel*& slot = m_pEmptyPanels[k];
        if (!wanted) {
            // Kept for the next time the stack is short: a filler made again would cost a
            // window and its first paint in the turn that needs it.
            if (slot && m_bFillerInStack[k]) slot->Hide();
            m_bFillerInStack[k] = false;
            continue;
        }
        const bool created = slot == nullptr;
        if (created)
            slot = new oruModulePanel(this, nullptr, m_pIIPlugin, wxPoint(0, m_iScrollOffset + m_iTotalHeight));
        else if (!m_bFillerInStack[k])
            slot->Show();
        m_bFillerInStack[k] = true;
        slot->setUpPanel();
        slot->m_pEmptyBitmap = (k == 0 ? m_pEmptyAboveBitmap : m_pEmptyBelowBitmap).get();
        if (k == 0 && created) createInsertButton(slot);
        slot->moveToY(m_iScrollOffset + m_iTotalHeight);
        m_iTotalHeight += slot->GetSize().GetHeight();
    }
    // Slots beyond the view's rows go too: a host that asks for a smaller editor must not keep
    // fillers that would stand on the panels.
    for (; k < kOruFillerSlots; ++k) {
        if (!m_pEmptyPanels[k]) continue;
        m_pEmptyPanels[k]->m_pEmptyBitmap = nullptr;
        m_pEmptyPanels[k]->Destroy();
        m_pEmptyPanels[k] = nullptr;
        m_bFillerInStack[k] = false;
    }
}

void oruGenericGUI::createInsertButton(oruModulePanel* filler)
{
    oruPushButton* button = new oruPushButton(filler, oruEditorIds::insertModuleLast(), wxPoint(800, 0),
                                              wxDefaultSize, 0, wxDefaultValidator, "control");
    button->setSkinDir("skins");
    button->setType(192);
    const wxSize best = button->GetBestSize();
    const int width = m_pEmptyAboveBitmap ? m_pEmptyAboveBitmap->GetWidth() : kOruPanelWidth;
    const int height = m_pEmptyAboveBitmap ? m_pEmptyAboveBitmap->GetHeight() : kOruRowHeight;
    button->SetSize(width / 2 - best.GetWidth() / 2, height / 2 - best.GetHeight() / 2, best.GetWidth(),
                    best.GetHeight());
    button->setToolTip("Click to insert an additional module here.", false);
    button->m_ownerBackground = &m_pEmptyAboveBitmap;
    button->OnBackgroundChanged();
    button->refreshControl(false);
    button->STICKY = false;
    button->HOVERING_SQUARE = true;
    m_pInsertButton = button;
}

void oruGenericGUI::setScrollOffset(int offset, bool paintNow)
{
    const int old = m_iScrollOffset;
    m_iScrollOffset = offset;
    updateScrollBar();
    if (offset != old) layoutPanels(offset, old);
    setUpHeldPanels(true);    // the user moved the view: everything in it appears now
    showWaitingPanels(true);
    Refresh(true);
    if (paintNow) Update();
}

void oruGenericGUI::layoutPanels(int offset, int old)
{
    const int count = m_pIIPlugin->getModuleCount();
    if (offset < old) {
        int y = offset;
        auto place = [&y](wxWindow* panel) {
            const int room = roomOf(panel);
            if (room < 0) return;
            static_cast<oruModulePanel*>(panel)->moveToY(y);
            y += room;
        };
        place(m_pChainHeader);
        for (int k = 0; k < count; ++k) place(m_pIIPlugin->getGUI(k, this));
        for (int k = 0; k < kOruFillerSlots; ++k) place(getFiller(k));
        return;
    }
    int y = m_iTotalHeight;
    auto place = [&y, offset](oruModulePanel* panel) {
        const int room = roomOf(panel);
        if (room < 0) return;
        y -= room;
        panel->moveToY(y + offset);
    };
    for (int k = kOruFillerSlots - 1; k >= 0; --k) place(getFiller(k));
    for (int k = count - 1; k >= 0; --k) place(m_pIIPlugin->getGUI(k, this));
    if (m_pChainHeader) m_pChainHeader->moveToY(y + offset - m_pChainHeader->GetSize().GetHeight());
}

void oruGenericGUI::OnMouseWheel(wxMouseEvent& event)
{
    ORU_LOG(ORU_LOG_STATUS, "Scroll wheel event in oruGenericGUI");
    scrollByWheel(event.GetWheelRotation());
}

void oruGenericGUI::scrollByWheel(int rotation)
{
    int v = rotation > 0 ? m_iScrollOffset + kOruRowHeight : m_iScrollOffset - kOruRowHeight;
    v = std::min(v, 0);
    v = std::max(v, rows() * kOruRowHeight - m_iTotalHeight);
    setScrollOffset(v);
}

void oruGenericGUI::OnAsyncRefreshModules(wxCommandEvent&)
{
    for (int queued = m_iQueuedRebuilds.load(); queued > 0 && !m_iQueuedRebuilds.compare_exchange_weak(queued, queued - 1);) {
    }
    m_bRebuildQueued.store(false);  // a request from here on queues a new one
    if (m_iIdleTurns > 0 && m_iRebuildTurn == m_iIdleTurns) {
        // This idle turn has had its rebuild: the window stays frozen until the next.
        m_bRebuildWaits.store(true);
        return;
    }
    m_iRebuildTurn = m_iIdleTurns;
    if (m_iIdleTurns == 0) m_iShownThisTurn = 0;  // each turn of the queue is a turn
    ORU_LOG(ORU_LOG_STATUS, "refreshModuleConfiguration called syncronously, proceeding");
    m_bIdleRebuild = m_iIdleTurns > 0;
    const bool complete = buildStack(kOruPanelsPerTurn);
    m_bIdleRebuild = false;
    thaw();  // what is built so far is shown
    if (complete) return;
    // The rest at the next turns: the host's idles, or (a host that never idles the editor)
    // the next turns of the queue, so input and paints run between them.
    if (m_iIdleTurns > 0) m_bRebuildWaits.store(true);
    else if (!m_bRebuildQueued.exchange(true)) queueRebuild();
}

void oruGenericGUI::noteIdleTurn()
{
    oruAssertGuiThread("oruGenericGUI::noteIdleTurn");
    ++m_iIdleTurns;
    m_iShownThisTurn = 0;
    m_iTurnWork = 0;
    m_turnStart = std::chrono::steady_clock::now();
    // The values first (what the user watches move), then retired panels still to destroy,
    // then panels still to appear.
    runHeldReflections();
    if (retiredPanelCount() > 0) destroyRetiredPanels();
    showWaitingPanels(false);
    if (!viewAwaitsPaint()) setUpHeldPanels(false);  // then the windows of panels outside the view, top down
    if (!m_bRebuildWaits.exchange(false)) return;
    if (!m_bRebuildQueued.exchange(true)) queueRebuild();
}

void oruGenericGUI::queueRebuild()
{
    m_iQueuedRebuilds.fetch_add(1);
    wxCommandEvent event(wxEVT_MENU, oruEditorIds::asyncRefreshModules());
    event.SetEventObject(this);
    QueueEvent(event.Clone());
}

namespace {

II_miscCoreAccess* coreOf(wxCommandEvent& event) { return static_cast<II_miscCoreAccess*>(event.GetClientData()); }

}  // namespace

void oruGenericGUI::OnDeleteModuleByModuleCore(wxCommandEvent& event)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscCoreAccess* core = coreOf(event)) m_pIIPlugin->deleteModule(core);
}

void oruGenericGUI::OnReplaceModuleByModuleCoreWithId(wxCommandEvent& event)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscCoreAccess* core = coreOf(event)) m_pIIPlugin->replaceModule(core, event.GetInt());
}

void oruGenericGUI::OnInsertModuleAfterByModuleCoreWithId(wxCommandEvent& event)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscCoreAccess* core = coreOf(event)) m_pIIPlugin->insertModuleAfter(core, event.GetInt());
}

void oruGenericGUI::OnInsertModuleBeforeByModuleCoreWithId(wxCommandEvent& event)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscCoreAccess* core = coreOf(event)) m_pIIPlugin->insertModuleBefore(core, event.GetInt());
}

void oruGenericGUI::OnLoadDefaultCabinet(wxCommandEvent& event)
{
    II_miscCoreAccess* core = coreOf(event);
    const wxString name = event.GetString();
    // The request was posted: the asking module may have left the chain since. Only a module
    // still in the chain is dereferenced below (by the engine, under its lock).
    if (!core || m_pIIPlugin->findModuleIndex(core) < 0) return;
    if (m_pIIPlugin->findModuleByTypeName("convolver") || m_pIIPlugin->findModuleByTypeName("speaker_01")) return;
    const int index = m_pIIPlugin->getModuleCoreIndex("convolver");
    if (index == -1) {
        ORU_LOG(ORU_LOG_BUG, "Don't we have RIR in stock?");
        return;
    }
    // The impulse is loaded into the new module before it joins the chain, so no block waits
    // for the file; the chain lock is held only to put it in.
    bool made = false;
    m_pIIPlugin->insertModuleAfter(core, index, [&](II_miscCoreAccess& cabinet) {
        made = true;
        ORU_LOG(ORU_LOG_STATUS, "We have a new RIR module");
        cabinet.loadDefaultCabinet(name);
    });
    if (!made) ORU_LOG(ORU_LOG_BUG, "Could not create RIR module to load default cab into.");
}

// --- the modal-window stack ---

void oruGenericGUI::storeModalWindowOnStack(wxWindow* window)
{
    ORU_FUNCTION_SCOPE();
    wxCriticalSectionLocker lock(m_modalStackLock);
    ORU_LOG(ORU_LOG_STATUS, "A modal dialog is now opened.");
    m_modalStack.push_back(window);
    enableForeignWindowInput(false);
    for (int k = 0; k < m_pIIPlugin->getModuleCount(); ++k)
        if (oruModulePanel* panel = m_pIIPlugin->getGUI(k, this); placed(panel)) panel->Enable(false);
}

void oruGenericGUI::removeModalWindowOnStack(wxWindow* window)
{
    ORU_FUNCTION_SCOPE();
    wxCriticalSectionLocker lock(m_modalStackLock);
    ORU_LOG(ORU_LOG_STATUS, "A modal dialog is now closed.");
    auto found = std::find(m_modalStack.begin(), m_modalStack.end(), window);
    if (found == m_modalStack.end()) return;
    m_modalStack.erase(found);
    if (!m_modalStack.empty()) return;
    enableForeignWindowInput(true);
    for (int k = 0; k < m_pIIPlugin->getModuleCount(); ++k)
        if (oruModulePanel* panel = m_pIIPlugin->getGUI(k, this); placed(panel)) panel->Enable(true);
}

size_t oruGenericGUI::modalStackDepth()
{
    wxCriticalSectionLocker lock(m_modalStackLock);
    return m_modalStack.size();
}
