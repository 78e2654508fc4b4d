// Drawing primitives of the bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"
#include "oruLogCapture.h"

using namespace oruBitmapTest;

namespace {

// The line as first described: step one pixel length from the start, splat every position
// strictly inside the outer ring, the last step weighted by the remainder. Written here
// independently, without clipping, for lines short enough to walk.
void naiveLine(oruBitmap& bm, float x0, float y0, float x1, float y1, oruColour colour, float intensity)
{
    const float dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f)) return;
    const float sx = dx / length, sy = dy / length;
    const int n = int(length);
    const float rem = length - float(n);
    const float col[3] = {float(colour.Blue()), float(colour.Green()), float(colour.Red())};
    float x = x0, y = y0;
    for (int i = 0; i <= n; ++i, x += sx, y += sy) {
        const float I = i == n ? intensity * rem : intensity;
        if (!(x > 0 && x < bm.GetWidth() - 1 && y > 0 && y < bm.GetHeight() - 1)) continue;
        const int ix = int(x), iy = int(y);
        const float fx = x - ix, fy = y - iy;
        const struct {
            int x, y;
            float w;
        } taps[4] = {{ix, iy, (1 - fx) * (1 - fy) * I},
                     {ix, iy + 1, (1 - fx) * fy * I},
                     {ix + 1, iy, fx * (1 - fy) * I},
                     {ix + 1, iy + 1, fx * fy * I}};
        for (const auto& t : taps) {
            uint8_t* p = bm.rowPointer(t.y) + 4 * t.x;
            for (int c = 0; c < 3; ++c) {
                const float v = col[c] * t.w + float(p[c]) * (1.0f - t.w);
                p[c] = uint8_t(v <= 0 ? 0 : (v >= 255 ? 255 : int(v)));
            }
        }
    }
}

}  // namespace

TEST(oruBitmapLine, ReferenceSplats)
{
    oruBitmap bm(8, 8);
    fill(bm, {0, 0, 0, 255});
    bm.drawLine(1.5f, 1.5f, 4.5f, 1.5f, oruColour(255, 0, 0), 1.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int want = 0;
            if (y == 1 || y == 2) want = (x == 1 || x == 4) ? 63 : ((x == 2 || x == 3) ? 111 : 0);
            ASSERT_EQ(get(bm, x, y), (Bgra{0, 0, uint8_t(want), 255})) << x << "," << y;
        }
}

