#pragma once
// Pixel helpers for the bitmap tests: read and write pixels straight through the raw access
// (not through the members under test) and make bitmaps in each row layout the library
// must cope with.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "oruBitmap.h"

namespace oruBitmapTest {

// One pixel in memory order.
struct Bgra {
    uint8_t b, g, r, a;
    bool operator==(const Bgra&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Bgra& p)
{
    return os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a) << ")";
}

inline Bgra get(const oruBitmap& bm, int x, int y)
{
    const uint8_t* p = bm.rowPointer(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

inline void put(oruBitmap& bm, int x, int y, Bgra v)
{
    uint8_t* p = bm.rowPointer(y) + 4 * x;
    p[0] = v.b;
    p[1] = v.g;
    p[2] = v.r;
    p[3] = v.a;
}

inline void fill(oruBitmap& bm, Bgra v)
{
    for (int y = 0; y < bm.GetHeight(); ++y)
        for (int x = 0; x < bm.GetWidth(); ++x) put(bm, x, y, v);
}

// A pattern that differs in every byte of neighbouring pixels.
inline Bgra pattern(int x, int y, int seed = 0)
{
    return {uint8_t(x * 7 + y * 13 + seed), uint8_t(x * 31 + y * 3 + seed * 5), uint8_t(x * 11 + y * 17 + seed * 3),
            uint8_t(x * 5 + y * 29 + seed * 7)};
}

inline void fillPattern(oruBitmap& bm, int seed = 0)
{
    for (int y = 0; y < bm.GetHeight(); ++y)
        for (int x = 0; x < bm.GetWidth(); ++x) put(bm, x, y, pattern(x, y, seed));
}

// Row layouts: the default, rows exactly 4 × width apart, rows padded by 12 pixels, and
// rows bottom-up in memory (negative stride, as a Windows DIB).
enum class Layout { Default, Tight, Padded, BottomUp };
inline const char* layoutName(Layout l)
{
    switch (l) {
    case Layout::Default: return "Default";
    case Layout::Tight: return "Tight";
    case Layout::Padded: return "Padded";
    case Layout::BottomUp: return "BottomUp";
    }
    return "?";
}
inline constexpr std::array<Layout, 4> kLayouts = {Layout::Default, Layout::Tight, Layout::Padded, Layout::BottomUp};

inline ptrdiff_t strideFor(int width, Layout l)
{
    switch (l) {
    case Layout::Default: return 0;
    case Layout::Tight: return ptrdiff_t(width) * 4;
    case Layout::Padded: return ptrdiff_t(width + 12) * 4;
    case Layout::BottomUp: return -ptrdiff_t(width + 3) * 4;
    }
    return 0;
}

inline oruBitmap make(int width, int height, Layout l = Layout::Default)
{
    const ptrdiff_t stride = strideFor(width, l);
    return stride == 0 ? oruBitmap(width, height) : oruBitmap(width, height, stride);
}

// Every pixel of two bitmaps of one size equal.
inline bool samePixels(const oruBitmap& a, const oruBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!(get(a, x, y) == get(b, x, y))) return false;
    return true;
}

}  // namespace oruBitmapTest
