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
// BM_FadeBeforeMeasuring is what the fade-out before a measurement adds to it: the product
// engine plays 256-frame blocks at a sound card's pace (48 kHz) on a thread of its own while
// the GUI thread opens and closes the measurement's bracket (fadeOutAndSkipProcessing,
// dontSkipProcessing); the argument is the block size. It must stay below 50 ms.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "TarnixNative_lumr.h"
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

template <typename T, int n>
void BM_FadeBeforeMeasuring(benchmark::State& state)
{
    const int block = int(state.range(0));
    TarnixNative_lumr<T, n> engine(nullptr);
    engine.postCtor(-1, -1);
    engine.setExternalSampleRate(kStreamRate);
    engine.setMaxBlockSize(block);
    engine.prepareProcessing();
    std::atomic<bool> stop{false};
    std::atomic<int> played{0};
    std::thread audio([&] {
        std::vector<float> in(size_t(2 * block), 0.1f), out(size_t(2 * block));
        float* inputs[2] = {in.data(), in.data() + block};
        float* outputs[2] = {out.data(), out.data() + block};
        const auto period = std::chrono::duration<double>(double(block) / double(kStreamRate));
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            engine.processPlanar(inputs, outputs, block);
            played.fetch_add(1);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    });
    while (played.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.fadeOutAndSkipProcessing();
        engine.dontSkipProcessing();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the output back in
    }
    stop = true;
    audio.join();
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
BENCHMARK(BM_FadeBeforeMeasuring<float, 0>)->Arg(64)->Arg(256)->Arg(2048)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadeBeforeMeasuring<double, 1>)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);
