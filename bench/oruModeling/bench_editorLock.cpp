// How long the circuit editors hold the engine's chain lock for one step: the filter editor's
// batch of setter calls (one slider step on `count` filters, the value changing every time so
// the filters really redesign) and the signal editor's computeFilters (six band designs). A
// block that finds the lock held plays muted, so each hold must stay far below the 40 us the
// audio thread waits. Each iteration takes the lock (a wxCriticalSection, as the engine's chain
// lock is), runs the batch and leaves the lock; BM_LockEmpty, taking and leaving it with nothing
// in between, is the reference of the same run. Compare the times with it and with 40 us.
#include <benchmark/benchmark.h>

#include <wx/thread.h>

#include "oruEditorRules.h"
#include "orucGenfilter.h"
#include "orucSignalIO.h"

namespace {

void BM_LockEmpty(benchmark::State& state)
{
    wxCriticalSection chainLock;
    for (auto _ : state) {
        wxCriticalSectionLocker hold(chainLock);
        benchmark::ClobberMemory();
    }
}

// One filter-editor step: a frequency slider move passed to `count` filters of one precision.
template <typename T, int n>
void BM_FilterEditorStep(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<orucGenfilter<T, n>> filters(size_t(count), orucGenfilter<T, n>(1, T(48000) * T(n ? 4 : 1)));
    wxCriticalSection chainLock;
    bool odd = false;
    for (auto _ : state) {
        const T frequency = odd ? T(1000) : T(1001);
        odd = !odd;
        wxCriticalSectionLocker hold(chainLock);
        for (auto& f : filters) f.setFrequency(frequency);
        benchmark::ClobberMemory();
    }
}

// One signal-editor step: computeFilters over the whole record, all six bands on.
template <typename T, int n>
void BM_SignalComputeFilters(benchmark::State& state)
{
    orucSignalIOSettings record = {};
    loadSignalIODefaults(record);
    for (int band = 0; band < kOruSignalBands; ++band) oruSignalBandOn(record, band) = true;
    orucSignalIO<T, n> io;
    io.setup(48000.0f * (n ? 4.0f : 1.0f), record);
    II_orucSignalIO& block = io;
    wxCriticalSection chainLock;
    bool odd = false;
    for (auto _ : state) {
        record.inputBand[1].frequencyHz = odd ? 550.0f : 551.0f;
        odd = !odd;
        wxCriticalSectionLocker hold(chainLock);
        block.computeFilters(record);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_LockEmpty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterEditorStep<float, 0>)->Arg(1)->Arg(2)->ArgName("count")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilterEditorStep<double, 1>)->Arg(1)->Arg(2)->ArgName("count")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalComputeFilters<float, 0>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalComputeFilters<double, 1>)->Unit(benchmark::kMicrosecond);
