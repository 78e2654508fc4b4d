#include "FFTReal.h"

#include "oruCpuFeatures.h"
#include "oruFftWisdom.h"

#include <fftw3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <stdexcept>
#include <thread>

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

namespace {

// The plans of one precision and length that every FFTReal of that length runs (FFTW's
// new-array execute functions run one plan on any arrays of the planning alignment, from any
// number of threads at once). Made once, on the first object or by the planner thread ahead of
// the loads, and never destroyed: objects made earlier keep running the plans they were given,
// so a measured pair that takes over from an estimated one keeps it alive through `replaced`.
template <typename T>
struct SharedPlans {
    typename Fftw<T>::Plan toSpectrum = nullptr;
    typename Fftw<T>::Plan toTime = nullptr;   // destroys its input: only ever given a work array
    int timeAlignment = 0;                     // FFTW's alignment class of the planning arrays
    bool measured = false;                     // made from measured wisdom
    const SharedPlans* replaced = nullptr;     // the pair this one took over from, still in use
};

constexpr int kLongestLog2 = 28;

// The current pair of each power-of-two length; written under the planner lock, read without.
template <typename T>
std::atomic<const SharedPlans<T>*>& currentPlans(long length)
{
    static std::atomic<const SharedPlans<T>*> book[kLongestLog2 + 1] = {};
    int log2 = 0;
    while ((1L << log2) < length) ++log2;
    return book[log2];
}

// Objects waiting for the planner lock to make plans of a length that has none.
std::atomic<int> g_waitingForPlans{0};

// The planner thread's way to the lock: after every object that waits for it.
std::unique_lock<std::mutex> lockAfterWaitingObjects()
{
    while (g_waitingForPlans.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_lock<std::mutex>(plannerLock());
}

// Called with the planner lock held, just before the planner thread prepares or measures a
// length (a test's hook).
void (*g_plannerHook)(bool measuring, int sampleBytes, long length) = nullptr;

// A pair for `length` planned with `flags` on scratch arrays of FFTW's allocator (the alignment
// every work array of FFTReal has), or null when FFTW cannot make it (a wisdom-only plan the
// wisdom lacks, or memory running out). Under the planner lock.
template <typename T>
SharedPlans<T>* planPair(long length, unsigned flags)
{
    using F = Fftw<T>;
    using Complex = typename F::Complex;
    const int n = static_cast<int>(length);
    T* time = static_cast<T*>(F::alloc(sizeof(T) * static_cast<std::size_t>(length)));
    Complex* bins = static_cast<Complex*>(F::alloc(sizeof(Complex) * static_cast<std::size_t>(length / 2 + 1)));
    SharedPlans<T>* pair = nullptr;
    if (time && bins) {
        typename F::Plan toSpectrum = F::r2c(n, time, bins, flags);
        typename F::Plan toTime = F::c2r(n, bins, time, flags | FFTW_DESTROY_INPUT);
        if (toSpectrum && toTime) {
            pair = new (std::nothrow) SharedPlans<T>;
            if (pair) {
                pair->toSpectrum = toSpectrum;
                pair->toTime = toTime;
                pair->timeAlignment = F::alignmentOf(time);
                pair->measured = (flags & FFTW_WISDOM_ONLY) != 0;
            }
        }
        if (!pair) {
            if (toSpectrum) F::destroy(toSpectrum);
            if (toTime) F::destroy(toTime);
        }
    }
    // The plans never run on the planning arrays (only the new-array execute functions are used).
    F::free(time);
    F::free(bins);
    return pair;
}

// The current pair of `length`, made when there is none yet (measured from the wisdom where it
// holds the length, estimated otherwise). Under the planner lock.
template <typename T>
const SharedPlans<T>* makeSharedPlans(long length)
{
    std::atomic<const SharedPlans<T>*>& entry = currentPlans<T>(length);
    if (const SharedPlans<T>* pair = entry.load(std::memory_order_acquire)) return pair;
    SharedPlans<T>* pair = planPair<T>(length, kMeasuredFromWisdom);
    if (!pair) pair = planPair<T>(length, kEstimated);
    if (pair) entry.store(pair);  // sequentially consistent: see sharedPlans
    return pair;
}

// The current pair of `length`, made when there is none yet. Only that first making takes the
// planner lock.
template <typename T>
const SharedPlans<T>* sharedPlans(long length)
{
    std::atomic<const SharedPlans<T>*>& entry = currentPlans<T>(length);
    if (const SharedPlans<T>* pair = entry.load(std::memory_order_acquire)) return pair;
    // The planner thread lets a waiting object have the lock before it prepares or measures
    // the next length (a mutex hands itself to no one in particular: it would take it straight
    // back). Counted first, then looked again: a planner thread that saw no one waiting and
    // went on to measure had prepared every length of its set by then, so the plans are there
    // (the store, the thread's look at the count, the count and this look are all sequentially
    // consistent, so this look comes after the store).
    g_waitingForPlans.fetch_add(1);
    if (const SharedPlans<T>* pair = entry.load()) {
        g_waitingForPlans.fetch_sub(1);
        return pair;
    }
    std::lock_guard<std::mutex> guard(plannerLock());
    g_waitingForPlans.fetch_sub(1);
    return makeSharedPlans<T>(length);
}

} // namespace

void oruFftSetPlannerHook(void (*hook)(bool measuring, int sampleBytes, long length))
{
    std::lock_guard<std::mutex> guard(plannerLock());
    g_plannerHook = hook;
}

int oruFftObjectsWaitingForPlans()
{
    return g_waitingForPlans.load();
}

template <typename T>
struct FFTReal<T>::Plans {
    using F = Fftw<T>;
    using Complex = typename F::Complex;

