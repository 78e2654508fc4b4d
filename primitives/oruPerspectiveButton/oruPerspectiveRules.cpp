/*
 * Picks the two frames to blend and the pressed shift from a single position value, which
 * oruPerspectivePosition derives and the other two functions take.
 */
#include "oruPerspectiveRules.h"

#include <algorithm>
#include <cmath>

float oruPerspectivePosition(int32_t x, int32_t parentWidth)
{
    return parentWidth > 0 ? float(x) / float(parentWidth) : 0.0f;
}

oruPerspectiveFrames oruPerspectiveFrameChoice(int32_t stripWidth, int32_t stripHeight, float position, bool on)
{
    oruPerspectiveFrames f;
    if (stripWidth <= 0) return f;
    const int32_t half = (stripHeight / stripWidth) / 2;
    // Example: a 10 × 100 strip has half = 5; position 0.625 gives pos = 2.5, so frames 2 and 3 at
    // weight 0.5, or 7 and 8 when on.
    const float pos = float(half - 1) * position;
    const float l = std::floor(pos);
    f.weight = 1.0f - (pos - l);
    // Limited low first, then high: with half = 0 the upper limit −1 wins, as the layout says.
    const int32_t i0 = std::min(std::max(int32_t(l), 0), half - 1);
    const int32_t i1 = std::min(std::max(i0 + 1, 0), half - 1);
    const int32_t base = on ? half : 0;
    f.first = base + i0;
    f.second = base + i1;
    return f;
}

int32_t oruPerspectiveShift(int32_t width, float position)
{
    const float shift = (0.6f * float(width)) * (0.5f - position);
    return int32_t(shift);  // truncated toward zero
}
