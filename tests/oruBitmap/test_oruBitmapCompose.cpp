// Compositing, blur and resampling of the bitmap.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <limits>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"

using namespace oruBitmapTest;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Columns of row y whose pixel changed from `before`.
std::vector<int> changedColumns(const oruBitmap& after, const oruBitmap& before, int y)
{
    std::vector<int> cols;
    for (int x = 0; x < after.GetWidth(); ++x)
        if (!(get(after, x, y) == get(before, x, y))) cols.push_back(x);
    return cols;
}

}  // namespace

TEST(oruBitmapBlend, OpaqueSourceAtFullOpacityCopiesColoursAndMakesOpaque)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap dst = make(6, 5, l), src = make(4, 3, Layout::BottomUp);
        fillPattern(dst, 1);
        fillPattern(src, 2);
        makeOpaque(src);
        EXPECT_EQ(dst.drawBitmap(&src, 1, 2, 1.0f), 1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x < 5 && y >= 2;
                Bgra want = inside ? get(src, x - 1, y - 2) : pattern(x, y, 1);
                ASSERT_EQ(get(dst, x, y), want) << x << "," << y;
            }
    }
}

TEST(oruBitmapBlend, TransparentSourceLowersAlphaByTheOverRule)
{
    // 255 × (1 − (1 − ad)) in single precision truncates to Ad − 1 for Ad 1..45 and keeps
    // 0 and 255; the colours never move, whatever the opacity.
    oruBitmap src(1, 1);
    put(src, 0, 0, {90, 80, 70, 0});
    for (float o : {0.0f, 0.5f, 1.0f}) {
        for (int ad = 0; ad <= 255; ++ad) {
            if (ad > 45 && ad < 255) continue;
            oruBitmap dst(1, 1);
            put(dst, 0, 0, {10, 20, 30, uint8_t(ad)});
            dst.drawBitmap(&src, 0, 0, o);
            const int want = (ad == 0 || ad == 255) ? ad : ad - 1;
            ASSERT_EQ(get(dst, 0, 0), (Bgra{10, 20, 30, uint8_t(want)})) << "Ad " << ad << " o " << o;
        }
    }
}

TEST(oruBitmapBlend, PixelRulesOnSingleBytes)
{
    struct Case {
        const char* name;
        Bgra dst, src;
        Bgra want;
        int (*draw)(oruBitmap&, const oruBitmap&);
    };
    const Case cases[] = {
        // Opacity 0 keeps the colours but the over rule still makes the pixel opaque.
        {"normal o=0", {1, 2, 3, 0}, {200, 200, 200, 255}, {1, 2, 3, 255},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmap(&s, 0, 0, 0.0f); }},
        // Faded: a' = 255 × 0.5 / 255 = 0.5, w = 0.25: 200 × 0.25 = 50; A = 255 × 0.5 → 127.
        {"faded o=0.5", {0, 0, 0, 0}, {200, 100, 40, 255}, {50, 25, 10, 127},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmapFaded(&s, 0, 0, 0.5f); }},
        // Add saturates and never wraps.
        {"add white", {200, 100, 250, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmapAdd(&s, 0, 0, 1.0f); }},
        // Add with w = 0.5: 100 + 60 × 0.5.
        {"add half", {100, 100, 100, 255}, {60, 0, 255, 255}, {130, 100, 227, 255},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmapAdd(&s, 0, 0, 0.5f); }},
        // Tint (red 10): 50 × 0.5 + (10 + 100) × 0.5 = 80 in red, 50 × 0.5 + 100 × 0.5 = 75 elsewhere.
        {"tinted", {50, 50, 50, 255}, {100, 100, 100, 255}, {75, 75, 80, 255},
         [](oruBitmap& d, const oruBitmap& s) {
             return d.blendTintedRegion(&s, oruColour(10, 0, 0), 0, 0, 1, 1, 0, 0, 0.5f);
         }},
        // Opacity beyond 0..1 is limited: 2 acts as 1, −1 as 0.
        {"normal o=2", {0, 0, 0, 0}, {9, 8, 7, 255}, {9, 8, 7, 255},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmap(&s, 0, 0, 2.0f); }},
        {"add o=-1", {5, 5, 5, 255}, {200, 200, 200, 255}, {5, 5, 5, 255},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmapAdd(&s, 0, 0, -1.0f); }},
        {"add o=inf", {5, 5, 5, 255}, {200, 200, 200, 0}, {5, 5, 5, 255},
         [](oruBitmap& d, const oruBitmap& s) {
             return d.drawBitmapAdd(&s, 0, 0, std::numeric_limits<float>::infinity());
         }},
        // A NaN opacity leaves the destination as it was.
        {"normal o=NaN", {1, 2, 3, 4}, {200, 200, 200, 255}, {1, 2, 3, 4},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmap(&s, 0, 0, kNaN); }},
        {"faded o=NaN", {1, 2, 3, 4}, {200, 200, 200, 255}, {1, 2, 3, 4},
         [](oruBitmap& d, const oruBitmap& s) { return d.drawBitmapFaded(&s, 0, 0, kNaN); }},
    };
    for (const Case& c : cases) {
        oruBitmap dst(1, 1), src(1, 1);
        put(dst, 0, 0, c.dst);
        put(src, 0, 0, c.src);
        EXPECT_EQ(c.draw(dst, src), 1) << c.name;
        EXPECT_EQ(get(dst, 0, 0), c.want) << c.name;
    }
}

