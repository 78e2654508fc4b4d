#pragma once
// Output transformer between a power stage and the loudspeaker. The stage's voltage drives the
// primary through a first-order high-pass; the core integrates it into magnetic flux (leaking a
// little per sample), which saturates along F atan(x / F) (F the matching value, tabulated in
// 2048 points over [0, 8F) and continued linearly beyond); the secondary voltage is the rate of
// change of the saturated flux plus a small direct share of the primary signal, smoothed by a
// second-order low-pass for the secondary winding. A sagging supply lowers the drive.
//
// processSample also writes a feedback tap, the secondary voltage before the secondary
// low-pass, which the modules feed back to their power stage. sizeClass 0 bypasses the model
// with a first-order 20 Hz high-pass.
//
// Threads: setup rebuilds the table (allocates) and logs which matching encoding it used; it
// runs on the control side under the chain lock. processSample runs on the audio thread under
// the same lock, allocation-free.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "orucAutoLut.h"
#include "orucGenfilter.h"
#include "oruFieldRules.h"
#include "orucReverbBlocks.h"
#include "oruParam.h"

// Stored record (24 bytes) inside module preset blocks.
struct orucTransformerSettings {
    oruParamInt sizeClass;              //  0 0 = no transformer; with matching <= 0, F = 3000 x sizeClass
    oruParamFloat primaryHighPass;      //  4 Hz, primary winding's first-order high-pass
    oruParamFloat secondaryLowPass;     //  8 Hz, secondary winding's low-pass (Q 1.5), at most 0.49 x rate
    oruParamFloat directContribution;   // 12 share of the primary signal that bypasses the core
    oruParamFloat matching;             // 16 > 0: F = 9000 e^((matching - 0.5) 6); 0.5 is matched
    oruParamFloat fluxLeakage;          // 20 share of the flux lost per sample at 44100 Hz
};
static_assert(sizeof(orucTransformerSettings) == 24);
static_assert(offsetof(orucTransformerSettings, matching) == 16);
static_assert(offsetof(orucTransformerSettings, fluxLeakage) == 20);

// What a stored transformer record may hold: corners from 0 to the top of any rate, shares and
// the matching within +-10, the leakage a share per sample.
inline constexpr oruFieldRule kOrucTransformerSettingsRules[] = {
    oruIntRule(offsetof(orucTransformerSettings, sizeClass), 0, 100, 0),
    oruFloatRule(offsetof(orucTransformerSettings, primaryHighPass), 0.0f, 20000.0f, 20.0f),
    oruFloatRule(offsetof(orucTransformerSettings, secondaryLowPass), 0.0f, 400000.0f, 10000.0f),
    oruFloatRule(offsetof(orucTransformerSettings, directContribution), -10.0f, 10.0f, 0.0f),
    oruFloatRule(offsetof(orucTransformerSettings, matching), -10.0f, 10.0f, 0.5f),
    oruFloatRule(offsetof(orucTransformerSettings, fluxLeakage), 0.0f, 1.0f, 0.0f),
};

// Writes the defaults with the given size class (callers pass 5).
void loadTransformerDefaults(int32_t sizeClass, orucTransformerSettings& settings);

template <typename T, int n>
class orucTransformer : public orucLutTransferFunction<T, n> {
public:
    static constexpr int kPoints = 2048;
    // Largest matching value kept, before the single-ended factor: far beyond the point where
    // the table is a straight line, and small enough that 8F stays finite after that factor.
    static constexpr float kMaxMatchingValue = 1e30f;
    // Largest flux leakage kept: the leak factor 1 - leakage must stay positive.
    static constexpr float kMaxFluxLeakage = 0.999f;

    orucTransformer() = default;
    virtual ~orucTransformer() = default;
    orucTransformer(const orucTransformer&) = delete;
    orucTransformer& operator=(const orucTransformer&) = delete;

    // F atan(x / F); sampled by the table build only.
    T transferFunction(T x) override { return m_matchingValue * std::atan(x * m_inverseMatchingValue); }

    // Control side: configures everything from the record. singleEnded multiplies F by 20;
    // sagInfluence (0..1) is how much a supply drop lowers the drive.
    void setup(T sampleRateHz, const orucTransformerSettings& settings, bool singleEnded, float sagInfluence);
    // Zeroes every filter history that holds a NaN or an infinity; allocates nothing.
    void clearNonFiniteState()
    {
        for (orucGenfilter<T, n>* f : {&m_bypassHighPass, &m_primaryHighPass, &m_secondaryLowPass})
            f->clearNonFiniteHistory();
        m_flux.clearNonFiniteState();
    }

    // Audio thread: one sample of channel c (0 or 1) at the supply level 0..1 (1 = no sag).
    // Writes the feedback tap, except when bypassed.
    T processSample(T x, int c, T supplyLevel, T& tap)
    {
        if (m_bypass)
            return m_bypassHighPass.processFirstOrder(x, c);
        const T u = x * (T(1) - (T(1) - supplyLevel) * m_sagInfluence);
        const T p = m_primaryHighPass.processFirstOrder(u, c);
        const T m = m_flux.integrate(p, c);
        const T saturated = m_lut.lookup(m > T(0) ? m : -m, 0);
        const T b = m > T(0) ? saturated : -saturated;
        tap = m_directContribution * p + m_flux.differentiate(b, c);
        return m_secondaryLowPass.processSample(tap, c);
    }

    // --- state ------------------------------------------------------------------------------
    orucAutoLut<kPoints, 1, T, n> m_lut;  // F atan(x / F) over [0, 8F); empty until setup
    orucDiffint<T, n> m_flux;             // per-channel flux integral and previous saturated flux
    orucGenfilter<T, n> m_bypassHighPass;    // 20 Hz, first-order section only; the bypass
    orucGenfilter<T, n> m_primaryHighPass;   // first-order section only
    orucGenfilter<T, n> m_secondaryLowPass;  // biquad
    T m_directContribution = T(0);
    T m_sagInfluence = T(0);
    bool m_bypass = false;                // sizeClass 0
    T m_matchingValue = T(0);             // F
    T m_inverseMatchingValue = T(1);      // 1 / F, or 1 when F is 0

private:
    void buildTable();
};

extern template class orucTransformer<float, 0>;
extern template class orucTransformer<double, 1>;
