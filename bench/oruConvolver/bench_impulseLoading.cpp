// Impulse loading, side by side in one run:
// - loadImpulse of the reverb convolver (L = 9, stereo float WAV, file rate = engine rate, so
//   nothing is converted) against the bare orummFileHandling::readSamples of the same file,
//   for 0.1, 1, 5 and 22.7 s at 22.05, 44.1, 88.2 and 192 kHz (at most 1,000,000 frames are read):
//   counters load_ms, read_ms, ratio = load / read, and the load's length in 1.45 ms
//   (64 samples at 44.1 kHz) host callbacks (callbacks_1ms45, for the file's rate).
//   BM_LoadImpulse reloads one file (the convolver keeps what it built from it),
//   BM_LoadImpulseFresh alternates two files, so each load trims, levels and transforms, with
//   the process's helper threads (orucPartitionCrew) measuring the level and building the
//   partitions beside the loading thread; BM_LoadImpulseSerial does
//   the same on the loading thread alone (setLoadThreads(1)), for comparison (counter threads:
//   the most threads a load may use; short impulses use fewer).
//   The FFT plans of the convolver's length are measured first, as the application's planner
//   thread has them (oruFftWisdom.h), so that the loads do not run on estimated plans.
//   All load and read times are wall-clock times (std::chrono::steady_clock around each call,
//   and UseRealTime for the framework's own column): the helper threads' work is not on the
//   main thread's CPU clock, so CPU time would flatter the threaded load.
// - oruResample per output sample against one orucGenfilter biquad step per sample:
//   counter biquad_steps = resampler time / biquad time.
// - Building the cabinet reader orucConvolver for 1k, 10k and 100k frames at rate ratios
//   1, 2, 4 and 8.7 (22.05 kHz files).
// Files are written by the program itself into a private folder under /tmp.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FFTReal.h"
#include "oruResample.h"
#include "orucConvolver.h"
#include "orucFFTConvolver.h"
#include "orucGenfilter.h"
#include "orummFileHandling.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program's private folder, removed with its files at exit.
struct Folder {
    std::string path;
    Folder()
    {
        char templ[] = "/tmp/oruImpulseBench.XXXXXX";
        const char* made = mkdtemp(templ);
        path = made ? made : "";
    }
    ~Folder()
    {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::string& folder()
{
    static const Folder made;
    return made.path;
}

// A decaying noise tail: loud at the start, −32 dB (cabinet trim) at 80 % of the length.
std::vector<float> decayingNoise(int frames, int channels, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const double perFrame = std::log(0.02) / (0.8 * frames);
    std::vector<float> v(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[std::size_t(i) * channels + c] = float(0.9 * std::exp(perFrame * i)) * dist(rng);
    return v;
}

// A 32-bit float WAV, written once per name.
std::string wavFile(const std::string& name, int frames, int channels, int rateHz, unsigned variant = 0)
{
    const std::string path = folder() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    const std::vector<float> samples = decayingNoise(frames, channels, unsigned(frames + rateHz) + variant);
    orummFileHandling file(path, ORUMM_KIND_RIFF, true);
    file.writeFloatData(samples.data(), frames, channels, rateHz);
    return path;
}

const double kSeconds[] = {0.1, 1, 5, 22.7};
const int kRates[] = {22050, 88200, 192000, 44100};

// `variant` 1 gives a file of the same length and rate with other samples.
std::string reverbFile(int secondsIndex, int rateHz, unsigned variant = 0)
{
    const int frames = int(kSeconds[secondsIndex] * rateHz);
    return wavFile("reverb_" + std::to_string(secondsIndex) + "_" + std::to_string(rateHz) + "_" +
                       std::to_string(variant) + ".wav",
                   frames, 2, rateHz, variant);
}

// Each iteration loads the impulse and, as its reference, reads the same file bare, so
// both see the same cache and allocator state; the framework's (wall) time covers both.
// BM_LoadImpulse loads one file again and again, as owners do at every preparation (the
// convolver keeps the partitions made from an unchanged file); BM_LoadImpulseFresh loads
// two files of the same length in turn, so every load builds its partitions anew.
template <typename T, int p, bool fresh, bool serial = false>
void loadImpulseRun(benchmark::State& state)
{
    const int rate = int(state.range(1));
    const std::string paths[2] = {reverbFile(int(state.range(0)), rate, 0),
                                  reverbFile(int(state.range(0)), rate, fresh ? 1 : 0)};
    orucImpulseSettings settings[2]{};
    for (int f = 0; f < 2; ++f) {
        std::strncpy(settings[f].name, paths[f].c_str(), sizeof(settings[f].name) - 1);
        settings[f].mix = 5.0f;
    }
    FFTReal<T>::measurePlans(512);
    orucFFTConvolver<T, p, 9, 512> conv;
    if (serial) conv.setLoadThreads(1);
    double load = 0, read = 0;
    int turn = 0;
    for (auto _ : state) {
        const std::string& path = paths[turn];
        const orucImpulseSettings& setting = settings[turn];
        turn ^= 1;
        auto start = Clock::now();
        conv.loadImpulse(float(rate), setting, "");
        auto end = Clock::now();
        load += std::chrono::duration<double>(end - start).count();
        start = end;
        {
            orummFileHandling file(path, ORUMM_KIND_RIFF, false);
            int32_t frames = 0;
            benchmark::DoNotOptimize(file.readSamples(1000000, frames));
        }
        read += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load / n * 1e3;
    state.counters["read_ms"] = read / n * 1e3;
    state.counters["ratio"] = load / read;
    state.counters["callbacks_1ms45"] = load / n / (64.0 / 44100.0);
    state.counters["partitions"] = conv.getPartitionCount();
    state.counters["threads"] = conv.getLoadThreads();
}

template <typename T, int p>
void BM_LoadImpulse(benchmark::State& state)
{
    loadImpulseRun<T, p, false>(state);
}

template <typename T, int p>
void BM_LoadImpulseFresh(benchmark::State& state)
{
    loadImpulseRun<T, p, true>(state);
}

template <typename T, int p>
void BM_LoadImpulseSerial(benchmark::State& state)
{
    loadImpulseRun<T, p, true, true>(state);
}

void loadArgs(benchmark::internal::Benchmark* b)
{
    for (int r : kRates)
        for (int s = 0; s < 4; ++s) b->Args({s, r});
}

BENCHMARK_TEMPLATE(BM_LoadImpulse, float, 0)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LoadImpulse, double, 1)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LoadImpulseFresh, float, 0)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LoadImpulseFresh, double, 1)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LoadImpulseSerial, float, 0)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_LoadImpulseSerial, double, 1)->Apply(loadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mean seconds of one biquad step over `count` samples (the resampler's reference).
template <typename T, int p>
double biquadStepSeconds(const std::vector<T>& in, int count)
{
    orucGenfilter<T, p> biquad(4, T(48000));
    biquad.setupLP(T(48000), T(5000), T(0.7));
    std::vector<T> out(std::size_t(count) + 1);
    const auto start = Clock::now();
    long steps = 0;
    do {
        for (int i = 0; i < count; ++i) out[i] = biquad.processSample(in[std::size_t(i) % in.size()], 0);
        benchmark::DoNotOptimize(out.data());
        steps += count;
    } while (Clock::now() - start < std::chrono::milliseconds(100));
    return std::chrono::duration<double>(Clock::now() - start).count() / double(steps);
}

// One second at 48 kHz converted per run; time per output sample against a biquad step.
template <typename T, int p>
void BM_Resample(benchmark::State& state)
{
    std::vector<T> in(48000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = T(std::sin(0.01 * double(i)));
    const oruResample<T, p> resampler(48000.0f, float(state.range(0)));
    int out = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(resampler.resampleArray(in.data(), int(in.size()), out));
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(state.iterations() * out);
    const double perOutput = total / double(state.iterations()) / out;
    state.counters["biquad_steps"] = perOutput / biquadStepSeconds<T, p>(in, out);
}
BENCHMARK_TEMPLATE(BM_Resample, float, 0)->Arg(44100)->Arg(96000)->Arg(192000);
BENCHMARK_TEMPLATE(BM_Resample, double, 1)->Arg(44100)->Arg(96000)->Arg(192000);

template <typename T, int p>
void BM_CabinetReader(benchmark::State& state)
{
    const int frames = int(state.range(0));
    const double ratio = double(state.range(1)) / 10.0;
    const std::string path = wavFile("cab_" + std::to_string(frames) + ".wav", frames, 1, 22050);
    int length = 0;
    for (auto _ : state) {
        orucConvolver<T, p> reader(path, float(22050 * ratio), -32.0f);
        length = reader.m_iLength;
    }
    state.counters["taps"] = length;
}
void readerArgs(benchmark::internal::Benchmark* b)
{
    for (int frames : {1000, 10000, 100000})
        for (int ratio10 : {10, 20, 40, 87}) b->Args({frames, ratio10});
}
BENCHMARK_TEMPLATE(BM_CabinetReader, float, 0)->Apply(readerArgs)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CabinetReader, double, 1)->Apply(readerArgs)->Unit(benchmark::kMillisecond);

}  // namespace
