// Cost of the preamplifier pre_tavrelCorvane on its lead channel (the longer road) against its
// parts measured alone in the same run: the float engine at 1x and the double engine at 4x the
// 44.1 kHz stream rate, mono, module blocks of 32, 256 and 2048 samples. Items are stream
// samples, so the two engines compare per sample the host hands in.
//
// - BM_Pre/reverb:1|0: the module's process with the reverb running on a 1.5 s impulse, or off.
// - BM_PreParts: the five tube-stage calls, the diode network, the lead tone stack and the
//   reverb's processSample, each over the whole block on its own, in path order (reverb on).
//   It leaves out parts the module runs (signal input and output shaping, eighteen first-order
//   channel and output filters), so the module's ratio to it counts their cost as overhead.
// - BM_PreAllParts/reverb:1|0: every part the module's process runs on the lead channel, each
//   over the whole block on its own, in the module's order, with the module's members and
//   settings (the list at PreParts::runAllParts), the reverb on or off as in BM_Pre.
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
#include "corvaneParts.h"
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

    bool onLeadChannel() const { return !this->m_channels.m_cleanSelected; }

    // Every part process runs on the lead channel, each over the whole block of channel 0 (mono)
    // on its own, in the module's order:
    //  1 signal input shaping; 2 V1A (input x 0.95); 3-7 lead EQ 1-5 (x the lead gain factor);
    //  8 V1B without cathode capacitor (with the gain boost: V1B with it, then the boost shelf);
    //  9-13 lead EQ 6-10; 14 V2A; 15 diode network; 16 its high shelf; 17 V2B (every stage a
    //  first stage on weight 1); 18-19 lead EQ 11-12; 20 lead tone stack; 21-23 lead voicing 1-3
    //  (x the volume network ratio x 0.66); 24 reverb send, processSample (on or off) and return;
    //  25 output high-pass; 26 output low-pass; 27 output shaping (x the output gain).
    void runAllParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        for (int i = 0; i < count; ++i) s[i] = this->m_signalIO.processInput(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubes[0].processFirstStage(T(0.95f) * s[i], T(1), 0);
        leadChannelParts(this->m_channels, s, count, [this](int k, T* x, int samples) {
            auto& stage = this->m_tubes[k];
            for (int i = 0; i < samples; ++i) x[i] = stage.processFirstStage(x[i], T(1), 0);
        });
        reverbAndOutputParts(this->m_channels, this->m_reverb, s, count);
        for (int i = 0; i < count; ++i) s[i] = this->m_signalIO.processOutput(s[i], 0) * this->m_outputGain;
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

enum class Run { module, parts, allParts };

// Args: module block, reverb on. Runs the module, its parts alone (BM_PreParts, always with the
// reverb on) or every part alone.
template <typename T, int n, Run run>
void runPre(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine<T, n> engine;
    auto module = leadModule(engine, run == Run::parts || state.range(1) != 0);
    if (run == Run::allParts && !module->onLeadChannel()) {
        state.SkipWithError("the module is not on the lead channel the all-parts reference follows");
        return;
    }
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
        if (run == Run::parts)
            module->runParts(buffers, count);
        else if (run == Run::allParts)
            module->runAllParts(buffers, count);
        else
            module->process(buffers, count, 1);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    const double factor = engine.getSampleRate() / kStreamRate;  // 1 or 4
    state.SetItemsProcessed(int64_t(double(state.iterations()) * count / factor));
}

template <typename T, int n>
void BM_Pre(benchmark::State& state) { runPre<T, n, Run::module>(state); }
template <typename T, int n>
void BM_PreParts(benchmark::State& state) { runPre<T, n, Run::parts>(state); }
template <typename T, int n>
void BM_PreAllParts(benchmark::State& state) { runPre<T, n, Run::allParts>(state); }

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
BENCHMARK(BM_PreAllParts<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Pre<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_PreParts<double, 1>)->Args({32, 1})->Args({256, 1})->Args({2048, 1})->ArgNames({"block", "reverb"});
BENCHMARK(BM_PreAllParts<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_PreWorstBlock<float, 0>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreWorstBlock<double, 1>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrePrepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrePrepare<double, 1>)->Unit(benchmark::kMicrosecond);
