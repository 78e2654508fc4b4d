// The GUI test harness's main (see oruGuiTest.h).
#include "oruGuiTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include "oruBitmap.h"
#include "oruBitmapGui.h"
#include "oruGlyphAtlas.h"
#include "oruTestUnits.h"
#include "oruUiProviders.h"

namespace oruGuiTest {

// Entries a test leaves unused stay queued for the next dialog, even one in a later test, unless
// the test clears them.
std::deque<int> dialogAnswers;
int dialogsShown = 0;

namespace {
// Set once in main, before the tests run. It stays false when DISPLAY is unset or empty or wx
// fails to start, and main then skips the hook, the event loop and the wx cleanup.
bool g_up = false;

class DialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog*) override
    {
        ++dialogsShown;
        // Any value other than wxID_NONE becomes the result of ShowModal without the dialog
        // appearing; wxID_NONE lets it run normally. The dialog is counted before this choice, so
        // suppressed ones count too.
        if (dialogAnswers.empty()) return wxID_CANCEL;
        const int answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer == kShowModal ? wxID_NONE : answer;
    }
    void Exit(wxDialog*) override {}
};

// Records a non-fatal failure at the place of the assert, so the test carries on after it.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line) << "wx assert in " << func.utf8_string() << ": " << cond.utf8_string()
                                          << " " << msg.utf8_string();
}
}  // namespace

bool displayUp() { return g_up; }

void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int rounds = ms / kPumpRoundMs;
    for (int round = 0;; ++round) {
        // Decided before the events are handled, so the final pass starts after the deadline. For
        // pump(50), rounds is 25, which gives at least 26 passes (0 to 25); pump(0) makes exactly
        // one.
        const bool last = round >= rounds && std::chrono::steady_clock::now() >= end;
        // Without an active loop the function merely sleeps through its rounds.
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            while (loop->Pending()) loop->Dispatch();
            if (wxTheApp) wxTheApp->ProcessPendingEvents();
            loop->ProcessIdle();
        }
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPumpRoundMs));
    }
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    // The floor wins over smaller values: a caller passing 1000 still waits up to 60000 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, kWaitFloorMs));
    while (!done()) {
        // Asks once more at the deadline, as the last pump may have made the condition true. The
        // predicate can thus run twice in a row and should have no side effects that matter.
        if (std::chrono::steady_clock::now() >= end) return done();
        pump(5);
    }
    return true;
}

std::unique_ptr<oruBitmap> grabWindow(wxWindow* window)
{
    if (!window) return nullptr;
    // Opens a separate X connection, closed again below on the paths with and without an image.
    // Drawing that wx has not yet sent to the server is not visible through it, so pump before
    // grabbing.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    const wxPoint at = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    std::unique_ptr<oruBitmap> out;
    // An empty client area is not requested at all and ends in a null result. The rectangle must
    // lie inside the root window, as XGetImage demands.
    XImage* image = size.x > 0 && size.y > 0
                        ? XGetImage(display, DefaultRootWindow(display), at.x, at.y, unsigned(size.x),
                                    unsigned(size.y), AllPlanes, ZPixmap)
                        : nullptr;
    if (image) {
        out = std::make_unique<oruBitmap>(size.x, size.y);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                // The shifts rely on a visual with red in bits 16 to 23, green in 8 to 15 and blue
                // in 0 to 7: 0x336699 gives 0x33, 0x66 and 0x99.
                out->setPixel(x, y, uint8_t((p & image->red_mask) >> 16), uint8_t((p & image->green_mask) >> 8),
                              uint8_t(p & image->blue_mask), 255);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

bool saveArtefact(const oruBitmap& bitmap, const std::string& name)
{
    std::error_code ec;
    // The error code only keeps this from throwing; if the folder cannot be made, SaveFile fails
    // and its result tells the caller.
    std::filesystem::create_directories("gui-artefacts", ec);
    wxImage image;
    oruBitmapToImage(bitmap, image);
    return image.SaveFile(wxString::FromUTF8("gui-artefacts/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

void moveTo(wxWindow* window, const wxPoint& client)
{
    const wxPoint screen = window->ClientToScreen(client);
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    // The server moves the pointer asynchronously, so the position is polled first; the pump after
    // it lets the resulting motion and enter events reach the window.
    waitUntil([&] { return wxGetMousePosition() == screen; }, 1000);
    pump(20);
}

ProviderGuard::~ProviderGuard() { oruUiProviders::restoreDefaults(); }

}  // namespace oruGuiTest

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 1);
    ::testing::InitGoogleTest(&argc, argv);
    if (const int refused = oruTestUnits::select(argc, argv)) return refused;
    // Listing the tests needs no X server, so it returns before wx is started.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        wxApp::SetInstance(new wxApp);
        int wxArgc = 1;
        char name[] = "ostrana_gui_test";
        char* wxArgv[] = {name, nullptr};
        oruGuiTest::g_up = wxEntryStart(wxArgc, wxArgv) && wxTheApp && wxTheApp->CallOnInit();
        if (oruGuiTest::g_up) {
            wxSetAssertHandler(&oruGuiTest::failOnAssert);
            wxInitAllImageHandlers();
            oruInstallGlyphAtlas();
        }
    }
    static oruGuiTest::DialogHook hook;
    // Without a display the tests still run, and those using ORU_REQUIRE_DISPLAY fail there.
    if (oruGuiTest::g_up) hook.Register();
    // An active loop, so timers, paints and posted events are delivered while tests pump.
    std::unique_ptr<wxEventLoopBase> loop;
    std::unique_ptr<wxEventLoopActivator> active;
    if (oruGuiTest::g_up) {
        loop.reset(wxTheApp->GetTraits()->CreateEventLoop());
        active = std::make_unique<wxEventLoopActivator>(loop.get());
    }
    const int result = RUN_ALL_TESTS();
    // The activator must go first, since it refers to the loop, and both must be gone before
    // wxEntryCleanup.
    active.reset();
    loop.reset();
    if (oruGuiTest::g_up) {
        hook.Unregister();
        wxEntryCleanup();
    }
    return result;
}
