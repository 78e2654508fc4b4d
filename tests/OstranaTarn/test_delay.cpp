#include "delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruBlockRun.h"
#include "oruFakeEditorServices.h"
#include "oruModuleRun.h"
#include "oruTestEngine.h"
#include "oruTweakRecorder.h"

namespace {

// A delay type with its state in view.
template <class Base>
class DelayProbe : public Base {
public:
    using Base::Base;
    using Base::m_echo;
    using Base::m_feedbackGain;
    using Base::m_levels;
    using Base::m_lines;
    using Base::m_taps;
    using Base::m_wet;
    using Base::m_dry;
    using Base::m_block;
    using Base::m_firstFilter;
    using Base::m_secondFilter;
    using Base::m_levelNow;
    using Base::m_wetNow;
    using Base::m_feedbackSample;
    // Samples line j holds back (a full line reads what it wrote one length ago).
    int lineDelay(int j) const
    {
        const auto& line = m_lines[j];
        const int d = (line.m_write - line.m_read + line.m_length) % line.m_length;
        return d == 0 ? line.m_length : d;
    }
};

// The injected tap-tempo clock.
int64_t g_nowMs = 0;
int64_t fakeClock() { return g_nowMs; }

template <typename P>
class DelayTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Delay2 = DelayProbe<delay2<T, n>>;
    using Delay4 = DelayProbe<delay<T, n>>;

