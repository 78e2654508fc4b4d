#pragma once
// The plug-in's editor adapter: shows the engine's editor inside the plain X11 window a host
// gives to effEditOpen.
//
// How the editor gets into the host's window: the adapter makes a borderless wx top-level window
// (the wrapper), realises it, and reparents its X window into the host's window at the GUI offset
// (GDK's reparent, so GDK and GTK know where it lives). The engine builds its main GUI inside the
// wrapper. GTK treats the wrapper as a top-level of its own, so no XEmbed socket is needed: most
// Linux hosts give a plain window. See OstranaTarn_Vst/README.md for the choice.
//
// wx rides on the host's GLib loop where the host runs one on its GUI thread (GTK and wx hosts):
// wx timers, posted jobs and deferred destruction run from that loop, and effEditIdle does
// nothing. Where no loop runs (a bare host), effEditIdle pumps the GLib main context a bounded
// number of iterations, and all of that runs at the host's idle rate.
//
// The wrapper never stays inside the host's window after close: X destroys a window's children
// with it, and the host destroys its window after closing the editor. When a modal dialog of the
// editor is still open at close, the wrapper survives, hidden, as a child of the root window, and
// the next open moves it into the new host window; any other wrapper is deleted before close
// returns (hosts delete the instance right after, possibly from another thread).
//
// Threads: the first getRect or open starts wx on the thread it comes from (the host's editor
// thread, which need not be the thread that made the instance); open, close and idle run on that
// thread from then on, and calls from any other thread are refused with a log row. In a host
// that runs wx itself, that is the host's wx main thread. While an editor is open, the memory
// that the allocator keeps free goes back to the system from a thread of its own
// (oruMemoryHandBack), never from the idle.
#include <chrono>

#include "oruVst2Effect.h"

class II_miscNativeAccess;
class oruVSTWrapper;
class wxTopLevelWindow;
class wxWindow;

// Builds the editor shown while the engine has no main GUI of its own (its createGUI answers
// null) as a child of `parent`, sized to the GUI size. Null: a plain panel of that size.
typedef wxWindow* (*oruVstStandInEditor)(wxWindow* parent, oruVSTWrapper* plugin);
// Installs the stand-in editor for the process and returns the previous one. Any thread; takes
// effect at the next open.
oruVstStandInEditor oruVstSetStandInEditor(oruVstStandInEditor factory);

class wxVstEditor : public oruVst2Editor {
public:
    static constexpr int kIdleIterations = 32;  // GLib dispatches per effEditIdle, at most
    // An effEditIdle starts no further dispatch once it has run this long (its engine's idle
    // work included): what is left waits for the next idle, so the host's GUI thread comes back.
    // A dispatch costs what it costs (a frame that paints what a rebuild changed, the set-up of
    // the next panel of a rebuild, several milliseconds each), and one of them alone has to fit
    // the host's idle: the budget is short enough that two of them never share an idle.
    static constexpr double kIdleBudgetMs = 3.0;
    // True when a loop of the host's dispatches on this thread now: effEditIdle must not pump.
    static bool hostRunsTheLoop();

    wxVstEditor(oruVSTWrapper* plugin, II_miscNativeAccess* engine);
    ~wxVstEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;

private:
    // True on the thread that started wx; otherwise logs that `call` is refused.
    static bool onGuiThread(const char* call);
    // Whether a modal dialog of the editor inside `wrapper` is open.
    static bool hasModalDialog(wxTopLevelWindow* wrapper);
    // The wrapper with its editor, at the GUI size; null when wx cannot make one.
    wxTopLevelWindow* buildWrapper();

    II_miscNativeAccess* m_engine;  // the engine active when the adapter was made; not owned
    oruVSTWrapper* m_plugin;        // owns this adapter; its GUI offsets place the editor
    ERect m_rect{0, 0, 10, 10};     // handed to the host by getRect
    wxTopLevelWindow* m_wrapper = nullptr;   // the open editor's wrapper; null while closed
    wxTopLevelWindow* m_survivor = nullptr;  // a wrapper that outlived close behind a modal dialog
    bool m_pumping = false;                  // idle is dispatching the toolkit's events
    bool m_postedWaits = false;              // the last idle's budget ran out before wx's posted events
    bool m_handsBackMemory = false;          // joined the memory hand-back (oruMemoryHandBack) while open
    void* m_hostWindow = nullptr;            // GdkWindow of the host's window while open
};
