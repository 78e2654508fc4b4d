// oruBitmap: lines, spans, rectangles, frames, bevels and the radial fade.
#include <algorithm>
#include <cmath>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"
#include "oruLog.h"

using namespace oruPixel;

namespace {

// Blend with weight w: channel := colour × w + channel × (1 − w), truncated and limited.
inline void blendTowards(uint8_t* p, const float colour[3], float w)
{
    // Only the three colour bytes are mixed and alpha stays as it was. A weight of 0.25 with
    // colour 200 over a channel of 100 gives 50 + 75 = 125.
    const float keep = 1.0f - w;
    for (int c = 0; c < 3; ++c) p[c] = toByte(colour[c] * w + float(p[c]) * keep);
}

// Colour in memory order (blue, green, red) as floats.
struct Bgr {
    float v[3];
    explicit Bgr(oruColour c) : v{float(c.Blue()), float(c.Green()), float(c.Red())} {}
    // Arguments come as red, green, blue but are stored reversed, so index c means the same
    // channel here and in a pixel's bytes.
    Bgr(float red, float green, float blue) : v{blue, green, red} {}
};

// The four pixels around (x, y); the caller keeps (x, y) within [0, W − 1) × [0, H − 1).
void splat(oruBitmap& bm, float x, float y, const float colour[3], float intensity)
{
    // Truncation equals floor only because the caller rules out negative positions. The four
    // weights add up to the intensity: at (2.25, 5.5) with intensity 1, column 2 gets 0.375 in
    // rows 5 and 6, and column 3 gets 0.125 in each.
    const int ix = int(x), iy = int(y);
    const float fx = x - float(ix), fy = y - float(iy);
    blendTowards(pixel(bm, ix, iy), colour, (1.0f - fx) * (1.0f - fy) * intensity);
    blendTowards(pixel(bm, ix, iy + 1), colour, (1.0f - fx) * fy * intensity);
    blendTowards(pixel(bm, ix + 1, iy), colour, fx * (1.0f - fy) * intensity);
    blendTowards(pixel(bm, ix + 1, iy + 1), colour, fx * fy * intensity);
}

// Range of step indices [first, last] whose position p0 + i × step can lie in (lo, hi):
// one step of margin on either side keeps rounding from losing a position.
bool stepRange(double p0, double step, double lo, double hi, double& first, double& last)
{
    // A position that never moves is inside for every step or for none, so the range is left alone
    // and the division by zero is avoided.
    if (step == 0.0) return p0 > lo && p0 < hi;
    double t0 = (lo - p0) / step, t1 = (hi - p0) / step;
    // A negative step meets the upper bound first.
    if (t0 > t1) std::swap(t0, t1);
    // The range is only ever narrowed, so one call per axis on the same pair leaves the steps that
    // suit both. With p0 = -10, step 0.5 and bounds 0 and 99, the crossings are 20 and 218, and
    // the range becomes 19 to 219 at most.
    first = std::max(first, std::floor(t0) - 1.0);
    last = std::min(last, std::ceil(t1) + 1.0);
    return true;
}

}  // namespace

void oruBitmap::splatPoint(float x, float y, float red, float green, float blue, float intensity)
{
    // The test is written as a negated "inside" so that NaN coordinates fail it too. The limit of
    // side minus one leaves room for the right and lower neighbours that splat writes.
    if (!IsOk() || !(x >= 0.0f && y >= 0.0f && x < float(m_width - 1) && y < float(m_height - 1))) return;
    const Bgr colour(red, green, blue);
    splat(*this, x, y, colour.v, intensity);
}

