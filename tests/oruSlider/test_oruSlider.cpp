// The slider under an X server: track layout and handle pixels, dragging with the grab
// offset, the warped track, the handle cross-fade, alpha of skin images, the value text's
// format, and the resource handler.
#include <gtest/gtest.h>

#include <vector>

#include <wx/frame.h>
#include <wx/panel.h>

#include "oruGuiTest.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruSlider.h"
#include "oruTestSkin.h"

namespace {

// Drives a slider with made-up mouse events and checks its layout, value, pixels and texts. make
// builds a slider on the panel, paint lets it lay itself out and compose its image, and mouse
// sends events straight to its handler. Tests paint before they use pixel positions. The panel
// stores the position of each thumb-track event in events, so a test can see what a drag reported.
// Orientation is set before skin and type, because it decides between the plain and the _h_ handle
// pictures.
class SliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "oruSlider test", wxPoint(100, 100), wxSize(400, 300));
        panel = new wxPanel(frame, wxID_ANY);
        panel->SetBackgroundColour(*wxBLACK);
        panel->Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) { events.push_back(e.GetPosition()); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return frame->IsShownOnScreen(); });
        // Vertical handle 20 × 10, horizontal 10 × 20; white, the bottom ones grey.
        skin.solid("slider_1_top.png", 20, 10, 255, 255, 255);
        skin.solid("slider_1_bottom.png", 20, 10, 128, 128, 128);
        skin.solid("slider_1_h_top.png", 10, 20, 255, 255, 255);
        skin.solid("slider_1_h_bottom.png", 10, 20, 128, 128, 128);
    }
    void TearDown() override
    {
        // The sliders are children of the panel and go with the frame. Pumping lets the scheduled
        // deletion happen before the fixture's members are destroyed.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruSlider* make(bool vertical, const wxSize& size, float lo = 0.0f, float hi = 10.0f)
    {
        auto* s = new oruSlider(panel, 5, wxPoint(10, 10), size);
        s->setRange(lo, hi);
        s->setVertical(vertical);
        s->setSkinDir("skin");
        s->setType(1);
        return s;
    }
    void mouse(oruSlider* s, wxEventType type, int x, int y)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        // Motion events carry a pressed left button, which makes them a drag; the release event
        // does not.
        e.m_leftDown = type != wxEVT_LEFT_UP;
        e.SetEventObject(s);
        s->GetEventHandler()->ProcessEvent(e);
    }
    static void paint(oruControl* c)
    {
        // Layout values and the composed image are read after this, so the pump gives the paint
        // event time to arrive.
        c->refreshControl(true);
        oruGuiTest::pump(60);
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    oruTestSkin skin;
    oruMessageScript messages;
    std::vector<int> events;
};

// One layout and its expected numbers. pixelAt0 and pixelAt1 are the handle's centre at positions
// 0 and 1, in the control's own coordinates and along its direction of travel.
struct LayoutCase {
    const char* name;
    bool vertical;
    bool label;
    int trackY, trackWidth, trackHeight, pixelAt0, pixelAt1;
};

TEST_F(SliderTest, TrackLayoutAndHandlePixels)
{
    // The centre stays half a handle, 5 pixels, away from each end of the track. A vertical slider
    // of 100 with a label loses 12 pixels at the top and at the bottom: the track is 100 − 24 = 76
    // high, position 0 is at 12 + 76 − 5 = 83 and position 1 at 12 + 5 = 17. A horizontal track is
    // as high as its handle, and a label just moves it down by 12.
    const LayoutCase cases[] = {
        {"vertical", true, false, 0, 20, 100, 95, 5},
        {"vertical with label", true, true, 12, 20, 76, 83, 17},
        {"horizontal", false, false, 0, 100, 20, 5, 95},
        {"horizontal with label", false, true, 12, 100, 20, 5, 95},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        oruSlider* s = make(c.vertical, c.vertical ? wxSize(20, 100) : wxSize(100, 40));
        if (c.label) s->setLabel("Gain");
        paint(s);
        EXPECT_EQ(s->m_trackY, c.trackY);
        EXPECT_EQ(s->m_trackWidth, c.trackWidth);
        EXPECT_EQ(s->m_trackHeight, c.trackHeight);
        EXPECT_EQ(s->positionToPixel(0.0f), c.pixelAt0);
        EXPECT_EQ(s->positionToPixel(1.0f), c.pixelAt1);
        // The way back from pixel to position must agree with the way there.
        EXPECT_NEAR(s->pixelToPosition(c.pixelAt1), 1.0f, 1e-6f);
        if (c.vertical)
            EXPECT_EQ(s->preferredSize().x, 20);
        else
            EXPECT_EQ(s->preferredSize().y, 20 + (c.label ? 12 : 0));
        // All cases use the same place on the panel, so each slider is removed before the next one
        // is made.
        s->Destroy();
    }
}

