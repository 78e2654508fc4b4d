#include "MyDllApp.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include "oruGenericGUI.h"
#include "oruInstallDir.h"
#include "oruLog.h"
#include "oruMessageGui.h"
#include "oruWxEditorServices.h"

namespace {

// The start runs once, under g_startLock. Its outcome is published through g_state (release)
// after g_reason is written, and never changes afterwards: readers need no lock. That matters,
// because once wx runs the host's thread holds wx's GUI mutex for good.
std::mutex g_startLock;
std::atomic<oruVstGuiState> g_state{oruVstGuiState::NotStarted};
wxString g_reason;  // why there is no editor; written once, before g_state

// What the plug-in changed in the process while it has instances, to give back when the last
// one goes. Under g_guestLock, a lock of its own: instances arrive on the thread that holds
// wx's GUI mutex once wx runs, and the start takes that mutex under g_startLock.
std::mutex g_guestLock;
int g_guests = 0;
bool g_assertInstalled = false;
wxAssertHandler_t g_hostAssert = nullptr;  // the handler found when the plug-in installed its own
bool g_backendSet = false;                 // GDK_BACKEND was unset and the plug-in set it

// wx keeps pointers to its argument vector for the life of the process, and may release or
// rearrange its entries as heap blocks: both live on the heap and are never freed here.
char** g_argv = nullptr;
int g_argc = 1;

// The GUI services the engine calls back, installed in one place once wx runs.
void oruInstallPluginGuiServices()
{
    oruInstallWxEditorServices();
    // The editor's first opening finds its text atlases and pictures made meanwhile.
    oruPrepareEditorOpening();
}

void setState(oruVstGuiState state, const wxString& reason)
{
    g_reason = reason;
    g_state.store(state, std::memory_order_release);
}

oruVstGuiState start()
{
    if (oruVstProcessRunsGtk2()) {
        setState(oruVstGuiState::ForeignToolkit,
                 "the host runs GTK 2, which cannot share a process with the GTK 3 of the editor; the host's "
                 "own controls edit the parameters");
        ORU_LOG(ORU_LOG_WARNING, "wx not started: %s", static_cast<const char*>(g_reason.utf8_str()));
        return oruVstGuiState::ForeignToolkit;
    }
    if (wxTheApp != nullptr) {
        ORU_LOG(ORU_LOG_STATUS, "The host runs wx already; the plug-in shares its application object");
        oruInstallPluginGuiServices();
        setState(oruVstGuiState::HostApp, wxString());
        return oruVstGuiState::HostApp;
    }
    {
        std::lock_guard<std::mutex> guests(g_guestLock);
        // The editor embeds into the host's X11 window; an explicit choice of the host's user stays.
        if (getenv("GDK_BACKEND") == nullptr) {
            setenv("GDK_BACKEND", "x11", 0);
            g_backendSet = true;
        }
        g_hostAssert = oruInstallWxAssertLogging();
        g_assertInstalled = true;
    }

    const wxString path = oruGetModuleFilePath();
    g_argv = new char*[2];
    g_argv[0] = strdup(static_cast<const char*>(path.utf8_str()));
    g_argv[1] = nullptr;

    const char* backend = getenv("GDK_BACKEND");
    const char* display = getenv("DISPLAY");
    if (backend != nullptr && strcmp(backend, "x11") == 0 && (display == nullptr || display[0] == '\0')) {
        setState(oruVstGuiState::NoDisplay,
                 "no display: DISPLAY is not set, so the editor cannot open; audio processing is not affected");
        ORU_LOG(ORU_LOG_WARNING, "wx not started: %s", static_cast<const char*>(g_reason.utf8_str()));
        return oruVstGuiState::NoDisplay;
    }

    bool started = false;
    {
        // GTK's failure to connect is reported through wx's log, which would queue a message box.
        wxLogNull quiet;
        // A successful start deletes whatever log target is active, which belongs to someone else
        // (the trace log's, or the host's): keep it out of reach and put it back afterwards.
        wxLog* target = wxLog::SetActiveTarget(nullptr);
        wxApp::SetInstance(new MyDllApp);
        started = wxEntryStart(g_argc, g_argv);
        if (started && !wxTheApp->CallOnInit()) {
            wxEntryCleanup();
            started = false;
        }
        delete wxLog::SetActiveTarget(target);  // a target wx made for itself meanwhile
    }
    if (!started) {
        setState(oruVstGuiState::Failed,
                 wxString::Format("wx could not start on display \"%s\" (backend %s), so the editor cannot open; "
                                  "audio processing is not affected",
                                  display ? display : "", backend ? backend : "default"));
        ORU_LOG(ORU_LOG_ERROR, "wx not started: %s", static_cast<const char*>(g_reason.utf8_str()));
        return oruVstGuiState::Failed;
    }
    ORU_LOG(ORU_LOG_STATUS, "wx started for the plug-in %s on display %s", g_argv[0], display ? display : "");
    oruInstallPluginGuiServices();
    setState(oruVstGuiState::Started, wxString());
    return oruVstGuiState::Started;
}

}  // namespace

bool oruVstProcessRunsGtk2()
{
    void* gtk2 = dlopen("libgtk-x11-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gtk2 == nullptr)
        return false;
    dlclose(gtk2);  // NOLOAD took a reference of its own
    return true;
}

oruVstGuiState oruVstStartGui()
{
    const oruVstGuiState known = g_state.load(std::memory_order_acquire);
    if (known != oruVstGuiState::NotStarted)
        return known;
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_state.load(std::memory_order_acquire) != oruVstGuiState::NotStarted)
        return g_state.load(std::memory_order_acquire);  // another thread started it meanwhile
    try {
        return start();
    } catch (...) {
        setState(oruVstGuiState::Failed, "wx threw while starting; the editor cannot open");
        ORU_LOG(ORU_LOG_ERROR, "wx not started: %s", static_cast<const char*>(g_reason.utf8_str()));
        return oruVstGuiState::Failed;
    }
}

void oruVstGuestArrive()
{
    oruLogSetGuest(true);
    std::lock_guard<std::mutex> guard(g_guestLock);
    if (g_guests++ > 0)
        return;
    // Back from a time without instances: the plug-in's own wx takes its assertion handler again.
    if (g_state.load(std::memory_order_acquire) == oruVstGuiState::Started && !g_assertInstalled) {
        g_hostAssert = oruInstallWxAssertLogging();
        g_assertInstalled = true;
    }
}

void oruVstGuestLeave()
{
    {
        std::lock_guard<std::mutex> guard(g_guestLock);
        if (g_guests == 0 || --g_guests > 0)
            return;
        if (g_assertInstalled) {
            wxSetAssertHandler(g_hostAssert);
            g_assertInstalled = false;
        }
        if (g_backendSet) {
            unsetenv("GDK_BACKEND");
            g_backendSet = false;
        }
    }
    ORU_LOG(ORU_LOG_STATUS, "The last instance of the plug-in left; the process's wx settings are as it found them");
}

int oruVstGuestCount()
{
    std::lock_guard<std::mutex> guard(g_guestLock);
    return g_guests;
}

oruVstGuiState oruVstGetGuiState()
{
    return g_state.load(std::memory_order_acquire);
}

wxString oruVstGuiUnavailableReason()
{
    if (g_state.load(std::memory_order_acquire) == oruVstGuiState::NotStarted)
        return "wx has not been started";
    return g_reason;
}

bool oruVstGuiAvailable()
{
    const oruVstGuiState state = oruVstGetGuiState();
    return state == oruVstGuiState::Started || state == oruVstGuiState::HostApp;
}
