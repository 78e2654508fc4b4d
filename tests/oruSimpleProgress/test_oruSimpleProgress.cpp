// The progress bar under an X server: created from the skin's resource, its pictures and
// orientation, the value shown, a reversed range and a disabled bar.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>

#include "oruGuiTest.h"
#include "oruSimpleProgress.h"
#include "oruSkinTestRoot.h"
#include "oruXrcTestResource.h"

namespace {

// Loads three progress bars from this resource text, and builds a fourth in code, to check what
// they compose in a real window. The fixture writes solid minimum and maximum pictures for types 0
// and 1 into a temporary skin root, and redAt forces a repaint and reads one pixel of the bar's
// composed image. Red 200 means the maximum picture, 0 the minimum picture. The skin path is given
// with and without its closing slash, and IDS_REVERSED leaves out fMax so that its lower bound 5
// meets the default upper bound.
const char* const kXrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_BARS">
    <object class="oruSimpleProgress" name="IDS_H">
      <pos>10,10</pos><size>100,10</size><fMin>0</fMin><fMax>1</fMax><fValue>0.375</fValue>
      <BITMAP_PATH>skins/</BITMAP_PATH><Type>0</Type><oruToolTip>%.0f</oruToolTip>
    </object>
    <object class="oruSimpleProgress" name="IDS_REVERSED">
      <pos>10,40</pos><size>100,10</size><fMin>5</fMin><BITMAP_PATH>skins</BITMAP_PATH><Type>0</Type>
    </object>
    <object class="oruSimpleProgress" name="IDS_V">
      <pos>150,10</pos><size>10,100</size><fMin>0</fMin><fMax>1</fMax><fValue>0.25</fValue><BITMAP_PATH>skins</BITMAP_PATH><Type>1</Type>
    </object>
  </object>
</resource>)";

class ProgressFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        root->writeSolid("skins/progress_min_0.png", 100, 10, wxColour(0, 0, 100));
        root->writeSolid("skins/progress_max_0.png", 100, 10, wxColour(200, 0, 0));
        root->writeSolid("skins/progress_min_1.png", 10, 100, wxColour(0, 0, 100));
        root->writeSolid("skins/progress_max_1.png", 10, 100, wxColour(200, 0, 0));
        frame = new wxFrame(nullptr, wxID_ANY, "oruSimpleProgress test", wxPoint(100, 100), wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override
    {
        // The frame is still null if SetUp ended early. Destroy only schedules a frame for
        // deletion, so events are pumped before the skin root is removed.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        root.reset();
    }
    // Marks the bar dirty and waits for the paint handler to clear the flag, so the pixel belongs
    // to the current value and state. It reads the composed image and not the screen; -1 can't be
    // mistaken for a colour.
    static int redAt(oruSimpleProgress* bar, int x, int y)
    {
        bar->m_dirty = true;
        bar->Refresh();
        oruGuiTest::waitUntil([&] { return !bar->m_dirty; }, 1000);
        if (!bar->m_image) return -1;  // never composed
        uint8_t r, g, b, a;
        bar->m_image->getPixel(x, y, r, g, b, a);
        return r;
    }
    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
};

TEST_F(ProgressFixture, BarsFromTheSkinShowTheirValue)
{
    oruXrcTestResource xrc(root->path(), kXrc, {new oruSimpleProgressXmlHandler});
    wxPanel* panel = xrc.panel(frame, "IDS_BARS");
    ASSERT_NE(panel, nullptr);
    auto* h = xrc.find<oruSimpleProgress>(panel, "IDS_H");
    auto* reversed = xrc.find<oruSimpleProgress>(panel, "IDS_REVERSED");
    auto* v = xrc.find<oruSimpleProgress>(panel, "IDS_V");
    ASSERT_TRUE(h && reversed && v);
    panel->SetSize(frame->GetClientSize());  // loaded after the frame was laid out
    EXPECT_EQ(h->m_length, 100);
    EXPECT_FALSE(h->m_vertical);
    EXPECT_TRUE(v->m_vertical);
    EXPECT_EQ(h->m_tipFormat, "%.0f");
    EXPECT_EQ(h->GetBestSize(), wxSize(100, 10));
    // A window that is not on screen gets no paint event, and redAt depends on one.
    oruGuiTest::waitUntil([&] { return h->IsShownOnScreen(); });

    EXPECT_EQ(redAt(h, 35, 5), 200);  // maximum picture left of the boundary
    EXPECT_EQ(redAt(h, 36, 5), 100);  // the mixed column
    EXPECT_EQ(redAt(h, 37, 5), 0);
    // 0.25 on 100 rows puts the vertical boundary at 100 · (1 − 0.25) = 75, so row 74 is the last
    // of the maximum picture.
    EXPECT_EQ(redAt(v, 5, 74), 200);  // the top 75 rows
    EXPECT_EQ(redAt(v, 5, 75), 0);
    h->setValue(1.0f);
    EXPECT_EQ(redAt(h, 99, 5), 200);
    // fMin 5 over the default upper bound 1: the minimum picture comes first.
    EXPECT_EQ(redAt(reversed, 0, 5), 0);
}

TEST_F(ProgressFixture, DisabledBarIsAThirdOverItsBackground)
{
    auto* bar = new oruSimpleProgress(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 10));
    // A wxFrame stretches its only child over the client area; a second child turns that off.
    new wxPanel(frame, wxID_ANY, wxPoint(150, 0), wxSize(10, 10));  // keeps the bar at its size
    bar->SetBackgroundColour(wxColour(0, 90, 0));
    bar->setRange(0.0f, 1.0f);
    bar->setValue(1.0f);
    bar->setSkinDir("skins");
    bar->setType(0);
    oruGuiTest::waitUntil([&] { return bar->IsShownOnScreen(); });
    // The enabled bar gives the full 200, which shows that the lower red further down comes from
    // disabling it.
    EXPECT_EQ(redAt(bar, 50, 5), 200);
    bar->Disable();
    // Red: 200 · 0.33 (the bar) + 0 · 0.67; green: the background's 90 at 0.67.
    uint8_t r, g, b, a;
    // Called for its repaint alone: the image has to be composed again after Disable before its
    // pixel is read.
    redAt(bar, 50, 5);
    bar->m_image->getPixel(50, 5, r, g, b, a);
    EXPECT_NEAR(r, 66, 2);
    EXPECT_NEAR(g, 60, 2);
}

}  // namespace
