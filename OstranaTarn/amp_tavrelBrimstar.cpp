#include "amp_tavrelBrimstar.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#include <wx/string.h>

#include "oruCpuFeatures.h"
#include "oruDenormalModes.h"
#include "oruEffectModule.h"
#include "oruLog.h"
#include "orucCorvanePower.h"
#include "orucCorvanePreamp.h"
#include "orucTonestackBandSplit.h"
#include "orucTube3Pair.h"
#include "oruModuleRegistry.h"

// The double engine's four-lane stages pass 32-byte lanes by value between the parts of a kernel
// entry, which inlines everything it calls: no call passes one between builds of different
// vector widths, so the calling convention warning has nothing to say about them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Tube type of each record, in block order: eight 12AX7 triodes and an EL34 pentode pair.
constexpr int32_t kTubeTypes[9] = {1, 1, 1, 1, 1, 1, 1, 1, 15};
int32_t tubeType(int place) { return kTubeTypes[place]; }

// Bases of the knob laws (k^(2 (1 - knob / 10))): the clean gain pot's position, Type A's gain
// and volume, Type B's gain and volume.
constexpr float kCleanGainBase = 0.2f, kLeadBase = 0.3f, kCrunchBase = 0.15f;

// A stage's gain in the feedback loop estimate, in T's precision: 1 with the record's unity-gain
// switch on, else the attenuation factor times the gain figure its recompute left.
template <typename T, int n>
T stageGain(const orucTube3<T, n>& tube)
{
    return tube.settings.normalizeGain.isOn() ? T(1) : tube.attenuationGain * tube.referenceGain;
}

// The per-channel knobs: tone (and the amp tone twins), gain and volume.
bool isChannelKnob(int id)
{
    switch (static_cast<oruStockId>(id)) {
    case oruStockId::BassToneControl: case oruStockId::MidToneControl: case oruStockId::TrebleToneControl:
    case oruStockId::AmpBassToneControl: case oruStockId::AmpMidToneControl: case oruStockId::AmpTrebleToneControl:
    case oruStockId::GainType1: case oruStockId::GainType2: return true;
    default: return false;
    }
}

// Channel k's switch: 0 Type C, 1 Type B, 2 Type A.
oruParamBool& channelSwitch(orucBrimstarPreset& p, int k)
{
    return k == 0 ? p.typeC : k == 1 ? p.typeB : p.typeA;
}

// The field of channel k (0 C, 1 B, 2 A) that a per-channel knob addresses; null for Type C's
// volume, which it does not have.
oruParamFloat* channelKnob(orucBrimstarPreset& p, int id, int k)
{
    orucTonestackSettings* stacks[3] = {&p.cleanTonestack, &p.crunchTonestack, &p.leadTonestack};
    oruParamFloat* gains[3] = {&p.cleanGain, &p.crunchGain, &p.leadGain};
    oruParamFloat* volumes[3] = {nullptr, &p.crunchVolume, &p.leadVolume};
    switch (static_cast<oruStockId>(id)) {
    case oruStockId::BassToneControl: case oruStockId::AmpBassToneControl: return &stacks[k]->bass;
    case oruStockId::MidToneControl: case oruStockId::AmpMidToneControl: return &stacks[k]->mid;
    case oruStockId::TrebleToneControl: case oruStockId::AmpTrebleToneControl: return &stacks[k]->treble;
    case oruStockId::GainType1: return gains[k];
    default: return volumes[k];
    }
}

// The transformer's step on the push-pull output y at the supply's drive factor, on one channel
// (V = T) or on the lanes of both (V a register): the primary high-pass, the flux and its
// saturation, the tap; leaves the next feedback (tap x coefficient) in `feedback` and in
// `parts`, and returns the tap. The flux's table coordinate comes from y by two multiply-adds
// (the primary's step and the integral folded in), and every sum of two products has one of them
// rounded on its own, so each lane fuses the same products as the one-channel form.
template <typename T, int n, typename V, typename Flush, typename Lookup>
__attribute__((always_inline)) inline V brimstarTransformerStep(const orucTransformer<T, n>& tr, V y, V drive, V& x1, V& y1,
                                                                V& integral, V& lastFlux, T coefficient, Flush&& flush,
                                                                Lookup&& lookup, orucCorvaneFeedbackParts<V>& parts,
                                                                V& feedback)
{
    const orucGenfilter<T, n>& primary = tr.m_primaryHighPass;
    const orucDiffint<T, n>& flux = tr.m_flux;
    const V past = oruUnfused(primary.m_c1 * x1) + oruUnfused(primary.m_p * y1);
    const V u = y * drive;
    const V p = flush(primary.m_c0 * u + past);
    x1 = u;
    y1 = p;
    const T scale = corvaneFluxScale(tr);
    const V at = ((primary.m_c0 * drive) * y + past) * scale + oruUnfused(integral * scale);
    integral = (p + integral) * flux.m_leak;
    const V saturated = lookup(at > V{} ? at : -at);
    const V bent = at > V{} ? saturated : -saturated;
    const V tap = oruUnfused(tr.m_directContribution * p) + (bent - lastFlux) * flux.m_rateUp;
    const V slope = V{} + coefficient * flux.m_rateUp;
    parts = {at > V{} ? slope : -slope, saturated,
             coefficient * (tr.m_directContribution * p - oruUnfused(flux.m_rateUp * lastFlux))};
    lastFlux = bent;
    feedback = tap * coefficient;
    return tap;
}

// The phase inverter's two triodes on both channels of the pair road: each triode with both
// channels in the lanes of one register, or (quads) both triodes of both channels in the four
// lanes of one (orucTubeQuadStageOf). The same values either way.
template <typename T, int n, bool flushes, bool quads>
struct brimstarInverterPair {
    using Steps = orucLanePair<T, flushes>;
    using Lane = typename Steps::Lane;
    brimstarInverterPair(orucTube3<T, n>& positive, orucTube3<T, n>& negative) : positive(positive), negative(negative) {}
    __attribute__((always_inline)) void step(Lane toPositive, Lane toNegative, Lane& pos, Lane& neg)
    {
        pos = positive.step(Steps::flush(toPositive));
        neg = negative.step(Steps::flush(toNegative));
    }
    void store()
    {
        positive.store();
        negative.store();
    }
    orucTubeStagePair<T, n, Steps> positive, negative;
};
template <typename T, int n, bool flushes>
struct brimstarInverterPair<T, n, flushes, true> {
    using Lane = typename orucLanePair<T, flushes>::Lane;
    using Quad = orucTubeQuadStageOf<T, flushes>;
    brimstarInverterPair(orucTube3<T, n>& positive, orucTube3<T, n>& negative) : both(positive, negative) {}
    __attribute__((always_inline)) void step(Lane toPositive, Lane toNegative, Lane& pos, Lane& neg)
    {
        const Lane a = orucLanePair<T, flushes>::flush(toPositive), b = orucLanePair<T, flushes>::flush(toNegative);
        if constexpr (sizeof(T) == sizeof(float)) {
            const typename Quad::Lane y = both.step(__builtin_shufflevector(a, b, 0, 1, 4, 5));
            pos = __builtin_shufflevector(y, y, 0, 1, 0, 1);
            neg = __builtin_shufflevector(y, y, 2, 3, 2, 3);
        } else {
            const typename Quad::Lane y = both.step(Quad::P::join(a, b));
            pos = Quad::P::low(y);
            neg = Quad::P::high(y);
        }
    }
    void store() { both.store(); }
    Quad both;
};

// processPushPull(xA, xB, w, 0) of a push-pull stage (orucPushPullPair::applies) on channel 0, a
// sample at a time, in single precision: the two inputs' paths (character filter, up-sampling) in
// the lanes of one register, and a half-sample's four table readings (each input on each row) from
// one four-lane look-up. The stage's histories and its idle level stay in registers (or locals)
// from construction to store(), so the loop writes nothing of the stage's in between.
// The steps and roundings of the stage's own operation, so the same values bit for bit.
template <bool flushes>
struct brimstarPushPullLanes {
    using Lanes = orucLaneTwin<float, flushes>;  // input A's path in lane 0, B's in lane 1
    using Lane = orucFloatLanes;
    using Filter = typename orucTubeTwin<float, 0>::Filter;
    using Placement = orucQuadPlacement<float, Lane, orucInt32Lanes, typename Lanes::History>;
    using Mono = orucLaneMono<float, flushes>;  // the output side, on channel 0

