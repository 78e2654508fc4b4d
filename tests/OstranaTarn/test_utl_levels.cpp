/*
 * Checks the level meter and output gain of utl_levels by feeding it blocks of known samples and
 * reading its parameters back. The fixture builds a prepared module on its own test engine, fills
 * two shared buffers and processes them in place, so a test can look at both the readouts and the
 * samples. Readouts are in dB, computed as 8.656 times the natural logarithm of the level, with
 * -FLT_MAX standing for silence. The last two tests follow the output level into the sound itself.
 */
#include "utl_levels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "oruPreparedModule.h"
#include "oruTestEngine.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kPeakReset = utl_levels<float, 0>::kParamPeakReset;

template <typename P>
class UtlLevelsTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = utl_levels<T, n>;

    // The buffers are grown to 512 samples here, so no block may be longer. The module is built on
    // the fixture's engine and must not outlive it.
    std::unique_ptr<Module> prepared()
    {
        auto m = oruPreparedModule<Module>(engine);
        buffers[0].grow(512);
        buffers[1].grow(512);
        return m;
    }
    // Both buffers are filled even for a mono block, which lets a test prove that the second one
    // is left alone.
    void run(Module& m, int count, int channels, T left, T right = T(0))
    {
        for (int i = 0; i < count; ++i) {
            buffers[0].samples()[i] = left;
            buffers[1].samples()[i] = right;
        }
        m.process(buffers, count, channels);
    }
    static float read(Module& m, int id)
    {
        // An odd start value, so a getter that answers true without writing cannot pass for a real
        // reading.
        float v = 12345.0f;
        EXPECT_TRUE(m.getParameterFloat(id, &v)) << id;
        return v;
    }

    oruTestEngine<T, n> engine;
    orucSampleBuffer<T> buffers[2];
};
TYPED_TEST_SUITE(UtlLevelsTest, oruPrecisions);

TYPED_TEST(UtlLevelsTest, NegativeSampleRaisesTheLevelButNotThePeak)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    EXPECT_EQ(this->read(*m, 129), -FLT_MAX);  // fresh: silence at once
    EXPECT_EQ(this->read(*m, 133), -FLT_MAX);
    this->run(*m, 1, 2, T(-0.5), T(0.25));
    EXPECT_NEAR(this->read(*m, 129), 8.656 * std::log(0.5), 1e-4);  // -5.9998 dB
    EXPECT_NEAR(this->read(*m, 130), 8.656 * std::log(0.25), 1e-4);
    EXPECT_NEAR(this->read(*m, 133), 8.656 * std::log(0.25), 1e-4);  // only the right side was positive
    EXPECT_EQ(this->buffers[0].samples()[0], T(-0.5));
}

TYPED_TEST(UtlLevelsTest, LevelFallsOncePerBlockWhateverItsLength)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    this->run(*m, 64, 2, T(0.5), T(0.5));
    const double fall = 8.656 * std::log(0.9);  // -0.912 dB
    // Each silent block multiplies the level by 0.9, be it 1 sample or 512: 0.5, 0.45, 0.405 and
    // so on.
    for (int length : {1, 7, 64, 512}) {
        const float before = this->read(*m, 129);
        this->run(*m, length, 2, T(0), T(0));
        EXPECT_NEAR(this->read(*m, 129) - before, fall, 1e-3) << length;
    }
}

TYPED_TEST(UtlLevelsTest, MonoBlockCopiesTheLeftLevelToTheRight)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    this->run(*m, 16, 2, T(0.1), T(0.8));
    // Had the right level merely fallen from 0.8 it would read 0.72, and its own input would give
    // 0.9; only a copy gives 0.3.
    this->run(*m, 16, 1, T(0.3), T(0.9));
    EXPECT_EQ(this->read(*m, 130), this->read(*m, 129));
    EXPECT_EQ(this->buffers[1].samples()[0], T(0.9));  // the second buffer is not touched
}

