#pragma once
// oruGenericGUI: the editor window of one engine. A frameless panel that shows the engine's
// chain as a vertical stack of panels (the chain header on top, one module panel per module
// in chain order, then filler panels) 750 pixels wide beside a scroll bar, N rows of 64
// pixels high (N = the engine's getModuleHeight, 2..16). It scrolls the stack with the bar and
// the wheel, turns the chain-edit requests that module panels post into engine calls, takes
// files dropped anywhere on the editor, adds a cabinet when the engine asks for one, and
// keeps the stack of open modal windows (panels disabled while one is open).
//
// Abstract: the product's main panel (TarnelGUI) creates the window, its scroll bar and the
// chain header, and loads the two filler images.
//
// Threads: everything on the GUI thread, except refreshModuleConfiguration(false), freeze()
// and retirePanel(), which any thread may call (they only post and never wait for the GUI
// thread, which may itself be waiting for the chain lock the caller holds). Lock order: the
// modal stack's lock, then the engine's chain lock, then the retired panels' lock, never the
// reverse.
//
// Module panels: every panel made for one of the engine's modules with this editor as parent
// joins the editor when it is made (placed in the stack or not yet) and leaves it when it is
// destroyed. A module that leaves the chain on another thread retires its panel here; the
// editor destroys it on the GUI thread. Closing the editor first destroys every panel it still
// has, retired or not, after cutting them off from their modules under the chain lock at once:
// no panel outlives its editor, none is destroyed twice, and no module keeps a panel of a
// closed editor.
//
// Also here: the modal-window guard autoModalWindow<T>, the foreign-window input flag and the
// editor's skinned message box (oruMessageDialog, shown by oruGenericGUI::oruMessage).
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <wx/dialog.h>
#include <wx/dnd.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/thread.h>

#include "II_miscNativeAccess.h"
#include "oruBitmap.h"

class oruModulePanel;
class oruGenericGUI;
class oruPushButton;
class oruStaticText;

// Number of filler slots; at most N - 1 <= 15 are used.
inline constexpr int kOruFillerSlots = 16;
// Module panels an asynchronous rebuild sets up in one turn at most.
inline constexpr int kOruPanelsPerTurn = 1;
// Panels in view that appear for the first time in one turn at most (the chain header counts
// as one): a panel's first paint composes every control's image, so a fresh editor's first
// paint is spread over the host's idle turns instead of being done in one. Once the host idles
// the editor, a waiting panel's controls compose their images in the turns before it appears
// (kOruControlsPerTurn of them per turn, a control counting one), and its first paint only
// copies them.
inline constexpr int kOruPanelsShownPerTurn = 2;
// Work of one idle turn of the host, counted in controls (a panel counts its child windows and
// itself): the controls that panels set up in the turn create, and those that panels appearing
// in view for the first time paint. A turn sets up a panel only while its controls fit beside
// what the turn did already, and shows waiting panels only while theirs fit; either happens at
// least once in a turn that has done nothing else, so a panel larger than the budget still
// comes, alone in its turn. A panel set up in an idle turn appears at the next one: its set-up
// and its first paint never share a turn.
// The frame that follows a turn paints what the turn changed in the same idle of the host, and
// a control's paint (its image composed anew after a value change, then copied) costs a tenth
// to a fifth of a millisecond: at eight controls a turn and its frame stay within the few
// milliseconds a loaded core gives the GUI thread before another thread's turn comes.
inline constexpr int kOruControlsPerTurn = 8;
// How long into an idle turn a panel made in steps goes on making controls: the toolkit's
// windows cost more on a loaded machine, and a turn then makes fewer of them (one step at least).
inline constexpr double kOruSetUpMsPerTurn = 2.0;
// The idle turns make no panel outside the view while a panel in view still waits to appear or
// to paint for the first time (the view comes whole first), but for this long at most: a host
// window that never paints still gets the rest of the stack.
inline constexpr double kOruViewPaintWaitMs = 1000.0;
// Width of every panel of the stack and height of one editor row, pixels.
inline constexpr int kOruPanelWidth = 750;
inline constexpr int kOruRowHeight = 64;

