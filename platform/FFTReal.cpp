#include "FFTReal.h"

#include "oruCpuFeatures.h"
#include "oruFftWisdom.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <stdexcept>

namespace {

// The FFTW planner keeps global state: every plan is made and destroyed under this lock.
std::mutex& plannerLock()
{
    return oruFftPlannerLock();
}

// Planning effort: measured plans where the wisdom (the cache, or the planner thread's
// measuring) holds the length, which costs no time here; otherwise estimated ones, up to
// half slower at large lengths but instant. Measuring itself takes 0.1–1 s per length:
// too long for a convolver created in a module's preparation while the audio thread waits
// (see oruFftWisdom.h).
constexpr unsigned kMeasuredFromWisdom = FFTW_MEASURE | FFTW_WISDOM_ONLY;
constexpr unsigned kEstimated = FFTW_ESTIMATE;

template <typename T>
struct Fftw;

template <>
struct Fftw<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static void* alloc(std::size_t bytes) { return fftwf_malloc(bytes); }
    static void free(void* p) { fftwf_free(p); }
    static Plan r2c(int n, float* in, Complex* out, unsigned flags) { return fftwf_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex* in, float* out, unsigned flags) { return fftwf_plan_dft_c2r_1d(n, in, out, flags); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
    static void execR2c(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void execC2r(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
    static int alignmentOf(const float* p) { return fftwf_alignment_of(const_cast<float*>(p)); }
};

template <>
struct Fftw<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static void* alloc(std::size_t bytes) { return fftw_malloc(bytes); }
    static void free(void* p) { fftw_free(p); }
    static Plan r2c(int n, double* in, Complex* out, unsigned flags) { return fftw_plan_dft_r2c_1d(n, in, out, flags); }
    static Plan c2r(int n, Complex* in, double* out, unsigned flags) { return fftw_plan_dft_c2r_1d(n, in, out, flags); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
    static void execR2c(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void execC2r(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
    static int alignmentOf(const double* p) { return fftw_alignment_of(const_cast<double*>(p)); }
};

// The repacking between FFTW's interleaved bins and the packed layout runs in three stages,
// each starting where the last stopped: eight (float) or four (double) bins a step in AVX2
// registers where the processor has them, then four or two in SSE2 ones, then one by one.
// The AVX2 stage halves the layer's cost over the bare plans (callgrind_fft.sh).

// Packed layout from FFTW's interleaved bins: f[k] = Re, f[half + k] = −Im for k = 0 … half−1.
// Slot half + 0 receives −Im of bin 0 (zero); the caller writes the Nyquist value there after.
#if defined(__x86_64__)
// The lane-crossing 64-bit permute that turns (0 1 4 5 | 2 3 6 7) back into 0 … 7: AVX's
// shuffles and unpacks work within each 128-bit half.
#define ORU_FFT_LANES _MM_SHUFFLE(3, 1, 2, 0)

ORU_KERNEL_AVX2 long splitBinsAvx2(const fftwf_complex* __restrict s, float* __restrict f, long half)
{
    long k = 0;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (; k + 8 <= half; k += 8) {
        const __m256 a = _mm256_loadu_ps(&s[k][0]);
        const __m256 b = _mm256_loadu_ps(&s[k + 4][0]);
        const __m256d re = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d im = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm256_storeu_ps(f + k, _mm256_castpd_ps(_mm256_permute4x64_pd(re, ORU_FFT_LANES)));
        _mm256_storeu_ps(f + half + k, _mm256_xor_ps(_mm256_castpd_ps(_mm256_permute4x64_pd(im, ORU_FFT_LANES)), sign));
    }
    return k;
}

// Four bins of double precision; the loop below takes two such groups a step, so that its
// own counting is a smaller share of the work.
ORU_KERNEL_AVX2 inline void splitFourBins(const fftw_complex* __restrict s, double* __restrict f, long half, __m256d sign)
{
    const __m256d a = _mm256_loadu_pd(&s[0][0]);
    const __m256d b = _mm256_loadu_pd(&s[2][0]);
    _mm256_storeu_pd(f, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), ORU_FFT_LANES));
    _mm256_storeu_pd(f + half, _mm256_xor_pd(_mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), ORU_FFT_LANES), sign));
}

// Double precision: eight bins a step, as two groups of four.
template <typename In, typename Out, void (*four)(const In* __restrict, Out* __restrict, long, __m256d)>
ORU_KERNEL_AVX2 long eightBinsAStep(const In* __restrict in, Out* __restrict out, long half)
{
    long k = 0;
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (; k + 8 <= half; k += 8) {
        four(in + k, out + k, half, sign);
        four(in + k + 4, out + k + 4, half, sign);
    }
    return k;
}

ORU_KERNEL_AVX2 long splitBinsAvx2(const fftw_complex* __restrict s, double* __restrict f, long half)
{
    return eightBinsAStep<fftw_complex, double, splitFourBins>(s, f, half);
}

ORU_KERNEL_AVX2 long joinBinsAvx2(const float* __restrict f, fftwf_complex* __restrict s, long half)
{
    long k = 0;
    const __m256 sign = _mm256_set1_ps(-0.0f);
    for (; k + 8 <= half; k += 8) {
        const __m256d re = _mm256_castps_pd(_mm256_loadu_ps(f + k));
        const __m256d im = _mm256_castps_pd(_mm256_xor_ps(_mm256_loadu_ps(f + half + k), sign));
        const __m256 reInLanes = _mm256_castpd_ps(_mm256_permute4x64_pd(re, ORU_FFT_LANES));
        const __m256 imInLanes = _mm256_castpd_ps(_mm256_permute4x64_pd(im, ORU_FFT_LANES));
        _mm256_storeu_ps(&s[k][0], _mm256_unpacklo_ps(reInLanes, imInLanes));
        _mm256_storeu_ps(&s[k + 4][0], _mm256_unpackhi_ps(reInLanes, imInLanes));
    }
    return k;
}

ORU_KERNEL_AVX2 inline void joinFourBins(const double* __restrict f, fftw_complex* __restrict s, long half, __m256d sign)
{
    const __m256d re = _mm256_permute4x64_pd(_mm256_loadu_pd(f), ORU_FFT_LANES);
    const __m256d im = _mm256_permute4x64_pd(_mm256_xor_pd(_mm256_loadu_pd(f + half), sign), ORU_FFT_LANES);
    _mm256_storeu_pd(&s[0][0], _mm256_unpacklo_pd(re, im));
    _mm256_storeu_pd(&s[2][0], _mm256_unpackhi_pd(re, im));
}

ORU_KERNEL_AVX2 long joinBinsAvx2(const double* __restrict f, fftw_complex* __restrict s, long half)
{
    return eightBinsAStep<double, fftw_complex, joinFourBins>(f, s, half);
}
#undef ORU_FFT_LANES
#else
// No AVX2 stage: oruHasAvx2() is false, the other stages do all the bins.
template <typename A, typename B>
long splitBinsAvx2(const A*, B*, long) { return 0; }
template <typename A, typename B>
long joinBinsAvx2(const A*, B*, long) { return 0; }
#endif

void splitBins(const fftwf_complex* __restrict s, float* __restrict f, long half)
{
    long k = oruHasAvx2() ? splitBinsAvx2(s, f, half) : 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; k + 4 <= half; k += 4) {
        const __m128 a = _mm_loadu_ps(&s[k][0]);
        const __m128 b = _mm_loadu_ps(&s[k + 2][0]);
        _mm_storeu_ps(f + k, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(f + half + k, _mm_xor_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), sign));
    }