TYPED_TEST(UtlLevelsTest, PeakResetThroughEverySetter)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    for (int setter = 0; setter < 3; ++setter) {
        // Raises the peak anew each round, since the setter before has cleared it. The values 0,
        // 77 and false show that the value passed does not matter.
        this->run(*m, 4, 2, T(0.7), T(0));
        ASSERT_GT(this->read(*m, 133), -FLT_MAX);
        const bool answered = setter == 0   ? m->setParameterFloat(kPeakReset, 0.0f)
                              : setter == 1 ? m->setParameterInt(kPeakReset, 77)
                                            : m->setParameterBool(kPeakReset, false);
        EXPECT_TRUE(answered) << setter;
        EXPECT_EQ(this->read(*m, 133), -FLT_MAX) << setter;
    }
}

TYPED_TEST(UtlLevelsTest, OutputLevelSetsTheGain)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    const struct { float db; double gain; } cases[] = {{8.656f, std::exp(1.0)}, {-8.656f, std::exp(-1.0)},
                                                      {0.0f, 1.0}, {-FLT_MAX, 0.0}};
    for (const auto& c : cases) {
        // The gain is exp(dB / 8.656), and with a constant input of 1 the output sample is the
        // gain itself.
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::OutputLevel), c.db));
        for (int k = 0; k < 4; ++k) this->run(*m, 512, 1, T(1));  // past the 10 ms glide at either rate
        EXPECT_NEAR(double(this->buffers[0].samples()[511]), c.gain, 1e-5) << c.db;
    }
    // Were the integer used, or the call ignored, the level would read 6 in both cases, so 0 dB
    // tells them apart.
    m->setParameterFloat(oruCode(oruStockId::OutputLevel), 6.0f);
    ASSERT_TRUE(m->setParameterInt(oruCode(oruStockId::OutputLevel), 6));  // reads only the float value: 0 dB
    EXPECT_EQ(this->read(*m, 28), 0.0f);
    EXPECT_EQ(m->outputGain(), T(1));
}

// A step of the output level across its range under a 440 Hz tone glides: the output's third
// difference (what a click stands out in) stays within 4x its steady value at the louder level.
TYPED_TEST(UtlLevelsTest, OutputLevelStepMakesNoClick)
{
    using T = typename TestFixture::T;
    for (const float toDb : {0.0f, -32.0f}) {
        auto m = this->prepared();
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::OutputLevel), toDb == 0.0f ? -32.0f : 0.0f));
        const double rate = double(m->getSampleRate());
        std::vector<double> out;
        for (int b = 0; b < 64; ++b) {
            if (b == 32) {
                ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::OutputLevel), toDb));
            }
            // The phase runs on across blocks, so the input adds no jump of its own.
            for (int i = 0; i < 128; ++i)
                this->buffers[0].samples()[i] = T(0.5 * std::sin(2.0 * M_PI * 440.0 * double(b * 128 + i) / rate));
            m->process(this->buffers, 128, 1);
            for (int i = 0; i < 128; ++i) out.push_back(double(this->buffers[0].samples()[i]));
        }
        // A sudden jump of d shows here as d, -2d, d, while a smooth tone leaves very little. Each
        // value needs three earlier samples, hence the start at 3.
        auto largest = [&](size_t from, size_t to) {
            double v = 0.0;
            for (size_t i = std::max<size_t>(from, 3); i < to; ++i)
                v = std::max(v, std::fabs(out[i] - 3.0 * out[i - 1] + 3.0 * out[i - 2] - out[i - 3]));
            return v;
        };
        const size_t step = 32 * 128;
        // The louder level lies before the step when falling to -32 dB and after it when rising to
        // 0 dB, so the larger of both ends is taken.
        const double steady = std::max(largest(0, step), largest(out.size() - 1024, out.size()));
        // A silent output would otherwise pass the next check as 0 <= 0.
        EXPECT_GT(steady, 0.0);
        EXPECT_LE(largest(step - 4, out.size()), 4.0 * steady) << "to " << toDb << " dB";
    }
}

}  // namespace
