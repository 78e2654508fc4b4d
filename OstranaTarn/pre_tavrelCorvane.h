#pragma once
// pre_tavrelCorvane: the preamplifier of the Corvane amplifier as a module of its own
// ("Preamps"): input shaping, the first triode V1A, then the clean or the lead channel (shared
// with amp_tavrelCorvane, orucCorvanePreamp), the built-in convolution reverb, two output
// filters, the output shaping and the output level. No power stage: the supply and tube records
// 5..7 are prepared for the circuit editors only, and nothing on the road sags.
//
// Parameters: 1-3 / 244-246 tone of the selected channel, 4 clean channel, 19 bright, 20 volume
// boost, 21 gain boost, 106 first gain of the selected channel, 107 lead volume, 28 / 248 output
// level (dB, e^((level - 5) / 8.656)), 162 reverb amount (0..100). Every setting lives in the
// 2696-byte orucAmpPreset, where the circuit editors change it in place; edits apply at the next
// prepare. The module runs at the rate the module core reports and does no resampling.
//
// Threads: OnPrepare runs on the control side under the engine's chain lock (it re-enters it
// through setParameterFloat) and allocates: tube tables, the reverb convolver and its impulse.
// The parameter hooks follow the rule at orucModuleCore::OnSetParameter (they may run on the audio
// thread). process runs on the audio thread and allocates nothing.
#include <vector>

#include "II_tweakModuleDialog.h"
#include "oruAmpModule.h"
#include "oruCorvaneModule.h"
#include "oruEngineTypes.h"
#include "orucAmpPreset.h"
#include "orucAmpReverb.h"
#include "orucCorvanePreamp.h"
#include "orucPowerSupply.h"
#include "orucSignalIO.h"
#include "orucSmoother.h"
#include "orucTube3.h"

template <typename T, int n>
class pre_tavrelCorvane : public oruCorvaneModule<T, n> {
    using Frame = oruCorvaneModule<T, n>;

public:
    using Tube = orucTube3<T, n>;

    // The parameters in the block: the channel rows and the output level. The selected
    // channel's tone and first gain and the reverb amount go by hand.
    static constexpr auto kParameters = oruJoinParameterRows(kCorvaneChannelRows, Frame::kOutputLevelRows);
    // Output level (dB) at which the output gain is 1.
    static constexpr float kUnityOutputLevelDb = 5.0f;

    // Module core, a zeroed block, the primitives, then the defaults; no convolver yet.
    explicit pre_tavrelCorvane(II_miscNativeAccess* host);

    const char* getTypeName() override { return "pre_tavrelCorvane"; }
    int getCategory() override { return 0; }
    int getDefaultChannelMode() override { return 1; }

    // The block (oruAmpModule): the preamplifier's defaults, all eight tube records accepted.
    void OnPrepare(const orucProcessSpec& spec) override;
    std::span<const orucParameterRow> parameterTable() const override { return kParameters; }
    // The board: eight tubes with the arrows and gain pictures between them, then the supply,
    // transformer, feedback and signal I/O items.
    void describeComponents(II_tweakModuleDialog* dialog) override;

    using Frame::updateChannels;

    // Writes the preamplifier's defaults into a block (named fields only).
    static void loadDefaults(orucAmpPreset& p);
    // The preamplifier's default of tube record `place` (0..7).
    static void loadTubeDefault(orucTubeSettings& s, int place);

protected:
    // The channels.
    void clearNonFiniteFilters() override;
    // The tubes and the reverb.
    void clearNonFiniteStages() override;
    // The channel rows update the channels.
    void applyParameter(const orucParameterRow& row, float value) override;

    using Frame::m_channels;                   // clean and lead channels, reverb send and return
    using Frame::m_outputGain;
    using Frame::m_outputGainNow;
    using Frame::m_powerSupply;               // sets the tube records' supply factor; not on the road
    using Frame::m_preset;
    using Frame::m_reverb;
    using Frame::m_reverbFactory;
    using Frame::m_signalIO;

    Tube m_tubes[8];                           // V1A, V1B no cap, V1B cap, V2A, V2B (road); V3A, V3B, output (editors)

private:
    friend class oruAmpModule<T, n, orucAmpPreset>;
    // The entries the frame runs the block's road through (see the source).
    static constexpr auto entries();
    // The block's road, as this file compiles it; the frame runs it through the entry entries() names.
    void runBlock(orucSampleBuffer<T> buffers[2], int count, int channels);
};

extern template class pre_tavrelCorvane<float, 0>;
extern template class pre_tavrelCorvane<double, 1>;

// Appends {"pre_tavrelCorvane", 0, float factory, double factory} to the registry.
void pre_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores);
