#pragma once
// One modelled tube stage: a triode plate follower, or a pentode in push-pull or single-ended
// wiring. The static curve is the plate current against grid voltage (Koren's triode and
// pentode equations), tabulated into two rows: row 0 at the full supply, row 1 at the supply
// lowered by sagSupplyRatio. The dynamics come from 26 generic filters and a set of operating-
// point values that recompute() precomputes from the settings record and the sample rate; the
// per-sample methods read only those.
//
// Threads: recompute() allocates the table rows and must not overlap the per-sample methods;
// owners call it on the control side under the engine's chain lock. It never logs.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "oruCircuitLaws.h"
#include "orucAutoLut.h"
#include "orucGenfilter.h"
#include "orucTubeSettings.h"

// The road by which modules, the tweak dialog and the tube editor reach a tube stage.
class II_orucTube {
public:
    // Rebuilds the stage from the record at the given rate; may repair biasShiftHz in place.
    virtual void recompute(float sampleRateHz, orucTubeSettings& settings) = 0;
    // Fills `settings` with the defaults of a tube type (the stage itself is not used).
    virtual void loadDefaults(int32_t tubeType, orucTubeSettings& settings) = 0;
    virtual float getMillerFrequency() = 0;     // Hz
    virtual float getBypassCutFrequency() = 0;  // Hz; -1 without a cathode capacitor
    virtual float getBypassCutGainDb() = 0;     // dB; 0 without a cathode capacitor
    // Live meter readings of the tweak dialog.
    virtual float getMeter0() = 0;
    virtual float getMeter1() = 0;
    virtual float getMeter2() = 0;
    virtual float getMeter3() = 0;
    virtual float getMeter4() = 0;

protected:
    ~II_orucTube() = default;
};

// A measurement point embedded in primitives; holds nothing.
class oruFlogger {
public:
    virtual ~oruFlogger() = default;
};

template <typename T, int n>
class orucTube3 : public orucLutTransferFunction<T, n>, public II_orucTube {
public:
    static constexpr int kRowPoints = 4096;
    using Table = orucAutoLut<kRowPoints, 2, T, n>;
    using Filter = orucGenfilter<T, n>;

    orucTube3();
    virtual ~orucTube3() = default;
    orucTube3(const orucTube3&) = delete;
    orucTube3& operator=(const orucTube3&) = delete;

    // Plate current (A) at grid voltage x for the plate voltage of the row being built.
    T transferFunction(T gridVolt) override;

    void recompute(float sampleRateHz, orucTubeSettings& settings) override;
    void loadDefaults(int32_t tubeType, orucTubeSettings& settings) override { loadTubeDefaults(tubeType, settings); }
    float getMillerFrequency() override { return float(millerHz); }
    float getBypassCutFrequency() override { return settings.noCathodeCap.isOn() ? -1.0f : float(cathodeCornerHz); }
    float getBypassCutGainDb() override { return settings.noCathodeCap.isOn() ? 0.0f : float(trebleBoostDb); }
    float getMeter0() override { return 0.0f; }
    float getMeter1() override { return 0.0f; }
    float getMeter2() override { return 0.0f; }
    float getMeter3() override { return 0.0f; }
    float getMeter4() override { return 0.0f; }

    // Zeroes `settings` and fills the defaults of a tube type; ids outside 0..17 keep zero
    // internal constants and get the pentode configuration.
    static void loadTubeDefaults(int32_t tubeType, orucTubeSettings& settings);
    static bool isTriodeType(int32_t tubeType);
    bool isTriode() const { return isTriodeType(settings.tubeType.get()); }

    // The stage's gain in a module's feedback loop estimate: 1 when the record's unity-gain
    // switch is on, else the attenuation factor times the gain figure the recompute left; in the
    // stage's own precision, and rounded to single precision.
    T stageGain() const { return settings.normalizeGain.isOn() ? T(1) : attenuationGain * referenceGain; }
    float getStageGain() const { return float(stageGain()); }

    // Checks a record a module is about to accept. Returns null when the stage can be built
    // from it, else a short description of what is wrong (the record is left as it is).
    static const char* findSettingsFault(const orucTubeSettings& settings);
    // Largest magnitude a stored stage value may have (resistances in kOhm and voltages stay
    // orders of magnitude below it).
    static constexpr float kMaxSettingMagnitude = 1.0e6f;
    // Control side, where a module takes over a preset: a record with a fault is replaced by
    // the defaults of `fallbackType` with a logged error; in one without, every field is held
    // to its range (kOrucTubeSettingsRules, a warning when one moved). So bad data never
    // reaches a stage. Returns true when the record was kept (cleaned or not).
    static bool acceptSettings(orucTubeSettings& settings, int32_t fallbackType);

    // --- per-sample operations (audio thread, under the chain lock; no allocation) ----------
    // Every filter output is flushed when tiny (unless an operation's `flush` is false: a road
    // under oruDenormalsOffScope); table look-ups and blends are not. The supply
    // weight w blends row 0 (weight w) with row 1 (weight 1 - w); channel is 0 or 1. Drive one
    // stage through one operation only: they share the idle capture and the cathode feedback.
    // The first call after recompute captures the idle level shared by both channels.

