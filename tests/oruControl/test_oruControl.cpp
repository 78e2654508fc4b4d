// The control base under an X server: the press/release machine and its repairs, the shared
// tip, the right press, MIDI learn with a control destroyed under its menu, painting, and
// blendLayers clipping.
#include <gtest/gtest.h>

#include <vector>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "oruGuiTest.h"
#include "oruLogCapture.h"
#include "oruPopupMenu.h"
#include "oruTestControl.h"
#include "oruTipWindow.h"

namespace {

// Gives each test a shown frame, a panel of a known colour and one 60x40 control at (20, 30) in
// that panel, so control coordinates turn into panel coordinates by adding those offsets. Tests
// push events through send() and read back the hook counters of the control and of gestures. The
// control holds a raw pointer to gestures, which works because TearDown destroys the windows
// before the fixture's members go away.
class ControlFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "oruControl test", wxPoint(100, 100), wxSize(400, 300));
        panel = new wxPanel(frame, wxID_ANY);
        panel->SetBackgroundColour(wxColour(10, 20, 30));
        control = new oruTestControl(panel, wxPoint(20, 30), wxSize(60, 40));
        control->m_editCallback = &gestures;
        frame->Show();
        // Showing a frame is asynchronous under X, so the fixture waits until the control is on
        // screen. The extra pump lets the first paint and size events drain before a test starts
        // counting.
        oruGuiTest::waitUntil([&] { return control->IsShownOnScreen(); });
        oruGuiTest::pump(100);
    }
    // The tip is shared by all controls and outlives any one of them, so it is closed first.
    // Destroy() on a frame only schedules the deletion, and the pump gives the event loop a chance
    // to carry it out. The null check covers a SetUp that ended before the frame was made.
    void TearDown() override
    {
        oruControl::closeTipWindow();
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
    }
    // leftDown is the button state the event reports, separate from its type. A motion with
    // leftDown false while the control is pressed is how the tests imitate a lost release. The
    // event object is always the fixture's control, so events for another window are built by
    // hand.
    wxMouseEvent mouse(wxEventType type, int x, int y, bool leftDown)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.m_leftDown = leftDown;
        e.SetEventObject(control);
        return e;
    }
    // ProcessEvent runs the handlers before it returns, so a test can check the results on the
    // next line. The event is taken by value because ProcessEvent needs a modifiable one and
    // callers pass temporaries.
    void send(oruControl* target, wxMouseEvent e) { target->GetEventHandler()->ProcessEvent(e); }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    oruTestControl* control = nullptr;
    oruGestureCounter gestures;
    oruGuiTest::ProviderGuard providers;
};

// Counts log rows containing the text anywhere, at whatever level; a row counts once however often
// the text occurs in it.
int rowsWith(oruLogCapture& log, const char* text)
{
    int n = 0;
    for (const auto& r : log.rows())
        if (r.text.find(text) != std::string::npos) ++n;
    return n;
}

TEST_F(ControlFixture, ALostReleaseIsRepairedOnceAtTheNextMotion)
{
    oruLogCapture log;
    send(control, mouse(wxEVT_LEFT_DOWN, 5, 5, true));
    EXPECT_TRUE(control->isPressed());
    EXPECT_TRUE(control->HasCapture());
    send(control, mouse(wxEVT_MOTION, 6, 6, false));  // the release happened elsewhere
    // The first motion already ended the press, so this one must find nothing to repair. That is
    // why one forced row, one up and one end are expected, while both motions still reach
    // OnMotionControl.
    send(control, mouse(wxEVT_MOTION, 7, 6, false));
    EXPECT_EQ(rowsWith(log, "Missing a mouse up event. Forcing..."), 1);
    EXPECT_EQ(control->ups, 1);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_EQ(control->motions, 2);
    EXPECT_FALSE(control->isPressed());
    EXPECT_FALSE(control->HasCapture());
    send(control, mouse(wxEVT_LEFT_UP, 7, 6, false));  // a late release changes nothing
    // The late release is logged but does not run the up hook a second time, so an owner never
    // sees two ends for one begin.
    EXPECT_EQ(control->ups, 1);
    EXPECT_EQ(rowsWith(log, "Mouse was not clicked"), 1);
}

