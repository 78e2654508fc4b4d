// Cost of delay2 against its own parts measured alone in the same run: per channel and sample
// two line steps, two echo stages and six biquads (the low-pass and high-pass of the direct
// tap, tap 1 and the feedback tap). The float engine at 48 kHz and the double engine at 4 x
// 48 kHz, stereo blocks of 64 and 512. BM_Delay2Block compares one block right after a
// preparation, and one right after a mono block (the echo stages restart), with a steady
// block; its "bytes" counter is the storage the module holds (lines and echo stages).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "delay.h"
#include "oruStubEngine.h"

namespace {

constexpr float kStreamRate = 48000.0f;

template <typename T, int n>
class BenchEngine : public oruStubEngine<T, n> {
public:
    BenchEngine() : oruStubEngine<T, n>(kStreamRate) {}
};

template <typename T, int n>
class Delay2Parts : public delay2<T, n> {
public:
    using delay2<T, n>::delay2;
    // The per-sample work the algorithm counts, each part over the whole block of a channel.
    void runParts(orucSampleBuffer<T> buffers[2], int count, int channels)
    {
        for (int c = 0; c < channels; ++c) {
            T* s = buffers[c].samples();
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < count; ++i) s[i] = this->m_lines[j + 4 * c].process(s[i]);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < count; ++i) s[i] = this->m_echo[k].process(s[i], c);
            for (int m = 0; m < 3; ++m) {
                for (int i = 0; i < count; ++i) s[i] = this->m_firstFilter[m].processSample(s[i], c);
                for (int i = 0; i < count; ++i) s[i] = this->m_secondFilter[m].processSample(s[i], c);
            }
        }
    }
    double storageBytes() const
    {
        double bytes = 0;
        for (const auto& line : this->m_lines)
            bytes += line.m_buffer ? double(std::max(line.m_length, 4)) * sizeof(T) : 0.0;
        for (const auto& echo : this->m_echo)
            for (const auto& buffer : echo.m_buffers) bytes += double(buffer.capacity()) * sizeof(T);
        return bytes;
    }
};

template <typename T>
void fill(orucSampleBuffer<T> buffers[2], int count, int block)
{
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < count; ++i) buffers[j].samples()[i] = T(0.5 * std::sin(0.031 * (block * count + i) + j));
}

// Args: block. Runs the module (parts false) or its counted parts alone (parts true), stereo.
template <typename T, int n, bool parts>
void runDelay2(benchmark::State& state)
{
    const int count = int(state.range(0));
    BenchEngine<T, n> engine;
    auto module = std::make_unique<Delay2Parts<T, n>>(&engine);
    module->prepare();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(count);
    buffers[1].allocate(count);
    for (int b = 0; b < 50; ++b) {
        fill(buffers, count, b);
        module->process(buffers, count, 2);
    }
    int block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(buffers, count, block++);
        state.ResumeTiming();
        if (parts)
            module->runParts(buffers, count, 2);
        else
            module->process(buffers, count, 2);
        benchmark::DoNotOptimize(buffers[0].samples());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["xRealtime"] =
        benchmark::Counter(double(state.iterations()) * count / engine.getSampleRate(), benchmark::Counter::kIsRate);
}

template <typename T, int n>
void BM_Delay2(benchmark::State& state) { runDelay2<T, n, false>(state); }
template <typename T, int n>
void BM_Delay2Parts(benchmark::State& state) { runDelay2<T, n, true>(state); }

// Args: block, case (0 steady, 1 first after a preparation, 2 first stereo after a mono block).
// Manual time: only the measured stereo block counts.
template <typename T, int n>
void BM_Delay2Block(benchmark::State& state)
{
    const int count = int(state.range(0)), which = int(state.range(1));
    BenchEngine<T, n> engine;
    auto module = std::make_unique<Delay2Parts<T, n>>(&engine);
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
        fill(buffers, count, block++);
        const auto start = std::chrono::steady_clock::now();
        module->process(buffers, count, 2);
        benchmark::DoNotOptimize(buffers[0].samples());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["bytes"] = module->storageBytes();
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(64)->Arg(512)->ArgName("block");
}
void caseArgs(benchmark::internal::Benchmark* b)
{
    for (int which : {0, 1, 2}) b->Args({512, which});
    b->ArgNames({"block", "case"})->UseManualTime();
}

}  // namespace

BENCHMARK(BM_Delay2<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Delay2Parts<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Delay2<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_Delay2Parts<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_Delay2Block<float, 0>)->Apply(caseArgs);
BENCHMARK(BM_Delay2Block<double, 1>)->Apply(caseArgs);
