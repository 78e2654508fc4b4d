// The engine's audio road: block entry (fades, ramps, skip, odd inputs), the 4x resampler,
// the chain walk (levels, meters, limiter, silence skip, channel modes, paths) and the
// preparation operations.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <thread>

#include "oruRoadTestSupport.h"

namespace {
constexpr float kMinusInfinityDb = -3.4028235e38f;

std::vector<float> constant(int count, float value) { return std::vector<float>(size_t(count), value); }
}  // namespace

template <typename P>
class orucGenericNativeRoadTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    oruRoadEngine<T, n> engine;
    std::vector<std::unique_ptr<oruRoadGain<T, n>>> owned;

    oruRoadGain<T, n>* addGain(T gain, int mode)
    {
        owned.push_back(std::make_unique<oruRoadGain<T, n>>(&engine, gain, mode));
        oruRoadGain<T, n>* module = owned.back().get();
        module->prepare();
        engine.add(module);
        return module;
    }
};
TYPED_TEST_SUITE(orucGenericNativeRoadTest, Precisions);

// ---------------------------------------------------------------------------------------
// Block entry

TYPED_TEST(orucGenericNativeRoadTest, FirstBlocksLogNothingAndStaySilent)
{
    constexpr int factor = TypeParam::n == 1 ? 4 : 1;
    oruLogCapture capture;
    auto left = constant(512, 0.5f), right = constant(512, -0.5f);
    oruRunPlanar(this->engine, left, right, 2);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(left[i], 0.0f) << i;  // the output ramp starts at -1
        ASSERT_EQ(right[i], 0.0f) << i;
    }
    EXPECT_EQ(this->engine.chunkSize(), 512 * factor);
    left = constant(256, 0.5f);
    right = constant(256, 0.5f);
    oruRunPlanar(this->engine, left, right, 2);
    EXPECT_EQ(this->engine.chunkSize(), 256 * factor);
    // The audio thread records its thread and block length but writes no log row.
    EXPECT_TRUE(capture.rows().empty());
}

TYPED_TEST(orucGenericNativeRoadTest, BlocksLongerThanTheLargestRunInPiecesWithTheSameSound)
{
    // One engine takes 1000 frames at once with a largest block of 64, the other in blocks of
    // 64 and a rest: both produce the same samples.
    oruRoadEngine<typename TypeParam::Sample, TypeParam::n> pieces;
    this->engine.setMaxBlockSize(64);
    pieces.setMaxBlockSize(64);
    EXPECT_EQ(this->engine.getProcessSpec().maxBlockFrames, 64 * (TypeParam::n == 1 ? 4 : 1));
    std::vector<float> left(1000), right(1000);
    for (int i = 0; i < 1000; ++i) {
        left[i] = 0.5f * std::sin(0.05f * float(i));
        right[i] = -left[i];
    }
    auto wholeL = left, wholeR = right;
    oruRunPlanar(this->engine, wholeL, wholeR, 2);
    for (int start = 0; start < 1000; start += 64) {
        const int part = std::min(64, 1000 - start);
        std::vector<float> l(left.begin() + start, left.begin() + start + part);
        std::vector<float> r(right.begin() + start, right.begin() + start + part);
        oruRunPlanar(pieces, l, r, 2);
        for (int i = 0; i < part; ++i) {
            ASSERT_EQ(wholeL[size_t(start + i)], l[size_t(i)]) << start + i;
            ASSERT_EQ(wholeR[size_t(start + i)], r[size_t(i)]) << start + i;
        }
    }
    EXPECT_EQ(this->engine.chunkSize(), (1000 - 15 * 64) * (TypeParam::n == 1 ? 4 : 1));
}

TYPED_TEST(orucGenericNativeRoadTest, LargestBlockReachesEveryModuleAtPrepare)
{
    this->engine.setMaxBlockSize(333);
    this->engine.setExternalSampleRate(48000.0f);
    const orucProcessSpec spec = this->engine.getProcessSpec();
    const int factor = TypeParam::n == 1 ? 4 : 1;
    EXPECT_EQ(spec.maxBlockFrames, 333 * factor);
    EXPECT_EQ(spec.sampleRateHz, 48000.0f * float(factor));
    EXPECT_EQ(this->engine.getMaxBlockSize(), 333);
    oruLogCapture capture;
    this->engine.setMaxBlockSize(0);  // refused, with a row saying so
    EXPECT_EQ(this->engine.getMaxBlockSize(), 333);
    EXPECT_FALSE(capture.rows().empty());
    this->engine.setMaxBlockSize(1 << 30);  // no host block is that long: held to 65536
    EXPECT_EQ(this->engine.getMaxBlockSize(), 65536);
}

TYPED_TEST(orucGenericNativeRoadTest, LargestBlockChangesOnlyWhileNoBlocksRun)
{
    // The block entry writes its buffers outside the chain lock: a new largest block that
    // arrives between two blocks of a running stream leaves them where they are.
    auto& engine = this->engine;
    engine.setMaxBlockSize(64);
    auto left = constant(64, 0.5f), right = constant(64, 0.5f);
    oruRunPlanar(engine, left, right, 2);
    const auto* buffer = engine.blockBuffer(0);
    oruLogCapture capture;
    engine.setMaxBlockSize(4096);
    EXPECT_EQ(engine.getMaxBlockSize(), 64);
    EXPECT_EQ(engine.blockBuffer(0), buffer);
    EXPECT_FALSE(capture.rows().empty());
    // A block longer than the size kept still plays whole, in pieces.
    left = constant(1000, 0.5f);
    right = constant(1000, 0.5f);
    oruRunPlanar(engine, left, right, 2);
    EXPECT_EQ(engine.chunkSize(), (1000 - 15 * 64) * (TypeParam::n == 1 ? 4 : 1));
    // Once the stream stops (a host suspends the plug-in), the new size is taken.
    engine.OnStopStream();
    engine.setMaxBlockSize(4096);
    EXPECT_EQ(engine.getMaxBlockSize(), 4096);
    left = constant(4096, 0.5f);
    right = constant(4096, 0.5f);
    oruRunPlanar(engine, left, right, 2);
    EXPECT_EQ(engine.chunkSize(), 4096 * (TypeParam::n == 1 ? 4 : 1));
}

