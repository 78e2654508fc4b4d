// The progress bar's boundary and composition without a window: which columns or rows show
// which picture, the mixed column, the square cross-fade, the warped position and the roles.
#include <gtest/gtest.h>

#include <cmath>

#include "oruControlValue.h"
#include "oruProgressDraw.h"

namespace {

// Checks where a progress bar splits between its maximum and minimum picture, by composing small
// bitmaps in memory and reading pixels back. drawBar makes both pictures and a background with
// solid, composes them at a position and returns the image, which expectPixel then reads through
// at. The pictures are plain colours, so a pixel tells which picture it came from or how the two
// were mixed. The remaining tests call the shape, boundary and role functions directly and need no
// bitmap.
oruBitmap solid(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    oruBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bitmap.setPixel(x, y, r, g, b, 255);
    return bitmap;
}

struct Rgb {
    int r, g, b;
};
Rgb at(const oruBitmap& bitmap, int x, int y)
{
    uint8_t r, g, b, a;
    bitmap.getPixel(x, y, r, g, b, a);
    return {r, g, b};
}

// Maximum picture red 200, minimum picture blue 100, background green 50.
const Rgb kMax{200, 0, 0}, kMin{0, 0, 100};

// Lets each channel be off by 1, since mixing two pictures rounds to whole levels. The message
// carries the coordinates because most callers loop over columns or rows.
void expectPixel(const oruBitmap& image, int x, int y, Rgb want)
{
    const Rgb got = at(image, x, y);
    EXPECT_NEAR(got.r, want.r, 1) << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 1) << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 1) << x << "," << y;
}

// Both pictures have green 0 and the background has green 50, so a pixel that the composition left
// out fails expectPixel on its green channel. The shape is derived from the same w and h as the
// pictures.
oruBitmap drawBar(int w, int h, float p)
{
    const oruBitmap maxPicture = solid(w, h, 200, 0, 0), minPicture = solid(w, h, 0, 0, 100);
    oruBitmap image = solid(w, h, 0, 50, 0);
    EXPECT_TRUE(oruComposeProgress(image, maxPicture, minPicture, p, oruProgressShapeOf(w, h)));
    return image;
}

TEST(oruProgressDraw, ShapeFollowsTheMinimumPicture)
{
    EXPECT_EQ(oruProgressShapeOf(100, 10), oruProgressShape::horizontal);
    EXPECT_EQ(oruProgressShapeOf(10, 100), oruProgressShape::vertical);
    EXPECT_EQ(oruProgressShapeOf(32, 32), oruProgressShape::square);
    EXPECT_EQ(oruProgressShapeOf(0, 0), oruProgressShape::square);
}

TEST(oruProgressDraw, HorizontalBarSplitsWithAMixedColumn)
{
    const oruBitmap image = drawBar(100, 10, 0.375f);  // v 37.5
    for (int x = 0; x <= 35; ++x) expectPixel(image, x, 5, kMax);
    // At 37.5 the whole part is 37 and the fraction 0.5. The mixed column is the one before 37 and
    // takes half of each picture: red 200 · 0.5 = 100, blue 100 · 0.5 = 50.
    expectPixel(image, 36, 5, {100, 0, 50});
    for (int x = 37; x < 100; ++x) expectPixel(image, x, 5, kMin);
}

TEST(oruProgressDraw, HorizontalBarOnAWholePixelAndAtTheEnds)
{
    const oruBitmap quarter = drawBar(100, 10, 0.25f);  // v 25, f 0
    // Without a fraction no column is mixed: 24 is still pure maximum picture and 25 pure minimum
    // picture.
    for (int x = 0; x <= 24; ++x) expectPixel(quarter, x, 0, kMax);
    for (int x = 25; x < 100; ++x) expectPixel(quarter, x, 9, kMin);
    const oruBitmap empty = drawBar(100, 10, 0.0f);
    for (int x = 0; x < 100; ++x) expectPixel(empty, x, 3, kMin);
    const oruBitmap full = drawBar(100, 10, 1.0f);
    for (int x = 0; x < 100; ++x) expectPixel(full, x, 3, kMax);
}

