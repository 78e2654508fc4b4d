#include "wah.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "oruBlockRun.h"
#include "oruTestEngine.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kMode = oruCode(wah<float, 0>::kModeId);

template <typename P>
class WahTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = wah<T, n>;

    std::unique_ptr<Module> prepared(float rate = 44100.0f)
    {
        engine.setStreamRate(rate / P::kRateFactor);
        auto m = std::make_unique<Module>(&engine);
        m->prepare();
        EXPECT_FLOAT_EQ(m->getSampleRate(), rate);
        return m;
    }
    static float amount(Module& m)
    {
        float v = -1.0f;
        EXPECT_TRUE(m.getParameterFloat(oruCode(oruStockId::WowWahAmountPosition), &v));
        return v;
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(WahTest, Precisions);

// The triangle's rate, (a + 0.1) * 0.2205 Hz, does not depend on the sample rate.
TYPED_TEST(WahTest, BpmRateInHertz)
{
    for (float rate : {44100.0f, 176400.0f}) {
        auto m = this->prepared(rate);
        for (auto [a, hz] : {std::pair{0.0f, 0.02205}, {2.0f, 0.46305}, {10.0f, 2.22705}}) {
            m->setParameterFloat(oruCode(oruStockId::WowWahAmountPosition), a);
            EXPECT_NEAR(double(m->bpmStep()) * rate / 2.0, hz, hz * 1e-5) << rate << " " << a;
        }
        // A rise from 0 to 1 at amount 10 takes 1 / step samples.
        const int rise = int(std::lround(1.0 / double(m->bpmStep())));
        oruRunBlock(*m, std::vector<typename TestFixture::T>(size_t(rise / 2), 0));
        EXPECT_NEAR(m->position(0), 0.5, 1e-3);
    }
}

// Entry 999 lies at 200 + 0.999 * 1300 = 1498.7 Hz with Q 2.35 + 0.999 * 0.09, low-pass at
// -3 dB level: compared with the cookbook design computed here.
TYPED_TEST(WahTest, SweepTableEnds)
{
    auto m = this->prepared();
    const double fs = 44100.0;
    auto expect = [&](int entry, double hz, double q) {
        const double w = 6.283 * hz / fs, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        const double level = std::exp(-3.0 / 8.656);
        const auto& k = m->sweepEntry(entry);
        EXPECT_NEAR(k.b0, level * (1 - std::cos(w)) / 2 / a0, 1e-6) << entry;
        EXPECT_NEAR(k.b1, level * (1 - std::cos(w)) / a0, 1e-6) << entry;
        EXPECT_NEAR(k.a1, -2 * std::cos(w) / a0, 1e-5) << entry;
        EXPECT_NEAR(k.a2, (1 - alpha) / a0, 1e-5) << entry;
    };
    expect(0, 200.0, 2.35);
    expect(999, 1498.7, 2.35 + 0.999 * 0.09);
}

// A corner moved while the pedal sounds rebuilds the tables aside over the blocks that follow:
// the old tables play until the new ones are whole, which takes the same stretch of time in
// both engines (within 12 ms, and not at once), and the tables that take over are those a
// preparation with the new corner designs.
TYPED_TEST(WahTest, ACornerMovedWhileSoundingRebuildsAsideWithinTwelveMilliseconds)
{
    using T = typename TestFixture::T;
    const float rate = 44100.0f * float(TypeParam::kRateFactor);
    auto m = this->prepared(rate);
    auto fresh = this->prepared(rate);
    oruRunBlock(*m, std::vector<T>(64, T(0.1)));
    const auto before = m->sweepEntry(500);
    ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::Frequency1), 350.0f));
    ASSERT_TRUE(fresh->setParameterFloat(oruCode(oruStockId::Frequency1), 350.0f));
    fresh->buildSweepTables();
    const int block = 64 * TypeParam::kRateFactor;  // 64 frames of the stream
    int blocks = 0;
    for (; m->sweepBuildPending() && blocks < 1000; ++blocks) {
        EXPECT_EQ(std::memcmp(&m->sweepEntry(500), &before, sizeof before), 0) << "block " << blocks;
        oruRunBlock(*m, std::vector<T>(size_t(block), T(0.1)));
    }
    const int most = int(std::ceil(0.012 * 44100.0 / 64.0));
    EXPECT_GT(blocks, 1);
    EXPECT_LE(blocks, most);
    for (int k : {0, 1, 499, 998, 999}) {
        EXPECT_EQ(std::memcmp(&m->sweepEntry(k), &fresh->sweepEntry(k), sizeof before), 0) << k;
        EXPECT_EQ(std::memcmp(&m->overtoneEntry(k), &fresh->overtoneEntry(k), sizeof before), 0) << k;
    }
}

