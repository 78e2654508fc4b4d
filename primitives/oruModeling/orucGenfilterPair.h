#pragma once
// Second-order filter steps over both audio channels at once.
//
// Threads: audio thread; nothing allocates.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "orucGenfilter.h"

// processBlock of filters[0], filters[1], ... on channel 0 (a) and channel 1 (b), with the same
// values bit for bit: the two channels run side by side in one 16-byte register, each lane
// doing the scalar step's operations in its order, and every history stays in registers.
template <typename T, int n, size_t count>
inline void orucSecondOrderCascadePair(orucGenfilter<T, n>* const (&filters)[count], T* a, T* b, int length)
{
    typedef T Lane __attribute__((vector_size(16)));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(16)));
    const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
    Lane b0[count], b1[count], b2[count], a1[count], a2[count], x1[count], x2[count], y1[count], y2[count];
    const auto pair = [](T first, T second) {
        Lane v = {};
        v[0] = first;
        v[1] = second;
        return v;
    };
    for (size_t k = 0; k < count; ++k) {
        const orucGenfilter<T, n>& f = *filters[k];
        b0[k] = Lane{} + f.m_B0;
        b1[k] = Lane{} + f.m_B1;
        b2[k] = Lane{} + f.m_B2;
        a1[k] = Lane{} + f.m_A1;
        a2[k] = Lane{} + f.m_A2;
        x1[k] = pair(f.m_history[0].x1, f.m_history[1].x1);
        x2[k] = pair(f.m_history[0].x2, f.m_history[1].x2);
        y1[k] = pair(f.m_history[0].y1, f.m_history[1].y1);
        y2[k] = pair(f.m_history[0].y2, f.m_history[1].y2);
    }
    for (int i = 0; i < length; ++i) {
        Lane x = pair(a[i], b[i]);
        for (size_t k = 0; k < count; ++k) {
            const Lane y = b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a1[k] * y1[k] - a2[k] * y2[k];
            // oruFlushDenormal on each lane: +0 where the exponent is all zeros.
            const Bits bits = (Bits)y;
            const Lane kept = (Lane)(bits & ~((bits & exponent) == 0));
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = kept;
            x = kept;
        }
        a[i] = x[0];
        b[i] = x[1];
    }
    for (size_t k = 0; k < count; ++k) {
        orucGenfilter<T, n>& f = *filters[k];
        for (int c = 0; c < 2; ++c) {
            f.m_history[c].x1 = x1[k][c];
            f.m_history[c].x2 = x2[k][c];
            f.m_history[c].y1 = y1[k][c];
            f.m_history[c].y2 = y2[k][c];
        }
    }
}
