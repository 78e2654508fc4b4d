#pragma once
// Small processing blocks from which the reverb channel, the modulated delay and several
// effect and amplifier modules are assembled:
// - orucZine: one period of a sine in N entries, read by its owners as an LFO table.
// - orucDelayline: a circular delay of a whole number of samples.
// - orucAllpass: a recursive delay element with input and output histories; the same element
//   runs as a feedback comb or as a diffusing all-pass depending on the step its owner calls.
//   Combs that all take the same input may read it from one line they share (readInputsFrom),
//   each keeping only its output history.
// - orucDiffint: per-row differentiator and leaky integrator with two band-limit filters.
//
// Threads: no locks. Building, resizing and set-up allocate and run on the control side under
// the engine's chain lock; the per-sample steps are allocation-free and run on the audio thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <memory>

#include "oruDenormalModes.h"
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
    // Any thread that owns the line, the audio thread included (allocates nothing): a new length
    // of |lengthSamples| within the storage the line has (m_capacity); both positions start
    // again at 0 and the stored samples stay (finite: the line's own past). False, with nothing
    // changed, when the storage is shorter.
    bool setLengthWithin(int lengthSamples);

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

    // Audio thread: process over `count` samples of x into y (y may be x), the same values bit
    // for bit, with the positions in registers between the wrap points.
    void processBlock(const T* x, T* y, int count)
    {
        if (m_length <= 0) {
            std::copy(x, x + count, y);
            return;
        }
        T* const buffer = m_buffer.get();
        int32_t read = m_read, write = m_write;
        const int32_t length = m_length;
        for (int i = 0; i < count;) {
            const int run = std::min({count - i, int(length - read), int(length - write)});
            for (int k = 0; k < run; ++k) {
                const T v = buffer[read + k];
                buffer[write + k] = x[i + k];
                y[i + k] = v;
            }
            i += run;
            read += run;
            write += run;
            if (read >= length) read = 0;
            if (write >= length) write = 0;
        }
        m_read = read;
        m_write = write;
    }

    int32_t m_length = 0;            // delay in samples
    int32_t m_read = 0;              // next entry to read
    int32_t m_write = 0;             // next entry to write
    int32_t m_capacity = 0;          // entries m_buffer holds: max(length, 4) as built, 0 without storage
    std::unique_ptr<T[]> m_buffer;   // m_capacity entries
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
    // Control side: the inputs are read from (and written to) `line`, lineSize entries (more
    // than size) that the owner keeps and may share with other combs fed the same input: the
    // element's own input history goes, the write position moves to the line's start and the
    // delay stays. Whoever runs several combs on one line moves their input write positions
    // together and writes each input once (skipInputs for the others).
    void readInputsFrom(T* line, int32_t lineSize);
    // Audio thread: the input write position moves on by `count` samples without writing: the
    // inputs are in a shared line, written through another comb on it.
    void skipInputs(int count)
    {
        m_inWrite += count % m_inSize;
        if (m_inWrite >= m_inSize) m_inWrite -= m_inSize;
    }
    void setGain(T gain)
    {
        m_g = gain;
        m_g2 = gain * gain;
    }
    int32_t delay() const { return (m_outWrite - m_outRead + m_size) % m_size; }
    // Zeroes both histories when one holds a NaN or an infinity; allocates nothing. A comb on
    // a shared line scans and zeroes its output history alone: the line is its owner's.
    bool clearNonFinite()
    {
        // Both scans run: each clears what it finds.
        const bool inputHadSome = m_input && oruClearNonFinite(m_input.get(), size_t(std::max(m_size, int32_t(0))));
        const bool outputHadSome = oruClearNonFinite(m_output.get(), size_t(std::max(m_size, int32_t(0))));
        if (inputHadSome || outputHadSome) {
            if (m_input) std::fill(m_input.get(), m_input.get() + m_size, T(0));
            std::fill(m_output.get(), m_output.get() + m_size, T(0));
        }
        return inputHadSome || outputHadSome;
    }
    // Zeroes the output history; allocates nothing.
    void clearOutputs() { std::fill(m_output.get(), m_output.get() + m_size, T(0)); }

    // Audio thread: y[k] = x[k-d] + g*y[k-d].
    T processComb(T x)
    {
        const T y = oruFlushDenormal(m_g * m_output[m_outRead] + m_inputs[m_inRead]);
        store(x, y);
        return y;
    }
    // Audio thread: y[k] = -g*x[k] + (1 - g^2)*(x[k-d] + g*y[k-d]).
    T processAllpass(T x)
    {
        const T y = oruFlushDenormal(-m_g * x + (T(1) - m_g2) * (m_g * m_output[m_outRead] + m_inputs[m_inRead]));
        store(x, y);
        return y;
    }

    // Audio thread: processComb over `count` samples of x, each output added to sum[i]; the
    // same values bit for bit, with the positions in registers between the wrap points.
    void processCombBlock(const T* x, T* sum, int count) { combBlock<true>(x, sum, count); }
    // Audio thread: the samples the input history holds back behind its read position, 1..size
    // (a position on the write position reads the whole history back).
    int32_t inputLag() const
    {
        const int32_t lag = m_inWrite - m_inRead;
        return lag > 0 ? lag : lag + m_inSize;
    }
    // Audio thread: processCombBlock in two halves, for `count` at most inputLag(), where no
    // output reads an input of the same block: combOutputsBlock adds the outputs to sum[i]
    // before the inputs are known, combInputsBlock then takes the block's inputs. The same
    // values and the same state bit for bit.
    // Without kFlush (here and in processAllpassBlock) the steps leave their flush to the
    // processor: only under oruDenormalsOffScope (oruDenormalModes.h), where the values are the
    // same.
    template <bool kFlush = true>
    void combOutputsBlock(T* sum, int count) { combBlock<false, kFlush>(nullptr, sum, count); }
    void combInputsBlock(const T* x, int count)
    {
        T* const input = m_inputs;
        int32_t inWrite = m_inWrite;
        for (int i = 0; i < count;) {
            const int run = std::min(count - i, int(m_inSize - inWrite));
            std::copy(x + i, x + i + run, input + inWrite);
            i += run;
            inWrite += run;
            if (inWrite >= m_inSize) inWrite = 0;
        }
        m_inWrite = inWrite;
    }
    // Audio thread: processAllpass over `count` samples in place, the same values bit for bit.
    template <bool kFlush = true>
    void processAllpassBlock(T* x, int count)
    {
        runBlock(count, [&](const T* in, const T* out, T* inW, T* outW, int i, int run) {
            const T g = m_g, ng = -m_g, h = T(1) - m_g2;
            int k = 0;
            if (lanesSafe(in, inW) && lanesSafe(out, outW)) {
                const Lanes gv = Lanes{} + g, ngv = Lanes{} + ng, hv = Lanes{} + h;
                for (; k + kLanes <= run; k += kLanes) {
                    Lanes v, o, w;
                    load(v, x + i + k);
                    load(o, out + k);
                    load(w, in + k);
                    Lanes y = ngv * v + hv * (gv * o + w);
                    if constexpr (kFlush) flushLanes(y);
                    store(inW + k, v);
                    store(outW + k, y);
                    store(x + i + k, y);
                }
            }
            for (; k < run; ++k) {
                const T v = x[i + k];
                const T y = oruFlushDenormalIf<kFlush>(ng * v + h * (g * out[k] + in[k]));
                inW[k] = v;
                outW[k] = y;
                x[i + k] = y;
            }
        });
    }

    std::unique_ptr<T[]> m_input;    // own input history (none on a shared line)
    int32_t m_size = 0;              // entries in each history
    std::unique_ptr<T[]> m_output;   // output history
    int32_t m_inWrite = 0;           // positions in the inputs (m_inputs, m_inSize entries)
    int32_t m_inRead = 0;
    int32_t m_outWrite = 0;
    int32_t m_outRead = 0;
    T m_g = T(0.5);                  // gain
    T m_g2 = T(0.25);                // gain squared
    T* m_inputs = nullptr;           // where the inputs are kept: m_input, or a shared line
    int32_t m_inSize = 0;            // entries there (size with an own history)

