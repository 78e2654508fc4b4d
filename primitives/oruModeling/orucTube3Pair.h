#pragma once
// Both channels of a tube stage side by side, in the two lanes of one SSE2 register: the same
// steps as the stage's per-channel operations, in the same order and with the same roundings per
// lane, so each channel's output equals what the per-channel operation gives it bit for bit,
// while one instruction stream does the work of two. A stage's recursion is bound by its
// instruction count more than by its latency, so this is what makes a second channel cheap.
//
// orucTubeStagePairBlock runs processStage(x, 1, c) (a later stage at full supply) over a block
// of each channel in place; orucTubeFirstStagePairBlock runs processFirstStage(x, 1, c). Every
// filter history, oversampling input and bias offset stays in registers over the block and goes
// back to the stage's per-channel slots at its end.
//
// Threads: audio thread, under the owner's exclusion like the per-channel operations; no
// allocation.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "orucGenfilter.h"
#include "orucTube3.h"

// The double-precision four-lane stages (orucTubeQuadStageDouble) pass 32-byte lanes by value
// through the stage templates here, which the kernels' entries inline into their callers (they
// inline everything they call); in a build that does not inline them every caller is of one
// vector width. So no call passes one between builds of different widths, and the warning that
// the calling convention would differ there has nothing to say about these templates.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The filter steps of a lane policy (Lanes: orucLanePair or orucLaneTwin) on its
// Lane type: the same sums in the same order as the per-channel steps of orucGenfilter, each
// lane for itself. F is an orucGenfilter or anything with its coefficient names (in T or in
// lanes).
template <typename Lanes, typename L>
struct orucLaneFilterSteps {
    using Lane = L;

    // A filter's channel histories as lanes.
    struct History {
        Lane x1, x2, y1, y2;
    };
    // processSampleChained on every lane.
    template <typename F>
    __attribute__((always_inline)) static Lane secondOrder(const F& f, History& h, Lane x)
    {
        const Lane past = ((f.m_B1 * h.x1 + f.m_B2 * h.x2) - f.m_A2 * h.y2) - f.m_A1 * h.y1;
        return shift(h, x, Lanes::flush(f.m_B0 * x + past));
    }
    // Moves a second-order history on by one sample; returns y.
    __attribute__((always_inline)) static Lane shift(History& h, Lane x, Lane y)
    {
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }
    // firstOrderPast and finishFirstOrder on every lane.
    template <typename F>
    __attribute__((always_inline)) static Lane firstOrderPast(const F& f, const History& h)
    {
        return f.m_c1 * h.x1 + f.m_p * h.y1;
    }
    template <typename F>
    __attribute__((always_inline)) static Lane finishFirstOrder(const F& f, History& h, Lane x,
                                                               Lane past)
    {
        const Lane y = Lanes::flush(f.m_c0 * x + past);
        h.y1 = y;
        h.x1 = x;
        return y;
    }
    template <typename F>
    __attribute__((always_inline)) static Lane firstOrder(const F& f, History& h, Lane x)
    {
        return finishFirstOrder(f, h, x, firstOrderPast(f, h));
    }
    // The history term of secondOrder (processSampleChained's) and its finish on a term formed
    // beforehand, on every lane: secondOrder split in two, the same values.
    template <typename F>
    __attribute__((always_inline)) static Lane secondOrderPast(const F& f, const History& h)
    {
        return ((f.m_B1 * h.x1 + f.m_B2 * h.x2) - f.m_A2 * h.y2) - f.m_A1 * h.y1;
    }
    template <typename F>
    __attribute__((always_inline)) static Lane finishSecondOrder(const F& f, History& h, Lane x, Lane past)
    {
        return shift(h, x, Lanes::flush(f.m_B0 * x + past));
    }
    // processSample and processFirstOrder (the sums in their order) on every lane.
    template <typename F>
    __attribute__((always_inline)) static Lane plainSecondOrder(const F& f, History& h, Lane x)
    {
        return shift(h, x, Lanes::flush(f.m_B0 * x + f.m_B1 * h.x1 + f.m_B2 * h.x2 - f.m_A1 * h.y1 - f.m_A2 * h.y2));
    }
    template <typename F>
    __attribute__((always_inline)) static Lane plainFirstOrder(const F& f, History& h, Lane x)
    {
        const Lane y = Lanes::flush(f.m_c0 * x + f.m_c1 * h.x1 + f.m_p * h.y1);
        h.y1 = y;
        h.x1 = x;
        return y;
    }
};

// A segment index of a lane that lies inside its table (0 or more) as an offset: taken as
// unsigned, so a 32-bit index moved out of a register needs no sign extension.
template <typename W>
__attribute__((always_inline)) inline size_t orucSegmentOffset(W index)
{
    return size_t(std::make_unsigned_t<W>(index));
}

// Both channels in the lanes of one SSE2 register. With `flushes` false, flush leaves every
// value as it is: the policy of a road that runs under oruDenormalsOffScope, where the
// processor flushes (as the per-channel operations there are called without their flush), so
// the steps on the recursions' paths wait on no flush of their own.
template <typename T, bool flushes = true>
struct orucLanePair
    : orucLaneFilterSteps<orucLanePair<T, flushes>, std::conditional_t<sizeof(T) == 4, orucFloatLanes, orucDoubleLanes>> {
    using Lane = std::conditional_t<sizeof(T) == 4, orucFloatLanes, orucDoubleLanes>;
    using Bits = std::conditional_t<sizeof(T) == 4, orucInt32Lanes, orucInt64Lanes>;
    using Word = std::conditional_t<sizeof(T) == 4, int32_t, int64_t>;
    using History = typename orucLaneFilterSteps<orucLanePair<T, flushes>, Lane>::History;
    static constexpr int kChannels = 2;
    static constexpr bool kFlushes = flushes;

    // Float registers hold the pair twice, so every lane is filled (see firstOrderCascadePair).
    static Lane make(T left, T right)
    {
        if constexpr (sizeof(T) == 4) return Lane{left, right, left, right};
        else return Lane{left, right};
    }
    static Lane all(T v) { return Lane{} + v; }
    // Channel c's lane.
    static T get(Lane v, int c) { return v[c]; }
    // oruFlushDenormal on each lane.
    static Lane flush(Lane y)
    {
        if constexpr (!flushes) return y;
        const Bits exponent = Bits{} + Word(sizeof(T) == 4 ? 0x7F800000ll : 0x7FE0000000000000ll);
        const Bits bits = (Bits)y;
        return (Lane)(bits & ~((bits & exponent) == 0));
    }

    template <int n>
    static History load(const orucGenfilter<T, n>& f)
    {
        const orucFilterHistory<T>* h = f.m_history;
        return {make(h[0].x1, h[1].x1), make(h[0].x2, h[1].x2), make(h[0].y1, h[1].y1), make(h[0].y2, h[1].y2)};
    }
    template <int n>
    static void store(orucGenfilter<T, n>& f, const History& h)
    {
        store(f, h, 2);
    }
    // The same for the first `channels` channels alone (1: channel 1's history stays).
    template <int n>
    static void store(orucGenfilter<T, n>& f, const History& h, int channels)
    {
        for (int c = 0; c < channels; ++c) {
            f.m_history[c].x1 = h.x1[c];
            f.m_history[c].x2 = h.x2[c];
            f.m_history[c].y1 = h.y1[c];
            f.m_history[c].y2 = h.y2[c];
        }
    }
    // A table's lookup and lookupAt on each lane.
    template <int N, int K, int n>
    __attribute__((always_inline)) static Lane lookup(const orucAutoLut<N, K, T, n>& table, Lane x, int row)
    {
        return lookupAt(table, (x - table.m_xmin) * table.m_invStep, row);
    }
    // Where both channels' coordinates lie inside the table (the usual case), both segment
    // indices and fractions come from one vector step, both segments' ends are read as two
    // pairs of neighbours and both lanes are interpolated at once: the operations of
    // orucAutoLut::lookupAt in its order on each lane, so the same values bit for bit.
    // Anywhere else each lane takes the table's own lookupAt.
    template <int N, int K, int n>
    __attribute__((always_inline)) static Lane lookupAt(const orucAutoLut<N, K, T, n>& table, Lane at, int row)
    {
        using Table = orucAutoLut<N, K, T, n>;
        const Lane p = pairOf(at);
        const Bits inside = (p >= Lane{}) & (p < all(T(N - 1)));
        if (__builtin_expect((inside[0] & inside[1]) != 0, 1)) {
            const T* e = table.m_rowData[row];
            Bits index;
            Lane frac;
            Table::segment(p, index, frac);
            Lane below, above;
            ends(e + orucSegmentOffset(index[0]), e + orucSegmentOffset(index[1]), below, above);
            return (all(T(1)) - frac) * below + frac * above;
        }
        return make(table.lookupAt(p[0], row), table.lookupAt(p[1], row));
    }
    // lookupAt on two rows of N points each, of a table like `shape`: channel 0's coordinate
    // into `first`, channel 1's into `second`, both from one vector step where both lie inside;
    // elsewhere `outside` gives both lanes from the coordinates (every lane filled).
    template <int N, int K, int n, typename Outside>
    __attribute__((always_inline)) static Lane lookupRows(const orucAutoLut<N, K, T, n>& shape, const T* first,
                                                          const T* second, Lane at, Outside&& outside)
    {
        using Table = orucAutoLut<N, K, T, n>;
        (void)shape;
        const Lane p = pairOf(at);
        const Bits inside = (p >= Lane{}) & (p < all(T(N - 1)));
        if (__builtin_expect((inside[0] & inside[1]) != 0, 1)) {
            Bits index;
            Lane frac;
            Table::segment(p, index, frac);
            Lane below, above;
            ends(first + orucSegmentOffset(index[0]), second + orucSegmentOffset(index[1]), below, above);
            return (all(T(1)) - frac) * below + frac * above;
        }
        return outside(p);
    }

private:
    // The channels' lanes of v, every lane filled (float: the pair twice).
    __attribute__((always_inline)) static Lane pairOf(Lane v)
    {
        if constexpr (sizeof(T) == 4) return __builtin_shufflevector(v, v, 0, 1, 0, 1);
        else return v;
    }
    // The entries at a and b into below, those after them into above (channel 0 from a).
    __attribute__((always_inline)) static void ends(const T* a, const T* b, Lane& below, Lane& above)
    {
        if constexpr (sizeof(T) == 4) {
            typedef float Two __attribute__((vector_size(8)));
            Two x, y;
            std::memcpy(&x, a, sizeof x);
            std::memcpy(&y, b, sizeof y);
            const Lane both = __builtin_shufflevector(x, y, 0, 1, 2, 3);  // a0 a1 b0 b1
            below = __builtin_shufflevector(both, both, 0, 2, 0, 2);
            above = __builtin_shufflevector(both, both, 1, 3, 1, 3);
        } else {
            Lane x, y;
            std::memcpy(&x, a, sizeof x);
            std::memcpy(&y, b, sizeof y);
            below = __builtin_shufflevector(x, y, 0, 2);
            above = __builtin_shufflevector(x, y, 1, 3);
        }
    }

public:
};