// Files dropped on the editor (or on any of its panels) go to its OnFileDropped, one call
// per file in the order given; the drop is always accepted.
class oruFileDropTarget : public wxFileDropTarget {
public:
    explicit oruFileDropTarget(oruGenericGUI* gui) : m_pGUI(gui) {}
    ~oruFileDropTarget() override = default;
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

    oruGenericGUI* m_pGUI;  // the editor it reports to; not owned
};

// The process-wide flag of the foreign-window input filter (initially true): while false,
// presses, motion and commands aimed at windows the GUI library does not own would be
// swallowed. On Linux the host's windows belong to another X client, whose input never passes
// our event loop, so the flag has nothing to filter; it is kept for the stack's bookkeeping.
// GUI thread.
void enableForeignWindowInput(bool enable);
bool isForeignWindowInputEnabled();

// GUI thread (elsewhere it does nothing): starts, on threads of their own, what an editor's
// first opening in the process needs made once: the glyph atlases of the controls' text and the
// skin's pictures decoded (see oruPrepareGlyphAtlases, oruPrefetchPictures), the decoding at a
// lower priority than the GUI thread. The program's start and the engine's construction call
// it (the first of them for a data root does the work), so that the work is under way or done
// by the time the editor opens; every opening calls
// it too (`opening`: it starts only what is neither done nor under way, and leaves out the
// layout, which the opening has read). Any editor's destruction stops the decoding of what is
// left.
void oruPrepareEditorOpening(bool opening = false);
class wxXmlDocument;

// The layout (XRC) files of the skin folder, parsed ahead on a thread of their own by
// oruPrepareEditorOpening. GUI thread: the document parsed ahead from `path` (waiting for its
// parse to end), taken once; null when none was parsed from that file as it is now, or the
// parse failed (the caller loads the file itself then, and reports what fails).
std::unique_ptr<wxXmlDocument> oruTakeLayoutParsedAhead(const wxString& path);

class oruGenericGUI : public wxPanel {
public:
    // Constructs the panel without its window (OnCreatePanel makes it). GUI thread.
    oruGenericGUI(II_miscNativeAccess* engine, wxWindow* parent);
    ~oruGenericGUI() override;
    oruGenericGUI(const oruGenericGUI&) = delete;
    oruGenericGUI& operator=(const oruGenericGUI&) = delete;

    // Creates the window, its scroll bar and the first stack. No default.
    virtual bool OnCreatePanel() = 0;
    // The engine's repaint request. No default.
    virtual void OnRefreshGUI() = 0;
    // One file dropped on the editor; the default does nothing and answers true.
    virtual bool OnFileDropped(const wxString& fileName);
    // The chain header at `position`; the default has none (null).
    virtual oruModulePanel* createChainHeader(const wxPoint& position);

