// How long the frequency-response measurement holds the engine's audio back (the silence the
// user hears) on the heavy power amplifier module power_01 of the float and the double engine
// (48 kHz stream). BM_FrequencyResponse is the whole measurement;
// BM_FrequencyResponseBlocks, in the same run for reference, only its ten module blocks of 1024
// frames, so the ratio shows what the window, the transform and the curves add.
#include <benchmark/benchmark.h>

#include <memory>

#include "oruStubEngine.h"
#include "oruTweakMeasure.h"
#include "power_01.h"

namespace {

constexpr float kStreamRate = 48000.0f;

template <typename T, int n>
struct Prepared {
    Prepared() : engine(kStreamRate), module(std::make_unique<power_01<T, n>>(&engine)) { module->prepare(); }
    oruStubEngine<T, n> engine;
    std::unique_ptr<power_01<T, n>> module;
};

template <typename T, int n>
void BM_FrequencyResponse(benchmark::State& state)
{
    Prepared<T, n> rig;
    for (auto _ : state) {
        const oruFrequencyResponse response = oruMeasureFrequencyResponse(*rig.module);
        benchmark::DoNotOptimize(response.highestDb);
    }
}

template <typename T, int n>
void BM_FrequencyResponseBlocks(benchmark::State& state)
{
    Prepared<T, n> rig;
    std::vector<float> left(1024), right(1024);
    for (auto _ : state) {
        for (int b = 0; b < 10; ++b) {
            float* channels[2] = {left.data(), right.data()};
            rig.module->processFloat(channels, 1024, 2);
        }
        benchmark::DoNotOptimize(left[0]);
    }
}

}  // namespace

BENCHMARK(BM_FrequencyResponse<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponseBlocks<float, 0>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponse<double, 1>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrequencyResponseBlocks<double, 1>)->Unit(benchmark::kMillisecond);
