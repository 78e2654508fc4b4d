#pragma once
// What the Corvane modules (amp_tavrelCorvane, pre_tavrelCorvane, power_tavrelCorvane) share
// besides their block, and what of it amp_tavrelBrimstar uses too (output level law, the power
// section's tail after the push-pull stage, the board's top row): the defaults they write alike, the output level law, the negative
// feedback scale, the presence / resonance network's component values, the output section's
// per-sample step and the board's top-row items. Each module runs its own input stages (their
// inputs and supply taps differ) and hands over to the output section here.
//
// Threads: corvaneOutputSection and corvanePowerTail run on the audio thread and allocates nothing; everything else
// runs on the control side under the engine's chain lock.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "II_tweakModuleDialog.h"
#include "oruLog.h"
#include "oruParam.h"
#include "orucAmpPreset.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucParameterTable.h"
#include "orucPowerSupply.h"
#include "orucPresence.h"
#include "orucSignalIO.h"
#include "orucTransformer.h"
#include "orucTube3.h"
#include "orucTube3Pair.h"

// Highest output level above unity, in the engine's dB: e^(760 / 8.656) is about 1.5e38, still
// finite, so no stored level (hundreds of dB, +Inf reads as 0.5) makes the output gain infinite.
inline constexpr float kCorvaneMaxOutputGainDb = 760.0f;

// The phase inverter's output as the driver takes it (x 0.98282). The single-precision roads
// multiply by it in their own precision, which waits less than a round trip through double
// precision (the product may differ in the last bit); the double-precision ones take 0.98282.
inline constexpr float kCorvaneInverterToDriver = 0.98282f;

// Linear output gain of a stored output level (dB, read cleaned): e^((level - unity) / 8.656);
// the power section's unity is 16 dB (0 dB gives about 0.157484), the preamplifier's 5 dB.
// Single precision, as the level is stored.
inline float corvaneOutputGain(float storedLevelDb, float unityDb = 16.0f)
{
    const float e = oruCleanParamFloat(storedLevelDb) - unityDb;
    return std::exp(std::min(e, kCorvaneMaxOutputGainDb) / 8.656f);
}

// Scale of the fed-back transformer tap: 8 over the estimated loop gain of the power section
// (the three stages' gains, the driver shelf's +6.5 dB and 1 + the stored reference), times the
// stored feedback amount. The loop gain is formed in the precision of the gains given (P) and
// rounded once to single precision; the scale is single precision. A loop gain of 0 counts as 1,
// so the scale stays finite.
template <typename P>
float corvaneFeedbackScale(P outputStageGain, P inputStageGain, P driverStageGain, float reference, float amount)
{
    const P plus65Db = P(std::exp(6.5f / 8.656f));
    const P product =
        outputStageGain * inputStageGain * driverStageGain * plus65Db * (P(1) + P(oruCleanParamFloat(reference)));
    // Beyond single precision's range (or not a number) the estimate is no use either.
    float loop = std::fabs(product) <= P(FLT_MAX) ? float(product) : 0.0f;
    if (loop == 0.0f)
        loop = 1.0f;
    return (1.0f / loop) * 8.0f * oruCleanParamFloat(amount);
}

// The presence and resonance network's components (ohms, farads) for `rateHz`; both knobs at 0
// until the owner re-applies its stored presence and resonance through their setters.
template <typename T, int n>
void setupCorvanePresence(orucPresence<T, n>& presence, T rateHz)
{
    presence.m_sampleRate = rateHz;
    presence.m_baseResistance = T(1350);
    presence.m_seriesResistance = T(33000);
    presence.m_presencePot = T(10000);
    presence.m_presenceCapacitance = T(2.2e-7);
    presence.m_resonancePot = T(1000000);
    presence.m_resonanceCapacitance = T(1.0e-8);
    presence.m_presence = T(0);
    presence.m_resonance = T(0);
}

// The parameters of the presence / resonance network (amp_tavrelCorvane, power_tavrelCorvane),
// with their recompute codes.
inline constexpr int kCorvanePresenceChange = 1, kCorvaneResonanceChange = 2;
inline constexpr orucParameterRow kCorvanePresenceRows[] = {
    ORUC_FLOAT_ROW(orucAmpPreset, presence, oruStockId::AmpPresence, 0.0f, 10.0f, kCorvanePresenceChange, false),
    ORUC_FLOAT_ROW(orucAmpPreset, resonance, oruStockId::AmpResonance, 0.0f, 10.0f, kCorvaneResonanceChange, false),
};

