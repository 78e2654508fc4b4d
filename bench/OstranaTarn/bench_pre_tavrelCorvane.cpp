// Cost of the preamplifier pre_tavrelCorvane on its lead channel (the longer road) against its
// parts measured alone in the same run: the float engine at 1x and the double engine at 4x the
// 44.1 kHz stream rate, mono, module blocks of 32, 256 and 2048 samples. Items are stream
// samples, so the two engines compare per sample the host hands in.
//
// - BM_Pre/reverb:1|0: the module's process with the reverb running on a 1.5 s impulse, or off.
// - BM_PreParts: the five tube-stage calls, the diode network, the lead tone stack and the
//   reverb's processSample, each over the whole block on its own, in path order.
// - BM_PreWorstBlock: host blocks of 64 stream frames with the reverb on; counter worstOverMean
//   is the slowest block's thread CPU time over the mean block time.
// - BM_PrePrepare: one preparation including the reverb's impulse load. A host callback of 64
//   frames at 44.1 kHz lasts 1.45 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

#include "corvaneBench.h"
#include "oruStubEngine.h"
#include "pre_tavrelCorvane.h"

namespace {

// The module with its parts in reach.
template <typename T, int n>
class PreParts : public pre_tavrelCorvane<T, n> {
public:
    using pre_tavrelCorvane<T, n>::pre_tavrelCorvane;
    // Each part over the whole block of channel 0, in path order.
    void runParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        for (int k : {0, 1, 3})
            for (int i = 0; i < count; ++i) s[i] = this->m_tubes[k].processFirstStage(s[i], T(1), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_channels.m_diodeGate.processSample(s[i], s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubes[4].processFirstStage(s[i], T(1), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_channels.m_leadTonestack.processSample(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] += this->m_reverb.processSample(s[i], 0, 1);
    }
};

template <typename T, int n>
std::unique_ptr<PreParts<T, n>> leadModule(BenchEngine<T, n>& engine, bool reverb)
{
    installImpulse();
    auto module = std::make_unique<PreParts<T, n>>(&engine);
    module->prepare();
    module->setParameterBool(4, false);  // the lead channel
    module->setParameterFloat(162, reverb ? 50.0f : 0.0f);
    return module;
}

// Args: module block, reverb on. Runs the module (parts false) or its parts alone (parts true).
template <typename T, int n, bool parts>
void runPre(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine<T, n> engine;
    auto module = leadModule(engine, parts || state.range(1) != 0);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    for (int b = 0; b < 20; ++b) {
        fill(buffers[0], count, b);
        module->process(buffers, count, 1);
    }
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(buffers[0], count, block++);
        state.ResumeTiming();
        if (parts)
            module->runParts(buffers, count);
        else
            module->process(buffers, count, 1);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    const double factor = engine.getSampleRate() / kStreamRate;  // 1 or 4
    state.SetItemsProcessed(int64_t(double(state.iterations()) * count / factor));
}

template <typename T, int n>
void BM_Pre(benchmark::State& state) { runPre<T, n, false>(state); }
template <typename T, int n>
void BM_PreParts(benchmark::State& state) { runPre<T, n, true>(state); }

// Host blocks of 64 stream frames; see measureWorstBlock.
template <typename T, int n>
void BM_PreWorstBlock(benchmark::State& state)
{
    measureWorstBlock<T, n>(state, [](BenchEngine<T, n>& engine) { return leadModule(engine, true); });
}

template <typename T, int n>
void BM_PrePrepare(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    auto module = leadModule(engine, true);
    for (auto _ : state) {
        module->OnPrepare(module->getProcessSpec());
        benchmark::DoNotOptimize(module->preset().tube[0].sagSupplyRatio);
    }
}

void moduleArgs(benchmark::internal::Benchmark* b)
{
    for (int reverb : {1, 0})
        for (int block : {32, 256, 2048})
            b->Args({block, reverb});
    b->ArgNames({"block", "reverb"});
}

}  // namespace

BENCHMARK(BM_Pre<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_PreParts<float, 0>)->Args({32, 1})->Args({256, 1})->Args({2048, 1})->ArgNames({"block", "reverb"});
BENCHMARK(BM_Pre<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_PreParts<double, 1>)->Args({32, 1})->Args({256, 1})->Args({2048, 1})->ArgNames({"block", "reverb"});
BENCHMARK(BM_PreWorstBlock<float, 0>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreWorstBlock<double, 1>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrePrepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrePrepare<double, 1>)->Unit(benchmark::kMicrosecond);
