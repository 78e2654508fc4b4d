#include "orucGenfilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <type_traits>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "oruDenormalModes.h"
#include "oruPrecision.h"

namespace {

// Absolute bounds of a measured response against the analytic one, the filters' own (the
// kit's tolerances are relative).
template <typename T>
struct FilterTolerance;
template <>
struct FilterTolerance<float> {
    static constexpr double kTol = 2e-3;
};
template <>
struct FilterTolerance<double> {
    static constexpr double kTol = 1e-8;
};

template <typename T>
class GenfilterTest : public ::testing::Test {
protected:
    using Filter = orucGenfilter<T, oruPrecisionOf<T>::n>;
    static constexpr double kTol = FilterTolerance<T>::kTol;

    // Response at normalised angular frequency omega, measured from the impulse response of
    // the chosen section on channel 0 (processing and design tested together).
    static std::complex<double> measure(Filter& f, double omega, bool firstOrder, int length = 1 << 15)
    {
        f.clearHistory();
        std::complex<double> sum = 0;
        for (int i = 0; i < length; ++i) {
            const T x = i == 0 ? T(1) : T(0);
            const double h = firstOrder ? f.processFirstOrder(x, 0) : f.processSample(x, 0);
            sum += h * std::polar(1.0, -omega * i);
        }
        return sum;
    }
    static double designW(double hz, double rate) { return hz * double(6.283f) / rate; }
};

TYPED_TEST_SUITE(GenfilterTest, oruSampleTypes);

TEST(Genfilter, EditorTypeNames)
{
    EXPECT_STREQ(g_orucFilterTypeNames[0], "Eq");
    EXPECT_STREQ(g_orucFilterTypeNames[3], "Low pass");
    EXPECT_STREQ(g_orucFilterTypeNames[6], "Band pass");
}

TYPED_TEST(GenfilterTest, DefaultConstructionIsFlatPeaking)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    EXPECT_EQ(f.m_type, 1);
    EXPECT_EQ(f.m_sampleRateHz, T(44100));
    EXPECT_EQ(f.m_frequencyHz, T(600));
    EXPECT_EQ(f.m_bandGainDb, T(0));
    EXPECT_EQ(f.m_q, T(1));
    EXPECT_EQ(f.m_slope, T(1));
    EXPECT_EQ(f.m_level, T(1));
    EXPECT_TRUE(f.m_ready);
    EXPECT_TRUE(f.m_designed);
    const T input[] = {T(0.25), T(-1), T(0.5), T(0.125), T(3)};
    for (T x : input) {
        EXPECT_NEAR(f.processSample(x, 0), x, 1e-5);
        EXPECT_EQ(f.processFirstOrder(x, 1), x);
    }
}

// Analytic facts of each second-order type: gain at 0 Hz, at Nyquist and at the design
// frequency (magnitude and phase), all times the output level.
TYPED_TEST(GenfilterTest, SecondOrderResponseMatchesAnalyticValues)
{
    using T = TypeParam;
    const double rate = 44100, hz = 1000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int type;
        double db, q, level;
        double dc, nyquist, atW, phaseAtW;  // phase NaN: not checked
    };
    const double a6 = std::pow(10.0, 6.0 / 20.0);
    const Case cases[] = {
        {1, 6, 1, 1, 1, 1, a6, 0},
        {1, -12, 2, 0.5, 0.5, 0.5, 0.5 * std::pow(10.0, -12.0 / 20.0), 0},
        {2, 6, 1, 1, a6, 1, std::sqrt(a6), nan},
        {8, 6, 1, 0.5, 0.5 * a6, 0.5, 0.5 * std::sqrt(a6), nan},
        {3, -6, 1, 1, 1, 1 / a6, std::sqrt(1 / a6), nan},
        {9, 6, 1, 1, 1, a6, std::sqrt(a6), nan},
        {4, 0, 0.7071, 1, 1, 0, 0.7071, -M_PI / 2},
        {10, 6, 1.5, 1, 1, 0, 1.5, -M_PI / 2},
        {5, 0, 0.7071, 2, 0, 2, 2 * 0.7071, M_PI / 2},
        {11, -6, 0.9, 1, 0, 1, 0.9, M_PI / 2},
        {6, 0, 0.7071, 1, 1, 1, 0, nan},
        {7, 0, 0.7071, 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        typename TestFixture::Filter f;
        f.m_sampleRateHz = T(rate);
        f.m_frequencyHz = T(hz);
        f.m_bandGainDb = T(c.db);
        f.m_q = f.m_slope = T(c.q);
        f.m_level = T(c.level);
        f.m_type = c.type;
        f.recompute();
        ASSERT_TRUE(f.m_ready) << c.type;
        const double w = TestFixture::designW(hz, rate);
        const double tol = TestFixture::kTol * 5;
        EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, false)), c.dc, tol) << "type " << c.type;
        EXPECT_NEAR(std::abs(TestFixture::measure(f, M_PI, false)), c.nyquist, tol) << "type " << c.type;
        const std::complex<double> h = TestFixture::measure(f, w, false);
        EXPECT_NEAR(std::abs(h), c.atW, tol) << "type " << c.type;
        if (!std::isnan(c.phaseAtW)) {
            EXPECT_NEAR(std::arg(h), c.phaseAtW, 1e-3) << "type " << c.type;
        }
    }
}

