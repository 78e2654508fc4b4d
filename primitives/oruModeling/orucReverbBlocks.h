#pragma once
// Small processing blocks from which the reverb channel, the modulated delay and several
// effect and amplifier modules are assembled:
// - orucZine: one period of a sine in N entries, read by its owners as an LFO table.
// - orucDelayline: a circular delay of a whole number of samples.
// - orucAllpass: a recursive delay element with input and output histories; the same element
//   runs as a feedback comb or as a diffusing all-pass depending on the step its owner calls.
// - orucDiffint: per-row differentiator and leaky integrator with two band-limit filters.
//
// Threads: no locks. Building, resizing and set-up allocate and run on the control side under
// the engine's chain lock; the per-sample steps are allocation-free and run on the audio thread.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "oruNonFinite.h"
#include "orucGenfilter.h"

// N entries of one waveform period, entry i at phase i/N. The step 2*pi/N is taken at single
// precision in both instances.
template <int N, typename T, int n>
class orucZine {
public:
    orucZine() { fill(T(1), T(0)); }
    virtual ~orucZine() = default;
    // table[i] = offset + amplitude * sin(i * step).
    virtual void fill(T amplitude, T offset);

    T table[N];
};

template <typename T, int n>
class orucDelayline {
public:
    orucDelayline() = default;                 // length 0: passes the signal unchanged
    explicit orucDelayline(int lengthSamples) { setLength(lengthSamples); }
    virtual ~orucDelayline() = default;
    orucDelayline(const orucDelayline&) = delete;
    orucDelayline& operator=(const orucDelayline&) = delete;

    // Control side: new zeroed line of |length| samples (allocates); the history is lost.
    void setLength(int lengthSamples);
    // Control side: the same without throwing: when the storage cannot be had the line is left
    // without length (it passes its input through) and the answer is false.
    bool tryLength(int lengthSamples);
    // Moves the read position to `delaySamples` behind the write position (1..length gives that
    // delay, 0 gives the full length). A line without length ignores it.
    void setDelay(int delaySamples);

    // Zeroes the line when it holds a NaN or an infinity; allocates nothing.
    void clearNonFinite()
    {
        if (m_buffer) oruClearNonFinite(m_buffer.get(), size_t(std::max(m_length, int32_t(4))));
    }

    // Audio thread: delayed sample; reads before it writes.
    T process(T x)
    {
        if (m_length <= 0)
            return x;
        const T y = m_buffer[m_read];
        m_buffer[m_write] = x;
        if (++m_read >= m_length)
            m_read = 0;
        if (++m_write >= m_length)
            m_write = 0;
        return y;
    }

    int32_t m_length = 0;            // delay in samples
    int32_t m_read = 0;              // next entry to read
    int32_t m_write = 0;             // next entry to write
    std::unique_ptr<T[]> m_buffer;   // max(length, 4) entries
};

template <typename T, int n>
class orucAllpass {
public:
    // Histories of trunc(base + 30) + 10 + extraRoom entries, initial delay trunc(base + 30),
    // gain 0.5. extraRoom leaves space for read offsets beyond the usual 40 samples.
    explicit orucAllpass(T baseDelaySamples, int extraRoom = 0);
    virtual ~orucAllpass() = default;
    orucAllpass(const orucAllpass&) = delete;
    orucAllpass& operator=(const orucAllpass&) = delete;

    // Control side: delay in samples, held inside 0..size so the positions stay in the histories.
    void setDelay(int32_t delaySamples);
    void setGain(T gain)
    {
        m_g = gain;
        m_g2 = gain * gain;
    }
    int32_t delay() const { return (m_inWrite - m_inRead + m_size) % m_size; }
    // Zeroes both histories when one holds a NaN or an infinity; allocates nothing.
    void clearNonFinite()
    {
        // Both scans run: each clears what it finds.
        const bool inputHadSome = oruClearNonFinite(m_input.get(), size_t(std::max(m_size, int32_t(0))));
        const bool outputHadSome = oruClearNonFinite(m_output.get(), size_t(std::max(m_size, int32_t(0))));
        if (inputHadSome || outputHadSome) {
            std::fill(m_input.get(), m_input.get() + m_size, T(0));
            std::fill(m_output.get(), m_output.get() + m_size, T(0));
        }
    }

    // Audio thread: y[k] = x[k-d] + g*y[k-d].
    T processComb(T x)
    {
        const T y = oruFlushDenormal(m_g * m_output[m_outRead] + m_input[m_inRead]);
        store(x, y);
        return y;
    }
    // Audio thread: y[k] = -g*x[k] + (1 - g^2)*(x[k-d] + g*y[k-d]).
    T processAllpass(T x)
    {
        const T y = oruFlushDenormal(-m_g * x + (T(1) - m_g2) * (m_g * m_output[m_outRead] + m_input[m_inRead]));
        store(x, y);
        return y;
    }

    std::unique_ptr<T[]> m_input;    // input history
    int32_t m_size = 0;              // entries in each history
    std::unique_ptr<T[]> m_output;   // output history
    int32_t m_inWrite = 0;
    int32_t m_inRead = 0;
    int32_t m_outWrite = 0;
    int32_t m_outRead = 0;
    T m_g = T(0.5);                  // gain
    T m_g2 = T(0.25);                // gain squared

private:
    void store(T x, T y)
    {
        m_input[m_inWrite] = x;
        m_output[m_outWrite] = y;
        if (++m_inWrite >= m_size) m_inWrite = 0;
        if (++m_inRead >= m_size) m_inRead = 0;
        if (++m_outWrite >= m_size) m_outWrite = 0;
        if (++m_outRead >= m_size) m_outRead = 0;
    }
};

template <typename T, int n>
class orucDiffint {
public:
    orucDiffint() = default;
    virtual ~orucDiffint() = default;

    // Control side: clears the state and designs the band limits at lowHz (high-pass) and
    // highHz (low-pass, at most 0.49 * rate); sets the rate factors and the leak.
    void setup(T sampleRateHz, T lowHz, T highHz);

    // Audio thread, row 0 or 1.
    T differentiate(T x, int row)
    {
        const T y = (x - m_previousInput[row]) * m_rateUp;
        m_previousInput[row] = x;
        return y;
    }
    T integrate(T x, int row)
    {
        m_integral[row] = (x + m_integral[row]) * m_leak;
        return m_integral[row] * m_rateDown;
    }

    // Zeroes the rows' memories and the band filters' histories that went non-finite.
    void clearNonFiniteState()
    {
        oruClearNonFinite(m_previousInput);
        oruClearNonFinite(m_integral);
        m_highPass.clearNonFiniteHistory();
        m_lowPass.clearNonFiniteHistory();
    }

    T m_previousInput[2] = {};       // per row, for differentiate
    T m_integral[2] = {};            // per row, integrator state
    T m_rateUp = T(1);               // sampleRate / 44100
    T m_rateDown = T(1);             // 44100 / sampleRate
    T m_leak = T(0);                 // integrator decay per sample; owners may overwrite
    T m_secondDecay = T(0);          // 0.999^(44100/sampleRate)
    T m_leakCopy = T(0);             // leak as set up
    orucGenfilter<T, n> m_highPass;  // low band edge
    orucGenfilter<T, n> m_lowPass;   // high band edge
};

extern template class orucZine<256, float, 0>;
extern template class orucZine<256, double, 1>;
extern template class orucDelayline<float, 0>;
extern template class orucDelayline<double, 1>;
extern template class orucAllpass<float, 0>;
extern template class orucAllpass<double, 1>;
extern template class orucDiffint<float, 0>;
extern template class orucDiffint<double, 1>;