    // Every case runs the module at `rate` whatever the precision's rate factor.
    void setRate(float rate) { engine.setStreamRate(rate / float(P::kRateFactor)); }
    template <class M = Delay2>
    std::unique_ptr<M> prepared(float rate = 44100.0f)
    {
        setRate(rate);
        auto m = std::make_unique<M>(&engine);
        m->prepare();
        return m;
    }
    // Runs `input` through `channels` channels (the same signal in each) in blocks of 512.
    template <class M>
    static std::vector<T> run(M& m, const std::vector<T>& input, int channels = 1, std::vector<T>* right = nullptr)
    {
        return oruRunModule<T, n>(m, input, channels, 512, right);
    }
    // Indices where an echo starts: a sample far above everything in the 200 before it (the
    // tails of earlier echoes have died down by then).
    static std::vector<int> arrivals(const std::vector<T>& y)
    {
        std::vector<int> found;
        for (int i = 0; i < int(y.size()); ++i) {
            double before = 0;
            for (int k = std::max(0, i - 200); k < i; ++k)
                before = std::max(before, std::fabs(double(y[size_t(k)])));
            const double now = std::fabs(double(y[size_t(i)]));
            if (now > 1e-12 && now > 1e6 * before)
                found.push_back(i);
        }
        return found;
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(DelayTest, Precisions);

TYPED_TEST(DelayTest, TypesTapsAndDefaults)
{
    using T = typename TestFixture::T;
    auto two = this->prepared();
    auto four = this->template prepared<typename TestFixture::Delay4>();
    EXPECT_STREQ(two->getTypeName(), "delay2");
    EXPECT_STREQ(four->getTypeName(), "delay");
    EXPECT_EQ(two->getTapCount(), 2);
    EXPECT_EQ(four->getTapCount(), 4);
    EXPECT_EQ(two->m_taps, 2);
    EXPECT_EQ(four->m_taps, 4);
    // Default delay2 at 44100 Hz: 300 ms on every used line, feedback 0.3, mix 25 %.
    for (int j : {0, 1, 4, 5})
        EXPECT_EQ(two->lineDelay(j), 13230) << j;
    EXPECT_EQ(two->m_lines[2].m_length, 0);  // unused lines get no storage
    EXPECT_EQ(two->m_feedbackGain, T(0.3f));
    EXPECT_NEAR(double(two->m_wet), 0.25, 1e-7);
    EXPECT_NEAR(double(two->m_dry), 0.75, 1e-7);
    const float levels[5] = {1.0f, 0.25f, 0.0625f, 0.015625f, 0.00390625f};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(four->m_block.tapLevel[k].get(), levels[k]) << k;
        EXPECT_EQ(four->m_block.firstFilter[k].frequencyHz.get(), 16000.0f / float(1 << k)) << k;
        EXPECT_FLOAT_EQ(four->m_block.secondFilter[k].frequencyHz.get(), 40.0f * std::pow(1.5f, float(k))) << k;
        EXPECT_EQ(four->m_block.firstFilter[k].type.get(), 4);
        EXPECT_EQ(four->m_block.secondFilter[k].type.get(), 5);
    }
    // Echo stages: LFO at N x 0.071 + 1.2 Hz, 25 ms lines.
    EXPECT_FLOAT_EQ(float(two->m_echo[0].m_rateHz), 1.342f);
    EXPECT_FLOAT_EQ(float(four->m_echo[3].m_rateHz), 1.484f);
    EXPECT_EQ(two->m_echo[1].m_length, 1102);
}

// An impulse with the direct tap off and depth 0 echoes on every tap k at k x S, and the
// feedback tap re-enters one sample later, so the pattern repeats every N x S + 1 samples.
TYPED_TEST(DelayTest, ImpulseEchoesAndRecirculates)
{
    using T = typename TestFixture::T;
    struct Case {
        bool fourTaps;
        std::vector<int> expected;
    };
    const int S = 13230;
    for (const Case& c : {Case{false, {S, 2 * S, 3 * S + 1, 4 * S + 1, 5 * S + 2}},
                          Case{true, {S, 2 * S, 3 * S, 4 * S, 4 * S + 1 + S}}}) {
        std::vector<T> y;
        const std::vector<T> impulse = [] {
            std::vector<T> v(size_t(5 * 13230 + 3000));
            v[0] = T(1);
            return v;
        }();
        auto setUp = [](auto& m) {
            m.setParameterFloat(oruCode(oruStockId::DirectTap), 0.0f);  // direct tap off
            m.setParameterFloat(oruCode(oruStockId::DryWetMix), 100.0f);
            m.setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
        };
        if (c.fourTaps) {
            auto m = this->template prepared<typename TestFixture::Delay4>();
            setUp(*m);
            y = TestFixture::run(*m, impulse);
        } else {
            auto m = this->prepared();
            setUp(*m);
            y = TestFixture::run(*m, impulse);
        }
        EXPECT_EQ(TestFixture::arrivals(y), c.expected) << (c.fourTaps ? "delay" : "delay2");
    }
}

TYPED_TEST(DelayTest, DelayTimeIsHeldToOneSampleAndOneLine)
{
    auto m = this->prepared();
    struct Case {
        float ms;
        int samples;
    };
    for (const Case c : {Case{300.0f, 13230}, Case{1000.0f, 44100}, Case{5000.0f, 44100}, Case{1.0e30f, 44100},
                         Case{std::numeric_limits<float>::infinity(), 22}, Case{0.0f, 1}, Case{-50.0f, 1},
                         Case{0.02f, 1}, Case{std::numeric_limits<float>::quiet_NaN(), 22}}) {
        m->setParameterFloat(oruCode(oruStockId::Delay190), c.ms);
        for (int j : {0, 1, 4, 5})
            EXPECT_EQ(m->lineDelay(j), c.samples) << c.ms << " line " << j;
    }
    // The raw value is stored; the reading is cleaned.
    float readBack = 0.0f;
    m->getParameterFloat(oruCode(oruStockId::Delay190), &readBack);
    EXPECT_EQ(readBack, 0.5f);
    EXPECT_TRUE(std::isnan(m->m_block.delayMs.raw()));
}

TYPED_TEST(DelayTest, TapLevelsOnlyForTheTypesTaps)
{
    using T = typename TestFixture::T;
    auto two = this->prepared();
    auto four = this->template prepared<typename TestFixture::Delay4>();
    const delay_preset before = two->m_block;
    for (int id : {193, 194, 195, 196}) {
        float v = -1.0f;
        EXPECT_FALSE(two->setParameterFloat(id, 7.0f)) << id;
        EXPECT_FALSE(two->getParameterFloat(id, &v)) << id;
        EXPECT_EQ(v, -1.0f);
    }
    EXPECT_EQ(std::memcmp(&before, &two->m_block, sizeof before), 0);
    EXPECT_EQ(two->m_block.tapLevel[2].get(), 0.0625f);  // the feedback tap keeps its stored level

    for (int id : {191, 192, 193, 194}) {
        const int tap = id - 191;
        EXPECT_TRUE(four->setParameterFloat(id, 4.0f)) << id;
        EXPECT_EQ(four->m_block.tapLevel[tap].raw(), 4.0f * 0.1f);
        EXPECT_EQ(four->m_levels[tap], T(4.0f * 0.1f));
        float v = 0.0f;
        EXPECT_TRUE(four->getParameterFloat(id, &v));
        EXPECT_FLOAT_EQ(v, 4.0f);
    }
    bool pressed = false;
    EXPECT_TRUE(two->getParameterBool(oruCode(oruStockId::TapTempo), &pressed));
    EXPECT_TRUE(pressed);
}

// The preparation configures the echo stages with 0.03 x depth; the depth parameter later
// passes half the value, so the same depth gives half the sweep.
TYPED_TEST(DelayTest, DepthAtPreparationAndThroughTheParameter)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(double(m->m_echo[k].m_depth), 0.045, 1e-7);
    m->setParameterFloat(oruCode(oruStockId::Depth), 1.5f);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(double(m->m_echo[k].m_depth), 0.0225, 1e-7);
        EXPECT_NEAR(double(m->m_echo[k].m_depthFactor), 2 * 0.0225 / (0.5 * 1.342 + 1), 1e-6);
    }
    EXPECT_EQ(m->m_echo[2].m_configured, false);  // delay2 leaves stages 2 and 3 alone
    (void)T(0);
}

