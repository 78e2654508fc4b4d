/*
 * Maps values to pixels and back, chooses and formats grid values, and reduces sample arrays to
 * drawable points. Pixel conversions go through xView and yView, which return the zoomed range if
 * one is usable and the full range otherwise. Sample positions use the full x range instead, so
 * zooming changes what is visible but not where a sample lies. The y range may depend on the data,
 * so includeData has to run over the shown samples before points or labels are made.
 */
#include "oruGraphScale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "oruSafeFormat.h"

namespace {
// Limits at or beyond the huge value count as not given, just like NaN and infinity.
bool usable(float v) { return std::isfinite(v) && std::fabs(v) < kOruGraphHugeValue; }

// Replaces unusable limits by the data extent (when there is one) or the other limit, and
// widens an empty range to ±1 around its value.
void makeUsable(float& lo, float& hi, bool hasData, float dataLo, float dataHi)
{
    // Both are judged before either is replaced, since lo may be overwritten first. Without data,
    // an unusable lo and hi = 5 give 5..5, widened below to 4..6.
    const bool loOk = usable(lo), hiOk = usable(hi);
    if (!loOk) lo = hasData ? dataLo : (hiOk ? hi : 0.0f);
    if (!hiOk) hi = hasData ? dataHi : (loOk ? lo : 0.0f);
    // Equal limits would make the conversions divide by zero.
    if (lo == hi) {
        lo -= 1.0f;
        hi += 1.0f;
    }
}

// One decimal with an engineering suffix; `micro` allows the u step.
std::string label(float v, bool micro)
{
    // The step is chosen by magnitude while the signed value is printed: -2500 gives -2.5k. With
    // micro, 0.0005 gives 500.0u, without it 0.5m.
    const float a = std::fabs(v);
    char text[64];
    if (a == 0.0f || std::isnan(a)) return "0.0";
    if (micro && a < 0.001f)
        std::snprintf(text, sizeof text, "%.1fu", double(v * 1000000.0f));
    else if (a < 1.0f)
        std::snprintf(text, sizeof text, "%.1fm", double(v * 1000.0f));
    else if (a < 1000.0f)
        std::snprintf(text, sizeof text, "%.1f", double(v));
    else if (a < 1000000.0f)
        std::snprintf(text, sizeof text, "%.1fk", double(v * 0.001f));
    else if (a >= 1000000000.0f)
        std::snprintf(text, sizeof text, "%.1fG", double(v * 0.000000001f));
    else
        std::snprintf(text, sizeof text, "%.1fM", double(v * 0.000001f));
    return text;
}
}  // namespace

// Maps 0..1 onto 0..1 and stretches the low end as c grows: with c = 2, p = 0.5 lands at about
// 0.72. A p far enough below 0 gives NaN, which callers filter out.
float oruGraphWarp(float p, float c)
{
    if (c <= 0.0f) return p;  // linear; 0 is the limit of the formula
    return float(std::log1p(double(p) * std::expm1(double(c))) / double(c));
}

// Inverse of oruGraphWarp: with c = 2, 0.72 returns about 0.5. The warped branch limits its result
// to 0..1; the linear one passes q through.
float oruGraphUnwarp(float q, float c)
{
    if (c <= 0.0f) return q;
    const double u = std::expm1(double(q) * double(c)) / std::expm1(double(c));
    return float(std::clamp(u, 0.0, 1.0));
}

void oruGraphScale::fullX(float& lo, float& hi) const
{
    lo = xMin;
    hi = xMax;
    // Samples carry no x values, so there is no data extent to fall back on; two unusable limits
    // give -1..1.
    makeUsable(lo, hi, false, 0.0f, 0.0f);
}

void oruGraphScale::fullY(float& lo, float& hi) const
{
    lo = yMin;
    hi = yMax;
    // Usable limits win; the data extent fills in for a missing one.
    makeUsable(lo, hi, hasData, dataMin, dataMax);
}

void oruGraphScale::xView(float& lo, float& hi, float& c) const
{
    float fullLo, fullHi;
    fullX(fullLo, fullHi);
    float f = 1.0f;
    if (xZoomed() && usable(zoomXMin) && usable(zoomXMax)) {
        lo = zoomXMin;
        hi = zoomXMax;
        // The warp shrinks with the visible share of the range so that the curve keeps its shape
        // when zoomed. With a warp of 4 and a quarter of the range in view, c becomes 1.
        // makeUsable keeps the divisor from being 0.
        f = (zoomXMax - zoomXMin) / (fullHi - fullLo);
    } else {
        lo = fullLo;
        hi = fullHi;
    }
    c = f * xWarp;
}

void oruGraphScale::yView(float& lo, float& hi) const
{
    if (yZoomed() && usable(zoomYMin) && usable(zoomYMax)) {
        lo = zoomYMin;
        hi = zoomYMax;
    } else {
        fullY(lo, hi);
    }
}

float oruGraphScale::xToPixel(float v, int W) const
{
    float lo, hi, c;
    xView(lo, hi, c);
    // Not limited to the plot: values outside the view give pixels outside it, or NaN with a warp.
    return oruGraphWarp((v - lo) / (hi - lo), c) * float(W);
}

