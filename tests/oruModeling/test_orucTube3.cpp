#include "orucTube3.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "oruDenormalModes.h"
#include "oruPrecision.h"
#include "orucTube3Pair.h"

// The double-precision four-lane stages pass 32-byte lanes by value between this file's own
// functions, all built alike: the calling convention warning has nothing to say about them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

template <typename T>
class TubeTest : public ::testing::Test {
protected:
    using Tube = orucTube3<T, oruPrecisionOf<T>::n>;
    static constexpr int N = Tube::kRowPoints;

    static orucTubeSettings defaults(int type)
    {
        orucTubeSettings s;
        Tube::loadTubeDefaults(type, s);
        return s;
    }
    static std::unique_ptr<Tube> built(orucTubeSettings s, float rate = 44100.0f)
    {
        auto tube = std::make_unique<Tube>();
        tube->randomSource = [] { return 1234; };
        tube->recompute(rate, s);
        return tube;
    }
    // Koren triode current written out independently, in the stage's precision.
    static T koren(const orucTubeSettings& s, T ep, T x)
    {
        const T kp = T(s.kp.get()), kvb = T(s.kvb.get());
        const T e1 = (ep / kp) * std::log(T(1) + std::exp(kp * (T(1.0f / s.mu.get()) + x / std::sqrt(kvb + ep * ep))));
        return T(std::pow(float(e1), s.ex.get())) * T(1.0f / s.kg1.get());
    }
    static bool filterFinite(const typename Tube::Filter& f)
    {
        const T c[] = {f.m_B0, f.m_B1, f.m_B2, f.m_A1, f.m_A2, f.m_c0, f.m_c1, f.m_p};
        for (T v : c)
            if (!std::isfinite(v))
                return false;
        return true;
    }
    static bool stageFinite(const Tube& t)
    {
        for (int row = 0; row < 2; ++row) {
            const T* r = t.table.rowData(row);
            for (int i = 0; i < N; ++i)
                if (!std::isfinite(r[i]))
                    return false;
            if (!std::isfinite(t.operatingGrid[row][0]) || !std::isfinite(t.tangentSlope[row]))
                return false;
        }
        const T values[] = {t.referenceGain, t.invReferenceGain, t.quiescentOutput, t.feedbackGain};
        for (T v : values)
            if (!std::isfinite(v))
                return false;
        for (const auto* f : {&t.couplingFilter, &t.characterPre, &t.cathodeShelf, &t.characterPost,
                              &t.cathodeLowPass, &t.millerLowPassB, &t.cathodeHighPass, &t.outputLowPass,
                              &t.biasShiftLowPass, &t.nyquistLowPass, &t.decimationLowPass})
            if (!filterFinite(*f))
                return false;
        return true;
    }
};
TYPED_TEST_SUITE(TubeTest, oruSampleTypes);

TYPED_TEST(TubeTest, TypeTableAndDefaults)
{
    using Tube = typename TestFixture::Tube;
    const int triodes[] = {0, 1, 2, 4, 5, 6, 11, 12, 16, 17};
    for (int id = -2; id < 20; ++id) {
        const bool expected = std::find(std::begin(triodes), std::end(triodes), id) != std::end(triodes);
        EXPECT_EQ(Tube::isTriodeType(id), expected) << id;
    }
    EXPECT_STREQ(g_orucTubeTypes[1].name, "12AX7 / ECC83 Triode (Syl)");
    EXPECT_STREQ(g_orucTubeTypes[15].name, "EL34 Pentode");
    EXPECT_STREQ(g_orucTubeCharacterNames[5], "No character");

    const orucTubeSettings sov = TestFixture::defaults(16);
    EXPECT_EQ(sov.tubeType.get(), 16);
    EXPECT_EQ(sov.mu.get(), 100.0f);
    EXPECT_EQ(sov.ex.get(), 1.4f);
    EXPECT_EQ(sov.kg1.get(), 1060.0f);
    EXPECT_EQ(sov.kp.get(), 600.0f);
    EXPECT_EQ(sov.kvb.get(), 300.0f);
    EXPECT_EQ(sov.plateResistanceKOhm.get(), 62.5f);
    EXPECT_EQ(sov.gridCathodeF.get(), 2.3e-12f);
    EXPECT_EQ(sov.schematic.get(), 0);
    EXPECT_EQ(sov.plateLoadKOhm.get(), 100.0f);
    EXPECT_EQ(sov.gridKOhm.get(), 68.0f);
    EXPECT_EQ(sov.cathodeKOhm.get(), 1.0f);
    EXPECT_EQ(sov.clipSoftness.get(), 0.0f);
    EXPECT_EQ(sov.character.get(), 5);
    EXPECT_EQ(sov.sagSupplyRatio.get(), 0.85f);
    EXPECT_EQ(sov.supplyVolt.get(), 250.0f);
    EXPECT_EQ(sov.feedbackDb.get(), -6.0f);
    EXPECT_EQ(sov.biasShiftHz.get(), 25.0f);
    EXPECT_EQ(sov.reserved136.get(), 22.0f);
    for (const oruParamBool* b : {&sov.forceBias, &sov.disabled, &sov.noCathodeCap, &sov.normalizeGain})
        EXPECT_FALSE(b->isOn());
    EXPECT_EQ(sov.reserved120, 0);
    for (int32_t w : sov.reserved152)
        EXPECT_EQ(w, 0);

    const orucTubeSettings el34 = TestFixture::defaults(15);
    EXPECT_EQ(el34.schematic.get(), 2);
    EXPECT_EQ(el34.plateLoadKOhm.get(), 1.0f);
    EXPECT_EQ(el34.gridKOhm.get(), 2.0f);
    EXPECT_EQ(el34.cathodeKOhm.get(), 0.0f);
    EXPECT_EQ(el34.clipSoftness.get(), 1.0f);

    for (int bad : {18, -1}) {
        const orucTubeSettings s = TestFixture::defaults(bad);
        EXPECT_EQ(s.tubeType.get(), bad);
        EXPECT_EQ(s.schematic.get(), 2);
        EXPECT_EQ(s.mu.get(), 0.0f);
        EXPECT_EQ(s.gridPlateF.get(), 0.0f);
    }

    // Types 14/15 differ only in mu and rp; 1/17 only in mu.
    auto differingFields = [](orucTubeSettings a, orucTubeSettings b) {
        a.tubeType = 0;
        b.tubeType = 0;
        int count = 0;
        const auto* pa = reinterpret_cast<const int32_t*>(&a);
        const auto* pb = reinterpret_cast<const int32_t*>(&b);
        for (int i = 0; i < 45; ++i)
            count += pa[i] != pb[i];
        return count;
    };
    EXPECT_EQ(differingFields(TestFixture::defaults(14), TestFixture::defaults(15)), 2);
    EXPECT_EQ(differingFields(TestFixture::defaults(1), TestFixture::defaults(17)), 1);

    // The interface slot forwards to the same defaults.
    typename TestFixture::Tube tube;
    orucTubeSettings viaSlot;
    static_cast<II_orucTube&>(tube).loadDefaults(16, viaSlot);
    EXPECT_EQ(std::memcmp(&viaSlot, &sov, sizeof sov), 0);
}

TYPED_TEST(TubeTest, TransferFunctionAndRowHelpers)
{
    using T = TypeParam;
    typename TestFixture::Tube tube;
    tube.settings = TestFixture::defaults(16);
    tube.isTriodeStage = 1;
    tube.plateVolt = T(250);
    EXPECT_NEAR(double(tube.transferFunction(T(-2))), 0.000476, 0.000002);

    tube.settings = TestFixture::defaults(15);
    tube.isTriodeStage = 0;
    for (double x = -200; x <= 50; x += 0.5)
        EXPECT_GE(tube.transferFunction(T(x)), T(0)) << x;

    tube.settings.schematic = 2;
    tube.settings.forceBias = true;
    tube.currentRow = 1;
    tube.computeRowLimits();
    EXPECT_EQ(tube.loadCurrent, T(1001));
    EXPECT_NEAR(double(tube.rowSupplyVolt), 212.5, 1e-4);
    tube.settings.forceBias = false;
    tube.computeRowLimits();
    EXPECT_EQ(tube.loadCurrent, T(1001));
    tube.settings.schematic = 1;
    tube.computeRowLimits();
    tube.computeRowPlateVoltage();
    EXPECT_EQ(tube.loadCurrent, T(1000));
    EXPECT_EQ(tube.plateVolt, T(1000));

    tube.settings = TestFixture::defaults(1);
    EXPECT_NEAR(double(tube.millerFrequency(T(0))), 1 / (68000 * 6.283185 * 4.7e-12), 100);
    EXPECT_NEAR(double(tube.millerFrequency(T(0))), 498000, 1000);
    tube.settings.gridKOhm = 0.0f;
    EXPECT_TRUE(std::isfinite(tube.millerFrequency(T(0))));
    EXPECT_GT(tube.millerFrequency(T(0)), T(1e20));

    EXPECT_EQ(linearToDb(0.0f), -FLT_MAX);
    EXPECT_EQ(dbToLinear(-FLT_MAX), 0.0f);
    EXPECT_EQ(parallelResistance(2.0f, 2.0f), 1.0f);
    EXPECT_EQ(parallelResistance(0.0f, 5.0f), 1.0f);
}

