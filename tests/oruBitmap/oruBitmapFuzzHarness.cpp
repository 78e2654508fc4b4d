// See oruBitmapFuzzHarness.h. The references reuse the library's own pixel rule on 1 × 1
// bitmaps, so what they check is placement and clipping: which destination pixel meets
// which source pixel, and that nothing else changes.
#include "oruBitmapFuzzHarness.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "oruBitmap.h"

namespace {

// Thrown by fail() and caught in oruBitmapFuzzOne, so a check deep in a member test can end the
// run while the bitmaps are freed on the way out.
struct Mismatch {
    std::string text;
};

// The number is the index in kRegionMembers, or 20, 21 and 22 for copyRegion, blur and
// shiftColumns. For those three it is not the number that run() picked.
[[noreturn]] void fail(const char* what, int op)
{
    throw Mismatch{std::string(what) + " (operation " + std::to_string(op) + ")"};
}

// Turns the input into test values, strictly in call order. Adding, removing or moving a read
// changes what every later byte means, so a saved input would then replay a different case.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Past the end it answers 0 for ever, so a short input still describes a complete case.
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // Answers 0 to n − 1. n must be at least 1, and above 256 the higher values could not be
    // reached, since a single byte is read.
    int pick(int n) { return byte() % n; }
    int side() { return pick(65); }
    // Picks 0 to 16 take an edge value from the table; 17 to 19 read one more byte for −128 to
    // 127, so bytes 18 and 100 give −28. An input that has run out gives the smallest int.
    int offset()
    {
        static const int64_t table[] = {std::numeric_limits<int>::min(), -1000000, -65, -20, -5, -1, 0, 1, 2, 5,
                                        17, 31, 63, 64, 65, 1000000, std::numeric_limits<int>::max()};
        const int i = pick(20);
        return i < 17 ? int(table[i]) : int(byte()) - 128;
    }
    // Nine special values, or for picks 9 to 11 a second byte scaled to 0 to 1. An input that has
    // run out gives NaN.
    float opacity()
    {
        static const float table[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(), -1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f};
        const int i = pick(12);
        return i < 9 ? table[i] : float(byte()) / 255.0f;
    }
    // Six extreme values, or else a position from −40 to just under 216 in steps of 1/256, which
    // reaches past both ends of a side of at most 64.
    float coordinate()
    {
        static const float table[] = {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(), 1e9f, -1e9f};
        const int i = pick(10);
        return i < 6 ? table[i] : float(int(byte()) - 40) + float(byte()) / 256.0f;
    }

    // A bitmap of random size and layout (sometimes the empty or an invalid one), filled
    // from the input.
    std::unique_ptr<oruBitmap> bitmap()
    {
        const int kind = pick(16);
        if (kind == 0) return std::make_unique<oruBitmap>();
        // Kind 1 forces a width of 0 while the height stays free, so a bitmap empty in one
        // direction only comes up often.
        const int w = kind == 1 ? 0 : side(), h = side();
        std::unique_ptr<oruBitmap> bm;
        // Default rows, rows padded by 0 to 3 pixels, or the same with a negative stride. A width
        // of 5 with 2 pixels of padding gives 28 or −28 bytes.
        switch (pick(3)) {
        case 0: bm = std::make_unique<oruBitmap>(w, h); break;
        case 1: bm = std::make_unique<oruBitmap>(w, h, ptrdiff_t(w + pick(4)) * 4); break;
        default: bm = std::make_unique<oruBitmap>(w, h, -ptrdiff_t(w + pick(4)) * 4); break;
        }
        // Two bytes describe all pixels, which keeps inputs short. The alpha mode makes the bitmap
        // opaque, fully transparent, or leaves the patterned alpha.
        const uint8_t seed = byte(), alphaMode = byte();
        for (int y = 0; y < bm->GetHeight(); ++y)
            for (int x = 0; x < bm->GetWidth(); ++x) {
                uint8_t* p = bm->rowPointer(y) + 4 * x;
                // The position goes into every byte so that a misplaced pixel is noticed: the
                // first byte is seed at (0, 0), seed + 44 at (1, 0) and seed + 18 at (0, 1), each
                // modulo 256.
                for (int c = 0; c < 4; ++c) p[c] = uint8_t(seed + x * 37 + y * 11 + c * 101 + ((x ^ y) * 7));
                if (alphaMode % 3 == 0) p[3] = 255;
                if (alphaMode % 3 == 1) p[3] = 0;
            }
        return bm;
    }

private:
    // Borrowed from the caller; the bytes must outlive the reader.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Goes row by row through rowPointer and compares 4 × width bytes, so bitmaps with different
// strides can be equal and padding does not count.
bool equalPixels(const oruBitmap& a, const oruBitmap& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int y = 0; y < a.GetHeight(); ++y)
        if (!std::equal(a.rowPointer(y), a.rowPointer(y) + 4 * a.GetWidth(), b.rowPointer(y))) return false;
    return true;
}

