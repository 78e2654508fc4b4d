#include "speaker_dist.h"

#include <cmath>

namespace {
constexpr float kLinearBelow = 0.03f;  // a stress below this makes its curve the identity
}

template <typename T, int n>
T speaker_dist<T, n>::transferFunction(T x)
{
    if (linear) return x;
    if (logCurve) return g * std::log(T(1) + k * x);
    return g * std::atan(k * x);
}

template <typename T, int n>
void speaker_dist<T, n>::setupType(T sampleRateHz, orucAutoLut<2048, 1, T, n>& table, T rangeEnd,
                                   orucDiffint<T, n>& atRate, orucDiffint<T, n>& atDoubleRate)
{
    table.build(T(0), rangeEnd, *this, false, 0);
    atRate.setup(sampleRateHz, T(60), T(15000));
    atDoubleRate.setup(T(2) * sampleRateHz, T(60), T(15000));
    m_prevInput[0] = m_prevInput[1] = T(0);
    m_inputFilter.setupLP(sampleRateHz, T(0.5) * sampleRateHz, T(0.7f));
    m_outputFilter.setupLP(sampleRateHz, T(0.375) * sampleRateHz, T(0.7f));
}

template <typename T, int n>
void speaker_dist<T, n>::setupStressA(T sampleRateHz, const oruParamFloat* stress)
{
    logCurve = true;
    const T s = T(stress[0].get());
    linear = s < T(kLinearBelow);
    k = T(3) * s;
    g = T(2.71f) / (T(3) * s + T(1));
    setupType(sampleRateHz, m_lutA, T(2), m_diffA, m_diffA2);
}

template <typename T, int n>
void speaker_dist<T, n>::setupStressB(T sampleRateHz, const oruParamFloat* stress)
{
    logCurve = false;
    const T s = T(stress[1].get());
    linear = s < T(kLinearBelow);
    k = T(0.5) * s * T(0.01);
    g = T(100) / (T(30) * k + T(0.2f));
    setupType(sampleRateHz, m_lutB, T(100), m_diffB, m_diffB2);
}

template class speaker_dist<float, 0>;
template class speaker_dist<double, 1>;
