#pragma once
// Second-order filter steps over both audio channels at once.
//
// Threads: audio thread; nothing allocates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "orucGenfilter.h"

// One lane of a staggered pass: the filter and its history's channel; no filter leaves the
// lane idle.
template <typename T, int n>
struct orucCascadeLane {
    orucGenfilter<T, n>* filter;
    int channel;
};

// orucGenfilter::processBlock of steps[k][l].filter (history steps[k][l].channel) on lane l of
// `samples` (`lanes` interleaved roads, sample i of road l at samples[i x lanes + l]) in place,
// for k = 0, 1, ... in turn, the same values bit for bit: the `lanes` filters of a step run side
// by side in one register, each lane doing the scalar step's operations in its order. The steps
// run staggered in one pass, step k kStagger x k samples behind the first, so that a filter takes
// a sample its predecessor finished passes before, and the processor overlaps the filters'
// recursions without having to hold several samples of the whole cascade in flight. An idle
// lane leaves its road as it is. Without kFlush the steps leave their flush to the processor:
// only under oruDenormalsOffScope (oruDenormalModes.h), where the values are the same.
// With kHookAfter < count, hook(i, samples + i x lanes) runs on each sample i, in order, between
// step kHookAfter - 1 and step kHookAfter, in the same pass (a stagger of its own): the same
// values as the steps before it over the block, the hook over the block, then the steps after it.
template <int lanes, typename T, int n, size_t count, bool kFlush = true, size_t kHookAfter = count,
          typename Hook = void (*)(int, T*)>
inline void orucSecondOrderLanesStaggered(const orucCascadeLane<T, n> (&steps)[count][lanes], T* samples,
                                          int length, Hook&& hook = nullptr)
{
    static_assert(kHookAfter <= count);
    constexpr bool kHooked = kHookAfter < count;
    typedef T Lane __attribute__((vector_size(lanes * sizeof(T))));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(lanes * sizeof(T))));
    constexpr int kStagger = 2;
    constexpr int kLag = int(count - 1) * kStagger + (kHooked ? kStagger : 0);
    // Samples behind the pass's time: step k's, and the hook's.
    constexpr auto behind = [](size_t k) { return int(k) * kStagger + (kHooked && k >= kHookAfter ? kStagger : 0); };
    const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
    Lane b0[count], b1[count], b2[count], a1[count], a2[count], x1[count], x2[count], y1[count], y2[count];
    Bits active[count];  // all ones in the lanes that have a filter
    for (size_t k = 0; k < count; ++k) {
        b0[k] = b1[k] = b2[k] = a1[k] = a2[k] = x1[k] = x2[k] = y1[k] = y2[k] = Lane{};
        active[k] = Bits{};
        for (int l = 0; l < lanes; ++l) {
            const orucGenfilter<T, n>* const f = steps[k][l].filter;
            if (!f) continue;
            active[k][l] = Word(-1);
            const orucFilterHistory<T>& h = f->m_history[steps[k][l].channel];
            b0[k][l] = f->m_B0;
            b1[k][l] = f->m_B1;
            b2[k][l] = f->m_B2;
            a1[k][l] = f->m_A1;
            a2[k][l] = f->m_A2;
            x1[k][l] = h.x1;
            x2[k][l] = h.x2;
            y1[k][l] = h.y1;
            y2[k][l] = h.y2;
        }
    }
    // Time t of the pass: step k at sample t - behind(k), where that is inside the block.
    const auto pass = [&]<bool kEdge>(int t) __attribute__((always_inline)) {
#pragma GCC unroll 8
        for (size_t k = 0; k < count; ++k) {
            if constexpr (kHooked) {
                if (k == kHookAfter) {
                    const int h = t - int(kHookAfter) * kStagger;
                    if (!kEdge || (h >= 0 && h < length)) hook(h, samples + h * lanes);
                }
            }
            const int i = t - behind(k);
            if (kEdge && (i < 0 || i >= length)) continue;
            Lane x;
            std::memcpy(&x, samples + i * lanes, sizeof x);
            const Lane y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
            // oruFlushDenormal on each lane: +0 where the exponent is all zeros.
            const Bits bits = (Bits)y;
            const Lane kept = kFlush ? (Lane)(bits & ~((bits & exponent) == 0)) : y;
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = kept;
            const Lane result = (Lane)(((Bits)kept & active[k]) | ((Bits)x & ~active[k]));
            std::memcpy(samples + i * lanes, &result, sizeof result);
        }
    };
    // Every step is inside the block from kLag to the block's end; the edges check each step.
    int t = 0;
    for (const int head = length > kLag ? kLag : length + kLag; t < head; ++t) pass.template operator()<true>(t);
    for (; t < length; ++t) pass.template operator()<false>(t);
    for (; t < length + kLag; ++t) pass.template operator()<true>(t);
    for (size_t k = 0; k < count; ++k)
        for (int l = 0; l < lanes; ++l)
            if (orucGenfilter<T, n>* const f = steps[k][l].filter)
                f->m_history[steps[k][l].channel] = {y2[k][l], y1[k][l], x2[k][l], x1[k][l]};
}

// orucGenfilter::processBlock of left[0], then left[1], ... on a (history leftChannel) and of
// right[0], right[1], ... on b (history rightChannel) in place, the same values bit for bit:
// orucSecondOrderLanesStaggered on the two roads interleaved, in runs of 64.
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadeStaggered(orucGenfilter<T, n>* const (&left)[count], int leftChannel, T* a,
                                            orucGenfilter<T, n>* const (&right)[count], int rightChannel, T* b,
                                            int length)
{
    orucCascadeLane<T, n> steps[count][2];
    for (size_t k = 0; k < count; ++k) {
        steps[k][0] = {left[k], leftChannel};
        steps[k][1] = {right[k], rightChannel};
    }
    constexpr int kRun = 64;
    for (int i = 0; i < length; i += kRun) {
        const int run = std::min(kRun, length - i);
        T pair[2 * kRun];
        for (int k = 0; k < run; ++k) {
            pair[2 * k] = a[i + k];
            pair[2 * k + 1] = b[i + k];
        }
        orucSecondOrderLanesStaggered<2>(steps, pair, run);
        for (int k = 0; k < run; ++k) {
            a[i + k] = pair[2 * k];
            b[i + k] = pair[2 * k + 1];
        }
    }
}

// processBlock of filters[0], filters[1], ... on channel 0 (a) and channel 1 (b), with the same
// values bit for bit (orucSecondOrderCascadeStaggered with the same filters on both roads).
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadePair(orucGenfilter<T, n>* const (&filters)[count], T* a, T* b, int length)
{
    orucSecondOrderCascadeStaggered(filters, 0, a, filters, 1, b, length);
}
