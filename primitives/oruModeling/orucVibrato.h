#pragma once
// Modulated delay: a short delay line (sampleRate/40 samples) whose read position is swept by
// a sine LFO, giving a gently pitch-modulated copy of the input with no dry signal. Two rows
// (buffer, write position, LFO phase each) share rate, depth and the filter coefficients; the
// reverb channel uses row 0, the delay effect runs audio channel c through row c.
//
// Units: rate in Hz, depth as given by the owner (stored x 0.03), delay in samples, LFO phase
// in table entries (0..256).
//
// Threads: configure and restart allocate/clear and run on the control side under the chain
// lock; process is allocation-free and runs on the audio thread.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "oruParam.h"
#include "orucGenfilter.h"
#include "orucReverbBlocks.h"
#include "orucSampleBuffer.h"

// Settings of one modulated delay (32 bytes, filled by the owner).
struct orucVibratoSettings {
    oruParamFloat rateHz;     // LFO rate (the reverb passes 1.2)
    oruParamFloat depth;      // depth (the reverb passes half its modulation parameter)
    oruParamFloat unused;     // kept with the copy, no effect
    oruParamInt reservedSwitch;
    int32_t reserved[4];
};
static_assert(sizeof(orucVibratoSettings) == 32);

template <typename T, int n>
class orucVibrato {
public:
    static constexpr int kTableSize = 256;  // a power of two: indices wrap by masking

    orucVibrato() = default;
    orucVibrato(const orucVibrato&) = delete;
    orucVibrato& operator=(const orucVibrato&) = delete;

    // Control side: sizes both rows for the rate (allocates), restarts both LFOs, clears the
    // delayed history and designs the two low-passes.
    void configure(T sampleRateHz, const orucVibratoSettings& settings);
    // Control side: new depth; nothing else changes.
    void setDepth(T depth);
    // Control side: both rows silent, row 1's LFO leads row 0's by offset (0..1) half periods.
    void restart(T offset);
    // Control side: when anything the rows remember (lines, filter memory) is not finite, both
    // rows restart silent with the same LFO offset; a NaN that reached a line would otherwise
    // come round for good. Returns true when it did.
    bool clearNonFiniteState();

    // Audio thread: one sample through one row (0 or 1). Silence before the first configure.
    T process(T x, int row)
    {
        if (m_length <= 0)
            return T(0);
        return m_outputLowPass.processSample(sweep(m_inputLowPass.processSample(x, row), row), row);
    }

    // Audio thread: process over `count` samples of one row in place, the same values bit for
    // bit; the two low-passes each run over the whole block.
    void processBlock(T* x, int count, int row)
    {
        if (m_length <= 0) {
            std::fill(x, x + count, T(0));
            return;
        }
        m_inputLowPass.processBlock(x, count, row);
        for (int i = 0; i < count; ++i)
            x[i] = sweep(x[i], row);
        m_outputLowPass.processBlock(x, count, row);
    }

    orucSampleBuffer<T> m_buffers[2];       // delay line per row
    int32_t m_length = 0;                   // samples in each line: sampleRate / 40
    int32_t m_write[2] = {};                // per row, next entry to write
    T m_phase[2] = {};                      // per row, LFO phase in table entries
    T m_phaseIncrement = T(0);              // table entries per sample
    T m_depth = T(0);                       // 0.03 x the settings depth
    T m_rateHz = T(0);
    T m_depthFactor = T(0);                 // 0..1 share of the 0.9 x length sweep
    orucGenfilter<T, n> m_inputLowPass;     // channel = row
    orucGenfilter<T, n> m_outputLowPass;    // channel = row
    orucZine<kTableSize, T, n> m_oscillator;
    T m_phaseOffset = T(0);                 // 0..1, row 1's lead in half periods
    int32_t m_restartTag = 0;               // free for the owner; 0 after configure
    T m_sampleRateHz = T(0);
    orucVibratoSettings m_settings = {};    // record last given to configure
    bool m_configured = false;

    // Audio thread, for owners that run the two low-passes themselves (process is input low-pass,
    // sweep, output low-pass): the delay line's step for one low-passed input sample. It writes
    // the sample, moves the LFO on and reads the line at the swept position. Only with a length.
    __attribute__((always_inline)) T sweep(T filtered, int row)
    {
        Sweeper s(*this, row);
        const T v = s.step(filtered);
        s.keep();
        return v;
    }

    // sweep's steps over many samples of one row: the write position and the LFO phase stay in
    // registers from construction until keep, so a loop of steps waits on no memory round trip.
    // Nothing else may step the row in between. Only with a length.
    class Sweeper {
    public:
        __attribute__((always_inline)) Sweeper(orucVibrato& stage, int row)
            : m_stage(stage), m_row(row), m_buffer(stage.m_buffers[row].samples()), m_write(stage.m_write[row]),
              m_phase(stage.m_phase[row])
        {
        }
        __attribute__((always_inline)) void keep()
        {
            m_stage.m_write[m_row] = m_write;
            m_stage.m_phase[m_row] = m_phase;
        }
        __attribute__((always_inline)) T step(T filtered)
        {
            const orucVibrato& v = m_stage;
            T* buffer = m_buffer;
            buffer[m_write] = filtered;

            // LFO: index and fraction taken before wrapping. The phase stays in [0, 256) and the
            // increment is at most 128 entries (rate held to half the sample rate), so one
            // subtraction wraps it and the index is never negative.
            T phase = m_phase + v.m_phaseIncrement;
            const int whole = static_cast<int>(phase);
            const T frac = phase - T(whole);
            if (phase >= T(kTableSize))
                phase -= T(kTableSize);
            m_phase = phase;
            const int i = whole & (kTableSize - 1);
            const int i1 = (whole + 1) & (kTableSize - 1);
            const T a = T(float(v.m_oscillator.table[i]));
            const T b = T(float(v.m_oscillator.table[i1]));

            const T length = T(v.m_length);
            const T delay = (a * (T(1) - frac) + T(1) + b * frac) * length * T(0.45f) * v.m_depthFactor;
            T p = T(m_write) - delay;
            if (p < T(0))
                p += length;
            if (p >= length)
                p -= length;
            const int j = static_cast<int>(p);
            const T r = p - T(j);
            const int j1 = j + 1 < v.m_length ? j + 1 : 0;
            const T out = buffer[j] * (T(1) - r) + buffer[j1] * r;

            if (++m_write >= v.m_length)
                m_write = 0;
            return out;
        }

    private:
        orucVibrato& m_stage;
        int m_row;
        T* m_buffer;
        int32_t m_write;
        T m_phase;
    };

private:
    void updateDepthFactor();
};

extern template class orucVibrato<float, 0>;
extern template class orucVibrato<double, 1>;
