#pragma once
// The preamplifier channels of the Corvane modules (amp_tavrelCorvane and pre_tavrelCorvane):
// after the first triode, either the clean channel (EQ, tone stack, volume pot with bright
// capacitor, V1B) or the lead channel (EQ, gain, V1B with or without cathode capacitor, V2A,
// diode network, V2B, tone stack, volume network and voicing); then the built-in reverb's send
// and return and the two output filters (35 Hz high-pass, 7.3 kHz low-pass). The owner keeps the
// tube stages (their precision and supply taps differ between the modules) and hands them in as
// a callable `stage(k, x)` for records 1 (V1B no cap), 2 (V1B cap), 3 (V2A) and 4 (V2B).
//
// Gain and volume knobs follow k^(2 (1 - knob / 10)) (knob clamped to 0..10, single precision);
// the clean volume, the lead gain and the lead volume network's ratio glide to a new setting
// (the engine's one smoother) instead of jumping: a knob turned while playing makes no click.
// All shaping filters run their first-order sections only. A channel that is not selected keeps
// its state untouched and resumes from it.
//
// Threads: setup and clearNonFiniteState run on the control side under the engine's chain lock
// (setup designs the filters, nothing allocates); update follows the parameter hooks' rule at
// orucModuleCore::OnSetParameter (it may run on the audio thread, at the start of a block: one
// tone-stack design, the voicing only when the boost changed); process runs on the audio thread,
// under oruDenormalsOffScope (its filter steps leave denormals to the processor).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "oruChannelLoops.h"
#include "oruParam.h"
#include "orucAmpPreset.h"
#include "orucAmpReverb.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucParameterTable.h"
#include "orucSignalSplit.h"
#include "orucSmoother.h"
#include "orucTonestack.h"
#include "orucTube3Pair.h"

// k^(2 (1 - knob / 10)), knob clamped to 0..10, in single precision.
inline float corvaneKnobTaper(float k, float knob)
{
    const float x = std::clamp(knob / 10.0f, 0.0f, 1.0f);
    return std::exp(2.0f * std::log(k) * (1.0f - x));
}

// Control side: zeroes the history of every tone-stack filter that holds a non-finite value.
template <typename T, int n>
void clearNonFiniteTonestack(orucTonestack<T, n>& stack)
{
    for (auto& section : stack.sections) {
        section.highPass.clearNonFiniteHistory();
        section.lowPass.clearNonFiniteHistory();
    }
}

// Control side: zeroes a diode network's state of a channel when any of it is not finite.
template <typename T, int n>
void clearNonFiniteDiodeGate(orucDiodeGate<T, n>& gate)
{
    for (int c = 0; c < 2; ++c) {
        T* state[] = {&gate.m_envelope[c], &gate.m_detectorPrev[c], &gate.m_inputPrev[c], &gate.m_outputPrev[c]};
        if (std::any_of(std::begin(state), std::end(state), [](const T* v) { return !std::isfinite(*v); }))
            for (T* v : state) *v = T(0);
    }
}

// The channel parameters both Corvane modules with a preamplifier answer. In their tables
// (recompute code kCorvaneChannelChange: the owner then updates its channels): clean channel,
// bright, volume boost, gain boost and lead volume. By hand, as they address the selected
// channel's field: tone (bass, mid, treble and their amp twins) and the first gain.
inline constexpr int kCorvaneChannelChange = 0;
inline constexpr orucParameterRow kCorvaneChannelRows[] = {
    ORUC_SWITCH_ROW(orucAmpPreset, cleanChannel, oruStockId::Clean, kOruSwitchOn, 0, kCorvaneChannelChange),
    ORUC_SWITCH_ROW(orucAmpPreset, bright, oruStockId::EnableOrDisableFeature1, kOruSwitchOn, 0, kCorvaneChannelChange),
    ORUC_SWITCH_ROW(orucAmpPreset, volumeBoost, oruStockId::EnableOrDisableFeature2, kOruSwitchOn, 0,
                    kCorvaneChannelChange),
    ORUC_SWITCH_ROW(orucAmpPreset, gainBoost, oruStockId::EnableOrDisableFeature3, kOruSwitchOn, 0,
                    kCorvaneChannelChange),
    ORUC_FLOAT_ROW(orucAmpPreset, leadGain2, oruStockId::GainType2, 0.0f, 10.0f, kCorvaneChannelChange, false),
};

