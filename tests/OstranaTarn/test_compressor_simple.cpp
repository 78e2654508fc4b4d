/*
 * Checks the simple compressor's gain curve, make-up gain, detector corner and gain-reduction
 * reading, mostly on constant input, for which the settled output can be calculated. Tests take a
 * prepared module and change it in one of two ways: through setParameterFloat, which updates the
 * running module, or by writing the stored block between unprepare() and prepare(), which reaches
 * values the setters do not let through. Levels in dB become factors as e^(dB / 8.656), and the
 * expected numbers depend on that constant.
 */
#include "compressor_simple.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "oruPreparedModule.h"
#include "oruTestEngine.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kGainReduction = compressor_simple<float, 0>::kGainReductionReadout;

template <typename P>
class CompressorTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = compressor_simple<T, n>;

    std::unique_ptr<Module> prepared() { return oruPreparedModule<Module>(engine); }
    // Feeds `seconds` of a constant on one or two channels; returns the last left sample.
    static T runConstant(Module& m, T left, double seconds, int channels = 1, T right = T(0))
    {
        const int block = 256;
        orucSampleBuffer<T> buffers[2];
        buffers[0].grow(block);
        buffers[1].grow(block);
        // Rounds up to whole blocks, so at least one always runs: 2 s at 44100 Hz would be 344.5
        // blocks and becomes 345.
        const int blocks = int(seconds * m.getSampleRate() / block) + 1;
        for (int b = 0; b < blocks; ++b) {
            // Refilled for every block because process() works in place and leaves its output in
            // the buffers.
            for (int i = 0; i < block; ++i) {
                buffers[0].samples()[i] = left;
                buffers[1].samples()[i] = right;
            }
            m.process(buffers, block, channels);
        }
        return buffers[0].samples()[block - 1];
    }
    static float reading(Module& m)
    {
        // Starts at a value that no caller expects, so a getter that answers true without writing
        // shows up.
        float db = 1.0f;
        EXPECT_TRUE(m.getParameterFloat(kGainReduction, &db));
        return db;
    }
    static float detectorHz(Module& m) { return float(m.gainComputer(0).m_detector.m_frequencyHz); }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(CompressorTest, oruPrecisions);

TYPED_TEST(CompressorTest, DefaultsGiveTheDocumentedCurveAndMakeUp)
{
    auto m = this->prepared();
    // T = e^(-48 / 8.656); the reference gain and make-up follow from the curve at 0.125.
    EXPECT_NEAR(double(m->gainComputer(0).m_threshold), 0.0039058, 1e-6);
    // At the reference level 0.125 the curve gives 0.097238, and the make-up is its inverse, 1 /
    // 0.097238 = 10.284. Together they bring a steady 0.125 back to 0.125.
    EXPECT_NEAR(double(m->gainComputer(0).getGain(0.125)), 0.097238, 1e-5);
    EXPECT_NEAR(double(m->makeUpGain()), 10.284, 1e-3);
    EXPECT_EQ(this->reading(*m), 0.0f);  // detector empty after prepare
}

TYPED_TEST(CompressorTest, SteadyReferenceLevelComesOutAtTheReferenceLevel)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    // Two seconds are twenty times the default detector time of 100 ms, enough for the level to
    // settle.
    const T out = this->runConstant(*m, T(0.125), 2.0);
    EXPECT_NEAR(double(out), 0.125, 1e-4);
    // 8.656 * ln(0.097238) = -20.17. The usual 20 * log10 would give -20.24, which the tolerance
    // rejects.
    EXPECT_NEAR(this->reading(*m), -20.17f, 0.01f);
    // The right side of a stereo signal never moves the reading.
    auto stereo = this->prepared();
    this->runConstant(*stereo, T(0), 0.5, 2, T(0.9));
    EXPECT_EQ(this->reading(*stereo), 0.0f);
}

