/*
 * Checks the chorus in each sample type of Precisions, both through the state that preparation
 * leaves in its channels and through the sound it makes from noise or an impulse. A test gets its
 * module from prepared(), sets parameters by id and compares channel fields or the output of
 * oruRunBlock with worked-out numbers. Preset values that size the delay line are written through
 * the edit callback, because prepare() reads them; the parameters are set afterwards on the
 * prepared module.
 */
#include "chorus.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "oruBlockRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

template <typename P>
class ChorusTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = chorus<T, n>;

    // A module run at `rate` Hz (the double engine prepares at four times the stream's rate).
    std::unique_ptr<Module> prepared(float rate = 44100.0f, void (*edit)(chorus_preset&) = nullptr)
    {
        // Undoes the engine's rate factor so that tests can name the module's own rate: with a
        // factor of 4, asking for 44100 sets the stream to 11025. The expectation below catches a
        // factor that no longer matches.
        engine.setStreamRate(rate / P::kRateFactor);
        auto m = std::make_unique<Module>(&engine);
        if (edit) edit(m->preset());
        m->prepare();
        EXPECT_FLOAT_EQ(m->getSampleRate(), rate);
        return m;
    }
    static std::vector<T> impulse(int count)
    {
        // count must be at least 1, since the first element is written unconditionally.
        std::vector<T> v(size_t(count), T(0));
        v[0] = T(1);
        return v;
    }

    // Modules keep working with this engine by pointer. They are locals of the test bodies, so
    // they are gone before the fixture destroys it.
    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(ChorusTest, Precisions);

TYPED_TEST(ChorusTest, DefaultsAt44100)
{
    auto m = this->prepared();
    const auto& c0 = m->channel(0);
    // 8820 samples are 200 ms at 44100 Hz, and the 882 below are 20 ms.
    EXPECT_EQ(c0.m_wrap, 8820);
    EXPECT_FLOAT_EQ(c0.m_delaySamples, 882.0f);
    // The LFO table spans 0 .. 2E samples with E = depth * 5 = 10: the read sweeps 882..902.
    double lo = 1e9, hi = -1e9;
    for (auto v : c0.m_lfo.table) {
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    EXPECT_NEAR(lo, 0.0, 1e-5);
    EXPECT_NEAR(hi, 20.0, 1e-5);
    // The phase counts entries of the 256-entry table, so step * rate / 256 is cycles per second;
    // 0.0775 Hz is a step of about 0.00045 entries per sample.
    EXPECT_NEAR(double(c0.m_phaseStep) * 44100.0 / 256.0, 0.0775, 1e-4);  // Hz
    EXPECT_NEAR(c0.m_feedback, 0.38, 1e-6);
    EXPECT_NEAR(c0.m_wet, 0.45, 1e-6);
    EXPECT_NEAR(c0.m_colouring, 0.5, 1e-6);
    EXPECT_EQ(c0.m_phase, 0);
    // 162 / 360 * 256 = 115.2 table entries.
    EXPECT_NEAR(m->channel(1).m_phase, 115.2, 1e-4);  // 162 degrees ahead
}

TYPED_TEST(ChorusTest, LineFollowsTheRate)
{
    // Four times the rate gives four times the samples (8820 to 35280, 882 to 3528), so the times
    // in milliseconds stay the same.
    auto m = this->prepared(176400.0f);
    EXPECT_EQ(m->channel(0).m_wrap, 35280);
    EXPECT_FLOAT_EQ(m->channel(0).m_delaySamples, 3528.0f);
}

TYPED_TEST(ChorusTest, NoDelayNoDepthGivesThePreviousSample)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    for (int id : {140, 144, 142, 146}) m->setParameterFloat(id, 0.0f);
    m->setParameterFloat(oruCode(oruStockId::DryWetMix), 100.0f);
    const auto in = oruTestNoise<typename TestFixture::T>(300);
    const auto out = oruRunBlock(*m, in);
    // Even at full mix half of the dry signal remains. The delayed half comes one sample late at
    // zero delay, so the comparison starts at index 1, where a previous sample exists.
    for (size_t i = 1; i < in.size(); ++i)
        EXPECT_NEAR(out[i], T(0.5) * in[i] + T(0.5) * in[i - 1], 1e-6) << i;
}

TYPED_TEST(ChorusTest, FullFeedbackEchoesAlternateAtNinetyFivePercent)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
    m->setParameterFloat(oruCode(oruStockId::FilterColoring), 0.0f);
    m->setParameterFloat(oruCode(oruStockId::DryWetMix), 100.0f);
    m->setParameterFloat(oruCode(oruStockId::Feedback), 10.0f);
    m->setParameterFloat(oruCode(oruStockId::Delay), 10.0f);  // 441 samples: each echo 442 samples after the last
    // The sixth echo falls on index 2652, the last sample of this input.
    const auto out = oruRunBlock(*m, this->impulse(442 * 6 + 1));
    EXPECT_NEAR(out[0], 0.5, 1e-6);
    double echo = 1.0;
    // The first echo has not been through the feedback yet and comes out at 0.5; the next ones are
    // -0.475, 0.45125 and so on. Checking the sample just before each echo pins the spacing to 442
    // rather than 441.
    for (int k = 1; k <= 6; ++k) {
        EXPECT_NEAR(out[size_t(442 * k)], 0.5 * echo, 1e-5) << k;
        EXPECT_NEAR(out[size_t(442 * k - 1)], 0.0, 1e-6);
        echo *= -0.95;
    }
}

