#pragma once
// Polyphase IIR half-band low-pass: two parallel branches of first-order allpass
// sections in z^2 whose outputs, branch B delayed by one sample, are averaged:
//   H(z) = 1/2 * (A(z^2) + z^-1 * B(z^2)),  each section (a + z^-2) / (1 + a z^-2).
// The building block for halving a sample rate (see e.g. Regalia, Mitra & Vaidyanathan,
// "The digital all-pass filter: a versatile signal processing building block", 1988).
// Coefficients come from a fixed design table: orders 2..12 (order/2 sections per
// branch) in two families; family 0 has the steeper stop band.
//
// A filter serves at most two channels (index 0 and 1), each with its own state. It is
// run by one thread, its owner's processing thread; processSample allocates nothing.
#include <cmath>
#include <limits>

// Flushes values whose magnitude is denormal (float) or below 2^-1021 (double) to 0,
// so the recursions never run into denormal arithmetic.
template <typename T>
inline T orucFlushTiny(T v)
{
    if constexpr (sizeof(T) == sizeof(float))
        return std::fabs(v) < std::numeric_limits<float>::min() ? T(0) : v;
    else
        return std::fabs(v) < 0x1p-1021 ? T(0) : v;
}

// One allpass section (a + z^-2) / (1 + a z^-2) with the state of two channels.
template <typename T>
struct orucAllpassSection {
    T a = 0;                                           // coefficient
    T x0[2] = {0, 0}, x1[2] = {0, 0}, x2[2] = {0, 0};  // last three inputs, newest first
    T y0[2] = {0, 0}, y1[2] = {0, 0}, y2[2] = {0, 0};  // last three outputs, newest first

    inline T process(T v, int c)
    {
        x2[c] = x1[c];
        x1[c] = x0[c];
        x0[c] = v;
        y2[c] = y1[c];
        y1[c] = y0[c];
        const T out = orucFlushTiny<T>(a * (v - y2[c]) + x2[c]);
        y0[c] = out;
        return out;
    }

    // `count` samples of channel c through the section in place: the same values as process
    // sample by sample, with the history kept in registers. A section in z^-2 never mixes
    // neighbouring samples, so each pair of samples runs side by side.
    void processBlock(T* samples, int count, int c)
    {
        if (count <= 0) return;
        T p1 = x0[c], p2 = x1[c], p3 = x2[c];  // last inputs, newest first
        T q1 = y0[c], q2 = y1[c], q3 = y2[c];  // last outputs, newest first
        const T k = a;
        int i = 0;
        for (; i + 1 < count; i += 2) {
            const T v0 = samples[i], v1 = samples[i + 1];
            const T o0 = orucFlushTiny<T>(k * (v0 - q2) + p2);
            const T o1 = orucFlushTiny<T>(k * (v1 - q1) + p1);
            samples[i] = o0;
            samples[i + 1] = o1;
            p3 = p1, p2 = v0, p1 = v1;
            q3 = q1, q2 = o0, q1 = o1;
        }
        if (i < count) {
            const T v = samples[i];
            const T o = orucFlushTiny<T>(k * (v - q2) + p2);
            samples[i] = o;
            p3 = p2, p2 = p1, p1 = v;
            q3 = q2, q2 = q1, q1 = o;
        }
        x0[c] = p1, x1[c] = p2, x2[c] = p3;
        y0[c] = q1, y1[c] = q2, y2[c] = q3;
    }

    // Forgets both channels' inputs and outputs; keeps the coefficient.
    void clearHistory()
    {
        for (int c = 0; c < 2; ++c) x0[c] = x1[c] = x2[c] = y0[c] = y1[c] = y2[c] = T(0);
    }
};

// A cascade of allpass sections; owns them.
template <typename T>
class orucAllpassChain {
public:
    orucAllpassChain() = default;
    ~orucAllpassChain() { delete[] m_pSections; }
    orucAllpassChain(const orucAllpassChain&) = delete;
    orucAllpassChain& operator=(const orucAllpassChain&) = delete;

    // Replaces the sections by `count` new ones with the given coefficients (rounded to T).
    void build(const double* coefficients, int count);

    inline T process(T v, int c)
    {
        for (int i = 0; i < m_iCount; ++i) v = m_pSections[i].process(v, c);
        return v;
    }
    // `count` samples of channel c through the whole cascade in place, section after section.
    void processBlock(T* samples, int count, int c)
    {
        for (int i = 0; i < m_iCount; ++i) m_pSections[i].processBlock(samples, count, c);
    }

