// The standalone program's stream callback per block at 64, 256 and 1024 frames: the callback
// into the product engine with an empty chain (the pass-through path every block takes before
// the modules), against a plain copy of the same two channels as the reference measured in the
// same run. Both are timed in alternating batches inside one row; per_copy is the callback's
// time over the copy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruHostAudio.h"
#include "oruTempDir.h"

namespace {

constexpr int kBatch = 16;

void BM_CallbackAgainstCopy(benchmark::State& state)
{
    const int frames = int(state.range(0));
    oruTempDir root("benchHostAudio");
    ::setenv("OSTRANA_INSTALL_DIR", root.path().c_str(), 1);
    oruFormatWrapperLive engines;
    engines.selectEngine();
    if (!engines.activeEngine() || !oruPrepareEngineForStream(engines, 48000.0f, 2, frames)) {
        state.SkipWithError("no engine");
        return;
    }
    audioCallbackRecord record;
    record.pEngine = &engines;
    record.iProcessChannels = 2;
    record.iPaInputChannels = 2;
    record.iPaOutputChannels = 2;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(size_t(frames));
        out[c].assign(size_t(frames), 0.0f);
        for (int i = 0; i < frames; ++i) in[c][size_t(i)] = 0.25f * std::sin(0.05f * float(i + c));
    }
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    audioStreamCallback(inputs, outputs, (unsigned long)frames, nullptr, 0, &record);  // sizes the engine's buffers

    using Clock = std::chrono::steady_clock;
    double callbackNs = 0.0, copyNs = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int b = 0; b < kBatch; ++b) audioStreamCallback(inputs, outputs, (unsigned long)frames, nullptr, 0, &record);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int b = 0; b < kBatch; ++b)
            for (int c = 0; c < 2; ++c) std::memcpy(outputs[c], inputs[c], sizeof(float) * size_t(frames));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        callbackNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double blocks = double(state.iterations()) * kBatch;
    state.counters["callback_ns_per_block"] = callbackNs / blocks;
    state.counters["copy_ns_per_block"] = copyNs / blocks;
    state.counters["per_copy"] = copyNs > 0.0 ? callbackNs / copyNs : 0.0;
    // Real time: the block's duration at 48 kHz over the callback's time.
    state.counters["x_realtime"] = callbackNs > 0.0 ? (blocks * frames / 48000.0 * 1e9) / callbackNs : 0.0;
    engines.unprepareProcessing();
    engines.deleteEngines();
}
BENCHMARK(BM_CallbackAgainstCopy)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
