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

    // Forgets every section's state; allocates nothing.
    void clearHistory()
    {
        for (int i = 0; i < m_iCount; ++i) m_pSections[i].clearHistory();
    }

    int sectionCount() const { return m_iCount; }
    T coefficient(int i) const { return m_pSections[i].a; }

private:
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
    orucAllpassChain<T> m_branchA;  // undelayed branch
    orucAllpassChain<T> m_branchB;  // branch delayed by one sample
    T m_fDelayedB[2] = {0, 0};      // previous branch-B output per channel
};
