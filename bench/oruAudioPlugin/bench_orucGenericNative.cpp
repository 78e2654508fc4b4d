// Block entry cost per stereo sample frame at 32, 64, 256 and 1024 frames: the single-
// and double-precision engines with an empty chain and with four pass-through modules,
// the double engine's 4x resampler alone, and a plain copy of the same buffers as the
// reference measured in the same run: the engine rows carry the counter per_copy, the
// engine's time over the copy's, both timed in alternating batches inside the row.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>  // the shared test engine names its typed-test list

#include "oruTestEngine.h"

namespace {

// The processing-core tests' engine, with the resampler pair reachable.
template <typename T, int n>
class BenchEngine : public oruTestEngine<T, n> {
public:
    void add(orucModuleCore<T, n>* module) { this->m_chain.modulesToChange().push_back(module); }
    // The resampler pair alone over `count` stereo frames already in the block buffers.
    void resample(int count)
    {
        this->m_road.setBlockChannels(2);
        this->m_road.upsample4(count);
        this->m_road.downsample4(count);
    }
};

template <typename T, int n>
class PassThrough : public orucModuleCore<T, n> {
public:
    explicit PassThrough(II_miscNativeAccess* host) : orucModuleCore<T, n>(host) {}
    const char* getTypeName() override { return "bench_pass"; }
    int getCategory() override { return 6; }
    oruModulePanel* createGUI(wxWindow*, const int*) override { return nullptr; }
    int setPresetData(const void*, int) override { return 1; }
    int getPresetDataSize() override { return 0; }
    unsigned char* copyPresetData() override { return new unsigned char[1]; }
};

struct Signal {
    explicit Signal(int block) : left(size_t(block)), right(size_t(block))
    {
        for (int i = 0; i < block; ++i) left[i] = right[i] = 0.3f * std::sin(0.05f * float(i));
    }
    std::vector<float> left, right;
};

void frames(benchmark::State& state, int block)
{
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(block) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

void plainCopy(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    Signal in(block), out(block);
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) out.left[i] = in.left[i];
        for (int i = 0; i < block; ++i) out.right[i] = in.right[i];
        benchmark::DoNotOptimize(out.left.data());
        benchmark::DoNotOptimize(out.right.data());
        benchmark::ClobberMemory();
    }
    frames(state, block);
}

template <typename T, int n>
void engineBlock(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int modules = static_cast<int>(state.range(1));
    BenchEngine<T, n> engine;
    std::vector<std::unique_ptr<PassThrough<T, n>>> chain;
    for (int k = 0; k < modules; ++k) {
        chain.push_back(std::make_unique<PassThrough<T, n>>(&engine));
        chain.back()->prepare();
        engine.add(chain.back().get());
    }
    Signal in(block), out(block);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    for (int warm = 0; warm < 30000 / block + 1; ++warm) engine.processPlanar(inputs, outputs, block);  // past the ramps
    using Clock = std::chrono::steady_clock;
    double engineNs = 0, copyNs = 0;
    Signal copy(block);
    for (auto _ : state) {
        auto start = Clock::now();
        engine.processPlanar(inputs, outputs, block);
        benchmark::ClobberMemory();
        engineNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        start = Clock::now();
        for (int r = 0; r < 16; ++r) {  // sixteen copies: one is shorter than the clock's resolution
            for (int i = 0; i < block; ++i) copy.left[i] = in.left[i];
            for (int i = 0; i < block; ++i) copy.right[i] = in.right[i];
            benchmark::DoNotOptimize(copy.left.data());
            benchmark::DoNotOptimize(copy.right.data());
            benchmark::ClobberMemory();
        }
        copyNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / 16.0;
    }
    state.counters["per_copy"] = engineNs / copyNs;
    frames(state, block);
}

void resampler(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    BenchEngine<double, 1> engine;
    Signal in(block), out(block);
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    engine.processPlanar(inputs, outputs, block);  // sizes the buffers
    for (auto _ : state) {
        engine.resample(block);
        benchmark::ClobberMemory();
    }
    frames(state, block);
}

}  // namespace

BENCHMARK(plainCopy)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_TEMPLATE(engineBlock, float, 0)->ArgsProduct({{32, 64, 256, 1024}, {0, 4}});
BENCHMARK_TEMPLATE(engineBlock, double, 1)->ArgsProduct({{32, 64, 256, 1024}, {0, 4}});
BENCHMARK(resampler)->Arg(32)->Arg(64)->Arg(256)->Arg(1024);
