#include "reverb_2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruBlockRun.h"
#include "oruModuleRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

template <typename T, int n>
class Reverb2Probe : public reverb_2<T, n> {
public:
    using reverb_2<T, n>::reverb_2;
    using reverb_2<T, n>::m_block;
    using reverb_2<T, n>::m_channels;
    using reverb_2<T, n>::m_character;
    using reverb_2<T, n>::m_damping;
    using reverb_2<T, n>::m_preDelay;
    using reverb_2<T, n>::m_wet;
    using reverb_2<T, n>::m_wetNow;
};

template <typename P>
class Reverb2Test : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = Reverb2Probe<T, n>;

    void setRate(float rate) { engine.setStreamRate(rate / float(P::kRateFactor)); }
    std::unique_ptr<Module> prepared(float rate = 44100.0f)
    {
        setRate(rate);
        auto m = std::make_unique<Module>(&engine);
        m->prepare();
        return m;
    }
    // Runs `input` through `channels` channels (the same signal in each) in blocks of 256.
    static std::vector<T> run(Module& m, const std::vector<T>& input, int channels = 2, std::vector<T>* right = nullptr)
    {
        return oruRunModule<T, n>(m, input, channels, 256, right);
    }
    static std::vector<T> tone(size_t count)
    {
        std::vector<T> v(count);
        for (size_t i = 0; i < count; ++i)
            v[i] = T(0.5 * std::sin(0.043 * double(i)) + 0.2 * std::sin(0.31 * double(i)));
        return v;
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(Reverb2Test, Precisions);

TYPED_TEST(Reverb2Test, LengthSetsTheFeedbackOfEveryTap)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    struct Case {
        float lengthMs;
        double feedback;
    };
    // 0.999 x ln(1 + 1000 L / 3000) / ln(1001), held to 0.05..0.95.
    for (const Case c : {Case{0.0f, 0.05}, Case{600.0f, 0.76685}, Case{3000.0f, 0.95}, Case{1.0f, 0.05},
                         Case{2500.0f, 0.95}, Case{-100.0f, 0.05}}) {
        m->setParameterFloat(oruCode(oruStockId::ReverbLength), c.lengthMs);
        for (auto& channel : m->m_channels) {
            EXPECT_NEAR(double(channel.m_feedback), c.feedback, 5e-6) << c.lengthMs;
            for (auto& comb : channel.m_combs)
                EXPECT_EQ(comb->m_g, channel.m_feedback);
            for (auto& allpass : channel.m_allpasses)
                EXPECT_EQ(allpass->m_g2, channel.m_feedback * channel.m_feedback);
        }
    }
    (void)T(0);
}

TYPED_TEST(Reverb2Test, DampingCorner)
{
    auto m = this->prepared();
    for (auto [damping, hz] : {std::pair{0.0f, 10000.0}, std::pair{5.0f, 5250.0}, std::pair{10.0f, 500.0}}) {
        m->setParameterFloat(oruCode(oruStockId::Threshold1), damping);
        EXPECT_NEAR(double(m->m_damping.m_frequencyHz), hz, 1e-3) << damping;
    }
    // At 11025 Hz the corner is held at 0.49 x the rate.
    auto low = this->prepared(11025.0f);
    low->setParameterFloat(oruCode(oruStockId::Threshold1), 0.0f);
    EXPECT_NEAR(double(low->m_damping.m_frequencyHz), 0.49 * 11025, 1e-2);
}

TYPED_TEST(Reverb2Test, PreDelayLength)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    struct Case {
        float ms;
        int samples;
    };
    for (const Case c : {Case{70.0f, 3087}, Case{-70.0f, 3087}, Case{0.0f, 0}, Case{0.01f, 0}, Case{100.0f, 4410},
                         Case{1.0e30f, 44100}, Case{-3.0e38f, 44100}, Case{std::numeric_limits<float>::infinity(), 22},
                         Case{std::numeric_limits<float>::quiet_NaN(), 22}}) {
        EXPECT_TRUE(m->setParameterFloat(oruCode(oruStockId::Delay), c.ms));
        for (auto& line : m->m_preDelay)
            EXPECT_EQ(line.m_length, c.samples) << c.ms;
    }
    // 70 ms: an impulse arrives at the reverb channel 3087 samples late; a line of length 0
    // passes it at once.
    m->setParameterFloat(oruCode(oruStockId::Delay), 70.0f);
    auto& line = m->m_preDelay[0];
    int arrival = -1;
    for (int i = 0; i < 4000 && arrival < 0; ++i)
        if (line.process(i == 0 ? T(1) : T(0)) != T(0))
            arrival = i;
    EXPECT_EQ(arrival, 3087);
}