TYPED_TEST(DelayTest, TapTempoAveragesShortIntervalsOnAMonotonicClock)
{
    auto m = this->prepared();
    m->setTapClock(&fakeClock);
    struct Step {
        int64_t advanceMs;
        float expectedMs;
    };
    g_nowMs = 5'000'000;
    // First tap: time only. 400 ms: mean of 300 and 400. Again 400 ms: 375. A second or more,
    // or a clock that went back, change nothing but restart the count.
    for (const Step s : {Step{0, 300.0f}, Step{400, 350.0f}, Step{400, 375.0f}, Step{1000, 375.0f},
                         Step{-500, 375.0f}, Step{0, 375.0f}, Step{200, 287.5f}, Step{999, 643.25f}}) {
        g_nowMs += s.advanceMs;
        EXPECT_TRUE(m->setParameterBool(oruCode(oruStockId::TapTempo), true));
        float ms = 0.0f;
        m->getParameterFloat(oruCode(oruStockId::Delay190), &ms);
        EXPECT_FLOAT_EQ(ms, s.expectedMs) << "after +" << s.advanceMs;
    }
    EXPECT_EQ(m->lineDelay(0), int(643.25f * 44100.0f / 1000.0f));
    // A new preparation forgets the previous tap.
    m->unprepare();
    m->prepare();
    g_nowMs += 300;
    m->setParameterBool(oruCode(oruStockId::TapTempo), true);
    float ms = 0.0f;
    m->getParameterFloat(oruCode(oruStockId::Delay190), &ms);
    EXPECT_FLOAT_EQ(ms, 643.25f);
}

// A tap from a host or audio thread only posts the panel's refresh to the GUI thread.
TYPED_TEST(DelayTest, TapTempoOnlyPostsThePanelRefresh)
{
    oruFakeEditorServices services;
    oruModulePanel* const panel = oruFakeEditorServices::fakePanel(3);
    services.panelFor = [panel](const oruFakeEditorServices::PanelRequest&) { return panel; };
    auto m = this->prepared();
    m->setTapClock(&fakeClock);
    const int position[2] = {0, 0};
    ASSERT_EQ(m->getGUI(nullptr, position), panel);
    services.reflected.clear();
    g_nowMs = 1'000;
    std::thread host([&] {
        m->setParameterBool(oruCode(oruStockId::TapTempo), true);
        g_nowMs += 250;
        m->setParameterBool(oruCode(oruStockId::TapTempo), true);
    });
    host.join();
    EXPECT_EQ(services.reflected, std::vector<oruModulePanel*>{panel});
    float ms = 0.0f;
    m->getParameterFloat(oruCode(oruStockId::Delay190), &ms);
    EXPECT_FLOAT_EQ(ms, 275.0f);
    m->destroyGUI();
}

