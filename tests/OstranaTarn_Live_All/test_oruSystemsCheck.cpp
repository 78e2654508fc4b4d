// The start-up systems check: where the two denormal runs end, and the float-to-integer loop.
#include "oruSystemsCheck.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(oruSystemsCheck, DenormalRunsEndWhereTheirExponentsRunOut)
{
    // 0.09^(i + 1) falls below 2^-126 at i = 36, and (0.09 rounded to float)^(i + 1) below 2^-1021
    // at i = 293: independent of the code, log(2^-126) / log(0.09) = 36.3, 1021 ln 2 / -ln(0.09f) = 293.9.
    EXPECT_EQ(int(std::floor(126.0 * std::log(2.0) / -std::log(0.09))), 36);
    EXPECT_EQ(int(std::floor(1021.0 * std::log(2.0) / -std::log(double(0.09f)))), 293);
    EXPECT_EQ(oruSystemsCheckFloatRun(), 36);
    EXPECT_EQ(oruSystemsCheckDoubleRun(), 293);
}

TEST(oruSystemsCheck, FloatToIntegerRoundTripStaysBelowTheAlarm)
{
    float errorSum = -1.0f;
    const long ms = oruSystemsCheckTiming(errorSum);
    // Only rounding remains (c + (d - c) can differ from d in the last bit); 100 raises the alarm.
    EXPECT_GE(errorSum, 0.0f);
    EXPECT_LT(errorSum, 1.0f);
    EXPECT_GE(ms, 0);
}
