// Half-rate stage: pairing and carries, independence of the block split, settling, and the
// magnitude response of decimate followed by interpolate against the response computed from
// the filters' transfer functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "oruPrecision.h"
#include "oruQuickDoubleHalf.h"

namespace {

template <typename T>
class oruQuickDoubleHalfTest : public ::testing::Test {
protected:
    static constexpr int p = oruPrecisionOf<T>::n;
    using Stage = oruQuickDoubleHalf<T, p>;

    // Decimates and at once interpolates each block, as the channel engine does with nothing
    // in between.
    static std::vector<T> run(Stage& stage, std::vector<T> x, const std::vector<int>& blocks, int channel = 0)
    {
        int pos = 0;
        for (int n : blocks) {
            const int h = stage.decimate(x.data() + pos, n, channel);
            stage.interpolate(x.data() + pos, h, n, channel);
            pos += n;
        }
        return x;
    }

    static std::vector<int> evenBlocks(int total)
    {
        return std::vector<int>(total / 2, 2);
    }
};
TYPED_TEST_SUITE(oruQuickDoubleHalfTest, oruSampleTypes);

TYPED_TEST(oruQuickDoubleHalfTest, FirstBlockPairsAHeldZeroAndOddBlocksCarry)
{
    using T = TypeParam;
    typename TestFixture::Stage stage;
    orucHalfbandFilter<T> reference;  // an independent filter of the same design
    reference.design(4, 0);
    auto pair = [&](T a, T b) {
        const T ha = reference.processSample(a, 0);
        const T hb = reference.processSample(b, 0);
        return T(0.5) * (ha + hb);
    };
    T block[4] = {T(0.5), T(-0.25), T(1), T(0.75)};
    EXPECT_EQ(stage.decimate(block, 4, 0), 2);  // held zero with x0, then x1 with x2; x3 held
    EXPECT_EQ(block[0], pair(T(0), T(0.5)));
    EXPECT_EQ(block[1], pair(T(-0.25), T(1)));
    T one[1] = {T(-1)};
    EXPECT_EQ(stage.decimate(one, 1, 0), 1);  // the held x3 meets its partner
    EXPECT_EQ(one[0], pair(T(0.75), T(-1)));
    T next[1] = {T(0.125)};
    EXPECT_EQ(stage.decimate(next, 1, 0), 0);  // now held itself
    EXPECT_EQ(stage.decimate(next, 0, 0), 0);  // an empty block changes nothing
    T last[1] = {T(0.25)};
    EXPECT_EQ(stage.decimate(last, 1, 0), 1);
    EXPECT_EQ(last[0], pair(T(0.125), T(0.25)));
    // Channel 1 has its own carry: it still starts with the held zero.
    T other[2] = {T(0.5), T(0)};
    EXPECT_EQ(stage.decimate(other, 2, 1), 1);
}

TYPED_TEST(oruQuickDoubleHalfTest, OutputDoesNotDependOnTheBlockSplit)
{
    using T = TypeParam;
    const int total = 4000;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> x(total);
    for (T& v : x) v = static_cast<T>(dist(rng));

    typename TestFixture::Stage pairs;
    const std::vector<T> ref = TestFixture::run(pairs, x, TestFixture::evenBlocks(total));

    const int lengths[] = {1, 2, 3, 63, 64, 65, 0, 1, 1, 7};
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<int> blocks;
    for (int sum = 0; sum < total;) {
        const int n = std::min(lengths[pick(rng)], total - sum);
        blocks.push_back(n);
        sum += n;
    }
    typename TestFixture::Stage split;
    const std::vector<T> got = TestFixture::run(split, x, blocks);
    for (int t = 0; t < total; ++t) ASSERT_EQ(got[t], ref[t]) << t;
}

// The pair entries give each channel what decimate and interpolate on channel 0 and then on
// channel 1 give, bit for bit, for blocks of every length: with both channels at the same
// place in their pairs (one pass for both) and, after a block one channel ran alone, a sample
// apart (one channel after the other), until another lone block brings them back in step.
TYPED_TEST(oruQuickDoubleHalfTest, PairEntriesEqualTheChannelsOneAfterTheOther)
{
    using T = TypeParam;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    typename TestFixture::Stage byChannel, byPair;
    std::vector<T> expected[2], actual[2];
    for (int length = 1; length <= 513; ++length) {
        if (length == 100 || length == 300) {
            // Channel 1 alone: one sample, so its held input differs from channel 0's.
            T lone[2] = {T(dist(rng)), T(0)};
            lone[1] = lone[0];
            for (auto [stage, x] : {std::pair{&byChannel, &lone[0]}, std::pair{&byPair, &lone[1]}}) {
                const int h = stage->decimate(x, 1, 1);
                stage->interpolate(x, h, 1, 1);
            }
            ASSERT_EQ(lone[0], lone[1]);
        }
        for (int c = 0; c < 2; ++c) {
            expected[c].resize(size_t(length));
            for (T& v : expected[c]) v = T(dist(rng));
            actual[c] = expected[c];
        }
        int h[2];
        for (int c = 0; c < 2; ++c) {
            h[c] = byChannel.decimate(expected[c].data(), length, c);
            byChannel.interpolate(expected[c].data(), h[c], length, c);
        }
        T* const both[2] = {actual[0].data(), actual[1].data()};
        int pairH[2] = {-1, -1};
        byPair.decimatePair(both, length, pairH);
        EXPECT_EQ(pairH[0], h[0]) << length;
        EXPECT_EQ(pairH[1], h[1]) << length;
        byPair.interpolatePair(both, pairH, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(actual[c][size_t(i)], expected[c][size_t(i)])
                    << "length " << length << " channel " << c << " at " << i;
    }
    // A half count that does not belong to the block silences that channel alone, as interpolate does.
    std::vector<T> x[2] = {std::vector<T>(8, T(0.5)), std::vector<T>(8, T(0.5))};
    T* const both[2] = {x[0].data(), x[1].data()};
    const int wrong[2] = {4, 1};
    byPair.interpolatePair(both, wrong, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(x[1][size_t(i)], T(0)) << i;
    EXPECT_NE(x[0][7], T(0));
}

TYPED_TEST(oruQuickDoubleHalfTest, ConstantSettlesToItselfAndSilenceDecaysToExactZero)
{
    using T = TypeParam;
    typename TestFixture::Stage stage;
    std::vector<T> x(600, T(1));
    x.resize(600 + 40000, T(0));
    const std::vector<T> y = TestFixture::run(stage, x, std::vector<int>(x.size() / 64, 64));
    EXPECT_NEAR(double(y[599]), 1.0, 1e-4);
    EXPECT_EQ(y[y.size() - 1], T(0));
    EXPECT_EQ(stage.heldOutput[0], T(0));
}

TYPED_TEST(oruQuickDoubleHalfTest, MagnitudeResponseMatchesTheFilterChain)
{
    using T = TypeParam;
    using C = std::complex<double>;
    typename TestFixture::Stage probe;
    const auto& branchA = probe.decimationFilter.branchA();
    const auto& branchB = probe.decimationFilter.branchB();
    // Half-band: 1/2 (A(z²) + z⁻¹ B(z²)), sections (a + z⁻²) / (1 + a z⁻²).
    auto halfband = [&](double w) {
        const C z2 = std::polar(1.0, -2 * w);
        C a = 1, b = 1;
        for (int i = 0; i < branchA.sectionCount(); ++i) a *= (double(branchA.coefficient(i)) + z2) / (1.0 + double(branchA.coefficient(i)) * z2);
        for (int i = 0; i < branchB.sectionCount(); ++i) b *= (double(branchB.coefficient(i)) + z2) / (1.0 + double(branchB.coefficient(i)) * z2);
        return 0.5 * (a + std::polar(1.0, -w) * b);
    };
    // The half-rate low-pass as designed for 22050 Hz at 44100 Hz, Q 0.7.
    auto lowPass = [](double w) {
        const C z1 = std::polar(1.0, -w), z2 = z1 * z1;
        return (0.956069 + 1.912137 * z1 + 0.956069 * z2) / (1.0 + 1.910243 * z1 + 0.914031 * z2);
    };

    const int window = 6144;
    for (int bin : {61, 307, 614, 922, 1229, 1536}) {  // 0.01 … 0.25 of the full rate
        SCOPED_TRACE(bin);
        const double w = 2 * M_PI * bin / window;
        const int total = 2048 + window;
        std::vector<T> x(total);
        for (int t = 0; t < total; ++t) x[t] = static_cast<T>(std::sin(w * t));
        typename TestFixture::Stage stage;
        const std::vector<T> y = TestFixture::run(stage, x, std::vector<int>(total / 64, 64));
        double s = 0, c = 0;
        for (int t = 2048; t < total; ++t) {
            s += double(y[t]) * std::sin(w * t);
            c += double(y[t]) * std::cos(w * t);
        }
        const double measured = 2 * std::hypot(s, c) / window;
        const double predicted = std::norm(halfband(w)) * std::pow(std::cos(w / 2), 2) * std::abs(lowPass(2 * w));
        if (bin == 1536) {
            EXPECT_LT(measured, 1e-3) << "double zero of the low-pass at a quarter of the rate";
        } else {
            EXPECT_NEAR(20 * std::log10(measured), 20 * std::log10(predicted), 0.05);
        }
    }
}

} // namespace
