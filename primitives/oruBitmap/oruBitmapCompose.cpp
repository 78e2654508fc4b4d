// oruBitmap: compositing one bitmap (or a rectangle of it, or a mix of two) onto another,
// box blur and resampling.
#include <cmath>
#include <cstdint>
#include <vector>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"

using namespace oruPixel;

namespace {

// Alpha "over": 255 × (1 − (1 − as) × (1 − ad)).
inline uint8_t over(float as, float ad)
{
    // Two half-transparent layers give 255 × (1 − 0.5 × 0.5) = 191.25, and an opaque layer on
    // either side gives 255.
    return toByte(255.0f * (1.0f - (1.0f - as) * (1.0f - ad)));
}

inline float unitByte(uint8_t v) { return float(v) / 255.0f; }

// Per-pixel rules. Each computes all four bytes from the old values before writing.
// C := Cs × w + Cd × (1 − w) for the three colours, alpha := `alpha` (computed by the caller
// from the old values), all four written together.
inline void blendInto(uint8_t* d, const uint8_t* s, float w, uint8_t alpha)
{
    // The two weights add up to 1: with w = 0.25, a source byte of 200 over 100 gives 50 + 75 =
    // 125.
    const float keep = 1.0f - w;
    // Alpha is placed by position here but read through kAlpha elsewhere, so this initializer
    // depends on alpha being the fourth byte.
    const uint8_t out[4] = {toByte(float(s[0]) * w + float(d[0]) * keep), toByte(float(s[1]) * w + float(d[1]) * keep),
                            toByte(float(s[2]) * w + float(d[2]) * keep), alpha};
    std::copy(out, out + 4, d);
}

// Opacity scales the colour weight only. With o = 0.5 and a source alpha of 255, colours move
// halfway to the source while the resulting alpha is 255.
struct NormalRule {
    float o = 1.0f;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const
    {
        const float as = unitByte(s[kAlpha]);
        blendInto(d, s, o * as, over(as, unitByte(d[kAlpha])));
    }
};

// Opacity enters twice: it scales the source alpha, and the colour weight multiplies that faded
// alpha by o again. With o = 0.5 and a source alpha of 255, faded is 0.5 and the colour weight
// 0.25. Unlike in NormalRule, the resulting alpha also depends on o.
struct FadedRule {
    float o = 1.0f;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const
    {
        const float faded = float(s[kAlpha]) * o / 255.0f;
        blendInto(d, s, o * faded, over(faded, unitByte(d[kAlpha])));
    }
};

// The destination colour keeps its full weight, so a sum can pass 255 and it is toByte that has to
// bring it into a byte. Opacity does not affect the resulting alpha.
struct AddRule {
    float o = 1.0f;
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const
    {
        const float as = unitByte(s[kAlpha]), ad = unitByte(d[kAlpha]);
        const float w = o * as;
        const uint8_t out[4] = {toByte(float(d[0]) + float(s[0]) * w), toByte(float(d[1]) + float(s[1]) * w),
                                toByte(float(d[2]) + float(s[2]) * w), over(as, ad)};
        std::copy(out, out + 4, d);
    }
};

// Adds the tint to the source colour before weighting, so black source pixels take on the tint
// itself and brighter ones are lifted by it. The bracketed sum can reach 510 before toByte.
struct TintRule {
    float o = 1.0f;
    float tint[3] = {0.0f, 0.0f, 0.0f};  // blue, green, red
    void operator()(uint8_t* d, const uint8_t* s, const uint8_t*) const
    {
        const float as = unitByte(s[kAlpha]), ad = unitByte(d[kAlpha]);
        const float w = as * o, keep = 1.0f - w;
        const uint8_t out[4] = {toByte(float(d[0]) * keep + (tint[0] + float(s[0])) * w),
                                toByte(float(d[1]) * keep + (tint[1] + float(s[1])) * w),
                                toByte(float(d[2]) * keep + (tint[2] + float(s[2])) * w), over(as, ad)};
        std::copy(out, out + 4, d);
    }
};

// Cross-fade of source a (weight m) and b (weight 1 − m); kAdd adds instead of blending.
template <bool kAdd>
struct CrossfadeRule {
    float o = 1.0f;
    float m = 1.0f;
    void operator()(uint8_t* d, const uint8_t* a, const uint8_t* b) const
    {
        const float rest = 1.0f - m;
        // Mixed alpha on a 0 to 1 scale: m = 0.25 with alphas 200 and 100 gives (50 + 75) / 255,
        // about 0.49.
        const float am = (m * float(a[kAlpha]) + rest * float(b[kAlpha])) / 255.0f;
        const float ad = unitByte(d[kAlpha]);
        const float w = am * o, keep = 1.0f - w;
        uint8_t out[4];
        for (int c = 0; c < 3; ++c) {
            // Colours are mixed by m alone, not by each source's own alpha, so the colour stored
            // in a transparent pixel still counts.
            const float mc = m * float(a[c]) + rest * float(b[c]);
            out[c] = kAdd ? toByte(float(d[c]) + mc * w) : toByte(mc * w + float(d[c]) * keep);
        }
        // Uses am without o, so opacity changes the colours but not the resulting alpha.
        out[kAlpha] = toByte(255.0f * (1.0f - (1.0f - ad) * (1.0f - am)));
        std::copy(out, out + 4, d);
    }
};

// Applies the rule to each pixel of a region, stepping the destination and both source pointers
// together. It does no bounds checks of its own: r must already fit all the bitmaps, which is why
// callers run it only after clip returns true. Single-source rules ignore the third pointer, so
// blendOne passes the same bitmap twice.
template <class Rule>
void forRegion(oruBitmap& dst, const oruBitmap& a, const oruBitmap& b, const Region& r, const Rule& rule)
{
    for (int i = 0; i < r.h; ++i) {
        uint8_t* d = pixel(dst, r.x, r.y + i);
        const uint8_t* pa = pixel(a, r.ax, r.ay + i);
        const uint8_t* pb = pixel(b, r.bx, r.by + i);
        for (int j = 0; j < r.w; ++j, d += 4, pa += 4, pb += 4) rule(d, pa, pb);
    }
}

// One source: refusals, opacity, clipping, then the rule over the region.
template <class Rule>
int blendOne(oruBitmap& dst, const oruBitmap* src, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx,
             int64_t sy, float o, Rule rule)
{
    // Returns 0 only for a missing or unusable bitmap; a draw that changes nothing still returns
    // 1.
    if (src == nullptr || !src->IsOk() || !dst.IsOk()) return 0;
    // NaN has to be caught before unit, and the destination stays untouched.
    if (std::isnan(o)) return 1;
    // The rule was passed by value, so setting the opacity here keeps other settings, such as a
    // tint, and leaves the caller's copy alone.
    rule.o = unit(o);
    Region r;
    if (clip(x, y, w, h, sx, sy, dst.GetWidth(), dst.GetHeight(), src->GetWidth(), src->GetHeight(), r)) {
        forRegion(dst, *src, *src, r, rule);
    }
    return 1;
}

// True if a exceeds b in either dimension, so a 10 × 50 bitmap counts as larger than a 40 × 40
// one.
bool largerThan(const oruBitmap& a, const oruBitmap& b)
{
    return a.GetWidth() > b.GetWidth() || a.GetHeight() > b.GetHeight();
}

bool sameSize(const oruBitmap& a, const oruBitmap& b)
{
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

// Two sources of one size, one rectangle in each.
template <bool kAdd>
int fadeTwo(oruBitmap& dst, const oruBitmap* a, const oruBitmap* b, float m, int64_t x, int64_t y, int64_t w,
            int64_t h, int64_t ax, int64_t ay, int64_t bx, int64_t by, float o)
{
    // Both sources are dereferenced below without a null check, so callers must have passed
    // fadeSourcesOk first.
    if (std::isnan(m) || std::isnan(o)) return 1;
    CrossfadeRule<kAdd> rule;
    rule.o = unit(o);
    rule.m = unit(m);
    Region r;
    // Only the size of a is handed to clip; it serves for b as well because fadeSourcesOk requires
    // equal sizes.
    if (clip(x, y, w, h, ax, ay, bx, by, dst.GetWidth(), dst.GetHeight(), a->GetWidth(), a->GetHeight(), r)) {
        forRegion(dst, *a, *b, r, rule);
    }
    return 1;
}

// The null tests come first so that short-circuiting protects the calls through a and b.
bool fadeSourcesOk(const oruBitmap& dst, const oruBitmap* a, const oruBitmap* b)
{
    return a != nullptr && b != nullptr && a->IsOk() && b->IsOk() && dst.IsOk() && sameSize(*a, *b);
}

}  // namespace

int oruBitmap::drawBitmap(const oruBitmap* src, int x, int y, float o)
{
    // Needed although blendOne tests for null too, because the source size is read while building
    // the arguments.
    if (src == nullptr) return 0;
    return blendOne(*this, src, x, y, src->GetWidth(), src->GetHeight(), 0, 0, o, NormalRule{});
}

int oruBitmap::blendRegion(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o)
{
    return blendOne(*this, src, x, y, w, h, sx, sy, o, NormalRule{});
}

// Taking the pointer by value holds a reference until the drawing is done, so the raw pointer
// passed on stays valid.
int oruBitmap::drawSharedBitmap(boost::shared_ptr<oruBitmap> src, int x, int y, float o)
{
    if (!src) return 0;
    return blendRegion(src.get(), x, y, src->GetWidth(), src->GetHeight(), 0, 0, o);
}

int oruBitmap::drawBitmapFaded(const oruBitmap* src, int x, int y, float o)
{
    if (src == nullptr) return 0;
    return blendOne(*this, src, x, y, src->GetWidth(), src->GetHeight(), 0, 0, o, FadedRule{});
}

int oruBitmap::blendRegionFaded(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o)
{
    return blendOne(*this, src, x, y, w, h, sx, sy, o, FadedRule{});
}

int oruBitmap::drawBitmapAdd(const oruBitmap* src, int x, int y, float o)
{
    if (src == nullptr) return 0;
    return blendOne(*this, src, x, y, src->GetWidth(), src->GetHeight(), 0, 0, o, AddRule{});
}

int oruBitmap::addRegion(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o)
{
    return blendOne(*this, src, x, y, w, h, sx, sy, o, AddRule{});
}

// Refuses a source larger than this bitmap in either dimension. Only sizes are compared, so a
// source that fits but is placed across an edge is still accepted and goes through clipping.
int oruBitmap::drawBitmapAddContained(const oruBitmap* src, int x, int y, float o)
{
    if (src == nullptr || largerThan(*src, *this)) return 0;
    return drawBitmapAdd(src, x, y, o);
}

int oruBitmap::addRegionContained(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o)
{
    // Tests the whole source, not the w × h rectangle, so a small region of an oversized source is
    // refused as well.
    if (src == nullptr || largerThan(*src, *this)) return 0;
    return addRegion(src, x, y, w, h, sx, sy, o);
}

// Reads both sources at the same sx, sy, and refuses sources larger than this bitmap. Testing srcA
// is enough because both sizes are equal by then.
int oruBitmap::crossfadeRegion(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w, int h,
                               int sx, int sy, float o)
{
    if (!fadeSourcesOk(*this, srcA, srcB) || largerThan(*srcA, *this)) return 0;
    // A value of -1 stands for the full size of this bitmap, not of the sources;
    // crossfadeAddRegion has no such shortcut.
    if (w == -1) w = m_width;
    if (h == -1) h = m_height;
    return fadeTwo<false>(*this, srcA, srcB, m, x, y, w, h, sx, sy, sx, sy, o);
}

// Lets each source have its own origin and, unlike crossfadeRegion, accepts sources larger than
// this bitmap, such as sheets holding several images.
int oruBitmap::crossfadeTwoRegions(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w,
                                   int h, int sAx, int sAy, int sBx, int sBy, float o)
{
    if (!fadeSourcesOk(*this, srcA, srcB)) return 0;
    return fadeTwo<false>(*this, srcA, srcB, m, x, y, w, h, sAx, sAy, sBx, sBy, o);
}

int oruBitmap::crossfadeAddRegion(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w, int h,
                                  int sx, int sy, float o)
{
    if (!fadeSourcesOk(*this, srcA, srcB) || largerThan(*srcA, *this)) return 0;
    return fadeTwo<true>(*this, srcA, srcB, m, x, y, w, h, sx, sy, sx, sy, o);
}

int oruBitmap::blendTintedRegion(const oruBitmap* src, oruColour tint, int x, int y, int w, int h, int sx, int sy,
                                 float o)
{
    TintRule rule;
    // The order must match the pixel bytes, since TintRule pairs tint[0] to tint[2] with the first
    // three source bytes.
    rule.tint[0] = float(tint.Blue());
    rule.tint[1] = float(tint.Green());
    rule.tint[2] = float(tint.Red());
    return blendOne(*this, src, x, y, w, h, sx, sy, o, rule);
}

namespace {

// Inclusive range [lo, hi] of a box of n from centre − n/2, limited to 0..size − 1.
struct Span {
    int lo, hi;
};
// An odd box is centred: n = 3 around 5 gives 4 to 6. An even one reaches further down: n = 4
// gives 3 to 6. For n of at least 1 and a centre inside 0..size − 1, the range always contains the
// centre, so it is not empty. The 64-bit arithmetic allows for very large n.
Span boxSpan(int centre, int64_t n, int size)
{
    const int64_t lo = int64_t(centre) - n / 2;
    const int64_t hi = lo + n - 1;
    return {int(std::max<int64_t>(lo, 0)), int(std::min<int64_t>(hi, size - 1))};
}

}  // namespace

int oruBitmap::blurFrom(const oruBitmap* src, int n)
{
    if (src == nullptr || !src->IsOk() || !IsOk() || !sameSize(*src, *this)) return 0;
    // A box of zero or less leaves this bitmap unchanged and still reports success.
    if (n <= 0 || m_width == 0 || m_height == 0) return 1;
    const int W = m_width, H = m_height;
    // Horizontal box sums of every row first (fits 32 bits: 255 × 32767), then vertical
    // sums over them; the source is read completely before this bitmap is written, so the
    // source may be this bitmap itself.
    std::vector<uint32_t> rowSums(size_t(W) * size_t(H) * 4);
    // Entry 0 of each channel stays zero, and entry k holds the sum of the first k pixels. A row
    // of 10, 20, 30, 40 gives 0, 10, 30, 60, 100, so pixels 1 to 2 sum to 60 − 10 = 50. The cost
    // per pixel thus does not depend on n.
    std::vector<uint32_t> prefix(size_t(W + 1) * 4);
    for (int y = 0; y < H; ++y) {
        const uint8_t* s = src->rowPointer(y);
        // The buffer is reused without clearing, because each row overwrites all entries after the
        // first.
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c) prefix[size_t(x + 1) * 4 + c] = prefix[size_t(x) * 4 + c] + s[4 * x + c];
        uint32_t* out = &rowSums[size_t(y) * size_t(W) * 4];
        for (int x = 0; x < W; ++x) {
            const Span span = boxSpan(x, n, W);
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = span.lo > span.hi ? 0 : prefix[size_t(span.hi + 1) * 4 + c] - prefix[size_t(span.lo) * 4 + c];
        }
    }
    // Needs 64 bits: 255 × 32767 × 32767 is about 2.7 × 10^11, far beyond 32 bits.
    std::vector<uint64_t> columnPrefix(size_t(H + 1) * 4);
    for (int x = 0; x < W; ++x) {
        // The horizontal sums are already done; this range is needed again only for the number of
        // columns they cover.
        const Span across = boxSpan(x, n, W);
        if (across.lo > across.hi) continue;
        for (int y = 0; y < H; ++y)
            for (int c = 0; c < 4; ++c)
                columnPrefix[size_t(y + 1) * 4 + c] =
                    columnPrefix[size_t(y) * 4 + c] + rowSums[(size_t(y) * size_t(W) + size_t(x)) * 4 + c];
        for (int y = 0; y < H; ++y) {
            const Span down = boxSpan(y, n, H);
            if (down.lo > down.hi) continue;
            // Counts only pixels inside the bitmap, so edges do not darken. With n = 3, a corner
            // averages 2 × 2 = 4 pixels instead of 9.
            const uint64_t count = uint64_t(across.hi - across.lo + 1) * uint64_t(down.hi - down.lo + 1);
            uint8_t* d = pixel(*this, x, y);
            // Integer division rounds down. Alpha is averaged like the colours, which are not
            // weighted by it.
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t((columnPrefix[size_t(down.hi + 1) * 4 + c] - columnPrefix[size_t(down.lo) * 4 + c]) / count);
        }
    }
    return 1;
}

