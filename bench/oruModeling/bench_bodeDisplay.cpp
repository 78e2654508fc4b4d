// The Bode presenter's display update at the tube editor's probe length (N = 32768 at
// 44100 Hz): the plain comparison (mode 0, no smoothing, no filters) as the reference, then the
// heaviest update, the design mode with smoothing and all three design filters set up (drawn as
// curves: six transforms; or integrated into probe 1: three transforms and the filtered probe).
// Compare the rows as ratios; the machine is shared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "oruBodeDisplay.h"

namespace {

constexpr int N = 32768;
constexpr float kRate = 44100.0f;

struct Scene {
    std::vector<oruProbeCurve> probes;
    std::vector<oruSimulatorCurve> simulated;
    oruBodeRemembered design;
    oruBodeDesignFilters filters;
    Scene()
    {
        oruProbeCurve reference, probe;
        reference.samples.assign(N, 0.0);
        probe.samples.assign(N, 0.0);
        reference.samples[0] = 1.0;
        double y = 0.0;
        for (int j = 0; j < N; ++j) {
            y = 0.1 * reference.samples[j] + 0.9 * y;
            probe.samples[j] = y = std::fabs(y) < 1e-30 ? 0.0 : y;  // no denormal samples, as recorded probes have none
        }
        probes = {reference, probe};
        oruSimulatorCurve curve;
        curve.name = "sim";
        for (int i = 0; i <= 6000; ++i) {
            const double f = std::pow(10.0, i / 1000.0);
            curve.frequencies.push_back(f);
            curve.levels.push_back(-10.0 * std::log10(1.0 + f * f / 1.0e6));
        }
        simulated = {curve};
    }
    oruBodeDisplayRequest request(int mode, bool smooth, bool integrate) const
    {
        oruBodeDisplayRequest q;
        q.probes = &probes;
        q.simulatorCurves = &simulated;
        q.pointCount = N;
        q.sampleRateHz = kRate;
        q.referenceIndex = 0;
        q.probe1Index = 1;
        q.probe2Index = 0;
        q.smooth = smooth;
        q.displayMode = mode;
        for (bool& i : q.integrate) i = integrate;
        return q;
    }
};

void run(benchmark::State& state, int mode, bool smooth, bool filters, bool integrate)
{
    Scene scene;
    if (filters) {
        scene.design.lastFilterType1 = 1.0f;  // low-pass
        scene.design.lastFilterType2 = 5.0f;  // peaking band, second order
        scene.design.lastFilter2Db = 6.0f;
        scene.design.lastFilterType3 = 4.0f;  // high shelf
        scene.design.lastFilter3CoarseDb = -3.0f;
        scene.design.lastCoarseGain = -2.0f;
    }
    const oruBodeDisplayRequest q = scene.request(mode, smooth, integrate);
    for (auto _ : state) {
        scene.filters.setUp(scene.design, kRate);
        oruBodeDisplayResult r = oruBodeCompute(q, scene.design, scene.filters);
        benchmark::DoNotOptimize(r.probe1Level.data());
    }
}

void BM_BodeUpdate_Mode0Plain(benchmark::State& state) { run(state, 0, false, false, false); }
void BM_BodeUpdate_DesignSmoothThreeFiltersDrawn(benchmark::State& state) { run(state, 2, true, true, false); }
void BM_BodeUpdate_DesignSmoothThreeFiltersIntegrated(benchmark::State& state) { run(state, 2, true, true, true); }
void BM_BodeUpdate_DesignThreeFiltersDrawnNoSmoothing(benchmark::State& state) { run(state, 2, false, true, false); }

BENCHMARK(BM_BodeUpdate_Mode0Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeUpdate_DesignSmoothThreeFiltersDrawn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeUpdate_DesignSmoothThreeFiltersIntegrated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeUpdate_DesignThreeFiltersDrawnNoSmoothing)->Unit(benchmark::kMillisecond);

}  // namespace
