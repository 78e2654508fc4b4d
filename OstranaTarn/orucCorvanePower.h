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
template <typename T, int n>
inline T corvanePowerTail(T pushPull, T s0, int c, orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer,
                          orucSignalIO<T, n>& signalIO, T& feedbackState, T feedbackCoefficient)
{
    supply.drawCurrent(oruFlushDenormal(pushPull), c);
    const T z = transformer.processSample(pushPull, c, s0, feedbackState);
    feedbackState *= feedbackCoefficient;
    return signalIO.processOutput(oruFlushDenormal(z), c);
}

// corvanePowerTail on both channels in the lanes of one register, a sample at a time, for a
// transformer that is modelled and a signal output with no band on (applies()): the supply per
// channel, the transformer's state in registers from construction to store(). The same values
// for each channel as corvanePowerTail gives it.
template <typename T, int n>
struct orucPowerTailPair {
    using P = orucLanePair<T>;
    using Lane = typename P::Lane;

    static bool applies(const orucTransformer<T, n>& transformer, const orucSignalIO<T, n>& signalIO)
    {
        return !transformer.m_bypass && !signalIO.m_anyBandOn[1];
    }
    orucPowerTailPair(orucPowerSupply<T, n>& supply, orucTransformer<T, n>& transformer)
        : supply(supply), tr(transformer), primary(P::load(tr.m_primaryHighPass)),
          secondary(P::load(tr.m_secondaryLowPass)), integral(P::make(tr.m_flux.m_integral[0], tr.m_flux.m_integral[1])),
          lastFlux(P::make(tr.m_flux.m_previousInput[0], tr.m_flux.m_previousInput[1]))
    {
    }
    // `pushPull` at the supply voltages `s0` of node 0; leaves the next feedback (the
    // transformer's tap times `feedbackCoefficient`) in `feedback`.
    __attribute__((always_inline)) Lane step(Lane pushPull, const T s0[2], Lane& feedback, T feedbackCoefficient)
    {
        const Lane drawn = P::flush(pushPull);
        for (int c = 0; c < 2; ++c) supply.drawCurrent(drawn[c], c);
        const Lane level = P::make(s0[0], s0[1]);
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
    void store()
    {
        P::store(tr.m_primaryHighPass, primary);
        P::store(tr.m_secondaryLowPass, secondary);
        for (int c = 0; c < 2; ++c) {
            tr.m_flux.m_integral[c] = integral[c];
            tr.m_flux.m_previousInput[c] = lastFlux[c];
        }
    }

    orucPowerSupply<T, n>& supply;
    orucTransformer<T, n>& tr;
    typename P::History primary, secondary;
    Lane integral, lastFlux;
};

// The Corvane power section's parts around its two triodes on both channels in the lanes of one
// register, a sample at a time: the supply's taps, the presence network on the last sample's
// feedback, and the output section (the driver shelves, the push-pull stage on its first input,
// the transformer). The same values for each channel as the per-channel parts give it; the
// histories stay in registers from construction to store().
template <typename T, int n>
struct orucCorvanePowerPair {
    using P = orucLanePair<T>;
    using Lane = typename P::Lane;
    using Filter = orucGenfilter<T, n>;

    orucCorvanePowerPair(orucPowerSupply<T, n>& supply, orucPresence<T, n>& presence, Filter& shelf1, Filter& shelf2,
                         orucTube3<T, n>& outputStage, orucTransformer<T, n>& transformer, const T feedbackState[2])
        : supply(supply), presenceNetwork(presence), shelf1(shelf1), shelf2(shelf2), output(outputStage),
          tail(supply, transformer), hPresence(P::load(presence.m_presenceFilter)),
          hResonance(P::load(presence.m_resonanceFilter)), hShelf1(P::load(shelf1)), hShelf2(P::load(shelf2)),
          feedback(P::make(feedbackState[0], feedbackState[1]))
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
    // The presence network on the last sample's feedback.
    __attribute__((always_inline)) Lane presence()
    {
        const Filter &low = presenceNetwork.m_presenceFilter, &high = presenceNetwork.m_resonanceFilter;
        const Lane a = P::plainFirstOrder(low, hPresence, feedback);
        const Lane s = a + (feedback - a) * low.m_blendGain;
        const Lane b = P::plainFirstOrder(high, hResonance, s);
        return b + (s - b) * high.m_blendGain;
    }
    // The output section from the driver's output `y` at node 0 `s0`; leaves the next feedback.
    __attribute__((always_inline)) Lane outputSection(Lane y, const T s0[2], T feedbackCoefficient)
    {
        y = P::plainFirstOrder(shelf2, hShelf2, P::plainFirstOrder(shelf1, hShelf1, y));
        return tail.step(T(0.25) * output.step(y, s0), s0, feedback, feedbackCoefficient);
    }
    void store(T feedbackState[2])
    {
        output.store();
        tail.store();
        P::store(presenceNetwork.m_presenceFilter, hPresence);
        P::store(presenceNetwork.m_resonanceFilter, hResonance);
        P::store(shelf1, hShelf1);
        P::store(shelf2, hShelf2);
        for (int c = 0; c < 2; ++c) feedbackState[c] = feedback[c];
    }

    orucPowerSupply<T, n>& supply;
    orucPresence<T, n>& presenceNetwork;
    Filter& shelf1;
    Filter& shelf2;
    orucPushPullPair<T, n> output;
    orucPowerTailPair<T, n> tail;
    typename P::History hPresence, hResonance, hShelf1, hShelf2;
    Lane feedback;  // the transformer's tap times the feedback coefficient, per channel
};

// One sample of the output section of channel c, from the driver triode's output `y`: the two
// driver shelves (first-order parts), the push-pull stage on supply node 0 (`s0`), the current
// it draws, the output transformer (which leaves its feedback tap in `feedbackState`, scaled
// here for the next sample) and the output shaping. The output gain is the caller's.
template <typename T, int n, typename OutputTube>
inline T corvaneOutputSection(T y, T s0, int c, orucGenfilter<T, n>& shelf1, orucGenfilter<T, n>& shelf2,
                              OutputTube& outputStage, orucPowerSupply<T, n>& supply,
                              orucTransformer<T, n>& transformer, orucSignalIO<T, n>& signalIO, T& feedbackState,
                              T feedbackCoefficient)
{
    y = shelf1.processFirstOrder(y, c);
    y = shelf2.processFirstOrder(y, c);
    const T pushPull = T(0.25) * outputStage.processPushPull(y, T(0), s0, c);
    return corvanePowerTail(pushPull, s0, c, supply, transformer, signalIO, feedbackState, feedbackCoefficient);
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
