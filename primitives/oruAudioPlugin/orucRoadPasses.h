#pragma once
// The audio road's passes over a block (orucAudioRoad): the non-finite scrub and scan, the
// largest magnitude, the noise's sum and the 4x resampler's linear up-sampling and four-sample means.
// Each has its lanes written out (SSE2) beside a serial form that gives the same samples bit
// for bit; the tests compare the two on blocks of every length.
//
// Threads: any; nothing here allocates, locks or logs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orucRoadPass {

#if defined(__SSE2__)
// The lanes of one SSE2 register of samples T, and the few operations the passes take on them.
template <typename T>
struct Lanes;

template <>
struct Lanes<float> {
    using V = __m128;
    using Count = int32_t;  // an integer lane as wide as a sample
    static constexpr int kWidth = 4;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V set(float v) { return _mm_set1_ps(v); }
    static V magnitude(V v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static bool anyNaN(V v) { return _mm_movemask_ps(_mm_cmpunord_ps(v, v)) != 0; }
    static V notAtMost(V a, V b) { return _mm_cmpnle_ps(a, b); }  // all ones where !(a <= b), NaN too
    static V clear(V mask, V v) { return _mm_andnot_ps(mask, v); }
    static __m128i addMask(__m128i counts, V mask) { return _mm_add_epi32(counts, _mm_castps_si128(mask)); }
};

template <>
struct Lanes<double> {
    using V = __m128d;
    using Count = int64_t;
    static constexpr int kWidth = 2;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V set(double v) { return _mm_set1_pd(v); }
    static V magnitude(V v) { return _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL))); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static bool anyNaN(V v) { return _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0; }
    static V notAtMost(V a, V b) { return _mm_cmpnle_pd(a, b); }
    static V clear(V mask, V v) { return _mm_andnot_pd(mask, v); }
    static __m128i addMask(__m128i counts, V mask) { return _mm_add_epi64(counts, _mm_castpd_si128(mask)); }
};
#endif

// Replaces every NaN and infinite sample among `count` by 0 and answers how many it replaced.
// Branch-free: a finite block costs a compare and a select per sample and is left as it was
// (its samples kept bit for bit: the select is a mask, not an arithmetic step).
template <typename T>
int scrubNonFiniteSerial(T* x, int count)
{
    int replaced = 0;
    for (int i = 0; i < count; ++i) {
        const bool finite = std::fabs(x[i]) <= std::numeric_limits<T>::max();
        replaced += finite ? 0 : 1;
        x[i] = finite ? x[i] : T(0);
    }
    return replaced;
}

// Two registers at a time; a lane's count goes down by one (its mask, all ones, is -1) for
// every sample it replaced.
template <typename T>
int scrubNonFinite(T* x, int count)
{
    int i = 0, replaced = 0;
#if defined(__SSE2__)
    using L = Lanes<T>;
    constexpr int w = L::kWidth;
    const typename L::V largest = L::set(std::numeric_limits<T>::max());
    __m128i missing = _mm_setzero_si128();
    for (; i + 2 * w <= count; i += 2 * w) {
        const typename L::V v0 = L::load(x + i), v1 = L::load(x + i + w);
        const typename L::V bad0 = L::notAtMost(L::magnitude(v0), largest);
        const typename L::V bad1 = L::notAtMost(L::magnitude(v1), largest);
        missing = L::addMask(L::addMask(missing, bad0), bad1);
        L::store(x + i, L::clear(bad0, v0));
        L::store(x + i + w, L::clear(bad1, v1));
    }
    alignas(16) typename L::Count lane[w];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), missing);
    for (typename L::Count m : lane) replaced -= int(m);
#endif
    return replaced + scrubNonFiniteSerial(x + i, count - i);
}

// Whether any of `count` samples is NaN or infinite: x - x is 0 for every finite sample and
// NaN for the others, and a NaN stays in a sum. Four registers of lanes, each its own sum, so
// that no addition waits on the one before (with one sum the scan is a chain of count / lanes
// additions, in the double engine the length of a module's whole block).
template <typename T>
bool anyNonFiniteSerial(const T* x, int count)
{
    T sum = T(0);
    for (int i = 0; i < count; ++i) sum += x[i] - x[i];
    return std::isnan(sum);
}

template <typename T>
bool anyNonFinite(const T* x, int count)
{
    int i = 0;
#if defined(__SSE2__)
    using L = Lanes<T>;
    constexpr int w = L::kWidth;
    const auto zeroOrNaN = [](typename L::V v) { return L::sub(v, v); };
    typename L::V sum0 = L::set(T(0)), sum1 = sum0, sum2 = sum0, sum3 = sum0;
    for (; i + 4 * w <= count; i += 4 * w) {
        sum0 = L::add(sum0, zeroOrNaN(L::load(x + i)));
        sum1 = L::add(sum1, zeroOrNaN(L::load(x + i + w)));
        sum2 = L::add(sum2, zeroOrNaN(L::load(x + i + 2 * w)));
        sum3 = L::add(sum3, zeroOrNaN(L::load(x + i + 3 * w)));
    }
    for (; i + w <= count; i += w) sum0 = L::add(sum0, zeroOrNaN(L::load(x + i)));
    if (L::anyNaN(L::add(L::add(sum0, sum1), L::add(sum2, sum3)))) return true;
#endif
    return anyNonFiniteSerial(x + i, count - i);
}