TYPED_TEST(GenfilterTest, FirstOrderSections)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    const double tol = TestFixture::kTol;

    f.setupLP(T(44100), T(2000));
    f.setLevel(T(0.75));
    EXPECT_NEAR(double(f.m_c1 / f.m_c0), 0.12, 1e-6);
    EXPECT_NEAR(double((f.m_c0 + f.m_c1) / (T(1) - f.m_p)), 0.75, tol);
    EXPECT_NEAR(double(f.m_p), std::exp(-TestFixture::designW(2000, 44100)), 1e-6);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, true)), 0.75, tol);

    f.setupHP(T(44100), T(200));
    EXPECT_NEAR(std::abs(TestFixture::measure(f, M_PI, true)), 1.0, tol);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, true)), 0.0, tol);

    // Low shelf +6 dB: 0 Hz gain 1 / G(-6) with the single-precision 8.656 scale.
    f.setupLowShelf(T(44100), T(300), T(6), T(1));
    const double lowShelfDc = 1.0 / double(std::exp(-6.0f / 8.656f));
    EXPECT_NEAR(lowShelfDc, 2.0000273, 1e-6);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, true)), lowShelfDc, tol * 2);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, M_PI, true)), 1.0, 0.03);

    // High shelf -6 dB: unity at 0 Hz, about e^(-6/8.656) far above.
    f.setupHighShelf(T(44100), T(300), T(-6), T(1));
    EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, true)), 1.0, tol);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, M_PI, true)), std::exp(-6.0 / 8.656), 0.03);

    // Centred low shelf +12 dB: zero at f/g, pole at f*g, geometric mean f.
    f.setupLSm(T(44100), T(1000), T(12));
    const double g = std::exp(-6.0 / 8.656);
    const double zeroHz = -std::log(double(-f.m_c1 / f.m_c0)) * 44100 / double(6.283f);
    const double poleHz = -std::log(double(f.m_p)) * 44100 / double(6.283f);
    EXPECT_NEAR(zeroHz, 1000 / g, 1000 * 1e-4);
    EXPECT_NEAR(poleHz, 1000 * g, 1000 * 1e-4);
    EXPECT_NEAR(std::sqrt(zeroHz * poleHz), 1000, 0.1);
    EXPECT_NEAR(std::abs(TestFixture::measure(f, 0, true)), 1 / (g * g), 1e-3 / (g * g) + tol);

    // Gain-term types: blend gain G(dB) * level, written only by types 10 and 11.
    f.setupLowPassGain(T(44100), T(1000), T(-6), T(0.7));
    EXPECT_NEAR(double(f.m_blendGain), std::exp(-6.0 / 8.656), 1e-6);
    f.setType(11);
    f.setLevel(T(0.5));
    EXPECT_NEAR(double(f.m_blendGain), 0.5 * std::exp(-6.0 / 8.656), 1e-6);
    const T blend = f.m_blendGain;
    f.setType(4);
    EXPECT_EQ(f.m_blendGain, blend);

    // Peaking, notch, band-pass: first order passes.
    for (int type : {1, 6, 7}) {
        f.setType(type);
        EXPECT_EQ(f.m_p, T(0));
        EXPECT_EQ(f.m_c0, T(1));
        EXPECT_EQ(f.m_c1, T(0));
    }
}

