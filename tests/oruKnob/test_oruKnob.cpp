// The knob under an X server with an injected pointer, Shift key and timer ticks: drag speed,
// inertia, integer steps and their notifications, fine mode, the glide back to the default,
// inverted ranges, the release snap; its pictures from a small test skin; its XRC handler.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "oruGuiTest.h"
#include "oruKnob.h"
#include "oruMessageScript.h"
#include "oruTestSkin.h"
#include "oruUiProviders.h"

namespace {

class KnobFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "oruKnob test", wxPoint(100, 100), wxSize(300, 200));
        panel = new wxPanel(frame, wxID_ANY);
        panel->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) { events.push_back(e.GetPosition()); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return frame->IsShownOnScreen(); });
        auto& p = oruUiProviders::current();
        p.pointerPosition = [this] { return wxPoint(7, cursorY); };
        p.keyHeld = [this](wxKeyCode key) { return (key == WXK_SHIFT && shift) || (key == WXK_CONTROL && ctrl); };
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruKnob* makeKnob(float lo, float hi, float value, float weight = 0.0f)
    {
        auto* knob = new oruKnob(panel, 77, wxPoint(10, 10), wxSize(40, 40));
        knob->setRange(lo, hi);
        knob->setValue(value);
        knob->MOVEMENT_WEIGHT = weight;
        return knob;
    }
    void mouse(oruKnob* knob, wxEventType type)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(5, 5));
        e.m_leftDown = type == wxEVT_LEFT_DOWN;
        e.SetEventObject(knob);
        knob->GetEventHandler()->ProcessEvent(e);
    }
    void tick(oruKnob* knob) { knob->tick(); }
    // Each call hands on one queued event.
    void deliver()
    {
        for (int i = 0; i < 64 && wxTheApp->HasPendingEvents(); ++i) wxTheApp->ProcessPendingEvents();
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    int cursorY = 500;
    bool shift = false, ctrl = false;
    std::vector<int> events;
    oruGuiTest::ProviderGuard guard;
};

TEST_F(KnobFixture, DragMovesElevenThousandthsAPixelAndStopsAtTheTickAfterTheRelease)
{
    oruKnob* knob = makeKnob(0.0f, 1.0f, 0.2f);
    mouse(knob, wxEVT_LEFT_DOWN);
    EXPECT_TRUE(knob->isMoving());
    cursorY -= 50;
    tick(knob);
    EXPECT_NEAR(knob->fValue, 0.75f, 1e-5f);
    cursorY += 10;  // horizontal motion is ignored, downwards turns down
    tick(knob);
    EXPECT_NEAR(knob->fValue, 0.64f, 1e-5f);
    mouse(knob, wxEVT_LEFT_UP);
    EXPECT_TRUE(knob->isMoving());
    tick(knob);
    EXPECT_FALSE(knob->isMoving());
    EXPECT_NEAR(knob->fValue, 0.64f, 1e-5f);
    deliver();
    EXPECT_EQ(events.size(), 3u);  // a continuous knob notifies at every tick
}

TEST_F(KnobFixture, WeightedGlideKeepsItsSquaredFactorEachTickAfterTheRelease)
{
    oruKnob* knob = makeKnob(0.0f, 1.0f, 0.0f, 0.6f);
    mouse(knob, wxEVT_LEFT_DOWN);
    cursorY -= 50;
    tick(knob);
    EXPECT_NEAR(knob->m_velocity, 0.5f * 0.5f, 1e-6f);  // (1.1 − w) × 0.5
    mouse(knob, wxEVT_LEFT_UP);
    float before = knob->m_velocity;
    for (int i = 0; i < 3; ++i) {
        tick(knob);
        EXPECT_NEAR(knob->m_velocity / before, 0.2916f, 1e-4f);
        before = knob->m_velocity;
    }
    EXPECT_NEAR(knob->fValue, 0.25f * (1 + 0.2916f + 0.2916f * 0.2916f + 0.2916f * 0.2916f * 0.2916f), 1e-4f);
    while (knob->isMoving()) tick(knob);
    EXPECT_EQ(knob->m_velocity, 0.0f);
}