    const SharedPlans<T>* shared = nullptr;  // the plans of this length when the object was made
    T* time = nullptr;                   // N samples: staging for unaligned callers
    Complex* spectrum = nullptr;         // N/2 + 1 bins of the unpacked spectrum

    ~Plans()
    {
        F::free(time);
        F::free(spectrum);
    }
};

template <typename T>
FFTReal<T>::FFTReal(long length)
{
    if (length < 4 || length > (1L << kLongestLog2) || (length & (length - 1)) != 0)
        throw std::invalid_argument("FFTReal: length must be a power of two from 4 on");
    m_length = length;

    using F = Fftw<T>;
    std::unique_ptr<Plans> plans(new Plans);
    plans->time = static_cast<T*>(F::alloc(sizeof(T) * static_cast<std::size_t>(length)));
    plans->spectrum = static_cast<typename Plans::Complex*>(
        F::alloc(sizeof(typename Plans::Complex) * static_cast<std::size_t>(length / 2 + 1)));
    if (!plans->time || !plans->spectrum) throw std::bad_alloc();
    plans->shared = sharedPlans<T>(length);
    if (!plans->shared) throw std::bad_alloc();
    m_plans = plans.release();
}

template <typename T>
FFTReal<T>::~FFTReal()
{
    delete m_plans;  // the plans themselves are shared and stay
}

template <typename T>
bool FFTReal<T>::measured() const
{
    return m_plans->shared->measured;
}

template <typename T>
void FFTReal<T>::preparePlans(long length)
{
    if (length < 4 || length > (1L << kLongestLog2) || (length & (length - 1)) != 0) return;
    if (currentPlans<T>(length).load(std::memory_order_acquire)) return;
    const std::unique_lock<std::mutex> guard = lockAfterWaitingObjects();
    if (currentPlans<T>(length).load(std::memory_order_acquire)) return;
    if (g_plannerHook) g_plannerHook(false, int(sizeof(T)), length);
    makeSharedPlans<T>(length);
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
    const auto& shared = *pl.shared;
    if (F::alignmentOf(x) == shared.timeAlignment) {
        F::execR2c(shared.toSpectrum, const_cast<T*>(x), spectrum);
    } else {
        std::memcpy(time, x, sizeof(T) * static_cast<std::size_t>(length));
        F::execR2c(shared.toSpectrum, time, spectrum);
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
    if (F::alignmentOf(x) == pl.shared->timeAlignment) {
        F::execC2r(pl.shared->toTime, s, x);
    } else {
        F::execC2r(pl.shared->toTime, s, pl.time);
        std::memcpy(x, pl.time, sizeof(T) * static_cast<std::size_t>(m_length));
    }
}

template <typename T>
bool FFTReal<T>::measurePlans(long length)
{
    if (length < 4 || length > (1L << kLongestLog2) || (length & (length - 1)) != 0) return false;
    const std::unique_lock<std::mutex> guard = lockAfterWaitingObjects();
    // The same problems and flags as the shared pairs', so that their wisdom-only plans find them.
    SharedPlans<T>* fromWisdom = planPair<T>(length, kMeasuredFromWisdom);
    bool measured = false;
    if (!fromWisdom) {
        if (g_plannerHook) g_plannerHook(true, int(sizeof(T)), length);
        if (SharedPlans<T>* scratch = planPair<T>(length, FFTW_MEASURE)) {
            measured = true;
            Fftw<T>::destroy(scratch->toSpectrum);
            Fftw<T>::destroy(scratch->toTime);
            delete scratch;
            fromWisdom = planPair<T>(length, kMeasuredFromWisdom);
        }
    }
    // Objects made from now on run the measured pair; those made before keep theirs.
    std::atomic<const SharedPlans<T>*>& entry = currentPlans<T>(length);
    const SharedPlans<T>* current = entry.load(std::memory_order_acquire);
    if (fromWisdom && (!current || !current->measured)) {
        fromWisdom->replaced = current;
        entry.store(fromWisdom, std::memory_order_release);
    } else if (fromWisdom) {
        Fftw<T>::destroy(fromWisdom->toSpectrum);
        Fftw<T>::destroy(fromWisdom->toTime);
        delete fromWisdom;
    }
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
