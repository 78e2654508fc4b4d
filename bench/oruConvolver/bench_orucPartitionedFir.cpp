// The cabinet's FIR, side by side in one run on the same impulse (float, 44.1 kHz) for 2205,
// 4410, 8820, 19200 and 100,000 taps, mono and stereo, host blocks of 64 and 512: each
// iteration is one host callback through every form, each timed on the thread's CPU clock.
//   part        the reader's direct form: one inner product per sample over the circular
//               history (orucConvolver::convolveDirect);
//   vector      the direct form over a doubled history (one contiguous window per sample, eight
//               interleaved partial sums, AVX2 where the processor has it);
//   partitioned the zero-latency partitioned convolution (orucPartitionedFir, which the reader
//               runs above its threshold);
//   fftconv     orucFFTConvolver with partitions of the host block (latency 2 blocks);
//   zita        the zita-convolver library, one uniform level of the host block (latency 1
//               block), for context only.
// Counters: ns per channel sample of each form (ns_*); part_x and vector_x = that form's time /
// the partitioned time; vs_best = partitioned / the better of fftconv and zita; worst_* = the
// longest single callback of the form in ms, worst_load = the partitioned worst callback /
// the callback period (block / 44.1 kHz), mean_ms = the partitioned mean callback in ms and
// worst_x = its worst callback / its mean callback (how evenly the levels spread their work); build_ms = orucConvolver::prepareImpulse with the
// partitions, partitions_ms = the partitioned convolution's own construction (both channels)
// within it, each the fastest of three builds.
// A last run of short impulses (65 … 512 taps, mono, block 64) places the reader's threshold
// between the direct and the partitioned form: part_x crosses 1 there.
// Iterations cover 16384 samples: four periods of the largest partition, so every tick of every
// level's schedule is in every figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include <zita-convolver.h>

#include <wx/string.h>

#include "orucConvolver.h"
#include "orucFFTConvolver.h"
#include "orucPartitionedFir.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int kSamples = 16384;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::vector<float> noise(size_t count, uint32_t seed)
{
    std::vector<float> x(count);
    uint32_t s = 2205u + seed;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(int32_t(s >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
    }
    return x;
}

#if defined(__x86_64__)
#define BENCH_AVX2 __attribute__((target("avx2,fma")))
#else
#define BENCH_AVX2
#endif

template <typename Dummy = void>
inline float dot8(const float* __restrict a, const float* __restrict b, int count)
{
    float part[8] = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int j = 0; j < 8; ++j) part[j] += a[k + j] * b[k + j];
    float acc = ((part[0] + part[4]) + (part[1] + part[5])) + ((part[2] + part[6]) + (part[3] + part[7]));
    for (; k < count; ++k) acc += a[k] * b[k];
    return acc;
}
BENCH_AVX2 float dot8Avx2(const float* __restrict a, const float* __restrict b, int count) { return dot8(a, b, count); }

// The direct form over a doubled history: the last L inputs always lie contiguous.
class DoubledHistory {
public:
    explicit DoubledHistory(const float* reversedTaps, int length)
        : m_taps(reversedTaps, reversedTaps + length), m_history(size_t(2 * length), 0.0f)
    {
    }
    void process(float* x, int count)
    {
        const int length = int(m_taps.size());
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        for (int j = 0; j < count; ++j) {
            m_history[size_t(m_pos)] = m_history[size_t(m_pos + length)] = x[j];
            const float* window = m_history.data() + m_pos + 1;
            x[j] = avx2 ? dot8Avx2(m_taps.data(), window, length) : dot8(m_taps.data(), window, length);
            m_pos = m_pos + 1 == length ? 0 : m_pos + 1;
        }
    }

private:
    std::vector<float> m_taps;
    std::vector<float> m_history;
    int m_pos = 0;
};

// zita-convolver, one uniform level of partition and quantum `block`, one channel.
struct Zita {
    Convproc proc;
    int block;
    Zita(const std::vector<float>& ir, int b) : block(b)
    {
        proc.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
        const int length = int(ir.size());
        proc.configure(1, 1, unsigned(length), unsigned(b), unsigned(b), unsigned(b), 0.0f);
        proc.impdata_create(0, 0, 1, const_cast<float*>(ir.data()), 0, length);
        proc.start_process(0, 0);
    }
    ~Zita()
    {
        proc.stop_process();
        while (!proc.check_stop()) {}
        proc.cleanup();
    }
    void process(float* x)
    {
        std::copy(x, x + block, proc.inpdata(0));
        proc.process(true);
        std::copy(proc.outdata(0), proc.outdata(0) + block, x);
    }
};

template <int L>
std::unique_ptr<II_fftconv<float, 0>> fftConvolver(const std::vector<float>& ir)
{
    auto conv = std::make_unique<orucFFTConvolver<float, 0, L, (1 << L)>>();
    const float* channels[2] = {ir.data(), ir.data()};
    conv->installImpulse(channels, 2, int(ir.size()), kRate);
    conv->setMix(10.0f);  // wet only
    return conv;
}

struct Timing {
    double total = 0, worst = 0;
    template <typename F>
    void run(F&& f)
    {
        const double start = cpuSeconds();
        f();
        const double t = cpuSeconds() - start;
        total += t;
        worst = std::max(worst, t);
    }
};