// Tube record 2 ("Triode (V1B Cap)") as the Corvane modules write its default: record 1 ("Triode
// (V1B No Cap)") byte for byte, but for a 0.47 uF cathode capacitor that is in.
inline void loadCorvaneCathodeCapTriode(orucAmpPreset& p)
{
    std::memcpy(static_cast<void*>(&p.tube[2]), &p.tube[1], sizeof p.tube[2]);
    p.tube[2].cathodeCapUF = 0.47f;
    p.tube[2].noCathodeCap = false;
}

struct orucCorvaneChannelParameters {
    static orucTonestackSettings& tonestack(orucAmpPreset& p)
    {
        return p.cleanChannel.isOn() ? p.cleanTonestack : p.leadTonestack;
    }
    // The selected channel's field of a channel-addressed id, or null for any other id.
    static oruParamFloat* field(orucAmpPreset& p, int id)
    {
        switch (static_cast<oruStockId>(id)) {
        case oruStockId::BassToneControl: case oruStockId::AmpBassToneControl: return &tonestack(p).bass;
        case oruStockId::MidToneControl: case oruStockId::AmpMidToneControl: return &tonestack(p).mid;
        case oruStockId::TrebleToneControl: case oruStockId::AmpTrebleToneControl: return &tonestack(p).treble;
        case oruStockId::GainType1: return p.cleanChannel.isOn() ? &p.cleanGain : &p.leadGain;
        default: return nullptr;
        }
    }
    // Stores a value of a channel-addressed id as given (`channelChanged` then set: the caller
    // updates its channels), or sets the reverb amount; false for any other id.
    template <typename T, int n>
    static bool set(orucAmpPreset& p, orucAmpReverb<T, n>& reverb, int id, float f, bool& channelChanged)
    {
        if (oruParamFloat* value = field(p, id)) {
            *value = f;
            channelChanged = true;
            return true;
        }
        if (id != oruCode(oruStockId::ReverbAmount))
            return false;
        reverb.setAmountParameter(p.reverbImpulse, f);
        return true;
    }
    // Reads a channel-addressed id cleaned, or the reverb amount, into f (when given); false for
    // any other id.
    static bool get(orucAmpPreset& p, int id, float* f)
    {
        if (id == oruCode(oruStockId::ReverbAmount)) {
            if (f) *f = orucAmpReverb<float, 0>::amountParameter(p.reverbImpulse);
            return true;
        }
        const oruParamFloat* value = field(p, id);
        if (value && f) *f = value->get();
        return value != nullptr;
    }
};

template <typename T, int n>
struct orucCorvanePreamp {
    using Filter = orucGenfilter<T, n>;

    // Designs the tone stacks, the bright pot, the diode network and the fixed filters for `rate`.
    void setup(T rate, const orucAmpPreset& p)
    {
        m_diodeGate.setup(float(rate), p.diodeGate);
        m_cleanTonestack.setup(rate, p.cleanTonestack);
        m_leadTonestack.setup(rate, p.leadTonestack);
        m_brightSplit.setup(rate, T(1000000), T(2.7e-10), T(1), T(-1), false, 0);
        m_brightPosition = T(-1);  // set again from the clean volume at the next sample
        m_voicingRate = T(-1);     // the lead voicing is designed at the next update
        // A preparation stands the knobs at their values (the module fades in anyway).
        for (orucChannelSmoother<T>* knob : {&m_cleanVolume, &m_leadGain, &m_leadOutput}) {
            knob->setRate(double(rate));
            knob->jumpTo(knob->target());
        }
        struct Shelf {
            Filter* f;
            bool high;
            float hz, gainDb, levelDb;
        };
        const Shelf shelves[] = {
            {&m_cleanEq1, true, 270, -0.8f, -0.2f},   {&m_cleanEq2, false, 150, 0.4f, 0},
            {&m_cleanEq3, false, 575, -1.0f, 0},      {&m_cleanEq4, false, 180, 1.0f, 0},
            {&m_cleanEq5, true, 2800, -1.0f, 0},      {&m_leadEq1, true, 400, -2.2f, -2.395f},
            {&m_leadEq2, true, 750, -0.9f, 0},        {&m_leadEq3, true, 9000, 1.8f, 0},
            {&m_leadEq7, true, 10, -3.0f, 0},         {&m_leadEq8, true, 3600, -0.65f, 0},
            {&m_leadEq9, true, 950, 4.4f, -6.15f},    {&m_leadEq10, false, 120, 0.65f, 0},
            {&m_leadEq11, true, 2700, -5.9f, -6.73f}, {&m_leadEq12, false, 65, 3.3f, 0},
            {&m_boostEq, true, 130, 2.8f, -0.9f},     {&m_gateEq, true, 6000, -6.0f, 0},
        };
        for (const Shelf& s : shelves) {
            if (s.high) s.f->setupHSm(rate, T(s.hz), T(s.gainDb), T(0.5));
            else s.f->setupLSm(rate, T(s.hz), T(s.gainDb), T(0.5));
            s.f->setGainDB(T(s.levelDb));
        }
        struct Pass {
            Filter* f;
            bool high;
            float hz, levelDb;
        };
        const Pass passes[] = {{&m_leadEq4, true, 480, 0},       {&m_leadEq5, false, 2000, -3.25f},
                               {&m_leadEq6, true, 150, 0},       {&m_outputHighPass, true, 35, 0},
                               {&m_outputLowPass, false, 7300, 0}};
        for (const Pass& s : passes) {
            if (s.high) s.f->setupHP(rate, T(s.hz), T(0.5));
            else s.f->setupLP(rate, T(s.hz), T(0.5));
            s.f->setGainDB(T(s.levelDb));
        }
    }