    // A stage at the module's rate; returns the inverted output.
    template <bool flush = true>
    __attribute__((always_inline)) T processFirstStage(T x, T w, int c)
    {
        return firstStage<flush>(x, w, c, readsBothRows(w));
    }

    // A later stage, evaluated at twice the module's rate; the output is already inverted.
    template <bool flush = true>
    __attribute__((always_inline)) T processStage(T x, T w, int c)
    {
        return readsBothRows(w) ? laterStage<true, flush>(x, w, c) : laterStage<false, flush>(x, w, c);
    }

    // processStage for an owner whose stage sits inside a feedback loop, where what counts is
    // how long the output waits on the input: the steps that are linear between the input and
    // the first table look-up (input side, up-sampling, table coordinate), between the two
    // half-samples' look-ups (the fed-back bias) and after the second (decimation, output side)
    // are each taken as one multiply-add from the value they wait on, the rest of each sum formed
    // from the histories beforehand. Every filter and the bias still move on step by step as in
    // processStage; only the rounding of the coordinates and the output differs, in the last
    // bits. Where the operation reads both rows, and on the first sample after a recompute
    // (which fixes the idle level), it is processStage.
    template <bool flush = true>
    __attribute__((always_inline)) T processStageFolded(T x, T w, int c)
    {
        return processStageFolded<flush>(x, w, c, foldedStageWeights(c));
    }

    // The weights processStageFolded takes from the stage's design alone, for one channel: the
    // same products bit for bit, so an owner that runs the stage over a run of samples takes
    // them once (foldedStageWeights) and hands them to each sample's processStageFolded. They
    // hold while the design, the pass flags and the operating point stay as they are.
    struct FoldedStageWeights {
        T gain;       // the input side's gain on x
        T invStep;    // the table's
        T offset;     // operating grid less the table's start
        T halfGain;   // the up-sampling smoother's b0 / 2
        T firstGain;  // the first half-sample's coordinate per unit of x
        T biasGain;   // the second half-sample's coordinate per unit of the first's table value
        T postGain, topGain, couplingGain;
        T outputGain;  // the output per unit of the second half-sample's table value (negated there)
    };
    FoldedStageWeights foldedStageWeights(int c) const
    {
        FoldedStageWeights f;
        f.gain = T(1);
        if (!passCharacterPre) f.gain = characterPre.m_B0;
        if (!passCathodeShelf) f.gain *= cathodeShelf.m_c0;
        if (!passMillerLowPass) f.gain *= millerLowPassB.m_c0;
        f.invStep = table.m_invStep;
        f.offset = operatingGrid[0][c] - table.m_xmin;
        f.halfGain = nyquistLowPass.m_B0 * T(0.5);
        f.firstGain = ((f.invStep * f.halfGain) * f.gain);
        f.biasGain = -(feedbackGains[1].total * f.invStep);
        f.postGain = passCharacterPost ? T(1) : characterPost.m_B0;
        f.topGain = outputLowPass.m_B0;
        f.couplingGain = couplingFilter.m_c0;
        f.outputGain = ((f.topGain * f.postGain) * (f.couplingGain * T(0.5))) * decimationLowPass.m_B0;
        return f;
    }

