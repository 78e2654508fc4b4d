// Region copies, 2:1 scaling and layer composition of the bitmap.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>
#include <numbers>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"

using namespace oruBitmapTest;

// Exercises bitmap operations that write into the bitmap they are called on: clipped copies,
// pastes and blends, column shifts, halving and doubling, and rotated layer composition. Pixels
// are prepared with fill, put or fillPattern, one operation runs, and get or samePixels reads the
// outcome; pattern() gives the value expected from a source coordinate, so a wrong offset shows.
// The bool result separates refused arguments from accepted ones and does not tell whether
// anything was drawn. New bitmaps are expected to be all zero, which is how the copy checks
// recognise pixels that were not written.
TEST(oruBitmapRegionCopy, CopyRegionClipsAndCopiesOnlyWholeRegions)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap src = make(10, 10, Layout::BottomUp), dst = make(10, 10, l);
        fillPattern(src, 1);
        EXPECT_TRUE(dst.copyRegion(&src, 0, 0, 10, 10, 0, 0));
        EXPECT_TRUE(samePixels(dst, src));  // last row and column included

        // Ten rows from source row 2 would pass the source's last row: nothing is copied.
        oruBitmap none = make(10, 10, l);
        // The call still returns true: a region that does not fit counts as nothing to do, not as
        // a bad argument.
        EXPECT_TRUE(none.copyRegion(&src, 0, 0, 10, 10, 0, 2));
        EXPECT_TRUE(samePixels(none, oruBitmap(10, 10)));

        // dx = −3: the region starts 3 columns further right in the source, at column 0.
        oruBitmap shifted = make(10, 10, l);
        EXPECT_TRUE(shifted.copyRegion(&src, -3, 0, 5, 2, 1, 0));
        // Source column is 1 + 3 = 4, because the region's own start (1) and the three columns cut
        // off on the left add up.
        EXPECT_EQ(get(shifted, 0, 0), pattern(4, 0, 1));
        EXPECT_EQ(get(shifted, 1, 1), pattern(5, 1, 1));
        // Of the 5 columns asked for, 3 are cut off, so only columns 0 and 1 are written and
        // column 2 is the first one left alone.
        EXPECT_EQ(get(shifted, 2, 0), (Bgra{0, 0, 0, 0}));
    }
    oruBitmap dst(4, 4), invalid(0, 0);
    // Unlike a region that does not fit, a null source or one without any pixels is reported as
    // false.
    EXPECT_FALSE(dst.copyRegion(nullptr, 0, 0, 1, 1, 0, 0));
    EXPECT_FALSE(dst.copyRegion(&invalid, 0, 0, 1, 1, 0, 0));
}

