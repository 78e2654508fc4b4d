#include "MyDllApp.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <wx/debug.h>
#include <wx/init.h>
#include <wx/log.h>

#include "oruInstallDir.h"
#include "oruLog.h"

namespace {

std::mutex g_startLock;                                  // serialises the one start
oruVstGuiState g_state = oruVstGuiState::NotStarted;     // guarded by g_startLock for writes
wxString g_reason;                                        // why there is no editor; set with g_state

// wx keeps pointers to its argument vector for the life of the process, and may release or
// rearrange its entries as heap blocks: both live on the heap and are never freed here.
char** g_argv = nullptr;
int g_argc = 1;

// Inside a host a modal assertion box would stop the host's message loop: log instead.
void logAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ORU_LOG(ORU_LOG_BUG, "wx assertion \"%s\" failed in %s (%s:%d): %s", static_cast<const char*>(cond.utf8_str()),
            static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
            static_cast<const char*>(msg.utf8_str()));
}

void setState(oruVstGuiState state, const wxString& reason)
{
    g_state = state;
    g_reason = reason;
}

oruVstGuiState start()
{
    if (wxTheApp != nullptr) {
        ORU_LOG(ORU_LOG_STATUS, "The host runs wx already; the plug-in shares its application object");
        setState(oruVstGuiState::HostApp, wxString());
        return g_state;
    }
    // The editor embeds into the host's X11 window; an explicit choice of the host's user stays.
    setenv("GDK_BACKEND", "x11", 0);
    wxSetAssertHandler(&logAssert);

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
        return g_state;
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
        return g_state;
    }
    ORU_LOG(ORU_LOG_STATUS, "wx started for the plug-in %s on display %s", g_argv[0], display ? display : "");
    setState(oruVstGuiState::Started, wxString());
    return g_state;
}

}  // namespace

oruVstGuiState oruVstStartGui()
{
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_state != oruVstGuiState::NotStarted)
        return g_state;
    try {
        return start();
    } catch (...) {
        setState(oruVstGuiState::Failed, "wx threw while starting; the editor cannot open");
        ORU_LOG(ORU_LOG_ERROR, "wx not started: %s", static_cast<const char*>(g_reason.utf8_str()));
        return g_state;
    }
}

oruVstGuiState oruVstGetGuiState()
{
    std::lock_guard<std::mutex> guard(g_startLock);
    return g_state;
}

wxString oruVstGuiUnavailableReason()
{
    std::lock_guard<std::mutex> guard(g_startLock);
    if (g_state == oruVstGuiState::NotStarted)
        return "wx has not been started";
    return g_reason;
}

bool oruVstGuiAvailable()
{
    const oruVstGuiState state = oruVstGetGuiState();
    return state == oruVstGuiState::Started || state == oruVstGuiState::HostApp;
}
