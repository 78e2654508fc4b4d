// Sample-format conversion of one impulse-sized payload (stereo, 65536 frames), each
// conversion beside a plain copy of the same float payload measured in the same run.
#include <benchmark/benchmark.h>

#include "oruDitherSamples.h"

#include <cstring>
#include <vector>

namespace {

// Times oruDitherSamples turning one stereo payload from one sample format into another, next to a
// memcpy of the same number of float samples. Both runs count samples rather than frames or bytes,
// so their items-per-second rates compare directly even where the sample widths differ.
constexpr int kFrames = 65536;
constexpr int kChannels = 2;

void convert(benchmark::State& state, int source, int destination)
{
    const int srcBytes = oruDitherSamples::bytesPerSample(source);
    const int dstBytes = oruDitherSamples::bytesPerSample(destination);
    std::vector<uint8_t> in(size_t(kFrames * kChannels * srcBytes));
    // 37 is odd, so the bytes run through all 256 values before they repeat: 11, 48, 85 and so on.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    // Format 13 is read as floats, and the byte pattern would give them arbitrary magnitudes; this
    // ramp keeps them between -0.5 and 0.495.
    if (source == 13)
        for (size_t i = 0; i < in.size() / 4; ++i) reinterpret_cast<float*>(in.data())[i] = float(i % 200) / 200.0f - 0.5f;
    std::vector<uint8_t> out(size_t(kFrames * kChannels * dstBytes));
    oruDitherSamples converter(source, destination);
    for (auto _ : state) {
        converter.convert(in.data(), out.data(), kFrames, kChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

void BM_CopyFloatReference(benchmark::State& state)
{
    std::vector<float> in(size_t(kFrames * kChannels), 0.25f), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kChannels);
}

}  // namespace

BENCHMARK(BM_CopyFloatReference);
BENCHMARK_CAPTURE(convert, Int16ToFloat, 3, 13);
BENCHMARK_CAPTURE(convert, Int24ToFloat, 9, 13);
BENCHMARK_CAPTURE(convert, Float64ToFloat, 19, 13);
BENCHMARK_CAPTURE(convert, FloatToInt16ErrorFed, 13, 3);
