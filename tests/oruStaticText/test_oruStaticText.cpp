// The caption under an X server: drawn only once its text is set, the font size chosen from
// its height, the press announcing the additional id, the hovering frame of a left-aligned
// caption, a disabled caption, and the resource handler.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <vector>

#include "oruGuiTest.h"
#include "oruStaticText.h"
#include "oruTempDir.h"
#include "oruUiProviders.h"
#include "oruXrcTestResource.h"

namespace {

// Each test gets its own shown frame, and its captions go on the left panel. Presses are collected
// in events, since a command event climbs from a caption to the panel's handler. Every test builds
// its captions on the GUI thread and lets queued events run through oruGuiTest before it checks
// anything.
class StaticTextFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "oruStaticText test", wxPoint(100, 100), wxSize(300, 200));
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(250, 200));
        // A wxFrame stretches its only child over the whole client area; a second child keeps the
        // left panel at 250 by 200.
        new wxPanel(frame, wxID_ANY, wxPoint(250, 0), wxSize(50, 200));
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { events.push_back(e.GetId()); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return panel->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        // Googletest calls TearDown() even when SetUp() was skipped or failed, so frame may still
        // be null. Destroying the frame deletes the panels and the captions with it, which is why
        // no test deletes its own; a frame's deletion waits for the event loop, hence the pump.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruStaticText* make(wxPoint at, wxSize size, const wxString& text)
    {
        auto* t = new oruStaticText(panel, wxID_ANY, at, size);
        t->SetBackgroundColour(wxColour(20, 20, 20));
        t->SetForegroundColour(wxColour(255, 255, 255));
        t->setLabel(text);
        return t;
    }
    // Forces a fresh picture: the dirty flag is set by hand, a repaint is asked for, and the event
    // loop runs until drawing has cleared the flag. A change made straight to a member, such as
    // m_leftAligned, needs this before the picture is read. A timeout is not reported here, only
    // by the caller's checks.
    static void compose(oruStaticText* t)
    {
        t->m_dirty = true;
        t->Refresh();
        oruGuiTest::waitUntil([&] { return !t->m_dirty; }, 1000);
    }
    // The largest red value in the picture. Red alone is enough because the captions use greys
    // only: background 20, text 255. The result is therefore at least the background's value, and
    // anything above it comes from the text.
    static int brightest(const oruBitmap& image)
    {
        int most = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x) {
                uint8_t r, g, b, a;
                image.getPixel(x, y, r, g, b, a);
                most = std::max(most, int(r));
            }
        return most;
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<int> events;
    oruGuiTest::ProviderGuard providers;
};

TEST_F(StaticTextFixture, InertUntilItsTextIsSet)
{
    // Built without make(), which would set a text at once. The pump gives the empty caption time
    // to paint, so a missing picture means it chose not to draw.
    auto* t = new oruStaticText(panel, wxID_ANY, wxPoint(0, 0), wxSize(64, 14));
    oruGuiTest::pump(50);
    EXPECT_FALSE(t->m_image);
    t->setLabel("Amp");
    compose(t);
    ASSERT_TRUE(t->m_image);
    EXPECT_EQ(t->m_fontSize, 26);  // a short text fits at the first size
    EXPECT_GT(t->m_textHalfWidth, 0);
}

TEST_F(StaticTextFixture, ALongTextShrinksAndATallOneStaysInTheFontSet)
{
    oruStaticText* t = make({0, 0}, wxSize(64, 14), "A much longer module name than fits");
    compose(t);
    // A height of 14 gives the sizes 26 down to 18.
    EXPECT_EQ(t->m_fontSize, 18);  // nothing fits: the last size tried
    t->setShrinkToFit(false);
    compose(t);
    // With shrinking off the first size is taken whether or not the text fits.
    EXPECT_EQ(t->m_fontSize, 26);
    // A height of 90 asks for 2 * 90 - 2 = 178 down to 170, and each of these is cut to the font
    // set's 127.
    oruStaticText* tall = make({0, 20}, wxSize(100, 90), "Tall");
    compose(tall);
    EXPECT_EQ(tall->m_fontSize, 127);
    EXPECT_GT(brightest(*tall->m_image), 200);  // drawn
}

TEST_F(StaticTextFixture, PressAnnouncesTheAdditionalIdOnly)
{
    oruStaticText* none = make({0, 0}, wxSize(64, 14), "none");
    oruStaticText* zero = make({0, 20}, wxSize(64, 14), "zero");
    // Zero counts as no id, so this caption must stay as silent as the one that was never given an
    // id.
    zero->SetAdditionalID_int(0);
    oruStaticText* linked = make({0, 40}, wxSize(64, 14), "linked");
    linked->SetAdditionalID_int(4321);
    // Ids the resource system gives names are negative: a press announces them all the same,
    // given by name or by number.
    oruStaticText* named = make({0, 60}, wxSize(64, 14), "named");
    named->setAdditionalID("IDS_SOME_BUTTON");
    const int namedId = XRCID("IDS_SOME_BUTTON");
    // Were this id positive, the test would no longer cover negative ids.
    ASSERT_LT(namedId, 0);
    oruStaticText* numbered = make({0, 80}, wxSize(64, 14), "numbered");
    numbered->SetAdditionalID_int(XRCID("IDS_WXNO"));
    // The events go straight to each caption's handler, so the result does not depend on the
    // pointer or on what window is under it.
    for (oruStaticText* t : {none, zero, linked, named, numbered}) {
        wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
        t->GetEventHandler()->ProcessEvent(down);
        t->GetEventHandler()->ProcessEvent(up);
    }
    oruGuiTest::pump(30);
    // Comparing the whole list checks the order as well, and that the first two captions sent
    // nothing.
    EXPECT_EQ(events, (std::vector<int>{4321, namedId, XRCID("IDS_WXNO")}));
    linked->setAdditionalID("wxID_OK");  // a name replaces the number
    EXPECT_EQ(linked->m_additionalId, wxID_OK);
    // A number only fills an id that is not set yet, while a name replaces whatever is there.
    linked->SetAdditionalID_int(7);
    EXPECT_EQ(linked->m_additionalId, wxID_OK);
    // A name's id stays, negative or not; a later number changes nothing.
    linked->setAdditionalID("IDS_SOME_BUTTON");
    EXPECT_EQ(linked->m_additionalId, namedId);
    linked->SetAdditionalID_int(7);
    EXPECT_EQ(linked->m_additionalId, namedId);
}

