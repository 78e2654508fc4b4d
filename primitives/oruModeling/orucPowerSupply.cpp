/*
 * Turns a stored supply record into per-sample charge and discharge factors and filter corners,
 * and tells the tubes and transformer how strongly to feel the sag. setup must run before any
 * sample is processed, and each run starts the supply from empty. The two factor getters read the
 * copy of the record that setup took, so edits to the caller's record count only after the next
 * setup.
 */
#include "orucPowerSupply.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

const char* const g_orucPowerSupplyTypeNames[kOrucPowerSupplyTypeCount] = {
    "Ideal power supply", "Tube sagging", "Tube stiff", "Diode sagging", "Diode stiff", "Transparent",
};

namespace {
struct SupplyTemplate {
    float chargeSpeed, drain;
};
// Charge speed comes first here, the reverse of the stored record's order.
const SupplyTemplate kTemplates[kOrucPowerSupplyTypeCount] = {
    {1.0f, 0.0f}, {0.0002f, 0.025f}, {0.0002f, 0.01f}, {0.0008f, 0.04f}, {0.0008f, 0.02f}, {0.0008f, 0.001f},
};
constexpr float kDefaultCapacitorUF = 15.0f;
constexpr float kTapResistanceTwoPi = 62831.85f;  // 2 pi x 10 kOhm
}  // namespace

void loadPowerSupplyDefaults(int32_t type, orucPowerSupplySettings& s)
{
    s.supplyType = type;
    s.reserved4 = 0;
    s.filterCapacitor = kDefaultCapacitorUF;
    s.influence = 0.1f;
    s.influenceStamp = kOruSwitchOn;
    if (type >= 0 && type < kOrucPowerSupplyTypeCount) {
        s.chargeSpeed = kTemplates[type].chargeSpeed;
        s.drain = kTemplates[type].drain;
    }
}

template <typename T, int n>
orucPowerSupply<T, n>::orucPowerSupply()
{
    std::memset(static_cast<void*>(&m_settings), 0, sizeof m_settings);
}

template <typename T, int n>
void orucPowerSupply<T, n>::setup(T fs, orucPowerSupplySettings& settings)
{
    // The copy is taken before the capacitor repair below, so it keeps the capacitor as stored.
    std::memcpy(static_cast<void*>(&m_settings), &settings, sizeof m_settings);
    const float stored = settings.filterCapacitor.raw();
    // An all-zero exponent means zero or a subnormal number.
    const bool zeroExponent = (std::bit_cast<uint32_t>(stored) & 0x7F800000u) == 0;
    if (zeroExponent || !std::isfinite(stored) || stored < 1.0f)
        settings.filterCapacitor = kDefaultCapacitorUF;

    // A charge speed of 0.0002 becomes 0.0001 at 88200 Hz; a drain of 0.025 then gives a discharge
    // factor of 0.0000025.
    m_recharge = T(settings.chargeSpeed.get()) * T(44100) / fs;
    m_discharge = m_recharge * T(settings.drain.get());
    // With these factors one drawCurrent call fills the reservoir, and no current lowers it.
    if (settings.supplyType.get() == 0) {
        m_discharge = T(0);
        m_recharge = T(1);
    }

    // The minimum keeps the corner below half the sample rate at very low rates.
    m_currentSmoother1.setupLP(fs, std::min(T(15), T(0.49) * fs), T(0.5));
    m_currentSmoother2.setupLP(fs, T(50), T(0.5));
    const float capacitorF = settings.filterCapacitor.get() * 1e-6f;
    // A larger capacitor lowers the corner: 100 uF gives about 0.159 Hz.
    const T cornerHz = T(1.0f / (std::max(capacitorF, 1e-12f) * kTapResistanceTwoPi));
    for (Filter& tap : m_taps)
        tap.setupLP(fs, cornerHz, T(0.7));

    // A NaN that reached a smoother would keep the supply empty for good.
    for (Filter* f : {&m_currentSmoother1, &m_currentSmoother2, &m_taps[0], &m_taps[1], &m_taps[2]})
        f->clearNonFiniteHistory();
    // Charging restarts from zero: at 0.0002 per sample and 44100 Hz, an unloaded reservoir
    // reaches about 63 % after 5000 samples, some 0.11 s.
    for (auto& node : m_node)
        node[0] = node[1] = T(0);
    m_level.store(0.0f, std::memory_order_relaxed);
}

template <typename T, int n>
float orucPowerSupply<T, n>::getTubeSupplyFactor()
{
    if (m_settings.supplyType.get() == 0)
        return 1.0f;
    if (m_settings.influenceStamp.get() != kOruSwitchOn)
        return 0.75f;
    // Influence 0.1 gives 0.95, and full influence halves the factor.
    return 1.0f - 0.5f * m_settings.influence.get();
}

template <typename T, int n>
float orucPowerSupply<T, n>::getSagInfluence()
{
    if (m_settings.supplyType.get() == 0)
        return 0.0f;
    if (m_settings.influenceStamp.get() != kOruSwitchOn)
        return 0.25f;
    return m_settings.influence.get();
}

template class orucPowerSupply<float, 0>;
template class orucPowerSupply<double, 1>;