// P::store(f, h) on the first `channels` channels alone where the policy stores so
// (orucLanePair); every other policy stores all its lanes.
template <typename P, typename F, typename H>
__attribute__((always_inline)) inline void orucStoreLanes(F& f, const H& h, int channels)
{
    if constexpr (requires { P::store(f, h, channels); })
        P::store(f, h, channels);
    else
        P::store(f, h);
}

// Lane k of a register, or the value itself where a policy's lane is one value (orucLaneMono).
template <typename L>
__attribute__((always_inline)) inline auto orucLaneOf(L v, int k)
{
    if constexpr (std::is_arithmetic_v<L>)
        return v;
    else
        return v[k];
}

// The stage's filters on both lanes: the input side, the feedback filters of one rate and the
// output side, loaded from the stage (or, with P = orucLaneTwin, the view of two) and written
// back to it.
template <typename T, int n, typename P = orucLanePair<T>, typename Tube = orucTube3<T, n>>
struct orucTubePairFilters {
    using Lane = typename P::Lane;
    using Filter = typename Tube::Filter;
    using History = typename P::History;

    orucTubePairFilters(Tube& t, Filter& low, Filter& high, Filter& shift)
        : low(low), high(high), shift(shift), hPre(P::load(t.characterPre)), hShelf(P::load(t.cathodeShelf)),
          hMiller(P::load(t.millerLowPassB)), hLow(P::load(low)), hHigh(P::load(high)), hShift(P::load(shift)),
          hCoupling(P::load(t.couplingFilter)), hPost(P::load(t.characterPost)), hOutput(P::load(t.outputLowPass))
    {
    }
    // With `channels` 1 (orucLanePair) channel 1's histories stay as they are.
    void storeTo(Tube& t, int channels = 2) const
    {
        orucStoreLanes<P>(t.characterPre, hPre, channels);
        orucStoreLanes<P>(t.cathodeShelf, hShelf, channels);
        orucStoreLanes<P>(t.millerLowPassB, hMiller, channels);
        orucStoreLanes<P>(low, hLow, channels);
        orucStoreLanes<P>(high, hHigh, channels);
        orucStoreLanes<P>(shift, hShift, channels);
        orucStoreLanes<P>(t.couplingFilter, hCoupling, channels);
        orucStoreLanes<P>(t.characterPost, hPost, channels);
        orucStoreLanes<P>(t.outputLowPass, hOutput, channels);
    }

    // gridInput on both lanes.
    __attribute__((always_inline)) Lane gridInput(const Tube& t, Lane x)
    {
        const Lane a = t.passCharacterPre
                           ? x
                           : passing(t, 0, hPre, x, [&] { return P::secondOrder(t.characterPre, hPre, x); });
        const Lane b = t.passCathodeShelf
                           ? a
                           : passing(t, 1, hShelf, a, [&] { return P::firstOrder(t.cathodeShelf, hShelf, a); });
        return t.passMillerLowPass
                   ? b
                   : passing(t, 2, hMiller, b, [&] { return P::firstOrder(t.millerLowPassB, hMiller, b); });
    }
    // outputSide on both lanes.
    __attribute__((always_inline)) Lane outputSide(const Tube& t, Lane z)
    {
        const Lane o = P::firstOrder(t.couplingFilter, hCoupling, z);
        const Lane p = t.passCharacterPost
                           ? o
                           : passing(t, 3, hPost, o, [&] { return P::secondOrder(t.characterPost, hPost, o); });
        return P::secondOrder(t.outputLowPass, hOutput, p);
    }
    // A shaping filter's step, where the view's lanes may differ in whether it passes
    // (orucTubeTwin::passesIn, filter k in gridInput's order, then characterPost): the lanes whose
    // stage passes it keep their input and their history, as their stage's own operation leaves
    // them; the others take the step.
    template <typename Step>
    __attribute__((always_inline)) static Lane passing(const Tube& t, int k, History& h, Lane x, Step step)
    {
        if constexpr (requires { t.passesIn; }) {
            if (t.differsIn[k]) {
                using Bits = std::remove_cvref_t<decltype(t.passesIn[0])>;
                const Bits keep = t.passesIn[k];
                const auto pick = [&](Lane a, Lane b) __attribute__((always_inline)) {
                    return (Lane)(((Bits)a & keep) | ((Bits)b & ~keep));
                };
                const History before = h;
                const Lane y = step();
                h = {pick(before.x1, h.x1), pick(before.x2, h.x2), pick(before.y1, h.y1), pick(before.y2, h.y2)};
                return pick(x, y);
            }
        }
        return step();
    }
    // removeIdle, then the inverted output side: the first value after a recompute fixes the
    // idle level for both channels, the left one's, as when the channels run one after the other.
    __attribute__((always_inline)) Lane invertedOutput(Tube& t, Lane y)
    {
        if (!t.quiescentCaptured) {
            t.quiescentOutput = orucLaneOf(y, 0);
            t.quiescentCaptured = 1;
        }
        return -outputSide(t, y - P::all(t.quiescentOutput));
    }
    // readRow of row 0 and stepFeedback at full supply (row 0 alone) on both lanes: returns the
    // next bias offset and leaves the table output (less the idle level when `idle`) in `out`.
    template <bool idle>
    __attribute__((always_inline)) Lane step(Tube& t, const typename Tube::FeedbackGains& gains,
                                             Lane g, Lane bias, Lane operatingGrid, Lane& out)
    {
        const Lane p = ((operatingGrid + g - t.table.m_xmin) - bias) * t.table.m_invStep;
        const Lane over = g - t.clipGrid[0];
        const Lane value = P::lookupAt(t.table, p, 0);
        const Lane conduction = (over > Lane{} ? over : Lane{}) * t.gridConductionRatio;
        const Lane tangent = t.tangentSlope[0] * p + t.tangentOffset[0];

        const Lane lowPast = P::firstOrderPast(low, hLow), highPast = P::firstOrderPast(high, hHigh);
        const Lane shiftPast = P::firstOrderPast(shift, hShift);
        const Lane y = value - conduction;
        Lane z = y;
        Lane level = Lane{};
        if constexpr (idle) {
            // The first value after a recompute fixes the idle level for both channels: the left
            // one's, as when the channels run one after the other.
            if (!t.quiescentCaptured) {
                t.quiescentOutput = P::get(y, 0);
                t.quiescentCaptured = 1;
            }
            level = P::all(t.quiescentOutput);
            z = y - level;
        }
        const Lane rest = (high.m_c0 * (lowPast - low.m_c0 * level) + highPast) - (shiftPast - gains.shift * tangent);
        const Lane next = gains.total * value + (rest - gains.total * conduction);
        P::finishFirstOrder(shift, hShift, (y - tangent) * t.invReferenceGain, shiftPast);
        P::finishFirstOrder(high, hHigh, P::finishFirstOrder(low, hLow, z, lowPast), highPast);
        out = z;
        return next;
    }

    Filter& low;
    Filter& high;
    Filter& shift;
    History hPre, hShelf, hMiller, hLow, hHigh, hShift, hCoupling, hPost, hOutput;
};

// processStage(x, 1, c) on both channels a sample at a time, for an owner whose stages follow
// one another within a sample: the stage's state in registers from construction to store().
// With P = orucLaneTwin and Tube = orucTubeTwin, two stages on channel 0 each instead.
template <typename T, int n, typename P = orucLanePair<T>, typename Tube = orucTube3<T, n>>
struct orucTubeStagePair {
    using Lane = typename P::Lane;

    explicit orucTubeStagePair(Tube& t)
        : t(t), f(t, t.cathodeLowPass2x, t.cathodeHighPass2x, t.biasShiftLowPass2x), nyquist(P::load(t.nyquistLowPass)),
          decimation(P::load(t.decimationLowPass)), previous(P::make(t.oversampleState[0], t.oversampleState[1])),
          bias(P::make(t.biasOffset[0], t.biasOffset[1])), operatingGrid(P::make(t.operatingGrid[0][0], t.operatingGrid[0][1]))
    {
    }
    __attribute__((always_inline)) Lane step(Lane in)
    {
        const Lane x = f.gridInput(t, in);
        // upsample: the mean with the previous input, then the input itself.
        const Lane mid = (previous + x) * T(0.5);
        previous = x;
        Lane half[2];
        half[0] = P::secondOrder(t.nyquistLowPass, nyquist, mid);
        half[1] = P::secondOrder(t.nyquistLowPass, nyquist, x);
        Lane out[2];
        #pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            Lane z;
            bias = f.template step<true>(t, t.feedbackGains[1], half[k], bias, operatingGrid, z);
            out[k] = -z;
        }
        // decimate
        const Lane q1 = P::secondOrder(t.decimationLowPass, decimation, out[0]);
        const Lane q2 = P::secondOrder(t.decimationLowPass, decimation, out[1]);
        return f.outputSide(t, (q1 + q2) * T(0.5));
    }
    // With `channels` 1 (orucLanePair) channel 1's state stays as it is.
    void store(int channels = P::kChannels)
    {
        f.storeTo(t, channels);
        orucStoreLanes<P>(t.nyquistLowPass, nyquist, channels);
        orucStoreLanes<P>(t.decimationLowPass, decimation, channels);
        for (int c = 0; c < channels; ++c) {
            t.oversampleState[c] = P::get(previous, c);
            t.biasOffset[c] = P::get(bias, c);
        }
    }

    Tube& t;
    orucTubePairFilters<T, n, P, Tube> f;
    typename P::History nyquist, decimation;
    Lane previous, bias;
    const Lane operatingGrid;
};

// processStageFolded(x, 1, c) on both channels a sample at a time, for an owner whose stage sits
// inside a feedback loop (see processStageFolded): each lane takes its channel's folded steps in
// their order, on the weights the stage's design gives (foldedStageWeights, taken once at
// construction; the design and operating point hold while the owner runs). Only where the
// stage reads row 0 alone (rowsAlike). Until the stage has captured its idle level a sample is
// the plain step(), as processStageFolded takes processStage there.
template <typename T, int n, typename P = orucLanePair<T>>
struct orucTubeFoldedStagePair : orucTubeStagePair<T, n, P> {
    using Base = orucTubeStagePair<T, n, P>;
    using Lane = typename P::Lane;
    using Base::bias;
    using Base::decimation;
    using Base::f;
    using Base::nyquist;
    using Base::previous;
    using Base::t;

