#pragma once
// Channel arithmetic and region clipping shared by the pixel routines (internal to the
// library). Every channel result is computed in single precision, truncated toward zero and
// limited to 0..255; the limit is applied in float first, so a NaN or an infinity never
// reaches a float-to-integer conversion.
#include <algorithm>
#include <cstdint>

#include "oruBitmap.h"

namespace oruPixel {

// Byte offsets of the channels inside a pixel.
enum : int { kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3 };

// v truncated toward zero and limited to 0..255; NaN gives 0.
inline uint8_t toByte(float v)
{
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(int(v));
}

// v truncated toward zero and limited to 0..n − 1 (n ≥ 1); NaN gives 0.
inline int toIndex(float v, int n)
{
    if (!(v > 0.0f)) return 0;
    if (v >= float(n - 1)) return n - 1;
    return std::min(int(v), n - 1);
}

// v limited to 0..1; NaN stays NaN (callers test for it).
inline float unit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline uint8_t* pixel(oruBitmap& bm, int x, int y) { return bm.rowPointer(y) + 4 * x; }
inline const uint8_t* pixel(const oruBitmap& bm, int x, int y) { return bm.rowPointer(y) + 4 * x; }

// A rectangle after clipping: destination (x, y), size w × h, offsets into source A and B.
struct Region {
    int x, y, w, h;
    int ax, ay;  // source A's (or the only source's) offset
    int bx, by;  // source B's offset
};

// Clips a region against the destination (W × H) and against the part of each source
// (SW × SH) that lies right of and below its offset. A negative destination position moves
// the offsets and shrinks the area; a negative offset is read as 0 without moving the
// destination. False when nothing is left. All sums are 64-bit, so extreme offsets and
// sizes cannot overflow.
inline bool clip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t ax, int64_t ay, int64_t bx, int64_t by,
                 int W, int H, int SW, int SH, Region& out)
{
    if (x < 0) {
        ax -= x;
        bx -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        ay -= y;
        by -= y;
        h += y;
        y = 0;
    }
    if (y + h >= H) h = H - y;
    if (x + w >= W) w = W - x;
    ax = std::max<int64_t>(ax, 0);
    ay = std::max<int64_t>(ay, 0);
    bx = std::max<int64_t>(bx, 0);
    by = std::max<int64_t>(by, 0);
    w = std::min({w, SW - ax, SW - bx});
    h = std::min({h, SH - ay, SH - by});
    if (w <= 0 || h <= 0) return false;
    out = {int(x), int(y), int(w), int(h), int(ax), int(ay), int(bx), int(by)};
    return true;
}

inline bool clip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy, int W, int H, int SW, int SH,
                 Region& out)
{
    return clip(x, y, w, h, sx, sy, sx, sy, W, H, SW, SH, out);
}

}  // namespace oruPixel
