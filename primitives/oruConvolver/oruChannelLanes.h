#pragma once
// One or two channels carried as the lanes of one value, so that a loop written once runs a
// channel alone (L = 1: the sample type itself) or both channels side by side (L = 2: a
// 16-byte vector whose lanes 0 and 1 hold channels 0 and 1; the float vector's lanes 2 and 3
// stay zero). Every operation is the same IEEE operation on each lane, so a channel run as a
// lane gives the values, bit for bit, that it gives run on its own: the two recursions of a
// stereo pair wait on the same latencies once instead of twice.
//
// oruLaneBiquad and oruLaneFirstOrder run an orucGenfilter's two sections that way;
// oruFlushRun flushes a run of one channel's samples in vectors.
// Audio thread; header only; nothing allocates.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "oruDecibel.h"
#include "orucGenfilter.h"

// Every step inlined into the loop that runs it (a call would sit on the recursions).
#define ORU_LANE __attribute__((always_inline)) inline

template <typename T, int L>
struct oruChannelLanes;

template <typename T>
struct oruChannelLanes<T, 1> {
    using V = T;
    static constexpr int kLanes = 1;
    ORU_LANE static V splat(T v) { return v; }
    ORU_LANE static V load(T* const* channels, int j) { return channels[0][j]; }
    ORU_LANE static void store(T* const* channels, int j, V v) { channels[0][j] = v; }
    // Channel c's value of state `get(c)`, written back through `set(c, value)`.
    template <typename Get>
    ORU_LANE static V from(Get&& get)
    {
        return get(0);
    }
    template <typename Set>
    ORU_LANE static void to(V v, Set&& set)
    {
        set(0, v);
    }
    ORU_LANE static V flush(V v) { return oruFlushDenormal(v); }
    // `f` on each channel's value alone (table look-ups).
    template <typename F>
    ORU_LANE static V map(V v, F&& f)
    {
        return f(v);
    }
};

template <typename T>
struct oruChannelLanes<T, 2> {
    typedef T V __attribute__((vector_size(2 * sizeof(T))));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(2 * sizeof(T))));
    static constexpr int kLanes = 2;
    ORU_LANE static V splat(T v) { return V{} + v; }
    ORU_LANE static V load(T* const* channels, int j)
    {
        V r = {};
        r[0] = channels[0][j];
        r[1] = channels[1][j];
        return r;
    }
    ORU_LANE static void store(T* const* channels, int j, V v)
    {
        channels[0][j] = v[0];
        channels[1][j] = v[1];
    }
    template <typename Get>
    ORU_LANE static V from(Get&& get)
    {
        V r = {};
        r[0] = get(0);
        r[1] = get(1);
        return r;
    }
    template <typename Set>
    ORU_LANE static void to(V v, Set&& set)
    {
        set(0, T(v[0]));
        set(1, T(v[1]));
    }
    // oruFlushDenormal on each lane: +0 where the exponent bits are all zero. The usual case,
    // no such lane, hands the value on as it is behind a branch the processor predicts, so a
    // recursion through it waits on no mask.
    ORU_LANE static V flush(V v)
    {
        const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        const Bits bits = (Bits)v;
        const Bits zero = (bits & exponent) == 0;
        if (__builtin_expect(anyLane(zero), 0)) return (V)(bits & ~zero);
        return v;
    }
    // True when a lane of the mask `m` is set, read as one word (no lane extracted); two
    // double lanes through their sign bits in one move (x86-64 has it in every build).
    ORU_LANE static bool anyLane(Bits m)
    {
#if defined(__x86_64__)
        if constexpr (sizeof(Bits) == 16) {
            typedef double Doubles __attribute__((vector_size(16)));
            return __builtin_ia32_movmskpd((Doubles)m) != 0;
        }
#endif
        uint64_t words[sizeof(Bits) / 8];
        std::memcpy(words, &m, sizeof m);
        if constexpr (sizeof(Bits) == 8)
            return words[0] != 0;
        else
            return (words[0] | words[1]) != 0;
    }
    template <typename F>
    ORU_LANE static V map(V v, F&& f)
    {
        V r = {};
        r[0] = f(T(v[0]));
        r[1] = f(T(v[1]));
        return r;
    }
};