    explicit orucTubeFoldedStagePair(orucTube3<T, n>& tube)
        : Base(tube), w(tube.foldedStageWeights(0)),
          offset(P::make(tube.foldedStageWeights(0).offset, tube.foldedStageWeights(1).offset))
    {
    }
    __attribute__((always_inline)) Lane foldedStep(Lane x)
    {
        if (!t.quiescentCaptured)
            return Base::step(x);
        // The input side as gain * x + rest, then the first half-sample's coordinate.
        Lane rest{}, prePast{}, shelfPast{}, millerPast{};
        if (!t.passCharacterPre) {
            prePast = P::secondOrderPast(t.characterPre, f.hPre);
            rest = prePast;
        }
        if (!t.passCathodeShelf) {
            shelfPast = P::firstOrderPast(t.cathodeShelf, f.hShelf);
            rest = t.cathodeShelf.m_c0 * rest + shelfPast;
        }
        if (!t.passMillerLowPass) {
            millerPast = P::firstOrderPast(t.millerLowPassB, f.hMiller);
            rest = t.millerLowPassB.m_c0 * rest + millerPast;
        }
        const T invStep = w.invStep;
        const Lane upPast = P::secondOrderPast(t.nyquistLowPass, nyquist);
        const Lane firstRest = ((w.halfGain * (previous + rest) + upPast) + offset) - bias;
        const Lane t0 = w.firstGain * x + firstRest * invStep;

        const Lane a = t.passCharacterPre ? x : P::finishSecondOrder(t.characterPre, f.hPre, x, prePast);
        const Lane b = t.passCathodeShelf ? a : P::finishFirstOrder(t.cathodeShelf, f.hShelf, a, shelfPast);
        const Lane g = t.passMillerLowPass ? b : P::finishFirstOrder(t.millerLowPassB, f.hMiller, b, millerPast);
        const Lane mid = (previous + g) * T(0.5);
        previous = g;
        const Lane half0 = P::finishSecondOrder(t.nyquistLowPass, nyquist, mid, upPast);
        const Lane half1 = P::secondOrder(t.nyquistLowPass, nyquist, g);

        const typename orucTube3<T, n>::FeedbackGains& gains = t.feedbackGains[1];
        const Lane level = P::all(t.quiescentOutput);
        Lane value0, conduction0, tangent0;
        read(t0, half0, value0, conduction0, tangent0);
        const Lane lowPast = P::firstOrderPast(f.low, f.hLow), highPast = P::firstOrderPast(f.high, f.hHigh);
        const Lane shiftPast = P::firstOrderPast(f.shift, f.hShift);
        const Lane partial =
            ((f.high.m_c0 * (lowPast - f.low.m_c0 * level) + highPast) - (shiftPast - gains.shift * tangent0)) -
            gains.total * conduction0;
        const Lane z0 = feedback(value0 - conduction0, tangent0, level, lowPast, highPast, shiftPast);
        const Lane t1 = w.biasGain * value0 + ((offset + half1) - partial) * invStep;

        Lane value1, conduction1, tangent1;
        read(t1, half1, value1, conduction1, tangent1);
        {
            const Lane low1 = P::firstOrderPast(f.low, f.hLow), high1 = P::firstOrderPast(f.high, f.hHigh);
            const Lane shift1 = P::firstOrderPast(f.shift, f.hShift);
            const Lane rest1 = (f.high.m_c0 * (low1 - f.low.m_c0 * level) + high1) - (shift1 - gains.shift * tangent1);
            bias = gains.total * value1 + (rest1 - gains.total * conduction1);
            feedback(value1 - conduction1, tangent1, level, low1, high1, shift1);
        }

        // Decimation and output side as h * (second half-sample) + the rest.
        const Lane z1 = (value1 - conduction1) - level;
        const Lane q1 = P::secondOrder(t.decimationLowPass, decimation, -z0);
        const Lane decimatePast = P::secondOrderPast(t.decimationLowPass, decimation);
        const Lane postPast = t.passCharacterPost ? Lane{} : P::secondOrderPast(t.characterPost, f.hPost);
        const Lane topPast = P::secondOrderPast(t.outputLowPass, f.hOutput);
        const Lane couplingPast = P::firstOrderPast(t.couplingFilter, f.hCoupling);
        const Lane q2 = P::finishSecondOrder(t.decimationLowPass, decimation, -z1, decimatePast);
        const Lane o = P::finishFirstOrder(t.couplingFilter, f.hCoupling, (q1 + q2) * T(0.5), couplingPast);
        const Lane p = t.passCharacterPost ? o : P::finishSecondOrder(t.characterPost, f.hPost, o, postPast);
        P::finishSecondOrder(t.outputLowPass, f.hOutput, p, topPast);
        const T h = w.outputGain;
        const Lane outputRest =
            w.topGain * (w.postGain * (w.couplingGain * ((q1 + decimatePast) * T(0.5)) + couplingPast) + postPast) +
            topPast;
        return (-h) * value1 + (outputRest + h * (conduction1 + level));
    }

private:
    // readRowAt of row 0 at table coordinate `at` for half-sample g.
    __attribute__((always_inline)) void read(Lane at, Lane g, Lane& value, Lane& conduction, Lane& tangent) const
    {
        const Lane over = g - t.clipGrid[0];
        value = P::lookupAt(t.table, at, 0);
        conduction = (over > Lane{} ? over : Lane{}) * t.gridConductionRatio;
        tangent = t.tangentSlope[0] * at + t.tangentOffset[0];
    }
    // The feedback filters' steps of stepFeedbackFrom on the table output y (its idle level
    // removed) and its tangent line; returns the output less the idle level.
    __attribute__((always_inline)) Lane feedback(Lane y, Lane tangent, Lane level, Lane lowPast, Lane highPast,
                                                 Lane shiftPast)
    {
        const Lane z = y - level;
        P::finishFirstOrder(f.shift, f.hShift, (y - tangent) * t.invReferenceGain, shiftPast);
        P::finishFirstOrder(f.high, f.hHigh, P::finishFirstOrder(f.low, f.hLow, z, lowPast), highPast);
        return z;
    }

    const typename orucTube3<T, n>::FoldedStageWeights w;  // channel 0's; all but the offset hold for both
    const Lane offset;                                       // each channel's
};

// A pair stage's step over `count` samples of a (channel 0) and b (channel 1) in place.
template <typename Stage, typename T>
__attribute__((always_inline)) inline void orucRunPairBlock(Stage&& stage, T* a, T* b, int count)
{
    using P = orucLanePair<T>;
    for (int i = 0; i < count; ++i) {
        const typename P::Lane y = stage.step(P::make(a[i], b[i]));
        a[i] = y[0];
        b[i] = y[1];
    }
    stage.store();
}

// processStage(x, 1, c) over `count` samples of a (channel 0) and b (channel 1) in place.
template <typename T, int n, typename P = orucLanePair<T>>
__attribute__((always_inline)) inline void orucTubeStagePairBlock(orucTube3<T, n>& t, T* a, T* b, int count)
{
    orucRunPairBlock(orucTubeStagePair<T, n, P>(t), a, b, count);
}
// processPushPull(xA, xB, w, c) of a push-pull stage (kind 2, applies()) on both channels a
// sample at a time, with the supply weight w[c] of each channel: step(xA, xB, w) as
// processLongTailPair takes it, step(xA, w) with the second input +0 as pairOnFirstInput takes
// it while that input's path is at rest on both channels (appliesOnFirstInput(); it stays there
// while the input is +0). The full path gives what pairOnFirstInput gives whenever the second
// input is at rest, so step(xA, xB, w) needs no such test.
template <typename T, int n, typename P = orucLanePair<T>>
struct orucPushPullPair {
    using Lane = typename P::Lane;

    static bool applies(const orucTube3<T, n>& t) { return t.stageSchematic == 2; }
    static bool appliesOnFirstInput(const orucTube3<T, n>& t)
    {
        return applies(t) && t.secondInputAtRest(T(0), 0) && t.secondInputAtRest(T(0), 1);
    }
    explicit orucPushPullPair(orucTube3<T, n>& t)
        : t(t), f(t, t.cathodeLowPass, t.cathodeHighPass, t.biasShiftLowPass), hPreB(P::load(t.characterPreB)),
          nyquist(P::load(t.nyquistLowPass)), nyquistB(P::load(t.nyquistLowPassB)),
          decimation(P::load(t.decimationLowPass)), previous(P::make(t.oversampleState[2], t.oversampleState[3])),
          previousB(P::make(t.oversampleState[4], t.oversampleState[5]))
    {
        for (int c = 0; c < 2; ++c) {
            rest[0][c] = t.table.lookup(t.operatingGrid[0][c] + T(0), 0);
            rest[1][c] = t.rowsAlike ? T(0) : t.table.lookup(t.operatingGrid[1][c] + T(0), 1);
        }
        for (int row = 0; row < 2; ++row) grid[row] = P::make(t.operatingGrid[row][0], t.operatingGrid[row][1]);
    }
    __attribute__((always_inline)) Lane step(Lane xA, const T w[2])
    {
        Lane g[2];
        upsample(t.passCharacterPre ? xA : P::secondOrder(t.characterPre, f.hPre, xA), previous, t.nyquistLowPass,
                 nyquist, g);
        const Lane weight = P::make(w[0], w[1]), rest0 = P::make(rest[0][0], rest[0][1]);
        Lane s[2];
        #pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const Lane row0 = readings(g[k], 0) - rest0;
            s[k] = t.rowsAlike ? row0
                               : row0 * weight + (readings(g[k], 1) - P::make(rest[1][0], rest[1][1])) * (P::all(T(1)) - weight);
        }
        return finish(s[0], s[1]);
    }
    __attribute__((always_inline)) Lane step(Lane xA, Lane xB, const T w[2]) { return step(xA, xB, P::make(w[0], w[1])); }
    // The same with each channel's weight in its lane (as P::make gives them): the weight stays
    // in a register, for an owner whose weight comes out of a lane computation.
    __attribute__((always_inline)) Lane step(Lane xA, Lane xB, Lane weight)
    {
        Lane gA[2], gB[2];
        upsample(t.passCharacterPre ? xA : P::secondOrder(t.characterPre, f.hPre, xA), previous, t.nyquistLowPass,
                 nyquist, gA);
        upsample(t.passCharacterPre ? xB : P::secondOrder(t.characterPreB, hPreB, xB), previousB, t.nyquistLowPassB,
                 nyquistB, gB);
        Lane s[2];
        #pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const Lane row0 = readings(gA[k], 0) - readings(gB[k], 0);
            if (t.rowsAlike) {
                s[k] = row0;
                continue;
            }
            const Lane row1 = readings(gA[k], 1) - readings(gB[k], 1);
            s[k] = row0 * weight + row1 * (P::all(T(1)) - weight);
        }
        return finish(s[0], s[1]);
    }
    // With `channels` 1 channel 1's state stays as it is.
    void store(int channels = 2)
    {
        f.storeTo(t, channels);
        P::store(t.characterPreB, hPreB, channels);
        P::store(t.nyquistLowPass, nyquist, channels);
        P::store(t.nyquistLowPassB, nyquistB, channels);
        P::store(t.decimationLowPass, decimation, channels);
        for (int c = 0; c < channels; ++c) {
            t.oversampleState[2 + c] = previous[c];
            t.oversampleState[4 + c] = previousB[c];
        }
    }

    orucTube3<T, n>& t;
    orucTubePairFilters<T, n, P> f;
    typename P::History hPreB, nyquist, nyquistB, decimation;
    Lane previous, previousB;
    T rest[2][2];  // [row][channel] each row's reading at the operating point
    Lane grid[2];  // [row] each channel's operating point

