// Cost of the three-channel amplifier amp_tavrelBrimstar against its parts measured alone in the
// same run: Type B (the high-gain road Types A and B share) and Type C (the clean road), the float
// engine at 1x and the double engine at 4x the 44.1 kHz stream rate, mono and stereo, module
// blocks of 64 and 512 samples. Items are stream samples (frames), so the engines compare per
// sample the host hands in.
//
// - BM_Brimstar: the module's process.
// - BM_BrimstarParts: every stage of the same road over the whole block on its own, in path
//   order: the input shaping, the tube stages, the shaping filters, the gain pot or the diode
//   network and the tone stack, the supply and the transformer with the output shaping.
// - BM_BrimstarWorstBlock: host blocks of 64 stream frames; counter worstOverMean is the slowest
//   block's thread CPU time over the mean block time.
// - BM_BrimstarPrepare: one preparation (a host callback of 64 frames at 44.1 kHz lasts 1.45 ms).
#include <benchmark/benchmark.h>

#include <memory>

#include "amp_tavrelBrimstar.h"
#include "corvaneBench.h"

namespace {

template <typename T, int n>
class BrimstarParts : public amp_tavrelBrimstar<T, n> {
public:
    using amp_tavrelBrimstar<T, n>::amp_tavrelBrimstar;

    // Each part over the whole block of every channel, in path order.
    void runParts(orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        for (int c = 0; c < channels; ++c) {
            T* s = buffers[c].samples();
            auto each = [&](auto&& step) {
                for (int i = 0; i < count; ++i) s[i] = step(s[i]);
            };
            auto filters = [&](std::initializer_list<orucGenfilter<T, n>*> list) {
                for (auto* f : list) each([&](T x) { return f->processFirstOrder(x, c); });
            };
            each([&](T x) { return this->m_signalIO.processInput(x, c) * this->m_powerSupply.processNode(0, c); });
            filters({&this->m_inputEq});
            each([&](T x) { return T(this->m_tubeV1B.processFirstStage(double(x), 1.0, c)); });
            if (this->m_cleanSelected) {
                filters({&this->m_cleanEq1, &this->m_cleanEq2});
                each([&](T x) { return this->m_cleanTonestack.processSample(x, c); });
                each([&](T x) { return this->m_cleanGainSplit.processSample(x, c); });
            } else {
                filters({&this->m_crunchLeadEq1, &this->m_channelVoicing1, &this->m_channelVoicing2,
                         &this->m_channelVoicing3});
            }
            each([&](T x) { return this->m_tubeV1A.processFirstStage(x * T(0.5), T(1), c); });
            filters({&this->m_v1aEq1, &this->m_v1aEq2});
            if (!this->m_cleanSelected) {
                filters({&this->m_crunchLeadEq2, &this->m_crunchLeadEq3, &this->m_crunchLeadEq4,
                         &this->m_crunchLeadEq5});
                each([&](T x) { return this->m_tubeV2B.processStage(x, T(1), c); });
                each([&](T x) { return this->m_diodeGate.processSample(x, x, c); });
                filters({&this->m_gateEq});
                each([&](T x) { return this->m_tubeV2A.processStage(x, T(1), c); });
                filters({&this->m_crunchLeadEq6, &this->m_crunchLeadEq7, &this->m_crunchLeadEq8});
                each([&](T x) { return this->m_tubeV3B.processStage(x * T(0.08f), T(1), c); });
                each([&](T x) { return this->m_crunchTonestack.processSample(x, c); });
                filters({&this->m_tonestackEq});
            }
            filters({&this->m_mergeEq1, &this->m_mergeEq2});
            each([&](T x) { return this->m_tubeV3A.processFirstStage(x * T(0.035075), T(1), c); });
            filters({&this->m_driveEq1, &this->m_driveEq2});
            each([&](T x) { return this->m_tubeLtpPositive.processStage(x * T(0.157f), T(1), c); });
            each([&](T x) { return x + this->m_tubeLtpNegative.processStage(-x, T(1), c); });
            each([&](T x) { return this->m_tubeOutput.processPushPull(x, -x, T(0.9), c) * T(0.25); });
            T& tap = this->m_feedbackState[c];
            each([&](T x) {
                this->m_powerSupply.drawCurrent(x, c);
                const T z = this->m_transformer.processSample(x, c, T(0.9), tap);
                return this->m_signalIO.processOutput(z, c) * this->m_outputGain;
            });
        }
    }
};

// Channel: 181 Type B, 182 Type C.
template <typename T, int n>
std::unique_ptr<BrimstarParts<T, n>> channelModule(BenchEngine<T, n>& engine, int channel)
{
    auto module = std::make_unique<BrimstarParts<T, n>>(&engine);
    module->prepare();
    module->setParameterBool(channel, true);
    return module;
}

// Args: module block, channel switch, channels. Runs the module (parts false) or its parts alone.
template <typename T, int n, bool parts>
void runBrimstar(benchmark::State& state)
{
    const int count = int(state.range(0)), channels = int(state.range(2));
    BenchEngine<T, n> engine;
    auto module = channelModule(engine, int(state.range(1)));
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    for (int b = 0; b < 20; ++b) {
        fill(buffers[0], count, b);
        fill(buffers[1], count, b + 7);
        module->process(buffers, count, channels);
    }
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(buffers[0], count, block);
        fill(buffers[1], count, block++ + 7);
        state.ResumeTiming();
        if (parts)
            module->runParts(buffers, count, channels);
        else
            module->process(buffers, count, channels);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    const double factor = engine.getSampleRate() / kStreamRate;  // 1 or 4
    state.SetItemsProcessed(int64_t(double(state.iterations()) * count / factor));
}

template <typename T, int n>
void BM_Brimstar(benchmark::State& state) { runBrimstar<T, n, false>(state); }
template <typename T, int n>
void BM_BrimstarParts(benchmark::State& state) { runBrimstar<T, n, true>(state); }

// Arg: channel switch. Host blocks of 64 stream frames; see measureWorstBlock.
template <typename T, int n>
void BM_BrimstarWorstBlock(benchmark::State& state)
{
    const int channel = int(state.range(0));
    measureWorstBlock<T, n>(state, [channel](BenchEngine<T, n>& engine) { return channelModule(engine, channel); });
}

template <typename T, int n>
void BM_BrimstarPrepare(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    auto module = channelModule(engine, 181);
    for (auto _ : state) {
        module->OnPrepare(module->getProcessSpec());
        benchmark::DoNotOptimize(module->preset().tube[0].sagSupplyRatio);
    }
}

void roadArgs(benchmark::internal::Benchmark* b)
{
    for (int channel : {181, 182})
        for (int channels : {1, 2})
            for (int block : {64, 512})
                b->Args({block, channel, channels});
    b->ArgNames({"block", "type", "channels"});
}

}  // namespace

BENCHMARK(BM_Brimstar<float, 0>)->Apply(roadArgs);
BENCHMARK(BM_BrimstarParts<float, 0>)->Apply(roadArgs);
BENCHMARK(BM_Brimstar<double, 1>)->Apply(roadArgs);
BENCHMARK(BM_BrimstarParts<double, 1>)->Apply(roadArgs);
BENCHMARK(BM_BrimstarWorstBlock<float, 0>)->Arg(181)->Arg(182)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrimstarWorstBlock<double, 1>)->Arg(181)->Arg(182)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrimstarPrepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrimstarPrepare<double, 1>)->Unit(benchmark::kMicrosecond);
