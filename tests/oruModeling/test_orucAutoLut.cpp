#include "orucAutoLut.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "oruPrecision.h"
#include "orucTube3Pair.h"

namespace {

template <typename T, int n>
struct Curve : orucLutTransferFunction<T, n> {
    std::function<double(double)> f;
    int calls = 0;
    explicit Curve(std::function<double(double)> fn) : f(std::move(fn)) {}
    T transferFunction(T x) override
    {
        ++calls;
        return T(f(double(x)));
    }
};

template <typename T>
class AutoLutTest : public ::testing::Test {
protected:
    static constexpr int n = oruPrecisionOf<T>::n;
    using Lut = orucAutoLut<128, 1, T, n>;
    using Lut2 = orucAutoLut<4096, 2, T, n>;
    using Fn = Curve<T, n>;
};
TYPED_TEST_SUITE(AutoLutTest, oruSampleTypes);

TYPED_TEST(AutoLutTest, BuildLookupAndExtrapolation)
{
    using T = TypeParam;
    typename TestFixture::Lut lut;
    EXPECT_EQ(lut.rowData(0), nullptr);
    typename TestFixture::Fn line([](double x) { return 3 * x - 2; });
    const T upper = lut.build(T(-1), T(1), line, false, 0);  // step 1/64
    EXPECT_EQ(line.calls, 128);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lut.rowData(0)) % 32, 0u);
    EXPECT_NEAR(double(upper), 3.0 / 64, 1e-6);
    EXPECT_NEAR(double(lut.m_lowerSlope), 3.0 / 64, 1e-6);
    EXPECT_EQ(lut.lookup(T(-1), 0), lut.rowData(0)[0]);
    EXPECT_EQ(lut.lookup(T(-1) + T(127) * lut.m_step, 0), lut.rowData(0)[127]);
    const double points[] = {-1, -0.37, 0, 0.5, 0.99, 1, 1.5, 40, -3, -1000};
    for (double x : points)
        EXPECT_NEAR(double(lut.lookup(T(x), 0)), 3 * x - 2, 1e-4 * (1 + std::abs(x))) << x;
    EXPECT_TRUE(std::isnan(lut.lookup(std::numeric_limits<T>::quiet_NaN(), 0)));
    EXPECT_TRUE(std::isfinite(lut.lookup(T(1e30), 0)));
    EXPECT_GT(lut.lookup(T(1e30), 0), T(0));
    EXPECT_LT(lut.lookup(T(-1e30), 0), T(0));
}