// A presence or resonance row's value reaching the network: designed at once outside a batch of
// values, else noted and designed once as the batch closes (apply), the last value of each
// knob. With both knobs moved the presence is stored and the resonance's design covers both,
// which leaves the network as the two setters one after the other would.
template <typename T, int n>
struct orucCorvanePresenceBatch {
    void set(orucPresence<T, n>& network, int recompute, float value, bool inBatch)
    {
        const bool presence = recompute == kCorvanePresenceChange;
        if (!inBatch) return presence ? network.setPresence(value) : network.setResonance(value);
        (presence ? presencePending : resonancePending) = true;
        (presence ? pendingPresence : pendingResonance) = value;
    }
    void apply(orucPresence<T, n>& network)
    {
        if (!presencePending && !resonancePending) return;
        if (presencePending && resonancePending) network.m_presence = T(pendingPresence);
        else if (presencePending) network.setPresence(pendingPresence);
        if (resonancePending) network.setResonance(pendingResonance);
        presencePending = resonancePending = false;
    }
    bool waits() const { return presencePending || resonancePending; }
    bool presencePending = false, resonancePending = false;
    float pendingPresence = 0.0f, pendingResonance = 0.0f;
};

// The defaults every Corvane module writes alike: clean channel and bright on, the lead tone
// stack (6 / 4 / 7, "Tavrel Corvane (Lead)"), lead gains 5 / 5, both boosts off, feedback 1 with
// reference 1, output level 0 dB, the diode network, the transformer, and the built-in reverb's
// impulse record with the given mix (0..10).
inline void loadCorvaneSharedDefaults(orucAmpPreset& p, float reverbMix)
{
    p.cleanChannel = true;
    p.bright = true;
    p.leadTonestack.bass = 6.0f;
    p.leadTonestack.mid = 4.0f;
    p.leadTonestack.treble = 7.0f;
    p.leadTonestack.type = 19;
    p.leadGain = 5.0f;
    p.leadGain2 = 5.0f;
    p.gainBoost = false;
    p.volumeBoost = false;
    p.feedbackCoefficient = 1.0f;
    p.feedbackReference = 1.0f;
    p.outputLevel = 0.0f;
    loadDiodeGateDefaults(p.diodeGate);
    p.diodeGate.potPosition = 5.0f;
    p.diodeGate.detectorGainDb = 0.0f;
    p.diodeGate.loadGainDb = -3.5f;
    p.transformer.sizeClass.stored = 5;
    p.transformer.primaryHighPass = 10.0f;
    p.transformer.secondaryLowPass = 10000.0f;
    p.transformer.directContribution = 0.05f;
    p.transformer.matching = 0.31f;
    p.transformer.fluxLeakage = 0.0003f;
    std::memset(p.reverbImpulse.name, 0, sizeof p.reverbImpulse.name);
    std::strcpy(p.reverbImpulse.name, "Amps/Corvane.ewav");
    p.reverbImpulse.inBaseDir = true;
    p.reverbImpulse.halfRate = true;
    p.reverbImpulse.mix = reverbMix;
    std::memset(p.reverbImpulse.reserved, 0, 4);  // +268
}

// The power section's tube records (place 5 "Triode (V3A)", 6 "Triode (V3B)", 7 "Output stage"),
// as the preamplifier and the power amplifier write them: 12AX7 triodes and a 6L6GC push-pull pair.
inline int32_t corvanePowerTubeType(int place) { return place == 7 ? 10 : 1; }
inline void loadCorvanePowerTubeDefault(orucTubeSettings& s, int place)
{
    orucTube3<double, 1>::loadTubeDefaults(corvanePowerTubeType(place), s);
    switch (place) {
    case 5:
        s.couplingHz = 2.0f;
        s.supplyVolt = 380.0f;
        s.cathodeKOhm = 1.5f;
        s.cathodeCapUF = 22.0f;
        s.plateLoadKOhm = 400.0f;
        s.gridKOhm = 1.0f;
        break;
    case 6:
        s.couplingHz = 2.0f;
        s.supplyVolt = 380.0f;
        s.cathodeKOhm = 1.5f;
        s.plateLoadKOhm = 100.0f;
        s.gridKOhm = 1.0f;
        s.noCathodeCap = true;
        s.normalizeGain = true;
        break;
    default:  // a push-pull pair
        s.supplyVolt = 480.0f;
        s.classAB = 0.25f;
        s.schematic = 2;
        s.cathodeKOhm = 0.0f;
        s.cathodeCapUF = 0.01f;
        s.plateLoadKOhm = 4.0f;
        break;
    }
}

// The two shelves between the driver triode and the output stage: 15 Hz +6.5 dB and 4 kHz
// -0.4 dB centred high shelves (slope 0.5), of which only the first-order parts run.
template <typename T, int n>
void setupCorvaneDriverShelves(orucGenfilter<T, n>& shelf1, orucGenfilter<T, n>& shelf2, T rateHz)
{
    shelf1.setupHSm(rateHz, T(15), T(6.5), T(0.5));
    shelf2.setupHSm(rateHz, T(4000), T(-0.4), T(0.5));
}