TYPED_TEST(Reverb2Test, AmountExtremesAndImpulseTiming)
{
    using T = typename TestFixture::T;
    const std::vector<T> input = TestFixture::tone(20000);
    auto dry = this->prepared();
    dry->setParameterFloat(oruCode(oruStockId::ReverbAmount), 0.0f);
    EXPECT_EQ(TestFixture::run(*dry, input), input);

    // Only the reverberated signal: nothing before the pre-delay (3087 samples) plus the
    // shortest comb of the channel (1116 on channel 0, 1136 on channel 1).
    auto wet = this->prepared();
    wet->setParameterFloat(oruCode(oruStockId::ReverbAmount), 100.0f);
    wet->setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
    std::vector<T> impulse(8000);
    impulse[0] = T(1);
    std::vector<T> right;
    const std::vector<T> left = TestFixture::run(*wet, impulse, 2, &right);
    auto first = [](const std::vector<T>& y) {
        for (size_t i = 0; i < y.size(); ++i)
            if (y[i] != T(0))
                return int(i);
        return -1;
    };
    EXPECT_EQ(first(left), 3087 + 1116);
    EXPECT_EQ(first(right), 3087 + 1136);
}

// A new length changes only the feedback: the taps keep their contents and delays, so the
// tail goes on.
TYPED_TEST(Reverb2Test, LengthChangeKeepsTheTail)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 100.0f);
    TestFixture::run(*m, TestFixture::tone(6000));
    auto& comb = *m->m_channels[1].m_combs[2];
    const std::vector<T> history(comb.m_output.get(), comb.m_output.get() + comb.m_size);
    const int delay = comb.delay();
    m->setParameterFloat(oruCode(oruStockId::ReverbLength), 2000.0f);
    EXPECT_EQ(comb.delay(), delay);
    EXPECT_EQ(std::vector<T>(comb.m_output.get(), comb.m_output.get() + comb.m_size), history);
    double energy = 0;
    for (T y : TestFixture::run(*m, std::vector<T>(4000)))
        energy += double(y) * double(y);
    EXPECT_GT(energy, 1e-3);
}

// Sets before the first preparation and after unpreparing reach no absent object; they are
// stored and the next preparation applies them at its own rate.
TYPED_TEST(Reverb2Test, SetsWhileUnpreparedAreStoredAndApplied)
{
    this->setRate(44100.0f);
    typename TestFixture::Module m(&this->engine);
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::ReverbLength), 3000.0f));
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::Depth), 8.0f));
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::Delay), 50.0f));
    EXPECT_FALSE(m.m_channels[0].m_modulator.m_configured);
    EXPECT_EQ(m.m_preDelay[0].m_buffer, nullptr);
    m.prepare();
    for (auto& channel : m.m_channels) {
        EXPECT_EQ(channel.m_modulator.m_length, 1102);
        EXPECT_NEAR(double(channel.m_modulator.m_depthFactor), 0.01875 * 8, 1e-6);
        EXPECT_NEAR(double(channel.m_feedback), 0.95, 1e-6);
    }
    EXPECT_EQ(m.m_preDelay[1].m_length, 2205);

    m.unprepare();
    EXPECT_EQ(m.m_preDelay[0].m_buffer, nullptr);
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::Delay), 20.0f));
    EXPECT_EQ(m.m_preDelay[0].m_buffer, nullptr);
    float stored = 0.0f;
    m.getParameterFloat(oruCode(oruStockId::Delay), &stored);
    EXPECT_EQ(stored, 20.0f);
    // A new rate reaches the modulation stages too.
    this->setRate(48000.0f);
    m.prepare();
    EXPECT_EQ(m.m_preDelay[0].m_length, 960);
    EXPECT_EQ(m.m_channels[1].m_modulator.m_length, 1200);
    EXPECT_EQ(m.m_channels[1].m_modulator.m_sampleRateHz, typename TestFixture::T(48000));
}

