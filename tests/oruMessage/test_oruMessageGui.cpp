/*
 * Checks the runner that works on real wxWidgets windows: destroying a top-level window, passing
 * jobs to the GUI thread, and installing itself together with the Shift query. The tests run on
 * the GUI thread and drive idle and pending events by hand, which fixes when delayed work happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "oruLog.h"
#include "oruMessage.h"
#include "oruMessageGui.h"
#include "oruWxTestEnvironment.h"

namespace {

// Compares addresses only, so it also works for a window that has been deleted.
bool isTopLevel(wxWindow* window)
{
    for (wxWindow* top : wxTopLevelWindows)
        if (top == window)
            return true;
    return false;
}

}  // namespace

TEST(oruMessageGui, DestroysOnlyALiveTopLevelWindow)
{
    REQUIRE_GUI();
    oruMessageGuiRunner runner;
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "allergic");
    frame->Show();
    ASSERT_TRUE(isTopLevel(frame));
    EXPECT_TRUE(runner.destroyIfTopLevel(frame));
    // wxWidgets delays the deletion of a top-level window, so the frame can still be read here;
    // after the idle pass the pointer dangles.
    EXPECT_FALSE(frame->IsShown());
    wxTheApp->ProcessIdle();  // destroys pending windows
    EXPECT_FALSE(isTopLevel(frame));
    // Gone already: not touched again (the pointer is never dereferenced).
    EXPECT_FALSE(runner.destroyIfTopLevel(frame));
}

TEST(oruMessageGui, JobsFromOtherThreadsRunOnTheGuiThread)
{
    REQUIRE_GUI();
    oruMessageGuiRunner runner;
    EXPECT_TRUE(runner.isGuiThread());
    std::atomic<bool> ranOnGui{false};
    std::atomic<bool> workerWasGui{true};
    std::thread([&] {
        workerWasGui = runner.isGuiThread();
        // Must return without waiting for the job: this thread is blocked in join() and could not
        // run it.
        runner.callOnGuiThread([&] { ranOnGui = runner.isGuiThread(); });
    }).join();
    EXPECT_FALSE(workerWasGui);
    EXPECT_FALSE(ranOnGui);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(ranOnGui);
}

TEST(oruMessageGui, InstallSetsTheRunnerAndShiftQuery)
{
    REQUIRE_GUI();
    oruMessageRunner* before = oruMessageGetRunner();
    oruMessageGuiInstall();
    EXPECT_NE(dynamic_cast<oruMessageGuiRunner*>(oruMessageGetRunner()), nullptr);
    const bool onGui = oruLogIsShiftHeld();  // nobody holds Shift on the test display
    EXPECT_FALSE(onGui);
    bool offGui = true;
    std::thread([&] { offGui = oruLogIsShiftHeld(); }).join();
    EXPECT_EQ(offGui, onGui);  // what the GUI thread saw last
    oruMessageSetRunner(before);
    oruLogSetShiftQuery(nullptr);
}
