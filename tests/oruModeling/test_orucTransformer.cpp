/*
 * Checks an output transformer model that saturates the signal through a lookup table of F atan(x
 * / F) and keeps a leaking flux sum per channel. The tests start from the default record of size
 * class 5, change the fields under test, and call setup before reading the derived values or
 * running samples. F comes from either a size class or a matching coefficient, and it fixes both
 * the table and its range. Each processed sample also takes a supply level and a tap variable that
 * the model may write, and state carries over until the next setup.
 */
#include "orucTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "oruLogCapture.h"
#include "oruPrecision.h"

namespace {

constexpr int kTransformerLast = 2047;  // last table point

template <typename T>
class TransformerTest : public ::testing::Test {
protected:
    using Transformer = orucTransformer<T, oruPrecisionOf<T>::n>;
    static orucTransformerSettings record()
    {
        // Size class 5 with its defaults is the common starting point, so each test states only
        // the fields it changes.
        orucTransformerSettings s = {};
        loadTransformerDefaults(5, s);
        return s;
    }
    static std::unique_ptr<Transformer> built(const orucTransformerSettings& s, T rate = T(44100),
                                              bool singleEnded = false, float sag = 0.0f)
    {
        auto t = std::make_unique<Transformer>();
        t->setup(rate, s, singleEnded, sag);
        return t;
    }
    // Output of a fresh transformer after running `count` samples of a sine of `amp` volts.
    static T drive(Transformer& t, T amp, int count, T supply = T(1))
    {
        // The tap output is discarded; callers look at the last sample and at the state the run
        // leaves in the transformer.
        T y = T(0), tap = T(0);
        for (int i = 0; i < count; ++i)
            y = t.processSample(amp * T(std::sin(2 * M_PI * 110 * i / 44100.0)), 0, supply, tap);
        return y;
    }
};
TYPED_TEST_SUITE(TransformerTest, oruSampleTypes);

// The default matching of -1 is no coefficient: zero or below selects the size class, as the cases
// in the next test show.
TEST(TransformerDefaults, Fields)
{
    orucTransformerSettings s = {};
    loadTransformerDefaults(5, s);
    EXPECT_EQ(s.sizeClass.get(), 5);
    EXPECT_EQ(s.primaryHighPass.get(), 10.0f);
    EXPECT_EQ(s.secondaryLowPass.get(), 12000.0f);
    EXPECT_EQ(s.directContribution.get(), 0.05f);
    EXPECT_EQ(s.matching.get(), -1.0f);
    EXPECT_EQ(s.fluxLeakage.get(), 0.0003f);
}

TYPED_TEST(TransformerTest, MatchingValueFromEitherEncoding)
{
    using T = TypeParam;
    struct Case {
        float matching;
        int32_t sizeClass;
        bool singleEnded;
        double F;
        const char* line;
    };
    // The push-pull coefficient rows follow F = 9000 exp(6 (m - 0.5)): 0.31 gives 9000 exp(-1.14)
    // = 2878.37 and 1 gives 9000 exp(3). Infinity reads as 0.5. Single-ended operation at 0.5 has
    // 20 times the push-pull value, and size class 0 gives F = 0.
    const Case cases[] = {
        {-1.0f, 5, false, 15000, "Using old matching integer"},
        {0.0f, 5, false, 15000, "Using old matching integer"},
        {0.31f, 5, false, 2878.37, "Using new matching coefficient"},
        {0.5f, 5, false, 9000, "Using new matching coefficient"},
        {1.0f, 5, false, 9000 * std::exp(3.0), "Using new matching coefficient"},
        {std::numeric_limits<float>::infinity(), 5, false, 9000, "Using new matching coefficient"},
        {0.5f, 5, true, 180000, "Using new matching coefficient"},
        {-1.0f, 0, false, 0, "Using old matching integer"},
    };
    for (const Case& c : cases) {
        orucTransformerSettings s = TestFixture::record();
        s.matching = c.matching;
        s.sizeClass = c.sizeClass;
        // Has to exist before the transformer is built, because the line naming the chosen
        // encoding is logged during setup.
        oruLogCapture log;
        auto t = TestFixture::built(s, T(44100), c.singleEnded);
        EXPECT_NEAR(double(t->m_matchingValue), c.F, c.F * 2e-6 + 1e-9) << c.matching;
        // With F at 0 the inverse is set to 1, which avoids a division by zero.
        EXPECT_EQ(t->m_inverseMatchingValue, c.F == 0 ? T(1) : T(1) / t->m_matchingValue);
        bool found = false;
        for (const auto& row : log.rows())
            found = found || row.text.find(c.line) != std::string::npos;
        EXPECT_TRUE(found) << c.line;
        if (c.F > 0) {
            // At x = F the arctangent is pi / 4, so for F = 15000 the table must return about
            // 11781. Size class 0 is left out, as there is no curve to check.
            EXPECT_NEAR(t->m_lut.lookup(T(c.F), 0), c.F * std::atan(1.0), c.F * 1e-5) << "the table holds F atan(x / F)";
        }
    }
}

TYPED_TEST(TransformerTest, OutOfRangeFieldsStayFinite)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        float matching, leakage;
    };
    // Matching 20 overflows F, matching 3 saturates at the first step, leakage 5 makes the leak
    // factor negative, -2 makes the flux grow.
    const Case cases[] = {{"huge matching", 20.0f, 0.0003f}, {"large matching", 3.0f, 0.0003f},
                          {"leakage above 1", -1.0f, 5.0f},  {"negative leakage", -1.0f, -2.0f}};
    for (const Case& c : cases) {
        orucTransformerSettings s = TestFixture::record();
        s.matching = c.matching;
        s.fluxLeakage = c.leakage;
        auto t = TestFixture::built(s);
        EXPECT_TRUE(std::isfinite(t->m_matchingValue)) << c.what;
        EXPECT_TRUE(std::isfinite(t->m_flux.m_leak)) << c.what;
        // Bounds on the leak are what keep the flux from growing. Taken as 1 - leakage, a leakage
        // of 5 would give -4 and one of -2 would give 3, and either would multiply the flux at
        // every sample.
        EXPECT_GE(t->m_flux.m_leak, T(0)) << c.what;
        EXPECT_LE(t->m_flux.m_leak, T(1)) << c.what;
        // One second of signal gives a slowly growing state time to overflow; a few samples might
        // still look finite.
        const T y = TestFixture::drive(*t, T(2), 44100);
        EXPECT_TRUE(std::isfinite(y)) << c.what;
        EXPECT_GT(t->m_lut.rowData(0)[kTransformerLast], T(0)) << c.what << ": the table is not flat";
        T peak = T(0), tap = T(0);
        for (int i = 0; i < 2000; ++i)
            peak = std::max(peak, std::abs(t->processSample(T(std::sin(0.02 * i)), 0, T(1), tap)));
        // Finite output alone is not enough, since a transformer stuck at 0 would satisfy it. It
        // must still pass a signal after the long run above.
        EXPECT_GT(peak, T(1e-4)) << c.what << ": the transformer passes a signal";
    }
    // Leakage rules: zero reads as the default, infinity as 0.5; the leak follows the rate.
    orucTransformerSettings s = TestFixture::record();
    s.fluxLeakage = 0.0f;
    EXPECT_NEAR(TestFixture::built(s)->m_flux.m_leak, 0.9997, 1e-7);
    // At twice the rate the leak acts twice as often, so each step takes the square root: 0.99985
    // applied twice equals 0.9997 once.
    EXPECT_NEAR(TestFixture::built(s, T(88200))->m_flux.m_leak, std::sqrt(double(1.0f - 0.0003f)), 1e-7);
    s.fluxLeakage = std::numeric_limits<float>::infinity();
    EXPECT_NEAR(TestFixture::built(s)->m_flux.m_leak, 0.5, 1e-7);
}

