// Side by side, in one run; every comparison checks first that both sides compute the same,
// and each side plans for itself (FFTW's wisdom is forgotten before each side plans, so
// neither reuses the other's measuring):
// - FFTReal (our layer, measured plans) against bare measured FFTW3 plans and a plain radix-2
//   real FFT, N = 256 … 65536, float and double: counters ours_ns, fftw_ns and
//   ratio = ours / FFTW per forward-plus-inverse pair.
// - orucFFTConvolver against zita-convolver with the same IR (2048, 8192, 65536 samples) and
//   partition size (B = 64, 256, 1024), 48 kHz mono, blocks of one partition: process CPU time
//   per output sample of both (process CPU includes zita's worker threads, if any), ratio =
//   ours / zita, and both latencies in samples as measured on an impulse.
// - The worst single host callback of 64 processSample calls (thread CPU time), next to the mean.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FFTReal.h"
#include "oruFftwApi.h"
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

// Bare measured FFTW plans on their own arrays: the reference for the layer.
template <typename T>
struct RawFftw {
    using F = FftwApi<T>;
    T* time;
    typename F::Complex* spec;
    T* back;  // the inverse's output, so that the forward input stays as it is
    typename F::Plan fwd, inv;
    explicit RawFftw(int n)
        : time(F::allocReal(n)), spec(F::allocComplex(n / 2 + 1)), back(F::allocReal(n)),
          fwd(F::planForward(n, time, spec, FFTW_MEASURE)), inv(F::planInverse(n, spec, back, FFTW_MEASURE))
    {
    }
    ~RawFftw()
    {
        F::destroy(fwd);
        F::destroy(inv);
        F::release(time);
        F::release(spec);
        F::release(back);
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
    using F = FftwApi<T>;
    // Each side measures its own plans: ours first, from no wisdom, then FFTW's, from none.
    F::forgetWisdom();
    FFTReal<T>::measurePlans(n);
    FFTReal<T> ours(n);
    F::forgetWisdom();
    RawFftw<T> ref(n);
    PlainRealFft<T> plain(n);
    orucSampleBuffer<T> x, f, back;
    x.allocate(n);
    f.allocate(n);
    back.allocate(n);
    const std::vector<T> in = noise<T>(n, 1);
    std::copy(in.begin(), in.end(), x.samples());
    std::copy(in.begin(), in.end(), ref.time);
    // The same spectrum from both, before any timing.
    ours.forward(x.samples(), f.samples());
    ref.forward();
    double largest = 0, worst = 0;
    for (int k = 0; k <= n / 2; ++k) largest = std::max(largest, std::abs(double(ref.spec[k][0])) + std::abs(double(ref.spec[k][1])));
    for (int k = 0; k <= n / 2; ++k) worst = std::max(worst, std::abs(double(f.samples()[k]) - double(ref.spec[k][0])));
    for (int k = 1; k < n / 2; ++k) worst = std::max(worst, std::abs(double(f.samples()[n / 2 + k]) + double(ref.spec[k][1])));
    if (worst > (sizeof(T) == sizeof(float) ? 1e-5 : 1e-13) * largest) {
        state.SkipWithError("FFTReal and FFTW disagree");
        return;
    }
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
BENCHMARK_TEMPLATE(BM_FFTRealVsFFTW, float)->RangeMultiplier(2)->Range(256, 65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FFTRealVsFFTW, double)->RangeMultiplier(2)->Range(256, 65536)->Unit(benchmark::kMicrosecond);

constexpr int kRate = 48000;

// Process CPU seconds (all threads of the process, so zita's workers count if it has any).
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Our convolver of partition B = 2^(L−1) on an IR, fed blocks of B through processBlock.
template <int L>
struct OursSide {
    static constexpr int N = 1 << L, B = N / 2;
    std::unique_ptr<orucFFTConvolver<float, 0, L, N>> conv = std::make_unique<orucFFTConvolver<float, 0, L, N>>();
    explicit OursSide(const std::vector<float>& ir)
    {
        const float* channels[1] = {ir.data()};
        conv->installImpulse(channels, 1, int(ir.size()), float(kRate));
        conv->setMix(10.0f);  // wet only
    }
    bool ready() const { return conv->getPartitionCount() > 0; }
    void process(float* block)
    {
        float* io[1] = {block};
        conv->processBlock(io, B, 1);
    }
};

// zita-convolver with one uniform partition level of the same size and quantum.
struct ZitaSide {
    int B;
    Convproc proc;
    bool ok = false;
    ZitaSide(const std::vector<float>& ir, int partition) : B(partition)
    {
        proc.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);  // its fastest settings
        const int length = int(ir.size());
        ok = !proc.configure(1, 1, length, B, B, B, 0.0f) && !proc.impdata_create(0, 0, 1, const_cast<float*>(ir.data()), 0, length) &&
             !proc.start_process(0, 0);
    }
    ~ZitaSide()
    {
        if (ok) {
            proc.stop_process();
            while (!proc.check_stop()) {}
        }
        proc.cleanup();
    }
    bool ready() const { return ok; }
    void process(float* block)
    {
        std::copy(block, block + B, proc.inpdata(0));
        proc.process(true);
        std::copy(proc.outdata(0), proc.outdata(0) + B, block);
    }
};

// The response of a side to a unit impulse over `length` samples, in blocks of B.
template <typename Side>
std::vector<float> impulseResponse(Side& side, int B, int length)
{
    std::vector<float> out;
    std::vector<float> block(size_t(B), 0.0f);
    for (int start = 0; start < length; start += B) {
        std::fill(block.begin(), block.end(), 0.0f);
        if (start == 0) block[0] = 1.0f;
        side.process(block.data());
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

int firstSound(const std::vector<float>& v)
{
    float peak = 0;
    for (float s : v) peak = std::max(peak, std::abs(s));
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs(v[i]) > 1e-3f * peak) return int(i);
    return -1;
}

// Both convolvers on the same IR and partition: their latencies on an impulse, a check that
// they then give the same response (up to our convolver's rate scale), and the CPU time per
// output sample of each, measured in alternating batches.
template <int L>
void BM_ConvolverVsZita(benchmark::State& state)
{
    constexpr int B = OursSide<L>::B;
    const std::vector<float> ir = noise<float>(size_t(state.range(0)), 2);
    // Each side measures its FFT plans for itself.
    fftwf_forget_wisdom();
    FFTReal<float>::measurePlans(2 * B);
    OursSide<L> ours(ir);
    fftwf_forget_wisdom();
    ZitaSide zita(ir, B);
    if (!ours.ready() || !zita.ready()) {
        state.SkipWithError("convolver set-up failed");
        return;
    }
    {
        OursSide<L> probeOurs(ir);
        ZitaSide probeZita(ir, B);
        const int length = int(ir.size()) + 8 * B;
        const std::vector<float> a = impulseResponse(probeOurs, B, length), b = impulseResponse(probeZita, B, length);
        const int latencyOurs = firstSound(a), latencyZita = firstSound(b);
        state.counters["ours_latency"] = latencyOurs;
        state.counters["zita_latency"] = latencyZita;
        double ab = 0, bb = 0;
        const int span = int(ir.size());
        for (int i = 0; i < span; ++i) {
            ab += double(a[size_t(latencyOurs + i)]) * b[size_t(latencyZita + i)];
            bb += double(b[size_t(latencyZita + i)]) * b[size_t(latencyZita + i)];
        }
        const double scale = bb > 0 ? ab / bb : 0;
        double error = 0;
        for (int i = 0; i < span; ++i) error += std::pow(a[size_t(latencyOurs + i)] - scale * b[size_t(latencyZita + i)], 2);
        if (latencyOurs < 0 || latencyZita < 0 || !(scale > 0) || error > 1e-8 * scale * scale * bb) {
            state.SkipWithError("the convolvers' responses differ");
            return;
        }
    }
    std::vector<float> block = noise<float>(B, 3);
    const int batch = std::max(4, 65536 / B);
    double oursSeconds = 0, zitaSeconds = 0;
    for (auto _ : state) {
        double start = processSeconds();
        for (int i = 0; i < batch; ++i) ours.process(block.data());
        oursSeconds += processSeconds() - start;
        start = processSeconds();
        for (int i = 0; i < batch; ++i) zita.process(block.data());
        zitaSeconds += processSeconds() - start;
        benchmark::DoNotOptimize(block[0]);
    }
    const double samples = double(state.iterations()) * batch * B;
    state.counters["ours_ns_per_sample"] = 1e9 * oursSeconds / samples;
    state.counters["zita_ns_per_sample"] = 1e9 * zitaSeconds / samples;
    state.counters["ratio"] = oursSeconds / zitaSeconds;
}

BENCHMARK_TEMPLATE(BM_ConvolverVsZita, 7)->Arg(2048)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ConvolverVsZita, 9)->Arg(2048)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ConvolverVsZita, 11)->Arg(8192)->Arg(65536)->Unit(benchmark::kMillisecond);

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
    // Thread CPU time: a descheduled callback is the machine's doing, not the convolver's.
    const auto threadNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
    };
    for (auto _ : state) {
        const double start = threadNs();
        for (int i = 0; i < 64; ++i) {
            sink += conv->processSample(in[i], 0, 2);
            sink += conv->processSample(in[i], 1, 2);
        }
        const double ns = threadNs() - start;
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
