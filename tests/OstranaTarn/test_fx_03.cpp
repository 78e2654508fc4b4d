#include "fx_03.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "oruBlockRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kSine = oruCode(fx_03<float, 0>::kSineId);

constexpr double kCycle = 6.283185005187988;  // the phaser's full cycle (single-precision 6.283185)

template <typename P>
class Fx03Test : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = fx_03<T, n>;

    void setRate(float rate) { engine.setStreamRate(rate / P::kRateFactor); }
    std::unique_ptr<Module> prepared(float rate = 44100.0f, void (*edit)(fx_03_preset&) = nullptr)
    {
        setRate(rate);
        auto m = std::make_unique<Module>(&engine);
        if (edit) edit(m->preset());
        m->prepare();
        EXPECT_FLOAT_EQ(m->getSampleRate(), rate);
        return m;
    }
    // Both channels of one stereo block, one after the other (channel 0 alone when mono).
    static std::vector<T> run(Module& m, const std::vector<T>& in, int channels)
    {
        std::vector<T> right;
        std::vector<T> out = oruRunBlock(m, in, channels, &right);
        if (channels == 2) out.insert(out.end(), right.begin(), right.end());
        return out;
    }
    // The delay in samples a loop line applies.
    static int lineDelay(const orucDelayline<T, n>& line)
    {
        const int d = ((line.m_write - line.m_read) % line.m_length + line.m_length) % line.m_length;
        return d == 0 ? line.m_length : d;
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(Fx03Test, Precisions);

TYPED_TEST(Fx03Test, DefaultsAt44100)
{
    auto m = this->prepared();
    auto& ph = m->phaser();
    // The coefficient (1 - c) / (1 + c) swings between the corners 150 and 1500 Hz over 22050.
    double lo = 1, hi = 0;
    for (int i = 0; i < 4096; ++i) {
        const double a = double(ph.coefficientAt(typename TestFixture::T(kCycle * i / 4096)));
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    const double f0 = 150.0 / 22050.0, f1 = 1500.0 / 22050.0;
    EXPECT_NEAR(hi, (1 - f0) / (1 + f0), 2e-5);  // 0.98649
    EXPECT_NEAR(lo, (1 - f1) / (1 + f1), 2e-5);  // 0.87261
    EXPECT_NEAR(ph.phase(0), 0.0, 1e-12);
    EXPECT_NEAR(kCycle - double(ph.phase(1)), 0.785398, 1e-5);  // an eighth of a cycle behind
    EXPECT_NEAR(ph.wetGain(), 0.7, 1e-6);
    EXPECT_NEAR(ph.dryGain(), 0.3, 1e-6);
    EXPECT_NEAR(ph.feedbackGain(), 0.5, 1e-6);
    EXPECT_NEAR(ph.phaseStep(), kCycle / 44100.0, 1e-9);
    EXPECT_EQ(ph.delayLine(0), nullptr);
}

TYPED_TEST(Fx03Test, NoDepthIsIdentityInBothSweeps)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
    const auto in = oruTestNoise<typename TestFixture::T>(1024);
    for (bool sine : {true, false}) {
        m->setParameterBool(kSine, sine);
        const auto out = this->run(*m, in, 2);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin() + long(in.size())));
    }
}

TYPED_TEST(Fx03Test, SweepSwitchIsInverted)
{
    auto m = this->prepared();
    struct Case {
        int how;  // 0 switch true, 1 switch false, 2 float 1, 3 int 1
        int word;
        bool reads;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 1, false}, Case{0, 0, true}, Case{2, 1, false}, Case{0, 0, true},
                          Case{3, 1, false}}) {
        if (c.how < 2) m->setParameterBool(kSine, c.how == 0);
        else if (c.how == 2) m->setParameterFloat(kSine, 1.0f);
        else m->setParameterInt(kSine, 1);
        EXPECT_EQ(m->preset().phaser.shape.get(), c.word) << c.how;
        bool sine = !c.reads;
        ASSERT_TRUE(m->getParameterBool(kSine, &sine));
        EXPECT_EQ(sine, c.reads);
    }
}