    // processBlock of chain a over sa and of chain b over sb (channel c of both), the same values
    // bit for bit, in one pass: every section of both cascades steps each pair of samples before
    // the next pair, so the processor overlaps the sections' recursions instead of running one
    // section's whole block after another. Cascades of unequal length run one after the other.
    static void processBlockPair(orucAllpassChain& a, T* sa, orucAllpassChain& b, T* sb, int count, int c)
    {
        if (a.m_iCount == b.m_iCount) {
            switch (a.m_iCount) {
            case 0: return;
            case 1: return cascadePair<1>(a, sa, b, sb, count, c);
            case 2: return cascadePair<2>(a, sa, b, sb, count, c);
            case 3: return cascadePair<3>(a, sa, b, sb, count, c);
            case 4: return cascadePair<4>(a, sa, b, sb, count, c);
            case 5: return cascadePair<5>(a, sa, b, sb, count, c);
            case 6: return cascadePair<6>(a, sa, b, sb, count, c);
            default: break;
            }
        }
        a.processBlock(sa, count, c);
        b.processBlock(sb, count, c);
    }

    // Forgets every section's state; allocates nothing.
    void clearHistory()
    {
        for (int i = 0; i < m_iCount; ++i) m_pSections[i].clearHistory();
    }

    int sectionCount() const { return m_iCount; }
    T coefficient(int i) const { return m_pSections[i].a; }
    // Section i (0 … sectionCount() − 1) with its state, for kernels that step it themselves.
    orucAllpassSection<T>& section(int i) { return m_pSections[i]; }

private:
    // processBlockPair of two cascades of K sections each, the histories of all 2K sections in
    // locals over the block; section j of the pair is a's j-th (j < K) or b's (j - K)-th.
    template <int K>
    static void cascadePair(orucAllpassChain& a, T* sa, orucAllpassChain& b, T* sb, int count, int c)
    {
        if (count <= 0) return;
        constexpr int J = 2 * K;
        orucAllpassSection<T>* sections[J];
        for (int j = 0; j < K; ++j) {
            sections[j] = &a.m_pSections[j];
            sections[K + j] = &b.m_pSections[j];
        }
        T k[J], p1[J], p2[J], p3[J], q1[J], q2[J], q3[J];  // as in orucAllpassSection::processBlock
        for (int j = 0; j < J; ++j) {
            const orucAllpassSection<T>& s = *sections[j];
            k[j] = s.a;
            p1[j] = s.x0[c], p2[j] = s.x1[c], p3[j] = s.x2[c];
            q1[j] = s.y0[c], q2[j] = s.y1[c], q3[j] = s.y2[c];
        }
        T* __restrict x[2] = {sa, sb};
        int i = 0;
        for (; i + 1 < count; i += 2) {
            T v[2][2] = {{x[0][i], x[0][i + 1]}, {x[1][i], x[1][i + 1]}};
#pragma GCC unroll 12
            for (int j = 0; j < J; ++j) {
                T* w = v[j < K ? 0 : 1];
                const T o0 = orucFlushTiny<T>(k[j] * (w[0] - q2[j]) + p2[j]);
                const T o1 = orucFlushTiny<T>(k[j] * (w[1] - q1[j]) + p1[j]);
                p3[j] = p1[j], p2[j] = w[0], p1[j] = w[1];
                q3[j] = q1[j], q2[j] = o0, q1[j] = o1;
                w[0] = o0, w[1] = o1;
            }
            for (int m = 0; m < 2; ++m) x[m][i] = v[m][0], x[m][i + 1] = v[m][1];
        }
        if (i < count) {
            T v[2] = {x[0][i], x[1][i]};
            for (int j = 0; j < J; ++j) {
                T& w = v[j < K ? 0 : 1];
                const T o = orucFlushTiny<T>(k[j] * (w - q2[j]) + p2[j]);
                p3[j] = p2[j], p2[j] = p1[j], p1[j] = w;
                q3[j] = q2[j], q2[j] = q1[j], q1[j] = o;
                w = o;
            }
            x[0][i] = v[0], x[1][i] = v[1];
        }
        for (int j = 0; j < J; ++j) {
            orucAllpassSection<T>& s = *sections[j];
            s.x0[c] = p1[j], s.x1[c] = p2[j], s.x2[c] = p3[j];
            s.y0[c] = q1[j], s.y1[c] = q2[j], s.y2[c] = q3[j];
        }
    }

