// Pixel access and colour operations of the bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"
#include "oruLogCapture.h"

using namespace oruBitmapTest;

TEST(oruBitmapPixels, SetAndGetThroughTheStride)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap bm = make(5, 4, l);
        bm.setPixel(4, 3, 10, 20, 30, 40);
        EXPECT_EQ(get(bm, 4, 3), (Bgra{30, 20, 10, 40}));
        uint8_t r, g, b, a;
        bm.getPixel(4, 3, r, g, b, a);
        EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{10, 20, 30, 40}));
        bm.setPixelColour(0, 0, oruColour(1, 2, 3));
        EXPECT_EQ(get(bm, 0, 0), (Bgra{3, 2, 1, 0}));
        // Outside the bitmap nothing is written and reads give 0.
        bm.setPixel(5, 0, 9, 9, 9, 9);
        bm.setPixel(-1, 0, 9, 9, 9, 9);
        bm.setPixelColour(0, 4, oruColour(9, 9, 9));
        bm.getPixel(0, -1, r, g, b, a);
        EXPECT_EQ(r + g + b + a, 0);
        int nonzero = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) nonzero += get(bm, x, y) == Bgra{0, 0, 0, 0} ? 0 : 1;
        EXPECT_EQ(nonzero, 2);
    }
}

TEST(oruBitmapPixels, PixelColourReadsOneOrAWeightedSquare)
{
    oruBitmap bm(10, 10);
    fill(bm, {0, 0, 20, 255});
    put(bm, 0, 0, {0, 50, 100, 255});
    EXPECT_EQ(bm.getPixelColour(0, 0), oruColour(100, 50, 0));
    EXPECT_EQ(bm.getPixelColour(5, 5, 1), oruColour(20, 0, 0));
    // Corner with radius 2: 3 × 3 inside; (100 + 8 × 0.125 × 20) / (1 + 8 × 0.125) = 60.
    EXPECT_EQ(bm.getPixelColour(0, 0, 2), oruColour(60, 25, 0));
    // Wholly outside: black.
    EXPECT_EQ(bm.getPixelColour(100, 100, 3), oruColour(0, 0, 0));
    EXPECT_EQ(bm.getPixelColour(-1, 0), oruColour(0, 0, 0));

    oruBitmap invalid(0, 1);
    EXPECT_EQ(invalid.getPixelColour(0, 0), oruColour(255, 0, 255));
}

namespace {

oruColour hslOf(oruColour c, float dh, float ds, float dl, float scale)
{
    oruBitmap bm(1, 1);
    put(bm, 0, 0, {c.Blue(), c.Green(), c.Red(), 77});
    bm.applyHSL(dh, ds, dl, scale);
    EXPECT_EQ(get(bm, 0, 0).a, 77);  // alpha untouched
    return bm.getPixelColour(0, 0);
}

}  // namespace