TYPED_TEST(GenfilterTest, ConfigureFromRecord)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    orucFilterSettings band;
    std::memset(&band, 0, sizeof band);

    band.type = 0;
    f.configure(T(96000), band);
    EXPECT_EQ(f.m_sampleRateHz, T(44100));
    for (T x : {T(0.3), T(-0.7), T(1)}) {
        EXPECT_NEAR(f.processSample(x, 0), x, 1e-6);
        EXPECT_NEAR(f.processFirstOrder(x, 1), x, 1e-6);
    }

    // Silence level on a low shelf: both steps silent.
    band.frequencyHz = 500.0f;
    band.bandGainDb = 3.0f;
    band.q = 1.0f;
    band.levelDb = kOruSilenceDb;
    band.type = 2;
    typename TestFixture::Filter g;
    g.configure(T(48000), band);
    EXPECT_EQ(g.m_level, T(0));
    for (T x : {T(1), T(0.5), T(-0.25)}) {
        EXPECT_EQ(g.processSample(x, 0), T(0));
        EXPECT_EQ(g.processFirstOrder(x, 1), T(0));
    }
    // On a peaking band the first-order step still passes.
    band.type = 1;
    g.configure(T(48000), band);
    EXPECT_EQ(g.processFirstOrder(T(0.5), 1), T(0.5));

    // Q 0.3 on a low shelf: stored Q 0.3, slope raised to 0.5, alpha designed with 0.5.
    band.type = 2;
    band.q = 0.3f;
    band.levelDb = 0.0f;
    g.configure(T(48000), band);
    EXPECT_EQ(g.m_q, T(0.3f));
    EXPECT_EQ(g.m_slope, T(0.5f));
    EXPECT_NEAR(double(g.m_alpha), std::sin(double(g.m_w)) / 1.0, 1e-6);

    // Non-finite and denormal fields are cleaned on read.
    band.frequencyHz = std::numeric_limits<float>::infinity();
    band.bandGainDb = std::bit_cast<float>(0x00000005u);
    band.levelDb = std::numeric_limits<float>::quiet_NaN();
    g.configure(T(48000), band);
    EXPECT_EQ(g.m_frequencyHz, T(0.5f));
    EXPECT_EQ(g.m_bandGainDb, T(0));
    EXPECT_EQ(g.m_level, T(dbToLinear(0.5f)));
    EXPECT_TRUE(g.m_ready);
}