// Walks from the start in steps of one pixel length and splats at each position; the step at the
// whole part of the length is weighted by the fraction left over. From (1, 1) to (4.5, 1) the
// length is 3.5: x = 1, 2 and 3 get full intensity and x = 4 gets half.
void oruBitmap::drawLine(float x0, float y0, float x1, float y1, oruColour colour, float intensity)
{
    if (!IsOk() || m_width < 3 || m_height < 3) return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // An infinite intensity times a corner weight of zero would be NaN.
    if (!std::isfinite(intensity)) return;
    float dx = x1 - x0, dy = y1 - y0;
    double length = std::sqrt(dx * dx + dy * dy);
    if (!std::isfinite(length)) {
        // The squares overflow single precision for far points: measure in double.
        const double ddx = double(x1) - x0, ddy = double(y1) - y0;
        length = std::sqrt(ddx * ddx + ddy * ddy);
        dx = float(ddx / length);
        dy = float(ddy / length);
    } else {
        dx = dx / float(length);
        dy = dy / float(length);
    }
    // Coincident end points have just produced a 0 / 0 direction, which must not reach the walk.
    if (!(length > 0.0)) return;
    const float stepX = dx, stepY = dy;
    const double n = std::trunc(length);
    const float remainder = float(length - n);
    // Only the steps whose position can fall strictly inside the outermost ring are walked.
    double first = 0.0, last = n;
    // Both axes narrow the same first and last; a line parallel to an axis and outside the bitmap
    // ends here.
    if (!stepRange(x0, stepX, 0.0, m_width - 1.0, first, last)) return;
    if (!stepRange(y0, stepY, 0.0, m_height - 1.0, first, last)) return;
    if (first > last) return;
    // Walking from the start adds the step as it goes; a clipped start is placed directly.
    float x = x0, y = y0;
    // first is a whole number of steps, so the walk resumes on the positions it would have reached
    // from the start, apart from rounding.
    if (first > 0.0) {
        x = float(double(x0) + first * double(stepX));
        y = float(double(y0) + first * double(stepY));
    }
    // The clipped range is at most about 1.5 × the larger side long, whatever the length.
    const Bgr c(colour);
    // (Far beyond the bitmap the range is only known to the precision of the far point's
    // coordinates; the cap keeps that from ever costing more than crossing the bitmap.)
    const int64_t count = std::min<int64_t>(int64_t(last - first), 2 * (int64_t(m_width) + m_height) + 8);
    for (int64_t k = 0; k <= count; ++k, x += stepX, y += stepY) {
        // The leftover fraction belongs to the line's real last step. If clipping ended the range
        // earlier, last is below n and the final step keeps full intensity.
        const float weight = (k == count && last == n) ? intensity * remainder : intensity;
        // Still needed after clipping, because the range has a margin of a step at each end and
        // splat does no checks itself.
        if (x > 0.0f && x < float(m_width - 1) && y > 0.0f && y < float(m_height - 1)) splat(*this, x, y, c.v, weight);
    }
}

// Each segment is drawn on its own. One of whole length gives its end point weight zero, so a
// joint is then painted once, by the segment that starts there.
void oruBitmap::drawPolyline(int count, const oruPointF* points, oruColour colour, float intensity, int offsetX,
                             int offsetY)
{
    if (count < 2 || points == nullptr) {
        ORU_LOG(ORU_LOG_WARNING, "Need more than 1 point to draw a line. Duh.");
        return;
    }
    const float ox = float(offsetX), oy = float(offsetY);
    for (int i = 1; i < count; ++i) {
        drawLine(points[i - 1].x + ox, points[i - 1].y + oy, points[i].x + ox, points[i].y + oy, colour, intensity);
    }
}

