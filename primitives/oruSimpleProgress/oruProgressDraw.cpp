/*
 * Draws a two-picture progress bar by turning a position into a boundary and laying one picture on
 * each side of it. The boundary is found along the bar's length and softened by mixing a single
 * row or column. A square pair has no boundary and is mixed as a whole.
 */
#include "oruProgressDraw.h"

#include <algorithm>
#include <cmath>

oruProgressShape oruProgressShapeOf(int32_t width, int32_t height)
{
    if (width == height) return oruProgressShape::square;
    return width < height ? oruProgressShape::vertical : oruProgressShape::horizontal;
}

oruProgressBoundary oruProgressBoundaryAt(float p, int32_t length, oruProgressShape shape)
{
    oruProgressBoundary b;
    // At p = 0.25 over 100 pixels a vertical bar gives v = 75, a horizontal one 25.
    b.v = (shape == oruProgressShape::vertical ? (1.0f - p) : p) * float(length);
    // A warped position of 0 is -inf (the log of nothing): the boundary stays on the bar, where
    // the integer column it turns into is defined.
    if (std::isnan(b.v)) b.v = 0.0f;
    // std::clamp would let NaN through, hence the test before it. It also needs an upper bound no
    // lower than 0, so a negative length counts as 0.
    b.v = std::clamp(b.v, 0.0f, float(std::max<int32_t>(length, 0)));
    const float k = std::floor(b.v);
    b.k = int32_t(k);
    b.f = b.v - k;
    return b;
}

bool oruComposeProgress(oruBitmap& image, const oruBitmap& first, const oruBitmap& second, float p,
                        oruProgressShape shape)
{
    if (!first.IsOk() || !second.IsOk() || first.GetWidth() <= 0 || first.GetHeight() <= 0) return false;
    if (shape == oruProgressShape::square)
        return image.crossfadeRegion(&first, &second, p, 0, 0, -1, -1, 0, 0, 1.0f) != 0;
    const bool vertical = shape == oruProgressShape::vertical;
    const int32_t length = vertical ? first.GetHeight() : first.GetWidth();
    const oruProgressBoundary b = oruProgressBoundaryAt(p, length, shape);
    const int32_t k = b.k;
    if (vertical) {
        // With k = 75 the first picture covers rows 0 to 73, row 74 is the mix and the second
        // starts at row 75, so no row is drawn twice.
        image.blendRegion(&first, 0, 0, first.GetWidth(), k - 1, 0, 0, 1.0f);
        image.crossfadeRegion(&second, &first, b.f, 0, k - 1, second.GetWidth(), 1, 0, k - 1, 1.0f);
        image.blendRegion(&second, 0, k, second.GetWidth(), second.GetHeight() - k, 0, k, 1.0f);
    } else {
        image.blendRegion(&first, 0, 0, k - 1, first.GetHeight(), 0, 0, 1.0f);
        image.crossfadeRegion(&second, &first, b.f, k - 1, 0, 1, second.GetHeight(), k - 1, 0, 1.0f);
        image.blendRegion(&second, k, 0, second.GetWidth() - k, second.GetHeight(), k, 0, 1.0f);
    }
    return true;
}
