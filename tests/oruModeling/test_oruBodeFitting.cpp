// The Bode presenter's core: the locale-free decimal reader and writer, the simulator curve
// import, the comparison display's numbers and the filter code texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "oruBodeDesign.h"
#include "oruBodeDisplay.h"
#include "oruDecimalText.h"
#include "oruSimulatorImport.h"

namespace {

// ---------------------------------------------------------------- decimal text

struct DecimalCase {
    // Input handed to the reader as a zero-terminated string; the empty string is one of the
    // cases.
    const char* text;
    // Expected return value: whether a number was found at the start of the text.
    bool read;
    double value;
    // Bytes used up to the end of the number, counting leading blanks and the sign: " .75xyz"
    // gives 4, one space plus three characters. It is 0 when nothing was read.
    std::size_t consumed;
};

TEST(oruDecimalText, ReadsOnlyPlainDecimalNumbers)
{
    const DecimalCase cases[] = {
        {"0.25", true, 0.25, 4},
        {" .75xyz", true, 0.75, 4},
        {"\t-6.02dB", true, -6.02, 6},
        {"+1e3\t(", true, 1000.0, 4},
        {"1.5E-2", true, 0.015, 6},
        {"7.", true, 7.0, 2},
        {"2e", true, 2.0, 1},       // an "e" without digits is not part of the number
        {"2e+x", true, 2.0, 1},
        {"0x10", true, 0.0, 1},     // hex: 0 followed by text
        {"abc", false, 0.0, 0},
        {"nan", false, 0.0, 0},
        {"inf", false, 0.0, 0},
        {"-infinity", false, 0.0, 0},
        {".", false, 0.0, 0},
        {"-", false, 0.0, 0},
        {"", false, 0.0, 0},
        {"1e999", false, 0.0, 0},   // beyond a double
    };
    for (const DecimalCase& c : cases) {
        // Both outputs start at values that no case expects, so a failed read passes only if the
        // reader itself writes 0 to the value and to the count; leaving them untouched would show
        // here.
        double v = -1.0;
        std::size_t used = 99;
        EXPECT_EQ(oruReadLeadingDecimal(c.text, v, &used), c.read) << c.text;
        // Compared exactly, without tolerance: the reader has to return the same double that the
        // compiler makes of the literal.
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(used, c.consumed) << c.text;
    }
}

TEST(oruDecimalText, WritesFixedLikePrintfInTheCLocale)
{
    EXPECT_EQ(oruFormatFixed(-3.0, 3), "-3.000");
    EXPECT_EQ(oruFormatFixed(1000.0, 1), "1000.0");
    // 0.7f is slightly less than 0.7 once widened to double (about 0.69999999), so this needs
    // rounding; cutting after three digits would give "0.699".
    EXPECT_EQ(oruFormatFixed(0.7f, 3), "0.700");
    // The values cover rounding by the exact binary value, a negative number that rounds to zero
    // but keeps its sign (-0.0005 with one decimal is "-0.0"), and a number too small to show
    // (1e-7 gives "0.000").
    for (double v : {0.0125, 2.5, -0.0005, 123456.789, 1e-7, 0.1f + 0.0}) {
        for (int decimals : {1, 3}) {
            char expected[64];
            // snprintf follows LC_NUMERIC, so this comparison holds only while the process is in
            // the "C" locale. The German locale test at the end of the file therefore has to put
            // "C" back.
            std::snprintf(expected, sizeof expected, "%.*f", decimals, v);
            EXPECT_EQ(oruFormatFixed(v, decimals), expected) << v;
        }
    }
}

// ---------------------------------------------------------------- import

struct Point {
    double f, level;
};

// Pairs frequency and level by index for comparison. It relies on both vectors holding at least
// count() entries.
std::vector<Point> pointsOf(const oruSimulatorCurve& c)
{
    std::vector<Point> p;
    for (int i = 0; i < c.count(); ++i) p.push_back({c.frequencies[i], c.levels[i]});
    return p;
}

struct ImportCase {
    const char* what;
    std::string text;
    // Expected curve names in file order. The length of this list is also the expected number of
    // curves, and points[i] belongs to names[i], so both lists need the same length.
    std::vector<std::string> names;
    std::vector<std::vector<Point>> points;
};

TEST(oruSimulatorImport, TableOfExports)
{
    // In these literals "\xB0" is the single-byte degree sign. A hex escape swallows every hex
    // digit after it, so the character that follows must not be one; here it is a closing
    // parenthesis.
    const ImportCase cases[] = {
        {"title only", "Freq.\tV(out)\n", {}, {}},
        {"dB and degrees", "Freq.\tV(out)\n1e3\t(-6.02dB,-45\xB0)\n", {"stage1"}, {{{1000, -6.02}}}},
        {"no parenthesis: the level is the leading number", "100 -3.5\n", {"stage1"}, {{{100, 100}}}},
        {"empty line splits", "10\t(1dB,0\xB0)\n\n20\t(2dB,0\xB0)\n", {"stage1", "stage1"}, {{{10, 1}}, {{20, 2}}}},
        {"a point at 0 Hz splits", "10\t(1dB)\n0\t(5dB)\n20\t(2dB)", {"stage1", "stage1"}, {{{10, 1}}, {{20, 2}}}},
        {"stepped blocks",
         "Freq.\tV(out)\nStep Information: Rload=10k  (Run: 1/3)\n10\t(1dB,0\xB0)\n"
         "Step Information: Rload=22k  (Run: 2/3)\n10\t(2dB,0\xB0)\n",
         {"stage1 (Rload=10k)", "stage1 (Rload=22k)"},
         {{{10, 1}}, {{10, 2}}}},
        {"step line not at the start: name kept, curve closed",
         "10\t(1dB)\nx Step Information: a (Run: 1/2)\n20\t(2dB)\n", {"stage1", "stage1"}, {{{10, 1}}, {{20, 2}}}},
        {"step line without a run mark", "Step Information: a\n10\t(1dB)\n", {"stage1"}, {{{10, 1}}}},
        {"not a number", "nan\t(1dB,0\xB0)\n0x10\t(1dB)\ninf\t(1dB)\n", {}, {}},
        {"a 'd' before the parenthesis", "5d\t(-2.5dB)\n", {"stage1"}, {{{5, -2.5}}}},
        {"level text without a number", "5\t(dB)\n", {"stage1"}, {{{5, 0}}}},
        {"last line without a line end", "1\t(1dB)\r\n2\t(3dB)", {"stage1"}, {{{1, 1}, {2, 3}}}},
    };
    for (const ImportCase& c : cases) {
        // The second argument is the base of each curve name; a step line adds its text in
        // parentheses, without the run mark, as in "stage1 (Rload=10k)".
        const oruSimulatorImport got = oruParseSimulatorText(c.text, "stage1");
        // ASSERT instead of EXPECT, because the loop below indexes got.curves by the expected
        // count and would run past the end if curves were missing. The point count is guarded the
        // same way.
        ASSERT_EQ(got.curves.size(), c.names.size()) << c.what;
        EXPECT_FALSE(got.refused) << c.what;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(got.curves[i].name, c.names[i]) << c.what;
            const std::vector<Point> p = pointsOf(got.curves[i]);
            ASSERT_EQ(p.size(), c.points[i].size()) << c.what;
            for (std::size_t j = 0; j < p.size(); ++j) {
                EXPECT_EQ(p[j].f, c.points[i][j].f) << c.what;
                EXPECT_EQ(p[j].level, c.points[i][j].level) << c.what;
            }
        }
    }
}

