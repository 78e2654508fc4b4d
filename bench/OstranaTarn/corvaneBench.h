#pragma once
// What the Corvane module benchmarks share: the 44.1 kHz stream engine, the reverb impulse (a
// decaying stereo noise of 1.5 s under <tmp>/reverbs/Amps/Corvane.ewav, written once per
// program, with the installation directory pointed at it), the test signal, and the worst-block
// measurement in thread CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "oruDirectories.h"
#include "orummFileHandling.h"
#include "oruStubEngine.h"
#include "orucModuleCore.h"

inline constexpr float kImpulseRate = 44100.0f;
inline constexpr float kStreamRate = kImpulseRate;

template <typename T, int n>
class BenchEngine : public oruStubEngine<T, n> {
public:
    BenchEngine() : oruStubEngine<T, n>(kStreamRate) {}
};

// Block `block` of a 0.3 sine, `count` samples.
template <typename T>
void fill(orucSampleBuffer<T>& buffer, int count, int block)
{
    for (int i = 0; i < count; ++i)
        buffer.samples()[i] = T(0.3 * std::sin(0.031 * (double(block) * count + i)));
}

// CPU time of this thread: a block's own cost, without the time other programs on a busy
// machine hold the core.
inline double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Host blocks of 64 stream frames (the module sees 64 x the engine's rate factor), timed in
// thread CPU time. The same 4000 blocks run five times on fresh modules from `make(engine)` (the
// path is deterministic), and each block keeps its fastest time: what a busy machine adds at
// random drops out, while blocks that are slow by design (the reverb's transform every few
// blocks) stay slow in every pass. Counters: worstOverMean, worstUs, meanUs.
template <typename T, int n, typename Make>
void measureWorstBlock(benchmark::State& state, Make make)
{
    constexpr int kBlocks = 4000, kPasses = 5;
    for (auto _ : state) {
        std::vector<double> fastest(kBlocks, 1e9);
        for (int pass = 0; pass < kPasses; ++pass) {
            BenchEngine<T, n> engine;
            auto module = make(engine);
            const int count = int(64 * engine.getSampleRate() / kStreamRate);
            orucSampleBuffer<T> buffers[2];
            buffers[0].allocate(count);
            buffers[1].allocate(count);
            for (int b = 0; b < kBlocks; ++b) {
                fill(buffers[0], count, b);
                const double start = threadSeconds();
                module->process(buffers, count, 1);
                fastest[size_t(b)] = std::min(fastest[size_t(b)], threadSeconds() - start);
                benchmark::DoNotOptimize(buffers[0].samples());
            }
        }
        // Past the start: the reverb's first blocks fill its FIFOs and touch its stores.
        const auto begin = fastest.begin() + 200;
        const double worst = *std::max_element(begin, fastest.end());
        double total = 0;
        for (auto it = begin; it != fastest.end(); ++it) total += *it;
        const double mean = total / double(fastest.end() - begin);
        state.counters["worstOverMean"] = worst / mean;
        state.counters["worstUs"] = worst * 1e6;
        state.counters["meanUs"] = mean * 1e6;
    }
}

inline void installImpulse()
{
    static bool done = false;
    if (done) return;
    done = true;
    std::string root = "/tmp/corvanebenchXXXXXX";
    if (!mkdtemp(root.data())) return;
    const wxString path = wxString(root) + "/reverbs/Amps/Corvane.ewav";
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0755, wxPATH_MKDIR_FULL);
    const int frames = int(1.5f * kImpulseRate);
    std::vector<float> samples(2 * size_t(frames));
    unsigned seed = 7u;
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float noise = float(int(seed >> 16 & 0x7FFF) - 16384) / 16384.0f;
        samples[2 * size_t(i)] = samples[2 * size_t(i) + 1] = noise * std::exp(-float(i) / (0.3f * kImpulseRate));
    }
    orummFileHandling file(path, ORUMM_KIND_RIFF, true);
    file.writeFloatData(samples.data(), frames, 2, int(kImpulseRate));
    oruSetDirectories(wxString(root), wxString(root), wxString(root));
}
