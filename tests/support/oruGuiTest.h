#pragma once
// The GUI test harness: the main of every test program registered with
// ostrana_test(name DISPLAY ...) that links ostrana_guitest. It starts a wxApp on the X server
// named by DISPLAY (scripts/test.sh starts Xvfb 1600×1200×24) with GDK_BACKEND=x11, makes
// every wx assert a test failure (Debian's wx asserts in release builds too), answers nested
// modal dialogs through a hook, and installs the glyph atlas of bitmap text.
//
// In a test:
//   ORU_REQUIRE_DISPLAY();                      // fails (not skips) without an X server
//   oruGuiTest::pump(50);                        // run the event loop a while
//   auto pixels = oruGuiTest::grabWindow(win);   // what the screen shows of a window
//   oruGuiTest::saveArtefact(*pixels, "name");   // kept as <build>/.../gui-artefacts/name.png
//   oruGuiTest::dialogAnswers.push_back(wxID_OK);   // answer of the next modal dialog
//   real input: wxUIActionSimulator (XTest), e.g. oruGuiTest::moveTo(win, {5, 5}).
// Injectable providers (keys, pointer, clock, timers) are oruUiProviders; tests that set them
// call oruUiProviders::restoreDefaults() when they end (oruGuiTest::ProviderGuard does).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <wx/gdicmn.h>

class oruBitmap;
class wxWindow;

namespace oruGuiTest {

bool displayUp();  // wx started on an X server

// Runs pending events for about `ms` milliseconds, in rounds kPumpRoundMs apart: at least as
// many rounds as a quiet machine runs in that time (one at least), and the last after the time
// is up, so a timer due within `ms` has fired however late this thread ran.
inline constexpr int kPumpRoundMs = 2;
void pump(int ms);
// Pumps until `done` holds; answers `done`. The deadline is for a fault (what was waited for
// never comes): never shorter than kWaitFloorMs, however short `ms` is, so a busy machine only
// makes the wait longer.
inline constexpr int kWaitFloorMs = 60000;
bool waitUntil(const std::function<bool()>& done, int ms = kWaitFloorMs);

// The window's on-screen pixels (the root window's area under it, so what is really shown),
// opaque; null when it cannot be read.
std::unique_ptr<oruBitmap> grabWindow(wxWindow* window);
// Writes the bitmap as a PNG into gui-artefacts/ under the test's working folder.
bool saveArtefact(const oruBitmap& bitmap, const std::string& name);

// Moves the real pointer (XTest) to a point of the window's client area and waits for it.
void moveTo(wxWindow* window, const wxPoint& client);

// Answers of nested modal dialogs, first in first out; wxID_CANCEL when empty. Each dialog
// shown is counted. The answer kShowModal lets that dialog run its modal loop for real (the
// test drives it from a timer or with XTest).
inline constexpr int kShowModal = -3;  // wxID_NONE
extern std::deque<int> dialogAnswers;
extern int dialogsShown;

// Restores the default providers when a test ends.
struct ProviderGuard {
    ~ProviderGuard();
};

}  // namespace oruGuiTest

#define ORU_REQUIRE_DISPLAY() \
    ASSERT_TRUE(oruGuiTest::displayUp()) << "no X server: set DISPLAY (scripts/test.sh starts Xvfb)"