// Replaces every occurrence of from, which must not be empty. The search resumes behind the
// inserted text: when "\xB0" becomes "\xC2\xB0", the new text contains the old one, and searching
// from the same place would find it again without end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(oruSimulatorImport, LineEndsAndDegreeSignsGiveTheSameCurves)
{
    // The reference text holds two stepped runs, with an empty line between them and two spaces
    // before the run mark, so the variants below also cover curve splitting and naming.
    const std::string lf = "Freq.\tV(out)\nStep Information: C=1n  (Run: 1/2)\n1.0e+01\t(-0.1dB,-1.5\xB0)\n"
                           "2.0e+01\t(-0.4dB,-3\xB0)\n\nStep Information: C=2n  (Run: 2/2)\n1.0e+01\t(-0.3dB,-2\xB0)\n";
    const oruSimulatorImport reference = oruParseSimulatorText(lf, "rc");
    ASSERT_EQ(reference.curves.size(), 2u);
    // "\r\n" has to count as one line end. Taken as two, it would put an empty line after every
    // point, and an empty line closes a curve, so the first run would fall apart into single
    // points.
    for (const std::string& eol : {std::string("\r\n"), std::string("\r")}) {
        for (const std::string& degree : {std::string("\xB0"), std::string("\xC2\xB0")}) {
            const std::string text = replaceAll(replaceAll(lf, "\xB0", degree), "\n", eol);
            const oruSimulatorImport got = oruParseSimulatorText(text, "rc");
            ASSERT_EQ(got.curves.size(), reference.curves.size());
            for (std::size_t i = 0; i < got.curves.size(); ++i) {
                EXPECT_EQ(got.curves[i].name, reference.curves[i].name);
                EXPECT_EQ(got.curves[i].frequencies, reference.curves[i].frequencies);
                EXPECT_EQ(got.curves[i].levels, reference.curves[i].levels);
            }
        }
    }
}

// Builds an export with one curve: line i has the frequency i Hz and the level -(i % 7) dB. Both
// follow from the line number, so a test can work out the last point without storing the data.
std::string block(int lines)
{
    std::string text = "Freq.\tV(out)\r\n";
    for (int i = 1; i <= lines; ++i) text += std::to_string(i) + "\t(-" + std::to_string(i % 7) + "dB,0\xB0)\r\n";
    return text;
}