// Default depth 2 gives the stages 0.0375 of their sweep; a second preparation at the same
// rate keeps the stage's running state.
TYPED_TEST(Reverb2Test, ModulationDepth)
{
    auto m = this->prepared();
    for (auto& channel : m->m_channels) {
        EXPECT_NEAR(double(channel.m_modulator.m_depthFactor), 0.0375, 1e-7);
        EXPECT_NEAR(double(channel.m_modulator.m_rateHz), 1.2, 1e-6);
    }
    m->setParameterFloat(oruCode(oruStockId::Depth), 10.0f);
    EXPECT_NEAR(double(m->m_channels[0].m_modulator.m_depthFactor), 0.1875, 1e-6);
    TestFixture::run(*m, TestFixture::tone(3000));
    const auto phase = m->m_channels[0].m_modulator.m_phase[0];
    m->unprepare();
    m->prepare();
    EXPECT_EQ(m->m_channels[0].m_modulator.m_phase[0], phase);
}

// Two channels run their reverb channels' filter steps side by side; each channel must get what
// its own steps give it taken one after the other: pre-delay, the reverb channel's block, the
// character filters and the damping, the mix. Blocks of every length up to 513, amount gliding.
TYPED_TEST(Reverb2Test, StereoGivesEachChannelItsOwnSteps)
{
    using T = typename TestFixture::T;
    auto module = this->prepared(), twin = this->prepared();
    for (auto* m : {module.get(), twin.get()}) {
        m->setParameterFloat(oruCode(oruStockId::Delay), 2.0f);
        m->setParameterFloat(oruCode(oruStockId::ReverbLength), 2400.0f);
    }
    int blocks = 0;
    for (int length = 1; length <= 513; length += length < 70 ? 1 : 29, ++blocks) {
        if (blocks % 11 == 5) {
            const float amount = float(10 + 7 * (blocks % 12));
            module->setParameterFloat(oruCode(oruStockId::ReverbAmount), amount);
            twin->setParameterFloat(oruCode(oruStockId::ReverbAmount), amount);
        }
        orucSampleBuffer<T> buffers[2];
        std::vector<T> reference[2], y[2];
        for (int c = 0; c < 2; ++c) {
            reference[c] = oruTestNoise<T>(length, 2u * unsigned(blocks) + unsigned(c) + 700u);
            buffers[c].allocate(length);
            std::copy(reference[c].begin(), reference[c].end(), buffers[c].samples());
        }
        module->process(buffers, length, 2);
        for (int c = 0; c < 2; ++c) {
            y[c].resize(size_t(length));
            for (int i = 0; i < length; ++i) y[c][size_t(i)] = twin->m_preDelay[c].process(reference[c][size_t(i)]);
            twin->m_channels[c].processBlock(y[c].data(), length);
            for (auto* filter : {&twin->m_character[0], &twin->m_character[1], &twin->m_character[2], &twin->m_damping})
                filter->processBlock(y[c].data(), length, c);
            for (int i = 0; i < length; ++i) {
                const T wet = twin->m_wetNow.next(c);
                reference[c][size_t(i)] = reference[c][size_t(i)] * (T(1) - wet) + y[c][size_t(i)] * wet;
            }
        }
        twin->m_wetNow.endBlock(2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(buffers[c].samples()[i], reference[c][size_t(i)])
                    << "block " << blocks << " of " << length << ", channel " << c << ", sample " << i;
    }
}

// Blocks of every length 1..513 in random order, mono and stereo in turn, against the module's
// parts sample by sample: pre-delay, reverb channel, the character filters and the damping,
// the mix. Then again with one comb of each channel held to a delay shorter than, equal to or
// just past the module's runs or the pieces of a block whose comb outputs go first, where the
// block road may no longer take their comb outputs before their inputs.
TYPED_TEST(Reverb2Test, BlocksAgreeWithSampleBySample)
{
    using T = typename TestFixture::T;
    auto module = this->prepared(), twin = this->prepared();
    for (auto* m : {module.get(), twin.get()}) {
        m->setParameterFloat(oruCode(oruStockId::Delay), 3.0f);
        m->setParameterFloat(oruCode(oruStockId::ReverbLength), 2400.0f);
        m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 60.0f);
    }
    std::vector<int> lengths(513);
    std::iota(lengths.begin(), lengths.end(), 1);
    std::mt19937 random(742u);
    std::shuffle(lengths.begin(), lengths.end(), random);
    std::uniform_int_distribution<int> coin(0, 5);
    int block = 0;
    const auto blocks = [&](int count) {
        for (int b = 0; b < count; ++b, ++block) {
            const int length = lengths[size_t(block) % lengths.size()];
            const int channels = 1 + coin(random) % 2;
            if (coin(random) == 0) {
                const float amount = 20.0f + 10.0f * float(coin(random));
                module->setParameterFloat(oruCode(oruStockId::ReverbAmount), amount);
                twin->setParameterFloat(oruCode(oruStockId::ReverbAmount), amount);
            }
            orucSampleBuffer<T> buffers[2];
            std::vector<T> reference[2];
            for (int c = 0; c < 2; ++c) {
                reference[c] = oruTestNoise<T>(length, 2u * unsigned(block) + unsigned(c) + 900u);
                buffers[c].allocate(length);
                std::copy(reference[c].begin(), reference[c].end(), buffers[c].samples());
            }
            module->process(buffers, length, channels);
            for (int c = 0; c < channels; ++c)
                for (T& x : reference[c]) {
                    T y = twin->m_channels[c].process(twin->m_preDelay[c].process(x));
                    for (auto* f : {&twin->m_character[0], &twin->m_character[1], &twin->m_character[2], &twin->m_damping})
                        y = f->processSample(y, c);
                    const T wet = twin->m_wetNow.next(c);
                    x = x * (T(1) - wet) + y * wet;
                }
            twin->m_wetNow.endBlock(channels, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(buffers[c].samples()[i], reference[c][size_t(i)])
                        << "block " << block << " of " << length << ", " << channels << " channels, channel " << c
                        << ", sample " << i;
        }
    };
    blocks(int(lengths.size()));
    for (int delay : {1, 40, 63, 64, 65, 300, 511, 512, 513}) {
        for (auto* m : {module.get(), twin.get()})
            for (int c = 0; c < 2; ++c) m->m_channels[c].m_combs[2 + c]->setDelay(delay);
        ASSERT_EQ(module->m_channels[1].m_combs[3]->inputLag(), delay);
        blocks(40);
    }
}

TYPED_TEST(Reverb2Test, OneChannelRunsOnlyChannelZero)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    TestFixture::run(*m, TestFixture::tone(5000), 1);
    auto& line = m->m_preDelay[1];
    EXPECT_EQ(line.m_write, 0);
    EXPECT_EQ(m->m_channels[1].m_combs[0]->m_inWrite, 0);
    EXPECT_EQ(m->m_character[0].m_history[1].y1, T(0));
    EXPECT_NE(m->m_character[0].m_history[0].y1, T(0));
}

