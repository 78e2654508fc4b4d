// The GUI test harness itself: asserts fail the test, nested dialogs are answered, providers
// drive a control, and the owner-background and text drawing of the base show up in pixels.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>

#include "oruGuiTest.h"
#include "oruMemoryDC.h"
#include "oruTestControl.h"
#include "oruUiProviders.h"

namespace {

// Provokes a wx assert, opens modal dialogs and draws through a control in a visible frame, then
// checks the failures, return codes and pixels that come back. The dialog test works on state
// shared through oruGuiTest, so it sets that state first. Redrawing is not immediate: a test asks
// for a refresh and waits for the dirty flag to clear before it reads the image.
TEST(oruGuiHarness, AWxAssertFailsTheTest)
{
    ORU_REQUIRE_DISPLAY();
    // Passes only if the statement produces exactly one non-fatal failure containing this text, so
    // a swallowed assert would fail the test.
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("harness probe"), "harness probe");
}

TEST(oruGuiHarness, NestedDialogsAreAnsweredFromTheScript)
{
    ORU_REQUIRE_DISPLAY();
    oruGuiTest::dialogsShown = 0;
    // One answer for two dialogs: the first uses it up, and the second shows what an empty script
    // returns.
    oruGuiTest::dialogAnswers = {wxID_YES};
    wxMessageDialog first(nullptr, "first?", "t", wxYES_NO);
    EXPECT_EQ(first.ShowModal(), wxID_YES);
    wxMessageDialog second(nullptr, "second?", "t", wxYES_NO);
    EXPECT_EQ(second.ShowModal(), wxID_CANCEL);  // nothing scripted
    EXPECT_EQ(oruGuiTest::dialogsShown, 2);
}

class BaseDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "drawing", wxPoint(100, 100), wxSize(300, 200));
        panel = new wxPanel(frame);
        control = new oruTestControl(panel, wxPoint(20, 30), wxSize(16, 8));
        frame->Show();
        oruGuiTest::waitUntil([&] { return control->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(10);
    }
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    oruTestControl* control = nullptr;
    oruGuiTest::ProviderGuard providers;
};

TEST_F(BaseDrawing, CtrlFromTheKeyProviderSwitchesIntegerMode)
{
    control->setRange(0.0f, 3.0f);
    EXPECT_FALSE(control->isIntegerMode());
    oruUiProviders::current().keyHeld = [](wxKeyCode key) { return key == WXK_CONTROL; };
    EXPECT_TRUE(control->isIntegerMode());
    // In integer mode the far end of the range 0 to 3 maps to 4, one past the maximum.
    EXPECT_FLOAT_EQ(control->positionToValue(1.0f), 4.0f);
}

TEST_F(BaseDrawing, TheOwnersBackgroundUnderTheControlIsTheComposedBackground)
{
    auto owner = boost::shared_ptr<oruBitmap>(new oruBitmap(100, 100));
    // Red holds the column and green the row, so a pixel read back tells which owner pixel it came
    // from.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) owner->setPixel(x, y, uint8_t(x), uint8_t(y), 7, 255);
    control->m_ownerBackground = &owner;
    control->refreshControl(true);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return control->m_image && !control->m_dirty; }));
    uint8_t r, g, b, a;
    // The control sits at (20, 30), so its pixel (0, 5) lies over the owner's pixel (20, 35).
    control->m_image->getPixel(0, 5, r, g, b, a);  // below the test pattern's diagonal
    EXPECT_EQ(r, 20);
    EXPECT_EQ(g, 35);
    EXPECT_EQ(b, 7);
    // Past the owner's right edge the copy is all or nothing: the old pixels stay.
    control->Move(95, 30);
    control->refreshControl(true);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !control->m_dirty; }));
    control->m_image->getPixel(0, 5, r, g, b, a);
    // At x = 95 a control 16 wide needs columns up to 110, but the owner ends at 99. A partial
    // copy would have put 95 here.
    EXPECT_EQ(r, 20);
}

TEST_F(BaseDrawing, MultilineTextIsDrawnLineByLineAsPlainText)
{
    oruBitmap page(120, 40);
    page.fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    oruBitmap single(120, 40);
    single.fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    {
        // Both DCs end with this block, so neither bitmap is still selected when its pixels are
        // read.
        oruMemoryDC dc;
        ASSERT_TRUE(dc.selectBitmap(&page));
        dc.SetFont(control->m_fonts->getFont(10, false));
        oruControl::drawMultilineText(dc, wxString::FromUTF8("\xC2\xA4knob\xC2\xA4\nMM"), 2, 2, 20);
        oruMemoryDC one;
        ASSERT_TRUE(one.selectBitmap(&single));
        one.SetFont(control->m_fonts->getFont(10, false));
        oruControl::drawMultilineText(one, wxString::FromUTF8("\xC2\xA4knob\xC2\xA4"), 2, 2, 20);
    }
    auto inkRows = [](const oruBitmap& bm, int y0, int y1) {
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < bm.GetWidth(); ++x) {
                uint8_t r, g, b, a;
                bm.getPixel(x, y, r, g, b, a);
                // Adds one for each pixel whose red is clearly below white, so faint smoothing at
                // the glyph edges is not counted.
                ink += r < 240;
            }
        return ink;
    };
    EXPECT_GT(inkRows(page, 2, 20), 10);   // the first line, its markers drawn as text
    EXPECT_GT(inkRows(page, 22, 40), 10);  // the second, one step lower
    // Equal ink in the first band shows that the second line adds nothing above its own start at
    // row 22.
    EXPECT_EQ(inkRows(page, 2, 20), inkRows(single, 2, 20));
}

}  // namespace
