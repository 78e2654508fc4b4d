// The circuit editors' rules that need no window: the number check with its log rows, the
// editor binding of a control value to a record field, the tone stack type table, the cabinet
// box's units, and which list entry, control state and record repair each stored value gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "oruControlValue.h"
#include "oruCrackers.h"
#include "oruEditorRules.h"
#include "oruLogCapture.h"
#include "oruTonestackTable.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Comparing bytes tells -0 from +0, which == treats as equal.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- oruCheckFloat.

struct CheckCase {
    float in;
    float out;
    const char* row;  // the one row logged, or null
};

TEST(oruCheckFloat, CleansAndLogsEachRepairOnce)
{
    // A denormal of either sign becomes +0, while -0 itself passes unchanged. 1.2e-38 lies just
    // above the smallest normal float, about 1.175e-38, and is therefore kept.
    const CheckCase cases[] = {
        {0.0f, 0.0f, nullptr},
        {-0.0f, -0.0f, nullptr},
        {1e-40f, 0.0f, "Number was denormal"},
        {-1e-40f, 0.0f, "Number was denormal"},
        {kInf, 0.5f, "Number was not finite"},
        {-kInf, 0.5f, "Number was not finite"},
        {kNaN, 0.5f, "Number was not finite"},
        {1.2e-38f, 1.2e-38f, nullptr},
        {-3.5f, -3.5f, nullptr},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), nullptr},
    };
    for (const CheckCase& c : cases) {
        // A fresh capture per case, opened before the call, keeps rows of earlier cases out of the
        // count.
        oruLogCapture log;
        const float got = oruCheckFloat(c.in);
        EXPECT_TRUE(sameBits(got, c.out)) << c.in << " gave " << got;
        const auto rows = log.rows();
        if (!c.row) {
            EXPECT_TRUE(rows.empty()) << c.in;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.in;
        EXPECT_EQ(rows[0].level, ORU_LOG_BUG);
        EXPECT_NE(rows[0].text.find(c.row), std::string::npos) << rows[0].text;
    }
}

TEST(oruCheckFloat, RowsNameTheFixedSourceAndLine)
{
    oruLogCapture log;
    oruCheckFloat(1e-40f);
    oruCheckFloat(kNaN);
    const auto rows = log.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].text.find("oruCrackers"), std::string::npos) << rows[0].text;
    // The numbers belong to the kind of repair, 458 for a denormal and 467 for a non-finite value,
    // and do not follow the line of the caller.
    EXPECT_NE(rows[0].text.find("458"), std::string::npos) << rows[0].text;
    EXPECT_NE(rows[1].text.find("467"), std::string::npos) << rows[1].text;
}

// ---- Binding a control value to a record field.

struct BindCase {
    float stored;
    float min, max;
    float shown;        // the control's value afterwards
    float written;      // the field afterwards
    int rows;           // log rows
};

TEST(oruBindFloat, CleansClampsAndWritesBackOnBinding)
{
    const BindCase cases[] = {
        {5.0f, 1.0f, 10.0f, 5.0f, 5.0f, 0},
        {25000.0f, 1.0f, 20000.0f, 20000.0f, 20000.0f, 0},  // above the range
        {0.0f, 0.1f, 10.0f, 0.1f, 0.1f, 0},                  // zero, clamped, no row
        {1e-40f, 0.1f, 10.0f, 0.1f, 0.1f, 1},                // denormal -> 0 -> minimum
        {kNaN, 1.0f, 20000.0f, 1.0f, 1.0f, 1},               // NaN -> 0.5 -> minimum
        {kInf, 0.1f, 10.0f, 0.5f, 0.5f, 1},                  // inf -> 0.5, in range
        {-kInf, -32.0f, 32.0f, 0.5f, 0.5f, 1},
    };
    for (const BindCase& c : cases) {
        oruLogCapture log;
        oruControlValue v;
        // Value and bounds are set before binding, because binding clamps against the bounds known
        // at that moment.
        v.setValueOnly(1.0f);
        v.setMax(c.max);
        v.setMin(c.min);
        float field = c.stored;
        // Cleaning comes before clamping. 1e-40 becomes 0 with one row and is then raised to the
        // minimum 0.1, whereas a stored 0 reaches 0.1 without a row. The control keeps the field's
        // address, so the field must still exist when the value is set later.
        v.bindFloatValue(&field);
        EXPECT_FLOAT_EQ(v.externalValue(), c.shown) << c.stored;
        EXPECT_FLOAT_EQ(field, c.written) << c.stored;
        EXPECT_EQ(int(log.rows().size()), c.rows) << c.stored;
        // A later change goes into the field.
        v.setValueOnly(c.max);
        EXPECT_FLOAT_EQ(field, c.max);
    }
}