TYPED_TEST(TransformerTest, BypassIsA20HzHighPass)
{
    using T = TypeParam;
    orucTransformerSettings s = TestFixture::record();
    s.sizeClass = 0;
    // Size class 0 bypasses the transformer even with a positive coefficient here. The sag of 0.25
    // together with a supply of 0 must have no effect either.
    s.matching = 0.7f;
    auto t = TestFixture::built(s, T(44100), false, 0.25f);
    // One-pole high-pass written out by hand: p is about 0.99716 and c0 about 0.99858. The 0.5
    // offset in the input checks that the constant part dies away as well.
    const double p = std::exp(-6.283 * 20 / 44100.0), c0 = (1 + p) / 2;
    double x1 = 0, y1 = 0;
    // An arbitrary marker value, so that any write to the tap by the bypass would be noticed.
    T tap = T(-7);
    for (int i = 0; i < 500; ++i) {
        const double x = std::sin(0.003 * i) + 0.5;
        const double y = c0 * x - c0 * x1 + p * y1;
        x1 = x;
        y1 = y;
        EXPECT_NEAR(t->processSample(T(x), 1, T(0), tap), y, 1e-5) << i;
    }
    EXPECT_EQ(tap, T(-7)) << "the bypass leaves the tap alone";
}

TYPED_TEST(TransformerTest, SagScalesTheDriveAndDcDrainsAway)
{
    using T = TypeParam;
    orucTransformerSettings s = TestFixture::record();
    auto sagging = TestFixture::built(s, T(44100), false, 0.25f);
    auto scaled = TestFixture::built(s, T(44100), false, 0.25f);
    T tapA = T(0), tapB = T(0);
    for (int i = 0; i < 400; ++i) {
        const T x = T(3 * std::sin(0.05 * i));
        // A supply of 0 applies the whole sag, scaling the drive by 1 - 0.25 = 0.75. Feeding the
        // second transformer 0.75 x at full supply must therefore give the same output.
        EXPECT_NEAR(sagging->processSample(x, 0, T(0), tapA), scaled->processSample(T(0.75) * x, 0, T(1), tapB), 1e-5);
    }
    EXPECT_NEAR(tapA, tapB, 1e-5);

    auto dc = TestFixture::built(s);
    T tap = T(0), y = T(0);
    // About 4.5 seconds of constant input. Flux and output have to return to 0 instead of settling
    // at a level proportional to the input.
    for (int i = 0; i < 200000; ++i)
        y = dc->processSample(T(1), 0, T(1), tap);
    EXPECT_NEAR(dc->m_flux.m_integral[0], T(0), 1e-3);
    EXPECT_NEAR(y, T(0), 1e-4);

    s.secondaryLowPass = 40000.0f;
    // A corner above the usable band is limited to 0.49 of the rate, here 21609 Hz instead of
    // 40000.
    EXPECT_FLOAT_EQ(float(TestFixture::built(s)->m_secondaryLowPass.m_frequencyHz), 0.49f * 44100.0f);
}

