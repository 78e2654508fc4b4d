/*
 * Checks the diode clipper in each sample type against its closed formula. A kind number fills a
 * parameter record, setup turns the record into a table over the input range, and clip reads that
 * table, while transferFunction evaluates the curve directly. The tests therefore hold the direct
 * curve to tight bounds and the table reading to looser ones near and above the knee. Setup has to
 * come before clip, and running it again with the same record must reproduce the table exactly.
 */
#include "orucDiode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "oruPrecision.h"

namespace {

template <typename T>
class DiodeTest : public ::testing::Test {
protected:
    using Diode = orucDiode<T, oruPrecisionOf<T>::n>;
    static std::unique_ptr<Diode> built(int kind)
    {
        orucDiodeParams p;
        p.setType(kind);
        auto d = std::make_unique<Diode>();
        d->setup(p);
        return d;
    }
};
TYPED_TEST_SUITE(DiodeTest, oruSampleTypes);

TEST(DiodeParams, SetTypeFillsKnownKindsOnly)
{
    orucDiodeParams p;
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&p);
    for (size_t i = 0; i < sizeof p; ++i)
        ASSERT_EQ(raw[i], 0) << i;
    // Switched on beforehand, so the check below shows that setType clears it rather than finding
    // it still at zero from construction.
    p.normalise = true;
    p.setType(3);
    EXPECT_EQ(p.knee.get(), 2.8f);
    EXPECT_EQ(p.sharpness.get(), 10.0f);
    EXPECT_FALSE(p.normalise.isOn());
    p.normalise = true;
    p.setType(12);
    EXPECT_EQ(p.type.get(), 12);
    EXPECT_FALSE(p.normalise.isOn());
    EXPECT_EQ(p.knee.get(), 2.8f) << "an unknown kind keeps knee and sharpness";
    p.setType(11);
    EXPECT_EQ(p.knee.get(), 1.6f);
    EXPECT_EQ(p.sharpness.get(), 25.0f);
}

TYPED_TEST(DiodeTest, CurveAndClipAgainstTheFormula)
{
    using T = TypeParam;
    struct Case {
        int kind;
        double knee, sharpness;
    };
    const Case cases[] = {{1, 0.48, 25}, {2, 0.07, 25}, {3, 2.8, 10}, {6, 0.4, 0.02}};
    for (const Case& c : cases) {
        auto d = TestFixture::built(c.kind);
        // The two branches meet at the knee with the same value and a slope of 1. For kind 1 at 30
        // the result is 0.48 + ln(1 + 25 * 29.52) / 25 = 0.7442.
        auto curve = [&](double x) { return x <= c.knee ? x : c.knee + std::log(1 + c.sharpness * (x - c.knee)) / c.sharpness; };
        EXPECT_NEAR(d->transferFunction(T(30)), curve(30), 2e-6) << c.kind;
        EXPECT_EQ(d->inputRange, T(30));
        // Straight part well below the knee (more than ten points) is the line itself.
        const double below = c.knee - 0.05;
        if (below > 0) {
            EXPECT_NEAR(d->clip(T(below)), below, 1e-5) << c.kind;
        }
        // Above the knee the smoothed table stays close to the curve, odd-symmetric.
        for (double x : {c.knee + 1.0, 10.0, 29.9}) {
            // The bound is absolute for outputs up to 1 and relative above: kind 6 reaches about
            // 23.6 at 29.9, which allows an error of 0.047.
            EXPECT_NEAR(d->clip(T(x)), curve(x), 2e-3 * std::max(1.0, curve(x))) << c.kind << " at " << x;
            EXPECT_EQ(d->clip(T(-x)), -d->clip(T(x)));
        }
        EXPECT_EQ(d->clip(T(0)), T(0));
        // Beyond the last point the line of the last entries continues.
        const T slope = d->clip(T(40)) - d->clip(T(35));
        EXPECT_GT(slope, T(0));
        EXPECT_NEAR(d->clip(T(45)) - d->clip(T(40)), slope, 1e-4 * std::max(T(1), slope));
    }
    EXPECT_NEAR(TestFixture::built(1)->transferFunction(T(30)), 0.744212, 1e-5);
    EXPECT_NEAR(TestFixture::built(2)->transferFunction(T(30)), 0.334763, 1e-5);
}

TYPED_TEST(DiodeTest, ZeroRecordRepeatsAndBadInput)
{
    using T = TypeParam;
    using Diode = typename TestFixture::Diode;
    Diode zero;
    EXPECT_EQ(zero.inputRange, T(1));
    zero.setup(orucDiodeParams());
    for (T x : {T(0), T(0.3), T(-5), T(29), T(100)})
        EXPECT_EQ(zero.clip(x), T(0)) << x;

    auto a = TestFixture::built(2), b = TestFixture::built(2);
    // Setup receives the object's own record here, so it must not clear or change its stored
    // parameters before it has finished reading the argument.
    b->setup(b->params);
    for (int i = 0; i < Diode::kPoints; ++i)
        ASSERT_EQ(a->table.rowData(0)[i], b->table.rowData(0)[i]) << i;

    EXPECT_TRUE(std::isnan(a->clip(std::numeric_limits<T>::quiet_NaN())));
    EXPECT_TRUE(std::isfinite(a->clip(T(1e30))));
    EXPECT_TRUE(std::isfinite(a->clip(T(-1e30))));
}

}  // namespace