TEST_F(KnobFixture, IntegerKnobStepsOnceATwentyPixelsAndNotifiesOnlyOnChange)
{
    oruKnob* knob = makeKnob(0.0f, 10.0f, 0.0f);
    knob->INTEGER_LOCKED = true;
    mouse(knob, wxEVT_LEFT_DOWN);
    const int moves[] = {20, 5, 5, 20};  // 1, 1.25, 1.5, 2.5
    for (int dy : moves) {
        cursorY -= dy;
        tick(knob);
    }
    EXPECT_NEAR(knob->fValue, 2.5f, 1e-4f);
    deliver();
    EXPECT_EQ(events, (std::vector<int>{1, 2}));
    knob->setValue(3.7f);
    tick(knob);
    mouse(knob, wxEVT_LEFT_UP);
    EXPECT_FLOAT_EQ(knob->fValue, 3.5f);
    EXPECT_NEAR(knob->composedPosition(), 3.0f / 11.0f, 1e-6f);
}

// The wheel over a knob turns it (the panel behind does not scroll): a notch is 1/64 of the
// travel, a tenth of that with Shift, one whole number on an integer knob, never past the ends.
TEST_F(KnobFixture, TheWheelTurnsTheKnobAndTellsTheParent)
{
    bool panelScrolled = false;
    panel->Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent&) { panelScrolled = true; });
    const auto wheel = [](oruKnob* knob, int notches) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = 120 * notches;
        e.m_wheelDelta = 120;
        e.SetEventObject(knob);
        knob->GetEventHandler()->ProcessEvent(e);
    };
    struct Case {
        float lo, hi, start;
        bool integer, shift;
        int notches;
        float expected;
    } cases[] = {
        {-32.0f, 32.0f, 0.0f, false, false, 3, 3.0f},     // a level knob: 1 dB a notch
        {-32.0f, 32.0f, 0.0f, false, false, -2, -2.0f},   // toward the user: down
        {-32.0f, 32.0f, 0.0f, false, true, 5, 0.5f},      // Shift: a tenth
        {-32.0f, 32.0f, 31.5f, false, false, 4, 32.0f},   // stops at the top
        {0.0f, 10.0f, 4.0f, true, false, 2, 6.0f},        // integer: whole steps
        {0.0f, 10.0f, 1.0f, true, false, -3, 0.0f},       // and never below the range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.notches << " notches");
        oruKnob* knob = makeKnob(c.lo, c.hi, c.start);
        knob->INTEGER_LOCKED = c.integer;
        shift = c.shift;
        events.clear();
        wheel(knob, c.notches);
        EXPECT_NEAR(knob->externalValue(), c.expected, 1e-3f);
        deliver();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0], int(std::trunc(c.expected)));
        knob->Destroy();
    }
    shift = false;
    EXPECT_FALSE(panelScrolled);
    // A disabled knob leaves the wheel to the panel.
    oruKnob* knob = makeKnob(0.0f, 1.0f, 0.5f);
    knob->Disable();
    wheel(knob, 1);
    EXPECT_TRUE(panelScrolled);
    EXPECT_FLOAT_EQ(knob->externalValue(), 0.5f);
}

TEST_F(KnobFixture, ShiftGivesATenthOfTheSpeedInBothModes)
{
    shift = true;
    oruKnob* smooth = makeKnob(0.0f, 1.0f, 0.0f);
    mouse(smooth, wxEVT_LEFT_DOWN);
    cursorY -= 50;
    tick(smooth);
    EXPECT_NEAR(smooth->fValue, 0.055f, 1e-5f);
    mouse(smooth, wxEVT_LEFT_UP);

    oruKnob* stepped = makeKnob(0.0f, 10.0f, 0.0f);
    stepped->INTEGER_LOCKED = true;
    mouse(stepped, wxEVT_LEFT_DOWN);
    cursorY -= 100;
    tick(stepped);
    EXPECT_NEAR(stepped->fValue, 0.5f, 1e-4f);
    cursorY -= 100;
    tick(stepped);
    EXPECT_NEAR(stepped->fValue, 1.0f, 1e-4f);
}

