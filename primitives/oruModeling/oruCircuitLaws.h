#pragma once
// Small laws shared by the circuit models: resistors in parallel, potentiometer tapers, table
// interpolation and the first-order low-pass design that the level-dependent networks
// tabulate. Everything here is pure arithmetic: no state, no allocation, any thread.
//
// Units: resistances in ohms, positions 0 (fully down) to 1 (fully up), frequencies in Hz.
#include <cmath>
#include <cstdint>

// Parallel value 1 / (1/a + 1/b) of two resistances, in single precision; 1 ohm when either
// is not above 0, so that a missing or shorted part never divides by zero.
float parallelResistance(float a, float b);

// Position clamped to 0..1; NaN gives 0.
inline float oruClampPosition(float x)
{
    if (x >= 1.0f)
        return 1.0f;
    return x > 0.0f ? x : 0.0f;
}

// Exponential (audio) pot law k^(2 (1 - c)), c = x clamped to 0..1: k^2 at 0, k at 0.5, 1 at 1.
// Single precision in both engine precisions, as e^(2 (1 - c) ln k).
inline float oruExpTaper(float x, float k)
{
    const float c = oruClampPosition(x);
    return std::exp(2.0f * (1.0f - c) * std::log(k));
}

// Logarithmic laws 1 - ln(1 + (k - 1)(1 - x)) / ln k for k = 6 and k = 1001: 0 at 0, 1 at 1
// (0.3008 and 0.1002 at 0.5). They are defined for x up to 1 only (1 + (k - 1)(1 - x) must stay
// positive); callers pass clamped positions. Evaluated in the caller's precision.
template <typename T>
inline T oruLogTaper6(T x)
{
    return T(1) - std::log(T(1) + T(5) * (T(1) - x)) / std::log(T(6));
}
template <typename T>
inline T oruLogTaper1001(T x)
{
    return T(1) - std::log(T(1) + T(1000) * (T(1) - x)) / std::log(T(1001));
}

// One point of an interpolation table.
struct oruTablePoint {
    float x;
    float y;
};

// Linear interpolation in `count` points whose x runs either ascending or descending along the
// array; outside the covered range the nearer end point's y, on a breakpoint that point's y.
float oruInterpolateTable(const oruTablePoint* points, int count, float x);

template <int N>
inline float oruInterpolateTable(const oruTablePoint (&points)[N], float x)
{
    return oruInterpolateTable(points, N, x);
}

// First-order section y = b0 x + b1 x[n-1] + pole y[n-1].
template <typename T>
struct orucFirstOrderSection {
    T pole;
    T b0;
    T b1;

    T step(T x, T xPrev, T yPrev) const { return b0 * x + b1 * xPrev + pole * yPrev; }
};

// The first-order low-pass of the generic filter (its type 4 at Q 0.5) at `cornerHz` with
// gain `gain` at 0 Hz: corner limited to 0.49 x rate, pole e^(-6.283 f / rate),
// b0 = (1 - pole) gain / 1.12, b1 = 0.12 b0. Same arithmetic as orucGenfilter's first-order
// section, without the cost of a full biquad design (level-dependent networks build hundreds).
template <typename T>
inline orucFirstOrderSection<T> oruFirstOrderLowPass(T sampleRateHz, T cornerHz, T gain)
{
    const T limit = T(0.49f) * sampleRateHz;
    if (cornerHz >= limit)
        cornerHz = limit;
    const T k = T(0.12f);
    orucFirstOrderSection<T> s;
    s.pole = std::exp(-cornerHz * T(6.283f) / sampleRateHz);
    s.b0 = (T(1) - s.pole) * gain / (T(1) + k);
    s.b1 = k * s.b0;
    return s;
}
