#pragma once
// amp_tavrelBrimstar: the three-channel tube amplifier ("Amps"). Every channel starts with the
// input shaping and the first triode V1B (double precision in both instances); then
// - Type C (clean): two shelves, the clean tone stack and the clean gain pot (1.47 MOhm with
//   180 pF), then V1A;
// - Types B (crunch) and A (lead): a 1.7 kHz low-pass, three channel voicing filters, the
//   channel gain, V1A, four shelves, V2B, the diode network, V2A, three shelves, the channel
//   volume, V3B and the crunch (B) or lead (A) tone stack;
// after the merge, common to all: two shelves, V3A, the power amp drive, two shelves, a
// long-tailed-pair phase inverter (two triodes, each with a 320 Hz -2 dB low shelf at its input),
// the push-pull EL34 pair that sags the power supply, the output transformer whose tap is fed
// back into the phase inverter, the output shaping and the output level. All shaping filters
// run their first-order sections only. There is no built-in reverb.
//
// Knobs are stock parameters (1-3 and 244-246 tone, 106 gain, 107 volume of the selected
// channel; 23 power amp drive; 28 and 248 output level; 180-182 the channel switches). Every
// circuit value lives in the 2696-byte orucBrimstarPreset, where the circuit editors change it
// in place; edits apply at the next prepare. The module runs at the rate the module core
// reports and does no resampling of its own.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock (it re-enters it
// through setParameterBool / setParameterFloat) and allocates the tube tables. The parameter
// hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the audio thread and
// only store values and recompute coefficients). process runs on the audio thread under the
// same lock and allocates nothing.
#include <vector>

#include "oruNonFinite.h"
#include "II_tweakModuleDialog.h"
#include "oruAmpModule.h"
#include "oruEngineTypes.h"
#include "orucAmpPreset.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "oruCpuFeatures.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "orucSignalSplit.h"
#include "orucSmoother.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTube3.h"

template <typename T, int n>
class amp_tavrelBrimstar : public oruAmpModule<T, n, orucBrimstarPreset> {
    using Frame = oruAmpModule<T, n, orucBrimstarPreset>;

public:
    using Tube = orucTube3<T, n>;
    using Filter = orucGenfilter<T, n>;

    // What a change recomputes.
    enum Recompute { kDriveChange, kChannelSwitch };
    // The parameters in the block: the output level, the power amp drive and the channel
    // switches (setting one selects it and clears the others). The selected channel's tone,
    // gain and volume go by hand.
    static constexpr orucParameterRow kOwnRows[] = {
        ORUC_FLOAT_ROW(orucBrimstarPreset, powerAmpDrive, oruStockId::PowerAmpDrive, 0.0f, 10.0f, kDriveChange, true),
        ORUC_SWITCH_ROW(orucBrimstarPreset, typeA, oruStockId::TypeA, kOruSwitchOn, 0, kChannelSwitch),
        ORUC_SWITCH_ROW(orucBrimstarPreset, typeB, oruStockId::TypeB, kOruSwitchOn, 0, kChannelSwitch),
        ORUC_SWITCH_ROW(orucBrimstarPreset, typeC, oruStockId::TypeC, kOruSwitchOn, 0, kChannelSwitch),
    };
    static constexpr auto kParameters = oruJoinParameterRows(Frame::kOutputLevelRows, kOwnRows);
    // The output level (dB) at which the output gain is 1.
    static constexpr float kUnityOutputLevelDb = 32.0f;

    // Module core, a zeroed block, the primitives, then the defaults.
    explicit amp_tavrelBrimstar(II_miscNativeAccess* host);

    const char* getTypeName() override { return "amp_tavrelBrimstar"; }
    int getCategory() override { return 4; }
    int getDefaultChannelMode() override { return 1; }
    // The cabinet impulse the amplifier is voiced for.
    wxString getDefaultCabinetPath() override;