TEST(oruSimulatorImport, LongBlocksKeepEveryPoint)
{
    // The last point shows that nothing was cut off: 2001 lines end at 2001 Hz with -6 dB (2001 %
    // 7 = 6), and 100000 lines end at 100000 Hz with -5 dB.
    for (int lines : {2001, 100000}) {
        const oruSimulatorImport got = oruParseSimulatorText(block(lines), "long");
        ASSERT_EQ(got.curves.size(), 1u);
        ASSERT_EQ(got.curves[0].count(), lines);
        EXPECT_EQ(got.curves[0].frequencies.back(), lines);
        EXPECT_EQ(got.curves[0].levels.back(), -(lines % 7));
        EXPECT_TRUE(got.messages.empty());
    }
}

TEST(oruSimulatorImport, RefusesFilesBeyondThePointCap)
{
    // The cap counts the points the presenter already holds.
    const oruSimulatorImport over = oruParseSimulatorText(block(1000), "big", kOruSimulatorPointCap - 999);
    // With cap - 999 points already held, 1000 more make cap + 1, one too many. The refusal covers
    // the whole file: no shortened curve is returned, only one message.
    EXPECT_TRUE(over.refused);
    EXPECT_TRUE(over.curves.empty());
    ASSERT_EQ(over.messages.size(), 1u);
    EXPECT_NE(over.messages[0].find("refused"), std::string::npos);
    // The other side of the limit: cap - 1000 held plus 1000 new points is exactly the cap, which
    // is still accepted.
    const oruSimulatorImport fits = oruParseSimulatorText(block(1000), "big", kOruSimulatorPointCap - 1000);
    EXPECT_FALSE(fits.refused);
    EXPECT_EQ(fits.curves.at(0).count(), 1000);
}

TEST(oruSimulatorImport, TellsAboutUtf16AndCartesianExports)
{
    const char16_t* wide = u"\uFEFFFreq.\tV(out)\n1e3\t(-6dB,0)\n";
    std::string utf16;
    // Writes each 16-bit unit low byte first (little endian): the byte order mark becomes FF FE
    // and 'F' becomes 46 00. The zero bytes stay inside the std::string, which is why the text is
    // built there and not passed as a C string.
    for (const char16_t* c = wide; *c; ++c) {
        utf16 += static_cast<char>(*c & 0xFF);
        utf16 += static_cast<char>(*c >> 8);
    }
    // The mark takes two bytes, so substr(2) starts at "Freq.". Without it the reader can
    // recognise the encoding only from the remaining bytes.
    for (const std::string& text : {utf16, utf16.substr(2)}) {  // with and without byte order mark
        const oruSimulatorImport got = oruParseSimulatorText(text, "wide");
        EXPECT_TRUE(got.refused);
        EXPECT_TRUE(got.curves.empty());
        ASSERT_EQ(got.messages.size(), 1u);
        EXPECT_NE(got.messages[0].find("UTF-16"), std::string::npos);
    }
    // Real and imaginary parts without parentheses fall under the rule for such lines: the level
    // is the leading number of the line, which is the frequency. The first level is therefore
    // 1000, and the file is accepted with a message instead of being refused.
    const oruSimulatorImport cartesian = oruParseSimulatorText("Freq.\tV(out)\n1e3\t0.5,-0.5\n2e3\t0.4,-0.6\n", "cart");
    EXPECT_FALSE(cartesian.refused);
    ASSERT_EQ(cartesian.curves.size(), 1u);
    EXPECT_EQ(cartesian.curves[0].levels[0], 1000.0);  // read as specified...
    EXPECT_EQ(cartesian.linesWithoutDb, 2);            // ...and told
    ASSERT_EQ(cartesian.messages.size(), 1u);
    EXPECT_NE(cartesian.messages[0].find("dB"), std::string::npos);
}

TEST(oruSimulatorImport, BaseNameAndUnreadableFile)
{
    // The folder goes first, then only the last extension: the dot in "b.c" must not cut the path,
    // and "x.y.txt" keeps "x.y". Slash and backslash both count as separators, whatever the
    // platform.
    EXPECT_EQ(oruSimulatorBaseName("/a/b.c/stage1.txt"), "stage1");
    EXPECT_EQ(oruSimulatorBaseName("stage1"), "stage1");
    EXPECT_EQ(oruSimulatorBaseName("C:\\sim\\x.y.txt"), "x.y");
    // A file that cannot be opened is reported in the same form as a refused one: the flag, no
    // curves and one message, so a caller needs only one error path.
    const oruSimulatorImport got = oruImportSimulatorFile("/nonexistent/folder/none.txt");
    EXPECT_TRUE(got.refused);
    EXPECT_TRUE(got.curves.empty());
    EXPECT_EQ(got.messages.size(), 1u);
}