TEST_F(ControlFixture, LosingTheCaptureMidDragEndsTheDragOnce)
{
    // Press and drag with the button reported as down, so the control is in an ordinary drag and
    // no repair is due before the capture is lost.
    send(control, mouse(wxEVT_LEFT_DOWN, 5, 5, true));
    send(control, mouse(wxEVT_MOTION, 9, 5, true));
    ASSERT_TRUE(control->HasCapture());
    // What the toolkit does when another application grabs the pointer.
    control->GTKReleaseMouseAndNotify();
    // Losing the capture must do the full work of a release: clear the pressed state, run the up
    // hook and tell the edit callback. Without it the owner would be left with an edit that never
    // ends.
    EXPECT_FALSE(control->isPressed());
    EXPECT_EQ(control->ups, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    send(control, mouse(wxEVT_MOTION, 10, 5, false));
    EXPECT_EQ(control->ups, 1);  // nothing left to repair
}

TEST_F(ControlFixture, TheReleaseTimerEndsThePress)
{
    // No release event follows this press, so only the timer can end it. The timer needs a running
    // event loop, which waitUntil provides while it polls.
    send(control, mouse(wxEVT_LEFT_DOWN, 5, 5, true));
    control->startTimer(10);
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return !control->isPressed(); }));
    EXPECT_EQ(control->ups, 1);
    // The timer is gone once it has fired, so a single startTimer gives a single release.
    EXPECT_EQ(control->m_timer, nullptr);
    control->startTimer(-1);  // only stops
    EXPECT_EQ(control->m_timer, nullptr);
}

TEST_F(ControlFixture, TwoControlsShareOneTip)
{
    auto* second = new oruTestControl(panel, wxPoint(200, 30), wxSize(60, 40));
    // Different ranges are not needed here, but both controls need known bounds and distinct
    // values so that each has a text of its own to show.
    control->setRange(0, 10);
    second->setRange(0, 10);
    control->setValue(2.5f);
    second->setValue(7.25f);
    // With false as the second argument the format is only stored, and the motion sent below
    // brings up the tip. Passing true shows it at once, as the focus test does.
    control->setToolTip("A %.2f", false);
    second->setToolTip("B %.1f", false);
    send(control, mouse(wxEVT_MOTION, 5, 5, false));
    oruTipWindow* tip = oruControl::currentTipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->control(), control);
    // The tip window is exactly as large as its rendered image, so no unpainted border can appear
    // around the text.
    EXPECT_EQ(tip->GetSize(), wxSize(tip->image()->GetWidth(), tip->image()->GetHeight()));
    // Built by hand because mouse() would name the first control as the event object.
    wxMouseEvent m(wxEVT_MOTION);
    m.SetPosition(wxPoint(3, 4));
    second->GetEventHandler()->ProcessEvent(m);
    EXPECT_EQ(oruControl::currentTipWindow(), tip);  // the same window moved
    EXPECT_EQ(tip->control(), second);
    // The tip sits 25 pixels to the right of the pointer in screen coordinates, at the same
    // height. For a pointer at (3, 4) in the second control that is the screen position of (28,
    // 4).
    EXPECT_EQ(tip->position(), second->ClientToScreen(wxPoint(3, 4)) + wxPoint(25, 0));
    EXPECT_NE(tip->image()->GetWidth(), 0);
    second->setToolTip("", true);  // an empty format closes it
    EXPECT_EQ(oruControl::currentTipWindow(), nullptr);
}

TEST_F(ControlFixture, TheTipDoesNotTakeTheFocus)
{
    // Focus changes arrive through the event loop, so the test lets this one settle before showing
    // the tip, and pumps again afterwards to give a wrong focus change time to show up.
    control->SetFocus();
    oruGuiTest::pump(50);
    control->setToolTip("%.2f", true);
    oruGuiTest::pump(100);
    EXPECT_NE(oruControl::currentTipWindow(), nullptr);
    EXPECT_EQ(wxWindow::FindFocus(), control);
}