TYPED_TEST(TubeTest, TriodeRecomputeReferenceValues)
{
    using T = TypeParam;
    const int N = TestFixture::N;
    orucTubeSettings s = TestFixture::defaults(1);
    s.biasAdjust = 0.25f;
    auto tube = TestFixture::built(s);

    // Load line of row 0 and its operating point.
    const double current0 = 250.0 / ((62.5 + 100 + 101 * 1) * 1000);
    EXPECT_NEAR(double(tube->operatingCurrent0), current0, 1e-9);
    EXPECT_NEAR(double(tube->operatingBias0), 1 * current0 * 1000, 1e-5);
    EXPECT_NEAR(double(tube->operatingGrid[0][0]), current0 * 1000 + 0.25, 1e-5);
    EXPECT_EQ(tube->operatingGrid[0][0], tube->operatingGrid[0][1]);
    const double current1 = 212.5 / ((62.5 + 100 + 101 * 1) * 1000);
    EXPECT_NEAR(double(tube->operatingGrid[1][0]), current1 * 1000 + 0.25, 1e-5);
    EXPECT_EQ(tube->currentRow, 2);
    EXPECT_NEAR(double(tube->rowSupplyVolt), 212.5, 1e-4);
    EXPECT_NEAR(double(tube->plateVolt), 212.5 - 100 * current1 * 1000, 1e-3);

    // Gains: stage gain with the cathode bypassed, slope at the operating point equals it.
    const double gain = 100.0 * 100 / 162.5;
    EXPECT_NEAR(double(tube->referenceGain), gain, 1e-4);
    EXPECT_NEAR(double(tube->invReferenceGain), 1 / gain, 1e-7);
    const T q = tube->operatingGrid[0][0];
    const double slope = double(tube->table.lookup(q + T(0.01), 0) - tube->table.lookup(q - T(0.01), 0)) * 50;
    EXPECT_NEAR(slope, gain, gain * 2e-3);
    EXPECT_NEAR(double(tube->feedbackGain), std::exp(-6.0 / 8.656) / gain, 1e-6);
    EXPECT_NEAR(double(tube->gridMax), 10.0, 1e-5);

    // Cut-off search: the first whole volt without current, independently evaluated.
    int cutoff = 0;
    while (cutoff > -200 && TestFixture::koren(s, tube->rowSupplyVolt * 0 + T(250) - T(100000 * current0), T(cutoff)) > T(0))
        --cutoff;
    EXPECT_EQ(double(tube->gridMin), cutoff - 1.0);
    EXPECT_EQ(double(tube->table.m_xmin), cutoff - 1.0);
    EXPECT_NEAR(double(tube->table.m_step), (10.0 - (cutoff - 1.0)) / N, 1e-6);

    // Table ends: no current below cut-off; hard clip (softness 0) flattens the top at the
    // first value above the 250 V limit.
    const T* row0 = tube->table.rowData(0);
    EXPECT_NEAR(double(row0[0]), 0.0, 1e-9);
    EXPECT_GT(row0[N - 1], T(250));
    EXPECT_EQ(row0[N - 1], row0[N - 2]);
    EXPECT_EQ(tube->table.m_upperSlope, T(0));
    EXPECT_NEAR(double(tube->quiescentOutput), double(tube->table.lookup(q, 0)), 1e-9);
    EXPECT_EQ(tube->quiescentCaptured, 0);

    // Coupling filter: 10 Hz high-pass whose history passes the quiescent level as silence.
    EXPECT_EQ(tube->couplingFilter.m_type, 5);
    EXPECT_EQ(tube->couplingFilter.m_frequencyHz, T(10));
    EXPECT_EQ(tube->couplingFilter.m_history[1].x1, tube->table.lookup(q, 0));
    EXPECT_EQ(tube->couplingFilter.m_history[1].y1, T(0));
    EXPECT_NEAR(double(tube->outputLowPass.m_frequencyHz), 1234 % 2000 + 15500, 1e-9);
    const double miller = 1 / (68000 * 6.283185 * (2.3e-12 + 2.4e-12 * (gain + 1)));
    EXPECT_NEAR(double(tube->millerHz), miller, miller * 1e-4);
    EXPECT_NEAR(double(tube->millerLowPass.m_frequencyHz), miller, miller * 1e-4);
    EXPECT_EQ(tube->millerLowPassB.m_type, 4);
    EXPECT_EQ(tube->millerLowPass2x.m_type, 4);
    // Above half the rate the grid-input low-pass and its 2x twin are neutral.
    auto slow = TestFixture::built(s, 22050.0f);
    EXPECT_EQ(slow->millerLowPassB.m_type, 2);
    EXPECT_EQ(slow->millerLowPassB.m_level, T(1));
    EXPECT_EQ(slow->millerLowPass2x.m_type, 2);
    EXPECT_EQ(slow->millerLowPass.m_type, 4);
    EXPECT_NEAR(double(slow->millerLowPass.m_frequencyHz), 0.49 * 22050, 0.01);
    EXPECT_EQ(tube->characterPre.m_frequencyHz, T(100));                // "No character"
    EXPECT_EQ(tube->characterPost.m_frequencyHz, T(1000));
    EXPECT_TRUE(TestFixture::stageFinite(*tube));

    // The precision trap: ln(1 + exp(z)) reaches 0 at different grid voltages.
    if constexpr (std::is_same_v<T, double>) {
        orucTubeSettings again = TestFixture::defaults(1);
        orucTube3<float, 0> single;
        single.recompute(44100.0f, again);
        EXPECT_NE(double(single.gridMin), double(tube->gridMin));
    }
}

TYPED_TEST(TubeTest, PentodeAndSchematics)
{
    using T = TypeParam;
    const int N = TestFixture::N;
    auto pushPull = TestFixture::built(TestFixture::defaults(15));
    for (int row = 0; row < 2; ++row)
        EXPECT_NEAR(double(pushPull->table.lookup(pushPull->operatingGrid[row][0], row)), 0.0, 1e-3) << row;
    EXPECT_NEAR(double(pushPull->loadCurrent), 0.65 * double(pushPull->rowLimit), 1e-6);
    EXPECT_NEAR(double(pushPull->rowLimit), 2 * 212.5 / (100 + 1000.0), 1e-5);
    EXPECT_EQ(pushPull->cathodeShelf.m_type, 2);
    EXPECT_EQ(pushPull->cathodeShelf.m_level, T(1));
    EXPECT_EQ(pushPull->cathodeLowPass.m_level, T(0));
    EXPECT_EQ(pushPull->cathodeLowPass2x.m_level, T(0));
    EXPECT_NEAR(double(pushPull->gridMax), 250 * 2.5 / 11 + 150, 1e-3);
    EXPECT_NEAR(double(pushPull->pentodeGain), 11 * 0.005 * 1000, 1e-3);
    // Soft clipping with softness 1: from the first value above the limit the increments
    // shrink by sqrt(0.99) per step (row 1 of a triode, whose limit is 212.5 V).
    orucTubeSettings soft = TestFixture::defaults(1);
    soft.clipSoftness = 1.0f;
    auto triode = TestFixture::built(soft);
    const T* r = triode->table.rowData(1);
    EXPECT_NEAR(double(triode->rowLimit), 212.5, 1e-4);
    int first = 1;
    while (first < N && !(r[first] > triode->rowLimit))
        ++first;
    ASSERT_LT(first, N - 30);
    for (int i = first; i < first + 20; ++i)
        EXPECT_NEAR(double((r[i + 2] - r[i + 1]) / (r[i + 1] - r[i])), std::sqrt(0.99), 1e-4) << i;

    // Headroom is not made up after a pentode.
    orucTubeSettings s = TestFixture::defaults(8);
    s.headroomDb = 6.0f;
    auto el84 = TestFixture::built(s);
    EXPECT_NEAR(double(el84->characterPre.m_level), std::exp(-6.0 / 8.656), 1e-6);
    EXPECT_EQ(el84->characterPost.m_level, T(1));
    EXPECT_EQ(el84->characterPostB.m_level, T(1));

    // Single ended: the coupling filter is a 15 kHz low-pass.
    s = TestFixture::defaults(8);
    s.schematic = 3;
    s.cathodeKOhm = 0.2f;
    auto single = TestFixture::built(s);
    EXPECT_EQ(single->couplingFilter.m_type, 4);
    EXPECT_EQ(single->couplingFilter.m_frequencyHz, T(15000));
    EXPECT_NEAR(double(single->operatingBias0), -double(single->operatingCurrent0) * 200, 1e-6);
    EXPECT_TRUE(TestFixture::stageFinite(*single));
}

TYPED_TEST(TubeTest, DisabledAndNoCathodeCap)
{
    using T = TypeParam;
    orucTubeSettings s = TestFixture::defaults(1);
    s.disabled = true;
    auto off = TestFixture::built(s);
    for (double x : {-5.0, -1.0, 0.0, 2.5, 7.0})
        for (int row = 0; row < 2; ++row)
            EXPECT_NEAR(double(off->table.lookup(T(x), row)), x, 1e-4);
    EXPECT_EQ(off->operatingGrid[0][0], T(0));
    EXPECT_EQ(off->operatingGrid[1][1], T(0));
    EXPECT_EQ(off->referenceGain, T(1));
    EXPECT_EQ(off->attenuationGain, T(1));
    EXPECT_EQ(off->couplingFilter.m_type, 2);
    EXPECT_EQ(off->couplingFilter.m_level, T(1));
    EXPECT_EQ(off->biasShiftLowPass.m_level, T(0));
    EXPECT_EQ(off->cathodeHighPass.m_level, T(0));
    EXPECT_EQ(off->operatingCurrent0, T(0));

    s = TestFixture::defaults(1);
    s.noCathodeCap = true;
    auto bare = TestFixture::built(s);
    const double gain = 100.0 * 100 / (162.5 + 101);
    EXPECT_NEAR(double(bare->referenceGain), gain, 1e-4);
    EXPECT_EQ(bare->getBypassCutFrequency(), -1.0f);
    EXPECT_EQ(bare->getBypassCutGainDb(), 0.0f);
    EXPECT_EQ(bare->cathodeLowPass.m_level, T(0));
    EXPECT_EQ(bare->cathodeHighPass2x.m_level, T(0));
    EXPECT_EQ(bare->cathodeShelf.m_type, 2);
    EXPECT_EQ(bare->cathodeShelf.m_bandGainDb, T(0));

    auto bypassed = TestFixture::built(TestFixture::defaults(1));
    const double gb = 100.0 * 100 / 162.5, gu = 100.0 * 100 / (162.5 + 101);
    EXPECT_NEAR(bypassed->getBypassCutGainDb(), -8.656 * std::log(gb / gu), 1e-3);
    const double rc = 1 / (1 / 1000.0 + 1 / (162.5e3 / 101));
    EXPECT_NEAR(bypassed->getBypassCutFrequency(), 1 / (rc * 6.283185 * 1e-6), 0.05);
    EXPECT_EQ(bypassed->cathodeShelf.m_type, 8);
}

TYPED_TEST(TubeTest, BiasShiftRepairAndRecomputeRepeat)
{
    using T = TypeParam;
    struct Case {
        uint32_t bits;
        bool repaired;
    };
    const Case cases[] = {
        {0x00000000u, true},  {0x80000000u, true}, {0x7FC00000u, true}, {0x00000003u, true},
        {std::bit_cast<uint32_t>(-5.0f), true}, {std::bit_cast<uint32_t>(0.02f), true},
        {std::bit_cast<uint32_t>(0.021f), false}, {0x7F800000u, false},
    };
    for (const Case& c : cases) {
        orucTubeSettings s = TestFixture::defaults(1);
        std::memcpy(&s.biasShiftHz, &c.bits, 4);
        typename TestFixture::Tube tube;
        tube.recompute(44100.0f, s);
        const uint32_t after = std::bit_cast<uint32_t>(s.biasShiftHz.raw());
        EXPECT_EQ(after, c.repaired ? std::bit_cast<uint32_t>(25.0f) : c.bits) << std::hex << c.bits;
        EXPECT_EQ(std::bit_cast<uint32_t>(tube.settings.biasShiftHz.raw()), c.bits);
        if (c.repaired) {
            EXPECT_EQ(tube.biasShiftLowPass.m_frequencyHz, T(25));
        }
    }

    // Two recomputes of one record agree except for the output low-pass corner.
    orucTubeSettings s = TestFixture::defaults(5);
    s.character = 16;
    typename TestFixture::Tube tube;
    int next = 0;
    static int* counter;
    counter = &next;
    tube.randomSource = [] { return (*counter)++ * 700; };
    tube.recompute(48000.0f, s);
    std::vector<T> first(tube.table.rowData(1), tube.table.rowData(1) + TestFixture::N);
    const T corner = tube.outputLowPass.m_frequencyHz;
    const T gridZero = tube.operatingGrid[0][0];
    tube.recompute(48000.0f, s);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), tube.table.rowData(1)));
    EXPECT_EQ(tube.operatingGrid[0][0], gridZero);
    EXPECT_NE(tube.outputLowPass.m_frequencyHz, corner);
    EXPECT_GE(tube.outputLowPass.m_frequencyHz, T(15500));
    EXPECT_LE(tube.outputLowPass.m_frequencyHz, T(17499));
    // Character 16 keeps the constructor's design; the B copies follow.
    EXPECT_EQ(tube.characterPre.m_frequencyHz, T(600));
    EXPECT_EQ(tube.characterPre.m_sampleRateHz, T(48000));
    EXPECT_EQ(tube.characterPreB.m_B0, tube.characterPre.m_B0);
}

// The cut-off search walks whole volts down from 0 and stops at the first one without current.
template <typename Tube>
struct ScriptedTube : Tube {
    using T = decltype(Tube::gridMin);
    bool alwaysPositive = true;
    std::vector<T> probes;
    T transferFunction(T x) override
    {
        probes.push_back(x);
        return alwaysPositive ? T(1) : T(0);
    }
};