    // processStageFolded with its weights taken beforehand (foldedStageWeights(c)).
    template <bool flush = true>
    __attribute__((always_inline)) T processStageFolded(T x, T w, int c, const FoldedStageWeights& f)
    {
        if (readsBothRows(w))
            return laterStage<true, flush>(x, w, c);
        if (!quiescentCaptured)
            return laterStage<false, flush>(x, w, c);
        // The input side as gain * x + rest, then the first half-sample's coordinate. Each
        // history term is formed once, here, and the steps below finish on it.
        T rest = T(0), prePast = T(0), shelfPast = T(0), millerPast = T(0);
        if (!passCharacterPre) {
            prePast = secondOrderPast(characterPre, c);
            rest = prePast;
        }
        if (!passCathodeShelf) {
            shelfPast = cathodeShelf.firstOrderPast(c);
            rest = cathodeShelf.m_c0 * rest + shelfPast;
        }
        if (!passMillerLowPass) {
            millerPast = millerLowPassB.firstOrderPast(c);
            rest = millerLowPassB.m_c0 * rest + millerPast;
        }
        const T invStep = f.invStep;
        const T offset = f.offset;
        const T halfGain = f.halfGain;
        const T upPast = secondOrderPast(nyquistLowPass, c);
        const T firstRest = ((halfGain * (oversampleState[c] + rest) + upPast) + offset) - biasOffset[c];
        const T t0 = f.firstGain * x + firstRest * invStep;

        T half[2];
        upsampleFrom<flush>(gridInputFrom<flush>(x, c, prePast, shelfPast, millerPast), oversampleState[c],
                            nyquistLowPass, half, c, upPast);
        Filter &low = cathodeLowPass2x, &high = cathodeHighPass2x, &shift = biasShiftLowPass2x;
        const FeedbackGains& gains = feedbackGains[1];
        const T level = quiescentOutput;

        GridReading r0;
        r0.blended = false;
        readRowAt(r0, 0, t0, half[0]);
        // The bias the second half-sample sees is gains.total * value + partial.
        const T lowPast = low.firstOrderPast(c), highPast = high.firstOrderPast(c), shiftPast = shift.firstOrderPast(c);
        const T partial = ((high.m_c0 * (lowPast - low.m_c0 * level) + highPast) - (shiftPast - gains.shift * r0.tangent[0])) -
                          gains.total * r0.conduction[0];
        T z0;
        stepFeedbackFrom<flush>(r0, w, c, low, high, shift, gains, true, z0, lowPast, highPast, shiftPast);
        const T t1 = f.biasGain * r0.value[0] + ((offset + half[1]) - partial) * invStep;

        GridReading r1;
        r1.blended = false;
        readRowAt(r1, 0, t1, half[1]);
        T z1;
        biasOffset[c] = stepFeedback<flush>(r1, w, c, low, high, shift, gains, true, z1);

        // Decimation and output side as H * (second half-sample) + the rest.
        const T q1 = decimationLowPass.template processSampleChained<flush>(-z0, c);
        const T decimatePast = secondOrderPast(decimationLowPass, c);
        const T postGain = f.postGain;
        const T postPast = passCharacterPost ? T(0) : secondOrderPast(characterPost, c);
        const T topGain = f.topGain, topPast = secondOrderPast(outputLowPass, c);
        const T couplingGain = f.couplingGain, couplingPast = couplingFilter.firstOrderPast(c);
        const T q2 = finishSecondOrder<flush>(decimationLowPass, -z1, decimatePast, c);
        outputSideFrom<flush>((q1 + q2) * T(0.5), c, couplingPast, postPast, topPast);
        const T h = f.outputGain;
        const T outputRest =
            topGain * (postGain * (couplingGain * ((q1 + decimatePast) * T(0.5)) + couplingPast) + postPast) + topPast;
        return (-h) * r1.value[0] + (outputRest + h * (r1.conduction[0] + level));
    }

    // An output stage: push-pull (kind 2) runs as the long-tailed pair on both inputs, any
    // other kind as one tube on xA without idle removal. Returns the inverted output.
    template <bool flush = true>
    T processPushPull(T xA, T xB, T w, int c)
    {
        if (stageSchematic == 2)
            return processLongTailPair<flush>(xA, xB, w, c);
        const T g = gridInput<flush>(xA, c);
        const T y0 = table.lookup(operatingGrid[0][c] + g - biasOffset[c], 0);
        const T y = rowsAlike ? y0 : y0 * w + table.lookup(operatingGrid[1][c] + g - biasOffset[c], 1) * (T(1) - w);
        const T low = cathodeLowPass.template processFirstOrderChained<flush>(y, c);
        biasOffset[c] = cathodeHighPass.template processFirstOrderChained<flush>(low, c);
        return -outputSide<flush>(y, c);
    }

    // processPushPull(xA, 0, w, c) for an owner whose output stage sits inside a feedback loop:
    // for a pair (kind 2) with alike rows and its second input at rest, each half-sample's table
    // coordinate is one multiply-add from xA, and the output one multiply-add from each table
    // value (decimation, idle removal and output side folded, their sums formed from the
    // histories beforehand). Every filter moves on step by step as in processPushPull; only the
    // rounding of the coordinates and the output differs, in the last bits. Any other stage,
    // and the first sample after a recompute (which fixes the idle level), is processPushPull.
    template <bool flush = true>
    __attribute__((always_inline)) T processPushPullFolded(T xA, T w, int c)
    {
        if (!foldsPushPull(c))
            return processPushPull<flush>(xA, T(0), w, c);
        return processPushPullFolded<flush>(xA, c, foldedPushPullWeights(c));
    }

    // Whether processPushPullFolded folds on channel c now: a pair with alike rows past its idle
    // capture, its second input at rest. Once it holds, processPushPullFolded keeps it: the
    // folded road never moves the second input's path.
    bool foldsPushPull(int c) const
    {
        return stageSchematic == 2 && rowsAlike && quiescentCaptured && secondInputAtRest(T(0), c);
    }
    // The weights processPushPullFolded takes from the stage's design and idle level alone, for
    // one channel: the same values bit for bit, so an owner that runs the stage over a run of
    // samples where foldsPushPull(c) holds takes them once (foldedPushPullWeights) and hands
    // them to each sample's processPushPullFolded. They hold while the design and the operating
    // point stay as they are.
    struct FoldedPushPullWeights {
        T halfB0, halfB1;  // the up-sampling smoother's b0 / 2 and b1 / 2
        T secondGain;      // the second half-sample per unit of the input side's output
        T invStep, offset; // the table's step; operating grid less the table's start
        T firstGain;       // the coordinates per unit of xA
        T secondCoordinateGain;
        T e;               // the decimation's weight of the first half-sample
        T postGain, topGain, couplingGain;
        T half;            // the output side's gain on the decimation's mean, halved
        T idle;            // the row at the operating point
        T h0, h1;          // the output per unit of each table value (negated there)
        T idleWeight;      // the decimation's weight of the idle level: b0 + e
    };
    FoldedPushPullWeights foldedPushPullWeights(int c) const
    {
        FoldedPushPullWeights f;
        const T gain = passCharacterPre ? T(1) : characterPre.m_B0;
        const Filter& up = nyquistLowPass;
        f.halfB0 = up.m_B0 * T(0.5);
        f.halfB1 = up.m_B1 * T(0.5);
        f.secondGain = (up.m_B0 + f.halfB1) - up.m_A1 * f.halfB0;
        f.invStep = table.m_invStep;
        f.offset = operatingGrid[0][c] - table.m_xmin;
        f.firstGain = (f.invStep * f.halfB0) * gain;
        f.secondCoordinateGain = (f.invStep * f.secondGain) * gain;
        const Filter& down = decimationLowPass;
        f.e = (down.m_B0 + down.m_B1) - down.m_A1 * down.m_B0;
        f.postGain = passCharacterPost ? T(1) : characterPost.m_B0;
        f.topGain = outputLowPass.m_B0;
        f.couplingGain = couplingFilter.m_c0;
        f.half = ((f.topGain * f.postGain) * f.couplingGain) * T(0.5);
        f.idle = table.lookup(operatingGrid[0][c] + T(0), 0);
        f.h0 = f.half * f.e;
        f.h1 = f.half * down.m_B0;
        f.idleWeight = down.m_B0 + f.e;
        return f;
    }