TEST_F(ControlFixture, ARightPressWithoutPermissionReachesTheParentInItsCoordinates)
{
    wxPoint seen(-1, -1);
    wxObject* from = nullptr;
    // The handler records the position as the parent sees it and the window named as the source,
    // since a forwarded event must change the first and keep the second.
    panel->Bind(wxEVT_RIGHT_DOWN, [&](wxMouseEvent& e) {
        seen = e.GetPosition();
        from = e.GetEventObject();
    });
    control->midiAware = true;  // the skin allows it, the owner does not
    bool menuShown = false;
    // The runner takes the place of showing a menu and owns the one it is given, hence the delete.
    // Here it should not run at all.
    oruPopupMenu::setRunnerForTesting([&](wxWindow*, wxMenu* menu) {
        menuShown = true;
        delete menu;
    });
    send(control, mouse(wxEVT_RIGHT_DOWN, 5, 6, false));
    // The runner captures locals by reference, so it must be removed before this test returns.
    oruPopupMenu::setRunnerForTesting({});
    EXPECT_FALSE(menuShown);
    // (5, 6) in the control plus its offset (20, 30) gives (25, 36) in the panel.
    EXPECT_EQ(seen, wxPoint(25, 36));
    EXPECT_EQ(from, control);
    // Passing the press to the parent does not replace the control's own hook, which still runs
    // once.
    EXPECT_EQ(control->rightClicks, 1);
}

TEST_F(ControlFixture, TheMidiLearnMenuIsTheSkinnedMenuAndItsChoiceReachesTheControl)
{
    // Both flags are needed for the menu: midiAware from the skin and m_midiLearnAllowed from the
    // owner. The previous test sets only the first and gets no menu.
    control->midiAware = true;
    control->m_midiLearnAllowed = true;
    std::vector<int> chosen;
    // Command events travel up the parent chain, so a choice made for the control can be observed
    // on its panel.
    panel->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { chosen.push_back(e.GetId()); });
    oruGuiTest::moveTo(control, {5, 5});
    send(control, mouse(wxEVT_RIGHT_DOWN, 5, 5, false));
    oruPopupMenu* menu = oruPopupMenu::latestRoot();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemRects().size(), 2u);
    // The item is chosen with the right button: hover to select it, then press and release over
    // it.
    for (wxEventType type : {wxEVT_MOTION, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP}) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(10, 30));  // "Midi clear"
        e.SetEventObject(menu);
        menu->GetEventHandler()->ProcessEvent(e);
    }
    // The choice is delivered through the event loop, so the test waits for both the command and
    // the closing of the menu windows. Comparing the whole vector then also catches a command sent
    // twice.
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return !chosen.empty() && oruPopupMenu::openWindows() == 0; }));
    EXPECT_EQ(chosen, (std::vector<int>{wxXmlResource::GetXRCID("IDS_ORU_CONTROL_MIDI_CLEAR")}));
}