TEST_F(KnobFixture, DoubleClickGlidesFortyPercentATickThenLandsOnTheDefault)
{
    oruKnob* knob = makeKnob(0.0f, 1.0f, 0.0f);
    knob->setValueWithDefault(1.0f, 0.0f);
    wxMouseEvent e(wxEVT_LEFT_DCLICK);
    knob->OnDoubleClickControl(e);
    EXPECT_TRUE(knob->isMoving());
    double remaining = 1.0;
    for (int i = 1; i <= 11; ++i) {
        tick(knob);
        remaining *= 0.6;
        EXPECT_NEAR(knob->fValue, remaining, 1e-5) << "tick " << i;
        EXPECT_TRUE(knob->isMoving());
    }
    tick(knob);
    EXPECT_EQ(knob->fValue, 0.0f);
    EXPECT_TRUE(knob->isMoving());
    tick(knob);
    EXPECT_FALSE(knob->isMoving());
}

TEST_F(KnobFixture, AKnobWithoutDefaultIgnoresDoubleClicks)
{
    oruKnob* knob = makeKnob(0.0f, 1.0f, 0.3f);
    wxMouseEvent e(wxEVT_LEFT_DCLICK);
    knob->OnDoubleClickControl(e);
    EXPECT_FALSE(knob->isMoving());
}

TEST_F(KnobFixture, InvertedKnobRisesWithTheMouseAndNotifiesTheOwnersValue)
{
    oruKnob* knob = makeKnob(10.0f, 0.0f, 10.0f);  // owner's 10 is the bottom of the picture
    ASSERT_TRUE(knob->m_inverted);
    EXPECT_NEAR(knob->getPosition(), 0.0f, 1e-6f);
    mouse(knob, wxEVT_LEFT_DOWN);
    cursorY -= 10;
    tick(knob);
    EXPECT_NEAR(knob->getPosition(), 0.11f, 1e-5f);
    EXPECT_NEAR(knob->externalValue(), 8.9f, 1e-4f);
    deliver();
    EXPECT_EQ(events, (std::vector<int>{8}));
}

TEST_F(KnobFixture, AQuickClickOnAnIntegerKnobKeepsItsValue)
{
    float bound = 0.0f;
    oruKnob* knob = makeKnob(0.0f, 10.0f, 3.7f);
    knob->INTEGER_LOCKED = true;
    knob->m_boundFloat = &bound;
    mouse(knob, wxEVT_LEFT_DOWN);
    mouse(knob, wxEVT_LEFT_UP);
    EXPECT_FLOAT_EQ(knob->fValue, 3.7f);
    EXPECT_FLOAT_EQ(bound, 0.0f);  // nothing written
    knob->m_boundFloat = nullptr;  // the knob outlives this frame's float

    // Ctrl makes a continuous knob an integer one for that moment: still no jump.
    oruKnob* smooth = makeKnob(0.0f, 1.0f, 0.3f);
    ctrl = true;
    mouse(smooth, wxEVT_LEFT_DOWN);
    mouse(smooth, wxEVT_LEFT_UP);
    EXPECT_FLOAT_EQ(smooth->fValue, 0.3f);
}

TEST_F(KnobFixture, CtrlReleaseStoresTheIntegerPlusAHundredThousandth)
{
    oruKnob* knob = makeKnob(0.0f, 10.0f, 4.6f);
    ctrl = true;
    mouse(knob, wxEVT_LEFT_DOWN);
    tick(knob);
    mouse(knob, wxEVT_LEFT_UP);
    EXPECT_NEAR(knob->fValue, 4.00001f, 1e-6f);
}

TEST_F(KnobFixture, NotifyParentHandsTheTruncatedValueOverAtOnce)
{
    oruKnob* knob = makeKnob(-10.0f, 10.0f, -3.7f);
    knob->OnNotifyParent();
    EXPECT_EQ(events, (std::vector<int>{-3}));  // no event loop ran
}

// ---- Pictures from a test skin.