TYPED_TEST(GenfilterTest, SettersCompareBeforeRedesign)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    f.setupEQ(T(44100), T(1000), T(6), T(0.7));
    const T b0 = f.m_B0;

    // Unchanged values write nothing: poke the ready flag to see it is left alone.
    f.m_ready = false;
    f.setFrequency(T(1000));
    f.setType(1);
    f.setBandGainDb(T(6));
    f.setQ(T(0.7));
    f.setFrequency(std::numeric_limits<T>::quiet_NaN());
    EXPECT_FALSE(f.m_ready);
    EXPECT_EQ(f.m_frequencyHz, T(1000));
    EXPECT_EQ(f.m_B0, b0);

    // setQ compares Q only; the slope keeps its old value.
    f.m_ready = true;
    f.m_slope = T(1.3);
    f.setQ(T(0.7));
    EXPECT_EQ(f.m_slope, T(1.3));

    // Q floor on a peaking and on a low-shelf filter.
    f.setQ(T(0.01));
    EXPECT_EQ(f.m_q, T(0.05f));
    EXPECT_EQ(f.m_slope, T(0.01));
    typename TestFixture::Filter shelf(2);
    shelf.setQ(T(0.01));
    EXPECT_EQ(shelf.m_q, T(0.05f));
    EXPECT_EQ(shelf.m_slope, T(0.5f));
    EXPECT_NEAR(double(shelf.m_alpha), double(shelf.m_sinW), 1e-6);  // designed with Q 0.5

    // Frequency limit: 0.49 * 44100 in the filter's precision, and the same request redesigns.
    f.setFrequency(T(30000));
    const T limited = std::is_same_v<T, float> ? T(21609.0f) : T(21609.000420570374);
    EXPECT_EQ(f.m_frequencyHz, limited);
    f.m_ready = false;
    f.setFrequency(T(30000));
    EXPECT_TRUE(f.m_ready);
    EXPECT_EQ(f.m_frequencyHz, limited);

    // Level in dB: 6 dB gives the single-precision factor in both twins; silence and NaN give 0.
    f.setGainDB(T(6));
    EXPECT_EQ(double(f.m_level), 2.0000274181365967);
    typename TestFixture::Filter lp;
    lp.setupLP(T(44100), T(500));
    lp.setGainDB(T(-FLT_MAX));
    EXPECT_EQ(lp.m_level, T(0));
    EXPECT_EQ(lp.m_B0, T(0));
    EXPECT_EQ(lp.m_B1, T(0));
    EXPECT_EQ(lp.m_B2, T(0));
    EXPECT_EQ(lp.m_c0, T(0));
    EXPECT_EQ(lp.m_c1, T(0));
    lp.setLevel(T(1));
    lp.setGainDB(std::numeric_limits<T>::quiet_NaN());
    EXPECT_EQ(lp.m_level, T(0));

    // Shortcuts reset level and band gain, and default Q/slope to 0.5.
    lp.setLevel(T(0.5));
    lp.setupHP(T(44100), T(100));
    EXPECT_EQ(lp.m_level, T(1));
    EXPECT_EQ(lp.m_bandGainDb, T(0));
    EXPECT_EQ(lp.m_q, T(0.5));
    EXPECT_EQ(lp.m_slope, T(0.5));

    // Band gain beyond +-1000 dB designs as 0 dB and keeps the stored value.
    typename TestFixture::Filter eq;
    eq.setupEQ(T(44100), T(1000), T(0), T(1));
    eq.setBandGainDb(T(1000.5));
    EXPECT_EQ(eq.m_bandGainDb, T(1000.5));
    EXPECT_EQ(eq.m_A, T(1));
    EXPECT_NEAR(std::abs(TestFixture::measure(eq, TestFixture::designW(1000, 44100), false)), 1.0, 1e-3);
    eq.setBandGainDb(T(1000));
    EXPECT_NEAR(double(eq.m_A) / 1e25, 1.0, 1e-6);
}