    // Applies the block's switches and the selected channel's knobs: switch copies, its tone
    // stack, gain factors, bright network and (lead) volume network and voicing at `rate`.
    void update(const orucAmpPreset& p, T rate)
    {
        m_cleanSelected = p.cleanChannel.isOn();
        m_brightOn = p.bright.isOn();
        m_gainBoostOn = p.gainBoost.isOn();
        if (m_cleanSelected) {
            m_cleanTonestack.setKnobs(p.cleanTonestack.bass.get(), p.cleanTonestack.mid.get(),
                                      p.cleanTonestack.treble.get());
            m_cleanVolumeFactor = T(corvaneKnobTaper(0.15f, p.cleanGain.get()));
            m_cleanVolume.setTarget(m_cleanVolumeFactor);
            return;
        }
        m_leadGainFactor = T(corvaneKnobTaper(0.3f, p.leadGain.get()));
        m_leadGain.setTarget(m_leadGainFactor);
        // The lead volume: a 1 MOhm pot whose upper leg is shunted by 150 kOhm (practically
        // unshunted with the volume boost) and whose lower leg is loaded by 3.9 MOhm.
        const bool boost = p.volumeBoost.isOn();
        const T shunt = boost ? T(100000000) : T(150000);
        const T e = T(corvaneKnobTaper(0.15f, p.leadGain2.get()));
        const T upper = e * T(1000000);
        const T lower = (T(1) - e) * T(1000000);
        const T parallel = upper > T(0) && shunt > T(0) ? T(1) / (T(1) / shunt + T(1) / upper) : T(1);
        const T series = (lower > T(0) ? T(1) / (T(1) / lower + T(1) / T(3900000)) : T(1)) + parallel;
        m_leadTonestack.loadResistance = series;
        m_leadTonestack.setKnobs(p.leadTonestack.bass.get(), p.leadTonestack.mid.get(), p.leadTonestack.treble.get());
        m_leadOutputFactor = parallel / series;
        m_leadOutput.setTarget(m_leadOutputFactor);

        // The voicing follows the volume boost alone: designed again only when it (or the
        // rate) changed since the last update.
        if (boost == m_voicingBoost && rate == m_voicingRate) return;
        m_voicingBoost = boost;
        m_voicingRate = rate;
        if (boost) {
            m_leadVoicing1.setupHSm(rate, T(220), T(-3.4), T(0.5));
            m_leadVoicing2.setupLSm(rate, T(50), T(-2.0), T(0.5));
            m_leadVoicing3.setupHSm(rate, T(2200), T(5.0), T(0.5));
            m_leadVoicing3.setGainDB(T(-7.0));
        } else {
            m_leadVoicing1.setupHSm(rate, T(900), T(6.5), T(0.5));
            m_leadVoicing2.reset(false);
            m_leadVoicing3.setupLSm(rate, T(250), T(2.3), T(0.5));
            m_leadVoicing3.setGainDB(T(-12.2));
        }
    }

