#include "orucAmpReverb.h"

#include <algorithm>
#include <cmath>

#include <wx/string.h>

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruParam.h"

template <typename T, int n>
wxString orucAmpReverb<T, n>::baseDirectory()
{
    return oruGetInstallationDirectory() + "/reverbs/";
}

template <typename T, int n>
float orucAmpReverb<T, n>::wetForMix(float mix)
{
    const float r = std::clamp(oruCleanParamFloat(mix) / 10.0f, 0.0f, 1.0f);
    return std::exp(2.0f * std::log(0.3f) * (1.0f - r));
}

template <typename T, int n>
void orucAmpReverb<T, n>::prepare(float rateHz, const orucImpulseSettings& settings, Factory factory)
{
    const int size = getReverbConvolverSize();
    if (m_convolver && m_convolver->log2Size != size)
        release();
    if (!m_convolver) {
        m_convolver = factory ? factory(size) : nullptr;
        if (!m_convolver) {
            ORU_LOG(ORU_LOG_ERROR, "No reverb convolver could be made; the built-in reverb is off");
            return;
        }
    }
    m_convolver->loadImpulse(rateHz, settings, baseDirectory());
    // A kept convolver still holds the last stream's history; after bad input that is NaN,
    // which the reverb would feed back into every block from now on. Preparation starts silent.
    m_convolver->reset();
}

template <typename T, int n>
void orucAmpReverb<T, n>::setAmount(float mix)
{
    m_wet = wetForMix(mix);
    if (!m_convolver)
        return;
    m_convolver->setMix(10.0f * m_wet);
    m_convolver->setActive(oruCleanParamFloat(mix) > kActiveMix);
}

template <typename T, int n>
void orucAmpReverb<T, n>::release()
{
    delete m_convolver;
    m_convolver = nullptr;
}

template class orucAmpReverb<float, 0>;
template class orucAmpReverb<double, 1>;