TEST(oruBitmapLine, MatchesTheStepWalkForLinesThatStartInside)
{
    struct Case {
        float x0, y0, x1, y1, intensity;
    };
    const Case cases[] = {{1.2f, 1.7f, 17.9f, 9.3f, 1.0f}, {18.5f, 2.25f, 3.0f, 10.9f, 0.6f},
                          {5.5f, 5.5f, 5.5f, 0.1f, 1.0f},  {3.3f, 3.3f, 300.0f, 41.0f, 0.8f},
                          {10.0f, 6.0f, -50.0f, 6.0f, 1.0f}, {2.0f, 2.0f, 2.0f, 2.0f, 1.0f},
                          {1.0f, 0.0f, 18.0f, 0.0f, 1.0f},  {0.0f, 1.0f, 0.0f, 10.0f, 1.0f},
                          {7.0f, 7.0f, 9.0f, 9.0f, 2.5f}};
    for (const Case& c : cases) {
        oruBitmap got = make(20, 12, Layout::BottomUp), want(20, 12);
        fillPattern(got, 1);
        fillPattern(want, 1);
        got.drawLine(c.x0, c.y0, c.x1, c.y1, oruColour(250, 40, 90), c.intensity);
        naiveLine(want, c.x0, c.y0, c.x1, c.y1, oruColour(250, 40, 90), c.intensity);
        EXPECT_TRUE(samePixels(got, want)) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
    // Both ends equal, and lines on row 0 or column 0, change nothing.
    oruBitmap bm(10, 10), before(10, 10);
    bm.drawLine(3, 3, 3, 3, oruColour(255, 255, 255), 1.0f);
    bm.drawLine(0, 0, 9, 0, oruColour(255, 255, 255), 1.0f);
    bm.drawLine(0, 0, 0, 9, oruColour(255, 255, 255), 1.0f);
    EXPECT_TRUE(samePixels(bm, before));
}

TEST(oruBitmapLine, FarAndNonFinitePointsFinishAtOnce)
{
    oruBitmap near(30, 30), far(30, 30), before(30, 30);
    near.drawLine(2.5f, 2.5f, 1000.0f, 2.5f, oruColour(255, 255, 255), 1.0f);
    far.drawLine(2.5f, 2.5f, 1e30f, 2.5f, oruColour(255, 255, 255), 1.0f);
    EXPECT_TRUE(samePixels(near, far));
    EXPECT_FALSE(samePixels(near, before));
    // Coming in from far away draws only what lies inside, in a bounded number of steps.
    oruBitmap in(30, 30);
    in.drawLine(-1e30f, 1e30f, 5.0f, 5.0f, oruColour(255, 255, 255), 1.0f);
    in.drawLine(1e30f, 1e30f, -1e30f, -1e30f, oruColour(255, 255, 255), 1.0f);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    oruBitmap bad(30, 30);
    bad.drawLine(2, 2, inf, 5, oruColour(255, 255, 255), 1.0f);
    bad.drawLine(nan, 2, 5, 5, oruColour(255, 255, 255), 1.0f);
    bad.drawLine(2, 2, 5, 5, oruColour(255, 255, 255), nan);
    EXPECT_TRUE(samePixels(bad, before));
}

TEST(oruBitmapLine, PolylineJoinsSegmentsAndNeedsTwoPoints)
{
    const oruPointF pts[3] = {{1.5f, 1.5f}, {6.25f, 4.0f}, {2.0f, 8.5f}};
    oruBitmap poly(12, 12), lines(12, 12);
    poly.drawPolyline(3, pts, oruColour(10, 200, 30), 0.9f, 2, 1);
    lines.drawLine(3.5f, 2.5f, 8.25f, 5.0f, oruColour(10, 200, 30), 0.9f);
    lines.drawLine(8.25f, 5.0f, 4.0f, 9.5f, oruColour(10, 200, 30), 0.9f);
    EXPECT_TRUE(samePixels(poly, lines));

    oruLogCapture capture;
    oruBitmap one(12, 12), before(12, 12);
    one.drawPolyline(1, pts, oruColour(255, 255, 255), 1.0f, 0, 0);
    EXPECT_TRUE(samePixels(one, before));
    bool warned = false;
    for (const auto& row : capture.rows())
        warned |= row.level == ORU_LOG_WARNING && row.text.find("Need more than 1 point to draw a line. Duh.") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(oruBitmapSpan, SolidMiddleAndSoftEnds)
{
    const oruColour white(255, 255, 255);
    oruBitmap bm(3, 10), before(3, 10);
    bm.drawVerticalSpan(white, 1, 2.3f, 2.7f, 2.3f, 2.7f);  // no whole row between them
    bm.drawVerticalSpan(white, 3, 0, 9, 0, 9);              // column outside
    EXPECT_TRUE(samePixels(bm, before));

    // Rows 2..4 solid; bottom 4.5 blends row 5 with 0.5; top 1.5 blends row 1 with 0.5.
    bm.drawVerticalSpan(white, 1, 4.5f, 1.5f, 1.5f, 4.5f);
    const uint8_t want[10] = {0, 127, 255, 255, 255, 127, 0, 0, 0, 0};
    for (int y = 0; y < 10; ++y) EXPECT_EQ(get(bm, 1, y), (Bgra{want[y], want[y], want[y], 0})) << y;
    EXPECT_EQ(get(bm, 0, 3), (Bgra{0, 0, 0, 0}));

    // Fading ends: rows 4..5 solid, then 1 − 1/4 per row down to row 8 (fade to 9).
    oruBitmap fade(1, 12);
    fade.drawVerticalSpan(white, 0, 4.0f, 5.0f, 9.0f, 0.0f);
    EXPECT_EQ(get(fade, 0, 6).r, 191);  // weight 1 − 1/4
    EXPECT_EQ(get(fade, 0, 7).r, 127);  // 1 − 2/4
    EXPECT_EQ(get(fade, 0, 8).r, 63);   // 1 − 3/4
    EXPECT_EQ(get(fade, 0, 9).r, 0);
    EXPECT_EQ(get(fade, 0, 2).r, 127);  // upwards: 1 − 2/4 two rows above the top
}

TEST(oruBitmapRects, FillsClipToTheBitmapAndTheClipBox)
{
    oruBitmap bm = make(8, 6, Layout::Padded);
    bm.fillRect(oruColour(1, 2, 3), oruRect{0, 0, 8, 6});
    EXPECT_EQ(get(bm, 7, 5), (Bgra{3, 2, 1, 255}));
    bm.fillRect(oruColour(9, 9, 9), oruRect{6, -2, 100, 4});
    EXPECT_EQ(get(bm, 7, 1), (Bgra{9, 9, 9, 255}));
    EXPECT_EQ(get(bm, 5, 1), (Bgra{3, 2, 1, 255}));
    EXPECT_EQ(get(bm, 7, 2), (Bgra{3, 2, 1, 255}));
    // Rectangles far outside, on either side, touch nothing.
    const oruBitmap before(bm);
    bm.fillRect(oruColour(0, 0, 0), oruRect{std::numeric_limits<int32_t>::max(), 0, 5, 5});
    bm.fillRect(oruColour(0, 0, 0), oruRect{0, std::numeric_limits<int32_t>::min(), 5, 5});
    bm.fillRectClipped(oruColour(0, 0, 0), 0, 0, 8, 6, std::numeric_limits<int>::max(), 0, -1, -1);
    EXPECT_TRUE(samePixels(bm, before));

    struct Case {
        int x0, y0, x1, y1, cx0, cy0, cx1, cy1;
        int left, top, right, bottom;  // expected filled box, exclusive ends
    };
    const Case cases[] = {{1, 1, 4, 3, -1, -1, -1, -1, 1, 1, 4, 3},  {2, 0, 8, 6, -1, -1, 5, -1, 2, 0, 5, 6},
                          {-3, -2, 3, 2, -1, -1, -1, -1, 0, 0, 3, 2}, {0, 0, 100, 100, 6, 4, -1, -1, 6, 4, 8, 6},
                          {5, 5, 2, 2, -1, -1, -1, -1, 0, 0, 0, 0},  {0, 0, 8, 6, 9, 0, -1, -1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        oruBitmap b(8, 6);
        b.fillRectClipped(oruColour(200, 100, 50), c.x0, c.y0, c.x1, c.y1, c.cx0, c.cy0, c.cx1, c.cy1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(get(b, x, y), in ? (Bgra{50, 100, 200, 0}) : (Bgra{0, 0, 0, 0})) << c.x0 << " " << x << "," << y;
            }
    }
}

TEST(oruBitmapFrames, GeometryOfBorderAndFrame)
{
    oruBitmap border(4, 3);
    border.drawBorder(oruColour(7, 7, 7));
    EXPECT_EQ(get(border, 3, 2), (Bgra{7, 7, 7, 0}));
    EXPECT_EQ(get(border, 1, 1), (Bgra{0, 0, 0, 0}));

    // The bottom edge lies one row above the rectangle's last row; the right edge on its
    // last column.
    oruBitmap bm(6, 6);
    bm.drawFrame(oruRect{0, 0, 6, 6}, oruColour(255, 255, 255));
    const char* want[6] = {"######", "#....#", "#....#", "#....#", "######", "......"};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(get(bm, x, y).r, want[y][x] == '#' ? 255 : 0) << x << "," << y;

    // Partly outside: only what lies inside is drawn.
    oruBitmap part(6, 6);
    part.drawFrame(oruRect{-2, -2, 6, 6}, oruColour(255, 255, 255));
    EXPECT_EQ(get(part, 3, 0).r, 255);  // right edge, column 3
    EXPECT_EQ(get(part, 0, 2).r, 255);  // bottom edge, row 2
    EXPECT_EQ(get(part, 0, 0).r, 0);
}

TEST(oruBitmapFrames, ShadeEdgesAndBevels)
{
    oruBitmap bm(10, 10);
    fill(bm, {128, 128, 128, 255});
    bm.shadeEdges(oruRect{0, 0, 10, 10}, 40);
    EXPECT_EQ(get(bm, 0, 0).r, 48);   // top then left edge, weight 1 each
    EXPECT_EQ(get(bm, 9, 0).r, 148);  // right edge, weight 0.5
    for (int x = 0; x < 10; ++x) EXPECT_EQ(get(bm, x, 9).r, 128) << x;
    EXPECT_EQ(get(bm, 4, 4).r, 128);

    // Sunken: the darker shade on top and left, the lighter at the start of the right edge.
    oruBitmap bevel(10, 10);
    fill(bevel, {0, 0, 0, 255});
    bevel.drawBevelFrame(oruRect{0, 0, 10, 10}, oruColour(128, 128, 128), true);
    EXPECT_EQ(get(bevel, 0, 0).r, 64);
    EXPECT_EQ(get(bevel, 0, 4).r, 76);  // left edge, 128 × 0.2 + 64 × 0.8 (weight 1 − 4 × 0.05)
    EXPECT_EQ(get(bevel, 9, 0).r, 160);                     // right edge, half towards 192
    oruBitmap raised(10, 10);
    raised.drawBevelFrame(oruRect{0, 0, 10, 10}, oruColour(128, 128, 128), false);
    EXPECT_EQ(get(raised, 0, 0).r, 192);
    EXPECT_EQ(get(raised, 5, 5).r, 0);
}

TEST(oruBitmapFrames, EmbossBorderAndRadialGradient)
{
    oruBitmap bm(6, 6), before(6, 6);
    fill(bm, {100, 100, 100, 255});
    fill(before, {100, 100, 100, 255});
    bm.embossBorder(0, 20.0f, -20.0f);
    EXPECT_TRUE(samePixels(bm, before));
    bm.embossBorder(2, 20.0f, -20.0f);
    EXPECT_EQ(get(bm, 0, 0).r, 140);  // top row and left column, both full weight
    EXPECT_EQ(get(bm, 5, 0).r, 100);  // top row +20, right column −20
    EXPECT_EQ(get(bm, 2, 1).r, 110);  // second ring, weight 0.5
    EXPECT_EQ(get(bm, 2, 5).r, 80);
    EXPECT_EQ(get(bm, 2, 2).r, 100);

    oruBitmap grad(100, 50);
    grad.radialGradient(oruColour(10, 20, 30));
    EXPECT_EQ(get(grad, 0, 0), (Bgra{30, 20, 10, 255}));
    EXPECT_EQ(get(grad, 4, 3).a, 229);  // distance 5 of 50
    EXPECT_EQ(get(grad, 40, 30).a, 0);  // distance 50
    EXPECT_EQ(get(grad, 99, 49).a, 0);
}
