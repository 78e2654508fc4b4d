/*
 * Turns the two stress parameters into curve constants, samples the curves into look-up tables and
 * sets up the filters around them. A stress takes effect either at once through setupStressA/B, or
 * in steps through beginStressA/B and repeated continueStress calls; both ways end with the same
 * table, curve and filter set-up. The stepped way needs an earlier full set-up, which gives the
 * aside table its storage. Curve constants, previous inputs and low-passes are shared by both
 * types.
 */
#include "speaker_dist.h"

#include <cmath>

namespace {
constexpr float kLinearBelow = 0.03f;  // a stress below this makes its curve the identity
}

// Both curves give 0 at x = 0, so extending them oddly to negative values leaves no step there.
template <typename T, int n>
T speaker_dist<T, n>::StressCurve::transferFunction(T x)
{
    if (linear) return x;
    if (logCurve) return g * std::log(T(1) + k * x);
    return g * std::atan(k * x);
}

// Lets table.build sample the member constants with the same formula the aside builds use.
template <typename T, int n>
T speaker_dist<T, n>::transferFunction(T x)
{
    StressCurve curve;
    curve.linear = linear;
    curve.logCurve = logCurve;
    curve.k = k;
    curve.g = g;
    return curve.transferFunction(x);
}

template <typename T, int n>
typename speaker_dist<T, n>::StressCurve speaker_dist<T, n>::curveOf(bool typeA, const oruParamFloat* stress)
{
    StressCurve c;
    c.logCurve = typeA;
    const T s = T(stress[typeA ? 0 : 1].get());
    // Negative stresses land here too; k and g are still computed below but go unused.
    c.linear = s < T(kLinearBelow);
    if (typeA) {
        // Stress 1 gives k = 3 and g = 2.71 / 4 = 0.6775, so x = 2 maps to 0.6775 · ln 7, about
        // 1.32.
        c.k = T(3) * s;
        c.g = T(2.71f) / (T(3) * s + T(1));
    } else {
        // Stress 10 gives k = 0.05 and g = 100 / 1.7, about 58.8, so x = 100 maps to about 80.8.
        c.k = T(0.5) * s * T(0.01);
        c.g = T(100) / (T(30) * c.k + T(0.2f));
    }
    return c;
}

template <typename T, int n>
void speaker_dist<T, n>::takeCurve(const StressCurve& curve)
{
    logCurve = curve.logCurve;
    linear = curve.linear;
    k = curve.k;
    g = curve.g;
}

template <typename T, int n>
void speaker_dist<T, n>::setupFilters(T sampleRateHz, orucDiffint<T, n>& atRate, orucDiffint<T, n>& atDoubleRate)
{
    atRate.setup(sampleRateHz, T(60), T(15000));
    atDoubleRate.setup(T(2) * sampleRateHz, T(60), T(15000));
    m_prevInput[0] = m_prevInput[1] = T(0);
    // Designed for the module rate but run at twice that, a corner lands twice as high: at 48000
    // Hz the output filter's 18000 acts at 36000.
    m_inputFilter.setupLP(sampleRateHz, T(0.5) * sampleRateHz, T(0.7f));
    m_outputFilter.setupLP(sampleRateHz, T(0.375) * sampleRateHz, T(0.7f));
}

template <typename T, int n>
void speaker_dist<T, n>::setupType(T sampleRateHz, orucAutoLut<2048, 1, T, n>& table, T rangeEnd,
                                   orucDiffint<T, n>& atRate, orucDiffint<T, n>& atDoubleRate)
{
    // Samples through transferFunction of this object, so takeCurve must come first.
    table.build(T(0), rangeEnd, *this, false, 0);
    setupFilters(sampleRateHz, atRate, atDoubleRate);
}

template <typename T, int n>
void speaker_dist<T, n>::setupStressA(T sampleRateHz, const oruParamFloat* stress)
{
    takeCurve(curveOf(true, stress));
    // Drops an unfinished aside build, which would otherwise replace this newer table later.
    m_asideA.pending = false;
    setupType(sampleRateHz, m_lutA, T(2), m_diffA, m_diffA2);
    m_asideA.table.copyFrom(m_lutA);  // the aside builds' storage
}

template <typename T, int n>
void speaker_dist<T, n>::setupStressB(T sampleRateHz, const oruParamFloat* stress)
{
    takeCurve(curveOf(false, stress));
    m_asideB.pending = false;
    setupType(sampleRateHz, m_lutB, T(100), m_diffB, m_diffB2);
    m_asideB.table.copyFrom(m_lutB);
}

template <typename T, int n>
bool speaker_dist<T, n>::begin(AsideBuild& aside, const StressCurve& curve, T sampleRateHz, T rangeEnd)
{
    aside.curve = curve;
    aside.sampleRateHz = sampleRateHz;
    // Restarts the progress along with the curve, so one table never mixes points of two stresses.
    aside.pending = aside.table.beginBuild(T(0), rangeEnd, 0, aside.progress);
    return aside.pending;
}

template <typename T, int n>
void speaker_dist<T, n>::beginStressA(T sampleRateHz, const oruParamFloat* stress)
{
    // A stage without its tables yet sets up at once.
    if (!begin(m_asideA, curveOf(true, stress), sampleRateHz, T(2))) setupStressA(sampleRateHz, stress);
}

template <typename T, int n>
void speaker_dist<T, n>::beginStressB(T sampleRateHz, const oruParamFloat* stress)
{
    // This fallback allocates, so a caller on the audio thread needs a full set-up beforehand.
    if (!begin(m_asideB, curveOf(false, stress), sampleRateHz, T(100))) setupStressB(sampleRateHz, stress);
}

template <typename T, int n>
void speaker_dist<T, n>::continueStress(int points)
{
    struct Side {
        AsideBuild& aside;
        Table& live;
        orucDiffint<T, n>& atRate;
        orucDiffint<T, n>& atDoubleRate;
    } sides[] = {{m_asideA, m_lutA, m_diffA, m_diffA2}, {m_asideB, m_lutB, m_diffB, m_diffB2}};
    // Each pending table gets its own `points`, so one call can sample twice that many.
    for (Side& side : sides) {
        AsideBuild& aside = side.aside;
        if (!aside.pending || !aside.table.continueBuild(aside.curve, points, 0, aside.progress)) continue;
        // Complete: the table and the rest of its set-up take over at this boundary.
        side.live.copyFrom(aside.table);
        // If both finish in one call, type B's constants remain; playback reads only the tables.
        takeCurve(aside.curve);
        setupFilters(aside.sampleRateHz, side.atRate, side.atDoubleRate);
        aside.pending = false;
    }
}

template class speaker_dist<float, 0>;
template class speaker_dist<double, 1>;
