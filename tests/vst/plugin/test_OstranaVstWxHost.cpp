// A host that is itself a wx program (as Audacity is): one wx library in the process, shared with
// the plug-in. Inside the host's running event loop the plug-in is loaded, processes audio, opens
// and closes its editor in a host window and gets idle calls, and goes again. Afterwards the host
// must find its own wx as it left it: the same application object, its log target, logging
// switch, level and verbosity, its assertion handler, no window of the plug-in's left over, and an
// event loop that still answers an event posted from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstSignal.h"
#include "oruWorkDeadline.h"

namespace {

using Clock = std::chrono::steady_clock;

class HostApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The host's own log target: counts what reaches it.
class HostLog : public wxLog {
public:
    std::atomic<int> messages{0};

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString&) override { ++messages; }
};

std::atomic<int> g_hostAsserts{0};
void hostAssertHandler(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++g_hostAsserts; }

// Runs `job` inside a running event loop of the host, as a menu command would run; the loop
// ends when `job` calls the exit it is given, or after `limitMs` at the latest.
template <typename Job>
bool runInHostLoop(int limitMs, Job job)
{
    wxGUIEventLoop loop;
    bool timedOut = false;
    wxTimer limit;
    limit.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        timedOut = true;
        loop.Exit();
    });
    limit.StartOnce(limitMs);
    wxTheApp->CallAfter([&] { job([&] { loop.Exit(); }); });
    loop.Run();
    limit.Stop();
    return !timedOut;
}

unsigned long xidOf(wxFrame* frame)
{
    GtkWidget* widget = static_cast<GtkWidget*>(frame->GetHandle());
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    return window ? gdk_x11_window_get_xid(window) : 0;
}

TEST(OstranaVstWxHost, PluginLeavesTheHostsWxAsItFoundIt)
{
    oruVstUseFreshInstallDir();
    static char name[] = "wxhost";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new HostApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display?";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxAppConsole* const app = wxTheApp;

    auto* hostLog = new HostLog;
    delete wxLog::SetActiveTarget(hostLog);
    wxLog::EnableLogging(true);
    wxLog::SetLogLevel(wxLOG_Info);
    wxLog::SetVerbose(false);
    wxSetAssertHandler(&hostAssertHandler);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(960, 720));
    frame->Show();
    const unsigned long hostWindow = xidOf(frame);
    ASSERT_NE(hostWindow, 0ul);

    // The plug-in's whole life, on the host's GUI thread inside its loop.
    std::string error;
    oruVst2Module* module = nullptr;  // stays mapped (nodelete); the handle is dropped at exit
    bool editorOpened = false;
    bool hostSourceRanInIdle = false;  // set by a GLib source of the host's, whenever its loop runs it
    bool hostSourceRanDuringIdle = true;
    double sineError = 1.0;
    // Without a message runner of the host's, a box the plug-in would show reaches stderr.
    testing::internal::CaptureStderr();
    const bool returned = runInHostLoop(20000, [&](auto exit) {
        module = oruVst2Module::load(OSTRANA_VST_SO, error).release();
        if (module != nullptr) {
            oruVst2Instance host;
            if (host.start(module->entry())) {
                sineError = oruVstRunSine(host, 512, kOruVstRun, kOruVstSettle, 1.0);
                editorOpened = host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(hostWindow)) == 1;
                // The host's loop is the host's: an idle call must not dispatch its sources.
                g_idle_add(
                    [](gpointer ran) -> gboolean {
                        *static_cast<bool*>(ran) = true;
                        return G_SOURCE_REMOVE;
                    },
                    &hostSourceRanInIdle);
                for (int i = 0; i < 10; ++i)
                    host.dispatch(effEditIdle);
                hostSourceRanDuringIdle = hostSourceRanInIdle;
                host.dispatch(effEditClose);
                host.close();
            }
        }
        exit();
    });
    const std::string pluginStderr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(returned) << "the host's loop did not come back from the plug-in";
    ASSERT_NE(module, nullptr) << error;
    EXPECT_TRUE(editorOpened);
    EXPECT_EQ(pluginStderr.find("Missing knob bitmaps"), std::string::npos)
        << "the editor lacked pictures of its installation:\n" << pluginStderr;
    EXPECT_FALSE(hostSourceRanDuringIdle) << "effEditIdle iterated the host's running loop";
    EXPECT_LT(sineError, 1e-3);

    // The loop runs on: the closed editor's window goes, and an event posted from another thread
    // is answered. The loop has nothing else to wake it but its limit, which fails the test: a
    // loop that slept through the post is caught there, however busy the machine.
    double answerMs = -1.0;
    constexpr int kGenerousMs = int(std::chrono::milliseconds(oruWorkDeadline::kGenerous).count());
    EXPECT_TRUE(runInHostLoop(kGenerousMs, [&](auto exit) {
        std::thread poster([&answerMs, exit] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Clock::time_point posted = Clock::now();
            wxTheApp->CallAfter([&answerMs, posted, exit] {
                answerMs = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                exit();
            });
        });
        poster.detach();
    }));
    EXPECT_GE(answerMs, 0.0) << "a posted event was never answered";
    RecordProperty("answer_us", int(answerMs * 1000.0));

    EXPECT_EQ(wxTheApp, app);
    EXPECT_EQ(wxLog::GetActiveTarget(), hostLog);
    EXPECT_TRUE(wxLog::IsEnabled()) << "the plug-in switched the host's logging off";
    EXPECT_EQ(wxLog::GetLogLevel(), static_cast<wxLogLevel>(wxLOG_Info));
    EXPECT_FALSE(wxLog::GetVerbose());
    const int before = hostLog->messages.load();
    wxLogMessage("the host's own message");
    EXPECT_EQ(hostLog->messages.load(), before + 1);
    wxOnAssert("host.cpp", 1, "check", "false", "the host's own assertion");
    EXPECT_EQ(g_hostAsserts.load(), 1);
    ASSERT_EQ(wxTopLevelWindows.GetCount(), 1u) << "a window of the plug-in's stayed in the host";
    EXPECT_EQ(wxTopLevelWindows.GetFirst()->GetData(), frame);
    frame->Destroy();
}

}  // namespace