    explicit brimstarPushPullLanes(orucTube3<float, 0>& t)
        : t(t), pre(t.characterPre, t.characterPreB), nyquist(t.nyquistLowPass, t.nyquistLowPassB),
          hPre(Lanes::load(pre)), hNyquist(Lanes::load(nyquist)),
          last(Lanes::make(t.oversampleState[2], t.oversampleState[4])),
          grid{t.operatingGrid[0][0], t.operatingGrid[0][0], t.operatingGrid[1][0], t.operatingGrid[1][0]},
          hDecimation(Mono::load(t.decimationLowPass)), hCoupling(Mono::load(t.couplingFilter)),
          hPost(Mono::load(t.characterPost)), hOutput(Mono::load(t.outputLowPass)),
          captured(t.quiescentCaptured != 0), quiescent(t.quiescentOutput)
    {
    }
    __attribute__((always_inline)) float step(float xA, float xB, float w)
    {
        Lane x = Lanes::make(xA, xB);
        if (!t.passCharacterPre) x = Lanes::secondOrder(pre, hPre, x);
        // upsample: the mean with the previous input, then the input itself.
        const Lane mid = (last + x) * 0.5f;
        last = x;
        const Lane half[2] = {Lanes::secondOrder(nyquist, hNyquist, mid), Lanes::secondOrder(nyquist, hNyquist, x)};
        float s[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            // A and B on row 0 in lanes 0 and 1, on row 1 in lanes 2 and 3.
            const Lane at = ((grid + half[k]) - t.table.m_xmin) * t.table.m_invStep;
            const Lane v = Placement::lookupRowsAt(t.table, t.table.m_rowData[0], t.table.m_rowData[1], at,
                                                   [&](Lane q) __attribute__((always_inline)) {
                                                       return Lane{t.table.lookupAt(q[0], 0), t.table.lookupAt(q[1], 0),
                                                                   t.table.lookupAt(q[2], 1), t.table.lookupAt(q[3], 1)};
                                                   });
            const float row0 = v[0] - v[1];
            if (t.rowsAlike) {
                s[k] = row0;
                continue;
            }
            const float row1 = v[2] - v[3];
            s[k] = row0 * w + row1 * (1.0f - w);
        }
        // decimate, removeIdle, then the inverted output side (processSampleChained and
        // processFirstOrderChained on channel 0).
        const float q1 = Mono::secondOrder(t.decimationLowPass, hDecimation, s[0]);
        const float q2 = Mono::secondOrder(t.decimationLowPass, hDecimation, s[1]);
        float y = (q1 + q2) * 0.5f;
        if (!captured) {
            quiescent = y;
            captured = true;
        }
        y -= quiescent;
        const float o = Mono::firstOrder(t.couplingFilter, hCoupling, y);
        const float post = t.passCharacterPost ? o : Mono::secondOrder(t.characterPost, hPost, o);
        return -Mono::secondOrder(t.outputLowPass, hOutput, post);
    }
    void store()
    {
        Lanes::store(pre, hPre);
        Lanes::store(nyquist, hNyquist);
        t.oversampleState[2] = last[0];
        t.oversampleState[4] = last[1];
        Mono::store(t.decimationLowPass, hDecimation);
        Mono::store(t.couplingFilter, hCoupling);
        Mono::store(t.characterPost, hPost);
        Mono::store(t.outputLowPass, hOutput);
        t.quiescentOutput = quiescent;
        t.quiescentCaptured = captured ? 1 : 0;
    }

    orucTube3<float, 0>& t;
    const Filter pre, nyquist;
    typename Lanes::History hPre, hNyquist;
    Lane last;
    const Lane grid;
    typename Mono::History hDecimation, hCoupling, hPost, hOutput;
    bool captured;    // the idle level is fixed
    float quiescent;  // and its value
};

// orucPushPullPair's step(xA, xB, w) on both channels (each channel's weight in its lane), with
// both inputs of both channels in the four lanes of one register (A's channels in lanes 0 and 1,
// B's in 2 and 3: orucTubeQuadStageOf's layout): the inputs' character and up-sampling filters in
// one pass, and each row's readings of a half-sample from one four-lane look-up. The same values
// as the pair's step bit for bit.
template <typename T, int n, bool flushes>
struct brimstarPushPullQuad {
    using Pair = orucLanePair<T, flushes>;
    using Lane = typename Pair::Lane;
    using P = typename orucTubeQuadStageOf<T, flushes>::P;
    using Quad = typename P::Lane;
    using Filter = typename orucTubeTwin<T, n, P>::Filter;
    using Placement = orucQuadPlacement<T, Quad, decltype(Quad{} < Quad{}), typename P::History>;

    explicit brimstarPushPullQuad(orucTube3<T, n>& t)
        : t(t), f(t, t.cathodeLowPass, t.cathodeHighPass, t.biasShiftLowPass), pre(t.characterPre, t.characterPreB),
          nyquist(t.nyquistLowPass, t.nyquistLowPassB), hPre(P::load(pre)), hNyquist(P::load(nyquist)),
          decimation(Pair::load(t.decimationLowPass)),
          previous(P::make(t.oversampleState[2], t.oversampleState[3], t.oversampleState[4], t.oversampleState[5]))
    {
        for (int row = 0; row < 2; ++row)
            grid[row] = P::make(t.operatingGrid[row][0], t.operatingGrid[row][1], t.operatingGrid[row][0],
                                t.operatingGrid[row][1]);
    }
    __attribute__((always_inline)) Lane step(Lane xA, Lane xB, const Lane weight)
    {
        Quad x = P::make(xA[0], xA[1], xB[0], xB[1]);
        if (!t.passCharacterPre) x = P::secondOrder(pre, hPre, x);
        // upsample: the mean with the previous input, then the input itself.
        const Quad mid = (previous + x) * T(0.5);
        previous = x;
        const Quad half[2] = {P::secondOrder(nyquist, hNyquist, mid), P::secondOrder(nyquist, hNyquist, x)};
        Lane s[2];
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k) {
            const Lane row0 = inputs(readings(half[k], 0));
            if (t.rowsAlike) {
                s[k] = row0;
                continue;
            }
            const Lane row1 = inputs(readings(half[k], 1));
            s[k] = row0 * weight + row1 * (Pair::all(T(1)) - weight);
        }
        // decimate, then removeIdle and the inverted output side.
        const Lane q1 = Pair::secondOrder(t.decimationLowPass, decimation, s[0]);
        const Lane q2 = Pair::secondOrder(t.decimationLowPass, decimation, s[1]);
        return f.invertedOutput(t, (q1 + q2) * T(0.5));
    }
    void store()
    {
        f.storeTo(t);
        P::store(pre, hPre);
        P::store(nyquist, hNyquist);
        Pair::store(t.decimationLowPass, decimation);
        for (int k = 0; k < 4; ++k) t.oversampleState[2 + k] = previous[k];
    }

    orucTube3<T, n>& t;
    orucTubePairFilters<T, n, Pair> f;
    const Filter pre, nyquist;
    typename P::History hPre, hNyquist;
    typename Pair::History decimation;
    Quad previous;
    Quad grid[2];

private:
    // Row `row` at half-sample g of every lane: each channel's input A, then its input B.
    __attribute__((always_inline)) Quad readings(Quad g, int row) const
    {
        const T* e = t.table.m_rowData[row];
        return Placement::lookupRowsAt(t.table, e, e, ((grid[row] + g) - t.table.m_xmin) * t.table.m_invStep,
                                       [&](Quad q) __attribute__((always_inline)) {
                                           return Quad{t.table.lookupAt(q[0], row), t.table.lookupAt(q[1], row),
                                                       t.table.lookupAt(q[2], row), t.table.lookupAt(q[3], row)};
                                       });
    }
    // A's readings less B's, as the pair's lanes.
    __attribute__((always_inline)) static Lane inputs(Quad v) { return Pair::make(v[0] - v[2], v[1] - v[3]); }
};

// A run of first-order filters on channel 0, a sample at a time: the steps of
// orucGenfilter::firstOrderCascade in its order, the histories in registers from construction to
// store(), so the same values bit for bit.
template <typename T, int n, size_t size, bool flush>
struct brimstarShelfRun {
    explicit brimstarShelfRun(orucGenfilter<T, n>* const (&filters)[size])
    {
        for (size_t k = 0; k < size; ++k) {
            f[k] = filters[k];
            c0[k] = f[k]->m_c0;
            c1[k] = f[k]->m_c1;
            p[k] = f[k]->m_p;
            x1[k] = f[k]->m_history[0].x1;
            y1[k] = f[k]->m_history[0].y1;
        }
    }
    __attribute__((always_inline)) T step(T x)
    {
#pragma GCC unroll 8
        for (size_t k = 0; k < size; ++k) {
            y1[k] = oruFlushDenormalIf<flush>(c0[k] * x + c1[k] * x1[k] + p[k] * y1[k]);
            x1[k] = x;
            x = y1[k];
        }
        return x;
    }
    void store() const
    {
        for (size_t k = 0; k < size; ++k) {
            f[k]->m_history[0].x1 = x1[k];
            f[k]->m_history[0].y1 = y1[k];
        }
    }

    orucGenfilter<T, n>* f[size];
    T c0[size], c1[size], p[size], x1[size], y1[size];
};

}  // namespace

