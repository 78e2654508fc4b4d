// Every registered module of both engines through the harmonic distortion, oscilloscope and
// transient tools at their extremes: the loudest levels, the longest test (50 Hz x 10 periods),
// the shortest (5000 Hz x 1 period) and the transient's "5 sec" window, which hands 882,000
// frames of one channel to one processFloat call in the double engine. Run again under the
// address sanitizer: no module may read or write past a buffer of its own. Afterwards the
// engine's audio is no longer held back, the chain lock is free for another thread, and the
// chain plays as a twin engine that was never measured does.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <thread>
#include <vector>

#include "engineChunkHarness.h"
#include "oruPrecision.h"
#include "oruTweakMeasure.h"
#include "oruWorkDeadline.h"

namespace {

template <typename T, int n>
using Rig = engineChunkFuzzEngine<T, n>;

// Adds one module of every registered type to the engine's chain.
template <typename T, int n>
void addEveryType(Rig<T, n>& rig)
{
    auto& engine = rig.engine();
    engine.clearPreset();
    const int types = static_cast<int>(engine.getModuleCoreList()->size());
    for (int i = 0; i < types; ++i) engine.insertModuleLast(i);
    ASSERT_EQ(engine.getModuleCount(), types);
    ASSERT_GE(types, 16);
}

// The largest |sample| of the engine's output over a few blocks of a tone.
template <typename T, int n>
float playPeak(Rig<T, n>& rig)
{
    constexpr int kBlock = Rig<T, n>::kBlock;
    float in[2][kBlock], out[2][kBlock];
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    float peak = 0.0f;
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < kBlock; ++i) in[0][i] = in[1][i] = 0.3f * std::sin(0.06f * float(i + block * kBlock));
        rig.engine().processPlanar(inputs, outputs, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i) {
                EXPECT_TRUE(std::isfinite(out[c][i]));
                peak = std::max(peak, std::fabs(out[c][i]));
            }
    }
    return peak;
}

template <typename P>
class TweakMeasureSweep : public ::testing::Test {};
TYPED_TEST_SUITE(TweakMeasureSweep, oruPrecisions);

TYPED_TEST(TweakMeasureSweep, EveryModuleSurvivesTheToolsAtTheirExtremesAndPlaysOnAfterwards)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    engineChunkUseOwnDataRoot();
    Rig<T, n> rig, twin;
    addEveryType(rig);
    addEveryType(twin);
    auto& engine = rig.engine();
    const float rate = n == 1 ? 4 * 44100.0f : 44100.0f;
    int sounding = 0;  // modules whose transient output is not silent: the tools reached them
    for (II_miscCoreAccess* core : std::vector<II_miscCoreAccess*>(engine.getModuleChain().begin(),
                                                                   engine.getModuleChain().end())) {
        SCOPED_TRACE(core->getTypeName());
        ASSERT_TRUE(core->isPrepared());
        const oruThdAnalysis thd = oruMeasureHarmonicDistortion(*core, {50.0f, 64.0f, 12});
        EXPECT_EQ(thd.levels.size(), 4096u);
        for (const oruScopeSettings& s : {oruScopeSettings{50.0f, 50.0f, 10.0f}, oruScopeSettings{5000.0f, 50.0f, 1.0f}}) {
            const oruScopeTrace scope = oruMeasureOscilloscope(*core, nullptr, s);
            EXPECT_EQ(scope.frames(), int(s.periods * rate / s.frequencyHz));
            EXPECT_TRUE(std::isfinite(scope.outputHigh()));
        }
        const oruScopeTrace transient = oruMeasureTransient(*core, nullptr, {50.0f, 50.0f, 1000.0f, 5000.0f});
        EXPECT_EQ(transient.frames(), int(5 * rate));
        EXPECT_TRUE(std::isfinite(transient.outputHigh()));
        sounding += transient.outputPeak > 0.0f;
        // The audio is no longer held back and the chain lock is free for another thread.
        EXPECT_EQ(engine.getSkipCount(), 0);
        std::thread other([core] {
            core->lock();
            core->unlock();
        });
        other.join();
    }
    EXPECT_GT(sounding, int(engine.getModuleChain().size()) / 2);
    // The chain plays on: where the twin that was never measured makes sound, so does it.
    const float peak = playPeak(rig);
    const float twinPeak = playPeak(twin);
    EXPECT_EQ(peak > 0.0f, twinPeak > 0.0f) << peak << " against " << twinPeak;
    EXPECT_GT(twinPeak, 0.0f);
}

