#include "orucPresence.h"

#include <algorithm>
#include <cmath>

#include "oruCircuitLaws.h"
#include "oruDecibel.h"

namespace {

// 2 pi as the feedback network writes it (single precision).
constexpr float kTwoPi = 6.2831850f;
constexpr float kTinyPart = 1e-12f;

// Ratio in dB on the 8.656 scale, computed as ln(ratio) * 4.328 * 2; silence when not above 0.
inline float ratioDb(float ratio)
{
    return ratio > 0.0f ? std::log(ratio) * 4.328f * 2.0f : kOruSilenceDb;
}

inline float cornerHz(float resistance, float capacitance)
{
    return 1.0f / (std::max(capacitance, kTinyPart) * kTwoPi * std::max(resistance, kTinyPart));
}

}  // namespace

template <typename T, int n>
void orucPresence<T, n>::setPresence(float knob)
{
    m_presence = T(knob);
    recompute();
}

template <typename T, int n>
void orucPresence<T, n>::setResonance(float knob)
{
    m_resonance = T(knob);
    recompute();
}

template <typename T, int n>
void orucPresence<T, n>::recompute()
{
    const float ra = float(m_baseResistance);
    const float presence = oruClampPosition(float(m_presence) / 10.0f);
    const float activePot = std::exp(presence * 2.0f * std::log(0.15f)) * float(m_presencePot);
    const float shunted = parallelResistance(ra, activePot);
    const float presenceDb = ratioDb(shunted / parallelResistance(ra, float(m_presencePot)));
    // Both sections run their first-order part alone, and one whose inputs stand designs nothing:
    // a resonance change leaves the presence section as it was.
    m_presenceFilter.setFirstOrderDesign(oruCode(oruFilterType::LowPassBlend), m_sampleRate,
                                         T(cornerHz(ra, float(m_presenceCapacitance))), T(presenceDb), T(0.5), T(1));

    const float resonance = oruClampPosition(float(m_resonance) / 10.0f);
    const float resonancePot = oruExpTaper(resonance, 0.05f) * float(m_resonancePot);
    const float series = shunted + float(m_seriesResistance);
    const float resonanceHz = cornerHz(parallelResistance(series, resonancePot), float(m_resonanceCapacitance));
    const float resonanceDb = ratioDb(series / (resonancePot + series));
    m_resonanceFilter.setFirstOrderDesign(oruCode(oruFilterType::HighPassBlend), m_sampleRate, T(resonanceHz),
                                          T(resonanceDb), T(0.5), T(1));
}

template class orucPresence<float, 0>;
template class orucPresence<double, 1>;
