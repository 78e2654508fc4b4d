#pragma once
// The arithmetic of the curve graph without a window: one scale's ranges, zoom and x warp,
// the mapping between values and plot pixels, the grid's label texts, the reduction of a long
// curve to at most one point per pixel column, and the −3 dB band around a sample.
//
// Plot area of a scale: W = width − 2 × horizontal margin, H = height − 2 × vertical margin
// pixels; when either is not positive the scale has no grid and no curve points.
// x positions are warped: a fraction p of the visible range lies at
// ln(1 + p(e^c − 1)) / c of W for a warp factor c > 0 (c ≤ 0: linear), c narrowed by a zoom
// to the visible share of the range. y is always linear.
//
// Ranges as they come from measurements can be degenerate: a range whose limits are equal is
// widened to ±1 around its value, and a limit that is not finite or beyond ±1e30 is replaced
// by the finite range of the data shown on the scale (or by the other limit). Samples that
// are not finite are skipped; point heights are kept within a band of one plot height around
// the plot area, so drawing stays bounded.
//
// wx-free, any thread, plain values.
#include <string>
#include <vector>

#include "oruBitmap.h"

// Limits beyond this size count as infinite (levels of −3.4e38 stand for "no signal").
inline constexpr float kOruGraphHugeValue = 1e30f;

struct oruGraphScale {
    float xWarp = -1.0f;   // x warp factor; negative: linear
    float yWarp = -1.0f;   // kept for the skin's ALINEARITY_Y; y is always linear
    int hMargin = 45;      // pixels from the left and right edges to the plot area
    int vMargin = 45;      // pixels from the top and bottom edges
    float yMin = 0.0f, yMax = 1.0f;
    float xMin = 0.0f, xMax = 1.0f;
    float zoomXMin = 0.0f, zoomXMax = 0.0f;  // equal: no x zoom
    float zoomYMin = 0.0f, zoomYMax = 0.0f;  // equal: no y zoom
    float dataMin = 0.0f, dataMax = 0.0f;    // finite extent of the samples shown on the scale
    bool hasData = false;                    // dataMin/dataMax are set

    int plotWidth(int width) const { return width - 2 * hMargin; }
    int plotHeight(int height) const { return height - 2 * vMargin; }
    bool xZoomed() const { return zoomXMin != zoomXMax; }
    bool yZoomed() const { return zoomYMin != zoomYMax; }

    // The full x and y ranges made usable (see the header comment).
    void fullX(float& lo, float& hi) const;
    void fullY(float& lo, float& hi) const;
    // The visible x range and the effective warp factor; the visible y range.
    void xView(float& lo, float& hi, float& c) const;
    void yView(float& lo, float& hi) const;

    float xToPixel(float v, int W) const;   // from the plot area's left edge
    float pixelToX(float px, int W) const;
    float yToPixel(float v, int H) const;   // from the plot area's top edge
    float pixelToY(float py, int H) const;
    float sampleX(int k, int n) const;      // x of sample k of n over the full range
    int sampleIndex(float v, int n) const;  // nearest lower sample of x value v, 0..n−1

    // Widens the data extent by the finite samples given.
    void includeData(const float* samples, int n);
};

// The warp of a fraction p and its inverse (limited to 0..1 when c > 0); c ≤ 0 is linear.
float oruGraphWarp(float p, float c);
float oruGraphUnwarp(float q, float c);

// Grid label texts: "0.0", then one decimal with u, m, (none), k, M or G. x labels have no u step.
std::string oruGraphYLabel(float v);
std::string oruGraphXLabel(float v);
// Whether values in `unit` read with an engineering prefix: the plain SI units ("Hz", "V",
// "s", "A", "W", "F", "H", "Ohm") and no unit. "dB", "Phase", "ms" and the like do not: 0.36
// dB is not "360.0m".
bool oruGraphUnitTakesPrefix(const std::string& unit);
// A grid label in `unit`: the engineering label above for units that take a prefix (y labels
// with the u step), otherwise the plain number, with more decimals the smaller it is:
// -0.3636 -> "-0.36", -12.5 -> "-12.5", 1250 -> "1250", 0.004 -> "0.004", near 0 "0.0".
std::string oruGraphAxisLabel(float v, const std::string& unit, bool yAxis);
// `x` in engineering notation through `format` (a value format; "%.2f" when empty or not a
// value format) with the suffix u, m, k, M or G appended: 1500 → "1.50k", 0.02 → "20.00m".
std::string oruGraphFormatSI(float x, const std::string& format = "%.2f");

// Values of the horizontal grid lines from the top (12 on a 300-pixel-high graph) and of the
// vertical ones from the left (9 on a 400-pixel-wide one); empty when the plot area is empty.
std::vector<float> oruGraphYGridValues(const oruGraphScale& scale, int height);
std::vector<float> oruGraphXGridValues(const oruGraphScale& scale, int width);

// A curve's points in plot pixels: one per sample when it has fewer samples than W columns,
// otherwise at most one per column whose sample index (peak mode: end index) changes; columns
// whose x lies outside [xLimitMin, xLimitMax] are skipped. In peak mode a column shows the
// largest sample it covers.
std::vector<oruPointF> oruGraphBuildPoints(const float* samples, int n, const oruGraphScale& scale, int width,
                                           int height, bool peak, float xLimitMin, float xLimitMax);
// How a column that covers several samples is drawn: by its first sample, by its largest (a
// spectrum's peaks), or from its lowest to its highest in the order they come (a waveform:
// both halves show at every length).
enum class oruGraphColumns { Sample, Peak, Envelope };
std::vector<oruPointF> oruGraphBuildPoints(const float* samples, int n, const oruGraphScale& scale, int width,
                                           int height, oruGraphColumns columns, float xLimitMin, float xLimitMax);

// From sample s, the nearest samples on each side at least `drop` below sample s; lo and hi
// are their x values over [xMin, xMax] or −1 when there is none. True when both were found.
bool oruGraphFindBandwidth(const float* samples, int n, int s, float drop, float xMin, float xMax, float& lo,
                           float& hi);