TYPED_TEST(WahTest, MidiGlideTakesTwoThousandSamples)
{
    auto m = this->prepared();
    ASSERT_TRUE(m->setParameterInt(kMode, 1));
    EXPECT_EQ(m->position(0), 0);
    m->setParameterFloat(oruCode(oruStockId::WowWahAmountPosition), 10.0f);
    const std::vector<typename TestFixture::T> silence(1000, 0);
    oruRunBlock(*m, silence);
    EXPECT_NEAR(m->position(0), 0.5, 1e-3);
    oruRunBlock(*m, silence);
    EXPECT_NEAR(m->position(0), 1.0, 1e-3);
    oruRunBlock(*m, silence);
    EXPECT_NEAR(m->position(0), 1.0, 1e-3);  // no snap, no overshoot
}

TYPED_TEST(WahTest, ModeSwitchReadsThatModesAmount)
{
    auto m = this->prepared();
    const float expected[4] = {2, 0, 2, 7};
    for (int mode : {0, 1, 2, 3}) {
        m->setParameterInt(kMode, mode);
        EXPECT_FLOAT_EQ(this->amount(*m), expected[mode]) << mode;
        int stored = -1;
        m->getParameterInt(kMode, &stored);
        EXPECT_EQ(stored, mode);
    }
}

// A stored mode outside 0..3 leaves the signal alone, and the amount reads 0 (written, so the
// caller never sees storage the module left untouched).
TYPED_TEST(WahTest, UnknownModePassesTheSignal)
{
    auto m = this->prepared();
    m->setParameterInt(kMode, 7);
    EXPECT_EQ(this->amount(*m), 0.0f);
    float alias = -1.0f;
    ASSERT_TRUE(m->getParameterFloat(oruCode(oruStockId::Amount), &alias));
    EXPECT_EQ(alias, 0.0f);
    const auto in = oruTestNoise<typename TestFixture::T>(512);
    EXPECT_EQ(oruRunBlock(*m, in), in);
}

TYPED_TEST(WahTest, DryOnlyMixIsIdentity)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::WowWahMix), 0.0f);
    m->setParameterFloat(oruCode(oruStockId::Overtones), 5.0f);
    const auto in = oruTestNoise<typename TestFixture::T>(2048);
    EXPECT_EQ(oruRunBlock(*m, in), in);
}

// A stored MIDI position far above 1 (the mode switch places the pedal there at once) picks
// the last entry, held in floating point before it becomes an index.
TYPED_TEST(WahTest, PositionFarAboveOneSelectsTheLastEntry)
{
    auto top = this->prepared();
    top->preset().amount[1] = 10.0f;
    top->setParameterInt(kMode, 1);
    auto huge = this->prepared();
    huge->preset().amount[1] = 3e37f;
    huge->setParameterInt(kMode, 1);
    EXPECT_GT(huge->position(0), 1e30);
    const auto in = oruTestNoise<typename TestFixture::T>(1024);
    EXPECT_EQ(oruRunBlock(*huge, in), oruRunBlock(*top, in));
}

}  // namespace
