/*
 * Checks the sample buffer in three situations, owning storage, borrowing it and handing it over
 * by a move, for each type in oruSampleTypes. Growing keeps the samples and zeroes the new tail,
 * allocating starts again from zeros, and a borrowed array stays fixed in size until release or
 * allocate gives the buffer storage of its own. The tests compare samples(), capacity() and
 * owns(), since the pointer shows whether storage was kept, replaced or passed on.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "orucSampleBuffer.h"
#include "oruPrecision.h"

template <typename T>
class orucSampleBufferTest : public ::testing::Test {
protected:
    // A null pointer also passes, as address 0 divides by 32, so the tests pair this with a
    // capacity check.
    static bool aligned(const T* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }
    static void fillRamp(orucSampleBuffer<T>& b, int count)
    {
        // Counts from 1, so no ramp value can be mistaken for the zeros that fresh storage holds.
        for (int i = 0; i < count; ++i) b[i] = T(i + 1);
    }
};
TYPED_TEST_SUITE(orucSampleBufferTest, oruSampleTypes);

TYPED_TEST(orucSampleBufferTest, NewBufferIsEmptyAndOwning)
{
    orucSampleBuffer<TypeParam> b;
    EXPECT_EQ(b.samples(), nullptr);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_TRUE(b.owns());
}

TYPED_TEST(orucSampleBufferTest, GrowOnNewBufferGivesAlignedZeros)
{
    for (int n : {1, 7, 64, 1000, 4097}) {
        orucSampleBuffer<TypeParam> b;
        b.grow(n);
        ASSERT_EQ(b.capacity(), n);
        EXPECT_TRUE(this->aligned(b.samples())) << n;
        EXPECT_TRUE(b.owns());
        for (int i = 0; i < n; ++i) ASSERT_EQ(b[i], TypeParam(0)) << i;
    }
}

TYPED_TEST(orucSampleBufferTest, GrowKeepsSamplesAndZeroesTheRest)
{
    orucSampleBuffer<TypeParam> b;
    b.grow(5);
    this->fillRamp(b, 5);
    b.grow(40);
    ASSERT_EQ(b.capacity(), 40);
    EXPECT_TRUE(this->aligned(b.samples()));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[i], TypeParam(i + 1));
    for (int i = 5; i < 40; ++i) EXPECT_EQ(b[i], TypeParam(0));

    TypeParam* before = b.samples();
    // Requests at or below the capacity of 40, zero and negatives included, must leave the storage
    // where it is; an unchanged pointer rules out a hidden reallocation.
    for (int k : {40, 39, 1, 0, -3}) {
        b.grow(k);
        EXPECT_EQ(b.samples(), before) << k;
        EXPECT_EQ(b.capacity(), 40) << k;
    }
    EXPECT_EQ(b[4], TypeParam(5));
}

TYPED_TEST(orucSampleBufferTest, AllocateReplacesContentsWithZeros)
{
    orucSampleBuffer<TypeParam> b;
    b.grow(16);
    this->fillRamp(b, 16);
    // Unlike grow(), a smaller count does shrink the buffer: 16 becomes 8.
    b.allocate(8);
    ASSERT_EQ(b.capacity(), 8);
    EXPECT_TRUE(b.owns());
    EXPECT_TRUE(this->aligned(b.samples()));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], TypeParam(0));

    b.allocate(-5);  // taken as an empty allocation, never a negative capacity
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_TRUE(b.owns());
}

TYPED_TEST(orucSampleBufferTest, BorrowedBufferNeverGrowsOrFrees)
{
    TypeParam external[10] = {};
    for (int i = 0; i < 10; ++i) external[i] = TypeParam(i);
    orucSampleBuffer<TypeParam> b;
    b.grow(4);  // owned storage is freed by borrow
    b.borrow(external, 10);
    EXPECT_FALSE(b.owns());
    EXPECT_EQ(b.samples(), external);
    EXPECT_EQ(b.capacity(), 10);
    for (int k : {11, 100, 100000}) {
        b.grow(k);
        EXPECT_EQ(b.samples(), external);
        EXPECT_EQ(b.capacity(), 10);
    }
    b.release();
    // The borrowed samples are untouched and the buffer owns nothing but may grow again.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(external[i], TypeParam(i));
    EXPECT_EQ(b.samples(), nullptr);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_TRUE(b.owns());
    b.grow(12);
    EXPECT_EQ(b.capacity(), 12);
    EXPECT_NE(b.samples(), external);
    EXPECT_TRUE(this->aligned(b.samples()));
}

TYPED_TEST(orucSampleBufferTest, BorrowThenAllocateOwnsAgain)
{
    TypeParam external[4] = {1, 2, 3, 4};
    orucSampleBuffer<TypeParam> b;
    b.borrow(external, 4);
    b.allocate(6);
    EXPECT_TRUE(b.owns());
    EXPECT_NE(b.samples(), external);
    EXPECT_EQ(external[0], TypeParam(1));
}

TYPED_TEST(orucSampleBufferTest, MoveHandsOverOwnership)
{
    orucSampleBuffer<TypeParam> a;
    a.grow(9);
    a[3] = TypeParam(7);
    // Seeing the same address in b and later in c shows that the storage itself moved and was not
    // copied.
    TypeParam* p = a.samples();
    orucSampleBuffer<TypeParam> b(std::move(a));
    EXPECT_EQ(b.samples(), p);
    EXPECT_EQ(b.capacity(), 9);
    EXPECT_EQ(a.samples(), nullptr);
    EXPECT_EQ(a.capacity(), 0);
    orucSampleBuffer<TypeParam> c;
    // Gives the target storage of its own first, so the assignment has something to replace.
    c.grow(2);
    c = std::move(b);
    EXPECT_EQ(c.samples(), p);
    EXPECT_EQ(c[3], TypeParam(7));
}
