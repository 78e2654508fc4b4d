#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <complex>
#include <random>
#include <vector>

#include "orucHalfbandFilter.h"
#include "oruPrecision.h"

namespace {

// Absolute bounds of the first step-response samples against their reference, the filter's
// own (the kit's tolerances are relative).
template <typename T>
struct StepTolerance;
template <>
struct StepTolerance<float> {
    static constexpr double tolerance = 1e-6;
};
template <>
struct StepTolerance<double> {
    static constexpr double tolerance = 1e-15;
};

// Worst magnitude in dB over [fStart, 0.5] (normalised to the sample rate), measured from
// the filter's impulse response on channel 0.
template <typename Filter, typename T>
double stopBandDb(Filter& f, double fStart)
{
    const int n = 8192;
    std::vector<double> h(n);
    for (int i = 0; i < n; ++i) h[i] = static_cast<double>(f.processSample(i == 0 ? T(1) : T(0), 0));
    double worst = 0.0;
    const int points = 400;
    for (int k = 0; k <= points; ++k) {
        const double freq = fStart + (0.5 - fStart) * k / points;
        std::complex<double> acc = 0.0;
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * freq);
        std::complex<double> w = 1.0;
        for (int i = 0; i < n; ++i) {
            acc += h[i] * w;
            w *= step;
        }
        worst = std::max(worst, std::abs(acc));
    }
    return 20.0 * std::log10(worst + 1e-300);
}

}  // namespace

template <typename T>
class orucHalfbandFilterTest : public ::testing::Test {
protected:
    using Filter = orucHalfbandFilter<T, oruPrecisionOf<T>::n>;
    static void expectBranches(const Filter& f, std::vector<double> a, std::vector<double> b)
    {
        ASSERT_EQ(f.branchA().sectionCount(), static_cast<int>(a.size()));
        ASSERT_EQ(f.branchB().sectionCount(), static_cast<int>(b.size()));
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(f.branchA().coefficient(i), static_cast<T>(a[i])) << i;
        for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(f.branchB().coefficient(i), static_cast<T>(b[i])) << i;
    }
    // The table's design of `order`, or for order 0 branches of unequal length (two sections
    // against one), which the block paths run one after the other.
    static void designForOrder(Filter& f, int order)
    {
        if (order == 0) {
            const double a[2] = {0.12, 0.66}, b[1] = {0.42};
            f.designFromCoefficients(a, 2, b, 1);
        } else {
            f.design(order, 0);
        }
    }
};
TYPED_TEST_SUITE(orucHalfbandFilterTest, oruSampleTypes);

TYPED_TEST(orucHalfbandFilterTest, ModuleCoreDesignHasTableCoefficients)
{
    typename TestFixture::Filter f;
    f.design(4, 0);
    this->expectBranches(f, {0.07986642623635751, 0.5453536510711322}, {0.28382934487410993, 0.8344118914807379});
}

TYPED_TEST(orucHalfbandFilterTest, UnknownOrdersGiveOneSectionAndUnknownFamiliesFamily0)
{
    for (int family : {0, 1}) {
        for (int order : {0, 1, 3, 5, 7, 14, -4, 100}) {
            typename TestFixture::Filter f;
            f.design(order, family);
            SCOPED_TRACE(order);
            this->expectBranches(f, {0.23647102099689224}, {0.7145421497126001});
        }
    }
    typename TestFixture::Filter f2, f0;
    f2.design(6, 2);
    f0.design(6, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f2.branchB().coefficient(i), f0.branchB().coefficient(i));
}

TYPED_TEST(orucHalfbandFilterTest, StepResponseStartsAtReferenceAndSettlesAtUnity)
{
    typename TestFixture::Filter f;
    f.design(4, 0);
    const double tol = StepTolerance<TypeParam>::tolerance;
    EXPECT_NEAR(f.processSample(TypeParam(1), 0), 0.021777723573000417, tol);
    EXPECT_NEAR(f.processSample(TypeParam(1), 0), 0.1401930138300728, tol);
    TypeParam y = 0;
    for (int i = 0; i < 400; ++i) y = f.processSample(TypeParam(1), 0);
    EXPECT_NEAR(y, 1.0, 1e-5);
}