TYPED_TEST(TransformerTest, NoJumpAtTheTableEndAndANaNIsCleared)
{
    using T = TypeParam;
    orucTransformerSettings s = TestFixture::record();
    auto t = TestFixture::built(s);
    // The table spans 0 to 8 F in 2048 steps, so this voltage lies one step past the last point,
    // index 2047.
    const T end = T(8) * t->m_matchingValue;
    const T below = t->m_lut.lookup(end * T(0.99999), 0), above = t->m_lut.lookup(end * T(1.00001), 0);
    // The two probes sit at positions 2047.98 and 2048.02, and the slope is stored per step, so
    // they may differ by only about 0.04 of it. A larger difference would be a jump.
    EXPECT_NEAR(above - below, t->m_lut.m_upperSlope * T(0.00002) * end * t->m_lut.m_invStep, 1e-2);
    // Twice the end is position 4096, which is 2049 steps past the last point, and the curve must
    // continue there as a straight line.
    EXPECT_NEAR(t->m_lut.lookup(end * T(2), 0),
                t->m_lut.rowData(0)[kTransformerLast] + (T(2 * 2048) - T(kTransformerLast)) * t->m_lut.m_upperSlope, 1e-2);

    T tap = T(0);
    // A NaN entering a recursive filter stays in its history, so without the clearing in setup
    // every later output would be NaN too.
    t->processSample(std::numeric_limits<T>::quiet_NaN(), 0, T(1), tap);
    t->setup(T(44100), s, false, 0.0f);
    T y = T(0);
    for (int i = 0; i < 100; ++i)
        y = t->processSample(T(0.1), 0, T(1), tap);
    EXPECT_TRUE(std::isfinite(y)) << "setup clears a NaN from the filters";
}

}  // namespace