TEST(orucGenericNativeRoadFloat, StartFadeAndSlowRampFollowTheirSteps)
{
    oruRoadEngine<float, 0> engine;
    const float x = 0.25f;
    float fade = 0.0f, ramp = -1.0f;  // what a new engine starts from
    std::vector<float> expected;
    for (int i = 0; i < 24000; ++i) {
        expected.push_back(x * fade * std::max(0.0f, ramp));
        fade = std::min(1.0f, fade + 0.001f);
        ramp = std::min(1.0f, ramp + 0.0001f);
    }
    std::vector<float> got;
    for (int block = 0; block < 24000 / 480; ++block) {
        auto left = constant(480, x), right = constant(480, x);
        oruRunPlanar(engine, left, right, 2);
        got.insert(got.end(), left.begin(), left.end());
    }
    for (int i : {0, 500, 999, 1000, 10000, 10001, 15000, 19000, 19999, 20001, 23999})
        EXPECT_NEAR(got[i], expected[i], 2e-4) << i;
    EXPECT_EQ(got[9999], 0.0f);  // silent for the first half of the ramp
    EXPECT_FLOAT_EQ(got[23999], x);
}

TEST(orucGenericNativeRoadFloat, FastRampFromZeroAfterASkipBracket)
{
    oruRoadEngine<float, 0> engine;
    engine.settle();
    engine.doSkipProcessing(true, true);
    engine.dontSkipProcessing();
    const float x = 0.5f;
    auto left = constant(100, x), right = constant(100, x);
    oruRunPlanar(engine, left, right, 2);
    // The output ramp climbs 0.05 a sample from 0; the input fade-in restarts with it.
    for (int i = 0; i < 100; ++i) {
        const float fade = std::min(1.0f, 0.001f * float(i));
        const float ramp = i < 20 ? 0.05f * float(i) : 1.0f;
        ASSERT_NEAR(left[i], x * fade * ramp, 1e-5f) << i;
    }
}

TYPED_TEST(orucGenericNativeRoadTest, SkipCountMutesUntilEveryBracketCloses)
{
    auto& engine = this->engine;
    auto* module = this->addGain(1, 2);
    engine.settle();
    auto loud = [] { return constant(64, 0.8f); };
    auto left = loud(), right = loud();
    oruRunPlanar(engine, left, right, 2);
    const size_t callsBefore = module->calls.size();

    engine.doSkipProcessing(false, false);
    engine.doSkipProcessing(false, false);
    for (int bracket = 2; bracket > 0; --bracket) {
        double previous = 1e9, tail = 0;
        for (int block = 0; block < 6; ++block) {
            left = loud();
            right = loud();
            oruRunPlanar(engine, left, right, 2);
            double peak = 0;
            for (float s : left) peak = std::max(peak, double(std::fabs(s)));
            if (TypeParam::n == 0) {
                ASSERT_EQ(peak, 0.0) << "muted blocks of the single-precision engine are exact zeros";
            } else {
                ASSERT_LE(peak, previous + 1e-12);  // the down-sampling filter's tail decays
                previous = peak;
                tail = std::max(tail, peak);
            }
        }
        if (TypeParam::n == 1 && bracket == 2) {
            EXPECT_GT(tail, 0.0);  // a tail, not exact zeros
        }
        EXPECT_EQ(module->calls.size(), callsBefore);
        engine.dontSkipProcessing();
    }
    EXPECT_EQ(engine.getSkipCount(), 0);
    for (int block = 0; block < 400; ++block) {
        left = loud();
        right = loud();
        oruRunPlanar(engine, left, right, 2);
    }
    EXPECT_GT(module->calls.size(), callsBefore);
    EXPECT_NEAR(left[63], 0.8f, 1e-3f);

    engine.dontSkipProcessing();  // unpaired: logged, the count stays at zero
    EXPECT_EQ(engine.getSkipCount(), 0);
}

// A module prepared again or let go in the chain mutes the blocks only while it holds them:
// the output comes back in the fast ramp, not after the slow one's 10000 silent samples.
TYPED_TEST(orucGenericNativeRoadTest, AModulesOwnSkipBracketEndsInTheFastRamp)
{
    auto& engine = this->engine;
    auto* module = this->addGain(1, 2);
    engine.settle();
    module->unprepare();
    module->prepare();
    int silent = 0;
    for (int block = 0; block < 8; ++block) {
        auto left = constant(64, 0.8f), right = constant(64, 0.8f);
        oruRunPlanar(engine, left, right, 2);
        for (float s : left) silent += s == 0.0f ? 1 : 0;
    }
    EXPECT_LE(silent, 21) << "samples of silence after the bracket";
}

