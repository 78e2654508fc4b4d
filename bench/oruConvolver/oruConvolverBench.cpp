// Side by side, in one run:
// - FFTReal (our layer) against raw FFTW3 plans and a plain radix-2 real FFT, N = 256 … 16384,
//   float and double: counters ours_ns, ref_ns and ratio = ours / reference per transform.
// - orucFFTConvolver against zita-convolver with the same IR (2048, 8192, 65536 samples) and
//   partition size, 48 kHz mono, blocks of one partition: ratio of process CPU time per
//   output sample (process CPU includes zita's worker threads, if any).
// - The worst single host callback of 64 processSample calls, next to the mean.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FFTReal.h"
#include "orucFFTConvolver.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
std::vector<T> noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(n);
    for (T& x : v) x = static_cast<T>(dist(rng));
    return v;
}

// Plain iterative radix-2 real FFT (complex FFT of N/2 points plus the split step), the
// own-code candidate for the layer's inner working. Same packed output as FFTReal.
template <typename T>
class PlainRealFft {
public:
    explicit PlainRealFft(int n) : m_n(n), m_h(n / 2), m_rev(m_h), m_tw(m_h), m_split(n), m_buf(n)
    {
        int bits = 0;
        while ((1 << bits) < m_h) ++bits;
        for (int i = 0; i < m_h; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b)) r |= 1 << (bits - 1 - b);
            m_rev[i] = r;
        }
        for (int m = 0; m < m_h / 2; ++m) {
            m_tw[2 * m] = static_cast<T>(std::cos(2 * M_PI * m / m_h));
            m_tw[2 * m + 1] = static_cast<T>(-std::sin(2 * M_PI * m / m_h));
        }
        for (int k = 0; k < m_h; ++k) {
            m_split[2 * k] = static_cast<T>(std::cos(2 * M_PI * k / m_n));
            m_split[2 * k + 1] = static_cast<T>(-std::sin(2 * M_PI * k / m_n));
        }
    }

    void forward(const T* x, T* f)
    {
        T* z = m_buf.data();
        for (int i = 0; i < m_h; ++i) {
            z[2 * m_rev[i]] = x[2 * i];
            z[2 * m_rev[i] + 1] = x[2 * i + 1];
        }
        for (int len = 2; len <= m_h; len <<= 1) {
            const int half = len / 2, step = m_h / len;
            for (int i = 0; i < m_h; i += len) {
                for (int j = 0; j < half; ++j) {
                    const T wr = m_tw[2 * j * step], wi = m_tw[2 * j * step + 1];
                    T* a = z + 2 * (i + j);
                    T* b = z + 2 * (i + j + half);
                    const T vr = b[0] * wr - b[1] * wi, vi = b[0] * wi + b[1] * wr;
                    b[0] = a[0] - vr;
                    b[1] = a[1] - vi;
                    a[0] += vr;
                    a[1] += vi;
                }
            }
        }
        f[0] = z[0] + z[1];
        f[m_h] = z[0] - z[1];
        for (int k = 1; k < m_h; ++k) {
            const T ar = z[2 * k], ai = z[2 * k + 1];
            const T br = z[2 * (m_h - k)], bi = -z[2 * (m_h - k) + 1];  // conj(Z[h−k])
            const T er = T(0.5) * (ar + br), ei = T(0.5) * (ai + bi);
            const T dr = ar - br, di = ai - bi;
            const T orr = T(0.5) * di, oi = T(-0.5) * dr;  // −j·(Z[k] − conj(Z[h−k]))/2
            const T wr = m_split[2 * k], wi = m_split[2 * k + 1];
            f[k] = er + (orr * wr - oi * wi);
            f[m_h + k] = -(ei + (orr * wi + oi * wr));
        }
    }

private:
    int m_n, m_h;
    std::vector<int> m_rev;
    std::vector<T> m_tw, m_split, m_buf;
};

// The FFTW calls of one precision.
template <typename T>
struct FftwApi;
template <>
struct FftwApi<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static constexpr auto allocReal = fftwf_alloc_real;
    static constexpr auto allocComplex = fftwf_alloc_complex;
    static constexpr auto planForward = fftwf_plan_dft_r2c_1d;
    static constexpr auto planInverse = fftwf_plan_dft_c2r_1d;
    static constexpr auto execute = fftwf_execute;
    static constexpr auto destroy = fftwf_destroy_plan;
    static constexpr auto release = fftwf_free;
};
template <>
struct FftwApi<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static constexpr auto allocReal = fftw_alloc_real;
    static constexpr auto allocComplex = fftw_alloc_complex;
    static constexpr auto planForward = fftw_plan_dft_r2c_1d;
    static constexpr auto planInverse = fftw_plan_dft_c2r_1d;
    static constexpr auto execute = fftw_execute;
    static constexpr auto destroy = fftw_destroy_plan;
    static constexpr auto release = fftw_free;
};

// Bare measured FFTW plans on their own arrays: the reference for the layer.
template <typename T>
struct RawFftw {
    using F = FftwApi<T>;
    T* time;
    typename F::Complex* spec;
    typename F::Plan fwd, inv;
    explicit RawFftw(int n)
        : time(F::allocReal(n)), spec(F::allocComplex(n / 2 + 1)),
          fwd(F::planForward(n, time, spec, FFTW_MEASURE)), inv(F::planInverse(n, spec, time, FFTW_MEASURE))
    {
    }
    ~RawFftw()
    {
        F::destroy(fwd);
        F::destroy(inv);
        F::release(time);
        F::release(spec);
    }
    void forward() { F::execute(fwd); }
    void inverse() { F::execute(inv); }
};

// Nanoseconds per call of `f`, over a batch long enough to hide the clock.
template <typename F>
double nsPerCall(F&& f, int calls)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