TEST(oruBitmapBlend, PlacementClipsToDestinationAndSource)
{
    oruBitmap src(20, 3);
    fillPattern(src, 4);
    makeOpaque(src);
    struct Case {
        int x;
        std::vector<int> destCols;
        int firstSrcCol;
    };
    const Case cases[] = {{-5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5}, {8, {8, 9}, 0}, {10, {}, 0}, {1000000, {}, 0},
                          {-19, {0}, 19}, {-20, {}, 0}, {std::numeric_limits<int>::min(), {}, 0}};
    for (const Case& c : cases) {
        oruBitmap dst(10, 3), before(10, 3);
        EXPECT_EQ(dst.drawBitmap(&src, c.x, 0, 1.0f), 1) << c.x;
        EXPECT_EQ(changedColumns(dst, before, 0), c.destCols) << c.x;
        if (!c.destCols.empty()) {
            Bgra want = get(src, c.firstSrcCol, 0);
            EXPECT_EQ(get(dst, c.destCols.front(), 0), want) << c.x;
        }
    }
}

TEST(oruBitmapBlend, RegionOffsetsAreClippedToTheSource)
{
    oruBitmap src(10, 10);
    fill(src, {1, 2, 3, 255});
    // A region reaching past the source's right and bottom edge draws only what exists.
    oruBitmap dst(30, 30), before(30, 30);
    EXPECT_EQ(dst.blendRegion(&src, 4, 4, 10, 10, 8, 7, 1.0f), 1);
    EXPECT_EQ(changedColumns(dst, before, 4), (std::vector<int>{4, 5}));
    EXPECT_EQ(changedColumns(dst, before, 6), (std::vector<int>{4, 5}));
    EXPECT_TRUE(changedColumns(dst, before, 7).empty());
    // A negative source offset reads from 0 without moving the destination.
    oruBitmap dst2(30, 30);
    put(src, 0, 0, {9, 9, 9, 255});
    EXPECT_EQ(dst2.blendRegion(&src, 5, 5, 2, 2, -3, -3, 1.0f), 1);
    EXPECT_EQ(get(dst2, 5, 5), (Bgra{9, 9, 9, 255}));
    EXPECT_EQ(changedColumns(dst2, before, 5), (std::vector<int>{5, 6}));
    // Offsets beyond the source draw nothing.
    oruBitmap dst3(30, 30);
    EXPECT_EQ(dst3.blendRegion(&src, 0, 0, 5, 5, 10, 0, 1.0f), 1);
    EXPECT_EQ(dst3.addRegion(&src, 0, 0, 5, 5, 0, std::numeric_limits<int>::max(), 1.0f), 1);
    EXPECT_TRUE(samePixels(dst3, before));
}

TEST(oruBitmapBlend, RefusalsChangeNothing)
{
    oruBitmap dst(4, 4), src(2, 2), invalid(0, 0), big(5, 4), empty;
    fill(src, {1, 1, 1, 255});
    const oruBitmap before(dst);
    EXPECT_EQ(dst.drawBitmap(nullptr, 0, 0, 1.0f), 0);
    EXPECT_EQ(dst.drawBitmap(&invalid, 0, 0, 1.0f), 0);
    EXPECT_EQ(invalid.drawBitmap(&src, 0, 0, 1.0f), 0);
    EXPECT_EQ(dst.drawSharedBitmap(boost::shared_ptr<oruBitmap>(), 0, 0, 1.0f), 0);
    EXPECT_EQ(dst.drawBitmapAddContained(&big, 0, 0, 1.0f), 0);
    EXPECT_EQ(dst.addRegionContained(&big, 0, 0, 1, 1, 0, 0, 1.0f), 0);
    EXPECT_TRUE(samePixels(dst, before));
    // The empty bitmap draws nothing and takes nothing, and both report success.
    EXPECT_EQ(dst.drawBitmap(&empty, 0, 0, 1.0f), 1);
    EXPECT_EQ(empty.drawBitmap(&src, 0, 0, 1.0f), 1);
    EXPECT_TRUE(samePixels(dst, before));

    auto shared = boost::make_shared<oruBitmap>(2, 2);
    fill(*shared, {7, 7, 7, 255});
    EXPECT_EQ(dst.drawSharedBitmap(shared, 1, 1, 1.0f), 1);
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(get(dst, 2, 2), (Bgra{7, 7, 7, 255}));
}