TYPED_TEST(orucGenericNativeRoadTest, SkipBracketsFromAnotherThreadNeverLoseACount)
{
    auto& engine = this->engine;
    this->addGain(1, 2);
    engine.settle();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> left(64, 0.1f), right(64, 0.1f);
        while (!done.load()) {
            float* in[2] = {left.data(), right.data()};
            engine.processPlanar(in, in, 64);
        }
    });
    std::thread control([&] {
        for (int i = 0; i < 2000; ++i) {
            engine.doSkipProcessing(i & 1, i & 2);
            engine.dontSkipProcessing();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        engine.doSkipProcessing(true, false);
        engine.dontSkipProcessing();
    }
    control.join();
    done = true;
    audio.join();
    EXPECT_EQ(engine.getSkipCount(), 0);
}

TYPED_TEST(orucGenericNativeRoadTest, ABracketOpenedWhileABlockWaitsForTheLockKeepsTheChainIdle)
{
    auto& engine = this->engine;
    auto* module = this->addGain(1, 2);
    engine.settle();
    oruChainLock* lock = engine.getChainLock();
    lock->Enter();  // a program load holds the chain lock for its rebuild
    std::thread audio([&] {
        std::vector<float> left(64, 0.5f), right(64, 0.5f);
        oruRunPlanar(engine, left, right, 2);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the block now waits for the lock
    engine.doSkipProcessing(true, false);
    lock->Leave();
    audio.join();
    EXPECT_TRUE(module->calls.empty());
    engine.dontSkipProcessing();
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    oruRunPlanar(engine, left, right, 2);
    EXPECT_EQ(module->calls.size(), 1u);
}

TYPED_TEST(orucGenericNativeRoadTest, OneBlockMissedForTheLockCostsThatBlockAlone)
{
    // A tone in blocks of 64 through two engines; another thread holds the first one's chain
    // lock for exactly one block. Within 0.5 ms of the block after it, that engine plays what
    // the undisturbed one plays, and nothing on either side of the gap rises above the tone.
    using T = typename TypeParam::Sample;
    constexpr int kBlock = 64, kBlocks = 60, kMissed = 20;
    constexpr int kBound = 22;  // 0.5 ms at 44.1 kHz
    oruRoadEngine<T, TypeParam::n> undisturbed;
    this->addGain(T(1), 2);
    oruRoadGain<T, TypeParam::n> gain(&undisturbed, T(1), 2);
    gain.prepare();
    undisturbed.add(&gain);
    this->engine.settle();
    undisturbed.settle();
    std::vector<float> got, expected;
    for (int b = 0; b < kBlocks; ++b) {
        std::vector<float> left(kBlock), right(kBlock);
        for (int i = 0; i < kBlock; ++i) left[size_t(i)] = right[size_t(i)] = 0.5f * std::sin(0.0627f * float(b * kBlock + i));
        auto refL = left, refR = right;
        oruRunPlanar(undisturbed, refL, refR, 2);
        expected.insert(expected.end(), refL.begin(), refL.end());
        if (b != kMissed) {
            oruRunPlanar(this->engine, left, right, 2);
        } else {
            std::atomic<bool> held{false}, release{false};
            std::thread holder([&] {
                oruChainLocker lock(*this->engine.getChainLock());
                held = true;
                while (!release.load()) std::this_thread::yield();
            });
            while (!held.load()) std::this_thread::yield();
            oruRunPlanar(this->engine, left, right, 2);
            release = true;
            holder.join();
        }
        got.insert(got.end(), left.begin(), left.end());
    }
    double peak = 0;
    for (float s : expected) peak = std::max(peak, double(std::fabs(s)));
    const size_t resumed = size_t((kMissed + 1) * kBlock);
    for (size_t i = 0; i < resumed - kBlock; ++i) ASSERT_NEAR(got[i], expected[i], 1e-6) << i;
    if (TypeParam::n == 0) {
        for (size_t i = resumed - kBlock; i < resumed; ++i) ASSERT_EQ(got[i], 0.0f) << i;
    }
    for (size_t i = resumed - kBlock; i < got.size(); ++i) ASSERT_LE(std::fabs(got[i]), peak + 1e-6) << i;
    for (size_t i = resumed + kBound; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-3 * peak) << i;
}

TYPED_TEST(orucGenericNativeRoadTest, OddInputsAreSilenceAndMissingOutputsStayUntouched)
{
    auto& engine = this->engine;
    engine.settle();
    const int count = 32;
    std::vector<float> left(count, 0.7f), right(count, 0.3f), out0(count, 9.0f), out1(count, 9.0f);
    // A block with both channels first, so block buffer 0 holds signal.
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {out0.data(), out1.data()};
    for (int k = 0; k < 50; ++k) engine.processPlanar(in, out, count);

    // Only the second input: two channels, the first one silent (not the last output).
    float* onlySecond[2] = {nullptr, right.data()};
    for (int k = 0; k < 50; ++k) engine.processPlanar(onlySecond, out, count);
    EXPECT_EQ(engine.blockChannels(), 2);
    for (int i = 0; i < count; ++i) ASSERT_NEAR(out0[i], 0.0f, 1e-6f) << i;
    EXPECT_NEAR(out1[count - 1], 0.3f, 1e-3f);

    // Only the first input: one channel; the second output is not written.
    std::fill(out1.begin(), out1.end(), 9.0f);
    float* onlyFirst[2] = {left.data(), nullptr};
    engine.processPlanar(onlyFirst, out, count);
    EXPECT_EQ(engine.blockChannels(), 1);
    for (float s : out1) ASSERT_EQ(s, 9.0f);

    // A missing output pointer is skipped; a missing array is a block without output.
    float* halfOut[2] = {out0.data(), nullptr};
    engine.processPlanar(in, halfOut, count);
    engine.processPlanar(in, nullptr, count);
    engine.processPlanar(nullptr, out, count);
    EXPECT_EQ(engine.blockChannels(), 0);
    engine.processPlanar(in, out, -5);  // a negative count is an empty block
    engine.processPlanar(in, out, 0);
}

TYPED_TEST(orucGenericNativeRoadTest, InterleavedChannelCountIsClampedAndLayoutKept)
{
    auto& engine = this->engine;
    engine.settle();
    const int frames = 40;
    std::vector<float> samples(size_t(frames) * 3);
    for (int k = 0; k < 100; ++k) {
        for (int i = 0; i < frames; ++i) {
            samples[3 * i] = 0.5f;
            samples[3 * i + 1] = -0.25f;
            samples[3 * i + 2] = 7.0f;  // a third channel the engine cannot carry
        }
        engine.processInterleaved(samples.data(), frames, 3);
    }
    EXPECT_EQ(engine.blockChannels(), 2);
    EXPECT_NEAR(samples[3 * (frames - 1)], 0.5f, 1e-3f);
    EXPECT_NEAR(samples[3 * (frames - 1) + 1], -0.25f, 1e-3f);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(samples[3 * i + 2], 7.0f);

    const std::vector<float> before = samples;
    engine.processInterleaved(samples.data(), frames, -2);
    engine.processInterleaved(samples.data(), frames, 0);
    engine.processInterleaved(nullptr, frames, 2);
    EXPECT_EQ(samples, before);
    EXPECT_EQ(engine.blockChannels(), 0);

    std::vector<float> mono(frames);
    for (int k = 0; k < 100; ++k) {
        std::fill(mono.begin(), mono.end(), 0.5f);
        engine.processInterleaved(mono.data(), frames, 1);
    }
    EXPECT_EQ(engine.blockChannels(), 1);
    EXPECT_NEAR(mono[frames - 1], 0.5f, 1e-3f);
}

TYPED_TEST(orucGenericNativeRoadTest, OneChannelEngineRunsEveryModuleOnOneChannel)
{
    auto& engine = this->engine;
    auto* stereo = this->addGain(2, 2);
    engine.settle();
    std::vector<float> left(128, 0.25f), right;
    for (int k = 0; k < 20; ++k) oruRunPlanar(engine, left, right, 1);
    ASSERT_FALSE(stereo->calls.empty());
    for (int c : stereo->calls) ASSERT_EQ(c, 1);
}

// ---------------------------------------------------------------------------------------
// 4x resampler

// Magnitude of an 8th-order bilinear Butterworth low-pass with its corner at fs/8.
double butterworthMagnitude(double f, double fs)
{
    const double r = std::tan(M_PI * f / fs) / std::tan(M_PI / 8.0);
    return 1.0 / std::sqrt(1.0 + std::pow(r, 16));
}

TEST(orucGenericNativeRoadResampler, SectionIsAButterworthLowpassWithUnityDcGain)
{
    const double fs = 4 * 44100.0;
    // 22050 Hz is the corner (-3.01 dB), the stream's Nyquist frequency.
    for (double f : {0.0, 1000.0, 10000.0, 22050.0, 26000.0, 30000.0}) {
        orucLowpass8Section section;
        const int settle = 20000, measure = 20000;
        std::complex<double> acc(0, 0);
        for (int i = 0; i < settle + measure; ++i) {
            const double phase = 2 * M_PI * f * i / fs;
            const double y = section.process(std::cos(phase));
            if (i >= settle) acc += y * std::exp(std::complex<double>(0, -phase));
        }
        const double magnitude = (f == 0.0 ? 1.0 : 2.0) * std::abs(acc) / measure;
        EXPECT_NEAR(magnitude, butterworthMagnitude(f, fs), 2e-3) << f;
    }
}

TEST(orucGenericNativeRoadResampler, BlockFilteringEqualsSampleBySample)
{
    orucLowpass8Section single, blocked;
    std::vector<double> in(1000), out(1000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.37 * double(i)) + ((i * 7919) % 13 == 0 ? 1.0 : 0.0);
    for (size_t i = 0; i < in.size(); ++i) out[i] = single.process(in[i]);
    std::vector<double> work = in;
    int start = 0;
    for (int length : {1, 2, 5, 64, 100, 828}) {  // 1000 in blocks of odd sizes
        blocked.processBlock(work.data() + start, length);
        start += length;
    }
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(work[i], out[i]) << i;
    blocked.processBlock(work.data(), 0);  // an empty block changes nothing
    EXPECT_EQ(blocked.process(0.5), single.process(0.5));
}

TEST(orucGenericNativeRoadResampler, UpAndDownSamplingSettlesAConstantAtOne)
{
    oruRoadEngine<double, 1> engine;
    engine.setBlockChannels(2);
    const int count = 64;
    engine.upsample(count);  // sizes the block buffers
    double last[2] = {0, 0};
    for (int block = 0; block < 200; ++block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i) engine.blockBuffer(c)[i] = 1.0;
        ASSERT_EQ(engine.upsample(count), 4 * count);
        engine.downsample(count);
        last[0] = engine.blockBuffer(0)[count - 1];
        last[1] = engine.blockBuffer(1)[count - 1];
    }
    EXPECT_NEAR(last[0], 1.0, 1e-8);  // four sections, each 1 - 3.7e-10 at DC
    EXPECT_NEAR(last[1], 1.0, 1e-8);
}

TEST(orucGenericNativeRoadResampler, DoubleEnginePassesALowToneAtItsLevel)
{
    // A 1 kHz tone at 44.1 kHz through an empty chain keeps its level within a fraction
    // of a dB (interpolation and averaging droop a little).
    oruRoadEngine<double, 1> engine;
    engine.settle();
    const int count = 441;
    double peak = 0;
    long t = 0;
    for (int block = 0; block < 60; ++block) {
        std::vector<float> left(count), right(count);
        for (int i = 0; i < count; ++i, ++t) left[i] = right[i] = float(0.5 * std::sin(2 * M_PI * 1000.0 * t / 44100.0));
        oruRunPlanar(engine, left, right, 2);
        if (block >= 40)
            for (float s : left) peak = std::max(peak, double(std::fabs(s)));
    }
    EXPECT_NEAR(20 * std::log10(peak / 0.5), 0.0, 0.1);
}

// ---------------------------------------------------------------------------------------
// Chain walk

TYPED_TEST(orucGenericNativeRoadTest, EmptyChainAppliesInputAndOutputGain)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    ASSERT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), -6.0f));
    ASSERT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::OutputLevel), 3.0f));
    EXPECT_NEAR(double(engine.inputGain()), 0.5000, 1e-3);
    std::vector<T> left(64, T(0.2)), right(64, T(-0.2));
    engine.walk(left, right, 2);
    const double expected = 0.2 * std::exp(-6.0 / 8.656) * std::exp(3.0 / 8.656);
    EXPECT_NEAR(double(left[10]), expected, 1e-6);
    EXPECT_NEAR(double(right[10]), -expected, 1e-6);
}