    // processPushPullFolded where foldsPushPull(c) holds, with its weights taken beforehand
    // (foldedPushPullWeights(c)).
    template <bool flush = true>
    __attribute__((always_inline)) T processPushPullFolded(T xA, int c, const FoldedPushPullWeights& f)
    {
        T rest = T(0);
        if (!passCharacterPre)
            rest = secondOrderPast(characterPre, c);
        const T prePast = rest;
        // The up-sampled half-samples of a = gain xA + rest: b0/2 (previous + a) + past, then
        // secondGain a + secondRest (the smoothing's second step on the first one's history).
        const Filter& up = nyquistLowPass;
        const orucFilterHistory<T>& u = up.m_history[c];
        const T previous = oversampleState[2 + c];
        const T firstPast = secondOrderPast(up, c);
        const T halfB0 = f.halfB0, halfB1 = f.halfB1;
        const T secondGain = f.secondGain;
        const T secondRest = ((halfB1 * previous + up.m_B2 * u.x1) - up.m_A2 * u.y1) - up.m_A1 * (halfB0 * previous + firstPast);
        const T invStep = f.invStep, offset = f.offset;
        const T t0 = f.firstGain * xA + ((halfB0 * (previous + rest) + firstPast) + offset) * invStep;
        const T t1 = f.secondCoordinateGain * xA + ((secondGain * rest + secondRest) + offset) * invStep;

        // The output as -(h0 v0 + h1 v1) + k of the two table values: the decimation's two
        // steps give q1 + q2 = b0 s1 + e s0 + d, then idle removal and the output side.
        const Filter& down = decimationLowPass;
        const orucFilterHistory<T>& dh = down.m_history[c];
        const T downPast = secondOrderPast(down, c);
        const T d = ((T(1) - down.m_A1) * downPast + down.m_B2 * dh.x1) - down.m_A2 * dh.y1;
        const T postGain = f.postGain;
        const T postPast = passCharacterPost ? T(0) : secondOrderPast(characterPost, c);
        const T topGain = f.topGain, topPast = secondOrderPast(outputLowPass, c);
        const T couplingGain = f.couplingGain, couplingPast = couplingFilter.firstOrderPast(c);
        const T half = f.half;
        const T outputRest = topGain * (postGain * (couplingGain * -quiescentOutput + couplingPast) + postPast) + topPast;
        const T idle = f.idle;
        const T k = half * (f.idleWeight * idle - d) - outputRest;

        // The histories step by step on the same table values, on the history terms formed above.
        const T a = passCharacterPre ? xA : finishSecondOrder<flush>(characterPre, xA, prePast, c);
        T gA[2];
        upsampleFrom<flush>(a, oversampleState[2 + c], nyquistLowPass, gA, c, firstPast);
        const T v0 = table.lookupAt(t0, 0), v1 = table.lookupAt(t1, 0);
        const T q1 = finishSecondOrder<flush>(decimationLowPass, v0 - idle, downPast, c);
        const T q2 = decimationLowPass.template processSampleChained<flush>(v1 - idle, c);
        outputSideFrom<flush>(removeIdle((q1 + q2) * T(0.5)), c, couplingPast, postPast, topPast);
        return (-f.h1) * v1 + ((-f.h0) * v0 + k);
    }

