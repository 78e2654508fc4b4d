// The perspective button's frame choice and shift by horizontal position.
#include <gtest/gtest.h>

#include "oruPerspectiveRules.h"

namespace {

TEST(oruPerspectiveRules, FramesOfATenFrameStrip)
{
    // 40 × 400: ten frames, 0..4 off, 5..9 on.
    struct Case {
        // Position scales to 0..4 within a half: 0.625 · 4 = 2.5 lies between frames 2 and 3, and
        // on adds 5.
        float position;
        bool on;
        int first, second;
        // Share of the first frame, so at 1.0 the second adds nothing; at the right edge second
        // stays at 4 or 9 rather than leaving its half.
        float weight;
    } cases[] = {
        {0.625f, false, 2, 3, 0.5f}, {0.625f, true, 7, 8, 0.5f}, {0.5f, false, 2, 3, 1.0f},
        {0.5f, true, 7, 8, 1.0f},    {0.0f, false, 0, 1, 1.0f},  {0.0f, true, 5, 6, 1.0f},
        {1.0f, false, 4, 4, 1.0f},   {1.0f, true, 9, 9, 1.0f},
    };
    for (const Case& c : cases) {
        const oruPerspectiveFrames f = oruPerspectiveFrameChoice(40, 400, c.position, c.on);
        EXPECT_EQ(f.first, c.first) << c.position << (c.on ? " on" : " off");
        EXPECT_EQ(f.second, c.second) << c.position << (c.on ? " on" : " off");
        EXPECT_FLOAT_EQ(f.weight, c.weight) << c.position << (c.on ? " on" : " off");
    }
}

TEST(oruPerspectiveRules, ASingleFrameStripNamesFrameMinusOne)
{
    // One frame can't be split into an off and an on half, so both states give −1, which is no
    // usable index.
    for (bool on : {false, true}) {
        const oruPerspectiveFrames f = oruPerspectiveFrameChoice(40, 40, 0.3f, on);
        EXPECT_EQ(f.first, -1);
        EXPECT_EQ(f.second, -1);
    }
}

TEST(oruPerspectiveRules, ShiftOfThePressedFace)
{
    // The values fit 0.6 · width · (0.5 − position): 0.6 · 32 · 0.5 = 9.6; rounding down would
    // make the next one −10.
    EXPECT_EQ(oruPerspectiveShift(32, 0.0f), 9);   // 9.6 truncated
    EXPECT_EQ(oruPerspectiveShift(32, 1.0f), -9);  // −9.6 truncated toward zero
    EXPECT_EQ(oruPerspectiveShift(32, 0.5f), 0);
}

TEST(oruPerspectiveRules, AParentWithoutWidthCountsAsTheLeftEdge)
{
    // A zero width must not be divided by.
    EXPECT_FLOAT_EQ(oruPerspectivePosition(100, 0), 0.0f);
    EXPECT_FLOAT_EQ(oruPerspectivePosition(50, 200), 0.25f);
}

}  // namespace