TEST_F(StaticTextFixture, LeftAlignedHoveringFrameIsAsWideAsTheText)
{
    oruStaticText* t = make({10, 10}, wxSize(200, 14), "Hi");
    t->m_leftAligned = true;
    t->m_hoveringSquare = true;
    // Black, so that an inverted frame pixel reads 255 and an untouched one 0.
    t->SetBackgroundColour(wxColour(0, 0, 0));
    compose(t);
    // The pointer has to enter after the picture is composed, because the frame is checked on the
    // window itself, not in m_image.
    oruGuiTest::moveTo(t, wxPoint(2, 2));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return t->m_pointerInside; })) << "no pointer event reached the caption";
    t->Refresh();
    oruGuiTest::pump(80);
    auto shown = oruGuiTest::grabWindow(t);
    ASSERT_TRUE(shown);
    // The frame follows the text and not the 200-pixel control: a half width of 10 would give a
    // frame 18 wide with its right edge at x 17.
    const int frameWidth = t->m_textHalfWidth + 8;
    // Keeps the later probe at frameWidth + 20 inside the window.
    ASSERT_LT(frameWidth, 100);
    uint8_t r, g, b, a;
    shown->getPixel(0, 13, r, g, b, a);  // bottom-left corner: black inverted
    EXPECT_EQ(r, 255);
    const int right = frameWidth - 1;
    shown->getPixel(right, 13 - (13 % 2 ? 1 : 0), r, g, b, a);
    int whiteOnRightEdge = 0;
    for (int y = 2; y < 13; ++y) {
        shown->getPixel(right, y, r, g, b, a);
        // The comparison adds 1 or 0. More than three white pixels among the eleven rows 2 to 12
        // are enough.
        whiteOnRightEdge += r == 255;
    }
    EXPECT_GT(whiteOnRightEdge, 3);
    shown->getPixel(frameWidth + 20, 0, r, g, b, a);  // beyond the frame: background
    EXPECT_EQ(r, 0);
}

TEST_F(StaticTextFixture, DisabledCaptionFadesItsTextAndHslTintsAll)
{
    oruStaticText* t = make({0, 0}, wxSize(64, 14), "WWW");
    compose(t);
    const int enabled = brightest(*t->m_image);
    t->Disable();
    compose(t);
    const int disabled = brightest(*t->m_image);
    EXPECT_LT(disabled, enabled / 2);
    EXPECT_GT(disabled, 20);  // still there, over the unchanged background (20)
    t->Enable();
    t->setHSLModifiers("0 0 0.3");
    compose(t);
    uint8_t r, g, b, a;
    t->m_image->getPixel(63, 13, r, g, b, a);  // a background corner, lightened too
    EXPECT_GT(r, 20);
}

TEST_F(StaticTextFixture, ResourceHandler)
{
    // Declared before the resource that is built in it, so the folder is destroyed after it.
    oruTempDir dir("ostrana_text");
    const char* text = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_TEXTS">
    <object class="oruStaticText" name="IDS_BOTH">
      <size>64,14</size><SETLABEL>Amp</SETLABEL><setAdditionalID>wxID_OK</setAdditionalID>
      <SetAdditionalID_int>7</SetAdditionalID_int><oruToolTip>tip</oruToolTip>
    </object>
    <object class="oruStaticText" name="IDS_NUMBER"><SetAdditionalID_int>7</SetAdditionalID_int></object>
    <object class="oruStaticText" name="IDS_NAMED">
      <setAdditionalID>IDS_WXYES</setAdditionalID><SetAdditionalID_int>7</SetAdditionalID_int>
    </object>
  </object>
</resource>)";
    oruXrcTestResource xrc(dir.path(), text, {new oruStaticTextXmlHandler});
    // Loaded into the fixture's frame, so TearDown() destroys these captions too.
    wxPanel* loaded = xrc.panel(frame, "IDS_TEXTS");
    auto* both = xrc.find<oruStaticText>(loaded, "IDS_BOTH");
    auto* number = xrc.find<oruStaticText>(loaded, "IDS_NUMBER");
    ASSERT_TRUE(both && number);
    EXPECT_EQ(both->m_label, "Amp");
    EXPECT_TRUE(both->m_bitmapsLoaded);
    EXPECT_EQ(both->m_additionalId, wxID_OK);  // the name first, the number ignored
    EXPECT_EQ(both->m_tipFormat, "tip");
    // No name was given here, so the number fills the empty id.
    EXPECT_EQ(number->m_additionalId, 7);
    auto* named = xrc.find<oruStaticText>(loaded, "IDS_NAMED");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->m_additionalId, XRCID("IDS_WXYES"));  // negative, and it holds
    EXPECT_FALSE(number->m_bitmapsLoaded);  // no text: never drawn
}

}  // namespace