    // Two tubes, each driven by its own input, at twice the module's rate; each input keeps
    // its own up-sampling history. Returns the inverted pair output.
    template <bool flush = true>
    T processLongTailPair(T xA, T xB, T w, int c)
    {
        const T a = passCharacterPre ? xA : characterPre.template processSampleChained<flush>(xA, c);
        T gA[2];
        upsample<flush>(a, oversampleState[2 + c], nyquistLowPass, gA, c);
        if (secondInputAtRest(xB, c))
            return pairOnFirstInput<flush>(gA, w, c);
        const T b = passCharacterPre ? xB : characterPreB.template processSampleChained<flush>(xB, c);
        T gB[2];
        upsample<flush>(b, oversampleState[4 + c], nyquistLowPassB, gB, c);
        T s[2];
        for (int k = 0; k < 2; ++k) {
            const T row0 = table.lookup(operatingGrid[0][c] + gA[k], 0) - table.lookup(operatingGrid[0][c] + gB[k], 0);
            if (rowsAlike) {
                s[k] = row0;
                continue;
            }
            const T row1 = table.lookup(operatingGrid[1][c] + gA[k], 1) - table.lookup(operatingGrid[1][c] + gB[k], 1);
            s[k] = row0 * w + row1 * (T(1) - w);
        }
        return -outputSide<flush>(removeIdle(decimate<flush>(s[0], s[1], c)), c);
    }

