#pragma once
// One channel of the algorithmic reverb: input low-pass, modulated delay, six parallel feedback
// combs and three series all-pass diffusers (eight combs and four all-passes are built; the
// last two combs and the last all-pass are kept tuned but not on the signal path). Delays come
// from a fixed tuning at 44100 Hz scaled to the running rate; a stereo spread moves every tap
// of the second channel by 20 * sqrt(rate / 44100) samples, alternately longer and shorter.
// The six combs on the signal path all take the same input: they read it from one line, each
// keeping its own output history.
//
// Threads: setup allocates and runs on the control side; setFeedback sets the elements' gain
// without allocating (the delays stay as setup tuned them); process runs on the audio thread.
// All under the engine's chain lock.
#include <algorithm>
#include <memory>

#include "orucGenfilter.h"
#include "orucReverbBlocks.h"
#include "orucVibrato.h"

template <typename T, int n>
class orucReverbchannel {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    static constexpr int kActiveCombs = 6;
    static constexpr int kActiveAllpasses = 3;
    static const int kCombTuning[kCombs];          // samples at 44100 Hz
    static const int kAllpassTuning[kAllpasses];   // samples at 44100 Hz
    static constexpr int kRun = 64;                 // longest run the block steps take

    orucReverbchannel() = default;
    virtual ~orucReverbchannel() = default;
    orucReverbchannel(const orucReverbchannel&) = delete;
    orucReverbchannel& operator=(const orucReverbchannel&) = delete;

    // Control side: rebuilds the network for a rate (silent histories). roomSize sets the
    // feedback (0.3 x roomSize); spreadIndex 0 or 1 is the channel's place in the stereo pair.
    void setup(T sampleRateHz, T roomSize, T spreadIndex);
    // Control side, the audio thread too: feedback clamped to 0.05..0.95 (NaN gives 0.05), the
    // gain of every element; a channel not set up keeps it for its elements to come.
    void setFeedback(T feedback);

    // Zeroes every history (input filter, modulator, combs, all-passes) that holds a NaN or an
    // infinity; allocates nothing.
    void clearNonFiniteState()
    {
        m_inputLowPass.clearNonFiniteHistory();
        m_modulator.clearNonFiniteState();
        // A NaN on the combs' line has reached (or is about to reach) every comb on it, as it
        // would each comb's own input history: the line and all their outputs are cleared.
        const bool lineHadSome = oruClearNonFinite(m_combLine.get(), size_t(std::max(m_combLineSize, int32_t(0))));
        for (std::unique_ptr<orucAllpass<T, n>>& comb : m_combs) {
            if (!comb) continue;
            comb->clearNonFinite();
            if (lineHadSome && comb->m_inputs == m_combLine.get()) comb->clearOutputs();
        }
        for (std::unique_ptr<orucAllpass<T, n>>& allpass : m_allpasses)
            if (allpass) allpass->clearNonFinite();
    }

    // Audio thread: wet output for one input sample; silence before the first setup. The
    // modulator must be configured by the owner.
    T process(T x)
    {
        if (!m_combs[0])
            return T(0);
        const T v = m_modulator.process(m_inputLowPass.processSample(x, 0), 0);
        T w = T(0);
        for (int i = 0; i < kActiveCombs; ++i)
            w += m_combs[i]->processComb(v);
        for (int i = 0; i < kActiveAllpasses; ++i)
            w = m_allpasses[i]->processAllpass(w);
        return w;
    }

    // Audio thread: process over `count` samples in place, the same values bit for bit; the
    // combs and the all-passes each run over the whole block in turn.
    void processBlock(T* x, int count)
    {
        if (!m_combs[0]) {
            std::fill(x, x + count, T(0));
            return;
        }
        for (int i = 0; i < count; i += kRun) {
            const int run = std::min(kRun, count - i);
            T v[kRun];
            T w[kRun];
            std::copy(x + i, x + i + run, v);
            m_inputLowPass.processBlock(v, run, 0);
            m_modulator.processBlock(v, run, 0);
            std::fill(w, w + run, T(0));
            combsBlock(v, w, run);
            for (int a = 0; a < kActiveAllpasses; ++a)
                m_allpasses[a]->processAllpassBlock(w, run);
            std::copy(w, w + run, x + i);
        }
    }

    // Audio thread: the active combs over `count` (at most kRun) samples of v, each output
    // added to w[i] in comb order: the processCombBlock of each, the same values bit for bit.
    // The inputs go into the line first, once; the line is longer than any comb's delay by
    // kRun, so no entry a comb still reads is overwritten before.
    void combsBlock(const T* v, T* w, int count)
    {
        combInputsBlock(v, count);
        for (int c = 0; c < kActiveCombs; ++c)
            m_combs[c]->combOutputsBlock(w, count);
    }
    // Audio thread: the active combs' inputs for `count` samples (after their combOutputsBlock,
    // or before it within combsBlock): written once into their line, every comb's input write
    // position moved on.
    void combInputsBlock(const T* v, int count)
    {
        m_combs[0]->combInputsBlock(v, count);
        for (int c = 1; c < kActiveCombs; ++c)
            m_combs[c]->skipInputs(count);
    }

    orucVibrato<T, n> m_modulator;                             // row 0 is used
    T m_feedback = T(0.3);                                     // gain of every element
    orucGenfilter<T, n> m_inputLowPass;                        // channel 0
    T m_combBase[kCombs] = {};                                 // samples at the current rate
    std::unique_ptr<orucAllpass<T, n>> m_combs[kCombs];
    T m_allpassBase[kAllpasses] = {};
    std::unique_ptr<orucAllpass<T, n>> m_allpasses[kAllpasses];
    T m_sampleRateHz = T(0);
    T m_spread = T(0);                                         // 20 x spread index, at 44100 Hz
    // The active combs' inputs (they share them): longer than the longest of them by kRun.
    std::unique_ptr<T[]> m_combLine;
    int32_t m_combLineSize = 0;
};

extern template class orucReverbchannel<float, 0>;
extern template class orucReverbchannel<double, 1>;
