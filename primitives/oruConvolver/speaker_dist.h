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
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "oruChannelLanes.h"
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

    // Audio thread: processSample over `count` samples of L channels in place (L = 1: channel
    // 0; L = 2: channels 0 and 1 as the lanes of one vector), each input flushed of denormals
    // first, then `tail(v)` on each result (v holds the L channels' values) before it is
    // stored. The same values bit for bit as flushing, then processSample, then the tail
    // sample by sample; the work runs in stages over runs of samples, so that each stage's
    // recursions overlap from sample to sample instead of waiting on the whole chain. With
    // `kFlushes` false the recursions leave their flushes to the processor: a caller under
    // oruDenormalsOffScope (oruDenormalModes.h) gets the same values that way, the inputs'
    // flush and the tail as before.
    template <int L, bool kFlushes = true, typename Tail>
    __attribute__((always_inline)) inline void processLanes(T* const* channels, int count, Tail& tail);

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

    // low[k] = e[index[k]] and high[k] = e[index[k] + 1] for the lanes of a 32-byte vector:
    // each neighbouring pair read as one value, half the loads of reading them one by one.
    template <typename Values, typename Words>
    __attribute__((always_inline)) static inline void pairsAt(const T* e, const Words& index, Values& low,
                                                              Values& high)
    {
        static_assert(sizeof(Values) == 32, "eight floats or four doubles");
        // The indices (never negative) read back one by one as words of the width of an
        // address: one load each, instead of an extraction from the vector and a widening.
        using Index = std::make_unsigned_t<std::remove_cvref_t<decltype(index[0])>>;
        Index at[sizeof(Words) / sizeof(Index)];
        std::memcpy(at, &index, sizeof at);
        if constexpr (sizeof(T) == 4) {
            // Four pairs of floats to a vector of 64-bit words: pairs 0, 1, 4 and 5 to one, 2, 3,
            // 6 and 7 to the other, so that one in-lane shuffle of the two takes the low values in
            // order and another the high ones.
            typedef uint64_t Quads __attribute__((vector_size(32)));
            const auto pair = [e, &at](int k) {
                uint64_t q;
                std::memcpy(&q, e + at[k], sizeof q);
                return q;
            };
            const Quads first = {pair(0), pair(1), pair(4), pair(5)};
            const Quads second = {pair(2), pair(3), pair(6), pair(7)};
            low = __builtin_shufflevector((Values)first, (Values)second, 0, 2, 8, 10, 4, 6, 12, 14);
            high = __builtin_shufflevector((Values)first, (Values)second, 1, 3, 9, 11, 5, 7, 13, 15);
        } else {
            // Each pair read as one 16-byte value; pairs 0 and 2 to one vector, 1 and 3 to
            // another, so that the in-lane unpacking takes the low and the high values in
            // order (two loads, two inserts from memory and two unpacks).
            typedef T Pair __attribute__((vector_size(2 * sizeof(T))));
            const auto pair = [e, &at](int k) {
                Pair q;
                std::memcpy(&q, e + at[k], sizeof q);
                return q;
            };
            const Values even = __builtin_shufflevector(pair(0), pair(2), 0, 1, 2, 3);
            const Values odd = __builtin_shufflevector(pair(1), pair(3), 0, 1, 2, 3);
            low = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
            high = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
        }
    }

    // v[i] = signOf(v[i]) · table.lookup(|v[i]|, 0) for i < count, the same values: the
    // arithmetic of a look-up inside the table runs for several values in one vector, the
    // rest (ends, NaN) through lookup itself.
    __attribute__((always_inline)) static inline void curveRun(const orucAutoLut<2048, 1, T, n>& table, T* v,
                                                               int count)
    {
        using Table = orucAutoLut<2048, 1, T, n>;
        typedef T Values __attribute__((vector_size(32)));
        using Word = typename Table::Bits;
        typedef Word Words __attribute__((vector_size(32)));
        constexpr int kWidth = int(sizeof(Values) / sizeof(T));
        const T* e = table.m_rowData[0];
        const Words magnitude = Words{} + std::numeric_limits<Word>::max();  // all but the sign bit
        const Words kRoundBits = Words{} + std::bit_cast<Word>(Table::kRound);
        int i = 0;
        for (; i + kWidth <= count; i += kWidth) {
            Values x;
            std::memcpy(&x, v + i, sizeof x);
            const Values a = (Values)((Words)x & magnitude);
            const Values p = (a - table.m_xmin) * table.m_invStep;
            const Words inside = (p >= T(0)) & (p < T(2047));
            const Values r = (p - T(0.5)) + Table::kRound;
            const Words index = ((Words)r - kRoundBits) & inside;
            const Values frac = p - (r - Table::kRound);
            Values low, high;
            pairsAt(e, index, low, high);
            const Values sign = (Values)((Words)(x > T(0)) & (Words)(Values{} + T(1))) +
                                (Values)(~(Words)(x > T(0)) & (Words)(Values{} + T(-1)));
            Values y = sign * ((T(1) - frac) * low + frac * high);
            uint64_t words[sizeof(Words) / 8];
            std::memcpy(words, &inside, sizeof inside);
            uint64_t all = ~uint64_t(0);
            for (uint64_t w : words) all &= w;
            if (__builtin_expect(all != ~uint64_t(0), 0)) {
                // Rare: the lanes outside the table through lookup itself. Their inputs are read
                // back from `v` (the same test on each lane alone), so that the usual path keeps
                // nothing of the vectors on the stack for this one.
                T in[kWidth];
                std::memcpy(in, v + i, sizeof in);
                std::memcpy(v + i, &y, sizeof y);
                for (int k = 0; k < kWidth; ++k) {
                    const T q = (std::abs(in[k]) - table.m_xmin) * table.m_invStep;
                    if (!(q >= T(0) && q < T(2047))) v[i + k] = signOf(in[k]) * table.lookup(std::abs(in[k]), 0);
                }
                continue;
            }
            std::memcpy(v + i, &y, sizeof y);
        }
        for (; i < count; ++i) v[i] = signOf(v[i]) * table.lookup(std::abs(v[i]), 0);
    }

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

