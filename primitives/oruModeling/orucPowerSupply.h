#pragma once
// Sag of an amplifier's power supply. The supply voltage is one normalised value per channel
// (node 0, the reservoir: 1 full, 0 empty). The power stage's current, smoothed by a first-order
// 15 Hz and a second-order 50 Hz low-pass, discharges it; it recharges towards 1 by a fixed
// fraction per sample; three first-order RC taps (10 kOhm with the filter capacitor, about
// 1.061 Hz at 15 uF) carry it, ever smoother, to nodes 1..3 for the earlier stages. Charge and
// discharge rates scale with 44100 / rate, so the time behaviour is nearly rate-independent.
//
// Per sample a module reads node 0 with processNode(0, c), advances the taps with
// processNode(1..3, c), runs its stages and then calls drawCurrent with 0.25 x its power-stage
// output: every stage sees the supply as it stood after the previous sample.
//
// Threads: setup runs on the control side under the chain lock; processNode and drawCurrent on
// the audio thread under the same lock, allocation-free. getSupplyLevel may be read from the GUI
// thread without the lock (a relaxed atomic copy of node 0, channel 0).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "orucGenfilter.h"
#include "oruFieldRules.h"
#include "oruParam.h"

// Stored record (80 bytes) inside module preset blocks.
struct orucPowerSupplySettings {
    oruParamInt supplyType;        //  0 template 0..5; 0 also switches the sag off
    int32_t reserved4;             //  4 written 0, no effect
    oruParamFloat drain;           //  8 discharge strength relative to the charge speed
    oruParamFloat chargeSpeed;     // 12 share of the missing voltage restored per sample at 44100 Hz
    oruParamFloat filterCapacitor; // 16 uF per filter tap; not a finite number >= 1 -> 15
    oruParamInt influenceStamp;    // 20 2006 when `influence` is present; else it counts as 0.25
    oruParamFloat influence;       // 24 0..1: how much stages and transformer feel a voltage drop
    int32_t reserved28[13];        // 28..79 not written by the defaults, not read
};
static_assert(sizeof(orucPowerSupplySettings) == 80);
static_assert(offsetof(orucPowerSupplySettings, drain) == 8);
static_assert(offsetof(orucPowerSupplySettings, filterCapacitor) == 16);
static_assert(offsetof(orucPowerSupplySettings, influenceStamp) == 20);
static_assert(offsetof(orucPowerSupplySettings, influence) == 24);

// What a stored supply record may hold: the six templates, shares between 0 and 1, a drain up
// to 1000 times the charge speed. (The capacitor has its own rule where it is read.)
inline constexpr oruFieldRule kOrucPowerSupplySettingsRules[] = {
    oruIntRule(offsetof(orucPowerSupplySettings, supplyType), 0, 5, 0),
    oruFloatRule(offsetof(orucPowerSupplySettings, drain), 0.0f, 1000.0f, 1.0f),
    oruFloatRule(offsetof(orucPowerSupplySettings, chargeSpeed), 0.0f, 1.0f, 0.01f),
    oruFloatRule(offsetof(orucPowerSupplySettings, influence), 0.0f, 1.0f, 0.25f),
};

// Supply templates by type.
inline constexpr int kOrucPowerSupplyTypeCount = 6;
extern const char* const g_orucPowerSupplyTypeNames[kOrucPowerSupplyTypeCount];

// Fills the template of `type` (0..5): type, capacitor 15 uF, influence 0.1 (stamped), charge
// speed and drain. Any other type sets the common fields and keeps charge speed and drain.
void loadPowerSupplyDefaults(int32_t type, orucPowerSupplySettings& settings);

// What the tweak dialog and the circuit editors reach of a supply.
class II_orucPowerSupply {
public:
    virtual float getSupplyLevel() = 0;       // node 0 of channel 0, 0..1; any thread
    virtual float getTubeSupplyFactor() = 0;  // reduced-supply factor for the tube records
    virtual float getSagInfluence() = 0;      // sag influence for the output transformer
    virtual ~II_orucPowerSupply() = default;
};