private:
    // Several samples side by side in one 32-byte vector (one AVX register, or two halves of
    // one where the build has no AVX): each lane computes exactly what the scalar step does
    // (no contraction into fused multiply-adds, the same flush). The vectors pass by
    // reference, so no function's calling convention depends on the build's vector width.
    typedef T Lanes __attribute__((vector_size(32)));
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    typedef Word Bits __attribute__((vector_size(32)));
    static constexpr int kLanes = int(32 / sizeof(T));
    static void load(Lanes& v, const T* p) { std::memcpy(&v, p, sizeof v); }
    static void store(T* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }
    // oruFlushDenormal on every lane.
    static void flushLanes(Lanes& y)
    {
        const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        const Bits bits = (Bits)y;
        y = (Lanes)(bits & ~((bits & exponent) == 0));
    }
    // The lanes may run unless the run reads an entry fewer than kLanes samples after writing
    // it: a read position at or ahead of the write position only sees entries the run has not
    // written yet, one trailing it by kLanes or more sees them from an earlier group of lanes.
    static bool lanesSafe(const T* read, const T* write)
    {
        const ptrdiff_t lead = read - write;
        return lead >= 0 || lead <= -ptrdiff_t(kLanes);
    }
    // processCombBlock; without kWriteInputs the inputs are neither written nor is the input
    // write position moved (combOutputsBlock), and x is not read.
    template <bool kWriteInputs, bool kFlush = true>
    __attribute__((always_inline)) void combBlock(const T* x, T* sum, int count)
    {
        runBlock<kWriteInputs>(count, [&](const T* in, const T* out, T* inW, T* outW, int i, int run) {
            const T g = m_g;
            int k = 0;
            if ((!kWriteInputs || lanesSafe(in, inW)) && lanesSafe(out, outW)) {
                const Lanes gv = Lanes{} + g;
                for (; k + kLanes <= run; k += kLanes) {
                    Lanes o, v, t;
                    load(o, out + k);
                    load(v, in + k);
                    load(t, sum + i + k);
                    Lanes y = gv * o + v;
                    if constexpr (kFlush) flushLanes(y);
                    if constexpr (kWriteInputs) {
                        Lanes w;
                        load(w, x + i + k);
                        store(inW + k, w);
                    }
                    store(outW + k, y);
                    t += y;
                    store(sum + i + k, t);
                }
            }
            for (; k < run; ++k) {
                const T y = oruFlushDenormalIf<kFlush>(g * out[k] + in[k]);
                if constexpr (kWriteInputs) inW[k] = x[i + k];
                outW[k] = y;
                sum[i + k] += y;
            }
        });
    }
    // Calls step(in, out, inWrite, outWrite, first sample, run) for runs of the block in which
    // no position wraps; the pointers address the run's first entries. Without kMoveInputWrite
    // the input write position stays where it is (its pointer is not to be used).
    template <bool kMoveInputWrite = true, typename Step>
    __attribute__((always_inline)) void runBlock(int count, Step step)
    {
        T* const input = m_inputs;
        T* const output = m_output.get();
        int32_t inWrite = m_inWrite, inRead = m_inRead, outWrite = m_outWrite, outRead = m_outRead;
        const int32_t size = m_size, inSize = m_inSize;
        for (int i = 0; i < count;) {
            const int run = std::min({count - i, kMoveInputWrite ? int(inSize - inWrite) : count - i,
                                      int(inSize - inRead), int(size - outWrite), int(size - outRead)});
            step(input + inRead, output + outRead, input + inWrite, output + outWrite, i, run);
            i += run;
            if constexpr (kMoveInputWrite) inWrite += run;
            inRead += run;
            outWrite += run;
            outRead += run;
            if (inWrite >= inSize) inWrite = 0;
            if (inRead >= inSize) inRead = 0;
            if (outWrite >= size) outWrite = 0;
            if (outRead >= size) outRead = 0;
        }
        m_inWrite = inWrite;
        m_inRead = inRead;
        m_outWrite = outWrite;
        m_outRead = outRead;
    }
    void store(T x, T y)
    {
        m_inputs[m_inWrite] = x;
        m_output[m_outWrite] = y;
        if (++m_inWrite >= m_inSize) m_inWrite = 0;
        if (++m_inRead >= m_inSize) m_inRead = 0;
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