TEST(oruBitmapHSL, KnownColours)
{
    struct Case {
        oruColour in;
        float dh, ds, dl, scale;
        oruColour want;
    };
    const Case cases[] = {
        // Pure red: its hue computes as exactly 1 and lands in sector 6.
        {{255, 0, 0}, 0, 0, 0, 1, {255, 0, 0}},
        {{128, 128, 128}, 0, 0, 0, 1, {128, 128, 128}},
        {{255, 255, 255}, 0, 0, 0, 1, {255, 255, 255}},
        // A grey has hue 0: more saturation turns it reddish.
        {{100, 100, 100}, 0, 0.5f, 0, 1, {150, 75, 75}},
        // Black has saturation 1 and hue 0.
        {{0, 0, 0}, 0, 0, 0.2f, 1, {102, 0, 0}},
        {{200, 100, 50}, 0, 0, 0, 0.5f, {100, 50, 25}},
        // v = l × (1 + s) reaches 2 at full level and saturation: blue saturates at 255.
        {{0, 0, 255}, 0, 0, 1.0f, 1, {0, 0, 255}},
        {{0, 0, 255}, 0, 0, 1.0f, 0.6f, {0, 0, 255}},
        // A hue far beyond 1 wraps at once (a skin's modifier 1e9: 1e9 − 1 == 1e9 in float),
        // and a hue that is not finite gives black.
        {{255, 0, 0}, 1e9f, 0, 0, 1, {255, 0, 0}},
        {{255, 0, 0}, -1e9f, 0, 0, 1, {255, 0, 0}},
        {{255, 0, 0}, std::numeric_limits<float>::infinity(), 0, 0, 1, {0, 0, 0}},
        {{255, 0, 0}, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const oruColour got = hslOf(c.in, c.dh, c.ds, c.dl, c.scale);
        EXPECT_EQ(got, c.want) << int(c.in.Red()) << "," << int(c.in.Green()) << "," << int(c.in.Blue()) << " -> "
                               << int(got.Red()) << "," << int(got.Green()) << "," << int(got.Blue());
    }
    // (200, 100, 50) comes back within one unit.
    const oruColour back = hslOf({200, 100, 50}, 0, 0, 0, 1);
    EXPECT_NEAR(back.Red(), 200, 1);
    EXPECT_NEAR(back.Green(), 100, 1);
    EXPECT_NEAR(back.Blue(), 50, 1);
}

TEST(oruBitmapHSL, RoundTripMovesNoChannelByMoreThanOne)
{
    oruBitmap bm(52, 52 * 52);
    for (int r = 0; r < 52; ++r)
        for (int g = 0; g < 52; ++g)
            for (int b = 0; b < 52; ++b) put(bm, r, g * 52 + b, {uint8_t(b * 5), uint8_t(g * 5), uint8_t(r * 5), 255});
    bm.applyHSL(0, 0, 0, 1);
    int worst = 0;
    for (int r = 0; r < 52; ++r)
        for (int g = 0; g < 52; ++g)
            for (int b = 0; b < 52; ++b) {
                const Bgra p = get(bm, r, g * 52 + b);
                worst = std::max({worst, std::abs(p.r - r * 5), std::abs(p.g - g * 5), std::abs(p.b - b * 5)});
            }
    EXPECT_LE(worst, 1);
}

TEST(oruColourFunctions, MixScaleAndHueSteps)
{
    EXPECT_EQ(oruMixColours({255, 0, 0}, {0, 0, 255}, 0.5f), oruColour(127, 0, 127));
    EXPECT_EQ(oruMixColours({1, 2, 3}, {4, 5, 6}, 1.0f), oruColour(1, 2, 3));
    EXPECT_EQ(oruMixColours({1, 2, 3}, {4, 5, 6}, 0.0f), oruColour(4, 5, 6));
    EXPECT_EQ(oruColourAddScaled({100, 30, 200}, {64, 64, 64}, -1.0f), oruColour(36, 0, 136));
    EXPECT_EQ(oruColourAddScaled({100, 30, 200}, {64, 64, 64}, 1.0f), oruColour(164, 94, 255));
    // A whole unit of hue is the same colour up to truncation.
    const oruColour c(200, 100, 50), shifted = oruColourAddHue(c, 1.0f);
    EXPECT_NEAR(shifted.Red(), 200, 1);
    EXPECT_NEAR(shifted.Green(), 100, 1);
    EXPECT_NEAR(shifted.Blue(), 50, 1);
    EXPECT_EQ(oruColourAddSaturation({100, 100, 100}, 0.5f), oruColour(150, 75, 75));
    EXPECT_EQ(oruColourAddLightness({0, 0, 0}, 0.2f), oruColour(102, 0, 0));
    float h, s, l;
    oruColourToHSL({0, 255, 0}, h, s, l);  // green: hue 1/3, saturation 1, level 0.5
    EXPECT_FLOAT_EQ(h, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(l, 0.5f);
}

TEST(oruBitmapColourOps, AlphaAndChannelTables)
{
    oruBitmap bm = make(3, 2, Layout::BottomUp);
    fill(bm, {10, 20, 30, 40});
    bm.fillColour({1, 2, 3}, false);
    EXPECT_EQ(get(bm, 2, 1), (Bgra{3, 2, 1, 40}));
    bm.fillColour({1, 2, 3}, true);
    EXPECT_EQ(get(bm, 0, 0), (Bgra{3, 2, 1, 255}));
    bm.setAlpha(1.5f);
    EXPECT_EQ(get(bm, 1, 1).a, 255);
    bm.setAlpha(-0.2f);
    EXPECT_EQ(get(bm, 1, 1).a, 0);
    bm.setAlpha(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(get(bm, 1, 1).a, 0);
    put(bm, 0, 0, {0, 0, 0, 255});
    put(bm, 1, 0, {0, 0, 0, 1});
    bm.scaleAlpha(0.5f);
    EXPECT_EQ(get(bm, 0, 0).a, 127);
    EXPECT_EQ(get(bm, 1, 0).a, 0);

    fill(bm, {100, 200, 50, 128});
    bm.adjustBrightness(2.0f, 0.5f, -1.0f, 3.0f);  // red, green, blue, alpha
    EXPECT_EQ(get(bm, 2, 1), (Bgra{0, 100, 100, 255}));
    EXPECT_TRUE(bm.invertColours());
    EXPECT_EQ(get(bm, 2, 1), (Bgra{255, 155, 155, 255}));
    bm.clear();
    EXPECT_EQ(get(bm, 2, 1), (Bgra{0, 0, 0, 0}));

    // Unpremultiply: 50 × 255 / 128 = 99.6; alpha 0 keeps the colour.
    put(bm, 0, 0, {50, 50, 50, 128});
    put(bm, 1, 0, {9, 9, 9, 0});
    bm.unpremultiply();
    EXPECT_EQ(get(bm, 0, 0), (Bgra{99, 99, 99, 128}));
    EXPECT_EQ(get(bm, 1, 0), (Bgra{9, 9, 9, 0}));

    // Flatten over (0, 0, 200): t = 128/255; 200 × (1 − t) + 50 × t = 124.7 in red.
    put(bm, 0, 0, {50, 50, 50, 128});
    {
        oruLogCapture capture;
        bm.flattenAlpha({200, 0, 0});
        const auto rows = capture.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].level, ORU_LOG_VERBOSE);
        EXPECT_NE(rows[0].text.find("Background color is 200 0 0"), std::string::npos);
    }
    EXPECT_EQ(get(bm, 0, 0), (Bgra{25, 25, 124, 255}));

    bm.addToPixel(0, 0, {100, 100, 100}, 2.5f);
    EXPECT_EQ(get(bm, 0, 0), (Bgra{255, 255, 255, 255}));
}

TEST(oruBitmapColourOps, SaturationContrastAndOverlay)
{
    oruBitmap bm(4, 4);
    fillPattern(bm, 3);
    bm.adjustSaturationContrast(0.3f, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(get(bm, x, y), (Bgra{127, 127, 127, pattern(x, y, 3).a}));

    // Contrast 1 with the saturation kept moves the mean to 127 and keeps differences: two
    // greys 100 and 140 (mean 120) become 107 and 147.
    oruBitmap greys(2, 1);
    put(greys, 0, 0, {100, 100, 100, 255});
    put(greys, 1, 0, {140, 140, 140, 255});
    greys.adjustSaturationContrast(1.0f, 1.0f);
    EXPECT_EQ(get(greys, 0, 0), (Bgra{107, 107, 107, 255}));
    EXPECT_EQ(get(greys, 1, 0), (Bgra{147, 147, 147, 255}));

    // Desaturating fully gives grey at the pixel's level: red (level 0.5) → 127.
    oruBitmap red(1, 1);
    put(red, 0, 0, {0, 0, 255, 9});
    red.desaturate(1.0f);
    EXPECT_EQ(get(red, 0, 0), (Bgra{127, 127, 127, 9}));

    // Overlay: (own + (other − 127) × alpha/255); a 127 grey or alpha 0 changes nothing.
    oruBitmap base(3, 1), over(3, 1), wrong(3, 2);
    fill(base, {100, 100, 100, 50});
    put(over, 0, 0, {227, 27, 127, 255});
    put(over, 1, 0, {255, 255, 255, 0});
    put(over, 2, 0, {255, 0, 200, 51});  // w = 0.2
    base.overlayFrom(&wrong);
    EXPECT_EQ(get(base, 0, 0), (Bgra{100, 100, 100, 50}));
    base.overlayFrom(&over);
    EXPECT_EQ(get(base, 0, 0), (Bgra{200, 0, 100, 50}));
    EXPECT_EQ(get(base, 1, 0), (Bgra{100, 100, 100, 50}));
    EXPECT_EQ(get(base, 2, 0), (Bgra{125, 74, 114, 50}));
}

TEST(oruBitmapColourOps, EmptyAndInvalidBitmapsAreLeftAlone)
{
    oruBitmap empty, invalid(0, 0);
    for (oruBitmap* bm : {&empty, &invalid}) {
        bm->fillColour({1, 2, 3}, true);
        bm->clear();
        bm->setAlpha(1.0f);
        bm->applyHSL(0.1f, 0.1f, 0.1f, 1.0f);
        bm->adjustSaturationContrast(1.0f, 1.0f);
        bm->desaturate(0.5f);
        bm->flattenAlpha({1, 1, 1});
        bm->unpremultiply();
        bm->addToPixel(0, 0, {1, 1, 1}, 1.0f);
        EXPECT_EQ(bm->GetWidth(), 0);
    }
    EXPECT_TRUE(empty.invertColours());
    EXPECT_FALSE(invalid.invertColours());
}
