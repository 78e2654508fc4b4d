// oruBitmap: region copies, 2:1 scaling and the rotating layer composition of the knobs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"

using namespace oruPixel;

// Entry n holds 1/n and entry 0 holds 1, so a lookup with 0 yields a finite factor. The table is
// built on the first call, and the returned pointer stays valid for the rest of the run.
const float* oruReciprocalTable()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        t[0] = 1.0f;
        for (int n = 1; n < 256; ++n) t[size_t(n)] = 1.0f / float(n);
        return t;
    }();
    return table.data();
}

namespace {

bool usable(const oruBitmap& dst, const oruBitmap* src)
{
    // The null test comes first because the next one already calls through src.
    return src != nullptr && src->IsOk() && dst.IsOk();
}

bool largerThan(const oruBitmap& a, const oruBitmap& b)
{
    // One longer side is enough: a 20 × 5 bitmap counts as larger than a 10 × 10 one.
    return a.GetWidth() > b.GetWidth() || a.GetHeight() > b.GetHeight();
}

// Copies all four bytes of a clipped region (memmove: a bitmap may copy onto itself).
void copyRows(oruBitmap& dst, const oruBitmap& src, const Region& r)
{
    forRegionRows(dst, src, r, [&](uint8_t* d, const uint8_t* s) { std::memmove(d, s, size_t(r.w) * 4); });
}

bool clipTo(const oruBitmap& dst, const oruBitmap& src, int64_t dx, int64_t dy, int64_t w, int64_t h, int64_t sx,
            int64_t sy, Region& r)
{
    return clip(dx, dy, w, h, sx, sy, dst.GetWidth(), dst.GetHeight(), src.GetWidth(), src.GetHeight(), r);
}

}  // namespace

// Differs from clip() in how it treats the source's end: the size is limited to the whole source,
// not to what remains after the offset. With a source 10 wide, sx = 4 and w = 8, nothing is
// copied, where copyRegionFromSmaller would copy the 6 columns left. False means only that a
// bitmap was unusable; an empty region is a success.
bool oruBitmap::copyRegion(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy)
{
    if (!usable(*this, src)) return false;
    // The region is clipped to this bitmap and to the source's size; a region that would
    // then reach past the source from its offset is not copied at all.
    int64_t x = dx, y = dy, cols = w, rows = h, ox = sx, oy = sy;
    // x must be zeroed last, since the offset and the width are both corrected by its old value:
    // dx = -3, w = 10, sx = 0 becomes x = 0, 7 columns, source column 3.
    if (x < 0) ox -= x, cols += x, x = 0;
    if (y < 0) oy -= y, rows += y, y = 0;
    if (y + rows >= m_height) rows = m_height - y;
    if (x + cols >= m_width) cols = m_width - x;
    // Comes after the shift above, so a negative source offset may be partly made up by it: sx =
    // -5 with dx = -3 gives -2, read as 0.
    ox = std::max<int64_t>(ox, 0);
    oy = std::max<int64_t>(oy, 0);
    cols = std::min<int64_t>(cols, src->GetWidth());
    rows = std::min<int64_t>(rows, src->GetHeight());
    if (cols <= 0 || rows <= 0) return true;
    if (oy + rows > src->GetHeight() || ox + cols > src->GetWidth()) return true;
    copyRows(*this, *src, Region{int(x), int(y), int(cols), int(rows), int(ox), int(oy), int(ox), int(oy)});
    return true;
}

// Takes a source of at most this bitmap's size on both sides and refuses any other before touching
// a pixel. A region reaching past the source is trimmed to the part that exists.
bool oruBitmap::copyRegionFromSmaller(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy)
{
    if (!usable(*this, src) || largerThan(*src, *this)) return false;
    Region r;
    if (clipTo(*this, *src, dx, dy, w, h, sx, sy, r)) copyRows(*this, *src, r);
    return true;
}

// Reads from the source's top left corner and, unlike copyRegionFromSmaller, accepts a source
// larger than this bitmap; clipping cuts off the excess.
bool oruBitmap::pasteAt(const oruBitmap* src, int dx, int dy, int w, int h)
{
    if (!usable(*this, src)) return false;
    Region r;
    if (clipTo(*this, *src, dx, dy, w, h, 0, 0, r)) copyRows(*this, *src, r);
    return true;
}

// t is the source's share: 100 under 200 at t = 0.25 gives 75 + 50 = 125. Only the colour channels
// are mixed; alpha is taken whole from the source, even at t = 0.
bool oruBitmap::mixRegion(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy, float t)
{
    if (!usable(*this, src) || largerThan(*src, *this)) return false;
    // unit() lets NaN through and toByte() would turn it into 0, blackening the region, so the
    // pixels are left alone here.
    if (std::isnan(t)) return true;
    t = unit(t);
    const float keep = 1.0f - t;
    Region r;
    if (!clipTo(*this, *src, dx, dy, w, h, sx, sy, r)) return true;
    forRegionRows(*this, *src, r, [&](uint8_t* d, const uint8_t* s) {
        for (int j = 0; j < r.w; ++j, d += 4, s += 4) {
            for (int c = 0; c < 3; ++c) d[c] = toByte(float(d[c]) * keep + float(s[c]) * t);
            d[kAlpha] = s[kAlpha];
        }
    });
    return true;
}