// The RC low-pass runs ngspice computed (make_simulator_fixtures.sh), read through the file
// reader: every level matches the circuit's own formula.
TEST(oruSimulatorImport, NgspiceRcLowPassFixtures)
{
    struct Fixture {
        const char* file;
        std::vector<std::pair<std::string, double>> curves;  // name, capacitance in farad
        // Number of points expected in each curve of the file, not in the file as a whole.
        int points;
    };
    const Fixture fixtures[] = {
        {"rc_stepped.txt", {{"rc_stepped (C=100n)", 100e-9}, {"rc_stepped (C=47n)", 47e-9}, {"rc_stepped (C=22n)", 22e-9}}, 81},
        {"rc_6001.txt", {{"rc_6001", 100e-9}}, 6001},  // a block three times the old fixed size
    };
    const double R = 1000.0, pi = 3.14159265358979323846;
    for (const Fixture& x : fixtures) {
        // ORU_BODE_DATA has to be defined by the build as a string literal, since it is joined
        // with "/" at compile time.
        const oruSimulatorImport got = oruImportSimulatorFile(std::string(ORU_BODE_DATA "/") + x.file);
        EXPECT_TRUE(got.messages.empty()) << x.file;
        ASSERT_EQ(got.curves.size(), x.curves.size()) << x.file;
        for (std::size_t i = 0; i < x.curves.size(); ++i) {
            const oruSimulatorCurve& c = got.curves[i];
            EXPECT_EQ(c.name, x.curves[i].first);
            ASSERT_EQ(c.count(), x.points) << c.name;
            const double C = x.curves[i].second;
            for (int j = 0; j < c.count(); ++j) {
                // Level of a first-order low-pass: with w = 2*pi*f*R*C the gain is 1/sqrt(1 +
                // w*w), in dB -10*log10(1 + w*w). For 1 kOhm and 100 nF, w reaches 1 near 1591.5
                // Hz, where the level is -3.01 dB.
                const double wrc = 2.0 * pi * c.frequencies[j] * R * C;
                ASSERT_NEAR(c.levels[j], -10.0 * std::log10(1.0 + wrc * wrc), 1e-5) << c.name << " point " << j;
            }
        }
    }
}

// ---------------------------------------------------------------- display

TEST(oruBodeDisplayParts, RatioPhaseAndSmoothing)
{
    // A ratio of zero or below has no logarithm; the result is the lowest finite float, not minus
    // infinity or NaN.
    EXPECT_EQ(oruBodeRatioToDb(0.0f), -3.4028234663852886e38f);
    EXPECT_EQ(oruBodeRatioToDb(-1.0f), -3.4028234663852886e38f);
    // ln(e) is 1, so this fixes the scale factor: dB here is 8.656 times the natural logarithm.
    // 20/ln(10) would be about 8.686. The exact levels expected further down depend on this
    // factor.
    EXPECT_FLOAT_EQ(oruBodeRatioToDb(std::exp(1.0f)), 8.656f);
    // The imaginary part comes first, as in atan2. A real part of 0 gives plus or minus a quarter
    // turn instead of a division by zero.
    EXPECT_EQ(oruBodePhaseOf(1.0f, 0.0f), 1.5707963f);
    EXPECT_EQ(oruBodePhaseOf(-1.0f, 0.0f), -1.5707963f);
    // A phase running steadily past a quarter turn goes on without a half-turn jump.
    float previous = 0.0f;
    for (int k = 1; k <= 60; ++k) {
        const float angle = 0.05f * k;  // rad, reaching 3
        // The arguments are probe imaginary and real part, reference imaginary and real part, then
        // the phase of the bin before. A quarter turn (1.5708 rad) is passed between k = 31 (1.55)
        // and k = 32 (1.60).
        const float next = oruBodePhaseDifference(std::sin(angle), std::cos(angle), 0.0f, 1.0f, previous);
        EXPECT_NEAR(next, angle, 1e-5) << k;
        // Feeding the result back is what lets the phase continue; the bins therefore have to be
        // processed in ascending order.
        previous = next;
    }
    // Windows: bin 0 averages 0..4, bin 100 averages 75..124.
    std::vector<double> level(400);
    // Squares instead of a straight line: on a straight line, a symmetrical window of any width
    // would have the same mean, so a wrong width could go unnoticed.
    for (int i = 0; i < 400; ++i) level[i] = i * i;
    // oruBodeSmooth overwrites its argument, so it gets a copy and the expected means are still
    // taken from the raw levels.
    std::vector<double> smoothed = level;
    oruBodeSmooth(smoothed);
    // Sums in float and in ascending order on purpose. The checks below are exact, and a sum in
    // double or in another order could differ in the last digits.
    auto mean = [&](int a, int b) {
        float s = 0.0f;
        for (int i = a; i <= b; ++i) s += static_cast<float>(level[i]);
        return static_cast<double>(s / static_cast<float>(b - a + 1));
    };
    EXPECT_EQ(smoothed[0], mean(0, 4));
    EXPECT_EQ(smoothed[100], mean(75, 124));
    // At the upper end the window stops at the last bin, and the sum is divided by the 85 values
    // really present (315..399), not by a nominal width.
    EXPECT_EQ(smoothed[399], mean(399 - 84, 399));
}