// Paints the rows between a and b solid, in either order, then fades out towards the lower of c
// and d above and the higher one below. Where there is no fade on a side, the neighbouring row
// gets the fractional coverage instead.
void oruBitmap::drawVerticalSpan(oruColour colour, int column, float a, float b, float c, float d)
{
    if (!IsOk() || column < 0 || column >= m_width) return;
    // Clamping would let NaN through, and converting it to a row number is undefined.
    if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) return;
    const float lastRow = float(m_height - 1);
    a = std::clamp(a, 0.0f, lastRow);
    b = std::clamp(b, 0.0f, lastRow);
    c = std::clamp(c, 0.0f, lastRow);
    d = std::clamp(d, 0.0f, lastRow);
    const float top = std::min(a, b), bottom = std::max(a, b);
    const float fadeTop = std::min(c, d), fadeBottom = std::max(c, d);
    // Rounding inwards keeps only rows the span reaches in full: 2.3 to 5.6 gives rows 3 to 5. A
    // span such as 2.3 to 2.8 holds no such row and draws nothing, fades included.
    const int first = int(std::ceil(top)), last = int(bottom);
    if (last < first) return;
    const Bgr bgr(colour);
    for (int row = first; row <= last; ++row) storeColour(pixel(*this, column, row), colour);
    if (fadeBottom > bottom) {
        // The fade starts on the last solid row with weight 1, which leaves its colour unchanged.
        // With bottom 5 and fadeBottom 9 the fall is 0.25, and rows 5 to 8 get 1, 0.75, 0.5 and
        // 0.25.
        const float fall = 1.0f / (fadeBottom - bottom);
        float w = 1.0f;
        for (int row = last; row < int(fadeBottom) && row < m_height && w > 0.0f; ++row, w -= fall)
            blendTowards(pixel(*this, column, row), bgr.v, w);
    } else if (bottom > float(last) && last + 1 < m_height) {
        blendTowards(pixel(*this, column, last + 1), bgr.v, bottom - float(last));
    }
    if (fadeTop < top) {
        const float fall = 1.0f / (top - fadeTop);
        float w = 1.0f;
        for (int row = first; row > int(fadeTop) && row >= 0 && w > 0.0f; --row, w -= fall)
            blendTowards(pixel(*this, column, row), bgr.v, w);
    } else if (float(first) - top > 0.0f && first - 1 >= 0) {
        // A top of 2.3 makes row 3 the first solid one and gives row 2 a weight of 0.7.
        blendTowards(pixel(*this, column, first - 1), bgr.v, float(first) - top);
    }
}

namespace {

// Fills [x0, x1) × [y0, y1), already inside the bitmap, through f(pixel).
template <class F>
void forBox(oruBitmap& bm, int64_t x0, int64_t y0, int64_t x1, int64_t y1, F&& f)
{
    if (x0 >= x1) return;  // no row address is formed for an empty box
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* p = pixel(bm, int(x0), int(y));
        for (int64_t x = x0; x < x1; ++x, p += 4) f(p);
    }
}

}  // namespace

void oruBitmap::fillRect(oruColour colour, const oruRect& rect)
{
    if (!IsOk()) return;
    const int64_t x0 = std::max<int64_t>(rect.x, 0), y0 = std::max<int64_t>(rect.y, 0);
    // The sum is taken in 64 bits so that a large x plus width cannot overflow. With x = -3 and
    // width 10, columns 0 to 6 are filled.
    const int64_t x1 = std::min<int64_t>(int64_t(rect.x) + rect.width, m_width);
    const int64_t y1 = std::min<int64_t>(int64_t(rect.y) + rect.height, m_height);
    forBox(*this, x0, y0, x1, y1, [&](uint8_t* p) {
        storeColour(p, colour);
        p[kAlpha] = 255;
    });
}

// Fills from (x0, y0) up to but not including (x1, y1), cut to the bitmap and then to the clip
// box. A clip value of -1 means no limit on that side.
void oruBitmap::fillRectClipped(oruColour colour, int x0, int y0, int x1, int y1, int clipX0, int clipY0, int clipX1,
                                int clipY1)
{
    if (!IsOk()) return;
    int64_t left = x0, top = y0, width = int64_t(x1) - x0, height = int64_t(y1) - y0;
    // Moving the left edge to 0 must not move the right one: x0 = -3 and x1 = 5 become left 0 and
    // width 5.
    if (left < 0) left = 0, width = x1;
    if (top < 0) top = 0, height = y1;
    if (left + width >= m_width) width = m_width - left;
    if (top + height >= m_height) height = m_height - top;
    if (width <= 0 || height <= 0) return;
    const int64_t startX = clipX0 == -1 ? left : std::max<int64_t>(left, clipX0);
    const int64_t startY = clipY0 == -1 ? top : std::max<int64_t>(top, clipY0);
    int64_t endX = left + width, endY = top + height;
    if (clipX1 != -1 && clipX1 < endX) endX = clipX1;
    if (clipY1 != -1 && clipY1 < endY) endY = clipY1;
    forBox(*this, startX, startY, endX, endY, [&](uint8_t* p) { storeColour(p, colour); });
}

