#pragma once
// The audio road's passes over a block (orucAudioRoad): the non-finite scrub, the largest
// magnitude, the noise's sum and the 4x resampler's linear up-sampling and four-sample means.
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

inline int scrubNonFinite(float* x, int count)
{
    int i = 0, replaced = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128i missing = _mm_setzero_si128();  // per lane, minus the samples replaced
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128 bad = _mm_cmpnle_ps(_mm_and_ps(v, magnitude), largest);  // true for NaN too
        missing = _mm_add_epi32(missing, _mm_castps_si128(bad));
        _mm_storeu_ps(x + i, _mm_andnot_ps(bad, v));
    }
    alignas(16) int32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), missing);
    for (int32_t m : lane) replaced -= m;
#endif
    return replaced + scrubNonFiniteSerial(x + i, count - i);
}

inline int scrubNonFinite(double* x, int count)
{
    int i = 0, replaced = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
    __m128i missing = _mm_setzero_si128();  // per lane, minus the samples replaced
    for (; i + 4 <= count; i += 4) {
        const __m128d v0 = _mm_loadu_pd(x + i), v1 = _mm_loadu_pd(x + i + 2);
        const __m128d bad0 = _mm_cmpnle_pd(_mm_and_pd(v0, magnitude), largest);  // true for NaN too
        const __m128d bad1 = _mm_cmpnle_pd(_mm_and_pd(v1, magnitude), largest);
        missing = _mm_add_epi64(missing, _mm_add_epi64(_mm_castpd_si128(bad0), _mm_castpd_si128(bad1)));
        _mm_storeu_pd(x + i, _mm_andnot_pd(bad0, v0));
        _mm_storeu_pd(x + i + 2, _mm_andnot_pd(bad1, v1));
    }
    alignas(16) int64_t lane[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), missing);
    for (int64_t m : lane) replaced -= int(m);
#endif
    return replaced + scrubNonFiniteSerial(x + i, count - i);
}

// The largest |sample| of a block; NaN samples are passed over (a NaN never compares larger).
// The compiler keeps a floating-point maximum serial (it may not reorder the comparisons), so
// the lanes are written out: MAXPS answers its second operand when the first is NaN, the same
// choice as std::max(peak, |x|). A maximum is exact and, NaN passed over, does not depend on
// the order it is taken in: four independent accumulators (no lane waits on the one before)
// give the serial loop's result to the bit.
inline float largestMagnitudeOf(const float* x, int count, float peak)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 lanes0 = _mm_set1_ps(peak), lanes1 = lanes0, lanes2 = lanes0, lanes3 = lanes0;
    for (; i + 16 <= count; i += 16) {
        lanes0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), lanes0);
        lanes1 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 4), magnitude), lanes1);
        lanes2 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 8), magnitude), lanes2);
        lanes3 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i + 12), magnitude), lanes3);
    }
    for (; i + 4 <= count; i += 4) lanes0 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), lanes0);
    alignas(16) float lane[4];
    _mm_store_ps(lane, _mm_max_ps(_mm_max_ps(lanes0, lanes1), _mm_max_ps(lanes2, lanes3)));
    for (float v : lane) peak = std::max(peak, v);
#endif
    for (; i < count; ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

inline double largestMagnitudeOf(const double* x, int count, double peak)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d lanes0 = _mm_set1_pd(peak), lanes1 = lanes0, lanes2 = lanes0, lanes3 = lanes0;
    for (; i + 8 <= count; i += 8) {
        lanes0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i), magnitude), lanes0);
        lanes1 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i + 2), magnitude), lanes1);
        lanes2 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i + 4), magnitude), lanes2);
        lanes3 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i + 6), magnitude), lanes3);
    }
    for (; i + 2 <= count; i += 2) lanes0 = _mm_max_pd(_mm_and_pd(_mm_loadu_pd(x + i), magnitude), lanes0);
    alignas(16) double lane[2];
    _mm_store_pd(lane, _mm_max_pd(_mm_max_pd(lanes0, lanes1), _mm_max_pd(lanes2, lanes3)));
    for (double v : lane) peak = std::max(peak, v);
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

inline void addSamples(float* x, const float* y, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_ps(x + i, _mm_add_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(y + i)));
        _mm_storeu_ps(x + i + 4, _mm_add_ps(_mm_loadu_ps(x + i + 4), _mm_loadu_ps(y + i + 4)));
    }
#endif
    addSamplesSerial(x, y, i, count);
}

inline void addSamples(double* x, const double* y, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_pd(x + i, _mm_add_pd(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i)));
        _mm_storeu_pd(x + i + 2, _mm_add_pd(_mm_loadu_pd(x + i + 2), _mm_loadu_pd(y + i + 2)));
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