    // OnCreatePanel, then the file drop target (owned by the window from then on); answers
    // OnCreatePanel's result. The engine calls it right after constructing the editor.
    bool initGUI();
    // true: rebuilds the panel stack now (GUI thread). false: freezes and posts
    // "IDS_ASYNC_REFRESH_MODULES" (any thread); the GUI thread rebuilds and thaws later.
    // Requests coalesce: one rebuild is queued at most, and it builds the chain as it is when
    // it runs (the newest state wins). Once the host idles the editor (noteIdleTurn), one
    // asynchronous rebuild runs per idle turn at most: a request that arrives after this
    // turn's rebuild waits for the next turn, so a host that loads programs back to back never
    // keeps the GUI thread rebuilding inside one idle.
    //
    // The synchronous rebuild sets up every panel not yet set up. An asynchronous one sets up
    // at most kOruPanelsPerTurn of them (the first in chain order; in an idle turn only while
    // it fits the turn's kOruControlsPerTurn) and leaves the others for the following turns (the next idle turns, or the next turns of the queue when the host
    // does not idle the editor): a load that brings N new panels is shown complete after at
    // most N turns, and no turn builds more than the budget. Panels already set up stay as
    // they are (a module kept by an edit keeps its panel); a panel not yet set up takes no room
    // meanwhile, so the stack shows only panels of modules in the chain, in chain order.
    void refreshModuleConfiguration(bool synchronous);
    // GUI thread: the host's idle turn (the engine's OnEditorIdle); starts a rebuild that
    // waited for it.
    void noteIdleTurn();
    // Whether a rebuild is queued or waits for the next idle turn. Any thread.
    bool rebuildPending() const { return m_bRebuildQueued.load() || m_bRebuildWaits.load(); }
    // Whether the last rebuild left panels to set up at a later turn. Any thread.
    bool stackIncomplete() const { return m_bStackIncomplete.load(); }
    // Panels set up and placed in view that wait, hidden, for a later turn to appear (at most
    // kOruPanelsShownPerTurn appear per turn, top down). GUI thread.
    size_t panelsWaitingToShow() const { return m_waitingToShow.size(); }
    // Panels the last rebuild set up (tests count them). GUI thread.
    int panelsBuiltLastTurn() const { return m_iLastBuilt; }
    // Controls set up or shown for the first time in this idle turn so far (kOruControlsPerTurn).
    // GUI thread.
    int controlsThisTurn() const { return m_iTurnWork; }
    // A panel's work in controls: its child windows and itself. GUI thread.
    static int controlsOf(const wxWindow* panel);
    // --- Reflections of module values within the idle turn's budget ---
    // Whether a panel's reflection may run now: always before the host idles the editor, and
    // in an idle turn while its kOruControlsPerTurn are not spent (a reflection counts the
    // controls whose repaint it asked for). GUI thread.
    bool reflectionFitsThisTurn() const { return m_iIdleTurns == 0 || m_iTurnWork < kOruControlsPerTurn; }
    // A reflection that did not fit: the panel reflects at the start of the next idle turn,
    // once, showing its module as it is then (later requests ride on it). GUI thread.
    void holdReflection(oruModulePanel* panel);
    // Charges this turn with the repaints a reflection asked for. GUI thread.
    void noteReflected(int controls) { m_iTurnWork += controls; }
    // Panels whose reflection waits for the next idle turn. GUI thread.
    size_t reflectionsWaiting() const { return m_waitingToReflect.size(); }
    // A panel is going: it leaves the waiting reflections. GUI thread.
    void forgetReflection(oruModulePanel* panel);
    // Module panels whose window is not made yet: outside the view as the editor opened, each
    // keeps its room in the stack (the height its background announces) and is made at the
    // host's idle turns in stack order within the turn's kOruControlsPerTurn (before the host
    // idles the editor, one per idle event of the event loop), at once when the view reaches
    // it, and by a synchronous rebuild. GUI thread.
    size_t panelsHeld() const { return m_held.size(); }
    // Rebuild events in the queue now (0 or 1). Any thread.
    int queuedRebuilds() const { return m_iQueuedRebuilds.load(); }
    // Sets the stack's top (0 or negative), updates the scroll bar and moves the panels; the
    // stack is repainted now, or (paintNow false) at the next turn of the event loop.
    void setScrollOffset(int offset, bool paintNow = true);
    // Freezes the window once (repainting stops until thaw). Any thread: off the GUI thread
    // the freeze is posted ahead of the rebuild that follows, never waited for.
    void freeze();
    // Thaws a frozen window; nothing when not frozen. GUI thread.
    void thaw();
    // Enables or disables every module panel. GUI thread.
    void enableModulePanels(bool enable);
    // Called by the engine whenever it stores a new CPU load; does nothing.
    void emptyHook() {}

