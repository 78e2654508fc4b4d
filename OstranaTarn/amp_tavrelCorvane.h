#pragma once
// amp_tavrelCorvane: the two-channel tube amplifier ("Amps"). A shared first triode (V1A, always
// double precision), then either the clean channel (EQ, tone stack, volume pot with bright
// capacitor, V1B) or the lead channel (EQ, gain, V1B with or without cathode capacitor, V2A,
// diode network, V2B, tone stack, volume network and voicing); both feed the built-in
// convolution reverb, the phase inverter V3A (negative feedback enters here through the
// presence and resonance network), the driver V3B, the push-pull output stage that sags the
// power supply, the output transformer (source of the feedback) and the output shaping.
//
// Knobs are stock parameters (1-4, 19-21, 28, 106, 107, 162, 244-248, 261); tone and first gain
// address the selected channel. Every circuit value lives in the 2696-byte orucAmpPreset, where
// the circuit editors change it in place; edits apply at the next prepare. The module runs at
// the rate the module core reports and does no resampling of its own.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock (it re-enters it
// through setParameterFloat) and allocates: tube tables, the reverb convolver and its impulse.
// The parameter hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the audio
// thread). process runs on the audio thread under the same lock and allocates nothing.
#include <vector>

#include "oruNonFinite.h"
#include "II_tweakModuleDialog.h"
#include "oruAmpModule.h"
#include "oruCorvaneModule.h"
#include "oruEngineTypes.h"
#include "orucAmpPreset.h"
#include "orucAmpReverb.h"
#include "orucCorvanePower.h"
#include "orucCorvanePreamp.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "oruCpuFeatures.h"
#include "oruDenormalModes.h"
#include "orucPowerSupply.h"
#include "orucPresence.h"
#include "orucSignalIO.h"
#include "orucSignalSplit.h"
#include "orucSmoother.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTube3.h"

template <typename T, int n>
class amp_tavrelCorvane : public oruCorvaneModule<T, n> {
    using Frame = oruCorvaneModule<T, n>;

public:
    using Tube = orucTube3<T, n>;
    using Filter = orucGenfilter<T, n>;

    // The parameters in the block: the channel rows, the output level, presence and resonance.
    // The selected channel's tone and first gain and the reverb amount go by hand.
    static constexpr auto kParameters =
        oruJoinParameterRows(kCorvaneChannelRows, Frame::kOutputLevelRows, kCorvanePresenceRows);
    // Highest output level above unity, in the engine's dB (see orucCorvanePower.h).
    static constexpr float kMaxOutputGainDb = kCorvaneMaxOutputGainDb;

    // Module core, a zeroed block, the primitives, then the defaults.
    explicit amp_tavrelCorvane(II_miscNativeAccess* host);

    const char* getTypeName() override { return "amp_tavrelCorvane"; }
    int getCategory() override { return 4; }
    int getDefaultChannelMode() override { return 1; }
    // The cabinet impulse the amplifier is voiced for.
    wxString getDefaultCabinetPath() override;

    // The block (oruAmpModule): the Corvane defaults, all eight tube records accepted.
    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    // The circuit board: eight tubes, the two tone stacks, the gain pictures and arrows, then
    // the supply, transformer, feedback and signal I/O items.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    using Frame::updateChannels;

    // Writes the Corvane amplifier's defaults into a block (named fields only).
    static void loadDefaults(orucAmpPreset& p);
    // The Corvane default of tube record `place` (0..7).
    static void loadTubeDefault(orucTubeSettings& s, int place);

protected:
    // The channels, the driver shelves and the presence network.
    void clearNonFiniteFilters() override;
    // The tubes, transformer, feedback taps and reverb.
    void clearNonFiniteStages() override;
    void applyParameter(const orucParameterRow& row, float value) override;
    // The channels (the frame's), then the presence network once for the presence and
    // resonance values a batch brought (one design of its two sections for both knobs).
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override
    {
        return m_presenceBatch.waits() ? orucBatchWork::Waits : Frame::valueBatchWork();
    }

