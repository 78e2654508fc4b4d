// Cost of the generic power amplifier module power_01 against its parts measured alone in the
// same run: the float engine at 1x and the double engine at 4x the 48 kHz stream rate, mono and
// stereo, blocks of 64 and 512 samples. BM_Power01Parts runs each primitive over the whole block
// on its own, in the module's order; BM_Power01 runs the module's process. "silence" 1 feeds
// silence after a loud burst. BM_Power01Prepare is one preparation (compare BM_TubeRecompute of
// bench_oruModeling, one tube stage's rebuild). BM_Power01RebuildLockWait runs the audio thread
// against a host thread that rebuilds the tubes (or, for reference, turns a knob); its blocks
// play at the stream's pace and a real-time priority, as a host's audio thread does (audio_thread_realtime 1 when the
// system granted it), so that the machine's other work cannot stretch a measured wait.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "oruRealtimePriority.h"
#include "oruStubEngine.h"
#include "power_01.h"

namespace {

constexpr float kStreamRate = 48000.0f;

template <typename T, int n>
class BenchEngine : public oruStubEngine<T, n> {
public:
    BenchEngine() : oruStubEngine<T, n>(kStreamRate) {}
    void add(orucModuleCore<T, n>* module) { this->m_chain.modulesToChange().push_back(module); }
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
            for (int i = 0; i < count; ++i) s[i] = this->m_inputStage->processFirstStage(s[i], T(0.9), j);
            for (int i = 0; i < count; ++i) s[i] = this->m_triodeStage->processFirstStage(s[i] * this->m_driveGain * T(0.33), T(0.9), j);
            for (int i = 0; i < count; ++i) s[i] = this->m_outputStage->processLongTailPair(s[i], -s[i], T(0.9), j);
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

// 10 000 blocks of 64 frames at 48 kHz through the engine's block entry, back to back, while a
// host thread works on the chain's power_01 without pause: arg 1 rebuilds its three tubes the
// way an edit of its circuit does (records changed, the module prepared again), arg 0 turns
// its drive knob (the reference: a setter that holds the chain lock only briefly). Reported:
// the audio thread's longest wait for the chain lock, the blocks muted because the lock stayed
// busy past that bounded wait, all muted blocks (busy lock, or inside a rebuild's bracket), the
// host thread's operations and the longest of them.
template <typename T, int n>
void BM_Power01RebuildLockWait(benchmark::State& state)
{
    constexpr int kFrames = 64;
    constexpr int kBlocks = 10000;
    const bool rebuild = state.range(0) != 0;
    BenchEngine<T, n> engine;
    engine.setExternalSampleRate(kStreamRate);
    engine.setMaxBlockSize(kFrames);
    auto module = std::make_unique<power_01<T, n>>(&engine);
    engine.add(module.get());
    module->prepare();
    engine.OnStartStream();
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].assign(kFrames, 0.0f);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    auto play = [&](int block) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i) in[c][size_t(i)] = 0.3f * std::sin(0.05f * float(block * kFrames + i));
        engine.processPlanar(inputs, outputs, kFrames);
        for (int i = 0; i < kFrames; ++i)
            if (out[0][size_t(i)] != 0.0f) return false;
        return true;  // every sample zero: muted
    };
    for (int b = 0; b < 200; ++b) play(b);  // past the start fades
    long muted = 0, operations = 0;
    double longestOperationUs = 0.0;
    bool realtime = false;
    for (auto _ : state) {
        engine.resetChainWaitStatistics();
        std::atomic<bool> stop{false};
        std::thread host([&] {
            for (int k = 0; !stop.load(); ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                if (rebuild) {
                    {
                        oruChainLocker lock(*engine.getChainLock());
                        module->preset().triodeStage.biasShiftHz = float(k % 2 ? 1.0 : 2.0);
                    }
                    module->unprepare();
                    module->prepare();
                } else {
                    module->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), float(k % 10));
                }
                const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                longestOperationUs = std::max(longestOperationUs, us);
                ++operations;
                // Faster than any hand or automation lane, yet not a loop that never lets go.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        {
            oruScopedRealtimePriority audioThread;
            realtime = audioThread.active();
            oruBlockClock clock(kFrames, kStreamRate);
            for (int b = 0; b < kBlocks; ++b) {
                clock.waitForNextBlock();
                muted += play(b) ? 1 : 0;
            }
        }
        stop.store(true);
        host.join();
    }
    state.counters["longest_chain_wait_us"] = double(engine.getLongestChainWaitNs()) / 1000.0;
    state.counters["muted_busy_blocks"] = double(engine.getBusyChainBlocks());
    state.counters["muted_blocks"] = double(muted);
    state.counters["host_operations"] = double(operations);
    state.counters["longest_host_operation_us"] = longestOperationUs;
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
    module->unprepare();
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
BENCHMARK(BM_Power01RebuildLockWait<float, 0>)->Arg(0)->Arg(1)->ArgName("rebuild")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Power01RebuildLockWait<double, 1>)->Arg(0)->Arg(1)->ArgName("rebuild")->Iterations(1)->Unit(benchmark::kMillisecond);
