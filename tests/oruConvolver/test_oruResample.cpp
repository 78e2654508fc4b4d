// The impulse resampler: lengths, exact samples at integer read positions, the slope a ramp
// keeps, clamping at both ends, and the rates it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "oruPrecision.h"
#include "oruResample.h"

namespace {

template <typename T>
class oruResampleTest : public ::testing::Test {
public:
    using R = oruResample<T, oruPrecisionOf<T>::n>;
    static double tolerance() { return std::is_same_v<T, float> ? 2e-4 : 1e-9; }
};
TYPED_TEST_SUITE(oruResampleTest, oruSampleTypes);

// y[k] = 0.5 + 0.25·k.
template <typename T>
std::vector<T> ramp(int count)
{
    std::vector<T> y(count);
    for (int k = 0; k < count; ++k) y[k] = T(0.5 + 0.25 * k);
    return y;
}

}  // namespace

TYPED_TEST(oruResampleTest, LengthsAndTheRampSlope)
{
    using T = TypeParam;
    const struct {
        float from, to;
        int newCount;
    } cases[] = {{22050, 44100, 2000}, {48000, 44100, 918}, {44100, 48000, 1088}, {44100, 44100, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const typename TestFixture::R r(c.from, c.to);
        const std::vector<T> y = ramp<T>(1000);
        int newCount = -1;
        const auto out = r.resampleArray(y.data(), 1000, newCount);
        ASSERT_EQ(newCount, c.newCount);
        // Away from the clamped ends a ramp gives y0 + 0.99999999984 · slope · t, with the
        // read position x = i · (1/r) taken in single precision.
        const float step = 1.0f / (c.to / c.from);
        for (int i = 0; i < newCount; ++i) {
            const float x = float(i) * step;
            const double g = std::floor(x);
            if (g < 2 || g + 3 > 999) continue;
            const double expected = 0.5 + 0.25 * g + 0.99999999984 * 0.25 * (double(x) - g);
            ASSERT_NEAR(double(out[i]), expected, TestFixture::tolerance()) << i;
        }
        // The buffer form gives the same samples in place.
        orucSampleBuffer<T> buffer;
        buffer.allocate(1000);
        std::copy(y.begin(), y.end(), buffer.samples());
        int inPlace = -1;
        r.resample(buffer, 1000, inPlace);
        ASSERT_EQ(inPlace, newCount);
        ASSERT_GE(buffer.capacity(), newCount);
        for (int i = 0; i < newCount; ++i) ASSERT_EQ(buffer[i], out[i]) << i;
    }
}

TYPED_TEST(oruResampleTest, DoublingKeepsEveryInputAndClampsTheEnds)
{
    using T = TypeParam;
    const typename TestFixture::R r(22050, 44100);
    const std::vector<T> y = ramp<T>(1000);
    int newCount = 0;
    const auto out = r.resampleArray(y.data(), 1000, newCount);
    ASSERT_EQ(newCount, 2000);
    for (int i = 0; i < 2000; i += 2) ASSERT_EQ(out[i], y[i / 2]) << i;
    // x = 999.5 reads y[997], y[998], y[999] and three clamped copies of y[999]; evaluating
    // the coefficient table by hand for the ramp gives 999 + 0.04166666666 · 0.5 · 3.5625
    // ramp steps above y[0].
    EXPECT_NEAR(double(out[1999]), 0.5 + 0.25 * (999 + 0.04166666666 * 0.5 * 3.5625), TestFixture::tolerance());
}

TYPED_TEST(oruResampleTest, OneSampleGivesAConstantAndNothingStaysNothing)
{
    using T = TypeParam;
    const T one[1] = {T(0.75)};
    int newCount = 0;
    const auto out = typename TestFixture::R(11025, 48000).resampleArray(one, 1, newCount);
    ASSERT_EQ(newCount, 4);
    for (int i = 0; i < newCount; ++i) EXPECT_EQ(out[i], T(0.75));
    typename TestFixture::R(22050, 44100).resampleArray(one, 0, newCount);
    EXPECT_EQ(newCount, 0);
}

TYPED_TEST(oruResampleTest, UnusableRatesLeaveTheChannelUnconverted)
{
    using T = TypeParam;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float from, to;
        bool lengthKnown;  // convertedLength's answer
    } cases[] = {{nan, 44100, true}, {44100, nan, true}, {0, 44100, false}, {44100, 0, false},
                 {-44100, 44100, false}, {44100, inf, false}, {1, 192000, false}};
    const std::vector<T> y = ramp<T>(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const typename TestFixture::R r(c.from, c.to);
        int64_t length = -1;
        EXPECT_EQ(r.convertedLength(20000, length), c.lengthKnown);
        int newCount = -1;
        const auto out = r.resampleArray(y.data(), 20000, newCount);
        ASSERT_EQ(newCount, 20000);
        for (int i = 0; i < 20000; i += 997) ASSERT_EQ(out[i], y[i]);
    }
    // 1 Hz to 192 kHz is still a fine conversion for a handful of samples.
    int64_t length = 0;
    EXPECT_TRUE(typename TestFixture::R(1, 192000).convertedLength(5, length));
    EXPECT_EQ(length, 960000);
}