TYPED_TEST(TubeTest, CutoffSearchAndEquationChoice)
{
    using T = TypeParam;
    orucTubeSettings s = TestFixture::defaults(1);
    ScriptedTube<typename TestFixture::Tube> positive;
    positive.recompute(44100.0f, s);
    EXPECT_EQ(positive.gridMin, T(-201));
    ASSERT_GT(positive.probes.size(), 201u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(positive.probes[i], T(-i));
    EXPECT_EQ(positive.probes[200], T(-201));  // the first point of row 0
    ScriptedTube<typename TestFixture::Tube> dead;
    dead.alwaysPositive = false;
    dead.recompute(44100.0f, s);
    EXPECT_EQ(dead.gridMin, T(-1));
    EXPECT_EQ(dead.probes[0], T(0));
    EXPECT_EQ(dead.probes[1], T(-1));
    EXPECT_TRUE(TestFixture::stageFinite(dead));

    // The equation follows the tube type, not the wiring.
    s.schematic = 2;
    auto triode = TestFixture::built(s);
    EXPECT_EQ(triode->isTriodeStage, 1);
    EXPECT_EQ(triode->isPushPull, 1);
    orucTubeSettings p = TestFixture::defaults(15);
    p.schematic = 0;
    auto pentode = TestFixture::built(p);
    EXPECT_EQ(pentode->isPentodeStage, 1);
}

// Corrupt records make the stage non-finite for good; the check a module runs before
// accepting a record catches every one of them, and passes every stock type.
TYPED_TEST(TubeTest, CorruptRecordsAreRejected)
{
    using Tube = typename TestFixture::Tube;
    for (int type = 0; type < kOrucTubeTypeCount; ++type) {
        const orucTubeSettings s = TestFixture::defaults(type);
        EXPECT_EQ(Tube::findSettingsFault(s), nullptr) << type;
        EXPECT_TRUE(TestFixture::stageFinite(*TestFixture::built(s))) << type;
    }
    auto corrupt = [](int base, auto&& damage) {
        orucTubeSettings s = TestFixture::defaults(base);
        damage(s);
        return s;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const orucTubeSettings bad[] = {
        corrupt(1, [](orucTubeSettings& s) { s.tubeType = 18; }),
        corrupt(1, [](orucTubeSettings& s) { s.tubeType = -3; }),
        corrupt(1, [](orucTubeSettings& s) { s.mu = 0.0f; }),
        corrupt(15, [](orucTubeSettings& s) { s.mu = 0.0f; }),
        corrupt(1, [](orucTubeSettings& s) { s.plateLoadKOhm = 0.0f; s.plateResistanceKOhm = 0.0f; }),
        corrupt(15, [inf](orucTubeSettings& s) { s.kp = inf; }),
        corrupt(1, [inf](orucTubeSettings& s) { s.supplyVolt = -inf; }),
        corrupt(1, [](orucTubeSettings& s) { s.kg1 = 0.0f; }),
    };
    int nonFinite = 0;
    for (const orucTubeSettings& s : bad) {
        EXPECT_NE(Tube::findSettingsFault(s), nullptr);
        // An out-of-range type has no constants at all: build from what the record says.
        nonFinite += !TestFixture::stageFinite(*TestFixture::built(s));
    }
    EXPECT_GE(nonFinite, 3);

    // Accepting a preset: a bad record becomes the fallback type's defaults, a good one stays.
    orucTubeSettings record = bad[2];
    EXPECT_FALSE(Tube::acceptSettings(record, 1));
    const orucTubeSettings fallback = TestFixture::defaults(1);
    EXPECT_EQ(std::memcmp(&record, &fallback, sizeof record), 0);
    orucTubeSettings good = TestFixture::defaults(8);
    good.headroomDb = 3.0f;
    const orucTubeSettings before = good;
    EXPECT_TRUE(Tube::acceptSettings(good, 1));
    EXPECT_EQ(std::memcmp(&good, &before, sizeof good), 0);
}


// Out-of-range wiring that the first check let through: each makes the stage non-finite, so
// each must be refused before a module accepts the record.
TYPED_TEST(TubeTest, OutOfRangeWiringIsRejected)
{
    using Tube = typename TestFixture::Tube;
    struct Case {
        const char* what;
        int type;
        void (*damage)(orucTubeSettings&);
    };
    const Case cases[] = {
        {"triode, negative sag", 1, [](orucTubeSettings& s) { s.sagSupplyRatio = -0.5f; }},
        {"pentode, zero sag", 15, [](orucTubeSettings& s) { s.sagSupplyRatio = 0.0f; }},
        {"negative cathode resistor", 1, [](orucTubeSettings& s) { s.cathodeKOhm = -1.0f; }},
        {"triode, no plate load", 1, [](orucTubeSettings& s) { s.plateLoadKOhm = 0.0f; }},
        {"pentode, no plate load", 15, [](orucTubeSettings& s) { s.plateLoadKOhm = 0.0f; }},
        {"pentode, negative clip limit", 15, [](orucTubeSettings& s) { s.clipLimit = -1.0f; }},
        {"attenuation overflows", 1, [](orucTubeSettings& s) { s.attenuationDb = 1000.0f; }},
        {"feedback overflows", 1, [](orucTubeSettings& s) { s.feedbackDb = 1000.0f; }},
        {"headroom overflows", 1, [](orucTubeSettings& s) { s.headroomDb = 1000.0f; }},
        {"negative headroom overflows", 1, [](orucTubeSettings& s) { s.headroomDb = -1000.0f; }},
    };
    for (const Case& c : cases) {
        orucTubeSettings s = TestFixture::defaults(c.type);
        c.damage(s);
        EXPECT_FALSE(TestFixture::stageFinite(*TestFixture::built(s))) << c.what;
        EXPECT_NE(Tube::findSettingsFault(s), nullptr) << c.what;
        orucTubeSettings fallback = s;
        EXPECT_FALSE(Tube::acceptSettings(fallback, c.type)) << c.what;
        EXPECT_TRUE(TestFixture::stageFinite(*TestFixture::built(fallback))) << c.what;
    }
    // A damaged record (the top byte of a stored 0.0 overwritten with 0xFF) builds finite
    // filters but drives the dynamic bias to infinity on the first loud sample: refused too.
    orucTubeSettings damaged = TestFixture::defaults(1);
    damaged.dynamicBiasAmount = -1.7014118e38f;
    EXPECT_NE(Tube::findSettingsFault(damaged), nullptr);
    // Edges that still build a finite stage stay accepted.
    orucTubeSettings edge = TestFixture::defaults(1);
    edge.cathodeKOhm = 0.0f;
    edge.sagSupplyRatio = 0.05f;
    edge.headroomDb = -16.0f;
    edge.attenuationDb = -48.0f;
    EXPECT_EQ(Tube::findSettingsFault(edge), nullptr);
    EXPECT_TRUE(TestFixture::stageFinite(*TestFixture::built(edge)));
}

// --- per-sample operations ------------------------------------------------------------------

// Every filter of a stage, for state snapshots and for making them neutral.
template <typename Tube>
std::vector<typename Tube::Filter*> allFilters(Tube& t)
{
    return {&t.couplingFilter, &t.characterPre, &t.characterPreB, &t.cathodeShelf, &t.characterPost,
            &t.characterPostB, &t.cathodeLowPass, &t.cathodeLowPass2x, &t.millerLowPass, &t.millerLowPassB,
            &t.millerLowPass2x, &t.cathodeHighPass, &t.cathodeHighPass2x, &t.outputLowPass, &t.biasShiftLowPass,
            &t.biasShiftLowPass2x, &t.nyquistLowPass, &t.decimationLowPass, &t.nyquistLowPassB};
}

// A stage whose filters pass the signal unchanged and whose rows are straight lines in grid
// volts: row 0 is y = g, row 1 is y = g + 100; no conduction, no deviation, no cathode feedback.
template <typename Tube>
std::unique_ptr<Tube> linearStage()
{
    using T = std::remove_reference_t<decltype(std::declval<Tube&>().quiescentOutput)>;
    orucTubeSettings s;
    Tube::loadTubeDefaults(1, s);
    auto t = std::make_unique<Tube>();
    t->randomSource = [] { return 0; };
    t->recompute(44100.0f, s);
    for (auto* f : allFilters(*t)) {
        f->reset(false);
        f->clearHistory();
    }
    for (auto* f : {&t->cathodeHighPass, &t->cathodeHighPass2x, &t->biasShiftLowPass, &t->biasShiftLowPass2x})
        f->reset(true);
    t->table.m_xmin = T(0);
    t->table.m_invStep = T(1);
    for (int row = 0; row < 2; ++row) {
        T* r = t->table.ownRow(row);
        for (int i = 0; i < Tube::kRowPoints; ++i)
            r[i] = T(i) + T(100 * row);
        t->table.scale(row, T(1));
        t->operatingGrid[row][0] = t->operatingGrid[row][1] = T(0);
        t->clipGrid[row] = T(1e9);
        t->tangentSlope[row] = t->tangentOffset[row] = T(0);
    }
    t->gridConductionRatio = T(0);
    t->invReferenceGain = T(0);
    t->stageSchematic = 0;
    t->notePassingFilters();  // the filters were redesigned by hand
    return t;
}

template <typename Tube, typename T>
std::vector<T> channelState(const Tube& t0, int c)
{
    Tube& t = const_cast<Tube&>(t0);
    std::vector<T> v = {t.biasOffset[c], t.oversampleState[c], t.oversampleState[2 + c], t.oversampleState[4 + c]};
    for (auto* f : allFilters(t)) {
        const auto& h = f->m_history[c];
        v.insert(v.end(), {h.x1, h.x2, h.y1, h.y2});
    }
    return v;
}

TYPED_TEST(TubeTest, WeightsBlendRowsAndRowsContinuePastBothEnds)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    auto t = linearStage<Tube>();
    struct Case {
        T grid, weight, expected;  // expected blended table output
    };
    const Case cases[] = {
        {T(10.5), T(1), T(10.5)},      {T(10.5), T(0), T(110.5)},    {T(10.5), T(0.5), T(60.5)},
        {T(-0.25), T(1), T(-0.25)},    {T(-30), T(0), T(70)},        {T(0), T(1), T(0)},
        {T(4094.75), T(1), T(4094.75)}, {T(4095), T(1), T(4095)},    {T(4100.5), T(0), T(4200.5)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(t->processPushPull(c.grid, T(123), c.weight, 0), -c.expected, 1e-3) << c.grid << " w " << c.weight;
    EXPECT_EQ(t->quiescentCaptured, 0) << "the single-tube output path takes no idle level";
    // NaN, infinite and huge grid signals are tested as numbers before they index the row.
    EXPECT_TRUE(std::isnan(t->processPushPull(std::numeric_limits<T>::quiet_NaN(), T(0), T(1), 1)));
    EXPECT_TRUE(std::isfinite(t->table.lookupAt(T(1e30), 0)));
    EXPECT_TRUE(std::isfinite(t->table.lookupAt(T(-1e30), 0)));
    EXPECT_EQ(t->table.lookupAt(std::numeric_limits<T>::infinity(), 0), std::numeric_limits<T>::infinity());
}

// A record whose sagged supply is the full one builds two equal rows: the weight then cannot
// matter, and every operation reads row 0 alone (bit for bit the same at any weight). A lower
// sagged supply keeps the blend.
TYPED_TEST(TubeTest, AlikeRowsMakeTheSupplyWeightIrrelevant)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    enum Op { First, Later, Pair, Single };
    const struct {
        int type;
        Op op;
    } cases[] = {{1, First}, {1, Later}, {10, Pair}, {10, Single}};
    const auto run = [](Tube& t, Op op, int k, T w) {
        const T x = T(0.8) * T(std::sin(0.05 * k)) + T(0.3) * T(std::sin(0.41 * k));
        switch (op) {
        case First: return t.processFirstStage(x, w, 0);
        case Later: return t.processStage(x, w, 0);
        default: return t.processPushPull(T(20) * x, T(-20) * x, w, 0);
        }
    };
    for (const auto& c : cases) {
        for (const float sag : {1.0f, 0.85f}) {
            orucTubeSettings s = TestFixture::defaults(c.type);
            s.sagSupplyRatio = sag;
            if (c.op == Single)
                s.schematic = 3;
            auto full = TestFixture::built(s);
            auto varied = TestFixture::built(s);
            EXPECT_EQ(full->rowsAlike, sag == 1.0f) << c.type << " op " << c.op << " sag " << sag;
            std::vector<T> a, b;
            for (int k = 0; k < 400; ++k) {
                a.push_back(run(*full, c.op, k, T(1)));
                b.push_back(run(*varied, c.op, k, T(0.3) + T(0.6) * T(k % 7) / T(6)));
            }
            if (sag == 1.0f)
                EXPECT_EQ(a, b) << c.type << " op " << c.op;
            else
                EXPECT_NE(a, b) << c.type << " op " << c.op;
        }
    }
}

TYPED_TEST(TubeTest, IdleLevelIsCapturedOnceForBothChannels)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    auto first = linearStage<Tube>();
    EXPECT_EQ(first->processFirstStage(T(7), T(1), 0), T(0));
    EXPECT_NEAR(first->processFirstStage(T(9), T(1), 0), T(-2), 1e-5);
    EXPECT_NEAR(first->processFirstStage(T(7), T(1), 1), T(0), 1e-5) << "channel 1 shares the idle level";

    auto pair = linearStage<Tube>();
    pair->stageSchematic = 2;
    EXPECT_EQ(pair->processPushPull(T(3), T(-3), T(1), 0), T(0)) << "kind 2 runs the pair, which captures";
    EXPECT_EQ(pair->quiescentCaptured, 1);

    // Later stage: the idle level is the first half-sample (the mean with the zero previous input).
    auto later = linearStage<Tube>();
    EXPECT_NEAR(later->processStage(T(8), T(1), 0), T(-2), 1e-5);  // halves 4 and 8 -> (0 + -4) / 2
    EXPECT_EQ(later->quiescentOutput, T(4));
}

TYPED_TEST(TubeTest, ConductionTermActsAboveThresholdPerRow)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    struct Case {
        T weight, grid, expected;
    };
    // Thresholds 5 (row 0) and 8 (row 1), slope 0.5; the idle level is taken at grid 0.
    const Case cases[] = {
        {T(1), T(4), T(4)},            // below the threshold: the row alone
        {T(1), T(10), T(7.5)},         // 10 - 0.5 * 5
        {T(0), T(10), T(9)},           // 110 - 0.5 * 2 - idle 100
        {T(0.5), T(10), T(8.25)},      // (7.5 + 109) / 2 - idle 50
    };
    for (const Case& c : cases) {
        auto t = linearStage<Tube>();
        t->clipGrid[0] = T(5);
        t->clipGrid[1] = T(8);
        t->gridConductionRatio = T(0.5);
        t->processFirstStage(T(0), c.weight, 0);
        EXPECT_NEAR(t->processFirstStage(c.grid, c.weight, 0), -c.expected, 1e-4) << c.weight << " " << c.grid;
    }
}

