#include "ped_screamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oruBlockRun.h"
#include "oruMessageScript.h"
#include "oruTestEngine.h"

namespace {

// The module's own ids, which the catalogue does not name.
constexpr int kToneAlias = oruCode(ped_screamer<float, 0>::kToneAlias);
constexpr int kGermanium = oruCode(ped_screamer<float, 0>::kGermaniumId);

// The module at 44100 Hz in both precisions (the double engine runs modules at four times the
// stream's rate, so its stream runs at a quarter of it).
template <typename P>
class PedScreamerTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = ped_screamer<T, n>;

    PedScreamerTest() { engine.setStreamRate(44100.0f / P::kRateFactor); }
    std::unique_ptr<Module> prepared()
    {
        auto m = std::make_unique<Module>(&engine);
        m->prepare();
        EXPECT_FLOAT_EQ(m->getSampleRate(), 44100.0f);
        return m;
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(PedScreamerTest, Precisions);

// The module with the parts of its road in view.
template <typename T, int n>
class ScreamerProbe : public ped_screamer<T, n> {
public:
    using ped_screamer<T, n>::ped_screamer;
    using ped_screamer<T, n>::m_inputHighPass;
    using ped_screamer<T, n>::m_clipLowPass;
    using ped_screamer<T, n>::m_toneShelf;
    using ped_screamer<T, n>::m_bassShelf;
    using ped_screamer<T, n>::m_midPeak;
    using ped_screamer<T, n>::m_inputGainNow;
    using ped_screamer<T, n>::m_outputGainNow;
    using ped_screamer<T, n>::m_wetGainNow;

    // One block of `channelCount` channels sample by sample through the parts, one channel
    // after the other: what the module's block must give.
    void stepByStep(T* const* channels, int count, int channelCount)
    {
        for (int c = 0; c < channelCount; ++c) {
            for (int i = 0; i < count; ++i) {
                const T x = channels[c][i];
                const T wet = m_wetGainNow.next(c);
                const T b = m_inputHighPass.processFirstOrder(m_inputGainNow.next(c) * x, c);
                const T e = x + this->diode().clip(b);
                const T t = m_toneShelf.processFirstOrder(m_clipLowPass.processFirstOrder(e, c), c);
                const T m = m_midPeak.processSample(m_bassShelf.processFirstOrder(t, c), c);
                channels[c][i] = (T(10) * (T(1) - wet) * x + wet * m) * m_outputGainNow.next(c);
            }
        }
        for (orucChannelSmoother<T>* glide : {&m_inputGainNow, &m_outputGainNow, &m_wetGainNow})
            glide->endBlock(channelCount, count);
    }
};

// The block's staggered parts against the road sample by sample: blocks of every length up to
// 513 (several runs), mono and stereo, gains standing and gliding.
TYPED_TEST(PedScreamerTest, StaggeredPartsGiveTheStepsSampleBySample)
{
    using T = typename TestFixture::T;
    using Probe = ScreamerProbe<T, TestFixture::n>;
    Probe module(&this->engine), twin(&this->engine);
    for (Probe* m : {&module, &twin}) {
        m->prepare();
        m->setParameterFloat(oruCode(oruStockId::DistpedalMix), 70.0f);
        m->setParameterFloat(oruCode(oruStockId::DistpedalTone), 3.0f);
    }
    int blocks = 0;
    for (int length = 1; length <= 513; length += length < 70 ? 1 : 31, ++blocks) {
        const int channelCount = 1 + (blocks / 3) % 2;
        if (blocks % 10 == 4) {
            // Every gain glides from here for a while.
            for (Probe* m : {&module, &twin}) {
                m->setParameterFloat(oruCode(oruStockId::DistpedalGain), float(blocks % 10));
                m->setParameterFloat(oruCode(oruStockId::DistpedalOutputVolume), float(blocks % 7) - 3.0f);
                m->setParameterFloat(oruCode(oruStockId::DistpedalMix), float(40 + blocks % 50));
            }
        }
        orucSampleBuffer<T> buffers[2];
        std::vector<T> reference[2];
        for (int c = 0; c < 2; ++c) {
            reference[c] = oruTestNoise<T>(length, 2u * unsigned(blocks) + unsigned(c) + 400u);
            buffers[c].allocate(length);
            std::copy(reference[c].begin(), reference[c].end(), buffers[c].samples());
        }
        module.process(buffers, length, channelCount);
        T* const expected[2] = {reference[0].data(), reference[1].data()};
        twin.stepByStep(expected, length, channelCount);
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(buffers[c].samples()[i], expected[c][i])
                    << "block " << blocks << " of " << length << ", channel " << c << ", sample " << i;
    }
}

TYPED_TEST(PedScreamerTest, DefaultGainsAndTheDryPath)
{
    auto m = this->prepared();
    EXPECT_NEAR(m->inputGain(), 30.0, 1e-5);
    EXPECT_NEAR(m->outputGain(), std::exp(-16.5 / 8.656), 1e-6);  // 0.148645
    EXPECT_NEAR(m->wetGain(), 1.0, 1e-7);
    // Mix 0: the dry path alone, ten times the output gain.
    m->setParameterFloat(oruCode(oruStockId::DistpedalMix), 0.0f);
    std::vector<typename TestFixture::T> in;
    for (int i = 0; i < 256; ++i) in.push_back(typename TestFixture::T(0.4 * std::sin(0.05 * i)));
    const auto out = oruRunBlock(*m, in);
    for (size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], 1.48645 * in[i], 2e-5) << i;
}

TYPED_TEST(PedScreamerTest, ToneTaperReachesTheShelf)
{
    // Knob -> shelf corner and gain, from the pot's taper (reference values computed by hand
    // from the taper's logarithm and the 11-point table).
    struct Case {
        float knob, hz, db;
    };
    const Case cases[] = {{0, 3200, -14},  {2.5f, 699.42f, -4.9963f}, {4, 360.61f, -2.7410f},
                          {5, 36, 0},      {7.5f, 699.42f, 4.9963f},  {10, 3200, 14}};
    auto m = this->prepared();
    for (const Case& c : cases) {
        m->setParameterFloat(oruCode(oruStockId::DistpedalTone), c.knob);
        EXPECT_NEAR(m->toneShelf().m_frequencyHz, c.hz, 0.02) << c.knob;
        EXPECT_NEAR(m->toneShelf().m_bandGainDb, c.db, 2e-3) << c.knob;
        EXPECT_EQ(m->toneShelf().m_type, 3);
        float back = -1;
        ASSERT_TRUE(m->getParameterFloat(kToneAlias, &back));
        EXPECT_FLOAT_EQ(back, c.knob);
    }
}

TYPED_TEST(PedScreamerTest, BassAndMidControlsSpanEightDb)
{
    auto m = this->prepared();
    for (auto [knob, db] : {std::pair{0.0f, -8.0f}, {5.0f, 0.0f}, {10.0f, 8.0f}}) {
        m->setParameterFloat(oruCode(oruStockId::DistpedalBass), knob);
        m->setParameterFloat(oruCode(oruStockId::DistpedalMid), knob);
        float bass = 0, mid = 0;
        m->getParameterFloat(oruCode(oruStockId::Db1), &bass);
        m->getParameterFloat(oruCode(oruStockId::Db2), &mid);
        EXPECT_NEAR(bass, db, 1e-5);
        EXPECT_NEAR(mid, db, 1e-5);
        EXPECT_NEAR(m->bassShelf().m_bandGainDb, db, 1e-5);
        EXPECT_NEAR(m->midPeak().m_bandGainDb, db, 1e-5);
    }
    m->setParameterFloat(oruCode(oruStockId::Db1), -24.0f);
    float v = 0;
    m->getParameterFloat(oruCode(oruStockId::Db1), &v);
    EXPECT_FLOAT_EQ(v, -24.0f);
    m->getParameterFloat(oruCode(oruStockId::DistpedalBass), &v);
    EXPECT_FLOAT_EQ(v, -10.0f);
}

TYPED_TEST(PedScreamerTest, GainTenLowersTheOutputByTwoAndAHalfDb)
{
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::DistpedalGain), 0.0f);
    const double atZero = m->outputGain();
    m->setParameterFloat(oruCode(oruStockId::DistpedalGain), 10.0f);
    EXPECT_NEAR(m->inputGain(), 110.0, 1e-4);
    EXPECT_NEAR(m->outputGain() / atZero, std::exp(-2.5 / 8.656), 1e-6);
}