TEST_F(SliderTest, DragKeepsTheGrabOffsetAndAPressBesideTheHandleDoesNotJump)
{
    oruSlider* s = make(true, wxSize(20, 100));
    s->setValue(5.0f);  // centre at pixel 50
    paint(s);
    mouse(s, wxEVT_LEFT_DOWN, 10, 45);  // 5 px above the centre
    // The offset is the pressed pixel minus the handle's centre: 45 − 50 = −5.
    EXPECT_EQ(s->m_grabOffset, -5);
    mouse(s, wxEVT_MOTION, 10, 35);  // centre to 40
    // Pixel 35 minus the offset −5 puts the centre at 40. The centre travels 90 pixels, from 95 up
    // to 5, so the position is (95 − 40) / 90 = 1 − 35/90 and the value about 6.11.
    EXPECT_NEAR(s->fValue, 10.0f * (1.0f - 35.0f / 90.0f), 1e-4f);
    // A single entry also shows that neither setValue nor the press sent a thumb-track event.
    EXPECT_EQ(events, (std::vector<int>{6}));  // delivered at once
    mouse(s, wxEVT_LEFT_UP, 10, 35);
    // The handle now covers about 35 to 45, so 92 misses it. Such a press leaves both the value
    // and the stored offset as they were, and the next motion still uses −5.
    mouse(s, wxEVT_LEFT_DOWN, 10, 92);  // on the track, below the handle
    EXPECT_NEAR(s->fValue, 10.0f * (1.0f - 35.0f / 90.0f), 1e-4f);
    mouse(s, wxEVT_MOTION, 10, 80);  // the old offset: centre to 85
    EXPECT_NEAR(s->fValue, 10.0f * (1.0f - 80.0f / 90.0f), 1e-4f);
    mouse(s, wxEVT_LEFT_UP, 10, 80);
}

TEST_F(SliderTest, WarpedTrackPutsTheMiddleValueAtSeventyTwoPercent)
{
    oruSlider* s = make(false, wxSize(100, 20), 0.0f, 1.0f);
    s->fLog = 2.0f;
    s->setValue(0.5f);
    paint(s);
    EXPECT_NEAR(s->warpPosition(0.5f), 0.72f, 0.01f);
    // The value is warped before it becomes a pixel: 0.5 lies near 0.72 of the track, not in its
    // middle.
    const int px = s->positionToPixel(s->warpPosition(0.5f));
    mouse(s, wxEVT_LEFT_DOWN, px, 5);
    // Moves the value away while the button is held. Without this the motion to the same pixel
    // could do nothing and the check would still pass.
    s->setValue(0.1f);
    mouse(s, wxEVT_MOTION, px, 5);
    // The tolerance covers rounding to a whole pixel, which the inverse warp carries into the
    // value.
    EXPECT_NEAR(s->fValue, 0.5f, 0.02f);
    mouse(s, wxEVT_LEFT_UP, px, 5);
}