// Forward plus inverse: FFTReal against the bare FFTW plans it runs on (ratio) and, for the
// forward transform, against the plain radix-2 FFT (plain_ratio = plain / FFTReal).
template <typename T>
void BM_FFTRealVsFFTW(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    FFTReal<T> ours(n);
    RawFftw<T> ref(n);
    PlainRealFft<T> plain(n);
    orucSampleBuffer<T> x, f, back;
    x.allocate(n);
    f.allocate(n);
    back.allocate(n);
    const std::vector<T> in = noise<T>(n, 1);
    std::copy(in.begin(), in.end(), x.samples());
    std::copy(in.begin(), in.end(), ref.time);
    const int calls = std::max(8, 1 << 20 >> __builtin_ctz(n));
    double oursNs = 0, refNs = 0, plainNs = 0, oursFwdNs = 0;
    for (auto _ : state) {
        oursNs += nsPerCall([&] { ours.forward(x.samples(), f.samples()); ours.inverse(f.samples(), back.samples()); }, calls);
        refNs += nsPerCall([&] { ref.forward(); ref.inverse(); }, calls);
        oursFwdNs += nsPerCall([&] { ours.forward(x.samples(), f.samples()); }, calls);
        plainNs += nsPerCall([&] { plain.forward(x.samples(), back.samples()); }, calls);
        benchmark::DoNotOptimize(back.samples()[1]);
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["ours_ns"] = oursNs / it;
    state.counters["fftw_ns"] = refNs / it;
    state.counters["ratio"] = oursNs / refNs;
    state.counters["plain_ratio"] = plainNs / oursFwdNs;
}
BENCHMARK_TEMPLATE(BM_FFTRealVsFFTW, float)->RangeMultiplier(2)->Range(256, 16384)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FFTRealVsFFTW, double)->RangeMultiplier(2)->Range(256, 16384)->Unit(benchmark::kMicrosecond);

constexpr int kRate = 48000;

// Our convolver of partition B = 2^(L−1) on an IR, fed blocks of B through processBlock.
template <int L>
void BM_OurConvolver(benchmark::State& state)
{
    constexpr int N = 1 << L, B = N / 2;
    const int irLength = static_cast<int>(state.range(0));
    const std::vector<float> ir = noise<float>(irLength, 2);
    auto conv = std::make_unique<orucFFTConvolver<float, 0, L, N>>();
    const float* channels[1] = {ir.data()};
    conv->installImpulse(channels, 1, irLength, float(kRate));
    conv->setMix(10.0f);
    std::vector<float> block = noise<float>(B, 3);
    float* io[1] = {block.data()};
    for (auto _ : state) {
        conv->processBlock(io, B, 1);
        benchmark::DoNotOptimize(block[0]);
    }
    state.SetItemsProcessed(state.iterations() * B);
}

// zita-convolver with one uniform partition level of the same size and quantum.
void BM_ZitaConvolver(benchmark::State& state)
{
    const int irLength = static_cast<int>(state.range(0));
    const int B = static_cast<int>(state.range(1));
    std::vector<float> ir = noise<float>(irLength, 2);
    Convproc proc;
    proc.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);  // its fastest settings
    if (proc.configure(1, 1, irLength, B, B, B, 0.0f) || proc.impdata_create(0, 0, 1, ir.data(), 0, irLength)
        || proc.start_process(0, 0)) {
        state.SkipWithError("zita-convolver set-up failed");
        return;
    }
    const std::vector<float> block = noise<float>(B, 3);
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), proc.inpdata(0));
        proc.process(true);
        benchmark::DoNotOptimize(proc.outdata(0)[0]);
    }
    proc.stop_process();
    while (!proc.check_stop()) {}
    proc.cleanup();
    state.SetItemsProcessed(state.iterations() * B);
}

BENCHMARK_TEMPLATE(BM_OurConvolver, 9)->Arg(2048)->Arg(8192)->Arg(65536)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZitaConvolver)->Args({2048, 256})->Args({8192, 256})->Args({65536, 256})->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_OurConvolver, 11)->Arg(8192)->Arg(65536)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZitaConvolver)->Args({8192, 1024})->Args({65536, 1024})->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The owners' path: processSample, one host callback = 64 calls per channel, stereo, the
// amplifiers' size (B = 256) on a 2 s reverb. Reports the worst callback next to the mean.
template <typename T, int p>
void BM_ProcessSampleCallback64(benchmark::State& state)
{
    const int irLength = 2 * kRate;
    const std::vector<T> ir = noise<T>(irLength, 4);
    auto conv = std::make_unique<orucFFTConvolver<T, p, 9, 512>>();
    orucImpulseSettings settings{};
    settings.mix = 5.0f;
    conv->loadImpulse(float(kRate), settings, "");
    const T* channels[1] = {ir.data()};
    conv->installImpulse(channels, 1, irLength, float(kRate));
    conv->setActive(true);
    const std::vector<T> in = noise<T>(64, 5);
    double worstNs = 0, totalNs = 0;
    long callbacks = 0;
    T sink = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 64; ++i) {
            sink += conv->processSample(in[i], 0, 2);
            sink += conv->processSample(in[i], 1, 2);
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        worstNs = std::max(worstNs, ns);
        totalNs += ns;
        ++callbacks;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["mean_us"] = totalNs / callbacks / 1000.0;
    state.counters["worst_us"] = worstNs / 1000.0;
    state.counters["worst_per_mean"] = worstNs / (totalNs / callbacks);
    state.counters["budget_us"] = 64.0 / kRate * 1e6;  // real time of one callback
}
BENCHMARK_TEMPLATE(BM_ProcessSampleCallback64, float, 0)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ProcessSampleCallback64, double, 1)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace
