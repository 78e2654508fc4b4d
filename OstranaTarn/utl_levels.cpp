/*
 * Scales the signal by a gliding gain and measures it on both sides: the peak hold before the
 * gain, a falling level per channel after it. A level change reaches applyParameter, which only
 * moves the glide's target; process then follows it sample by sample. The measurements stay linear
 * in process and become dB only when a readout asks.
 */
#include "utl_levels.h"

#include <algorithm>
#include <cmath>

#include "oruDecibel.h"
#include "oruModuleRegistry.h"

template <typename T, int n>
utl_levels<T, n>::utl_levels(II_miscNativeAccess* host) : oruEffectModule<T, n, utl_levels_preset>(host)
{
    this->setPresetData(nullptr, 0);
}

template <typename T, int n>
void utl_levels<T, n>::writeDefaults(utl_levels_preset& block)
{
    block.outputLevelDb = 0.0f;
}

template <typename T, int n>
void utl_levels<T, n>::OnPrepare(const orucProcessSpec& spec)
{
    ORU_PREPARE_SCOPE("utl_levels");
    m_gainNow.setRate(double(spec.sampleRateHz));
    this->setParameterFloat(oruCode(oruStockId::OutputLevel), this->m_block.outputLevelDb.get());
    // Reads m_outputGain, so the stored level has to be applied first.
    m_gainNow.jumpTo(m_outputGain);  // the module fades in after a preparation anyway
    this->setParameterBool(kParamPeakReset, true);
    m_channelLevel[0] = m_channelLevel[1] = T(0);
}

template <typename T, int n>
void utl_levels<T, n>::applyParameter(const orucParameterRow& row, float value)
{
    if (row.recompute == kOutputGain) {
        m_outputGain = T(dbToLinear(value));
        m_gainNow.setTarget(m_outputGain);
    }
}

template <typename T, int n>
bool utl_levels<T, n>::OnSetOtherParameter(int id, float, int, bool)
{
    if (id == kParamPeakReset) {
        // The value passed is ignored, so false clears too. Zero is also the floor, as process
        // only ever raises the hold.
        m_peakHold = T(0);
        return true;
    }
    return false;
}

template <typename T, int n>
bool utl_levels<T, n>::OnGetOtherParameter(int id, float* f, int*, bool*)
{
    switch (id) {
    case kParamLeftLevel: *f = linearToDb(float(m_channelLevel[0])); return true;
    case kParamRightLevel: *f = linearToDb(float(m_channelLevel[1])); return true;
    case kParamPeakHold: *f = linearToDb(float(m_peakHold)); return true;
    default: return false;
    }
}

template <typename T, int n>
void utl_levels<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    channels = std::clamp(channels, 0, 2);
    // In mono the second pointer stays null; the channel loops stop at `channels` and never touch
    // it.
    T* samples[2] = {buffers[0].samples(), channels == 2 ? buffers[1].samples() : nullptr};
    T peak = m_peakHold;
    T blockMax[2] = {T(0), T(0)};
    // Sample by sample across the channels: both see the same gliding gain.
    for (int i = 0; i < count; ++i) {
        const T gain = m_gainNow.next();
        for (int c = 0; c < channels; ++c) {
            const T x = samples[c][i];
            // Taken before the gain, so the hold does not depend on the output level.
            if (x > peak) peak = x;
            const T y = x * gain;
            blockMax[c] = std::max(blockMax[c], std::fabs(y));
            samples[c][i] = y;
        }
    }
    m_peakHold = peak;
    for (int c = 0; c < channels; ++c) {
        T& level = m_channelLevel[c];
        // A fall from 1.0 with block maxima of 0.5 gives 0.95, then 0.905. The step is per block,
        // so shorter blocks fall faster in time.
        level = blockMax[c] > level ? blockMax[c] : T(0.1f) * blockMax[c] + T(0.9f) * level;
    }
    // Mono leaves no right channel to measure, so both readouts show the left level.
    if (channels == 1) m_channelLevel[1] = m_channelLevel[0];
}

template <typename T, int n>
int utl_levels<T, n>::cleanBlock(utl_levels_preset& block)
{
    // Level range of the catalogue (ids 28 and 248).
    static constexpr oruFieldRule kRules[] = {
        oruFloatRule(offsetof(utl_levels_preset, outputLevelDb), -32.0f, 32.0f, 0.0f),
    };
    return oruCleanFields(&block, kRules);
}

template class utl_levels<float, 0>;
template class utl_levels<double, 1>;

void utl_levels_register(std::vector<MODULE_CORE_INFO>& cores)
{
    REGISTER_CORE("utl_levels", utl_levels, 6);
}