    // The pair with its second input grounded (xB +0 and that input's whole path at +0, as in
    // a module that drives one grid only): every step of that path gives +0 again, so its
    // half-samples are +0 and its table readings are those at the operating point. Those
    // readings are taken once a sample instead of once a half-sample, and the path's filters
    // are not stepped (their histories would stay +0); the result is the same bit for bit.
    template <bool flush = true>
    __attribute__((always_inline)) T pairOnFirstInput(const T gA[2], T w, int c)
    {
        const T rest0 = table.lookup(operatingGrid[0][c] + T(0), 0);
        const T rest1 = rowsAlike ? T(0) : table.lookup(operatingGrid[1][c] + T(0), 1);
        T s[2];
        for (int k = 0; k < 2; ++k) {
            const T row0 = table.lookup(operatingGrid[0][c] + gA[k], 0) - rest0;
            s[k] = rowsAlike ? row0 : row0 * w + (table.lookup(operatingGrid[1][c] + gA[k], 1) - rest1) * (T(1) - w);
        }
        return -outputSide<flush>(removeIdle(decimate<flush>(s[0], s[1], c)), c);
    }
    // Whether the pair's second input and its path are at +0 for channel c (bit patterns: a -0
    // anywhere takes the full path, which handles it).
    bool secondInputAtRest(T xB, int c) const
    {
        const auto bits = [](T v) { return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v); };
        const orucFilterHistory<T>& up = nyquistLowPassB.m_history[c];
        auto any = bits(xB) | bits(oversampleState[4 + c]) | bits(up.x1) | bits(up.x2) | bits(up.y1) | bits(up.y2);
        if (!passCharacterPre) {
            const orucFilterHistory<T>& pre = characterPreB.m_history[c];
            any |= bits(pre.x1) | bits(pre.x2) | bits(pre.y1) | bits(pre.y2);
        }
        return any == 0;
    }

    // Clears every filter history and per-channel value holding a non-finite value (a NaN input
    // would otherwise keep the stage silent for good); allocates nothing. recompute runs it.
    void clearNonFiniteState();
    // Every filter history, the bias offsets and the up-sampling inputs to 0, as in a new stage
    // (the rows, the design and the idle capture stay). Control side, before a recompute.
    void clearSignalState();
    // Control side: notes which of the input and output shaping filters pass the signal unchanged
    // (see orucGenfilter::secondOrderPasses), so the per-sample operations skip them, and takes
    // the feedback step's weights from the cathode and bias-shift filters. recompute runs it;
    // whoever redesigns one of those filters by hand afterwards runs it again.
    void notePassingFilters();

    // Pieces of the recompute, exposed for the editors' analyses.
    void computeRowLimits();
    void computeRowPlateVoltage();
    T maxSlope() const;
    T millerFrequency(T stageGain) const;
    void setupCharacterFilters(T sampleRateHz, int32_t character);
    // Every filter of the stage, for the state operations.
    std::array<Filter*, 27> filters();

    // --- state ------------------------------------------------------------------------------
    Table table;                        // row 0 full supply, row 1 sagged; per sample
    orucTubeSettings settings;          // the stage's copy of its record
    int32_t currentRow = 0;             // row being built; 2 after a recompute
    T operatingGrid[2][2] = {};         // [row][channel] operating grid voltage; per sample
    Filter couplingFilter;              //  0 output coupling (first order)
    Filter characterPre;                //  1
    Filter characterPreB;               //  2
    Filter cathodeShelf;                //  3
    Filter characterPost;               //  4
    Filter characterPostB;              //  5
    Filter cathodeLowPass;              //  6
    Filter cathodeLowPass2x;            //  7
    Filter millerLowPass;               //  8
    Filter millerLowPassB;              //  9
    Filter millerLowPass2x;             // 10
    Filter cathodeHighPass;             // 11
    Filter cathodeHighPass2x;           // 12
    Filter outputLowPass;               // 13
    Filter biasShiftLowPass;            // 14
    Filter biasShiftLowPass2x;          // 15
    Filter auxHighPass;                 // 16
    Filter auxLowPass;                  // 17
    Filter auxHighPassB;                // 18
    T dynamicBiasLevel = T(0);          // copy of dynamicBiasAmount
    Filter slowLowPass;                 // 19
    Filter shelf500;                    // 20
    Filter shelf500B;                   // 21
    T oversampleState[6] = {};          // previous inputs [path * 2 + channel]: processStage,
                                        // the pair's first input, the pair's second input
    Filter nyquistLowPass;              // 22
    Filter decimationLowPass;           // 23
    uint8_t quiescentCaptured = 0;      // set by the first processed sample
    T quiescentOutput = T(0);           // row 0 value at the operating point
    T biasOffset[2] = {};               // dynamic bias offset per channel
    int32_t stageSchematic = 0;
    uint8_t isSingleEnded = 0;
    uint8_t isPushPull = 0;
    T gridMin = T(1);                   // grid range of both rows, V
    T gridMax = T(0);
    uint8_t isDisabled = 0;
    T stageMu = T(0);
    T invStageMu = T(0);
    T decayCoefficient = T(0);
    T decayPerMu = T(0);
    oruFlogger probes[3];
    T stageSampleRate = T(0);           // Hz
    T clipGrid[2] = {};                 // grid voltage where a row reaches rowLimit
    T gridConductionRatio = T(0);
    T pentodeGain = T(1);
    T attenuationGain = T(1);
    uint8_t isTriodeStage = 0;
    uint8_t isPentodeStage = 0;
    T plateVolt = T(0);                 // V, read by transferFunction
    T loadCurrent = T(0);               // A
    T operatingCurrent0 = T(0);
    T operatingBias0 = T(0);
    T rowSupplyVolt = T(0);
    T rowLimit = T(0);                  // A (pentode) or V (triode)
    Filter lowPass1k;                   // 24
    T feedbackGain = T(0);
    T tangentSlope[2] = {};
    T tangentOffset[2] = {};
    T referenceGain = T(1);
    T invReferenceGain = T(1);
    T maxSlope0 = T(0);
    T invMaxSlope0 = T(0);
    T trebleBoostDb = T(0);
    T cathodeCornerHz = T(0);
    T millerHz = T(-1);
    Filter spareShelf;                  // 25, designed by the constructor only
    Filter nyquistLowPassB;             // the pair's second input: nyquistLowPass's design, own history
    orucTube3* partner = nullptr;       // a second stage the owning module pairs with this one
    // Source of the output low-pass's random corner; null: the stage's own sequence, which
    // starts alike in every stage, so that two stages built alike sound alike, and moves on at
    // every recompute (tests replace it).
    int (*randomSource)() = nullptr;
    uint32_t cornerSeed = 0x2F6B1A37u;  // state of the stage's own sequence
    bool passCharacterPre = false;      // characterPre and characterPreB pass the signal unchanged
    bool passCathodeShelf = false;      // cathodeShelf's first-order section does
    bool passMillerLowPass = false;     // millerLowPassB's first-order section does
    bool passCharacterPost = false;     // characterPost does
    // Weights of the feedback step's table value (see stepFeedback), from the cathode and
    // bias-shift filters' designs: shift = the bias-shift low-pass's c0 / reference gain, total =
    // the cathode high-pass's c0 times the low-pass's c0, less shift. [0] at the module's rate,
    // [1] at twice it. notePassingFilters sets them.
    struct FeedbackGains {
        T shift = T(0);
        T total = T(0);
    };
    FeedbackGains feedbackGains[2];

    // Row 1 equals row 0 point for point, with the same operating points, limits and tangent
    // lines (a record whose sagged supply is the full one): the supply weight then changes
    // nothing but the rounding of the blend, so row 0 is read alone whatever the weight, and the
    // stage's result does not depend on the weight at all. Set where the rows are built; whoever
    // edits the rows by hand runs noteAlikeRows again.
    bool rowsAlike = false;
    void noteAlikeRows();

    // The record the rows were last built from; rowsBuilt is cleared when the table is released
    // for a rebuild. Whoever edits the rows by hand and wants the next recompute to rebuild them
    // clears rowsBuilt.
    orucTubeSettings rowsRecord;
    bool rowsBuilt = false;

    // Rows built from a record are kept process-wide (per precision), keyed by the record's
    // bytes, so that the next stage built from the same record - another stage of the chain,
    // the same program loaded again, a second engine - copies them instead of computing the
    // curve again; the copy equals a fresh build bit for bit. Entries are immutable and shared;
    // a stage holds the one its rows came from until its next rebuild, and the cache evicts
    // only entries no stage holds once it is over its size. Control side only (recompute);
    // any thread. A class derived with a curve of its own never uses it. Cleared: every build
    // is a fresh one (benchmarks and tests).
    bool useRowsCache = true;
    struct RowsEntry;
    std::shared_ptr<const RowsEntry> rowsEntry;  // where the rows came from or went to; null without the cache
    // Entries the process-wide cache of this precision holds (for tests), and the most it
    // keeps when no stage holds them.
    static size_t rowsCacheSize();
    static constexpr size_t kRowsCacheCapacity = 64;