TEST(oruBodeDisplayParts, ResamplesToTheFirstPointAtOrAbove)
{
    // The frequencies are deliberately out of order. The search takes the first point in list
    // order at or above the bin: bin 0 Hz gets the 100 Hz point (-1), although 50 Hz is closer,
    // and 5512.5 Hz skips ahead to the 20000 Hz point (-4).
    oruSimulatorCurve c{{100.0, 50.0, 1000.0, 20000.0}, {-1.0, -2.0, -3.0, -4.0}, "x"};
    // N = 8 at 44100 Hz: bins at 0, 5512.5, 11025, 16537.5 Hz.
    EXPECT_EQ(oruBodeResample(c, 4, 44100.0f, 8), (std::vector<double>{-1, -4, -4, -4}));
    // Bins above the last point stay 0; a first point above a bin gives its level.
    EXPECT_EQ(oruBodeResample(c, 4, 88200.0f, 8), (std::vector<double>{-1, -4, 0, 0}));
}

// Common ground for the display tests. Each test gets a fresh object, changes design, probes or
// simulated, builds a request and calls run.
struct DisplayFixture : ::testing::Test {
    // A power of two, as oruBodeCompute demands. It gives N / 2 = 2048 bins spaced 44100 / 4096 =
    // 10.77 Hz apart.
    static constexpr int N = 4096;
    static constexpr float fs = 44100.0f;
    std::vector<oruProbeCurve> probes;
    std::vector<oruSimulatorCurve> simulated;
    oruBodeRemembered design;
    oruBodeDesignFilters filters;

    // Appends two probes and does not clear the list, so a second call in the same test needs
    // probes.clear() first.
    void SetUp() override
    {
        // A reference with energy in every bin (an impulse) and a probe: the same impulse.
        oruProbeCurve ref;
        ref.samples.assign(N, 0.0);
        // A single 1 at sample 0 has the spectrum 1 with phase 0 in every bin, so no bin of the
        // reference is zero when the probe is divided by it.
        ref.samples[0] = 1.0;
        ref.name = "Reference";
        probes.push_back(ref);
        oruProbeCurve p = ref;
        p.name = "Probe at line: 3";
        probes.push_back(p);
    }
    // The request holds pointers to the fixture's vectors, not copies: later changes to probes or
    // simulated are seen by the next run with the same request. Probe 2 is the reference itself.
    oruBodeDisplayRequest request(int mode)
    {
        oruBodeDisplayRequest q;
        q.probes = &probes;
        q.simulatorCurves = &simulated;
        q.pointCount = N;
        q.sampleRateHz = fs;
        q.referenceIndex = 0;
        q.probe1Index = 1;
        q.probe2Index = 0;
        q.displayMode = mode;
        return q;
    }
    oruBodeDisplayResult run(const oruBodeDisplayRequest& q)
    {
        // The filters are set up from design before each computation, so a design edited between
        // two runs takes effect.
        filters.setUp(design, q.sampleRateHz);
        return oruBodeCompute(q, design, filters);
    }
};

TEST_F(DisplayFixture, ProbeEqualToTheReferenceIsFlatAndTheRangeMayBeEmpty)
{
    const oruBodeDisplayResult r = run(request(0));
    ASSERT_TRUE(r.valid) << r.problem;
    // Exact zeros are expected: the probe is a copy of the reference, so each bin has the ratio 1,
    // with level 0 dB and phase 0.
    for (int k = 0; k < N / 2; ++k) {
        ASSERT_EQ(r.probe1Level[k], 0.0) << k;
        ASSERT_EQ(r.probe1Phase[k], 0.0) << k;
    }
    EXPECT_EQ(r.leftMin, 0.0);
    EXPECT_EQ(r.leftMax, 0.0);  // the zero-height range the graph must survive
    EXPECT_TRUE(r.shown[0]);
    EXPECT_TRUE(r.shown[1]);
    EXPECT_TRUE(r.rightAxis[1]);
    EXPECT_FALSE(r.shown[2]);  // no simulator curve
}

