/*
 * Converts a settings record into the coefficients that processSample selects from, so no
 * resistance or corner frequency is worked out per sample. setup first reduces the pot and network
 * to one fixed path shared by all rows, then combines it with the diode's resistance at each
 * millivolt. The envelope sets and the detector scale, which decide the row at run time, come from
 * the same record.
 */
#include "orucDiodeGate.h"

#include <algorithm>

namespace {

// The diode's resistance (ohm) against its voltage (V).
constexpr oruTablePoint kDiodeCurve[] = {
    {0.04f, 12000000.0f}, {0.06f, 8000000.0f}, {0.10f, 4500000.0f},
    {0.20f, 1000000.0f},  {0.30f, 150000.0f},  {0.45f, 10000.0f},
};

// Lower bound of resistances and capacitances in a corner formula.
constexpr float kTinyPart = 1e-12f;
// 2 pi as the diode network's corner formula writes it.
constexpr float kTwoPi = 6.283185f;

}  // namespace

void loadDiodeGateDefaults(orucDiodeGateSettings& settings)
{
    settings.networkResistance = 1680000.0f;
    settings.potResistance = 1000000.0f;
    settings.potPosition = 0.0f;
    settings.capacitance = 1e-9f;
    settings.detectorGainDb = 0.0f;
    settings.attackFrequency = 1000.0f;
    settings.releaseFrequency = 10.0f;
    settings.loadGainDb = 0.0f;
}

float oruDiodeResistance(float volts)
{
    return oruInterpolateTable(kDiodeCurve, volts);
}

template <typename T, int n>
void orucDiodeGate<T, n>::setup(float sampleRateHz, const orucDiodeGateSettings& settings)
{
    m_sampleRateHz = sampleRateHz;
    const T rate = T(sampleRateHz);
    const float network = settings.networkResistance.get();
    const float potPosition = oruClampPosition(settings.potPosition.get() / 10.0f);
    const float pot = settings.potResistance.get() * oruExpTaper(potPosition, 0.05f);
    const float fixedPath = parallelResistance(network, pot);
    const float load = network * dbToLinear(settings.loadGainDb.get());
    // The floors on capacitance and path keep the corner's divisor above zero: with both at 1e-12
    // the corner is about 1.6e23 Hz, still finite in float.
    const float capacitance = std::max(settings.capacitance.get(), kTinyPart);

    for (int k = 0; k < kRows; ++k) {
        // Row 150 stands for 0.15 V, midway between the 4.5 and 1 MOhm points, so the diode counts
        // as 2.75 MOhm there.
        const float path = parallelResistance(oruDiodeResistance(0.001f * float(k)), fixedPath);
        const float cornerHz = 1.0f / (std::max(path, kTinyPart) * kTwoPi * capacitance);
        const T gain = T(load) / (T(path) + T(load));
        m_rows[k] = oruFirstOrderLowPass<T>(rate, T(cornerHz), gain);
    }
    m_envelopeSets[kRelease] = oruFirstOrderLowPass<T>(rate, T(settings.releaseFrequency.get()), T(1));
    m_envelopeSets[kAttack] = oruFirstOrderLowPass<T>(rate, T(settings.attackFrequency.get()), T(1));
    // At 0 dB a steady detector of 0.1 settles near 100 mV, around row 100.
    m_detectorScale = 1000.0f * dbToLinear(settings.detectorGainDb.get());
}

template class orucDiodeGate<float, 0>;
template class orucDiodeGate<double, 1>;