TYPED_TEST(Reverb2Test, TweakListAndFilterEditor)
{
    auto m = this->prepared();
    oruTweakRecorder dialog;
    m->describeComponents(&dialog);
    ASSERT_EQ(dialog.items.size(), 6u);
    const oruTweakKind filterKind = TestFixture::n == 0 ? oruTweakKind::GenfilterFloat : oruTweakKind::GenfilterDouble;
    struct Expected {
        oruTweakKind kind;
        const char* caption;
        int stage;
    };
    const Expected expected[6] = {{oruTweakKind::Image, "Allpass taps", 1}, {oruTweakKind::Image, "Comb taps", 1},
                                  {oruTweakKind::Image, "", 2},             {filterKind, "Character 1 control", 3},
                                  {filterKind, "Character 2 control", 3},  {filterKind, "Character 3 control", 3}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(dialog.items[size_t(i)].kind, expected[i].kind) << i;
        EXPECT_EQ(dialog.items[size_t(i)].caption, expected[i].caption) << i;
        EXPECT_EQ(dialog.items[size_t(i)].stage, expected[i].stage) << i;
    }
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dialog.items[size_t(3 + k)].settings, &m->m_block.character[k]);
        EXPECT_EQ(dialog.items[size_t(3 + k)].component, &m->m_character[k]);
    }
    EXPECT_EQ(dialog.imageNames(), (std::vector<std::string>{"tweak_taps.png", "tweak_taps.png", "tweak_arrow_right.png"}));
    oruFilterEditorRecorder editor;
    for (int index : {0, 1, 2, 3, -1})
        m->setupFilterEditor(&editor, index);
    ASSERT_EQ(editor.bindings.size(), 3u);  // other indices bind nothing
    for (int k = 0; k < 3; ++k) {
        const auto& b = editor.bindings[size_t(k)];
        EXPECT_EQ(b.settings, &m->m_block.character[k]);
        EXPECT_EQ(b.filter, &m->m_character[k]);
        EXPECT_EQ(b.doublePrecision, TestFixture::n == 1);
        EXPECT_EQ(b.count, 1);
        EXPECT_EQ(b.options, 0);
    }
}