float oruGraphScale::pixelToX(float px, int W) const
{
    float lo, hi, c;
    xView(lo, hi, c);
    return lo + oruGraphUnwarp(px / float(W), c) * (hi - lo);
}

float oruGraphScale::yToPixel(float v, int H) const
{
    float lo, hi;
    yView(lo, hi);
    // Rows count from the top: 25 in a view of 0..100 over 200 rows lies at row 150.
    return float(H) - (v - lo) / (hi - lo) * float(H);
}

float oruGraphScale::pixelToY(float py, int H) const
{
    float lo, hi;
    yView(lo, hi);
    return lo + (float(H) - py) / float(H) * (hi - lo);
}

float oruGraphScale::sampleX(int k, int n) const
{
    float lo, hi;
    fullX(lo, hi);
    // Divides by n, not n - 1, so the last sample lies one step before the end: four samples over
    // 0..100 sit at 0, 25, 50 and 75.
    return lo + float(k) / float(n) * (hi - lo);
}

int oruGraphScale::sampleIndex(float v, int n) const
{
    float lo, hi;
    fullX(lo, hi);
    // Rounds down to the sample at or before v; the two tests below also keep the conversion to
    // int in range.
    const float f = (v - lo) / (hi - lo) * float(n);
    if (!(f > 0.0f)) return 0;  // NaN too
    if (f >= float(n - 1)) return std::max(n - 1, 0);
    return int(f);
}

void oruGraphScale::includeData(const float* samples, int n)
{
    for (int k = 0; k < n; ++k) {
        const float v = samples[k];
        // One infinite or huge sample would otherwise flatten the rest of the plot.
        if (!usable(v)) continue;
        // The first usable sample sets both ends, so no start value such as 0 leaks into the
        // extent.
        if (!hasData) {
            dataMin = dataMax = v;
            hasData = true;
        }
        dataMin = std::min(dataMin, v);
        dataMax = std::max(dataMax, v);
    }
}

std::string oruGraphYLabel(float v) { return label(v, true); }
std::string oruGraphXLabel(float v) { return label(v, false); }

bool oruGraphUnitTakesPrefix(const std::string& unit)
{
    // The match is exact. An empty unit takes a prefix, while dB does not, since a decibel value
    // is not scaled that way.
    for (const char* si : {"", "Hz", "V", "s", "A", "W", "F", "H", "Ohm"})
        if (unit == si) return true;
    return false;
}

std::string oruGraphAxisLabel(float v, const std::string& unit, bool yAxis)
{
    if (oruGraphUnitTakesPrefix(unit)) return label(v, yAxis);
    const float a = std::fabs(v);
    if (std::isnan(a) || a < 0.0005f) return "0.0";
    // Fewer decimals as values grow keep labels short: 0.050, 5.00, 50.0, 500.
    const char* format = a < 0.1f ? "%.3f" : a < 10.0f ? "%.2f" : a < 100.0f ? "%.1f" : "%.0f";
    char text[64];
    std::snprintf(text, sizeof text, format, double(v));
    return text;
}

std::string oruGraphFormatSI(float x, const std::string& format)
{
    // The format is checked before use because it reaches a printf-style formatter; one that fails
    // is replaced.
    const std::string base = oruIsValueFormat(format) ? format : std::string("%.2f");
    const float a = std::fabs(x);
    if (a == 0.0f || std::isnan(a)) return "0.0";
    const char* suffix = "";
    float factor = 1.0f;
    if (a < 0.001f) {
        suffix = "u";
        factor = 1000000.0f;
    } else if (a < 1.0f) {
        suffix = "m";
        factor = 1000.0f;
    } else if (a < 1000.0f) {
    } else if (a < 1000000.0f) {
        suffix = "k";
        factor = 0.001f;
    } else if (a >= 1000000000.0f) {
        suffix = "G";
        factor = 0.000000001f;
    } else {
        suffix = "M";
        factor = 0.000001f;
    }
    // The suffix joins the format as literal text, so 0.0047 with the default format gives 4.70m.
    return oruFormatValue(base + suffix, double(x * factor));
}

std::vector<float> oruGraphYGridValues(const oruGraphScale& scale, int height)
{
    std::vector<float> values;
    const int H = scale.plotHeight(height);
    if (H <= 0) return values;
    float lo, hi;
    scale.yView(lo, hi);
    // Keeps the lines less than 20 pixels apart: 100 rows give 6 steps and 7 values, from the top
    // of the view down to its bottom.
    const int n = H / 20 + 1;
    const float step = float(H) / float(n);
    for (int k = 0; k <= n; ++k) values.push_back(lo + (hi - lo) * ((float(H) - float(k) * step) / float(H)));
    return values;
}

