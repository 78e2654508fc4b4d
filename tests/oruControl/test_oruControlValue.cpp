// The control's value model without a window: clamping, inversion, integer mode, the number
// check, defaults, the position warp and the skin-folder text. Reference values are the
// formulas worked by hand (ln(0.5·(e²−1)+1)/2 = 0.716890, 3.926875 − 0.716890·4.71225 = 0.548708).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "oruControlValue.h"
#include "oruLogCapture.h"

namespace {

// The query function takes no arguments, so the simulated Ctrl state has to live at file level.
bool g_ctrl = false;
bool ctrlQuery() { return g_ctrl; }

// Tests feed values through setValueOnly, then compare what the control holds in fValue with what
// it wrote through the bound pointers. The bound variables start at -99, outside every range used
// here, so an unwanted write is visible.
class ControlValue : public ::testing::Test {
protected:
    // The Ctrl state outlasts a single test, and the integer test leaves it true, so it is reset
    // each time. TearDown removes the query so that later tests do not depend on it.
    void SetUp() override
    {
        g_ctrl = false;
        oruControlValue::setCtrlKeyQuery(&ctrlQuery);
    }
    void TearDown() override { oruControlValue::setCtrlKeyQuery(nullptr); }

    oruControlValue v;
    float boundFloat = -99.0f;
    int32_t boundInt = -99;
    float boundParameter = -99.0f;
    // Sets the pointers directly, which writes nothing; bindParameterValue, by contrast, also
    // takes over the parameter's current value.
    void bindAll()
    {
        v.m_boundFloat = &boundFloat;
        v.m_boundInt = &boundInt;
        v.m_boundParameter = &boundParameter;
    }
};

// Matches the level as well as the text, so the right message logged at another level is not
// counted.
int countRows(oruLogCapture& log, const char* text)
{
    int n = 0;
    for (const auto& row : log.rows())
        if (row.text.find(text) != std::string::npos && row.level == 0x10000040) ++n;
    return n;
}

TEST_F(ControlValue, WithoutBothBoundsTheValueIsStoredUnclampedAndNothingIsWritten)
{
    bindAll();
    EXPECT_FALSE(v.setValueOnly(7.0f));
    EXPECT_EQ(v.fValue, 7.0f);
    v.setMin(0.0f);  // one bound is not enough
    v.setValueOnly(9.0f);
    EXPECT_EQ(v.fValue, 9.0f);
    EXPECT_EQ(boundFloat, -99.0f);
    EXPECT_EQ(boundInt, -99);
    EXPECT_EQ(boundParameter, -99.0f);
}

TEST_F(ControlValue, BoundsGivenHighToLowInvertTheControlButTheOwnerGetsItsOwnValue)
{
    bindAll();
    v.setMin(10.0f);
    v.setMax(0.0f);
    // The bounds are stored in ascending order and the reversal is remembered in m_inverted, so
    // fMin never exceeds fMax here.
    EXPECT_EQ(v.fMin, 0.0f);
    EXPECT_EQ(v.fMax, 10.0f);
    EXPECT_TRUE(v.m_inverted);
    EXPECT_TRUE(v.setValueOnly(2.0f));
    // The mirrored value is fMin + fMax - value: 0 + 10 - 2 = 8, at position 8 / 10 = 0.8. Owners
    // are given 2, the value they set.
    EXPECT_FLOAT_EQ(v.fValue, 8.0f);  // held mirrored: position 0 shows the owner's maximum
    EXPECT_FLOAT_EQ(v.getPosition(), 0.8f);
    EXPECT_FLOAT_EQ(boundFloat, 2.0f);
    EXPECT_EQ(boundInt, 2);
    EXPECT_FLOAT_EQ(boundParameter, 2.0f);
    EXPECT_FLOAT_EQ(v.externalValue(), 2.0f);
    // A new range keeps the owner's value rather than flipping it.
    v.setRangeValue(0.0f, 10.0f, false);
    EXPECT_FLOAT_EQ(boundFloat, 2.0f);
    // Ascending bounds do not undo the inversion: 8 is still the mirror of the owner's 2.
    EXPECT_FLOAT_EQ(v.fValue, 8.0f);
    v.setValueOnly(v.externalValue());  // a refresh with the owner's value changes nothing
    EXPECT_FLOAT_EQ(boundFloat, 2.0f);
}

TEST_F(ControlValue, SetRangeHighToLowInvertsAndRewritesTheOwnersValue)
{
    v.setRangeValue(0.0f, 4.0f, false);
    bindAll();
    v.setValueOnly(1.0f);
    v.setRangeValue(4.0f, 0.0f, false);
    EXPECT_TRUE(v.m_inverted);
    EXPECT_FLOAT_EQ(boundFloat, 1.0f);
    // Turning the range round mirrors the held value, 0 + 4 - 1 = 3, and leaves the owner's 1
    // alone.
    EXPECT_FLOAT_EQ(v.fValue, 3.0f);
    v.setRangeValue(0.0f, 4.0f, true);  // unbinding clears every pointer
    EXPECT_EQ(v.m_boundFloat, nullptr);
    EXPECT_EQ(v.m_boundInt, nullptr);
    EXPECT_EQ(v.m_boundParameter, nullptr);
}

TEST_F(ControlValue, BindingAnInvertedControlLeavesTheParameterUnchanged)
{
    v.setMin(10.0f);
    v.setMax(0.0f);
    float p = 3.0f;
    v.bindParameterValue(&p);
    EXPECT_FLOAT_EQ(p, 3.0f);
    // The parameter's 3 is held as 0 + 10 - 3 = 7. Writing the held value back without mirroring
    // it would change the parameter to 7.
    EXPECT_FLOAT_EQ(v.fValue, 7.0f);
}

TEST_F(ControlValue, IntegerModeReachesOnePastTheMaximumButTheOwnerStaysInRange)
{
    bindAll();
    v.setMin(0.0f);
    v.setMax(3.0f);
    // Integer mode widens the span by one, from 3 to 4, so each of the integers 0 to 3 gets an
    // equal quarter of the travel. Position 1 then maps to 4, and 3 maps to 3 / 4 = 0.75.
    v.INTEGER_LOCKED = true;
    v.setValueOnly(3.7f);
    EXPECT_FLOAT_EQ(v.fValue, 3.7f);
    // The owner receives the whole part, 3 for 3.7, while the control keeps the fraction so that a
    // slow drag is not lost.
    EXPECT_EQ(boundInt, 3);
    EXPECT_FLOAT_EQ(boundFloat, 3.0f);
    EXPECT_FLOAT_EQ(v.positionToValue(1.0f), 4.0f);
    EXPECT_FLOAT_EQ(v.valueToPosition(3.0f), 0.75f);
    EXPECT_FLOAT_EQ(v.displayValue(), 3.0f);
    v.setValueOnly(9.0f);
    // 9 is clamped to the widened end, 4, but the owner's copy is capped at 3.
    EXPECT_FLOAT_EQ(v.fValue, 4.0f);
    EXPECT_FLOAT_EQ(boundFloat, 3.0f);  // never past fMax in the owner's data
    EXPECT_EQ(boundInt, 3);

    v.INTEGER_LOCKED = false;
    v.setValueOnly(3.7f);
    // Without integer mode the span ends at the maximum again, so 3.7 is clamped to 3.
    EXPECT_FLOAT_EQ(v.fValue, 3.0f);
    g_ctrl = true;  // Ctrl held switches integer mode on at the moment of the test
    EXPECT_TRUE(v.isIntegerMode());
    EXPECT_FLOAT_EQ(v.positionToValue(1.0f), 4.0f);
}

TEST_F(ControlValue, TheNumberCheckRepairsBadValuesWithOneRowEach)
{
    struct Case {
        float in;
        float stored;
        const char* row;  // null: no row
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.5f, "Number was not finite"},
        {std::numeric_limits<float>::infinity(), 0.5f, "Number was not finite"},
        {-std::numeric_limits<float>::infinity(), 0.5f, "Number was not finite"},
        {1e-40f, 0.0f, "Number was denormal"},
        {0.0f, 0.0f, nullptr},
        {0.25f, 0.25f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        oruLogCapture log;
        // A value that no case expects, so a call that stores nothing cannot pass by accident. No
        // bounds are set, so clamping plays no part.
        v.fValue = 9.0f;
        v.setValueOnly(c.in);
        EXPECT_EQ(v.fValue, c.stored);
        if (c.row) {
            EXPECT_EQ(countRows(log, c.row), 1);
            // The total is checked too, so a repair cannot log a second, different row.
            EXPECT_EQ(log.rows().size(), 1u);
        } else {
            EXPECT_TRUE(log.rows().empty());
        }
    }
}

TEST_F(ControlValue, Defaults)
{
    v.setMin(0.0f);
    v.setMax(1.0f);
    v.setValueOnly(0.3f);
    EXPECT_FALSE(v.resetToDefaultValue());  // 1e20: none
    EXPECT_FLOAT_EQ(v.fValue, 0.3f);
    v.setValueOnly(5.0f);
    v.m_default = 5.0f;  // what setValueAndDefault stores: the argument, not the clamped value
    EXPECT_FLOAT_EQ(v.fValue, 1.0f);
    // Moves away from the maximum so that the reset has a visible effect. The default of 5 goes
    // through the same clamping as any value and ends at 1.
    v.setValueOnly(0.0f);
    EXPECT_TRUE(v.resetToDefaultValue());
    EXPECT_FLOAT_EQ(v.fValue, 1.0f);
}

TEST_F(ControlValue, PositionWarpAndAngle)
{
    v.fLog = 2.0f;
    EXPECT_NEAR(v.warpPosition(0.5f), 0.716890f, 1e-5f);
    EXPECT_NEAR(v.positionToAngle(0.5f), 0.548708f, 1e-5f);
    // With fLog at 2, 0.3 warps to about 0.535 and must come back to 0.3, which ties the two
    // formulas together.
    EXPECT_NEAR(v.unwarpPosition(v.warpPosition(0.3f)), 0.3f, 1e-5f);
    EXPECT_EQ(v.unwarpPosition(1.5f), 1.0f);  // clamped when warped
    v.fLog = 0.0f;                            // the formula's limit: no warp
    EXPECT_FLOAT_EQ(v.warpPosition(0.25f), 0.25f);
    v.fLog = -1.0f;
    EXPECT_FLOAT_EQ(v.warpPosition(0.5f), 0.5f);
    // The warped position is scaled onto the arc: 3.926875 - 0.5 * 4.71225 = 1.57075. Angles fall
    // as the position rises.
    EXPECT_FLOAT_EQ(v.positionToAngle(0.5f), 1.57075f);
    EXPECT_FLOAT_EQ(v.positionToAngle(0.0f), 3.926875f);
    EXPECT_FLOAT_EQ(v.positionToAngle(1.0f), -0.785375f);
    EXPECT_FLOAT_EQ(v.unwarpPosition(1.5f), 1.5f);  // linear: not clamped
}

TEST_F(ControlValue, EmptyRangeHasPositionZero)
{
    v.setMin(2.0f);
    v.setMax(2.0f);
    // A range of zero width would otherwise divide zero by zero and give a NaN position.
    EXPECT_EQ(v.valueToPosition(2.0f), 0.0f);
}

TEST(oruControlValueText, SkinDirLosesOneTrailingSeparator)
{
    EXPECT_EQ(oruControlValue::trimSkinDir("a/"), "a");
    EXPECT_EQ(oruControlValue::trimSkinDir("a\\"), "a");
    // Only one separator is removed, of either kind, even when several follow each other.
    EXPECT_EQ(oruControlValue::trimSkinDir("a//"), "a/");
    EXPECT_EQ(oruControlValue::trimSkinDir("a/\\"), "a/");
    EXPECT_EQ(oruControlValue::trimSkinDir(""), "");
}

TEST(oruControlValueText, HslModifiersReadWhatIsThere)
{
    // Starting from 9 shows that missing numbers are written as 0 and not left as they were.
    float h = 9, s = 9, l = 9;
    oruControlValue::parseHSL("0.25", h, s, l);
    EXPECT_FLOAT_EQ(h, 0.25f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 0.0f);
    oruControlValue::parseHSL(" -0.1 0.5  +2", h, s, l);
    EXPECT_FLOAT_EQ(h, -0.1f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(l, 2.0f);
    // Reading stops at the first text that is not a number, so the 1 after it does not reach s.
    oruControlValue::parseHSL("x 1 2", h, s, l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
}

}  // namespace
