#pragma once
// Second-order filter steps over both audio channels at once.
//
// Threads: audio thread; nothing allocates.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "orucGenfilter.h"

// One filter's place in a staggered pass: the filter, its history's channel and the samples it
// runs over in place.
template <typename T, int n>
struct orucCascadeStep {
    orucGenfilter<T, n>* filter;
    int channel;
    T* data;
};

// orucGenfilter::processBlock of left[k].filter on left[k].data (history left[k].channel) and of
// right[k] likewise in place, for k = 0, 1, ... in turn, the same values bit for bit: the two
// roads run side by side in one 16-byte register, each lane doing the scalar step's operations
// in its order. The filters of a road run staggered in one pass, filter k kStagger x k samples
// behind the first, so that a filter takes a sample its predecessor on the same data finished
// passes before, and the processor overlaps the filters' recursions without having to hold
// several samples of the whole cascade in flight. Filters on different data of a road are
// independent cascades sharing the pass.
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadesStaggered(const orucCascadeStep<T, n> (&left)[count],
                                             const orucCascadeStep<T, n> (&right)[count], int length)
{
    typedef T Lane __attribute__((vector_size(16)));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(16)));
    constexpr int kStagger = 2;
    const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
    const auto pair = [](T first, T second) __attribute__((always_inline)) {
        Lane v = {};
        v[0] = first;
        v[1] = second;
        return v;
    };
    Lane b0[count], b1[count], b2[count], a1[count], a2[count], x1[count], x2[count], y1[count], y2[count];
    for (size_t k = 0; k < count; ++k) {
        const orucGenfilter<T, n>&f = *left[k].filter, &g = *right[k].filter;
        const orucFilterHistory<T>&hf = f.m_history[left[k].channel], &hg = g.m_history[right[k].channel];
        b0[k] = pair(f.m_B0, g.m_B0);
        b1[k] = pair(f.m_B1, g.m_B1);
        b2[k] = pair(f.m_B2, g.m_B2);
        a1[k] = pair(f.m_A1, g.m_A1);
        a2[k] = pair(f.m_A2, g.m_A2);
        x1[k] = pair(hf.x1, hg.x1);
        x2[k] = pair(hf.x2, hg.x2);
        y1[k] = pair(hf.y1, hg.y1);
        y2[k] = pair(hf.y2, hg.y2);
    }
    for (int t = 0; t < length + int(count - 1) * kStagger; ++t) {
#pragma GCC unroll 8
        for (size_t k = 0; k < count; ++k) {
            const int i = t - int(k) * kStagger;
            if (i < 0 || i >= length) continue;
            T* const a = left[k].data;
            T* const b = right[k].data;
            const Lane x = pair(a[i], b[i]);
            const Lane y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
            // oruFlushDenormal on each lane: +0 where the exponent is all zeros.
            const Bits bits = (Bits)y;
            const Lane kept = (Lane)(bits & ~((bits & exponent) == 0));
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = kept;
            a[i] = kept[0];
            b[i] = kept[1];
        }
    }
    for (size_t k = 0; k < count; ++k) {
        left[k].filter->m_history[left[k].channel] = {y2[k][0], y1[k][0], x2[k][0], x1[k][0]};
        right[k].filter->m_history[right[k].channel] = {y2[k][1], y1[k][1], x2[k][1], x1[k][1]};
    }
}

// orucSecondOrderCascadesStaggered with every filter of the left road on a and of the right road
// on b: two cascades.
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadeStaggered(orucGenfilter<T, n>* const (&left)[count], int leftChannel, T* a,
                                            orucGenfilter<T, n>* const (&right)[count], int rightChannel, T* b,
                                            int length)
{
    orucCascadeStep<T, n> leftSteps[count], rightSteps[count];
    for (size_t k = 0; k < count; ++k) {
        leftSteps[k] = {left[k], leftChannel, a};
        rightSteps[k] = {right[k], rightChannel, b};
    }
    orucSecondOrderCascadesStaggered(leftSteps, rightSteps, length);
}

// processBlock of filters[0], filters[1], ... on channel 0 (a) and channel 1 (b), with the same
// values bit for bit (orucSecondOrderCascadeStaggered with the same filters on both roads).
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadePair(orucGenfilter<T, n>* const (&filters)[count], T* a, T* b, int length)
{
    orucSecondOrderCascadeStaggered(filters, 0, a, filters, 1, b, length);
}