TYPED_TEST(oruResampleTest, BorrowedBufferTooShortForTheResultStaysAsItIs)
{
    using T = TypeParam;
    std::vector<T> storage = ramp<T>(100);
    orucSampleBuffer<T> borrowed;
    borrowed.borrow(storage.data(), 100);
    int newCount = 0;
    typename TestFixture::R(22050, 44100).resample(borrowed, 100, newCount);
    EXPECT_EQ(newCount, 100);
    EXPECT_EQ(storage, ramp<T>(100));
    // Shortening fits: the samples past the new length keep their old values.
    typename TestFixture::R(44100, 22050).resample(borrowed, 100, newCount);
    EXPECT_EQ(newCount, 50);
    EXPECT_EQ(storage[99], T(0.5 + 0.25 * 99));
}

namespace {

// The conversion written out plainly, one output at a time with clamped reads: the
// reference the resampler's blocked form must match.
template <typename T>
std::vector<double> plainConversion(const std::vector<T>& y, float from, float to, int outCount)
{
    const int count = int(y.size());
    const auto at = [&](long i) { return double(y[std::size_t(std::clamp<long>(i, 0, count - 1))]); };
    const float step = 1.0f / (to / from);
    std::vector<double> out(std::size_t(std::max(outCount, 0)));
    for (int i = 0; i < outCount; ++i) {
        const float x = float(i) * step;
        const long g = long(std::floor(x));
        const double t = double(x) - double(g);
        const double m2 = at(g - 2), m1 = at(g - 1), y0 = at(g), p1 = at(g + 1), p2 = at(g + 2), p3 = at(g + 3);
        const double s1 = 2 * m2 - 16 * m1 + 16 * p1 - 2 * p2;
        const double s2 = -m2 + 16 * m1 - 30 * y0 + 16 * p1 - p2;
        const double s3 = -9 * m2 + 39 * m1 - 70 * y0 + 66 * p1 - 33 * p2 + 7 * p3;
        const double s4 = 13 * m2 - 64 * m1 + 126 * y0 - 124 * p1 + 61 * p2 - 12 * p3;
        const double s5 = -5 * m2 + 25 * m1 - 50 * y0 + 50 * p1 - 25 * p2 + 5 * p3;
        out[std::size_t(i)] = y0 + (0.04166666666 * t) * (s1 + t * (s2 + t * (s3 + t * (s4 + t * s5))));
    }
    return out;
}

}  // namespace

// Noise across several weight blocks, up and down, including lengths that end inside a
// block and channels shorter than the six neighbours.
TYPED_TEST(oruResampleTest, MatchesThePlainConversion)
{
    using T = TypeParam;
    const struct {
        float from, to;
        int count;
    } cases[] = {{48000, 44100, 5000}, {48000, 96000, 1500}, {48000, 192000, 2049}, {22050, 44100, 513},
                 {44100, 48000, 1000}, {192000, 22050, 3000}, {88200, 44100, 1001}, {11025, 192000, 700},
                 {22050, 48000, 4},    {44100, 22050, 5},     {8000, 44100, 3}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.count);
        std::vector<T> y(std::size_t(c.count));
        for (T& v : y) v = T(dist(rng));
        const typename TestFixture::R r(c.from, c.to);
        int newCount = -1;
        const auto out = r.resampleArray(y.data(), c.count, newCount);
        const std::vector<double> expected = plainConversion(y, c.from, c.to, newCount);
        for (int i = 0; i < newCount; ++i) {
            const double e = expected[std::size_t(i)];
            if constexpr (std::is_same_v<T, float>)
                ASSERT_NEAR(out[i], float(e), 2 * std::numeric_limits<float>::epsilon() * std::abs(e)) << i;
            else
                ASSERT_NEAR(out[i], e, 1e-12 * std::abs(e)) << i;
        }
    }
}