TEST_F(ControlFixture, AControlDestroyedUnderItsMidiLearnMenuIsNotHandedOut)
{
    control->midiAware = true;
    control->m_midiLearnAllowed = true;
    int chosen = 0;
    panel->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++chosen; });
    std::vector<wxString> labels;
    // The runner is called inside the control's right-press handler, so everything in it happens
    // while that handler is still on the stack.
    oruPopupMenu::setRunnerForTesting([&](wxWindow* window, wxMenu* menu) {
        for (wxMenuItem* item : menu->GetMenuItems()) labels.push_back(item->GetItemLabelText());
        // The id is read before the menu is deleted, because the items go with it.
        const int learn = menu->GetMenuItems()[0]->GetId();
        delete menu;
        EXPECT_EQ(oruControl::takeMidiLearnControl(), window);  // parked while open
        // Parked again after the take, so that the delete below hits a control that is still
        // registered as the MIDI learn target.
        oruControl::setMidiLearnControl(static_cast<oruControl*>(window));
        // After this the handler that opened the menu must not touch its own members. Deleting a
        // child window also removes it from its parent, so TearDown does not delete it twice, and
        // the fixture's pointer is cleared to match.
        delete window;  // the panel rebuilt while the menu was open
        control = nullptr;
        // ... and then the user chooses an item: the event goes to the window that asked, gone now.
        wxCommandEvent choose(wxEVT_MENU, learn);
        panel->GetEventHandler()->ProcessEvent(choose);
    });
    wxMouseEvent e(wxEVT_RIGHT_DOWN);
    e.SetPosition(wxPoint(5, 5));
    // The runner sets control to null in the middle of this call, so the target is kept in a
    // local.
    oruControl* target = control;
    target->GetEventHandler()->ProcessEvent(e);
    // Removed before the ASSERT below, which would otherwise return with a runner still pointing
    // at dead locals.
    oruPopupMenu::setRunnerForTesting({});
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], "Midi learn...");
    EXPECT_EQ(labels[1], "Midi clear");
    EXPECT_EQ(chosen, 1);
    // The destroyed control must have left the parking place; a stale pointer here would be handed
    // to whoever asks next.
    EXPECT_EQ(oruControl::takeMidiLearnControl(), nullptr);
}

TEST_F(ControlFixture, RealInputPressDragOutAndReleaseEndsThePressAndClosesTheTip)
{
    control->setRange(0, 1);
    control->setToolTip("%.2f", false);
    oruGuiTest::moveTo(control, wxPoint(10, 10));
    // The simulator injects input through the X server, so events arrive later than the call. Each
    // step therefore waits for its effect before the next one starts.
    wxUIActionSimulator sim;
    sim.MouseDown();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return control->isPressed(); }));
    EXPECT_TRUE(control->HasCapture());
    // (150, 120) lies outside the 60x40 control, so the motion can reach it only through the
    // capture.
    oruGuiTest::moveTo(control, wxPoint(150, 120));  // far outside, still captured
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return control->m_mousePos == wxPoint(150, 120); }));
    EXPECT_NE(oruControl::currentTipWindow(), nullptr);  // it follows the drag
    sim.MouseUp();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !control->isPressed(); }));
    EXPECT_EQ(control->ups, 1);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_FALSE(control->HasCapture());
    EXPECT_EQ(oruControl::currentTipWindow(), nullptr);  // released outside
}