// The caller must have checked the position with inside() first; nothing is clipped here, and only
// then do the coordinates fit an int.
std::unique_ptr<oruBitmap> single(const oruBitmap& bm, int64_t x, int64_t y)
{
    auto one = std::make_unique<oruBitmap>(1, 1);
    std::copy_n(bm.rowPointer(int(y)) + 4 * x, 4, one->rowPointer(0));
    return one;
}

// Takes 64-bit positions so that an offset near the int limit plus a loop index cannot wrap round
// into the valid range.
bool inside(const oruBitmap& bm, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < bm.GetWidth() && y < bm.GetHeight();
}

// The pixel rule of a member on 1 × 1 bitmaps: destination, source A, source B.
using PixelRule = std::function<void(oruBitmap&, const oruBitmap&, const oruBitmap&)>;

// Region placement written out per pixel: a negative destination position moves both
// source offsets, a negative offset reads from 0, and a pixel is combined only when it
// lies inside the destination and inside both sources.
void referenceRegion(oruBitmap& dst, const oruBitmap& a, const oruBitmap& b, int64_t x, int64_t y, int64_t w,
                     int64_t h, int64_t ax, int64_t ay, int64_t bx, int64_t by, const PixelRule& rule)
{
    // With x = −5, w = 20 and ax = 2, the copy starts at x = 0 with w = 15 and ax = 7. Destination
    // and source stay aligned.
    if (x < 0) ax -= x, bx -= x, w += x, x = 0;
    if (y < 0) ay -= y, by -= y, h += y, y = 0;
    // Must follow the shift above. With ax = −20 and x = −5 the offset becomes −15 and then 0;
    // clamped first it would end at 5. The width is not reduced for the part cut off here.
    ax = std::max<int64_t>(ax, 0), ay = std::max<int64_t>(ay, 0);
    bx = std::max<int64_t>(bx, 0), by = std::max<int64_t>(by, 0);
    // The bounds only keep the loops short when w or h is huge; the exact clipping is left to
    // inside(). A negative size gives no rounds at all.
    for (int64_t i = 0; i < std::min<int64_t>(h, dst.GetHeight()); ++i)
        for (int64_t j = 0; j < std::min<int64_t>(w, dst.GetWidth()); ++j) {
            if (!inside(dst, x + j, y + i) || !inside(a, ax + j, ay + i) || !inside(b, bx + j, by + i)) continue;
            // The rule works on a 1 × 1 copy of the destination pixel, which is then written back.
            // Each destination pixel is visited once, so the rule sees its original value.
            auto d1 = single(dst, x + j, y + i);
            rule(*d1, *single(a, ax + j, ay + i), *single(b, bx + j, by + i));
            std::copy_n(d1->rowPointer(0), 4, dst.rowPointer(int(y + i)) + 4 * (x + j));
        }
}

// One side is enough: 10 × 3 counts as larger than 9 × 50.
bool larger(const oruBitmap& a, const oruBitmap& b)
{
    return a.GetWidth() > b.GetWidth() || a.GetHeight() > b.GetHeight();
}

// The numbers of one call, shared by the member and its reference rule. Each table entry uses just
// the fields it needs; bx and by matter only for Place::TwoOffsets.
struct Args {
    int x, y, w, h, sx, sy, bx, by;
    float o, m;
};

