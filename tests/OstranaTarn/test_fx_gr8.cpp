#include "fx_gr8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "oruPreparedModule.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

template <typename P>
class FxGr8Test : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = fx_gr8<T, n>;

    std::unique_ptr<Module> prepared(float streamRate = 44100.0f) { return oruPreparedModule<Module>(engine, streamRate); }
    // Impulse response of channel 0 (long enough for every band to have died away).
    static std::vector<double> impulseResponse(Module& m, int length = 1 << 16)
    {
        orucSampleBuffer<T> buffers[2];
        buffers[0].grow(length);
        buffers[1].grow(length);
        for (int i = 0; i < length; ++i) buffers[0].samples()[i] = buffers[1].samples()[i] = T(i == 0);
        m.process(buffers, length, 2);
        return std::vector<double>(buffers[0].samples(), buffers[0].samples() + length);
    }
    // Magnitude in standard dB at `hz`, with the filters' own angular frequency 6.283 f / fs.
    static double responseDb(const std::vector<double>& h, double hz, double rate)
    {
        const double w = 6.283 * hz / rate;
        std::complex<double> sum = 0.0;
        for (size_t k = 0; k < h.size(); ++k) sum += h[k] * std::polar(1.0, -w * double(k));
        return 20.0 * std::log10(std::abs(sum));
    }
    static double dcDb(const std::vector<double>& h)
    {
        double sum = 0.0;
        for (double v : h) sum += v;
        return 20.0 * std::log10(std::fabs(sum));
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(FxGr8Test, oruPrecisions);

// One band's dB through the float setter, the gain it must give and where it is measured.
struct BandCase {
    int id;
    float db;
    double hz;          // 0: at DC
    double expectedDb;  // the scaled gain
};

TYPED_TEST(FxGr8Test, BandGainIsScaledByItsRowAndReadsBackAsSet)
{
    const BandCase cases[] = {
        {12, 6.0f, 0.0, 6.0},      // band 1, low shelf, boost scale 1
        {16, 6.0f, 250.0, 3.0},    // band 2, boost scale 0.5
        {16, -6.0f, 250.0, -3.0},  // band 2, cut scale 0.5
        {90, -6.0f, 1400.0, -9.0}, // band 6, cut scale 1.5
        {90, 6.0f, 1400.0, 1.8},   // band 6, boost scale 0.3
    };
    for (const BandCase& c : cases) {
        auto m = this->prepared();
        ASSERT_TRUE(m->setParameterFloat(c.id, c.db));
        float readBack = 0.0f;
        ASSERT_TRUE(m->getParameterFloat(c.id, &readBack));
        EXPECT_EQ(readBack, c.db) << "id " << c.id;
        const std::vector<double> h = this->impulseResponse(*m);
        const double rate = m->getSampleRate();
        const double got = c.hz == 0.0 ? this->dcDb(h) : this->responseDb(h, c.hz, rate);
        EXPECT_NEAR(got, c.expectedDb, 0.01) << "id " << c.id << " set to " << c.db;
    }
}

TYPED_TEST(FxGr8Test, DbThroughTheIntSetterIsZero)
{
    auto m = this->prepared();
    ASSERT_TRUE(m->setParameterFloat(oruCode(oruStockId::Db2), 6.0f));
    ASSERT_TRUE(m->setParameterInt(oruCode(oruStockId::Db2), 6));
    float readBack = 1.0f;
    m->getParameterFloat(oruCode(oruStockId::Db2), &readBack);
    EXPECT_EQ(readBack, 0.0f);
    const std::vector<double> h = this->impulseResponse(*m);
    EXPECT_NEAR(this->responseDb(h, 250.0, m->getSampleRate()), 0.0, 0.01);
}

TYPED_TEST(FxGr8Test, DefaultsAreFlatAtTheLowestAndAHighRate)
{
    for (float rate : {44100.0f, 176400.0f}) {
        auto m = this->prepared(rate);
        const std::vector<double> h = this->impulseResponse(*m);
        EXPECT_NEAR(this->dcDb(h), 0.0, 0.01) << rate;
        for (double hz : {40.0, 115.0, 250.0, 700.0, 1400.0, 2800.0, 6200.0, 15000.0})
            EXPECT_NEAR(this->responseDb(h, hz, m->getSampleRate()), 0.0, 0.01) << hz << " Hz at " << rate;
    }
}

TYPED_TEST(FxGr8Test, StoredLowPassBandIsRealisedAtTheNextPrepare)
{
    auto m = this->prepared();
    m->block().bands[2].type = 4;  // band 3 at 500 Hz, Q 0.7
    const double rate = m->getSampleRate();
    EXPECT_NEAR(this->responseDb(this->impulseResponse(*m), 5000.0, rate), 0.0, 0.01);  // not before
    m->unprepare();
    m->prepare();
    const std::vector<double> h = this->impulseResponse(*m);
    EXPECT_NEAR(this->dcDb(h), 0.0, 0.01);
    // Second-order low-pass with Q 0.7: -3 dB near its corner, -40 dB a decade above.
    EXPECT_NEAR(this->responseDb(h, 500.0, rate), 20.0 * std::log10(0.7), 0.05);
    EXPECT_LT(this->responseDb(h, 5000.0, rate), -38.0);
}

TYPED_TEST(FxGr8Test, ResponseProbeBindsOneBandWithTheControllerFlags)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    oruFilterEditorRecorder editor;
    m->setupFilterEditor(&editor, 5);
    ASSERT_EQ(editor.bindings.size(), 1u);
    EXPECT_EQ(editor.bindings[0].settings, &m->block().bands[5]);
    EXPECT_EQ(editor.bindings[0].filter, &m->filter(5));
    EXPECT_EQ(editor.bindings[0].doublePrecision, sizeof(T) == sizeof(double));
    EXPECT_EQ(editor.bindings[0].count, 1);
    EXPECT_EQ(editor.bindings[0].options, 0x20002);
    m->setupFilterEditor(&editor, 8);
    m->setupFilterEditor(&editor, -1);
    EXPECT_EQ(editor.bindings.size(), 1u);
}