    // Zeroes every filter history and gate state that holds a non-finite value.
    void clearNonFiniteState()
    {
        Filter* filters[] = {&m_cleanEq1, &m_cleanEq2, &m_cleanEq3, &m_cleanEq4, &m_cleanEq5,
                             &m_leadEq1, &m_leadEq2, &m_leadEq3, &m_leadEq4, &m_leadEq5, &m_leadEq6,
                             &m_leadEq7, &m_leadEq8, &m_leadEq9, &m_leadEq10, &m_leadEq11, &m_leadEq12,
                             &m_boostEq, &m_leadVoicing1, &m_leadVoicing2, &m_leadVoicing3,
                             &m_outputHighPass, &m_outputLowPass, &m_gateEq, &m_brightSplit.m_filter};
        for (Filter* f : filters)
            f->clearNonFiniteHistory();
        for (orucTonestack<T, n>* stack : {&m_cleanTonestack, &m_leadTonestack})
            clearNonFiniteTonestack(*stack);
        clearNonFiniteDiodeGate(m_diodeGate);
    }

    // The selected channel, from the first triode's output `g` of channel c to the channel's
    // output; `stage(k, x)` runs the owner's tube record k (1..4).
    template <typename Stage>
    T channel(T g, int c, Stage&& stage)
    {
        segments(c, stage, [&](auto&& segment) { g = segment(g); });
        return g;
    }

    // The same over a block of channel c in place, for an owner with no feedback around the
    // channel: each segment of the road (a tube stage with the filters before it) runs through
    // the whole block before the next one starts. Every filter and stage sees the same values
    // in the same order as sample by sample, while a segment's consecutive samples overlap
    // instead of each waiting on the whole road of the one before.
    template <typename Stage>
    void channelBlock(T* s, int count, int c, Stage&& stage)
    {
        segments(c, stage, [s, count](auto&& segment) {
            for (int i = 0; i < count; ++i)
                s[i] = segment(s[i]);
        });
    }

    // channelBlock over both channels (s[0] channel 0, s[1] channel 1) in place, for a block in
    // stereo: the parts between the tube stages run both channels side by side, and each tube
    // stage runs on both at once through stagePair(k, s[0], s[1]), which must give what
    // stage(k, y) gives each channel over the block. The same values reach every part of each
    // channel as channelBlock gives them.
    template <typename StagePair>
    void channelBlockPair(T* const s[2], int count, StagePair&& stagePair)
    {
        channelBlockParts(s, count, 2, stagePair);
    }

    // The same road part by part for `channels` channels (1 or 2; s[1] unused with one): each
    // part between the tube stages runs through the whole block, then the stage through
    // stageBlock(k, s[0], s[1]), which must give what stage(k, y) gives each channel over the
    // block. With one channel the values are channelBlock's bit for bit, while a part's
    // consecutive samples overlap instead of each waiting on the stage's road.
    template <typename StageBlock>
    void channelBlockParts(T* const s[2], int count, int channels, StageBlock&& stagePair)
    {
        if (channels == 2) return channelBlockLanes(s, count, stagePair);
        const auto each = [&](auto step) __attribute__((always_inline)) { oruEachSample(s, count, channels, step); };
        if (m_cleanSelected) {
            each([&](T g, int c) __attribute__((always_inline)) {
                T a = step(m_cleanEq1, g, c);
                a = m_cleanTonestack.template processSample<false>(T(double(a) * 0.465), c);
                a = step(m_cleanEq2, a, c);
                a = step(m_cleanEq3, a, c);
                a = step(m_cleanEq4, a, c);
                return T(4) * cleanVolume(a, c);
            });
            stagePair(1, s[0], s[1]);
            each([&](T b, int c) __attribute__((always_inline)) {
                return T(double(T(double(step(m_cleanEq5, b, c)) * 0.855015)) * 0.69095179032);
            });
            return;
        }
        each([&](T g, int c) __attribute__((always_inline)) {
            T a = step(m_leadEq1, g, c);
            a = step(m_leadEq2, a, c);
            a = step(m_leadEq3, a, c);
            a = step(m_leadEq4, a, c);
            return step(m_leadEq5, a, c) * m_leadGain.next(c);
        });
        stagePair(m_gainBoostOn ? 2 : 1, s[0], s[1]);
        if (m_gainBoostOn)
            each([&](T b, int c) __attribute__((always_inline)) { return step(m_boostEq, b, c); });
        each([&](T b, int c) __attribute__((always_inline)) {
            b = step(m_leadEq6, b, c);
            b = step(m_leadEq7, b, c);
            b = step(m_leadEq8, b, c);
            b = step(m_leadEq9, b, c);
            return step(m_leadEq10, b, c);
        });
        stagePair(3, s[0], s[1]);
        each([&](T b, int c) __attribute__((always_inline)) {
            b = m_diodeGate.processSample(b, b, c);
            return step(m_gateEq, b, c);
        });
        stagePair(4, s[0], s[1]);
        each([&](T b, int c) __attribute__((always_inline)) {
            b = step(m_leadEq11, b, c);
            b = step(m_leadEq12, b, c);
            b = m_leadTonestack.template processSample<false>(b, c);
            b = step(m_leadVoicing1, b, c);
            b = step(m_leadVoicing2, b, c);
            b = step(m_leadVoicing3, b, c);
            return b * m_leadOutput.next(c) * T(0.66f);
        });
    }