// Sets before the first preparation (no tap count, lines without length) only store; the
// preparation applies them.
TYPED_TEST(DelayTest, SetsBeforePreparationAreStoredAndApplied)
{
    using T = typename TestFixture::T;
    this->setRate(44100.0f);
    typename TestFixture::Delay2 m(&this->engine);
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::Delay190), 500.0f));
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::Depth), 4.0f));
    EXPECT_TRUE(m.setParameterFloat(oruCode(oruStockId::DirectTap), 5.0f));
    EXPECT_TRUE(m.setParameterBool(oruCode(oruStockId::TapTempo), true));
    EXPECT_EQ(m.m_block.delayMs.get(), 500.0f);
    m.prepare();
    EXPECT_EQ(m.lineDelay(0), 22050);
    EXPECT_EQ(m.lineDelay(5), 22050);
    EXPECT_NEAR(double(m.m_echo[0].m_depth), 0.12, 1e-7);
    EXPECT_EQ(m.m_levels[0], T(0.5f));
}

// A mono to stereo change restarts every used echo stage: buffers cleared, channel 1's LFO
// width x 128 table steps ahead (depth 1.5: width 0.75); the lines keep what they hold.
TYPED_TEST(DelayTest, StereoRestart)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    std::vector<T> noise(3000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = T(std::sin(0.37 * double(i)));
    TestFixture::run(*m, noise, 1);
    EXPECT_EQ(m->m_echo[0].m_restartTag, 1);
    EXPECT_NE(m->m_lines[0].m_buffer[100], T(0));
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(1);
    buffers[1].allocate(1);
    buffers[0].samples()[0] = buffers[1].samples()[0] = T(0);
    m->process(buffers, 1, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(m->m_echo[k].m_restartTag, 2);
        EXPECT_NEAR(double(m->m_echo[k].m_phase[1] - m->m_echo[k].m_phase[0]), 96.0, 1e-4);
        EXPECT_EQ(m->m_echo[k].m_write[0], 1);
    }
    EXPECT_NE(m->m_lines[0].m_buffer[100], T(0));
    // Depth 0: both LFOs in step after the next restarts.
    m->setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
    m->process(buffers, 1, 1);
    m->process(buffers, 1, 2);
    EXPECT_EQ(m->m_echo[0].m_phase[1], m->m_echo[0].m_phase[0]);
}

// The per-sample road of one block through a delay's parts, one tap after the other: line,
// echo stage, feedback, level, then the tap's two filters in turn; the module's block must give
// exactly these values.
template <class M, typename T>
void stepTapByTap(M& m, T* const* channels, int count, int channelCount)
{
    const int taps = m.m_taps;
    for (int k = 0; k < taps; ++k) {
        if (m.m_echo[k].m_restartTag != channelCount) {
            m.m_echo[k].restart(std::clamp(T(m.m_block.depth.get() * 0.5f), T(0), T(1)));
            m.m_echo[k].m_restartTag = channelCount;
        }
    }
    for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < count; ++i) {
            const T x = channels[c][i];
            T t[5];
            t[0] = x + m.m_feedbackSample[c];
            for (int j = 0; j < taps; ++j) t[j + 1] = m.m_lines[c * 4 + j].process(j == 0 ? t[0] : t[j]);
            for (int k = 0; k < taps; ++k) t[k + 1] = m.m_echo[k].process(t[k + 1], c);
            t[taps] = oruFlushDenormal(t[taps] * m.m_feedbackGain);
            m.m_feedbackSample[c] = t[taps];
            T sum = T(0);
            for (int j = 0; j <= taps; ++j)
                sum += m.m_secondFilter[j].processSample(
                    m.m_firstFilter[j].processSample(t[j] * m.m_levelNow[j].next(c), c), c);
            const T wet = m.m_wetNow.next(c);
            channels[c][i] = x * (T(1) - wet) + sum * wet;
        }
    }
    m.m_wetNow.endBlock(channelCount, count);
    for (int j = 0; j <= taps; ++j) m.m_levelNow[j].endBlock(channelCount, count);
}

// One block of noise (its seeds from `block`) through the module and, sample by sample, through
// its twin: a failure names the first sample where the two differ.
template <typename T, class M>
::testing::AssertionResult blockMatchesSteps(M& module, M& twin, int length, int channelCount, int block)
{
    std::vector<T> refLeft = oruTestNoise<T>(length, 2u * unsigned(block) + 1u);
    std::vector<T> refRight = oruTestNoise<T>(length, 2u * unsigned(block) + 2u);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(length);
    buffers[1].allocate(length);
    std::copy(refLeft.begin(), refLeft.end(), buffers[0].samples());
    std::copy(refRight.begin(), refRight.end(), buffers[1].samples());
    module.process(buffers, length, channelCount);
    T* const reference[2] = {refLeft.data(), refRight.data()};
    stepTapByTap(twin, reference, length, channelCount);
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < length; ++i)
            if (!(buffers[c].samples()[i] == reference[c][i]))
                return ::testing::AssertionFailure() << "block " << block << " of " << length << ", channel " << c
                                                     << ", sample " << i << ": " << buffers[c].samples()[i]
                                                     << " against " << reference[c][i];
    return ::testing::AssertionSuccess();
}