// What follows the push-pull stage in every amplifier, for one sample `pushPull` (already x 0.25)
// of channel c with the supply voltage `s0` of node 0: the current it draws from the supply, the
// output transformer (which leaves its feedback tap in `feedbackState`, scaled here for the next
// sample) and the output shaping. The output gain is the caller's.
template <typename T, int n, bool flush = true>
inline T corvanePowerTail(T pushPull, T s0, int c, orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer,
                          orucSignalIO<T, n>& signalIO, T& feedbackState, T feedbackCoefficient)
{
    supply.template drawCurrent<flush>(oruFlushDenormalIf<flush>(pushPull), c);
    const T z = transformer.processSample(pushPull, c, s0, feedbackState);
    feedbackState *= feedbackCoefficient;
    return signalIO.processOutput(oruFlushDenormalIf<flush>(z), c);
}

// The feedback a Corvane power section leaves for its next sample, in parts: slope x saturated
// + rest is the scaled transformer tap (the feedback state) up to rounding, with the saturated
// flux, the loop's last value, kept apart so that the next sample's join waits on it alone. All
// zero but `rest` (the state itself) where the transformer is bypassed, and after a preparation.
template <typename V>
struct orucCorvaneFeedbackParts {
    V slope, saturated, rest;
};

// The weight of the flux's table coordinate per unit of the primary's output: the leak, the
// rate factor and the table's step (the table starts at 0).
template <typename T, int n>
inline T corvaneFluxScale(const orucTransformer<T, n>& transformer)
{
    return transformer.m_flux.m_leak * transformer.m_flux.m_rateDown * transformer.m_lut.m_invStep;
}

// corvanePowerTail for a Corvane power section, its feedback also in parts: the transformer's
// states move on as in corvanePowerTail, while the flux's table coordinate is taken from the
// push-pull value by two multiply-adds (the primary's step and the integral folded into them)
// instead of their steps one after the other; its rounding differs in the last bits.
template <typename T, int n, bool flush = true>
__attribute__((always_inline)) inline T corvaneFoldedTail(T pushPull, T s0, int c, orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer,
                           orucSignalIO<T, n>& signalIO, T& feedbackState, T feedbackCoefficient,
                           orucCorvaneFeedbackParts<T>& parts)
{
    return corvaneFoldedTail<T, n, flush>(pushPull, s0, c, supply, transformer, signalIO, feedbackState, feedbackCoefficient,
                                          parts, corvaneFluxScale(transformer), feedbackCoefficient * transformer.m_flux.m_rateUp);
}

// corvaneFoldedTail with the weights its design gives taken beforehand, for a run of samples
// the design holds: the flux's scale (corvaneFluxScale) and the feedback's slope (the feedback
// coefficient times the flux's rateUp).
template <typename T, int n, bool flush = true>
__attribute__((always_inline)) inline T corvaneFoldedTail(T pushPull, T s0, int c, orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer,
                           orucSignalIO<T, n>& signalIO, T& feedbackState, T feedbackCoefficient,
                           orucCorvaneFeedbackParts<T>& parts, T scale, T slope)
{
    if (transformer.m_bypass) {
        const T z =
            corvanePowerTail<T, n, flush>(pushPull, s0, c, supply, transformer, signalIO, feedbackState, feedbackCoefficient);
        parts = {T(0), T(0), feedbackState};
        return z;
    }
    supply.template drawCurrent<flush>(oruFlushDenormalIf<flush>(pushPull), c);
    orucGenfilter<T, n>& primary = transformer.m_primaryHighPass;
    orucDiffint<T, n>& flux = transformer.m_flux;
    const T drive = T(1) - (T(1) - s0) * transformer.m_sagInfluence;
    const T past = primary.firstOrderPast(c);
    const T p = primary.template processFirstOrder<flush>(pushPull * drive, c);
    const T at = ((primary.m_c0 * drive) * pushPull + past) * scale + oruUnfused(flux.m_integral[c] * scale);
    flux.m_integral[c] = (p + flux.m_integral[c]) * flux.m_leak;
    const T saturated = transformer.m_lut.lookupAt(at > T(0) ? at : -at, 0);
    const T bent = at > T(0) ? saturated : -saturated;
    const T last = flux.m_previousInput[c];
    const T tap = transformer.m_directContribution * p + (bent - last) * flux.m_rateUp;
    flux.m_previousInput[c] = bent;
    feedbackState = tap * feedbackCoefficient;
    parts = {at > T(0) ? slope : -slope, saturated,
             feedbackCoefficient * (transformer.m_directContribution * p - oruUnfused(flux.m_rateUp * last))};
    return signalIO.processOutput(
        oruFlushDenormalIf<flush>(transformer.m_secondaryLowPass.template processSample<flush>(tap, c)), c);
}

