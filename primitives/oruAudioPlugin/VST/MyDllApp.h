#pragma once
// The plug-in's wx application object and the lazy start of wx inside the shared object.
//
// A VST host loads the plug-in into its own process; wx needs one application object there. The
// plug-in starts wx when a host first asks for an editor's size or opens one, on the thread the
// host does it from (hosts drive editors from a GUI thread that need not be the one that made the
// instance), once per process, shared by every instance; wx's GUI thread is that thread from then
// on:
// - GDK_BACKEND is set to x11 unless the host's environment already names a backend (the editor
//   embeds into the host's X11 window);
// - wx assertions go to the trace log and never open a dialog inside the host;
// - a host that already runs wx (one process has one wx) keeps its application object;
// - without a display the GUI part does not start: the plug-in still loads and processes audio,
//   the editor stays closed, and the log says why;
// - where GTK 2 is loaded beside it it never starts: GTK 2 and the GTK 3 under wx export the same
//   symbol names and share one GObject and one GLib main context, so the plug-in offers no editor
//   there and the host shows its own controls for the parameters. In a GTK 2 host (Ardour) the
//   loader (OstranaVst.so) puts this code in a link-map namespace of its own, where no GTK 2 is
//   loaded; this check holds only where that namespace could not be made.
// wx never runs a main loop of its own here: the host's loop drives every window.
#include <wx/app.h>
#include <wx/string.h>

class MyDllApp : public wxApp {
public:
    bool OnInit() override { return true; }  // no main window, no command line
    int OnExit() override { return 0; }
};

enum class oruVstGuiState {
    NotStarted,    // oruVstStartGui was never called
    Started,       // this plug-in started wx; MyDllApp is the application object
    HostApp,       // the host runs wx already; its application object stays
    NoDisplay,     // no display to connect to: no editor
    ForeignToolkit,  // the process runs GTK 2: no editor, never any wx GUI
    Failed,        // wx refused to start (display unreachable, init hook false): no editor
};

// True when GTK 2 is loaded in this code's link-map namespace (checked without loading
// anything). Any thread.
bool oruVstProcessRunsGtk2();

// Starts wx once per process (later calls return the first outcome). The host thread of the
// first editor call; thread-safe. Never throws.
oruVstGuiState oruVstStartGui();
// The outcome of the start, and a sentence saying why the editor is unavailable (empty when it is).
oruVstGuiState oruVstGetGuiState();
wxString oruVstGuiUnavailableReason();
// True when windows can be created (Started or HostApp).
bool oruVstGuiAvailable();

// The plug-in is a guest in its host's process. Every instance arrives (its constructor) and
// leaves (its destructor); the first arrival makes the trace log a guest (it keeps away from
// wx's process-wide log settings) and, where the plug-in started wx, sends wx's assertions to
// the trace log; the last to leave gives back the assertion handler and GDK_BACKEND it found.
// A host that runs wx itself keeps its application object, log target and switch, log level,
// assertion handler, image handlers and locale throughout. Host thread; thread-safe.
void oruVstGuestArrive();
void oruVstGuestLeave();
int oruVstGuestCount();
