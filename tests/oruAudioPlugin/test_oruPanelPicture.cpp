// A window's picture composed from its own bitmaps: the background, a skinned control at its
// place (not a hidden one), and the JPEG written at quality 99.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include "oruGuiTest.h"
#include "oruPanelPicture.h"
#include "oruSkinTestRoot.h"
#include "oruStaticBitmap.h"

namespace {

// Builds a small window tree with one visible and one hidden bitmap control, composes the panel's
// picture from a supplied background and the controls' own bitmaps, and reads single pixels to
// check placement, hiding and alpha. The same picture then goes to a JPEG in a temporary folder
// and is read back, where the dot's red may differ by at most 12.
TEST(PanelPicture, BackgroundAndControlsAtTheirPlaces)
{
    ORU_REQUIRE_DISPLAY();
    oruSkinTestRoot skin;
    skin.writeSolid("skins/dot.png", 10, 6, wxColour(250, 20, 20));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "picture", wxPoint(50, 50), wxSize(200, 100));
    auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(120, 40));
    new wxPanel(frame, wxID_ANY, wxPoint(130, 0), wxSize(20, 20));  // a sibling: the frame does not fill it
    auto* inner = new wxPanel(panel, wxID_ANY, wxPoint(20, 10), wxSize(60, 20));
    auto* dot = new oruStaticBitmap(inner, wxID_ANY, wxPoint(5, 4), wxSize(10, 6));
    ASSERT_TRUE(dot->setBitmapFile("skins/dot.png"));
    auto* hidden = new oruStaticBitmap(panel, wxID_ANY, wxPoint(100, 0), wxSize(10, 6));
    hidden->setBitmapFile("skins/dot.png");
    hidden->Hide();
    frame->Show();
    // The dot must have brought its bitmap up to date before the picture is composed, or there may
    // be no red to find.
    oruGuiTest::waitUntil([&] { return !dot->m_dirty; });
    oruBitmap background(120, 40);
    background.fillColour(oruColour(10, 200, 10), true);
    std::unique_ptr<oruBitmap> picture = oruComposeWindowPicture(
        panel, [&](wxWindow* w) { return w == panel ? &background : nullptr; });
    ASSERT_EQ(picture->GetWidth(), 120);
    ASSERT_EQ(picture->GetHeight(), 40);
    uint8_t r, g, b, a;
    picture->getPixel(25, 14, r, g, b, a);  // the dot: inner (20, 10) + (5, 4)
    EXPECT_GT(r, 200);
    EXPECT_LT(g, 60);
    EXPECT_EQ(a, 255);
    // Just left of the dot, just past its right edge (25 + 10 = 35), and inside the hidden control
    // at (100, 0), where the background must show through.
    for (wxPoint p : {wxPoint(24, 14), wxPoint(35, 14), wxPoint(105, 3)}) {
        picture->getPixel(p.x, p.y, r, g, b, a);
        EXPECT_LT(r, 60) << p.x;
        EXPECT_GT(g, 150) << p.x;
    }
    oruTempDir out("ostrana_picture");
    const wxString path = wxString::FromUTF8(out.path()) + "/full.jpg";
    ASSERT_TRUE(oruSavePicture(*picture, path));
    wxImage read(path);
    ASSERT_TRUE(read.IsOk());
    EXPECT_NEAR(read.GetRed(27, 16), 250, 12);  // quality 99 keeps the colour
    EXPECT_FALSE(oruSavePicture(*picture, wxString::FromUTF8(out.path()) + "/full.unknownext"));
    frame->Destroy();
    oruGuiTest::pump(20);
}

}  // namespace