#endif
    for (; k < half; ++k) {
        f[k] = s[k][0];
        f[half + k] = -s[k][1];
    }
}

void splitBins(const fftw_complex* __restrict s, double* __restrict f, long half)
{
    long k = oruHasAvx2() ? splitBinsAvx2(s, f, half) : 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= half; k += 2) {
        const __m128d a = _mm_loadu_pd(&s[k][0]);
        const __m128d b = _mm_loadu_pd(&s[k + 1][0]);
        _mm_storeu_pd(f + k, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(f + half + k, _mm_xor_pd(_mm_unpackhi_pd(a, b), sign));
    }
#endif
    for (; k < half; ++k) {
        f[k] = s[k][0];
        f[half + k] = -s[k][1];
    }
}

// Interleaved bins from the packed layout: s[k] = (f[k], −f[half + k]) for k = 0 … half−1.
// Bin 0 picks up the Nyquist value as its imaginary part; the caller sets bins 0 and half after.
void joinBins(const float* __restrict f, fftwf_complex* __restrict s, long half)
{
    long k = oruHasAvx2() ? joinBinsAvx2(f, s, half) : 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; k + 4 <= half; k += 4) {
        const __m128 re = _mm_loadu_ps(f + k);
        const __m128 im = _mm_xor_ps(_mm_loadu_ps(f + half + k), sign);
        _mm_storeu_ps(&s[k][0], _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(&s[k + 2][0], _mm_unpackhi_ps(re, im));
    }
#endif
    for (; k < half; ++k) {
        s[k][0] = f[k];
        s[k][1] = -f[half + k];
    }
}

