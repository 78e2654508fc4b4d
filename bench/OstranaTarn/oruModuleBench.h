#pragma once
// The harness the effect benchmarks share: a module of the stub engine at a 48 kHz stream
// (the double engine runs it at 4 x), stereo blocks of a sine pair, and two measurements:
// - runSteady: the module's process against its parts run alone (Module::runParts), after 50
//   warm-up blocks, the input refilled outside the timing;
// - runBlockCase: one stereo block in manual time, steady (case 0), right after a preparation
//   (case 1) or right after a mono block (case 2); the counter "bytes" is what the module
//   reports holding (Module::storageBytes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "oruStubEngine.h"

inline constexpr float kOruBenchStreamRate = 48000.0f;

template <typename T, int n>
class oruBenchEngine : public oruStubEngine<T, n> {
public:
    oruBenchEngine() : oruStubEngine<T, n>(kOruBenchStreamRate) {}
};

template <typename T>
void oruBenchFill(orucSampleBuffer<T> buffers[2], int count, int block)
{
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < count; ++i) buffers[j].samples()[i] = T(0.5 * std::sin(0.031 * (block * count + i) + j));
}

// Args: block.
template <class Module, typename T, int n, bool parts>
void oruBenchRunSteady(benchmark::State& state)
{
    const int count = int(state.range(0));
    oruBenchEngine<T, n> engine;
    auto module = std::make_unique<Module>(&engine);
    module->prepare();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    for (int b = 0; b < 50; ++b) {
        oruBenchFill(buffers, count, b);
        module->process(buffers, count, 2);
    }
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        oruBenchFill(buffers, count, block++);
        state.ResumeTiming();
        if constexpr (parts)
            module->runParts(buffers, count, 2);
        else
            module->process(buffers, count, 2);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["xRealtime"] =
        benchmark::Counter(double(state.iterations()) * count / engine.getSampleRate(), benchmark::Counter::kIsRate);
}

// Args: block, case.
template <class Module, typename T, int n>
void oruBenchRunBlockCase(benchmark::State& state)
{
    const int count = int(state.range(0)), which = int(state.range(1));
    oruBenchEngine<T, n> engine;
    auto module = std::make_unique<Module>(&engine);
    module->prepare();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    int block = 0;
    for (auto _ : state) {
        if (which == 1) {
            module->unprepare();
            module->prepare();
        } else if (which == 2) {
            module->process(buffers, count, 1);
        }
        oruBenchFill(buffers, count, block++);
        const auto start = std::chrono::steady_clock::now();
        module->process(buffers, count, 2);
        benchmark::DoNotOptimize(buffers[0].samples());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = module->storageBytes();
}

inline void oruBenchBlockArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(512)->ArgName("block");
}
inline void oruBenchCaseArgs(benchmark::internal::Benchmark* b, int cases)
{
    for (int which = 0; which < cases; ++which) b->Args({512, which});
    b->ArgNames({"block", "case"})->UseManualTime();
}
