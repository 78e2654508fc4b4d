// Bitmap text, fonts and the memory device context under an X server.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "oruBitmap.h"
#include "oruBitmapGui.h"
#include "oruFontBunch.h"
#include "oruGlyphAtlas.h"
#include "oruGuiTest.h"
#include "oruMemoryDC.h"

namespace {

TEST(oruBitmapText, WidthEqualsTheAdvanceOfDrawing)
{
    ORU_REQUIRE_DISPLAY();
    oruBitmap b(300, 30);
    b.fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    b.fontSize = 14;
    const wxString text = "Gain 7.5 dB";
    int width = -1, height = -1;
    b.getTextWidth(text, &width, &height);
    EXPECT_EQ(height, 14);
    ASSERT_GT(width, 20);
    // The advance: drawing the text and then one glyph after it at x + width leaves the
    // same ink as drawing text + glyph in one go.
    oruBitmap one(300, 30), two(300, 30);
    for (oruBitmap* p : {&one, &two}) p->fontSize = 14;
    one.drawText(text + "W", 2, 2, 1.0f);
    two.drawText(text, 2, 2, 1.0f);
    two.drawText("W", 2 + width, 2, 1.0f);
    int differing = 0, ink = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x) {
            uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
            one.getPixel(x, y, r1, g1, b1, a1);
            two.getPixel(x, y, r2, g2, b2, a2);
            differing += a1 != a2;
            ink += a1 != 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(ink, 30);
    int emptyWidth = -1;
    b.getTextWidth("", &emptyWidth, nullptr);
    EXPECT_EQ(emptyWidth, 0);
}

TEST(oruBitmapText, HighBytesHaveGlyphsAndOtherCodePointsAreQuestionMarks)
{
    ORU_REQUIRE_DISPLAY();
    oruBitmap b(10, 10);
    b.fontSize = 12;
    int w = 0, q = 0, euro = 0;
    for (int c = 0xC0; c <= 0xFF; ++c) {
        b.getTextWidth(wxString(wxUniChar(c)), &w, nullptr);
        EXPECT_GT(w, 0) << c;
    }
    b.getTextWidth("?", &q, nullptr);
    b.getTextWidth(wxString::FromUTF8("\xE2\x82\xAC"), &euro, nullptr);  // U+20AC
    EXPECT_EQ(euro, q);
}

TEST(oruBitmapText, SizesAreClampedAndNonPositiveSizesDrawNothing)
{
    ORU_REQUIRE_DISPLAY();
    const oruGlyphAtlas* big = oruGetGlyphAtlas(200, false);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size, 127);
    EXPECT_TRUE(big->atlas->IsOk());
    EXPECT_EQ(oruGetGlyphAtlas(0, false), nullptr);
    EXPECT_EQ(oruGetGlyphAtlas(-5, true), nullptr);
    EXPECT_EQ(oruGetGlyphAtlas(12, false), oruGetGlyphAtlas(12, false));
    EXPECT_NE(oruGetGlyphAtlas(12, false), oruGetGlyphAtlas(12, true));
    oruBitmap b(20, 20);
    b.fontSize = -3;
    int w = 7;
    b.getTextWidth("abc", &w, nullptr);
    EXPECT_EQ(w, 0);
    b.drawText("abc", 0, 0, 1.0f);  // nothing to draw with
    uint8_t r, g, bl, a;
    b.getPixel(1, 1, r, g, bl, a);
    EXPECT_EQ(a, 0);
}

