// The impulse resampler: lengths, exact samples at integer read positions, the slope a ramp
// keeps, clamping at both ends, and the rates it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "oruResample.h"

namespace {

template <typename T>
class oruResampleTest : public ::testing::Test {
public:
    using R = oruResample<T, std::is_same_v<T, double> ? 1 : 0>;
    static double tolerance() { return std::is_same_v<T, float> ? 2e-4 : 1e-9; }
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(oruResampleTest, Precisions);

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
