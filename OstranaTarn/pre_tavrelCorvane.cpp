#include "pre_tavrelCorvane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "oruEffectModule.h"
#include "oruLog.h"
#include "orucCorvanePower.h"
#include "oruModuleRegistry.h"
#include "orucTube3Pair.h"
#include "oruDenormalModes.h"

namespace {

constexpr int32_t kTubeTypes[8] = {1, 1, 1, 1, 1, 1, 1, 10};
int32_t tubeType(int place) { return kTubeTypes[place]; }

}  // namespace

// The entries of the block's road. In double precision the entry built for processors with
// fused multiply-adds runs where they have them: its contracted roundings stay far below anything
// the gain and distortion figures show, for fewer instructions. In single precision a stage's
// output is a small difference of plate values a few hundred volts large, so contracted
// roundings move it by about 1e-3 of its level: that road keeps the generic entry everywhere.
template <typename T, int n>
constexpr auto pre_tavrelCorvane<T, n>::entries()
{
    if constexpr (sizeof(T) == sizeof(double))
        return Frame::template kernelEntries<pre_tavrelCorvane>();
    else
        return Frame::template genericEntries<pre_tavrelCorvane>();
}

template <typename T, int n>
pre_tavrelCorvane<T, n>::pre_tavrelCorvane(II_miscNativeAccess* host)
    : Frame(host, {&loadDefaults, &loadTubeDefault, &tubeType, 0, kUnityOutputLevelDb}, entries())
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::loadTubeDefault(orucTubeSettings& s, int place)
{
    if (place >= 5) {
        loadCorvanePowerTubeDefault(s, place);
        return;
    }
    static constexpr oruTubeDefault kStages[5] = {
        {17, 340, 1.5f, 22, 150, 50},      // "Triode (V1A)"
        {12, 340, 2.2f, -1, 150, 1.0f},    // "Triode (V1B No Cap)"
        {12, 340, 2.2f, 0.47f, 150, 1.0f}, // "Triode (V1B Cap)" (loadDefaults copies V1B No Cap)
        {5, 340, 1.5f, -1, 150, 1.0f},     // "Triode (V2A)"
        {25, 380, 1.5f, 22, 100, 260},     // "Triode (V2B)"
    };
    oruWriteTubeDefault(s, kTubeTypes[place], kStages[place]);
    if (place == 1 || place == 3) s.noCathodeCap = true;
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::loadDefaults(orucAmpPreset& p)
{
    loadCorvaneSharedDefaults(p, 0.0f);
    loadSignalIODefaults(p.signalIO);
    p.signalIO.nominalInputLevel = 0.02f;
    p.cleanTonestack.bass = 6.0f;
    p.cleanTonestack.mid = 4.0f;
    p.cleanTonestack.treble = 10.0f;
    p.cleanTonestack.type = 18;  // "Tavrel Corvane (Clean)"
    p.cleanGain = 10.0f;
    p.presence = 5.0f;
    p.resonance = 5.0f;
    loadPowerSupplyDefaults(4, p.powerSupply);  // "Diode stiff"
    p.powerSupply.filterCapacitor = 5.0f;
    Frame::writeTubeDefaults(p, &loadTubeDefault, 0);
    loadCorvaneCathodeCapTriode(p);
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::clearNonFiniteFilters()
{
    m_channels.clearNonFiniteState();
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("pre_tavrelCorvane");
    orucAmpPreset& p = m_preset;
    const float r = this->prepareFrame();

    for (int place = 0; place < 8; ++place)
        m_tubes[place].recompute(r, p.tube[place]);

    this->prepareChannels(r);

    this->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), p.outputLevel.get());
    this->setParameterFloat(oruCode(oruStockId::ReverbAmount), m_reverb.amountParameter(p.reverbImpulse));
    updateChannels();
    this->settleOutputGain(r);  // the module fades in after a preparation
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::clearNonFiniteStages()
{
    for (Tube& tube : m_tubes) tube.clearNonFiniteState();
    if (auto* reverb = m_reverb.convolver()) reverb->reset();
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::applyParameter(const orucParameterRow& /*row*/, float /*value*/)
{
    this->channelsChanged();  // the channel rows are the only ones the frame does not apply
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::runBlock(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The processor flushes denormals over the block (the engine's stream has it so already):
    // the steps of the road need not.
    const oruDenormalsOffScope denormals;
    const int channelCount = std::min(channels, 2);
    T* const blocks[2] = {buffers[0].samples(), channelCount == 2 ? buffers[1].samples() : nullptr};
    // Nothing on the road feeds back (no supply, no loop), so it runs part by part over the
    // block in place: each part sees the same samples in the same order, and the parts'
    // consecutive samples overlap instead of waiting on the whole road of the last one. Where a
    // part runs sample by sample, both channels run side by side, and each tube stage of two
    // channels runs both in the lanes of one register (the same values per channel). No supply
    // on the road: every stage runs on its first table row.
    if (channelCount == 2) {
        oruEachSample(blocks, count, 2, [&](T x, int c) __attribute__((always_inline)) {
            return T(0.95f) * m_signalIO.processInput(x, c);
        });
        orucTubeFirstStagePairBlock<T, n, orucCorvaneLanes<T>>(m_tubes[0], blocks[0], blocks[1], count);
        m_channels.channelBlockPair(blocks, count, [&](int k, T* a, T* b) __attribute__((always_inline)) {
            orucTubeFirstStagePairBlock<T, n, orucCorvaneLanes<T>>(m_tubes[k], a, b, count);
        });
        m_channels.reverbAndOutputPair(blocks, count, m_reverb);
    } else if (channelCount == 1) {
        oruEachSample(blocks, count, 1, [&](T x, int c) __attribute__((always_inline)) {
            return m_tubes[0].template processFirstStage<false>(T(0.95f) * m_signalIO.processInput(x, c), T(1), c);
        });
        m_channels.channelBlock(blocks[0], count, 0,
                                [&](int k, T y) { return m_tubes[k].template processFirstStage<false>(y, T(1), 0); });
        m_channels.reverbAndOutputBlock(blocks[0], count, 0, 1, m_reverb);
    }
    oruEachSample(blocks, count, channelCount, [&](T x, int c) __attribute__((always_inline)) {
        return m_signalIO.processOutput(x, c) * m_outputGainNow.next(c);
    });
    m_channels.endBlock(channelCount, count);
    m_outputGainNow.endBlock(channelCount, count);
    m_reverb.endBlock(channelCount, count);
}

template <typename T, int n>
void pre_tavrelCorvane<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    orucAmpPreset& p = m_preset;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    dialog->addTube(&p.tube[0], "Triode (V1A)", &m_tubes[0], 0, 0);
    ++dialog->stage();
    dialog->addImage(gain, "Clean Gain", -1, -1);
    dialog->addImage(arrow, "", -1, -1);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[1], "Triode (V1B No Cap)", &m_tubes[1], 0, 0);
    dialog->addTube(&p.tube[2], "Triode (V1B Cap)", &m_tubes[2], 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[3], "Triode (V2A)", &m_tubes[3], 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addImage(arrow, "", -1, -1);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[4], "Triode (V2B)", &m_tubes[4], 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addImage(gain, "Ultra & Crunch Volume", -1, -1);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[5], "Triode (V3A)", &m_tubes[5], 0, 0);
    ++dialog->stage();
    dialog->addImage("tweak_add_2.png", "Channel merge", -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.tube[6], "Triode (V3B)", &m_tubes[6], 0, 0);
    ++dialog->stage();
    dialog->addImage(gain, "Master Volume", -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.tube[7], "Output stage", &m_tubes[7], 0, 0);
    ++dialog->stage();
    addCorvaneTopRow(dialog, p, m_powerSupply, m_signalIO);
}

template class pre_tavrelCorvane<float, 0>;
template class pre_tavrelCorvane<double, 1>;

void pre_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("pre_tavrelCorvane", pre_tavrelCorvane, 0);
}
