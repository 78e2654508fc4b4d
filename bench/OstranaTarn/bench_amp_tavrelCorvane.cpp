// Cost of the two-channel amplifier amp_tavrelCorvane on its lead channel (the longer of the
// two) against its parts measured alone in the same run: the float engine at 1x and the double
// engine at 4x the 44.1 kHz stream rate, mono, module blocks of 32, 256 and 2048 samples. Items
// are stream samples, so the two engines compare per sample the host hands in.
//
// - BM_Corvane: the module's process with the reverb running on a 1.5 s impulse.
// - BM_CorvaneParts: the seven tube-stage calls, the reverb's processSample, the lead tone
//   stack, the presence network, the supply (four nodes and the current draw) and the
//   transformer, each over the whole block on its own, in path order. It leaves out parts the
//   module runs (signal input and output shaping, eighteen first-order channel and output
//   filters, the diode network, the two driver shelves), so the module's ratio to it counts
//   their cost as overhead.
// - BM_CorvaneAllParts: every part the module's process runs on this path, each over the whole
//   block on its own, in the module's order, with the module's members and settings (the list
//   at CorvaneParts::runAllParts). Its ratio to the module is the cost of running the parts
//   together sample by sample instead of part by part.
// - BM_CorvaneWorstBlock: host blocks of 64 stream frames; counter worstOverMean is the slowest
//   block's thread CPU time over the mean block time.
// - BM_CorvanePrepare: one preparation including the reverb's impulse load; BM_CorvaneUpdate:
//   one channel update (a lead-channel knob). A host callback of 64 frames at 44.1 kHz lasts
//   1.45 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "amp_tavrelCorvane.h"
#include "corvaneBench.h"
#include "corvaneParts.h"
#include "oruDirectories.h"
#include "oruStubEngine.h"
#include "orummFileHandling.h"