TYPED_TEST(PedScreamerTest, GermaniumSwitchRebuildsTheDiode)
{
    auto m = this->prepared();
    EXPECT_NEAR(m->diode().knee, 0.48, 1e-6);
    EXPECT_NEAR(m->diode().clip(0.3), 0.3, 1e-4);  // below the silicon knee: straight
    ASSERT_TRUE(m->setParameterBool(kGermanium, true));
    EXPECT_NEAR(m->diode().knee, 0.07, 1e-6);
    // Germanium clips that level: 0.07 + ln(1 + 25 * 0.23) / 25, softened by the table's mean.
    EXPECT_NEAR(m->diode().clip(0.3), 0.07 + std::log(1 + 25 * 0.23) / 25, 2e-3);
    EXPECT_EQ(m->preset().germanium.raw(), kOruSwitchOn);
    bool on = false;
    m->getParameterBool(kGermanium, &on);
    EXPECT_TRUE(on);
    // Only the switch argument counts: a float set turns it off.
    m->setParameterFloat(kGermanium, 60.0f);
    EXPECT_NEAR(m->diode().knee, 0.48, 1e-6);
    EXPECT_EQ(m->preset().germanium.raw(), 0);
}

TYPED_TEST(PedScreamerTest, StoredNaNGainIsUsedAsOneHalf)
{
    auto m = std::make_unique<typename TestFixture::Module>(&this->engine);
    m->preset().gain = std::nanf("");
    m->prepare();
    EXPECT_NEAR(m->inputGain(), 15.0, 1e-5);
    EXPECT_FLOAT_EQ(m->preset().gain.raw(), 0.5f);
}

