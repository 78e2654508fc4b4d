#pragma once
// The perspective button's choices that need no window: which two frames of the film strip of
// views it blends, and how far the pressed face is shifted, both from the button's horizontal
// position x in its parent of width P. Any thread.
//
// Strip layout: square frames (strip width × strip width) stacked from the top; with
// N = height / width and half = N / 2, frames 0 .. half − 1 are the off views and
// half .. 2·half − 1 the on views, each series from the leftmost to the rightmost position.
#include <cstdint>

struct oruPerspectiveFrames {
    int32_t first = 0;    // frame shown with `weight`
    int32_t second = 0;   // the next frame, shown with 1 − weight
    float weight = 1.0f;  // share of the first frame, 0..1
};

// x / P as the button uses it: 0 when the parent has no width yet (a parent not yet sized
// would otherwise divide by zero).
float oruPerspectivePosition(int32_t x, int32_t parentWidth);

// pos = (half − 1) · position; the first frame is floor(pos) limited to the series, the second
// the next one limited likewise, weight = 1 − (pos − floor(pos)). A single-frame strip
// (half = 0) gives frames −1, which a cross-fade reads from offset 0.
oruPerspectiveFrames oruPerspectiveFrameChoice(int32_t stripWidth, int32_t stripHeight, float position, bool on);

// Shift of the pressed face before its reduction: (0.6 · width) · (0.5 − position), single
// precision, truncated toward zero.
int32_t oruPerspectiveShift(int32_t width, float position);
