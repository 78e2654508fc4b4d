#include "orucTransformer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "oruLog.h"

namespace {
constexpr const char* kTraceFile = "primitives/oruModeling/orucTransformer";
constexpr float kDefaultFluxLeakage = 0.0003f;
}  // namespace

void loadTransformerDefaults(int32_t sizeClass, orucTransformerSettings& s)
{
    s.sizeClass = sizeClass;
    s.primaryHighPass = 10.0f;
    s.secondaryLowPass = 12000.0f;
    s.directContribution = 0.05f;
    s.matching = -1.0f;
    s.fluxLeakage = kDefaultFluxLeakage;
}

template <typename T, int n>
void orucTransformer<T, n>::setup(T fs, const orucTransformerSettings& settings, bool singleEnded, float sagInfluence)
{
    m_sagInfluence = T(sagInfluence);

    // A stored leakage of zero or a denormal means the default; above 1 the leak factor would
    // turn negative (NaN under the rate's power), below 0 it would make the flux grow for ever.
    const float storedLeak = settings.fluxLeakage.raw();
    const bool zeroExponent = (std::bit_cast<uint32_t>(storedLeak) & 0x7F800000u) == 0;
    const float leakage = std::clamp(zeroExponent ? kDefaultFluxLeakage : settings.fluxLeakage.get(), 0.0f, kMaxFluxLeakage);
    m_flux.setup(fs, T(10), T(20000));
    m_flux.m_leak = T(std::pow(T(1.0f - leakage), T(44100) / fs));

    m_primaryHighPass.setupHP(fs, T(settings.primaryHighPass.get()), T(0.5));
    const T secondaryHz = std::min(T(settings.secondaryLowPass.get()), T(0.49) * fs);
    m_secondaryLowPass.setupLP(fs, secondaryHz, T(1.5));
    m_bypass = settings.sizeClass.get() == 0;

    const float matching = settings.matching.get();
    float F;
    if (matching > 0.0f) {
        oruLog(kTraceFile, 45, ORU_LOG_VERBOSE, "Using new matching coefficient");
        F = 9000.0f * std::exp((matching - 0.5f) * 6.0f);
    } else {
        oruLog(kTraceFile, 50, ORU_LOG_VERBOSE, "Using old matching integer");
        F = 3000.0f * float(settings.sizeClass.get());
    }
    F = std::min(F, kMaxMatchingValue);  // an overflowing exponential would make F infinite
    T matchingValue = T(F);
    if (singleEnded)
        matchingValue *= T(20);
    m_matchingValue = matchingValue;
    m_inverseMatchingValue = matchingValue != T(0) ? T(1) / matchingValue : T(1);
    buildTable();

    m_bypassHighPass.setupHP(fs, T(20), T(0.5));
    m_directContribution = T(settings.directContribution.get());
    for (auto* f : {&m_bypassHighPass, &m_primaryHighPass, &m_secondaryLowPass})
        f->clearNonFiniteHistory();
}

template <typename T, int n>
void orucTransformer<T, n>::buildTable()
{
    m_lut.build(T(0), T(8) * m_matchingValue, *this, false, 0);
    // A matching value so large that the first step already passes the saturation value leaves
    // the walk without a slope, and the row flat at zero: continue it with that first step.
    T* e = m_lut.ownRow(0);
    if (m_matchingValue > T(0) && e[1] == e[0]) {
        const T first = transferFunction(m_lut.m_step) - e[0];
        if (std::isfinite(first)) {
            for (int i = 1; i < kPoints; ++i)
                e[i] = e[i - 1] + first;
            m_lut.scale(0, T(1));
        }
    }
}

template class orucTransformer<float, 0>;
template class orucTransformer<double, 1>;
