// Cost of the cabinet's process (float engine, 44.1 kHz, blocks of 512) with impulses of 2205
// and 8820 taps (50 and 200 ms), half rate off and on, mono and stereo, measured in the same
// iteration as its peer: the bare direct-form inner product of the same taps over the same
// samples (a linear history, no post filter, no speaker stage, no shelves). Counters:
//   vsInnerProduct = process time / peer time (the FIR's share of the module's cost);
//   vsFullRate     = (half rate only) process time / the same module's time at full rate;
//   xRealTime      = seconds of audio per second of processing.
// The baseline for a faster FIR: the peer is what a plain loop costs on this machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include "convolver.h"
#include "oruDirectories.h"
#include "oruStubEngine.h"
#include "orummFileHandling.h"

namespace {

constexpr float kStreamRate = 44100.0f;
constexpr int kBlock = 512;
using Clock = std::chrono::steady_clock;

class BenchEngine : public oruStubEngine<float, 0> {
public:
    BenchEngine() : oruStubEngine<float, 0>(kStreamRate) {}
};

std::vector<float> noiseTaps(int count)
{
    std::vector<float> taps(static_cast<size_t>(count));
    uint32_t s = 2205u;
    for (float& v : taps) {
        s = s * 1664525u + 1013904223u;
        v = float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
    }
    taps.front() = 0.9f;  // both ends above the trim threshold: every tap is kept
    taps.back() = -0.7f;
    return taps;
}

// A private installation folder with impulses/ir<taps>.wav at the stream rate.
class ImpulseFolder {
public:
    ImpulseFolder()
    {
        char pattern[] = "/tmp/oruBenchCabXXXXXX";
        m_root = mkdtemp(pattern) ? pattern : "/tmp";
        std::string impulses = m_root + "/impulses";
        ::mkdir(impulses.c_str(), 0700);
        oruSetDirectories(wxString::FromUTF8(m_root.c_str()), oruGetDataRoot(), oruGetModuleDirectory());
    }
    ~ImpulseFolder()
    {
        for (const std::string& f : m_files) std::remove(f.c_str());
        ::rmdir((m_root + "/impulses").c_str());
        ::rmdir(m_root.c_str());
    }
    std::string impulse(int taps)
    {
        const std::string name = "ir" + std::to_string(taps) + ".wav";
        const std::string path = m_root + "/impulses/" + name;
        const std::vector<float> samples = noiseTaps(taps);
        {
            orummFileHandling file(wxString::FromUTF8(path.c_str()), ORUMM_KIND_RIFF, true);
            file.writeFloatData(samples.data(), taps, 1, int32_t(kStreamRate));
        }
        m_files.push_back(path);
        return name;
    }

private:
    std::string m_root;
    std::vector<std::string> m_files;
};

ImpulseFolder& folder()
{
    static ImpulseFolder f;
    return f;
}

std::unique_ptr<convolver<float, 0>> makeCabinet(BenchEngine& engine, const std::string& name, bool halfRate)
{
    auto m = std::make_unique<convolver<float, 0>>(&engine);
    m->setParameterText(116, wxString::FromUTF8(name.c_str()));
    m->setParameterBool(117, halfRate);
    m->prepare();
    return m;
}

// The peer: y[i] = Σ taps[k] · x[i − (L−1) + k] over a linear history of L − 1 + block samples.
class InnerProduct {
public:
    explicit InnerProduct(const float* reversedTaps, int length)
        : m_taps(reversedTaps, reversedTaps + length), m_history(size_t(length - 1 + kBlock), 0.0f)
    {
    }
    void process(float* x, int count)
    {
        const size_t keep = m_taps.size() - 1;
        std::copy(m_history.end() - std::ptrdiff_t(keep), m_history.end(), m_history.begin());
        std::copy(x, x + count, m_history.begin() + std::ptrdiff_t(keep));
        const size_t length = m_taps.size();
        for (int i = 0; i < count; ++i) {
            const float* h = m_history.data() + i;
            float acc = 0.0f;
            for (size_t k = 0; k < length; ++k) acc += m_taps[k] * h[k];
            x[i] = acc;
        }
    }

private:
    std::vector<float> m_taps;
    std::vector<float> m_history;
};

void fill(orucSampleBuffer<float> buffers[2], int block)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) buffers[c].samples()[i] = float(0.3 * std::sin(0.031 * (block * kBlock + i) + c));
}

double timeProcess(convolver<float, 0>& m, orucSampleBuffer<float> buffers[2], int channels, int block)
{
    fill(buffers, block);
    const auto start = Clock::now();
    m.process(buffers, kBlock, channels);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Args: taps, half rate, channels.
void BM_ConvolverProcess(benchmark::State& state)
{
    const int taps = int(state.range(0));
    const bool half = state.range(1) != 0;
    const int channels = int(state.range(2));
    BenchEngine engine;
    const std::string name = folder().impulse(taps);
    auto cabinet = makeCabinet(engine, name, half);
    auto full = makeCabinet(engine, name, false);
    std::vector<std::unique_ptr<InnerProduct>> peers;
    for (int c = 0; c < channels; ++c)
        peers.push_back(std::make_unique<InnerProduct>(full->reader()->m_pTaps[c].get(), full->reader()->m_iLength));
    orucSampleBuffer<float> buffers[2];
    buffers[0].allocate(kBlock);
    buffers[1].allocate(kBlock);
    double ours = 0, peer = 0, fullRate = 0;
    int block = 0;
    for (auto _ : state) {
        const double t = timeProcess(*cabinet, buffers, channels, block);
        fill(buffers, block);
        const auto start = Clock::now();
        for (int c = 0; c < channels; ++c) peers[size_t(c)]->process(buffers[c].samples(), kBlock);
        const double p = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(buffers[0].samples()[0]);
        if (half) fullRate += timeProcess(*full, buffers, channels, block);
        state.SetIterationTime(t);
        ours += t;
        peer += p;
        ++block;
    }
    state.counters["taps"] = double(cabinet->reader()->m_iLength);
    state.counters["vsInnerProduct"] = ours / peer;
    if (half) state.counters["vsFullRate"] = ours / fullRate;
    state.counters["xRealTime"] = double(block) * kBlock / kStreamRate / ours;
}

}  // namespace

BENCHMARK(BM_ConvolverProcess)
    ->ArgNames({"taps", "half", "channels"})
    ->ArgsProduct({{2205, 8820}, {0, 1}, {1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
