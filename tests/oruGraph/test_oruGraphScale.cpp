// The graph's arithmetic without a window: grid values and labels, the warp, point reduction
// with peak mode and x limits, the read-out's number format and bandwidth, and degenerate
// ranges, sizes and samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "oruGraphScale.h"

namespace {

std::vector<std::string> xLabels(const oruGraphScale& s, int width)
{
    // The tests compare label text, not raw floats, so rounding noise in a grid value cannot fail
    // them as long as the printed decimal stays the same.
    std::vector<std::string> out;
    for (float v : oruGraphXGridValues(s, width)) out.push_back(oruGraphXLabel(v));
    return out;
}

TEST(oruGraphScale, ANewGraphOf400By300HasNineXLinesFromZeroToOneAndTwelveYLines)
{
    // A fresh scale covers 0 to 1 on both axes. The 90 pixels of margin in each direction leave a
    // plot of 310 by 210 pixels, and 210 / 11 gives the 19.09 pixels a division. The y values run
    // from the top of the plot down, so the maximum comes first.
    oruGraphScale s;
    EXPECT_EQ(xLabels(s, 400), (std::vector<std::string>{"0.0", "125.0m", "250.0m", "375.0m", "500.0m", "625.0m",
                                                         "750.0m", "875.0m", "1.0"}));
    const std::vector<float> y = oruGraphYGridValues(s, 300);
    ASSERT_EQ(y.size(), 12u);
    EXPECT_FLOAT_EQ(y.front(), 1.0f);
    EXPECT_NEAR(y.back(), 0.0f, 1e-6f);
    EXPECT_NEAR(y[1], 1.0f - 1.0f / 11.0f, 1e-6f);  // 11 divisions of 19.09 pixels
}

TEST(oruGraphScale, LabelsTakeEngineeringSuffixes)
{
    // The two axes change prefix at different sizes: 0.0005 reads 500.0u on y but 0.5m on x. NaN
    // has no text of its own and must read as zero.
    const struct {
        float v;
        const char* y;
        const char* x;
    } cases[] = {
        {0.0005f, "500.0u", "0.5m"}, {1500.0f, "1.5k", "1.5k"},  {2000000.0f, "2.0M", "2.0M"},
        {0.0f, "0.0", "0.0"},        {-0.25f, "-250.0m", "-250.0m"}, {3e9f, "3.0G", "3.0G"},
        {12.0f, "12.0", "12.0"},     {NAN, "0.0", "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oruGraphYLabel(c.v), c.y) << c.v;
        EXPECT_EQ(oruGraphXLabel(c.v), c.x) << c.v;
    }
}

TEST(oruGraphScale, AxisLabelsReadInTheUnitShown)
{
    const struct {
        float v;
        const char* unit;
        // Chooses the y or the x rule for small numbers. It shows in the rows with a prefixed
        // unit, where 0.0005 gives 500.0u for V on y and 0.5m for Hz on x.
        bool y;
        const char* text;
    } cases[] = {
        // Levels and phases are plain numbers: no prefix turns -0.36 dB into milli-dB.
        {-0.3636f, "dB", true, "-0.36"},   {-12.5f, "dB", true, "-12.5"},     {-63.99f, "dB", true, "-64.0"},
        {0.004f, "dB", true, "0.004"},     {1e-7f, "dB", true, "0.0"},        {0.0f, "dB", true, "0.0"},
        {-2.5707963f, "Phase", true, "-2.57"}, {1250.0f, "ms", false, "1250"}, {62.5f, "ms", false, "62.5"},
        {NAN, "dB", true, "0.0"},
        // Units of their own take the engineering prefix.
        {1500.0f, "Hz", false, "1.5k"},    {0.0005f, "V", true, "500.0u"},    {0.0005f, "Hz", false, "0.5m"},
        {-0.25f, "V", true, "-250.0m"},    {0.125f, "", false, "125.0m"},
    };
    for (const auto& c : cases) EXPECT_EQ(oruGraphAxisLabel(c.v, c.unit, c.y), c.text) << c.v << " " << c.unit;
}

TEST(oruGraphScale, AWarpOfFivePutsOnePointSevenKilohertzMidAxis)
{
    oruGraphScale s;
    s.xMin = 0.0f;
    s.xMax = 22050.0f;
    s.xWarp = 5.0f;
    // Index 4 is the middle of the nine grid lines. There the warp gives 22050 × 11.18 / 147.41,
    // about 1673, which is printed as 1.7k; a linear axis would have 11025 at this place.
    EXPECT_EQ(xLabels(s, 400)[4], "1.7k");
    // unwarp(0.5, 5) = (e^2.5 − 1) / (e^5 − 1)
    EXPECT_NEAR(s.pixelToX(155.0f, 310), 22050.0 * std::expm1(2.5) / std::expm1(5.0), 0.05);
    // Drawing and cursor reading use opposite directions of the same mapping, so a pixel turned
    // into x and back must land where it started.
    EXPECT_NEAR(s.xToPixel(s.pixelToX(77.0f, 310), 310), 77.0f, 1e-3f);
    // A zoom narrows the warp with the visible share of the range.
    s.zoomXMin = 0.0f;
    // The zoom shows half of 0..22050, so the factor becomes 5 × 0.5 = 2.5.
    s.zoomXMax = 11025.0f;
    float lo, hi, c;
    s.xView(lo, hi, c);
    EXPECT_FLOAT_EQ(c, 2.5f);
    // With factor 0 the exponential formula would be 0 / 0, so the linear case has to be handled
    // separately.
    EXPECT_FLOAT_EQ(oruGraphWarp(0.3f, 0.0f), 0.3f) << "factor 0 is linear";
}

TEST(oruGraphScale, ALongCurveIsReducedToAtMostOnePointPerColumn)
{
    oruGraphScale s;
    s.xMax = 22050.0f;
    s.yMin = -1.0f;
    s.xWarp = 5.0f;
    std::vector<float> curve(4096);
    for (size_t k = 0; k < curve.size(); ++k) curve[k] = std::sin(float(k) * 0.01f);
    // The limits of ±1e6 lie far outside the axis and leave nothing out, so the number of points
    // depends on the reduction alone.
    const auto points = oruGraphBuildPoints(curve.data(), 4096, s, 400, 300, false, -1e6f, 1e6f);
    ASSERT_LE(points.size(), 310u);
    EXPECT_GT(points.size(), 100u);
    // Strictly rising x means that no two points share a position.
    for (size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].x, points[i].x);
    // A curve shorter than the plot keeps every sample, whatever the x limits.
    const auto few = oruGraphBuildPoints(curve.data(), 100, s, 400, 300, false, 10.0f, 20.0f);
    EXPECT_EQ(few.size(), 100u);
}

TEST(oruGraphScale, PeakModeShowsTheLargestSampleOfEachColumn)
{
    oruGraphScale s;  // linear 0..1, y 0..1
    std::vector<float> curve(3100, 0.0f);
    curve[1005] = 1.0f;  // 10 samples per column: inside column 100, not its first sample
    const auto plain = oruGraphBuildPoints(curve.data(), 3100, s, 400, 300, false, -1e6f, 1e6f);
    const auto peak = oruGraphBuildPoints(curve.data(), 3100, s, 400, 300, true, -1e6f, 1e6f);
    // Pixel y grows downwards, so the highest point of the curve has the smallest y. In a
    // 210-pixel plot the value 0 lies at 210 and the value 1 at 0.
    auto top = [](const std::vector<oruPointF>& p) {
        float m = 1e9f;
        for (const auto& q : p) m = std::min(m, q.y);
        return m;
    };
    EXPECT_FLOAT_EQ(top(plain), 210.0f) << "the spike falls between columns";
    EXPECT_FLOAT_EQ(top(peak), 0.0f);
}

TEST(oruGraphScale, AWaveformShowsBothHalvesAtEveryLength)
{
    // A burst of a sine over y -1..1: 100 ms, 1 s and 5 s at 44.1 kHz on a 400-pixel plot.
    oruGraphScale s;
    s.yMin = -1.0f;
    const int H = s.plotHeight(300);
    // At 300 Hz a period is 147 samples, while a column of the 310-pixel plot holds about 14, 142
    // or 711. The lengths therefore cover columns with a small part of a period, almost a whole
    // one and nearly five.
    for (int n : {4410, 44100, 220500}) {
        SCOPED_TRACE(n);
        std::vector<float> curve(size_t(n), 0.0f);
        // The first quarter stays silent, which puts a flat stretch on the middle line beside the
        // burst.
        for (int i = n / 4; i < n; ++i) curve[size_t(i)] = 0.9f * std::sin(2.0f * 3.1415927f * 300.0f * float(i) / 44100.0f);
        auto lowest = [](const std::vector<oruPointF>& p) {
            float m = -1e9f;
            for (const auto& q : p) m = std::max(m, q.y);
            return m;
        };
        auto highest = [](const std::vector<oruPointF>& p) {
            float m = 1e9f;
            for (const auto& q : p) m = std::min(m, q.y);
            return m;
        };
        const auto wave = oruGraphBuildPoints(curve.data(), n, s, 400, 300, oruGraphColumns::Envelope, -1e6f, 1e6f);
        // Both halves reach about 0.9 of the range: pixel 0.05 H from the top and from the bottom.
        EXPECT_NEAR(highest(wave), 0.05f * float(H), 0.02f * float(H));
        // On the -1..1 range, -0.9 lies 0.95 of the way down: 199.5 of 210 pixels, with 4.2
        // allowed for samples that miss the exact trough.
        EXPECT_NEAR(lowest(wave), 0.95f * float(H), 0.02f * float(H));
        EXPECT_LE(wave.size(), size_t(2 * 400));
        // Equal x is allowed here, unlike in the plain reduction, because a column may need one
        // point for its top and one for its bottom.
        for (size_t i = 1; i < wave.size(); ++i) EXPECT_LE(wave[i - 1].x, wave[i].x);
        // The spectrum's peak mode shows only the upper half once columns hold several samples.
        const auto peak = oruGraphBuildPoints(curve.data(), n, s, 400, 300, oruGraphColumns::Peak, -1e6f, 1e6f);
        // From 44100 samples on, a column spans more than half a period, so its largest sample is
        // not negative. At 4410 a column can lie wholly inside a negative half wave, and its peak
        // is then below the middle.
        if (n > 4410) {
            EXPECT_LE(lowest(peak), 0.5f * float(H));  // never below the silent quarter's middle line
        }
    }
}

TEST(oruGraphScale, XLimitsLeaveOutColumnsOutsideThem)
{
    oruGraphScale s;
    s.xMax = 1000.0f;
    std::vector<float> curve(4000, 0.5f);
    const auto points = oruGraphBuildPoints(curve.data(), 4000, s, 400, 300, false, 100.0f, 500.0f);
    // Without this check an empty result would pass, since the loop below would have nothing to
    // test.
    ASSERT_FALSE(points.empty());
    for (const auto& p : points) {
        // The limits are in axis units, so each pixel is mapped back first; 100 to 500 of 1000
        // corresponds to pixels 31 to 155.
        const float x = s.pixelToX(p.x, 310);
        EXPECT_GE(x, 100.0f);
        EXPECT_LE(x, 500.0f);
    }
}

TEST(oruGraphScale, FormatSIGivesTwoDecimalsAndASuffixAndTakesNoOutsideFormat)
{
    EXPECT_EQ(oruGraphFormatSI(1500.0f), "1.50k");
    EXPECT_EQ(oruGraphFormatSI(0.02f), "20.00m");
    EXPECT_EQ(oruGraphFormatSI(0.0f), "0.0");
    EXPECT_EQ(oruGraphFormatSI(-3e-6f), "-3.00u");
    EXPECT_EQ(oruGraphFormatSI(440.0f, "%.0f"), "440");
    // Given to printf with a single float, %s and %n would use arguments that are not there as
    // pointers. Such a format is dropped and the default two decimals with a suffix are used.
    EXPECT_EQ(oruGraphFormatSI(1500.0f, "%s%n%d"), "1.50k");
    EXPECT_EQ(oruGraphFormatSI(1500.0f, ""), "1.50k");
}

TEST(oruGraphScale, BandwidthIsFoundAroundTheCursorSample)
{
    // 0..1000 Hz over 10 samples: −20 −13 −10 −10 −10 −12 −14 −30 ...
    const std::vector<float> curve{-20, -13, -10, -10, -10, -12, -14, -30, -30, -30};
    const struct {
        int s;
        // Sample i stands at i × 100 Hz. An edge that is not found is reported as -1, and the
        // function returns true only when both are found. For sample 0 at -20 dB the threshold is
        // -23, first reached at sample 7, hence 700.
        float lo, hi;
        bool both;
    } cases[] = {
        {3, 100.0f, 600.0f, true},  // nearest at or below −13 dB on each side
        {0, -1.0f, 700.0f, false},  // only the upper side falls
        {4, 100.0f, 600.0f, true},
        {8, -1.0f, -1.0f, false},   // a flat bottom falls nowhere
    };
    for (const auto& c : cases) {
        float lo, hi;
        EXPECT_EQ(oruGraphFindBandwidth(curve.data(), 10, c.s, 3.0f, 0.0f, 1000.0f, lo, hi), c.both) << c.s;
        EXPECT_FLOAT_EQ(lo, c.lo) << c.s;
        EXPECT_FLOAT_EQ(hi, c.hi) << c.s;
    }
    const std::vector<float> rising{-30, -20, -10, -5, 0, 0};
    float lo, hi;
    EXPECT_FALSE(oruGraphFindBandwidth(rising.data(), 6, 4, 3.0f, 0.0f, 600.0f, lo, hi));
    // Sample 4 is at 0 dB, so the threshold is -3; going down, sample 3 at -5 is the first to
    // reach it, at 3 × 100 Hz. Above the cursor the curve stays at 0, so the upper edge remains
    // -1.
    EXPECT_FLOAT_EQ(lo, 300.0f);
    EXPECT_FLOAT_EQ(hi, -1.0f);
    EXPECT_FALSE(oruGraphFindBandwidth(rising.data(), 6, 6, 3.0f, 0.0f, 600.0f, lo, hi)) << "out of range";
}

TEST(oruGraphScale, DegenerateRangesAreWidened)
{
    oruGraphScale s;
    // A range of zero height would make the value-to-pixel mapping divide by zero, so it is opened
    // by 1 on each side.
    s.yMin = s.yMax = 0.0f;  // a flat 0 dB response
    float lo, hi;
    s.fullY(lo, hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    s.yMin = -3.4e38f;
    s.yMax = 6.0f;
    const float data[] = {-40.0f, NAN, -3.4e38f, -12.0f};
    // A minimum near the lowest float cannot serve as an axis end, so the data supplies it. NaN
    // and the equally extreme sample are passed over, leaving -40 as the lowest. The top stays at
    // 6 because that limit is usable and the data only reaches -12.
    s.includeData(data, 4);
    s.fullY(lo, hi);
    EXPECT_EQ(lo, -40.0f);
    EXPECT_EQ(hi, 6.0f);
    s.xMin = -std::numeric_limits<float>::infinity();
    s.xMax = 100.0f;
    // With one end infinite, the finite end is kept and widened by 1 each way, giving 99..101.
    s.fullX(lo, hi);
    EXPECT_EQ(lo, 99.0f);
    EXPECT_EQ(hi, 101.0f);
    for (float v : oruGraphYGridValues(s, 300)) EXPECT_TRUE(std::isfinite(v));
}

TEST(oruGraphScale, WildSamplesAndTinySizesFinishWithBoundedPoints)
{
    std::vector<float> curve(5000);
    const float wild[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, 0.5f};
    for (size_t k = 0; k < curve.size(); ++k) curve[k] = wild[k % 7];
    oruGraphScale s;
    // The sizes run across the 90-pixel margin: up to 90 there is no plot area, and 91 to 100
    // leave 1 to 10 pixels. Odd and even sizes alternate between plain and peak mode.
    for (int size = 0; size <= 100; ++size)
        for (int n : {0, 1, 7, 5000}) {
            const auto points = oruGraphBuildPoints(curve.data(), n, s, size, size, size % 2 == 0, -1e6f, 1e6f);
            const int W = size - 90, H = size - 90;
            if (W <= 0) { EXPECT_TRUE(points.empty()) << size; }
            for (const auto& p : points) {
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
                // Samples such as 1e30 lie far outside the 0..1 range, yet their pixels must stay
                // within one plot height of the origin.
                EXPECT_LE(std::fabs(p.y), float(H));
                EXPECT_LE(std::fabs(p.x), 2.0f * float(W));
            }
        }
    // Height 90 leaves exactly no plot and width 50 a negative one; both must give no grid lines.
    EXPECT_TRUE(oruGraphYGridValues(s, 90).empty());
    EXPECT_TRUE(oruGraphXGridValues(s, 50).empty());
    const auto big = oruGraphBuildPoints(curve.data(), 5000, s, 400, 300, false, -1e6f, 1e6f);
    // At a normal size the unusable samples must not empty the whole curve.
    EXPECT_FALSE(big.empty());
}

}  // namespace