    using Frame::m_channels;                   // clean and lead channels, reverb send and return
    using Frame::m_outputGain;
    using Frame::m_outputGainNow;
    using Frame::m_powerSupply;
    using Frame::m_preset;
    using Frame::m_reverb;
    using Frame::m_reverbFactory;
    using Frame::m_signalIO;
    orucTube3<double, 1> m_tubeV1A;            // double precision in both instances
    Tube m_tubeV1BNoCap;
    Tube m_tubeV1BCap;
    Tube m_tubeV2A;
    Tube m_tubeV2B;
    Tube m_tubeV3A;
    Tube m_tubeV3B;
    Tube m_tubeOutput;
    Filter m_driverShelf1, m_driverShelf2;     // between V3B and the output stage
    orucTransformer<T, n> m_transformer;
    orucPresence<T, n> m_presence;

    T m_feedbackState[2] = {};                 // per channel: scaled transformer tap of the last sample
    T m_feedbackCoefficient = T(0);            // negative feedback scale, set at prepare
    // Set at prepare: the channel's stages (records 1-4) have alike rows, so the supply weight
    // does not reach them and the road up to the phase inverter may run over whole blocks.
    bool m_channelOffSupply = false;
    orucCorvaneFeedbackParts<T> m_feedbackParts[2] = {};  // per channel: the feedback state in parts
    // The presence and resonance knobs a batch of values brought, applied as it closes (chain lock).
    orucCorvanePresenceBatch<T, n> m_presenceBatch;

private:
    friend class oruAmpModule<T, n, orucAmpPreset>;
    // The block's road; the frame runs it through the entry the processor takes.
    __attribute__((always_inline)) void runBlock(orucSampleBuffer<T> buffers[2], int count, int channels);