TEST_F(ControlFixture, TheWindowShowsTheComposedImage)
{
    control->refreshControl(true);
    oruGuiTest::pump(100);
    ASSERT_TRUE(control->m_image);
    auto grabbed = oruGuiTest::grabWindow(control);
    ASSERT_TRUE(grabbed);
    oruGuiTest::saveArtefact(*grabbed, "oruControl_composed");
    // Checked before the loops, which read both images at the same coordinates.
    ASSERT_EQ(grabbed->GetWidth(), control->m_image->GetWidth());
    int differing = 0;
    for (int y = 0; y < grabbed->GetHeight(); ++y)
        for (int x = 0; x < grabbed->GetWidth(); ++x) {
            uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
            grabbed->getPixel(x, y, r1, g1, b1, a1);
            control->m_image->getPixel(x, y, r2, g2, b2, a2);
            // Only colour is compared, since the alpha of a grabbed window says nothing about what
            // was composed.
            if (r1 != r2 || g1 != g2 || b1 != b2) ++differing;
        }
    EXPECT_EQ(differing, 0);
    uint8_t r, g, b, a;
    grabbed->getPixel(0, 10, r, g, b, a);  // below the diagonal: the panel's colour
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST_F(ControlFixture, AControlWithoutSkinNeverComposes)
{
    auto* bare = new oruControl(panel, wxID_ANY, wxPoint(300, 10), wxSize(20, 20));
    // No skin folder or type was set, so even a forced refresh leaves the image empty and the
    // control still dirty.
    bare->refreshControl(true);
    oruGuiTest::pump(50);
    EXPECT_FALSE(bare->m_image);
    EXPECT_TRUE(bare->m_dirty);
}

TEST_F(ControlFixture, ValueChangesRepaintOnlyWhenBothBoundsAreKnown)
{
    float bound = -1.0f;
    control->m_boundFloat = &bound;
    // The pump paints and clears the dirty flag, so the checks after setValue see only what
    // setValue did.
    control->refreshControl(true);
    oruGuiTest::pump(50);
    ASSERT_FALSE(control->m_dirty);
    control->setValue(3.0f);
    // Without bounds the value causes neither a repaint nor a write to the owner's variable.
    EXPECT_FALSE(control->m_dirty);
    EXPECT_EQ(bound, -1.0f);
    control->setRange(0.0f, 1.0f);
    control->refreshControl(true);
    oruGuiTest::pump(50);
    control->setValue(0.5f);
    EXPECT_TRUE(control->m_dirty);
    EXPECT_EQ(bound, 0.5f);
}

// A panel's controls compose their images ahead while it is hidden; the toolkit reports their
// size and place again when the panel first appears, and that costs no second composition. A
// real change of either does recompose, and the window shows the image of the new place.
TEST_F(ControlFixture, AnImageComposedAheadSurvivesThePanelsFirstAppearance)
{
    auto* hidden = new wxPanel(panel, wxID_ANY, wxPoint(150, 20), wxSize(200, 150));
    hidden->SetBackgroundColour(wxColour(90, 60, 30));
    hidden->Hide();
    auto* ahead = new oruTestControl(hidden, wxPoint(10, 20), wxSize(50, 40));
    oruGuiTest::pump(50);
    // Composes while the panel is hidden, without waiting for a paint. The counter of 1 is the
    // baseline for the rest of the test.
    ASSERT_TRUE(ahead->prepareImage());
    ASSERT_FALSE(ahead->m_dirty);
    ASSERT_EQ(ahead->composes, 1);
    hidden->Show();
    oruGuiTest::waitUntil([&] { return ahead->IsShownOnScreen(); });
    oruGuiTest::pump(100);
    EXPECT_EQ(ahead->composes, 1);
    EXPECT_FALSE(ahead->m_dirty);
    auto grabbed = oruGuiTest::grabWindow(ahead);
    ASSERT_TRUE(grabbed);
    uint8_t r, g, b, a;
    grabbed->getPixel(30, 5, r, g, b, a);  // above the diagonal: the pattern
    // At (30, 5) x is greater than y, so the pattern gives red 40 + 30 = 70 and green 200.
    EXPECT_EQ(r, 40 + 30);
    EXPECT_EQ(g, 200);

    // The same size and place again: nothing to compose.
    ahead->SetSize(10, 20, 50, 40);
    oruGuiTest::pump(50);
    EXPECT_EQ(ahead->composes, 1);
    // Another size composes once more.
    ahead->SetSize(10, 20, 60, 40);
    // The flag is set by the size change itself; the composition follows when the pump paints.
    EXPECT_TRUE(ahead->m_dirty);
    oruGuiTest::pump(100);
    EXPECT_EQ(ahead->composes, 2);
    // A move reported where the image was composed changes nothing; one from a new place
    // recomposes.
    auto reportMove = [&] {
        // The move is reported directly, so the check does not depend on when or whether the
        // toolkit sends one.
        wxMoveEvent moved(ahead->GetPosition(), ahead->GetId());
        moved.SetEventObject(ahead);
        ahead->GetEventHandler()->ProcessEvent(moved);
    };
    reportMove();
    EXPECT_FALSE(ahead->m_dirty);
    ahead->Move(40, 50);
    oruGuiTest::pump(50);
    reportMove();
    EXPECT_TRUE(ahead->m_dirty);
    // Place matters because the image includes the panel background behind the control, which may
    // differ at (40, 50).
    EXPECT_TRUE(ahead->m_positionChanged);
    ahead->Refresh();
    oruGuiTest::pump(100);
    // One composition ahead of showing, one for the new size, one for the new place.
    EXPECT_EQ(ahead->composes, 3);
    EXPECT_FALSE(ahead->m_dirty);
}

// A picture goes to a device context straight from its pixels whatever padding its rows carry
// (a bitmap pads its rows to 16 bytes; cairo needs only whole pixels): every pixel arrives, its
// alpha ignored. A 750-pixel panel background is such a picture.
TEST(oruControlPaint, APictureWithPaddedRowsPaintsStraightFromItsPixels)
{
    ORU_REQUIRE_DISPLAY();
    // At four bytes a pixel, 750 pixels take 3000 bytes and are padded to 3008, 13 take 52 and are
    // padded to 64, and 16 fill 64 exactly, the case without padding.
    for (const int width : {750, 13, 16}) {
        oruBitmap picture(width, 3);
        ASSERT_TRUE(picture.IsOk());
        // Colours change with both x and y so a skewed row shows, and alpha alternates between 0
        // and 128 so that any blending would darken the result over black.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, uint8_t(x * 7), uint8_t(40 * y + 1), uint8_t(255 - x % 200), uint8_t(x % 3 ? 128 : 0));
        wxBitmap target(width, 3, 24);
        bool painted = false;
        {
            // The inner scope ends the device context and so releases the bitmap before it is read
            // back.
            wxMemoryDC dc(target);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            painted = oruControl::paintOpaque(dc, picture);
        }
        EXPECT_TRUE(painted) << "width " << width << ", stride " << picture.strideBytes();
        const wxImage image = target.ConvertToImage();
        int differing = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t r, g, b, a;
                picture.getPixel(x, y, r, g, b, a);
                if (image.GetRed(x, y) != r || image.GetGreen(x, y) != g || image.GetBlue(x, y) != b) ++differing;
            }
        EXPECT_EQ(differing, 0) << "width " << width;
    }
}

