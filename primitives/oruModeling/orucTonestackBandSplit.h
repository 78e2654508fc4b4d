#pragma once
// A tone stack's road without a test per sample, for the band-split recipes.
//
// Threads: audio thread, under the owner's exclusion like orucTonestack::processSample; no
// allocation.
#include "orucTonestack.h"
#include "orucTube3Pair.h"

// orucTonestack::processSample on a band-split stack whose sections are each a high-pass alone
// (the band-split recipes), on one channel (V = T) or on both in the lanes of one register
// (V an orucLanePair lane): each band is the high-pass of what the bands before it left, weighted
// into the sum; the rest takes the residual weight. The same sums in the same order, with the
// sections' histories in registers over the block and no test per sample. Each section's output
// is flushed unless `flush` is false (a road under oruDenormalsOffScope).
template <typename T, int n>
struct orucTonestackBandSplit {
    static constexpr int kSections = 4;
    using Stack = orucTonestack<T, n>;
    static bool applies(const Stack& stack)
    {
        if (stack.parallel || stack.sectionCount != kSections) return false;
        for (int k = 0; k < kSections; ++k)
            if (!stack.sections[k].highPassOn || stack.sections[k].lowPassOn) return false;
        return true;
    }
    // Over `count` samples of channel c in place.
    template <bool flush = true>
    __attribute__((always_inline)) static void block(Stack& stack, T* samples, int count, int c)
    {
        T* __restrict s = samples;
        T x1[kSections], y1[kSections];
        for (int k = 0; k < kSections; ++k) {
            x1[k] = stack.sections[k].highPass.m_history[c].x1;
            y1[k] = stack.sections[k].highPass.m_history[c].y1;
        }
        for (int i = 0; i < count; ++i)
            s[i] = step(stack, s[i], x1, y1, [](T v) __attribute__((always_inline)) { return oruFlushDenormalIf<flush>(v); });
        for (int k = 0; k < kSections; ++k) {
            stack.sections[k].highPass.m_history[c].x1 = x1[k];
            stack.sections[k].highPass.m_history[c].y1 = y1[k];
        }
    }
    // Over `count` samples of a (channel 0) and b (channel 1) in place.
    template <bool flush = true>
    __attribute__((always_inline)) static void pairBlock(Stack& stack, T* a, T* b, int count)
    {
        using P = orucLanePair<T, flush>;
        using Lane = typename P::Lane;
        T* __restrict left = a;
        T* __restrict right = b;
        Lane x1[kSections], y1[kSections];
        for (int k = 0; k < kSections; ++k) {
            const orucFilterHistory<T>* h = stack.sections[k].highPass.m_history;
            x1[k] = P::make(h[0].x1, h[1].x1);
            y1[k] = P::make(h[0].y1, h[1].y1);
        }
        for (int i = 0; i < count; ++i) {
            const Lane y = step(stack, P::make(left[i], right[i]), x1, y1,
                                [](Lane v) __attribute__((always_inline)) { return P::flush(v); });
            left[i] = y[0];
            right[i] = y[1];
        }
        for (int k = 0; k < kSections; ++k)
            for (int c = 0; c < 2; ++c) {
                stack.sections[k].highPass.m_history[c].x1 = x1[k][c];
                stack.sections[k].highPass.m_history[c].y1 = y1[k][c];
            }
    }

private:
    template <typename V, typename Flush>
    __attribute__((always_inline)) static V step(const Stack& stack, V x, V (&x1)[kSections], V (&y1)[kSections],
                                                 Flush&& flush)
    {
        V rest = x, sum = V{};
#pragma GCC unroll 4
        for (int k = 0; k < kSections; ++k) {
            const orucGenfilter<T, n>& f = stack.sections[k].highPass;
            const V y = flush(f.m_c0 * rest + f.m_c1 * x1[k] + f.m_p * y1[k]);
            y1[k] = y;
            x1[k] = rest;
            sum += stack.bandGain[k] * y;
            rest -= y;
        }
        return sum + stack.bandGain[Stack::kResidualBand] * rest;
    }
};
