#pragma once
// Precisions of the circuit-primitive tests, typed over the kit's oruSampleTypes: each test
// runs for (float, 0) and (double, 1). kRel is the relative tolerance against references
// computed in double outside the code; it is the circuits' own rather than the kit's
// kTolerance because the stored component values are single precision in both instances,
// so both carry the rounding of a float.
#include <gtest/gtest.h>

#include <cmath>

#include "oruPrecision.h"

template <typename T>
struct CircuitPrecision;
template <>
struct CircuitPrecision<float> : oruPrecision<float, 0> {
    static constexpr double kRel = 2e-5;
};
template <>
struct CircuitPrecision<double> : oruPrecision<double, 1> {
    static constexpr double kRel = 2e-6;
};

// |actual - expected| within rel * |expected| (or rel when expected is 0).
inline ::testing::AssertionResult nearRelative(double actual, double expected, double rel)
{
    const double scale = expected != 0.0 ? std::abs(expected) : 1.0;
    if (std::abs(actual - expected) <= rel * scale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected << " by more than "
                                         << rel << " relative";
}