// Both types (three and five taps: one and two groups of lanes), every tap on its own filter
// designs, levels gliding, mono and stereo, blocks of every length up to 513.
TYPED_TEST(DelayTest, TapsInLanesGiveEachTapItsOwnSteps)
{
    using T = typename TestFixture::T;
    const auto check = [&](auto module, auto twin) {
        for (auto* m : {module.get(), twin.get()}) {
            m->setParameterFloat(oruCode(oruStockId::Delay190), 2.0f);  // the echoes come back within a block
            m->setParameterFloat(oruCode(oruStockId::Feedback), 7.0f);
            m->setParameterFloat(oruCode(oruStockId::DryWetMix), 60.0f);
            for (int j = 0; j <= m->m_taps; ++j) {
                orucFilterSettings first{}, second{};
                first.frequencyHz = 900.0f + 1700.0f * float(j);
                first.q = 0.6f + 0.3f * float(j);
                first.bandGainDb = 4.0f;
                first.type = 1 + j % 4;
                second.frequencyHz = 60.0f * float(j + 1);
                second.q = 0.7f;
                second.type = 5;
                m->m_firstFilter[j].configure(T(m->getSampleRate()), first);
                m->m_secondFilter[j].configure(T(m->getSampleRate()), second);
            }
        }
        int blocks = 0;
        for (int length = 1; length <= 513; length += length < 40 ? 1 : 37, ++blocks) {
            const int channelCount = 1 + (blocks / 5) % 2;
            if (blocks % 7 == 3) {
                const float level = 0.2f + 0.1f * float(blocks % 9);
                module->setParameterFloat(oruCode(oruStockId::Tap1), level * 10.0f);
                twin->setParameterFloat(oruCode(oruStockId::Tap1), level * 10.0f);
            }
            ASSERT_TRUE(blockMatchesSteps<T>(*module, *twin, length, channelCount, blocks))
                << "taps " << module->m_taps;
        }
    };
    check(this->template prepared<typename TestFixture::Delay2>(), this->template prepared<typename TestFixture::Delay2>());
    check(this->template prepared<typename TestFixture::Delay4>(), this->template prepared<typename TestFixture::Delay4>());
}

// Blocks of random lengths 1..513 against the per-sample road with feedback, for line delays of
// one sample, shorter than the module's runs, about a run and longer (up to the whole line, where
// read and write meet), mono and stereo in turn, the levels and the mix gliding now and then.
// The lines are 8000 samples long here, so their positions wrap several times in every case.
TYPED_TEST(DelayTest, BlocksAgreeWithSampleBySampleAtEveryDelay)
{
    using T = typename TestFixture::T;
    std::vector<int> lengths(513);
    std::iota(lengths.begin(), lengths.end(), 1);
    std::mt19937 random(74u);
    std::shuffle(lengths.begin(), lengths.end(), random);
    size_t next = 0;
    const auto check = [&](auto module, auto twin, int delaySamples) {
        for (auto* m : {module.get(), twin.get()}) {
            m->setParameterFloat(oruCode(oruStockId::Delay190), (float(delaySamples) + 0.5f) / 8.0f);
            m->setParameterFloat(oruCode(oruStockId::Feedback), 8.0f);
            m->setParameterFloat(oruCode(oruStockId::DryWetMix), 60.0f);
        }
        ASSERT_EQ(module->lineDelay(0), delaySamples);
        std::uniform_int_distribution<int> coin(0, 5);
        for (int block = 0, total = 0; total < 20000; ++block) {
            const int length = lengths[next++ % lengths.size()];
            total += length;
            const int channelCount = 1 + coin(random) % 2;
            if (coin(random) == 0) {
                const float level = 1.0f + float(coin(random));
                const float mix = 30.0f + 10.0f * float(coin(random));
                for (auto* m : {module.get(), twin.get()}) {
                    m->setParameterFloat(oruCode(oruStockId::Tap1), level);
                    m->setParameterFloat(oruCode(oruStockId::DryWetMix), mix);
                }
            }
            ASSERT_TRUE(blockMatchesSteps<T>(*module, *twin, length, channelCount, block))
                << "taps " << module->m_taps << ", delay " << delaySamples;
        }
        for (int c = 0; c < 2; ++c) EXPECT_EQ(module->m_feedbackSample[c], twin->m_feedbackSample[c]);
    };
    for (int delaySamples : {1, 5, 16, 40, 63, 64, 65, 130, 3001, 8000}) {
        check(this->template prepared<typename TestFixture::Delay2>(8000.0f),
              this->template prepared<typename TestFixture::Delay2>(8000.0f), delaySamples);
        check(this->template prepared<typename TestFixture::Delay4>(8000.0f),
              this->template prepared<typename TestFixture::Delay4>(8000.0f), delaySamples);
    }
}

