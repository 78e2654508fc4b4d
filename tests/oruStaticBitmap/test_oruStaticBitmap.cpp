// The static picture under an X server: loading relative to the data root, keeping the held
// picture, the missing-file answer that lets a caller fall back, type changes, HSL applied in
// place, and the resource handler.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <memory>

#include "oruGuiTest.h"
#include "oruSkinTestRoot.h"
#include "oruStaticBitmap.h"
#include "oruXrcTestResource.h"

namespace {

// Loads solid pictures of different sizes into a static bitmap control and checks which one it
// holds afterwards. The fixture writes a grey picture 40 wide and a blue one 20 wide into a
// temporary data root, so the width alone tells them apart. File names are given relative to that
// root. A held picture blocks further loading until it is released, and colour changes work on the
// held pixels, so the order of calls decides the result.
class StaticBitmapFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        root->writeSolid("skins/tweak_input.png", 40, 30, wxColour(100, 100, 100));
        root->writeSolid("skins/no_logo.png", 20, 10, wxColour(0, 0, 200));
        frame = new wxFrame(nullptr, wxID_ANY, "oruStaticBitmap test", wxPoint(100, 100), wxSize(300, 200));
        frame->Show();
    }
    void TearDown() override
    {
        // The frame goes first and its deletion is pumped through, then the directory with the
        // pictures is removed.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        root.reset();
    }
    static uint8_t red(const oruStaticBitmap* b)
    {
        // Needs a held picture, which callers assert beforehand. In a solid picture one pixel
        // stands for all of them.
        uint8_t r, g, bl, a;
        b->m_picture->getPixel(5, 5, r, g, bl, a);
        return r;
    }
    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
};

TEST_F(StaticBitmapFixture, LoadsRelativeToTheDataRootAndKeepsWhatItHolds)
{
    auto* b = new oruStaticBitmap(frame, wxID_ANY);
    EXPECT_TRUE(b->setBitmapFile("skins/tweak_input.png"));
    ASSERT_TRUE(b->m_picture);
    EXPECT_EQ(b->GetBestSize(), wxSize(40, 30));
    // True means that a picture is held, not that this file was loaded.
    EXPECT_TRUE(b->setBitmapFile("skins/no_logo.png"));  // held: still the first picture
    EXPECT_EQ(b->m_picture->GetWidth(), 40);
    // Without the release the next call would keep the 40 wide picture again.
    b->releaseBitmap();
    EXPECT_TRUE(b->setBitmapFile("skins/no_logo.png"));
    EXPECT_EQ(b->m_picture->GetWidth(), 20);
    b->setType(5);  // any non-negative type reloads the same file
    ASSERT_TRUE(b->m_picture);
    EXPECT_EQ(b->m_picture->GetWidth(), 20);
    // A negative type drops the picture, while the file set before brings it back for any other
    // type.
    b->setType(-1);
    EXPECT_FALSE(b->m_picture);
}

TEST_F(StaticBitmapFixture, AMissingFileAnswersFalseSoTheCallerCanFallBack)
{
    auto* b = new oruStaticBitmap(frame, wxID_ANY);
    EXPECT_FALSE(b->setBitmapFile("skins/logo_of_nothing.jpg"));
    EXPECT_FALSE(b->m_picture);  // nothing held, nothing shown
    // The failed attempt leaves the control empty and ready, so a caller can try the next file
    // without releasing anything.
    EXPECT_TRUE(b->setBitmapFile("skins/no_logo.png"));
    ASSERT_TRUE(b->m_picture);
    EXPECT_EQ(b->m_picture->GetWidth(), 20);
}

TEST_F(StaticBitmapFixture, HslModifiersGivenTwiceApplyTwice)
{
    auto* b = new oruStaticBitmap(frame, wxID_ANY);
    ASSERT_TRUE(b->setBitmapFile("skins/tweak_input.png"));
    const int grey = red(b);
    // The change is added to the pixels as they are now, not to the loaded original. Repeating the
    // same string therefore lightens the picture a second time.
    b->setHSLModifiers("0 0 0.1");
    const int once = red(b);
    b->setHSLModifiers("0 0 0.1");
    const int twice = red(b);
    EXPECT_GT(once, grey);
    EXPECT_GT(twice, once);
}

TEST_F(StaticBitmapFixture, ResourceHandler)
{
    const char* text = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_PICTURES">
    <object class="oruStaticBitmap" name="IDS_PICTURE">
      <oruToolTip>input</oruToolTip><BitmapFile>skins/tweak_input.png</BitmapFile><HSL_MODIFIERS>0 0 0.1</HSL_MODIFIERS>
    </object>
    <object class="oruStaticBitmap" name="IDS_EMPTY"/>
  </object>
</resource>)";
    // The first entry has all its properties, the second has none and must still be created, just
    // without a picture.
    oruXrcTestResource xrc(root->path(), text, {new oruStaticBitmapXmlHandler});
    wxPanel* panel = xrc.panel(frame, "IDS_PICTURES");
    auto* picture = xrc.find<oruStaticBitmap>(panel, "IDS_PICTURE");
    auto* empty = xrc.find<oruStaticBitmap>(panel, "IDS_EMPTY");
    ASSERT_TRUE(picture && empty);
    EXPECT_EQ(picture->m_tipFormat, "input");
    ASSERT_TRUE(picture->m_picture);
    EXPECT_EQ(picture->m_picture->GetWidth(), 40);
    // The file holds grey 100. A higher red means the modifiers were applied once the picture was
    // there, since they need pixels to work on.
    EXPECT_GT(red(picture), 100);  // lightened after loading
    EXPECT_FALSE(empty->m_picture);
}

}  // namespace
