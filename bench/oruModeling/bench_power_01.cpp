// Cost of the generic power amplifier module power_01 against its parts measured alone in the
// same run: the float engine at 1x and the double engine at 4x the 48 kHz stream rate, mono and
// stereo, blocks of 64 and 512 samples. BM_Power01Parts runs each primitive over the whole block
// on its own, in the module's order; BM_Power01 runs the module's process. "silence" 1 feeds
// silence after a loud burst. BM_Power01Prepare is one preparation (compare BM_TubeRecompute of
// bench_oruModeling, one tube stage's rebuild).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "oruStubEngine.h"
#include "power_01.h"

namespace {

constexpr float kStreamRate = 48000.0f;

template <typename T, int n>
class BenchEngine : public oruStubEngine<T, n> {
public:
    BenchEngine() : oruStubEngine<T, n>(kStreamRate) {}
};

// The module with its parts in reach.
template <typename T, int n>
class Power01Parts : public power_01<T, n> {
public:
    using power_01<T, n>::power_01;
    // Each part over the whole block of each channel, in the module's order.
    void runParts(orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        for (int j = 0; j < channels; ++j) {
            T* s = buffers[j].samples();
            T tap = T(0);
            for (int i = 0; i < count; ++i) s[i] = s[i] * this->m_powerSupply.processNode(0, j);
            for (int i = 0; i < count; ++i) s[i] = this->m_compressor[j].processSample(s[i]);
            for (int i = 0; i < count; ++i) s[i] = this->m_inputStage.processFirstStage(s[i], T(0.9), j);
            for (int i = 0; i < count; ++i) s[i] = this->m_triodeStage.processFirstStage(s[i] * this->m_driveGain * T(0.33), T(0.9), j);
            for (int i = 0; i < count; ++i) s[i] = this->m_outputStage.processLongTailPair(s[i], -s[i], T(0.9), j);
            for (int i = 0; i < count; ++i) this->m_powerSupply.drawCurrent(T(0.25) * s[i], j);
            for (int i = 0; i < count; ++i) s[i] = this->m_characterPre.processSample(s[i], j);
            for (int i = 0; i < count; ++i) s[i] = this->m_transformer.processSample(s[i], j, T(0.9), tap);
            for (int i = 0; i < count; ++i) s[i] = this->m_characterPost.processSample(s[i], j) * this->m_outputGain;
        }
    }
};

template <typename T>
void fill(orucSampleBuffer<T> buffers[2], int count, int block, bool silence)
{
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < count; ++i)
            buffers[j].samples()[i] = silence ? T(0) : T(0.5 * std::sin(0.031 * (block * count + i) + j));
}

// Args: block, channels, silence. Runs the module (parts false) or its parts alone (parts true).
template <typename T, int n, bool parts>
void runPower01(benchmark::State& state)
{
    const int count = int(state.range(0)), channels = int(state.range(1));
    const bool silence = state.range(2) != 0;
    BenchEngine<T, n> engine;
    auto module = std::make_unique<Power01Parts<T, n>>(&engine);
    module->prepare();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    // A loud burst first, so that silence measures the decaying state.
    for (int b = 0; b < 200; ++b) {
        fill(buffers, count, b, false);
        for (int i = 0; i < count; ++i) buffers[0].samples()[i] *= T(8);
        module->process(buffers, count, channels);
    }
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(buffers, count, block++, silence);
        state.ResumeTiming();
        if (parts)
            module->runParts(buffers, count, channels);
        else
            module->process(buffers, count, channels);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    const double rate = engine.getSampleRate();
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["xRealtime"] = benchmark::Counter(double(state.iterations()) * count / rate, benchmark::Counter::kIsRate);
}

template <typename T, int n>
void BM_Power01(benchmark::State& state) { runPower01<T, n, false>(state); }
template <typename T, int n>
void BM_Power01Parts(benchmark::State& state) { runPower01<T, n, true>(state); }

template <typename T, int n>
void BM_Power01Prepare(benchmark::State& state)
{
    BenchEngine<T, n> engine;
    auto module = std::make_unique<power_01<T, n>>(&engine);
    for (auto _ : state) {
        module->OnPrepare(module->getProcessSpec());
        benchmark::DoNotOptimize(module->driveGain());
    }
}

void moduleArgs(benchmark::internal::Benchmark* b)
{
    for (int channels : {1, 2})
        for (int block : {64, 512})
            b->Args({block, channels, 0});
    b->Args({512, 1, 1});
    b->ArgNames({"block", "channels", "silence"});
}

}  // namespace

BENCHMARK(BM_Power01<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Power01Parts<float, 0>)->Apply(moduleArgs);
BENCHMARK(BM_Power01<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Power01Parts<double, 1>)->Apply(moduleArgs);
BENCHMARK(BM_Power01Prepare<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Power01Prepare<double, 1>)->Unit(benchmark::kMicrosecond);
