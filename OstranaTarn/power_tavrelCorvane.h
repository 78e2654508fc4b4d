#pragma once
// power_tavrelCorvane: the power section of the Corvane amplifier as a module of its own
// ("Poweramps"). Input shaping, the input triode V3A (negative feedback enters at its input
// through the presence and resonance network), the driver triode V3B, two first-order shelves
// (15 Hz +6.5 dB, 4 kHz -0.4 dB), the push-pull output stage that sags the power supply, the
// output transformer (source of the feedback), output shaping and the output gain.
//
// Parameters: 28 / 248 output level (dB, e^((level - 16) / 8.656)), 247 presence and 261
// resonance (0..10). The settings live in the 2696-byte orucAmpPreset it shares with the other
// Corvane modules; it reads tube records 5 to 7, the supply, feedback, transformer, signal I/O
// and the three knobs, and carries every other field unchanged. The module has no reverb: the
// block's impulse record travels with mix 0 and nothing loads it.
//
// The module runs at the rate the module core reports (four times the stream rate in the double
// engine) and does no resampling of its own.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock (it re-enters it
// through setParameterFloat) and allocates the tube tables. The parameter hooks follow the rule
// at orucModuleCore::OnSetParameter (they may run on the audio thread). process runs on the audio
// thread under the same lock and allocates nothing.
#include <vector>

#include "II_tweakModuleDialog.h"
#include "oruAmpModule.h"
#include "oruEngineTypes.h"
#include "orucAmpPreset.h"
#include "orucGenfilter.h"
#include "orucModuleCore.h"
#include "oruCpuFeatures.h"
#include "orucPowerSupply.h"
#include "orucPresence.h"
#include "orucSignalIO.h"
#include "orucSmoother.h"
#include "orucTransformer.h"
#include "orucTube3.h"

template <typename T, int n>
class power_tavrelCorvane : public oruAmpModule<T, n, orucAmpPreset> {
    using Frame = oruAmpModule<T, n, orucAmpPreset>;

public:
    using Tube = orucTube3<T, n>;
    using Filter = orucGenfilter<T, n>;

    // The parameters: the output level, presence and resonance.
    static constexpr auto kParameters = oruJoinParameterRows(Frame::kOutputLevelRows, kCorvanePresenceRows);
    // Block records the module runs, first of three (V3A, V3B, output stage).
    static constexpr int kFirstTube = 5;

    // Module core, a zeroed block, the primitives, then the defaults.
    explicit power_tavrelCorvane(II_miscNativeAccess* host);
    ~power_tavrelCorvane() override = default;

    const char* getTypeName() override { return "power_tavrelCorvane"; }
    int getCategory() override { return 2; }
    int getDefaultChannelMode() override { return 1; }

    // The block (oruAmpModule): this module's defaults over the fields they name (tube records
    // 0..4 and the reserved bytes stay); tube records 5..7 accepted.
    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    // The board: V3A, V3B, the master volume picture, the output stage, then the supply,
    // transformer, feedback and signal I/O items.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    // Writes this module's defaults into a block (named fields only).
    static void loadDefaults(orucAmpPreset& p);

private:
    friend Frame;
    // The block's road; the frame runs it through the entry the processor takes.
    __attribute__((always_inline)) void runBlock(orucSampleBuffer<T> buffers[2], int count, int channels);
    // The block's road over both channels (a on 0, b on 1) in the lanes of one register, where
    // the stages allow it (pairRuns): no input band is on, the output stage is a push-pull pair
    // with its second input at rest, the transformer is modelled and no output band is on. The
    // driver blends its rows on each channel's supply weight as the per-channel road does.
    // In double precision the presence network joins folded, the triodes, the push-pull stage
    // and the transformer's tail take their folded steps, and one channel runs so too, with b = a and
    // `channels` 1: channel 0 in lane 0, lane 1 on channel 1's state, which it leaves as it was,
    // its output written first and overwritten. Each channel runs the very instructions a
    // stereo block runs, so it keeps its mono values bit for bit however the compiler contracts
    // them.
    __attribute__((always_inline)) void runPair(T* a, T* b, int count, int channels = 2);
    bool pairRuns() const;

protected:
    // The driver shelves, the presence network and the feedback taps.
    void clearNonFiniteFilters() override;
    // The tubes and the transformer.
    void clearNonFiniteStages() override;
    // Presence and resonance: designed at once, or once as a batch of values closes.
    void applyParameter(const orucParameterRow& row, float value) override;
    void OnValueBatchEnd() override;
    orucBatchWork valueBatchWork() const override { return m_presenceBatch.waits() ? orucBatchWork::Waits : orucBatchWork::Done; }

    using Frame::m_outputGain;
    using Frame::m_outputGainNow;
    using Frame::m_powerSupply;                // node 0 feeds the output stage and transformer, node 2 V3B
    using Frame::m_preset;
    using Frame::m_signalIO;

    Tube m_tubeV3A;                            // input triode; the feedback is added at its input
    Tube m_tubeV3B;                            // driver triode
    Tube m_tubeOutput;                         // push-pull output stage
    Filter m_driverShelf1{1, 44100};           // 15 Hz +6.5 dB high shelf, first-order part only
    Filter m_driverShelf2{1, 44100};           // 4 kHz -0.4 dB high shelf, first-order part only
    orucTransformer<T, n> m_transformer;
    T m_feedbackState[2] = {};                 // per channel: scaled transformer tap of the last sample
    orucCorvaneFeedbackParts<T> m_feedbackParts[2] = {};  // per channel: the same in parts
    T m_feedbackCoefficient = T(0);            // negative feedback scale, set at prepare
    orucPresence<T, n> m_presence;             // presence and resonance network in the feedback path
    orucCorvanePresenceBatch<T, n> m_presenceBatch;  // the knobs a batch of values brought (chain lock)
};

extern template class power_tavrelCorvane<float, 0>;
extern template class power_tavrelCorvane<double, 1>;

// Appends {"power_tavrelCorvane", 2, float factory, double factory} to the registry.
void power_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores);