TEST(oruProgressDraw, VerticalBarCountsFromTheTop)
{
    // The boundary is 100 · (1 − p) rows from the top, with the maximum picture above it. So
    // position 1 shows nothing but the minimum picture and position 0 nothing but the maximum
    // picture.
    const oruBitmap image = drawBar(10, 100, 0.25f);  // v 75
    for (int y = 0; y < 75; ++y) expectPixel(image, 4, y, kMax);
    for (int y = 75; y < 100; ++y) expectPixel(image, 4, y, kMin);
    const oruBitmap full = drawBar(10, 100, 1.0f);
    for (int y = 0; y < 100; ++y) expectPixel(full, 4, y, kMin);
    const oruBitmap empty = drawBar(10, 100, 0.0f);
    for (int y = 0; y < 100; ++y) expectPixel(empty, 4, y, kMax);
}

TEST(oruProgressDraw, SquarePairIsCrossFaded)
{
    // A square has no boundary; the position is the weight of the maximum picture in every pixel:
    // red 200 · 0.3 = 60, blue 100 · 0.7 = 70.
    const oruBitmap image = drawBar(32, 32, 0.3f);
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 32; x += 5) expectPixel(image, x, y, {60, 0, 70});
}

TEST(oruProgressDraw, WarpedPositionMovesTheBoundary)
{
    oruControlValue value;
    value.fLog = 2.0f;
    const oruProgressBoundary b =
        oruProgressBoundaryAt(value.warpPosition(0.5f), 100, oruProgressShape::horizontal);
    EXPECT_NEAR(b.v, 71.69f, 0.01f);
    EXPECT_EQ(b.k, 71);
}

TEST(oruProgressDraw, APositionOffTheBarKeepsTheBoundaryOnIt)
{
    // A log-warped 0 is -inf; a broken value may be NaN or huge.
    const struct {
        float p;
        oruProgressShape shape;
        float v;
    } cases[] = {
        {-INFINITY, oruProgressShape::horizontal, 0.0f}, {-INFINITY, oruProgressShape::vertical, 100.0f},
        {INFINITY, oruProgressShape::horizontal, 100.0f}, {NAN, oruProgressShape::horizontal, 0.0f},
        {-3.0e9f, oruProgressShape::horizontal, 0.0f},    {2.0f, oruProgressShape::horizontal, 100.0f},
    };
    for (const auto& c : cases) {
        const oruProgressBoundary b = oruProgressBoundaryAt(c.p, 100, c.shape);
        // Compared exactly, because a limited position must land on the end itself. -3.0e9 does
        // not fit an int32_t, so v has to be limited before k is taken from it. The vertical bar
        // turns the position round, which is why -inf gives 100 there and 0 on the horizontal one.
        EXPECT_EQ(b.v, c.v) << c.p;
        EXPECT_EQ(b.k, int32_t(c.v)) << c.p;
        EXPECT_EQ(b.f, 0.0f) << c.p;
    }
}

TEST(oruProgressDraw, EqualOrReversedRangeSwapsTheRoles)
{
    EXPECT_TRUE(oruProgressMaxFirst(0.0f, 1.0f));
    EXPECT_FALSE(oruProgressMaxFirst(5.0f, 1.0f));
    // An empty range counts as reversed: the first bound must be strictly below the second.
    EXPECT_FALSE(oruProgressMaxFirst(1.0f, 1.0f));
}

TEST(oruProgressDraw, RefusedPicturesDrawNothing)
{
    oruBitmap image = solid(10, 10, 0, 50, 0);
    const oruBitmap empty, other = solid(10, 10, 1, 2, 3);
    EXPECT_FALSE(oruComposeProgress(image, empty, empty, 0.5f, oruProgressShape::square));
    const oruBitmap wrong = solid(8, 8, 9, 9, 9);
    // One picture fits the 10 by 10 image and the other does not. The pixel check below covers
    // both refused calls, as the background must survive each of them.
    oruComposeProgress(image, other, wrong, 0.5f, oruProgressShape::square);
    expectPixel(image, 5, 5, {0, 50, 0});
}

}  // namespace