// The largest |sample| of a block; NaN samples are passed over (a NaN never compares larger).
// The compiler keeps a floating-point maximum serial (it may not reorder the comparisons), so
// the lanes are written out: MAXPS answers its second operand when the first is NaN, the same
// choice as std::max(peak, |x|). A maximum is exact and, NaN passed over, does not depend on
// the order it is taken in: four independent accumulators (no lane waits on the one before)
// give the serial loop's result to the bit.
template <typename T>
T largestMagnitudeOf(const T* x, int count, T peak)
{
    int i = 0;
#if defined(__SSE2__)
    using L = Lanes<T>;
    constexpr int w = L::kWidth;
    typename L::V lanes0 = L::set(peak), lanes1 = lanes0, lanes2 = lanes0, lanes3 = lanes0;
    for (; i + 4 * w <= count; i += 4 * w) {
        lanes0 = L::max(L::magnitude(L::load(x + i)), lanes0);
        lanes1 = L::max(L::magnitude(L::load(x + i + w)), lanes1);
        lanes2 = L::max(L::magnitude(L::load(x + i + 2 * w)), lanes2);
        lanes3 = L::max(L::magnitude(L::load(x + i + 3 * w)), lanes3);
    }
    for (; i + w <= count; i += w) lanes0 = L::max(L::magnitude(L::load(x + i)), lanes0);
    T lane[w];
    L::store(lane, L::max(L::max(lanes0, lanes1), L::max(lanes2, lanes3)));
    for (T v : lane) peak = std::max(peak, v);
#endif
    for (; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// x[i] += y[i] for `count` samples; the lanes written out, as the compiler cannot rule out
// that the two overlap and would otherwise check for it on every call.
template <typename T>
void addSamplesSerial(T* x, const T* y, int from, int count)
{
    for (int i = from; i < count; ++i) x[i] += y[i];
}

template <typename T>
void addSamples(T* x, const T* y, int count)
{
    int i = 0;
#if defined(__SSE2__)
    using L = Lanes<T>;
    constexpr int w = L::kWidth;
    for (; i + 2 * w <= count; i += 2 * w) {
        L::store(x + i, L::add(L::load(x + i), L::load(y + i)));
        L::store(x + i + w, L::add(L::load(x + i + w), L::load(y + i + w)));
    }
#endif
    addSamplesSerial(x, y, i, count);
}

// The linear part of the up-sampling, in place: sample k of the block (`s[k]`, `count` of
// them, `last` the block before's final sample) becomes the four samples 4k … 4k + 3 on the
// straight line from its predecessor to it, the last of them the sample itself. One pass from
// the end of the block down: the four samples written for k lie at or past k + 1 and past every
// sample still to be read.
template <typename T>
void interpolate4Serial(T* s, int count, double last)
{
    for (int k = count - 1; k >= 0; --k) {
        const double b = double(s[k]);
        const double a = k > 0 ? double(s[k - 1]) : last;
        const double m = (a + b) / 2.0;
        s[4 * k + 3] = T(b);
        s[4 * k] = T((a + m) / 2.0);
        s[4 * k + 1] = T(m);
        s[4 * k + 2] = T((b + m) / 2.0);
    }
}

inline void interpolate4(float* s, int count, double last) { interpolate4Serial(s, count, last); }

// Two input samples at a time, in the lanes of one vector; halving by 0.5 is the same
// operation as dividing by 2, so every sample comes out as the serial pass makes it.
inline void interpolate4(double* s, int count, double last)
{
    int k = count;
#if defined(__SSE2__)
    const __m128d half = _mm_set1_pd(0.5);
    for (; k - 2 >= 1; k -= 2) {
        const __m128d b = _mm_loadu_pd(s + k - 2);      // s[k-2], s[k-1]
        const __m128d a = _mm_loadu_pd(s + k - 3);      // s[k-3], s[k-2]
        const __m128d m = _mm_mul_pd(_mm_add_pd(a, b), half);
        const __m128d p = _mm_mul_pd(_mm_add_pd(a, m), half);
        const __m128d q = _mm_mul_pd(_mm_add_pd(b, m), half);
        double* out = s + 4 * (k - 2);
        _mm_storeu_pd(out + 4, _mm_unpackhi_pd(p, m));
        _mm_storeu_pd(out + 6, _mm_unpackhi_pd(q, b));
        _mm_storeu_pd(out, _mm_unpacklo_pd(p, m));
        _mm_storeu_pd(out + 2, _mm_unpacklo_pd(q, b));
    }
#endif
    interpolate4Serial(s, k, last);
}

// The down-sampling's mean of each four samples, in place, from the start of the block up.
template <typename T>
void mean4Serial(T* s, int from, int count)
{
    for (int j = from; j < count; ++j) s[j] = (s[4 * j] + s[4 * j + 1] + s[4 * j + 2] + s[4 * j + 3]) * T(0.25);
}

inline void mean4(float* s, int count) { mean4Serial(s, 0, count); }

// Two output samples at a time: the lanes gather every fourth sample and add them in the
// serial order.
inline void mean4(double* s, int count)
{
    int j = 0;
#if defined(__SSE2__)
    const __m128d quarter = _mm_set1_pd(0.25);
    for (; j + 2 <= count; j += 2) {
        const double* in = s + 4 * j;
        const __m128d v0 = _mm_loadu_pd(in), v1 = _mm_loadu_pd(in + 2);
        const __m128d v2 = _mm_loadu_pd(in + 4), v3 = _mm_loadu_pd(in + 6);
        __m128d sum = _mm_add_pd(_mm_unpacklo_pd(v0, v2), _mm_unpackhi_pd(v0, v2));
        sum = _mm_add_pd(sum, _mm_unpacklo_pd(v1, v3));
        sum = _mm_add_pd(sum, _mm_unpackhi_pd(v1, v3));
        _mm_storeu_pd(s + j, _mm_mul_pd(sum, quarter));
    }
#endif
    mean4Serial(s, j, count);
}

}  // namespace orucRoadPass
