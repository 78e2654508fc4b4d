#pragma once
// Soft-knee curve shared by the diode clipper and the compressor: the straight line y = x up to
// a knee, then y = knee + ln(1 + c (x - knee)) / c, which leaves the knee with slope 1 and
// grows ever more slowly. c = 0 (with invC = 1) holds the output at the knee: a hard limit.
#include <cmath>

template <typename T>
inline T oruLogKnee(T x, T knee, T c, T invC)
{
    if (x <= knee)
        return x;
    return knee + std::log(T(1) + c * (x - knee)) * invC;
}