TEST(oruBitmapRegionCopy, SmallerSourcesPasteMixAndOverlay)
{
    oruBitmap src(3, 2), wide(11, 2), dst(10, 10);
    fillPattern(src, 2);
    // The whole source must fit into the destination, 11 columns against 10 here, even though the
    // requested region is a single pixel.
    EXPECT_FALSE(dst.copyRegionFromSmaller(&wide, 0, 0, 1, 1, 0, 0));
    // A region past the source's edge is cut at the edge.
    EXPECT_TRUE(dst.copyRegionFromSmaller(&src, 8, 1, 5, 5, 1, 0));
    // From source column 1 only 2 of the 5 columns exist, and only 2 of the 5 rows, so the paste
    // covers columns 8 to 9 and rows 1 to 2.
    EXPECT_EQ(get(dst, 8, 1), pattern(1, 0, 2));
    EXPECT_EQ(get(dst, 9, 2), pattern(2, 1, 2));
    EXPECT_EQ(get(dst, 8, 3), (Bgra{0, 0, 0, 0}));

    oruBitmap pasted(10, 10);
    EXPECT_TRUE(pasted.pasteAt(&src, -1, -1, 3, 2));
    // With the offset of −1 both ways, source column 0 and row 0 fall outside. One source row is
    // left, so destination row 1 stays empty.
    EXPECT_EQ(get(pasted, 0, 0), pattern(1, 1, 2));
    EXPECT_EQ(get(pasted, 1, 0), pattern(2, 1, 2));
    EXPECT_EQ(get(pasted, 0, 1), (Bgra{0, 0, 0, 0}));

    // Mix: 200 × 0.75 + 100 × 0.25 = 175; alpha from the source.
    oruBitmap mix(2, 1), mixSrc(1, 1);
    fill(mix, {200, 200, 200, 255});
    put(mixSrc, 0, 0, {100, 0, 255, 7});
    EXPECT_TRUE(mix.mixRegion(&mixSrc, 1, 0, 1, 1, 0, 0, 0.25f));
    // The last colour shows that fractions are dropped: 200 × 0.75 + 255 × 0.25 = 213.75 gives
    // 213.
    EXPECT_EQ(get(mix, 1, 0), (Bgra{175, 150, 213, 7}));
    EXPECT_EQ(get(mix, 0, 0), (Bgra{200, 200, 200, 255}));
    // A NaN opacity must leave the pixel alone, alpha included, and still count as success.
    EXPECT_TRUE(mix.mixRegion(&mixSrc, 0, 0, 1, 1, 0, 0, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(get(mix, 0, 0), (Bgra{200, 200, 200, 255}));
    // Roles swapped: the source is now 2 wide and the destination 1, which is refused as in
    // copyRegionFromSmaller.
    EXPECT_FALSE(mixSrc.mixRegion(&mix, 0, 0, 1, 1, 0, 0, 0.5f));

    // Overlay: own + (source − 127) × 2; 127 leaves the colour.
    oruBitmap base(2, 1), ov(2, 1);
    fill(base, {100, 100, 100, 255});
    put(ov, 0, 0, {127, 137, 27, 9});
    EXPECT_TRUE(base.overlayRegion(&ov, 0, 0));
    // 137 gives 100 + 20 = 120, while 27 gives 100 − 200, which is clamped to 0 instead of
    // wrapping. Alpha is taken over as it is.
    EXPECT_EQ(get(base, 0, 0), (Bgra{100, 120, 0, 9}));
    // The second overlay pixel was never set, so its zeros count as colour: 100 − 254 is clamped
    // to 0, and alpha becomes 0. A transparent overlay pixel is therefore not skipped.
    EXPECT_EQ(get(base, 1, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_FALSE(ov.overlayRegion(&wide, 0, 0));
}

TEST(oruBitmapRegionCopy, ShiftColumns)
{
    struct Case {
        int n;
        std::vector<int> wantColumns;  // source column now in each column
    };
    // For n = 2 column x takes column x + 2, and the last two columns, which have no source, keep
    // their own 4 and 5. A shift of the full width or more changes nothing. The smallest int is
    // included because its negation does not fit into an int, so a check written with −n would
    // overflow.
    const Case cases[] = {{2, {2, 3, 4, 5, 4, 5}}, {-2, {0, 1, 0, 1, 2, 3}}, {0, {0, 1, 2, 3, 4, 5}},
                          {6, {0, 1, 2, 3, 4, 5}}, {-7, {0, 1, 2, 3, 4, 5}},
                          {std::numeric_limits<int>::min(), {0, 1, 2, 3, 4, 5}}};
    for (const Case& c : cases) {
        oruBitmap bm = make(6, 2, Layout::BottomUp);
        fillPattern(bm);
        bm.shiftColumns(c.n);
        for (int x = 0; x < 6; ++x) EXPECT_EQ(get(bm, x, 1), pattern(c.wantColumns[size_t(x)], 1)) << c.n << " " << x;
    }
}

TEST(oruBitmapHalfDouble, ShrinkAndGrow)
{
    oruBitmap src(5, 5);
    fill(src, {0, 0, 0, 0});
    // Block (0..1, 0..1) of one byte 255, 255, 254, 254: 1018 >> 2 = 254.
    put(src, 0, 0, {255, 1, 2, 3});
    put(src, 1, 0, {255, 1, 2, 3});
    put(src, 0, 1, {254, 1, 2, 3});
    put(src, 1, 1, {254, 1, 2, 4});
    put(src, 4, 4, {200, 200, 200, 200});  // the odd last row and column are ignored
    put(src, 3, 3, {40, 0, 0, 0});
    // 5 / 2 rounds down to 2, so a 3 × 3 destination is refused.
    oruBitmap half(2, 2), wrong(3, 3);
    EXPECT_TRUE(half.shrinkHalfFrom(&src));
    EXPECT_EQ(get(half, 0, 0), (Bgra{254, 1, 2, 3}));
    // Only (3, 3) is set in the block (2..3, 2..3): 40 >> 2 = 10. The 200s at (4, 4) would show
    // here if the odd edge were counted.
    EXPECT_EQ(get(half, 1, 1), (Bgra{10, 0, 0, 0}));
    EXPECT_FALSE(wrong.shrinkHalfFrom(&src));

    // Most opaque samples only: alphas 255, 255, 0, 0 → colour of the two, alpha 127.
    oruBitmap block(2, 2), opaque(1, 1);
    put(block, 0, 0, {100, 0, 0, 255});
    put(block, 1, 0, {201, 0, 0, 255});
    put(block, 0, 1, {255, 255, 255, 0});
    put(block, 1, 1, {255, 255, 255, 0});
    EXPECT_TRUE(opaque.shrinkHalfOpaqueFrom(&block));
    // (100 + 201) / 2 = 150 with the fraction dropped; the transparent white samples must not
    // brighten the colour. Alpha is averaged over all four: 510 / 4 = 127.
    EXPECT_EQ(get(opaque, 0, 0), (Bgra{150, 0, 0, 127}));
    fill(block, {9, 9, 9, 0});  // all transparent: no weight, black
    EXPECT_TRUE(opaque.shrinkHalfOpaqueFrom(&block));
    EXPECT_EQ(get(opaque, 0, 0), (Bgra{0, 0, 0, 0}));

    // The two bitmaps use different layouts, so doubling has to address rows through each bitmap's
    // own layout.
    oruBitmap small = make(3, 2, Layout::Padded), big = make(6, 4, Layout::BottomUp), tooWide(7, 4);
    fillPattern(small, 4);
    EXPECT_TRUE(big.growDoubleFrom(boost::make_shared<oruBitmap>(small)));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(get(big, x, y), pattern(x / 2, y / 2, 4));
    EXPECT_FALSE(tooWide.growDoubleFrom(&small));
    oruBitmap back(3, 2);
    EXPECT_TRUE(back.shrinkHalfFrom(boost::make_shared<oruBitmap>(big)));
    // The round trip is exact because each block holds four equal samples, and 4v >> 2 = v.
    EXPECT_TRUE(samePixels(back, small));
}

namespace {

// Bitmaps for composing a face of size × size: the layer has twice the face's width and height,
// the overlay and shadow have the face's size. Only the layer is filled; the other two stay
// transparent until a test draws into them.
struct KnobLayers {
    boost::shared_ptr<oruBitmap> layer, overlay, shadow;
    KnobLayers(int size, Bgra colour)
        : layer(boost::make_shared<oruBitmap>(2 * size, 2 * size)),
          overlay(boost::make_shared<oruBitmap>(size, size)),
          shadow(boost::make_shared<oruBitmap>(size, size))
    {
        fill(*layer, colour);
    }
};

}  // namespace

TEST(oruBitmapLayers, AngleZeroFillsTheInnerSquare)
{
    KnobLayers knob(16, {30, 160, 220, 255});
    oruBitmap face = make(16, 16, Layout::BottomUp);
    // Four distinct values, alpha included, make it visible which pixels and channels the
    // composition leaves alone.
    fill(face, {1, 2, 3, 4});
    EXPECT_TRUE(face.composeLayers(knob.layer, knob.overlay, knob.shadow, 0.0f, 1.0f));
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const Bgra p = get(face, j, i);
            // A one-pixel frame around the face is not drawn, even at angle 0.
            if (j >= 1 && j <= 14 && i >= 1 && i <= 14) {
                ASSERT_NEAR(p.b, 30, 1) << j << "," << i;
                ASSERT_NEAR(p.g, 160, 1) << j << "," << i;
                ASSERT_NEAR(p.r, 220, 1) << j << "," << i;
                // Composition changes colour only; alpha stays the destination's.
                ASSERT_EQ(p.a, 4);
            } else {
                ASSERT_EQ(p, (Bgra{1, 2, 3, 4})) << j << "," << i;
            }
        }
    // Opacity 0, or NaN: nothing changes.
    oruBitmap still(16, 16);
    fillPattern(still);
    const oruBitmap before(still);
    EXPECT_TRUE(still.composeLayers(knob.layer, knob.overlay, knob.shadow, 0.3f, 0.0f));
    EXPECT_TRUE(still.composeLayers(knob.layer, knob.overlay, knob.shadow, 0.3f, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(samePixels(still, before));
}

TEST(oruBitmapLayers, HalfATurnMirrorsThroughTheCentre)
{
    // Layer: left half red, right half blue. At π destination pixel (j, i) samples the layer
    // at about (2W − 2j − 1, 2H − 2i − 1), so the halves swap.
    KnobLayers knob(16, {0, 0, 255, 255});
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x) put(*knob.layer, x, y, {255, 0, 0, 255});
    oruBitmap face(16, 16);
    // A null shadow is accepted, and raw pointers work as well as shared ones.
    EXPECT_TRUE(face.composeLayers(knob.layer.get(), knob.overlay.get(), nullptr, std::numbers::pi_v<float>, 1.0f));
    // Column 6 samples layer column 32 − 12 − 1 = 19, in the blue half, and column 9 samples 13,
    // in the red half. Columns 7 and 8 sample 17 and 15, right beside the seam, and are not
    // checked.
    for (int j = 1; j <= 6; ++j) EXPECT_GE(get(face, j, 8).b, 254) << j;
    for (int j = 9; j <= 14; ++j) EXPECT_GE(get(face, j, 8).r, 254) << j;
    // The overlay lies on top by its alpha.
    fill(*knob.overlay, {0, 255, 0, 255});
    EXPECT_TRUE(face.composeLayers(knob.layer, knob.overlay, knob.shadow, 1.0f, 1.0f));
    // The opaque overlay hides the layer at any angle; alpha 0 is what the new face started with.
    EXPECT_EQ(get(face, 8, 8), (Bgra{0, 255, 0, 0}));
}

TEST(oruBitmapLayers, ShadowIsDisplacedBySixteenthOfTheWidth)
{
    // A transparent layer shows the shadow: at angle 0 pixel (j, i) reads the shadow at
    // (j − W/16, i − W/16), so a mark at (5, 5) lands at (6, 6) of a 16 × 16 face.
    KnobLayers knob(16, {0, 0, 0, 0});
    put(*knob.shadow, 5, 5, {200, 100, 50, 255});
    oruBitmap face(16, 16);
    EXPECT_TRUE(face.composeLayers(knob.layer, knob.overlay, knob.shadow, 0.0f, 1.0f));
    // All 256 pixels are compared, so a mark that is smeared, doubled or misplaced fails as well.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(get(face, j, i), (j == 6 && i == 6) ? (Bgra{200, 100, 50, 0}) : (Bgra{0, 0, 0, 0})) << j << "," << i;
}

TEST(oruBitmapLayers, RefusesWrongSizesAndUndersizedLayers)
{
    KnobLayers knob(16, {1, 1, 1, 255});
    oruBitmap face(16, 16), odd(15, 16);
    fillPattern(face);
    const oruBitmap before(face);
    auto smallOverlay = boost::make_shared<oruBitmap>(15, 16);
    auto smallShadow = boost::make_shared<oruBitmap>(16, 3);
    EXPECT_FALSE(odd.composeLayers(knob.layer, knob.overlay, knob.shadow, 0.0f, 1.0f));
    EXPECT_FALSE(face.composeLayers(knob.layer, smallOverlay, knob.shadow, 0.0f, 1.0f));
    EXPECT_FALSE(face.composeLayers(knob.layer, knob.overlay, smallShadow, 0.0f, 1.0f));
    // The overlay and the layer are required, whereas the shadow may be null.
    EXPECT_FALSE(face.composeLayers(knob.layer, nullptr, knob.shadow, 0.0f, 1.0f));
    EXPECT_FALSE(face.composeLayers(nullptr, knob.overlay, knob.shadow, 0.0f, 1.0f));
    // The overlay is only as large as the face, but the rotated source must have twice its size.
    EXPECT_FALSE(face.drawRotatedFrom(knob.overlay.get(), 0.0f));
    // The refusals must come before any pixel is written, so one comparison after all of them is
    // enough.
    EXPECT_TRUE(samePixels(face, before));
    // A non-finite angle samples nothing and changes nothing.
    EXPECT_TRUE(face.composeLayers(knob.layer, knob.overlay, knob.shadow, std::numeric_limits<float>::infinity(), 1.0f));
    EXPECT_TRUE(face.drawRotatedFrom(knob.layer.get(), std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(samePixels(face, before));
}

TEST(oruBitmapLayers, DrawRotatedAtAngleZeroTakesBlockCentres)
{
    oruBitmap src(32, 32);
    fill(src, {50, 100, 150, 255});
    oruBitmap dst(16, 16);
    fill(dst, {9, 9, 9, 9});
    EXPECT_TRUE(dst.drawRotatedFrom(&src, 0.0f));
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const bool inner = j >= 1 && j <= 14 && i >= 1 && i <= 14;
            // Exact equality holds because the source has one uniform opaque colour, so any mix of
            // neighbouring samples gives that colour again. The frame and the alpha of 9 stay, as
            // in composeLayers.
            ASSERT_EQ(get(dst, j, i), inner ? (Bgra{50, 100, 150, 9}) : (Bgra{9, 9, 9, 9})) << j << "," << i;
        }
}