    int m_iCount = 0;                            // number of sections
    orucAllpassSection<T>* m_pSections = nullptr; // sections in cascade order
};

template <typename T, int n = (sizeof(T) == sizeof(double) ? 1 : 0)>
class orucHalfbandFilter {
public:
    static constexpr int kMaxSections = 6;  // order 12

    orucHalfbandFilter() = default;
    ~orucHalfbandFilter() = default;  // the branches delete their sections
    orucHalfbandFilter(const orucHalfbandFilter&) = delete;
    orucHalfbandFilter& operator=(const orucHalfbandFilter&) = delete;

    // Builds both branches from the design table. order 4, 6, 8, 10 or 12 gives
    // order/2 sections per branch; any other order is taken as 2 (one section).
    // family 1 selects coefficient set 1, any other value set 0. Called on a new
    // filter; a second call rebuilds the branches with zero state.
    void design(int order, int family);

    // Builds the branches from explicit coefficients (at most kMaxSections each), e.g. to
    // compare a design against the table. Zeroes the delayed branch-B outputs.
    void designFromCoefficients(const double* branchA, int countA, const double* branchB, int countB);

    // Audio thread. One output sample for one input sample of channel 0 or 1.
    inline T processSample(T x, int channel)
    {
        const T result = T(0.5) * (m_branchA.process(x, channel) + m_fDelayedB[channel]);
        m_fDelayedB[channel] = orucFlushTiny<T>(m_branchB.process(x, channel));
        return result;
    }

    // Audio thread. `count` samples of channel 0 or 1 in place: the same output as processSample
    // sample by sample (bit for bit), each branch running over a stretch of samples at a time.
    void processBlock(T* samples, int count, int channel)
    {
        constexpr int kStretch = 64;
        T delayed[kStretch];
        for (int start = 0; start < count; start += kStretch) {
            T* x = samples + start;
            const int length = count - start < kStretch ? count - start : kStretch;
            for (int i = 0; i < length; ++i) delayed[i] = x[i];
            orucAllpassChain<T>::processBlockPair(m_branchA, x, m_branchB, delayed, length, channel);
            // A section's output is already flushed; only a branch without sections is not.
            if (m_branchB.sectionCount() == 0)
                for (int i = 0; i < length; ++i) delayed[i] = orucFlushTiny<T>(delayed[i]);
            x[0] = T(0.5) * (x[0] + m_fDelayedB[channel]);
            for (int i = 1; i < length; ++i) x[i] = T(0.5) * (x[i] + delayed[i - 1]);
            m_fDelayedB[channel] = delayed[length - 1];
        }
    }

    // Audio thread. processBlock with the same values bit for bit, the sections stepped in the
    // lanes of one vector: each pair of samples meets both branches' section j in four lanes
    // (branch A even and odd sample, branch B even and odd sample), so the two branches and
    // both samples of a pair share one chain of vector steps instead of eight scalar ones.
    // Both branches must have the same number of sections (up to kMaxSections), else it runs
    // processBlock. Built for every x86-64 and for AVX2, chosen by the processor.
    void processBlockLanes(T* samples, int count, int channel);
    // The same, always on the build for every x86-64 (tests hold the two entries together).
    void processBlockLanesGeneric(T* samples, int count, int channel);
    // processBlockLanes over `count` samples of channel 0 (samples[0]) and then of channel 1
    // (samples[1]), the same values bit for bit, both channels in one pass: the second
    // channel's four lanes beside the first's, one chain of vector steps for both.
    void processBlockLanesPair(T* const samples[2], int count);
    void processBlockLanesPairGeneric(T* const samples[2], int count);

    // Audio thread: forgets both channels' state (as after design); allocates nothing.
    void clearHistory()
    {
        m_branchA.clearHistory();
        m_branchB.clearHistory();
        m_fDelayedB[0] = m_fDelayedB[1] = T(0);
    }

    const orucAllpassChain<T>& branchA() const { return m_branchA; }
    const orucAllpassChain<T>& branchB() const { return m_branchB; }

private:
    // The whole pairs of processBlockLanes on the chosen build, then an odd last sample, for C
    // channels (samples[i] of channel channels[i]).
    template <int C>
    void lanesBlock(T* const* samples, int count, const int* channels, bool avx2);

    orucAllpassChain<T> m_branchA;  // undelayed branch
    orucAllpassChain<T> m_branchB;  // branch delayed by one sample
    T m_fDelayedB[2] = {0, 0};      // previous branch-B output per channel
};
