#pragma once
// The processor's denormal modes for a road that leaves its flushes to them: flush-to-zero
// (a result too small to be normal is 0) and denormals-are-zero (such an input reads as 0). With
// both on no arithmetic result is a denormal, so a per-step oruFlushDenormal finds none and a
// road may skip it (oruFlushDenormalIf<false>). A float road with both on gives the values of
// the same road with its flushes bit for bit; a double one too, but for the values below
// 2^-1021 (which oruFlushDenormal takes to 0 as well) on their way to 0.
//
// Threads: the scope sets and restores the calling thread's modes; audio thread, nothing
// allocates.
#include "oruDecibel.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// oruFlushDenormal(v) where `flush`, else v itself.
template <bool flush, typename V>
__attribute__((always_inline)) inline V oruFlushDenormalIf(V v)
{
    if constexpr (flush)
        return oruFlushDenormal(v);
    else
        return v;
}

// Both modes on from construction to destruction, the caller's modes back afterwards.
class oruDenormalsOffScope {
public:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr unsigned kModes = 0x8040u;  // flush-to-zero (bit 15), denormals-are-zero (bit 6)
    oruDenormalsOffScope() : m_saved(_mm_getcsr())
    {
        if ((m_saved & kModes) != kModes) _mm_setcsr(m_saved | kModes);
    }
    ~oruDenormalsOffScope()
    {
        if ((m_saved & kModes) != kModes) _mm_setcsr(m_saved);
    }
    // Whether the calling thread runs with both modes on.
    static bool on() { return (_mm_getcsr() & kModes) == kModes; }

private:
    unsigned m_saved;
#else
    static bool on() { return false; }
#endif
    oruDenormalsOffScope(const oruDenormalsOffScope&) = delete;
    oruDenormalsOffScope& operator=(const oruDenormalsOffScope&) = delete;
};