// Stereo blocks whose two channels' lines hold back different delays (the right one's lines
// placed apart by hand): each channel still gets its own per-sample road, whether both, one or
// neither of them holds back a whole run, on blocks of random lengths 1..513.
TYPED_TEST(DelayTest, ChannelsWithLinesApartKeepTheirOwnSteps)
{
    using T = typename TestFixture::T;
    std::vector<int> lengths(513);
    std::iota(lengths.begin(), lengths.end(), 1);
    std::shuffle(lengths.begin(), lengths.end(), std::mt19937(9u));
    size_t next = 0;
    for (const auto& [left, right] : {std::pair{40, 3001}, std::pair{3001, 20}, std::pair{5, 200}, std::pair{70, 64}}) {
        auto module = this->template prepared<typename TestFixture::Delay2>(8000.0f);
        auto twin = this->template prepared<typename TestFixture::Delay2>(8000.0f);
        for (auto* m : {module.get(), twin.get()}) {
            m->setParameterFloat(oruCode(oruStockId::Delay190), (float(left) + 0.5f) / 8.0f);
            m->setParameterFloat(oruCode(oruStockId::Feedback), 8.0f);
            m->setParameterFloat(oruCode(oruStockId::DryWetMix), 60.0f);
            for (int j = 0; j < m->m_taps; ++j) m->m_lines[4 + j].setDelay(right);
        }
        ASSERT_EQ(module->lineDelay(0), left);
        for (int block = 0, total = 0; total < 12000; ++block) {
            const int length = lengths[next++ % lengths.size()];
            total += length;
            ASSERT_TRUE(blockMatchesSteps<T>(*module, *twin, length, 2, block)) << "delays " << left << " and " << right;
        }
        for (int c = 0; c < 2; ++c) EXPECT_EQ(module->m_feedbackSample[c], twin->m_feedbackSample[c]);
    }
}