class KnobSkinFixture : public KnobFixture {
protected:
    // Type 1: a red back plate, a cap that is an opaque blue disc of radius 8 (16 at its
    // doubled size), an overlay green in a 4 × 4 patch at the centre, a 4 × 4 white pointer pair.
    void writeSkin()
    {
        skin.solid("knob_back_1.png", 20, 20, 255, 0, 0);
        oruBitmap cap(40, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) < 16 * 16) cap.setPixel(x, y, 0, 0, 255, 255);
        skin.write("knob_rotate_1.png", cap);
        oruBitmap overlay(20, 20);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) overlay.setPixel(8 + x, 8 + y, 0, 255, 0, 255);
        skin.write("knob_overlay_1.png", overlay);
        skin.solid("knob_handle_min_1.png", 4, 4, 255, 255, 255);
        skin.solid("knob_handle_max_1.png", 4, 4, 255, 255, 255);
    }
    oruKnob* skinnedKnob()
    {
        oruKnob* knob = makeKnob(0.0f, 1.0f, 0.5f);
        knob->SetBackgroundColour(*wxBLACK);
        knob->setSkinDir("skin");
        knob->setType(1);
        return knob;
    }
    void paint(oruKnob* knob)
    {
        knob->refreshControl(true);
        oruGuiTest::pump(60);
    }
    static wxColour at(oruKnob* knob, int x, int y)
    {
        uint8_t r, g, b, a;
        knob->m_image->getPixel(x, y, r, g, b, a);
        return wxColour(r, g, b);
    }
    oruTestSkin skin;
    oruMessageScript messages;
};

TEST_F(KnobSkinFixture, DisabledKnobHasNoBackPlateAndLayersAtAThird)
{
    writeSkin();
    oruKnob* knob = skinnedKnob();
    EXPECT_EQ(knob->m_width, 20);  // half the cap
    EXPECT_EQ(knob->m_height, 20);
    paint(knob);
    ASSERT_TRUE(knob->m_image);
    EXPECT_EQ(at(knob, 19, 19), wxColour(255, 0, 0));  // back plate, outside the cap
    EXPECT_EQ(at(knob, 9, 9), wxColour(0, 255, 0));
    knob->Enable(false);
    paint(knob);
    EXPECT_EQ(at(knob, 19, 19), wxColour(0, 0, 0));
    const wxColour faded = at(knob, 9, 9);
    EXPECT_NEAR(faded.Green(), 0.33 * 255, 3);
    EXPECT_TRUE(messages.shown.empty());
}

// The knob paints its composed image straight through the toolkit's paint context: the screen
// shows that image pixel for pixel, at the window's origin, for the newest value.
TEST_F(KnobSkinFixture, TheScreenShowsTheComposedImageOfTheNewestValue)
{
    writeSkin();
    oruKnob* knob = skinnedKnob();
    for (float value : {0.1f, 0.9f}) {
        SCOPED_TRACE(value);
        knob->setValue(value);
        paint(knob);
        ASSERT_TRUE(knob->m_image);
        auto shown = oruGuiTest::grabWindow(knob);
        ASSERT_TRUE(shown);
        int differing = 0;
        for (int y = 0; y < knob->m_image->GetHeight(); ++y)
            for (int x = 0; x < knob->m_image->GetWidth(); ++x) {
                uint8_t r, g, b, a, sr, sg, sb, sa;
                knob->m_image->getPixel(x, y, r, g, b, a);
                shown->getPixel(x, y, sr, sg, sb, sa);
                differing += (r != sr || g != sg || b != sb) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(KnobSkinFixture, PointerSitsOnItsCircleAtTheTopForTheMiddlePosition)
{
    writeSkin();
    oruKnob* knob = skinnedKnob();
    paint(knob);
    // W = 20, r = 6.5, angle π/2 at 0.5: x = 10 − 2 = 8, y = 10 − 6.5 − 2 = 1 (truncated).
    EXPECT_EQ(at(knob, 9, 2), wxColour(255, 255, 255));
    EXPECT_EQ(at(knob, 9, 6), wxColour(0, 0, 255));  // the cap below it
}

TEST_F(KnobSkinFixture, ARealDragTurnsTheKnobAndTheGlideCanBeGrabbed)
{
    oruUiProviders::restoreDefaults();  // the real pointer, keys and timers
    writeSkin();
    oruKnob* knob = skinnedKnob();
    knob->setValue(0.1f);
    knob->MOVEMENT_WEIGHT = 0.6f;
    knob->Move(10, 120);  // the drag stays over the frame
    paint(knob);
    oruGuiTest::moveTo(knob, {10, 10});
    wxUIActionSimulator sim;
    sim.MouseDown();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return knob->isPressed(); }));
    oruGuiTest::moveTo(knob, {10, -20});  // 30 px up, outside the window
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return knob->fValue > 0.3f; })) << knob->fValue;
    sim.MouseUp();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !knob->isPressed(); }));
    auto during = oruGuiTest::grabWindow(knob);
    ASSERT_TRUE(during);
    oruGuiTest::saveArtefact(*during, "knob_glide");
    EXPECT_EQ(during->GetWidth(), knob->GetSize().x);
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return !knob->isMoving(); }));
    EXPECT_GT(knob->fValue, 0.3f);
    oruGuiTest::pump(50);
    EXPECT_GE(events.size(), 2u);  // queued at each tick of the drag, delivered by the loop
    EXPECT_EQ(events.back(), 0);   // a 0..1 knob: the value truncated
}