    // channelBlockParts for two channels: every part between the tube stages runs both channels
    // in the lanes of one register (the diode network each channel for itself), each lane taking
    // its channel's steps in their order, so the same values bit for bit.
    template <typename StageBlock>
    void channelBlockLanes(T* const s[2], int count, StageBlock&& stagePair)
    {
        if (m_cleanSelected) {
            LaneFilter eq1(m_cleanEq1), eq2(m_cleanEq2), eq3(m_cleanEq3), eq4(m_cleanEq4), bright(m_brightSplit.m_filter);
            LaneTonestack tone(m_cleanTonestack);
            eachPair(s, count, [&](Lane g) __attribute__((always_inline)) {
                Lane a = eq1.step(g);
                a = tone.step(viaDouble(a, 0.465));
                a = eq4.step(eq3.step(eq2.step(a)));
                return T(4) * cleanVolumePair(a, bright);
            });
            storeAll(eq1, eq2, eq3, eq4, bright);
            tone.store();
            stagePair(1, s[0], s[1]);
            LaneFilter eq5(m_cleanEq5);
            eachPair(s, count, [&](Lane b) __attribute__((always_inline)) {
                return viaDouble(viaDouble(eq5.step(b), 0.855015), 0.69095179032);
            });
            eq5.store();
            return;
        }
        {
            LaneFilter eq1(m_leadEq1), eq2(m_leadEq2), eq3(m_leadEq3), eq4(m_leadEq4), eq5(m_leadEq5);
            eachPair(s, count, [&](Lane g) __attribute__((always_inline)) {
                const Lane a = eq4.step(eq3.step(eq2.step(eq1.step(g))));
                const T g0 = m_leadGain.next(0), g1 = m_leadGain.next(1);
                return eq5.step(a) * Lanes::make(g0, g1);
            });
            storeAll(eq1, eq2, eq3, eq4, eq5);
        }
        stagePair(m_gainBoostOn ? 2 : 1, s[0], s[1]);
        {
            LaneFilter boost(m_boostEq), eq6(m_leadEq6), eq7(m_leadEq7), eq8(m_leadEq8), eq9(m_leadEq9), eq10(m_leadEq10);
            const bool boosted = m_gainBoostOn;
            eachPair(s, count, [&](Lane b) __attribute__((always_inline)) {
                if (boosted) b = boost.step(b);
                return eq10.step(eq9.step(eq8.step(eq7.step(eq6.step(b)))));
            });
            storeAll(boost, eq6, eq7, eq8, eq9, eq10);
        }
        stagePair(3, s[0], s[1]);
        oruEachSample(s, count, 2, [&](T b, int c) __attribute__((always_inline)) {
            b = m_diodeGate.processSample(b, b, c);
            return step(m_gateEq, b, c);
        });
        stagePair(4, s[0], s[1]);
        LaneFilter eq11(m_leadEq11), eq12(m_leadEq12), voicing1(m_leadVoicing1), voicing2(m_leadVoicing2),
            voicing3(m_leadVoicing3);
        LaneTonestack tone(m_leadTonestack);
        eachPair(s, count, [&](Lane b) __attribute__((always_inline)) {
            b = tone.step(eq12.step(eq11.step(b)));
            b = voicing3.step(voicing2.step(voicing1.step(b)));
            const T g0 = m_leadOutput.next(0), g1 = m_leadOutput.next(1);
            return b * Lanes::make(g0, g1) * T(0.66f);
        });
        storeAll(eq11, eq12, voicing1, voicing2, voicing3);
        tone.store();
    }