private:
    // Two half-samples from one: the mean with the previous input, then the input itself.
    __attribute__((always_inline)) static void upsample(Lane x, Lane& last, const orucGenfilter<T, n>& smoothing,
                                                        typename P::History& h, Lane half[2])
    {
        const Lane mid = (last + x) * T(0.5);
        last = x;
        half[0] = P::secondOrder(smoothing, h, mid);
        half[1] = P::secondOrder(smoothing, h, x);
    }
    // Row `row` at half-sample g of each channel, as that channel takes it.
    __attribute__((always_inline)) Lane readings(Lane g, int row) const
    {
        return P::lookup(t.table, grid[row] + g, row);
    }
    // decimate, then removeIdle: the first value after a recompute fixes the idle level for both
    // channels, the left one's, as when the channels run one after the other; then the inverted
    // output side.
    __attribute__((always_inline)) Lane finish(Lane s0, Lane s1)
    {
        const Lane q1 = P::secondOrder(t.decimationLowPass, decimation, s0);
        const Lane q2 = P::secondOrder(t.decimationLowPass, decimation, s1);
        return f.invertedOutput(t, (q1 + q2) * T(0.5));
    }
};

// processPushPullFolded(xA, w, c) on both channels a sample at a time, where foldsPushPull holds
// on both (folds(): once the idle level is captured it keeps holding while the second input stays
// at rest): each lane takes its channel's folded steps in their order, on the weights the stage's
// design gives (foldedPushPullWeights, taken once at construction). Anywhere else the owner takes
// orucPushPullPair's step(xA, w); so does the first sample after a recompute on both lanes (on
// channel 0 as processPushPullFolded; channel 1 alone would fold it).
template <typename T, int n, typename P = orucLanePair<T>>
struct orucPushPullFoldedPair : orucPushPullPair<T, n, P> {
    using Base = orucPushPullPair<T, n, P>;
    using Lane = typename P::Lane;
    using Weights = typename orucTube3<T, n>::FoldedPushPullWeights;
    using Base::decimation;
    using Base::f;
    using Base::nyquist;
    using Base::previous;
    using Base::t;

    explicit orucPushPullFoldedPair(orucTube3<T, n>& tube)
        : Base(tube),
          foldsOnBoth(tube.stageSchematic == 2 && tube.rowsAlike && tube.secondInputAtRest(T(0), 0) &&
                      tube.secondInputAtRest(T(0), 1)),
          blendsOnBoth(tube.stageSchematic == 2 && !tube.rowsAlike && tube.secondInputAtRest(T(0), 0) &&
                       tube.secondInputAtRest(T(0), 1)),
          w(tube.foldedPushPullWeights(0)), second(tube.foldedPushPullWeights(1)),
          offset(P::make(w.offset, second.offset)), idle(P::make(w.idle, second.idle)),
          offsetBelow(P::make(tube.operatingGrid[1][0] - tube.table.m_xmin, tube.operatingGrid[1][1] - tube.table.m_xmin)),
          idleBelow(P::make(this->rest[1][0], this->rest[1][1]))
    {
    }
    bool folds() const { return foldsOnBoth && t.quiescentCaptured; }
    __attribute__((always_inline)) Lane foldedStep(Lane xA) { return fold<false>(xA, Lane{}); }
    // Where the rows differ (foldsBlended(): the pair's second input at rest on both channels,
    // the idle level captured), step(xA, w) with each channel's supply weight in its lane of
    // `weight`, folded as foldedStep folds row 0: each row's coordinates by one multiply-add
    // from xA (the rows' operating points apart), the output by two from the blends of the
    // readings, so the road from xA to the output waits on the look-ups and two blends alone.
    // Every filter moves on step by step on the blended readings as in step(xA, w); only the
    // rounding of the coordinates and the output differs, in the last bits.
    bool foldsBlended() const { return blendsOnBoth && t.quiescentCaptured; }
    __attribute__((always_inline)) Lane foldedBlendStep(Lane xA, Lane weight) { return fold<true>(xA, weight); }

private:
    // foldedStep, or with `blended` foldedBlendStep: the same sums, row 1's beside row 0's.
    template <bool blended>
    __attribute__((always_inline)) Lane fold(Lane xA, Lane weight)
    {
        Lane rest{};
        if (!t.passCharacterPre)
            rest = P::secondOrderPast(t.characterPre, f.hPre);
        const Lane prePast = rest;
        const orucGenfilter<T, n>& up = t.nyquistLowPass;
        const Lane last = previous;
        const Lane firstPast = P::secondOrderPast(up, nyquist);
        const Lane secondRest =
            ((w.halfB1 * last + up.m_B2 * nyquist.x1) - up.m_A2 * nyquist.y1) - up.m_A1 * (w.halfB0 * last + firstPast);
        const T invStep = w.invStep;
        const Lane firstBase = w.halfB0 * (last + rest) + firstPast, secondBase = w.secondGain * rest + secondRest;
        const Lane t0 = w.firstGain * xA + (firstBase + offset) * invStep;
        const Lane t1 = w.secondCoordinateGain * xA + (secondBase + offset) * invStep;

        const orucGenfilter<T, n>& down = t.decimationLowPass;
        const Lane downPast = P::secondOrderPast(down, decimation);
        const Lane d = ((T(1) - down.m_A1) * downPast + down.m_B2 * decimation.x1) - down.m_A2 * decimation.y1;
        const Lane postPast = t.passCharacterPost ? Lane{} : P::secondOrderPast(t.characterPost, f.hPost);
        const Lane topPast = P::secondOrderPast(t.outputLowPass, f.hOutput);
        const Lane couplingPast = P::firstOrderPast(t.couplingFilter, f.hCoupling);
        const Lane outputRest =
            w.topGain * (w.postGain * (w.couplingGain * -t.quiescentOutput + couplingPast) + postPast) + topPast;
        // Blended, the idle reading is each row's at its operating point, blended as the readings.
        const Lane other = P::all(T(1)) - weight;
        Lane level = idle;
        if constexpr (blended) level = idle * weight + idleBelow * other;
        const Lane k = w.half * (w.idleWeight * level - d) - outputRest;

        const Lane a = t.passCharacterPre ? xA : P::finishSecondOrder(t.characterPre, f.hPre, xA, prePast);
        previous = a;
        P::finishSecondOrder(up, nyquist, (last + a) * T(0.5), firstPast);
        P::secondOrder(up, nyquist, a);
        Lane v0 = P::lookupAt(t.table, t0, 0), v1 = P::lookupAt(t.table, t1, 0);
        Lane s0 = v0 - idle, s1 = v1 - idle;
        if constexpr (blended) {
            const Lane below0 = P::lookupAt(t.table, w.firstGain * xA + (firstBase + offsetBelow) * invStep, 1);
            const Lane below1 = P::lookupAt(t.table, w.secondCoordinateGain * xA + (secondBase + offsetBelow) * invStep, 1);
            // The filters take the readings less their idle levels as step(xA, w) blends them.
            s0 = s0 * weight + (below0 - idleBelow) * other;
            s1 = s1 * weight + (below1 - idleBelow) * other;
            v0 = v0 * weight + below0 * other;
            v1 = v1 * weight + below1 * other;
        }
        const Lane q1 = P::finishSecondOrder(down, decimation, s0, downPast);
        const Lane q2 = P::secondOrder(down, decimation, s1);
        const Lane o = P::finishFirstOrder(t.couplingFilter, f.hCoupling, (q1 + q2) * T(0.5) - t.quiescentOutput,
                                           couplingPast);
        const Lane p = t.passCharacterPost ? o : P::finishSecondOrder(t.characterPost, f.hPost, o, postPast);
        P::finishSecondOrder(t.outputLowPass, f.hOutput, p, topPast);
        return (-w.h1) * v1 + ((-w.h0) * v0 + k);
    }

    const bool foldsOnBoth;   // foldsPushPull on both channels but for the idle capture
    const bool blendsOnBoth;  // the same with rows that differ: foldsBlended but for the idle capture
    const Weights w, second;  // channel 0's (all but the offset and the idle reading hold for both), channel 1's
    const Lane offset, idle;  // each channel's
    // Row 1's: each channel's operating point less the table's start, and its reading there.
    const Lane offsetBelow, idleBelow;
};

// processFirstStage(x, 1, c) on both channels a sample at a time, for an owner whose stages
// follow one another within a sample: the stage's state in registers from construction to
// store().
template <typename T, int n, typename P = orucLanePair<T>>
struct orucTubeFirstStagePair {
    using Lane = typename P::Lane;

    explicit orucTubeFirstStagePair(orucTube3<T, n>& t)
        : t(t), f(t, t.cathodeLowPass, t.cathodeHighPass, t.biasShiftLowPass),
          bias(P::make(t.biasOffset[0], t.biasOffset[1])), operatingGrid(P::make(t.operatingGrid[0][0], t.operatingGrid[0][1]))
    {
    }
    __attribute__((always_inline)) Lane step(Lane in)
    {
        const Lane g = f.gridInput(t, P::flush(in));
        Lane y;
        bias = f.template step<false>(t, t.feedbackGains[0], g, bias, operatingGrid, y);
        // The bias offset acts from the next sample on.
        return f.invertedOutput(t, y);
    }
    // With `channels` 1 channel 1's state stays as it is.
    void store(int channels = 2)
    {
        f.storeTo(t, channels);
        for (int c = 0; c < channels; ++c) t.biasOffset[c] = orucLaneOf(bias, c);
    }

