/*
 * Pins down how the parameter wrappers store and read four-byte values. Several tests plant bit
 * patterns with memcpy or memset, bypassing assignment, and then check what get() or isOn() makes
 * of them. For floats, cleaning happens on reading, so raw() still returns the stored bits
 * unchanged.
 */
#include "oruParam.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct Record {
    oruParamFloat f;
    oruParamInt i;
    oruParamBool b;
};

float fromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(oruParam, ZeroFilledRecordReadsZeroAndOff)
{
    Record r;
    std::memset(&r, 0, sizeof r);
    // Twelve bytes means four per member with no padding, which the 4-byte copies in the later
    // tests rely on.
    EXPECT_EQ(sizeof(Record), 12u);
    EXPECT_EQ(r.f.get(), 0.0f);
    EXPECT_EQ(r.i.get(), 0);
    EXPECT_FALSE(r.b.isOn());
}

TEST(oruParam, FloatReadIsCleaned)
{
    struct Case {
        uint32_t storedBits;
        uint32_t expectedBits;
    };
    const Case cases[] = {
        {0x80000000u, 0x80000000u},  // -0 stays -0
        {0x00000001u, 0x00000000u},  // smallest positive denormal -> +0
        {0x807FFFFFu, 0x00000000u},  // negative denormal -> +0
        {0x7F800000u, 0x3F000000u},  // +inf -> 0.5
        {0xFF800000u, 0x3F000000u},  // -inf -> 0.5
        {0x7FC00000u, 0x3F000000u},  // quiet NaN -> 0.5
        {0xFFA00001u, 0x3F000000u},  // negative signalling-pattern NaN -> 0.5
        {0x7F7FFFFFu, 0x7F7FFFFFu},  // largest finite unchanged
        {0x00800000u, 0x00800000u},  // smallest normal unchanged
        {0xC1200000u, 0xC1200000u},  // -10 unchanged
    };
    for (const Case& c : cases) {
        oruParamFloat p;
        std::memcpy(&p, &c.storedBits, 4);
        // Compared as bits because, as floats, -0 equals +0 and a NaN equals nothing.
        EXPECT_EQ(std::bit_cast<uint32_t>(p.get()), c.expectedBits) << std::hex << c.storedBits;
        EXPECT_EQ(std::bit_cast<uint32_t>(p.raw()), c.storedBits) << "read must not alter the stored bits";
    }
}

TEST(oruParam, NanIsStoredAndReadsHalfUntilReplaced)
{
    oruParamFloat p;
    p = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(p.raw()));
    EXPECT_EQ(p.get(), 0.5f);
    EXPECT_EQ(p.get(), 0.5f);
    p = 3.25f;
    EXPECT_EQ(p.get(), 3.25f);
    p = fromBits(0x00000010u);
    // Assignment keeps even a denormal as it is; the same value would read as +0 through get().
    EXPECT_EQ(std::bit_cast<uint32_t>(p.raw()), 0x10u);
}

TEST(oruParam, SwitchIsOnOnlyFor2006)
{
    // Even 1 and the neighbours 2005 and 2007 read as off, so a nonzero word is not enough.
    for (int32_t word : {1, -1, 2005, 2007, 0}) {
        oruParamBool b;
        std::memcpy(&b, &word, 4);
        EXPECT_FALSE(b.isOn()) << word;
    }
    oruParamBool b;
    b = true;
    EXPECT_TRUE(b.isOn());
    EXPECT_EQ(b.raw(), 2006);
    int32_t word;
    std::memcpy(&word, &b, 4);
    EXPECT_EQ(word, 2006);
    b = false;
    EXPECT_FALSE(b.isOn());
    EXPECT_EQ(b.raw(), 0);
}

TEST(oruParam, IntStoresAndCompares)
{
    oruParamInt i;
    i = -17;
    EXPECT_EQ(i.get(), -17);
    EXPECT_TRUE(i == -17);
    EXPECT_FALSE(i == 17);
}

}  // namespace