// The source acts as a signed offset around 127: a channel of 127 changes nothing, 137 adds 20 and
// 117 subtracts 20, with the sum limited to 0..255. Alpha is replaced by the source's.
bool oruBitmap::overlayRegion(const oruBitmap* src, int dx, int dy)
{
    if (!usable(*this, src) || largerThan(*src, *this)) return false;
    Region r;
    if (!clipTo(*this, *src, dx, dy, src->GetWidth(), src->GetHeight(), 0, 0, r)) return true;
    forRegionRows(*this, *src, r, [&](uint8_t* d, const uint8_t* s) {
        for (int j = 0; j < r.w; ++j, d += 4, s += 4) {
            for (int c = 0; c < 3; ++c) d[c] = toByte(float(d[c]) + (float(s[c]) - 127.0f) * 2.0f);
            d[kAlpha] = s[kAlpha];
        }
    });
    return true;
}

// A positive n moves the picture left, a negative one right. The uncovered columns keep their old
// pixels: with width 10 and n = 3, columns 3..9 land on 0..6 and 7..9 stay as they were. A shift
// by the full width or more does nothing.
void oruBitmap::shiftColumns(int n)
{
    if (!IsOk() || n == 0) return;
    // Widened before abs, because the lowest int has no positive counterpart in 32 bits.
    const int64_t k = int64_t(m_width) - std::abs(int64_t(n));
    if (k <= 0) return;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* row = rowPointer(y);
        if (n > 0) {
            // Source and target overlap within the row, so this has to be memmove.
            std::memmove(row, row + 4 * int64_t(n), size_t(k) * 4);
        } else {
            std::memmove(row + 4 * (int64_t(m_width) - k), row, size_t(k) * 4);
        }
    }
}

bool oruBitmap::growDoubleFrom(const oruBitmap* src)
{
    if (!usable(*this, src)) return false;
    // The sizes must match exactly, which keeps r / 2 and c / 2 inside the source; doubling in 64
    // bits cannot overflow.
    if (m_width != 2 * int64_t(src->GetWidth()) || m_height != 2 * int64_t(src->GetHeight())) return false;
    for (int r = 0; r < m_height; ++r) {
        uint8_t* d = rowPointer(r);
        const uint8_t* s = src->rowPointer(r / 2);
        for (int c = 0; c < m_width; ++c, d += 4) std::memcpy(d, s + 4 * (c / 2), 4);
    }
    return true;
}

namespace {

bool halfOf(const oruBitmap& dst, const oruBitmap& src)
{
    // Halves round down, so a source 5 wide fits a destination 2 wide and its last column is never
    // read. This also keeps row 2 * r + 1 in forEachBlock inside the source.
    return dst.GetWidth() == src.GetWidth() / 2 && dst.GetHeight() == src.GetHeight() / 2;
}

}  // namespace

namespace {

// Calls f(destination pixel, the four samples of its 2 × 2 source block).
template <class F>
void forEachBlock(oruBitmap& dst, const oruBitmap& src, F&& f)
{
    for (int r = 0; r < dst.GetHeight(); ++r) {
        uint8_t* d = dst.rowPointer(r);
        const uint8_t* top = src.rowPointer(2 * r);
        const uint8_t* bottom = src.rowPointer(2 * r + 1);
        for (int c = 0; c < dst.GetWidth(); ++c, d += 4, top += 8, bottom += 8) {
            const uint8_t* sample[4] = {top, top + 4, bottom, bottom + 4};
            f(d, sample);
        }
    }
}

}  // namespace

bool oruBitmap::shrinkHalfFrom(const oruBitmap* src)
{
    if (!usable(*this, src) || !halfOf(*this, *src)) return false;
    forEachBlock(*this, *src, [](uint8_t* d, const uint8_t* const* sample) {
        // Plain average of each channel, alpha included, rounded down: 10, 11, 11, 11 sum to 43
        // and give 10.
        for (int k = 0; k < 4; ++k) d[k] = uint8_t((sample[0][k] + sample[1][k] + sample[2][k] + sample[3][k]) >> 2);
    });
    return true;
}

// Takes the colour from the most opaque samples alone, so that the colour of more transparent
// neighbours does not bleed into edges. Alphas 255, 255, 128, 0 average the first two colours.
bool oruBitmap::shrinkHalfOpaqueFrom(const oruBitmap* src)
{
    if (!usable(*this, src) || !halfOf(*this, *src)) return false;
    forEachBlock(*this, *src, [](uint8_t* d, const uint8_t* const* sample) {
        float weight[4];
        float most = 0.0f;
        for (int k = 0; k < 4; ++k) most = std::max(most, weight[k] = float(sample[k][kAlpha]) / 255.0f);
        float total = 0.0f;
        // Exact float comparison works here: equal alpha bytes went through the same division, so
        // ties with the maximum all keep their weight.
        for (int k = 0; k < 4; ++k) total += weight[k] = weight[k] < most ? 0.0f : weight[k];
        for (int ch = 0; ch < 3; ++ch) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += float(sample[k][ch]) * weight[k];
            // The total is 0 only when all four samples have alpha 0; the test avoids 0 / 0 and
            // gives black.
            d[ch] = total == 0.0f ? 0 : toByte(sum / total);
        }
        // Alpha still averages all four samples, so edges stay soft: 255, 255, 128, 0 give 638 >>
        // 2 = 159.
        d[kAlpha] = uint8_t((sample[0][kAlpha] + sample[1][kAlpha] + sample[2][kAlpha] + sample[3][kAlpha]) >> 2);
    });
    return true;
}