template <typename T, int n>
class orucPowerSupply : public II_orucPowerSupply {
public:
    using Filter = orucGenfilter<T, n>;
    static constexpr int kNodes = 4;

    orucPowerSupply();
    orucPowerSupply(const orucPowerSupply&) = delete;
    orucPowerSupply& operator=(const orucPowerSupply&) = delete;

    // Control side: takes the record at `sampleRateHz`; repairs a bad capacitor in the record
    // itself (to 15 uF) and empties every node.
    void setup(T sampleRateHz, orucPowerSupplySettings& settings);
    // Empties every node and smoother that holds a NaN or an infinity; allocates nothing.
    void clearNonFiniteState()
    {
        bool cleared = m_currentSmoother1.clearNonFiniteHistory();
        cleared = m_currentSmoother2.clearNonFiniteHistory() || cleared;
        for (Filter& tap : m_taps) cleared = tap.clearNonFiniteHistory() || cleared;
        for (T(&node)[2] : m_node) cleared = !std::isfinite(node[0]) || !std::isfinite(node[1]) || cleared;
        if (!cleared) return;
        for (T(&node)[2] : m_node) node[0] = node[1] = T(0);
        m_currentSmoother1.clearHistory();
        m_currentSmoother2.clearHistory();
        for (Filter& tap : m_taps) tap.clearHistory();
    }

    // Audio thread: node 0 of the channel, or tap k (1..3) advanced by one sample. Without
    // `flush` (a road under oruDenormalsOffScope) the tap's step leaves the flush to the processor.
    template <bool flush = true>
    T processNode(int k, int c)
    {
        if (k == 0)
            return m_node[0][c];
        const T y = m_taps[k - 1].template processFirstOrder<flush>(m_node[k - 1][c], c);
        m_node[k][c] = y;
        return y;
    }

    // Audio thread: one sample of discharge by the power stage's signal, then recharge; `flush`
    // as for processNode.
    template <bool flush = true>
    void drawCurrent(T signal, int c)
    {
        const T i = m_currentSmoother1.template processFirstOrder<flush>(signal < T(0) ? -signal : signal, c);
        const T current = m_currentSmoother2.template processSample<flush>(i, c);
        T v = m_node[0][c];
        v = clampUnit(v - m_discharge * v * current);
        v = clampUnit(v + (T(1) - v) * m_recharge);
        m_node[0][c] = v;
        if (c == 0)
            m_level.store(float(v), std::memory_order_relaxed);
    }

    float getSupplyLevel() override { return m_level.load(std::memory_order_relaxed); }
    float getTubeSupplyFactor() override;
    float getSagInfluence() override;

    const orucPowerSupplySettings& settingsCopy() const { return m_settings; }
    T discharge() const { return m_discharge; }
    T recharge() const { return m_recharge; }
    const Filter& tap(int k) const { return m_taps[k - 1]; }

private:
    // A two-channel owner's road that keeps node 0 and the current smoothers of both channels
    // in the lanes of one register takes the same steps as drawCurrent on them.
    template <typename, int>
    friend struct orucPowerSupplyPair;
    // The same with the taps' walk to nodes 1..3 too, under a lane policy.
    template <typename, int, typename>
    friend struct orucPowerSupplyLanes;

    static T clampUnit(T v) { return v < T(0) ? T(0) : (v > T(1) ? T(1) : v); }

    orucPowerSupplySettings m_settings;  // copy taken by the last setup
    T m_discharge = T(0);                // D: per-sample discharge factor
    T m_recharge = T(0);                 // R: per-sample recharge factor
    Filter m_currentSmoother1;           // first-order low-pass of |signal|, 15 Hz
    Filter m_currentSmoother2;           // second-order low-pass of the current, 50 Hz
    Filter m_taps[3];                    // first-order RC taps carrying node k-1 to node k
    T m_node[kNodes][2] = {};            // [node][channel] voltages 0..1
    std::atomic<float> m_level{0.0f};    // node 0 of channel 0, for the meter
};

extern template class orucPowerSupply<float, 0>;
extern template class orucPowerSupply<double, 1>;