// The atlas laid out with the font's own text layouts, here or on a thread of its own, is the
// one the GUI library's text calls make glyph by glyph: the same places and widths, the same
// coverage in every pixel.
TEST(oruGlyphAtlasBuild, LayoutsHereOrAsideMakeTheAtlasOfTheLibrarysTextCalls)
{
    ORU_REQUIRE_DISPLAY();
    struct Case {
        const char* face;
        int size;
        bool bold;
    };
    const Case cases[] = {{"", 11, false}, {"", 12, false}, {"", 14, true}, {"", 9, true},
                          {"", 40, false}, {"DejaVu Sans", 13, false}, {"DejaVu Serif", 17, true}};
    using Builder = std::unique_ptr<oruBitmap> (*)(oruGlyphAtlas&, oruFontBunch&, int, bool);
    const std::pair<const char*, Builder> builders[] = {{"here", &oruBuildGlyphAtlas}, {"aside", &oruBuildGlyphAtlasAside}};
    for (const Case& c : cases)
        for (const auto& [where, build] : builders) {
            SCOPED_TRACE(testing::Message() << where << ", face '" << c.face << "' size " << c.size << (c.bold ? " bold" : ""));
            oruFontBunch fonts{wxString(c.face)};
            oruGlyphAtlas fast, reference;
            const std::unique_ptr<oruBitmap> a = build(fast, fonts, c.size, c.bold);
            const std::unique_ptr<oruBitmap> b = oruBuildGlyphAtlasOneByOne(reference, fonts, c.size, c.bold);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(fast.size, reference.size);
            EXPECT_EQ(fast.bold, reference.bold);
            EXPECT_EQ(fast.atlas, a.get());
            ASSERT_EQ(a->GetWidth(), b->GetWidth());
            ASSERT_EQ(a->GetHeight(), b->GetHeight());
            int placesDiffering = 0;
            for (int g = 0; g < 256; ++g)
                placesDiffering += fast.glyphs[g].x != reference.glyphs[g].x || fast.glyphs[g].width != reference.glyphs[g].width;
            EXPECT_EQ(placesDiffering, 0);
            int differing = 0, ink = 0;
            for (int y = 0; y < a->GetHeight(); ++y)
                for (int x = 0; x < a->GetWidth(); ++x) {
                    uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
                    a->getPixel(x, y, r1, g1, b1, a1);
                    b->getPixel(x, y, r2, g2, b2, a2);
                    differing += a1 != a2 || r1 != r2 || g1 != g2 || b1 != b2;
                    ink += a1 != 0;
                }
            EXPECT_EQ(differing, 0);
            EXPECT_GT(ink, 20 * c.size);  // the glyphs were drawn
        }
}

// Atlases prepared ahead are the ones asked for later: one per size and weight, with the
// library's ink, whether the thread has finished or is waited for.
TEST(oruGlyphAtlasBuild, PreparedAtlasesAreTakenOverOnce)
{
    ORU_REQUIRE_DISPLAY();
    oruPrepareGlyphAtlases({{23, false}, {23, true}, {23, false}, {0, false}});
    oruPrepareGlyphAtlases({{23, true}});  // under way: not started again
    const oruGlyphAtlas* plain = oruGetGlyphAtlas(23, false);  // waits for its thread
    oruFinishGlyphAtlases();
    const oruGlyphAtlas* bold = oruGetGlyphAtlas(23, true);
    ASSERT_TRUE(plain && bold);
    EXPECT_NE(plain, bold);
    EXPECT_EQ(plain, oruGetGlyphAtlas(23, false));
    EXPECT_EQ(plain->size, 23);
    EXPECT_FALSE(plain->bold);
    EXPECT_TRUE(bold->bold);
    oruFontBunch fonts;
    oruGlyphAtlas reference;
    const std::unique_ptr<oruBitmap> b = oruBuildGlyphAtlasOneByOne(reference, fonts, 23, true);
    ASSERT_TRUE(b);
    ASSERT_EQ(bold->atlas->GetWidth(), b->GetWidth());
    int differing = 0;
    for (int y = 0; y < b->GetHeight(); ++y)
        for (int x = 0; x < b->GetWidth(); ++x) {
            uint8_t r1, g1, b1, a1, r2, g2, b2, a2;
            bold->atlas->getPixel(x, y, r1, g1, b1, a1);
            b->getPixel(x, y, r2, g2, b2, a2);
            differing += a1 != a2;
        }
    EXPECT_EQ(differing, 0);
    oruPrepareGlyphAtlases({{23, false}});  // made already: nothing under way
    EXPECT_EQ(plain, oruGetGlyphAtlas(23, false));
}