TEST_F(DisplayFixture, InvalidRequestsClearTheDisplay)
{
    struct Case {
        const char* what;
        int pointCount, reference, probe1;
        bool shortProbe, noProbes;
    };
    const Case cases[] = {
        {"no probes", N, 0, 0, false, true},       {"no reference selected", N, -1, 1, false, false},
        {"probe 1 beyond the list", N, 0, 2, false, false}, {"N not a power of two", N - 1, 0, 1, false, false},
        {"N below 4", 2, 0, 1, false, false},      {"probe shorter than N", N, 0, 1, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        // SetUp appends, so the list is emptied before it is filled again. Otherwise probes would
        // pile up from case to case, and index 2 in "probe 1 beyond the list" would become valid.
        probes.clear();
        SetUp();
        if (c.noProbes) probes.clear();
        if (c.shortProbe) probes[1].samples.resize(N / 2);
        // Mode 2 is the one that shows the design curves, so slots 3 and up are asked for too and
        // must still stay hidden.
        oruBodeDisplayRequest q = request(2);
        q.pointCount = c.pointCount;
        q.referenceIndex = c.reference;
        q.probe1Index = c.probe1;
        const oruBodeDisplayResult r = run(q);
        EXPECT_FALSE(r.valid) << c.what;
        EXPECT_FALSE(r.problem.empty()) << c.what;
        for (int s = 0; s < kOruBodeSlots; ++s) EXPECT_FALSE(r.shown[s]) << c.what << " slot " << s;
    }
}

TEST_F(DisplayFixture, FirstOrderLowPassResponse)
{
    design.lastDisplayMode = 2;
    design.lastFilterType1 = 1.0f;
    design.lastFrequency1 = 1000.0f;
    const oruBodeDisplayResult r = run(request(2));
    ASSERT_TRUE(r.valid);
    ASSERT_TRUE(r.shown[3]);
    const std::vector<double>& h = r.filterResponse[0];
    EXPECT_NEAR(h[0], 0.0, 1e-5);
    // 1000 Hz falls between bins; interpolate the level in frequency.
    const double binWidth = fs / N, at = 1000.0 / binWidth;
    const int k = static_cast<int>(at);
    const double level1000 = h[k] + (h[k + 1] - h[k]) * (at - k);
    // Half power is 8.656 * ln(1/sqrt(2)) = -3.000 dB with the display's scale factor. The
    // tolerance of 0.005 is tight enough to exclude the -3.010 of 20*log10.
    EXPECT_NEAR(level1000, -3.00, 0.005);
    // The last bin is at about 22039 Hz. The analogue formula would give about -26.9 dB there, so
    // this value checks the response of the sampled filter near half the sample rate.
    EXPECT_NEAR(h[N / 2 - 1], -24.97, 0.01);
    // Colour and slots of the design curves.
    EXPECT_EQ(r.colour[3][2], 128);
    // Slots 4 and 5 are shown although only filter 1 was set in the design.
    EXPECT_TRUE(r.shown[4]);
    EXPECT_TRUE(r.shown[5]);
}

TEST_F(DisplayFixture, TotalGainAloneIsAFlatLevel)
{
    design.lastFilterType1 = 0.0f;
    design.lastCoarseGain = 6.0f;
    const oruBodeDisplayResult r = run(request(2));
    ASSERT_TRUE(r.valid);
    // 6.0000005f is the next float above 6. The comparison is exact, so it also fixes the rounding
    // on the way from dB to a factor and back.
    for (int k = 0; k < N / 2; ++k) ASSERT_EQ(r.filterResponse[0][k], 6.0000005f) << k;
    // Integrated, the same gain acts on probe 1 instead and its slot is hidden.
    oruBodeDisplayRequest q = request(2);
    q.integrate[0] = true;
    const oruBodeDisplayResult integrated = run(q);
    EXPECT_FALSE(integrated.shown[3]);
    EXPECT_NEAR(integrated.probe1Level[10], 6.0, 1e-5);
    // ...in every display mode.
    q.displayMode = 0;
    EXPECT_NEAR(run(q).probe1Level[10], 6.0, 1e-5);
}

TEST_F(DisplayFixture, DifferenceModesAndTheirMean)
{
    // Both points are at -2 dB and reach from 10 Hz to 50 kHz. The highest bin is near 22 kHz, so
    // every bin finds a point at or above it and the resampled curve is -2 throughout.
    simulated.push_back(oruSimulatorCurve{{10.0, 50000.0}, {-2.0, -2.0}, "sim"});
    oruBodeDisplayRequest q = request(1);
    oruBodeDisplayResult r = run(q);
    ASSERT_TRUE(r.valid);
    // Both probes are the same impulse, so the 2 dB can only come from the simulator curve: 0 -
    // (-2) = 2. Mode 2 below subtracts the other way round and gives -2.
    EXPECT_EQ(r.difference[10], 2.0);  // probe 1 − probe 2
    ASSERT_TRUE(r.hasMean);
    EXPECT_FLOAT_EQ(r.mean, 2.0);
    EXPECT_TRUE(r.shown[2]);
    EXPECT_EQ(r.colour[2][0], 100);
    EXPECT_EQ(r.leftMin, -1.5);
    EXPECT_EQ(r.leftMax, 2.5);
    q.displayMode = 2;
    r = run(q);
    EXPECT_EQ(r.difference[10], -2.0);  // probe 2 − probe 1
    // Mode 2 then mode 1: the design curves go.
    q.displayMode = 1;
    r = run(q);
    for (int s = 3; s < kOruBodeSlots; ++s) EXPECT_FALSE(r.shown[s]) << s;
    // Mode 0: probe 1, its phase and probe 2, no difference.
    q.displayMode = 0;
    r = run(q);
    EXPECT_TRUE(r.difference.empty());
    EXPECT_EQ(r.slot[2], r.probe2Level);
    EXPECT_FALSE(r.hasMean);
}

TEST_F(DisplayFixture, NoMeanLineWithoutBinsBetween30And12000Hz)
{
    // N = 4 at 100 Hz: bins at 0 and 25 Hz, none in 30..12000 Hz.
    for (oruProbeCurve& p : probes) p.samples.resize(4);
    oruBodeDisplayRequest q = request(1);
    // The point count has to shrink with the samples, since a probe shorter than the count is
    // refused. 4 is the smallest count accepted.
    q.pointCount = 4;
    q.sampleRateHz = 100.0f;
    const oruBodeDisplayResult r = run(q);
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.hasMean);
    EXPECT_FALSE(r.shown[2]);
    EXPECT_TRUE(r.shown[0]);
}

