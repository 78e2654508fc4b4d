/*
 * Checks a sample queue from the outside: each typed test runs once per type in oruSampleTypes, on
 * a fresh fifo of its own, so the tests share no state and need no order. Samples enter through
 * write or fillWithZeros and leave through read, while count, capacity and samples() show the
 * state between calls. The queued samples are expected to start at samples()[0] after each read,
 * so indexes there count from the oldest one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "oruFifo.h"
#include "oruPrecision.h"

namespace {

template <typename T>
class oruFifoTest : public ::testing::Test {};
TYPED_TEST_SUITE(oruFifoTest, oruSampleTypes);

TYPED_TEST(oruFifoTest, NewFifoIsEmptyAndReadOfMoreThanQueuedChangesNothing)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    EXPECT_EQ(fifo.count(), 0);
    EXPECT_EQ(fifo.capacity(), 0);
    const T src[3] = {1, 2, 3};
    fifo.write(src, 3);
    T dst[4] = {9, 9, 9, 9};
    // All or nothing: asking for 4 with 3 queued must leave both the queue and dst untouched,
    // which the nines reveal.
    EXPECT_FALSE(fifo.read(dst, 4));
    EXPECT_EQ(fifo.count(), 3);
    for (T v : dst) EXPECT_EQ(v, T(9));
}

TYPED_TEST(oruFifoTest, ReadTakesOldestAndMovesTheRestToTheFront)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    const T src[5] = {1, 2, 3, 4, 5};
    fifo.write(src, 5);
    T dst[2] = {};
    ASSERT_TRUE(fifo.read(dst, 2));
    EXPECT_EQ(dst[0], T(1));
    EXPECT_EQ(dst[1], T(2));
    ASSERT_EQ(fifo.count(), 3);
    EXPECT_EQ(fifo.samples()[0], T(3));
    EXPECT_EQ(fifo.samples()[2], T(5));
    ASSERT_TRUE(fifo.read(nullptr, 1));  // drop one
    EXPECT_EQ(fifo.samples()[0], T(4));
    T rest[2] = {};
    ASSERT_TRUE(fifo.read(rest, 2));     // exactly count: empty afterwards
    EXPECT_EQ(fifo.count(), 0);
    EXPECT_EQ(rest[1], T(5));
}

TYPED_TEST(oruFifoTest, OverflowingWriteGrowsByTheSlackAndKeepsSamples)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    fifo.fillWithZeros(4);
    EXPECT_EQ(fifo.capacity(), 4);
    std::vector<T> src(10);
    for (int i = 0; i < 10; ++i) src[i] = T(i + 1);
    fifo.write(src.data(), 10);
    // Old count 4 plus 10 new plus 1024 spare gives 1038, so the next 100 samples reach only 114
    // and fit.
    EXPECT_EQ(fifo.capacity(), 4 + 10 + 1024);
    ASSERT_EQ(fifo.count(), 14);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fifo.samples()[i], T(0));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fifo.samples()[4 + i], T(i + 1));
    // Room left: no further growth.
    fifo.write(nullptr, 100);
    EXPECT_EQ(fifo.capacity(), 4 + 10 + 1024);
    EXPECT_EQ(fifo.count(), 114);
    for (int i = 14; i < 114; ++i) EXPECT_EQ(fifo.samples()[i], T(0)) << "absent source writes zeros";
}

TYPED_TEST(oruFifoTest, FillWithZerosThenReadYieldsZerosAndEmptyFifo)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    const T src[3] = {7, 7, 7};
    fifo.write(src, 3);
    // Filling replaces the queue instead of appending: 3 queued, then 6 zeros, counts 6 and not 9.
    fifo.fillWithZeros(6);
    EXPECT_EQ(fifo.count(), 6);
    T dst[6] = {1, 1, 1, 1, 1, 1};
    ASSERT_TRUE(fifo.read(dst, 6));
    for (T v : dst) EXPECT_EQ(v, T(0));
    EXPECT_EQ(fifo.count(), 0);
    fifo.fillWithZeros(0);
    EXPECT_EQ(fifo.count(), 0);
}

TYPED_TEST(oruFifoTest, ZeroStorageKeepsCountAndSilencesSamples)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    const T src[4] = {1, 2, 3, 4};
    fifo.write(src, 4);
    fifo.zeroStorage();
    EXPECT_EQ(fifo.count(), 4);
    T dst[4] = {5, 5, 5, 5};
    ASSERT_TRUE(fifo.read(dst, 4));
    for (T v : dst) EXPECT_EQ(v, T(0));
}

TYPED_TEST(oruFifoTest, StorageIsAligned)
{
    using T = TypeParam;
    oruFifo<T> fifo;
    fifo.fillWithZeros(33);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fifo.samples()) % 32, 0u);
    // Outgrows the storage, so alignment is checked again on a newly fetched pointer.
    fifo.write(nullptr, 5000);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fifo.samples()) % 32, 0u);
}

} // namespace