TYPED_TEST(CompressorTest, AttackSetsTheDetectorCorner)
{
    auto m = this->prepared();
    EXPECT_FLOAT_EQ(this->detectorHz(*m), 10.0f);  // 100 ms default
    m->setParameterFloat(oruCode(oruStockId::AttackSpeedMs), 1.0f);
    // The corner is 1000 / milliseconds: 100 ms gives 10 Hz and 1 ms gives 1000 Hz.
    EXPECT_FLOAT_EQ(this->detectorHz(*m), 1000.0f);
    m->setParameterFloat(oruCode(oruStockId::Compression), 7.0f);
    m->setParameterFloat(oruCode(oruStockId::Threshold), -20.0f);
    EXPECT_FLOAT_EQ(this->detectorHz(*m), 1000.0f) << "compression and threshold keep the attack";
    for (float stored : {0.0f, -5.0f}) {  // only from a stored block
        m->unprepare();
        // Written past the setter, so it takes effect at the next prepare(). Zero and negative
        // times cannot be inverted and get 100 Hz, the corner of a 10 ms attack.
        m->block().settings.detectorTimeMs = stored;
        m->prepare();
        EXPECT_FLOAT_EQ(this->detectorHz(*m), 100.0f) << stored;
    }
}

TYPED_TEST(CompressorTest, CompressionKnobIsStoredTimesOneHundredAtLeastOne)
{
    auto m = this->prepared();
    // Knob 5 is stored as 500 and reads back as 5. Knob 0 would be stored as 0, is raised to 1 and
    // therefore reads back as 0.01.
    const struct { float knob, stored, read; } cases[] = {{0.0f, 1.0f, 0.01f}, {5.0f, 500.0f, 5.0f}, {10.0f, 1000.0f, 10.0f}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::Compression), c.knob));
        EXPECT_EQ(m->block().settings.compression.raw(), c.stored);
        float read = -1.0f;
        m->getParameterFloat(oruCode(oruStockId::Compression), &read);
        EXPECT_FLOAT_EQ(read, c.read);
    }
}

TYPED_TEST(CompressorTest, ZeroGainAtTheReferenceFallsBackToTheOutputGain)
{
    using T = typename TestFixture::T;
    // Compression 0 with the threshold at the lowest float (or far below any level) leaves the
    // curve at 0 above 0: no make-up can restore the reference level.
    for (float threshold : {-FLT_MAX, -1000.0f}) {
        auto m = this->prepared();
        m->unprepare();
        m->block().settings.thresholdDb = threshold;
        // The knob cannot store this, as its setter keeps compression at 1 or more; only a stored
        // block can.
        m->block().settings.compression = 0.0f;
        m->block().outputLevelDb = 6.0f;
        m->prepare();
        EXPECT_TRUE(std::isfinite(double(m->makeUpGain()))) << threshold;
        // The make-up is then the output level alone, with no division by the zero gain: e^(6 /
        // 8.656) is about 2.
        EXPECT_FLOAT_EQ(float(m->makeUpGain()), std::exp(6.0f / 8.656f)) << threshold;
        const T out = this->runConstant(*m, T(0.125), 0.2);
        EXPECT_TRUE(std::isfinite(double(out))) << threshold;
        float db = 0.0f;
        m->getParameterFloat(kGainReduction, &db);
        // Only NaN is ruled out; the logarithm of a zero gain may be minus infinity, which passes.
        EXPECT_FALSE(std::isnan(db));
    }
}

TYPED_TEST(CompressorTest, ThresholdAtZeroDbNeedsNoMakeUp)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::Threshold), 0.0f);
    // 0 dB is a threshold of 1, well above the reference level 0.125, so the curve leaves that
    // level alone and its inverse is 1.
    EXPECT_FLOAT_EQ(float(m->makeUpGain()), 1.0f);
    // The lowest float as a level makes the exponential underflow to exactly 0, so the output is
    // muted without a NaN.
    m->setParameterFloat(oruCode(oruStockId::OutputLevel113), -FLT_MAX);
    EXPECT_EQ(float(m->makeUpGain()), 0.0f);
}

TYPED_TEST(CompressorTest, ReadingBeforeTheFirstPrepareIsZero)
{
    this->engine.setStreamRate(44100.0f);
    // Built directly, because the fixture's prepared() would already have run prepare(). Reading
    // and setting must both work in this state.
    typename TestFixture::Module m(&this->engine);
    float db = 1.0f;
    EXPECT_TRUE(m.getParameterFloat(kGainReduction, &db));
    EXPECT_EQ(db, 0.0f);
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::OutputLevel113), 3.0f));  // stored only, no table yet
    EXPECT_EQ(m.block().outputLevelDb.raw(), 3.0f);
}

}  // namespace