TEST_F(DisplayFixture, SecondOrderFilterTwoAndSmoothing)
{
    design.lastFilterType2 = 6.0f;  // second-order low-pass with Q
    design.lastFrequency2 = 2000.0f;
    design.lastFilter2Q = 2.0f;
    oruBodeDisplayRequest q = request(2);
    const oruBodeDisplayResult r = run(q);
    // A resonant second-order low-pass peaks above 0 dB near its corner; the first-order step
    // of the same design would not.
    const int corner = static_cast<int>(2000.0 / (fs / N));
    EXPECT_GT(r.filterResponse[1][corner], 3.0);
    // Smoothing changes the level curve of a probe that is not flat.
    probes[1].samples[1] = 0.5;
    // The changed probe has the gain 1.5 (about +3.5 dB) at 0 Hz, falling to 0.5 (about -6 dB) at
    // half the sample rate, so smoothing has a slope to work on.
    q.smooth = true;
    const oruBodeDisplayResult smooth = run(q);
    q.smooth = false;
    const oruBodeDisplayResult raw = run(q);
    std::vector<double> expected = raw.probe1Level;
    oruBodeSmooth(expected);
    // Equality means that smoothing acts on the finished dB levels, not on the spectra before the
    // division. The next check makes sure it changed something at all.
    EXPECT_EQ(smooth.probe1Level, expected);
    EXPECT_NE(smooth.probe1Level, raw.probe1Level);
}

// ---------------------------------------------------------------- code texts

TEST(oruBodeCode, OneShotText)
{
    oruBodeRemembered d;
    EXPECT_EQ(oruOneShotCode(d), "");
    d.lastFilterType1 = 1.0f;
    d.lastFrequency1 = 1000.0f;
    d.lastCoarseGain = -3.0f;
    EXPECT_EQ(oruOneShotCode(d), "FILTER1.setupLP(getSampleRate(), 1000.0);\nFILTER1.setGainDB(-3.000);\n");
    // Type 3 writes setupLSm with the sum of coarse and fine dB: 2.0 + 0.25 = 2.250. Frequencies
    // get one decimal, dB and Q get three. Frequency 1 and the gain of -3 are kept from the step
    // before.
    d.lastFilterType1 = 3.0f;
    d.lastFilter1CoarseDb = 2.0f;
    d.lastFilter1FineDb = 0.25f;
    d.lastFilterType2 = 5.0f;
    d.lastFrequency2 = 250.5f;
    d.lastFilter2Db = -4.0f;
    d.lastFilter2Q = 0.7f;
    d.lastFilterType3 = 2.0f;
    d.lastFrequency3 = 40.0f;
    EXPECT_EQ(oruOneShotCode(d),
              "FILTER1.setupLSm(getSampleRate(), 1000.0, 2.250);\nFILTER1.setGainDB(-3.000);\n"
              "FILTER2.setupEQ(getSampleRate(), 250.5, -4.000, 0.700);\n"
              "FILTER3.setupHP(getSampleRate(), 40.0);\n");
    // Type 6 uses the frequency and Q only, so the -4 dB still stored for filter 2 does not
    // appear. With type 1 at 0 the setGainDB line goes too, although the gain is still -3.
    d.lastFilterType2 = 6.0f;
    d.lastFilterType1 = 0.0f;
    d.lastFilterType3 = 0.0f;
    EXPECT_EQ(oruOneShotCode(d), "FILTER2.setupLP(getSampleRate(), 250.5, 0.700);\n");
    d.lastFilterType2 = -1.0f;  // a list without a selection writes nothing
    EXPECT_EQ(oruOneShotCode(d), "");
}