TYPED_TEST(TubeTest, TopEndLowPassRunsLastInEveryOperation)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    for (int op = 0; op < 4; ++op) {
        auto plain = linearStage<Tube>(), halved = linearStage<Tube>();
        halved->outputLowPass.setLevel(T(0.5));
        T a = T(0), b = T(0);
        for (int i = 0; i < 6; ++i) {
            const T x = T(2 + 3 * i);
            switch (op) {
            case 0: a = plain->processFirstStage(x, T(1), 0); b = halved->processFirstStage(x, T(1), 0); break;
            case 1: a = plain->processStage(x, T(1), 0); b = halved->processStage(x, T(1), 0); break;
            case 2: a = plain->processPushPull(x, T(0), T(1), 0); b = halved->processPushPull(x, T(0), T(1), 0); break;
            default: a = plain->processLongTailPair(x, -x, T(1), 0); b = halved->processLongTailPair(x, -x, T(1), 0); break;
            }
        }
        EXPECT_NE(a, T(0)) << op;
        EXPECT_NEAR(b, a * T(0.5), 1e-4) << op;
    }
}

TYPED_TEST(TubeTest, PairInputsHaveTheirOwnUpsamplingHistories)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    auto make = [] {
        auto t = linearStage<Tube>();
        t->nyquistLowPass.setupLP(T(44100), T(5000), T(0.7));
        t->nyquistLowPassB = t->nyquistLowPass;
        return t;
    };
    auto single = make(), opposite = make(), onlyB = make();
    for (int i = 0; i < 64; ++i) {
        const T x = T(40 * std::sin(0.3 * i));
        const T one = single->processLongTailPair(x, T(0), T(1), 0);
        const T two = opposite->processLongTailPair(x, -x, T(1), 0);
        EXPECT_NEAR(two, T(2) * one, 1e-3) << i;  // straight rows: the opposite input doubles the swing
        onlyB->processLongTailPair(T(0), x, T(1), 0);
    }
    const auto& a = onlyB->nyquistLowPass.m_history[0];
    EXPECT_EQ(a.x1 + a.x2 + a.y1 + a.y2, T(0)) << "the second input never runs through the first's history";
    EXPECT_NE(onlyB->nyquistLowPassB.m_history[0].y1, T(0));

    // A recompute gives the second input the first's design.
    orucTubeSettings s = TestFixture::defaults(8);
    auto built = TestFixture::built(s);
    EXPECT_EQ(built->nyquistLowPassB.m_B0, built->nyquistLowPass.m_B0);
    EXPECT_EQ(built->nyquistLowPassB.m_A2, built->nyquistLowPass.m_A2);
}

// A pair whose second grid is tied to +0 reads that grid's rows once a sample instead of running
// its path; a pair fed -0 there runs the whole path and must give the same output bit for bit,
// also after a pulse on the second grid, whose path holds history until it has died away.
TYPED_TEST(TubeTest, GroundedSecondInputGivesTheFullPathsOutput)
{
    using T = TypeParam;
    struct Case {
        const char* what;
        float sagSupplyRatio;
        int character;
        T weight;
    };
    const Case cases[] = {
        {"rows differ", 0.85f, 5, T(0.8)},
        {"rows alike", 1.0f, 5, T(0.8)},
        {"input shaping", 0.85f, 2, T(1)},
    };
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    for (const Case& k : cases) {
        orucTubeSettings s = TestFixture::defaults(10);
        s.schematic = 2;
        s.sagSupplyRatio = k.sagSupplyRatio;
        s.character = k.character;
        auto grounded = TestFixture::built(s), full = TestFixture::built(s);
        if (k.character == 2) {
            ASSERT_FALSE(grounded->passCharacterPre) << k.what;
        }
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 3000; ++i) {
                const T x = T((20 + 10 * c) * std::sin(0.07 * i) + 5 * std::sin(0.9 * i));
                const T pulse = i >= 1000 && i < 1010 ? T(15) : T(0);
                const T a = grounded->processLongTailPair(x, pulse, k.weight, c);
                const T b = full->processLongTailPair(x, pulse == T(0) ? -T(0) : pulse, k.weight, c);
                ASSERT_EQ(std::bit_cast<Bits>(a), std::bit_cast<Bits>(b))
                    << k.what << " channel " << c << " sample " << i << ": " << a << " " << b;
            }
        }
    }
}

// The folded operations against the plain ones on two stages built alike, both channels, below
// the full supply: where they fold (alike rows) the outputs agree within a few roundings of the
// signal; where they do not (both rows read, a single-ended output stage) they are the plain
// operations bit for bit. A third stage built alike runs the folded operations on weights taken
// once per channel beforehand (the push-pull stage's once it folds) and gives the folded
// outputs bit for bit.
TYPED_TEST(TubeTest, FoldedOperationsFollowThePlainOnes)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    struct Case {
        const char* what;
        int type, schematic, character;
        float sagSupplyRatio;
        bool folds;
    };
    const Case cases[] = {
        {"triode", 1, 0, 5, 1.0f, true},
        {"triode, input shaping", 1, 0, 2, 1.0f, true},
        {"triode, rows differ", 1, 0, 5, 0.85f, false},
        {"push-pull pair", 10, 2, 5, 1.0f, true},
        {"push-pull pair, input shaping", 10, 2, 2, 1.0f, true},
        {"push-pull pair, rows differ", 10, 2, 5, 0.85f, false},
        {"single-ended", 10, 3, 5, 1.0f, false},
    };
    // Largest difference over the plain output's RMS where the operations fold.
    constexpr double kBound = sizeof(T) == 4 ? 3e-5 : 1e-13;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    for (const Case& k : cases) {
        orucTubeSettings s = TestFixture::defaults(k.type);
        s.schematic = k.schematic;
        s.character = k.character;
        s.sagSupplyRatio = k.sagSupplyRatio;
        auto plain = TestFixture::built(s), folded = TestFixture::built(s), early = TestFixture::built(s);
        const bool pair = k.type == 10;
        const typename Tube::FoldedStageWeights stageWeights[2] = {early->foldedStageWeights(0),
                                                                   early->foldedStageWeights(1)};
        typename Tube::FoldedPushPullWeights pushPullWeights[2] = {};
        bool pushPullWeightsTaken[2] = {false, false};
        int earlyFolds = 0;
        double energy = 0, worst = 0;
        for (int i = 0; i < 3000; ++i) {
            for (int c = 0; c < 2; ++c) {
                const double drive = pair ? 20 : 0.8;
                const T x = T(drive * (std::sin(0.05 * i + c) + 0.4 * std::sin(0.71 * i)));
                const T w = T(0.7) + T(0.25) * T(i % 5) / T(4);  // below the full supply: row 1 read
                const T a = pair ? plain->processPushPull(x, T(0), w, c) : plain->processStage(x, w, c);
                const T b = pair ? folded->processPushPullFolded(x, w, c) : folded->processStageFolded(x, w, c);
                ASSERT_TRUE(std::isfinite(b)) << k.what << " sample " << i;
                T e;
                if (!pair) {
                    e = early->processStageFolded(x, w, c, stageWeights[c]);
                } else {
                    if (!pushPullWeightsTaken[c] && early->foldsPushPull(c)) {
                        pushPullWeights[c] = early->foldedPushPullWeights(c);
                        pushPullWeightsTaken[c] = true;
                    }
                    e = pushPullWeightsTaken[c] ? early->processPushPullFolded(x, c, pushPullWeights[c])
                                                : early->processPushPullFolded(x, w, c);
                    earlyFolds += pushPullWeightsTaken[c];
                }
                ASSERT_EQ(std::bit_cast<Bits>(e), std::bit_cast<Bits>(b))
                    << k.what << ", weights beforehand, channel " << c << " sample " << i << ": " << e << " " << b;
                if (!k.folds) {
                    ASSERT_EQ(std::bit_cast<Bits>(a), std::bit_cast<Bits>(b))
                        << k.what << " channel " << c << " sample " << i << ": " << a << " " << b;
                }
                worst = std::max(worst, std::abs(double(a) - double(b)));
                energy += double(a) * double(a);
            }
        }
        const double rms = std::sqrt(energy / 6000);
        ASSERT_GT(rms, 1e-3) << k.what << " passes the signal";
        EXPECT_LE(worst, kBound * rms) << k.what;
        if (k.folds) {
            EXPECT_GT(worst, 0.0) << k.what << ": the folded road did not run";
        }
        if (pair) {
            EXPECT_EQ(earlyFolds > 0, k.folds) << k.what << ": the push-pull weights were taken where it does not fold";
        }
        const Tube& p = *plain;
        const Tube& f = *folded;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(double(f.biasOffset[c]), double(p.biasOffset[c]), 1e-3 * (std::abs(double(p.biasOffset[c])) + 1e-3))
                << k.what << " channel " << c;
    }
}