// Where a member reads: its rectangle, the whole source at (x, y), the source's top-left
// w × h, one rectangle in each source, or its rectangle with w, h = −1 meaning this
// bitmap's size.
enum class Place { Region, Whole, Paste, TwoOffsets, DefaultSize };

// One region member: the call, its size refusals, its placement and its pixel rule on
// 1 × 1 bitmaps (destination, source A, source B).
struct RegionMember {
    // Answers 0 for a refusal and anything else for success; members that return bool are
    // converted to fit. b is null unless twoSources is set.
    int (*call)(oruBitmap& dst, const oruBitmap* a, const oruBitmap* b, const Args& g);
    bool contained;  // refuses a source A larger than the destination
    bool twoSources; // refuses a source B not of A's size
    Place place;
    void (*rule)(oruBitmap& d, const oruBitmap& a, const oruBitmap& b, const Args& g);
};

// The rule of the plain copies: all four bytes are replaced, alpha included, and no opacity takes
// part.
void copyPixel(oruBitmap& d, const oruBitmap& s, const oruBitmap&, const Args&)
{
    std::copy_n(s.rowPointer(0), 4, d.rowPointer(0));
}

// Makes the tint from placement numbers, so no further bytes are read, and call and rule get the
// same colour from the same Args. The casts wrap: −5 becomes 251.
oruColour tintOf(const Args& g) { return oruColour(uint8_t(g.x), uint8_t(g.y), uint8_t(g.w)); }

using B = const oruBitmap*;
// The index of an entry is its operation number, so inserting one in the middle renumbers those
// after it. Some rules go through a sibling, such as addRegion for addRegionContained, and so also
// check that the two agree on a pixel.
const RegionMember kRegionMembers[] = {
    {[](oruBitmap& d, B a, B, const Args& g) { return d.blendRegion(a, g.x, g.y, g.w, g.h, g.sx, g.sy, g.o); },
     false, false, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) { d.blendRegion(&a, 0, 0, 1, 1, 0, 0, g.o); }},
    {[](oruBitmap& d, B a, B, const Args& g) { return d.blendRegionFaded(a, g.x, g.y, g.w, g.h, g.sx, g.sy, g.o); },
     false, false, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) { d.blendRegionFaded(&a, 0, 0, 1, 1, 0, 0, g.o); }},
    {[](oruBitmap& d, B a, B, const Args& g) { return d.addRegionContained(a, g.x, g.y, g.w, g.h, g.sx, g.sy, g.o); },
     true, false, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) { d.addRegion(&a, 0, 0, 1, 1, 0, 0, g.o); }},
    {[](oruBitmap& d, B a, B, const Args& g) {
         return d.blendTintedRegion(a, tintOf(g), g.x, g.y, g.w, g.h, g.sx, g.sy, g.o);
     },
     false, false, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) {
         d.blendTintedRegion(&a, tintOf(g), 0, 0, 1, 1, 0, 0, g.o);
     }},
    {[](oruBitmap& d, B a, B b, const Args& g) {
         return d.crossfadeRegion(a, b, g.m, g.x, g.y, g.w, g.h, g.sx, g.sy, g.o);
     },
     true, true, Place::DefaultSize,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap& b, const Args& g) {
         d.crossfadeTwoRegions(&a, &b, g.m, 0, 0, 1, 1, 0, 0, 0, 0, g.o);
     }},
    {[](oruBitmap& d, B a, B b, const Args& g) {
         return d.crossfadeTwoRegions(a, b, g.m, g.x, g.y, g.w, g.h, g.sx, g.sy, g.bx, g.by, g.o);
     },
     false, true, Place::TwoOffsets,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap& b, const Args& g) {
         d.crossfadeTwoRegions(&a, &b, g.m, 0, 0, 1, 1, 0, 0, 0, 0, g.o);
     }},
    {[](oruBitmap& d, B a, B b, const Args& g) {
         return d.crossfadeAddRegion(a, b, g.m, g.x, g.y, g.w, g.h, g.sx, g.sy, g.o);
     },
     true, true, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap& b, const Args& g) {
         d.crossfadeAddRegion(&a, &b, g.m, 0, 0, 1, 1, 0, 0, g.o);
     }},
    {[](oruBitmap& d, B a, B, const Args& g) { return d.drawBitmap(a, g.x, g.y, g.o); }, false, false, Place::Whole,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) { d.drawBitmap(&a, 0, 0, g.o); }},
    {[](oruBitmap& d, B a, B, const Args& g) {
         return int(d.copyRegionFromSmaller(a, g.x, g.y, g.w, g.h, g.sx, g.sy));
     },
     true, false, Place::Region, copyPixel},
    {[](oruBitmap& d, B a, B, const Args& g) { return int(d.pasteAt(a, g.x, g.y, g.w, g.h)); }, false, false,
     Place::Paste, copyPixel},
    {[](oruBitmap& d, B a, B, const Args& g) { return int(d.mixRegion(a, g.x, g.y, g.w, g.h, g.sx, g.sy, g.m)); },
     true, false, Place::Region,
     [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args& g) { d.mixRegion(&a, 0, 0, 1, 1, 0, 0, g.m); }},
    {[](oruBitmap& d, B a, B, const Args& g) { return int(d.overlayRegion(a, g.x, g.y)); }, true, false,
     Place::Whole, [](oruBitmap& d, const oruBitmap& a, const oruBitmap&, const Args&) { d.overlayRegion(&a, 0, 0); }},
};
constexpr int kRegionMemberCount = int(sizeof(kRegionMembers) / sizeof(kRegionMembers[0]));