// Every band moved at once while the module sounds: the bands glide (half way through the glide
// no band stands at either end), the output is the same however the blocks split the glide,
// and once the glide is over every band's design is the one a module given the values at rest
// holds, to the bit.
TYPED_TEST(FxGr8Test, EveryBandMovedWhileSoundingGlidesToTheValuesOwnDesign)
{
    using T = typename TestFixture::T;
    const float values[8] = {9.0f, -6.0f, 12.0f, -24.0f, 3.0f, -9.0f, 24.0f, -12.0f};
    auto still = this->prepared();
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(still->setParameterFloat(oruCode(fx_gr8<T, TestFixture::n>::kParameters[k].id), values[k]));
    std::vector<std::vector<T>> outputs;
    for (const int block : {64, 1, 7, 500}) {
        SCOPED_TRACE(block);
        auto m = this->prepared();
        const int rate = int(m->getSampleRate());
        const int total = rate / 50;  // 20 ms: twice the glide
        orucSampleBuffer<T> buffers[2];
        buffers[0].grow(block);
        buffers[1].grow(block);
        std::vector<T> out;
        int played = 0;
        auto play = [&](int frames) {
            for (int end = played + frames; played < end;) {
                const int count = std::min(block, end - played);
                for (int i = 0; i < count; ++i)
                    buffers[0].samples()[i] = buffers[1].samples()[i] = T(0.3 * std::sin(0.05 * double(played + i)));
                m->process(buffers, count, 2);
                out.insert(out.end(), buffers[0].samples(), buffers[0].samples() + count);
                played += count;
            }
        };
        const auto flat = this->prepared();
        play(64);  // sounding: a new value glides
        for (int k = 0; k < 8; ++k) ASSERT_TRUE(m->setParameterFloat(oruCode(fx_gr8<T, TestFixture::n>::kParameters[k].id), values[k]));
        play(rate / 200);  // half the glide
        for (int k = 0; k < 8; ++k) {
            EXPECT_NE(m->filter(k).m_B0, flat->filter(k).m_B0) << "band " << k << " did not move";
            EXPECT_NE(m->filter(k).m_B0, still->filter(k).m_B0) << "band " << k << " jumped";
        }
        play(total - played);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            const orucGenfilter<T, TestFixture::n>& got = m->filter(k);
            const orucGenfilter<T, TestFixture::n>& want = still->filter(k);
            EXPECT_EQ(got.m_B0, want.m_B0);
            EXPECT_EQ(got.m_B1, want.m_B1);
            EXPECT_EQ(got.m_B2, want.m_B2);
            EXPECT_EQ(got.m_A1, want.m_A1);
            EXPECT_EQ(got.m_A2, want.m_A2);
        }
        for (T x : out) ASSERT_TRUE(std::isfinite(double(x)));
        outputs.push_back(out);
    }
    for (size_t k = 1; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], outputs[0]) << "split " << k;
}

TYPED_TEST(FxGr8Test, MonoTouchesOnlyTheFirstChannel)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::Db2), 12.0f);
    orucSampleBuffer<T> buffers[2];
    buffers[0].grow(64);
    buffers[1].grow(64);
    for (int i = 0; i < 64; ++i) buffers[0].samples()[i] = buffers[1].samples()[i] = T(0.25);
    m->process(buffers, 64, 1);
    EXPECT_NE(buffers[0].samples()[10], T(0.25));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buffers[1].samples()[i], T(0.25));
    EXPECT_EQ(m->filter(1).m_history[1].x1, T(0));
}

}  // namespace