// Each guard word: its own row and one error box, posted to the GUI thread (never shown while
// the destroying thread, which may hold the chain lock, waits), from the GUI thread or another.
TYPED_TEST(PedScreamerTest, CorruptGuardWordIsLoggedAndPostedNotShown)
{
    using Module = typename TestFixture::Module;
    struct Corrupting : Module {
        using Module::Module;
        void corrupt(int word)
        {
            uint32_t* words[4] = {&this->m_guardCore, &this->m_guardBefore, &this->m_guardAfter, &this->m_guardEnd};
            *words[word] = 0x12345678u;
        }
    };
    for (bool guiThread : {true, false}) {
        for (int word = 0; word < 4; ++word) {
            oruMessageScript boxes;
            boxes.guiThread = guiThread;
            oruLogCapture capture;
            auto m = std::make_unique<Corrupting>(&this->engine);
            m->corrupt(word);
            if (guiThread)
                m.reset();
            else
                std::thread([&] { m.reset(); }).join();
            EXPECT_EQ(oruRowMessages(capture, ORU_LOG_BUG),
                      std::vector<std::string>({"Module ped_screamer => pCheckGuardBytes0" + std::to_string(word) +
                                                " != ORU_GUARD_BYTES => 0x12345678"}));
            EXPECT_TRUE(boxes.shown.empty());
            ASSERT_EQ(boxes.posted.size(), 1u);
            boxes.runPosted();
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, "Error - Please contact Tavrel\nthat the following error has occured:\n"
                                           "When ctor, \"ped_screamer\" has corrupt guard bytes");
        }
    }
    // Intact words: nothing logged, nothing posted.
    oruMessageScript boxes;
    oruLogCapture capture;
    std::make_unique<Module>(&this->engine).reset();
    EXPECT_TRUE(oruRowMessages(capture, ORU_LOG_BUG).empty());
    EXPECT_TRUE(boxes.posted.empty());
}

}  // namespace