TYPED_TEST(DelayTest, MixExtremesAndFeedbackOff)
{
    using T = typename TestFixture::T;
    std::vector<T> input(30000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = T(0.5 * std::sin(0.05 * double(i)));
    auto dry = this->prepared();
    dry->setParameterFloat(oruCode(oruStockId::DryWetMix), 0.0f);
    EXPECT_EQ(TestFixture::run(*dry, input), input);

    // Feedback 0 and every tap level 0 but the feedback tap's: silence, since the feedback
    // tap enters the sum only through the feedback gain.
    auto quiet = this->prepared();
    quiet->setParameterFloat(oruCode(oruStockId::DryWetMix), 100.0f);
    quiet->setParameterFloat(oruCode(oruStockId::Feedback), 0.0f);
    quiet->setParameterFloat(oruCode(oruStockId::DirectTap), 0.0f);
    quiet->setParameterFloat(oruCode(oruStockId::Tap1), 0.0f);
    for (T y : TestFixture::run(*quiet, input))
        ASSERT_EQ(y, T(0));
}

TYPED_TEST(DelayTest, TweakListOneStagePerTap)
{
    auto two = this->prepared();
    auto four = this->template prepared<typename TestFixture::Delay4>();
    oruTweakRecorder small, large;
    two->describeComponents(&small);
    four->describeComponents(&large);
    ASSERT_EQ(small.items.size(), 4u);
    ASSERT_EQ(large.items.size(), 8u);
    const char* captions[8] = {"Direct tap filter (1st)", "Direct tap filter (2nd)", "Tap 1 filter (1st)",
                               "Tap 1 filter (2nd)", "Tap 2 filter (1st)", "Tap 2 filter (2nd)",
                               "Tap 3 filter (1st)", "Tap 3 filter (2nd)"};
    const oruTweakKind kind = TestFixture::n == 0 ? oruTweakKind::GenfilterFloat : oruTweakKind::GenfilterDouble;
    for (int i = 0; i < 8; ++i) {
        const oruTweakItem& item = large.items[size_t(i)];
        EXPECT_EQ(item.caption, captions[i]);
        EXPECT_EQ(item.kind, kind);
        EXPECT_EQ(item.stage, i / 2);
        EXPECT_EQ(item.count, 1);
        EXPECT_EQ(item.settings, i % 2 ? static_cast<const void*>(&four->m_block.secondFilter[i / 2])
                                       : static_cast<const void*>(&four->m_block.firstFilter[i / 2]));
        if (i < 4) {
            EXPECT_EQ(small.items[size_t(i)].caption, captions[i]);
        }
    }
    EXPECT_EQ(small.m_stage, 2);
}

// Rates past the usual ones (384 kHz and 4 x 96 kHz): the lines hold a second, the echo
// stages sweep inside their 25 ms, and an impulse arrives where the time says.
TYPED_TEST(DelayTest, HighRates)
{
    using T = typename TestFixture::T;
    for (float rate : {192000.0f, 384000.0f}) {
        auto m = this->prepared(rate);
        m->setParameterFloat(oruCode(oruStockId::DirectTap), 0.0f);
        m->setParameterFloat(oruCode(oruStockId::DryWetMix), 100.0f);
        m->setParameterFloat(oruCode(oruStockId::Depth), 0.0f);
        m->setParameterFloat(oruCode(oruStockId::Delay190), 10.0f);
        const int S = int(10.0f * rate / 1000.0f);
        std::vector<T> impulse(size_t(3 * S));
        impulse[0] = T(1);
        const std::vector<T> y = TestFixture::run(*m, impulse, 2);
        EXPECT_EQ(TestFixture::arrivals(y).front(), S) << rate;
        m->setParameterFloat(oruCode(oruStockId::Depth), 10.0f);
        m->setParameterFloat(oruCode(oruStockId::Delay190), 1000.0f);
        std::vector<T> noise(size_t(rate / 2));
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = T(std::sin(0.01 * double(i)));
        for (T v : TestFixture::run(*m, noise, 2))
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Delay2Registration, RecordAndFactories)
{
    std::vector<MODULE_CORE_INFO> cores;
    delay2_register(cores);
    ASSERT_EQ(cores.size(), 1u);
    EXPECT_EQ(cores[0].sName, "delay2");
    EXPECT_EQ(cores[0].iCategory, 5);
    oruTestEngine<float, 0> floatEngine;
    oruTestEngine<double, 1> doubleEngine;
    std::unique_ptr<orucModuleCore<float, 0>> f(cores[0].pCreateFloat(&floatEngine));
    std::unique_ptr<orucModuleCore<double, 1>> d(cores[0].pCreateDouble(&doubleEngine));
    ASSERT_TRUE(f && d);
    EXPECT_STREQ(d->getTypeName(), "delay2");
}

}  // namespace

namespace {

// Blocks across mono / stereo changes (the echo stages restart) and every parameter but the
// time the module never sizes anything for allocate nothing.
TYPED_TEST(DelayTest, ChannelChangesAndParametersAllocateNothing)
{
    using T = typename TestFixture::T;
    auto m = this->prepared();
    m->setTapClock(&fakeClock);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(512);
    buffers[1].allocate(512);
    oruScopedAllocationCount count;
    for (int block = 0; block < 400; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffers[c].samples()[i] = T(std::sin(0.01 * (block * 512 + i) + c));
        m->process(buffers, 7 + block % 506, 1 + (block / 3) % 2);
        m->setParameterFloat(oruCode(oruStockId::DryWetMix) + block % 2, float(block % 10));
        m->setParameterFloat(oruCode(oruStockId::Depth), float(block % 11));
        m->setParameterFloat(oruCode(oruStockId::Delay190), float(50 + block));
        m->setParameterFloat(oruCode(oruStockId::DirectTap) + block % 2, 3.0f);
        g_nowMs += 300;
        m->setParameterBool(oruCode(oruStockId::TapTempo), true);
    }
    EXPECT_EQ(count.allocations(), 0);
}

}  // namespace