// setDesign is the six setters one after the other, and setFirstOrderDesign their first-order
// section and blend gain, bit for bit, from every starting design (including one the step
// leaves as it is, a NaN the setters ignore and a frequency above the limit).
TYPED_TEST(GenfilterTest, OneDesignForSeveralSettersEqualsTheSettersInTurn)
{
    using T = TypeParam;
    using Filter = typename TestFixture::Filter;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Step {
        int32_t type;
        T rate, hz, db, q, level;
    };
    const Step steps[] = {
        {5, T(44100), T(720), T(0), T(0.707f), T(0.4)},     // tone-stack high-pass
        {4, T(44100), T(3100), T(0), T(0.707f), T(1)},      // tone-stack low-pass
        {10, T(192000), T(536), T(-7.5), T(0.5), T(1)},     // presence section
        {11, T(192000), T(88), T(-19), T(0.5), T(1)},       // resonance section
        {3, T(48000), T(2400), T(9), T(0.5), T(1)},         // first-order shelves
        {2, T(48000), T(180), T(-6), T(0.5), T(0.8)},
        {9, T(48000), T(30000), nan, T(0.3), T(1)},         // frequency over the limit, NaN gain
        {5, T(44100), T(720), T(0), T(0.707f), T(0.4)},     // as it stands: nothing to design
    };
    const auto setters = [](Filter& f, const Step& s) {
        f.setSampleRate(s.rate);
        f.setType(s.type);
        f.setFrequency(s.hz);
        f.setBandGainDb(s.db);
        f.setQ(s.q);
        f.setLevel(s.level);
    };
    const auto same = [](const Filter& a, const Filter& b, bool secondOrder) {
        EXPECT_EQ(a.m_type, b.m_type);
        for (const auto field : {&Filter::m_sampleRateHz, &Filter::m_frequencyHz, &Filter::m_bandGainDb,
                                 &Filter::m_q, &Filter::m_slope, &Filter::m_level, &Filter::m_p, &Filter::m_c0,
                                 &Filter::m_c1, &Filter::m_blendGain})
            EXPECT_EQ(std::bit_cast<Bits>(a.*field), std::bit_cast<Bits>(b.*field));
        if (!secondOrder) return;
        for (const auto field : {&Filter::m_B0, &Filter::m_B1, &Filter::m_B2, &Filter::m_A1, &Filter::m_A2})
            EXPECT_EQ(a.*field, b.*field);
    };
    Filter inTurn, together, firstOrder;
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(k);
        setters(inTurn, steps[k]);
        const Step& s = steps[k];
        together.setDesign(s.type, s.rate, s.hz, s.db, s.q, s.level);
        firstOrder.setFirstOrderDesign(s.type, s.rate, s.hz, s.db, s.q, s.level);
        same(together, inTurn, true);
        same(firstOrder, inTurn, false);
        EXPECT_EQ(firstOrder.m_ready, inTurn.m_ready);
    }
    // Unchanged values design nothing (the ready flag, poked, is left alone).
    together.m_ready = false;
    together.setDesign(steps[0].type, steps[0].rate, steps[0].hz, steps[0].db, steps[0].q, steps[0].level);
    EXPECT_FALSE(together.m_ready);
    // The shortcuts for such an owner: band gain, and frequency with it.
    Filter shelf, reference;
    for (Filter* f : {&shelf, &reference}) f->setupHighShelf(T(48000), T(3000), T(0), T(0.5));
    shelf.setFirstOrderFrequencyGain(T(1500), T(-4));
    reference.setFrequency(T(1500));
    reference.setBandGainDb(T(-4));
    same(shelf, reference, false);
    shelf.setFirstOrderBandGainDb(T(5));
    reference.setBandGainDb(T(5));
    same(shelf, reference, false);
}

TYPED_TEST(GenfilterTest, UnsupportedTypeKeepsPreviousDesign)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    f.setupLP(T(44100), T(1000), T(0.7));
    const T raw0 = f.m_raw[0], b0 = f.m_B0, a1 = f.m_A1;
    for (int type : {0, 12, -3}) {
        f.setType(type);
        EXPECT_FALSE(f.m_ready) << type;
        EXPECT_TRUE(f.m_designed);
        EXPECT_EQ(f.m_raw[0], raw0);
        EXPECT_EQ(f.m_B0, b0);
        EXPECT_EQ(f.m_A1, a1);
        EXPECT_EQ(f.m_p, T(0));
        EXPECT_EQ(f.m_c0, T(1));
        EXPECT_EQ(f.m_c1, T(0));
    }
    f.setFrequency(T(2000));
    EXPECT_EQ(f.m_frequencyHz, T(2000));
    EXPECT_EQ(f.m_B0, b0);
    EXPECT_FALSE(f.m_ready);
    // The second-order step still low-passes: silence at Nyquist.
    EXPECT_NEAR(std::abs(TestFixture::measure(f, M_PI, false)), 0.0, 1e-4);
    f.setType(4);
    EXPECT_TRUE(f.m_ready);
    EXPECT_NE(f.m_B0, b0);
}

TYPED_TEST(GenfilterTest, ConstructorLimitsAndResets)
{
    using T = TypeParam;
    typename TestFixture::Filter high(3, T(16000));
    const T limited = std::is_same_v<T, float> ? T(7840.0f) : T(7840.000152587891);
    EXPECT_EQ(high.m_frequencyHz, limited);
    typename TestFixture::Filter low(8);
    EXPECT_EQ(low.m_frequencyHz, T(160));

    high.reset(true);
    EXPECT_EQ(high.m_level, T(0));
    EXPECT_EQ(high.m_type, 2);
    EXPECT_EQ(high.processSample(T(1), 0), T(0));
    high.reset(false);
    high.clearHistory();
    for (T x : {T(1), T(-0.5), T(0.25)}) {
        EXPECT_NEAR(high.processSample(x, 0), x, 1e-6);
        EXPECT_NEAR(high.processFirstOrder(x, 1), x, 1e-6);
    }
}