// The lane policy of the Corvane modules' roads in two lanes: their blocks run under
// oruDenormalsOffScope, so no lane step flushes (as their per-channel steps do not).
template <typename T>
using orucCorvaneLanes = orucLanePair<T, false>;

// The supply of both channels in the lanes of one register, a sample at a time: walk() is what
// processNode(0..3, c) gives each channel (node 0 as the last sample left it, the taps carried
// on to nodes 1..3), drawCurrent what drawCurrent gives it, each lane its channel's steps in
// their order, so the same values bit for bit. Node 0, the taps and the current smoothers stay
// in registers from construction to store(); the meter takes channel 0's node 0 at store().
template <typename T, int n, typename P = orucLanePair<T>>
struct orucPowerSupplyLanes {
    using Lane = typename P::Lane;
    struct Nodes {
        Lane level[orucPowerSupply<T, n>::kNodes];
    };

    explicit orucPowerSupplyLanes(orucPowerSupply<T, n>& s)
        : supply(s), first(P::load(s.m_currentSmoother1)), second(P::load(s.m_currentSmoother2))
    {
        for (int k = 0; k < 3; ++k) taps[k] = P::load(s.m_taps[k]);
        for (int k = 0; k < orucPowerSupply<T, n>::kNodes; ++k) nodes.level[k] = P::make(s.m_node[k][0], s.m_node[k][1]);
    }
    __attribute__((always_inline)) const Nodes& walk()
    {
        for (int k = 1; k < orucPowerSupply<T, n>::kNodes; ++k)
            nodes.level[k] = P::plainFirstOrder(supply.m_taps[k - 1], taps[k - 1], nodes.level[k - 1]);
        return nodes;
    }
    __attribute__((always_inline)) void drawCurrent(Lane signal)
    {
        const Lane i = P::plainFirstOrder(supply.m_currentSmoother1, first, signal < Lane{} ? -signal : signal);
        const Lane current = P::plainSecondOrder(supply.m_currentSmoother2, second, i);
        Lane v = nodes.level[0];
        v = clampUnit(v - supply.m_discharge * v * current);
        nodes.level[0] = clampUnit(v + (T(1) - v) * supply.m_recharge);
    }
    // With `channels` 1 channel 1's state stays as it is.
    void store(int channels = 2)
    {
        P::store(supply.m_currentSmoother1, first, channels);
        P::store(supply.m_currentSmoother2, second, channels);
        for (int k = 0; k < 3; ++k) P::store(supply.m_taps[k], taps[k], channels);
        for (int k = 0; k < orucPowerSupply<T, n>::kNodes; ++k)
            for (int c = 0; c < channels; ++c) supply.m_node[k][c] = nodes.level[k][c];
        supply.m_level.store(float(supply.m_node[0][0]), std::memory_order_relaxed);
    }

    orucPowerSupply<T, n>& supply;
    typename P::History first, second, taps[3];
    Nodes nodes;

private:
    __attribute__((always_inline)) static Lane clampUnit(Lane v)
    {
        const Lane one = P::all(T(1));
        return v < Lane{} ? Lane{} : (v > one ? one : v);
    }
};

// corvanePowerTail on both channels in the lanes of one register, a sample at a time, for a
// transformer that is modelled and a signal output with no band on (applies()): the supply per
// channel, the transformer's state in registers from construction to store(). The same values
// for each channel as corvanePowerTail gives it. With Supply = orucPowerSupplyLanes the current
// is drawn on both lanes at once.
template <typename T, int n, typename P = orucLanePair<T>, typename Supply = orucPowerSupply<T, n>>
struct orucPowerTailPair {
    using Lane = typename P::Lane;