template <typename T, int n>
template <int L, bool kFlushes, typename Tail>
inline void speaker_dist<T, n>::processLanes(T* const* channels, int count, Tail& tail)
{
    using Lanes = oruChannelLanes<T, L>;
    using V = typename Lanes::V;
    constexpr int kRun = 64;               // samples a stage runs over before the next stage takes them
    constexpr int kValues = 2 * kRun * L;  // a run's doubled-rate values, the lanes of each side by side
    const auto splat = [](T v) { return Lanes::splat(v); };
    const auto state = [](const T (&perChannel)[2]) { return Lanes::from([&perChannel](int c) { return perChannel[c]; }); };
    const auto keep = [](V v, T (&perChannel)[2]) { Lanes::to(v, [&perChannel](int c, T x) { perChannel[c] = x; }); };
    // The steps below are inlined into the loops (and so into the caller's build).
#define ORU_SPEAKER_STEP __attribute__((always_inline))
    static_assert(sizeof(V) == L * sizeof(T), "the lanes of a value lie side by side, channel 0 first");
    // Doubled-rate value i (all lanes) of a flat run.
    const auto get = [](const T* flat, int i) ORU_SPEAKER_STEP {
        V v;
        std::memcpy(&v, flat + i * L, sizeof v);
        return v;
    };
    const auto put = [](T* flat, int i, V v) ORU_SPEAKER_STEP { std::memcpy(flat + i * L, &v, sizeof v); };
    const auto flush = [](V v) ORU_SPEAKER_STEP {
        if constexpr (kFlushes) return Lanes::flush(v);
        else return v;
    };

    orucDiffint<T, n>& a = m_diffA2;
    orucDiffint<T, n>& b = m_diffB2;
    oruLaneBiquad<T, n, L> in(m_inputFilter), out(m_outputFilter);
    oruLaneFirstOrder<T, n, L> highA(a.m_highPass), highB(b.m_highPass);
    V previous = state(m_prevInput);
    V previousA = state(a.m_previousInput), integralA = state(a.m_integral);
    V integralB = state(b.m_integral), previousB = state(b.m_previousInput);
    const V two = splat(T(2)), rateUpA = splat(a.m_rateUp), decayA = splat(a.m_secondDecay);
    const V rateDownA = splat(a.m_rateDown), decayB = splat(b.m_secondDecay), rateDownB = splat(b.m_rateDown);

    // A low-pass step is ((b0·x + b1·x1 + b2·x2) − a1·y1) − a2·y2: the feed-forward sum needs
    // no output of the filter, so it runs over a whole run of inputs in vectors (`x`, led by
    // the two inputs before the run) and leaves only the recursion on the outputs to go value
    // by value: the same operations in the same order.
    typedef T W __attribute__((vector_size(32)));
    constexpr int kWidth = int(sizeof(W) / sizeof(T));
    alignas(32) T inputs[2 * L + kValues];
    T* const x = inputs + 2 * L;
    const auto feedForward = [x](oruLaneBiquad<T, n, L>& f, const orucGenfilter<T, n>& g, T* sums,
                                 int steps) ORU_SPEAKER_STEP {
        const int values = steps * L;
        const T b0 = g.m_B0, b1 = g.m_B1, b2 = g.m_B2;
        std::memcpy(x - 2 * L, &f.x2, sizeof f.x2);
        std::memcpy(x - L, &f.x1, sizeof f.x1);
        int i = 0;
        for (; i + kWidth <= values; i += kWidth) {
            W now, one, two;
            std::memcpy(&now, x + i, sizeof now);
            std::memcpy(&one, x + i - L, sizeof one);
            std::memcpy(&two, x + i - 2 * L, sizeof two);
            const W s = b0 * now + b1 * one + b2 * two;
            std::memcpy(sums + i, &s, sizeof s);
        }
        for (; i < values; ++i) sums[i] = b0 * x[i] + b1 * x[i - L] + b2 * x[i - 2 * L];
        std::memcpy(&f.x2, x + values - 2 * L, sizeof f.x2);
        std::memcpy(&f.x1, x + values - L, sizeof f.x1);
    };
    const auto recursion = [&flush](oruLaneBiquad<T, n, L>& f, V sum) ORU_SPEAKER_STEP {
        const V y = flush(sum - f.a1 * f.y1 - f.a2 * f.y2);
        f.y2 = f.y1;
        f.y1 = y;
        return y;
    };

    alignas(32) T sumsIn[kValues], sumsOut[kValues];  // a run's feed-forward sums of the two low-passes
    // The steps of the loop below, each over one run.
    // The run's `m` inputs from `start` flushed in place (the outputs replace them), then the
    // midpoint and the input at the doubled rate, and the first low-pass's feed-forward sums.
    const auto inputRun = [&](int start, int m) ORU_SPEAKER_STEP {
        for (int c = 0; c < L; ++c) oruFlushRun(channels[c] + start, m);
        for (int j = 0; j < m; ++j) {
            const V now = Lanes::load(channels, start + j);
            put(x, 2 * j, (previous + now) / two);
            put(x, 2 * j + 1, now);
            previous = now;
        }
        feedForward(in, m_inputFilter, sumsIn, 2 * m);
    };
    // Value i of `v` (type A's curve taken) through the integrators and high-passes of both
    // types, in series, in place.
    const auto integrate = [&](T* v, int i) ORU_SPEAKER_STEP {
        integralA = flush((integralA + get(v, i)) * decayA);
        const V h = highA.template step<kFlushes>(integralA);
        integralB = flush((integralB + h * rateDownA) * decayB);
        put(v, i, highB.template step<kFlushes>(integralB) * rateDownB);
    };
    // Type B's derivative of a run's `steps` values in `v` (type B's curve taken, led by room
    // for one) in vectors, then the second low-pass's feed-forward sums.
    const W up = W{} + b.m_rateUp;
    const auto outputRun = [&](T* v, int steps) ORU_SPEAKER_STEP {
        put(v, -1, previousB);
        const int values = steps * L;
        int i = 0;
        for (; i + kWidth <= values; i += kWidth) {
            W now, earlier;
            std::memcpy(&now, v + i, sizeof now);
            std::memcpy(&earlier, v + i - L, sizeof earlier);
            const W d = (now - earlier) * up;
            std::memcpy(x + i, &d, sizeof d);
        }
        for (; i < values; ++i) x[i] = (v[i] - v[i - L]) * b.m_rateUp;
        previousB = get(v, steps - 1);
        feedForward(out, m_outputFilter, sumsOut, steps);
    };
    // Sample j of the run that starts at `at`: the second low-pass's recursion on its two
    // values, their average back to one sample and the owner's tail.
    const auto secondRecursion = [&](int at, int j) ORU_SPEAKER_STEP {
        const V out0 = recursion(out, get(sumsOut, 2 * j));
        const V out1 = recursion(out, get(sumsOut, 2 * j + 1));
        Lanes::store(channels, at + j, tail((out0 + out1) / two));
    };
    // Three stages run over successive runs in one loop, so that each stage's recursions wait
    // beside the others' instead of one stage after the other: at step j
    // the first low-pass's recursion and type A's derivative of run r, the integrators and
    // high-passes of run r − 1 (its type A curve taken), the second low-pass's recursion and
    // the owner's tail of run r − 2 (its type B curve, type B's derivative and the low-pass's
    // feed-forward sums taken). Each stage meets its values in the order it did alone.
    alignas(32) T slots[3][L + kValues];  // a run's doubled-rate values from one stage to the next, led by one
    const int runs = (count + kRun - 1) / kRun;
    const auto runLength = [count, runs](int r) { return r >= 0 && r < runs ? std::min(count - r * kRun, int{kRun}) : 0; };
    for (int r = 0; r < runs + 2; ++r) {
        const int m1 = runLength(r), m2 = runLength(r - 1), m3 = runLength(r - 2);
        // Run r's values in slot r mod 3.
        T* const first = slots[r % 3] + L;
        T* const middle = slots[(r + 2) % 3] + L;
        T* const last = slots[(r + 1) % 3] + L;
        const int start = r * kRun, lastStart = (r - 2) * kRun;
        // Run r's inputs (its outputs replace them two runs later), and run r − 2's values
        // into the second low-pass.
        if (m1 > 0) inputRun(start, m1);
        if (m3 > 0) outputRun(last, 2 * m3);
        const auto firstStage = [&](int j) ORU_SPEAKER_STEP {
            const V y0 = recursion(in, get(sumsIn, 2 * j));
            const V y1 = recursion(in, get(sumsIn, 2 * j + 1));
            put(first, 2 * j, (y0 - previousA) * rateUpA);
            put(first, 2 * j + 1, (y1 - y0) * rateUpA);
            previousA = y1;
        };
        const auto middleStage = [&](int j) ORU_SPEAKER_STEP {
            integrate(middle, 2 * j);
            integrate(middle, 2 * j + 1);
        };
        const auto lastStage = [&](int j) ORU_SPEAKER_STEP { secondRecursion(lastStart, j); };
        const int all = std::min({m1, m2, m3}), any = std::max({m1, m2, m3});
        int j = 0;
        for (; j < all; ++j) {
            firstStage(j);
            middleStage(j);
            lastStage(j);
        }
        // The first two and the last two runs: fewer stages in flight.
        for (; j < any; ++j) {
            if (j < m1) firstStage(j);
            if (j < m2) middleStage(j);
            if (j < m3) lastStage(j);
        }
        curveRun(m_lutA, first, 2 * m1 * L);
        curveRun(m_lutB, middle, 2 * m2 * L);
    }
#undef ORU_SPEAKER_STEP
    in.keep(m_inputFilter);
    out.keep(m_outputFilter);
    highA.keep(a.m_highPass);
    highB.keep(b.m_highPass);
    keep(previous, m_prevInput);
    keep(previousA, a.m_previousInput);
    keep(integralA, a.m_integral);
    keep(integralB, b.m_integral);
    keep(previousB, b.m_previousInput);
}

extern template class speaker_dist<float, 0>;
extern template class speaker_dist<double, 1>;
