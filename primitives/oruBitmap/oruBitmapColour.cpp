// oruBitmap: single-pixel access and the colour operations.
#include <algorithm>
#include <cmath>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"
#include "oruLog.h"

using namespace oruPixel;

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
    if (!IsOk()) return oruColour(255, 0, 255);
    if (radius < 2) {
        if (!contains(x, y)) return oruColour(0, 0, 0);
        const uint8_t* p = pixel(*this, x, y);
        return oruColour(p[kRed], p[kGreen], p[kBlue]);
    }
    const int64_t x0 = std::max<int64_t>(int64_t(x) - radius, 0), x1 = std::min<int64_t>(int64_t(x) + radius, m_width - 1);
    const int64_t y0 = std::max<int64_t>(int64_t(y) - radius, 0), y1 = std::min<int64_t>(int64_t(y) + radius, m_height - 1);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    for (int64_t row = y0; row <= y1; ++row) {
        for (int64_t col = x0; col <= x1; ++col) {
            const float weight = (row == y && col == x) ? 1.0f : 0.125f;
            const uint8_t* p = pixel(*this, int(col), int(row));
            sum[0] += float(p[kRed]) * weight;
            sum[1] += float(p[kGreen]) * weight;
            sum[2] += float(p[kBlue]) * weight;
            total += weight;
        }
    }
    if (total == 0.0f) return oruColour(0, 0, 0);
    return oruColour(toByte(sum[0] / total), toByte(sum[1] / total), toByte(sum[2] / total));
}

void oruBitmap::addToPixel(int x, int y, oruColour colour, float f)
{
    if (!IsOk() || !contains(x, y)) return;
    uint8_t* p = pixel(*this, x, y);
    p[kRed] = toByte(std::trunc(float(colour.Red()) * f) + float(p[kRed]));
    p[kGreen] = toByte(std::trunc(float(colour.Green()) * f) + float(p[kGreen]));
    p[kBlue] = toByte(std::trunc(float(colour.Blue()) * f) + float(p[kBlue]));
}

void oruBitmap::fillColour(oruColour colour, bool opaque)
{
    forEachPixel(*this, [&](uint8_t* p) {
        storeColour(p, colour);
        if (opaque) p[kAlpha] = 255;
    });
}

void oruBitmap::clear()
{
    forEachPixel(*this, [](uint8_t* p) { std::fill_n(p, 4, uint8_t(0)); });
}

void oruBitmap::setAlpha(float f)
{
    const uint8_t alpha = toByte(f * 255.0f);
    forEachPixel(*this, [&](uint8_t* p) { p[kAlpha] = alpha; });
}

void oruBitmap::scaleAlpha(float f)
{
    forEachPixel(*this, [&](uint8_t* p) { p[kAlpha] = toByte(float(p[kAlpha]) * f); });
}

void oruBitmap::flattenAlpha(oruColour background)
{
    if (!IsOk()) return;
    ORU_LOG(ORU_LOG_VERBOSE, "Background color is %d %d %d", background.Red(), background.Green(), background.Blue());
    const float bg[3] = {float(background.Blue()), float(background.Green()), float(background.Red())};
    forEachPixel(*this, [&](uint8_t* p) {
        const float t = float(p[kAlpha]) / 255.0f;
        for (int c = 0; c < 3; ++c) p[c] = toByte((1.0f - t) * bg[c] + float(p[c]) * t);
        p[kAlpha] = 255;
    });
}

void oruBitmap::unpremultiply()
{
    forEachPixel(*this, [](uint8_t* p) {
        const float factor = p[kAlpha] > 0 ? float(255.0 / double(p[kAlpha])) : 1.0f;
        for (int c = 0; c < 3; ++c) p[c] = toByte(float(p[c]) * factor);
    });
}

void oruBitmap::adjustBrightness(float fr, float fg, float fb, float fa)
{
    const float factor[4] = {fb, fg, fr, fa};  // memory order
    forEachPixel(*this, [&](uint8_t* p) {
        for (int c = 0; c < 4; ++c) p[c] = toByte(float(p[c]) * factor[c]);
    });
}

bool oruBitmap::invertColours()
{
    if (!IsOk()) return false;
    forEachPixel(*this, [](uint8_t* p) {
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
    });
    return true;
}

void oruBitmap::applyHSL(float dh, float ds, float dl, float scale)
{
    forEachPixel(*this, [&](uint8_t* p) {
        float h, s, l;
        oruColourToHSL(colourOf(p), h, s, l);
        storeColour(p, oruColourFromHSL(h + dh, s + ds, l + dl, scale));
    });
}

namespace {

// The pixel's colour with its saturation × factor (limited to 0..1) at the same level.
oruColour scaledSaturation(const uint8_t* p, float factor)
{
    float h, s, l;
    oruColourToHSL(colourOf(p), h, s, l);
    return oruColourFromHSL(h, unit(s * factor), l, 1.0f);
}

}  // namespace

void oruBitmap::desaturate(float amount)
{
    if (std::isnan(amount)) return;
    forEachPixel(*this, [&](uint8_t* p) { storeColour(p, scaledSaturation(p, 1.0f - amount)); });
}

void oruBitmap::adjustSaturationContrast(float saturationFactor, float contrast)
{
    if (!IsOk() || m_width == 0 || m_height == 0 || std::isnan(saturationFactor)) return;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    forEachPixel(*this, [&](uint8_t* p) {
        for (int c = 0; c < 3; ++c) sum[c] += float(p[c]);
    });
    const float count = float(m_width) * float(m_height);
    const float mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
    forEachPixel(*this, [&](uint8_t* p) {
        storeColour(p, scaledSaturation(p, saturationFactor));
        for (int c = 0; c < 3; ++c) p[c] = toByte((float(p[c]) - mean[c]) * contrast + 127.0f);
    });
}

void oruBitmap::overlayFrom(const oruBitmap* other)
{
    if (other == nullptr || !IsOk() || !other->IsOk()) return;
    if (other->m_width != m_width || other->m_height != m_height) return;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* p = rowPointer(y);
        const uint8_t* o = other->rowPointer(y);
        for (int x = 0; x < m_width; ++x, p += 4, o += 4) {
            const float w = float(o[kAlpha]) / 255.0f;
            for (int c = 0; c < 3; ++c) p[c] = toByte(float(p[c]) + (float(o[c]) - 127.0f) * w);
        }
    }
}
