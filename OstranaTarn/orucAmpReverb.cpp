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
    m_wetNow.setRate(double(rateHz));
    m_wetNow.jumpTo(m_wetNow.target());  // the module fades in after a preparation
    if (!m_convolver) {
        m_convolver = factory ? factory(size) : nullptr;
        if (!m_convolver) {
            ORU_LOG(ORU_LOG_ERROR, "No reverb convolver could be made; the built-in reverb is off");
            return;
        }
    }
    m_convolver->loadImpulse(rateHz, settings, baseDirectory());
    m_convolver->setMix(10.0f);  // the wet signal whole: the amount is applied here
    // A kept convolver still holds the last stream's history; after bad input that is NaN,
    // which the reverb would feed back into every block from now on. Preparation starts silent.
    m_convolver->reset();
}

template <typename T, int n>
void orucAmpReverb<T, n>::setAmount(float mix)
{
    m_wet = wetForMix(mix);
    m_on = oruCleanParamFloat(mix) > kActiveMix;
    // The convolver's former wet factor for this amount, (10 x wet) x 0.1 in single precision.
    const float applied = (10.0f * m_wet) * 0.1f;
    m_wetNow.setTarget(m_on ? T(applied) : T(0));
    if (!m_convolver)
        return;
    m_convolver->setMix(10.0f);
    if (m_on)
        m_convolver->setActive(true);
    else if (m_wetNow.value(0) == T(0) && m_wetNow.value(1) == T(0))
        m_convolver->setActive(false);  // nothing to glide from: off at once
}

template <typename T, int n>
void orucAmpReverb<T, n>::endBlock(int channels, int count)
{
    m_wetNow.endBlock(channels, count);
    if (!m_on && m_convolver && m_convolver->active && m_wetNow.value(0) == T(0) && m_wetNow.value(1) == T(0))
        m_convolver->setActive(false);
}

template <typename T, int n>
void orucAmpReverb<T, n>::release()
{
    delete m_convolver;
    m_convolver = nullptr;
}

template class orucAmpReverb<float, 0>;
template class orucAmpReverb<double, 1>;