TYPED_TEST(GenfilterTest, FlushAndHistory)
{
    using T = TypeParam;
    typename TestFixture::Filter f;
    f.setupLP(T(44100), T(1000));
    f.setLevel(T(1));
    // Force B0 = 1 and nothing else to feed chosen values straight to the flush.
    f.m_B0 = T(1);
    f.m_B1 = f.m_B2 = f.m_A1 = f.m_A2 = T(0);
    f.m_c0 = T(1);
    f.m_c1 = f.m_p = T(0);
    if constexpr (std::is_same_v<T, double>) {
        EXPECT_EQ(std::bit_cast<uint64_t>(f.processSample(-3e-308, 0)), 0u);
        EXPECT_EQ(f.m_history[0].y1, 0.0);
        EXPECT_EQ(f.processSample(5e-308, 0), 5e-308);
        EXPECT_EQ(std::bit_cast<uint64_t>(f.processFirstOrder(3e-308, 1)), 0u);
    } else {
        EXPECT_EQ(std::bit_cast<uint32_t>(f.processSample(-1e-39f, 0)), 0u);
        EXPECT_EQ(f.processSample(2e-38f, 0), 2e-38f);
        EXPECT_EQ(std::bit_cast<uint32_t>(f.processFirstOrder(1e-39f, 1)), 0u);
    }

    // Alternating steps: first order updates only x1/y1, second order reads stale x2/y2.
    typename TestFixture::Filter a;
    a.setupLP(T(44100), T(3000));
    a.processSample(T(1), 0);
    a.processSample(T(0.5), 0);
    const auto before = a.m_history[0];
    const T y = a.processFirstOrder(T(0.25), 0);
    EXPECT_EQ(a.m_history[0].x2, before.x2);
    EXPECT_EQ(a.m_history[0].y2, before.y2);
    EXPECT_EQ(a.m_history[0].x1, T(0.25));
    EXPECT_EQ(a.m_history[0].y1, y);

    // Channels never influence each other; setters keep history.
    typename TestFixture::Filter b = a;
    b.clearHistory();
    typename TestFixture::Filter c = b;
    for (int i = 0; i < 50; ++i) {
        b.processSample(T(i % 3) - T(1), 1);
        EXPECT_EQ(b.processSample(T(0.1) * T(i), 0), c.processSample(T(0.1) * T(i), 0));
    }
    const auto kept = b.m_history[1];
    b.setFrequency(T(500));
    b.setupHP(T(48000), T(100));
    EXPECT_EQ(std::memcmp(&kept, &b.m_history[1], sizeof kept), 0);
}

// Under the processor's denormal modes a step that leaves the flush out gives what the flushing
// step gives, on a signal that dies away through the denormal range; the modes come back as
// the caller had them, whether they were off or already on. A double step keeps the values
// below 2^-1021 that its flush takes to 0 (and only those) on their way down.
TYPED_TEST(GenfilterTest, StepsWithoutFlushUnderTheDenormalModesMatchTheFlushingOnes)
{
    using T = TypeParam;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const unsigned caller = _mm_getcsr();
    for (const unsigned start : {caller & ~oruDenormalsOffScope::kModes, caller | oruDenormalsOffScope::kModes}) {
        _mm_setcsr(start);
        {
            const oruDenormalsOffScope modes;
            ASSERT_TRUE(oruDenormalsOffScope::on());
            typename TestFixture::Filter flushing, plain;
            flushing.setupLP(T(48000), T(2000));
            flushing.setupHSm(T(48000), T(300), T(4), T(0.5));
            plain = flushing;
            // A tone whose level falls by 10^-6 every 100 samples, past the smallest normal.
            const double floor = double(std::numeric_limits<T>::min());
            int tiny = 0;  // outputs within a few steps of the smallest normal
            for (int i = 0; i < 8000; ++i) {
                const T x = T(std::sin(0.3 * i) * std::pow(10.0, -0.06 * i));
                const T a[] = {flushing.processSample(x, 0), flushing.processFirstOrder(x, 1),
                               flushing.processSampleChained(x, 0), flushing.processFirstOrderChained(x, 1)};
                const T b[] = {plain.template processSample<false>(x, 0), plain.template processFirstOrder<false>(x, 1),
                               plain.template processSampleChained<false>(x, 0),
                               plain.template processFirstOrderChained<false>(x, 1)};
                for (int k = 0; k < 4; ++k) {
                    tiny += b[k] != T(0) && std::abs(double(b[k])) < 4 * floor;
                    if constexpr (sizeof(T) == 8)
                        ASSERT_LE(std::abs(double(a[k]) - double(b[k])), 4 * floor) << "step " << k << " sample " << i;
                    else
                        ASSERT_EQ(std::bit_cast<Bits>(a[k]), std::bit_cast<Bits>(b[k])) << "step " << k << " sample " << i;
                }
            }
            EXPECT_GT(tiny, 0) << "the signal passed the denormal range";
        }
        EXPECT_EQ(_mm_getcsr(), start);
    }
    _mm_setcsr(caller);
}

}  // namespace

