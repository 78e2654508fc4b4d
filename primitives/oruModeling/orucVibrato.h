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
#include <cstring>
#include <type_traits>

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
    // bit; the two low-passes each run over the whole block, the sweep in planned runs.
    void processBlock(T* x, int count, int row)
    {
        if (m_length <= 0) {
            std::fill(x, x + count, T(0));
            return;
        }
        m_inputLowPass.processBlock(x, count, row);
        T* const line = m_buffers[row].samples();
        SweepPlan plan;
        for (int start = 0; start < count; start += kMaxPlan) {
            const int run = std::min(kMaxPlan, count - start);
            planSweep(row, run, plan);
            for (int i = 0; i < run; ++i) x[start + i] = plan.step(line, i, x[start + i]);
        }
        m_outputLowPass.processBlock(x, count, row);
    }

    // A run of sweep steps of one row worked out ahead of its samples: the LFO and the line's
    // positions depend on nothing the row is fed, so they are taken for the whole run at once
    // (several steps side by side), and what is left per sample is the line's write and its two
    // reads. planSweep fills one; step i then does what the run's i-th sweep would.
    static constexpr int kMaxPlan = 128;  // steps of one plan; a multiple of the plan's lanes
    struct SweepPlan {
        int32_t write[kMaxPlan];          // entry step i writes
        int32_t at[kMaxPlan];             // the entry at and the one after the swept position
        int32_t after[kMaxPlan];
        T atShare[kMaxPlan];              // their weights, 1 - r and r (r the position's fraction)
        T afterShare[kMaxPlan];

        // Step i of the run: the low-passed input in, the line's output out.
        __attribute__((always_inline)) T step(T* line, int i, T filtered) const
        {
            line[write[i]] = filtered;
            return line[at[i]] * atShare[i] + line[after[i]] * afterShare[i];
        }
    };
    // Audio thread: moves row's LFO and write position on by `count` (1 .. kMaxPlan) steps and
    // fills `plan` with them; the steps must then be taken in order, before anything else steps
    // the row. The same IEEE operations as sweep's, so the same values bit for bit. Only with a
    // length.
    __attribute__((always_inline)) void planSweep(int row, int count, SweepPlan& plan)
    {
        orucVibrato* const stage = this;
        planSweeps<1>(&stage, &row, count, &plan);
    }
    // planSweep for L (1 .. 4) rows at once, row rows[k] of stages[k] into plans[k] (each row
    // once): the rows' LFO phases and write positions move on as the lanes of one vector, so
    // their serial chains overlap.
    template <int L>
    __attribute__((always_inline)) static void planSweeps(orucVibrato* const* stages, const int* rows, int count,
                                                          SweepPlan* plans)
    {
        static_assert(L >= 1 && L <= 4);
        constexpr int W = 4;  // lanes: rows in the serial part, steps in the rest
        static_assert(kMaxPlan % W == 0);
        typedef T V __attribute__((vector_size(W * sizeof(T))));
        using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
        typedef Word Mask __attribute__((vector_size(W * sizeof(T))));
        typedef int32_t I __attribute__((vector_size(W * 4)));
        const auto pick = [](V& into, const Mask& mask, const V& yes) __attribute__((always_inline)) {
            into = (V)(((Mask)yes & mask) | ((Mask)into & ~mask));
        };
        const V one = V{} + T(1);
        const V size = V{} + T(kTableSize);

        // The serial part, lane k row k: each step's LFO phase before its wrap, and the entry it
        // writes. A phase only grows between wraps (the increment is not negative), so where
        // every row's last phase stays below the table's end no row wraps, and the chain of
        // additions need not wait on a comparison each step; otherwise (or for a phase not
        // finite) the run is taken again with the comparisons. Idle lanes step from 0 by 0 in
        // a line of one entry.
        V start = {}, increment = {};
        I write = {}, length = I{} + 1;
        for (int k = 0; k < L; ++k) {
            const orucVibrato& v = *stages[k];
            start[k] = v.m_phase[rows[k]];
            increment[k] = v.m_phaseIncrement;
            write[k] = v.m_write[rows[k]];
            length[k] = v.m_length;
        }
        T unwrapped[kMaxPlan][L];  // [step][row]
        int32_t written[kMaxPlan][L];
        V phase = start;
        for (int i = 0; i < count; ++i) {
            phase += increment;
            std::memcpy(unwrapped[i], &phase, sizeof unwrapped[i]);
            std::memcpy(written[i], &write, sizeof written[i]);
            write = (write + 1) & (write + 1 < length);
        }
        bool wraps = false;
        for (int k = 0; k < L; ++k) wraps = wraps || !(phase[k] < T(kTableSize));
        if (wraps) {
            phase = start;
            for (int i = 0; i < count; ++i) {
                V next = phase + increment;
                std::memcpy(unwrapped[i], &next, sizeof unwrapped[i]);
                pick(next, next >= size, next - size);
                phase = next;
            }
        }
        for (int k = 0; k < L; ++k) {
            orucVibrato& v = *stages[k];
            v.m_phase[rows[k]] = phase[k];
            v.m_write[rows[k]] = write[k];
        }
        const int padded = (count + W - 1) / W * W;
        for (int i = count; i < padded; ++i)  // the last group's idle steps read entry 0
            for (int k = 0; k < L; ++k) {
                unwrapped[i][k] = T(0);
                written[i][k] = 0;
            }

        // The rest, W steps of one row side by side.
        for (int k = 0; k < L; ++k) {
            const orucVibrato& v = *stages[k];
            SweepPlan& plan = plans[k];
            const V lengthT = V{} + T(v.m_length);
            const V scale = V{} + T(0.45f);
            const V depth = V{} + v.m_depthFactor;
            const I lengthI = I{} + v.m_length;
            const T* const table = v.m_sweepTable;
            for (int i = 0; i < padded; i += W) {
                const V next = {unwrapped[i][k], unwrapped[i + 1][k], unwrapped[i + 2][k], unwrapped[i + 3][k]};
                const I position = {written[i][k], written[i + 1][k], written[i + 2][k], written[i + 3][k]};
                const I whole = __builtin_convertvector(next, I);
                const V frac = next - __builtin_convertvector(whole, V);
                const I i0 = whole & (kTableSize - 1);
                const I i1 = (whole + 1) & (kTableSize - 1);
                // A slow LFO reads the same two entries for many steps: where the group's four
                // steps share them, two reads do.
                V a, b;
                if (i0[1] == i0[0] && i0[2] == i0[0] && i0[3] == i0[0]) {  // then i1's entries agree too
                    a = V{} + table[i0[0]];
                    b = V{} + table[i1[0]];
                } else {
                    a = V{table[i0[0]], table[i0[1]], table[i0[2]], table[i0[3]]};
                    b = V{table[i1[0]], table[i1[1]], table[i1[2]], table[i1[3]]};
                }
                const V delay = (a * (one - frac) + one + b * frac) * lengthT * scale * depth;
                V p = __builtin_convertvector(position, V) - delay;
                pick(p, p < V{}, p + lengthT);
                pick(p, p >= lengthT, p - lengthT);
                const I j = __builtin_convertvector(p, I);
                const V r = p - __builtin_convertvector(j, V);
                const I j1 = (j + 1) & (j + 1 < lengthI);
                const V share = one - r;
                std::memcpy(plan.write + i, &position, sizeof position);
                std::memcpy(plan.at + i, &j, sizeof j);
                std::memcpy(plan.after + i, &j1, sizeof j1);
                std::memcpy(plan.atShare + i, &share, sizeof share);
                std::memcpy(plan.afterShare + i, &r, sizeof r);
            }
        }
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
    T m_sweepTable[kTableSize] = {};        // the oscillator's entries rounded to single precision, as the sweep reads them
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
            const T a = v.m_sweepTable[i];
            const T b = v.m_sweepTable[i1];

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