TYPED_TEST(orucGenericNativeRoadTest, ChainParametersAnswerOnlyTheirIdsAndClampLevels)
{
    auto& engine = this->engine;
    float out = 0;
    EXPECT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::OutputLevel), kMinusInfinityDb));
    EXPECT_EQ(double(engine.outputGain()), 0.0);
    EXPECT_TRUE(engine.getChainParameterFloat(oruCode(oruStockId::OutputLevel), &out));
    EXPECT_EQ(out, kMinusInfinityDb);

    EXPECT_TRUE(engine.setChainParameterInt(oruCode(oruStockId::OutputLevel), 5));
    EXPECT_TRUE(engine.getChainParameterFloat(oruCode(oruStockId::OutputLevel), &out));
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(double(engine.outputGain()), 1.0);
    bool untouched = true;
    EXPECT_TRUE(engine.getChainParameterBool(oruCode(oruStockId::OutputLevel), &untouched));
    EXPECT_TRUE(untouched);
    int untouchedInt = 77;
    EXPECT_TRUE(engine.getChainParameterInt(oruCode(oruStockId::InputLevel), &untouchedInt));
    EXPECT_EQ(untouchedInt, 77);
    EXPECT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), 4.0f));
    EXPECT_TRUE(engine.setChainParameterBool(oruCode(oruStockId::InputLevel), false));
    EXPECT_TRUE(engine.getChainParameterFloat(oruCode(oruStockId::InputLevel), &out));
    EXPECT_EQ(out, 0.0f);

    for (int id : {27, 0, -1, 203}) {
        out = 5;
        EXPECT_FALSE(engine.setChainParameterFloat(id, 2.0f)) << id;
        EXPECT_FALSE(engine.setChainParameterInt(id, 2)) << id;
        EXPECT_FALSE(engine.setChainParameterBool(id, true)) << id;
        EXPECT_FALSE(engine.getChainParameterFloat(id, &out)) << id;
        EXPECT_EQ(out, 5.0f);
    }

    // Levels far beyond the catalogue's range would overflow the gain to infinity.
    struct Case {
        float db, stored;
    } cases[] = {{1000.0f, 32.0f}, {800.0f, 32.0f}, {-500.0f, -32.0f}, {31.5f, 31.5f}, {INFINITY, 32.0f},
                 {-INFINITY, kMinusInfinityDb}};
    for (const Case& c : cases) {
        EXPECT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), c.db));
        EXPECT_TRUE(engine.getChainParameterFloat(oruCode(oruStockId::InputLevel), &out));
        EXPECT_EQ(out, c.stored) << c.db;
        EXPECT_TRUE(std::isfinite(double(engine.inputGain()))) << c.db;
    }
    EXPECT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), 2.0f));
    EXPECT_TRUE(engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), NAN));  // refused, level kept
    EXPECT_TRUE(engine.getChainParameterFloat(oruCode(oruStockId::InputLevel), &out));
    EXPECT_EQ(out, 2.0f);
}

