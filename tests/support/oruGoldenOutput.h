#pragma once
// Golden outputs: what a module gives for a fixed white noise, pinned once the module met
// every other test, so that an unintended change of its sound fails. A golden pins the RMS of
// the output and three of its samples, each within 1e-4 of the RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "oruModuleRun.h"

// `count` samples of white noise of peak `amp` from a fixed linear congruential sequence.
template <typename T>
std::vector<T> oruNoiseInput(int count, T amp, unsigned seed)
{
    std::vector<T> input(size_t(count > 0 ? count : 0));
    for (T& x : input) {
        seed = seed * 1664525u + 1013904223u;
        x = amp * T(double(int(seed >> 9) - (1 << 22)) / double(1 << 22));
    }
    return input;
}

struct oruGoldenOutput {
    double rms, at1000, at2000, at4095;
};

// Checks a 4096-sample output against its golden figures.
template <typename T>
void oruExpectGolden(const std::vector<T>& out, const oruGoldenOutput& golden, const std::string& what)
{
    ASSERT_EQ(out.size(), 4096u) << what;
    double sum = 0;
    for (T s : out) sum += double(s) * double(s);
    const double rms = std::sqrt(sum / double(out.size()));
    EXPECT_NEAR(rms, golden.rms, 1e-4 * golden.rms) << what;
    for (const auto& [index, value] : {std::pair{1000, golden.at1000}, std::pair{2000, golden.at2000},
                                       std::pair{4095, golden.at4095}})
        EXPECT_NEAR(double(out[size_t(index)]), value, 1e-4 * rms) << what << " sample " << index;
}

// The draw every tube stage of a golden run takes for its output low-pass corner (through its
// `randomSource`): one fixed value, so that the figures do not depend on how many recomputes a
// stage's own sequence went through.
inline int oruFixedCornerDraw() { return 1000; }

// What a golden-output test runs through a prepared module, in blocks of 512: half a second of
// silence (in which a supply charges), then 4096 samples of the fixed noise at 0.4; the last
// 4096 samples out.
template <typename T, int n>
std::vector<T> oruGoldenRun(orucModuleCore<T, n>& module)
{
    oruRunModule<T, n>(module, std::vector<T>(size_t(module.getSampleRate() / 2)), 1, 512);
    return oruRunModule<T, n>(module, oruNoiseInput(4096, T(0.4), 12345u), 1, 512);
}