    // The block (oruAmpModule): the Brimstar defaults, all nine tube records accepted.
    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    // The circuit board: the nine tubes and three tone stacks in drawing order, the gain and
    // merge pictures and arrows, then the supply, transformer, feedback and signal I/O items.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    // Brings the selected channel's tone stack, gain, volume and voicing filters in line with
    // the block. No channel selected counts as Type B, as the road then runs Type B's stages.
    void updateChannels();
    // A channel knob or switch moved: updateChannels at once, or once as a batch of a block's
    // values closes (orucModuleCore::beginValueBatch).
    void channelsChanged();

    // Writes the Brimstar defaults into a block (named fields only).
    static void loadDefaults(orucBrimstarPreset& p);
    // The Brimstar default of tube record `place` (0..8).
    static void loadTubeDefault(orucTubeSettings& s, int place);

private:
    friend Frame;
    // The block's road; the frame runs it through the entry the processor takes.
    __attribute__((always_inline)) void runBlock(orucSampleBuffer<T> buffers[2], int count, int channels);

protected:
    // The shaping filters, tone stacks and the diode network.
    void clearNonFiniteFilters() override;
    // The tubes, transformer and feedback taps.
    void clearNonFiniteStages() override;
    // The drive and the channel switches.
    void applyParameter(const orucParameterRow& row, float value) override;
    // The selected channel's tone, gain and volume.
    bool OnSetOtherParameter(int id, float f, int i, bool b) override;
    bool OnGetOtherParameter(int id, float* f, int* i, bool* b) override;
    // The channels' update a batch of values left to its end.
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override { return m_bChannelsPending ? orucBatchWork::Waits : orucBatchWork::Done; }

    // Links the phase inverter's two triodes: the positive one drives its partner with the
    // opposite input, and both take a 320 Hz -2 dB low shelf at their input in place of the
    // cathode shelf their recompute set. Call after both recomputes.
    void pairPhaseInverter(Tube& positive, Tube& negative);
    void setupEqualisers(T rate);
    // Selects one channel (by its switch's id; none when on is false) in the block and the
    // flags, then updates.
    void selectChannel(oruStockId id, bool on);

    // The feedback coefficient held to a small-signal loop gain of kMaxFeedbackLoopGain, with
    // every factor of the loop as the road applies it (the scales below among them).
    T stableFeedback(T coefficient, T gOut, T gPos, T gNeg) const;
    static constexpr double kMaxFeedbackLoopGain = 0.9;
    // The phase inverter's scale on the positive grid, the positive side's gain after it, and the
    // scale on the push-pull stage's output.
    static constexpr float kPairGridScale = 0.157f, kPairPositiveGain = 6.35f;
    static constexpr double kPushPullScale = 0.25;
    // The single-precision road of the entry with fused multiply-adds takes the feedback in parts
    // (orucCorvaneFeedbackParts): the transformer's flux coordinate by two multiply-adds and the
    // phase inverter's grids each by one multiply-add on the saturated flux, so the loop from one
    // sample's table look-up to the next sample's grids is short; the rounding differs from the
    // tap's in the last bits. The other roads take the tap as it is.
    static constexpr bool kFoldsFeedback = sizeof(T) == sizeof(float);
    // The phase inverter's two grid inputs from the signal x and the last sample's feedback: -2 fb
    // on the positive grid (scaled) and +fb on the negative one, the signal as +x and -x.
    template <bool folds, typename V>
    __attribute__((always_inline)) static void inverterGrids(V x, V fb, const orucCorvaneFeedbackParts<V>& parts,
                                                             V& positive, V& negative)
    {
        if constexpr (folds) {
            // The signal's share is rounded on its own, so every road fuses the same product.
            positive = parts.saturated * (parts.slope * T(-2.0 * double(kPairGridScale))) +
                       oruUnfused((x - parts.rest - parts.rest) * T(kPairGridScale));
            negative = parts.slope * parts.saturated + (parts.rest - x);
        } else {
            positive = (x - fb - fb) * T(kPairGridScale);
            negative = fb - x;
        }
    }

