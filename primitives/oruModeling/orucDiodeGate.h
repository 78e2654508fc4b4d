#pragma once
// A diode network in the signal path that opens with the signal level. A diode in parallel
// with a fixed resistor and a potentiometer forms the path resistance R_path into a load
// resistance and a capacitor: a first-order low-pass with corner 1 / (2 pi R_path C) and divider
// gain R_load / (R_path + R_load). Small signals leave the diode nearly open (dark and quiet);
// as the level rises its resistance falls and both corner and gain rise.
//
// Method: the diode's resistance is a piecewise-linear curve of its voltage; setup tabulates
// one first-order section per millivolt from 0 to 499 mV. Per sample an envelope follower (a
// 1000 Hz attack and a 10 Hz release low-pass by default) measures the detector in millivolts
// and selects the row; the section's history carries over, so the filter glides between rows.
//
// Units: resistances in ohms, capacitance in farads, pot position 0..10, gains in dB (8.656
// scale), frequencies in Hz, envelope in millivolts.
//
// Threads: setup on the control side at preparation (no allocation, no lock of its own);
// processSample on the audio thread, allocation-free. setup leaves the envelope and histories.
#include <cstddef>
#include <cstdint>

#include "oruFieldRules.h"
#include "oruCircuitLaws.h"
#include "oruDecibel.h"
#include "oruParam.h"

// Stored record of the gate (48 bytes, little-endian, inside the owning module's preset block).
struct orucDiodeGateSettings {
    oruParamFloat networkResistance;   //  0 ohm, fixed resistor across the pot; also the load
    oruParamFloat potResistance;       //  4 ohm, full pot resistance
    oruParamFloat potPosition;         //  8 0..10
    oruParamFloat capacitance;         // 12 farad
    oruParamFloat detectorGainDb;      // 16 dB applied to the detector before measuring
    oruParamFloat attackFrequency;     // 20 Hz, envelope smoothing while the level rises
    oruParamFloat releaseFrequency;    // 24 Hz, envelope smoothing while it falls or holds
    oruParamFloat loadGainDb;          // 28 dB, scales the load (networkResistance)
    uint8_t reserved[16];              // 32 neither written by the defaults nor read
};
static_assert(sizeof(orucDiodeGateSettings) == 48);
static_assert(offsetof(orucDiodeGateSettings, loadGainDb) == 28);
static_assert(offsetof(orucDiodeGateSettings, reserved) == 32);

// What a stored diode network may hold: positive parts up to a gigaohm and a farad, the pot
// 0..10, gains within +-96 dB, smoothing corners up to 100 kHz.
inline constexpr oruFieldRule kOrucDiodeGateSettingsRules[] = {
    oruFloatRule(offsetof(orucDiodeGateSettings, networkResistance), 0.0f, 1e9f, 1.68e6f),
    oruFloatRule(offsetof(orucDiodeGateSettings, potResistance), 0.0f, 1e9f, 1e6f),
    oruFloatRule(offsetof(orucDiodeGateSettings, potPosition), 0.0f, 10.0f, 0.0f),
    oruFloatRule(offsetof(orucDiodeGateSettings, capacitance), 0.0f, 1.0f, 1e-9f),
    oruFloatRule(offsetof(orucDiodeGateSettings, detectorGainDb), -96.0f, 96.0f, 0.0f),
    oruFloatRule(offsetof(orucDiodeGateSettings, attackFrequency), 0.0f, 100000.0f, 1000.0f),
    oruFloatRule(offsetof(orucDiodeGateSettings, releaseFrequency), 0.0f, 100000.0f, 10.0f),
    oruFloatRule(offsetof(orucDiodeGateSettings, loadGainDb), -96.0f, 48.0f, 0.0f),
};

// Writes the eight defaults (1.68 MOhm, 1 MOhm, position 0, 1 nF, 0 dB, 1000 Hz, 10 Hz, 0 dB);
// the reserved bytes are left as they are.
void loadDiodeGateDefaults(orucDiodeGateSettings& settings);

// Resistance (ohm) of the diode at `volts`: linear between the curve's points (0.04 V 12 MOhm
// down to 0.45 V 10 kOhm), the end values held outside.
float oruDiodeResistance(float volts);

template <typename T, int n>
class orucDiodeGate {
public:
    static constexpr int kRows = 500;   // one row per millivolt, 0..499 mV
    static constexpr int kRelease = 0;  // index of the envelope set while the detector falls
    static constexpr int kAttack = 1;   // ... while it rises
    using Section = orucFirstOrderSection<T>;

    orucDiodeGate() = default;
    virtual ~orucDiodeGate() = default;

    // Control side: builds the rows and the envelope sets for `sampleRateHz` from the record
    // (only read, not kept).
    void setup(float sampleRateHz, const orucDiodeGateSettings& settings);

    // Row for an envelope in millivolts: its integer part within 0..499; NaN selects row 0 and
    // anything at or above 499 (however large) row 499.
    static int rowFor(T envelopeMv)
    {
        const T low = envelopeMv > T(0) ? envelopeMv : T(0);  // NaN -> 0
        return static_cast<int>(low < T(kRows - 1) ? low : T(kRows - 1));
    }

    // Audio thread: one sample of channel 0 or 1; `detector` drives the envelope (the callers
    // pass the input itself).
    T processSample(T x, T detector, int channel)
    {
        const T d = std::abs(detector * T(m_detectorScale));
        const T previous = m_envelope[channel];
        // Both smoothings, then a select: no branch and no dependent load in the envelope's loop.
        const T rising = m_envelopeSets[kAttack].step(d, m_detectorPrev[channel], previous);
        const T falling = m_envelopeSets[kRelease].step(d, m_detectorPrev[channel], previous);
        const T e = oruFlushDenormal(d > previous ? rising : falling);
        m_envelope[channel] = e;
        m_detectorPrev[channel] = d;
        const Section& row = m_rows[rowFor(e)];
        const T y = oruFlushDenormal(row.step(x, m_inputPrev[channel], m_outputPrev[channel]));
        m_outputPrev[channel] = y;
        m_inputPrev[channel] = x;
        return y;
    }

    // --- state --------------------------------------------------------------------------------
    float m_sampleRateHz = 44100.0f;    // rate of the last setup
    Section m_rows[kRows] = {};         // row k: section for a diode voltage of k mV
    Section m_envelopeSets[2] = {};     // envelope smoothing: [0] release (the detector falls
                                        // or holds), [1] attack (it rises)
    float m_detectorScale = 0.0f;       // 1000 x detector gain: volts -> millivolts
    T m_envelope[2] = {};               // mV, per channel
    T m_detectorPrev[2] = {};           // previous detector magnitude, mV
    T m_inputPrev[2] = {};
    T m_outputPrev[2] = {};
};

extern template class orucDiodeGate<float, 0>;
extern template class orucDiodeGate<double, 1>;
