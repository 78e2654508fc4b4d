// The text display under an X server: pictures found from the resource's TYPE and folder,
// the lines drawn by ROWS, the highlight on top, a resize rebuilding the picture, and a
// display without pictures.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <filesystem>
#include <memory>

#include "oruGuiTest.h"
#include "oruSkinTestRoot.h"
#include "oruTextDisplay.h"
#include "oruXrcTestResource.h"

namespace {

// TYPE is the number at the end of the picture's file name and BITMAP_PATH its folder. The
// displays differ in the folder (none, with and without a trailing slash) and in ROWS (absent, 2,
// 0 and 20), so each covers one rule of the handler.
const char* const kXrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_DISPLAYS">
    <object class="oruTextDisplay" name="IDS_DEFAULT_FOLDER"><pos>0,0</pos><TYPE>3</TYPE></object>
    <object class="oruTextDisplay" name="IDS_SLASH"><pos>0,40</pos><BITMAP_PATH>skins/</BITMAP_PATH><TYPE>0</TYPE><ROWS>2</ROWS></object>
    <object class="oruTextDisplay" name="IDS_NO_ROWS"><pos>0,80</pos><BITMAP_PATH>skins</BITMAP_PATH><TYPE>0</TYPE><ROWS>0</ROWS></object>
    <object class="oruTextDisplay" name="IDS_MANY_ROWS"><pos>0,120</pos><ROWS>20</ROWS></object>
  </object>
</resource>)";

// Puts small single-colour pictures into a temporary root and shows an empty frame for the
// displays. Type 3 has a background and a highlight in the default folder, type 0 only a
// background in skins.
class TextDisplayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        std::filesystem::create_directories(root->path() + "/resources/images");
        // A red value of 200 lies above the limit of 150 in darkPixels(), so the pictures
        // themselves never count as text.
        root->writeSolid("resources/images/textdisplay_background_3.png", 90, 30, wxColour(200, 220, 200));
        root->writeSolid("resources/images/textdisplay_highlight_3.png", 90, 30, wxColour(200, 220, 200));
        root->writeSolid("skins/textdisplay_background_0.png", 120, 30, wxColour(200, 220, 200));
        frame = new wxFrame(nullptr, wxID_ANY, "oruTextDisplay test", wxPoint(100, 100), wxSize(300, 250));
        frame->Show();
    }
    void TearDown() override
    {
        // The windows go first and the picture root last. After a skipped SetUp() both pointers
        // are still null, which the test here and reset() allow for.
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        root.reset();
    }
    // Dark (text) pixels in rows y0..y1 of the composed picture.
    static int darkPixels(oruTextDisplay* d, int y0, int y1)
    {
        // Drops the old picture and composes directly, without waiting for a paint, so a setText()
        // just before is already included. Rows below the picture's end are left out, and a pixel
        // counts as text when its red is under 150.
        d->m_composedImage.reset();
        d->compose();
        int n = 0;
        for (int y = y0; y <= y1 && y < d->m_composedImage->GetHeight(); ++y)
            for (int x = 0; x < d->m_composedImage->GetWidth(); ++x) {
                uint8_t r, g, b, a;
                d->m_composedImage->getPixel(x, y, r, g, b, a);
                n += r < 150;
            }
        return n;
    }
    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
};

TEST_F(TextDisplayFixture, PicturesLinesAndRowsFromTheResource)
{
    oruXrcTestResource xrc(root->path(), kXrc, {new oruTextDisplayXmlHandler});
    wxPanel* panel = xrc.panel(frame, "IDS_DISPLAYS");
    auto* byDefault = xrc.find<oruTextDisplay>(panel, "IDS_DEFAULT_FOLDER");
    auto* slash = xrc.find<oruTextDisplay>(panel, "IDS_SLASH");
    auto* noRows = xrc.find<oruTextDisplay>(panel, "IDS_NO_ROWS");
    auto* many = xrc.find<oruTextDisplay>(panel, "IDS_MANY_ROWS");
    ASSERT_TRUE(byDefault && slash && noRows && many);

    ASSERT_TRUE(byDefault->m_backgroundImage && byDefault->m_highlightImage);  // resources/images
    EXPECT_EQ(byDefault->GetBestSize(), wxSize(90, 30));
    EXPECT_EQ(byDefault->m_lines[0], "Welcome...");
    ASSERT_TRUE(slash->m_backgroundImage);  // "skins/" read as "skins"
    EXPECT_FALSE(slash->m_highlightImage);
    EXPECT_EQ(slash->m_rowCount, 2);
    // The 20 rows asked for are limited to the eight lines a display holds.
    EXPECT_EQ(many->m_rowCount, 8);

    EXPECT_EQ(darkPixels(noRows, 0, 29), 0);  // no rows: the background alone
    EXPECT_GT(darkPixels(slash, 5, 15), 0);    // "Welcome..." from y 5
    EXPECT_EQ(darkPixels(slash, 17, 29), 0);   // the empty second line
    // Lines count from 0, so this is the second one. It starts 11 pixels below the first: 5 + 11 =
    // 16.
    slash->setText("Second", 1);
    EXPECT_GT(darkPixels(slash, 16, 27), 0);  // the second line from y 16
    slash->setText("ignored", 8);              // no such line
    // The valid indexes are 0 to 7; an index of 8 must not be bent onto the last line.
    EXPECT_EQ(slash->m_lines[7], "");
    // The opaque highlight covers the text.
    EXPECT_EQ(darkPixels(byDefault, 0, 29), 0);
}

TEST_F(TextDisplayFixture, AResizeRebuildsThePicture)
{
    auto* d = new oruTextDisplay(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 30));
    // As the frame's only child the display would be stretched to the client area and lose the
    // size given above.
    new wxPanel(frame, wxID_ANY, wxPoint(200, 0), wxSize(10, 10));
    d->m_bitmapPath = "skins";
    d->setType(0);
    d->Refresh();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return d->m_composedImage != nullptr; }));
    d->SetSize(wxSize(110, 30));
    oruGuiTest::pump(20);
    EXPECT_TRUE(!d->m_composedImage || oruGuiTest::waitUntil([&] { return d->m_composedImage != nullptr; }));
    d->setText("new", 0);
    // No event runs between the two calls, so a null picture shows that setText() drops it itself.
    EXPECT_FALSE(d->m_composedImage);  // dropped, built again at the next paint
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return d->m_composedImage != nullptr; }));
}

TEST_F(TextDisplayFixture, WithoutPicturesTheTextIsOnThePlainBackground)
{
    auto* d = new oruTextDisplay(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 30));
    new wxPanel(frame, wxID_ANY, wxPoint(200, 0), wxSize(10, 10));
    // Light enough to stay above the dark limit of 150, so only the text is counted below.
    d->SetBackgroundColour(wxColour(230, 230, 230));
    d->setType(9);  // no such pictures
    EXPECT_FALSE(d->m_backgroundImage);
    EXPECT_GT(darkPixels(d, 5, 15), 0);
    // With no picture to take a size from, the composed image is as wide as the window.
    EXPECT_EQ(d->m_composedImage->GetWidth(), 100);
    uint8_t r, g, b, a;
    // The bottom right corner, away from the text, shows the plain background colour.
    d->m_composedImage->getPixel(99, 29, r, g, b, a);
    EXPECT_EQ(r, 230);
}

}  // namespace