TEST(oruBodeCode, ArrayTextAndPositions)
{
    EXPECT_EQ(oruArrayCode({}), "");
    oruBodeRemembered d;
    std::vector<oruArrayDesign> designs{oruMakeArrayDesign(d, "0.5")};
    EXPECT_EQ(oruArrayCode(designs), "");  // all types 0
    d.lastFilterType1 = 1.0f;
    d.lastFrequency1 = 800.0f;
    // oruMakeArrayDesign takes a snapshot: d changes to 1200 Hz on the next line, yet the first
    // entry is still printed with 800.
    designs = {oruMakeArrayDesign(d, "0.25")};
    d.lastFrequency1 = 1200.0f;
    designs.push_back(oruMakeArrayDesign(d, "0.75"));
    EXPECT_EQ(oruFormatDesignArray(designs, "freq1", 0, 0),
              "static iARRAY freq1[] = { {0.250, 800.000}, {0.750, 1200.000} };\n");
    EXPECT_EQ(oruArrayCode(designs),
              "static iARRAY freq1[] = { {0.250, 800.000}, {0.750, 1200.000} };\n"
              "static iARRAY tg1[] = { {0.250, 0.000}, {0.750, 0.000} };\n\n"
              "FILTERNAME1.setupLP(getSampleRate(), getInterArrayValue(freq1, fNormalizedPotValue));\n"
              "FILTERNAME1.setGainDB(getInterArrayValue(tg1, fNormalizedPotValue));\n\n");
    // Filter 2 as a second-order low-pass: freq2, db2, q2 and the line with freq2 and q2.
    oruBodeRemembered e;
    e.lastFilterType2 = 6.0f;
    e.lastFilter2Q = 1.5f;
    // A single design still gives arrays with one entry. db2 is written although the setup line
    // for type 6 reads only freq2 and q2.
    EXPECT_EQ(oruArrayCode({oruMakeArrayDesign(e, "1")}),
              "static iARRAY freq2[] = { {1.000, 1000.000} };\n"
              "static iARRAY db2[] = { {1.000, 0.000} };\n"
              "static iARRAY q2[] = { {1.000, 1.500} };\n\n"
              "FILTERNAME2.setupLP(getSampleRate(), getInterArrayValue(freq2, fNormalizedPotValue), "
              "getInterArrayValue(q2, fNormalizedPotValue));\n\n");
    struct {
        const char* text;
        double position;
    } positions[] = {{"0.25", 0.25}, {" .75xyz", 0.75}, {"abc", 0.0}, {"nan", 0.0}, {"", 0.0}, {"-1e-1", -0.1}};
    // The position goes through the same leading-number rule as the decimal reader; text without a
    // number gives 0.
    for (const auto& p : positions) EXPECT_EQ(oruMakeArrayDesign(d, p.text).position, p.position) << p.text;
}

// Numbers are printed with a point under a decimal-comma locale. The German locale is built
// into a temporary folder (no root needed); the test is skipped when localedef cannot.
TEST(oruBodeCode, PointUnderAGermanNumericLocale)
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char folder[] = "/tmp/ostrana_bode_locale_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string make = std::string("localedef -i de_DE -f UTF-8 '") + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    const bool built = std::system(make.c_str()) == 0;
    // The C library looks for locales in LOCPATH, so it must be set before setlocale is called.
    setenv("LOCPATH", folder, 1);
    const bool set = built && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!set) {
        // GTEST_SKIP returns from the test, so the variable and the folder have to be cleaned up
        // before it.
        unsetenv("LOCPATH");
        std::system((std::string("rm -rf '") + folder + "'").c_str());
        GTEST_SKIP() << "no German locale could be built (localedef, package locales)";
    }
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 0.5);
    // Results are only collected while the German locale is in force and compared after "C" is
    // back, because the locale belongs to the whole process.
    const std::string inForce = check;
    oruBodeRemembered d;
    d.lastFilterType1 = 4.0f;
    d.lastFrequency1 = 1234.5f;
    d.lastFilter1CoarseDb = -1.5f;
    d.lastCoarseGain = 0.25f;
    const std::string oneShot = oruOneShotCode(d);
    const double position = oruMakeArrayDesign(d, "0.25").position;
    const std::string table = oruFormatDesignArray({oruMakeArrayDesign(d, "0.25")}, "db1", 1, 0);
    // A reader bound to the locale would stop at the point and return -2 instead of -2.5.
    const double imported = oruParseSimulatorText("1.5e3\t(-2.5dB,0)\n", "x").curves.at(0).levels.at(0);
    // Put back before the first EXPECT, so neither a failed check nor a later test runs with a
    // decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    EXPECT_EQ(inForce, "0,5");  // the locale really was in force
    EXPECT_EQ(oneShot, "FILTER1.setupHSm(getSampleRate(), 1234.5, -1.500);\nFILTER1.setGainDB(0.250);\n");
    EXPECT_EQ(position, 0.25);
    EXPECT_EQ(table, "static iARRAY db1[] = { {0.250, -1.500} };\n");
    EXPECT_EQ(imported, -2.5);
}

}  // namespace
