// The speaker distortion stage: its two tables against the curves computed independently,
// identity below the stress threshold, silence, channel independence and decay, and its block
// run of one or two channels against the per-sample step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "oruDenormalModes.h"
#include "oruPrecision.h"
#include "speaker_dist.h"

namespace {

template <typename T>
class SpeakerStage : public ::testing::Test {
public:
    using Stage = speaker_dist<T, oruPrecisionOf<T>::n>;

    static void setup(Stage& stage, float stressA, float stressB, T rateHz = T(44100))
    {
        oruParamFloat stress[2];
        stress[0] = stressA;
        stress[1] = stressB;
        stage.setupStressA(rateHz, stress);
        stage.setupStressB(rateHz, stress);
    }
    static std::vector<T> run(Stage& stage, int channel, const std::vector<T>& in)
    {
        std::vector<T> out;
        for (T x : in) out.push_back(stage.processSample(channel, x));
        return out;
    }
    // The same tone at two amplitudes, each through a stage of its own at these stresses.
    static std::pair<std::vector<T>, std::vector<T>> twoLevels(float stressA, float stressB, int count, double quiet,
                                                               double loud, double step)
    {
        Stage a, b;
        setup(a, stressA, stressB);
        setup(b, stressA, stressB);
        return {run(a, 0, tone(count, quiet, step)), run(b, 0, tone(count, loud, step))};
    }
    static std::vector<T> tone(int count, double amplitude, double step)
    {
        std::vector<T> v(count);
        for (int i = 0; i < count; ++i) v[i] = T(amplitude * std::sin(step * i));
        return v;
    }
};
TYPED_TEST_SUITE(SpeakerStage, oruSampleTypes);

}  // namespace

TYPED_TEST(SpeakerStage, TablesAtTheDefaultStresses)
{
    typename TestFixture::Stage stage;
    TestFixture::setup(stage, 1.2f, 2.4f);
    // 0.58913 · ln(1 + 3.6 · 1) and 178.571 · atan(0.012 · 2047 · 0.048828125), computed
    // apart from the code.
    EXPECT_NEAR(double(stage.m_lutA.rowData(0)[1024]), 0.8990462135807791, 2e-6);
    EXPECT_NEAR(double(stage.m_lutB.rowData(0)[2047]), 156.39604340419632, 2e-4);
    EXPECT_EQ(stage.m_lutA.rowData(0)[0], 0);
    EXPECT_EQ(stage.m_lutB.rowData(0)[0], 0);
    // Past the end the table continues along its last segment.
    const double last = double(stage.m_lutA.rowData(0)[2047]), slope = last - double(stage.m_lutA.rowData(0)[2046]);
    EXPECT_NEAR(double(stage.m_lutA.lookup(3, 0)), last + slope * (3 * 1024 - 2047), 1e-4);
}

TYPED_TEST(SpeakerStage, StressBelowThreePercentIsTheIdentityAndEachSetupKeepsTheOtherTable)
{
    using T = TypeParam;
    typename TestFixture::Stage stage;
    TestFixture::setup(stage, 0.02f, -1.0f);
    for (int i = 0; i < 2048; i += 7) {
        ASSERT_EQ(stage.m_lutA.rowData(0)[i], T(i) / T(1024)) << i;
        ASSERT_EQ(stage.m_lutB.rowData(0)[i], T(i) * T(0.048828125)) << i;
    }
    oruParamFloat stress[2];
    stress[0] = 1.2f;
    stress[1] = -1.0f;
    stage.setupStressA(T(44100), stress);
    EXPECT_NE(stage.m_lutA.rowData(0)[1024], T(1));
    EXPECT_EQ(stage.m_lutB.rowData(0)[2047], T(2047) * T(0.048828125));
    // With both curves the identity the stage is linear: twice the input, twice the output.
    const auto [a, b] = TestFixture::twoLevels(0.0f, 0.0f, 2000, 0.3, 0.6, 0.05);
    double peak = 0;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_NEAR(double(b[i]), 2 * double(a[i]), 1e-4 * (1 + std::abs(double(b[i])))) << i;
        peak = std::max(peak, std::abs(double(b[i])));
    }
    EXPECT_GT(peak, 0.01) << "a linear filter, not a mute";
}

TYPED_TEST(SpeakerStage, TheDefaultCurvesBendLoudSignals)
{
    const auto [a, b] = TestFixture::twoLevels(1.2f, 2.4f, 4000, 0.1, 1.0, 0.3);
    double worst = 0;
    for (int i = 2000; i < 4000; ++i) worst = std::max(worst, std::abs(double(b[i]) - 10 * double(a[i])));
    EXPECT_GT(worst, 0.05);
}