    orucTube3<T, n>& t;
    orucTubePairFilters<T, n, P> f;
    Lane bias;
    const Lane operatingGrid;
};

// processFirstStage(x, w[c], c) on both channels a sample at a time, each channel at its own
// supply weight: where neither channel reads row 1 (readsBothRows) the step is
// orucTubeFirstStagePair's; otherwise both rows are read on both lanes and each lane keeps the
// blend, or row 0 alone, as its channel's operation takes it. The stage's state stays in
// registers from construction to store().
template <typename T, int n, typename P = orucLanePair<T>>
struct orucTubeFirstStageSupplyPair {
    using Lane = typename P::Lane;
    using Bits = typename P::Bits;

    explicit orucTubeFirstStageSupplyPair(orucTube3<T, n>& t)
        : t(t), f(t, t.cathodeLowPass, t.cathodeHighPass, t.biasShiftLowPass),
          bias(P::make(t.biasOffset[0], t.biasOffset[1])),
          operatingGrid{P::make(t.operatingGrid[0][0], t.operatingGrid[0][1]),
                        P::make(t.operatingGrid[1][0], t.operatingGrid[1][1])}
    {
    }
    __attribute__((always_inline)) Lane step(Lane in, const T w[2]) { return step(in, P::make(w[0], w[1])); }
    // The same with each channel's weight in its lane (as P::make gives them): the weight stays
    // in a register, for an owner whose weight comes out of a lane computation.
    __attribute__((always_inline)) Lane step(Lane in, Lane weight)
    {
        const Lane g = f.gridInput(t, P::flush(in));
        Lane y;
        const bool blended = !t.rowsAlike && (weight[0] != T(1) || weight[1] != T(1));
        if (blended)
            bias = blendedStep(g, weight, y);
        else
            bias = f.template step<false>(t, t.feedbackGains[0], g, bias, operatingGrid[0], y);
        // The bias offset acts from the next sample on.
        return f.invertedOutput(t, y);
    }
    // With `channels` 1 channel 1's state stays as it is.
    void store(int channels = 2)
    {
        f.storeTo(t, channels);
        for (int c = 0; c < channels; ++c) t.biasOffset[c] = bias[c];
    }

    orucTube3<T, n>& t;
    orucTubePairFilters<T, n, P> f;
    Lane bias;
    const Lane operatingGrid[2];

private:
    // readGrid on both rows and stepFeedback, blended on the lanes whose weight is not 1 and
    // row 0 alone on the others: returns the next bias offset, the table output in `out`.
    __attribute__((always_inline)) Lane blendedStep(Lane g, Lane weight, Lane& out)
    {
        Lane value[2], conduction[2], tangent[2];
        #pragma GCC unroll 2
        for (int row = 0; row < 2; ++row) {
            const Lane p = ((operatingGrid[row] + g - t.table.m_xmin) - bias) * t.table.m_invStep;
            const Lane over = g - t.clipGrid[row];
            value[row] = P::lookupAt(t.table, p, row);
            conduction[row] = (over > Lane{} ? over : Lane{}) * t.gridConductionRatio;
            tangent[row] = t.tangentSlope[row] * p + t.tangentOffset[row];
        }
        return blendRows(weight, value, conduction, tangent, out);
    }

protected:
    // stepFeedback from both rows' readings (value, conduction and tangent of each row): blended
    // on the lanes whose weight is not 1 and row 0 alone on the others. Returns the next bias
    // offset, the table output in `out`.
    __attribute__((always_inline)) Lane blendRows(Lane weight, const Lane value[2], const Lane conduction[2],
                                                  const Lane tangent[2], Lane& out)
    {
        const typename orucTube3<T, n>::FeedbackGains& gains = t.feedbackGains[0];
        const Bits blend = weight != P::all(T(1));
        const auto pick = [&](Lane yes, Lane no) __attribute__((always_inline)) {
            return (Lane)(((Bits)yes & blend) | ((Bits)no & ~blend));
        };
        const Lane lowPast = P::firstOrderPast(f.low, f.hLow), highPast = P::firstOrderPast(f.high, f.hHigh);
        const Lane shiftPast = P::firstOrderPast(f.shift, f.hShift);
        const Lane v = P::all(T(1)) - weight;
        const Lane y = pick((value[0] - conduction[0]) * weight + (value[1] - conduction[1]) * v, value[0] - conduction[0]);
        const Lane slope = pick(tangent[0] * weight + tangent[1] * v, tangent[0]);
        const Lane level = Lane{};
        const Lane rest = (f.high.m_c0 * (lowPast - f.low.m_c0 * level) + highPast) - (shiftPast - gains.shift * slope);
        const Lane gw = gains.total * weight, gv = gains.total * v;
        const Lane next = pick((gw * value[0] + gv * value[1]) + (rest - (gw * conduction[0] + gv * conduction[1])),
                               gains.total * value[0] + (rest - gains.total * conduction[0]));
        P::finishFirstOrder(f.shift, f.hShift, (y - slope) * t.invReferenceGain, shiftPast);
        P::finishFirstOrder(f.high, f.hHigh, P::finishFirstOrder(f.low, f.hLow, y, lowPast), highPast);
        out = y;
        return next;
    }
};

// orucTubeFirstStageSupplyPair's step for an owner whose stage sits inside a feedback loop, where
// what counts is how long the output waits on the input: each row's table coordinate and grid
// conduction are taken by one multiply-add from the input (the input side's histories and the
// fed-back bias folded into their rest), and the output by one from the table output (the
// output side's histories folded likewise), so the road from the input to the output waits on
// the look-ups and the blend alone. Every filter and the bias still move on step by step as in
// step(); only the rounding of the coordinates and the output differs, in the last bits. At full
// supply on both lanes (as a phase inverter takes it) row 0 is read alone. Until the stage has
// captured its idle level a sample is the plain step().
template <typename T, int n, typename P = orucLanePair<T>>
struct orucTubeFoldedFirstStagePair : orucTubeFirstStageSupplyPair<T, n, P> {
    using Base = orucTubeFirstStageSupplyPair<T, n, P>;
    using Lane = typename P::Lane;
    using Base::bias;
    using Base::f;
    using Base::operatingGrid;
    using Base::t;

    explicit orucTubeFoldedFirstStagePair(orucTube3<T, n>& tube)
        : Base(tube), inputGain(inputGainOf(tube)), coordinateGain(inputGain * tube.table.m_invStep),
          couplingGain(tube.couplingFilter.m_c0), postGain(tube.passCharacterPost ? T(1) : tube.characterPost.m_B0),
          topGain(tube.outputLowPass.m_B0), outputGain((topGain * postGain) * couplingGain),
          start{operatingGrid[0] - tube.table.m_xmin, operatingGrid[1] - tube.table.m_xmin}
    {
    }
    __attribute__((always_inline)) Lane foldedStep(Lane in, Lane weight)
    {
        if (!t.quiescentCaptured)
            return Base::step(in, weight);
        const Lane x = P::flush(in);
        // The input side as inputGain * x + rest.
        Lane rest{}, prePast{}, shelfPast{}, millerPast{};
        if (!t.passCharacterPre) {
            prePast = P::secondOrderPast(t.characterPre, f.hPre);
            rest = prePast;
        }
        if (!t.passCathodeShelf) {
            shelfPast = P::firstOrderPast(t.cathodeShelf, f.hShelf);
            rest = t.cathodeShelf.m_c0 * rest + shelfPast;
        }
        if (!t.passMillerLowPass) {
            millerPast = P::firstOrderPast(t.millerLowPassB, f.hMiller);
            rest = t.millerLowPassB.m_c0 * rest + millerPast;
        }
        const bool blended = !t.rowsAlike && (weight[0] != T(1) || weight[1] != T(1));
        Lane value[2], conduction[2], tangent[2];
        #pragma GCC unroll 2
        for (int row = 0; row < 2; ++row) {
            if (row == 1 && !blended) {
                // Row 0 alone: blendRows keeps it on every lane whose weight is 1.
                value[1] = value[0];
                conduction[1] = conduction[0];
                tangent[1] = tangent[0];
                break;
            }
            const Lane at = coordinateGain * x + ((start[row] + rest) - bias) * t.table.m_invStep;
            const Lane over = inputGain * x + (rest - t.clipGrid[row]);
            value[row] = P::lookupAt(t.table, at, row);
            conduction[row] = (over > Lane{} ? over : Lane{}) * t.gridConductionRatio;
            tangent[row] = t.tangentSlope[row] * at + t.tangentOffset[row];
        }
        const Lane a = t.passCharacterPre ? x : P::finishSecondOrder(t.characterPre, f.hPre, x, prePast);
        const Lane b = t.passCathodeShelf ? a : P::finishFirstOrder(t.cathodeShelf, f.hShelf, a, shelfPast);
        if (!t.passMillerLowPass) P::finishFirstOrder(t.millerLowPassB, f.hMiller, b, millerPast);
        Lane y;
        // The bias offset acts from the next sample on.
        bias = Base::blendRows(blended ? weight : P::all(T(1)), value, conduction, tangent, y);
        // The inverted output side as -(outputGain * y + rest).
        const Lane couplingPast = P::firstOrderPast(t.couplingFilter, f.hCoupling);
        const Lane postPast = t.passCharacterPost ? Lane{} : P::secondOrderPast(t.characterPost, f.hPost);
        const Lane topPast = P::secondOrderPast(t.outputLowPass, f.hOutput);
        const Lane o = P::finishFirstOrder(t.couplingFilter, f.hCoupling, y - t.quiescentOutput, couplingPast);
        const Lane p = t.passCharacterPost ? o : P::finishSecondOrder(t.characterPost, f.hPost, o, postPast);
        P::finishSecondOrder(t.outputLowPass, f.hOutput, p, topPast);
        const Lane outputRest = topGain * (postGain * (couplingGain * -t.quiescentOutput + couplingPast) + postPast) + topPast;
        return (-outputGain) * y - outputRest;
    }

private:
    // The input side's gain on its input: the product of its acting filters' own gains.
    static T inputGainOf(const orucTube3<T, n>& tube)
    {
        T gain = tube.passCharacterPre ? T(1) : tube.characterPre.m_B0;
        if (!tube.passCathodeShelf) gain = tube.cathodeShelf.m_c0 * gain;
        if (!tube.passMillerLowPass) gain = tube.millerLowPassB.m_c0 * gain;
        return gain;
    }

    const T inputGain, coordinateGain;          // the grid signal and the coordinates per unit of input
    const T couplingGain, postGain, topGain;    // the output side's filters' own gains
    const T outputGain;                         // their product
    const Lane start[2];                        // [row] each channel's operating point less the table's start
};

