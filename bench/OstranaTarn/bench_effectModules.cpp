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

#include "compressor_simple.h"
#include "fx_gr8.h"
#include "oruFakeEditorServices.h"
#include "oruStubEngine.h"
#include "utl_levels.h"
#include "utl_tuner.h"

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