// oruFlushDenormal on `count` samples in place, a vector at a time.
template <typename T>
ORU_LANE void oruFlushRun(T* x, int count)
{
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(32)));
    constexpr int kLanes = int(sizeof(Bits) / sizeof(T));
    const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Bits v;
        std::memcpy(&v, x + i, sizeof v);
        v &= (v & exponent) != 0;
        std::memcpy(x + i, &v, sizeof v);
    }
    for (; i < count; ++i) x[i] = oruFlushDenormal(x[i]);
}

// An orucGenfilter's second-order section on L channels: step is processSample's step, the
// history held in locals from construction until keep writes it back.
template <typename T, int n, int L>
struct oruLaneBiquad {
    using Lanes = oruChannelLanes<T, L>;
    using V = typename Lanes::V;
    V b0, b1, b2, a1, a2, x1, x2, y1, y2;
    explicit oruLaneBiquad(const orucGenfilter<T, n>& f)
        : b0(Lanes::splat(f.m_B0)), b1(Lanes::splat(f.m_B1)), b2(Lanes::splat(f.m_B2)), a1(Lanes::splat(f.m_A1)),
          a2(Lanes::splat(f.m_A2)), x1(Lanes::from([&f](int c) { return f.m_history[c].x1; })),
          x2(Lanes::from([&f](int c) { return f.m_history[c].x2; })),
          y1(Lanes::from([&f](int c) { return f.m_history[c].y1; })),
          y2(Lanes::from([&f](int c) { return f.m_history[c].y2; }))
    {
    }
    // With `flush` false the step leaves the flush to the processor (a road under
    // oruDenormalsOffScope).
    template <bool flush = true>
    ORU_LANE V step(V x)
    {
        const V sum = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        const V y = flush ? Lanes::flush(sum) : sum;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    ORU_LANE void keep(orucGenfilter<T, n>& f) const
    {
        Lanes::to(x1, [&f](int c, T v) { f.m_history[c].x1 = v; });
        Lanes::to(x2, [&f](int c, T v) { f.m_history[c].x2 = v; });
        Lanes::to(y1, [&f](int c, T v) { f.m_history[c].y1 = v; });
        Lanes::to(y2, [&f](int c, T v) { f.m_history[c].y2 = v; });
    }
};

// An orucGenfilter's first-order section on L channels: step is processFirstOrder's step.
template <typename T, int n, int L>
struct oruLaneFirstOrder {
    using Lanes = oruChannelLanes<T, L>;
    using V = typename Lanes::V;
    V c0, c1, p, x1, y1;
    explicit oruLaneFirstOrder(const orucGenfilter<T, n>& f)
        : c0(Lanes::splat(f.m_c0)), c1(Lanes::splat(f.m_c1)), p(Lanes::splat(f.m_p)),
          x1(Lanes::from([&f](int c) { return f.m_history[c].x1; })),
          y1(Lanes::from([&f](int c) { return f.m_history[c].y1; }))
    {
    }
    // `flush` as for oruLaneBiquad::step.
    template <bool flush = true>
    ORU_LANE V step(V x)
    {
        const V sum = c0 * x + c1 * x1 + p * y1;
        y1 = flush ? Lanes::flush(sum) : sum;
        x1 = x;
        return y1;
    }
    ORU_LANE void keep(orucGenfilter<T, n>& f) const
    {
        Lanes::to(x1, [&f](int c, T v) { f.m_history[c].x1 = v; });
        Lanes::to(y1, [&f](int c, T v) { f.m_history[c].y1 = v; });
    }
};