TEST(oruBindFloat, WithoutBoundsTheFieldIsOnlyRead)
{
    oruControlValue v;
    float field = 7.0f;
    v.bindFloatValue(&field);
    EXPECT_FLOAT_EQ(v.fValue, 7.0f);
    EXPECT_FLOAT_EQ(field, 7.0f);
    // Binding null releases the field, so later changes have no target.
    v.bindFloatValue(nullptr);
    EXPECT_EQ(v.m_boundFloat, nullptr);
}

// ---- Tone stack table.

TEST(oruTonestackTable, HoldsTwentyTwoRowsWithoutId21)
{
    ASSERT_EQ(oruGetTonestackCount(), 22);
    // These subscripts are list positions, not ids: position 0 holds id 9, and position 21 holds
    // id 22.
    EXPECT_EQ(oruTonestackTable[0].name, "No tonestack");
    EXPECT_EQ(oruTonestackTable[21].name, "Tavrel Brimstar (Clean)");
    EXPECT_EQ(oruTonestackTable[5].name, "Flathill \"Orange\"");
    EXPECT_EQ(oruTonestackTable[6].name, "Flathill \"Red\"");
    EXPECT_EQ(oruTonestackTable[7].name, "BluesMaker '62");
    EXPECT_EQ(oruTonestackTable[8].name, "Sher'ff");
    EXPECT_EQ(oruTonestackTable[14].name, "Tavrel Harrow+ (Rythm)");
    // Ids 0..20 and 22, each once.
    int seen[23] = {};
    for (int i = 0; i < oruGetTonestackCount(); ++i) {
        const int id = oruTonestackTable[i].id;
        // This must be an ASSERT: it leaves the test before an id outside 0..22 could index past
        // the end of seen.
        ASSERT_TRUE(id >= 0 && id <= 22) << i;
        ++seen[id];
    }
    for (int id = 0; id <= 22; ++id) EXPECT_EQ(seen[id], id == 21 ? 0 : 1) << id;
}

TEST(oruTonestackTable, FindsThePositionOfAnId)
{
    // Id 21 lies inside the id range but has no row, so it gives -1 just like ids outside the
    // range.
    const std::pair<int, int> cases[] = {{22, 21}, {9, 0}, {0, 1}, {7, 3}, {3, 9}, {10, 10}, {20, 20},
                                         {21, -1}, {-1, -1}, {23, -1}, {std::numeric_limits<int>::min(), -1}};
    for (auto [id, position] : cases) EXPECT_EQ(oruTonestackPositionOfId(id), position) << id;
}

// ---- Cabinet box units.

TEST(oruCabinetUnits, InchesOfTwoPointFiveSixCentimetres)
{
    // 0.5 / 0.0256 = 19.53125. An inch of 2.54 cm would give about 19.685 and fail.
    EXPECT_NEAR(oruMetresToInches(0.5f), 19.53125f, 1e-4f);
    EXPECT_NEAR(oruMetresToInches(1.2f), 46.875f, 1e-4f);
    EXPECT_NEAR(oruInchesToMetres(40.0f), 1.024f, 1e-6f);
    EXPECT_NEAR(oruInchesToMetres(8.0f), 0.2048f, 1e-6f);
    EXPECT_NEAR(oruInchesToMetres(4.0f), 0.1024f, 1e-6f);
    EXPECT_NEAR(oruInchesToMetres(19.0f), 0.4864f, 1e-6f);
    // The round trip of a shown value gives the stored float back.
    EXPECT_EQ(oruInchesToMetres(oruMetresToInches(0.5f)), 0.5f);
}

// ---- Filter types, flags and list positions.

TEST(oruFilterRules, ListShowsTypesOneToSevenOnly)
{
    const std::pair<int, int> cases[] = {{1, 0}, {4, 3}, {7, 6}, {0, -1}, {8, -1}, {11, -1}, {-1, -1},
                                         {std::numeric_limits<int32_t>::max(), -1},
                                         {std::numeric_limits<int32_t>::min(), -1}};
    for (auto [type, index] : cases) EXPECT_EQ(oruFilterTypeIndex(type), index) << type;
    // The type is the list index plus one. No selection (-1) therefore gives type 0, which the
    // list in turn shows as no selection.
    EXPECT_EQ(oruFilterTypeOfIndex(6), 7);
    EXPECT_EQ(oruFilterTypeOfIndex(0), 1);
    EXPECT_EQ(oruFilterTypeOfIndex(-1), 0);
}