namespace {

// First and last source index of the area-average window of destination index i.
Span averageSpan(int i, double step)
{
    const double start = std::trunc(double(i) * step);
    const double first = std::trunc(start + 1.0 - 0.5 * step);
    const double last = start + std::trunc(0.5 * step);
    return {int(first), int(last)};
}

}  // namespace

int oruBitmap::resampleFrom(const oruBitmap* src)
{
    if (src == nullptr || !src->IsOk() || !IsOk()) return 0;
    const int SW = src->GetWidth(), SH = src->GetHeight();
    if (m_width == 0 || m_height == 0 || SW == 0 || SH == 0) return 1;
    // The ratio is rounded to float before being widened; dividing in double could shift a product
    // across a whole number and make averageSpan pick other pixels.
    const double stepX = double(float(SW) / float(m_width));
    const double stepY = double(float(SH) / float(m_height));
    for (int i = 0; i < m_height; ++i) {
        const Span rows = averageSpan(i, stepY);
        const int r0 = std::max(rows.lo, 0), r1 = std::min(rows.hi, SH - 1);
        for (int j = 0; j < m_width; ++j) {
            const Span cols = averageSpan(j, stepX);
            const int c0 = std::max(cols.lo, 0), c1 = std::min(cols.hi, SW - 1);
            // A window left empty by clamping leaves the destination pixel as it was and keeps
            // count from being zero.
            if (r0 > r1 || c0 > c1) continue;
            double sum[3] = {0.0, 0.0, 0.0};
            for (int r = r0; r <= r1; ++r) {
                const uint8_t* s = pixel(*src, c0, r);
                for (int c = c0; c <= c1; ++c, s += 4)
                    for (int k = 0; k < 3; ++k) sum[k] += s[k];
            }
            const double count = double(r1 - r0 + 1) * double(c1 - c0 + 1);
            uint8_t* d = pixel(*this, j, i);
            // The fraction is dropped, so an average of 127.9 becomes 127.
            for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::trunc(sum[k] / count));
            // Source alpha is not read; each pixel written becomes opaque.
            d[kAlpha] = 255;
        }
    }
    return 1;
}