TYPED_TEST(orucGenericNativeRoadTest, MetersConvertClampAndFlush)
{
    auto& engine = this->engine;
    engine.setInputLevel(1);
    EXPECT_EQ(engine.getInputPeakDb(), 0.0f);
    engine.setInputLevel(0);
    EXPECT_EQ(engine.getInputPeakDb(), kMinusInfinityDb);
    EXPECT_EQ(engine.getInputLevelDb(), kMinusInfinityDb);
    engine.setInputLevel(0.5);
    EXPECT_NEAR(engine.getInputPeakDb(), 8.656 * std::log(0.5), 1e-4);

    engine.setOutputLevel(5000);
    EXPECT_NEAR(engine.getOutputLevelDb(), 8.656 * std::log(1000.0), 1e-3);
    EXPECT_EQ(double(engine.outputLevel()), 1000.0);

    engine.setClipIndicator(1e-21);
    EXPECT_EQ(engine.getFlushedValue(), 0.0f);
    EXPECT_EQ(double(engine.clipIndicator()), 0.0);
    engine.setClipIndicator(0.5);
    EXPECT_EQ(engine.getFlushedValue(), 0.5f);
}

TYPED_TEST(orucGenericNativeRoadTest, DecayFactorFollowsTheBlockLength)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    struct Case {
        int n;
        double d;
    } cases[] = {{63, 0.99}, {64, 0.9801}, {256, std::pow(0.99, 5)}, {1, 0.99}, {0, 0.99}};
    for (const Case& c : cases) {
        std::vector<T> left(size_t(c.n), T(0.1)), right(size_t(c.n), T(0.1));
        engine.walk(left, right, 2);
        EXPECT_NEAR(double(engine.levelDecay()), c.d, 1e-6) << c.n;
    }
}

TYPED_TEST(orucGenericNativeRoadTest, OverloadAndSilenceSkipRunNoModule)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    auto* module = this->addGain(2, 2);
    engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), -6.0f);
    const T g = engine.inputGain();

    std::vector<T> left(64, T(0.1)), right(64, T(0.1));
    left[5] = T(150);  // overload: input gain only, meters untouched
    engine.walk(left, right, 2);
    EXPECT_TRUE(module->calls.empty());
    EXPECT_EQ(double(engine.inputLevel()), 0.0);
    EXPECT_NEAR(double(left[5]), 150 * double(g), 1e-3);
    EXPECT_NEAR(double(right[0]), 0.1 * double(g), 1e-6);

    // Silence in and out for a second of processing time: skipped from then on, and the block
    // plays the chain's silence.
    engine.setChainParameterFloat(oruCode(oruStockId::InputLevel), 0.0f);
    const int second = int(engine.getSampleRate() / 64.0f) + 1;
    for (int b = 0; b < second; ++b) {
        std::vector<T> zeros(64, T(0)), zerosR(64, T(0));
        engine.walk(zeros, zerosR, 2);
    }
    const size_t ran = module->calls.size();
    EXPECT_GE(ran, size_t(second - 1)) << "the chain ran while its quiet second lasted";
    std::vector<T> faint(64, T(5e-8)), faintR(64, T(5e-8));
    engine.walk(faint, faintR, 2);
    EXPECT_EQ(module->calls.size(), ran);
    EXPECT_EQ(double(faint[0]), 0.0);

    // An input above -140 dBFS runs the chain again at once, and its output keeps it running
    // through silence (a tail is not cut by a meter).
    std::vector<T> quiet(64, T(5e-5)), quietR(64, T(5e-5));
    engine.walk(quiet, quietR, 2);
    EXPECT_EQ(module->calls.size(), ran + 1);
    EXPECT_NEAR(double(quiet[0]), 1e-4, 1e-9);
    std::vector<T> zeros(64, T(0)), zerosR(64, T(0));
    engine.walk(zeros, zerosR, 2);
    EXPECT_EQ(module->calls.size(), ran + 2) << "silence right after a sound skips the chain";

    // A non-finite output level is reset before the meter goes on.
    engine.setOutputLevel(T(NAN));
    std::vector<T> q2(64, T(5e-5)), q2r(64, T(5e-5));
    engine.walk(q2, q2r, 2);
    EXPECT_EQ(module->calls.size(), ran + 3);
    EXPECT_NEAR(double(engine.outputLevel()), 0.1 * 1e-4, 1e-9);  // a tenth of the block peak
}