void regionMember(Reader& in, int op)
{
    const RegionMember& member = kRegionMembers[op];
    auto dst = in.bitmap();
    auto a = in.bitmap();
    // Three times in four the second source is a copy of the first, so the sizes match and the
    // call gets past the size check. The fourth case mostly exercises the refusal.
    auto b = in.pick(4) == 0 ? in.bitmap() : std::make_unique<oruBitmap>(*a);
    Args g{in.offset(), in.offset(), in.offset(), in.offset(), in.offset(), in.offset(), in.offset(),
           in.offset(), in.opacity(), in.opacity()};
    // Taken before the call: it is the yardstick for a refusal and the starting point of the
    // reference.
    const oruBitmap before(*dst);
    const int got = member.call(*dst, a.get(), member.twoSources ? b.get() : nullptr, g);

    const bool sameSize = a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
    // The full list of reasons to refuse: an invalid bitmap, a source too large for a contained
    // member, or a second source that is invalid or of another size. A region that misses the
    // destination is not among them.
    const bool refuse = !dst->IsOk() || !a->IsOk() || (member.contained && larger(*a, *dst)) ||
                        (member.twoSources && (!b->IsOk() || !sameSize));
    if (refuse) {
        if (got != 0) fail("accepted what it must refuse", op);
        if (!equalPixels(*dst, before)) fail("a refusal changed pixels", op);
        return;
    }
    // Success is expected even when clipping leaves nothing to draw, for instance with a negative
    // width.
    if (got == 0) fail("refused a valid call", op);
    // Widened to 64 bits because the reference negates and adds offsets as extreme as the smallest
    // int. The second source reads at the first one's offset unless the place says otherwise.
    int64_t w = g.w, h = g.h, ax = g.sx, ay = g.sy, bx = g.sx, by = g.sy;
    switch (member.place) {
    case Place::Region: break;
    case Place::Whole: w = a->GetWidth(), h = a->GetHeight(), ax = ay = bx = by = 0; break;
    case Place::Paste: ax = ay = bx = by = 0; break;
    case Place::TwoOffsets: bx = g.bx, by = g.by; break;
    // Only −1 stands for the full size; any other negative number stays as it is and leaves an
    // empty region.
    case Place::DefaultSize:
        if (g.w == -1) w = before.GetWidth();
        if (g.h == -1) h = before.GetHeight();
        break;
    }
    oruBitmap want(before);
    // With one source, A also fills the place of B. Both offsets are then equal, so the extra
    // inside() test never drops a pixel.
    const oruBitmap& second = member.twoSources ? *b : *a;
    referenceRegion(want, *a, second, g.x, g.y, w, h, ax, ay, bx, by,
                    [&](oruBitmap& d, const oruBitmap& s, const oruBitmap& t) { member.rule(d, s, t, g); });
    if (!equalPixels(*dst, want)) fail("differs from the per-pixel reference", op);
}