// The folded pair stages against the plain pair steps on a stage built alike, each lane its own
// signal at its own supply weight, in runs that store the states and load them again: the
// push-pull pair (orucPushPullFoldedPair: where the rows differ, a supply that sags, the blended
// folded step, where they are alike the folded one) and the first stage
// (orucTubeFoldedFirstStagePair against orucTubeFirstStageSupplyPair: at full supply on both
// lanes as a phase inverter, or at changing weights, rows alike or not, input shaping and the
// cathode shelf acting or passing, driven into grid conduction). Each within a few roundings of the signal on both channels,
// the states left alike; the first sample after a recompute, which captures the idle level,
// is the plain step's bit for bit.
TYPED_TEST(TubeTest, FoldedPairStagesFollowThePlainPairs)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    constexpr int n = oruPrecisionOf<T>::n;
    using P = orucLanePair<T>;
    using Lane = typename P::Lane;
    constexpr double kBound = sizeof(T) == 4 ? 3e-5 : 1e-13;
    struct Case {
        bool pushPull;
        int character;
        float sag;
        bool fullSupply;  // both lanes at weight 1 on every sample
    };
    const Case cases[] = {
        {true, 2, 1.0f, false},  {true, 5, 1.0f, false},  {true, 2, 0.85f, false}, {true, 5, 0.85f, false},
        {false, 2, 1.0f, false}, {false, 5, 0.85f, false}, {false, 2, 0.85f, false}, {false, 5, 0.85f, true},
        {false, 3, 0.85f, true}, {false, 3, 1.0f, false},
    };
    for (const Case& k : cases) {
        const std::string what = std::string(k.pushPull ? "push-pull" : "first stage") + ", character " +
                                 std::to_string(k.character) + (k.sag == 1.0f ? ", alike rows" : ", rows differ") +
                                 (k.fullSupply ? ", full supply" : "");
        orucTubeSettings s = TestFixture::defaults(k.pushPull ? 10 : 1);
        s.character = k.character;
        s.sagSupplyRatio = k.sag;
        if (k.pushPull) {
            s.schematic = 2;
            s.classAB = 0.25f;
        } else {
            s.noCathodeCap = k.character % 2 == 0;
        }
        auto plain = TestFixture::built(s), folded = TestFixture::built(s);
        ASSERT_EQ(folded->rowsAlike, k.sag == 1.0f) << what;
        const double drive = k.pushPull ? 20 : 3;  // the triode into grid conduction
        const auto input = [&](int i) {
            return P::make(T(drive * (std::sin(0.05 * i) + 0.4 * std::sin(0.71 * i))), T(0.7 * drive * std::sin(0.031 * i + 1)));
        };
        const auto weights = [&](int i) {
            return k.fullSupply ? P::all(T(1)) : P::make(T(0.7) + T(0.25) * T(i % 5) / T(4), T(0.95) - T(0.05) * T(i % 3));
        };
        double energy = 0, worst = 0;
        for (int run = 0; run < 6; ++run) {
            // Only the pairs of the case's kind: each stores every state it loaded.
            std::optional<orucPushPullPair<T, n, P>> plainPushPull;
            std::optional<orucPushPullFoldedPair<T, n, P>> foldedPushPull;
            std::optional<orucTubeFirstStageSupplyPair<T, n, P>> plainFirst;
            std::optional<orucTubeFoldedFirstStagePair<T, n, P>> foldedFirst;
            if (k.pushPull) {
                plainPushPull.emplace(*plain);
                foldedPushPull.emplace(*folded);
                ASSERT_EQ(foldedPushPull->folds(), run > 0 && k.sag == 1.0f) << what << " run " << run;
                ASSERT_EQ(foldedPushPull->foldsBlended(), run > 0 && k.sag != 1.0f) << what << " run " << run;
            } else {
                plainFirst.emplace(*plain);
                foldedFirst.emplace(*folded);
            }
            for (int i = run * 500; i < (run + 1) * 500; ++i) {
                const Lane x = input(i), w = weights(i);
                const T wc[2] = {w[0], w[1]};
                Lane y, z;
                if (k.pushPull) {
                    y = plainPushPull->step(x, wc);
                    z = foldedPushPull->folds()          ? foldedPushPull->foldedStep(x)
                        : foldedPushPull->foldsBlended() ? foldedPushPull->foldedBlendStep(x, w)
                                                         : foldedPushPull->step(x, wc);
                } else {
                    y = plainFirst->step(x, w);
                    z = foldedFirst->foldedStep(x, w);
                }
                for (int c = 0; c < 2; ++c) {
                    ASSERT_TRUE(std::isfinite(z[c])) << what << " channel " << c << " sample " << i;
                    if (i == 0) {
                        ASSERT_EQ(std::bit_cast<Bits>(z[c]), std::bit_cast<Bits>(y[c])) << what << ": the idle capture";
                    }
                    worst = std::max(worst, std::abs(double(y[c]) - double(z[c])));
                    energy += double(y[c]) * double(y[c]);
                }
            }
            if (k.pushPull) {
                plainPushPull->store();
                foldedPushPull->store();
            } else {
                plainFirst->store();
                foldedFirst->store();
            }
        }
        const double rms = std::sqrt(energy / 6000);
        ASSERT_GT(rms, 1e-3) << what << " passes the signal";
        EXPECT_LE(worst, kBound * rms) << what;
        EXPECT_GT(worst, 0.0) << what << ": the folded road did not run";
        for (int c = 0; c < 2; ++c) {
            for (const auto f : {&Tube::outputLowPass, &Tube::couplingFilter, &Tube::cathodeLowPass, &Tube::decimationLowPass}) {
                const orucFilterHistory<T>&hp = ((*plain).*f).m_history[c], &hf = ((*folded).*f).m_history[c];
                EXPECT_NEAR(double(hf.y1), double(hp.y1), kBound * (rms + std::abs(double(hp.y1)))) << what << " channel " << c;
            }
            EXPECT_NEAR(double(folded->biasOffset[c]), double(plain->biasOffset[c]),
                        1e-3 * (std::abs(double(plain->biasOffset[c])) + 1e-3))
                << what << " channel " << c;
        }
    }
}

// Under the processor's denormal modes every operation without its flushes gives what it gives
// with them, on a signal that dies away through the denormal range: bit for bit in single
// precision; in double precision within the values below 2^-1021 that its flush takes to 0.
TYPED_TEST(TubeTest, OperationsWithoutFlushUnderTheDenormalModesMatchTheFlushingOnes)
{
    using T = TypeParam;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const oruDenormalsOffScope modes;
    const double floor = double(std::numeric_limits<T>::min());
    for (int op = 0; op < 5; ++op) {
        orucTubeSettings s = TestFixture::defaults(op >= 3 ? 10 : 1);
        if (op >= 3) s.schematic = 2;
        auto flushing = TestFixture::built(s), plain = TestFixture::built(s);
        const T w = T(1);
        int tiny = 0;  // input-side histories within a few steps of the smallest normal
        for (int i = 0; i < 17000; ++i) {
            for (int c = 0; c < 2; ++c) {
                const T x = T((op >= 3 ? 20 : 0.8) * std::sin(0.05 * i + c) * std::pow(10.0, -0.02 * i));
                T a = 0, b = 0;
                switch (op) {
                case 0: a = flushing->processFirstStage(x, w, c), b = plain->template processFirstStage<false>(x, w, c); break;
                case 1: a = flushing->processStage(x, w, c), b = plain->template processStage<false>(x, w, c); break;
                case 2: a = flushing->processStageFolded(x, w, c), b = plain->template processStageFolded<false>(x, w, c); break;
                case 3:
                    a = flushing->processPushPull(x, T(0), w, c), b = plain->template processPushPull<false>(x, T(0), w, c);
                    break;
                default:
                    a = flushing->processPushPullFolded(x, w, c), b = plain->template processPushPullFolded<false>(x, w, c);
                    break;
                }
                for (const auto* f : {&plain->characterPre, &plain->nyquistLowPass, &plain->cathodeShelf, &plain->millerLowPassB})
                    for (const T v : {f->m_history[c].x1, f->m_history[c].y1}) {
                        const double y = std::abs(double(v));
                        tiny += y > 0 && y < 4 * floor;
                    }
                if constexpr (sizeof(T) == 8)
                    ASSERT_LE(std::abs(double(a) - double(b)), 4 * floor) << "operation " << op << " sample " << i;
                else
                    ASSERT_EQ(std::bit_cast<Bits>(a), std::bit_cast<Bits>(b)) << "operation " << op << " sample " << i;
            }
        }
        EXPECT_GT(tiny, 0) << "operation " << op << ": the signal passed the denormal range";
    }
}

TYPED_TEST(TubeTest, ChannelOneNeverMovesChannelZero)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    for (int op = 0; op < 4; ++op) {
        auto t = TestFixture::built(TestFixture::defaults(op == 3 ? 8 : 1));
        auto run = [&](T x, int c) {
            switch (op) {
            case 0: return t->processFirstStage(x, T(0.8), c);
            case 1: return t->processStage(x, T(0.8), c);
            case 2: return t->processPushPull(x, T(0), T(0.8), c);
            default: return t->processLongTailPair(x, -x, T(0.8), c);
            }
        };
        for (int i = 0; i < 64; ++i)
            run(T(2 * std::sin(0.05 * i)), 0);
        const std::vector<T> before = channelState<Tube, T>(*t, 0);
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE(std::isfinite(run(T(3 * std::cos(0.11 * i)), 1)));
        const std::vector<T> after = channelState<Tube, T>(*t, 0), other = channelState<Tube, T>(*t, 1);
        EXPECT_EQ(after, before) << op;
        EXPECT_NE(other, after) << op;
    }
}

TYPED_TEST(TubeTest, RealStagesRunFiniteAndRecomputeClearsANaN)
{
    using T = TypeParam;
    auto t = TestFixture::built(TestFixture::defaults(1));
    T y = T(0);
    for (int i = 0; i < 256; ++i)
        y = t->processFirstStage(T(0.5 * std::sin(0.07 * i)), T(1), 0);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_TRUE(std::isnan(t->processFirstStage(std::numeric_limits<T>::quiet_NaN(), T(1), 0)));
    orucTubeSettings s = TestFixture::defaults(1);
    t->recompute(44100.0f, s);
    for (int i = 0; i < 64; ++i)
        y = t->processFirstStage(T(0), T(1), 0);
    EXPECT_TRUE(std::isfinite(y)) << "a recompute clears non-finite filter state";
}

}  // namespace

// A preparation that changed no value of a stage keeps its rows (their build is most of a
// recompute), whatever the rate; everything else is redesigned, and the stage then runs
// exactly as one built from scratch. A changed value rebuilds the rows.
TYPED_TEST(TubeTest, AnUnchangedRecordKeepsTheRowsAndAChangedOneRebuildsThem)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    constexpr int N = TestFixture::N;
    auto output = [](Tube& t) {
        std::vector<T> y;
        for (int i = 0; i < 300; ++i) {
            const T x = T(2.5 * std::sin(0.05 * i));
            y.push_back(t.processFirstStage(x, T(0.8), 0));
            y.push_back(t.processStage(x, T(0.8), 1));
        }
        return y;
    };
    auto rowsOf = [](const Tube& t, int row) { return std::vector<T>(t.table.rowData(row), t.table.rowData(row) + N); };
    const struct {
        int type;
        bool disabled;
    } cases[] = {{1, false}, {8, false}, {1, true}};
    for (const auto& c : cases) {
        orucTubeSettings s = TestFixture::defaults(c.type);
        s.disabled = c.disabled;
        auto kept = TestFixture::built(s);
        output(*kept);  // leaves a bias offset behind
        for (auto* f : allFilters(*kept))
            f->clearHistory();
        // A mark far above the operating point, where the recompute reads nothing.
        T* row1 = kept->table.ownRow(1);
        const T marked = row1[N - 3];
        row1[N - 3] = T(12345);
        kept->recompute(48000.0f, s);
        ASSERT_EQ(kept->table.ownRow(1), row1) << c.type;
        EXPECT_EQ(row1[N - 3], T(12345)) << c.type << ": the rows were kept";
        row1[N - 3] = marked;

        auto scratch = TestFixture::built(s, 48000.0f);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(rowsOf(*kept, row), rowsOf(*scratch, row)) << c.type;
            EXPECT_EQ(kept->operatingGrid[row][0], scratch->operatingGrid[row][0]);
            EXPECT_EQ(kept->clipGrid[row], scratch->clipGrid[row]);
            EXPECT_EQ(kept->tangentSlope[row], scratch->tangentSlope[row]);
        }
        EXPECT_EQ(kept->referenceGain, scratch->referenceGain);
        EXPECT_EQ(kept->attenuationGain, scratch->attenuationGain) << c.disabled;
        EXPECT_EQ(kept->pentodeGain, scratch->pentodeGain) << c.disabled;
        EXPECT_EQ(kept->biasOffset[0], T(0));
        EXPECT_EQ(kept->couplingFilter.m_level, scratch->couplingFilter.m_level);
        EXPECT_EQ(kept->millerLowPass.m_frequencyHz, scratch->millerLowPass.m_frequencyHz);
        EXPECT_EQ(output(*kept), output(*scratch)) << c.type << " " << c.disabled;

        // One changed value: the rows follow it.
        s.supplyVolt = 300.0f;
        kept->recompute(48000.0f, s);
        auto changed = TestFixture::built(s, 48000.0f);
        EXPECT_EQ(rowsOf(*kept, 0), rowsOf(*changed, 0)) << c.type;
        EXPECT_EQ(rowsOf(*kept, 1), rowsOf(*changed, 1)) << c.type;
        EXPECT_EQ(kept->operatingGrid[0][0], changed->operatingGrid[0][0]) << c.type;
    }
}