TYPED_TEST(orucGenericNativeRoadTest, ChannelModesFoldAndDuplicate)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    auto* mono = this->addGain(1, 1);
    auto* stereo = this->addGain(1, 2);
    auto* last = this->addGain(1, 1);
    auto* disabled = this->addGain(100, 2);
    disabled->setEnabled(false);
    std::vector<T> left(64, T(0.6)), right(64, T(0.2));
    engine.walk(left, right, 2);
    ASSERT_EQ(mono->calls, std::vector<int>{1});
    EXPECT_NEAR(double(mono->first[0]), 0.4, 1e-6);  // (L + R) / 2
    ASSERT_EQ(stereo->calls, std::vector<int>{2});
    EXPECT_NEAR(double(stereo->first[0]), 0.4, 1e-6);
    EXPECT_NEAR(double(stereo->first[1]), 0.4, 1e-6);
    EXPECT_EQ(last->calls, std::vector<int>{1});
    EXPECT_TRUE(disabled->calls.empty());
    EXPECT_NEAR(double(left[3]), 0.4, 1e-6);  // a mono ending leaves both channels alike
    EXPECT_NEAR(double(right[3]), 0.4, 1e-6);

    engine.setMono(true);
    std::vector<T> l2(64, T(0.6)), r2(64, T(0.2));
    engine.walk(l2, r2, 2);
    EXPECT_EQ(stereo->calls.back(), 1);
}

TYPED_TEST(orucGenericNativeRoadTest, PathsSplitFromTheMainSignalAndMerge)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    oruRoadPathChain<T, TypeParam::n> chain(engine, T(2), 2, T(3), T(10));
    auto &onA = chain.onA, &onB = chain.onB;
    auto& merge = chain.merge;
    std::vector<T> left, right;
    for (int block = 0; block < 400; ++block) {  // past the splitters' own fade-ins
        left.assign(64, T(0.01));
        right.assign(64, T(-0.02));
        engine.walk(left, right, 2);
    }
    EXPECT_EQ(onA.calls.back(), 2);
    EXPECT_EQ(onB.calls.back(), 2);
    EXPECT_NEAR(double(onB.first[0]), 0.01, 1e-7);  // path B starts from the main signal too
    EXPECT_EQ(merge.calls.size(), 400u);
    EXPECT_EQ(merge.calls.back(), 2);
    EXPECT_NEAR(double(left[7]), 10 * (2 + 3) * 0.01, 1e-6);
    EXPECT_NEAR(double(right[7]), 10 * (2 + 3) * -0.02, 1e-6);

    // A one-channel block merges one channel.
    std::vector<T> mono(64, T(0.01)), none;
    engine.walk(mono, none, 1);
    EXPECT_EQ(merge.calls.back(), 1);
    EXPECT_NEAR(double(mono[7]), 0.5, 1e-6);
    engine.getModuleChain().clear();
}

TYPED_TEST(orucGenericNativeRoadTest, AutoInputLevelConvergesAndStopsAtSixteen)
{
    using T = typename TypeParam::Sample;
    for (double peak : {0.5, 0.01}) {
        oruRoadEngine<T, TypeParam::n> engine;
        engine.setInputAutoLevel(true);
        for (int block = 0; block < 400; ++block) {
            std::vector<T> left(64, T(peak)), right(64, T(peak));
            engine.walk(left, right, 2);
        }
        const double expected = peak == 0.5 ? -3.0 - 8.656 * std::log(0.5) : 16.0;
        EXPECT_NEAR(double(engine.inputGainDb()), expected, 1e-3) << peak;
        float db = 0;
        engine.getChainParameterFloat(oruCode(oruStockId::InputLevel), &db);
        EXPECT_NEAR(db, expected, 1e-3);
    }
}

// The walk only flags the moved gains; the editor's idle, on the GUI thread, reflects the
// header, and never more than ten times a second of audio nor while the gains stand still.
TYPED_TEST(orucGenericNativeRoadTest, AutoLevelReflectsTheHeaderRarely)
{
    using T = typename TypeParam::Sample;
    struct Link : oruFakeEditorLink {
        oruModulePanel* getChainHeaderPanel(oruGenericGUI*) override { return fakePanel(7); }
    } link;
    auto& engine = this->engine;
    engine.setGUI(reinterpret_cast<oruGenericGUI*>(0x40));
    engine.setOutputPeakFollow(true);
    const int blocks = 2000;  // 2000 * 64 samples: about 2.9 s at the processing rate of the float engine
    for (int block = 0; block < blocks; ++block) {
        std::vector<T> left(64, T(0.05)), right(64, T(0.05));
        const size_t before = link.reflected.size();
        engine.walk(left, right, 2);
        ASSERT_EQ(link.reflected.size(), before) << "the walk posted to the editor itself";
        engine.OnEditorIdle();  // an idle after every block: as often as the editor could ask
    }
    ASSERT_FALSE(link.reflected.empty());
    for (oruModulePanel* p : link.reflected) EXPECT_EQ(p, oruFakeEditorLink::fakePanel(7));
    const double seconds = blocks * 64.0 / engine.getSampleRate();
    EXPECT_LE(double(link.reflected.size()), seconds * 10 + 1);

    // Idles with nothing flagged reflect nothing; without an editor a flag is dropped.
    const size_t settled = link.reflected.size();
    engine.setOutputPeakFollow(false);
    for (int k = 0; k < 3; ++k) engine.OnEditorIdle();
    EXPECT_EQ(link.reflected.size(), settled);
    engine.setGUI(nullptr);
    engine.setOutputPeakFollow(true);
    engine.resetOutputPeak();
    for (int block = 0; block < 2000; ++block) {
        std::vector<T> left(64, T(0.5)), right(64, T(0.5));
        engine.walk(left, right, 2);
    }
    engine.OnEditorIdle();
    EXPECT_EQ(link.reflected.size(), settled);
}

