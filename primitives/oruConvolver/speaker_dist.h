#pragma once
// The speaker cabinet's distortion stage: two static curves in series, run at twice the
// module rate, per channel.
//
// Method: each input sample x becomes two samples at the doubled rate (the midpoint with
// the previous input, then x), which pass a low-pass, then
//  - type A: differentiate, bend the derivative with g·ln(1 + k·|d|) (odd-extended), leaky
//    integrate and high-pass at 60 Hz — a soft limit on the signal's slope;
//  - type B: leaky integrate and high-pass at 60 Hz, bend with g·atan(k·|v|) (odd-extended),
//    differentiate — a soft limit on the integrated signal;
// then a second low-pass; the two results are averaged. Both curves are sampled into
// 2048-entry tables when a stress is set (table A over 0 … 2, table B over 0 … 100, both
// continued by a straight line beyond their ends and from the first value above 190000),
// so the per-sample step needs no logarithm or arctangent.
//
// Parameters: stress A and stress B, 0 … 10 (not clamped); below 0.03 a curve is the
// identity, and the stage is then a linear filter. Type A: k = 3·s, g = 2.71 / (3·s + 1).
// Type B: k = 0.005·s, g = 100 / (30·k + 0.2). Rates in Hz; the low-passes are designed for
// the module rate fs (corners 0.49·fs and 0.375·fs, Q 0.7) and run on the doubled stream.
//
// A stress can also change on the audio thread without a table build in one go: beginStressA/B
// take the new curve, continueStress samples it aside (so many points a call, both pending
// tables in the same call), and a finished table takes over between two calls together with the
// rest of its set-up (differentiators, previous inputs, low-passes) exactly as setupStressA/B
// would have left it; until then the old table plays. A newer stress starts its table over.
//
// Threads: setupStressA/B allocate (one table each, and its aside storage the first time) and
// run under the chain lock; beginStressA/B and continueStress allocate nothing (a stage set
// up before) and may run on the audio thread between blocks; processSample runs on the audio
// thread and neither allocates nor calls ln or atan.
// Instantiated for <float, 0> and <double, 1>.
#include "oruNonFinite.h"
#include "oruParam.h"
#include "orucAutoLut.h"
#include "orucGenfilter.h"
#include "orucReverbBlocks.h"

template <typename T, int n>
class speaker_dist : public orucLutTransferFunction<T, n> {
public:
    speaker_dist() = default;
    virtual ~speaker_dist() = default;
    speaker_dist(const speaker_dist&) = delete;
    speaker_dist& operator=(const speaker_dist&) = delete;

    // The curve being sampled: identity when `linear`, else g·ln(1 + k·x) (logCurve) or
    // g·atan(k·x). Called by the set-ups for x ≥ 0 only.
    T transferFunction(T x) override;

    // `stress` points at the preset's pair {stress A, stress B}; each set-up reads its own
    // element (cleaned read) and rebuilds its table and differentiator pair for
    // `sampleRateHz`; both clear the previous inputs and redesign the two low-passes.
    void setupStressA(T sampleRateHz, const oruParamFloat* stress);
    void setupStressB(T sampleRateHz, const oruParamFloat* stress);
    // The same set-ups with the table sampled aside in steps (see above); a stage not set up
    // before sets up at once.
    void beginStressA(T sampleRateHz, const oruParamFloat* stress);
    void beginStressB(T sampleRateHz, const oruParamFloat* stress);
    // Samples up to `points` more points of each pending table; finished ones take over.
    void continueStress(int points);
    bool stressPending() const { return m_asideA.pending || m_asideB.pending; }

    // Audio thread: one sample of `channel` (0 or 1) through the whole stage.
    T processSample(int channel, T x)
    {
        const T mid = (m_prevInput[channel] + x) / T(2);
        m_prevInput[channel] = x;
        const T u0 = m_inputFilter.processSample(mid, channel);
        const T u1 = m_inputFilter.processSample(x, channel);
        const T o0 = shape(u0, channel);
        const T o1 = shape(u1, channel);
        const T out0 = m_outputFilter.processSample(o0, channel);
        const T out1 = m_outputFilter.processSample(o1, channel);
        return (out0 + out1) / T(2);
    }

    // Zeroes every memory of the stage that went non-finite; allocates nothing.
    void clearNonFiniteState()
    {
        oruClearNonFinite(m_prevInput);
        m_inputFilter.clearNonFiniteHistory();
        m_outputFilter.clearNonFiniteHistory();
        for (orucDiffint<T, n>* d : {&m_diffA, &m_diffA2, &m_diffB, &m_diffB2}) d->clearNonFiniteState();
    }