// copyRegion copies the clipped region only when it lies wholly inside the source.
void copyRegionMember(Reader& in)
{
    auto dst = in.bitmap();
    auto src = in.bitmap();
    // Kept in 64 bits for the clipping below; the casts in the call give back the same ints.
    const int64_t x0 = in.offset(), y0 = in.offset(), w0 = in.offset(), h0 = in.offset(), sx0 = in.offset(),
                  sy0 = in.offset();
    oruBitmap want(*dst);
    const bool got = dst->copyRegion(src.get(), int(x0), int(y0), int(w0), int(h0), int(sx0), int(sy0));
    if (!dst->IsOk() || !src->IsOk()) {
        if (got) fail("copyRegion accepted an invalid bitmap", 20);
        return;
    }
    int64_t x = x0, y = y0, w = w0, h = h0, sx = sx0, sy = sy0;
    if (x < 0) sx -= x, w += x, x = 0;
    if (y < 0) sy -= y, h += y, y = 0;
    // Clips to the destination: at width 64, x = 60 and w = 10 leave w = 4. An x beyond the edge
    // makes w negative, and nothing is copied.
    if (y + h >= want.GetHeight()) h = want.GetHeight() - y;
    if (x + w >= want.GetWidth()) w = want.GetWidth() - x;
    sx = std::max<int64_t>(sx, 0), sy = std::max<int64_t>(sy, 0);
    // The size is cut to the source before the containment test. For a source 10 wide and w = 30
    // in a wide destination, sx = 0 copies 10 columns, while sx = 2 would need 12 and copies none.
    w = std::min<int64_t>(w, src->GetWidth()), h = std::min<int64_t>(h, src->GetHeight());
    if (w > 0 && h > 0 && sy + h <= src->GetHeight() && sx + w <= src->GetWidth())
        for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < w; ++j)
                std::copy_n(src->rowPointer(int(sy + i)) + 4 * (sx + j), 4, want.rowPointer(int(y + i)) + 4 * (x + j));
    // The call must answer true even when the region was not contained and nothing was copied.
    if (!got || !equalPixels(*dst, want)) fail("copyRegion differs from the reference", 20);
}

void blurMember(Reader& in)
{
    auto src = in.bitmap();
    // Same size as the source but stored bottom-up with padding, so the two strides differ. One
    // time in eight a free bitmap replaces it, mostly to reach the size refusal.
    auto dst = std::make_unique<oruBitmap>(src->GetWidth(), src->GetHeight(), ptrdiff_t(src->GetWidth() + 2) * -4);
    if (in.pick(8) == 0) dst = in.bitmap();
    const int table[] = {-1, 0, 1, 2, 3, 4, 5, 8, 1000000, std::numeric_limits<int>::max()};
    const int n = table[in.pick(10)];
    // Starts from the destination's old pixels, so for n of 0 or less the test expects an answer
    // of 1 and an unchanged destination.
    oruBitmap want(*dst);
    const int got = dst->blurFrom(src.get(), n);
    const bool same = src->GetWidth() == dst->GetWidth() && src->GetHeight() == dst->GetHeight();
    if (!src->IsOk() || !dst->IsOk() || !same) {
        if (got != 0) fail("blur accepted what it must refuse", 21);
        return;
    }
    const int W = src->GetWidth(), H = src->GetHeight();
    const int64_t reach = std::min<int64_t>(n, int64_t(W) + H);
    // Skips the comparison when the naive sums would take too long, though the blur itself has
    // already run. At 64 × 64 with a huge n the estimate is about 16.8 million and is skipped; 40
    // × 40 gives 2.56 million and is compared.
    if (int64_t(W) * H * std::min<int64_t>(reach, W) * std::min<int64_t>(reach, H) > 4000000) return;
    for (int y = 0; y < H && n > 0; ++y)
        for (int x = 0; x < W; ++x) {
            // The window holds n pixels from x − n/2: x − 1 to x + 1 for n = 3, x − 2 to x + 1 for
            // n = 4. It is clipped to the bitmap and the sum divided by the pixels left, 4 in a
            // corner for n = 3, rounding down.
            const int64_t x0 = int64_t(x) - n / 2, y0 = int64_t(y) - n / 2;
            uint64_t sum[4] = {0, 0, 0, 0}, count = 0;
            for (int64_t r = std::max<int64_t>(y0, 0); r < std::min<int64_t>(y0 + n, H); ++r)
                for (int64_t c = std::max<int64_t>(x0, 0); c < std::min<int64_t>(x0 + n, W); ++c, ++count)
                    for (int k = 0; k < 4; ++k) sum[k] += src->rowPointer(int(r))[4 * c + k];
            // Only guards the division: for n > 0 the window always holds the pixel itself.
            if (count == 0) continue;
            for (int k = 0; k < 4; ++k) want.rowPointer(y)[4 * x + k] = uint8_t(sum[k] / count);
        }
    if (got != 1 || !equalPixels(*dst, want)) fail("blur differs from the reference", 21);
}