// The chained steps differ from the plain ones by rounding only; the pass checks single out
// the designs that leave a signal unchanged.
TYPED_TEST(GenfilterTest, ChainedStepsAndPassChecks)
{
    using T = TypeParam;
    using Filter = typename TestFixture::Filter;
    Filter peak, plain;
    peak.setupEQ(T(48000), T(1200), T(6), T(0.7));
    plain = peak;
    Filter low, lowPlain;
    low.setupLP(T(48000), T(300));
    lowPlain = low;
    double worst = 0;
    for (int i = 0; i < 4000; ++i) {
        const T x = T(std::sin(0.05 * i) + 0.3 * std::sin(1.3 * i));
        worst = std::max(worst, std::abs(double(peak.processSampleChained(x, 1)) - double(plain.processSample(x, 1))));
        worst = std::max(worst, std::abs(double(low.processFirstOrderChained(x, 0)) - double(lowPlain.processFirstOrder(x, 0))));
    }
    EXPECT_LT(worst, (std::is_same_v<T, float> ? 1e-5 : 1e-13));

    Filter f;
    f.setupEQ(T(48000), T(100), T(0), T(0.7));
    EXPECT_TRUE(f.secondOrderPasses()) << "a 0 dB band";
    EXPECT_TRUE(f.firstOrderPasses()) << "the peaking type's first-order section is a wire";
    f.reset(false);
    EXPECT_TRUE(f.secondOrderPasses());
    EXPECT_TRUE(f.firstOrderPasses()) << "0 dB shelf: the zero sits on the pole";
    f.reset(true);
    EXPECT_FALSE(f.secondOrderPasses()) << "muted";
    EXPECT_FALSE(f.firstOrderPasses()) << "muted";
    f.setupEQ(T(48000), T(100), T(3), T(0.7));
    EXPECT_FALSE(f.secondOrderPasses());
    f.setupLP(T(48000), T(20000));
    EXPECT_FALSE(f.secondOrderPasses());
    EXPECT_FALSE(f.firstOrderPasses());
    f.setupEQ(T(48000), T(100), T(0), T(0.7));
    f.setLevel(T(0.5));
    EXPECT_FALSE(f.secondOrderPasses()) << "a level other than 1";
}

