// The film-strip control: frame selection, the background's family names and packed strips,
// the depth effect applied once per composition, labels, strips without frames, and the
// resource handler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <wx/xrc/xmlres.h>

#include "oruFilmStripControl.h"
#include "oruFilmStripTestKit.h"

namespace {

// Checks frame selection as plain arithmetic from a table of these rows, then builds real controls
// on the fixture's panel and reads pixels back from what they compose. Each control test writes
// its pictures into the skin first, creates the control through make(), which loads them, and only
// then paints. The strips carry the frame number in the red channel, so a pixel tells which frame
// was drawn. In a row, first and second are the two frames to blend and firstWeight is the share
// of the first; -1 stands for no frame.
struct FrameCase {
    const char* name;
    int frames;
    float lo, hi, value;
    bool integer;
    int first, second;
    float firstWeight;
};

// The position 0..1 is spread over frames - 1 steps. With 100 frames, 0.5 gives 99 × 0.5 = 49.5,
// so frames 49 and 50 share equally. At the top, 99 has no successor and second stays at 99; a
// single frame does the same at 0. The integer row lands on 30.9, hence frames 30 and 31 with
// weight 0.1 for the first.
TEST(oruFilmStripFrames, FramesAndWeightsFollowThePosition)
{
    // Integer 0..10 at 3.7: p = (3.7/11 + 2 × 3/10) / 3 = 0.31212; f = 99 p = 30.9.
    const float pInt = (3.7f / 11.0f + 0.6f) / 3.0f;
    const float fInt = 99.0f * pInt;
    const FrameCase cases[] = {
        {"middle", 100, 0, 1, 0.5f, false, 49, 50, 0.5f},
        {"top", 100, 0, 1, 1.0f, false, 99, 99, 1.0f},
        {"bottom", 100, 0, 1, 0.0f, false, 0, 1, 1.0f},
        {"one frame", 1, 0, 1, 0.7f, false, 0, 0, 1.0f},
        {"integer", 100, 0, 10, 3.7f, true, int(fInt), int(fInt) + 1, std::floor(fInt) + 1.0f - fInt},
        {"no frames", 0, 0, 1, 0.5f, false, -1, -1, 1.0f},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        oruControlValue value;
        value.INTEGER_LOCKED = c.integer;
        value.setRangeValue(c.lo, c.hi, false);
        value.setValueOnly(c.value);
        const oruFilmStripFrames f = oruSelectFilmStripFrames(value, c.frames);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.second, c.second);
        // A tolerance, because the integer row's expected weight is itself the small difference of
        // two floats near 31.
        EXPECT_NEAR(f.firstWeight, c.firstWeight, 1e-4f);
    }
}