    // The phase inverter and the power section over `count` samples of both channels (a on 0,
    // b on 1) in place, the two in the lanes of one register (with kV3aAhead V3A and the drive
    // too): the same values for each channel as sample by sample. For an output stage that is a
    // push-pull pair, a modelled transformer and no output band on (powerPairRuns). With `quads`
    // (single precision, the inverter's two triodes alike in which shaping filters pass:
    // orucTubeTwin::applies) both triodes of both channels run in the four lanes of one register.
    template <bool folds, bool quads>
    __attribute__((always_inline)) void powerSectionPair(T* a, T* b, int count);
    bool powerPairRuns() const;
    // The same road as the per-channel one on channel 0 alone (with kV3aAhead V3A and the drive
    // too), with the phase inverter's two triodes in the two lanes of one register
    // (orucTubeTwin::applies): the same values. With `lanes` (single precision, a push-pull output
    // stage) the output stage's two inputs run in lanes too.
    template <bool folds, bool lanes>
    __attribute__((always_inline)) void powerSectionMono(T* samples, int count);
    // The power section sample by sample on each channel, in the order of the stages.
    template <bool folds>
    __attribute__((always_inline)) void powerSectionEach(T* const samples[2], int count, int channelCount);
    // The transformer and the output of a sample of channel c (corvanePowerTail, or folded, the
    // feedback also into `parts`); leaves the next feedback.
    template <bool folds>
    __attribute__((always_inline)) T powerTail(T y, T supply, int c, orucCorvaneFeedbackParts<T>& parts);
    // The channel volume before V3B, flushed where the steps flush (kStepsFlush).
    T crunchLeadVolume(T v) const { return oruFlushDenormalIf<kStepsFlush>(v * m_crunchLeadVolume * T(0.08f)); }
    // One channel from V2B's input to V3B's output over `count` (> 1) samples in place, V2B and
    // V3B in the lanes of one register two samples apart (orucTubeTwin::applies): the same values
    // as stage after stage.
    __attribute__((always_inline)) void v2bToV3bTwin(T* samples, int count);
    // The same over `count` (> kV3bLag) samples in single precision, V2B, V2A and V3B in the lanes
    // of one register (orucTubeFourStage), V2A kV2aLag and V3B kV3bLag samples behind V2B (V3B's
    // lane twice); all three past their idle capture.
    __attribute__((always_inline)) void v2bToV3bFour(T* samples, int count);
    // The same on both channels (a on 0, b on 1) over `count` (> kV3bLag) samples: V2B and V3B
    // of both in the four lanes of one register (orucTubeQuadStage), V3B kV3bLag samples behind
    // V2B, and V2A with both channels in the lanes of another in the same loop, kV2aLag samples
    // behind V2B.
    __attribute__((always_inline)) void v2bToV3bQuad(T* a, T* b, int count);
    // V1B to V1A of Types A and B on both channels (a on 0, b on 1) over `count` (> kV1aLag)
    // samples in place, in the double-precision engine: V1B and V1A of both in the four lanes of
    // one register (orucTubeFirstLaneQuad), V1A kV1aLag samples behind V1B, the shaping filters and
    // the gain between them in the lanes of another; the same values as stage after stage.
    __attribute__((always_inline)) void v1bToV1aQuad(T* a, T* b, int count);
    static constexpr int kV1aLag = 4;
    // V1B to V1A of Types A and B on channel 0 alone over `count` samples in place, V1A kV1aLag
    // samples behind V1B in the same loop, so their recursions overlap: the same values as stage
    // after stage. The double-precision engine takes it (kV1bWithV1a); the single-precision one,
    // where V1A is of another precision than V1B, runs the two stage after stage faster.
    __attribute__((always_inline)) void v1bToV1aMono(T* samples, int count);
    static constexpr bool kV1bWithV1a = sizeof(T) == sizeof(double);
    // How many samples V3B and V2A run behind V2B there, and the length of the rings that hold
    // the inputs in between: far enough that V3B's input, which waits on V2B's output through
    // V2A and the filters between, is ready when the register's step comes to it.
    static constexpr int kV3bLag = 4, kV2aLag = 2, kLagRing = 8;
    static_assert(kV2aLag > 0 && kV2aLag < kV3bLag && kV3bLag < kLagRing && (kLagRing & (kLagRing - 1)) == 0);
    // A part of the road out of line, built as both entries (the one the processor takes runs):
    // the registers of the rest of the road leave it alone.
    template <typename Part>
    __attribute__((noinline)) static void outOfLine(const Part& part)
    {
        if (oruUseFmaKernels())
            outOfLineFma(part);
        else
            outOfLineGeneric(part);
    }
    template <typename Part>
    ORU_KERNEL_FMA __attribute__((noinline)) static void outOfLineFma(const Part& part) { part(); }
    template <typename Part>
    ORU_KERNEL_GENERIC __attribute__((noinline)) static void outOfLineGeneric(const Part& part) { part(); }
    // Whether the preamp's shaping filters, its triodes (V1B in double precision too), the phase
    // inverter, the output stage and the folded roads' supply and transformer steps flush their
    // outputs. The single-precision block runs under
    // oruDenormalsOffScope, where the processor flushes and a step's flush finds nothing to do
    // (the same values), so there they do not;
    // the double-precision engine keeps them (they also flush the smallest normal values). In
    // either engine the mono and stereo roads flush at the same steps.
    static constexpr bool kStepsFlush = sizeof(T) == sizeof(double);
    // The high-gain stages of Types A and B over `count` samples of each channel in place, from
    // V1A's shaped output, part by part.
    void crunchLeadStages(T* const samples[2], int count, int channelCount);
    // Every stage before V3A over `count` samples of each channel in place.
    void inputStages(T* const samples[2], int count, int channelCount);
    // V3A, the power amp drive and its two shelves over `count` samples of each channel in place,
    // for the power section's roads that do not take them in their own loop.
    void driveStages(T* const samples[2], int count, int channelCount);
    // Whether the power section's loops of one and two channels (powerSectionMono,
    // powerSectionPair) take V3A and the drive, kV3aLead samples ahead of the phase inverter:
    // they do not wait on the feedback, so their recursion overlaps the loop's own. The
    // double-precision engine runs faster so; the single-precision one runs driveStages first.
    static constexpr bool kV3aAhead = sizeof(T) == sizeof(double);
    static constexpr int kV3aLead = 4;
    // A run of first-order filter steps over every channel in place: both channels side by side
    // when there are two.
    template <size_t size>
    __attribute__((noinline)) static void firstOrderBlocks(Filter* const (&filters)[size], T* const samples[2], int count, int channelCount)
    {
        if (oruUseFmaKernels())
            firstOrderBlocksFma(filters, samples, count, channelCount);
        else
            firstOrderRuns(filters, samples, count, channelCount);
    }
    template <size_t size>
    ORU_KERNEL_FMA __attribute__((noinline)) static void firstOrderBlocksFma(Filter* const (&filters)[size],
                                                                            T* const samples[2], int count,
                                                                            int channelCount)
    {
        firstOrderRuns(filters, samples, count, channelCount);
    }
    template <size_t size>
    __attribute__((always_inline)) static void firstOrderRuns(Filter* const (&filters)[size], T* const samples[2],
                                                              int count, int channelCount)
    {
        if (channelCount == 2) {
            Filter::template firstOrderCascadePair<size, kStepsFlush>(filters, samples[0], samples[1], count);
            return;
        }
        for (int c = 0; c < channelCount; ++c)
            Filter::template firstOrderCascade<size, kStepsFlush>(filters, samples[c], count, c);
    }