void joinBins(const double* __restrict f, fftw_complex* __restrict s, long half)
{
    long k = oruHasAvx2() ? joinBinsAvx2(f, s, half) : 0;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; k + 2 <= half; k += 2) {
        const __m128d re = _mm_loadu_pd(f + k);
        const __m128d im = _mm_xor_pd(_mm_loadu_pd(f + half + k), sign);
        _mm_storeu_pd(&s[k][0], _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(&s[k + 1][0], _mm_unpackhi_pd(re, im));
    }
#endif
    for (; k < half; ++k) {
        s[k][0] = f[k];
        s[k][1] = -f[half + k];
    }
}

} // namespace

template <typename T>
struct FFTReal<T>::Plans {
    using F = Fftw<T>;
    using Complex = typename F::Complex;

    T* time = nullptr;                   // N samples: planning array, and staging for unaligned callers
    Complex* spectrum = nullptr;         // N/2 + 1 bins of the unpacked spectrum
    typename F::Plan toSpectrum = nullptr;
    typename F::Plan toTime = nullptr;   // destroys its input: it only ever reads `spectrum`
    int timeAlignment = 0;               // FFTW's alignment class of `time`

    ~Plans()
    {
        if (toSpectrum) F::destroy(toSpectrum);
        if (toTime) F::destroy(toTime);
        F::free(time);
        F::free(spectrum);
    }
};

template <typename T>
FFTReal<T>::FFTReal(long length)
{
    if (length < 4 || length > (1L << 28) || (length & (length - 1)) != 0)
        throw std::invalid_argument("FFTReal: length must be a power of two from 4 on");
    m_length = length;

    using F = Fftw<T>;
    std::lock_guard<std::mutex> guard(plannerLock());
    Plans* plans = new Plans;
    plans->time = static_cast<T*>(F::alloc(sizeof(T) * static_cast<std::size_t>(length)));
    plans->spectrum = static_cast<typename Plans::Complex*>(
        F::alloc(sizeof(typename Plans::Complex) * static_cast<std::size_t>(length / 2 + 1)));
    if (plans->time && plans->spectrum) {
        const int n = static_cast<int>(length);
        plans->toSpectrum = F::r2c(n, plans->time, plans->spectrum, kMeasuredFromWisdom);
        plans->toTime = F::c2r(n, plans->spectrum, plans->time, kMeasuredFromWisdom | FFTW_DESTROY_INPUT);
        if (!plans->toSpectrum || !plans->toTime) {
            if (plans->toSpectrum) F::destroy(plans->toSpectrum);
            if (plans->toTime) F::destroy(plans->toTime);
            plans->toSpectrum = F::r2c(n, plans->time, plans->spectrum, kEstimated);
            plans->toTime = F::c2r(n, plans->spectrum, plans->time, kEstimated | FFTW_DESTROY_INPUT);
        }
    }
    if (!plans->toSpectrum || !plans->toTime) {
        delete plans;
        throw std::bad_alloc();
    }
    plans->timeAlignment = F::alignmentOf(plans->time);
    m_plans = plans;
}

template <typename T>
FFTReal<T>::~FFTReal()
{
    std::lock_guard<std::mutex> guard(plannerLock());
    delete m_plans;
}