TEST(oruFilmStripFrames, FamilyNamesAndDepthFactors)
{
    // The last digit of the type becomes an x, so types 10 to 19 share the name 1x. A one-digit
    // type has nothing in front of it and gives a bare x.
    EXPECT_EQ(oruFilmStripFamilyName(12), "1x");
    EXPECT_EQ(oruFilmStripFamilyName(7), "x");
    EXPECT_EQ(oruFilmStripFamilyName(105), "10x");
    // The three results fit 1 - effect × |percent - 50| / 50: at 30 percent and effect 0.5 that is
    // 1 - 0.5 × 0.4 = 0.8. In the middle the effect vanishes whatever its strength.
    EXPECT_FLOAT_EQ(oruFilmStripDepthFactor(30.0f, 0.5f), 0.8f);
    EXPECT_FLOAT_EQ(oruFilmStripDepthFactor(50.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(oruFilmStripDepthFactor(100.0f, 0.25f), 0.75f);
    // The effect is held to 0..1. NaN needs its own row, since it fails every comparison and would
    // pass through a plain clamp; it has to come out as 1.
    const float cases[][2] = {{3.0f, 1.0f}, {-1.0f, 0.0f}, {0.4f, 0.4f}, {std::nanf(""), 1.0f}};
    for (const auto& c : cases) EXPECT_EQ(oruFilmStripControl::limitDepthEffect(c[0]), c[1]) << c[0];
}

class FilmStripControlTest : public FilmStripFixture {
protected:
    // setType comes last because it loads the pictures: the skin directory and the alternative
    // type must be known by then. The 10 × 10 starting size matches none of the test strips, so a
    // larger size afterwards comes from the skin. The panel is the parent and owns the control.
    oruFilmStripControl* make(int type, int alternative = -1, float value = 0.5f)
    {
        auto* c = new oruFilmStripControl(panel, wxID_ANY, wxPoint(10, 10), wxSize(10, 10));
        c->setRange(0.0f, 1.0f);
        c->setValue(value);
        c->AlternativeDecorationType = alternative;
        c->setSkinDir("skin");
        c->setType(type);
        return c;
    }
};

TEST_F(FilmStripControlTest, ATallStripGivesSquareFramesAndShowsTheFrameOfTheValue)
{
    // 100 frames of 40 × 40 make a picture 4000 rows high. Nothing states the frame height; it is
    // taken from the width, 4000 / 40 = 100 frames.
    skin.write("filmstrip_3.png", strip(40, 40, 100));
    oruFilmStripControl* c = make(3, -1, 1.0f);
    EXPECT_EQ(c->m_width, 40);
    EXPECT_EQ(c->m_height, 40);
    EXPECT_EQ(c->m_images.frameCount, 100);
    paint(c);
    ASSERT_TRUE(c->m_image);
    EXPECT_EQ(pixel(*c->m_image, 20, 20).Red(), 99);
    c->setValue(0.5f);
    paint(c);
    EXPECT_NEAR(pixel(*c->m_image, 20, 20).Red(), 49, 1);  // 49 and 50 half and half
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(FilmStripControlTest, PackedStripIsTakenWhenThereIsNoPicture)
{
    // Only the packed file exists here. At value 1 the last of the five frames shows, number 4,
    // hence red 4.
    skin.writeOgb("filmstrip_4.ogb", strip(20, 20, 5));
    oruFilmStripControl* c = make(4, -1, 1.0f);
    EXPECT_EQ(c->m_images.frameCount, 5);
    paint(c);
    ASSERT_TRUE(c->m_image);
    EXPECT_EQ(pixel(*c->m_image, 5, 5), wxColour(4, 0, 0));
}

// A file's place in the list decides its green, 10 for the first, 20 for the second and so on, so
// the colour alone identifies the file that was loaded.
struct BackgroundCase {
    const char* name;
    std::vector<std::string> files;  // backgrounds present, each a different green
    int alternative;
    std::string expected;  // the file whose green shows; empty: none
};

TEST_F(FilmStripControlTest, BackgroundIsTheTypesOwnThenItsFamilys)
{
    // Type 12 looks for its own picture, then its own packed strip, then the family's picture and
    // packed strip. An alternative of 30 replaces family 1x by 3x, but does not come before the
    // type's own background.
    const BackgroundCase cases[] = {
        {"own picture first", {"filmstrip_12_b.png", "filmstrip_12_b.ogb", "filmstrip_1x_b.png"}, -1,
         "filmstrip_12_b.png"},
        {"own packed next", {"filmstrip_12_b.ogb", "filmstrip_1x_b.png"}, -1, "filmstrip_12_b.ogb"},
        {"family", {"filmstrip_1x_b.png", "filmstrip_1x_b.ogb"}, -1, "filmstrip_1x_b.png"},
        {"family packed", {"filmstrip_1x_b.ogb"}, -1, "filmstrip_1x_b.ogb"},
        {"alternative family", {"filmstrip_1x_b.png", "filmstrip_3x_b.png"}, 30, "filmstrip_3x_b.png"},
        {"own before alternative", {"filmstrip_12_b.png", "filmstrip_3x_b.png"}, 30, "filmstrip_12_b.png"},
        {"none", {}, -1, ""},
    };
    for (const BackgroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new skin for each case keeps a background written for one row from being found in the
        // next.
        oruTestSkin own;
        own.write("filmstrip_12.png", strip(20, 20, 2));
        for (size_t i = 0; i < c.files.size(); ++i) {
            oruBitmap b(20, 20);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) b.setPixel(x, y, 0, uint8_t(10 * (i + 1)), 0, 255);
            if (c.files[i].find(".ogb") != std::string::npos)
                own.writeOgb(c.files[i], b);
            else
                own.write(c.files[i], b);
        }
        oruFilmStripControl* control = make(12, c.alternative);
        if (c.expected.empty()) {
            EXPECT_FALSE(control->m_images.backgroundOriginal);
        } else {
            ASSERT_TRUE(control->m_images.backgroundOriginal);
            // Turns the expected name back into its green: in the alternative family row the file
            // is at index 1, so the green must be 20.
            const size_t index = size_t(std::find(c.files.begin(), c.files.end(), c.expected) - c.files.begin());
            EXPECT_EQ(pixel(*control->m_images.backgroundOriginal, 3, 3).Green(), 10 * (index + 1));
        }
        // A child window is deleted at once by Destroy, so the control is gone before its skin
        // goes out of scope and before the next one is made.
        control->Destroy();
    }
}

TEST_F(FilmStripControlTest, DepthEffectScalesTheBackgroundOnceHoweverOftenItMoves)
{
    skin.write("filmstrip_5.png", strip(20, 20, 2));
    skin.solid("filmstrip_5_b.png", 20, 20, 200, 100, 50);
    oruFilmStripControl* c = make(5);
    c->setColorDepthEffect(0.5f);
    c->m_horizontalPercent = 30.0f;
    for (int i = 0; i < 10; ++i) {
        // Asks for a new composition on each pass, although the position stays at 30 percent.
        c->m_positionChanged = true;
        paint(c);
    }
    ASSERT_TRUE(c->m_images.background);
    // 30 percent at effect 0.5 gives the factor 0.8, so 200 becomes 160. Were each pass to scale
    // the previous result, ten passes would leave about 21. The unscaled copy in
    // backgroundOriginal must therefore stay untouched as the source.
    EXPECT_EQ(pixel(*c->m_images.background, 4, 4), wxColour(160, 80, 40));
    EXPECT_EQ(pixel(*c->m_images.backgroundOriginal, 4, 4), wxColour(200, 100, 50));
}

TEST_F(FilmStripControlTest, AStripShorterThanWideHasNoFramesAndDrawsNone)
{
    // 20 rows at a width of 40 hold no full square frame, 20 / 40 = 0. Painting must still produce
    // an image.
    skin.write("filmstrip_6.png", strip(40, 20, 1));
    oruFilmStripControl* c = make(6, -1, 1.0f);
    EXPECT_EQ(c->m_images.frameCount, 0);
    paint(c);
    ASSERT_TRUE(c->m_image);
    EXPECT_EQ(pixel(*c->m_image, 20, 10), wxColour(0, 0, 0));
}

TEST_F(FilmStripControlTest, LabelsAtEitherEdgeAndSizesFromTheSkinWithinLimits)
{
    // A strip with a transparent lower half: the label shows there.
    oruBitmap s(40, 40);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) s.setPixel(x, y, 9, 9, 9, 255);
    skin.write("filmstrip_7.png", s);
    oruFilmStripControl* c = make(7);
    c->SetForegroundColour(*wxWHITE);
    c->setLabel("Drive");
    paint(c);
    ASSERT_TRUE(c->m_labelBitmap);
    EXPECT_EQ(c->m_labelBitmap->GetHeight(), 10);
    int lit = 0;
    // The label is 10 rows high on a 40-row image, so at the bottom it covers rows 30 to 39. The
    // strip's own red is 9, well below the threshold of 60, so only the white text counts as lit.
    for (int y = 30; y < 40; ++y)
        for (int x = 0; x < 40; ++x) lit += pixel(*c->m_image, x, y).Red() > 60;
    EXPECT_GT(lit, 10);  // text at the bottom edge

    c->m_labelAtBottom = false;
    c->LabelSize = 500;  // a font of 1000 pixels does not exist
    // The same text is set again on purpose: an unchanged label must still follow a new size.
    c->setLabel("Drive");
    paint(c);
    ASSERT_TRUE(c->m_labelBitmap);
    EXPECT_LE(c->m_labelBitmap->GetHeight(), 63);

    // Size 0 must remove the bitmap left by the previous paint, not just skip making a new one.
    c->LabelSize = 0;
    c->setLabel("Drive");
    paint(c);
    EXPECT_FALSE(c->m_labelBitmap);
    // A usable size again, so that the empty text is the only reason for having no label.
    c->LabelSize = 10;
    c->setLabel("");
    paint(c);
    EXPECT_FALSE(c->m_labelBitmap);
}

TEST_F(FilmStripControlTest, HandlerReadsAlternativeAndDepthBeforeTheTypeLoads)
{
    oruTestSkin::addHandlerOnce<oruFilmStripControlXmlHandler>();
    // The skin offers a 3x background but neither one for type 12 nor one for 1x, so a background
    // can only come from the alternative type being known when the type loads.
    skin.write("filmstrip_12.png", strip(20, 20, 3));
    skin.solid("filmstrip_3x_b.png", 20, 20, 100, 100, 100);
    wxPanel* loaded = skin.loadPanel(
        frame, "<object class=\"oruFilmStripControl\" name=\"s\"><size>20,20</size>"
               "<fMin>0</fMin><fMax>4</fMax><fValue>3</fValue><BITMAP_PATH>skin/</BITMAP_PATH>"
               "<AlternativeDecorationType>30</AlternativeDecorationType><ColorDepthEffect>3</ColorDepthEffect>"
               "<Type>12</Type><Label>Tone</Label><LabelSize>8</LabelSize><LabelAtTop>1</LabelAtTop>"
               "<MOVEMENT_WEIGHT>2</MOVEMENT_WEIGHT><INTERNAL_Y_OFFSET>2</INTERNAL_Y_OFFSET></object>");
    ASSERT_TRUE(loaded);
    auto* c = dynamic_cast<oruFilmStripControl*>(loaded->FindWindow(XRCID("s")));
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->m_images.backgroundOriginal);  // the alternative family, at the first load
    // Values from the resource pass through the same limits as those set in code: 3 is cut to 1,
    // and further down a movement weight of 2 is cut to 1.05.
    EXPECT_EQ(c->ColorDepthEffect, 1.0f);
    EXPECT_FLOAT_EQ(c->fValue, 3.0f);
    EXPECT_EQ(c->Label, "Tone");
    EXPECT_EQ(c->LabelSize, 8);
    // The resource states the top while the field states the bottom, so LabelAtTop 1 arrives
    // inverted.
    EXPECT_FALSE(c->m_labelAtBottom);
    EXPECT_FLOAT_EQ(c->MOVEMENT_WEIGHT, 1.05f);
    EXPECT_EQ(c->INTERNAL_Y_OFFSET, 2);
    EXPECT_EQ(c->m_images.frameCount, 3);
}

}  // namespace