    using Frame::m_outputGain;
    using Frame::m_outputGainNow;
    using Frame::m_powerSupply;
    using Frame::m_preset;
    using Frame::m_signalIO;

    orucDiodeGate<T, n> m_diodeGate;           // between V2B and V2A
    Tube m_tubeV1A;                            // second triode of every channel
    orucTube3<double, 1> m_tubeV1B;            // first triode; double precision in both instances
    Tube m_tubeV2A;
    Tube m_tubeV2B;
    Tube m_tubeV3A;                            // after the channel merge
    Tube m_tubeV3B;
    bool m_cleanSelected = false;              // Type C; set only by the channel switches
    bool m_crunchSelected = false;             // Type B
    bool m_leadSelected = false;               // Type A
    bool m_bChannelsPending = false;           // a batch of values moved the channels (chain lock)
    Tube m_tubeLtpPositive;                    // phase inverter, driven by signal and feedback
    Tube m_tubeLtpNegative;                    // its partner
    Tube m_tubeOutput;                         // push-pull pentode pair
    orucSignalSplit<T, n> m_cleanGainSplit;    // clean gain pot with its capacitor
    T m_crunchLeadGain = T(0);                 // linear, before V1A on Types A / B
    T m_crunchLeadVolume = T(0);               // linear, before V3B on Types A / B
    orucTonestack<T, n> m_cleanTonestack;
    orucTonestack<T, n> m_crunchTonestack;
    orucTonestack<T, n> m_leadTonestack;
    T m_powerAmpDrive = T(0);                  // linear factor after V3A: knob / 10 (where the glide goes)
    orucChannelSmoother<T> m_powerAmpDriveNow; // the drive factor as applied, per sample
    orucTransformer<T, n> m_transformer;
    T m_feedbackState[2] = {};                 // per channel: scaled transformer tap of the last sample
    orucCorvaneFeedbackParts<T> m_feedbackParts[2] = {};  // per channel: the same in parts (folded roads)
    T m_feedbackPartsOf[2] = {};               // the feedback state the parts were left with
    bool m_feedbackPartsHeld = false;          // the last block ran folded: the parts stand for the state
    T m_feedbackCoefficient = T(0);            // negative feedback scale, set at prepare
    T m_feedbackApplied = T(0);                // the scale the road applies: held below a loop gain of 1

