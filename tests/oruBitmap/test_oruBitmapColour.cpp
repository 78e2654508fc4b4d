// Pixel access and colour operations of the bitmap.
#include <gtest/gtest.h>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"

using namespace oruBitmapTest;

TEST(oruBitmapPixels, SetAndGetThroughTheStride)
{
    for (Layout l : kLayouts) {
        SCOPED_TRACE(layoutName(l));
        oruBitmap bm = make(5, 4, l);
        // Arguments go red, green, blue, alpha, while Bgra lists the stored bytes blue first, so
        // 10, 20, 30, 40 reads back as 30, 20, 10, 40.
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
        // The four variables still hold 10 to 40 from the read above, so a sum of 0 proves that a
        // read outside overwrites them.
        bm.getPixel(0, -1, r, g, b, a);
        EXPECT_EQ(r + g + b + a, 0);
        int nonzero = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) nonzero += get(bm, x, y) == Bgra{0, 0, 0, 0} ? 0 : 1;
        // Only (4, 3) and (0, 0) may be set. An unchecked x of 5 could land in the padding or in a
        // neighbouring row.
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
    // Magenta marks an invalid bitmap, whereas a valid one gives black for a position outside.
    EXPECT_EQ(invalid.getPixelColour(0, 0), oruColour(255, 0, 255));
}
