/*
 * Tests a compressor whose detector follows the signal level and whose gain is looked up in a
 * table by linear interpolation. The cases build a settings record, run setup, and compare
 * transferFunction, getGain and the detector's coefficients with values worked out here from
 * closed formulas. Setup must come first, since the table is not ready before it; its last
 * argument chooses whether the detector's envelope is cleared. The later cases cover clamping,
 * hard limiting and input that is not finite.
 */
#include "orucSimpleCompressor.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "oruPrecision.h"

namespace {

template <typename T>
class CompressorTest : public ::testing::Test {
protected:
    using Compressor = orucSimpleCompressor<T, oruPrecisionOf<T>::n>;
    static orucCompressorSettings record(float thresholdDb = -48.0f, float compression = 15.0f, float ms = 250.0f)
    {
        orucCompressorSettings s = {};
        s.thresholdDb = thresholdDb;
        s.compression = compression;
        s.detectorTimeMs = ms;
        return s;
    }
    // Returns a compressor that is set up with a cleared detector. The checks use EXPECT because
    // the fatal ASSERT macros can't be used in a function that returns a value.
    static std::unique_ptr<Compressor> built(const orucCompressorSettings& s, T rate = T(44100))
    {
        auto c = std::make_unique<Compressor>();
        EXPECT_FALSE(c->isTableReady());
        c->setup(rate, s, true);
        EXPECT_TRUE(c->isTableReady());
        return c;
    }
};
TYPED_TEST_SUITE(CompressorTest, oruSampleTypes);

TYPED_TEST(CompressorTest, PowerAmplifierCurveAndDetector)
{
    using T = TypeParam;
    auto c = TestFixture::built(TestFixture::record());
    // The threshold is exp(dB / 8.656): -48 / 8.656 is about -5.5453, which gives roughly
    // 0.003906.
    EXPECT_NEAR(c->m_threshold, 0.0039058, 1e-7);
    const double th = double(c->m_threshold);
    struct Case {
        double level, output;
    };
    // Above the threshold the output is th + ln(1 + 15 (x - th)) / 15, so level 1 gives 0.0039 +
    // 2.7689 / 15 = 0.1885. Level 0.002 lies below the threshold and passes unchanged.
    const Case cases[] = {{0.1, 0.063411}, {1.0, 0.18850}, {10.0, 0.33837}, {0.002, 0.002}};
    for (const Case& k : cases) {
        EXPECT_NEAR(c->transferFunction(T(k.level)), k.output, 2e-5) << k.level;
        // The table's gains at the neighbouring grid points, interpolated.
        auto gainAt = [&](double x) { return x == 0 ? 1.0 : (x <= th ? x : th + std::log(1 + 15 * (x - th)) / 15) / x; };
        // Grid points lie 1 / 102.4 apart. Level 0.002 gives u = 0.2048, between gain 1 at point 0
        // and about 0.975 at point 1, so the table returns about 0.995 although the curve itself
        // gives 1.
        const double u = k.level * 102.4, i = std::floor(u);
        const double expected = (1 - (u - i)) * gainAt(i / 102.4) + (u - i) * gainAt((i + 1) / 102.4);
        EXPECT_NEAR(c->getGain(T(k.level)), expected, 1e-5 * expected) << k.level;
    }
    EXPECT_EQ(c->getGain(T(0)), T(1));
    // 250 ms: a 4 Hz corner with the engine's 6.283.
    EXPECT_NEAR(c->m_detector.m_p, 0.99943028, 1e-7);
    EXPECT_NEAR(c->m_detector.m_p, std::exp(-6.283 * 4 / 44100), 1e-7);
}

TYPED_TEST(CompressorTest, DetectorTimeRules)
{
    using T = TypeParam;
    struct Case {
        float ms;
        double cornerHz;
    };
    // The corner is 1000 / ms, so 1000 ms gives 1 Hz. Zero and negative times fall back to 100 Hz,
    // and 0.001 ms would ask for 1 MHz but is held at 0.49 times the rate, 21609 Hz.
    const Case cases[] = {{0.0f, 100}, {-5.0f, 100}, {10.0f, 100}, {1000.0f, 1}, {0.001f, 0.49 * 44100}};
    for (const Case& k : cases) {
        auto c = TestFixture::built(TestFixture::record(-48.0f, 15.0f, k.ms));
        EXPECT_NEAR(c->m_detector.m_frequencyHz, k.cornerHz, k.cornerHz * 1e-6) << k.ms;
    }
    auto c = TestFixture::built(TestFixture::record());
    for (int i = 0; i < 10; ++i)
        c->processSample(T(0.5));
    const auto history = c->m_detector.m_history[0];
    const T pole = c->m_detector.m_p;
    // Setting the same time again must leave both the pole and the running history as they were.
    c->setDetectorTime(T(250));
    EXPECT_EQ(c->m_detector.m_p, pole);
    EXPECT_EQ(c->m_detector.m_history[0].y1, history.y1);
}

TYPED_TEST(CompressorTest, EnvelopeClampResetAndDecay)
{
    using T = TypeParam;
    const orucCompressorSettings s = TestFixture::record(-48.0f, 15.0f, 10.0f);
    auto c = TestFixture::built(s);
    for (int i = 0; i < 20000; ++i)
        c->processSample(T(i % 2 ? 100 : -100));
    EXPECT_NEAR(c->getEnvelope(), T(20), 1e-3) << "the detector sees at most 20";
    const T loudGain = c->getGain(c->getEnvelope());
    EXPECT_LT(loudGain, T(0.1));
    c->setup(T(44100), s, false);
    EXPECT_NEAR(c->getEnvelope(), T(20), 1e-3) << "kept without reset";
    c->setup(T(44100), s, true);
    EXPECT_EQ(c->getEnvelope(), T(0));
    for (int i = 0; i < 44100; ++i)
        c->processSample(T(0));
    EXPECT_NEAR(c->getGain(c->getEnvelope()), T(1), 1e-3) << "silence lets the gain return to 1";
}

TYPED_TEST(CompressorTest, HardLimitNoThresholdAndBadValues)
{
    using T = TypeParam;
    // Compression 0 can't go through the logarithmic formula, which divides by it; levels above
    // the threshold come out at the threshold instead, so level 5 has a gain of th / 5.
    auto limit = TestFixture::built(TestFixture::record(-20.0f, 0.0f));
    const double th = std::exp(-20 / 8.656);
    EXPECT_NEAR(limit->transferFunction(T(5)), th, 1e-6);
    EXPECT_NEAR(limit->getGain(T(5)), th / 5, 1e-4);

    auto none = TestFixture::built(TestFixture::record(-FLT_MAX, 2.0f));
    // With a threshold of 0 the curve bends from the start: level 1 at compression 2 gives ln(3) /
    // 2, about 0.549.
    EXPECT_EQ(none->m_threshold, T(0));
    EXPECT_NEAR(none->transferFunction(T(1)), std::log(3.0) / 2, 1e-6);

    // A negative compression behaves as 0 instead of filling the table with NaN.
    auto negative = TestFixture::built(TestFixture::record(-20.0f, -3.0f));
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE(std::isfinite(negative->m_gainTable.rowData(0)[i])) << i;
    EXPECT_NEAR(negative->getGain(T(5)), th / 5, 1e-4);

    // Levels far outside the table are tested as numbers first: no index is formed from them.
    auto c = TestFixture::built(TestFixture::record());
    const T* t = c->m_gainTable.rowData(0);
    const T end = c->m_gainTable.m_upperSlope;
    // Level 1e4 lands at grid position 1024000, far past the last entry 2047, so the gain
    // continues in a straight line with the table's upper slope.
    EXPECT_NEAR(c->getGain(T(1e4)), t[2047] + (T(1e4) * T(102.4) - T(2047)) * end, 1e-6);
    EXPECT_TRUE(std::isnan(c->getGain(std::numeric_limits<T>::quiet_NaN())));
    // Scaled by 102.4, these levels exceed the integer range, where a conversion to an index would
    // be undefined.
    EXPECT_TRUE(std::isfinite(c->getGain(T(1e30))));
    EXPECT_TRUE(std::isfinite(c->getGain(T(-1e30))));
    // A NaN sample poisons the detector until the next setup.
    c->processSample(std::numeric_limits<T>::quiet_NaN());
    // Passing false normally keeps the envelope, but a NaN has to be cleared even so, because the
    // recursive detector would feed it back into later samples.
    c->setup(T(44100), TestFixture::record(), false);
    EXPECT_TRUE(std::isfinite(c->processSample(T(0.5))));
}

}  // namespace