// Args: taps, channels, block.
void BM_CabinetFir(benchmark::State& state)
{
    const int taps = int(state.range(0)), channels = int(state.range(1)), block = int(state.range(2));
    std::vector<float> ir = noise(size_t(taps), 1);
    ir.front() = 0.9f;  // both ends above the trim threshold: every tap is kept
    ir.back() = -0.7f;
    orucConvolver<float, 0> direct(wxString(), kRate, -32.0f), partitioned(wxString(), kRate, -32.0f);
    direct.prepareImpulse(ir.data(), taps, 1, kRate, kRate, -32.0f);
    direct.useDirectForm();
    double buildSeconds = 1e9, partitionSeconds = 1e9;  // the fastest of three builds each
    for (int round = 0; round < 3; ++round) {
        const double start = cpuSeconds();
        partitioned.prepareImpulse(ir.data(), taps, 1, kRate, kRate, -32.0f);
        buildSeconds = std::min(buildSeconds, cpuSeconds() - start);
    }
    std::vector<float> impulse(static_cast<size_t>(taps));  // the reader's taps in time order
    for (int k = 0; k < taps; ++k) impulse[size_t(k)] = partitioned.m_pTaps[0][taps - 1 - k];
    const float* const pair[2] = {impulse.data(), impulse.data()};
    std::unique_ptr<orucPartitionedFir<float, 0>> built;  // what the reader holds above its threshold
    for (int round = 0; round < 3; ++round) {
        const double start = cpuSeconds();
        built = std::make_unique<orucPartitionedFir<float, 0>>(pair, taps);
        partitionSeconds = std::min(partitionSeconds, cpuSeconds() - start);
    }
    orucPartitionedFir<float, 0>& engine = *built;

    std::vector<std::unique_ptr<DoubledHistory>> doubled;
    std::vector<std::unique_ptr<Zita>> zita;
    for (int c = 0; c < channels; ++c) {
        doubled.push_back(std::make_unique<DoubledHistory>(partitioned.m_pTaps[0].get(), taps));
        zita.push_back(std::make_unique<Zita>(impulse, block));
    }
    auto fft = block == 64 ? fftConvolver<7>(impulse) : fftConvolver<10>(impulse);

    const std::vector<float> signal = noise(size_t(kSamples), 2);
    std::vector<float> x[2] = {std::vector<float>(size_t(block)), std::vector<float>(size_t(block))};
    Timing part, vector, ours, fftconv, zitaTime;
    int64_t done = 0;
    auto load = [&](int64_t at) {
        for (auto& c : x) std::copy_n(signal.begin() + (at % kSamples), block, c.begin());
    };
    for (auto _ : state) {
        load(done);
        part.run([&] { for (int c = 0; c < channels; ++c) direct.convolveDirect(x[c].data(), block, c); });
        load(done);
        vector.run([&] { for (int c = 0; c < channels; ++c) doubled[size_t(c)]->process(x[c].data(), block); });
        load(done);
        fftconv.run([&] {
            float* io[2] = {x[0].data(), x[1].data()};
            fft->processBlock(io, block, channels);
        });
        load(done);
        zitaTime.run([&] { for (int c = 0; c < channels; ++c) zita[size_t(c)]->process(x[c].data()); });
        load(done);
        const double before = ours.total;
        ours.run([&] { for (int c = 0; c < channels; ++c) engine.process(x[c].data(), block, c); });
        benchmark::DoNotOptimize(x[0][0]);
        state.SetIterationTime(ours.total - before);
        done += block;
    }
    const double perSample = 1e9 / double(done * channels);
    state.counters["ns_part"] = part.total * perSample;
    state.counters["ns_vector"] = vector.total * perSample;
    state.counters["ns_partitioned"] = ours.total * perSample;
    state.counters["ns_fftconv"] = fftconv.total * perSample;
    state.counters["ns_zita"] = zitaTime.total * perSample;
    state.counters["part_x"] = part.total / ours.total;
    state.counters["vector_x"] = vector.total / ours.total;
    state.counters["vs_best"] = ours.total / std::min(fftconv.total, zitaTime.total);
    state.counters["worst_part_ms"] = part.worst * 1e3;
    state.counters["worst_ms"] = ours.worst * 1e3;
    state.counters["worst_load"] = ours.worst / (double(block) / kRate);
    state.counters["mean_ms"] = ours.total * 1e3 / double(state.iterations());
    state.counters["worst_x"] = ours.worst * double(state.iterations()) / ours.total;
    state.counters["build_ms"] = buildSeconds * 1e3;
    state.counters["partitions_ms"] = partitionSeconds * 1e3;
}

template <int block>
void sizes(benchmark::internal::Benchmark* b)
{
    for (int taps : {2205, 4410, 8820, 19200, 100000})
        for (int channels : {1, 2}) b->Args({taps, channels, block});
    b->Iterations(kSamples / block);
}

}  // namespace

BENCHMARK(BM_CabinetFir)->ArgNames({"taps", "channels", "block"})->Apply(sizes<64>)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CabinetFir)->ArgNames({"taps", "channels", "block"})->Apply(sizes<512>)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Short impulses, where the direct form may cost less: the reader's threshold.
BENCHMARK(BM_CabinetFir)
    ->ArgNames({"taps", "channels", "block"})
    ->ArgsProduct({{65, 96, 128, 192, 256, 384, 512}, {1}, {64}})
    ->Iterations(kSamples / 64)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