    static bool applies(const orucTransformer<T, n>& transformer, const orucSignalIO<T, n>& signalIO)
    {
        return !transformer.m_bypass && !signalIO.m_anyBandOn[1];
    }
    orucPowerTailPair(Supply& supply, orucTransformer<T, n>& transformer)
        : supply(supply), tr(transformer), primary(P::load(tr.m_primaryHighPass)),
          secondary(P::load(tr.m_secondaryLowPass)), integral(P::make(tr.m_flux.m_integral[0], tr.m_flux.m_integral[1])),
          lastFlux(P::make(tr.m_flux.m_previousInput[0], tr.m_flux.m_previousInput[1])), fluxScale(corvaneFluxScale(tr))
    {
    }
    // `pushPull` at the supply voltages `s0` of node 0; leaves the next feedback (the
    // transformer's tap times `feedbackCoefficient`) in `feedback`.
    __attribute__((always_inline)) Lane step(Lane pushPull, const T s0[2], Lane& feedback, T feedbackCoefficient)
    {
        return step(pushPull, P::make(s0[0], s0[1]), feedback, feedbackCoefficient);
    }
    // The same with node 0 of each channel in its lane.
    __attribute__((always_inline)) Lane step(Lane pushPull, Lane level, Lane& feedback, T feedbackCoefficient)
    {
        draw(P::flush(pushPull));
        const Lane p =
            P::plainFirstOrder(tr.m_primaryHighPass, primary, pushPull * (T(1) - (T(1) - level) * tr.m_sagInfluence));
        integral = (p + integral) * tr.m_flux.m_leak;
        const Lane flux = integral * tr.m_flux.m_rateDown;
        const Lane saturated = P::lookup(tr.m_lut, flux > Lane{} ? flux : -flux, 0);
        const Lane bent = flux > Lane{} ? saturated : -saturated;
        const Lane tap = tr.m_directContribution * p + (bent - lastFlux) * tr.m_flux.m_rateUp;
        lastFlux = bent;
        feedback = tap * feedbackCoefficient;
        return P::flush(P::plainSecondOrder(tr.m_secondaryLowPass, secondary, tap));
    }
    // step as corvaneFoldedTail takes it on each channel: also leaves the feedback's parts.
    __attribute__((always_inline)) Lane foldedStep(Lane pushPull, const T s0[2], Lane& feedback, T feedbackCoefficient,
                                                   orucCorvaneFeedbackParts<Lane>& parts)
    {
        return foldedStep(pushPull, P::make(s0[0], s0[1]), feedback, feedbackCoefficient, parts);
    }
    // The same with node 0 of each channel in its lane.
    __attribute__((always_inline)) Lane foldedStep(Lane pushPull, Lane level, Lane& feedback, T feedbackCoefficient,
                                                   orucCorvaneFeedbackParts<Lane>& parts)
    {
        draw(P::flush(pushPull));
        const Lane drive = T(1) - (T(1) - level) * tr.m_sagInfluence;
        const Lane past = P::firstOrderPast(tr.m_primaryHighPass, primary);
        const Lane p = P::plainFirstOrder(tr.m_primaryHighPass, primary, pushPull * drive);
        const T scale = fluxScale;
        const Lane at = ((tr.m_primaryHighPass.m_c0 * drive) * pushPull + past) * scale + oruUnfused(integral * scale);
        integral = (p + integral) * tr.m_flux.m_leak;
        const Lane magnitude = at > Lane{} ? at : -at;
        const Lane saturated = P::lookupAt(tr.m_lut, magnitude, 0);
        const Lane bent = at > Lane{} ? saturated : -saturated;
        const Lane tap = tr.m_directContribution * p + (bent - lastFlux) * tr.m_flux.m_rateUp;
        const Lane slope = P::all(feedbackCoefficient * tr.m_flux.m_rateUp);
        parts = {at > Lane{} ? slope : -slope, saturated,
                 feedbackCoefficient * (tr.m_directContribution * p - oruUnfused(tr.m_flux.m_rateUp * lastFlux))};
        lastFlux = bent;
        feedback = tap * feedbackCoefficient;
        return P::flush(P::plainSecondOrder(tr.m_secondaryLowPass, secondary, tap));
    }
    // With `channels` 1 channel 1's state stays as it is.
    void store(int channels = 2)
    {
        P::store(tr.m_primaryHighPass, primary, channels);
        P::store(tr.m_secondaryLowPass, secondary, channels);
        for (int c = 0; c < channels; ++c) {
            tr.m_flux.m_integral[c] = integral[c];
            tr.m_flux.m_previousInput[c] = lastFlux[c];
        }
    }

    Supply& supply;
    orucTransformer<T, n>& tr;
    typename P::History primary, secondary;
    Lane integral, lastFlux;
    const T fluxScale;  // corvaneFluxScale, taken once: the design holds while the owner runs

private:
    __attribute__((always_inline)) void draw(Lane drawn)
    {
        if constexpr (std::is_same_v<Supply, orucPowerSupply<T, n>>)
            for (int c = 0; c < 2; ++c) supply.template drawCurrent<P::kFlushes>(drawn[c], c);
        else
            supply.drawCurrent(drawn);
    }
};