TEST(oruBitmapCrossfade, MixesTwoSources)
{
    oruBitmap a(6, 6), b(6, 6), small(5, 6);
    fillPattern(a, 1);
    fillPattern(b, 2);
    // m = 1 is a plain blend of srcA.
    oruBitmap viaFade(8, 8), viaBlend(8, 8);
    fillPattern(viaFade, 3);
    fillPattern(viaBlend, 3);
    EXPECT_EQ(viaFade.crossfadeRegion(&a, &b, 1.0f, 1, 2, 4, 3, 1, 1, 0.75f), 1);
    EXPECT_EQ(viaBlend.blendRegion(&a, 1, 2, 4, 3, 1, 1, 0.75f), 1);
    EXPECT_TRUE(samePixels(viaFade, viaBlend));
    // srcB one pixel smaller: refused.
    EXPECT_EQ(viaFade.crossfadeRegion(&a, &small, 0.5f, 0, 0, 2, 2, 0, 0, 1.0f), 0);
    EXPECT_EQ(viaFade.crossfadeTwoRegions(&a, &small, 0.5f, 0, 0, 2, 2, 0, 0, 0, 0, 1.0f), 0);
    EXPECT_TRUE(samePixels(viaFade, viaBlend));

    // Byte rule: Mc = 0.25 × 200 + 0.75 × 100 = 125 at full alpha; the add form saturates.
    oruBitmap pa(1, 1), pb(1, 1), d(1, 1), dAdd(1, 1);
    put(pa, 0, 0, {200, 200, 200, 255});
    put(pb, 0, 0, {100, 100, 100, 255});
    put(dAdd, 0, 0, {200, 0, 0, 0});
    EXPECT_EQ(d.crossfadeRegion(&pa, &pb, 0.25f, 0, 0, -1, -1, 0, 0, 1.0f), 1);
    EXPECT_EQ(get(d, 0, 0), (Bgra{125, 125, 125, 255}));
    EXPECT_EQ(dAdd.crossfadeAddRegion(&pa, &pb, 0.25f, 0, 0, 1, 1, 0, 0, 1.0f), 1);
    EXPECT_EQ(get(dAdd, 0, 0), (Bgra{255, 125, 125, 255}));
    // NaN mix: nothing changes.
    EXPECT_EQ(d.crossfadeRegion(&pb, &pb, kNaN, 0, 0, 1, 1, 0, 0, 1.0f), 1);
    EXPECT_EQ(get(d, 0, 0), (Bgra{125, 125, 125, 255}));
}

TEST(oruBitmapCrossfade, DefaultSizeAndTwoOffsets)
{
    oruBitmap a(4, 3), b(4, 3);
    fill(a, {0, 0, 255, 255});
    fill(b, {0, 0, 255, 255});
    oruBitmap d(6, 6), before(6, 6);
    EXPECT_EQ(d.crossfadeRegion(&a, &b, 0.5f, 0, 0, -1, -1, 0, 0, 1.0f), 1);
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(changedColumns(d, before, y), y < 3 ? (std::vector<int>{0, 1, 2, 3}) : std::vector<int>{}) << y;

    // Frames side by side in one strip: the pixel at (sAx + j) of A meets (sBx + j) of B,
    // and the area ends where the further offset runs out of source.
    oruBitmap stripA(6, 1), stripB(6, 1), out(6, 1);
    for (int x = 0; x < 6; ++x) {
        put(stripA, x, 0, {uint8_t(10 * x), 0, 0, 255});
        put(stripB, x, 0, {uint8_t(100 + 10 * x), 0, 0, 255});
    }
    EXPECT_EQ(out.crossfadeTwoRegions(&stripA, &stripB, 0.5f, -1, 0, 6, 1, 0, 0, 3, 0, 1.0f), 1);
    // x = −1 shifts both offsets by one: A from 1, B from 4; B has 2 columns left.
    EXPECT_EQ(get(out, 0, 0).b, (10 + 140) / 2);
    EXPECT_EQ(get(out, 1, 0).b, (20 + 150) / 2);
    EXPECT_EQ(get(out, 2, 0), (Bgra{0, 0, 0, 0}));
}

