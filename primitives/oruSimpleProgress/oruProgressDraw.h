#pragma once
// The progress bar's drawing without a window: where the boundary between its two pictures
// lies and how the bar is composed from them. Headless (pixel library only). Any thread, one
// bitmap at a time.
//
// Shape by the minimum picture: taller than wide is vertical, exactly square is cross-faded
// as a whole, otherwise horizontal; the length is its larger side.
#include <cstdint>

#include "oruBitmap.h"

enum class oruProgressShape { horizontal, vertical, square };

oruProgressShape oruProgressShapeOf(int32_t width, int32_t height);

// The boundary at position p (0..1) of a bar `length` pixels long: v = p · length for a
// horizontal bar, (1 − p) · length for a vertical one (counted from the top); the first
// picture fills the k − 1 whole pixels before it, pixel k − 1 mixes f of the second picture
// with the first, and the second fills from k on.
struct oruProgressBoundary {
    float v = 0.0f;  // boundary, pixels from the left or top
    int32_t k = 0;   // floor(v)
    float f = 0.0f;  // v − k
};
oruProgressBoundary oruProgressBoundaryAt(float p, int32_t length, oruProgressShape shape);

// Draws the bar into `image` (opacity 1): a square pair cross-faded with mix p on `first`,
// otherwise split at the boundary. `first` is the maximum picture for a normal range
// (fMin < fMax) and the minimum picture otherwise. False when either picture is refused
// (invalid, empty or of another size).
bool oruComposeProgress(oruBitmap& image, const oruBitmap& first, const oruBitmap& second, float p,
                        oruProgressShape shape);

// True when the maximum picture is drawn first (a normal range, fMin < fMax); an equal or
// reversed range swaps the pictures' roles.
inline bool oruProgressMaxFirst(float fMin, float fMax) { return fMin < fMax; }