    // The modal-window stack: every push disables the module panels and switches the
    // foreign-window input off; removing the last entry enables both again. A window pushed
    // twice needs two removals. GUI thread.
    void storeModalWindowOnStack(wxWindow* window);
    void removeModalWindowOnStack(wxWindow* window);
    // Number of windows on the stack (for tests and diagnostics). GUI thread.
    size_t modalStackDepth();
    // --- The module panels made for this editor ---
    // A panel with a module joins its editor when it is made and leaves it when it is
    // destroyed. GUI thread.
    void adoptModulePanel(oruModulePanel* panel);
    void forgetModulePanel(oruModulePanel* panel);
    // Any thread, under the engine's chain lock: the panel of a module that left the chain on
    // another thread, already cut off from its module. Destroyed on the GUI thread at the next
    // turn of its queue, or with the editor when that goes first. Retirements that arrive before
    // that turn share one job.
    void retirePanel(oruModulePanel* panel);
    // GUI thread: destroys the panels retired so far; once the host idles the editor, only
    // within the turn's kOruControlsPerTurn (the rest at the next idle turns).
    void destroyRetiredPanels();
    // Panels retired and not yet destroyed. Any thread.
    size_t retiredPanelCount() const;
    // Panels with a module that this editor has (tests). GUI thread.
    size_t modulePanelCount() const { return m_modulePanels.size(); }

    // Expires with the editor: a modal guard holds a weak copy, so a dialog outliving the
    // editor (the host closed it while the dialog ran) does not reach into a destroyed GUI.
    std::weak_ptr<oruGenericGUI*> lifetime() const { return m_lifetime; }

