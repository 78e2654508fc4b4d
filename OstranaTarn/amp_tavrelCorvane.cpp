#include "amp_tavrelCorvane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <wx/string.h>

#include "oruCpuFeatures.h"
#include "oruDecibel.h"
#include "orucCorvanePower.h"
#include "oruEffectModule.h"
#include "oruLog.h"
#include "oruModuleRegistry.h"
#include "orucTube3Pair.h"

namespace {

// Tube type of each record, in block order: seven 12AX7 triodes and a 6L6GC pentode pair.
constexpr int32_t kTubeTypes[8] = {1, 1, 1, 1, 1, 1, 1, 10};
int32_t tubeType(int place) { return kTubeTypes[place]; }

}  // namespace

template <typename T, int n>
amp_tavrelCorvane<T, n>::amp_tavrelCorvane(II_miscNativeAccess* host)
    : Frame(host, {&loadDefaults, &loadTubeDefault, &tubeType, 0, 16.0f},
            Frame::template kernelEntries<amp_tavrelCorvane>())
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
wxString amp_tavrelCorvane<T, n>::getDefaultCabinetPath()
{
    return "Tavrel Collection/Corvane 4x12/sm57 (b).ewav";
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::loadTubeDefault(orucTubeSettings& s, int place)
{
    static constexpr oruTubeDefault kStages[8] = {
        {17, 380, 1.5f, 22, 150, 50},   // "Triode (V1A)"
        {12, 380, 2.2f, -1, 150, 1.0f}, // "Triode (V1B No Cap)"
        {12, 380, 2.2f, -1, 150, 1.0f}, // "Triode (V1B Cap)": a copy of V1B No Cap with Ck 0.47
        {5, 380, 1.5f, -1, 150, 1.0f},  // "Triode (V2A)"
        {25, 420, 1.5f, 22, 100, 260},  // "Triode (V2B)"
        {2, 420, 1.5f, 22, 220, 1.0f},  // "Triode (V3A)"
        {2, 420, 1.5f, -1, 100, 1.0f},  // "Triode (V3B)"
        {-1, 480, 0, 0.01f, 4.0f, -1},  // "Output stage"
    };
    oruWriteTubeDefault(s, kTubeTypes[place], kStages[place]);
    switch (place) {
    case 1: case 3: s.noCathodeCap = true; break;
    case 2:  // V1B No Cap with a cathode capacitor
        s.cathodeCapUF = 0.47f;
        s.noCathodeCap = false;
        break;
    case 6:
        s.noCathodeCap = true;
        s.normalizeGain = true;
        break;
    case 7:
        s.classAB = 0.25f;
        s.schematic = 2;
        break;
    default: break;
    }
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::loadDefaults(orucAmpPreset& p)
{
    loadSignalIODefaults(p.signalIO);
    p.signalIO.nominalInputLevel = 0.08f;
    loadCorvaneSharedDefaults(p, 5.0f);
    p.cleanTonestack.bass = 8.0f;
    p.cleanTonestack.mid = 4.0f;
    p.cleanTonestack.treble = 6.0f;
    p.cleanTonestack.type = 18;  // "Tavrel Corvane (Clean)"
    p.cleanGain = 2.0f;
    loadPowerSupplyDefaults(4, p.powerSupply);  // "Diode stiff"
    p.powerSupply.drain = 0.005f;
    p.powerSupply.chargeSpeed = 0.0008f;
    p.powerSupply.filterCapacitor = 15.0f;
    p.powerSupply.influence = 0.0f;
    Frame::writeTubeDefaults(p, &loadTubeDefault, 0);
    loadCorvaneCathodeCapTriode(p);
    p.presence = 10.0f;
    p.resonance = 10.0f;
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::clearNonFiniteFilters()
{
    m_channels.clearNonFiniteState();
    for (Filter* f : {&m_driverShelf1, &m_driverShelf2, &m_presence.m_presenceFilter, &m_presence.m_resonanceFilter})
        f->clearNonFiniteHistory();
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("amp_tavrelCorvane");
    orucAmpPreset& p = m_preset;
    const float r = this->prepareFrame();
    const T rate = T(r);

    m_tubeV1A.recompute(r, p.tube[0]);
    Tube* stages[7] = {&m_tubeV1BNoCap, &m_tubeV1BCap, &m_tubeV2A, &m_tubeV2B, &m_tubeV3A, &m_tubeV3B, &m_tubeOutput};
    for (int k = 0; k < 7; ++k)
        stages[k]->recompute(r, p.tube[k + 1]);

    m_transformer.setup(rate, p.transformer, false, m_powerSupply.getSagInfluence());
    this->prepareChannels(r);

    m_channelOffSupply = m_tubeV1BNoCap.rowsAlike && m_tubeV1BCap.rowsAlike && m_tubeV2A.rowsAlike &&
                         m_tubeV2B.rowsAlike;
    m_feedbackState[0] = m_feedbackState[1] = T(0);
    m_feedbackParts[0] = m_feedbackParts[1] = {};
    m_feedbackCoefficient = T(corvaneFeedbackScale(m_tubeOutput.getStageGain(), m_tubeV3A.getStageGain(),
                                                    m_tubeV3B.getStageGain(), p.feedbackReference.stored,
                                                    p.feedbackCoefficient.stored));
    setupCorvanePresence(m_presence, rate);

    setupCorvaneDriverShelves(m_driverShelf1, m_driverShelf2, rate);

    this->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), p.outputLevel.get());
    this->setParameterFloat(oruCode(oruStockId::ReverbAmount), m_reverb.amountParameter(p.reverbImpulse));
    this->setParameterFloat(oruCode(oruStockId::AmpPresence), p.presence.get());
    this->setParameterFloat(oruCode(oruStockId::AmpResonance), p.resonance.get());
    updateChannels();
    this->settleOutputGain(r);  // the module fades in after a preparation
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::clearNonFiniteStages()
{
    m_tubeV1A.clearNonFiniteState();
    for (Tube* tube : {&m_tubeV1BNoCap, &m_tubeV1BCap, &m_tubeV2A, &m_tubeV2B, &m_tubeV3A, &m_tubeV3B, &m_tubeOutput})
        tube->clearNonFiniteState();
    m_transformer.clearNonFiniteState();
    oruClearNonFinite(m_feedbackState);
    for (int c = 0; c < 2; ++c) m_feedbackParts[c] = {T(0), T(0), m_feedbackState[c]};
    if (auto* reverb = m_reverb.convolver()) reverb->reset();
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    switch (row.recompute) {
    case kCorvaneChannelChange: this->channelsChanged(); break;
    case kCorvanePresenceChange:
    case kCorvaneResonanceChange: m_presenceBatch.set(m_presence, row.recompute, value, this->inValueBatch()); break;
    default: break;
    }
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::OnValueBatchEnd()
{
    Frame::OnValueBatchEnd();
    m_presenceBatch.apply(m_presence);
}

template <typename T, int n>
inline void amp_tavrelCorvane<T, n>::channelStagePair(int k, T* a, T* b, int count)
{
    // The block runs under oruDenormalsOffScope: no input to flush.
    orucTubeStagePairBlock<T, n, orucCorvaneLanes<T>>(channelTube(k), a, b, count);
}

template <typename T, int n>
bool amp_tavrelCorvane<T, n>::powerPairRuns() const
{
    return m_tubeV3A.rowsAlike && m_tubeV3B.rowsAlike &&
           orucCorvanePowerPair<T, n>::applies(m_tubeOutput, m_transformer, m_signalIO);
}

template <typename T, int n>
template <bool folded>
inline void amp_tavrelCorvane<T, n>::powerSectionPair(T* a, T* b, int count, int channels)
{
    using P = orucCorvaneLanes<T>;
    using Lane = typename P::Lane;
    using Stage = std::conditional_t<folded, orucTubeFoldedStagePair<T, n, P>, orucTubeStagePair<T, n, P>>;
    Stage inverter(m_tubeV3A), driver(m_tubeV3B);
    const auto stage = [](Stage& s, Lane x) __attribute__((always_inline)) {
        if constexpr (folded)
            return s.foldedStep(x);
        else
            return s.step(x);
    };
    // The folded road joins the presence network folded in either precision.
    constexpr bool joins = orucPresence<T, n>::kFolds || folded;
    orucCorvanePowerPair<T, n, P, joins> power(m_powerSupply, m_presence, m_driverShelf1, m_driverShelf2, m_tubeOutput,
                                            m_transformer, m_feedbackState, m_feedbackParts);
    for (int i = 0; i < count; ++i) {
        const Lane s0 = power.walkSupply().level[0];
        // The presence network on the last sample's feedback, the phase inverter and the driver.
        const Lane in = P::make(a[i], b[i]);
        Lane u;
        if constexpr (joins)
            u = stage(inverter, P::flush(power.joinPresence(in)));
        else
            u = stage(inverter, P::flush(in + power.presence()));
        if constexpr (sizeof(T) == sizeof(double))
            u = u * 0.98282;
        else
            u = u * kCorvaneInverterToDriver;
        u = stage(driver, P::flush(u));
        const Lane z = power.template outputSection<folded>(u, s0, m_feedbackCoefficient);
        // Channel 1 first: where b is a (one channel), channel 0's output is the one kept.
        b[i] = z[1] * m_outputGainNow.next(1);
        a[i] = z[0] * m_outputGainNow.next(0);
    }
    inverter.store(channels);
    driver.store(channels);
    power.store(m_feedbackState, m_feedbackParts, channels);
}

template <typename T, int n>
inline void amp_tavrelCorvane<T, n>::runBlock(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The processor flushes denormals over the block (the engine's stream has it so already):
    // the steps of the road need not.
    const oruDenormalsOffScope denormals;
    const int channelCount = std::min(channels, 2);
    T* const blocks[2] = {buffers[0].samples(), channelCount == 2 ? buffers[1].samples() : nullptr};
    int gainChannels = channelCount;
    if (m_channelOffSupply) {
        // The channel's stages do not read the supply, and nothing before the phase inverter
        // hangs on the feedback: that road runs part by part over the block in place (the same
        // values in the same order per part and channel, the weight 1 standing in for a supply the
        // stages ignore), both channels side by side where a part runs sample by sample. Only the
        // power section waits sample by sample on the last one.
        // The signal input band by band, then the first triode, two channels in the lanes of
        // one register.
        for (int c = 0; c < channelCount; ++c) m_signalIO.processInputBlock(blocks[c], count, c);
        const auto firstInput = [](T v, int) __attribute__((always_inline)) { return double(v) * double(0.95f); };
        if (channelCount == 2)
            orucDoubleFirstStagePairBlock<orucCorvaneLanes<double>>(m_tubeV1A, blocks[0], blocks[1], count, firstInput);
        else
            oruEachSample(blocks, count, channelCount, [&](T x, int c) __attribute__((always_inline)) {
                return T(m_tubeV1A.processFirstStage<false>(firstInput(x, c), 1.0, c));
            });
        // In double precision the channel's stages join the fused multiply-add entry. In single
        // precision they keep the generic code: a stage's output there is a small difference of
        // plate values a few hundred volts large, and contracted roundings of those move the
        // low-level distortion of the clean channel by more than 2 %. Two channels run each
        // stage in the lanes of one register.
        if (channelCount == 2) {
            if constexpr (sizeof(T) == sizeof(double))
                m_channels.channelBlockPair(blocks, count, [&](int k, T* a, T* b) __attribute__((always_inline)) {
                    channelStagePair(k, a, b, count);
                });
            else if (oruUseFmaKernels())
                m_channels.channelBlockPair(blocks, count,
                                            [&](int k, T* a, T* b) { channelStagePairAvx2(k, a, b, count); });
            else
                m_channels.channelBlockPair(blocks, count,
                                            [&](int k, T* a, T* b) { channelStagePairGeneric(k, a, b, count); });
        } else if (channelCount == 1) {
            if constexpr (sizeof(T) == sizeof(double))
                m_channels.channelBlock(blocks[0], count, 0, [&](int k, T y) __attribute__((always_inline)) {
                    return channelStage(k, y, T(1), 0);
                });
            else
                m_channels.channelBlockParts(blocks, count, 1, [&](int k, T* a, T*) {
                    for (int i = 0; i < count; ++i) a[i] = channelStage(k, a[i], T(1), 0);
                });
        }
        if (channelCount == 2)
            m_channels.reverbAndOutputPair(blocks, count, m_reverb);
        else if (channelCount == 1)
            m_channels.reverbAndOutputBlock(blocks[0], count, 0, 1, m_reverb);
        // Two channels run the power section in the lanes of one register. In the
        // single-precision entry with fused multiply-adds the compiler contracts the lane form
        // otherwise than the per-channel one: a channel there may differ from its mono output
        // by a few roundings (about 1e-4 of its level), which moves no gain or distortion
        // figure measurably; everywhere else each channel gets its mono values bit for bit.
        // One channel in the single-precision entry with fused multiply-adds, which contracts
        // otherwise anyway, runs the triodes folded (a shorter wait per sample of the loop);
        // the generic entry keeps the stereo road's values bit for bit.
        // The double engine runs the folded lane steps in both entries, and one channel there
        // takes them in lane 0 with b = a (lane 1 runs on channel 1's state, which it leaves as
        // it was), through the same call: each channel runs the very instructions a stereo block
        // runs (a copy that knew both lanes read one sample would be free to contract them
        // otherwise), so it keeps its mono values bit for bit.
        if ((channelCount == 2 || (sizeof(T) == sizeof(double) && channelCount == 1)) && powerPairRuns()) {
            if (sizeof(T) == sizeof(double) || oruUseFmaKernels())
                powerSectionPair<true>(blocks[0], blocks[channelCount - 1], count, channelCount);
            else
                powerSectionPair<false>(blocks[0], blocks[1], count);
            gainChannels = 2;  // both channels' output gains took their samples
        }
        else if (sizeof(T) == sizeof(float) && channelCount == 1 && oruUseFmaKernels()) {
            takeFoldedWeights(0);
            oruEachSample(blocks, count, channelCount, [&](T x, int c) __attribute__((always_inline)) {
                const std::array<T, 4> s = this->template walkSupply<false>(c);
                return powerSection<true>(x, s[0], s[2], s[3], c);
            });
        }
        else
            oruEachSample(blocks, count, channelCount, [&](T x, int c) __attribute__((always_inline)) {
                const std::array<T, 4> s = this->template walkSupply<false>(c);
                return powerSection(x, s[0], s[2], s[3], c);
            });
    } else {
        for (int c = 0; c < channelCount; ++c) {
            T* samples = blocks[c];
            for (int i = 0; i < count; ++i) {
                const T g = firstStage(samples[i], c);
                const std::array<T, 4> s = this->template walkSupply<false>(c);
                // Every stage after the first runs on supply node 3.
                const T d = m_channels.channel(g, c, [&](int k, T y) { return channelStage(k, y, s[3], c); });
                samples[i] = powerSection(m_channels.reverbAndOutput(d, c, channelCount, m_reverb), s[0], s[2], s[3], c);
            }
        }
    }
    m_channels.endBlock(channelCount, count);
    m_outputGainNow.endBlock(gainChannels, count);
    m_reverb.endBlock(channelCount, count);
}

template <typename T, int n>
void amp_tavrelCorvane<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    orucAmpPreset& p = m_preset;
    const char* arrow = "tweak_arrow_right.png";
    const char* gain = "tweak_gain.png";
    dialog->addTube(&p.tube[0], "Triode (V1A)", &m_tubeV1A, 0, 0);
    ++dialog->stage();
    dialog->addTonestack(&p.cleanTonestack, "Clean tonestack", 0, -1, -1);
    dialog->addImage(arrow, "", -1, -1);
    ++dialog->stage();
    dialog->addImage(gain, "Clean Gain", -1, -1);
    dialog->addImage(gain, "Lead Gain", -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.tube[1], "Triode (V1B No Cap)", &m_tubeV1BNoCap, 0, 0);
    dialog->addTube(&p.tube[2], "Triode (V1B Cap)", &m_tubeV1BCap, 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[3], "Triode (V2A)", &m_tubeV2A, 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTube(&p.tube[4], "Triode (V2B)", &m_tubeV2B, 0, 0);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addTonestack(&p.leadTonestack, "Tonestack Lead", 0, -1, -1);
    ++dialog->stage();
    dialog->addImage(arrow, "", -1, -1);
    dialog->addImage(gain, "Lead gain", -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.tube[5], "Triode (V3A)", &m_tubeV3A, 0, 0);
    ++dialog->stage();
    dialog->addTube(&p.tube[6], "Triode (V3B)", &m_tubeV3B, 0, 0);
    ++dialog->stage();
    dialog->addTube(&p.tube[7], "Output stage", &m_tubeOutput, 0, 0);
    ++dialog->stage();
    addCorvaneTopRow(dialog, p, m_powerSupply, m_signalIO);
}

template class amp_tavrelCorvane<float, 0>;
template class amp_tavrelCorvane<double, 1>;

void amp_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("amp_tavrelCorvane", amp_tavrelCorvane, 4);
}
