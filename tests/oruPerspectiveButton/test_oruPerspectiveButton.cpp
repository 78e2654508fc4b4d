// The perspective button under an X server: quarter-size thumbnails, the strip frame chosen by
// the button's place in its parent, and the resource handler's ShapeID.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <memory>

#include "oruGuiTest.h"
#include "oruPerspectiveButton.h"
#include "oruSkinTestRoot.h"
#include "oruXrcTestResource.h"

namespace {

class PerspectiveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        // Ten 40 × 40 frames; frame k is red 20·k.
        root->writePng("skins/filmstrip_100.png", 40, 400, [](int, int y) { return wxColour(20 * (y / 40), 0, 0); });
        frame = new wxFrame(nullptr, wxID_ANY, "oruPerspectiveButton test", wxPoint(100, 100), wxSize(500, 300));
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
        new wxPanel(frame, wxID_ANY, wxPoint(400, 0), wxSize(100, 300));  // so the frame doesn't fit the panel to itself
        frame->Show();
        oruGuiTest::waitUntil([&] { return panel->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        root.reset();
    }
    // A button without faces (1 × 1), so its one pixel is the strip's blend.
    oruPerspectiveButton* make(int x, int type)
    {
        auto* b = new oruPerspectiveButton(panel, wxID_ANY, wxPoint(x, 10), wxSize(1, 1));
        b->ShapeID = 100;
        b->setSkinDir("skins");
        b->setType(type);
        return b;
    }
    int shownRed(oruPerspectiveButton* b, int x = 0, int y = 0)
    {
        b->m_dirty = true;
        b->Refresh();
        oruGuiTest::waitUntil([&] { return !b->m_dirty; }, 1000);
        uint8_t r, g, bl, a;
        b->m_image->getPixel(x, y, r, g, bl, a);
        return r;
    }
    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
};

TEST_F(PerspectiveFixture, StripFrameFollowsThePlaceInTheParent)
{
    struct Case {
        int x;
        bool on;
        int red;
    } cases[] = {
        {250, false, 50},   // x/P 0.625: frames 2 and 3 half and half
        {250, true, 150},   // frames 7 and 8
        {200, false, 40},   // 0.5: frame 2 alone
        {0, false, 0},      // frame 0
        {0, true, 100},     // frame 5
        {399, true, 179},   // nearly the right edge: frame 8 with a little of 9
    };
    for (const Case& c : cases) {
        oruPerspectiveButton* b = make(c.x, 2);
        b->setState(c.on, false);
        EXPECT_NEAR(shownRed(b), c.red, 1) << "x " << c.x << (c.on ? " on" : " off");
        EXPECT_TRUE(b->m_strip) << c.x;
        b->Destroy();
    }
}

TEST_F(PerspectiveFixture, WithoutShapeNoStripIsLookedFor)
{
    oruPerspectiveButton* b = make(0, 2);
    b->ShapeID = -1;
    shownRed(b);
    EXPECT_FALSE(b->m_strip);
}

TEST_F(PerspectiveFixture, QuarterSizeThumbnails)
{
    root->writeSolid("skins/perspectivebutton_on_4.png", 128, 96, wxColour(255, 0, 0));
    root->writeSolid("skins/perspectivebutton_off_4.png", 128, 96, wxColour(128, 0, 0));
    oruPerspectiveButton* b = make(100, 4);
    EXPECT_EQ(b->m_width, 32);
    EXPECT_EQ(b->m_height, 24);
    b->SetSize(b->GetBestSize());
    shownRed(b);
    ASSERT_TRUE(b->m_onThumb && b->m_offThumb);
    EXPECT_EQ(b->m_onThumb->GetWidth(), 32);
    EXPECT_EQ(b->m_onThumb->GetHeight(), 24);
    EXPECT_EQ(b->m_offThumb->GetWidth(), 32);
    EXPECT_EQ(shownRed(b), 128);  // the off face covers the strip
    b->setState(true, false);
    // x/P 0.25: the pressed face moved 0.6 · 32 · 0.25 = 4.8 → 4 pixels right before the
    // reduction, so the thumbnail's first column shows the strip (frame 6 at pos 1: red 120).
    EXPECT_EQ(shownRed(b, 16, 12), 255);
    EXPECT_NEAR(shownRed(b, 0, 12), 120, 1);
}

TEST_F(PerspectiveFixture, ResourceHandlerReadsShapeId)
{
    const char* xrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_P">
    <object class="oruPerspectiveButton" name="IDS_WITH">
      <BITMAP_PATH>skins</BITMAP_PATH><Type>2</Type><Group>3</Group><STICKY>0</STICKY><ShapeID>100</ShapeID>
    </object>
    <object class="oruPerspectiveButton" name="IDS_WITHOUT"><BITMAP_PATH>skins</BITMAP_PATH><Type>2</Type></object>
  </object>
</resource>)";
    oruXrcTestResource resource(root->path(), xrc, {new oruPerspectiveButtonXmlHandler});
    wxPanel* loaded = resource.panel(frame, "IDS_P");
    ASSERT_NE(loaded, nullptr);
    auto* with = resource.find<oruPerspectiveButton>(loaded, "IDS_WITH");
    auto* without = resource.find<oruPerspectiveButton>(loaded, "IDS_WITHOUT");
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->ShapeID, 100);
    EXPECT_EQ(with->Group, 3);
    EXPECT_FALSE(with->STICKY);
    EXPECT_EQ(without->ShapeID, -1);
    EXPECT_TRUE(without->STICKY);
}

}  // namespace
