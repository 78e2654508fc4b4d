// Cost of the effect and tool modules against one generic biquad step measured in the same run
// (BM_BiquadStep: one orucGenfilter second-order step per sample, one channel), in both engines:
// the float engine at the 44.1 kHz stream rate and the double engine at four times it, blocks
// of 64 and 512 samples, one or two channels. Compare the time per channel sample
// ("ns/channel sample") of each module with the biquad's.
//
// BM_TunerOrdinary runs the tuner (panel open) in blocks in which no analysis frame completes;
// BM_TunerWorstBlock is the block in which one does: its samples, the 16384-point transform and
// the peak search, against a 64-sample stream callback (1451 us at 44.1 kHz; 256 samples in
// the double engine).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <type_traits>

#include "chorus.h"
#include "compressor_simple.h"
#include "fx_03.h"
#include "fx_gr8.h"
#include "oruFakeEditorServices.h"
#include "oruStubEngine.h"
#include "ped_screamer.h"
#include "utl_levels.h"
#include "utl_tuner.h"
#include "wah.h"

namespace {

constexpr float kStreamRate = 44100.0f;

// A block of a two-partial tone on both channels (the right one inverted), copied into the
// buffers at the start of every timed block by the modules and the peer alike.
template <typename T>
struct ToneBlock {
    ToneBlock(int count, double rate) : left(size_t(count)), right(size_t(count))
    {
        for (int i = 0; i < count; ++i) {
            left[size_t(i)] = T(0.4 * std::sin(2.0 * M_PI * 196.0 * i / rate) + 0.1 * std::sin(2.0 * M_PI * 1234.5 * i / rate));
            right[size_t(i)] = -left[size_t(i)];
        }
    }
    void copyTo(orucSampleBuffer<T> buffers[2], int channels) const
    {
        std::memcpy(buffers[0].samples(), left.data(), sizeof(T) * left.size());
        if (channels > 1) std::memcpy(buffers[1].samples(), right.data(), sizeof(T) * right.size());
    }
    std::vector<T> left, right;
};

// Seconds per channel sample: timed seconds / (iterations x count x channels).
void reportPerSample(benchmark::State& state, int count, int channels)
{
    state.counters["s_per_channel_sample"] = benchmark::Counter(
        double(state.iterations()) * count * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename T, int n>
void BM_BiquadStep(benchmark::State& state)
{
    const int count = int(state.range(0));
    orucGenfilter<T, n> filter;
    filter.setupEQ(T(kStreamRate * (n == 0 ? 1 : 4)), T(700), T(3), T(1));
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    const ToneBlock<T> tone(count, 44100.0);
    for (auto _ : state) {
        tone.copyTo(buffers, 1);
        T* s = buffers[0].samples();
        for (int i = 0; i < count; ++i) s[i] = filter.processSample(s[i], 0);
        benchmark::DoNotOptimize(s);
    }
    reportPerSample(state, count, 1);
}

// Runs module M's process in blocks of range(0) samples on range(1) channels.
template <template <typename, int> class M, typename T, int n>
void runModule(benchmark::State& state, bool withPanel = false)
{
    const int count = int(state.range(0)), channels = int(state.range(1));
    oruFakeEditorServices services;
    services.panelFor = [](const oruFakeEditorServices::PanelRequest&) { return oruFakeEditorServices::fakePanel(1); };
    oruStubEngine<T, n> engine(kStreamRate);
    auto module = std::make_unique<M<T, n>>(&engine);
    module->resetChannelMode();
    module->prepare();
    const int position[2] = {0, 0};
    if (withPanel) module->getGUI(nullptr, position);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    const double rate = module->getSampleRate();
    const ToneBlock<T> tone(count, rate);
    for (auto _ : state) {
        if constexpr (std::is_same_v<M<T, n>, utl_tuner<T, n>>) {
            // Keep the analysis frame from completing: ordinary blocks only (a restart costs
            // three filter designs once in 16384 samples).
            if (module->detector().fillCount() + count >= orucPitchDetector<T, n>::kFrame)
                module->detector().reset(T(rate));
        }
        tone.copyTo(buffers, channels);
        module->process(buffers, count, channels);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    reportPerSample(state, count, channels);
    if (withPanel) module->clearGUI();
}

template <typename T, int n>
void BM_FxGr8(benchmark::State& state) { runModule<fx_gr8, T, n>(state); }
template <typename T, int n>
void BM_CompressorSimple(benchmark::State& state) { runModule<compressor_simple, T, n>(state); }
template <typename T, int n>
void BM_UtlLevels(benchmark::State& state) { runModule<utl_levels, T, n>(state); }
template <typename T, int n>
void BM_TunerOrdinary(benchmark::State& state) { runModule<utl_tuner, T, n>(state, true); }

// The block that completes an analysis frame: a 64-sample stream callback (256 samples in the
// double engine), its last sample filling the frame.
template <typename T, int n>
void BM_TunerWorstBlock(benchmark::State& state)
{
    const int count = n == 0 ? 64 : 256;
    oruStubEngine<T, n> engine(kStreamRate);
    auto module = std::make_unique<utl_tuner<T, n>>(&engine);
    module->prepare();
    orucPitchDetector<T, n>& detector = module->detector();
    const double rate = module->getSampleRate();
    long sample = 0;
    for (auto _ : state) {
        state.PauseTiming();
        detector.reset(T(rate));
        for (int i = 0; i < orucPitchDetector<T, n>::kFrame - count; ++i, ++sample)
            detector.analyse(T(0.4 * std::sin(2.0 * M_PI * 196.0 * double(sample) / rate)));
        state.ResumeTiming();
        for (int i = 0; i < count; ++i, ++sample)
            detector.analyse(T(0.4 * std::sin(2.0 * M_PI * 196.0 * double(sample) / rate)));
        benchmark::DoNotOptimize(detector.clarity());
    }
}

// The stomp boxes: the phaser in its ramp sweep (a block's stored sweep word set to 1), and the
// table rebuilds a parameter set runs under the chain lock (the wah and the phaser rebuild even
// for an unchanged value), against the 1451 us of a 64-sample callback at 44.1 kHz.
template <typename T, int n>
class fx_03_ramp : public fx_03<T, n> {
public:
    explicit fx_03_ramp(II_miscNativeAccess* host) : fx_03<T, n>(host) { this->preset().phaser.shape = 1; }
};
template <typename T, int n>
void BM_PedScreamer(benchmark::State& state) { runModule<ped_screamer, T, n>(state); }
template <typename T, int n>
void BM_Chorus(benchmark::State& state) { runModule<chorus, T, n>(state); }
template <typename T, int n>
void BM_Wah(benchmark::State& state) { runModule<wah, T, n>(state); }
template <typename T, int n>
void BM_Fx03Sine(benchmark::State& state) { runModule<fx_03, T, n>(state); }
template <typename T, int n>
void BM_Fx03Ramp(benchmark::State& state) { runModule<fx_03_ramp, T, n>(state); }

// One locked set of range(0) with its current value: the time a table rebuild holds the lock.
template <template <typename, int> class M, typename T, int n>
void runRebuild(benchmark::State& state)
{
    const int id = int(state.range(0));
    oruStubEngine<T, n> engine(kStreamRate);
    auto module = std::make_unique<M<T, n>>(&engine);
    module->prepare();
    float value = 0.0f;
    bool on = false;
    module->getParameterFloat(id, &value);
    module->getParameterBool(id, &on);
    for (auto _ : state) {
        if (id == 60 || (id == 185 && !std::is_same_v<M<T, n>, wah<T, n>>))
            module->setParameterBool(id, on);
        else if (id == 14 || id == 185)
            module->setParameterInt(id, int(value));
        else
            module->setParameterFloat(id, value);
    }
}
template <typename T, int n>
void BM_WahRebuild(benchmark::State& state) { runRebuild<wah, T, n>(state); }
template <typename T, int n>
void BM_Fx03Rebuild(benchmark::State& state) { runRebuild<fx_03, T, n>(state); }
template <typename T, int n>
void BM_PedScreamerRebuild(benchmark::State& state) { runRebuild<ped_screamer, T, n>(state); }

void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int block : {64, 512}) b->Args({block});
    b->ArgNames({"block"});
}
void moduleArgs(benchmark::internal::Benchmark* b)
{
    for (int channels : {1, 2})
        for (int block : {64, 512}) b->Args({block, channels});
    b->ArgNames({"block", "channels"});
}

}  // namespace

BENCHMARK(BM_BiquadStep<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_FxGr8<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_CompressorSimple<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_UtlLevels<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_TunerOrdinary<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_TunerWorstBlock<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BiquadStep<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_FxGr8<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_CompressorSimple<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_UtlLevels<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_TunerOrdinary<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_TunerWorstBlock<double, 1>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PedScreamer<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Chorus<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Wah<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Fx03Sine<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Fx03Ramp<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_PedScreamer<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Chorus<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Wah<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Fx03Sine<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Fx03Ramp<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_WahRebuild<float, 0>)->ArgName("id")->Arg(11)->Arg(13)->Arg(14)->Arg(15)->Arg(17)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fx03Rebuild<float, 0>)->ArgName("id")->Arg(29)->Arg(30)->Arg(185)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PedScreamerRebuild<float, 0>)->ArgName("id")->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WahRebuild<double, 1>)->ArgName("id")->Arg(11)->Arg(13)->Arg(14)->Arg(15)->Arg(17)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fx03Rebuild<double, 1>)->ArgName("id")->Arg(29)->Arg(30)->Arg(185)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PedScreamerRebuild<double, 1>)->ArgName("id")->Arg(60)->Unit(benchmark::kMicrosecond);