// The Corvane power section's parts around its two triodes on both channels in the lanes of one
// register, a sample at a time: the supply's taps, the presence network on the last sample's
// feedback, and the output section (the driver shelves, the push-pull stage on its first input,
// the transformer). The same values for each channel as the per-channel parts give it; the
// histories stay in registers from construction to store().
// With `joins` the presence network joins its input folded (orucPresence::joinFolded) and the
// transformer's tail leaves its feedback in parts, as the single-precision roads take them; the
// double-precision engine's folded roads take them so in the lanes alone.
template <typename T, int n, typename P = orucLanePair<T>, bool joins = orucPresence<T, n>::kFolds>
struct orucCorvanePowerPair {
    using Lane = typename P::Lane;
    using Filter = orucGenfilter<T, n>;

    using Supply = orucPowerSupplyLanes<T, n, P>;

    orucCorvanePowerPair(orucPowerSupply<T, n>& supply, orucPresence<T, n>& presence, Filter& shelf1, Filter& shelf2,
                         orucTube3<T, n>& outputStage, orucTransformer<T, n>& transformer, const T feedbackState[2],
                         const orucCorvaneFeedbackParts<T> feedbackParts[2])
        : supply(supply), presenceNetwork(presence), shelf1(shelf1), shelf2(shelf2), output(outputStage),
          tail(this->supply, transformer), hPresence(P::load(presence.m_presenceFilter)),
          hResonance(P::load(presence.m_resonanceFilter)), hShelf1(P::load(shelf1)), hShelf2(P::load(shelf2)),
          feedback(P::make(feedbackState[0], feedbackState[1])), parts(loadParts(feedbackParts)),
          presenceFold(presence.fold()), shelfGain(shelf2.m_c0 * shelf1.m_c0)
    {
    }
    // Whether the parts can run so: the output stage is a push-pull pair with its second input
    // at rest, the transformer is modelled and no output band is on.
    static bool applies(const orucTube3<T, n>& outputStage, const orucTransformer<T, n>& transformer,
                        const orucSignalIO<T, n>& signalIO)
    {
        return orucPushPullPair<T, n>::appliesOnFirstInput(outputStage) &&
               orucPowerTailPair<T, n>::applies(transformer, signalIO);
    }
    // The presence network on the last sample's feedback (as the double-precision entries join it).
    __attribute__((always_inline)) Lane presence()
    {
        const Filter &low = presenceNetwork.m_presenceFilter, &high = presenceNetwork.m_resonanceFilter;
        const Lane a = P::plainFirstOrder(low, hPresence, feedback);
        const Lane s = a + (feedback - a) * low.m_blendGain;
        const Lane b = P::plainFirstOrder(high, hResonance, s);
        return b + (s - b) * high.m_blendGain;
    }
    // `t` joined by the presence network's output on the last sample's feedback, as
    // orucPresence::joinFolded gives it on each channel.
    __attribute__((always_inline)) Lane joinPresence(Lane t)
    {
        const Filter &low = presenceNetwork.m_presenceFilter, &high = presenceNetwork.m_resonanceFilter;
        const Lane sum = orucPresence<T, n>::joinFolded(presenceFold, t, parts.slope, parts.saturated, parts.rest,
                                                        P::firstOrderPast(low, hPresence), P::firstOrderPast(high, hResonance));
        const Lane a = P::plainFirstOrder(low, hPresence, feedback);
        const Lane s = a + (feedback - a) * low.m_blendGain;
        P::plainFirstOrder(high, hResonance, s);
        return sum;
    }
    // The supply's nodes as this sample meets them (orucPowerSupplyLanes::walk), both channels.
    __attribute__((always_inline)) const typename Supply::Nodes& walkSupply() { return supply.walk(); }
    // The output section from the driver's output `y` at node 0 `s0` (each channel in its lane);
    // leaves the next feedback. The shelves' histories move on step by step, while the value
    // handed to the output stage is taken by one multiply-add from `y` (as corvaneOutputSection
    // takes it).
    // With `folded` the push-pull stage takes its folded steps where it folds
    // on both channels as the run starts (orucPushPullFoldedPair::folds), as the single-precision
    // one-channel road takes processPushPullFolded; its rounding differs in the last bits. In
    // double precision a stage whose rows differ (a supply that sags) takes its blended folded
    // step there (orucPushPullFoldedPair::foldsBlended), as only the lane roads run it.
    template <bool folded = false>
    __attribute__((always_inline)) Lane outputSection(Lane y, Lane s0, T feedbackCoefficient)
    {
        const T weight[2] = {P::get(s0, 0), P::get(s0, 1)};
        if constexpr (!joins) {
            y = P::plainFirstOrder(shelf2, hShelf2, P::plainFirstOrder(shelf1, hShelf1, y));
            return tail.step(T(0.25) * output.step(y, weight), s0, feedback, feedbackCoefficient);
        } else {
            const Lane past1 = P::firstOrderPast(shelf1, hShelf1), past2 = P::firstOrderPast(shelf2, hShelf2);
            P::plainFirstOrder(shelf2, hShelf2, P::plainFirstOrder(shelf1, hShelf1, y));
            const Lane driven = P::flush(shelfGain * y + (shelf2.m_c0 * past1 + past2));
            Lane pushPull;
            if constexpr (folded && sizeof(T) == sizeof(double))
                pushPull = output.folds()          ? output.foldedStep(driven)
                           : output.foldsBlended() ? output.foldedBlendStep(driven, s0)
                                                   : output.step(driven, weight);
            else if constexpr (folded)
                pushPull = output.folds() ? output.foldedStep(driven) : output.step(driven, weight);
            else
                pushPull = output.step(driven, weight);
            return tail.foldedStep(T(0.25) * pushPull, s0, feedback, feedbackCoefficient, parts);
        }
    }
    // With `channels` 1 channel 1's state stays as it is (a road that runs channel 0 alone in
    // lane 0).
    void store(T feedbackState[2], orucCorvaneFeedbackParts<T> feedbackParts[2], int channels = 2)
    {
        if constexpr (joins)
            for (int c = 0; c < channels; ++c) feedbackParts[c] = {parts.slope[c], parts.saturated[c], parts.rest[c]};
        output.store(channels);
        tail.store(channels);
        supply.store(channels);
        P::store(presenceNetwork.m_presenceFilter, hPresence, channels);
        P::store(presenceNetwork.m_resonanceFilter, hResonance, channels);
        P::store(shelf1, hShelf1, channels);
        P::store(shelf2, hShelf2, channels);
        for (int c = 0; c < channels; ++c) feedbackState[c] = feedback[c];
    }

