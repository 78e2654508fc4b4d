// The module core's floor: the test gain module run through the core (processFloat /
// processDouble: the block copied into the module's aligned work buffers, processed, copied
// back) against a plain copy of the same two channels in the same precision, measured in the
// same run at 64 and 512 frames (44.1 kHz stream). The module's own gain loop alone (process
// on its buffers) shows what is the module's and what is the core's. Compare the rows' times
// per item (one item = one stereo frame) against "plainCopy" of the same precision and block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "oruTestEngine.h"
#include "oruTestModules.h"

namespace {

template <typename T>
struct Block {
    explicit Block(int frames) : left(size_t(frames)), right(size_t(frames)), outLeft(size_t(frames)), outRight(size_t(frames))
    {
        for (int i = 0; i < frames; ++i) left[i] = right[i] = T(0.3) * std::sin(T(0.05) * T(i));
    }
    std::vector<T> left, right, outLeft, outRight;
};

void perFrame(benchmark::State& state, int frames)
{
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

template <typename T>
void plainCopy(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    Block<T> block(frames);
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) block.outLeft[i] = block.left[i];
        for (int i = 0; i < frames; ++i) block.outRight[i] = block.right[i];
        benchmark::DoNotOptimize(block.outLeft.data());
        benchmark::DoNotOptimize(block.outRight.data());
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

// A prepared test gain module of one precision at -6 dB.
template <typename T, int n>
struct GainRig {
    explicit GainRig(int frames) : module(&engine)
    {
        engine.setMaxBlockSize(frames);
        module.resetChannelMode();
        module.prepare();
        module.setParameterFloat(ORU_TEST_GAIN_PARAM, -6.0f);
    }
    ~GainRig() { module.unprepare(); }
    oruTestEngine<T, n> engine;
    oruTestGainModule<T, n> module;
};

template <typename T, int n>
void gainThroughCore(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    GainRig<T, n> rig(frames);
    Block<T> block(frames);
    T* channels[2] = {block.left.data(), block.right.data()};
    for (auto _ : state) {
        if constexpr (n == 0) rig.module.processFloat(channels, frames, 2);
        else rig.module.processDouble(channels, frames, 2);
        benchmark::DoNotOptimize(channels[0]);
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

template <typename T, int n>
void gainLoopAlone(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    GainRig<T, n> rig(frames);
    orucSampleBuffer<T> buffers[2];
    for (orucSampleBuffer<T>& b : buffers) {
        b.grow(frames);
        for (int i = 0; i < frames; ++i) b.samples()[i] = T(0.3) * std::sin(T(0.05) * T(i));
    }
    for (auto _ : state) {
        rig.module.process(buffers, frames, 2);
        benchmark::DoNotOptimize(buffers[0].samples());
        benchmark::ClobberMemory();
    }
    perFrame(state, frames);
}

}  // namespace

BENCHMARK(plainCopy<float>)->Arg(64)->Arg(512);
BENCHMARK(gainThroughCore<float, 0>)->Arg(64)->Arg(512);
BENCHMARK(gainLoopAlone<float, 0>)->Arg(64)->Arg(512);
BENCHMARK(plainCopy<double>)->Arg(64)->Arg(512);
BENCHMARK(gainThroughCore<double, 1>)->Arg(64)->Arg(512);
BENCHMARK(gainLoopAlone<double, 1>)->Arg(64)->Arg(512);