// A measurement while the audio thread plays: the output fades out over a few milliseconds
// before the measurement holds it back (no hard cut), stays silent while the module is
// measured, and comes back. The audio thread plays a 1 kHz tone through a level module.
TYPED_TEST(TweakMeasureSweep, AMeasurementFadesThePlayingOutputOutInsteadOfCuttingIt)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    engineChunkUseOwnDataRoot();
    Rig<T, n> rig;
    auto& engine = rig.engine();
    engine.clearPreset();
    engine.insertModuleLast(engine.getModuleCoreIndex("utl_levels"));
    ASSERT_EQ(engine.getModuleCount(), 1);
    II_miscCoreAccess* core = engine.getModuleChain()[0];
    constexpr int kBlock = Rig<T, n>::kBlock;
    constexpr int kMostBlocks = 40000;
    std::vector<float> played(size_t(kMostBlocks) * kBlock, 0.0f);
    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float in[2][kBlock], out[2][kBlock];
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        for (int b = 0; b < kMostBlocks && !stop.load(); ++b) {
            for (int i = 0; i < kBlock; ++i)
                in[0][i] = in[1][i] = 0.3f * std::sin(2.0f * 3.1415927f * 1000.0f * float((b * kBlock + i) % 44100) / 44100.0f);
            engine.processPlanar(inputs, outputs, kBlock);
            std::copy(out[0], out[0] + kBlock, played.begin() + long(b) * kBlock);
            blocks.store(b + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // a sound card's pace, roughly
        }
    });
    auto waitFor = [&](int count) {
        oruWorkDeadline work;
        while (work.wants(blocks.load() < count)) std::this_thread::sleep_for(std::chrono::microseconds(100));
        return work.met();
    };
    ASSERT_TRUE(waitFor(400)) << oruWorkDeadline().late("400 blocks") << ": the audio thread played " << blocks.load()
                              << " blocks";  // past the start's fade-in
    const oruFrequencyResponse response = oruMeasureFrequencyResponse(*core);
    const int afterMeasurement = blocks.load();
    ASSERT_TRUE(waitFor(afterMeasurement + 400)) << oruWorkDeadline().late("400 blocks more") << ": the audio thread played "
                                                 << blocks.load() - afterMeasurement;
    stop = true;
    audio.join();
    EXPECT_EQ(response.db.size(), 4096u);
    EXPECT_EQ(engine.getSkipCount(), 0);
    // Where the tone played, fell silent and came back, no step between two samples is much
    // larger than the tone's own steepest one (0.3 * 2 pi * 1000 / 44100 = 0.043).
    const int frames = blocks.load() * kBlock;
    float steepest = 0.0f, loudest = 0.0f;
    int silent = 0, firstSilent = -1, steepestAt = -1, run = 0;
    for (int i = 400 * kBlock; i < frames; ++i) {
        const float step = std::fabs(played[size_t(i)] - played[size_t(i - 1)]);
        if (step > steepest) {
            steepest = step;
            steepestAt = i;
        }
        loudest = std::max(loudest, std::fabs(played[size_t(i)]));
        run = std::fabs(played[size_t(i)]) < 1e-6f ? run + 1 : 0;
        silent += run > 0;
        if (run == kBlock && firstSilent < 0) firstSilent = i - kBlock + 1;  // the first silent stretch
    }
    EXPECT_GT(loudest, 0.2f) << "the tone played";
    EXPECT_GT(silent, 2 * kBlock) << "the measurement held the audio back";
    EXPECT_LT(steepest, 0.06f) << "a hard cut at frame " << steepestAt << ", the silence from " << firstSilent;
    // Before the silence the tone falls over about 5 ms (220 frames): loud 10 ms before it,
    // softer in its last 2 ms.
    ASSERT_GT(firstSilent, 441);
    auto peakIn = [&](int from, int to) {
        float p = 0.0f;
        for (int i = from; i < to; ++i) p = std::max(p, std::fabs(played[size_t(i)]));
        return p;
    };
    const float early = peakIn(firstSilent - 441, firstSilent - 330), late = peakIn(firstSilent - 88, firstSilent);
    EXPECT_GT(early, 0.25f);
    EXPECT_LT(late, 0.5f * early);
    EXPECT_GT(late, 0.0f);
}

}  // namespace
