// The audio road's block passes (orucRoadPasses.h) against plain serial forms of the same
// arithmetic: random blocks of every length 1 … 513, with NaN, infinities, the largest finite
// values, subnormals and signed zeros among them, in both precisions. Every sample must come
// out bit for bit as the serial form makes it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "oruPrecision.h"
#include "orucRoadPasses.h"

namespace {

constexpr int kLongest = 513;

template <typename T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <typename T>
::testing::AssertionResult sameBlock(const std::vector<T>& got, const std::vector<T>& want, int count)
{
    for (int i = 0; i < count; ++i)
        if (!sameBits(got[size_t(i)], want[size_t(i)]))
            return ::testing::AssertionFailure() << "sample " << i << " of " << count << ": " << got[size_t(i)]
                                                 << " instead of " << want[size_t(i)];
    return ::testing::AssertionSuccess();
}

// Audio-like values, and now and then one of the values a pass must treat apart.
template <typename T>
std::vector<T> randomBlock(std::mt19937& random, int count, bool withSpecials)
{
    std::uniform_real_distribution<double> value(-1.5, 1.5);
    std::uniform_int_distribution<int> pick(0, 40);
    const T specials[] = {std::numeric_limits<T>::quiet_NaN(),  -std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::infinity(),   -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::max(),        -std::numeric_limits<T>::max(),
                          std::numeric_limits<T>::denorm_min(), T(-0.0),
                          T(0.0),                               std::numeric_limits<T>::min()};
    std::vector<T> block(size_t(count) + 8);
    for (T& v : block) {
        const int p = pick(random);
        v = withSpecials && p < 10 ? specials[p] : T(value(random));
    }
    return block;
}

template <typename T>
class orucRoadPassesTest : public ::testing::Test {};
TYPED_TEST_SUITE(orucRoadPassesTest, oruSampleTypes);

TYPED_TEST(orucRoadPassesTest, ScrubReplacesWhatTheSerialFormReplaces)
{
    using T = TypeParam;
    std::mt19937 random(11);
    for (int count = 1; count <= kLongest; ++count) {
        std::vector<T> got = randomBlock<T>(random, count, count % 3 != 0);
        std::vector<T> want = got;
        const int replaced = orucRoadPass::scrubNonFinite(got.data(), count);
        int expected = 0;
        for (int i = 0; i < count; ++i)
            if (!(std::fabs(want[size_t(i)]) <= std::numeric_limits<T>::max())) {
                want[size_t(i)] = T(0);
                ++expected;
            }
        ASSERT_EQ(replaced, expected) << count;
        ASSERT_TRUE(sameBlock(got, want, count + 8));  // nothing past the block is touched
    }
}

// The scan finds a NaN or an infinity wherever it lies, in random blocks and alone at every
// place of a block otherwise finite (the largest finite values among them).
TYPED_TEST(orucRoadPassesTest, NonFiniteScanFindsWhatTheSerialFormFinds)
{
    using T = TypeParam;
    std::mt19937 random(14);
    for (int count = 1; count <= kLongest; ++count) {
        const std::vector<T> block = randomBlock<T>(random, count, count % 2 == 0);
        bool expected = false;
        for (int i = 0; i < count; ++i) expected = expected || !std::isfinite(block[size_t(i)]);
        ASSERT_EQ(orucRoadPass::anyNonFinite(block.data(), count), expected) << count;
    }
    for (const int count : {1, 7, 8, 9, 31, 32, 33, 64, 513}) {
        std::vector<T> block(size_t(count), std::numeric_limits<T>::max());
        ASSERT_FALSE(orucRoadPass::anyNonFinite(block.data(), count)) << count;
        for (const T special : {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                                -std::numeric_limits<T>::infinity()})
            for (int at = 0; at < count; ++at) {
                block[size_t(at)] = special;
                ASSERT_TRUE(orucRoadPass::anyNonFinite(block.data(), count)) << count << " at " << at;
                block[size_t(at)] = -std::numeric_limits<T>::max();
            }
    }
}

TYPED_TEST(orucRoadPassesTest, LargestMagnitudeIsTheSerialMaximum)
{
    using T = TypeParam;
    std::mt19937 random(12);
    for (int count = 1; count <= kLongest; ++count) {
        const std::vector<T> block = randomBlock<T>(random, count, count % 2 == 0);
        for (T start : {T(0), T(0.75), std::numeric_limits<T>::infinity()}) {
            T want = start;
            for (int i = 0; i < count; ++i) want = std::max(want, std::fabs(block[size_t(i)]));
            const T got = orucRoadPass::largestMagnitudeOf(block.data(), count, start);
            ASSERT_TRUE(sameBits(got, want)) << count << " from " << start << ": " << got << " instead of " << want;
        }
    }
}

TYPED_TEST(orucRoadPassesTest, SumsAreTheSerialSums)
{
    using T = TypeParam;
    std::mt19937 random(13);
    for (int count = 1; count <= kLongest; ++count) {
        const std::vector<T> noise = randomBlock<T>(random, count, false);
        std::vector<T> got = randomBlock<T>(random, count, false);
        std::vector<T> want = got;
        orucRoadPass::addSamples(got.data(), noise.data(), count);
        for (int i = 0; i < count; ++i) want[size_t(i)] += noise[size_t(i)];
        ASSERT_TRUE(sameBlock(got, want, count + 8)) << count;
    }
}

// The up-sampler's interpolation as the road first ran it: every sample moved to its place
// 4k + 3, then the three before it on the line from the previous sample.
template <typename T>
void referenceInterpolate4(T* s, int count, double last)
{
    for (int k = count - 1; k >= 0; --k) s[4 * k + 3] = s[k];
    double a = last;
    for (int k = 0; k < count; ++k) {
        const double b = double(s[4 * k + 3]);
        const double m = (a + b) / 2.0;
        s[4 * k] = T((a + m) / 2.0);
        s[4 * k + 1] = T(m);
        s[4 * k + 2] = T((b + m) / 2.0);
        a = b;
    }
}

TYPED_TEST(orucRoadPassesTest, InterpolationAndMeansAreTheSerialForms)
{
    using T = TypeParam;
    std::mt19937 random(14);
    for (int count = 1; count <= kLongest; ++count) {
        // Two channels with blocks of their own, each carrying its last sample on.
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<T> in = randomBlock<T>(random, count, false);
            const double last = double(randomBlock<T>(random, 1, false)[0]);
            std::vector<T> got(size_t(4 * count) + 8, T(0.125)), want = got;
            std::copy(in.begin(), in.begin() + count, got.begin());
            std::copy(in.begin(), in.begin() + count, want.begin());
            orucRoadPass::interpolate4(got.data(), count, last);
            referenceInterpolate4(want.data(), count, last);
            ASSERT_TRUE(sameBlock(got, want, 4 * count + 8)) << count << " channel " << channel;

            for (int j = 0; j < count; ++j) {
                const T* s = want.data() + 4 * j;
                want[size_t(j)] = (s[0] + s[1] + s[2] + s[3]) * T(0.25);
            }
            orucRoadPass::mean4(got.data(), count);
            ASSERT_TRUE(sameBlock(got, want, 4 * count + 8)) << count << " channel " << channel;
        }
    }
}

}  // namespace