    // The shaping filters, in path order within each group (first-order sections only).
    Filter m_inputEq{1, T(44100)};             // every channel, before V1B
    Filter m_cleanEq1{1, T(44100)}, m_cleanEq2{1, T(44100)};  // Type C, before its tone stack
    Filter m_v1aEq1{1, T(44100)}, m_v1aEq2{1, T(44100)};      // every channel, after V1A
    Filter m_mergeEq1{1, T(44100)}, m_mergeEq2{1, T(44100)};  // after the merge, before V3A
    Filter m_driveEq1{1, T(44100)}, m_driveEq2{1, T(44100)};  // after the drive, before the inverter
    Filter m_crunchLeadEq1{1, T(44100)};       // Types A / B, after V1B
    Filter m_channelVoicing1{1, T(44100)}, m_channelVoicing2{1, T(44100)}, m_channelVoicing3{1, T(44100)};
    int m_voicingChannel = 0;                  // what the voicing was designed for: 1 Type A, 2 Type B
    T m_voicingRate = T(-1);                   // and at which rate (-1: not designed yet)
    Filter m_crunchLeadEq2{1, T(44100)}, m_crunchLeadEq3{1, T(44100)};  // between V1A and V2B
    Filter m_crunchLeadEq4{1, T(44100)}, m_crunchLeadEq5{1, T(44100)};
    Filter m_gateEq{1, T(44100)};              // after the diode network
    Filter m_crunchLeadEq6{1, T(44100)}, m_crunchLeadEq7{1, T(44100)}, m_crunchLeadEq8{1, T(44100)};  // after V2A
    Filter m_tonestackEq{1, T(44100)};         // after the crunch or lead tone stack
};

extern template class amp_tavrelBrimstar<float, 0>;
extern template class amp_tavrelBrimstar<double, 1>;

// Appends {"amp_tavrelBrimstar", 4, float factory, double factory} to the registry.
void amp_tavrelBrimstar_register(std::vector<MODULE_CORE_INFO>& cores);