TEST(oruFontBunch, UnknownFaceFallsBackAndSizesAreClamped)
{
    ORU_REQUIRE_DISPLAY();
    oruFontBunch fonts("No Such Face Ostrana");
    EXPECT_NE(fonts.faceName(), "No Such Face Ostrana");
    const wxFont& a = fonts.getFont(11, true);
    EXPECT_EQ(&a, &fonts.getFont(11, true));
    EXPECT_EQ(&fonts.getFont(200, false), &fonts.getFont(127, false));
    EXPECT_FALSE(fonts.getFont(0, false).IsOk());
    EXPECT_FALSE(fonts.getFont(-4, true).IsOk());
    oruFontBunch dejavu("DejaVu Sans");
    EXPECT_EQ(dejavu.faceName(), "DejaVu Sans");  // fonts-dejavu-core is installed for the tests
    const wxFont* before = &dejavu.getFont(12, false);
    dejavu.setFaceName("DejaVu Sans");  // the same face: the fonts stay
    EXPECT_EQ(before, &dejavu.getFont(12, false));

    // Bunches share what a face comes to and its fonts; a face change takes the other face's.
    oruFontBunch again("No Such Face Ostrana");
    EXPECT_EQ(again.faceName(), fonts.faceName());
    EXPECT_EQ(again.weight(), fonts.weight());
    EXPECT_EQ(again.getFont(11, true).GetRefData(), a.GetRefData());
    oruFontBunch other("DejaVu Sans");
    EXPECT_EQ(other.getFont(12, false).GetRefData(), dejavu.getFont(12, false).GetRefData());
    EXPECT_NE(other.getFont(12, true).GetRefData(), other.getFont(12, false).GetRefData());
    other.setFaceName("DejaVu Serif");
    EXPECT_EQ(other.getFont(12, false).GetFaceName(), "DejaVu Serif");
    EXPECT_EQ(dejavu.getFont(12, false).GetFaceName(), "DejaVu Sans");
}

TEST(oruMemoryDC, DrawingChangesRgbAndKeepsAlpha)
{
    ORU_REQUIRE_DISPLAY();
    oruBitmap b(20, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) b.setPixel(x, y, 1, 2, 3, uint8_t(x * 10));
    {
        oruMemoryDC dc;
        ASSERT_TRUE(dc.selectBitmap(&b));
        dc.SetPen(*wxRED_PEN);
        dc.SetBrush(*wxRED_BRUSH);
        dc.DrawRectangle(0, 0, 5, 10);
    }  // deselected by the destructor
    uint8_t r, g, bl, a;
    b.getPixel(2, 5, r, g, bl, a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(a, 20);
    b.getPixel(15, 5, r, g, bl, a);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bl, 3);
    EXPECT_EQ(a, 150);
}

TEST(oruDrawFrame3D, LightTopLeftDarkBottomRightAndSunkenSwaps)
{
    ORU_REQUIRE_DISPLAY();
    struct Case {
        bool sunken;
        uint8_t top, bottom;
    };
    for (const Case c : {Case{false, 164, 36}, Case{true, 36, 164}}) {
        oruBitmap b(12, 10);
        {
            oruMemoryDC dc;
            ASSERT_TRUE(dc.selectBitmap(&b));
            const wxPen before = dc.GetPen();
            oruDrawFrame3D(dc, wxRect(1, 1, 10, 8), c.sunken, wxColour(100, 100, 100));
            EXPECT_TRUE(dc.GetPen() == before);
            oruDrawFrame3D(dc, wxRect(0, 0, 12, 10), c.sunken, wxColour());  // not initialised: nothing
        }
        uint8_t r, g, bl, a;
        b.getPixel(5, 1, r, g, bl, a);
        EXPECT_EQ(r, c.top);  // top edge
        b.getPixel(1, 5, r, g, bl, a);
        EXPECT_EQ(r, c.top);  // left edge
        b.getPixel(5, 8, r, g, bl, a);
        EXPECT_EQ(r, c.bottom);  // bottom edge
        b.getPixel(10, 5, r, g, bl, a);
        EXPECT_EQ(r, c.bottom);  // right edge
        b.getPixel(5, 5, r, g, bl, a);
        EXPECT_EQ(r, 0);  // inside untouched
        b.getPixel(0, 0, r, g, bl, a);
        EXPECT_EQ(r, 0);  // the uninitialised colour drew nothing
    }
}

}  // namespace
