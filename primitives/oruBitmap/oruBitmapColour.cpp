// oruBitmap: single-pixel access and the colour operations.
#include <algorithm>
#include <cmath>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"

using namespace oruPixel;

// Gives access to single pixels by coordinates and samples colours, either from one pixel or
// averaged over a square. Writes outside the bitmap, or on one that is not OK, do nothing; failed
// reads return a fixed result instead of an error. Bytes are reached through the channel offsets,
// so callers need not know their order in memory.
void oruBitmap::getPixel(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const
{
    red = green = blue = alpha = 0;
    if (!IsOk() || !contains(x, y)) return;
    const uint8_t* p = pixel(*this, x, y);
    red = p[kRed];
    green = p[kGreen];
    blue = p[kBlue];
    alpha = p[kAlpha];
}

void oruBitmap::setPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    if (!IsOk() || !contains(x, y)) return;
    uint8_t* p = pixel(*this, x, y);
    p[kRed] = red;
    p[kGreen] = green;
    p[kBlue] = blue;
    p[kAlpha] = alpha;
}

// Leaves the alpha byte as it was, unlike setPixel.
void oruBitmap::setPixelColour(int x, int y, oruColour colour)
{
    if (!IsOk() || !contains(x, y)) return;
    uint8_t* p = pixel(*this, x, y);
    p[kRed] = colour.Red();
    p[kGreen] = colour.Green();
    p[kBlue] = colour.Blue();
}

oruColour oruBitmap::getPixelColour(int x, int y, int radius) const
{
    // Magenta marks a bitmap that is not OK, while black stands for a position with no pixels to
    // read.
    if (!IsOk()) return oruColour(255, 0, 255);
    if (radius < 2) {
        if (!contains(x, y)) return oruColour(0, 0, 0);
        const uint8_t* p = pixel(*this, x, y);
        return oruColour(p[kRed], p[kGreen], p[kBlue]);
    }
    // The 64-bit sums keep x ± radius from overflowing int before the window is cut to the bitmap.
    const int64_t x0 = std::max<int64_t>(int64_t(x) - radius, 0), x1 = std::min<int64_t>(int64_t(x) + radius, m_width - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(y) - radius, 0), y1 = std::min<int64_t>(int64_t(y) + radius, m_height - 1);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int64_t row = y0; row <= y1; ++row) {
        for (int64_t col = x0; col <= x1; ++col) {
            // With radius 2 away from the edges, 24 neighbours give 3.0 and the centre 1.0, so the
            // centre makes up a quarter of the result. If x, y lies outside, only neighbours
            // count.
            const float weight = (row == y && col == x) ? 1.0f : 0.125f;
            const uint8_t* p = pixel(*this, int(col), int(row));
            sum[0] += float(p[kRed]) * weight;
            sum[1] += float(p[kGreen]) * weight;
            sum[2] += float(p[kBlue]) * weight;
            total += weight;
        }
    }
    // Total stays zero when the window misses the bitmap entirely, so this also prevents a
    // division by zero.
    if (total == 0.0f) return oruColour(0, 0, 0);
    return oruColour(toByte(sum[0] / total), toByte(sum[1] / total), toByte(sum[2] / total));
}