// The block steps keep the history in registers over a block; they must give the per-sample
// steps' output bit for bit on every block length 1..513, on both channels, with tiny values
// flushed alike, and leave the same history for the next block (which the following lengths
// check). Mixed with per-sample steps, since owners may alternate.
TYPED_TEST(GenfilterTest, BlockStepsEqualSampleStepsForEveryLength)
{
    using T = TypeParam;
    std::mt19937 generator(987654321u);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    typename TestFixture::Filter bySample, byBlock;
    bySample.setupLSm(T(48000), T(200), T(-4));  // a second-order and a first-order section
    ASSERT_FALSE(bySample.firstOrderPasses());
    byBlock = bySample;
    std::vector<T> expected, actual;
    for (int length = 1; length <= 513; ++length) {
        const int c = length % 2;
        const bool firstOrder = length % 3 == 0;
        expected.resize(size_t(length));
        // Every fifth block is of denormal size, so the flushes are exercised.
        const double scale = length % 5 == 0 ? double(std::numeric_limits<T>::denorm_min()) * 1e3 : 1.0;
        for (T& v : expected) v = T(uniform(generator) * scale);
        actual = expected;
        for (T& v : expected) v = firstOrder ? bySample.processFirstOrder(v, c) : bySample.processSample(v, c);
        if (firstOrder) byBlock.processFirstOrderBlock(actual.data(), length, c);
        else byBlock.processBlock(actual.data(), length, c);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(actual[size_t(i)], expected[size_t(i)]) << "length " << length << " at " << i;
        // A per-sample step between blocks sees the history the block left.
        ASSERT_EQ(byBlock.processSample(T(0.25), c), bySample.processSample(T(0.25), c)) << "length " << length;
    }
}

// The two-channel run of first-order steps keeps both channels side by side in one register, the
// one-channel run steps the filters in turn on each sample; each must give the per-sample steps' output bit for bit (signs of zero included) on both channels
// and every block length 1..513, flush tiny values alike, and leave each filter's history as the
// per-sample steps do (the next length starts from it).
TYPED_TEST(GenfilterTest, FirstOrderPairRunEqualsSampleStepsForEveryLength)
{
    using T = TypeParam;
    using Filter = typename TestFixture::Filter;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    std::mt19937 generator(24681357u);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Filter bySample[3], byPair[3], byOne[3];
    bySample[0].setupLSm(T(48000), T(200), T(-4));
    bySample[1].setupHSm(T(48000), T(3000), T(6));
    bySample[2].setupHP(T(48000), T(40));
    for (int k = 0; k < 3; ++k) {
        ASSERT_FALSE(bySample[k].firstOrderPasses()) << k;
        byPair[k] = byOne[k] = bySample[k];
    }
    Filter* const run[3] = {&byPair[0], &byPair[1], &byPair[2]};
    Filter* const runOne[3] = {&byOne[0], &byOne[1], &byOne[2]};
    std::vector<T> expected[2], actual[2], actualOne[2];
    for (int length = 1; length <= 513; ++length) {
        // Every fifth block is of denormal size and starts from cleared histories (else the
        // histories' decay would keep the outputs normal), so the flushes are exercised.
        const bool tiny = length % 5 == 0;
        const double scale = tiny ? double(std::numeric_limits<T>::denorm_min()) * 1e3 : 1.0;
        for (int k = 0; k < 3 && tiny; ++k) {
            bySample[k].clearHistory();
            byPair[k].clearHistory();
            byOne[k].clearHistory();
        }
        for (int c = 0; c < 2; ++c) {
            expected[c].resize(size_t(length));
            for (T& v : expected[c]) v = T(uniform(generator) * scale);
            if (length % 7 == 0) expected[c][0] = T(-0.0);
            actual[c] = actualOne[c] = expected[c];
            for (T& v : expected[c])
                for (Filter& f : bySample) v = f.processFirstOrder(v, c);
        }
        Filter::firstOrderCascadePair(run, actual[0].data(), actual[1].data(), length);
        for (int c = 0; c < 2; ++c) Filter::firstOrderCascade(runOne, actualOne[c].data(), length, c);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i) {
                ASSERT_EQ(std::bit_cast<Bits>(actual[c][size_t(i)]), std::bit_cast<Bits>(expected[c][size_t(i)]))
                    << "pair, length " << length << " channel " << c << " at " << i;
                ASSERT_EQ(std::bit_cast<Bits>(actualOne[c][size_t(i)]), std::bit_cast<Bits>(expected[c][size_t(i)]))
                    << "one channel, length " << length << " channel " << c << " at " << i;
            }
    }
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c) {
            const T next = bySample[k].processFirstOrder(T(0.25), c);
            ASSERT_EQ(byPair[k].processFirstOrder(T(0.25), c), next) << k << " " << c;
            ASSERT_EQ(byOne[k].processFirstOrder(T(0.25), c), next) << k << " " << c;
        }
}