    // The road of the selected channel in segments, each handed to `apply` as a callable from
    // one value of channel c to the next.
    template <typename Stage, typename Apply>
    void segments(int c, Stage& stage, Apply&& apply)
    {
        if (m_cleanSelected) {
            apply([&](T g) {
                T a = step(m_cleanEq1, g, c);
                a = m_cleanTonestack.template processSample<false>(T(double(a) * 0.465), c);
                a = step(m_cleanEq2, a, c);
                a = step(m_cleanEq3, a, c);
                a = step(m_cleanEq4, a, c);
                a = cleanVolume(a, c);
                const T b = stage(1, T(4) * a);
                return T(double(T(double(step(m_cleanEq5, b, c)) * 0.855015)) * 0.69095179032);
            });
            return;
        }
        apply([&](T g) {
            T a = step(m_leadEq1, g, c);
            a = step(m_leadEq2, a, c);
            a = step(m_leadEq3, a, c);
            a = step(m_leadEq4, a, c);
            a = step(m_leadEq5, a, c) * m_leadGain.next(c);
            return m_gainBoostOn ? step(m_boostEq, stage(2, a), c) : stage(1, a);
        });
        apply([&](T b) {
            b = step(m_leadEq6, b, c);
            b = step(m_leadEq7, b, c);
            b = step(m_leadEq8, b, c);
            b = step(m_leadEq9, b, c);
            b = step(m_leadEq10, b, c);
            return stage(3, b);
        });
        apply([&](T b) {
            b = m_diodeGate.processSample(b, b, c);
            b = step(m_gateEq, b, c);
            return stage(4, b);
        });
        apply([&](T b) {
            b = step(m_leadEq11, b, c);
            b = step(m_leadEq12, b, c);
            b = m_leadTonestack.template processSample<false>(b, c);
            b = step(m_leadVoicing1, b, c);
            b = step(m_leadVoicing2, b, c);
            b = step(m_leadVoicing3, b, c);
            return b * m_leadOutput.next(c) * T(0.66f);
        });
    }

    // After a block of `count` samples that ran `channels` channels: the knobs' glides move on
    // for the channels the block did not run.
    void endBlock(int channels, int count)
    {
        for (orucChannelSmoother<T>* knob : {&m_cleanVolume, &m_leadGain, &m_leadOutput}) knob->endBlock(channels, count);
    }

    // The reverb's send (x 0.32 x 0.66) and return ((wet + dry) x 0.242875949283), then the two
    // output filters. The convolver hands back the wet signal only (0 while off or absent).
    T reverbAndOutput(T d, int c, int channelCount, orucAmpReverb<T, n>& reverb)
    {
        return reverbReturn(reverb.processSample(reverbSend(d), c, channelCount), d, c);
    }
    // The two halves of reverbAndOutput around the convolver: the send of the channel's output
    // `d`, and the return of its wet signal `w` with `d` through the output filters of channel c.
    __attribute__((always_inline)) static T reverbSend(T d) { return T(double(T(double(d) * 0.32)) * 0.66); }
    __attribute__((always_inline)) T reverbReturn(T w, T d, int c)
    {
        const T t = T(double(w + d) * 0.242875949283);
        return step(m_outputLowPass, step(m_outputHighPass, t, c), c);
    }

