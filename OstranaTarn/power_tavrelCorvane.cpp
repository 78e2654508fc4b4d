#include "power_tavrelCorvane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "oruCpuFeatures.h"
#include "oruEffectModule.h"
#include "oruLog.h"
#include "orucCorvanePower.h"
#include "oruDenormalModes.h"
#include "oruModuleRegistry.h"

template <typename T, int n>
power_tavrelCorvane<T, n>::power_tavrelCorvane(II_miscNativeAccess* host)
    : Frame(host, {&loadDefaults, &loadCorvanePowerTubeDefault, &corvanePowerTubeType, kFirstTube, 16.0f},
            Frame::template kernelEntries<power_tavrelCorvane>())
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::loadDefaults(orucAmpPreset& p)
{
    loadSignalIODefaults(p.signalIO);
    p.signalIO.nominalInputLevel = 10.0f;
    loadCorvaneSharedDefaults(p, 0.0f);  // no reverb here: the record travels with mix 0
    p.cleanTonestack.bass = 6.0f;
    p.cleanTonestack.mid = 4.0f;
    p.cleanTonestack.treble = 10.0f;
    p.cleanTonestack.type = 18;
    p.cleanGain = 10.0f;
    p.presence = 5.0f;
    p.resonance = 5.0f;
    // The supply field by field: bytes the record doesn't name stay.
    p.powerSupply.supplyType.stored = 4;  // "Diode stiff"
    p.powerSupply.reserved4 = 0;
    p.powerSupply.drain = 0.02f;
    p.powerSupply.chargeSpeed = 0.0008f;
    p.powerSupply.filterCapacitor = 5.0f;
    p.powerSupply.influenceStamp.stored = 2006;
    p.powerSupply.influence = 0.1f;
    Frame::writeTubeDefaults(p, &loadCorvanePowerTubeDefault, kFirstTube);
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::clearNonFiniteFilters()
{
    for (Filter* f : {&m_driverShelf1, &m_driverShelf2, &m_presence.m_presenceFilter, &m_presence.m_resonanceFilter})
        f->clearNonFiniteHistory();
    for (T& v : m_feedbackState)
        if (!std::isfinite(v)) v = T(0);
    for (int c = 0; c < 2; ++c) m_feedbackParts[c] = {T(0), T(0), m_feedbackState[c]};
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("power_tavrelCorvane");
    orucAmpPreset& p = m_preset;
    const float r = this->prepareFrame();
    const T rate = T(r);

    m_tubeV3A.recompute(r, p.tube[5]);
    m_tubeV3B.recompute(r, p.tube[6]);
    m_tubeOutput.recompute(r, p.tube[7]);

    m_transformer.setup(rate, p.transformer, false, m_powerSupply.getSagInfluence());

    m_feedbackState[0] = m_feedbackState[1] = T(0);
    m_feedbackParts[0] = m_feedbackParts[1] = {};
    // In the double engine the loop gain is formed from the stages' double gains, rounded once.
    m_feedbackCoefficient = T(corvaneFeedbackScale(m_tubeOutput.stageGain(), m_tubeV3A.stageGain(),
                                                    m_tubeV3B.stageGain(), p.feedbackReference.stored,
                                                    p.feedbackCoefficient.stored));
    setupCorvanePresence(m_presence, rate);
    setupCorvaneDriverShelves(m_driverShelf1, m_driverShelf2, rate);

    this->setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), p.outputLevel.get());
    this->setParameterFloat(oruCode(oruStockId::AmpPresence), p.presence.get());
    this->setParameterFloat(oruCode(oruStockId::AmpResonance), p.resonance.get());
    this->settleOutputGain(r);  // the module fades in after a preparation
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::clearNonFiniteStages()
{
    for (Tube* tube : {&m_tubeV3A, &m_tubeV3B, &m_tubeOutput}) tube->clearNonFiniteState();
    m_transformer.clearNonFiniteState();
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    m_presenceBatch.set(m_presence, row.recompute, value, this->inValueBatch());
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::OnValueBatchEnd()
{
    m_presenceBatch.apply(m_presence);
}

template <typename T, int n>
bool power_tavrelCorvane<T, n>::pairRuns() const
{
    return !m_signalIO.m_anyBandOn[0] && orucCorvanePowerPair<T, n>::applies(m_tubeOutput, m_transformer, m_signalIO);
}

template <typename T, int n>
inline void power_tavrelCorvane<T, n>::runPair(T* a, T* b, int count, int channels)
{
    using P = orucCorvaneLanes<T>;
    using Lane = typename P::Lane;
    // The phase inverter runs at full supply (row 0 alone), the driver on each channel's node 2.
    // The double engine takes both in their folded steps.
    constexpr bool inDouble = sizeof(T) == sizeof(double);
    using Inverter = std::conditional_t<inDouble, orucTubeFoldedFirstStagePair<T, n, P>, orucTubeFirstStagePair<T, n, P>>;
    using Driver =
        std::conditional_t<inDouble, orucTubeFoldedFirstStagePair<T, n, P>, orucTubeFirstStageSupplyPair<T, n, P>>;
    Inverter inverter(m_tubeV3A);
    Driver driver(m_tubeV3B);
    orucCorvanePowerPair<T, n, P, true> power(m_powerSupply, m_presence, m_driverShelf1, m_driverShelf2, m_tubeOutput,
                                           m_transformer, m_feedbackState, m_feedbackParts);
    const T inputLevel = m_signalIO.m_inputLevel;
    for (int i = 0; i < count; ++i) {
        const auto& nodes = power.walkSupply();
        const Lane s0 = nodes.level[0], s2 = nodes.level[2];
        // The feedback of the last sample, through the presence network, joins the input.
        const T x[2] = {a[i] * inputLevel, b[i] * inputLevel};
        const Lane in = P::flush(power.joinPresence(P::make(T(0.17537 * double(x[0])), T(0.17537 * double(x[1])))));
        Lane y;
        if constexpr (inDouble) {
            y = inverter.foldedStep(in, P::all(T(1)));
            y = driver.foldedStep(P::flush(y * 0.98282), s2);
        } else {
            y = inverter.step(in);
            y = driver.step(P::flush(y * kCorvaneInverterToDriver), s2);
        }
        const Lane z = power.template outputSection<inDouble>(y, s0, m_feedbackCoefficient);
        // Channel 1 first: where b is a (one channel), channel 0's output is the one kept.
        b[i] = z[1] * m_outputGainNow.next(1);
        a[i] = z[0] * m_outputGainNow.next(0);
    }
    inverter.store(channels);
    driver.store(channels);
    power.store(m_feedbackState, m_feedbackParts, channels);
}

template <typename T, int n>
inline void power_tavrelCorvane<T, n>::runBlock(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    // The processor flushes denormals over the block (the engine's stream has it so already):
    // the steps of the one-channel road need not.
    const oruDenormalsOffScope denormals;
    const int channelCount = std::min(channels, 2);
    T* const blocks[2] = {buffers[0].samples(), channelCount == 2 ? buffers[1].samples() : nullptr};
    // One channel of the double engine takes the lanes too, with b = a, through the same call:
    // the compiler then cannot tell the two roads apart (a copy that knows both lanes read one
    // sample would be free to contract them otherwise).
    if ((channelCount == 2 || (sizeof(T) == sizeof(double) && channelCount == 1)) && pairRuns()) {
        runPair(blocks[0], blocks[channelCount - 1], count, channelCount);
        m_outputGainNow.endBlock(2, count);  // both channels' output gains took their samples
        return;
    }
    // Both channels side by side, each with its own state: their recursions overlap.
    oruEachSample(blocks, count, channelCount, [&](T input, int c) __attribute__((always_inline)) {
        const T x = m_signalIO.processInput(input, c);
        const std::array<T, 4> s = this->template walkSupply<false>(c);
        const T s0 = s[0], s2 = s[2];

        // The feedback of the last sample, through the presence network, joins the input.
        T joined;
        if constexpr (orucPresence<T, n>::kFolds) {
            const orucCorvaneFeedbackParts<T>& parts = m_feedbackParts[c];
            joined = m_presence.joinFolded(T(0.17537 * double(x)), m_feedbackState[c], parts.slope, parts.saturated,
                                           parts.rest, c, m_feedbackState[c]);
        } else {
            const T v = m_presence.processSample(m_feedbackState[c], c);
            m_feedbackState[c] = v;
            joined = v + T(0.17537 * double(x));
        }
        T y = m_tubeV3A.template processFirstStage<false>(joined, T(1), c);
        if constexpr (orucPresence<T, n>::kFolds)
            y *= kCorvaneInverterToDriver;
        else
            y = T(0.98282 * double(y));
        y = m_tubeV3B.template processFirstStage<false>(y, s2, c);
        const T z = corvaneOutputSection<T, n, Tube, false, false>(
            y, s0, c, m_driverShelf1, m_driverShelf2, m_tubeOutput, m_powerSupply, m_transformer, m_signalIO,
            m_feedbackState[c], m_feedbackCoefficient, m_feedbackParts[c]);
        return z * m_outputGainNow.next(c);
    });
    m_outputGainNow.endBlock(channelCount, count);
}

template <typename T, int n>
void power_tavrelCorvane<T, n>::describeComponents(II_tweakModuleDialog* dialog)
{
    orucAmpPreset& p = m_preset;
    dialog->addTube(&p.tube[5], "Triode (V3A)", &m_tubeV3A, 0, 0);
    ++dialog->stage();
    dialog->addTube(&p.tube[6], "Triode (V3B)", &m_tubeV3B, 0, 0);
    ++dialog->stage();
    dialog->addImage("tweak_gain.png", "Master Volume", -1, -1);
    ++dialog->stage();
    dialog->addTube(&p.tube[7], "Output stage", &m_tubeOutput, 0, 0);
    ++dialog->stage();
    addCorvaneTopRow(dialog, p, m_powerSupply, m_signalIO);
}

template class power_tavrelCorvane<float, 0>;
template class power_tavrelCorvane<double, 1>;

void power_tavrelCorvane_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("power_tavrelCorvane", power_tavrelCorvane, 2);
}