TYPED_TEST(orucGenericNativeRoadTest, LimiterClipsLampsAndRamps)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    engine.setOutputLimiter(true);
    // Exactly 0.75 is not a clip: the lamp decays.
    engine.setClipIndicator(1);
    std::vector<T> left(64, T(0.75)), right(64, T(0.75));
    engine.walk(left, right, 2);
    EXPECT_NEAR(double(engine.clipIndicator()), 0.9801, 1e-6);
    EXPECT_EQ(double(engine.limiterGain()), 1.0);
    EXPECT_EQ(double(left[0]), 0.75);

    // Loudest sample at index 0: the whole block takes the target gain at once.
    std::vector<T> l2(64, T(0.1)), r2(64, T(0.1));
    l2[0] = T(1.5);
    engine.walk(l2, r2, 2);
    EXPECT_EQ(double(engine.clipIndicator()), 1.0);
    EXPECT_NEAR(double(l2[0]), 0.75, 1e-6);
    EXPECT_NEAR(double(r2[10]), 0.05, 1e-6);
    EXPECT_NEAR(double(engine.limiterGain()), 0.5, 1e-6);

    // Peak later in the block: a raised cosine from the previous gain to the target.
    engine.setLimiterGain(1);
    std::vector<T> l3(64, T(0.1)), r3(64, T(0.1));
    r3[32] = T(-1.0);
    engine.walk(l3, r3, 2);
    EXPECT_NEAR(double(l3[0]), 0.1, 1e-6);          // gain 1 at the start
    EXPECT_NEAR(double(r3[32]), -0.75, 1e-6);       // target reached at the peak
    const double w = (std::cos(16 * 3.1415 / 32) + 1) / 2;
    EXPECT_NEAR(double(l3[16]), 0.1 * (w + (1 - w) * 0.75), 1e-6);

    // No peak: the gain recovers towards 1 over the block.
    const double g0 = double(engine.limiterGain());
    std::vector<T> l4(64, T(0.1)), r4(64, T(0.1));
    engine.walk(l4, r4, 2);
    EXPECT_GT(double(engine.limiterGain()), g0);
    EXPECT_LT(double(engine.limiterGain()), 1.0);

    engine.setOutputLimiter(false);
    std::vector<T> l5(64, T(2)), r5(64, T(2));
    engine.walk(l5, r5, 2);
    EXPECT_EQ(double(l5[3]), 2.0);
    EXPECT_EQ(double(engine.clipIndicator()), 0.0);
    EXPECT_EQ(double(engine.limiterGain()), 1.0);
}

// A module gone wrong puts an infinite or a huge sample out once: neither the limiter nor the
// output auto-level may stay silent after it.
template <typename T, int n>
class oruRoadSpike : public oruRoadGain<T, n> {
public:
    explicit oruRoadSpike(II_miscNativeAccess* host) : oruRoadGain<T, n>(host, T(1), 2, "road_spike") {}
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override
    {
        if (spike != T(0) && count > 5) buffers[0][5] = spike;
        spike = T(0);
        (void)channels;
    }
    T spike = T(0);  // the next block's sample 5, once
};

TYPED_TEST(orucGenericNativeRoadTest, AnInfiniteOrHugeOutputPeakDoesNotSilenceForGood)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    this->owned.push_back(std::make_unique<oruRoadSpike<T, TypeParam::n>>(&engine));
    auto& module = static_cast<oruRoadSpike<T, TypeParam::n>&>(*this->owned.back());
    module.prepare();
    engine.add(&module);
    engine.setOutputLimiter(true);
    const auto run = [&](T bad) {
        module.spike = bad;
        T last = 0;
        for (int block = 0; block < 3000; ++block) {
            std::vector<T> l(64, T(0.1)), r(64, T(0.1));
            engine.walk(l, r, 2);
            last = r[63];
        }
        EXPECT_TRUE(std::isfinite(double(engine.limiterGain()))) << "after a peak of " << double(bad);
        return last;
    };
    // The limiter comes back to passing 0.1 unchanged.
    EXPECT_NEAR(double(run(std::numeric_limits<T>::infinity())), 0.1, 1e-3);
    EXPECT_NEAR(double(run(std::numeric_limits<T>::max() / T(2))), 0.1, 1e-3);
    // The output auto-level ignores an infinite peak, and a huge held one pulls the gain down
    // only to the chain level's floor of -32 dB.
    engine.setOutputPeakFollow(true);
    EXPECT_GT(double(run(std::numeric_limits<T>::infinity())), 0.05);
    EXPECT_NEAR(double(run(std::numeric_limits<T>::max() / T(2))), 0.1 * std::exp(-32.0 / 8.656), 1e-4);
}

// ---------------------------------------------------------------------------------------
// Preparation