private:
    // Steps 9-10 and 12-25 of recompute: grid range, both table rows, the operating points and
    // the values read off the rows. Depends on `settings` alone (and on the stage gain computed
    // from it).
    void buildRows(T stageGain);
    // What buildRows leaves, into or out of a cache entry.
    void saveRows(RowsEntry& entry) const;
    void restoreRows(const RowsEntry& entry);

    // Input side of every single-tube path: character emphasis, cathode shelf, Miller low-pass.
    template <bool flush = true>
    T gridInput(T x, int c)
    {
        const T a = passCharacterPre ? x : characterPre.template processSampleChained<flush>(x, c);
        const T b = passCathodeShelf ? a : cathodeShelf.template processFirstOrderChained<flush>(a, c);
        return passMillerLowPass ? b : millerLowPassB.template processFirstOrderChained<flush>(b, c);
    }

    // The steps of gridInput, upsample and outputSide on the history terms of their chained steps
    // (secondOrderPast, firstOrderPast) formed beforehand by the caller, on the histories as they
    // stand: the same values, each term formed once.
    template <bool flush = true>
    __attribute__((always_inline)) static T finishSecondOrder(Filter& f, T x, T past, int c)
    {
        return Filter::shiftHistory(f.m_history[c], x, oruFlushDenormalIf<flush>(f.m_B0 * x + past));
    }
    template <bool flush = true>
    __attribute__((always_inline)) T gridInputFrom(T x, int c, T prePast, T shelfPast, T millerPast)
    {
        const T a = passCharacterPre ? x : finishSecondOrder<flush>(characterPre, x, prePast, c);
        const T b = passCathodeShelf ? a : cathodeShelf.template finishFirstOrder<flush>(a, shelfPast, c);
        return passMillerLowPass ? b : millerLowPassB.template finishFirstOrder<flush>(b, millerPast, c);
    }
    template <bool flush = true>
    __attribute__((always_inline)) static void upsampleFrom(T x, T& previous, Filter& smoothing, T half[2], int c,
                                                            T firstPast)
    {
        const T mid = (previous + x) * T(0.5);
        previous = x;
        half[0] = finishSecondOrder<flush>(smoothing, mid, firstPast, c);
        half[1] = smoothing.template processSampleChained<flush>(x, c);
    }
    template <bool flush = true>
    __attribute__((always_inline)) T outputSideFrom(T z, int c, T couplingPast, T postPast, T topPast)
    {
        const T o = couplingFilter.template finishFirstOrder<flush>(z, couplingPast, c);
        const T p = passCharacterPost ? o : finishSecondOrder<flush>(characterPost, o, postPast, c);
        return finishSecondOrder<flush>(outputLowPass, p, topPast, c);
    }

    // Whether an operation at weight w reads row 1: not at full supply, nor when it equals row 0.
    bool readsBothRows(T w) const { return w != T(1) && !rowsAlike; }

    // processFirstStage and processStage with and without row 1, each path written out on its
    // own so that neither carries the other's tests and registers.
    template <bool flush = true>
    __attribute__((always_inline)) T firstStage(T x, T w, int c, bool blended)
    {
        x = oruFlushDenormalIf<flush>(x);
        const T g = gridInput<flush>(x, c);
        T y;
        const GridReading reading = readGrid(g, c, biasOffset[c], blended);
        biasOffset[c] = stepFeedback<flush>(reading, w, c, cathodeLowPass, cathodeHighPass, biasShiftLowPass,
                                            feedbackGains[0], false, y);
        return -outputSide<flush>(removeIdle(y), c);  // the bias offset acts from the next sample on
    }
    template <bool blended, bool flush = true>
    __attribute__((always_inline)) T laterStage(T x, T w, int c)
    {
        T half[2];
        upsample<flush>(gridInput<flush>(x, c), oversampleState[c], nyquistLowPass, half, c);
        T out[2];
        T bias = biasOffset[c];  // kept in a register between the two half-samples
        for (int k = 0; k < 2; ++k) {
            const GridReading reading = readGrid(half[k], c, bias, blended);
            T z;
            // The second half-sample already sees the first's feedback.
            bias = stepFeedback<flush>(reading, w, c, cathodeLowPass2x, cathodeHighPass2x, biasShiftLowPass2x,
                                       feedbackGains[1], true, z);
            out[k] = -z;
        }
        biasOffset[c] = bias;
        return outputSide<flush>(decimate<flush>(out[0], out[1], c), c);
    }

    // What the rows give at grid signal g less the fed-back bias offset: each row's table value,
    // grid-conduction term and tangent line. The bias joins the grid signal last: it is the one
    // term that waits on the previous step's whole path. Row 1 is read when `blended`
    // (readsBothRows).
    struct GridReading {
        T value[2];
        T conduction[2];
        T tangent[2];
        bool blended;  // row 1 read
    };
    __attribute__((always_inline)) GridReading readGrid(T g, int c, T bias, bool blended) const
    {
        GridReading r;
        r.blended = blended;
        readRow(r, 0, g, c, bias);
        if (r.blended)
            readRow(r, 1, g, c, bias);
        return r;
    }
    // readRow at a table coordinate t taken elsewhere, for grid signal g.
    __attribute__((always_inline)) void readRowAt(GridReading& r, int row, T t, T g) const
    {
        const T over = g - clipGrid[row];
        r.value[row] = table.lookupAt(t, row);
        r.conduction[row] = (over > T(0) ? over : T(0)) * gridConductionRatio;
        r.tangent[row] = tangentSlope[row] * t + tangentOffset[row];
    }
    // The second-order history term of a filter's chained step (processSampleChained) on channel c.
    static T secondOrderPast(const Filter& f, int c)
    {
        const orucFilterHistory<T>& h = f.m_history[c];
        return ((f.m_B1 * h.x1 + f.m_B2 * h.x2) - f.m_A2 * h.y2) - f.m_A1 * h.y1;
    }
    __attribute__((always_inline)) void readRow(GridReading& r, int row, T g, int c, T bias) const
    {
        const T t = ((operatingGrid[row][c] + g - table.m_xmin) - bias) * table.m_invStep;
        const T over = g - clipGrid[row];
        r.value[row] = table.lookupAt(t, row);
        r.conduction[row] = (over > T(0) ? over : T(0)) * gridConductionRatio;
        r.tangent[row] = tangentSlope[row] * t + tangentOffset[row];
    }

    // One step of a stage's feedback on the rows' reading r: the table output y (returned in
    // `out`, less the idle level when `idle`) runs through the cathode low- and high-pass, the
    // distance from the tangent lines through the bias-shift low-pass, and the next bias offset
    // is N - D. Once the three filters' histories are known N - D is linear in the table
    // values, so it is taken as weights times them plus a rest that does not wait for the
    // look-up: a multiply and two adds follow the look-up on the feedback path instead of three
    // filter steps. The filters still step for their histories; only the rounding differs from
    // forming N - D after the steps.
    template <bool flush = true>
    __attribute__((always_inline)) T stepFeedback(const GridReading& r, T w, int c, Filter& low, Filter& high, Filter& shift,
                                                 const FeedbackGains& gains, bool idle, T& out)
    {
        const T lowPast = low.firstOrderPast(c), highPast = high.firstOrderPast(c);
        const T shiftPast = shift.firstOrderPast(c);
        return stepFeedbackFrom<flush>(r, w, c, low, high, shift, gains, idle, out, lowPast, highPast, shiftPast);
    }
    // stepFeedback on the three filters' history terms (firstOrderPast) formed beforehand.
    template <bool flush = true>
    __attribute__((always_inline)) T stepFeedbackFrom(const GridReading& r, T w, int c, Filter& low, Filter& high,
                                                     Filter& shift, const FeedbackGains& gains, bool idle, T& out,
                                                     T lowPast, T highPast, T shiftPast)
    {
        const T shiftGain = gains.shift;
        const T gain = gains.total;
        const T v = T(1) - w;
        const T y = r.blended ? (r.value[0] - r.conduction[0]) * w + (r.value[1] - r.conduction[1]) * v
                              : r.value[0] - r.conduction[0];
        const T tangent = r.blended ? r.tangent[0] * w + r.tangent[1] * v : r.tangent[0];
        const T z = idle ? removeIdle(y) : y;
        const T level = idle ? quiescentOutput : T(0);
        const T rest = (high.m_c0 * (lowPast - low.m_c0 * level) + highPast) - (shiftPast - shiftGain * tangent);
        T next;
        if (r.blended) {
            const T gw = gain * w, gv = gain * v;
            next = (gw * r.value[0] + gv * r.value[1]) + (rest - (gw * r.conduction[0] + gv * r.conduction[1]));
        } else {
            next = gain * r.value[0] + (rest - gain * r.conduction[0]);
        }
        shift.template finishFirstOrder<flush>((y - tangent) * invReferenceGain, shiftPast, c);
        high.template finishFirstOrder<flush>(low.template finishFirstOrder<flush>(z, lowPast, c), highPast, c);
        out = z;
        return next;
    }

    // The first value after a recompute fixes the idle level for both channels.
    T removeIdle(T y)
    {
        if (!quiescentCaptured) {
            quiescentOutput = y;
            quiescentCaptured = 1;
        }
        return y - quiescentOutput;
    }

    // Two half-samples from one: the mean with the previous input, then the input itself.
    template <bool flush = true>
    static void upsample(T x, T& previous, Filter& smoothing, T half[2], int c)
    {
        const T mid = (previous + x) * T(0.5);
        previous = x;
        half[0] = smoothing.template processSampleChained<flush>(mid, c);
        half[1] = smoothing.template processSampleChained<flush>(x, c);
    }

    template <bool flush = true>
    T decimate(T first, T second, int c)
    {
        const T q1 = decimationLowPass.template processSampleChained<flush>(first, c);
        const T q2 = decimationLowPass.template processSampleChained<flush>(second, c);
        return (q1 + q2) * T(0.5);
    }

    // Output side of every operation: coupling, character de-emphasis, then the top-end low-pass.
    template <bool flush = true>
    T outputSide(T z, int c)
    {
        const T o = couplingFilter.template processFirstOrderChained<flush>(z, c);
        const T p = passCharacterPost ? o : characterPost.template processSampleChained<flush>(o, c);
        return outputLowPass.template processSampleChained<flush>(p, c);
    }
};

extern template class orucTube3<float, 0>;
extern template class orucTube3<double, 1>;