TYPED_TEST(AutoLutTest, SaturationContinuesLinearly)
{
    using T = TypeParam;
    typename TestFixture::Lut lut;
    // Exceeds the saturation value first at entry 10 (x = 10 with step 1).
    typename TestFixture::Fn steep([](double x) { return x < 9.5 ? x * x : 1e6; });
    lut.build(T(0), T(128), steep, false, 0);
    EXPECT_EQ(steep.calls, 11);
    const T* e = lut.rowData(0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(e[i], T(i * i));
    for (int i = 10; i < 128; ++i)
        EXPECT_EQ(e[i], T(81 + 17 * (i - 9))) << i;

    typename TestFixture::Fn atOne([](double x) { return x < 0.5 ? 7.0 : 1e9; });
    lut.build(T(0), T(128), atOne, false, 0);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(lut.rowData(0)[i], T(7));

    typename TestFixture::Fn atStart([](double) { return 200000.0; });
    lut.build(T(0), T(128), atStart, false, 0);
    EXPECT_EQ(atStart.calls, 1);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(lut.rowData(0)[i], T(0));
}

// A build spread over calls of any size gives the row, range and slopes a build in one call
// gives, a curve that saturates half-way included; it needs storage made before (a table that
// has none is refused, nothing allocated) and leaves the rest of the table alone until it starts.
TYPED_TEST(AutoLutTest, SpreadBuildMatchesOneBuild)
{
    using T = TypeParam;
    typename TestFixture::Lut fresh;
    typename TestFixture::Fn unused([](double x) { return x; });
    typename TestFixture::Lut::BuildProgress progress;
    EXPECT_FALSE(fresh.beginBuild(T(0), T(1), 0, progress));
    EXPECT_EQ(fresh.rowData(0), nullptr);
    const std::function<double(double)> curves[] = {[](double x) { return std::sin(3 * x) + x * x; },
                                                     [](double x) { return std::exp(8 * x); }};  // passes 190000
    for (const auto& f : curves) {
        typename TestFixture::Fn curve(f);
        typename TestFixture::Lut whole, spread;
        whole.build(T(-0.5), T(2), curve, false, 0);
        spread.build(T(0), T(1), unused, false, 0);  // storage, and a different table playing
        for (int points : {1, 7, 64, 127, 128, 1000}) {
            SCOPED_TRACE(points);
            ASSERT_TRUE(spread.beginBuild(T(-0.5), T(2), 0, progress));
            int calls = 0;
            while (!spread.continueBuild(curve, points, 0, progress) && calls < 1000) ++calls;
            EXPECT_EQ(calls, (128 + points - 1) / points - 1);
            for (int i = 0; i < 128; ++i) ASSERT_EQ(spread.rowData(0)[i], whole.rowData(0)[i]) << i;
            EXPECT_EQ(spread.m_upperSlope, whole.m_upperSlope);
            EXPECT_EQ(spread.m_lowerSlope, whole.m_lowerSlope);
            EXPECT_EQ(spread.m_step, whole.m_step);
            EXPECT_EQ(spread.lookup(T(1.3), 0), whole.lookup(T(1.3), 0));
        }
    }
}

TYPED_TEST(AutoLutTest, NormaliseScaleAndRows)
{
    using T = TypeParam;
    typename TestFixture::Lut lut;
    typename TestFixture::Fn sq([](double x) { return x * x; });
    lut.build(T(0), T(1), sq, true, 0);
    const T* e = lut.rowData(0);
    EXPECT_NEAR(double(e[127]), 10.0, 1e-5);
    EXPECT_NEAR(double(lut.m_upperSlope), double(e[127] - e[126]), 1e-9);

    // A row that ends at 0 is left as built instead of becoming non-finite.
    typename TestFixture::Fn zero([](double) { return 0.0; });
    lut.build(T(0), T(1), zero, true, 0);
    EXPECT_EQ(lut.rowData(0)[127], T(0));

    typename TestFixture::Lut2 two;
    typename TestFixture::Fn rowA([](double x) { return x; });
    typename TestFixture::Fn rowB([](double x) { return 2 * x; });
    two.build(T(0), T(4096), rowA, false, 0);
    EXPECT_EQ(two.rowData(1), two.rowData(0));
    EXPECT_EQ(two.lookup(T(100.5), 1), two.lookup(T(100.5), 0));
    two.build(T(0), T(4096), rowB, false, 1);
    EXPECT_NE(two.rowData(1), two.rowData(0));
    EXPECT_EQ(two.lookup(T(100.5), 1), T(201));
    EXPECT_EQ(two.m_upperSlope, T(2));

    // Scale by 1 leaves entries but refreshes the slopes from that row.
    EXPECT_EQ(two.scale(0, T(1)), T(1));
    EXPECT_EQ(two.rowData(0)[7], T(7));
    EXPECT_EQ(two.scale(0, T(0.5)), T(0.5));
    EXPECT_EQ(two.rowData(0)[7], T(3.5));

    two.clear();
    EXPECT_EQ(two.rowData(0), nullptr);
    EXPECT_EQ(two.rowData(1), nullptr);
    EXPECT_EQ(two.m_upperSlope, T(0.5));
    EXPECT_EQ(two.inverse(T(1), 0, nullptr), T(0));
}

TYPED_TEST(AutoLutTest, Inverse)
{
    using T = TypeParam;
    typename TestFixture::Lut lut;
    typename TestFixture::Fn line([](double x) { return x; });
    lut.build(T(0), T(128), line, false, 0);  // entry i = i, step 1
    bool found = false;
    EXPECT_NEAR(double(lut.inverse(T(10.25), 0, &found)), 10.25, 1e-6);
    EXPECT_TRUE(found);
    EXPECT_EQ(lut.inverse(T(500), 0, &found), T(0));
    EXPECT_FALSE(found);

    // Slow rows: the grid point moved down by the excess in table units, not interpolated.
    typename TestFixture::Fn slow([](double x) { return x * 0.001; });
    lut.build(T(0), T(128), slow, false, 0);
    EXPECT_NEAR(double(lut.inverse(T(0.0105), 0, &found)), 11 - 0.0005, 1e-5);

    typename TestFixture::Fn falling([](double x) { return -x; });
    lut.build(T(0), T(128), falling, false, 0);
    found = true;
    EXPECT_EQ(lut.inverse(T(-5), 0, &found), T(0));
    EXPECT_FALSE(found);
}

// Inside the table a reading takes the segment its coordinate lies on: a whole coordinate reads
// its entry exactly (odd and even ones alike), one inside a segment the line between the
// segment's two entries, up to the last point; a long-double interpolation is the reference.
TYPED_TEST(AutoLutTest, InsideReadingsInterpolateTheSegmentTheyLieOn)
{
    using T = TypeParam;
    typename TestFixture::Lut lut;
    std::mt19937 random(18u);
    std::uniform_real_distribution<double> level(-4.0, 4.0);
    std::vector<double> entries(128);
    for (double& e : entries) e = level(random);
    typename TestFixture::Fn curve([&](double x) { return entries[size_t(std::lround((x + 2.0) * 128.0 / 7.0))]; });
    lut.build(T(-2), T(5), curve, false, 0);
    const T* e = lut.rowData(0);
    for (int k = 0; k < 127; ++k)
        ASSERT_EQ(lut.lookupAt(T(k), 0), e[k]) << "whole coordinate " << k;
    const T fractions[] = {std::numeric_limits<T>::epsilon() * T(4), T(0.25), T(0.5), T(0.75),
                           std::nextafter(T(1), T(0))};
    for (int k = 0; k < 127; ++k)
        for (T f : fractions) {
            const T p = T(k) + f;
            if (!(p < T(127))) continue;
            const T below = T(std::floor(double(p)));
            const long double frac = (long double)p - (long double)below;
            const int i = int(below);
            const long double expected = (1.0L - frac) * (long double)e[i] + frac * (long double)e[i + 1];
            const double scale = std::abs(double(e[i])) + std::abs(double(e[i + 1]));
            ASSERT_NEAR(double(lut.lookupAt(p, 0)), double(expected), 4.0 * double(std::numeric_limits<T>::epsilon()) * scale)
                << "coordinate " << p;
        }
    const T last = std::nextafter(T(127), T(0));
    EXPECT_NEAR(double(lut.lookupAt(last, 0)), double(e[127]),
                4.0 * double(std::numeric_limits<T>::epsilon()) * (std::abs(double(e[126])) + std::abs(double(e[127]))));
}

}  // namespace