// Corners are written twice, which does no harm because the colour is stored and not blended.
void oruBitmap::drawBorder(oruColour colour)
{
    if (!IsOk() || m_width == 0 || m_height == 0) return;
    for (int x = 0; x < m_width; ++x) {
        storeColour(pixel(*this, x, 0), colour);
        storeColour(pixel(*this, x, m_height - 1), colour);
    }
    for (int y = 0; y < m_height; ++y) {
        storeColour(pixel(*this, 0, y), colour);
        storeColour(pixel(*this, m_width - 1, y), colour);
    }
}

namespace {

// One straight edge of a frame: positions from..to (inclusive) along a row (horizontal) or
// a column, at `fixed` across it. Positions outside the bitmap are skipped and do not
// advance the weight, which starts at `weight` and changes by `step` per drawn pixel.
struct Edge {
    bool horizontal;
    int64_t fixed, from, to;
    float weight, step;
};

template <class F>
void drawEdge(oruBitmap& bm, const Edge& e, F&& f)
{
    const int64_t along = e.horizontal ? bm.GetWidth() : bm.GetHeight();
    const int64_t across = e.horizontal ? bm.GetHeight() : bm.GetWidth();
    if (e.fixed < 0 || e.fixed >= across) return;
    float w = e.weight;
    // The weight starts at the first pixel inside the bitmap: with from = -3, weight 1 and step
    // -0.1, position 0 gets 1 and not 0.7.
    for (int64_t p = std::max<int64_t>(e.from, 0); p <= std::min<int64_t>(e.to, along - 1); ++p, w += e.step) {
        f(e.horizontal ? pixel(bm, int(p), int(e.fixed)) : pixel(bm, int(e.fixed), int(p)), w);
    }
}

// The four edges of a frame, each with its start weight and step, in drawing order.
struct FrameEdges {
    Edge top, bottom, left, right;
    bool drawBottom;
};

// Horizontal edges stop one column short of the right edge, which owns that column. A 30 × 40
// rectangle at (10, 20) gives rows 20 and 58 over columns 10 to 38, and columns 10 and 39 over
// rows 20 to 58.
FrameEdges frameEdges(const oruRect& r, int bitmapHeight, bool bottomRowMustExist, float topStep, float sideStep)
{
    const int64_t x = r.x, y = r.y, lastCol = x + r.width - 1, bottomRow = y + int64_t(r.height) - 2;
    // The strict rule also wants the row below the bottom edge to be in the bitmap. For a bottom
    // edge on row 58, a bitmap 59 rows high fails it but passes the looser one.
    const bool bottomInside = bottomRowMustExist ? (bottomRow + 1 >= 0 && bottomRow + 1 < bitmapHeight)
                                                 : (bottomRow < bitmapHeight);
    return {{true, y, x, lastCol - 1, 1.0f, -topStep},
            {true, bottomRow, x, lastCol - 1, 0.5f, topStep},
            {false, x, y, bottomRow, 1.0f, -sideStep},
            {false, lastCol, y, bottomRow, 0.5f, sideStep},
            bottomRow >= 0 && bottomInside};
}

// The order shows where edges overlap. The left edge shares its lowest pixel with the bottom edge
// and comes later, so its colour wins when painters overwrite; painters that adjust the pixel add
// up there.
template <class Top, class Bottom>
void drawFrameEdges(oruBitmap& bm, const FrameEdges& e, Top&& lightSide, Bottom&& darkSide)
{
    drawEdge(bm, e.top, lightSide);
    if (e.drawBottom) drawEdge(bm, e.bottom, darkSide);
    drawEdge(bm, e.left, lightSide);
    drawEdge(bm, e.right, darkSide);
}

}  // namespace

void oruBitmap::drawFrame(const oruRect& rect, oruColour colour)
{
    if (!IsOk()) return;
    const auto paint = [&](uint8_t* p, float) { storeColour(p, colour); };
    drawFrameEdges(*this, frameEdges(rect, m_height, true, 0.0f, 0.0f), paint, paint);
}