    Supply supply;
    orucPresence<T, n>& presenceNetwork;
    Filter& shelf1;
    Filter& shelf2;
    orucPushPullFoldedPair<T, n, P> output;
    orucPowerTailPair<T, n, P, Supply> tail;
    typename P::History hPresence, hResonance, hShelf1, hShelf2;
    Lane feedback;  // the transformer's tap times the feedback coefficient, per channel
    // The same in parts, where the join folds (`joins`); the unfolded road holds none.
    struct NoParts {};
    using Parts = std::conditional_t<joins, orucCorvaneFeedbackParts<Lane>, NoParts>;
    [[no_unique_address]] Parts parts;
    // What the designs alone give, taken once (they hold while the owner runs): the presence
    // network's fold, the driver shelves' gains on their input multiplied.
    const typename orucPresence<T, n>::Fold presenceFold;
    const T shelfGain;

private:
    static Parts loadParts(const orucCorvaneFeedbackParts<T> feedbackParts[2])
    {
        if constexpr (joins)
            return {P::make(feedbackParts[0].slope, feedbackParts[1].slope),
                    P::make(feedbackParts[0].saturated, feedbackParts[1].saturated),
                    P::make(feedbackParts[0].rest, feedbackParts[1].rest)};
        else
            return {};
    }
};

// What the single-precision output section with the folded push-pull stage
// (corvaneFoldedOutputSection) takes from the designs alone, for channel c: taken once for a run
// of samples (take) instead of every sample, the same values bit for bit. They hold while the
// designs stay as they are; where the push-pull stage does not fold as the run starts
// (orucTube3::foldsPushPull), each sample takes processPushPullFolded's own test.
template <typename T, int n>
struct orucCorvaneOutputWeights {
    T shelfGain;         // the driver shelves' gains on their input, multiplied
    bool pushPullFolds;  // the output stage folds over the run
    typename orucTube3<T, n>::FoldedPushPullWeights pushPull;
    T fluxScale;         // corvaneFluxScale
    T slope;             // the feedback coefficient times the flux's rateUp

    template <typename OutputTube>
    void take(const orucGenfilter<T, n>& shelf1, const orucGenfilter<T, n>& shelf2, const OutputTube& outputStage,
              const orucTransformer<T, n>& transformer, T feedbackCoefficient, int c)
    {
        shelfGain = shelf2.m_c0 * shelf1.m_c0;
        pushPullFolds = outputStage.foldsPushPull(c);
        if (pushPullFolds) pushPull = outputStage.foldedPushPullWeights(c);
        fluxScale = corvaneFluxScale(transformer);
        slope = feedbackCoefficient * transformer.m_flux.m_rateUp;
    }
};

