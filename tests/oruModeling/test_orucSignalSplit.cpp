#include "orucSignalSplit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "circuitTestTypes.h"

namespace {

double signal(int i)
{
    return 0.6 * std::sin(0.02 * i) + 0.3 * std::sin(2.1 * i);
}

template <typename T>
class SignalSplitTest : public ::testing::Test {
protected:
    static constexpr int n = CircuitPrecision<T>::n;
    using Split = orucSignalSplit<T, n>;

    // Gain at 0 Hz after the filter has settled.
    static double dcGain(Split& split)
    {
        T y = T(0);
        for (int i = 0; i < 200000; ++i)
            y = split.processSample(T(1), 0);
        return double(y);
    }
};
TYPED_TEST_SUITE(SignalSplitTest, oruSampleTypes);

// Bright volume pot: 1 MOhm, 270 pF, linear, at 44100 Hz.
TYPED_TEST(SignalSplitTest, BrightCapacitorAcrossTheVolumePot)
{
    using T = TypeParam;
    struct Case {
        double position, aux, cornerHz, ratio;  // corner 0: held at 0.49 x rate
    };
    const Case cases[] = {
        {0.5, 0, 2358, 0.5},
        {0.25, 0, 1 / (187500 * 6.283 * 270e-12), 0.25},
        {0.5, 500e3, 1 / (1 / (1 / 500e3 + 1 / 250e3) * 6.283 * 270e-12), 500.0 / 750.0},
        {1, 0, 0, 1},
        {0, 0, 0, 0},
        {1.3, 0, 0, 1},   // a linear pot beyond its ends still gives a ratio within 0..1
        {-0.2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << " aux " << c.aux);
        typename TestFixture::Split split;
        split.setup(T(44100), T(1e6), T(270e-12), T(c.position), T(c.aux), false, 0);
        EXPECT_NEAR(split.m_dividerRatio, c.ratio, 1e-6);
        const double corner = c.cornerHz > 0 ? c.cornerHz : 0.49 * 44100;
        EXPECT_TRUE(nearRelative(split.m_filter.m_frequencyHz, corner, c.cornerHz == 2358 ? 2e-4 : 2e-5));
        EXPECT_EQ(split.m_filter.m_type, 5);
        // The high-pass blocks 0 Hz: the bass passes at the divider ratio.
        EXPECT_NEAR(TestFixture::dcGain(split), c.ratio, 1e-4);
    }
}

// Fully up the output is the input; the filtered copy is lowered above 0.9 x Nyquist.
TYPED_TEST(SignalSplitTest, FullyUpIsIdentity)
{
    using T = TypeParam;
    typename TestFixture::Split split;
    split.setup(T(44100), T(1e6), T(270e-12), T(1), T(0), false, 0);
    const double fc = 1 / (6.283 * 270e-12);
    EXPECT_NEAR(fc, 589e6, 0.5e6);
    EXPECT_TRUE(nearRelative(split.m_filter.m_level, 0.9 * 22050 / fc, 1e-5));
    for (int i = 0; i < 100; ++i) {
        const T x = T(signal(i));
        EXPECT_NEAR(split.processSample(x, 1), x, 1e-6);
    }
    // Back below the limit the level returns to 1.
    split.setPosition(T(0.5));
    EXPECT_EQ(split.m_filter.m_level, T(1));
}

// The audio taper: 0.1^(2 (1 - x)) of the pot, with the position clamped first.
TYPED_TEST(SignalSplitTest, LogTaper)
{
    using T = TypeParam;
    struct Case {
        double position, ratio;
    };
    for (const Case c : {Case{0, 0.01}, Case{0.5, 0.1}, Case{1, 1}, Case{1.5, 1}, Case{-1, 0.01}}) {
        typename TestFixture::Split split;
        split.setup(T(44100), T(1e6), T(270e-12), T(c.position), T(0), true, 0);
        EXPECT_NEAR(split.m_dividerRatio, c.ratio, 1e-6) << c.position;
        EXPECT_EQ(split.m_taper, T(0.1f));
    }
}

TYPED_TEST(SignalSplitTest, OtherTopologies)
{
    using T = TypeParam;
    // 1: low-pass at 1 / (2 pi (X || (Y + R2)) C); the ratio stays the setup position.
    typename TestFixture::Split low;
    low.setup(T(44100), T(39e3), T(133e-9), T(0.5), T(4.7e3), false, 1);
    EXPECT_NEAR(low.m_filter.m_frequencyHz, 110.8, 0.05);
    EXPECT_EQ(low.m_filter.m_type, 4);
    EXPECT_EQ(low.m_dividerRatio, T(0.5));
    EXPECT_NEAR(TestFixture::dcGain(low), 1.0, 1e-4);
    low.setPosition(T(0.2));
    EXPECT_EQ(low.m_dividerRatio, T(0.5));

    // 2: the constructed filter passes the input unchanged.
    typename TestFixture::Split none;
    none.setup(T(44100), T(1e6), T(1e-9), T(0.3), T(0), false, 2);
    for (int i = 0; i < 50; ++i) {
        const T x = T(signal(i));
        EXPECT_NEAR(none.processSample(x, 0), x, 1e-6);
    }

    // 3 and 4: fixed 1000 Hz high-pass; 5: low-pass at 1 / (2 pi R C) whatever the position.
    for (int32_t topology : {3, 4}) {
        typename TestFixture::Split fixed;
        fixed.setup(T(44100), T(1e6), T(1e-9), T(0.3), T(0), false, topology);
        fixed.setPosition(T(0.9));
        EXPECT_EQ(fixed.m_filter.m_frequencyHz, T(1000));
        EXPECT_EQ(fixed.m_dividerRatio, T(0.3));
    }
    typename TestFixture::Split pot;
    pot.setup(T(44100), T(100e3), T(10e-9), T(0.3), T(0), false, 5);
    EXPECT_NEAR(pot.m_filter.m_frequencyHz, 1 / (100e3 * 6.283 * 10e-9), 0.01);
    pot.setPosition(T(0.8));
    EXPECT_NEAR(pot.m_filter.m_frequencyHz, 1 / (100e3 * 6.283 * 10e-9), 0.01);
}

TYPED_TEST(SignalSplitTest, HistoriesSurviveSettersAndChannelsAreSeparate)
{
    using T = TypeParam;
    typename TestFixture::Split split;
    split.setup(T(44100), T(1e6), T(270e-12), T(0.4), T(0), false, 0);
    for (int i = 0; i < 30; ++i) {
        split.processSample(T(signal(i)), 0);
        EXPECT_EQ(split.processSample(T(0), 1), T(0));
    }
    const orucFilterHistory<T> before = split.m_filter.m_history[0];
    split.setPosition(T(0.7));
    split.setup(T(44100), T(1e6), T(270e-12), T(0.6), T(0), false, 0);
    EXPECT_EQ(split.m_filter.m_history[0].y1, before.y1);
    EXPECT_EQ(split.m_filter.m_history[0].x1, before.x1);
}

}  // namespace
