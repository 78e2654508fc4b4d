#pragma once
// The speaker cabinet's impulse: reads an impulse-response file once, at construction, and
// turns it into one time-reversed tap array per channel for a direct-form FIR at the rate
// the cabinet asks for, with a zeroed input history per channel and a post filter.
//
// Method: at most kMaxImpulseFrames frames of one or two channels are read; each sample
// passes a 0 dB low shelf at 450 Hz (unity response, designed for the file's rate); both
// ends at or below the trim threshold (e^(trimDb/8.656), the same for both ends) are cut
// from both channels alike when at least two positions lie above it; the rest is converted
// to the target rate (oruResample) and each channel is scaled by 1 / (½ (Σ|x| + |Σx|)), so
// an impulse of non-negative samples sums to 1. An impulse with fewer than two positions
// above the threshold is used whole, unconverted and unscaled.
//
// A reader never loads a second file: the cabinet builds a new one for every change of
// file, rate, half-rate or trim switch. A file that cannot be used is logged, reported once
// through a box posted to the GUI thread, and leaves the reader empty (m_iLength 0, no
// arrays).
//
// Units: rates in Hz, trimDb in the engine's dB (typically −32 or −48).
// Impulses of more than kDirectTapsLimit taps get a zero-latency partitioned convolution
// (orucPartitionedFir), built and transformed here, which the FIR runs instead of the direct
// form: the same output to rounding, far cheaper for long impulses. Only the chosen form's
// state is allocated: the direct form's input histories exist only on direct-form readers.
//
// Threads: construction and destruction on the loading thread (allocates, opens the file,
// logs); the cabinet's FIR reads the taps and updates histories, write positions and the
// post filter's state on the audio thread. Instantiated for <float, 0> and <double, 1>.
#include <algorithm>
#include <memory>

class wxString;  // only declared: what a module includes pulls no wx header (the build checks it)

#include "oruNonFinite.h"
#include "orucGenfilter.h"
#include "orucPartitionedFir.h"

template <typename T, int n>
class orucConvolver {
public:
    static constexpr int kMaxImpulseFrames = 100000;  // frames read from an impulse file

    orucConvolver(const wxString& impulsePath, float targetRate, float trimDb);
    virtual ~orucConvolver() = default;
    orucConvolver(const orucConvolver&) = delete;
    orucConvolver& operator=(const orucConvolver&) = delete;

    // Builds taps and histories from `frames` interleaved frames of `channelCount` (1 or 2)
    // channels at `fileRate` Hz for `targetRate` Hz; any earlier taps are released. False,
    // with the reader left empty, for rates that are not positive finite numbers or a
    // conversion beyond 8 × kMaxImpulseFrames samples.
    bool prepareImpulse(const T* samples, int frames, int channelCount, float fileRate, float targetRate, float trimDb);

    bool isEmpty() const { return m_iLength == 0; }

    // Impulses longer than this run through the partitioned convolution, shorter ones through
    // the direct form. Up to here the partitioned form is only its direct head; from 65 taps
    // on it needs less CPU (1.0–1.4 times less at 65 taps, 1.5–1.7 at 96, in two runs of
    // bench/oruConvolver/bench_orucPartitionedFir).
    static constexpr int kDirectTapsLimit = orucPartitionedFir<T, n>::kHeadTaps;

    // Audio thread, reader not empty: replaces `count` samples of channel `c` by the FIR of
    // the flushed inputs (no post filter), through the partitioned convolution where the
    // reader has one, else the direct form. Either way the write position advances.
    void convolve(T* samples, int count, int c);
    // convolve of both channels' `count` samples, the same values; a partitioned reader runs
    // the two side by side.
    void convolvePair(T* const samples[2], int count);
    // The same with the direct inner product over the history; direct-form readers only.
    void convolveDirect(T* samples, int count, int c);
    bool isPartitioned() const { return m_pPartitioned != nullptr; }
    // Loading side, reader not empty: turns a partitioned reader into a direct-form one (its
    // histories allocated and zeroed, the partitioned convolution released), so tests and
    // benchmarks can run the direct form as the reference at any length. Throws
    // std::bad_alloc when memory runs out.
    void useDirectForm();

    // Audio thread or control side: silences the input histories and the post filter's when
    // they hold a NaN or an infinity; allocates nothing.
    void clearNonFiniteState()
    {
        for (int c = 0; c < 2; ++c) oruClearNonFinite(m_pHistory[c].get(), size_t(std::max(m_iLength, 0)));
        m_postFilter.clearNonFiniteHistory();
        if (m_pPartitioned) m_pPartitioned->clearNonFiniteState();
    }

    // Whether the post filter passes its input unchanged in exact arithmetic (its 0 dB shelf
    // does at every rate): the cabinet then leaves it out, which loses only rounding in the
    // last bit (orucGenfilter::secondOrderPasses).
    bool postFilterPasses() const { return m_postFilter.secondOrderPasses(); }

    std::unique_ptr<T[]> m_pTaps[2];     // per channel, m_iLength taps: tap k = impulse sample m_iLength−1−k
    std::unique_ptr<T[]> m_pHistory[2];  // direct form only: per channel m_iLength circular inputs, zero after a load
    int m_iLength = 0;                   // taps per channel; 0 while empty
    int m_iWritePos[2] = {0, 0};         // next write index into each history, 0 … m_iLength−1
    orucGenfilter<T, n> m_postFilter;    // 0 dB low shelf at 450 Hz for the target rate, own channel state
    std::unique_ptr<orucPartitionedFir<T, n>> m_pPartitioned;  // the FIR above kDirectTapsLimit taps, else null

private:
    void clear();
};

extern template class orucConvolver<float, 0>;
extern template class orucConvolver<double, 1>;