// The paired reading of two channels (orucLanePair::lookupAt and lookup) gives each channel's lane
// what the table gives that channel alone, bit for bit: both coordinates inside (the vector
// road), one or both outside, at the ends, on whole odd coordinates, NaN and infinities (each
// lane on its own), in either lane. Float registers carry the pair in both halves.
TYPED_TEST(AutoLutTest, PairedLookupsGiveEachChannelItsOwnReading)
{
    using T = TypeParam;
    using P = orucLanePair<T>;
    using Bits = typename orucAutoLut<128, 1, T, TestFixture::n>::Bits;
    typename TestFixture::Lut lut;
    typename TestFixture::Fn curve([](double x) { return std::sin(x) * 3.0 + 0.25 * x * x; });
    lut.build(T(-2), T(5), curve, false, 0);
    const T inf = std::numeric_limits<T>::infinity();
    std::vector<T> at = {T(0), T(1), T(3), T(63), T(125), T(126), std::nextafter(T(127), T(0)), T(127), T(128),
                         T(-0.0), std::nextafter(T(0), T(-1)), T(-3.5), T(1e30), T(-1e30), inf, -inf,
                         std::numeric_limits<T>::quiet_NaN(), T(0.5), T(126.5)};
    std::mt19937 random(74u);
    std::uniform_real_distribution<double> inside(0.0, 127.0), anywhere(-20.0, 150.0);
    for (int k = 0; k < 40; ++k) at.push_back(T(inside(random)));
    for (int k = 0; k < 20; ++k) at.push_back(T(anywhere(random)));
    const auto same = [](T a, T b) { return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b); };
    for (T a : at)
        for (T b : at) {
            const typename P::Lane pair = P::lookupAt(lut, P::make(a, b), 0);
            const T x = lut.m_xmin + a * lut.m_step, y = lut.m_xmin + b * lut.m_step;
            const typename P::Lane byValue = P::lookup(lut, P::make(x, y), 0);
            for (int lane = 0; lane < int(sizeof(pair) / sizeof(T)); ++lane) {
                const T p = lane % 2 ? b : a;
                ASSERT_TRUE(same(pair[lane], lut.lookupAt(p, 0)))
                    << "coordinates " << a << ", " << b << ", lane " << lane << ": " << pair[lane] << " against "
                    << lut.lookupAt(p, 0);
                const T v = lane % 2 ? y : x;
                ASSERT_TRUE(same(byValue[lane], lut.lookup(v, 0)))
                    << "values " << x << ", " << y << ", lane " << lane << ": " << byValue[lane] << " against "
                    << lut.lookup(v, 0);
            }
        }
}