TYPED_TEST(orucGenericNativeRoadTest, PrepareDefaultsAndRateSwitches)
{
    auto& engine = this->engine;
    auto* module = this->addGain(1, 2);
    module->unprepare();
    oruLogCapture capture;
    EXPECT_TRUE(engine.prepareProcessing());
    EXPECT_EQ(engine.blockChannels(), 2);
    EXPECT_EQ(engine.getStreamSampleRate(), 44100.0f);
    EXPECT_TRUE(module->isPrepared());
    EXPECT_TRUE(oruRowMessages(capture, ORU_LOG_TEXTDUMP).empty());

    engine.setExternalSampleRate(44100.0f);
    engine.setExternalSampleRate(NAN);
    EXPECT_TRUE(oruRowMessages(capture, ORU_LOG_TEXTDUMP).empty());

    engine.setExternalSampleRate(48000.0f);
    auto dumps = oruRowMessages(capture, ORU_LOG_TEXTDUMP);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], "Switching samplerate from 44100.000000 Hz to 48000.000000 Hz");
    EXPECT_TRUE(module->isPrepared());
    EXPECT_EQ(engine.getSampleRate(), TypeParam::n == 1 ? 192000.0f : 48000.0f);

    capture.clear();
    engine.setStreamRate(0.0f);
    EXPECT_TRUE(engine.prepareProcessing());
    dumps = oruRowMessages(capture, ORU_LOG_TEXTDUMP);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], "Switching samplerate from 0.000000 Hz to 44100.000000 Hz");

    engine.setChannels(1);
    EXPECT_EQ(engine.blockChannels(), 1);
    std::vector<float> left(16, 0.1f), right(16, 0.1f);
    oruRunPlanar(engine, left, right, 2);
    EXPECT_EQ(engine.blockChannels(), 2);

    EXPECT_TRUE(engine.unprepareProcessing());
    EXPECT_FALSE(module->isPrepared());
}

// ---------------------------------------------------------------------------------------
// Level glides and fades on time

namespace {
// The largest |third difference| of `x` over [from, to): what a click stands out in.
double largestThirdDifference(const std::vector<float>& x, size_t from, size_t to)
{
    double largest = 0.0;
    for (size_t i = std::max<size_t>(from, 3); i < to; ++i)
        largest = std::max(largest, std::fabs(double(x[i]) - 3.0 * x[i - 1] + 3.0 * x[i - 2] - x[i - 3]));
    return largest;
}
}  // namespace

// A chain level stepped across its whole range under a 440 Hz tone glides: the output's
// third difference after the step stays within 4x its steady value at the new level. The
// step is set between two blocks, as the header's knob or the host sets it.
TYPED_TEST(orucGenericNativeRoadTest, ChainLevelStepsMakeNoClick)
{
    struct Case {
        int id;
        float fromDb, toDb;
    };
    const Case cases[] = {{28, -32.0f, 0.0f}, {28, 0.0f, -32.0f}, {202, -32.0f, 0.0f}, {202, 0.0f, -32.0f}};
    constexpr int kBlock = 64, kBlocks = 200, kStepBlock = 100;
    for (const Case& c : cases) {
        oruRoadEngine<typename TypeParam::Sample, TypeParam::n> engine;
        engine.setOutputLimiter(false);
        engine.setChainParameterFloat(c.id, c.fromDb);
        engine.settle();
        std::vector<float> out;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kStepBlock) engine.setChainParameterFloat(c.id, c.toDb);
            std::vector<float> left(kBlock), right(kBlock);
            for (int i = 0; i < kBlock; ++i)
                left[size_t(i)] = right[size_t(i)] =
                    0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(b * kBlock + i) / 44100.0));
            oruRunPlanar(engine, left, right, 2);
            out.insert(out.end(), left.begin(), left.end());
        }
        const size_t step = size_t(kStepBlock * kBlock);
        const double louder = std::max(largestThirdDifference(out, step - 2000, step),
                                       largestThirdDifference(out, out.size() - 2000, out.size()));
        const double around = largestThirdDifference(out, step - 8, out.size() - 2000);
        EXPECT_GT(louder, 0.0) << c.id;
        EXPECT_LE(around, 4.0 * louder) << "level " << c.id << " from " << c.fromDb << " dB to " << c.toDb << " dB";
    }
}

// A fading module: the core's own fade-in after its preparation, around a unit gain.
template <typename T, int n>
class oruRoadFadingGain : public oruRoadGain<T, n> {
public:
    using oruRoadGain<T, n>::oruRoadGain;
    void setRamp(orucSampleBuffer<T>* buffers, int count, int channels, bool inputSide) override
    {
        orucModuleCore<T, n>::setRamp(buffers, count, channels, inputSide);
    }
};

// The module fades after a load keep time while the input is silent, also once the walk
// skips the modules: an impulse after a quiet stretch comes out at its level, not faded away.
TYPED_TEST(orucGenericNativeRoadTest, ModuleFadesRunOnWhileTheInputIsSilent)
{
    using T = typename TypeParam::Sample;
    auto& engine = this->engine;
    oruRoadFadingGain<T, TypeParam::n> module(&engine, T(1), 2);
    module.prepare();  // arms both 100 ms fades, as a load does
    engine.add(&module);
    engine.settle();
    std::vector<float> left(64), right(64);
    for (int b = 0; b < 1200 * 44100 / 1000 / 64; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        oruRunPlanar(engine, left, right, 2);
    }
    const size_t ran = module.calls.size();
    oruRunPlanar(engine, left, right, 2);
    EXPECT_EQ(module.calls.size(), ran) << "a second of silence in and out runs no module";
    // The impulse in the middle of a block: in the double engine its resampled pulse peaks
    // a few samples later, inside the same block.
    std::vector<float> peakL(64, 0.0f), peakR(64, 0.0f);
    peakL[8] = peakR[8] = 0.5f;
    oruRunPlanar(engine, peakL, peakR, 2);
    ASSERT_FALSE(module.calls.empty());
    float peak = 0.0f;
    for (float x : peakL) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, TypeParam::n == 1 ? 0.2f : 0.45f);  // the double engine's resampler spreads the pulse
    engine.getModuleChain().clear();
}
