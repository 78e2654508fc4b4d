/*
 * Checks a simulated power supply whose reservoir level is drained and recharged as samples draw
 * current, with smoothed taps behind it. A settings record gets the defaults of a type, is
 * adjusted by the test, then goes to setup, which can write a repair back into it. From then on a
 * sample is one drawCurrent followed by processNode reads on the same channel, because the draw is
 * what moves the reservoir.
 */
#include "orucPowerSupply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "oruPrecision.h"

namespace {

template <typename T>
class PowerSupplyTest : public ::testing::Test {
protected:
    using Supply = orucPowerSupply<T, oruPrecisionOf<T>::n>;
    static orucPowerSupplySettings record(int type)
    {
        orucPowerSupplySettings s = {};
        loadPowerSupplyDefaults(type, s);
        return s;
    }
    // The record is a non-const reference because setup may repair it in place; the capacitor test
    // reads the repaired value back from its own record. The returned pointer owns the supply.
    static std::unique_ptr<Supply> built(orucPowerSupplySettings& s, T rate = T(44100))
    {
        auto p = std::make_unique<Supply>();
        p->setup(rate, s);
        return p;
    }
};
TYPED_TEST_SUITE(PowerSupplyTest, oruSampleTypes);

TEST(PowerSupplyDefaults, Templates)
{
    struct Case {
        int type;
        float charge, drain;
        const char* name;
    };
    const Case cases[] = {{0, 1.0f, 0.0f, "Ideal power supply"}, {1, 0.0002f, 0.025f, "Tube sagging"},
                          {2, 0.0002f, 0.01f, "Tube stiff"},     {3, 0.0008f, 0.04f, "Diode sagging"},
                          {4, 0.0008f, 0.02f, "Diode stiff"},    {5, 0.0008f, 0.001f, "Transparent"}};
    for (const Case& c : cases) {
        orucPowerSupplySettings s = {};
        // A dirty reserved field shows that the loader clears it and does not rely on a zeroed
        // record.
        s.reserved4 = 9;
        loadPowerSupplyDefaults(c.type, s);
        EXPECT_EQ(s.supplyType.get(), c.type);
        EXPECT_EQ(s.reserved4, 0);
        EXPECT_EQ(s.chargeSpeed.get(), c.charge);
        EXPECT_EQ(s.drain.get(), c.drain);
        EXPECT_EQ(s.filterCapacitor.get(), 15.0f);
        EXPECT_EQ(s.influence.get(), 0.1f);
        EXPECT_EQ(s.influenceStamp.get(), 2006);
        EXPECT_STREQ(g_orucPowerSupplyTypeNames[c.type], c.name);
    }
    // Type 7 has no template: the loader stores the number but leaves both rates alone. 0.5 and
    // 0.25 match no row above, so a fall-through into a template would be noticed.
    orucPowerSupplySettings other = {};
    other.chargeSpeed = 0.5f;
    other.drain = 0.25f;
    loadPowerSupplyDefaults(7, other);
    EXPECT_EQ(other.chargeSpeed.get(), 0.5f);
    EXPECT_EQ(other.drain.get(), 0.25f);
    EXPECT_EQ(other.supplyType.get(), 7);
}

TYPED_TEST(PowerSupplyTest, IdealSupplyIsFullAfterOneSample)
{
    using T = TypeParam;
    orucPowerSupplySettings s = TestFixture::record(0);
    // The stored 0.7 must have no effect for type 0, so the factor and influence below stay 1 and
    // 0.
    s.influence = 0.7f;
    auto p = TestFixture::built(s);
    EXPECT_EQ(p->processNode(0, 0), T(0)) << "every node starts empty";
    p->drawCurrent(T(1000), 0);
    EXPECT_EQ(p->processNode(0, 0), T(1));
    EXPECT_EQ(p->getSupplyLevel(), 1.0f);
    EXPECT_EQ(p->getTubeSupplyFactor(), 1.0f);
    EXPECT_EQ(p->getSagInfluence(), 0.0f);
    // The taps rise towards 1 with the RC corner: one time constant gives about 1 - 1/e.
    const double cornerHz = 1.0 / (15e-6 * 2 * M_PI * 10000);
    EXPECT_NEAR(cornerHz, 1.061, 1e-3);
    // 15 uF with 10 kOhm gives 0.15 s, so tau is 0.15 * 44100 = 6615 samples, after which tap 1
    // should stand near 0.632.
    const int tau = int(std::lround(44100 / (2 * M_PI * cornerHz)));
    T tap1 = T(0);
    for (int i = 0; i < tau; ++i) {
        p->drawCurrent(T(0), 0);
        tap1 = p->processNode(1, 0);
    }
    EXPECT_NEAR(tap1, 1 - std::exp(-1.0), 0.01);
    EXPECT_EQ(p->processNode(0, 1), T(0)) << "channel 1 untouched";
}

TYPED_TEST(PowerSupplyTest, TubeSaggingChargesGeometricallyInSilence)
{
    using T = TypeParam;
    orucPowerSupplySettings s = TestFixture::record(1);
    auto p = TestFixture::built(s);
    const double r = double(T(0.0002f));
    int done = 0;
    // The counts are running totals because done carries over: the second pass adds 9 draws, not
    // 10. With r = 0.0002 the level is about 0.181 after 1000 draws and 0.982 after 20000.
    for (int n : {1, 10, 1000, 20000}) {
        for (; done < n; ++done)
            p->drawCurrent(T(0), 1);
        EXPECT_NEAR(p->processNode(0, 1), 1 - std::pow(1 - r, n), 1e-4 * (1 - std::pow(1 - r, n))) << n;
    }
    // Double the rate: half the per-sample rates.
    orucPowerSupplySettings s2 = TestFixture::record(1);
    auto fast = TestFixture::built(s2, T(88200));
    EXPECT_NEAR(fast->recharge(), p->recharge() / 2, 1e-12);
    EXPECT_NEAR(fast->discharge(), p->discharge() / 2, 1e-12);
    EXPECT_NEAR(p->discharge(), p->recharge() * T(0.025f), 1e-12);
    // A huge current empties the reservoir, never below 0; the same sample's recharge gives R.
    p->drawCurrent(T(1e30), 1);
    EXPECT_EQ(p->processNode(0, 1), p->recharge());
}

TYPED_TEST(PowerSupplyTest, CapacitorRepairAndInfluence)
{
    using T = TypeParam;
    struct Case {
        float stored, after;
    };
    // Values that are not finite, not positive, or as small as 0.5 fall back to 15, while 1 and 22
    // are kept. 1e-40 is a subnormal float, so a plain comparison with zero would let it through.
    const Case cases[] = {{0.5f, 15.0f}, {std::numeric_limits<float>::quiet_NaN(), 15.0f}, {0.0f, 15.0f},
                          {-22.0f, 15.0f}, {std::numeric_limits<float>::infinity(), 15.0f}, {1e-40f, 15.0f},
                          {22.0f, 22.0f},  {1.0f, 1.0f}};
    for (const Case& c : cases) {
        orucPowerSupplySettings s = TestFixture::record(2);
        s.filterCapacitor = c.stored;
        auto p = TestFixture::built(s);
        EXPECT_EQ(s.filterCapacitor.raw(), c.after) << c.stored;
        const float copied = p->settingsCopy().filterCapacitor.raw();
        EXPECT_TRUE(copied == c.stored || (std::isnan(copied) && std::isnan(c.stored))) << "the copy keeps what it had";
        const T p1 = p->tap(1).m_p;
        // The pole is exp(-2 pi f / rate): 15 uF gives about 0.999849 and 22 uF about 0.999897, so
        // a tolerance of 1e-6 still tells them apart.
        EXPECT_NEAR(p1, std::exp(-6.283 * (1.0 / (double(c.after) * 1e-6 * 62831.85)) / 44100), 1e-6) << c.stored;
    }

    orucPowerSupplySettings unstamped = TestFixture::record(3);
    // Without the stamp the stored 0.9 is ignored and 0.25 applies, giving a factor of 0.75. With
    // it the stored 0.3 counts, and 0.85 is 1 - 0.3 / 2.
    unstamped.influenceStamp = 0;
    unstamped.influence = 0.9f;
    auto a = TestFixture::built(unstamped);
    EXPECT_EQ(a->getTubeSupplyFactor(), 0.75f);
    EXPECT_EQ(a->getSagInfluence(), 0.25f);
    orucPowerSupplySettings stamped = TestFixture::record(3);
    stamped.influence = 0.3f;
    auto b = TestFixture::built(stamped);
    EXPECT_FLOAT_EQ(b->getTubeSupplyFactor(), 0.85f);
    EXPECT_EQ(b->getSagInfluence(), 0.3f);
    typename TestFixture::Supply fresh;
    EXPECT_EQ(fresh.getTubeSupplyFactor(), 1.0f);
    EXPECT_EQ(fresh.getSagInfluence(), 0.0f);
    EXPECT_EQ(fresh.getSupplyLevel(), 0.0f);
}

TYPED_TEST(PowerSupplyTest, NodesClampAndANaNIsClearedBySetup)
{
    using T = TypeParam;
    orucPowerSupplySettings s = TestFixture::record(3);
    auto p = TestFixture::built(s);
    for (int i = 0; i < 2000; ++i) {
        p->drawCurrent(T(4 * std::sin(0.01 * i)), 0);
        for (int k = 0; k < 4; ++k) {
            const T v = p->processNode(k, 0);
            ASSERT_GE(v, T(0));
            ASSERT_LE(v, T(1));
        }
    }
    EXPECT_LT(p->processNode(0, 0), T(1)) << "a loud signal sags the supply";
    // A NaN fed into recursive state stays there, so the finite reads below depend on setup
    // resetting that state.
    p->drawCurrent(std::numeric_limits<T>::quiet_NaN(), 0);
    p->setup(T(44100), s);
    for (int i = 0; i < 100; ++i)
        p->drawCurrent(T(0.5), 0);
    EXPECT_TRUE(std::isfinite(p->processNode(0, 0))) << "setup clears a NaN from the smoothers";
    EXPECT_GT(p->processNode(0, 0), T(0));
}

}  // namespace