TEST_F(SliderTest, HorizontalHandlesOfDifferentSizesAreNotCrossFaded)
{
    oruSlider* s = make(false, wxSize(100, 20));
    s->setValue(10.0f);
    paint(s);
    uint8_t r, g, b, a;
    s->m_image->getPixel(95, 10, r, g, b, a);
    // At the top of the range the cross-fade has reached the white top picture, with no grey from
    // the bottom one.
    EXPECT_EQ(r, 255);  // the top image at the right end

    skin.solid("slider_2_h_top.png", 10, 20, 255, 255, 255);
    // Two pixels wider than the top picture, so the pair can't be blended pixel by pixel.
    skin.solid("slider_2_h_bottom.png", 12, 20, 128, 128, 128);
    auto* odd = new oruSlider(panel, 6, wxPoint(10, 50), wxSize(100, 20));
    odd->setRange(0.0f, 10.0f);
    odd->setVertical(false);
    odd->setValue(10.0f);
    odd->setSkinDir("skin");
    odd->setType(2);
    paint(odd);
    ASSERT_TRUE(odd->m_image);
    odd->m_image->getPixel(95, 10, r, g, b, a);
    // White would read 255 here, so a value below 200 shows that the top picture is absent.
    EXPECT_LT(r, 200);  // no handle drawn
}

TEST_F(SliderTest, AlphaOfSkinImagesIsMadeOpaqueOnlyWhenAllZero)
{
    oruLogCapture log;
    // One bitmap keeps alpha 0 throughout, the other gets a single pixel with alpha 7. That one
    // pixel is enough to count as real transparency, so its other pixels must stay at 0.
    oruBitmap none(4, 4), some(4, 4);
    some.setPixel(1, 1, 0, 0, 0, 7);
    oruSlider::solidifyAlpha(&none);
    oruSlider::solidifyAlpha(&some);
    oruSlider::solidifyAlpha(nullptr);
    uint8_t r, g, b, a;
    none.getPixel(3, 3, r, g, b, a);
    EXPECT_EQ(a, 255);
    some.getPixel(3, 3, r, g, b, a);
    EXPECT_EQ(a, 0);
    // Counts the captured log rows that contain the text. It is matched letter by letter, so the
    // spelling below has to stay equal to the logged one.
    auto rows = [&](const char* text) {
        int n = 0;
        for (const auto& row : log.rows()) n += row.text.find(text) != std::string::npos;
        return n;
    };
    EXPECT_EQ(rows("Bitmap has no alpha, solidifying alpha channel"), 1);
    EXPECT_EQ(rows("Bitmap has alpha, leaving alpha channel untouced"), 1);
    EXPECT_EQ(rows("Could not access raw data of bitmap"), 1);
}

TEST_F(SliderTest, DefaultValueTextGetsTheValueAndTheUnit)
{
    oruSlider* s = make(true, wxSize(40, 100));
    s->Unit = "dB";
    EXPECT_EQ(s->formatValueText(2.5f), "2.50 dB");
    // In printf %n writes through a pointer and %d expects an int, neither of which fits a float
    // value. The fallback has two decimals and drops the unit.
    s->setValuePrintf("%n %d");  // not a value format: the plain one
    EXPECT_EQ(s->formatValueText(2.5f), "2.50");
}

TEST_F(SliderTest, HandlerReadsOrientationBeforeTheSkin)
{
    oruTestSkin::addHandlerOnce<oruSliderXmlHandler>();
    wxPanel* loaded = skin.loadPanel(
        frame, "<object class=\"oruSlider\" name=\"s\"><size>100,40</size><IsVertical>0</IsVertical>"
               "<fMin>0</fMin><fMax>4</fMax><fValue>3</fValue><BITMAP_PATH>skin</BITMAP_PATH><Type>1</Type>"
               "<Label>Level</Label><ValuePrintf>%.1f</ValuePrintf></object>");
    ASSERT_TRUE(loaded);
    auto* s = dynamic_cast<oruSlider*>(loaded->FindWindow(XRCID("s")));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->IsVertical);
    // The vertical pictures are 20 by 10, so 10 by 20 shows that IsVertical was applied before the
    // pictures were loaded.
    EXPECT_EQ(s->m_handleWidth, 10);  // the horizontal images
    EXPECT_EQ(s->m_handleHeight, 20);
    EXPECT_FLOAT_EQ(s->fValue, 3.0f);
    EXPECT_EQ(s->Label, "Level");
    EXPECT_EQ(s->formatValueText(3.0f), "3.0");
}

}  // namespace