// Filters that pass the signal unchanged are skipped; whatever runs, the output stays within
// rounding of the plain steps.
TYPED_TEST(TubeTest, NeutralShapingFiltersAreSkippedWithinRounding)
{
    using T = TypeParam;
    orucTubeSettings s = TestFixture::defaults(1);  // "No character": 0 dB bands
    s.gridKOhm = 1.0f;                              // Miller corner far above the band
    auto t = TestFixture::built(s);
    EXPECT_TRUE(t->passCharacterPre);
    EXPECT_TRUE(t->passCharacterPost);
    EXPECT_TRUE(t->passMillerLowPass);
    EXPECT_FALSE(t->passCathodeShelf) << "a bypassed cathode shapes the treble";
    s.character = 2;  // "Bright"
    s.gridKOhm = 68.0f;
    auto bright = TestFixture::built(s);
    EXPECT_FALSE(bright->passCharacterPre);
    EXPECT_FALSE(bright->passCharacterPost);
    EXPECT_FALSE(bright->passMillerLowPass);

    // The same stage with every pass flag cleared runs every filter.
    s = TestFixture::defaults(1);
    s.gridKOhm = 1.0f;
    auto skipped = TestFixture::built(s), full = TestFixture::built(s);
    full->passCharacterPre = full->passCharacterPost = full->passMillerLowPass = full->passCathodeShelf = false;
    double peak = 0, diff = 0;
    for (int i = 0; i < 2000; ++i) {
        const T x = T(0.5 * std::sin(0.031 * i) + 0.25 * std::sin(0.47 * i));
        const T a = skipped->processStage(x, T(0.9), 0), b = full->processStage(x, T(0.9), 0);
        peak = std::max(peak, std::abs(double(b)));
        diff = std::max(diff, std::abs(double(a) - double(b)));
    }
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(diff, peak * (std::is_same_v<T, float> ? 1e-4 : 1e-12));
}

// Records that reach every branch of the row build: triode, push-pull and single-ended pentode,
// a forced bias, a disabled stage, rows alike (no sag), no cathode capacitor, a soft clip.
template <typename Tube>
std::vector<orucTubeSettings> cacheRecords()
{
    std::vector<orucTubeSettings> records;
    auto add = [&](int type, auto&& edit) {
        orucTubeSettings s;
        Tube::loadTubeDefaults(type, s);
        edit(s);
        records.push_back(s);
    };
    add(1, [](orucTubeSettings&) {});
    add(0, [](orucTubeSettings& s) { s.noCathodeCap = true; });
    add(8, [](orucTubeSettings&) {});
    add(15, [](orucTubeSettings& s) { s.clipSoftness = 0.3f; });
    add(9, [](orucTubeSettings& s) { s.schematic = 3; s.cathodeKOhm = 0.25f; });
    add(7, [](orucTubeSettings& s) { s.schematic = 3; s.forceBias = true; s.biasVolt = -20.0f; });
    add(1, [](orucTubeSettings& s) { s.disabled = true; });
    add(2, [](orucTubeSettings& s) { s.sagSupplyRatio = 1.0f; });
    return records;
}

// Every value the row build leaves, and the output of every operation: equal bit for bit.
template <typename Tube, typename T>
void expectSameStage(Tube& a, Tube& b, const char* what)
{
    constexpr int N = Tube::kRowPoints;
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(0, std::memcmp(a.table.rowData(row), b.table.rowData(row), sizeof(T) * N)) << what << " row " << row;
    const auto& ta = a.table;
    const auto& tb = b.table;
    EXPECT_TRUE(same(ta.m_upperSlope, tb.m_upperSlope) && same(ta.m_lowerSlope, tb.m_lowerSlope) &&
                same(ta.m_step, tb.m_step) && same(ta.m_invStep, tb.m_invStep) && same(ta.m_xmin, tb.m_xmin) &&
                same(ta.m_xmax, tb.m_xmax))
        << what;
    EXPECT_TRUE(same(a.gridMin, b.gridMin) && same(a.gridMax, b.gridMax) && same(a.operatingGrid, b.operatingGrid) &&
                same(a.operatingCurrent0, b.operatingCurrent0) && same(a.operatingBias0, b.operatingBias0) &&
                same(a.tangentSlope, b.tangentSlope) && same(a.tangentOffset, b.tangentOffset) &&
                same(a.referenceGain, b.referenceGain) && same(a.invReferenceGain, b.invReferenceGain) &&
                same(a.maxSlope0, b.maxSlope0) && same(a.invMaxSlope0, b.invMaxSlope0) && same(a.clipGrid, b.clipGrid) &&
                same(a.attenuationGain, b.attenuationGain) && same(a.pentodeGain, b.pentodeGain) &&
                same(a.plateVolt, b.plateVolt) && same(a.loadCurrent, b.loadCurrent) &&
                same(a.rowSupplyVolt, b.rowSupplyVolt) && same(a.rowLimit, b.rowLimit) &&
                same(a.quiescentOutput, b.quiescentOutput) && a.rowsAlike == b.rowsAlike && a.currentRow == b.currentRow)
        << what;
    std::vector<T> ya, yb;
    for (Tube* t : {&a, &b}) {
        std::vector<T>& y = t == &a ? ya : yb;
        for (int i = 0; i < 400; ++i) {
            const T x = T(3.0 * std::sin(0.031 * i));
            const T w = T(0.7 + 0.3 * std::cos(0.01 * i));
            y.push_back(t->processFirstStage(x, w, 0));
            y.push_back(t->processStage(x, w, 1));
            y.push_back(t->processPushPull(x, -x, w, 0));
        }
    }
    EXPECT_EQ(0, std::memcmp(ya.data(), yb.data(), sizeof(T) * ya.size())) << what << ": outputs";
}

// A stage whose rows come from the process-wide cache equals one built from scratch, whichever
// stage or rate filled the cache.
TYPED_TEST(TubeTest, RowsFromTheCacheEqualAFreshBuild)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    for (const orucTubeSettings& record : cacheRecords<Tube>()) {
        const std::string what = "type " + std::to_string(record.tubeType.get()) + " schematic " +
                                 std::to_string(record.schematic.get());
        auto fresh = [&](float rate) {
            auto t = std::make_unique<Tube>();
            t->randomSource = [] { return 1234; };
            t->useRowsCache = false;
            orucTubeSettings s = record;
            t->recompute(rate, s);
            EXPECT_EQ(t->rowsEntry, nullptr);
            return t;
        };
        auto cached = [&](float rate) {
            auto t = std::make_unique<Tube>();
            t->randomSource = [] { return 1234; };
            orucTubeSettings s = record;
            t->recompute(rate, s);
            return t;
        };
        auto filler = cached(96000.0f);  // fills the cache (or finds an entry of an earlier test)
        ASSERT_NE(filler->rowsEntry, nullptr) << what;
        auto hit = cached(44100.0f);
        EXPECT_EQ(hit->rowsEntry, filler->rowsEntry) << what << ": the second stage copies the first one's rows";
        auto scratch = fresh(44100.0f);
        expectSameStage<Tube, T>(*hit, *scratch, what.c_str());

        // A stage rebuilt from another record and back takes the cached rows again.
        orucTubeSettings other = record;
        other.supplyVolt = record.supplyVolt.get() + 17.0f;
        auto again = cached(44100.0f);
        auto scratch2 = fresh(44100.0f);
        for (Tube* t : {again.get(), scratch2.get()}) {
            orucTubeSettings o = other, back = record;
            t->recompute(44100.0f, o);
            if (t == again.get()) {
                EXPECT_NE(t->rowsEntry, filler->rowsEntry) << what;
            }
            t->recompute(44100.0f, back);
        }
        EXPECT_EQ(again->rowsEntry, filler->rowsEntry) << what;
        expectSameStage<Tube, T>(*again, *scratch2, (what + " after a change").c_str());
    }
}

// The cache keeps at most its capacity of entries no stage holds, drops the least recently
// used of them first and never an entry a live stage holds.
TYPED_TEST(TubeTest, RowsCacheEvictsOnlyEntriesNoStageHolds)
{
    using Tube = typename TestFixture::Tube;
    const size_t capacity = Tube::kRowsCacheCapacity;
    orucTubeSettings base = TestFixture::defaults(1);
    Tube held;
    orucTubeSettings s = base;
    s.supplyVolt = 123.0f;
    held.recompute(44100.0f, s);
    const auto heldEntry = held.rowsEntry;
    ASSERT_NE(heldEntry, nullptr);
    std::weak_ptr<const typename Tube::RowsEntry> firstOfSweep;
    {
        Tube passing;
        for (size_t i = 0; i < 2 * capacity; ++i) {
            orucTubeSettings r = base;
            r.supplyVolt = 200.0f + float(i);
            passing.recompute(44100.0f, r);
            if (i == 0)
                firstOfSweep = passing.rowsEntry;
            EXPECT_LE(Tube::rowsCacheSize(), capacity) << i;
        }
    }
    EXPECT_TRUE(firstOfSweep.expired()) << "the least recently used entry no stage holds went first";
    Tube again;
    orucTubeSettings r = s;
    again.recompute(44100.0f, r);
    EXPECT_EQ(again.rowsEntry, heldEntry) << "an entry a stage holds stays";
    EXPECT_EQ(heldEntry.use_count(), 4);  // held, heldEntry, again, the cache
}

// Loads on several threads at once build and share rows without a race, each stage equal to a
// fresh build (the sanitizer trees run this under TSan/ASan).
TYPED_TEST(TubeTest, StagesBuiltOnSeveralThreadsShareEqualRows)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    std::vector<orucTubeSettings> records = cacheRecords<Tube>();
    for (orucTubeSettings& r : records)
        r.headroomDb = 1.5f;  // records no earlier test put in the cache
    constexpr int kThreads = 4;
    std::vector<std::vector<std::unique_ptr<Tube>>> built(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            for (size_t i = 0; i < records.size(); ++i) {
                const orucTubeSettings& record = records[(i + size_t(k)) % records.size()];
                auto t = std::make_unique<Tube>();
                t->randomSource = [] { return 1234; };
                orucTubeSettings s = record;
                t->recompute(48000.0f, s);
                built[size_t(k)].push_back(std::move(t));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int k = 0; k < kThreads; ++k) {
        for (size_t i = 0; i < records.size(); ++i) {
            auto scratch = std::make_unique<Tube>();
            scratch->randomSource = [] { return 1234; };
            scratch->useRowsCache = false;
            orucTubeSettings s = records[(i + size_t(k)) % records.size()];
            scratch->recompute(48000.0f, s);
            expectSameStage<Tube, T>(*built[size_t(k)][i], *scratch, "threaded");
            EXPECT_EQ(built[size_t(k)][i]->rowsEntry, built[0][(i + size_t(k)) % records.size()]->rowsEntry);
        }
    }
}