    // reverbAndOutput over `count` samples of channel c in place, the same values bit for bit:
    // the sends of a stretch go through the convolver in one call.
    void reverbAndOutputBlock(T* s, int count, int c, int channelCount, orucAmpReverb<T, n>& reverb)
    {
        constexpr int kStretch = 64;
        T wet[kStretch];
        for (int start = 0; start < count; start += kStretch) {
            const int m = std::min(kStretch, count - start);
            T* d = s + start;
            for (int i = 0; i < m; ++i) wet[i] = reverbSend(d[i]);
            reverb.processSamples(wet, m, c, channelCount);
            for (int i = 0; i < m; ++i) d[i] = reverbReturn(wet[i], d[i], c);
        }
    }
    // reverbAndOutputBlock over both channels of a stereo block (s[0] channel 0, s[1] channel 1)
    // in place, the same values bit for bit: the convolver takes both channels' sends of a
    // stretch in one call, and the returns with the output filters run both channels in the lanes
    // of one register, where each channel's filters would wait on their own last output.
    void reverbAndOutputPair(T* const s[2], int count, orucAmpReverb<T, n>& reverb)
    {
        constexpr int kStretch = 64;
        T wet[2][kStretch];
        T* const sends[2] = {wet[0], wet[1]};
        LaneFilter high(m_outputHighPass), low(m_outputLowPass);
        for (int start = 0; start < count; start += kStretch) {
            const int m = std::min(kStretch, count - start);
            T* __restrict left = s[0] + start;
            T* __restrict right = s[1] + start;
            for (int i = 0; i < m; ++i) {
                wet[0][i] = reverbSend(left[i]);
                wet[1][i] = reverbSend(right[i]);
            }
            reverb.processSamplesPair(sends, m);
            for (int i = 0; i < m; ++i) {
                const Lane t = viaDouble(Lanes::make(wet[0][i] + left[i], wet[1][i] + right[i]), 0.242875949283);
                const Lane y = low.step(high.step(t));
                left[i] = y[0];
                right[i] = y[1];
            }
        }
        storeAll(high, low);
    }

    Filter m_cleanEq1, m_cleanEq2, m_cleanEq3, m_cleanEq4, m_cleanEq5;   // clean channel, in path order
    Filter m_leadEq1, m_leadEq2, m_leadEq3, m_leadEq4, m_leadEq5, m_leadEq6;  // lead channel, in path order
    Filter m_leadEq7, m_leadEq8, m_leadEq9, m_leadEq10, m_leadEq11, m_leadEq12;
    Filter m_boostEq;                          // after V1B with cathode capacitor
    Filter m_leadVoicing1, m_leadVoicing2, m_leadVoicing3;  // end of the lead channel; set by update
    Filter m_outputHighPass;                   // after the reverb
    Filter m_outputLowPass;
    orucTonestack<T, n> m_cleanTonestack;
    orucSignalSplit<T, n> m_brightSplit;       // clean volume pot with bright capacitor
    orucTonestack<T, n> m_leadTonestack;
    orucDiodeGate<T, n> m_diodeGate;
    Filter m_gateEq;                           // high shelf after the diode network

    bool m_cleanSelected = true;               // copies of the block's switches (update)
    bool m_brightOn = true;
    bool m_gainBoostOn = false;
    T m_cleanVolumeFactor = T(0);              // clean volume (pot position), where its glide goes
    T m_leadGainFactor = T(0);                 // before V1B on the lead channel
    T m_leadOutputFactor = T(0);               // lead volume network's division ratio
    orucChannelSmoother<T> m_cleanVolume;      // the clean volume as applied, per sample
    orucChannelSmoother<T> m_leadGain;         // the lead gain as applied
    orucChannelSmoother<T> m_leadOutput;       // the lead volume network's ratio as applied
    T m_brightPosition = T(-1);                // the pot position the bright network was last set to
    bool m_voicingBoost = false;               // the volume boost and rate the lead voicing was designed for
    T m_voicingRate = T(-1);                   // (-1: not designed yet)

private:
    // Two channels in the lanes of one register, channel 0 on lane 0. The blocks run under
    // oruDenormalsOffScope: no lane step flushes, as no per-channel step does.
    using Lanes = orucLanePair<T, false>;
    using Lane = typename Lanes::Lane;

    // A filter's first-order step on both channels, its histories in lanes until store().
    struct LaneFilter {
        explicit LaneFilter(Filter& f) : f(f), h(Lanes::load(f)) {}
        __attribute__((always_inline)) Lane step(Lane x) { return Lanes::plainFirstOrder(f, h, x); }
        void store() { Lanes::store(f, h); }
        Filter& f;
        typename Lanes::History h;
    };
    template <typename... Filters>
    static void storeAll(Filters&... filters)
    {
        (filters.store(), ...);
    }