TYPED_TEST(orucHalfbandFilterTest, NyquistSettlesAtZero)
{
    for (int order : {2, 4, 6, 8, 10, 12}) {
        typename TestFixture::Filter f;
        f.design(order, 0);
        TypeParam y = 1;
        for (int i = 0; i < 2000; ++i) y = f.processSample((i & 1) ? TypeParam(-1) : TypeParam(1), 0);
        EXPECT_NEAR(y, 0.0, 1e-4) << order;
    }
}

TYPED_TEST(orucHalfbandFilterTest, ChannelZeroIgnoresChannelOne)
{
    typename TestFixture::Filter a, b;
    a.design(8, 1);
    b.design(8, 1);
    for (int i = 0; i < 64; ++i) {
        const TypeParam x = TypeParam(std::sin(0.3 * i));
        const TypeParam yA = a.processSample(x, 0);
        b.processSample(TypeParam(0.7) * x - TypeParam(0.2), 1);  // traffic on the other channel
        const TypeParam yB = b.processSample(x, 0);
        ASSERT_EQ(yA, yB) << i;
    }
}

TYPED_TEST(orucHalfbandFilterTest, ChannelOneIgnoresChannelZero)
{
    typename TestFixture::Filter busy, quiet;
    busy.design(6, 0);
    quiet.design(6, 0);
    for (int i = 0; i < 64; ++i) {
        const TypeParam x = TypeParam(std::cos(0.7 * i));
        busy.processSample(TypeParam(1) - x, 0);  // traffic on channel 0 only in one filter
        ASSERT_EQ(busy.processSample(x, 1), quiet.processSample(x, 1)) << i;
    }
}

TYPED_TEST(orucHalfbandFilterTest, TinyValuesAreFlushed)
{
    typename TestFixture::Filter f;
    f.design(12, 0);
    f.processSample(TypeParam(1), 0);
    TypeParam y = 1;
    for (int i = 0; i < 200000; ++i) y = f.processSample(TypeParam(0), 0);
    EXPECT_EQ(y, TypeParam(0));
}

struct StopBandCase {
    int family, order;
    double fStart;      // start of the stop band, fraction of the sample rate
    double maxDb;       // worst magnitude allowed there (double precision)
    double maxDbFloat;  // the same with the coefficients and arithmetic in float
};

// Reference attenuations from an independent evaluation of H(e^jw) on the design table.
const StopBandCase kStopBands[] = {
    {0, 2, 0.30, -36.0, -36.0},  {0, 4, 0.30, -68.5, -68.5},   {0, 6, 0.28, -79.5, -79.5},
    {0, 8, 0.28, -106.0, -105.0}, {0, 10, 0.30, -102.5, -100.0}, {0, 12, 0.28, -159.0, -125.0},
    {1, 4, 0.28, -53.0, -53.0},   {1, 6, 0.27, -51.0, -51.0},   {1, 8, 0.27, -68.5, -68.5},
    {1, 10, 0.27, -86.0, -86.0},  {1, 12, 0.27, -103.5, -100.0},
};

TYPED_TEST(orucHalfbandFilterTest, MeasuredStopBandPerOrder)
{
    for (const StopBandCase& c : kStopBands) {
        typename TestFixture::Filter f;
        f.design(c.order, c.family);
        const double db = stopBandDb<typename TestFixture::Filter, TypeParam>(f, c.fStart);
        const double limit = sizeof(TypeParam) == sizeof(double) ? c.maxDb : c.maxDbFloat;
        EXPECT_LT(db, limit) << "family " << c.family << " order " << c.order;
    }
}

TYPED_TEST(orucHalfbandFilterTest, Order12Family0UsesTheRisingCoefficient)
{
    const double a[6] = {0.01677466677723562, 0.13902148819717805, 0.3325011117394731,
                         0.53766105314488, 0.7214184024215805, 0.8821858402078155};
    double b[6] = {0.06501319274445962, 0.23094129990840923, 0.4364942348420355,
                   0.06329609551399348, 0.8037808679411123, 0.9599687404800694};
    // The value as printed has almost no stop band.
    typename TestFixture::Filter literal;
    literal.designFromCoefficients(a, 6, b, 6);
    const double literalDb = stopBandDb<typename TestFixture::Filter, TypeParam>(literal, 0.28);
    EXPECT_GT(literalDb, -6.0);
    EXPECT_LT(literalDb, -3.0);

    // The rising series reaches far below -150 dB, and that is what the design call builds.
    b[3] = 0.6329609551399348;
    typename TestFixture::Filter table;
    table.design(12, 0);
    this->expectBranches(table, std::vector<double>(a, a + 6), std::vector<double>(b, b + 6));
    for (int i = 1; i < 6; ++i) EXPECT_GT(table.branchB().coefficient(i), table.branchB().coefficient(i - 1));
}

