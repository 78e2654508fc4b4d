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
        // Step i of K rows' lines (each its own) that share this plan: values[l] in and out of
        // lines[l], the same values as step on each in turn; the plan's entries read once.
        template <int K>
        __attribute__((always_inline)) void stepAlike(T* const* lines, int i, T* values) const
        {
            const int32_t w = write[i], a = at[i], b = after[i];
            const T aShare = atShare[i], bShare = afterShare[i];
            for (int l = 0; l < K; ++l) {
                T* const line = lines[l];
                line[w] = values[l];
                values[l] = line[a] * aShare + line[b] * bShare;
            }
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
    // once): the rows' LFO phases move on as the lanes of one vector, so their serial chains
    // overlap; the rest runs a row at a time, as many steps side by side as a 32-byte vector
    // holds (eight floats, four doubles). With `source`, a row whose sweep stands exactly where
    // an earlier row's does (phase, increment, write position, length, depth and table the
    // same: the same plan bit for bit) is moved on without a plan of its own: source[k] names
    // the row whose plan it takes (k where it has its own).
    template <int L>
    __attribute__((always_inline)) static void planSweeps(orucVibrato* const* stages, const int* rows, int count,
                                                          SweepPlan* plans, int* source = nullptr)
    {
        static_assert(L >= 1 && L <= 4);
        constexpr int W = 4;  // lanes of the serial part: rows
        typedef T V __attribute__((vector_size(W * sizeof(T))));
        using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
        typedef Word Mask __attribute__((vector_size(W * sizeof(T))));
        const auto pick = [](auto& into, const auto& mask, const auto& yes) __attribute__((always_inline)) {
            using Values = std::remove_cvref_t<decltype(into)>;
            using Bits = std::remove_cvref_t<decltype(mask)>;
            into = (Values)(((Bits)yes & mask) | ((Bits)into & ~mask));
        };
        const V size = V{} + T(kTableSize);

        // The serial part, lane k row k: each step's LFO phase before its wrap. A phase only
        // grows between wraps (the increment is not negative), so where every row's last phase
        // stays below the table's end no row wraps, and the chain of additions need not wait on
        // a comparison each step; otherwise (or for a phase not finite) the run is taken again
        // with the comparisons. Idle lanes step from 0 by 0.
        if (source)
            for (int k = 0; k < L; ++k) {
                source[k] = k;
                for (int j = 0; j < k && source[k] == k; ++j)
                    if (sameSweep(*stages[j], rows[j], *stages[k], rows[k])) source[k] = j;
            }
        V start = {}, increment = {};
        for (int k = 0; k < L; ++k) {
            start[k] = stages[k]->m_phase[rows[k]];
            increment[k] = stages[k]->m_phaseIncrement;
        }
        constexpr int S = int(32 / sizeof(T));  // steps side by side in the rest
        static_assert(kMaxPlan % S == 0);
        T unwrapped[L][kMaxPlan];  // [row][step]
        V phase = start;
        for (int i = 0; i < count; ++i) {
            phase += increment;
            for (int k = 0; k < L; ++k) unwrapped[k][i] = phase[k];
        }
        bool wraps = false;
        for (int k = 0; k < L; ++k) wraps = wraps || !(phase[k] < T(kTableSize));
        if (wraps) {
            phase = start;
            for (int i = 0; i < count; ++i) {
                V next = phase + increment;
                for (int k = 0; k < L; ++k) unwrapped[k][i] = next[k];
                pick(next, (Mask)(next >= size), next - size);
                phase = next;
            }
        }
        for (int k = 0; k < L; ++k) stages[k]->m_phase[rows[k]] = phase[k];
        const int padded = (count + S - 1) / S * S;
        for (int k = 0; k < L; ++k)  // the last group's idle steps read entry 0
            for (int i = count; i < padded; ++i) unwrapped[k][i] = T(0);

        // The rest, S steps of one row side by side.
        typedef T VS __attribute__((vector_size(32)));
        typedef Word MaskS __attribute__((vector_size(32)));
        typedef int32_t Ints8 __attribute__((vector_size(32)));
        typedef int32_t Ints4 __attribute__((vector_size(16)));
        using IS = std::conditional_t<S == 8, Ints8, Ints4>;  // a step's entries and positions
        IS steps;
        for (int l = 0; l < S; ++l) steps[l] = l;
        const VS one = VS{} + T(1);
        for (int k = 0; k < L; ++k) {
            orucVibrato& v = *stages[k];
            if (source && source[k] != k) {  // its source, planned before it, has moved on as it does
                v.m_write[rows[k]] = stages[source[k]]->m_write[rows[source[k]]];
                continue;
            }
            SweepPlan& plan = plans[k];
            // The entries the steps write: one after the other, back to 0 past the line's end
            // (idle steps 0). Where the run is no longer than the line, from a position inside
            // it, that is one wrap at most; otherwise step by step.
            int32_t& write = v.m_write[rows[k]];
            const int32_t length = v.m_length;
            if (write >= 0 && write < length && count <= length) {
                const IS lengths = IS{} + length;
                for (int i = 0; i < padded; i += S) {
                    IS position = (IS{} + (write + i)) + steps;
                    position -= lengths & (position >= lengths);
                    position &= (steps + i) < count;
                    std::memcpy(plan.write + i, &position, sizeof position);
                }
                write = write + count >= length ? write + count - length : write + count;
            } else {
                for (int i = 0; i < count; ++i) {
                    plan.write[i] = write;
                    write = write + 1 < length ? write + 1 : 0;
                }
                for (int i = count; i < padded; ++i) plan.write[i] = 0;
            }
            const VS lengthT = VS{} + T(v.m_length);
            const VS scale = VS{} + T(0.45f);
            const VS depth = VS{} + v.m_depthFactor;
            const IS lengthI = IS{} + v.m_length;
            const T* const table = v.m_sweepTable;
            for (int i = 0; i < padded; i += S) {
                VS next;
                IS position;
                std::memcpy(&next, unwrapped[k] + i, sizeof next);
                std::memcpy(&position, plan.write + i, sizeof position);
                const IS whole = __builtin_convertvector(next, IS);
                const VS frac = next - __builtin_convertvector(whole, VS);
                const IS i0 = whole & (kTableSize - 1);
                const IS i1 = (whole + 1) & (kTableSize - 1);
                // A slow LFO reads the same two entries for many steps: where the group's
                // steps share them, two reads do.
                const IS same = i0 == (IS{} + i0[0]);
                uint64_t words[sizeof(IS) / 8];
                std::memcpy(words, &same, sizeof same);
                uint64_t all = ~uint64_t(0);
                for (uint64_t w : words) all &= w;
                const bool shared = all == ~uint64_t(0);
                VS a = {}, b = {};
                if (shared) {  // then i1's entries agree too
                    a = VS{} + table[i0[0]];
                    b = VS{} + table[i1[0]];
                } else {
                    for (int l = 0; l < S; ++l) {
                        a[l] = table[i0[l]];
                        b[l] = table[i1[l]];
                    }
                }
                const VS delay = (a * (one - frac) + one + b * frac) * lengthT * scale * depth;
                VS p = __builtin_convertvector(position, VS) - delay;
                pick(p, (MaskS)(p < VS{}), p + lengthT);
                pick(p, (MaskS)(p >= lengthT), p - lengthT);
                const IS j = __builtin_convertvector(p, IS);
                const VS r = p - __builtin_convertvector(j, VS);
                const IS j1 = (j + 1) & (j + 1 < lengthI);
                const VS share = one - r;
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
    // Whether row ra of a and row rb of b sweep alike: every value a plan is made of the same,
    // bit for bit.
    static bool sameSweep(const orucVibrato& a, int ra, const orucVibrato& b, int rb)
    {
        const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        return a.m_length == b.m_length && a.m_write[ra] == b.m_write[rb] && same(a.m_phase[ra], b.m_phase[rb]) &&
               same(a.m_phaseIncrement, b.m_phaseIncrement) && same(a.m_depthFactor, b.m_depthFactor) &&
               (&a == &b || same(a.m_sweepTable, b.m_sweepTable));
    }
};

extern template class orucVibrato<float, 0>;
extern template class orucVibrato<double, 1>;