    // orucTonestack::processSample on both channels, the sections' histories in lanes until
    // store(): the same sums in the same order.
    struct LaneTonestack {
        explicit LaneTonestack(orucTonestack<T, n>& stack) : stack(stack)
        {
            for (int k = 0; k < stack.sectionCount; ++k) {
                low[k] = Lanes::load(stack.sections[k].lowPass);
                high[k] = Lanes::load(stack.sections[k].highPass);
            }
        }
        __attribute__((always_inline)) Lane step(Lane x)
        {
            if (stack.parallel) {
                Lane sum = Lane{};
                for (int k = 0; k < stack.sectionCount; ++k) sum += section(k, x);
                return sum;
            }
            Lane rest = x, sum = Lane{};
            for (int k = 0; k < stack.sectionCount; ++k) {
                const Lane y = section(k, rest);
                sum += stack.bandGain[k] * y;
                rest -= y;
            }
            return sum + stack.bandGain[orucTonestack<T, n>::kResidualBand] * rest;
        }
        void store()
        {
            for (int k = 0; k < stack.sectionCount; ++k) {
                Lanes::store(stack.sections[k].lowPass, low[k]);
                Lanes::store(stack.sections[k].highPass, high[k]);
            }
        }

        orucTonestack<T, n>& stack;
        typename Lanes::History low[orucTonestack<T, n>::kMaxSections], high[orucTonestack<T, n>::kMaxSections];

    private:
        __attribute__((always_inline)) Lane section(int k, Lane x)
        {
            const orucTonestackSection<T, n>& s = stack.sections[k];
            if (s.lowPassOn) x = Lanes::plainFirstOrder(s.lowPass, low[k], x);
            if (s.highPassOn) x = Lanes::plainFirstOrder(s.highPass, high[k], x);
            return x;
        }
    };

    // T(double(v) * k) on each lane.
    __attribute__((always_inline)) static Lane viaDouble(Lane v, double k)
    {
        if constexpr (sizeof(T) == sizeof(double)) {
            return v * k;
        } else {
            typedef float Two __attribute__((vector_size(8)));
            typedef double TwoWide __attribute__((vector_size(16)));
            const Two pair = __builtin_shufflevector(v, v, 0, 1);
            const Two r = __builtin_convertvector(__builtin_convertvector(pair, TwoWide) * k, Two);
            return __builtin_shufflevector(r, r, 0, 1, 0, 1);
        }
    }

    // s[0][i], s[1][i] = step(both) over the block, channel 0 on lane 0.
    template <typename Step>
    __attribute__((always_inline)) static void eachPair(T* const s[2], int count, Step&& step)
    {
        T* __restrict left = s[0];
        T* __restrict right = s[1];
        for (int i = 0; i < count; ++i) {
            const Lane v = step(Lanes::make(left[i], right[i]));
            left[i] = v[0];
            right[i] = v[1];
        }
    }

    // cleanVolume on both channels: channel 0 sets the bright network to its position first;
    // where channel 1's position differs, each channel takes its own network for itself.
    __attribute__((always_inline)) Lane cleanVolumePair(Lane a, LaneFilter& bright)
    {
        const T p0 = m_cleanVolume.next(0), p1 = m_cleanVolume.next(1);
        if (!m_brightOn) return a * Lanes::make(p0, p1);
        if (p0 != m_brightPosition) {
            m_brightSplit.setPosition(p0);
            m_brightPosition = p0;
        }
        if (__builtin_expect(p1 != p0, 0)) {
            bright.store();
            const T left = m_brightSplit.template processSample<false>(a[0], 0);
            m_brightSplit.setPosition(p1);
            m_brightPosition = p1;
            const T right = m_brightSplit.template processSample<false>(a[1], 1);
            bright.h = Lanes::load(m_brightSplit.m_filter);
            return Lanes::make(left, right);
        }
        const Lane f = bright.step(a);
        return f + (a - f) * m_brightSplit.m_dividerRatio;
    }

    // A first-order step of a channel filter. The owners run the channels under
    // oruDenormalsOffScope: the processor flushes, the step does not.
    __attribute__((always_inline)) static T step(Filter& f, T x, int c)
    {
        return f.template processFirstOrder<false>(x, c);
    }

    // The clean volume pot on channel c: the bright network follows the gliding position
    // (redesigned only while it moves), or a plain gain with bright off.
    T cleanVolume(T a, int c)
    {
        const T position = m_cleanVolume.next(c);
        if (!m_brightOn) return a * position;
        if (position != m_brightPosition) {
            m_brightSplit.setPosition(position);
            m_brightPosition = position;
        }
        return m_brightSplit.template processSample<false>(a, c);
    }
};