// Both channels in the lanes of one register against the per-channel operations run channel 0
// then channel 1 at each sample, on random blocks of every length 1..513 (each channel its own
// signal): bit for bit alike, for a later stage (plain and in its folded steps) and a first
// stage, with characters whose input and output filters pass or act, and with the cathode
// capacitor in and out; for a first stage a
// sample at a time at supply weights that change from sample to sample, full on both channels,
// on one of them or on neither (rows alike or not); and for a push-pull pair driven on one grid
// and on both, a sample at a time with its own supply weight per channel (rows alike or not;
// on one grid also in its folded steps, where the rows are alike),
// its state written back after every block. Both lane policies: the flushing one against the
// flushing operations, and the one that leaves the flush to the processor against the
// operations without flush, under oruDenormalsOffScope.
TYPED_TEST(TubeTest, PairedChannelsRunAsEachChannelAlone)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    constexpr int n = oruPrecisionOf<T>::n;
    const auto run = [&]<typename P>() {
        constexpr bool flush = P::kFlushes;
        using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        using PushPullPair = orucPushPullPair<T, n, P>;
        enum Op { Later, Folded, First, FirstAtWeights, PushPull, BothGrids, PushPullFolded };
        // FirstAtWeights: sample i takes the weights of entry i % 4.
        const T changing[4][2] = {{T(1), T(1)}, {T(1), T(0.7)}, {T(0.85), T(1)}, {T(0.6), T(0.9)}};
        for (const int character : {0, 5, 9, 14}) {
            for (const Op op : {Later, Folded, First, FirstAtWeights, PushPull, BothGrids, PushPullFolded}) {
                orucTubeSettings s = TestFixture::defaults(op >= PushPull ? 10 : 1);
                s.character = character;
                s.noCathodeCap = character % 2 == 0;
                if (op >= PushPull) {
                    s.schematic = 2;
                    s.classAB = 0.25f;
                    s.sagSupplyRatio = character % 2 == 0 ? 1.0f : 0.9f;  // the rows alike, or not
                }
                if (op == FirstAtWeights) s.sagSupplyRatio = character % 2 == 0 ? 1.0f : 0.9f;
                auto paired = TestFixture::built(s, 48000.0f), alone = TestFixture::built(s, 48000.0f);
                if (op >= PushPull) {
                    ASSERT_TRUE(PushPullPair::appliesOnFirstInput(*paired)) << "character " << character;
                    ASSERT_EQ(paired->rowsAlike, character % 2 == 0) << "character " << character;
                }
                if (op == FirstAtWeights) {
                    ASSERT_EQ(paired->rowsAlike, character % 2 == 0) << "character " << character;
                }
                const T weights[2] = {T(0.8), T(0.65)};  // the supply weights of the push-pull pair
                const char* names[] = {" later", " folded later", " first", " first at changing weights",
                                       " push-pull", " push-pull on both grids", " folded push-pull"};
                // The folded pairs take their first sample after a recompute plainly on both lanes,
                // where channel 1 alone would fold: both stages capture their idle level first.
                if (op == Folded)
                    for (Tube* t : {paired.get(), alone.get()}) t->processStage(T(0.1), T(1), 0);
                if (op == PushPullFolded)
                    for (Tube* t : {paired.get(), alone.get()}) t->processPushPull(T(0.1), T(0), T(1), 0);
                const char* name = names[op];
                std::vector<T> in[2], out[2];
                unsigned seed = 99u + unsigned(character);
                double energy = 0;
                for (int length = 1; length <= 513; ++length) {
                    for (int c = 0; c < 2; ++c) {
                        in[c].resize(size_t(length));
                        for (T& v : in[c]) {
                            seed = seed * 1664525u + 1013904223u;
                            v = T(4.0 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(c == 0 ? 1.0 : 0.7);
                        }
                        out[c] = in[c];
                    }
                    if (op == Later) {
                        orucTubeStagePairBlock<T, n, P>(*paired, out[0].data(), out[1].data(), length);
                    } else if (op == Folded) {
                        orucTubeFoldedStagePair<T, n, P> pair(*paired);
                        for (int i = 0; i < length; ++i) {
                            const typename P::Lane y = pair.foldedStep(P::make(out[0][size_t(i)], out[1][size_t(i)]));
                            out[0][size_t(i)] = y[0];
                            out[1][size_t(i)] = y[1];
                        }
                        pair.store();
                    } else if (op == PushPullFolded) {
                        orucPushPullFoldedPair<T, n, P> pair(*paired);
                        ASSERT_EQ(pair.folds(), paired->rowsAlike) << "character " << character;
                        for (int i = 0; i < length; ++i) {
                            const typename P::Lane x = P::make(out[0][size_t(i)], out[1][size_t(i)]);
                            const typename P::Lane y = pair.folds() ? pair.foldedStep(x) : pair.step(x, weights);
                            out[0][size_t(i)] = y[0];
                            out[1][size_t(i)] = y[1];
                        }
                        pair.store();
                    } else if (op == First) {
                        orucTubeFirstStagePairBlock<T, n, P>(*paired, out[0].data(), out[1].data(), length);
                    } else if (op == FirstAtWeights) {
                        orucTubeFirstStageSupplyPair<T, n, P> pair(*paired);
                        for (int i = 0; i < length; ++i) {
                            const typename P::Lane y = pair.step(P::make(out[0][size_t(i)], out[1][size_t(i)]), changing[i % 4]);
                            out[0][size_t(i)] = y[0];
                            out[1][size_t(i)] = y[1];
                        }
                        pair.store();
                    } else {
                        PushPullPair pair(*paired);
                        for (int i = 0; i < length; ++i) {
                            const typename P::Lane x = P::make(out[0][size_t(i)], out[1][size_t(i)]);
                            const typename P::Lane y =
                                op == PushPull ? pair.step(x, weights) : pair.step(x, T(-0.5) * x, weights);
                            out[0][size_t(i)] = y[0];
                            out[1][size_t(i)] = y[1];
                        }
                        pair.store();
                    }
                    for (int i = 0; i < length; ++i)
                        for (int c = 0; c < 2; ++c) {
                            const T x = in[c][size_t(i)];
                            const T y = op == Later   ? alone->template processStage<flush>(x, T(1), c)
                                        : op == Folded ? alone->template processStageFolded<flush>(x, T(1), c)
                                        : op == First ? alone->template processFirstStage<flush>(x, T(1), c)
                                        : op == FirstAtWeights
                                            ? alone->template processFirstStage<flush>(x, changing[i % 4][c], c)
                                        : op == PushPull ? alone->template processPushPull<flush>(x, T(0), weights[c], c)
                                        : op == PushPullFolded
                                            ? alone->template processPushPullFolded<flush>(x, weights[c], c)
                                                         : alone->template processPushPull<flush>(x, T(-0.5) * x, weights[c], c);
                            ASSERT_EQ(std::bit_cast<Bits>(out[c][size_t(i)]), std::bit_cast<Bits>(y))
                                << "character " << character << name << " stage, length " << length << " channel " << c
                                << " at " << i << (flush ? "" : " (no flush)");
                            energy += double(y) * double(y);
                        }
                }
                EXPECT_GT(energy, 1.0) << "character " << character << name << ": the stage passes the signal";
            }
        }
    };
    run.template operator()<orucLanePair<T>>();
    const oruDenormalsOffScope modes;
    run.template operator()<orucLanePair<T, false>>();
}

// A first stage over a block of one channel with its state in locals (orucLaneMono) against
// processFirstStage on channel 0 sample by sample, on random blocks of every length 1..513: bit for
// bit alike, for characters whose input and output filters pass or act, with the cathode
// capacitor in and out, the stage of the samples' precision and a double-precision stage on
// single-precision samples (the output rounded as T(processFirstStage(double(x)))). The block's
// first sample fixes the idle level as the operation's does, or channel 1 ran first and did;
// channel 1's state is left as it was. Both flush policies, the one without flush under
// oruDenormalsOffScope.
TYPED_TEST(TubeTest, MonoFirstStageBlockRunsAsChannelZeroAlone)
{
    using T = TypeParam;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Stage precision S on samples of type T.
    const auto check = [&]<typename S, bool flush>() {
        using Stage = orucTube3<S, oruPrecisionOf<S>::n>;
        for (const int character : {0, 5, 9, 14})
            for (const bool warm : {false, true}) {
                orucTubeSettings s = TestFixture::defaults(1);
                s.character = character;
                s.noCathodeCap = character % 2 == 0;
                Stage mono, alone;
                for (Stage* t : {&mono, &alone}) {
                    t->randomSource = [] { return 1234; };
                    t->recompute(48000.0f, s);
                    // `warm`: channel 1 runs first (and fixes the idle level), and carries a state
                    // of its own, which the block leaves; else the block's first sample fixes it.
                    if (warm)
                        for (int i = 0; i < 64; ++i)
                            t->template processFirstStage<flush>(S(0.3) * S(i % 7) - S(0.9), S(1), 1);
                }
                const S bias1 = mono.biasOffset[1], coupling1 = mono.couplingFilter.m_history[1].y1;
                const S low1 = mono.cathodeLowPass.m_history[1].y1, output1 = mono.outputLowPass.m_history[1].x2;
                std::vector<T> in, out;
                unsigned seed = 7u + unsigned(character);
                double energy = 0;
                for (int length = 1; length <= 513; ++length) {
                    in.resize(size_t(length));
                    for (T& v : in) {
                        seed = seed * 1664525u + 1013904223u;
                        v = T(4.0 * (double(seed >> 8) / double(1u << 24) - 0.5));
                    }
                    out = in;
                    orucTubeFirstStageMonoBlock<flush>(mono, out.data(), length,
                                                       [](T v) __attribute__((always_inline)) { return S(v); });
                    for (int i = 0; i < length; ++i) {
                        const T y = T(alone.template processFirstStage<flush>(S(in[size_t(i)]), S(1), 0));
                        ASSERT_EQ(std::bit_cast<Bits>(out[size_t(i)]), std::bit_cast<Bits>(y))
                            << "character " << character << ", stage of " << sizeof(S) << " bytes, length " << length
                            << " at " << i << (flush ? "" : " (no flush)");
                        energy += double(y) * double(y);
                    }
                }
                EXPECT_GT(energy, 1.0) << "character " << character << ": the stage passes the signal";
                EXPECT_EQ(mono.quiescentOutput, alone.quiescentOutput);
                EXPECT_EQ(mono.biasOffset[0], alone.biasOffset[0]);
                EXPECT_EQ(mono.outputLowPass.m_history[0].y2, alone.outputLowPass.m_history[0].y2);
                EXPECT_EQ(mono.biasOffset[1], bias1);
                EXPECT_EQ(mono.couplingFilter.m_history[1].y1, coupling1);
                EXPECT_EQ(mono.cathodeLowPass.m_history[1].y1, low1);
                EXPECT_EQ(mono.outputLowPass.m_history[1].x2, output1);
            }
    };
    check.template operator()<T, true>();
    if constexpr (sizeof(T) == 4) check.template operator()<double, true>();
    const oruDenormalsOffScope modes;
    check.template operator()<T, false>();
    if constexpr (sizeof(T) == 4) check.template operator()<double, false>();
}