// The block paths run the branches over stretches with the history in registers (processBlock)
// or the branches' sections in the lanes of one vector (processBlockLanes, on the AVX2 build
// where the processor has it, and on the build for every x86-64); each must give the
// per-sample path's output bit for bit, for every block length (odd ones and lengths past the
// internal stretch included), on both channels, with tiny values flushed alike, and leave the
// same state behind (checked by the blocks that follow). Every design order, and branches of
// unequal length (order 0 here: two sections against one), which the block paths run one
// after the other instead of side by side.
TYPED_TEST(orucHalfbandFilterTest, BlockPathEqualsSamplePathForEveryLength)
{
    using T = TypeParam;
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    using Filter = typename TestFixture::Filter;
    using Path = void (Filter::*)(T*, int, int);
    const std::pair<const char*, Path> paths[] = {{"processBlock", &Filter::processBlock},
                                                  {"processBlockLanes", &Filter::processBlockLanes},
                                                  {"processBlockLanesGeneric", &Filter::processBlockLanesGeneric}};
    for (const auto& [name, path] : paths) {
        for (const int order : {2, 4, 6, 8, 10, 12, 0}) {
            Filter bySample, byBlock;
            for (auto* filter : {&bySample, &byBlock}) TestFixture::designForOrder(*filter, order);
            std::vector<T> expected, actual;
            for (int length = 1; length <= 513; ++length) {
                const int c = length % 2;
                expected.resize(size_t(length));
                for (int i = 0; i < length; ++i) {
                    // Now and then a stretch of denormal-sized input, so the flushes are exercised.
                    const double scale = length % 7 == 0 ? 1e-39 : 1.0;
                    expected[size_t(i)] = T(next() * scale);
                }
                actual = expected;
                for (T& v : expected) v = bySample.processSample(v, c);
                (byBlock.*path)(actual.data(), length, c);
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(std::memcmp(&actual[size_t(i)], &expected[size_t(i)], sizeof(T)), 0)
                        << name << " order " << order << " length " << length << " at " << i << ": "
                        << actual[size_t(i)] << " against " << expected[size_t(i)];
            }
        }
    }
}

// The pair entries run both channels' blocks in one pass: each channel must get the per-sample
// path's output bit for bit and keep its own state, for every block length, every design order
// and branches of unequal length, on either build.
TYPED_TEST(orucHalfbandFilterTest, PairPathEqualsSamplePathOnBothChannels)
{
    using T = TypeParam;
    std::mt19937 rng(777);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    using Filter = typename TestFixture::Filter;
    using Path = void (Filter::*)(T* const*, int);
    const std::pair<const char*, Path> paths[] = {{"processBlockLanesPair", &Filter::processBlockLanesPair},
                                                  {"processBlockLanesPairGeneric", &Filter::processBlockLanesPairGeneric}};
    for (const auto& [name, path] : paths) {
        for (const int order : {2, 4, 6, 8, 10, 12, 0}) {
            Filter bySample, byPair;
            for (auto* filter : {&bySample, &byPair}) TestFixture::designForOrder(*filter, order);
            std::vector<T> expected[2], actual[2];
            for (int length = 1; length <= 513; ++length) {
                for (int c = 0; c < 2; ++c) {
                    expected[c].resize(size_t(length));
                    // Now and then a stretch of denormal-sized input on one channel.
                    const double scale = length % 7 == c ? 1e-39 : 1.0;
                    for (T& v : expected[c]) v = T(dist(rng) * scale);
                    actual[c] = expected[c];
                    for (T& v : expected[c]) v = bySample.processSample(v, c);
                }
                T* const both[2] = {actual[0].data(), actual[1].data()};
                (byPair.*path)(both, length);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_EQ(std::memcmp(&actual[c][size_t(i)], &expected[c][size_t(i)], sizeof(T)), 0)
                            << name << " order " << order << " length " << length << " channel " << c << " at "
                            << i << ": " << actual[c][size_t(i)] << " against " << expected[c][size_t(i)];
            }
        }
    }
}
