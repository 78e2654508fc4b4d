// Cost of the filter, reverb, tube and amplifier circuit primitives. Each family runs at 1x and
// 4x the 48 kHz stream rate (the double engine runs at 4x) with blocks of 64 and 512 samples.
// Compare the per-sample times with BM_CopyReference, a plain block copy, and with BM_Biquad,
// one second-order step, both measured in the same run; the "xRealtime" counter is how many
// times faster than real time one channel runs. The redesigns that run under the chain lock at
// a knob change (tone stack) or a preparation (diode gate) are timed per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucPresence.h"
#include "orucReverbchannel.h"
#include "orucSignalIO.h"
#include "orucSignalSplit.h"
#include "orucTonestack.h"
#include "orucTube3.h"
#include "orucVibrato.h"

namespace {

constexpr double kStreamRate = 48000.0;

template <typename T>
std::vector<T> testSignal(int length)
{
    std::vector<T> v(length);
    for (int i = 0; i < length; ++i)
        v[i] = T(0.5 * std::sin(i * 0.031) + 0.25 * std::sin(i * 0.47));
    return v;
}

void setCounters(benchmark::State& state, int block, double rate)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    state.counters["xRealtime"] =
        benchmark::Counter(double(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

template <typename T>
void BM_CopyReference(benchmark::State& state)
{
    const int block = int(state.range(0));
    std::vector<T> in = testSignal<T>(block), out(block);
    for (auto _ : state) {
        for (int i = 0; i < block; ++i)
            out[i] = in[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, block, kStreamRate);
}

// Runs `step` over one block of the test signal per iteration.
template <typename T, typename Step>
void runBlocks(benchmark::State& state, double rate, Step step)
{
    const int block = int(state.range(0));
    std::vector<T> in = testSignal<T>(block), out(block);
    for (auto _ : state) {
        for (int i = 0; i < block; ++i)
            out[i] = step(in[i]);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, block, rate);
}

double rateOf(const benchmark::State& state)
{
    return kStreamRate * double(state.range(1));
}

orucVibratoSettings reverbModulation()
{
    orucVibratoSettings settings = {};
    settings.rateHz = 1.2f;
    settings.depth = 0.5f;
    return settings;
}

template <typename T, int n>
void BM_Biquad(benchmark::State& state)
{
    orucGenfilter<T, n> filter;
    filter.setupEQ(T(rateOf(state)), T(1200), T(6), T(0.7));
    runBlocks<T>(state, rateOf(state), [&](T x) { return filter.processSample(x, 0); });
}

template <typename T, int n>
void BM_ModulatedDelay(benchmark::State& state)
{
    orucVibrato<T, n> vibrato;
    vibrato.configure(T(rateOf(state)), reverbModulation());
    runBlocks<T>(state, rateOf(state), [&](T x) { return vibrato.process(x, 0); });
}

template <typename T, int n>
void BM_ReverbChannel(benchmark::State& state)
{
    orucReverbchannel<T, n> channel;
    channel.m_modulator.configure(T(rateOf(state)), reverbModulation());
    channel.setup(T(rateOf(state)), T(2.5), T(1));
    runBlocks<T>(state, rateOf(state), [&](T x) { return channel.process(x); });
}

// One full rebuild of a tube stage; it runs under the chain lock that the audio block needs.
// state.range(2) 1: the record is unchanged since the last recompute, which keeps the rows (a
// preparation that changed nothing of the stage); 0: the rows are built anew every time; 2: the
// rows are copied from the process-wide cache of built rows (another stage, or a program loaded
// again, built from the same record).
template <typename T, int n>
void BM_TubeRecompute(benchmark::State& state)
{
    const double rate = rateOf(state);
    const bool keep = state.range(2) == 1;
    orucTube3<T, n> tube;
    tube.useRowsCache = state.range(2) == 2;
    orucTubeSettings settings;
    orucTube3<T, n>::loadTubeDefaults(int32_t(state.range(0)), settings);
    for (auto _ : state) {
        if (!keep)
            tube.rowsBuilt = false;
        tube.recompute(float(rate), settings);
        benchmark::DoNotOptimize(tube.referenceGain);
    }
}

orucTonestackSettings tonestackRecord(int32_t type)
{
    orucTonestackSettings record = {};
    record.type = type;
    record.bass = 6.0f;
    record.mid = 4.0f;
    record.treble = 7.0f;
    return record;
}

// Tone stack per sample: state.range(2) is the type (20: four-section band split; 19: three
// parallel sections).
template <typename T, int n>
void BM_Tonestack(benchmark::State& state)
{
    orucTonestack<T, n> stack;
    stack.setup(T(rateOf(state)), tonestackRecord(int32_t(state.range(2))));
    runBlocks<T>(state, rateOf(state), [&](T x) { return stack.processSample(x, 0); });
}

template <typename T, int n>
void BM_DiodeGate(benchmark::State& state)
{
    orucDiodeGateSettings record = {};
    loadDiodeGateDefaults(record);
    record.potPosition = 5.0f;
    record.loadGainDb = -3.5f;
    orucDiodeGate<T, n> gate;
    gate.setup(float(rateOf(state)), record);
    runBlocks<T>(state, rateOf(state), [&](T x) { return gate.processSample(x, x, 0); });
}

template <typename T, int n>
void BM_SignalSplit(benchmark::State& state)
{
    orucSignalSplit<T, n> split;
    split.setup(T(rateOf(state)), T(1e6), T(270e-12), T(0.5), T(0), false, 0);
    runBlocks<T>(state, rateOf(state), [&](T x) { return split.processSample(x, 0); });
}

template <typename T, int n>
void BM_Presence(benchmark::State& state)
{
    orucPresence<T, n> presence;
    presence.m_sampleRate = T(rateOf(state));
    presence.setPresence(6.0f);
    presence.setResonance(4.0f);
    runBlocks<T>(state, rateOf(state), [&](T x) { return presence.processSample(x, 0); });
}

// All six shaping bands on: three biquads each way plus the input scaling.
template <typename T, int n>
void BM_SignalIO(benchmark::State& state)
{
    orucSignalIOSettings record = {};
    loadSignalIODefaults(record);
    for (int i = 0; i < 3; ++i) {
        record.inputBandOn[i] = true;
        record.outputBandOn[i] = true;
    }
    orucSignalIO<T, n> io;
    io.setup(float(rateOf(state)), record);
    runBlocks<T>(state, rateOf(state), [&](T x) { return io.processOutput(io.processInput(x, 0), 0); });
}

// One knob change of the tone stack: a full redesign, alternating between two treble positions
// (the knob that moves the most sections: two corners of the band split, two weights of type 19).
template <typename T, int n>
void BM_TonestackRedesign(benchmark::State& state)
{
    orucTonestack<T, n> stack;
    stack.setup(T(rateOf(state)), tonestackRecord(int32_t(state.range(0))));
    float knob = 2.0f;
    for (auto _ : state) {
        knob = 10.0f - knob;
        stack.setTreble(knob);
        benchmark::DoNotOptimize(stack.params);
    }
}

// One presence knob change of the power amplifier's feedback network: both sections redesigned,
// alternating between two positions.
template <typename T, int n>
void BM_PresenceRedesign(benchmark::State& state)
{
    orucPresence<T, n> presence;
    presence.m_sampleRate = T(rateOf(state));
    presence.setResonance(4.0f);
    float knob = 2.0f;
    for (auto _ : state) {
        knob = 10.0f - knob;
        if (state.range(0) == 0) presence.setPresence(knob);
        else presence.setResonance(knob);
        benchmark::DoNotOptimize(presence.m_presenceFilter.m_c0);
        benchmark::DoNotOptimize(presence.m_resonanceFilter.m_c0);
    }
}

// The diode gate's set-up at a preparation: 500 rows of the diode network.
template <typename T, int n>
void BM_DiodeGateSetup(benchmark::State& state)
{
    orucDiodeGateSettings record = {};
    loadDiodeGateDefaults(record);
    record.potPosition = 5.0f;
    orucDiodeGate<T, n> gate;
    for (auto _ : state) {
        gate.setup(float(rateOf(state)), record);
        benchmark::DoNotOptimize(gate.m_rows);
    }
}

// A recomputed stage of a tube type at the benchmark's rate.
template <typename T, int n>
void buildStage(orucTube3<T, n>& tube, int32_t type, double rate)
{
    orucTubeSettings settings;
    orucTube3<T, n>::loadTubeDefaults(type, settings);
    tube.recompute(float(rate), settings);
}

// The tube stage's per-sample operations: compare with BM_Biquad of the same block and rate.
template <typename T, int n>
void BM_TubeFirstStage(benchmark::State& state)
{
    orucTube3<T, n> tube;
    buildStage(tube, 1, rateOf(state));
    runBlocks<T>(state, rateOf(state), [&](T x) { return tube.processFirstStage(x, T(0.9), 0); });
}

template <typename T, int n>
void BM_TubeStage(benchmark::State& state)
{
    orucTube3<T, n> tube;
    buildStage(tube, 1, rateOf(state));
    runBlocks<T>(state, rateOf(state), [&](T x) { return tube.processStage(x, T(0.9), 0); });
}

template <typename T, int n>
void BM_TubeLongTailPair(benchmark::State& state)
{
    orucTube3<T, n> tube;
    buildStage(tube, 8, rateOf(state));
    runBlocks<T>(state, rateOf(state), [&](T x) { return tube.processLongTailPair(x, -x, T(0.9), 0); });
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int factor : {1, 4})
        for (int block : {64, 512})
            b->Args({block, factor});
    b->ArgNames({"block", "rate"});
}

void tonestackArgs(benchmark::internal::Benchmark* b)
{
    for (int type : {20, 19})
        for (int factor : {1, 4})
            for (int block : {64, 512})
                b->Args({block, factor, type});
    b->ArgNames({"block", "rate", "type"});
}

}  // namespace

BENCHMARK(BM_CopyReference<float>)->Arg(64)->Arg(512);
BENCHMARK(BM_CopyReference<double>)->Arg(64)->Arg(512);
BENCHMARK(BM_Biquad<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Biquad<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_ModulatedDelay<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_ModulatedDelay<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_ReverbChannel<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_ReverbChannel<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_TubeFirstStage<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_TubeFirstStage<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_TubeStage<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_TubeStage<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_TubeLongTailPair<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_TubeLongTailPair<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_TubeRecompute<float, 0>)->Args({1, 1, 0})->Args({15, 1, 0})->Args({1, 1, 1})->Args({1, 1, 2})->ArgNames({"type", "rate", "kept"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TubeRecompute<double, 1>)->Args({1, 4, 0})->Args({15, 4, 0})->Args({1, 4, 1})->Args({1, 4, 2})->ArgNames({"type", "rate", "kept"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tonestack<float, 0>)->Apply(tonestackArgs);
BENCHMARK(BM_Tonestack<double, 1>)->Apply(tonestackArgs);
BENCHMARK(BM_DiodeGate<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_DiodeGate<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_SignalSplit<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_SignalSplit<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_Presence<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_Presence<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_SignalIO<float, 0>)->Apply(blockArgs);
BENCHMARK(BM_SignalIO<double, 1>)->Apply(blockArgs);
BENCHMARK(BM_TonestackRedesign<float, 0>)->ArgsProduct({{20, 19, 18, 22, 2, 0}, {1}})->ArgNames({"type", "rate"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TonestackRedesign<double, 1>)->ArgsProduct({{20, 19, 18, 22, 2, 0}, {4}})->ArgNames({"type", "rate"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresenceRedesign<float, 0>)->Args({0, 1})->Args({1, 1})->ArgNames({"resonance", "rate"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresenceRedesign<double, 1>)->Args({0, 4})->Args({1, 4})->ArgNames({"resonance", "rate"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiodeGateSetup<float, 0>)->Args({0, 1})->ArgNames({"", "rate"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiodeGateSetup<double, 1>)->Args({0, 4})->ArgNames({"", "rate"})->Unit(benchmark::kMicrosecond);
