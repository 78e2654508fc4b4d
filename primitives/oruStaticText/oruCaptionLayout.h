#pragma once
// The caption's layout without a window: the font sizes it tries, where the text goes on the
// doubled canvas, and the additional-id rule. Any thread.
#include <cstdint>
#include <functional>
#include <vector>

// Font sizes tried for a control `height` pixels high with `marginY` (doubled-canvas pixels)
// above and below: A − 2 down to A − 10 with A = 2·height − 2·marginY, each limited to the
// font set's 1..127 (a very tall or very short control would otherwise ask beyond it).
std::vector<int32_t> oruCaptionSizesTried(int32_t height, int32_t marginY);

// The first size whose measured text fits the doubled canvas (th ≤ 2·height and
// tw ≤ 2·width), or the first size tried when not shrinking; the last one when none fits.
// `measure(size, tw, th)` measures the text at a size.
struct oruCaptionFit {
    int32_t size = 0;
    int32_t textWidth = 0;   // tw, doubled-canvas pixels
    int32_t textHeight = 0;  // th
};
oruCaptionFit oruCaptionChooseSize(const std::vector<int32_t>& sizes, bool shrinkToFit, int32_t width,
                                   int32_t height, const std::function<void(int32_t, int32_t&, int32_t&)>& measure);

// The text's top-left on the doubled canvas: y = marginY + 1; x = 5 when left aligned, else
// centred on the canvas middle (width) moved by offsetX.
struct oruCaptionOrigin {
    int32_t x = 0, y = 0;
};
oruCaptionOrigin oruCaptionTextOrigin(int32_t width, int32_t marginY, int32_t offsetX, bool leftAligned,
                                      int32_t textWidth);

// Whether `id` names a button a press can announce: a positive id, or one of the toolkit's
// automatic ids (−1 000 000 .. −2000), which is what the resource system hands out for names
// (XRCID("IDS_WXYES") is negative). 0, the special ids −1 (any), −2, −3 (none) and the other
// negative numbers are none.
inline constexpr int32_t kOruAutoIdLowest = -1000000;  // wxID_AUTO_LOWEST
inline constexpr int32_t kOruAutoIdHighest = -2000;    // wxID_AUTO_HIGHEST
bool oruCaptionIdIsSet(int32_t id);
inline constexpr int32_t kOruNoCaptionId = -1;

// The additional id after a numeric setting v: only an id not yet set changes, to v when v
// names a button and to −1 (none) otherwise.
int32_t oruCaptionIdFromNumber(int32_t current, int32_t v);