namespace {

// The module with its parts in reach.
template <typename T, int n>
class CorvaneParts : public amp_tavrelCorvane<T, n> {
public:
    using amp_tavrelCorvane<T, n>::amp_tavrelCorvane;
    // Each part over the whole block of channel 0, in path order.
    void runParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        T tap = T(0);
        for (int i = 0; i < count; ++i) {
            const T w = this->m_powerSupply.processNode(0, 0) + this->m_powerSupply.processNode(1, 0) +
                        this->m_powerSupply.processNode(2, 0) + this->m_powerSupply.processNode(3, 0);
            s[i] = s[i] * T(0.25) * w;
        }
        for (int i = 0; i < count; ++i) s[i] = T(this->m_tubeV1A.processFirstStage(double(s[i]), 1.0, 0));
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV1BNoCap.processStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV2A.processStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV2B.processStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_channels.m_leadTonestack.processSample(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] += this->m_reverb.processSample(s[i], 0, 1);
        for (int i = 0; i < count; ++i) s[i] += this->m_presence.processSample(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV3A.processStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeV3B.processStage(s[i], T(0.9), 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_tubeOutput.processPushPull(s[i], T(0), T(0.9), 0);
        for (int i = 0; i < count; ++i) this->m_powerSupply.drawCurrent(T(0.25) * s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = this->m_transformer.processSample(s[i], 0, T(0.9), tap);
    }

    // True when process takes the road runAllParts follows: the lead channel with its stages
    // off the supply (the channel road over whole blocks, then the power section per sample).
    bool onAllPartsRoad() const { return !this->m_channels.m_cleanSelected && this->m_channelOffSupply; }
    void sizeScratch(int count) { m_scratch.size(count); }

    // Every part process runs on that road, each over the whole block of channel 0 (mono) on its
    // own, in the module's order:
    //  1 signal input shaping; 2 V1A (input x 0.95, double precision, weight 1);
    //  3-7 lead EQ 1-5 (x the lead gain factor); 8 V1B without cathode capacitor (with the gain
    //  boost: V1B with it, then the boost shelf); 9-13 lead EQ 6-10; 14 V2A; 15 diode network;
    //  16 its high shelf; 17 V2B (channel stages on weight 1, input flushed); 18-19 lead EQ 11-12;
    //  20 lead tone stack; 21-23 lead voicing 1-3 (x the volume network ratio x 0.66);
    //  24 reverb send, processSample and return; 25 output high-pass; 26 output low-pass;
    //  27 supply nodes 0..3; 28 presence network on the fed-back tap, joined to the input; 29 V3A
    //  on node 3 (x 0.98282); 30 V3B on node 2; 31-32 driver shelves 1-2; 33 push-pull stage on node 0
    //  (x 0.25); 34 current draw; 35 transformer on node 0 (tap x the feedback coefficient);
    //  36 output shaping (x the output gain).
    void runAllParts(orucSampleBuffer<T> buffers[2], int count)
    {
        T* s = buffers[0].samples();
        for (int i = 0; i < count; ++i) s[i] = this->m_signalIO.processInput(s[i], 0);
        for (int i = 0; i < count; ++i) s[i] = T(this->m_tubeV1A.processFirstStage(double(s[i]) * double(0.95f), 1.0, 0));
        leadChannelParts(this->m_channels, s, count, [this](int k, T* x, int samples) {
            Tube& stage = k == 1 ? this->m_tubeV1BNoCap : k == 2 ? this->m_tubeV1BCap : k == 3 ? this->m_tubeV2A : this->m_tubeV2B;
            for (int i = 0; i < samples; ++i) x[i] = stage.processStage(oruFlushDenormal(x[i]), T(1), 0);
        });
        reverbAndOutputParts(this->m_channels, this->m_reverb, s, count);
        supplyNodeParts(this->m_powerSupply, m_scratch, count);
        presenceJoinParts(this->m_presence, s, m_scratch, count);
        // In single precision the module's one-channel road (the entry with fused multiply-adds)
        // runs the power section's stages folded.
        constexpr bool folded = sizeof(T) == sizeof(float);
        const auto stage = [](Tube& tube, T x, T w) {
            return folded ? tube.processStageFolded(x, w, 0) : tube.processStage(x, w, 0);
        };
        for (int i = 0; i < count; ++i)
            s[i] = corvaneToDriverPart(stage(this->m_tubeV3A, oruFlushDenormal(s[i]), m_scratch.s3[size_t(i)]));
        for (int i = 0; i < count; ++i) s[i] = stage(this->m_tubeV3B, oruFlushDenormal(s[i]), m_scratch.s2[size_t(i)]);
        outputSectionParts<T, n, Tube, folded>(s, m_scratch, count, this->m_driverShelf1, this->m_driverShelf2, this->m_tubeOutput,
                           this->m_powerSupply, this->m_transformer, this->m_signalIO, this->m_feedbackCoefficient,
                           this->m_outputGain);
    }

private:
    using Tube = typename amp_tavrelCorvane<T, n>::Tube;
    PartsScratch<T> m_scratch;
};

template <typename T, int n>
std::unique_ptr<CorvaneParts<T, n>> leadModule(BenchEngine<T, n>& engine)
{
    installImpulse();
    auto module = std::make_unique<CorvaneParts<T, n>>(&engine);
    module->prepare();
    module->setParameterBool(4, false);  // the lead channel
    return module;
}

enum class Run { module, parts, allParts };

// Arg: module block. Runs the module, its parts alone (BM_CorvaneParts) or every part alone.
template <typename T, int n, Run run>
void runCorvane(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine<T, n> engine;
    auto module = leadModule(engine);
    if (run == Run::allParts && !module->onAllPartsRoad()) {
        state.SkipWithError("the module does not take the road the all-parts reference follows");
        return;
    }
    module->sizeScratch(count);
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
void BM_Corvane(benchmark::State& state) { runCorvane<T, n, Run::module>(state); }
template <typename T, int n>
void BM_CorvaneParts(benchmark::State& state) { runCorvane<T, n, Run::parts>(state); }
template <typename T, int n>
void BM_CorvaneAllParts(benchmark::State& state) { runCorvane<T, n, Run::allParts>(state); }

// Host blocks of 64 stream frames; see measureWorstBlock.
template <typename T, int n>
void BM_CorvaneWorstBlock(benchmark::State& state)
{
    measureWorstBlock<T, n>(state, [](BenchEngine<T, n>& engine) { return leadModule(engine); });
}

template <typename T, int n>
void BM_CorvanePrepare(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    auto module = leadModule(engine);
    for (auto _ : state) {
        module->OnPrepare(module->getProcessSpec());
        benchmark::DoNotOptimize(module->preset().tube[0].sagSupplyRatio);
    }
}

template <typename T, int n>
void BM_CorvaneUpdate(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    auto module = leadModule(engine);
    float knob = 0.0f;
    for (auto _ : state) {
        module->preset().leadGain2 = knob;
        knob = knob >= 10.0f ? 0.0f : knob + 0.5f;
        module->updateChannels();
        benchmark::DoNotOptimize(module->preset().leadGain2);
    }
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int block : {32, 256, 2048})
        b->Arg(block);
    b->ArgName("block");
}

}  // namespace

BENCHMARK(BM_Corvane<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_CorvaneParts<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_CorvaneAllParts<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Corvane<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_CorvaneParts<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_CorvaneAllParts<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_CorvaneWorstBlock<float, 0>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorvaneWorstBlock<double, 1>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorvanePrepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvanePrepare<double, 1>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneUpdate<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CorvaneUpdate<double, 1>)->Unit(benchmark::kMicrosecond);