    // One sample of channel c through the signal input and the first triode.
    T firstStage(T x, int c)
    {
        return T(m_tubeV1A.processFirstStage<false>(double(m_signalIO.processInput(x, c)) * double(0.95f), 1.0, c));
    }
    // The channel's tube record k (1..4) on supply weight w. The block runs under
    // oruDenormalsOffScope: the processor flushes, no step does.
    __attribute__((always_inline)) T channelStage(int k, T y, T w, int c)
    {
        return channelTube(k).template processStage<false>(y, w, c);
    }
    Tube& channelTube(int k) { return k == 1 ? m_tubeV1BNoCap : k == 2 ? m_tubeV1BCap : k == 3 ? m_tubeV2A : m_tubeV2B; }
    // channelStage(k, y, 1, c) over `count` samples of both channels (a on 0, b on 1) in place,
    // both in the lanes of one register; the generic one is built for every x86-64 wherever it
    // is called from.
    __attribute__((always_inline)) void channelStagePair(int k, T* a, T* b, int count);
    __attribute__((noinline)) void channelStagePairGeneric(int k, T* a, T* b, int count) { channelStagePair(k, a, b, count); }
    // The same built for AVX2 without fused multiply-adds, for processors that have it: the
    // generic one's values bit for bit (the same operations, each rounded alone), in fewer
    // instructions.
    ORU_KERNEL_AVX2 __attribute__((noinline, flatten)) void channelStagePairAvx2(int k, T* a, T* b, int count)
    {
        channelStagePair(k, a, b, count);
    }
    // powerSection over `count` samples of both channels (a on 0, b on 1) in place, the two in
    // the lanes of one register where the stages allow it (powerPairRuns): the same values for
    // each channel as sample by sample.
    // With `folded` (the single-precision entry with fused multiply-adds, as one channel there,
    // and the double engine) the two triodes and the push-pull stage take their folded steps in
    // the lanes (orucTubeFoldedStagePair, orucPushPullFoldedPair), the presence network joins
    // folded. With b = a and `channels` 1 channel 0 alone runs (lane 0): lane 1 runs on
    // channel 1's state, which it leaves as it was, its output written first and overwritten.
    template <bool folded>
    __attribute__((always_inline)) void powerSectionPair(T* a, T* b, int count, int channels = 2);
    // Whether powerSectionPair can run this block: the power section's stages read row 0 alone,
    // the output stage is a push-pull pair with its second input at rest, the transformer is
    // modelled and no output band is on.
    bool powerPairRuns() const;
    // The power section from the reverb's return `t`: the feedback of the last sample through
    // the presence network, the phase inverter and the driver on supply nodes 3 and 2, then the
    // output section on node 0 (which drains the supply and leaves the next feedback).
    // With `folded` the two triodes take processStageFolded and the output stage
    // processPushPullFolded: the loop waits less on each, and its rounding differs in the last
    // bits; the weights their designs give come from m_foldedWeights, which takeFoldedWeights
    // took for channel c before the run. Under the block's oruDenormalsOffScope no step flushes.
    template <bool folded = false>
    __attribute__((always_inline)) T powerSection(T t, T s0, T s2, T s3, int c)
    {
        T x;
        if constexpr (orucPresence<T, n>::kFolds) {
            const orucCorvaneFeedbackParts<T>& parts = m_feedbackParts[c];
            const auto presenceFold = folded ? m_foldedWeights.presence : m_presence.fold();
            x = m_presence.joinFolded(presenceFold, t, m_feedbackState[c], parts.slope, parts.saturated, parts.rest, c,
                                      m_feedbackState[c]);
        } else {
            const T v = m_presence.processSample(m_feedbackState[c], c);
            m_feedbackState[c] = v;
            x = t + v;
        }
        T u = folded ? m_tubeV3A.template processStageFolded<false>(x, s3, c, m_foldedWeights.inverter)
                     : m_tubeV3A.template processStage<false>(x, s3, c);
        if constexpr (orucPresence<T, n>::kFolds)
            u *= kCorvaneInverterToDriver;
        else
            u = T(double(u) * 0.98282);
        u = folded ? m_tubeV3B.template processStageFolded<false>(u, s2, c, m_foldedWeights.driver)
                   : m_tubeV3B.template processStage<false>(u, s2, c);
        T z;
        if constexpr (folded && orucPresence<T, n>::kFolds)
            z = corvaneFoldedOutputSection<T, n, false>(u, s0, c, m_driverShelf1, m_driverShelf2, m_tubeOutput,
                                                        m_powerSupply, m_transformer, m_signalIO, m_feedbackState[c],
                                                        m_feedbackCoefficient, m_feedbackParts[c], m_foldedWeights.output);
        else
            z = corvaneOutputSection<T, n, Tube, false, false>(u, s0, c, m_driverShelf1, m_driverShelf2, m_tubeOutput,
                                                               m_powerSupply, m_transformer, m_signalIO, m_feedbackState[c],
                                                               m_feedbackCoefficient, m_feedbackParts[c]);
        return z * m_outputGainNow.next(c);
    }
    // What powerSection<true> takes from the designs alone, for channel c, taken once before a
    // run of its samples: the same values bit for bit as each sample would take them. Set on
    // the audio thread at the start of such a run, read by it alone.
    struct FoldedWeights {
        typename orucPresence<T, n>::Fold presence;
        typename Tube::FoldedStageWeights inverter, driver;
        orucCorvaneOutputWeights<T, n> output;
    };
    FoldedWeights m_foldedWeights = {};
    void takeFoldedWeights(int c)
    {
        m_foldedWeights.presence = m_presence.fold();
        m_foldedWeights.inverter = m_tubeV3A.foldedStageWeights(c);
        m_foldedWeights.driver = m_tubeV3B.foldedStageWeights(c);
        m_foldedWeights.output.take(m_driverShelf1, m_driverShelf2, m_tubeOutput, m_transformer, m_feedbackCoefficient, c);
    }
};

extern template class amp_tavrelCorvane<float, 0>;
extern template class amp_tavrelCorvane<double, 1>;

// Appends {"amp_tavrelCorvane", 4, float factory, double factory} to the registry.
void amp_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores);