void oruBitmap::drawBevelFrame(const oruRect& rect, oruColour base, bool sunken)
{
    if (!IsOk()) return;
    const oruColour grey(64, 64, 64);
    oruColour light = oruColourAddScaled(base, grey, 1.0f), dark = oruColourAddScaled(base, grey, -1.0f);
    if (sunken) std::swap(light, dark);
    // Measured from the first visible row, since drawEdge starts the weight there: y = -10 with
    // height 50 gives 40.
    const float F = float(int64_t(rect.y) + rect.height - std::clamp<int64_t>(rect.y, 0, std::max(m_height - 1, 0)));
    const Bgr b(base), l(light), d(dark);
    // The returned painter keeps references, so its target must outlive the drawing, as l and d
    // do; a temporary would not.
    const auto towards = [&](const Bgr& target) {
        return [&b, &target](uint8_t* p, float w) {
            for (int c = 0; c < 3; ++c) p[c] = toByte(b.v[c] * (1.0f - w) + target.v[c] * w);
        };
    };
    drawFrameEdges(*this, frameEdges(rect, m_height, true, 0.5f / float(rect.width), 0.5f / F), towards(l),
                   towards(d));
}

void oruBitmap::shadeEdges(const oruRect& rect, int amount)
{
    if (!IsOk()) return;
    const float a = float(amount);
    const auto darken = [a](uint8_t* p, float w) {
        // The change is cut to a whole number before use: amount 10 at weight 0.75 darkens by 7.
        const float by = std::trunc(a * w);
        for (int c = 0; c < 3; ++c) p[c] = toByte(float(p[c]) - by);
    };
    const auto lighten = [a](uint8_t* p, float w) {
        const float by = std::trunc(a * w);
        for (int c = 0; c < 3; ++c) p[c] = toByte(float(p[c]) + by);
    };
    // The added 1 keeps the division finite for a side of zero.
    const FrameEdges e = frameEdges(rect, m_height, false, 0.5f / (float(rect.width) + 1.0f),
                                    0.5f / (float(rect.height) + 1.0f));
    drawFrameEdges(*this, e, darken, lighten);
}

void oruBitmap::embossBorder(int layers, float topLeft, float bottomRight)
{
    if (!IsOk() || layers <= 0 || std::isnan(topLeft) || std::isnan(bottomRight)) return;
    const float fall = 1.0f / float(layers);
    const auto add = [](uint8_t* p, float amount) {
        for (int c = 0; c < 3; ++c) p[c] = toByte(float(p[c]) + amount);
    };
    float f = 1.0f;
    // Stopping at half the height keeps the two bands apart: with height 5, layers 0 and 1 change
    // rows 0, 1, 3 and 4, and row 2 is left alone. With four layers the strengths are 1, 0.75, 0.5
    // and 0.25.
    for (int i = 0; i < layers && i < m_height / 2; ++i, f -= fall) {
        for (int x = i; x <= m_width - 1 - i; ++x) {
            add(pixel(*this, x, i), topLeft * f);
            add(pixel(*this, x, m_height - 1 - i), bottomRight * f);
        }
    }
    f = 1.0f;
    for (int i = 0; i < layers && i < m_width / 2; ++i, f -= fall) {
        // Ends a row above this layer's bottom line, so bottom corners are changed by the row pass
        // alone, while top corners get both passes.
        for (int y = i; y <= m_height - 2 - i; ++y) {
            add(pixel(*this, i, y), topLeft * f);
            add(pixel(*this, m_width - 1 - i, y), bottomRight * f);
        }
    }
}

// Gives every pixel the same colour and fades alpha with the distance from the top left pixel,
// overwriting what was there.
void oruBitmap::radialGradient(oruColour colour)
{
    if (!IsOk()) return;
    // The shorter side is the fade's radius. In a 100 × 50 bitmap the pixel at row 15, column 20
    // is 25 away, half the radius, and gets alpha 127.
    const float m = float(std::min(m_width, m_height));
    for (int r = 0; r < m_height; ++r) {
        uint8_t* p = rowPointer(r);
        for (int c = 0; c < m_width; ++c, p += 4) {
            const float d = unit(std::sqrt(float(r) * float(r) + float(c) * float(c)) / m);
            storeColour(p, colour);
            p[kAlpha] = toByte((1.0f - d) * 255.0f);
        }
    }
}
