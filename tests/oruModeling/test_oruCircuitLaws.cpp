/*
 * Checks the numeric results of the circuit laws: parallel resistance, control tapers, table
 * interpolation and the low-pass coefficients. The tests call free functions on fixed inputs and
 * share no state, so their order does not matter. Besides ordinary values they fix the answers for
 * input out of range, which callers get as a held or substitute value.
 */
#include "oruCircuitLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CircuitLaws, ParallelResistance)
{
    // 1e6 * 600e3 / (1e6 + 600e3) = 375e3.
    EXPECT_FLOAT_EQ(parallelResistance(1e6f, 600e3f), 375e3f);
    EXPECT_FLOAT_EQ(parallelResistance(150e3f, 250e3f), 93750.0f);
    // A part that is missing or shorted counts as 1 ohm for the pair.
    EXPECT_EQ(parallelResistance(0.0f, 5.0f), 1.0f);
    EXPECT_EQ(parallelResistance(5.0f, -2.0f), 1.0f);
    EXPECT_EQ(parallelResistance(std::numeric_limits<float>::quiet_NaN(), 5.0f), 1.0f);
}

// Values of the laws at 0, 0.5 and 1.
TEST(CircuitLaws, Tapers)
{
    struct Case {
        double x, log6, log1001;
    };
    for (const Case c : {Case{0, 0, 0}, Case{0.5, 0.3008, 0.1002}, Case{1, 1, 1}}) {
        EXPECT_NEAR(oruLogTaper6(c.x), c.log6, 5e-5) << c.x;
        EXPECT_NEAR(oruLogTaper1001(c.x), c.log1001, 5e-5) << c.x;
        EXPECT_NEAR(oruLogTaper6(float(c.x)), c.log6, 5e-5) << c.x;
        EXPECT_NEAR(oruLogTaper1001(float(c.x)), c.log1001, 5e-5) << c.x;
    }
    for (float k : {0.3f, 0.2f, 0.1f, 0.05f}) {
        // The three checked points lie on k^(2 * (1 - x)): for k = 0.3 they are 0.09, 0.3 and 1.
        EXPECT_NEAR(oruExpTaper(0.0f, k), k * k, 1e-6f * k);
        EXPECT_NEAR(oruExpTaper(0.5f, k), k, 1e-6f);
        EXPECT_EQ(oruExpTaper(1.0f, k), 1.0f);
        // Positions are clamped to 0..1 (NaN as 0).
        EXPECT_EQ(oruExpTaper(1.7f, k), 1.0f);
        EXPECT_EQ(oruExpTaper(-0.4f, k), oruExpTaper(0.0f, k));
        EXPECT_EQ(oruExpTaper(std::numeric_limits<float>::quiet_NaN(), k), oruExpTaper(0.0f, k));
    }
}

TEST(CircuitLaws, InterpolationAscendingAndDescending)
{
    const oruTablePoint up[] = {{0, -50}, {0.2f, -25}, {1, -15}};
    const oruTablePoint down[] = {{250, 10}, {200, -0.5f}, {150, -6.1f}, {5, -28}};
    struct Case {
        const oruTablePoint* points;
        int count;
        float x, y;
    };
    // Outside the table the end values hold. Inside, 227.5 lies 22.5 / 50 = 0.45 of the way from
    // 250 to 200, giving 10 - 0.45 * 10.5 = 5.275.
    const Case cases[] = {
        {up, 3, -1, -50},   {up, 3, 0, -50},      {up, 3, 0.1f, -37.5f}, {up, 3, 0.2f, -25},
        {up, 3, 0.6f, -20}, {up, 3, 1, -15},      {up, 3, 3, -15},
        {down, 4, 300, 10}, {down, 4, 250, 10},   {down, 4, 227.5f, 5.275f}, {down, 4, 200, -0.5f},
        {down, 4, 175, -3.3f}, {down, 4, 5, -28}, {down, 4, 0, -28},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(oruInterpolateTable(c.points, c.count, c.x), c.y, 1e-5f) << c.x;
}

TEST(CircuitLaws, FirstOrderLowPassHasItsGainAtZeroHertz)
{
    for (double gain : {1.0, 0.738, 0.0}) {
        const auto s = oruFirstOrderLowPass<double>(44100, 267.2, gain);
        // The law uses 6.283f for 2 pi; the exact constant would move the pole by about 1e-6, far
        // beyond this tolerance.
        EXPECT_NEAR(s.pole, std::exp(-267.2 * double(6.283f) / 44100), 1e-15);
        // At 0 Hz the filter's gain is the sum of its input coefficients over 1 - pole.
        EXPECT_NEAR((s.b0 + s.b1) / (1 - s.pole), gain, 1e-12);
        EXPECT_NEAR(s.b1, 0.12 * s.b0, 1e-9);
    }
    // Corners above 0.49 x rate are held there; 0 Hz holds the state (pole 1, no input).
    const auto high = oruFirstOrderLowPass<float>(44100, 1e9f, 1);
    // 0.49 * 44100 = 21609 Hz replaces the requested corner.
    EXPECT_FLOAT_EQ(high.pole, std::exp(-0.49f * 44100 * 6.283f / 44100));
    const auto hold = oruFirstOrderLowPass<float>(44100, 0, 1);
    EXPECT_EQ(hold.pole, 1.0f);
    EXPECT_EQ(hold.b0, 0.0f);
}

}  // namespace
