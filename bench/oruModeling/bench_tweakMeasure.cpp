// How long the frequency-response measurement holds the engine's audio back (the silence the
// user hears) on the heavy power amplifier module power_01 of the float and the double engine
// (48 kHz stream). BM_FrequencyResponse is the whole measurement;
// BM_FrequencyResponseBlocks, in the same run for reference, only its ten module blocks of 1024
// frames, so the ratio shows what the window, the transform and the curves add.
// BM_ImpulseCapture is the impulse-response export's capture (about two seconds of module
// blocks under the chain lock, four times as many in the double engine, then normalising and
// trimming); BM_ImpulseCaptureBlocks its module blocks alone.
// BM_Transient5s is the transient tool (44.1 kHz stream) with its longest window, "5 sec" (882,000 frames of one
// channel in one processFloat call in the double engine, 220,500 in the float engine), and
// BM_Transient5sBlocks the same frames through the module without the tool (one buffer of one
// channel), for reference. Each reports the process's peak resident memory (peak_rss_MB): run
// each alone (--benchmark_filter) so that the peak is its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

#include "oruStubEngine.h"
#include "oruTweakMeasure.h"
#include "power_01.h"

namespace {

constexpr float kStreamRate = 48000.0f;

template <typename T, int n>
struct Prepared {
    explicit Prepared(float streamRate = kStreamRate)
        : engine(streamRate), module(std::make_unique<power_01<T, n>>(&engine))
    {
        module->prepare();
    }
    oruStubEngine<T, n> engine;
    std::unique_ptr<power_01<T, n>> module;
};

// The whole of one measurement, again and again.
template <typename T, int n, typename Measure>
void measurements(benchmark::State& state, Measure measure)
{
    Prepared<T, n> rig;
    for (auto _ : state) {
        const auto result = measure(*rig.module);
        benchmark::DoNotOptimize(result.sampleRate);
    }
}

template <typename T, int n>
void BM_FrequencyResponse(benchmark::State& state)
{
    measurements<T, n>(state, [](II_miscCoreAccess& core) { return oruMeasureFrequencyResponse(core); });
}

// `blocks` module blocks of 1024 stereo frames, for reference.
template <typename T, int n>
void moduleBlocks(benchmark::State& state, Prepared<T, n>& rig, int blocks)
{
    std::vector<float> left(1024), right(1024);
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            float* channels[2] = {left.data(), right.data()};
            rig.module->processFloat(channels, 1024, 2);
        }
        benchmark::DoNotOptimize(left[0]);
    }
}

template <typename T, int n>
void BM_FrequencyResponseBlocks(benchmark::State& state)
{
    Prepared<T, n> rig;
    moduleBlocks(state, rig, 10);
}

template <typename T, int n>
void BM_ImpulseCapture(benchmark::State& state)
{
    measurements<T, n>(state, [](II_miscCoreAccess& core) { return oruCaptureImpulseResponse(core); });
}

// Settle and impulse: twice ceil(rate / 1024) blocks.
template <typename T, int n>
void BM_ImpulseCaptureBlocks(benchmark::State& state)
{
    Prepared<T, n> rig;
    moduleBlocks(state, rig, 2 * ((int(rig.module->getSampleRate()) + 1023) / 1024));
}

// The process's peak resident memory so far, MB.
double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

constexpr oruTransientSettings kFiveSeconds{300.0f, 0.0f, 100.0f, 5000.0f};
constexpr float kTransientStreamRate = 44100.0f;  // 882,000 frames in the double engine

template <typename T, int n>
void BM_Transient5s(benchmark::State& state)
{
    Prepared<T, n> rig(kTransientStreamRate);
    for (auto _ : state) {
        const oruScopeTrace trace = oruMeasureTransient(*rig.module, nullptr, kFiveSeconds);
        benchmark::DoNotOptimize(trace.outputPeak);
    }
    state.counters["peak_rss_MB"] = peakRssMb();
}

// The same frames through the module: its own buffer of one channel, in one call.
template <typename T, int n>
void BM_Transient5sBlocks(benchmark::State& state)
{
    Prepared<T, n> rig(kTransientStreamRate);
    const int frames = int(5.0f * rig.module->getSampleRate()) + 2048;
    std::vector<float> samples(size_t(frames), 0.0f);
    for (auto _ : state) {
        float* channels[1] = {samples.data()};
        rig.module->processFloat(channels, frames, 1);
        benchmark::DoNotOptimize(samples[0]);
    }
    state.counters["peak_rss_MB"] = peakRssMb();
}

}  // namespace

BENCHMARK(BM_Transient5s<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transient5sBlocks<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transient5s<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transient5sBlocks<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponse<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponseBlocks<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponse<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponseBlocks<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpulseCapture<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpulseCaptureBlocks<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpulseCapture<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpulseCaptureBlocks<double, 1>)->Unit(benchmark::kMillisecond);
