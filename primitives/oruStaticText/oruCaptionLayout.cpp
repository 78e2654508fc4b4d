/*
 * Works out where and how large a caption is drawn, from numbers alone: the candidate sizes go
 * into oruCaptionChooseSize, and the width it measured goes into oruCaptionTextOrigin.
 */
#include "oruCaptionLayout.h"

#include <algorithm>

std::vector<int32_t> oruCaptionSizesTried(int32_t height, int32_t marginY)
{
    const int32_t a = 2 * height - 2 * marginY;
    std::vector<int32_t> sizes;
    // Height 20 with margin 2 gives a = 36 and the sizes 34 down to 26. Height 3 without margin
    // gives 4, 3, 2, 1 and then five more times 1.
    for (int32_t s = a - 2; s >= a - 10; --s) sizes.push_back(std::clamp(s, 1, 127));
    return sizes;
}

oruCaptionFit oruCaptionChooseSize(const std::vector<int32_t>& sizes, bool shrinkToFit, int32_t width,
                                   int32_t height, const std::function<void(int32_t, int32_t&, int32_t&)>& measure)
{
    oruCaptionFit fit;
    for (int32_t s : sizes) {
        fit.size = s;
        measure(s, fit.textWidth, fit.textHeight);
        // When nothing fits, fit keeps the last size together with its measurements.
        if (!shrinkToFit || (fit.textHeight <= 2 * height && fit.textWidth <= 2 * width)) break;
    }
    return fit;
}

oruCaptionOrigin oruCaptionTextOrigin(int32_t width, int32_t marginY, int32_t offsetX, bool leftAligned,
                                      int32_t textWidth)
{
    // Width 100, offset 0 and a text 60 wide give x = 70, so the text spans 70 to 130 of 200.
    return {leftAligned ? 5 : width + offsetX - textWidth / 2, marginY + 1};
}

bool oruCaptionIdIsSet(int32_t id) { return id > 0 || (id >= kOruAutoIdLowest && id <= kOruAutoIdHighest); }

int32_t oruCaptionIdFromNumber(int32_t current, int32_t v)
{
    if (oruCaptionIdIsSet(current)) return current;
    return oruCaptionIdIsSet(v) ? v : kOruNoCaptionId;
}
