// Half-band filter cost per block at 64 and 512 samples, float against double and the
// module cores' order 4 against order 12, side by side so the ratios hold on a noisy
// machine. "x_realtime" is the multiple of real time at 44.1 kHz for one channel.
#include <benchmark/benchmark.h>

#include <vector>

#include "orucHalfbandFilter.h"

template <typename T, int n>
static void halfband(benchmark::State& state)
{
    const int order = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    orucHalfbandFilter<T, n> filter;
    filter.design(order, 0);
    std::vector<T> samples(block);
    for (int i = 0; i < block; ++i) samples[i] = T((i * 7919) % 200 - 100) / T(100);
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) samples[i] = filter.processSample(samples[i], 0) + T(1e-3);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(block) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_TEMPLATE(halfband, float, 0)->ArgsProduct({{4, 12}, {64, 512}});
BENCHMARK_TEMPLATE(halfband, double, 1)->ArgsProduct({{4, 12}, {64, 512}});