namespace {

// Step of the nearest-neighbour scalers: 1/zoom, or the step that fits the whole source.
float scaleStep(const oruBitmap& dst, const oruBitmap& src, float zoom)
{
    // A zoom of 2 gives a step of 0.5 source pixels per destination pixel. Zero, negative and NaN
    // zooms fail this test and select the fitting step.
    if (zoom > 0.0f) return 1.0f / zoom;
    // The larger ratio makes both dimensions fit with one step: 400 × 100 into 200 × 100 gives
    // max(2, 1) = 2, so the source spans 200 × 50. Destination sizes must be non-zero, which
    // callers ensure through hasPixels.
    return std::max(float(src.GetWidth()) / float(dst.GetWidth()), float(src.GetHeight()) / float(dst.GetHeight()));
}

bool scalable(const oruBitmap& dst, const oruBitmap* src)
{
    return src != nullptr && src->IsOk() && dst.IsOk();
}

bool hasPixels(const oruBitmap& bm) { return bm.GetWidth() > 0 && bm.GetHeight() > 0; }

}  // namespace

// Walks the destination and picks one source pixel for each position, with the same step on both
// axes so proportions are kept. Pixels are replaced, alpha included, not blended.
int oruBitmap::scaleFrom(const oruBitmap* src, float zoom)
{
    if (!scalable(*this, src)) return 0;
    if (!hasPixels(*this) || !hasPixels(*src)) return 1;
    const float step = scaleStep(*this, *src, zoom);
    const int SW = src->GetWidth(), SH = src->GetHeight();
    float rowAt = 0.0f;
    // Positions build up by repeated addition and can run past the source, so each one goes
    // through toIndex before it is used.
    for (int i = 0; i < m_height; ++i, rowAt += step) {
        const uint8_t* sRow = src->rowPointer(toIndex(rowAt, SH));
        uint8_t* d = rowPointer(i);
        float colAt = 0.0f;
        for (int j = 0; j < m_width; ++j, colAt += step, d += 4) std::copy_n(sRow + 4 * toIndex(colAt, SW), 4, d);
    }
    return 1;
}

// Like scaleFrom, but turned a quarter counter-clockwise: each destination row is filled from one
// source column, read from top to bottom. The source's top right pixel therefore lands at the top
// left.
int oruBitmap::scaleRotatedFrom(const oruBitmap* src, float zoom)
{
    if (!scalable(*this, src)) return 0;
    if (!hasPixels(*this) || !hasPixels(*src)) return 1;
    const float step = scaleStep(*this, *src, zoom);
    const int SW = src->GetWidth(), SH = src->GetHeight();
    // Starts at the rightmost column and moves left: a source 4 wide with step 1 supplies columns
    // 3, 2, 1, 0 to the first four rows.
    float colAt = float(SW - 1);
    for (int i = 0; i < m_height; ++i, colAt -= step) {
        const int column = toIndex(colAt, SW);
        uint8_t* d = rowPointer(i);
        float rowAt = 0.0f;
        for (int j = 0; j < m_width; ++j, rowAt += step, d += 4) std::copy_n(pixel(*src, column, toIndex(rowAt, SH)), 4, d);
    }
    return 1;
}