// processFirstStage(x, 1, c) over `count` samples of a (channel 0) and b (channel 1) in place.
template <typename T, int n, typename P = orucLanePair<T>>
__attribute__((always_inline)) inline void orucTubeFirstStagePairBlock(orucTube3<T, n>& t, T* a, T* b, int count)
{
    orucRunPairBlock(orucTubeFirstStagePair<T, n, P>(t), a, b, count);
}

// One channel on the pair road's steps, a value where the pair has a register: channel 0's
// values, with its steps in their order (those of orucLaneFilterSteps and the stage's own). It
// keeps a stage's state in locals over a block of one channel, where the per-channel operation
// reads and writes it in the stage; only channel 0's slots go back (channel 1's state stays).
template <typename T, bool flushes = true>
struct orucLaneMono : orucLaneFilterSteps<orucLaneMono<T, flushes>, T> {
    using Lane = T;
    using History = typename orucLaneFilterSteps<orucLaneMono<T, flushes>, T>::History;
    static constexpr int kChannels = 1;

    // Channel 0's value (the second one is channel 1's, which the road leaves).
    static T make(T left, T) { return left; }
    static T all(T v) { return v; }
    static T get(T v, int) { return v; }
    static T flush(T y) { return oruFlushDenormalIf<flushes>(y); }
    template <int n>
    static History load(const orucGenfilter<T, n>& f)
    {
        const orucFilterHistory<T>& h = f.m_history[0];
        return {h.x1, h.x2, h.y1, h.y2};
    }
    template <int n>
    static void store(orucGenfilter<T, n>& f, const History& h, int = 1)
    {
        orucFilterHistory<T>& to = f.m_history[0];
        to.x1 = h.x1;
        to.x2 = h.x2;
        to.y1 = h.y1;
        to.y2 = h.y2;
    }
    template <int N, int K, int n>
    __attribute__((always_inline)) static T lookupAt(const orucAutoLut<N, K, T, n>& table, T at, int row)
    {
        return table.lookupAt(at, row);
    }
};

// processFirstStage(input(x), 1, 0) over `count` samples of channel 0 in place, rounded to the
// samples' type T as T(processFirstStage(input(x), 1, 0)) gives it, the stage (of precision S)
// on orucLaneMono: the same values, its state in locals over the block.
template <bool flushes, typename S, int n, typename T, typename Input>
__attribute__((always_inline)) inline void orucTubeFirstStageMonoBlock(orucTube3<S, n>& t, T* x, int count, Input&& input)
{
    using P = orucLaneMono<S, flushes>;
    orucTubeFirstStagePair<S, n, P> stage(t);
    T* __restrict s = x;
    for (int i = 0; i < count; ++i) s[i] = T(stage.step(input(s[i])));
    stage.store(1);
}

// A double-precision first stage in an engine of either precision: x = input(sample, c) goes to
// processFirstStage(x, 1, c) on both channels (a on 0, b on 1) and the output is rounded to T,
// as T(processFirstStage(input(v, c), 1, c)) per channel gives it. A float block goes through
// in stretches of a small double buffer.
template <typename P = orucLanePair<double>, typename T, typename Input>
__attribute__((always_inline)) inline void orucDoubleFirstStagePairBlock(orucTube3<double, 1>& t, T* a, T* b, int count,
                                                                         Input&& input)
{
    constexpr int kStretch = 64;
    double left[kStretch], right[kStretch];
    for (int start = 0; start < count; start += kStretch) {
        const int m = count - start < kStretch ? count - start : kStretch;
        for (int i = 0; i < m; ++i) {
            left[i] = input(a[start + i], 0);
            right[i] = input(b[start + i], 1);
        }
        orucTubeFirstStagePairBlock<double, 1, P>(t, left, right, m);
        for (int i = 0; i < m; ++i) {
            a[start + i] = T(left[i]);
            b[start + i] = T(right[i]);
        }
    }
}

// Two different stages side by side, channel 0 of each: stage a in the left lane, stage b in the
// right. orucLaneTwin is the lane policy and orucTubeTwin the view of the two stages that the
// pair road reads in place of one stage (every value a lane of a's and b's); each lane takes the
// same steps with the same roundings as its stage's own processStage(x, 1, 0), so two stages
// that do not wait on each other within a sample run in one instruction stream. The view needs
// both stages past their idle capture and alike in which of their shaping filters pass
// (orucTubeTwin::applies). The view's Layout (orucLaneTwin, or orucLaneQuad for both channels of
// each) places each stage's values and its channels' slots in the lanes.
template <typename T, int n, typename Layout>
struct orucTubeTwin;

// A view's lane histories back to its stages' channel 0 slots: lane k to stage k's filter.
template <int stages, typename Filter, typename History>
__attribute__((always_inline)) inline void orucStoreStageHistories(const Filter& f, const History& h)
{
    for (int k = 0; k < stages; ++k) {
        auto& to = f.source[k]->m_history[0];
        to.x1 = h.x1[k];
        to.x2 = h.x2[k];
        to.y1 = h.y1[k];
        to.y2 = h.y2[k];
    }
}


template <typename T, bool flushes = true>
struct orucLaneTwin : orucLanePair<T, flushes> {
    using Base = orucLanePair<T, flushes>;
    using Lane = typename Base::Lane;
    using History = typename Base::History;
    static constexpr int kChannels = 1;  // the one channel of the view, whose values are lanes

    static Lane make(T left, T right) { return Base::make(left, right); }
    static Lane make(Lane left, Lane) { return left; }
    static Lane all(T v) { return Base::all(v); }
    static Lane all(Lane v) { return v; }
    static Lane get(Lane v, int) { return v; }
    // The view's layout (orucTubeTwin): a value of each stage, and the channel 0 slots of each.
    static Lane stages(T a, T b) { return Base::make(a, b); }
    static Lane channels(const T a[2], const T b[2]) { return Base::make(a[0], b[0]); }
    static void storeChannels(Lane v, T a[2], T b[2])
    {
        a[0] = v[0];
        b[0] = v[1];
    }

    template <typename Filter>
    static History load(const Filter& f)
    {
        const auto& a = f.source[0]->m_history[0];
        const auto& b = f.source[1]->m_history[0];
        return {Base::make(a.x1, b.x1), Base::make(a.x2, b.x2), Base::make(a.y1, b.y1), Base::make(a.y2, b.y2)};
    }
    template <typename Filter>
    static void store(const Filter& f, const History& h)
    {
        orucStoreStageHistories<2>(f, h);
    }
    // Each lane in its own stage's table, both from one vector step where both coordinates
    // lie inside (the pair's look-up with two rows): the same values as each table's lookupAt.
    template <typename Table>
    __attribute__((always_inline)) static Lane lookupAt(const Table& table, Lane p, int row)
    {
        const auto& a = *table.source[0];
        const auto& b = *table.source[1];
        return Base::lookupRows(a, a.m_rowData[row], b.m_rowData[row], p, [&](Lane q) __attribute__((always_inline)) {
            return Base::make(a.lookupAt(q[0], row), b.lookupAt(q[1], row));
        });
    }
};

// How many stages a view's layout places side by side: two, unless the layout names its kStages.
template <typename Layout>
inline constexpr int orucTwinStageCount = [] {
    if constexpr (requires { Layout::kStages; }) return int(Layout::kStages);
    else return 2;
}();

template <typename T, int n, typename Layout = orucLaneTwin<T>>
struct orucTubeTwin {
    using P = Layout;
    using Lane = typename P::Lane;
    using Stage = orucTube3<T, n>;
    static constexpr int kStages = orucTwinStageCount<Layout>;

    // A filter's coefficients as lanes, with the filters its histories go to and come from.
    struct Filter {
        Filter() = default;
        template <typename... F>
        explicit Filter(F&... f)
            : m_B0(P::stages(f.m_B0...)), m_B1(P::stages(f.m_B1...)), m_B2(P::stages(f.m_B2...)),
              m_A1(P::stages(f.m_A1...)), m_A2(P::stages(f.m_A2...)), m_c0(P::stages(f.m_c0...)),
              m_c1(P::stages(f.m_c1...)), m_p(P::stages(f.m_p...)), source{&f...}
        {
        }
        Lane m_B0, m_B1, m_B2, m_A1, m_A2, m_c0, m_c1, m_p;
        orucGenfilter<T, n>* source[kStages];
    };
    struct Table {
        Lane m_xmin, m_invStep;
        const typename Stage::Table* source[kStages];
    };
    struct FeedbackGains {
        Lane shift, total;
    };

    // Both stages past their idle capture, with the same shaping filters passing.
    static bool applies(const Stage& a, const Stage& b)
    {
        return a.quiescentCaptured && b.quiescentCaptured && a.passCharacterPre == b.passCharacterPre &&
               a.passCathodeShelf == b.passCathodeShelf && a.passMillerLowPass == b.passMillerLowPass &&
               a.passCharacterPost == b.passCharacterPost;
    }

    // The stages in the layout's order (a, b, and on for a layout of more).
    template <typename... S>
        requires(sizeof...(S) == kStages)
    explicit orucTubeTwin(S&... s)
        : stages{&s...}, characterPre(s.characterPre...), cathodeShelf(s.cathodeShelf...),
          millerLowPassB(s.millerLowPassB...), couplingFilter(s.couplingFilter...), characterPost(s.characterPost...),
          outputLowPass(s.outputLowPass...), nyquistLowPass(s.nyquistLowPass...),
          decimationLowPass(s.decimationLowPass...), cathodeLowPass2x(s.cathodeLowPass2x...),
          cathodeHighPass2x(s.cathodeHighPass2x...), biasShiftLowPass2x(s.biasShiftLowPass2x...),
          table{P::stages(s.table.m_xmin...), P::stages(s.table.m_invStep...), {&s.table...}},
          clipGrid{P::stages(s.clipGrid[0]...)}, gridConductionRatio(P::stages(s.gridConductionRatio...)),
          tangentSlope{P::stages(s.tangentSlope[0]...)}, tangentOffset{P::stages(s.tangentOffset[0]...)},
          invReferenceGain(P::stages(s.invReferenceGain...)), quiescentOutput(P::stages(s.quiescentOutput...)),
          oversampleState{P::channels(s.oversampleState...)}, biasOffset{P::channels(s.biasOffset...)},
          operatingGrid{{P::channels(s.operatingGrid[0]...)}}, passCharacterPre(stages[0]->passCharacterPre),
          passCathodeShelf(stages[0]->passCathodeShelf), passMillerLowPass(stages[0]->passMillerLowPass),
          passCharacterPost(stages[0]->passCharacterPost)
    {
        for (int k = 0; k < 2; ++k)
            feedbackGains[k] = {P::stages(s.feedbackGains[k].shift...), P::stages(s.feedbackGains[k].total...)};
    }
    // The lanes' oversampling inputs and bias offsets back to the stages (the pair road's
    // store() has written them to the view, and the histories to the stages).
    void storeBack() { storeBack(std::make_index_sequence<kStages>{}); }