void shiftMember(Reader& in)
{
    auto bm = in.bitmap();
    const int n = in.offset();
    oruBitmap want(*bm);
    bm->shiftColumns(n);
    // Widened before abs, because the smallest int has no positive counterpart in an int. When k
    // is 0 or less the shift covers the whole width and the bitmap must stay unchanged.
    const int64_t W = want.GetWidth(), k = W - std::abs(int64_t(n));
    if (n != 0 && k > 0)
        for (int y = 0; y < want.GetHeight(); ++y) {
            // Reads from a copy of the row, so columns already written are not read again.
            std::vector<uint8_t> row(want.rowPointer(y), want.rowPointer(y) + 4 * W);
            for (int64_t i = 0; i < k; ++i) {
                // A positive n moves pixels left: with width 10 and n = 3, columns 0 to 6 take 3
                // to 9 and 7 to 9 keep their pixels. With n = −3, columns 3 to 9 take 0 to 6 and 0
                // to 2 stay.
                const int64_t to = n > 0 ? i : W - 1 - i, from = n > 0 ? i + n : k - 1 - i;
                std::copy_n(row.data() + 4 * from, 4, want.rowPointer(y) + 4 * to);
            }
        }
    if (!equalPixels(*bm, want)) fail("shiftColumns differs from the reference", 22);
}

// Cases 0 to 24 of otherMember plus its default. A new case needs this raised too, or the last
// operation is never picked.
constexpr int kOtherMembers = 26;

