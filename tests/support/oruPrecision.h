#pragma once
// The two precisions every processing template is built in, with the tolerances tests use
// for them: (float, 0) at the stream rate and (double, 1) at four times it.
#include <gtest/gtest.h>

template <typename T, int N>
struct oruPrecision {
    using Sample = T;
    static constexpr int n = N;
    // Relative tolerance of a computed sample against an independent reference.
    static constexpr double kTolerance = N == 0 ? 1e-5 : 1e-12;
    // Relative tolerance of a whole filter or signal path (errors add up along it).
    static constexpr double kPathTolerance = N == 0 ? 1e-4 : 1e-9;
    // How many times the stream rate the engine of this precision processes at.
    static constexpr int kRateFactor = N == 0 ? 1 : 4;
};
using oruPrecisions = ::testing::Types<oruPrecision<float, 0>, oruPrecision<double, 1>>;

// The precision a sample type is built in, for typed tests over oruSampleTypes whose unit
// still takes the precision flag: oruPrecisionOf<float> is oruPrecision<float, 0> and
// oruPrecisionOf<double> is oruPrecision<double, 1> (no other sample type has one).
template <typename T>
struct oruPrecisionFor;
template <>
struct oruPrecisionFor<float> {
    using type = oruPrecision<float, 0>;
};
template <>
struct oruPrecisionFor<double> {
    using type = oruPrecision<double, 1>;
};
template <typename T>
using oruPrecisionOf = typename oruPrecisionFor<T>::type;

// The sample types of the templates over the sample type alone (no precision flag), for
// typed tests of the building blocks beneath the engines.
using oruSampleTypes = ::testing::Types<float, double>;