    Stage* stages[kStages];
    Filter characterPre, cathodeShelf, millerLowPassB, couplingFilter, characterPost, outputLowPass, nyquistLowPass,
        decimationLowPass, cathodeLowPass2x, cathodeHighPass2x, biasShiftLowPass2x;
    Table table;
    Lane clipGrid[1], gridConductionRatio, tangentSlope[1], tangentOffset[1], invReferenceGain;
    FeedbackGains feedbackGains[2];
    uint8_t quiescentCaptured = 1;  // applies() holds
    Lane quiescentOutput;
    Lane oversampleState[2] = {}, biasOffset[2] = {};
    Lane operatingGrid[1][2] = {};
    bool passCharacterPre, passCathodeShelf, passMillerLowPass, passCharacterPost;

private:
    template <size_t... k>
    void storeBack(std::index_sequence<k...>)
    {
        P::storeChannels(oversampleState[0], stages[k]->oversampleState...);
        P::storeChannels(biasOffset[0], stages[k]->biasOffset...);
    }
};

// processStage(x, 1, 0) of stage a on the left lane and of stage b on the right, a sample at a
// time: twin.step(P::make(xa, xb)), then store(). orucTubeTwin::applies(a, b) must hold. With
// `flushes` false each lane takes processStage<false>(x, 1, 0).
template <typename T, int n, bool flushes = true>
struct orucTubeTwinStage {
    using P = orucLaneTwin<T, flushes>;
    using Lane = typename P::Lane;

    orucTubeTwinStage(orucTube3<T, n>& a, orucTube3<T, n>& b) : view(a, b), stage(view) {}
    __attribute__((always_inline)) Lane step(Lane x) { return stage.step(x); }
    void store()
    {
        stage.store();
        view.storeBack();
    }

    orucTubeTwin<T, n> view;
    orucTubeStagePair<T, n, P, orucTubeTwin<T, n>> stage;
};

// Where the four-lane layouts (orucLaneQuad, orucLaneQuadDouble) put two stages' values and
// their channels' slots: stage a's channels 0 and 1 in lanes 0 and 1, stage b's in lanes 2 and 3;
// T the precision, L its four-lane type, B the lanes' bit patterns, H the lanes' filter history.
template <typename T, typename L, typename B, typename H>
struct orucQuadPlacement {
    // Stage a's channels 0 and 1, then stage b's.
    __attribute__((always_inline)) static L make(T a0, T a1, T b0, T b1) { return L{a0, a1, b0, b1}; }
    __attribute__((always_inline)) static L stages(T a, T b) { return L{a, a, b, b}; }
    __attribute__((always_inline)) static L channels(const T a[2], const T b[2]) { return L{a[0], a[1], b[0], b[1]}; }
    __attribute__((always_inline)) static void storeChannels(L v, T a[2], T b[2])
    {
        a[0] = v[0];
        a[1] = v[1];
        b[0] = v[2];
        b[1] = v[3];
    }

    template <typename Filter>
    static H load(const Filter& f)
    {
        const auto* a = f.source[0]->m_history;
        const auto* b = f.source[1]->m_history;
        return {L{a[0].x1, a[1].x1, b[0].x1, b[1].x1}, L{a[0].x2, a[1].x2, b[0].x2, b[1].x2},
                L{a[0].y1, a[1].y1, b[0].y1, b[1].y1}, L{a[0].y2, a[1].y2, b[0].y2, b[1].y2}};
    }
    template <typename Filter>
    static void store(const Filter& f, const H& h)
    {
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 2; ++c) {
                auto& to = f.source[k]->m_history[c];
                to.x1 = h.x1[2 * k + c];
                to.x2 = h.x2[2 * k + c];
                to.y1 = h.y1[2 * k + c];
                to.y2 = h.y2[2 * k + c];
            }
    }
    // Each lane in its own stage's table: where all four coordinates lie inside, the indices and
    // fractions from one vector step and the segments' ends as four pairs of neighbours, the
    // operations of orucAutoLut::lookupAt in its order on each lane; anywhere else each lane
    // takes its table's own lookupAt.
    template <typename Table>
    __attribute__((always_inline)) static L lookupAt(const Table& table, L p, int row)
    {
        const auto& a = *table.source[0];
        const auto& b = *table.source[1];
        return lookupRowsAt(a, a.m_rowData[row], b.m_rowData[row], p, [&](L q) __attribute__((always_inline)) {
            return L{a.lookupAt(q[0], row), a.lookupAt(q[1], row), b.lookupAt(q[2], row), b.lookupAt(q[3], row)};
        });
    }
    // The same on two rows of N points each, of a table like `shape`: lanes 0 and 1 in `ea`, 2 and
    // 3 in `eb`; where a coordinate lies outside, `outside` gives every lane from the coordinates.
    template <int N, int K, int n, typename Outside>
    __attribute__((always_inline)) static L lookupRowsAt(const orucAutoLut<N, K, T, n>& shape, const T* ea, const T* eb,
                                                         L p, Outside&& outside)
    {
        using Table = orucAutoLut<N, K, T, n>;
        (void)shape;
        const B inside = (p >= L{}) & (p < L{} + T(N - 1));
        if (__builtin_expect((inside[0] & inside[1] & inside[2] & inside[3]) != 0, 1)) {
            B index;
            L frac;
            Table::segment(p, index, frac);
            typedef T Two __attribute__((vector_size(2 * sizeof(T))));
            Two v[4];
            std::memcpy(&v[0], ea + orucSegmentOffset(index[0]), sizeof(Two));
            std::memcpy(&v[1], ea + orucSegmentOffset(index[1]), sizeof(Two));
            std::memcpy(&v[2], eb + orucSegmentOffset(index[2]), sizeof(Two));
            std::memcpy(&v[3], eb + orucSegmentOffset(index[3]), sizeof(Two));
            const L first = __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3);   // e0 e0' e1 e1'
            const L second = __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3);  // e2 e2' e3 e3'
            const L below = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            const L above = __builtin_shufflevector(first, second, 1, 3, 5, 7);
            return ((L{} + T(1)) - frac) * below + frac * above;
        }
        return outside(p);
    }
    // The same with a row for each lane.
    template <int N, int K, int n, typename Outside>
    __attribute__((always_inline)) static L lookupRowsAt(const orucAutoLut<N, K, T, n>& shape, const T* const (&rows)[4],
                                                         L p, Outside&& outside)
    {
        using Table = orucAutoLut<N, K, T, n>;
        (void)shape;
        const B inside = (p >= L{}) & (p < L{} + T(N - 1));
        if (__builtin_expect((inside[0] & inside[1] & inside[2] & inside[3]) != 0, 1)) {
            B index;
            L frac;
            Table::segment(p, index, frac);
            typedef T Two __attribute__((vector_size(2 * sizeof(T))));
            Two v[4];
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) std::memcpy(&v[k], rows[k] + orucSegmentOffset(index[k]), sizeof(Two));
            const L first = __builtin_shufflevector(v[0], v[1], 0, 1, 2, 3);   // e0 e0' e1 e1'
            const L second = __builtin_shufflevector(v[2], v[3], 0, 1, 2, 3);  // e2 e2' e3 e3'
            const L below = __builtin_shufflevector(first, second, 0, 2, 4, 6);
            const L above = __builtin_shufflevector(first, second, 1, 3, 5, 7);
            return ((L{} + T(1)) - frac) * below + frac * above;
        }
        return outside(p);
    }
};

// Two different stages on both channels, in the four lanes of one single-precision register:
// stage a's channels 0 and 1 in lanes 0 and 1, stage b's in lanes 2 and 3 (the layout of
// orucTubeTwin<float, 0, orucLaneQuad>). Each lane takes the same steps with the same roundings
// as its stage's own processStage(x, 1, c), so a pair of stages that do not wait on each other
// within a sample runs on both channels in one instruction stream.
template <bool flushes = true>
struct orucLaneQuad : orucLanePair<float, flushes>,
                      orucQuadPlacement<float, orucFloatLanes, orucInt32Lanes, typename orucLanePair<float, flushes>::History> {
    using Base = orucLanePair<float, flushes>;
    using Placement = orucQuadPlacement<float, orucFloatLanes, orucInt32Lanes, typename Base::History>;
    using Lane = orucFloatLanes;
    using Bits = orucInt32Lanes;
    using History = typename Base::History;
    static constexpr int kChannels = 1;  // the one channel of the view, whose values are lanes

    static Lane make(Lane left, Lane) { return left; }
    using Placement::make;
    static Lane all(float v) { return Base::all(v); }
    static Lane all(Lane v) { return v; }
    static Lane get(Lane v, int) { return v; }
    // The placement's, in place of the pair's own.
    using Placement::load;
    using Placement::lookupAt;
    using Placement::store;
};

// Four different stages on channel 0, one in each lane of a single-precision register: stage a in
// lane 0 up to stage d in lane 3 (the layout of orucTubeTwin<float, 0, orucLaneFour>). Each lane
// takes the same steps with the same roundings as its stage's own processStage(x, 1, 0), so up to
// four stages of one channel that do not wait on each other within a sample run in one
// instruction stream. A lane may repeat another's stage on the same input: both then leave that
// stage the same state.
template <bool flushes = true>
struct orucLaneFour : orucLanePair<float, flushes> {
    using Base = orucLanePair<float, flushes>;
    using Lane = orucFloatLanes;
    using Bits = orucInt32Lanes;
    using History = typename Base::History;
    static constexpr int kChannels = 1;  // the one channel of the view, whose values are lanes
    static constexpr int kStages = 4;

    static Lane make(Lane left, Lane) { return left; }
    __attribute__((always_inline)) static Lane make(float a, float b, float c, float d) { return Lane{a, b, c, d}; }
    static Lane all(float v) { return Base::all(v); }
    static Lane all(Lane v) { return v; }
    static Lane get(Lane v, int) { return v; }
    // The view's layout: a value of each stage, and the channel 0 slots of each.
    __attribute__((always_inline)) static Lane stages(float a, float b, float c, float d) { return Lane{a, b, c, d}; }
    template <typename... S>
    __attribute__((always_inline)) static Lane channels(const S*... slots)
    {
        return Lane{slots[0]...};
    }
    template <typename... S>
    __attribute__((always_inline)) static void storeChannels(Lane v, S*... slots)
    {
        int k = 0;
        ((slots[0] = v[k++]), ...);
    }