template <typename T, int n>
amp_tavrelBrimstar<T, n>::amp_tavrelBrimstar(II_miscNativeAccess* host)
    : Frame(host, {&loadDefaults, &loadTubeDefault, &tubeType, 0, kUnityOutputLevelDb},
            Frame::template kernelEntries<amp_tavrelBrimstar>())
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
wxString amp_tavrelBrimstar<T, n>::getDefaultCabinetPath()
{
    return "Tavrel Collection/Brimstar 4x12/md441 (a).ewav";
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::loadTubeDefault(orucTubeSettings& s, int place)
{
    static constexpr oruTubeDefault kStages[9] = {
        {17, 340, 1.5f, 1.25f, 100, 1.0f},   // "Triode (V1A)"
        {15, 340, 1.5f, 22, 150, 1.0f},      // "Triode (V1B)"
        {78, 340, 1.5f, 22, 100, 500},       // "Triode (V2A)"
        {10, 340, 1.5f, 22, 150, 1.0f},      // "Triode (V2B)"
        {30, 340, 1.5f, 0.022f, 100, 1.0f},  // "Triode (V3A)"
        {5, 340, 1.5f, 22, 100, 1.0f},       // "Triode (V3B)"
        {19.5f, 380, 1.0f, -1, 82, 27},      // "LTP (Positive input)"
        {10.5f, 380, 1.0f, -1, 100, 27},     // "LTP (Negative input)"
        {-1, 480, 0, 0.01f, 1.0f, -1},       // "Output stage"
    };
    oruWriteTubeDefault(s, kTubeTypes[place], kStages[place]);
    switch (place) {
    case 0: s.trebleBoost = 1.4f; break;
    case 6:
        s.dynamicBiasAmount = 0.0f;
        [[fallthrough]];
    case 7:
        s.attenuationDb = -6.0f;
        s.noCathodeCap = true;
        break;
    case 8:
        s.classAB = 0.99f;
        s.schematic = 2;
        break;
    default: break;
    }
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::loadDefaults(orucBrimstarPreset& p)
{
    loadSignalIODefaults(p.signalIO);
    p.signalIO.nominalInputLevel = 0.3f;
    p.outputLevel = 0.0f;
    p.reserved0.stored = 2006;
    p.typeC = false;
    p.typeB = true;
    p.typeA = false;
    p.powerAmpDrive = 5.0f;
    p.cleanGain = 10.0f;
    p.crunchGain = 5.0f;
    p.leadGain = 10.0f;
    p.crunchVolume = 9.0f;
    p.leadVolume = 7.0f;
    const struct {
        orucTonestackSettings& stack;
        float bass, mid, treble;
        int32_t type;
    } stacks[] = {{p.cleanTonestack, 5, 5, 5, 22},  // "Tavrel Brimstar (Clean)"
                  {p.crunchTonestack, 5, 5, 5, 20}, // "Tavrel Brimstar (Crunch & Lead)"
                  {p.leadTonestack, 5.5f, 4, 7, 20}};
    for (const auto& s : stacks) {
        s.stack.bass = s.bass;
        s.stack.mid = s.mid;
        s.stack.treble = s.treble;
        s.stack.type = s.type;
    }
    loadDiodeGateDefaults(p.diodeGate);
    p.diodeGate.potPosition = 3.0f;
    loadPowerSupplyDefaults(4, p.powerSupply);  // "Diode stiff"
    p.powerSupply.filterCapacitor = 5.0f;
    Frame::writeTubeDefaults(p, &loadTubeDefault, 0);
    loadTransformerDefaults(5, p.transformer);
    p.reserved2092[0] = 5.0f;
    p.reserved2092[1] = 5.0f;
    p.feedbackCoefficient = 1.0f;
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::clearNonFiniteFilters()
{
    Filter* filters[] = {&m_inputEq, &m_cleanEq1, &m_cleanEq2, &m_v1aEq1, &m_v1aEq2, &m_mergeEq1, &m_mergeEq2,
                         &m_driveEq1, &m_driveEq2, &m_crunchLeadEq1, &m_channelVoicing1, &m_channelVoicing2,
                         &m_channelVoicing3, &m_crunchLeadEq2, &m_crunchLeadEq3, &m_crunchLeadEq4, &m_crunchLeadEq5,
                         &m_gateEq, &m_crunchLeadEq6, &m_crunchLeadEq7, &m_crunchLeadEq8, &m_tonestackEq,
                         &m_cleanGainSplit.m_filter};
    for (Filter* f : filters)
        f->clearNonFiniteHistory();
    for (orucTonestack<T, n>* stack : {&m_cleanTonestack, &m_crunchTonestack, &m_leadTonestack})
        clearNonFiniteTonestack(*stack);
    clearNonFiniteDiodeGate(m_diodeGate);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::pairPhaseInverter(Tube& positive, Tube& negative)
{
    const T rate = positive.stageSampleRate;
    positive.lowPass1k.setFrequency(T(16000));  // the pair's auxiliary low-pass; no step reads it
    positive.partner = &negative;
    negative.cathodeShelf.setupLowShelf(rate, T(320), T(-2), T(0.5));
    positive.cathodeShelf.setupLowShelf(rate, T(320), T(-2), T(0.5));
    // The stages noted their shelves as passing at their recompute: they shape now.
    negative.notePassingFilters();
    positive.notePassingFilters();
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::setupEqualisers(T rate)
{
    // Shelves with slope 0.5, low- and high-passes with Q 0.5.
    using Kind = oruFilterType;
    const struct {
        Filter* f;
        Kind kind;
        float hz, gainDb, levelDb;
    } eqs[] = {
        {&m_inputEq, Kind::LowPass, 70000, 0, -0.4f},    {&m_cleanEq1, Kind::HighShelf, 8000, -1, -6.5f},
        {&m_cleanEq2, Kind::LowShelf, 80, -2, 0},        {&m_v1aEq1, Kind::LowShelf, 350, -4, 0.5f},
        {&m_v1aEq2, Kind::LowShelf, 60, 6, 0},           {&m_mergeEq1, Kind::LowShelf, 560, 1, 0},
        {&m_mergeEq2, Kind::LowShelf, 80, -1.5f, 0},     {&m_driveEq1, Kind::LowShelf, 2500, -2.5f, 0},
        {&m_driveEq2, Kind::LowShelf, 530, 1.5f, 0},     {&m_crunchLeadEq1, Kind::LowPass, 1700, 0, -7},
        {&m_crunchLeadEq2, Kind::LowShelf, 1150, -2.2f, -2.8f}, {&m_crunchLeadEq3, Kind::LowShelf, 250, 0.6f, 0},
        {&m_crunchLeadEq4, Kind::HighPass, 18, 0, 0},    {&m_crunchLeadEq5, Kind::HighShelf, 14000, 4, 0},
        {&m_gateEq, Kind::HighShelf, 6000, -4, 0.8f},    {&m_crunchLeadEq6, Kind::LowShelf, 2500, -4.4f, -4.3f},
        {&m_crunchLeadEq7, Kind::HighShelf, 11000, -7, 0}, {&m_crunchLeadEq8, Kind::HighShelf, 220, -5.4f, 0},
        {&m_tonestackEq, Kind::HighShelf, 2500, 2, -7},
    };
    for (const auto& e : eqs) {
        switch (e.kind) {
        case Kind::LowShelf: e.f->setupLowShelf(rate, T(e.hz), T(e.gainDb), T(0.5)); break;
        case Kind::HighShelf: e.f->setupHighShelf(rate, T(e.hz), T(e.gainDb), T(0.5)); break;
        case Kind::LowPass: e.f->setupLP(rate, T(e.hz), T(0.5)); break;
        default: e.f->setupHP(rate, T(e.hz), T(0.5)); break;
        }
        if (e.levelDb != 0.0f) e.f->setGainDB(T(e.levelDb));
    }
}

template <typename T, int n>
T amp_tavrelBrimstar<T, n>::stableFeedback(T coefficient, T gOut, T gPos, T gNeg) const
{
    // The loop as the samples go round it, every factor the road applies: the tap (the pair's
    // output plus the transformer's direct share) times the coefficient, into the pair (2 x the
    // grid scale x the positive side's make-up gain on the positive grid, 1 on the negative one),
    // through the output stage and its output scale. Fed back one sample late, a loop gain of 1
    // or more rings at half the rate for good, so the coefficient is held below it.
    const double pair = 2.0 * double(kPairGridScale) * double(kPairPositiveGain) * std::abs(double(gPos)) +
                        std::abs(double(gNeg));
    const double loop = std::abs(double(gOut)) * double(kPushPullScale) * pair *
                        (1.0 + std::abs(double(m_transformer.m_directContribution)));
    if (!(loop > 0.0) || !std::isfinite(loop))
        return coefficient;
    const T limit = T(kMaxFeedbackLoopGain / loop);
    return std::clamp(coefficient, -limit, limit);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("amp_tavrelBrimstar");
    orucBrimstarPreset& p = m_preset;
    const float r = this->prepareFrame();
    const T rate = T(r);

    m_diodeGate.setup(r, p.diodeGate);
    m_tubeV1A.recompute(r, p.tube[0]);
    m_tubeV1B.recompute(r, p.tube[1]);
    Tube* stages[6] = {&m_tubeV2A, &m_tubeV2B, &m_tubeV3A, &m_tubeV3B, &m_tubeLtpPositive, &m_tubeLtpNegative};
    for (int k = 0; k < 6; ++k)
        stages[k]->recompute(r, p.tube[k + 2]);
    pairPhaseInverter(m_tubeLtpPositive, m_tubeLtpNegative);
    m_tubeOutput.recompute(r, p.tube[8]);

    m_cleanTonestack.setup(rate, p.cleanTonestack);
    m_crunchTonestack.setup(rate, p.crunchTonestack);
    m_leadTonestack.setup(rate, p.leadTonestack);
    m_transformer.setup(rate, p.transformer, false, m_powerSupply.getSagInfluence());
    setupEqualisers(rate);

    // Feedback scale: 0.9 x 4.5 over the power section's loop gain (a loop gain of 0 counts as 1).
    const T gOut = stageGain(m_tubeOutput), gPos = stageGain(m_tubeLtpPositive), gNeg = stageGain(m_tubeLtpNegative);
    float loop = float(gOut * (gPos + gNeg));
    if (loop == 0.0f || !std::isfinite(loop))
        loop = 1.0f;
    const T scale = T(1.0f / loop) * T(0.9f) * T(4.5);
    m_feedbackState[0] = m_feedbackState[1] = T(0);
    m_feedbackParts[0] = m_feedbackParts[1] = {};
    m_feedbackCoefficient = scale * T(p.feedbackCoefficient.get());
    m_feedbackApplied = stableFeedback(m_feedbackCoefficient, gOut, gPos, gNeg);

    m_cleanGainSplit.setup(rate, T(1470000), T(1.8e-10), T(1), T(-1), false, 0);

    // The stored channel: the first switch on in the order C, B, A wins (selecting one clears
    // the others in the block); none on leaves the flags as they are.
    for (oruStockId id : {oruStockId::TypeC, oruStockId::TypeB, oruStockId::TypeA}) {
        const oruParamBool& sw = id == oruStockId::TypeC ? p.typeC : id == oruStockId::TypeB ? p.typeB : p.typeA;
        if (sw.isOn())
            this->setParameterBool(oruCode(id), true);
    }
    this->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), p.outputLevel.get());
    this->setParameterFloat(oruCode(oruStockId::PowerAmpDrive), p.powerAmpDrive.get());
    updateChannels();
    m_powerAmpDriveNow.setRate(r);
    m_powerAmpDriveNow.jumpTo(m_powerAmpDrive);  // the module fades in after a preparation
    this->settleOutputGain(r);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::clearNonFiniteStages()
{
    m_tubeV1B.clearNonFiniteState();
    for (Tube* tube : {&m_tubeV1A, &m_tubeV2A, &m_tubeV2B, &m_tubeV3A, &m_tubeV3B, &m_tubeLtpPositive,
                       &m_tubeLtpNegative, &m_tubeOutput})
        tube->clearNonFiniteState();
    m_transformer.clearNonFiniteState();
    oruClearNonFinite(m_feedbackState);
    for (int c = 0; c < 2; ++c) m_feedbackParts[c] = {T(0), T(0), m_feedbackState[c]};
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::updateChannels()
{
    const orucBrimstarPreset& p = m_preset;
    const T rate = T(this->getSampleRate());
    auto knobs = [](orucTonestack<T, n>& stack, const orucTonestackSettings& s) {
        stack.setKnobs(s.bass.get(), s.mid.get(), s.treble.get());
    };
    // The voicing filters the lead and crunch channels share follow the channel alone: designed
    // again only when another channel (or rate) takes them.
    const auto voicingFor = [&](int channel) {
        if (channel == m_voicingChannel && rate == m_voicingRate) return false;
        m_voicingChannel = channel;
        m_voicingRate = rate;
        return true;
    };
    if (m_cleanSelected) {
        knobs(m_cleanTonestack, p.cleanTonestack);
        m_cleanGainSplit.setPosition(T(corvaneKnobTaper(kCleanGainBase, p.cleanGain.get())));
        return;
    }
    if (m_leadSelected) {
        m_crunchLeadGain = T(corvaneKnobTaper(kLeadBase, p.leadGain.get()));
        if (voicingFor(1)) {
            m_channelVoicing1.setupLowShelf(rate, T(500), T(-3), T(0.5));
            m_channelVoicing1.setGainDB(T(-2.7));
            m_channelVoicing2.setupLowShelf(rate, T(150), T(-2), T(0.5));
            m_channelVoicing3.setupHP(rate, T(25), T(0.5));
        }
        knobs(m_leadTonestack, p.leadTonestack);
        m_crunchLeadVolume = T(corvaneKnobTaper(kLeadBase, p.leadVolume.get()));
        return;
    }
    m_crunchLeadGain = T(corvaneKnobTaper(kCrunchBase, p.crunchGain.get()));
    if (voicingFor(2)) {
        m_channelVoicing1.setupHP(rate, T(380), T(0.5));
        m_channelVoicing1.setGainDB(T(-0.75));
        m_channelVoicing2.setupHighShelf(rate, T(1000), T(-1.4), T(0.5));
        m_channelVoicing3.setupHighShelf(rate, T(370), T(-0.7), T(0.5));
    }
    knobs(m_crunchTonestack, p.crunchTonestack);
    m_crunchLeadVolume = T(corvaneKnobTaper(kCrunchBase, p.crunchVolume.get()));
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::selectChannel(oruStockId id, bool on)
{
    orucBrimstarPreset& p = m_preset;
    p.typeA = id == oruStockId::TypeA && on;
    p.typeB = id == oruStockId::TypeB && on;
    p.typeC = id == oruStockId::TypeC && on;
    m_leadSelected = p.typeA.isOn();
    m_crunchSelected = p.typeB.isOn();
    m_cleanSelected = p.typeC.isOn();
    channelsChanged();
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::channelsChanged()
{
    if (!this->inValueBatch()) return updateChannels();
    m_bChannelsPending = true;
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::OnValueBatchEnd()
{
    if (!m_bChannelsPending) return;
    m_bChannelsPending = false;
    updateChannels();
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    if (row.recompute == kChannelSwitch) {
        selectChannel(row.id, value != 0.0f);
        return;
    }
    m_powerAmpDrive = T(value) / T(10);
    m_powerAmpDriveNow.setTarget(m_powerAmpDrive);
}

template <typename T, int n>
bool amp_tavrelBrimstar<T, n>::OnSetOtherParameter(int id, float f, int, bool)
{
    if (!isChannelKnob(id))
        return false;
    // Into every selected channel's field (normally one; none when no switch is on).
    for (int k = 0; k < 3; ++k)
        if (oruParamFloat* field = channelKnob(m_preset, id, k); field && channelSwitch(m_preset, k).isOn())
            *field = f;
    channelsChanged();
    return true;
}

template <typename T, int n>
bool amp_tavrelBrimstar<T, n>::OnGetOtherParameter(int id, float* f, int*, bool*)
{
    if (!isChannelKnob(id))
        return false;
    // C, B, A in turn: the last one on wins; none on leaves f alone.
    for (int k = 0; k < 3; ++k)
        if (const oruParamFloat* field = channelKnob(m_preset, id, k); field && f && channelSwitch(m_preset, k).isOn())
            *f = field->get();
    return true;
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::v2bToV3bTwin(T* samples, int count)
{
    using P = orucLaneTwin<T>;
    constexpr bool f = kStepsFlush;
    T* __restrict s = samples;
    // What lies between the stages on channel 0: V2B's output through the diode network and its
    // shelf to V2A, V2A's through three shelves and the volume to V3B.
    const auto toV2A = [&](T y) __attribute__((always_inline)) {
        return oruFlushDenormalIf<f>(m_gateEq.template processFirstOrder<f>(m_diodeGate.processSample(y, y, 0), 0));
    };
    const auto toV3B = [&](T y) __attribute__((always_inline)) {
        const T shaped = m_crunchLeadEq8.template processFirstOrder<f>(
            m_crunchLeadEq7.template processFirstOrder<f>(m_crunchLeadEq6.template processFirstOrder<f>(y, 0), 0), 0);
        return crunchLeadVolume(shaped);
    };
    const auto v2a = [&](T v) __attribute__((always_inline)) {
        return toV3B(m_tubeV2A.template processStage<f>(v, T(1), 0));
    };
    const auto v3b = [&](T v) __attribute__((always_inline)) { return m_tubeV3B.template processStage<f>(v, T(1), 0); };
    // V2B runs two samples ahead of V3B, V2A one: V2B on sample i in the left lane of one
    // register and V3B on sample i - 2 in the right, V2A on sample i - 1 beside them. Each stage
    // takes its samples in order, so every value is as stage after stage.
    T toA = toV2A(m_tubeV2B.template processStage<f>(oruFlushDenormalIf<f>(s[0]), T(1), 0));  // V2A's input for sample 0
    const T first = m_tubeV2B.template processStage<f>(oruFlushDenormalIf<f>(s[1]), T(1), 0);
    T toB = v2a(toA);  // V3B's input for sample 0
    toA = toV2A(first);
    orucTubeTwinStage<T, n, f> twin(m_tubeV2B, m_tubeV3B);
    for (int i = 2; i < count; ++i) {
        const typename P::Lane both = twin.step(P::make(oruFlushDenormalIf<f>(s[i]), toB));
        s[i - 2] = both[1];
        toB = v2a(toA);
        toA = toV2A(both[0]);
    }
    twin.store();
    s[count - 2] = v3b(toB);
    s[count - 1] = v3b(v2a(toA));
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::v2bToV3bFour(T* samples, int count)
{
    if constexpr (sizeof(T) == sizeof(float)) {
        constexpr bool f = kStepsFlush;
        using Four = orucTubeFourStage<f>;
        using P = typename Four::P;
        T* __restrict s = samples;
        const auto toV2A = [&](T y) __attribute__((always_inline)) {
            return oruFlushDenormalIf<f>(m_gateEq.template processFirstOrder<f>(m_diodeGate.processSample(y, y, 0), 0));
        };
        const auto toV3B = [&](T y) __attribute__((always_inline)) {
            const T shaped = m_crunchLeadEq8.template processFirstOrder<f>(
                m_crunchLeadEq7.template processFirstOrder<f>(m_crunchLeadEq6.template processFirstOrder<f>(y, 0), 0),
                0);
            return crunchLeadVolume(shaped);
        };
        const auto in = [](T v) __attribute__((always_inline)) { return oruFlushDenormalIf<f>(v); };
        const auto stage = [](Tube& t, T v) __attribute__((always_inline)) {
            return t.template processStage<f>(v, T(1), 0);
        };
        // V2B on sample i in lane 0, V2A on sample i - v2aLag in lane 1, V3B on sample i - lag in
        // lanes 2 and 3 (the same input in both, so both leave V3B the same state); each stage takes
        // its samples in order. The inputs waiting for V2A and V3B go round two small rings, so each
        // is ready well before the register's step comes to it.
        constexpr int lag = kV3bLag, v2aLag = kV2aLag, mask = kLagRing - 1;
        T toA[kLagRing] = {}, toB[kLagRing] = {};  // V2A's and V3B's inputs by sample (index & mask)
        for (int i = 0; i < lag; ++i) {
            toA[i & mask] = toV2A(stage(m_tubeV2B, in(s[i])));
            if (i >= v2aLag) toB[(i - v2aLag) & mask] = toV3B(stage(m_tubeV2A, toA[(i - v2aLag) & mask]));
        }
        {
            Four four(m_tubeV2B, m_tubeV2A, m_tubeV3B, m_tubeV3B);
            for (int i = lag; i < count; ++i) {
                const T x3 = toB[(i - lag) & mask];
                const typename P::Lane y = four.step(P::make(in(s[i]), toA[(i - v2aLag) & mask], x3, x3));
                s[i - lag] = y[2];
                toB[(i - v2aLag) & mask] = toV3B(y[1]);
                toA[i & mask] = toV2A(y[0]);
            }
            four.store();
        }
        for (int i = count; i < count + lag; ++i) {
            if (i - v2aLag < count) toB[(i - v2aLag) & mask] = toV3B(stage(m_tubeV2A, toA[(i - v2aLag) & mask]));
            s[i - lag] = stage(m_tubeV3B, toB[(i - lag) & mask]);
        }
    }
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::v2bToV3bQuad(T* a, T* b, int count)
{
    constexpr bool f = kStepsFlush;
    using Quad = orucTubeQuadStageOf<T, f>;
    using P = typename Quad::P;
    using Pair = orucLanePair<T, f>;
    using Lane = typename Pair::Lane;
    T* __restrict left = a;
    T* __restrict right = b;
    typename Pair::History gate = Pair::load(m_gateEq), eq6 = Pair::load(m_crunchLeadEq6),
                           eq7 = Pair::load(m_crunchLeadEq7), eq8 = Pair::load(m_crunchLeadEq8);
    // What lies between the stages on both channels: V2B's output through the diode network
    // and its shelf to V2A, V2A's through three shelves and the volume to V3B.
    const auto toV2A = [&](T y0, T y1) __attribute__((always_inline)) {
        return Pair::plainFirstOrder(
            m_gateEq, gate, Pair::make(m_diodeGate.processSample(y0, y0, 0), m_diodeGate.processSample(y1, y1, 1)));
    };
    const auto toV3B = [&](Lane y) __attribute__((always_inline)) {
        const Lane shaped = Pair::plainFirstOrder(
            m_crunchLeadEq8, eq8,
            Pair::plainFirstOrder(m_crunchLeadEq7, eq7, Pair::plainFirstOrder(m_crunchLeadEq6, eq6, y)));
        // crunchLeadVolume on both lanes at once (a product and a flush: nothing to contract).
        return Pair::flush(shaped * m_crunchLeadVolume * T(0.08f));
    };
    orucTubeStagePair<T, n, Pair> v2b(m_tubeV2B), v2a(m_tubeV2A);
    // V2B on sample i of both channels in lanes 0 and 1, V3B on sample i - lag in lanes 2 and 3,
    // V2A on sample i - v2aLag of both beside them; each stage takes its samples in order. The
    // inputs waiting for V2A and V3B go round two small rings, so V3B's input is ready long
    // before the register's step comes to it and the step does not wait on V2A.
    // V2B takes its input flushed where the engine's steps flush (as the stage-by-stage road).
    constexpr int lag = kV3bLag, v2aLag = kV2aLag, mask = kLagRing - 1;
    const auto in = [](T v) __attribute__((always_inline)) { return oruFlushDenormalIf<f>(v); };
    Lane toA[kLagRing] = {}, toB[kLagRing] = {};  // V2A's and V3B's inputs by sample (index & mask)
    for (int i = 0; i < lag; ++i) {
        const Lane y = v2b.step(Pair::make(in(left[i]), in(right[i])));
        toA[i & mask] = toV2A(y[0], y[1]);
        if (i >= v2aLag) toB[(i - v2aLag) & mask] = toV3B(v2a.step(toA[(i - v2aLag) & mask]));
    }
    v2b.store();
    {
        Quad quad(m_tubeV2B, m_tubeV3B);
        for (int i = lag; i < count; ++i) {
            const Lane x3 = toB[(i - lag) & mask];
            const typename P::Lane y = quad.step(P::make(in(left[i]), in(right[i]), x3[0], x3[1]));
            left[i - lag] = y[2];
            right[i - lag] = y[3];
            toB[(i - v2aLag) & mask] = toV3B(v2a.step(toA[(i - v2aLag) & mask]));
            toA[i & mask] = toV2A(y[0], y[1]);
        }
        quad.store();
    }
    orucTubeStagePair<T, n, Pair> v3bTail(m_tubeV3B);
    for (int i = count; i < count + lag; ++i) {
        if (i - v2aLag < count) toB[(i - v2aLag) & mask] = toV3B(v2a.step(toA[(i - v2aLag) & mask]));
        const Lane z = v3bTail.step(toB[(i - lag) & mask]);
        left[i - lag] = z[0];
        right[i - lag] = z[1];
    }
    v3bTail.store();
    v2a.store();
    Pair::store(m_gateEq, gate);
    Pair::store(m_crunchLeadEq6, eq6);
    Pair::store(m_crunchLeadEq7, eq7);
    Pair::store(m_crunchLeadEq8, eq8);
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::v1bToV1aQuad(T* a, T* b, int count)
{
    // The double-precision engine's road alone (V1B is of its precision there).
    if constexpr (sizeof(T) == sizeof(double)) {
        using Quad = orucTubeFirstLaneQuad<double, 1, orucLaneQuadDouble<true>>;
        using Pair = orucLanePair<double, true>;
        using Lane = typename Pair::Lane;
        T* __restrict left = a;
        T* __restrict right = b;
        // What lies between the stages on both channels: four shelves and the channel gain.
        Filter* const shelves[4] = {&m_crunchLeadEq1, &m_channelVoicing1, &m_channelVoicing2, &m_channelVoicing3};
        typename Pair::History shelved[4];
        for (int k = 0; k < 4; ++k) shelved[k] = Pair::load(*shelves[k]);
        const auto toV1A = [&](Lane y) __attribute__((always_inline)) {
            #pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) y = Pair::plainFirstOrder(*shelves[k], shelved[k], y);
            return y * m_crunchLeadGain;
        };
        // V1B on sample i of both channels in lanes 0 and 1, V1A on sample i - lag in lanes 2 and 3;
        // V1A's inputs wait in a small ring in between.
        constexpr int lag = kV1aLag, mask = kLagRing - 1;
        Lane toA[kLagRing] = {};
        {
            orucTubeFirstStagePair<double, 1, Pair> v1b(m_tubeV1B);
            for (int i = 0; i < lag; ++i) toA[i & mask] = toV1A(v1b.step(Pair::make(left[i], right[i])));
            v1b.store();
        }
        {
            Quad quad(m_tubeV1B, m_tubeV1A);
            for (int i = lag; i < count; ++i) {
                const Lane x = toA[(i - lag) & mask];
                const typename Quad::Lane y = quad.step(Quad::P::make(left[i], right[i], x[0], x[1]));
                left[i - lag] = y[2];
                right[i - lag] = y[3];
                toA[i & mask] = toV1A(Quad::P::low(y));
            }
            quad.store();
        }
        orucTubeFirstStagePair<double, 1, Pair> v1aTail(m_tubeV1A);
        for (int i = count; i < count + lag; ++i) {
            const Lane z = v1aTail.step(toA[(i - lag) & mask]);
            left[i - lag] = z[0];
            right[i - lag] = z[1];
        }
        v1aTail.store();
        for (int k = 0; k < 4; ++k) Pair::store(*shelves[k], shelved[k]);
    }
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::v1bToV1aMono(T* samples, int count)
{
    constexpr bool f = kStepsFlush;
    T* __restrict s = samples;
    brimstarShelfRun<T, n, 4, f> shelves({&m_crunchLeadEq1, &m_channelVoicing1, &m_channelVoicing2, &m_channelVoicing3});
    // V1B on sample i, leaving V1A's input in its place; V1A on sample i - lag.
    constexpr int lag = kV1aLag;
    for (int i = 0; i < count + lag; ++i) {
        if (i < count)
            s[i] = shelves.step(T(m_tubeV1B.processFirstStage(double(s[i]), 1.0, 0))) * m_crunchLeadGain;
        if (i >= lag)
            s[i - lag] = m_tubeV1A.template processFirstStage<f>(s[i - lag], T(1), 0);
    }
    shelves.store();
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::crunchLeadStages(T* const x[2], int count, int channelCount)
{
    const auto each = [&](auto step) __attribute__((always_inline)) { oruEachSample(x, count, channelCount, step); };
    // Two channels run each tube stage in the lanes of one register, after the input the stage
    // takes; one runs it sample by sample with its input.
    const bool pair = channelCount == 2;
    const auto flushed = [](T v, int) __attribute__((always_inline)) { return oruFlushDenormalIf<kStepsFlush>(v); };
    constexpr bool f = kStepsFlush;
    firstOrderBlocks({&m_crunchLeadEq2, &m_crunchLeadEq3, &m_crunchLeadEq4, &m_crunchLeadEq5}, x, count, channelCount);
    // One channel runs V2B and V3B side by side (v2bToV3bTwin), each lane reading its own
    // stage's table in one vector step.
    // In single precision V2A joins them (v2bToV3bFour).
    bool four = false;
    if constexpr (sizeof(T) == sizeof(float))
        four = !pair && count > kV3bLag && orucTubeFourStage<>::applies(m_tubeV2B, m_tubeV2A, m_tubeV3B, m_tubeV3B);
    if (four) {
        outOfLine([&]() __attribute__((always_inline)) { v2bToV3bFour(x[0], count); });
    } else if (!pair && count > 1 && orucTubeTwin<T, n>::applies(m_tubeV2B, m_tubeV3B)) {
        outOfLine([&]() __attribute__((always_inline)) { v2bToV3bTwin(x[0], count); });
    } else if (pair && count > kV3bLag && orucTubeTwin<T, n>::applies(m_tubeV2B, m_tubeV3B)) {
        outOfLine([&]() __attribute__((always_inline)) { v2bToV3bQuad(x[0], x[1], count); });
    } else {
        if (pair) {
            if constexpr (f)
                each(flushed);
            orucTubeStagePairBlock<T, n, orucLanePair<T, f>>(m_tubeV2B, x[0], x[1], count);
            each([&](T y, int c) __attribute__((always_inline)) { return m_diodeGate.processSample(y, y, c); });
        } else {
            each([&](T v, int c) __attribute__((always_inline)) {
                const T y = m_tubeV2B.template processStage<f>(flushed(v, c), T(1), c);
                return m_diodeGate.processSample(y, y, c);
            });
        }
        firstOrderBlocks({&m_gateEq}, x, count, channelCount);
        if (pair) {
            if constexpr (f)
                each(flushed);
            orucTubeStagePairBlock<T, n, orucLanePair<T, f>>(m_tubeV2A, x[0], x[1], count);
        } else {
            each([&](T v, int c) __attribute__((always_inline)) {
                return m_tubeV2A.template processStage<f>(flushed(v, c), T(1), c);
            });
        }
        firstOrderBlocks({&m_crunchLeadEq6, &m_crunchLeadEq7, &m_crunchLeadEq8}, x, count, channelCount);
        if (pair) {
            each([&](T v, int) __attribute__((always_inline)) { return crunchLeadVolume(v); });
            orucTubeStagePairBlock<T, n, orucLanePair<T, f>>(m_tubeV3B, x[0], x[1], count);
        } else {
            each([&](T v, int c) __attribute__((always_inline)) {
                return m_tubeV3B.template processStage<f>(crunchLeadVolume(v), T(1), c);
            });
        }
    }
    // No channel selected runs Type B, as the channel update set it up.
    orucTonestack<T, n>& tonestack = m_leadSelected ? m_leadTonestack : m_crunchTonestack;
    using BandSplit = orucTonestackBandSplit<T, n>;
    if (!BandSplit::applies(tonestack))
        each([&](T v, int c) __attribute__((always_inline)) { return tonestack.processSample(v, c); });
    else if (pair)
        BandSplit::template pairBlock<f>(tonestack, x[0], x[1], count);
    else if (channelCount == 1)
        BandSplit::template block<f>(tonestack, x[0], count, 0);
    firstOrderBlocks({&m_tonestackEq}, x, count, channelCount);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::inputStages(T* const samples[2], int count, int channelCount)
{
    const auto each = [&](auto step) __attribute__((always_inline)) {
        oruEachSample(samples, count, channelCount, step);
    };
    for (int c = 0; c < channelCount; ++c) m_signalIO.processInputBlock(samples[c], count, c);
    firstOrderBlocks({&m_inputEq}, samples, count, channelCount);
    constexpr bool f = kStepsFlush;
    // Types A and B on both channels in the double-precision engine run V1B to V1A in one pass
    // (v1bToV1aQuad).
    bool quads = false;
    if constexpr (sizeof(T) == sizeof(double))
        quads = channelCount == 2 && !m_cleanSelected && count > kV1aLag &&
                orucTubeTwin<T, n>::applies(m_tubeV1B, m_tubeV1A);
    if (quads)
        outOfLine([&]() __attribute__((always_inline)) {
            if constexpr (sizeof(T) == sizeof(double))
                v1bToV1aQuad(samples[0], samples[1], count);
        });
    else if (kV1bWithV1a && channelCount == 1 && !m_cleanSelected)
        outOfLine([&]() __attribute__((always_inline)) { v1bToV1aMono(samples[0], count); });
    else if (channelCount == 2)
        orucDoubleFirstStagePairBlock<orucLanePair<double, f>>(m_tubeV1B, samples[0], samples[1], count,
                                                               [](T v, int) __attribute__((always_inline)) { return double(v); });
    else
        orucTubeFirstStageMonoBlock<f>(m_tubeV1B, samples[0], count, [](T v) __attribute__((always_inline)) { return double(v); });
    const bool v1aDone = quads || (kV1bWithV1a && channelCount == 1 && !m_cleanSelected);
    if (v1aDone) {
    } else if (m_cleanSelected) {
        firstOrderBlocks({&m_cleanEq1, &m_cleanEq2}, samples, count, channelCount);
        each([&](T v, int c) __attribute__((always_inline)) {
            return m_cleanGainSplit.processSample(m_cleanTonestack.processSample(v, c), c);
        });
    } else {
        firstOrderBlocks({&m_crunchLeadEq1, &m_channelVoicing1, &m_channelVoicing2, &m_channelVoicing3}, samples, count,
                         channelCount);
        each([&](T v, int) __attribute__((always_inline)) { return v * m_crunchLeadGain; });
    }
    if (v1aDone) {
    } else if (channelCount == 2)
        orucTubeFirstStagePairBlock<T, n, orucLanePair<T, f>>(m_tubeV1A, samples[0], samples[1], count);
    else
        orucTubeFirstStageMonoBlock<f>(m_tubeV1A, samples[0], count, [](T v) __attribute__((always_inline)) { return v; });
    firstOrderBlocks({&m_v1aEq1, &m_v1aEq2}, samples, count, channelCount);
    if (!m_cleanSelected)
        crunchLeadStages(samples, count, channelCount);
    each([&](T v, int) __attribute__((always_inline)) { return T(double(v) * 0.035075); });  // the channel merge
    firstOrderBlocks({&m_mergeEq1, &m_mergeEq2}, samples, count, channelCount);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::driveStages(T* const samples[2], int count, int channelCount)
{
    const auto each = [&](auto step) __attribute__((always_inline)) {
        oruEachSample(samples, count, channelCount, step);
    };
    constexpr bool f = kStepsFlush;
    if (channelCount == 2)
        orucTubeFirstStagePairBlock<T, n, orucLanePair<T, f>>(m_tubeV3A, samples[0], samples[1], count);
    else
        orucTubeFirstStageMonoBlock<f>(m_tubeV3A, samples[0], count, [](T v) __attribute__((always_inline)) { return v; });
    each([&](T v, int c) __attribute__((always_inline)) { return v * m_powerAmpDriveNow.next(c); });
    firstOrderBlocks({&m_driveEq1, &m_driveEq2}, samples, count, channelCount);
}

template <typename T, int n>
bool amp_tavrelBrimstar<T, n>::powerPairRuns() const
{
    return orucPushPullPair<T, n>::applies(m_tubeOutput) && orucPowerTailPair<T, n>::applies(m_transformer, m_signalIO);
}

template <typename T, int n>
template <bool folds, bool quads>
inline void amp_tavrelBrimstar<T, n>::powerSectionPair(T* a, T* b, int count)
{
    using P = orucLanePair<T>;
    using Lane = typename P::Lane;
    brimstarInverterPair<T, n, kStepsFlush, quads> inverter(m_tubeLtpPositive, *m_tubeLtpPositive.partner);
    // Both inputs of both channels in the lanes of one register (brimstarPushPullQuad).
    brimstarPushPullQuad<T, n, kStepsFlush> output(m_tubeOutput);
    // In double precision the supply's node 0 and current smoothers of both channels run in lanes
    // too (processNode(0, c) and drawCurrent on each channel); the single-precision road, whose
    // loop waits on other work than the supply's, keeps them per channel, which it runs faster.
    constexpr bool supplyLanes = sizeof(T) == sizeof(double);
    using Supply = std::conditional_t<supplyLanes, orucPowerSupplyLanes<T, n, P>, orucPowerSupply<T, n>&>;
    Supply supply(m_powerSupply);
    orucPowerTailPair<T, n, P, std::remove_reference_t<Supply>> tail(supply, m_transformer);
    Lane feedback = P::make(m_feedbackState[0], m_feedbackState[1]);
    // With kV3aAhead: V3A, the drive and its two shelves on sample j of both channels in place
    // (driveStages).
    using Ahead = orucLanePair<T, kStepsFlush>;
    struct NoStage {
        explicit NoStage(Tube&) {}
    };
    std::conditional_t<kV3aAhead, orucTubeFirstStagePair<T, n, Ahead>, NoStage> v3a(m_tubeV3A);
    typename Ahead::History eq1, eq2;
    if constexpr (kV3aAhead) {
        eq1 = Ahead::load(m_driveEq1);
        eq2 = Ahead::load(m_driveEq2);
    }
    const auto ahead = [&](int j) __attribute__((always_inline)) {
        if constexpr (kV3aAhead) {
            const Lane driven = v3a.step(Ahead::make(a[j], b[j])) *
                                Ahead::make(m_powerAmpDriveNow.next(0), m_powerAmpDriveNow.next(1));
            const Lane y = Ahead::plainFirstOrder(m_driveEq2, eq2, Ahead::plainFirstOrder(m_driveEq1, eq1, driven));
            a[j] = y[0];
            b[j] = y[1];
        }
    };
    if constexpr (kV3aAhead)
        for (int j = 0; j < std::min(count, kV3aLead); ++j) ahead(j);
    const orucCorvaneFeedbackParts<T>* fp = m_feedbackParts;
    orucCorvaneFeedbackParts<Lane> parts{P::make(fp[0].slope, fp[1].slope), P::make(fp[0].saturated, fp[1].saturated),
                                         P::make(fp[0].rest, fp[1].rest)};
    for (int i = 0; i < count; ++i) {
        if constexpr (kV3aAhead)
            if (i + kV3aLead < count) ahead(i + kV3aLead);
        Lane s0;  // node 0 as the previous sample left it
        if constexpr (supplyLanes)
            s0 = supply.nodes.level[0];
        else
            s0 = P::make(supply.processNode(0, 0), supply.processNode(0, 1));
        Lane toPositive, toNegative;
        inverterGrids<folds>(P::make(a[i], b[i]), feedback, parts, toPositive, toNegative);
        Lane pos, neg;
        inverter.step(toPositive, toNegative, pos, neg);
        const Lane y = output.step(pos * T(kPairPositiveGain), neg, s0) * T(kPushPullScale);
        Lane z;
        if constexpr (folds) {
            using Flush = orucLanePair<T, kStepsFlush>;
            const Lane drawn = Flush::flush(y);
            if constexpr (supplyLanes)
                supply.drawCurrent(drawn);
            else
                for (int c = 0; c < 2; ++c) supply.template drawCurrent<kStepsFlush>(drawn[c], c);
            const orucTransformer<T, n>& tr = m_transformer;
            const Lane drive = T(1) - (T(1) - s0) * tr.m_sagInfluence;
            const Lane tap = brimstarTransformerStep(
                tr, y, drive, tail.primary.x1, tail.primary.y1, tail.integral, tail.lastFlux, m_feedbackApplied,
                [](Lane v) __attribute__((always_inline)) { return Flush::flush(v); },
                [&](Lane at) __attribute__((always_inline)) {
                    return P::make(tr.m_lut.lookupAt(at[0], 0), tr.m_lut.lookupAt(at[1], 0));
                },
                parts, feedback);
            z = Flush::flush(P::plainSecondOrder(tr.m_secondaryLowPass, tail.secondary, tap));
        } else {
            z = tail.step(y, s0, feedback, m_feedbackApplied);
        }
        a[i] = z[0] * m_outputGainNow.next(0);
        b[i] = z[1] * m_outputGainNow.next(1);
    }
    if constexpr (kV3aAhead) {
        v3a.store();
        Ahead::store(m_driveEq1, eq1);
        Ahead::store(m_driveEq2, eq2);
    }
    inverter.store();
    output.store();
    tail.store();
    if constexpr (supplyLanes)
        supply.store();
    for (int c = 0; c < 2; ++c) {
        m_feedbackState[c] = feedback[c];
        m_feedbackParts[c] = {parts.slope[c], parts.saturated[c], parts.rest[c]};
    }
}

template <typename T, int n>
template <bool folds, bool lanes>
inline void amp_tavrelBrimstar<T, n>::powerSectionMono(T* samples, int count)
{
    using P = orucLaneTwin<T>;
    constexpr bool f = kStepsFlush;
    orucTubeTwinStage<T, n, f> inverter(m_tubeLtpPositive, *m_tubeLtpPositive.partner);
    // With `lanes` (single precision, a push-pull output stage) the pair's two inputs run in lanes
    // (brimstarPushPullLanes).
    struct NoLanes {
        explicit NoLanes(Tube&) {}
    };
    std::conditional_t<lanes, brimstarPushPullLanes<f>, NoLanes> output(m_tubeOutput);
    T* __restrict s = samples;
    orucCorvaneFeedbackParts<T> parts = m_feedbackParts[0];
    // With kV3aAhead: V3A, the drive and its two shelves on sample j in place (driveStages).
    struct NoShelves {
        explicit NoShelves(Filter* const (&)[2]) {}
        void store() const {}
    };
    std::conditional_t<kV3aAhead, brimstarShelfRun<T, n, 2, f>, NoShelves> shelves({&m_driveEq1, &m_driveEq2});
    const auto ahead = [&](int j) __attribute__((always_inline)) {
        if constexpr (kV3aAhead)
            s[j] = shelves.step(m_tubeV3A.template processFirstStage<f>(s[j], T(1), 0) * m_powerAmpDriveNow.next(0));
    };
    if constexpr (kV3aAhead)
        for (int j = 0; j < std::min(count, kV3aLead); ++j) ahead(j);
    for (int i = 0; i < count; ++i) {
        if constexpr (kV3aAhead)
            if (i + kV3aLead < count) ahead(i + kV3aLead);
        const T supply = m_powerSupply.processNode(0, 0);  // as the previous sample left it
        // Phase inverter: the positive grid in the left lane, the negative one in the right.
        T toPositive, toNegative;
        inverterGrids<folds>(s[i], m_feedbackState[0], parts, toPositive, toNegative);
        const typename P::Lane both =
            inverter.step(P::make(oruFlushDenormalIf<f>(toPositive), oruFlushDenormalIf<f>(toNegative)));
        const T pos = both[0] * T(kPairPositiveGain);
        T pushPull;
        if constexpr (lanes)
            pushPull = output.step(pos, both[1], supply);
        else
            pushPull = m_tubeOutput.template processPushPull<f>(pos, both[1], supply, 0);
        const T y = pushPull * T(kPushPullScale);
        s[i] = powerTail<folds>(y, supply, 0, parts) * m_outputGainNow.next(0);
    }
    shelves.store();
    m_feedbackParts[0] = parts;
    inverter.store();
    if constexpr (lanes)
        output.store();
}

template <typename T, int n>
template <bool folds>
__attribute__((always_inline)) inline T amp_tavrelBrimstar<T, n>::powerTail(T y, T supply, int c,
                                                                           orucCorvaneFeedbackParts<T>& parts)
{
    if (!folds || m_transformer.m_bypass) {
        const T z = corvanePowerTail(y, supply, c, m_powerSupply, m_transformer, m_signalIO, m_feedbackState[c],
                                     m_feedbackApplied);
        parts = {T(0), T(0), m_feedbackState[c]};
        return z;
    }
    constexpr bool f = kStepsFlush;
    m_powerSupply.template drawCurrent<f>(oruFlushDenormalIf<f>(y), c);
    orucTransformer<T, n>& tr = m_transformer;
    const T drive = T(1) - (T(1) - supply) * tr.m_sagInfluence;
    orucFilterHistory<T>& h = tr.m_primaryHighPass.m_history[c];
    const T tap = brimstarTransformerStep(
        tr, y, drive, h.x1, h.y1, tr.m_flux.m_integral[c], tr.m_flux.m_previousInput[c], m_feedbackApplied,
        [](T v) __attribute__((always_inline)) { return oruFlushDenormalIf<f>(v); },
        [&](T at) __attribute__((always_inline)) { return tr.m_lut.lookupAt(at, 0); }, parts, m_feedbackState[c]);
    return m_signalIO.processOutput(oruFlushDenormalIf<f>(tr.m_secondaryLowPass.processSample(tap, c)), c);
}

template <typename T, int n>
template <bool folds>
inline void amp_tavrelBrimstar<T, n>::powerSectionEach(T* const samples[2], int count, int channelCount)
{
    Tube& negative = *m_tubeLtpPositive.partner;
    oruEachSample(samples, count, channelCount, [&](T x, int c) __attribute__((always_inline)) {
        const T supply = m_powerSupply.processNode(0, c);  // as the previous sample left it
        // Phase inverter: the positive side runs first.
        T toPositive, toNegative;
        inverterGrids<folds>(x, m_feedbackState[c], m_feedbackParts[c], toPositive, toNegative);
        constexpr bool f = kStepsFlush;
        const T pos = m_tubeLtpPositive.template processStage<f>(oruFlushDenormalIf<f>(toPositive), T(1), c) *
                      T(kPairPositiveGain);
        const T neg = negative.template processStage<f>(oruFlushDenormalIf<f>(toNegative), T(1), c);
        const T y = m_tubeOutput.template processPushPull<f>(pos, neg, supply, c) * T(kPushPullScale);
        return powerTail<folds>(y, supply, c, m_feedbackParts[c]) * m_outputGainNow.next(c);
    });
}

template <typename T, int n>
inline void amp_tavrelBrimstar<T, n>::runBlock(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The single-precision road leaves most of its flushes to the processor (kStepsFlush).
    struct NoModes {};
    std::conditional_t<kStepsFlush, NoModes, oruDenormalsOffScope> denormals;
    (void)denormals;
    const int channelCount = std::min(channels, 2);
    T* const samples[2] = {buffers[0].samples(), channelCount == 2 ? buffers[1].samples() : nullptr};
    // Nothing before the phase inverter reads the supply or the feedback, and each part keeps its
    // own state per channel: that road runs part by part over the block in place (the same values
    // in the same order per part and channel). Only the phase inverter and the power section wait
    // sample by sample on the last one; with kV3aAhead their loop takes V3A and the drive too.
    inputStages(samples, count, channelCount);
    // The parts stand for the feedback state only as the last folded block left them: after
    // another road (or a state set from outside) they are the state itself.
    const bool folds = kFoldsFeedback && oruUseFmaKernels();
    if (folds)
        for (int c = 0; c < 2; ++c)
            if (!m_feedbackPartsHeld || m_feedbackState[c] != m_feedbackPartsOf[c])
                m_feedbackParts[c] = {T(0), T(0), m_feedbackState[c]};
    const auto run = [&]<bool folded>() __attribute__((always_inline)) {
        // Two channels run the power section in the lanes of one register, with each channel's
        // values bit for bit as when it runs alone, in either entry and precision.
        if (channelCount == 2 && powerPairRuns()) {
            if constexpr (!kV3aAhead)
                driveStages(samples, count, channelCount);
            if (orucTubeTwin<T, n>::applies(m_tubeLtpPositive, *m_tubeLtpPositive.partner))
                powerSectionPair<folded, true>(samples[0], samples[1], count);
            else
                powerSectionPair<folded, false>(samples[0], samples[1], count);
        }
        // One channel runs the phase inverter's triodes in lanes, and in single precision the
        // push-pull stage's two inputs too (which needs a push-pull output stage).
        else if (channelCount == 1 && orucTubeTwin<T, n>::applies(m_tubeLtpPositive, *m_tubeLtpPositive.partner) &&
                 (sizeof(T) != sizeof(float) || orucPushPullPair<T, n>::applies(m_tubeOutput))) {
            if constexpr (!kV3aAhead)
                driveStages(samples, count, channelCount);
            powerSectionMono<folded, sizeof(T) == sizeof(float)>(samples[0], count);
        } else {
            driveStages(samples, count, channelCount);
            powerSectionEach<folded>(samples, count, channelCount);
        }
    };
    if constexpr (kFoldsFeedback) {
        if (folds)
            run.template operator()<true>();
        else
            run.template operator()<false>();
    } else {
        run.template operator()<false>();
    }
    m_feedbackPartsHeld = folds;
    for (int c = 0; c < 2; ++c) m_feedbackPartsOf[c] = m_feedbackState[c];
    m_powerAmpDriveNow.endBlock(channelCount, count);
    m_outputGainNow.endBlock(channelCount, count);
}

template <typename T, int n>
void amp_tavrelBrimstar<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    orucBrimstarPreset& p = m_preset;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    auto nextColumn = [dialog] { ++dialog->stage(); };
    dialog->addTube(&p.tube[1], "Triode (V1B)", &m_tubeV1B, 0, 0);
    nextColumn();
    dialog->addTonestack(&p.cleanTonestack, "Tonestack Clean", 0, -1, -1);
    dialog->addImage(arrow, "", -1, -1);
    nextColumn();
    dialog->addImage(gain, "Clean Gain", -1, -1);
    dialog->addImage(gain, "Crunch & Lead Gain", -1, -1);
    nextColumn();
    dialog->addTube(&p.tube[0], "Triode (V1A)", &m_tubeV1A, 0, 0);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[3], "Triode (V2B)", &m_tubeV2B, 0, 0);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addImage(arrow, "", -1, -1);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[2], "Triode (V2A)", &m_tubeV2A, 0, 0);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTonestack(&p.leadTonestack, "Tonestack Lead", 0, -1, -1);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTonestack(&p.crunchTonestack, "Tonestack Crunch", 0, -1, -1);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addImage(gain, "Lead & Crunch Volume", -1, -1);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[5], "Triode (V3B)", &m_tubeV3B, 0, 0);
    nextColumn();
    dialog->addImage("tweak_add_2.png", "Channel merge", -1, -1);
    nextColumn();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[4], "Triode (V3A)", &m_tubeV3A, 0, 0);
    nextColumn();
    dialog->addImage(gain, "Master Volume", -1, -1);
    nextColumn();
    dialog->addTube(&p.tube[6], "LTP (Positive input)", &m_tubeLtpPositive, 0, 0);
    dialog->addTube(&p.tube[7], "LTP (Negative input)", &m_tubeLtpNegative, 0, 0);
    nextColumn();
    dialog->addTube(&p.tube[8], "Output stage", &m_tubeOutput, 0, 0);
    nextColumn();
    addCorvaneTopRow(dialog, p, m_powerSupply, m_signalIO);
}

template class amp_tavrelBrimstar<float, 0>;
template class amp_tavrelBrimstar<double, 1>;

void amp_tavrelBrimstar_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("amp_tavrelBrimstar", amp_tavrelBrimstar, 4);
}