TEST(oruControlBlend, BlendLayersIsClippedToTheBackground)
{
    ORU_REQUIRE_DISPLAY();
    auto background = boost::shared_ptr<oruBitmap>(new oruBitmap(8, 8));
    auto a = boost::shared_ptr<oruBitmap>(new oruBitmap(6, 6));
    auto b = boost::shared_ptr<oruBitmap>(new oruBitmap(6, 6));
    background->fillColour(oruColour(0, 0, 0), true);
    a->fillColour(oruColour(200, 100, 50), true);
    b->fillColour(oruColour(0, 0, 250), false);  // alpha 0
    // mix 0.5: w = (255·0.5 + 0)/255 = 0.5; c = (200·0.5 + 0)·0.5 = 50 for red.
    oruControl::blendLayers(background, a, b, 5, -2, 6, 6, 0.5f, 1.0f);
    uint8_t r, g, bl, al;
    // The region covers columns 5 to 10 and rows -2 to 3, so only columns 5 to 7 and rows 0 to 3
    // fall on the 8x8 background. Row 0 takes its pixels from row 2 of the layers.
    background->getPixel(5, 0, r, g, bl, al);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(g, 25);
    EXPECT_EQ(bl, 75);  // (50·0.5 + 250·0.5)·0.5
    background->getPixel(4, 0, r, g, bl, al);
    EXPECT_EQ(r, 0);  // left of the region: untouched
    background->getPixel(7, 3, r, g, bl, al);
    EXPECT_EQ(r, 50);
    background->getPixel(7, 4, r, g, bl, al);
    EXPECT_EQ(r, 0);  // rows 4.. lie below the layers' last row (−2 + 6)
    oruLogCapture log;
    // A missing layer is reported with one row instead of being read.
    oruControl::blendLayers(background, nullptr, b, 0, 0, 2, 2, 0.5f, 1.0f);
    EXPECT_EQ(rowsWith(log, "Could not access raw data of bitmap pA"), 1);
}

}  // namespace