    // The editor's skinned message box: formats printf-style (at most 1,022 characters),
    // adds the information icon when the style names none, shows the box modally over the
    // editor and answers the button's code: 2 yes, 4 OK, 8 no, 16 cancel; 10 when the
    // format cannot be used. GUI thread.
    int oruMessage(long style, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // --- State readable by panels and tests ---
    II_miscNativeAccess* getEngine() const { return m_pIIPlugin; }
    bool isFilmStripSkin() const { return m_bFilmStripSkin; }
    bool isFrozen() const { return m_bFrozen; }
    int getScrollOffset() const { return m_iScrollOffset; }
    int getTotalHeight() const { return m_iTotalHeight; }
    oruModulePanel* getChainHeader() const { return m_pChainHeader; }
    // The filler in `slot` while it stands in the stack; null otherwise (a filler the stack
    // does not need is kept hidden for the next time it does).
    oruModulePanel* getFiller(int slot) const
    {
        return slot >= 0 && slot < kOruFillerSlots && m_bFillerInStack[slot] ? m_pEmptyPanels[slot] : nullptr;
    }
    wxScrollBar* getScrollBar() const { return m_pScrollBar; }
    // The editor's height in rows, read from the engine each time.
    int rows() const;
    // Number of rebuilds and window freezes so far (tests count them).
    int rebuildCount() const { return m_iRebuilds; }
    int freezeCount() const { return m_iFreezes; }

    // The event handlers (also called directly by tests).
    void OnDeleteModuleByModuleCore(wxCommandEvent& event);
    void OnReplaceModuleByModuleCoreWithId(wxCommandEvent& event);
    void OnInsertModuleAfterByModuleCoreWithId(wxCommandEvent& event);
    void OnInsertModuleBeforeByModuleCoreWithId(wxCommandEvent& event);
    void OnAsyncRefreshModules(wxCommandEvent& event);
    void OnLoadDefaultCabinet(wxCommandEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnMouseWheel(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    // The wheel step itself: one row up (positive rotation) or down, clamped to the stack.
    void scrollByWheel(int rotation);

protected:
    // The destructor's first step: cuts every module panel off from its module under the
    // chain lock, cancels the retirement job, then destroys the panels.
    void releaseModulePanels();
    // Moves the stack to `offset` (see setScrollOffset), top down or bottom up.
    void layoutPanels(int offset, int old);
    // The rebuild: sets up at most `budget` panels not yet set up (all of them when negative),
    // places the panels set up in chain order and the fillers below; answers whether every
    // module's panel is set up.
    bool buildStack(int budget);
    // The filler pass of the rebuild.
    void placeFillers();
    // The images of the controls on the panels shown in the view, composed ahead of the
    // editor's first paint (the end of the opening).
    void composeImagesInView();
    // A panel not set up that stands wholly outside the view: as the editor opens (or while it
    // is held already) it keeps its room, without a window, and the answer is true. Never for
    // `wholeStack` (a synchronous rebuild after the opening makes every window).
    bool holdOutsideView(oruModulePanel* panel, bool wholeStack);
    void forgetHeld(oruModulePanel* panel);
    // Makes the windows of held panels: every one in view (`inViewOnly`), or the next ones in
    // stack order within the idle turn's budget (the next one before the host idles the editor).
    // Answers how many it made.
    int setUpHeldPanels(bool inViewOnly);
    // Whether a panel in view waits to appear or to paint for the first time, counted from
    // when the wait was first seen, up to kOruViewPaintWaitMs. GUI thread.
    bool viewAwaitsPaint();
    // A panel just set up at `y`: shown now while this turn's budget of first appearances
    // lasts (or when it stands outside the view, where it paints nothing), else hidden until
    // a later turn.
    void showOrHold(oruModulePanel* panel);
    // Runs the reflections held from earlier turns, oldest first, while the turn's budget lasts.
    void runHeldReflections();
    // Shows the next waiting panels, at most kOruPanelsShownPerTurn and, in an idle turn, once
    // their controls' images are composed, while the rest of their controls fit the turn's
    // budget (all of them when `all`).
    void showWaitingPanels(bool all);
    // In an idle turn: composes the images of a waiting panel's controls, in child order from
    // where the last turn stopped, while the turn's budget lasts (one per control composed; the
    // panel's appearance is charged its controls less those); true once every child has had
    // its turn (a control that cannot compose, without its bitmaps, holds nothing up).
    bool composeImagesOf(oruModulePanel* panel);
    // In an idle turn's rebuild: whether setting up `panel` fits the turn's budget, judged by
    // what the last panel of its class set up.
    bool setUpFitsThisTurn(const oruModulePanel* panel) const;
    // Goes on with the set-up of a panel that makes its controls in steps, a control at a time
    // while the turn's kOruControlsPerTurn last and the turn is not kOruSetUpMsPerTurn old (one
    // step at least); true once it is whole. GUI thread, idle turns.
    bool setUpSomeOf(oruModulePanel* panel);
    // Queues a turn that shows the next waiting panels, before the host's first idle turn.
    void queueShowTurn();
    // Updates the scroll bar for the stack's height and the view.
    void updateScrollBar();
    // Queues one "IDS_ASYNC_REFRESH_MODULES" to this editor. Any thread.
    void queueRebuild();
    // The insert button on the first filler, centred on its image.
    void createInsertButton(oruModulePanel* filler);

    II_miscNativeAccess* m_pIIPlugin;                    // the engine; not owned
    wxWindow* m_pParent;                                 // parent given to the constructor
    boost::shared_ptr<oruBitmap> m_pEmptyAboveBitmap;    // image of the first filler
    boost::shared_ptr<oruBitmap> m_pEmptyBelowBitmap;    // image of every further filler
    oruModulePanel* m_pChainHeader = nullptr;            // child window; null until the first rebuild
    oruModulePanel* m_pEmptyPanels[kOruFillerSlots] = {}; // child windows, slot 0 first; made once, hidden while not needed
    bool m_bFillerInStack[kOruFillerSlots] = {};          // the slot's filler stands in the stack (shown)
    bool m_bFrozen = false;                              // frozen by freeze, not yet thawed (GUI thread)
    void* m_pFrozenWindow = nullptr;                     // the GdkWindow whose updates freeze holds (GTK 3)
    wxScrollBar* m_pScrollBar = nullptr;                 // vertical bar at x 750 (child window)
    int32_t m_iScrollOffset = 0;                         // y of the stack's top, pixels, <= 0
    int32_t m_iTotalHeight = 0;                          // summed height of the stack, pixels
    bool m_bFilmStripSkin = false;                       // "/skins/filmstrip_100.png" exists
    wxCriticalSection m_modalStackLock;                  // guards m_modalStack
    std::vector<wxWindow*> m_modalStack;                 // open modal windows, oldest first
    oruPushButton* m_pInsertButton = nullptr;            // on the first filler (its child)
    std::atomic<bool> m_bFreezePosted{false};            // a freeze from another thread is queued
    int m_iRebuilds = 0;                                 // synchronous rebuilds so far
    std::atomic<bool> m_bRebuildQueued{false};           // one "IDS_ASYNC_REFRESH_MODULES" is queued
    std::atomic<bool> m_bRebuildWaits{false};            // a request waits for the next idle turn
    std::atomic<int> m_iQueuedRebuilds{0};               // rebuild events queued, not yet handled
    std::atomic<bool> m_bStackIncomplete{false};         // the last rebuild left panels for later turns
    int m_iLastBuilt = 0;                                // panels the last rebuild set up
    uint64_t m_iIdleTurns = 0;                           // the host's idle turns so far (GUI thread)
    uint64_t m_iRebuildTurn = 0;                         // the idle turn of the last asynchronous rebuild
    int m_iFreezes = 0;                                  // window freezes so far
    std::shared_ptr<oruGenericGUI*> m_lifetime;          // expires with the editor
    std::vector<oruModulePanel*> m_modulePanels;         // the panels with a module made for this editor (GUI thread)
    std::vector<oruModulePanel*> m_waitingToShow;        // set up, hidden until a later turn, top first (GUI thread)
    std::vector<oruModulePanel*> m_held;                 // panels without their window yet (panelsHeld; GUI thread)
    bool m_bOpening = false;                             // the opening's first stack is being built (GUI thread)
    struct Composition {
        size_t visited = 0;  // children, in child order, whose image was composed or needed none
        int composed = 0;    // of them, the controls whose image this editor composed (charged then)
    };
    std::map<const oruModulePanel*, Composition> m_compositions;  // of the waiting panels (GUI thread)
    std::vector<oruModulePanel*> m_waitingToReflect;     // reflections held for the next idle turn, oldest first (GUI thread)
    int m_iShownThisTurn = 0;                            // first appearances in view this turn (GUI thread)
    int m_iTurnWork = 0;                                 // controls set up or first shown in this idle turn (GUI thread)
    std::chrono::steady_clock::time_point m_turnStart;   // when this idle turn began (GUI thread)
    std::chrono::steady_clock::time_point m_viewWaitStart{};  // a panel in view began to wait for its paint; epoch: none waits
    bool m_bIdleRebuild = false;                         // an asynchronous rebuild of an idle turn is running (GUI thread)
    std::map<std::string, int> m_setUpControls;          // controls the last panel of each class set up (GUI thread)
    bool m_bShowTurnQueued = false;                      // a queueShowTurn job is queued (GUI thread)
    // The panels retired off the GUI thread, shared with the job that destroys them: the job
    // finds `editor` null once the editor has gone (and destroyed them itself).
    struct RetiredPanels {
        mutable std::mutex lock;
        oruGenericGUI* editor = nullptr;      // null once the editor is being destroyed
        std::vector<oruModulePanel*> panels;  // retired, not yet destroyed
        bool jobPosted = false;               // a job to destroy them is queued
    };
    const std::shared_ptr<RetiredPanels> m_retired;

    wxDECLARE_EVENT_TABLE();
};

// The member guard with which a modal dialog of the editor joins the editor's modal stack
// (set) and leaves it when the dialog is destroyed. Declare it as the dialog's LAST member
// so it is destroyed first. It holds the editor weakly: when the editor is gone by then,
// nothing is removed. GUI thread.
template <class T>
class autoModalWindow {
public:
    autoModalWindow();
    ~autoModalWindow();
    autoModalWindow(const autoModalWindow&) = delete;
    autoModalWindow& operator=(const autoModalWindow&) = delete;

    // Registers `window` on `gui`'s stack (gui must not be null).
    void set(T* window, oruGenericGUI* gui);

    T* m_pWindow = nullptr;                   // the registered dialog; null until set
    oruGenericGUI* m_pGUI = nullptr;          // whose stack holds it; null until set
    std::weak_ptr<oruGenericGUI*> m_guiAlive; // expires with m_pGUI
};

// Traces of the guard (non-template, so the template stays in the header).
void oruModalGuardTrace(const char* name, bool enter);

template <class T>
autoModalWindow<T>::autoModalWindow()
{
    oruModalGuardTrace("autoModalWindow::autoModalWindow", true);
    oruModalGuardTrace("autoModalWindow::autoModalWindow", false);
}

template <class T>
void autoModalWindow<T>::set(T* window, oruGenericGUI* gui)
{
    oruModalGuardTrace("autoModalWindow::set", true);
    m_pWindow = window;
    m_pGUI = gui;
    m_guiAlive = gui ? gui->lifetime() : std::weak_ptr<oruGenericGUI*>();
    if (gui) gui->storeModalWindowOnStack(window);
    oruModalGuardTrace("autoModalWindow::set", false);
}

template <class T>
autoModalWindow<T>::~autoModalWindow()
{
    oruModalGuardTrace("autoModalWindow::~autoModalWindow", true);
    if (m_pGUI && !m_guiAlive.expired()) m_pGUI->removeModalWindowOnStack(m_pWindow);
    oruModalGuardTrace("autoModalWindow::~autoModalWindow", false);
}

// The editor's message box: one composed face (background, icon, text drawn twice the size
// and reduced 2:1, bevel) with one or two text buttons; registered on the editor's modal
// stack for its life. Shown with ShowModal; answers 2, 4, 8 or 16.
// Keys: Return presses the focused button (at first the default one: the affirmative, or the
// negative with wxNO_DEFAULT / wxCANCEL_DEFAULT), Space the focused one, Escape and closing
// the window the negative one (the only one when there is one); Tab, Shift+Tab, Left and
// Right move the focus between the two.
class oruMessageDialog : public wxDialog {
public:
    oruMessageDialog(oruGenericGUI* gui, long style, const wxString& text);
    ~oruMessageDialog() override;

    // The buttons, affirmative first; the one Return presses while none has the focus; the
    // one Escape presses. Null when the box has none.
    const std::vector<oruStaticText*>& buttons() const { return m_buttons; }
    oruStaticText* defaultButton() const;
    oruStaticText* escapeButton() const;
    const wxString& text() const { return m_text; }

    // The composed face (W x H) and where the buttons stand (for tests).
    const oruBitmap* face() const { return m_pFace.get(); }
    // The canvas twice the face's size, kept until the face is built (tests read it).
    static std::unique_ptr<oruBitmap> composeCanvas(long style, const wxString& text, int* iconWidth, int* width,
                                                   int* height);
    // The icon's skin name for a style.
    static wxString iconName(long style);

    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent&) {}
    void OnOk(wxCommandEvent&) { answer(4); }
    void OnCancel(wxCommandEvent&) { answer(16); }
    void OnYes(wxCommandEvent&) { answer(2); }
    void OnNo(wxCommandEvent&) { answer(8); }
    void OnInitDialog(wxInitDialogEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    void createButtons(int width, int height);
    // Ends the modal loop once with `code` (a second press before the loop ends is ignored).
    void answer(int code);
    // What a press of `button` answers (posted as its button command).
    void press(oruStaticText* button);
    void focusButton(oruStaticText* button);

    std::vector<oruStaticText*> m_buttons;        // affirmative first; children of the dialog
    size_t m_defaultIndex = 0;                    // into m_buttons

    long m_iStyle;                                // wxOK, wxYES, ... and icon flags
    wxString m_text;                              // the formatted text
    boost::shared_ptr<oruBitmap> m_pFace;         // the composed face, W x H
    boost::shared_ptr<oruBitmap>* m_pFaceBitmap;  // what the buttons paint over (&m_pFace)
    autoModalWindow<oruMessageDialog> m_modal;    // last: leaves the stack first

    wxDECLARE_EVENT_TABLE();
};

// The result log rows of a message box ("(User clicks YES)" ...); shared with tests.
void oruLogMessageResult(int result);