    orucAutoLut<2048, 1, T, n> m_lutA;   // type A curve over derivative 0 … 2, 1024 entries per unit
    orucAutoLut<2048, 1, T, n> m_lutB;   // type B curve over 0 … 100, 20.48 entries per unit
    bool logCurve = true;                // curve being sampled: true = type A (ln), false = type B (atan)
    bool linear = true;                  // curve being sampled is the identity
    T k = T(0);                          // drive of the curve being sampled
    T g = T(1);                          // output gain of the curve being sampled
    orucDiffint<T, n> m_diffA;           // type A set up at the module rate (not used per sample)
    orucDiffint<T, n> m_diffA2;          // type A differentiator, integrator, 60 Hz high-pass at 2·fs
    orucDiffint<T, n> m_diffB;           // type B set up at the module rate (not used per sample)
    orucDiffint<T, n> m_diffB2;          // type B integrator, 60 Hz high-pass, differentiator at 2·fs
    T m_prevInput[2] = {T(0), T(0)};     // previous input per channel, for the midpoint
    orucGenfilter<T, n> m_inputFilter{1, T(44100)};   // low-pass before the curves (0.49·fs)
    orucGenfilter<T, n> m_outputFilter{1, T(44100)};  // low-pass after the curves (0.375·fs)

private:
    using Table = orucAutoLut<2048, 1, T, n>;
    // The curve of one stress: identity, g·ln(1 + k·x) or g·atan(k·x).
    struct StressCurve : orucLutTransferFunction<T, n> {
        bool linear = true;
        bool logCurve = true;
        T k = T(0);
        T g = T(1);
        T transferFunction(T x) override;
    };
    // A table being sampled aside for one stress.
    struct AsideBuild {
        StressCurve curve;                     // the new stress's curve
        Table table;                           // sampled here, copied over the live one when complete
        typename Table::BuildProgress progress;
        T sampleRateHz = T(0);
        bool pending = false;
    };
    // Type A's curve (k = 3·s, g = 2.71 / (3·s + 1)) or type B's (k = 0.005·s, g = 100 / (30·k + 0.2)).
    static StressCurve curveOf(bool typeA, const oruParamFloat* stress);
    void takeCurve(const StressCurve& curve);
    // Starts sampling `curve` aside; false when the aside table has no storage yet.
    bool begin(AsideBuild& aside, const StressCurve& curve, T sampleRateHz, T rangeEnd);
    static T signOf(T v) { return v > T(0) ? T(1) : T(-1); }

    // One doubled-rate sample through type A and type B.
    T shape(T u, int c)
    {
        orucDiffint<T, n>& a = m_diffA2;
        orucDiffint<T, n>& b = m_diffB2;
        const T d = (u - a.m_previousInput[c]) * a.m_rateUp;
        a.m_previousInput[c] = u;
        const T e = signOf(d) * m_lutA.lookup(std::abs(d), 0);
        a.m_integral[c] = oruFlushDenormal((a.m_integral[c] + e) * a.m_secondDecay);
        const T h = a.m_highPass.processFirstOrder(a.m_integral[c], c);
        b.m_integral[c] = oruFlushDenormal((b.m_integral[c] + h * a.m_rateDown) * b.m_secondDecay);
        const T q = b.m_highPass.processFirstOrder(b.m_integral[c], c);
        const T r = q * b.m_rateDown;
        const T w = signOf(r) * m_lutB.lookup(std::abs(r), 0);
        const T o = (w - b.m_previousInput[c]) * b.m_rateUp;
        b.m_previousInput[c] = w;
        return o;
    }

    // Rebuilds one table and its differentiator pair; clears inputs, redesigns low-passes.
    void setupType(T sampleRateHz, orucAutoLut<2048, 1, T, n>& table, T rangeEnd, orucDiffint<T, n>& atRate,
                   orucDiffint<T, n>& atDoubleRate);
    // setupType's work besides the table.
    void setupFilters(T sampleRateHz, orucDiffint<T, n>& atRate, orucDiffint<T, n>& atDoubleRate);

    AsideBuild m_asideA;  // stress A's table sampled aside
    AsideBuild m_asideB;  // stress B's
};

extern template class speaker_dist<float, 0>;
extern template class speaker_dist<double, 1>;