TYPED_TEST(Fx03Test, LoopDelayLinesKeepTheirLength)
{
    struct Case {
        float ms;
        int samples;      // at 44100 Hz
        int samplesLater; // after a preparation at 88200 Hz
    };
    for (const Case& c : {Case{1.0f, 44, 88}, Case{0.001f, 1, 1}, Case{1000.0f, 44100, 44100},
                          Case{5000.0f, 44100, 44100}}) {
        static float stored;
        stored = c.ms;
        auto m = this->prepared(44100.0f, [](fx_03_preset& p) { p.phaser.loopDelayMs = stored; });
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_NE(m->phaser().delayLine(ch), nullptr);
            EXPECT_EQ(m->phaser().delayLine(ch)->m_length, 44100);
            EXPECT_EQ(this->lineDelay(*m->phaser().delayLine(ch)), c.samples) << c.ms;
        }
        // Prepared again at twice the rate: the lines stay one second of the first rate long.
        m->unprepare();
        this->setRate(88200.0f);
        m->prepare();
        EXPECT_EQ(m->phaser().delayLine(0)->m_length, 44100);
        EXPECT_EQ(this->lineDelay(*m->phaser().delayLine(0)), c.samplesLater) << c.ms;
    }
}

// Width far beyond a cycle or a rate at or above the sample rate: the phase is wrapped by
// whole cycles, so the tables are read inside their range and the output stays finite.
TYPED_TEST(Fx03Test, FarWidthAndRateStayFinite)
{
    for (int which = 0; which < 2; ++which) {
        static int edit;
        edit = which;
        auto m = this->prepared(44100.0f, [](fx_03_preset& p) {
            if (edit == 0) p.phaser.width = 1000.0f;
            else p.phaser.rateHz = 1e6f;
        });
        for (bool sine : {true, false}) {
            m->setParameterBool(kSine, sine);
            const auto out = this->run(*m, oruTestNoise<typename TestFixture::T>(44100), 2);
            for (auto s : out) ASSERT_TRUE(std::isfinite(double(s))) << which << sine;
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_GE(m->phaser().phase(ch), 0);
                EXPECT_LT(double(m->phaser().phase(ch)), kCycle + 1e6 / 44100.0 * kCycle);
            }
        }
    }
}

TYPED_TEST(Fx03Test, StereoStartPutsChannelOneBehind)
{
    auto m = this->prepared();
    this->run(*m, oruTestNoise<typename TestFixture::T>(1000), 1);
    const double p0 = m->phaser().phase(0);
    this->run(*m, std::vector<typename TestFixture::T>(1, 0), 2);
    // Channel 1 started 0.785398 rad behind channel 0's phase at the switch; both then ran one
    // sample.
    const double behind = std::fmod(double(m->phaser().phase(0)) - double(m->phaser().phase(1)) + 2 * kCycle, kCycle);
    EXPECT_NEAR(behind, 0.785398, 1e-4);
    EXPECT_GT(p0, 0.1);
}

TYPED_TEST(Fx03Test, ColorItem)
{
    auto m = this->prepared();
    oruTweakRecorder dialog;
    m->describeComponents(&dialog);
    ASSERT_EQ(dialog.items.size(), 1u);
    EXPECT_EQ(dialog.items[0].caption, "Color");
    EXPECT_EQ(dialog.items[0].options, 0x2000a);
    EXPECT_EQ(dialog.items[0].settings, &m->preset().phaser.colour);
    EXPECT_EQ(dialog.items[0].component, &m->phaser().colour());
    // Id 163 is the record's gain, handed to the live filter as received.
    m->setParameterFloat(oruCode(oruStockId::FilterAmount), -6.0f);
    EXPECT_FLOAT_EQ(m->preset().phaser.colour.bandGainDb.get(), -6.0f);
    EXPECT_NEAR(m->phaser().colour().m_bandGainDb, -6.0, 1e-9);
}

}  // namespace