struct MissingCase {
    const char* name;
    bool back, maxPointer;
    int overlaySide, maxPointerSide;
    bool message, pointer, overlay;
};

TEST_F(KnobSkinFixture, MissingOrMisfitImagesAreLeftOutWithoutReadingPastThem)
{
    const MissingCase cases[] = {
        {"no back plate", false, true, 20, 4, true, true, true},
        {"no max pointer", true, false, 20, 4, false, false, true},
        {"max pointer of another size", true, true, 20, 9, false, false, true},
        {"overlay smaller than the knob", true, true, 12, 4, false, true, false},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        oruTestSkin own;
        // KnobSkinFixture's skin stays the data root of the fixture; this case's replaces it.
        if (c.back) own.solid("knob_back_1.png", 20, 20, 255, 0, 0);
        own.solid("knob_rotate_1.png", 40, 40, 0, 0, 0, 0);
        own.solid("knob_overlay_1.png", c.overlaySide, c.overlaySide, 0, 0, 255, 255);
        own.solid("knob_handle_min_1.png", 4, 4, 255, 255, 255);
        if (c.maxPointer) own.solid("knob_handle_max_1.png", c.maxPointerSide, c.maxPointerSide, 255, 255, 255);
        messages.shown.clear();
        oruKnob* knob = skinnedKnob();
        ASSERT_EQ(messages.shown.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages.shown[0].text, "Missing knob bitmaps for id 1");
        }
        EXPECT_EQ(bool(knob->m_handleMaxImage), c.pointer);
        EXPECT_EQ(bool(knob->m_overlayImage), c.overlay);
        paint(knob);
        ASSERT_TRUE(knob->m_image);
        EXPECT_EQ(knob->m_image->GetWidth(), 20);
        knob->Destroy();
    }
}

// ---- Resource handler.

TEST_F(KnobFixture, HandlerReadsTheKnobsPropertiesInOrder)
{
    oruTestSkin::addHandlerOnce<oruKnobXmlHandler>();
    oruTestSkin skin;
    wxPanel* loaded = skin.loadPanel(frame, "<object class=\"oruKnob\" name=\"k\"><size>20,20</size>"
                                            "<fMin>2</fMin><fMax>12</fMax><fValue>20</fValue><ValuePrintf>%.1f %s</ValuePrintf>"
                                            "<Unit>dB</Unit><INTEGER_LOCKED>1</INTEGER_LOCKED>"
                                            "<MOVEMENT_WEIGHT>0.5</MOVEMENT_WEIGHT></object>");
    ASSERT_TRUE(loaded);
    auto* knob = dynamic_cast<oruKnob*>(loaded->FindWindow(XRCID("k")));
    ASSERT_TRUE(knob);
    EXPECT_FLOAT_EQ(knob->fValue, 12.0f);     // clamped before INTEGER_LOCKED widened the range
    EXPECT_LT(knob->m_default, oruControlValue::kDefaultLimit);  // a default for the double click
    EXPECT_TRUE(knob->INTEGER_LOCKED);
    EXPECT_FLOAT_EQ(knob->MOVEMENT_WEIGHT, 0.6f);
    EXPECT_EQ(knob->formatValueText(3.25f), "3.2 dB");
}

}  // namespace