    template <typename Filter>
    static History load(const Filter& f)
    {
        History h;
        for (int k = 0; k < 4; ++k) {
            const auto& from = f.source[k]->m_history[0];
            h.x1[k] = from.x1;
            h.x2[k] = from.x2;
            h.y1[k] = from.y1;
            h.y2[k] = from.y2;
        }
        return h;
    }
    template <typename Filter>
    static void store(const Filter& f, const History& h)
    {
        orucStoreStageHistories<4>(f, h);
    }
    template <int N, int K, int n>
    static constexpr int pointsOf(const orucAutoLut<N, K, float, n>&)
    {
        return N;
    }
    // Each lane in its own stage's table: where all four coordinates lie inside, the indices and
    // fractions from one vector step and the segments' ends as four pairs of neighbours (the
    // operations of orucAutoLut::lookupAt in its order on each lane); anywhere else each lane
    // takes its table's own lookupAt.
    template <typename Table>
    __attribute__((always_inline)) static Lane lookupAt(const Table& table, Lane p, int row)
    {
        const auto& a = *table.source[0];
        using Placement = orucQuadPlacement<float, Lane, Bits, History>;
        const float* rows[4] = {a.m_rowData[row], table.source[1]->m_rowData[row], table.source[2]->m_rowData[row],
                                table.source[3]->m_rowData[row]};
        return Placement::lookupRowsAt(a, rows, p, [&](Lane q) __attribute__((always_inline)) {
            // One stage's coordinate off the table leaves the others on the vector step: the lanes
            // inside read their rows there, the others take their table's own lookupAt.
            const Bits inside = (q >= Lane{}) & (q < Lane{} + float(pointsOf(a) - 1));
            Lane y = Placement::lookupRowsAt(a, rows, (Lane)((Bits)q & inside), [](Lane) { return Lane{}; });
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                if (!inside[k]) y[k] = table.source[k]->lookupAt(q[k], row);
            return y;
        });
    }
};

// processStage(x, 1, 0) of up to four stages on channel 0, a lane each (orucLaneFour), a sample at
// a time: four.step(P::make(xa, xb, xc, xd)), then store(). The stages must be past their idle
// capture (applies); they may differ in which shaping filters pass, where a filter runs on every
// lane and the lanes whose stage passes it keep their input and history. With `flushes` false each
// lane takes processStage<false>(x, 1, 0).
template <bool flushes = true>
struct orucTubeFourStage {
    using P = orucLaneFour<flushes>;
    using Lane = typename P::Lane;
    using Stage = orucTube3<float, 0>;
    struct View : orucTubeTwin<float, 0, orucLaneFour<true>> {
        View(Stage& a, Stage& b, Stage& c, Stage& d) : orucTubeTwin<float, 0, orucLaneFour<true>>(a, b, c, d)
        {
            // A filter is left out where every lane's stage passes it.
            bool Stage::* const passes[4] = {&Stage::passCharacterPre, &Stage::passCathodeShelf,
                                             &Stage::passMillerLowPass, &Stage::passCharacterPost};
            bool* const all[4] = {&passCharacterPre, &passCathodeShelf, &passMillerLowPass, &passCharacterPost};
            for (int k = 0; k < 4; ++k) {
                *all[k] = true;
                for (int lane = 0; lane < 4; ++lane) {
                    const bool pass = stages[lane]->*passes[k];
                    passesIn[k][lane] = pass ? -1 : 0;
                    *all[k] = *all[k] && pass;
                    differsIn[k] = differsIn[k] || pass != stages[0]->*passes[k];
                }
            }
        }
        orucInt32Lanes passesIn[4] = {};  // by filter: all ones in the lanes whose stage passes it
        bool differsIn[4] = {};           // by filter: it passes in some lanes only
    };
    static bool applies(const Stage& a, const Stage& b, const Stage& c, const Stage& d)
    {
        return a.quiescentCaptured && b.quiescentCaptured && c.quiescentCaptured && d.quiescentCaptured;
    }

    orucTubeFourStage(orucTube3<float, 0>& a, orucTube3<float, 0>& b, orucTube3<float, 0>& c, orucTube3<float, 0>& d)
        : view(a, b, c, d), stage(view)
    {
    }
    __attribute__((always_inline)) Lane step(const Lane& x) { return stage.step(x); }
    void store()
    {
        stage.store();
        view.storeBack();
    }

    View view;
    orucTubeStagePair<float, 0, P, View> stage;
};

// processStage(x, 1, c) of stage a on lanes 0 and 1 (channels 0 and 1) and of stage b on lanes 2
// and 3, a sample at a time: quad.step(P::make(a0, a1, b0, b1)), then store(), in the four lanes
// of a layout P (orucLaneQuad, orucLaneQuadDouble). orucTubeTwin::applies(a, b) must hold. With
// the layout's `flushes` false each lane takes processStage<false>(x, 1, c).
template <typename T, int n, typename Layout>
struct orucTubeLaneQuad {
    using P = Layout;
    using Lane = typename P::Lane;
    using View = orucTubeTwin<T, n, P>;

    orucTubeLaneQuad(orucTube3<T, n>& a, orucTube3<T, n>& b) : view(a, b), stage(view) {}
    __attribute__((always_inline)) Lane step(const Lane& x) { return stage.step(x); }
    void store()
    {
        stage.store();
        view.storeBack();
    }

    View view;
    orucTubeStagePair<T, n, P, View> stage;
};
template <bool flushes = true>
using orucTubeQuadStage = orucTubeLaneQuad<float, 0, orucLaneQuad<flushes>>;

// orucLaneQuad's layout in double precision: two different stages on both channels in the four
// lanes of one 32-byte register (one AVX register, or two halves of one where the build has
// none), stage a's channels 0 and 1 in lanes 0 and 1, stage b's in lanes 2 and 3. Each lane
// takes the steps and roundings of its stage's own per-channel operation.
typedef double orucDoubleQuadLanes __attribute__((vector_size(32)));
typedef int64_t orucInt64QuadLanes __attribute__((vector_size(32)));

template <bool flushes = true>
struct orucLaneQuadDouble
    : orucLaneFilterSteps<orucLaneQuadDouble<flushes>, orucDoubleQuadLanes>,
      orucQuadPlacement<double, orucDoubleQuadLanes, orucInt64QuadLanes,
                        typename orucLaneFilterSteps<orucLaneQuadDouble<flushes>, orucDoubleQuadLanes>::History> {
    using Lane = orucDoubleQuadLanes;
    using Bits = orucInt64QuadLanes;
    using History = typename orucLaneFilterSteps<orucLaneQuadDouble<flushes>, Lane>::History;
    using Placement = orucQuadPlacement<double, Lane, Bits, History>;
    using Half = orucDoubleLanes;  // two lanes: one stage's channels
    static constexpr int kChannels = 1;  // the one channel of the view, whose values are lanes
    static constexpr bool kFlushes = flushes;

    __attribute__((always_inline)) static Lane make(const Lane& left, const Lane&) { return left; }
    using Placement::make;
    __attribute__((always_inline)) static Lane join(Half a, Half b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3); }
    __attribute__((always_inline)) static Half low(Lane v) { return __builtin_shufflevector(v, v, 0, 1); }
    __attribute__((always_inline)) static Half high(Lane v) { return __builtin_shufflevector(v, v, 2, 3); }
    __attribute__((always_inline)) static Lane all(double v) { return Lane{} + v; }
    __attribute__((always_inline)) static Lane all(Lane v) { return v; }
    __attribute__((always_inline)) static Lane get(Lane v, int) { return v; }
    __attribute__((always_inline)) static Lane flush(Lane y)
    {
        if constexpr (!flushes) return y;
        const Bits bits = (Bits)y;
        return (Lane)(bits & ~((bits & (Bits{} + int64_t(0x7FE0000000000000ll))) == 0));
    }
};

// orucTubeQuadStage in double precision (orucLaneQuadDouble).
template <bool flushes = true>
using orucTubeQuadStageDouble = orucTubeLaneQuad<double, 1, orucLaneQuadDouble<flushes>>;

// processFirstStage(x, 1, c) of stage a on lanes 0 and 1 (channels 0 and 1) and of stage b on
// lanes 2 and 3, a sample at a time, in the four lanes of a layout P (orucLaneQuad,
// orucLaneQuadDouble): quad.step(P::make(a0, a1, b0, b1)), then store(). The view carries the
// first stages' feedback filters (those of the module's rate) beside orucTubeTwin's.
// orucTubeTwin::applies(a, b) must hold. With the layout's `flushes` false each lane takes
// processFirstStage<false>(x, 1, c).
template <typename T, int n, typename Layout>
struct orucTubeFirstLaneQuad {
    using P = Layout;
    using Lane = typename P::Lane;
    struct View : orucTubeTwin<T, n, P> {
        using Base = orucTubeTwin<T, n, P>;
        using Filter = typename Base::Filter;
        View(orucTube3<T, n>& a, orucTube3<T, n>& b)
            : Base(a, b), cathodeLowPass(a.cathodeLowPass, b.cathodeLowPass),
              cathodeHighPass(a.cathodeHighPass, b.cathodeHighPass), biasShiftLowPass(a.biasShiftLowPass, b.biasShiftLowPass)
        {
        }
        Filter cathodeLowPass, cathodeHighPass, biasShiftLowPass;
    };

    orucTubeFirstLaneQuad(orucTube3<T, n>& a, orucTube3<T, n>& b)
        : view(a, b), f(view, view.cathodeLowPass, view.cathodeHighPass, view.biasShiftLowPass),
          bias(view.biasOffset[0]), operatingGrid(view.operatingGrid[0][0])
    {
    }
    __attribute__((always_inline)) Lane step(const Lane& in)
    {
        const Lane g = f.gridInput(view, P::flush(in));
        Lane y;
        bias = f.template step<false>(view, view.feedbackGains[0], g, bias, operatingGrid, y);
        // The bias offset acts from the next sample on; both stages are past their idle capture.
        return -f.outputSide(view, y - view.quiescentOutput);
    }
    void store()
    {
        f.storeTo(view);
        view.biasOffset[0] = bias;
        view.storeBack();
    }

    View view;
    orucTubePairFilters<T, n, P, View> f;
    Lane bias;
    const Lane operatingGrid;
};

// The four-lane stage of an engine's precision.
template <typename T, bool flushes = true>
using orucTubeQuadStageOf = std::conditional_t<sizeof(T) == sizeof(float), orucTubeQuadStage<flushes>,
                                               orucTubeQuadStageDouble<flushes>>;
#pragma GCC diagnostic pop