// Members without a per-pixel reference: they must stay inside every buffer (sanitizers)
// and finish at once whatever the numbers.
void otherMember(Reader& in, int op)
{
    auto dst = in.bitmap();
    auto src = in.bitmap();
    auto third = in.bitmap();
    // One time in three the angle is a free coordinate, possibly infinite or NaN; otherwise it
    // lies between 0 and 6.375.
    const float f = in.opacity(), angle = in.pick(3) == 0 ? in.coordinate() : float(in.byte()) / 40.0f;
    const int i0 = in.offset(), i1 = in.offset(), i2 = in.offset(), i3 = in.offset();
    const oruColour colour(in.byte(), in.byte(), in.byte());
    switch (op) {
    case 0: dst->resampleFrom(src.get()); break;
    case 1: dst->scaleFrom(src.get(), in.pick(2) ? f : in.coordinate()); break;
    case 2: dst->scaleRotatedFrom(src.get(), in.pick(2) ? f : in.coordinate()); break;
    case 3: dst->applyHSL(in.coordinate(), f, in.opacity(), in.opacity()); break;
    case 4: dst->drawLine(in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), colour, f); break;
    case 5: {
        // Zero to five points; with none, the pointer from the empty vector may be null and the
        // count is 0.
        std::vector<oruPointF> pts(size_t(in.pick(6)));
        for (auto& p : pts) p = {in.coordinate(), in.coordinate()};
        dst->drawPolyline(int(pts.size()), pts.data(), colour, f, i0, i1);
        break;
    }
    case 6: dst->drawVerticalSpan(colour, i0, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()); break;
    case 7: dst->fillRect(colour, oruRect{i0, i1, i2, i3}); break;
    case 8: dst->fillRectClipped(colour, i0, i1, i2, i3, in.offset(), in.offset(), in.offset(), in.offset()); break;
    case 9: dst->drawFrame(oruRect{i0, i1, i2, i3}, colour); break;
    case 10: dst->drawBevelFrame(oruRect{i0, i1, i2, i3}, colour, in.pick(2) == 0); break;
    case 11: dst->shadeEdges(oruRect{i0, i1, i2, i3}, in.offset()); break;
    case 12: dst->embossBorder(i0, f, in.coordinate()); break;
    case 13: dst->radialGradient(colour); break;
    case 14: {
        // A face of half the layer's size, with overlay and shadow of any size.
        auto face = std::make_unique<oruBitmap>(src->GetWidth() / 2, src->GetHeight() / 2);
        // Half the time the face is its own overlay, which tests reading and writing one bitmap at
        // once, and one time in three there is no shadow.
        face->composeLayers(src.get(), in.pick(2) ? dst.get() : face.get(), in.pick(3) ? third.get() : nullptr, angle, f);
        break;
    }
    case 15: {
        auto face = std::make_unique<oruBitmap>(src->GetWidth() / 2, src->GetHeight() / 2);
        face->drawRotatedFrom(src.get(), angle);
        break;
    }
    case 16: dst->growDoubleFrom(src.get()); break;
    case 17: dst->shrinkHalfFrom(src.get()); break;
    case 18: dst->shrinkHalfOpaqueFrom(src.get()); break;
    case 19: dst->getPixelColour(i0, i1, i2); break;
    case 20: dst->setPixel(i0, i1, 1, 2, 3, 4); dst->addToPixel(i2, i3, colour, f); dst->setPixelColour(i1, i0, colour); break;
    case 21: dst->splatPoint(in.coordinate(), in.coordinate(), f, f, f, f); break;
    case 22: dst->overlayFrom(src.get()); dst->adjustSaturationContrast(f, in.opacity()); dst->desaturate(f); break;
    case 23: dst->flattenAlpha(colour); dst->unpremultiply(); dst->adjustBrightness(f, f, f, f); break;
    case 24: dst->setAlpha(f); dst->scaleAlpha(in.opacity()); dst->invertColours(); dst->fillColour(colour, true); break;
    default: {
        // The copy has the size of src and is then filled from dst, so the two sizes usually
        // differ.
        oruBitmap copy(*src);
        copy.copyPixelsFrom(dst.get());
        dst->drawBitmapAdd(src.get(), i0, i1, f);
        dst->drawBitmapFaded(src.get(), i0, i1, f);
        dst->drawBitmapAddContained(src.get(), i0, i1, f);
        break;
    }
    }
}

void run(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    // The first byte modulo 41 chooses: 0 to 11 a region member, 12 to 14 the three with
    // references of their own, 15 to 40 the rest. The total must stay within 256, the range of one
    // byte.
    const int op = in.pick(kRegionMemberCount + 3 + kOtherMembers);
    if (op < kRegionMemberCount) {
        regionMember(in, op);
    } else if (op == kRegionMemberCount) {
        copyRegionMember(in);
    } else if (op == kRegionMemberCount + 1) {
        blurMember(in);
    } else if (op == kRegionMemberCount + 2) {
        shiftMember(in);
    } else {
        // Takes off the region members and the three special ones, so otherMember gets 0 to 25.
        otherMember(in, op - kRegionMemberCount - 3);
    }
}

}  // namespace

std::string oruBitmapFuzzOne(const uint8_t* data, size_t size)
{
    // Catches only Mismatch; any other exception passes on to the caller. The text of a mismatch
    // is never empty, so an empty answer always means agreement.
    try {
        run(data, size);
    } catch (const Mismatch& m) {
        return m.text;
    }
    return {};
}