TYPED_TEST(SpeakerStage, SilenceChannelsAndDecay)
{
    using T = TypeParam;
    typename TestFixture::Stage stage, other;
    TestFixture::setup(stage, 1.2f, 2.4f, T(48000));
    TestFixture::setup(other, 1.2f, 2.4f, T(48000));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(stage.processSample(1, T(0)), T(0)) << i;
    // Channel 1 gets a loud tone in one stage and silence in the other: channel 0 is the same.
    const auto tone = TestFixture::tone(3000, 0.8, 0.11);
    for (int i = 0; i < 3000; ++i) {
        const T x = T(0.3) * tone[(i * 7) % 3000];
        stage.processSample(1, tone[i]);
        other.processSample(1, T(0));
        ASSERT_EQ(stage.processSample(0, x), other.processSample(0, x)) << i;
    }
    // A constant input decays to nothing: the high-passes drain what the integrators hold.
    typename TestFixture::Stage fresh;
    TestFixture::setup(fresh, 1.2f, 2.4f);
    T y = T(1);
    for (int i = 0; i < 44100 * 2; ++i) y = fresh.processSample(0, T(0.5));
    EXPECT_LT(std::abs(double(y)), 1e-4);
}

// The stage run over blocks, one channel alone or both as the lanes of one vector, gives the
// per-sample step's values bit for bit (inputs flushed of denormals first, the tail applied
// to each result), channel by channel, on random blocks of every length 1..513 with loud
// samples for both curves, -0 and denormal-sized inputs among them; so do both runs with their
// recursions' flushes left to the processor (under oruDenormalsOffScope).
TYPED_TEST(SpeakerStage, BlocksOfOneOrTwoChannelsEqualTheStepSampleBySample)
{
    using T = TypeParam;
    typename TestFixture::Stage single, pair, reference, singleModes, pairModes;
    for (auto* s : {&single, &pair, &reference, &singleModes, &pairModes}) TestFixture::setup(*s, 4.5f, 7.0f, T(96000));
    auto half = [](auto v) { return v * T(0.5); };
    uint32_t seed = 7u;
    std::vector<T> a[2], b[2];
    for (int length = 1; length <= 513; ++length) {
        for (int c = 0; c < 2; ++c) {
            a[c].resize(size_t(length));
            for (T& v : a[c]) {
                seed = seed * 1664525u + 1013904223u;
                v = T(3.0) * T(int32_t(seed >> 8) - (1 << 23)) / T(1 << 23);
                if ((seed >> 4) % 37 == 0) v = T(-0.0);
                if ((seed >> 4) % 41 == 1) v = std::numeric_limits<T>::denorm_min() * T(3);
            }
            b[c] = a[c];
        }
        std::vector<T> one = a[0], oneModes = a[0], bModes[2] = {a[0], a[1]};
        T* const lone[2] = {one.data(), nullptr};
        single.template processLanes<1>(lone, length, half);
        T* const both[2] = {b[0].data(), b[1].data()};
        pair.template processLanes<2>(both, length, half);
        {
            const oruDenormalsOffScope modes;
            T* const loneModes[2] = {oneModes.data(), nullptr};
            singleModes.template processLanes<1, false>(loneModes, length, half);
            T* const bothModes[2] = {bModes[0].data(), bModes[1].data()};
            pairModes.template processLanes<2, false>(bothModes, length, half);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                const T want = reference.processSample(c, oruFlushDenormal(a[c][size_t(i)])) * T(0.5);
                ASSERT_EQ(std::memcmp(&want, &b[c][size_t(i)], sizeof(T)), 0)
                    << "two lanes, channel " << c << ", length " << length << ", sample " << i;
                ASSERT_EQ(std::memcmp(&want, &bModes[c][size_t(i)], sizeof(T)), 0)
                    << "two lanes, the processor flushing, channel " << c << ", length " << length << ", sample " << i;
                if (c == 0) {
                    ASSERT_EQ(std::memcmp(&want, &one[size_t(i)], sizeof(T)), 0)
                        << "one lane, length " << length << ", sample " << i;
                    ASSERT_EQ(std::memcmp(&want, &oneModes[size_t(i)], sizeof(T)), 0)
                        << "one lane, the processor flushing, length " << length << ", sample " << i;
                }
            }
    }
}