TYPED_TEST(ChorusTest, DryOnlyMixIsBitIdentical)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::DryWetMix), 0.0f);
    const auto in = oruTestNoise<typename TestFixture::T>(2048);
    std::vector<typename TestFixture::T> right;
    const auto out = oruRunBlock(*m, in, 2, &right);
    // Exact equality, not a tolerance: feedback and colouring keep their defaults here, and none
    // of it may leak into either channel.
    EXPECT_EQ(out, in);
    EXPECT_EQ(right, in);
}

TYPED_TEST(ChorusTest, WidthChangeMovesOnlyTheSecondChannel)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::Speed), 0.0f);  // LFO stands still
    const auto phase0 = m->channel(0).m_phase;
    const auto phase1 = m->channel(1).m_phase;
    m->setParameterFloat(oruCode(oruStockId::StereoWidth), 4.0f);
    EXPECT_EQ(m->channel(0).m_phase, phase0);
    // One unit of width is 12.8 table entries (18 degrees), so the default 115.2 is a width of 9,
    // and going to 4 moves the phase back by 64.
    EXPECT_NEAR(m->channel(1).m_phase - phase1, -5.0 * 12.8, 1e-4);
}

// A stored maximum delay sizes the line: 0 passes the input; an absurd one is held to a few
// seconds instead of asking for gigabytes (or overflowing the count) and throwing.
TYPED_TEST(ChorusTest, StoredMaximumDelayIsHeld)
{
    auto none = this->prepared(44100.0f, [](chorus_preset& p) { p.maxDelayMs = 0.0f; });
    EXPECT_EQ(none->channel(0).m_wrap, 0);
    const auto in = oruTestNoise<typename TestFixture::T>(500);
    EXPECT_EQ(oruRunBlock(*none, in), in);
    // 3e9 ms at 44100 Hz would be about 1.3e11 samples, more than a 32-bit int holds. The negative
    // value is expected to end at the same maximum length, not at an empty line.
    for (float ms : {1e30f, -1e30f, 3e9f}) {
        // Static because prepared() takes a plain function pointer, which a lambda with captures
        // cannot convert to.
        static float stored;
        stored = ms;
        std::unique_ptr<typename TestFixture::Module> huge;
        ASSERT_NO_THROW(huge = this->prepared(44100.0f, [](chorus_preset& p) { p.maxDelayMs = stored; }));
        EXPECT_EQ(huge->channel(0).m_wrap, int(orucChorus<typename TestFixture::T, TestFixture::n>::kMaxLineSeconds * 44100));
        for (auto v : oruRunBlock(*huge, in)) ASSERT_TRUE(std::isfinite(double(v)));
    }
}

// Read positions and phases far outside the line are brought back in floating point before
// they become indices.
TYPED_TEST(ChorusTest, AbsurdDelayDepthAndSpeedStayInsideTheLine)
{
    auto m = this->prepared();
    const auto in = oruTestNoise<typename TestFixture::T>(400);
    // 3e38 is close to the largest float, so scaling it up in single precision overflows to
    // infinity.
    for (float v : {1e30f, -1e30f, 3e38f}) {
        for (int id : {140, 143, 144, 145}) {
            m->setParameterFloat(id, v);
            for (auto s : oruRunBlock(*m, in, 2)) ASSERT_TRUE(std::isfinite(double(s))) << id << " " << v;
            // Back to an ordinary value, so that one parameter at a time is extreme; the line and
            // the phases carry over from the earlier runs.
            m->setParameterFloat(id, 1.0f);
        }
    }
}

TYPED_TEST(ChorusTest, ThreeColouringItems)
{
    auto m = this->prepared();
    oruTweakRecorder dialog;
    m->describeComponents(&dialog);
    ASSERT_EQ(dialog.items.size(), 3u);
    const char* captions[3] = {"Filter coloring 1", "Filter coloring 2", "Filter coloring 3"};
    for (int k = 0; k < 3; ++k) {
        const oruTweakItem& item = dialog.items[size_t(k)];
        EXPECT_EQ(item.caption, captions[k]);
        // Addresses are compared, not values: a dialog item has to refer to the module's own
        // preset entry and to channel 0's filter, and a copy would fail.
        EXPECT_EQ(item.settings, &m->preset().colour[k]);
        EXPECT_EQ(item.component, &m->channel(0).m_colour[k]);
        EXPECT_EQ(item.count, 1);
        EXPECT_EQ(item.options, 0);
    }
    EXPECT_EQ(m->preset().colour[1].type.get(), 3);
    EXPECT_FLOAT_EQ(m->preset().colour[1].frequencyHz.get(), 1678.0f);
}

}  // namespace