TEST(oruBitmapBlur, BoxMeansOverTheInsidePixels)
{
    oruBitmap src(7, 7);
    put(src, 3, 3, {255, 255, 255, 255});
    put(src, 0, 6, {255, 255, 255, 255});
    oruBitmap dst(7, 7);
    EXPECT_EQ(dst.blurFrom(&src, 3), 1);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool nearCentre = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
            // The corner pixel's box has 4 pixels inside: 255 / 4 = 63; its neighbours 6.
            const bool nearCorner = x <= 1 && y >= 5;
            const int cornerCount = (x == 0 ? 2 : 3) * (y == 6 ? 2 : 3);
            const uint8_t want = nearCentre ? 28 : (nearCorner ? uint8_t(255 / cornerCount) : 0);
            ASSERT_EQ(get(dst, x, y), (Bgra{want, want, want, want})) << x << "," << y;
        }
    // n = 1 copies; n = 0 leaves the destination; other sizes are refused.
    oruBitmap pat = make(5, 4, Layout::BottomUp), copy = make(5, 4, Layout::Padded), other(5, 5);
    fillPattern(pat, 6);
    EXPECT_EQ(copy.blurFrom(&pat, 1), 1);
    EXPECT_TRUE(samePixels(copy, pat));
    fillPattern(copy, 1);
    const oruBitmap before(copy);
    EXPECT_EQ(copy.blurFrom(&pat, 0), 1);
    EXPECT_EQ(copy.blurFrom(&other, 3), 0);
    EXPECT_TRUE(samePixels(copy, before));
    // An even box reaches one further left and up: n = 2 at (1, 1) averages (0..1, 0..1).
    oruBitmap even(3, 3);
    oruBitmap pat3(3, 3);
    fillPattern(pat3, 6);
    EXPECT_EQ(even.blurFrom(&pat3, 2), 1);
    const int sum = pattern(0, 0, 6).g + pattern(1, 0, 6).g + pattern(0, 1, 6).g + pattern(1, 1, 6).g;
    EXPECT_EQ(get(even, 1, 1).g, sum / 4);
}

TEST(oruBitmapResample, AreaMeansAndNearestNeighbour)
{
    oruBitmap src = make(20, 20, Layout::BottomUp);
    fillPattern(src, 2);
    oruBitmap dst(10, 10);
    EXPECT_EQ(dst.resampleFrom(&src), 1);
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            const Bgra p[4] = {pattern(2 * j, 2 * i, 2), pattern(2 * j + 1, 2 * i, 2), pattern(2 * j, 2 * i + 1, 2),
                               pattern(2 * j + 1, 2 * i + 1, 2)};
            const Bgra want{uint8_t((p[0].b + p[1].b + p[2].b + p[3].b) / 4),
                            uint8_t((p[0].g + p[1].g + p[2].g + p[3].g) / 4),
                            uint8_t((p[0].r + p[1].r + p[2].r + p[3].r) / 4), 255};
            ASSERT_EQ(get(dst, j, i), want) << j << "," << i;
        }
    // Same size: a copy with alpha 255.
    oruBitmap same(20, 20);
    EXPECT_EQ(same.resampleFrom(&src), 1);
    Bgra want = pattern(7, 3, 2);
    want.a = 255;
    EXPECT_EQ(get(same, 7, 3), want);

    // Nearest neighbour at zoom 0.5 takes every second pixel; zoom 0 fits the source.
    oruBitmap half(10, 10), fit(5, 5);
    EXPECT_EQ(half.scaleFrom(&src, 0.5f), 1);
    EXPECT_EQ(get(half, 3, 4), pattern(6, 8, 2));
    EXPECT_EQ(fit.scaleFrom(&src, 0.0f), 1);
    EXPECT_EQ(get(fit, 4, 4), pattern(16, 16, 2));
    // Extreme zooms stay inside the source.
    EXPECT_EQ(fit.scaleFrom(&src, 1e-30f), 1);
    EXPECT_EQ(get(fit, 4, 4), pattern(19, 19, 2));
    EXPECT_EQ(fit.scaleFrom(&src, kNaN), 1);
    EXPECT_EQ(fit.scaleRotatedFrom(&src, 1e-30f), 1);
}

TEST(oruBitmapResample, RotatedScaleTurnsAQuarterCounterClockwise)
{
    // Source rows "ABC" / "DEF" into 2 × 3 at zoom 1: rows "CF", "BE", "AD".
    oruBitmap src(3, 2);
    const char* letters = "ABCDEF";
    for (int i = 0; i < 6; ++i) put(src, i % 3, i / 3, {uint8_t(letters[i]), 0, 0, 255});
    oruBitmap dst(2, 3);
    EXPECT_EQ(dst.scaleRotatedFrom(&src, 1.0f), 1);
    std::string rows;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) rows += char(get(dst, x, y).b);
        rows += '/';
    }
    EXPECT_EQ(rows, "CF/BE/AD/");
    oruBitmap invalid(0, 0);
    EXPECT_EQ(dst.scaleRotatedFrom(&invalid, 1.0f), 0);
    EXPECT_EQ(dst.scaleFrom(nullptr, 1.0f), 0);
    EXPECT_EQ(dst.resampleFrom(&invalid), 0);
}