namespace {

// Two different stages in the lanes of one register (orucTubeTwinStage) against each stage's own
// processStage(x, 1, 0), on random blocks of lengths 1..257 (each stage its own signal, every
// fifth block far too loud for one of them, so that its lane reads past its table while the other
// reads inside): bit for bit alike, with characters whose shaping filters pass or act and the
// cathode capacitor in and out of one of the two; channel 1 of either stage is never touched. The twin is refused before
// both stages have captured their idle level and when their shaping filters differ in passing.
TYPED_TEST(TubeTest, TwinStagesRunAsEachStageAlone)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    using Twin = orucTubeTwin<T, oruPrecisionOf<T>::n>;
    using P = orucLaneTwin<T>;
    int twinned = 0;
    for (const int character : {0, 5, 9, 14}) {
        orucTubeSettings sa = TestFixture::defaults(1), sb = TestFixture::defaults(1);
        sa.character = sb.character = character;
        sb.noCathodeCap = character % 2 == 0;
        sb.mu = sb.mu.get() * 0.8f;  // a stage of its own
        auto a = TestFixture::built(sa, 48000.0f), b = TestFixture::built(sb, 48000.0f);
        auto aloneA = TestFixture::built(sa, 48000.0f), aloneB = TestFixture::built(sb, 48000.0f);
        ASSERT_FALSE(Twin::applies(*a, *b)) << "character " << character << ": no idle level captured yet";
        // The first sample captures the idle level of each stage, on its own road.
        for (Tube* t : {a.get(), b.get(), aloneA.get(), aloneB.get()}) t->processStage(T(0.1), T(1), 0);
        if (a->passCathodeShelf != b->passCathodeShelf || a->passMillerLowPass != b->passMillerLowPass) {
            EXPECT_FALSE(Twin::applies(*a, *b)) << "character " << character;
            continue;
        }
        ASSERT_TRUE(Twin::applies(*a, *b)) << "character " << character;
        ++twinned;
        const T otherChannel[2] = {a->biasOffset[1], b->biasOffset[1]};
        unsigned seed = 7u + unsigned(character);
        double energy[2] = {};
        std::vector<T> in[2];
        for (int length = 1; length <= 257; ++length) {
            for (int k = 0; k < 2; ++k) {
                in[k].resize(size_t(length));
                for (T& v : in[k]) {
                    seed = seed * 1664525u + 1013904223u;
                    v = T(4.0 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(k == 0 ? 1.0 : 0.6);
                    if (length % 5 == 3 && k == (length / 5) % 2) v *= T(400);
                }
            }
            orucTubeTwinStage<T, oruPrecisionOf<T>::n> twin(*a, *b);
            for (int i = 0; i < length; ++i) {
                const typename P::Lane y = twin.step(P::make(in[0][size_t(i)], in[1][size_t(i)]));
                const T ya = aloneA->processStage(in[0][size_t(i)], T(1), 0);
                const T yb = aloneB->processStage(in[1][size_t(i)], T(1), 0);
                ASSERT_EQ(std::bit_cast<Bits>(T(y[0])), std::bit_cast<Bits>(ya))
                    << "character " << character << " left stage, length " << length << " at " << i;
                ASSERT_EQ(std::bit_cast<Bits>(T(y[1])), std::bit_cast<Bits>(yb))
                    << "character " << character << " right stage, length " << length << " at " << i;
                energy[0] += double(ya) * double(ya);
                energy[1] += double(yb) * double(yb);
            }
            twin.store();
        }
        EXPECT_GT(energy[0], 1.0) << "character " << character;
        EXPECT_GT(energy[1], 1.0) << "character " << character;
        EXPECT_EQ(std::bit_cast<Bits>(a->biasOffset[1]), std::bit_cast<Bits>(otherChannel[0]));
        EXPECT_EQ(std::bit_cast<Bits>(b->biasOffset[1]), std::bit_cast<Bits>(otherChannel[1]));
        EXPECT_EQ(a->characterPre.m_history[1].y1, T(0));
        EXPECT_EQ(b->outputLowPass.m_history[1].y1, T(0));
    }
    EXPECT_GE(twinned, 2) << "too few characters ran in the twin";
}

// Up to four stages of one channel in the lanes of one single-precision register
// (orucTubeFourStage), three of their own and the third again on the same input, against each
// stage's own processStage(x, 1, 0), with and without flushes (the latter under
// oruDenormalsOffScope), on random blocks of lengths 1..257 with every fifth block far too loud on
// one lane: bit for bit alike, where the stages differ in which shaping filters pass (a lane whose
// stage passes a filter keeps its input and history) and where they do not. Refused before every
// stage has captured its idle level.
class FourTubeTest : public TubeTest<float> {};

TEST_F(FourTubeTest, FourStagesRunAsEachStageAlone)
{
    using Fixture = TubeTest<float>;
    using Tube = orucTube3<float, 0>;
    const auto run = [&]<bool flushes>() {
        using Four = orucTubeFourStage<flushes>;
        using P = typename Four::P;
        int differing = 0;
        for (const int character : {0, 5, 9, 14}) {
            orucTubeSettings s[3] = {Fixture::defaults(1), Fixture::defaults(1), Fixture::defaults(1)};
            for (orucTubeSettings& each : s) each.character = character;
            s[1].noCathodeCap = character % 2 == 0;
            s[1].mu = s[1].mu.get() * 0.8f;
            s[2].mu = s[2].mu.get() * 1.3f;
            s[2].trebleBoost = 1.4f;
            std::unique_ptr<Tube> lanes[3], alone[3];
            for (int k = 0; k < 3; ++k) {
                lanes[k] = Fixture::built(s[k], 48000.0f);
                alone[k] = Fixture::built(s[k], 48000.0f);
            }
            ASSERT_FALSE(Four::applies(*lanes[0], *lanes[1], *lanes[2], *lanes[2])) << "no idle level captured yet";
            for (int k = 0; k < 3; ++k) {
                lanes[k]->template processStage<flushes>(0.1f, 1.0f, 0);
                alone[k]->template processStage<flushes>(0.1f, 1.0f, 0);
            }
            ASSERT_TRUE(Four::applies(*lanes[0], *lanes[1], *lanes[2], *lanes[2]));
            const Tube& a = *lanes[0];
            for (int k = 1; k < 3; ++k)
                differing += a.passCathodeShelf != lanes[k]->passCathodeShelf ||
                             a.passMillerLowPass != lanes[k]->passMillerLowPass ||
                             a.passCharacterPre != lanes[k]->passCharacterPre ||
                             a.passCharacterPost != lanes[k]->passCharacterPost;
            unsigned seed = 11u + unsigned(character);
            double energy[3] = {};
            std::vector<float> in[3];
            for (int length = 1; length <= 257; ++length) {
                for (int k = 0; k < 3; ++k) {
                    in[k].resize(size_t(length));
                    for (float& v : in[k]) {
                        seed = seed * 1664525u + 1013904223u;
                        v = float(4.0 * (double(seed >> 8) / double(1u << 24) - 0.5)) * (k == 1 ? 0.6f : 1.0f);
                        if (length % 5 == 3 && k == (length / 5) % 3) v *= 400.0f;
                    }
                }
                Four four(*lanes[0], *lanes[1], *lanes[2], *lanes[2]);
                for (int i = 0; i < length; ++i) {
                    const size_t at = size_t(i);
                    const typename P::Lane y = four.step(P::make(in[0][at], in[1][at], in[2][at], in[2][at]));
                    for (int k = 0; k < 4; ++k) {
                        const int stage = k < 3 ? k : 2;
                        const float want = k < 3 ? alone[k]->template processStage<flushes>(in[k][at], 1.0f, 0) : y[2];
                        ASSERT_EQ(std::bit_cast<uint32_t>(float(y[k])), std::bit_cast<uint32_t>(want))
                            << "flushes " << flushes << " character " << character << " lane " << k << " length "
                            << length << " at " << i;
                        if (k < 3) energy[stage] += double(want) * double(want);
                    }
                }
                four.store();
            }
            for (int k = 0; k < 3; ++k) {
                EXPECT_GT(energy[k], 1.0) << "character " << character << " stage " << k;
                EXPECT_EQ(std::bit_cast<uint32_t>(lanes[k]->biasOffset[0]), std::bit_cast<uint32_t>(alone[k]->biasOffset[0]));
                EXPECT_EQ(std::bit_cast<uint32_t>(lanes[k]->cathodeShelf.m_history[0].y1),
                          std::bit_cast<uint32_t>(alone[k]->cathodeShelf.m_history[0].y1));
            }
        }
        EXPECT_GE(differing, 2) << "too few stages differed in their shaping filters";
    };
    run.template operator()<true>();
    const oruDenormalsOffScope modes;
    run.template operator()<false>();
}

// Two different stages on both channels in the four lanes of one register (orucTubeQuadStage, and
// orucTubeQuadStageDouble in a 32-byte register) against each stage's own processStage(x, 1, c) on
// each channel, and the same for first stages (orucTubeFirstLaneQuad against processFirstStage),
// with and without flushes (the latter under oruDenormalsOffScope), on random blocks of lengths
// 1..129 with every fifth block far too loud on one lane: bit for bit alike.
template <typename T>
class QuadTubeTest : public TubeTest<T> {};
TYPED_TEST_SUITE(QuadTubeTest, oruSampleTypes);

TYPED_TEST(QuadTubeTest, QuadStagesRunAsEachStageAloneOnBothChannels)
{
    using T = TypeParam;
    using Tube = typename TestFixture::Tube;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    const auto run = [&]<bool flushes, bool first>() {
        using Layout = typename orucTubeQuadStageOf<T, flushes>::P;
        using Quad = std::conditional_t<first, orucTubeFirstLaneQuad<T, oruPrecisionOf<T>::n, Layout>,
                                        orucTubeQuadStageOf<T, flushes>>;
        const auto alone = [](Tube& t, T x, int c) {
            return first ? t.template processFirstStage<flushes>(x, T(1), c) : t.template processStage<flushes>(x, T(1), c);
        };
        const char* const name = first ? " first stage" : "";
        int quadded = 0;
        for (const int character : {0, 5, 9, 14}) {
            orucTubeSettings sa = TestFixture::defaults(1), sb = TestFixture::defaults(1);
            sa.character = sb.character = character;
            sb.noCathodeCap = character % 2 == 0;
            sb.mu = sb.mu.get() * 0.8f;
            auto a = TestFixture::built(sa, 48000.0f), b = TestFixture::built(sb, 48000.0f);
            auto aloneA = TestFixture::built(sa, 48000.0f), aloneB = TestFixture::built(sb, 48000.0f);
            for (Tube* t : {a.get(), b.get(), aloneA.get(), aloneB.get()}) alone(*t, T(0.1), 0);
            if (!orucTubeTwin<T, oruPrecisionOf<T>::n>::applies(*a, *b))
                continue;
            ++quadded;
            Tube* stage[4] = {aloneA.get(), aloneA.get(), aloneB.get(), aloneB.get()};
            unsigned seed = 11u + unsigned(character);
            double energy[4] = {};
            T in[4][129];
            for (int length = 1; length <= 129; ++length) {
                for (int k = 0; k < 4; ++k)
                    for (int i = 0; i < length; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        in[k][i] = T(4.0 * (double(seed >> 8) / double(1u << 24) - 0.5)) * T(k % 2 ? 0.7 : 1.0);
                        if (length % 5 == 3 && k == (length / 5) % 4) in[k][i] *= T(400);
                    }
                Quad quad(*a, *b);
                for (int i = 0; i < length; ++i) {
                    const typename Quad::Lane y = quad.step(Quad::P::make(in[0][i], in[1][i], in[2][i], in[3][i]));
                    for (int k = 0; k < 4; ++k) {
                        const T expected = alone(*stage[k], in[k][i], k % 2);
                        ASSERT_EQ(std::bit_cast<Bits>(T(y[k])), std::bit_cast<Bits>(expected))
                            << "character " << character << name << " lane " << k << ", length " << length << " at "
                            << i << (flushes ? "" : " (no flush)");
                        energy[k] += double(expected) * double(expected);
                    }
                }
                quad.store();
            }
            for (int k = 0; k < 4; ++k)
                EXPECT_GT(energy[k], 1.0) << "character " << character << name << " lane " << k;
        }
        EXPECT_GE(quadded, 2) << "too few characters ran in the quad" << name;
    };
    run.template operator()<true, false>();
    run.template operator()<true, true>();
    const oruDenormalsOffScope modes;
    run.template operator()<false, false>();
    run.template operator()<false, true>();
}

}  // namespace