namespace {

// The forward transform through `plans`' plan with the arrays `time` (aligned as the plan's
// input) and `spectrum` (N/2 + 1 bins).
template <typename T, typename Plans>
void forwardThrough(const Plans& pl, long length, const T* x, T* f, T* time, typename Plans::Complex* spectrum)
{
    using F = Fftw<T>;
    const long half = length / 2;
    // An out-of-place real-to-complex transform leaves its input alone, so an input with the
    // planning alignment is read where it lies. Any other is copied to the aligned array: plans
    // made for unaligned arrays (FFTW_UNALIGNED) run without the vectorised kernels and measured
    // two to five times slower than the copy plus the aligned plan.
    if (F::alignmentOf(x) == pl.timeAlignment) {
        F::execR2c(pl.toSpectrum, const_cast<T*>(x), spectrum);
    } else {
        std::memcpy(time, x, sizeof(T) * static_cast<std::size_t>(length));
        F::execR2c(pl.toSpectrum, time, spectrum);
    }
    splitBins(spectrum, f, half);
    f[half] = spectrum[half][0];
}

} // namespace

template <typename T>
void FFTReal<T>::forward(const T* x, T* f)
{
    forwardThrough(*m_plans, m_length, x, f, m_plans->time, m_plans->spectrum);
}

template <typename T>
void FFTReal<T>::forward(const T* x, T* f, Workspace& work) const
{
    forwardThrough(*m_plans, m_length, x, f, work.m_time, static_cast<typename Plans::Complex*>(work.m_spectrum));
}

template <typename T>
FFTReal<T>::Workspace::Workspace(const FFTReal& fft)
{
    using F = Fftw<T>;
    // FFTW's allocator, as for the plan's own arrays: the same alignment, so the same kernels.
    const std::size_t length = static_cast<std::size_t>(fft.m_length);
    m_time = static_cast<T*>(F::alloc(sizeof(T) * length));
    m_spectrum = F::alloc(sizeof(typename Plans::Complex) * (length / 2 + 1));
    if (!m_time || !m_spectrum) {
        F::free(m_time);
        F::free(m_spectrum);
        throw std::bad_alloc();
    }
}

template <typename T>
FFTReal<T>::Workspace::~Workspace()
{
    Fftw<T>::free(m_time);
    Fftw<T>::free(m_spectrum);
}

template <typename T>
void FFTReal<T>::inverse(const T* f, T* x)
{
    using F = Fftw<T>;
    Plans& pl = *m_plans;
    const long half = m_length / 2;
    typename Plans::Complex* s = pl.spectrum;
    joinBins(f, s, half);
    s[0][1] = 0;
    s[half][0] = f[half];
    s[half][1] = 0;
    if (F::alignmentOf(x) == pl.timeAlignment) {
        F::execC2r(pl.toTime, s, x);
    } else {
        F::execC2r(pl.toTime, s, pl.time);
        std::memcpy(x, pl.time, sizeof(T) * static_cast<std::size_t>(m_length));
    }
}

template <typename T>
bool FFTReal<T>::measurePlans(long length)
{
    if (length < 4 || length > (1L << 28) || (length & (length - 1)) != 0) return false;
    using F = Fftw<T>;
    using Complex = typename F::Complex;
    const int n = static_cast<int>(length);
    std::lock_guard<std::mutex> guard(plannerLock());
    T* time = static_cast<T*>(F::alloc(sizeof(T) * static_cast<std::size_t>(length)));
    Complex* bins = static_cast<Complex*>(F::alloc(sizeof(Complex) * static_cast<std::size_t>(length / 2 + 1)));
    // The same problems and flags as the constructor's, so that its wisdom-only plans find them.
    const auto plan = [&](unsigned flags) {
        typename F::Plan toSpectrum = F::r2c(n, time, bins, flags);
        typename F::Plan toTime = F::c2r(n, bins, time, flags | FFTW_DESTROY_INPUT);
        const bool made = toSpectrum && toTime;
        if (toSpectrum) F::destroy(toSpectrum);
        if (toTime) F::destroy(toTime);
        return made;
    };
    bool measured = false;
    if (time && bins && !plan(kMeasuredFromWisdom)) measured = plan(FFTW_MEASURE);
    F::free(time);
    F::free(bins);
    return measured;
}

template <typename T>
void FFTReal<T>::rescale(T* x) const
{
    const T scale = T(1) / static_cast<T>(m_length);
    for (long i = 0; i < m_length; ++i) x[i] *= scale;
}

template class FFTReal<float>;
template class FFTReal<double>;
