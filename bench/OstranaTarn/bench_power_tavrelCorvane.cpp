// Cost of the power amplifier power_tavrelCorvane against its parts measured alone in the same
// run, with the generic power amplifier power_01 beside it: the float engine at 1x and the double
// engine at 4x the 44.1 kHz stream rate, mono, module blocks of 32, 256 and 2048 samples. Items
// are stream samples.
//
// - BM_PowerCorvane: the module's process.
// - BM_PowerCorvaneParts: the supply nodes, the presence network, the two first-stage calls, the
//   output stage, the current draw and the transformer, each over the whole block on its own.
//   It leaves out parts the module runs (signal input and output shaping, the two driver
//   shelves), so the module's ratio to it counts their cost as overhead.
// - BM_PowerCorvaneAllParts: every part the module's process runs, each over the whole block on
//   its own, in the module's order, with the module's members and settings (the list at
//   PowerParts::runAllParts).
// - BM_Power01Beside: power_01's process on the same blocks.
// - BM_PowerCorvanePrepare: one preparation (a host callback of 64 frames lasts 1.45 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "corvaneBench.h"
#include "corvaneParts.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"

namespace {

// The module with its parts in reach.
template <typename T, int n>
class PowerParts : public power_tavrelCorvane<T, n> {
public:
    using power_tavrelCorvane<T, n>::power_tavrelCorvane;
    void runParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        T tap = T(0);
        for (int i = 0; i < count; ++i) {
            const T w = this->m_powerSupply.processNode(0, 0) + this->m_powerSupply.processNode(1, 0) +
                        this->m_powerSupply.processNode(2, 0) + this->m_powerSupply.processNode(3, 0);
            s[i] = s[i] * T(0.25) * w;
        }
        for (int i = 0; i < count; ++i) s[i] += this->m_presence.processSample(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV3A.processFirstStage(s[i], T(1), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV3B.processFirstStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeOutput.processPushPull(s[i], T(0), T(0.9), 0);
        for (int i = 0; i < count; ++i) this->m_powerSupply.drawCurrent(T(0.25) * s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_transformer.processSample(s[i], 0, T(0.9), tap);
    }

    void sizeScratch(int count) { m_scratch.size(count); }

    // Every part process runs, each over the whole block of channel 0 (mono) on its own, in the
    // module's order:
    //  1 signal input shaping; 2 supply nodes 0..3; 3 presence network on the fed-back tap, joined
    //  to the input x 0.17537; 4 V3A (first stage on weight 1); 5 V3B (first stage on
    //  node 2, input x 0.98282); 6-7 driver shelves 1-2; 8 push-pull stage on node 0 (x 0.25);
    //  9 current draw; 10 transformer on node 0 (tap x the feedback coefficient); 11 output
    //  shaping (x the output gain).
    void runAllParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        for (int i = 0; i < count; ++i) s[i] = this->m_signalIO.processInput(s[i], 0);
        supplyNodeParts(this->m_powerSupply, m_scratch, count);
        for (int i = 0; i < count; ++i) s[i] = T(0.17537 * double(s[i]));
        presenceJoinParts(this->m_presence, s, m_scratch, count);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV3A.processFirstStage(oruFlushDenormal(s[i]), T(1), 0);
        for (int i = 0; i < count; ++i)
            s[i] = this->m_tubeV3B.processFirstStage(oruFlushDenormal(corvaneToDriverPart(s[i])), m_scratch.s2[size_t(i)], 0);
        outputSectionParts(s, m_scratch, count, this->m_driverShelf1, this->m_driverShelf2, this->m_tubeOutput,
                           this->m_powerSupply, this->m_transformer, this->m_signalIO, this->m_feedbackCoefficient,
                           this->m_outputGain);
    }

private:
    PartsScratch<T> m_scratch;
};

// kind 0: the module, 1: its parts (BM_PowerCorvaneParts), 2: power_01, 3: every part alone.
template <typename T, int n, int kind>
void runPower(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine<T, n> engine;
    auto module = std::make_unique<PowerParts<T, n>>(&engine);
    auto beside = std::make_unique<power_01<T, n>>(&engine);
    module->prepare();
    beside->prepare();
    module->sizeScratch(count);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(buffers[0], count, block++);
        state.ResumeTiming();
        if (kind == 0) module->process(buffers, count, 1);
        else if (kind == 1) module->runParts(buffers, count);
        else if (kind == 3) module->runAllParts(buffers, count);
        else beside->process(buffers, count, 1);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    const double factor = engine.getSampleRate() / kStreamRate;  // 1 or 4
    state.SetItemsProcessed(int64_t(double(state.iterations()) * count / factor));
}

template <typename T, int n>
void BM_PowerCorvane(benchmark::State& state) { runPower<T, n, 0>(state); }
template <typename T, int n>
void BM_PowerCorvaneParts(benchmark::State& state) { runPower<T, n, 1>(state); }
template <typename T, int n>
void BM_Power01Beside(benchmark::State& state) { runPower<T, n, 2>(state); }
template <typename T, int n>
void BM_PowerCorvaneAllParts(benchmark::State& state) { runPower<T, n, 3>(state); }

template <typename T, int n>
void BM_PowerCorvanePrepare(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    PowerParts<T, n> module(&engine);
    module.prepare();
    for (auto _ : state) {
        module.OnPrepare(module.getProcessSpec());
        benchmark::DoNotOptimize(module.preset().tube[5].sagSupplyRatio);
    }
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int block : {32, 256, 2048})
        b->Arg(block);
    b->ArgName("block");
}

}  // namespace

BENCHMARK(BM_PowerCorvane<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvaneParts<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvaneAllParts<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Power01Beside<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvane<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvaneParts<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvaneAllParts<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_Power01Beside<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_PowerCorvanePrepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PowerCorvanePrepare<double, 1>)->Unit(benchmark::kMicrosecond);