TEST(oruFilterRules, FlagsDisableAndMarkRowsIndependently)
{
    using R = oruFilterRow;
    // The order must match the columns of disabled and marked below, since one index r reads all
    // three arrays.
    const R rows[] = {R::Frequency, R::BandGain, R::Q, R::OverallGain, R::Type};
    struct Case {
        int32_t flags;
        bool disabled[5];
        bool marked[5];
    };
    // The low half of the flags disables rows and the high half marks them. In 0x2000a, bits 1 and
    // 3 disable BandGain and OverallGain, while bit 17 marks BandGain alone.
    const Case cases[] = {
        {0, {}, {}},
        {0x20002, {false, true, false, false, false}, {false, true, false, false, false}},
        {0x2000a, {false, true, false, true, false}, {false, true, false, false, false}},
        {0x1f, {true, true, true, true, true}, {}},
        {0x1f0000, {}, {true, true, true, true, true}},
        {int32_t(0xffe0ffe0u), {}, {}},  // only other bits
    };
    for (const Case& c : cases)
        for (int r = 0; r < kOruFilterRows; ++r) {
            EXPECT_EQ(oruFilterRowDisabled(c.flags, rows[r]), c.disabled[r]) << std::hex << c.flags << " row " << r;
            EXPECT_EQ(oruFilterRowMarked(c.flags, rows[r]), c.marked[r]) << std::hex << c.flags << " row " << r;
        }
}

TEST(oruFilterRules, GainControlByType)
{
    // The range runs past both ends of the listed types 1 to 7. The two rules are not opposites:
    // types 6 and 7 neither disable the gain nor count as having one.
    for (int type = -1; type <= 12; ++type) {
        EXPECT_EQ(oruFilterTypeDisablesGain(type), type == 4 || type == 5) << type;
        EXPECT_EQ(oruSignalTypeHasGain(type), type == 1 || type == 2 || type == 3 || type == 8 || type == 9) << type;
    }
}

TEST(oruSignalRules, BandsInEditorOrder)
{
    // Bands 0 to 2 are the inputs and 3 to 5 the outputs, so type 103 lands in outputBand[0]. Both
    // accessors return something assignable that writes into s.
    orucSignalIOSettings s{};
    for (int b = 0; b < kOruSignalBands; ++b) {
        oruSignalBand(s, b).type = 100 + b;
        oruSignalBandOn(s, b) = b % 2 == 1;
    }
    EXPECT_EQ(s.inputBand[2].type.get(), 102);
    EXPECT_EQ(s.outputBand[0].type.get(), 103);
    EXPECT_EQ(s.outputBand[2].type.get(), 105);
    // A flag set to true is stored as 2006 and false as 0. Odd bands are on: band 1 is the second
    // input and band 3 the first output, while band 4, the second output, stays off.
    EXPECT_EQ(s.inputBandOn[1].raw(), 2006);
    EXPECT_EQ(s.outputBandOn[0].raw(), 2006);
    EXPECT_EQ(s.outputBandOn[1].raw(), 0);
}

// ---- Power supply.

TEST(oruSupplyRules, ListCapacitorAndStamp)
{
    EXPECT_EQ(oruPowerSupplyIndex(0), 0);
    EXPECT_EQ(oruPowerSupplyIndex(5), 5);
    EXPECT_EQ(oruPowerSupplyIndex(6), -1);
    EXPECT_EQ(oruPowerSupplyIndex(7), -1);
    EXPECT_EQ(oruPowerSupplyIndex(-1), -1);
    // The checks place the limit above 0.5 and no higher than 1, with 1 itself usable.
    EXPECT_TRUE(oruSupplyCapacitorUnusable(0.5f));
    EXPECT_TRUE(oruSupplyCapacitorUnusable(0.0f));
    EXPECT_TRUE(oruSupplyCapacitorUnusable(-3.0f));
    EXPECT_FALSE(oruSupplyCapacitorUnusable(1.0f));
    EXPECT_FALSE(oruSupplyCapacitorUnusable(47.0f));
    EXPECT_FALSE(oruSupplySlidersEnabled(0));
    EXPECT_TRUE(oruSupplySlidersEnabled(1));
    EXPECT_TRUE(oruSupplySlidersEnabled(7));

    orucPowerSupplySettings s{};
    s.influenceStamp = 0;
    s.influence = 0.9f;
    // Without the stamp, the call replaces the 0.9 with 0.25, sets the stamp to 2006 and reports
    // the change by returning true.
    EXPECT_TRUE(oruStampSupplyInfluence(s));
    EXPECT_EQ(s.influenceStamp.get(), 2006);
    EXPECT_EQ(s.influence.raw(), 0.25f);
    s.influence = 0.9f;
    // The stamp is now present, so an influence set afterwards survives. Losing the stamp would
    // reset it to 0.25 on the next call.
    EXPECT_FALSE(oruStampSupplyInfluence(s));
    EXPECT_EQ(s.influence.raw(), 0.9f);
}

}  // namespace
