#pragma once
// A potentiometer with a capacitor and an optional second resistor: the pot divides the signal
// while the capacitor lets part of the spectrum bypass the divider. The output blends the input
// and a first-order filtered copy by the divider ratio: ratio x + (1 - ratio) filtered(x).
//
// Topologies (the modules use 0):
//   0  bright capacitor across the pot's upper part: high-pass at 1 / (2 pi (X || Y') C),
//      Y' = Y || R2 when R2 > 0; ratio X / (X + Y'); the filtered copy is lowered when the
//      corner lies above 0.9 x Nyquist;
//   1  low-pass at 1 / (2 pi (X || (Y + R2)) C), ratio the setup position;
//   2  no filter (pass-through), ratio the setup position;
//   3, 4  fixed 1000 Hz high-pass, ratio the setup position;
//   5  low-pass at 1 / (2 pi R C), ratio the setup position.
// X is the lower part of the pot (position x R), Y the upper part. 2 pi is the generic filters'
// 6.283.
//
// Units: resistances in ohms, capacitance in farads, positions 0 (down) to 1 (up), Hz.
//
// Threads: setup and setPosition on the control side under the engine's chain lock;
// processSample on the audio thread. Nothing allocates; histories persist across both setters.
#include <cstdint>

#include "orucGenfilter.h"

template <typename T, int n>
class orucSignalSplit {
public:
    orucSignalSplit() = default;
    virtual ~orucSignalSplit() = default;

    // Control side: stores the parts, fixes the filter kind of the topology and runs
    // setPosition(position). logTaper selects the 0.1 audio taper (position clamped), else a
    // linear pot (position used as given).
    void setup(T sampleRateHz, T potResistance, T capacitance, T position, T auxResistance, bool logTaper,
               int32_t topology);
    // Control side: corner, level and ratio for a new pot position.
    void setPosition(T position);

    // Audio thread: one sample of channel 0 or 1. Without `flush` (a road under
    // oruDenormalsOffScope) the filter step leaves the flush to the processor.
    template <bool flush = true>
    T processSample(T x, int channel)
    {
        const T a = m_filter.template processFirstOrder<flush>(x, channel);
        return a + (x - a) * m_dividerRatio;
    }

    // --- state --------------------------------------------------------------------------------
    orucGenfilter<T, n> m_filter;       // only its first-order section runs
    T m_sampleRate = T(44100);          // Hz
    T m_potResistance = T(0);           // R, ohm
    T m_auxResistance = T(0);           // R2, ohm; 0 or below: none
    T m_capacitance = T(0);             // C, farad
    T m_dividerRatio = T(1);            // weight of the unfiltered input, 0..1
    T m_taper = T(-1);                  // 0.1 audio taper, -1 linear
    int32_t m_topology = 0;             // 0..5

private:
    void setPositionBright(T lower, T upper);  // topology 0
};

extern template class orucSignalSplit<float, 0>;
extern template class orucSignalSplit<double, 1>;