// corvaneOutputSection's single-precision road with the push-pull stage folded
// (processPushPullFolded), the designs' weights taken beforehand (orucCorvaneOutputWeights::take).
template <typename T, int n, bool flush = true, typename OutputTube>
__attribute__((always_inline)) inline T corvaneFoldedOutputSection(
    T y, T s0, int c, orucGenfilter<T, n>& shelf1, orucGenfilter<T, n>& shelf2, OutputTube& outputStage,
    orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer, orucSignalIO<T, n>& signalIO, T& feedbackState,
    T feedbackCoefficient, orucCorvaneFeedbackParts<T>& feedbackParts, const orucCorvaneOutputWeights<T, n>& weights)
{
    const T past1 = shelf1.firstOrderPast(c), past2 = shelf2.firstOrderPast(c);
    shelf2.template processFirstOrder<flush>(shelf1.template processFirstOrder<flush>(y, c), c);
    const T driven = oruFlushDenormalIf<flush>(weights.shelfGain * y + (shelf2.m_c0 * past1 + past2));
    const T pushPull = T(0.25) * (weights.pushPullFolds
                                      ? outputStage.template processPushPullFolded<flush>(driven, c, weights.pushPull)
                                      : outputStage.template processPushPullFolded<flush>(driven, s0, c));
    return corvaneFoldedTail<T, n, flush>(pushPull, s0, c, supply, transformer, signalIO, feedbackState, feedbackCoefficient,
                                          feedbackParts, weights.fluxScale, weights.slope);
}

// One sample of the output section of channel c, from the driver triode's output `y`: the two
// driver shelves (first-order parts), the push-pull stage on supply node 0 (`s0`), the current
// it draws, the output transformer (which leaves its feedback tap in `feedbackState`, scaled
// here for the next sample, and in parts in `feedbackParts`) and the output shaping. The output
// gain is the caller's. The shelves' histories move on step by step, while the value handed to
// the output stage is taken by one multiply-add from `y`, and the tail is corvaneFoldedTail: the
// road that waits on the last sample is shorter, its rounding differs in the last bits.
// With `folded` (single precision) the push-pull stage is processPushPullFolded: the loop waits
// less on it, and its rounding differs in the last bits. Without `flush` (a road under
// oruDenormalsOffScope) no step flushes its output; the tails take the same flag.
template <typename T, int n, typename OutputTube, bool folded = false, bool flush = true>
__attribute__((always_inline)) inline T corvaneOutputSection(T y, T s0, int c, orucGenfilter<T, n>& shelf1, orucGenfilter<T, n>& shelf2,
                              OutputTube& outputStage, orucPowerSupply<T, n>& supply,
                              orucTransformer<T, n>& transformer, orucSignalIO<T, n>& signalIO, T& feedbackState,
                              T feedbackCoefficient, orucCorvaneFeedbackParts<T>& feedbackParts)
{
    if constexpr (!orucPresence<T, n>::kFolds) {
        y = shelf1.template processFirstOrder<flush>(y, c);
        y = shelf2.template processFirstOrder<flush>(y, c);
        const T pushPull = T(0.25) * outputStage.template processPushPull<flush>(y, T(0), s0, c);
        return corvanePowerTail<T, n, flush>(pushPull, s0, c, supply, transformer, signalIO, feedbackState,
                                             feedbackCoefficient);
    } else if constexpr (folded) {
        orucCorvaneOutputWeights<T, n> weights;
        weights.take(shelf1, shelf2, outputStage, transformer, feedbackCoefficient, c);
        return corvaneFoldedOutputSection<T, n, flush>(y, s0, c, shelf1, shelf2, outputStage, supply, transformer, signalIO,
                                                       feedbackState, feedbackCoefficient, feedbackParts, weights);
    } else {
        const T past1 = shelf1.firstOrderPast(c), past2 = shelf2.firstOrderPast(c);
        shelf2.template processFirstOrder<flush>(shelf1.template processFirstOrder<flush>(y, c), c);
        const T driven = oruFlushDenormalIf<flush>((shelf2.m_c0 * shelf1.m_c0) * y + (shelf2.m_c0 * past1 + past2));
        const T pushPull = T(0.25) * outputStage.template processPushPull<flush>(driven, T(0), s0, c);
        return corvaneFoldedTail<T, n, flush>(pushPull, s0, c, supply, transformer, signalIO, feedbackState, feedbackCoefficient,
                                 feedbackParts);
    }
}

// The board's top row: supply, transformer, feedback loop and signal input / output (either block).
template <typename T, int n, typename Block>
void addCorvaneTopRow(II_tweakModuleDialog* dialog, Block& p, orucPowerSupply<T, n>& supply,
                      orucSignalIO<T, n>& signalIO)
{
    dialog->addPowerSupply(&p.powerSupply, &supply);
    dialog->addTransformer(&p.transformer);
    dialog->addNFB(&p.feedbackCoefficient.stored);
    dialog->addSignalIO(&p.signalIO, &signalIO);
}