std::vector<float> oruGraphXGridValues(const oruGraphScale& scale, int width)
{
    std::vector<float> values;
    const int W = scale.plotWidth(width);
    if (W <= 0) return values;
    float lo, hi, c;
    scale.xView(lo, hi, c);
    // Steps stay under 40 pixels: a width of 400 gives 11 steps and 12 values, left to right.
    const int m = W / 40 + 1;
    const float step = float(W) / float(m);
    for (int k = 0; k <= m; ++k) values.push_back(lo + oruGraphUnwarp(float(k) * step / float(W), c) * (hi - lo));
    return values;
}

std::vector<oruPointF> oruGraphBuildPoints(const float* samples, int n, const oruGraphScale& scale, int width,
                                           int height, bool peak, float xLimitMin, float xLimitMax)
{
    return oruGraphBuildPoints(samples, n, scale, width, height, peak ? oruGraphColumns::Peak : oruGraphColumns::Sample,
                               xLimitMin, xLimitMax);
}

std::vector<oruPointF> oruGraphBuildPoints(const float* samples, int n, const oruGraphScale& scale, int width,
                                           int height, oruGraphColumns columns, float xLimitMin, float xLimitMax)
{
    // Envelope needs the same scan over a column's samples as Peak.
    const bool peak = columns != oruGraphColumns::Sample;
    std::vector<oruPointF> points;
    const int W = scale.plotWidth(width), H = scale.plotHeight(height);
    if (!samples || n <= 0 || W <= 0 || H <= 0) return points;
    // Heights below the range sit on the bottom line; above it, at most one plot height over
    // the plot area, so a wild sample cannot make an endless line.
    auto yPixel = [&](float v) { return std::clamp(scale.yToPixel(v, H), -float(H), float(H)); };
    points.reserve(size_t(std::min(n, 2 * W)));
    // With fewer samples than columns, each drawable sample gets one point at its own position.
    if (n < W) {
        for (int k = 0; k < n; ++k) {
            const float x = scale.xToPixel(scale.sampleX(k, n), W);
            const float y = yPixel(samples[k]);
            // The sample is tested too, because yPixel would clamp an infinite one to a finite
            // height.
            if (!std::isfinite(samples[k]) || !std::isfinite(x) || !std::isfinite(y)) continue;
            // Points outside the view are kept so lines still run to the edges, but held within
            // one plot width on either side.
            points.push_back({std::clamp(x, -float(W), 2.0f * float(W)), y});
        }
        return points;
    }
    // No sample has index -1, so the first column is not mistaken for a repeat.
    int previousKey = -1;
    for (int k = 0; k < W; ++k) {
        const float v = scale.pixelToX(float(k), W);
        if (v < xLimitMin || v > xLimitMax) continue;
        const int s = scale.sampleIndex(v, n);
        float value = samples[s];
        int key = s;
        int low = -1, high = -1;  // the envelope's ends, by sample index
        if (peak) {
            // The next column's first sample ends this one's span, exclusively. With 1000 samples
            // over 200 columns, unzoomed and linear, column 10 covers samples 50 to 54.
            const int e = scale.sampleIndex(scale.pixelToX(float(std::min(k + 1, W - 1)), W), n);
            key = e;
            if (e > s) {
                // Starting from NaN makes the negated comparison below accept the first finite
                // sample; if there is none, the column is skipped later.
                value = NAN;
                for (int j = s; j < e; ++j) {
                    if (!std::isfinite(samples[j])) continue;
                    if (!(value >= samples[j])) value = samples[j];
                    if (low < 0 || samples[j] < samples[low]) low = j;
                    if (high < 0 || samples[j] > samples[high]) high = j;
                }
            }
        }
        // When zoomed in, neighbouring columns can share a sample; one point is enough for them.
        if (key == previousKey) continue;
        previousKey = key;
        if (columns == oruGraphColumns::Envelope && low >= 0 && low != high) {
            // Lowest and highest are drawn in sample order so the line follows the signal: 3, -1,
            // 2, 5, 0 gives -1, then 5. A flat column has low equal to high and falls through to a
            // single point.
            const int first = std::min(low, high), second = std::max(low, high);
            points.push_back({float(k), yPixel(samples[first])});
            points.push_back({float(k), yPixel(samples[second])});
            continue;
        }
        if (!std::isfinite(value)) continue;
        points.push_back({float(k), yPixel(value)});
    }
    return points;
}

bool oruGraphFindBandwidth(const float* samples, int n, int s, float drop, float xMin, float xMax, float& lo,
                           float& hi)
{
    lo = hi = -1.0f;
    if (!samples || s < 0 || s >= n || !std::isfinite(samples[s])) return false;
    const float limit = samples[s] - drop;
    // Searches outward from s and stops at the nearest crossing. NaN samples fail the comparison
    // and are passed over.
    for (int k = s; k >= 0; --k)
        if (samples[k] <= limit) {
            lo = xMin + (xMax - xMin) * (float(k) / float(n));
            break;
        }
    for (int k = s; k < n; ++k)
        if (samples[k] <= limit) {
            hi = xMin + (xMax - xMin) * (float(k) / float(n));
            break;
        }
    // Since -1 marks a missing edge, the x range is expected to be non-negative.
    return lo >= 0.0f && hi >= 0.0f;
}
