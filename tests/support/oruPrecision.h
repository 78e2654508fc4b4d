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

// The sample types of the templates over the sample type alone (no precision flag), for
// typed tests of the building blocks beneath the engines.
using oruSampleTypes = ::testing::Types<float, double>;
