/*
 * Works out filter corner, filter level and divider ratio of the pot circuit from its part values.
 * setup stores the parts, picks high-pass or low-pass and ends in setPosition, which can be called
 * again alone when the pot moves. Only topology 0 recomputes the ratio there; the others keep the
 * one setup stored.
 */
#include "orucSignalSplit.h"

#include "oruCircuitLaws.h"

namespace {

// 2 pi as the generic filters write it.
constexpr float kTwoPi = 6.283f;
// Fraction of Nyquist above which the bright copy is lowered.
constexpr float kBrightLimit = 0.9f;

// Ratio clamped to 0..1; NaN (a pot of 0 ohm) gives 0.
template <typename T>
inline T clampRatio(T r)
{
    // Both comparisons are false for NaN, which is how it ends up at 0.
    if (r >= T(1))
        return T(1);
    return r > T(0) ? r : T(0);
}

}  // namespace

template <typename T, int n>
void orucSignalSplit<T, n>::setup(T sampleRateHz, T potResistance, T capacitance, T position, T auxResistance,
                                  bool logTaper, int32_t topology)
{
    m_sampleRate = sampleRateHz;
    m_potResistance = potResistance;
    m_capacitance = capacitance;
    m_auxResistance = auxResistance;
    m_topology = topology;
    m_taper = logTaper ? T(0.1f) : T(-1);
    m_dividerRatio = position;
    switch (topology) {
    case 0:
    case 3:
    case 4:
        // For topologies 3 and 4 this 1000 Hz stays; for 0 it is a starting value that setPosition
        // replaces.
        m_filter.setupHP(sampleRateHz, T(1000), T(0.5));
        break;
    case 1:
    case 5:
        m_filter.setupLP(sampleRateHz, T(1000), T(0.5));
        break;
    default:
        break;  // the filter keeps its configuration
    }
    setPosition(position);
}

template <typename T, int n>
void orucSignalSplit<T, n>::setPosition(T position)
{
    T x = position;
    if (m_taper > T(0))
        x = T(oruExpTaper(float(x), float(m_taper)));
    const T lower = x * m_potResistance;
    const T upper = m_potResistance - lower;
    switch (m_topology) {
    case 0:
        setPositionBright(lower, upper);
        break;
    case 1: {
        const T r = T(parallelResistance(float(lower), float(upper + m_auxResistance)));
        m_filter.setFrequency(T(1) / (r * T(kTwoPi) * m_capacitance));
        break;
    }
    case 5:
        m_filter.setFrequency(T(1) / (m_potResistance * T(kTwoPi) * m_capacitance));
        break;
    default:
        break;  // 2, 3, 4: nothing follows the position
    }
}

template <typename T, int n>
void orucSignalSplit<T, n>::setPositionBright(T lower, T upper)
{
    if (m_auxResistance > T(0))
        upper = upper > T(0) ? T(parallelResistance(float(upper), float(m_auxResistance))) : T(1);
    T p = T(parallelResistance(float(lower), float(upper)));
    // The floor of 1 ohm keeps the corner finite for a positive capacitance.
    if (p <= T(1))
        p = T(1);
    const T cornerHz = T(1) / (p * T(kTwoPi) * m_capacitance);
    m_filter.setFrequency(cornerHz);
    const T nyquist = m_sampleRate / T(2);
    // At 48000 Hz the limit is 21600 Hz, and a corner of 43200 Hz gives level 0.9 / 1.8 = 0.5.
    // Back under the limit, a lowered level returns to 1.
    if (cornerHz > T(kBrightLimit) * nyquist)
        m_filter.setLevel(T(kBrightLimit) / (cornerHz / nyquist));
    else if (m_filter.m_level != T(1))
        m_filter.setLevel(T(1));
    // With 250k below and 750k above, the ratio is 0.25; a second resistor of 750k halves the
    // upper part to 375k and gives 0.4.
    m_dividerRatio = clampRatio(lower / (lower + upper));
}

template class orucSignalSplit<float, 0>;
template class orucSignalSplit<double, 1>;
