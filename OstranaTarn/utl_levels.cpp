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
void utl_levels<T, n>::OnPrepare(const orucProcessSpec& /*spec*/)
{
    ORU_PREPARE_SCOPE("utl_levels");
    this->setParameterFloat(kParamOutputLevel, this->m_block.outputLevelDb.get());
    this->setParameterBool(kParamPeakReset, true);
    m_channelLevel[0] = m_channelLevel[1] = T(0);
}

template <typename T, int n>
bool utl_levels<T, n>::OnSetParameter(int id, float f, int, bool)
{
    if (id == kParamOutputLevel) {
        this->m_block.outputLevelDb = f;
        m_outputGain = T(dbToLinear(oruCleanParamFloat(f)));
        return true;
    }
    if (id == kParamPeakReset) {
        m_peakHold = T(0);
        return true;
    }
    return false;
}

template <typename T, int n>
bool utl_levels<T, n>::OnGetParameter(int id, float* f, int*, bool*)
{
    switch (id) {
    case kParamOutputLevel: *f = this->m_block.outputLevelDb.get(); return true;
    case kParamLeftLevel: *f = linearToDb(float(m_channelLevel[0])); return true;
    case kParamRightLevel: *f = linearToDb(float(m_channelLevel[1])); return true;
    case kParamPeakHold: *f = linearToDb(float(m_peakHold)); return true;
    default: return false;
    }
}

template <typename T, int n>
void utl_levels<T, n>::process(orucSampleBuffer<T> buffers[2], int count, int channels)
{
    const T gain = m_outputGain;
    channels = std::min(channels, 2);
    for (int c = 0; c < channels; ++c) {
        T* samples = buffers[c].samples();
        T peak = m_peakHold;
        T blockMax = T(0);
        for (int i = 0; i < count; ++i) {
            const T x = samples[i];
            if (x > peak) peak = x;
            const T y = x * gain;
            blockMax = std::max(blockMax, std::fabs(y));
            samples[i] = y;
        }
        m_peakHold = peak;
        T& level = m_channelLevel[c];
        level = blockMax > level ? blockMax : T(0.1f) * blockMax + T(0.9f) * level;
    }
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
