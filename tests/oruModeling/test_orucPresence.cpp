/*
 * Checks a tone network of two filter sections, presence and resonance, whose blend gains and
 * corner frequencies are derived from part values and two knobs. The parts are plain fields and
 * the knob setters do the deriving, so a test that changes a part calls a setter afterwards. Some
 * tests compare the derived values with a table, others run samples through the network to confirm
 * the resulting gain.
 */
#include "orucPresence.h"

#include <gtest/gtest.h>

#include <cmath>

#include "circuitTestTypes.h"

namespace {

template <typename T>
class PresenceTest : public ::testing::Test {
protected:
    static constexpr int n = CircuitPrecision<T>::n;
    using Network = orucPresence<T, n>;

    // The modules' preparation: rate and parts, both knobs 0, then the stored knobs.
    static void prepare(Network& net, float presence, float resonance)
    {
        // Parts go in before the setters because a setter derives the filters from what the fields
        // hold at that moment. Zeroing both knobs first keeps setPresence from working with a
        // leftover resonance.
        net.m_sampleRate = T(44100);
        net.m_baseResistance = T(1350);
        net.m_seriesResistance = T(33000);
        net.m_presencePot = T(10000);
        net.m_presenceCapacitance = T(2.2e-7);
        net.m_resonancePot = T(1000000);
        net.m_resonanceCapacitance = T(1e-8);
        net.m_presence = T(0);
        net.m_resonance = T(0);
        net.setPresence(presence);
        net.setResonance(resonance);
    }
};
TYPED_TEST_SUITE(PresenceTest, oruSampleTypes);

TYPED_TEST(PresenceTest, FreshNetworkPassesItsInput)
{
    using T = TypeParam;
    typename TestFixture::Network net;
    // No part or knob is set here, so the defaults themselves must be transparent; i & 1
    // alternates between channels 0 and 1.
    for (int i = 0; i < 50; ++i) {
        const T x = T(std::sin(0.7 * i));
        EXPECT_NEAR(net.processSample(x, i & 1), x, 1e-6);
    }
}

// Blend gains and corners with the modules' parts.
TYPED_TEST(PresenceTest, KnobTable)
{
    struct Case {
        float presence, resonance;
        double g1, g2, presenceHz, resonanceHz;
    };
    // The presence corner is the same in each row because it follows from fixed parts: 1 / (2 pi *
    // 1350 * 2.2e-7) is about 535.9 Hz. A g2 of 0 marks a resonance section that is not checked,
    // not an expected gain of 0.
    const Case cases[] = {
        {0, 0, 1, 0.93186, 535.9, 6832},     {5, 0, 0.59737, 0.0, 535.9, 0},
        {10, 0, 0.16214, 0.0, 535.9, 0},     {0, 5, 1, 0.40610, 535.9, 784},
        {0, 10, 1, 0.03306, 535.9, 481},     {10, 10, 0.16214, 0.03213, 535.9, 495.4},
        {-5, 15, 1, 0.03306, 535.9, 481},    {15, -5, 0.16214, 0.0, 535.9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "presence " << c.presence << " resonance " << c.resonance);
        typename TestFixture::Network net;
        TestFixture::prepare(net, c.presence, c.resonance);
        EXPECT_NEAR(net.m_presenceFilter.m_blendGain, c.g1, 6e-6);
        EXPECT_NEAR(net.m_presenceFilter.m_frequencyHz, c.presenceHz, 0.05);
        EXPECT_EQ(net.m_presenceFilter.m_type, 10);
        EXPECT_EQ(net.m_resonanceFilter.m_type, 11);
        if (c.g2 > 0) {
            EXPECT_NEAR(net.m_resonanceFilter.m_blendGain, c.g2, 6e-6);
            EXPECT_TRUE(nearRelative(net.m_resonanceFilter.m_frequencyHz, c.resonanceHz, 1e-3));
        }
    }
    // Knobs outside 0..10 act as the nearest end, exactly.
    typename TestFixture::Network outside, ends;
    TestFixture::prepare(outside, 15, -5);
    TestFixture::prepare(ends, 10, 0);
    EXPECT_EQ(outside.m_presenceFilter.m_blendGain, ends.m_presenceFilter.m_blendGain);
    EXPECT_EQ(outside.m_resonanceFilter.m_blendGain, ends.m_resonanceFilter.m_blendGain);
    EXPECT_EQ(outside.m_resonanceFilter.m_frequencyHz, ends.m_resonanceFilter.m_frequencyHz);
}

// The presence knob moves the resonance section too: Rp enters B.
TYPED_TEST(PresenceTest, PresenceMovesTheResonanceSection)
{
    typename TestFixture::Network net;
    TestFixture::prepare(net, 0, 10);
    const double before = net.m_resonanceFilter.m_frequencyHz;
    net.setPresence(10);
    EXPECT_NEAR(before, 481, 0.5);
    EXPECT_NEAR(net.m_resonanceFilter.m_frequencyHz, 495.4, 0.05);
}

// Ra = 0: both pairs count as 1 ohm, so the presence section is flat.
TYPED_TEST(PresenceTest, NoBaseResistance)
{
    typename TestFixture::Network net;
    TestFixture::prepare(net, 0, 0);
    net.m_baseResistance = 0;
    // The setter call makes the new resistance take effect. The knob has to be above 0, since
    // presence 0 gives a blend gain of 1 even with the normal parts.
    net.setPresence(7);
    EXPECT_EQ(net.m_presenceFilter.m_blendGain, 1);
}

// At 0 Hz the presence low-pass passes and the resonance high-pass blocks: the gain is g2.
TYPED_TEST(PresenceTest, ZeroHertzGainIsTheResonanceBlend)
{
    using T = TypeParam;
    for (float resonance : {0.0f, 5.0f, 10.0f}) {
        typename TestFixture::Network net;
        TestFixture::prepare(net, 5, resonance);
        T y = T(0);
        // 100000 samples are about 2.3 s at 44100 Hz, enough for the filters to settle; with a
        // constant input of 1 the output is the gain itself.
        for (int i = 0; i < 100000; ++i)
            y = net.processSample(T(1), 1);
        EXPECT_NEAR(y, net.m_resonanceFilter.m_blendGain, 1e-4) << resonance;
    }
}

}  // namespace
