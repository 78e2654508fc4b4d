// The tube stage editor's costs.
// BM_ApplyHold: what "Apply" does while it holds the chain lock with processing skipped: one
// recompute of the running stage from its record after an edit, for a triode plate follower (12AX7) and a
// push-pull pentode (EL34), in the float engine at 44.1 kHz and the double engine at 4 x 48 kHz.
// Its reference in the same run, BM_StageBlock, is the same stage processing one audio block
// of 256 frames (processStage / processPushPull, one channel): the hold is to be compared with
// the block's period (5.8 ms at 44.1 kHz, 5.3 ms for 256 stream frames at 48 kHz).
// BM_BodeAnalysis: the whole frequency-response analysis (655,360 samples through a private
// double stage, 1,310,720 probe calls, two transforms of 32768 points); BM_BodeSweepStageOnly:
// the same samples through the stage without the recorder, for reference.
// BM_Probe: one reference and one probe call per iteration (items = probe calls), against
// BM_SweepSine, the sine the reference computes per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "oruTubeAnalysis.h"
#include "orucTube3.h"

namespace {

template <typename T, int n>
std::unique_ptr<orucTube3<T, n>> stageOf(int type, orucTubeSettings& record, float rate)
{
    orucTube3<T, n>::loadTubeDefaults(type, record);
    auto stage = std::make_unique<orucTube3<T, n>>();
    stage->recompute(rate, record);
    return stage;
}

template <typename T, int n>
void BM_ApplyHold(benchmark::State& state)
{
    const int type = int(state.range(0));
    const float rate = n ? 192000.0f : 44100.0f;
    orucTubeSettings record;
    auto stage = stageOf<T, n>(type, record, rate);
    // An edit before every "Apply" (the supply voltage moves by one volt), so that the stage
    // rebuilds its table rows as it does after a user's change, not only its filters.
    const float supply = record.supplyVolt.get();
    int flip = 0;
    for (auto _ : state) {
        record.supplyVolt = supply + float(flip ^= 1);
        stage->recompute(rate, record);
        benchmark::DoNotOptimize(stage->referenceGain);
    }
}

template <typename T, int n>
void BM_StageBlock(benchmark::State& state)
{
    const int type = int(state.range(0));
    const float rate = n ? 192000.0f : 44100.0f;
    const int frames = n ? 4 * 256 : 256;  // the double engine runs four frames per stream frame
    orucTubeSettings record;
    auto stage = stageOf<T, n>(type, record, rate);
    std::vector<T> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) x[size_t(i)] = T(0.3 * std::sin(0.05 * i));
    for (auto _ : state) {
        T sum = 0;
        for (int i = 0; i < frames; ++i)
            sum += record.schematic.get() == 0 ? stage->processStage(x[size_t(i)], T(1), 0)
                                               : stage->processPushPull(x[size_t(i)], -x[size_t(i)], T(1), 0);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_BodeAnalysis(benchmark::State& state)
{
    orucTubeSettings record;
    orucTube3<double, 1>::loadTubeDefaults(int(state.range(0)), record);
    for (auto _ : state) {
        auto recorder = oruTubeBodeRun(record, false);
        const auto curves = oruBodeCurves(*recorder);
        benchmark::DoNotOptimize(curves.data());
    }
}

void BM_BodeSweepStageOnly(benchmark::State& state)
{
    orucTubeSettings record;
    auto stage = stageOf<double, 1>(int(state.range(0)), record, 44100.0f);
    const long samples = long(kOruBodeTakes) * oruBodeRecorder::kTakeLength;
    for (auto _ : state) {
        double sum = 0.0, phase = 0.0;
        for (long i = 0; i < samples; ++i) {
            const double x = 0.001 * std::sin(phase);
            phase += 0.0001;
            sum += record.schematic.get() == 0 ? stage->processStage(x, 1.0, 0) : stage->processPushPull(x, -x, 1.0, 0);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Probe(benchmark::State& state)
{
    oruBodeRecorder recorder;
    for (auto _ : state) {
        double x = 0.0;
        recorder.probe(x, true, -1, "");
        double y = 0.5 * x;
        recorder.probe(y, true, kOruBodeProbeLine, "");
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_SweepSine(benchmark::State& state)
{
    double phase = 0.0, step = 6.283 / 44100.0;
    const double growth = std::pow(22050.0, 1.0 / 32768);
    for (auto _ : state) {
        double x = 0.001 * std::sin(phase);
        phase += step;
        step *= growth;
        if (step > 3.0) step = 6.283 / 44100.0;
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(BM_ApplyHold, float, 0)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ApplyHold, double, 1)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_StageBlock, float, 0)->Arg(1)->Arg(15)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_StageBlock, double, 1)->Arg(1)->Arg(15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodeAnalysis)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeSweepStageOnly)->Arg(1)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Probe);
BENCHMARK(BM_SweepSine);
BENCHMARK_MAIN();