// 192 kHz and 384 kHz: channel 1's spread passes the usual room of the taps; every tap delay
// stays inside its buffer and the output stays finite.
TYPED_TEST(Reverb2Test, HighRates)
{
    using T = typename TestFixture::T;
    for (float rate : {192000.0f, 384000.0f}) {
        auto m = this->prepared(rate);
        m->setParameterFloat(oruCode(oruStockId::Depth), 10.0f);
        m->setParameterFloat(oruCode(oruStockId::ReverbLength), 3000.0f);
        for (auto& channel : m->m_channels) {
            for (auto& tap : channel.m_combs)
                EXPECT_LE(tap->delay(), tap->m_size) << rate;
            for (auto& tap : channel.m_allpasses)
                EXPECT_LE(tap->delay(), tap->m_size) << rate;
        }
        for (T y : TestFixture::run(*m, TestFixture::tone(size_t(rate / 4))))
            ASSERT_TRUE(std::isfinite(y));
    }
}

}  // namespace

namespace {

// NaN input poisons the filters and the modulation stages' lines; the next preparation at the
// same rate, which keeps the stages' running state, still clears what is not finite.
TYPED_TEST(Reverb2Test, PreparationClearsNaNLeftInTheModulationStages)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    m->setParameterFloat(oruCode(oruStockId::ReverbAmount), 100.0f);
    TestFixture::run(*m, std::vector<T>(6000, std::numeric_limits<T>::quiet_NaN()));  // past the pre-delay
    m->unprepare();
    m->prepare();
    for (T y : TestFixture::run(*m, TestFixture::tone(8000)))
        ASSERT_TRUE(std::isfinite(y));
}

}  // namespace

namespace {

// Blocks of either channel count and the parameters that only retune (all but the pre-delay,
// which rebuilds its lines) allocate nothing.
TYPED_TEST(Reverb2Test, ProcessAndRetuningAllocateNothing)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(512);
    buffers[1].allocate(512);
    oruScopedAllocationCount count;
    for (int block = 0; block < 400; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffers[c].samples()[i] = T(std::sin(0.01 * (block * 512 + i) + c));
        m->process(buffers, 7 + block % 506, 1 + (block / 3) % 2);
        m->setParameterFloat(oruCode(oruStockId::ReverbLength), float(block * 7));
        m->setParameterFloat(oruCode(oruStockId::Depth), float(block % 11));
        m->setParameterFloat(oruCode(oruStockId::ReverbAmount), float(block % 100));
        m->setParameterFloat(oruCode(oruStockId::Threshold1), float(block % 11));
    }
    EXPECT_EQ(count.allocations(), 0);
}

}  // namespace
