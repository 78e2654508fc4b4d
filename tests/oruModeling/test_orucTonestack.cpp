/*
 * Checks a tone control that turns a type number and three knob values into a few filter sections,
 * then runs samples through them channel by channel. The fixture builds a stack from a record, and
 * the tests then either read the designed values (params, sections, bandGain) or feed samples and
 * compare the output. The expected side is a precomputed reference table, a second stack brought
 * to the same state by another route, or a block routine that must match the sample step. Stacks
 * come in two kinds, parallel and band-split, told apart by the parallel flag, and several tests
 * cover both. Where two outputs are compared, both stacks must have seen the same samples since
 * construction, because the filter histories carry over from call to call.
 */
#include "orucTonestack.h"
#include "orucTonestackBandSplit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "circuitTestTypes.h"
#include "oruDenormalModes.h"
#include "tonestackReference.h"

namespace {

namespace ref = tonestackReference;

// Builds a record from the type and knobs alone, with every remaining byte zero.
orucTonestackSettings makeRecord(int32_t type, float bass, float mid, float treble)
{
    orucTonestackSettings record;
    // Clears the bytes the assignments below do not reach. Settings are later compared with
    // memcmp, which would otherwise read indeterminate values.
    std::memset(&record, 0, sizeof record);
    record.type = type;
    record.bass = bass;
    record.mid = mid;
    record.treble = treble;
    return record;
}

template <typename T>
class TonestackTest : public ::testing::Test {
protected:
    static constexpr int n = CircuitPrecision<T>::n;
    // Relative tolerance of the sample type, so one test body can judge both float and double
    // results.
    static constexpr double kRel = CircuitPrecision<T>::kRel;
    using Stack = orucTonestack<T, n>;

    static void designed(Stack& stack, int32_t type, float bass, float mid, float treble, double load = 0.0,
                         double rate = ref::kRate)
    {
        // The load has to be in place before setup, because setup designs the sections at once and
        // the design reads it. Set afterwards, it would wait for the next design.
        stack.loadResistance = T(load);
        stack.setup(T(rate), makeRecord(type, bass, mid, treble));
    }

    // Feeds a single 1 followed by zeros and collects the output. It continues from whatever
    // history the channel holds, so the result is an impulse response only on a stack that has
    // processed nothing yet.
    static std::vector<T> impulseResponse(Stack& stack, int length, int channel = 0)
    {
        std::vector<T> out;
        for (int i = 0; i < length; ++i)
            out.push_back(stack.processSample(i == 0 ? T(1) : T(0), channel));
        return out;
    }
};
TYPED_TEST_SUITE(TonestackTest, oruSampleTypes);

// Every case of the independently computed table: sections, filters, weights, mode, band gains.
TYPED_TEST(TonestackTest, DesignMatchesTheRecipeReference)
{
    const double rel = TestFixture::kRel;
    for (const ref::Case& c : ref::kCases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " knobs " << c.bass << "/" << c.mid << "/"
                                          << c.treble << " load " << c.load);
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, c.type, c.bass, c.mid, c.treble, c.load);
        // Stops the test on a mismatch, since the count bounds the indexing of both the reference
        // sections and the designed ones below.
        ASSERT_EQ(stack.sectionCount, c.sectionCount);
        EXPECT_EQ(stack.parallel, c.parallel);
        for (int k = 0; k < c.sectionCount; ++k) {
            SCOPED_TRACE(::testing::Message() << "section " << k);
            const ref::Section& e = c.sections[k];
            const orucTonestackSectionParams& p = stack.params[k];
            EXPECT_TRUE(nearRelative(p.r1.get(), e.r1, rel));
            EXPECT_TRUE(nearRelative(p.c1.get(), e.c1, rel));
            EXPECT_TRUE(nearRelative(p.r2.get(), e.r2, rel));
            EXPECT_TRUE(nearRelative(p.c2.get(), e.c2, rel));
            EXPECT_TRUE(nearRelative(p.gain.get(), e.gain, rel));
            const auto& s = stack.sections[k];
            // A capacitor value of 0 in the reference means that the filter does not exist: c1
            // switches the high-pass and c2 the low-pass, independently of each other.
            EXPECT_EQ(s.highPassOn, e.c1 > 0);
            EXPECT_EQ(s.lowPassOn, e.c2 > 0);
            if (s.highPassOn) {
                // Filter type 5 is the high-pass and type 4, checked below, the low-pass.
                EXPECT_EQ(s.highPass.m_type, 5);
                EXPECT_TRUE(nearRelative(s.highPass.m_frequencyHz, e.highPassHz, rel));
                EXPECT_TRUE(nearRelative(s.highPass.m_level, e.gain, rel));
            }
            if (s.lowPassOn) {
                EXPECT_EQ(s.lowPass.m_type, 4);
                EXPECT_TRUE(nearRelative(s.lowPass.m_frequencyHz, e.lowPassHz, rel));
                // The section gain must be applied once. The high-pass carries it when present and
                // the low-pass then runs at level 1; a section with only a low-pass carries it
                // there. With a gain of 0.5 on both filters the section would end up at 0.25.
                EXPECT_TRUE(nearRelative(s.lowPass.m_level, s.highPassOn ? 1.0 : e.gain, rel));
            }
        }
        // Band gains are compared only for the band-split types; a parallel stack weights its
        // sections through their own gains, checked above.
        if (!c.parallel) {
            for (int k = 0; k < 5; ++k)
                EXPECT_TRUE(nearRelative(stack.bandGain[k], c.bandGain[k], rel)) << "band " << k;
        }
    }
}

// One impulse response per recipe family against a first-order simulation of the reference.
TYPED_TEST(TonestackTest, ImpulseResponsePerRecipeFamily)
{
    using T = TypeParam;
    for (const ref::Impulse& family : ref::kImpulses) {
        SCOPED_TRACE(family.family);
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, family.type, ref::kImpulseKnobs[0], ref::kImpulseKnobs[1],
                              ref::kImpulseKnobs[2]);
        // The length comes from the reference response, so sample i of h lines up with entry i of
        // the table.
        const std::vector<T> h = TestFixture::impulseResponse(stack, std::size(family.response));
        // The tolerance scales with the largest reference sample instead of each sample's own
        // value. Near a zero crossing or late in the tail a relative check would demand more
        // digits than the rounding of the larger terms leaves.
        double peak = 0.0;
        for (double v : family.response)
            peak = std::max(peak, std::abs(v));
        for (size_t i = 0; i < h.size(); ++i)
            EXPECT_NEAR(h[i], family.response[i], 20 * TestFixture::kRel * peak) << "sample " << i;
    }
}

TYPED_TEST(TonestackTest, EveryListedIdDesignsSections)
{
    // Pins the size of the id list, so adding or dropping a type fails here until the expectations
    // below are looked at again.
    EXPECT_EQ(std::size(kOruTonestackTypeIds), 22u);
    for (int32_t id : kOruTonestackTypeIds) {
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, id, 5, 5, 5);
        EXPECT_GE(stack.sectionCount, 1) << "type " << id;
        EXPECT_LE(stack.sectionCount, 4) << "type " << id;
        // Types 15, 16 and 20 are the band-split ones; every other listed id must sum its sections
        // in parallel.
        EXPECT_EQ(stack.parallel, !(id == 15 || id == 16 || id == 20)) << "type " << id;
    }
}

TYPED_TEST(TonestackTest, NoTonestackIsASevenHertzHighPass)
{
    using T = TypeParam;
    typename TestFixture::Stack stack;
    TestFixture::designed(stack, kOruTonestackNone, 5, 5, 5);
    ASSERT_EQ(stack.sectionCount, 1);
    // Both signal checks below follow from this low corner. At 44100 Hz the pole is exp(-2 pi
    // 7.234 / 44100), about 0.99897, so the first impulse sample is about 0.9995, and a constant
    // falls below 1e-3 after roughly 6700 samples.
    EXPECT_NEAR(stack.sections[0].highPass.m_frequencyHz, 7.234, 0.001);
    EXPECT_FALSE(stack.sections[0].lowPassOn);
    // Unit gain at high frequencies: the first impulse sample is (1 + pole) / 2.
    EXPECT_NEAR(stack.processSample(T(1), 0), 1.0, 1e-3);
    // A constant decays to 0.
    T y = T(0);
    // Continues on the histories the sample above left, which was itself a 1, so the input is one
    // unbroken constant. That is why the first-sample check has to come before this loop.
    for (int i = 0; i < 44100; ++i)
        y = stack.processSample(T(1), 0);
    EXPECT_LT(std::abs(y), 1e-3);
}

TYPED_TEST(TonestackTest, TypesWithoutRecipeAreSilent)
{
    using T = TypeParam;
    // Covers a gap in the numbering, a negative number and numbers past the end. An unknown type
    // gets no sections and must output exact zeros; passing the input through unchanged would fail
    // here.
    for (int32_t type : {21, 23, -1, 1000}) {
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, type, 5, 5, 5);
        EXPECT_EQ(stack.sectionCount, 0) << type;
        for (T x : {T(1), T(-0.5), T(0.25)})
            EXPECT_EQ(stack.processSample(x, 0), T(0)) << type;
    }
}

// The all-zero record is type 0 with every knob at 0.
TYPED_TEST(TonestackTest, AllZeroRecordDesignsBritishAtZero)
{
    using T = TypeParam;
    orucTonestackSettings record;
    std::memset(&record, 0, sizeof record);
    typename TestFixture::Stack stack;
    stack.setup(T(44100), record);
    // With all knobs at 0 the first and last sections have gain 0, so the middle one alone is
    // heard. Its gain is -5 dB, exp(-5 / 8.656) or about 0.561, and its high-pass corner lies
    // above its low-pass corner.
    ASSERT_EQ(stack.sectionCount, 3);
    EXPECT_EQ(stack.params[0].gain.get(), 0.0f);
    EXPECT_NEAR(stack.sections[1].highPass.m_frequencyHz, 289.4, 0.05);
    EXPECT_NEAR(stack.sections[1].lowPass.m_frequencyHz, 219.2, 0.05);
    EXPECT_NEAR(stack.params[1].gain.get(), std::exp(-5 / 8.656), 1e-6);
    EXPECT_EQ(stack.params[2].gain.get(), 0.0f);
}

TYPED_TEST(TonestackTest, SpecificRecipeFigures)
{
    // A fixed resistor divider, 8.2k over 108.2k, stands where a mid pot could be. The loop below
    // turns the mid knob to three positions to show that the gain does not follow it.
    const double fixedMid = 8.2e3 / (100e3 + 8.2e3);
    EXPECT_NEAR(fixedMid, 0.0757856, 1e-7);
    for (float mid : {0.0f, 3.0f, 10.0f}) {
        typename TestFixture::Stack tweedBass;
        TestFixture::designed(tweedBass, 7, 5, mid, 5);
        // Dividing by exp(-1 / 8.656), about 0.891, takes out the -1 dB also contained in this
        // gain, which leaves the bare divider ratio.
        EXPECT_NEAR(tweedBass.params[2].gain.get() / std::exp(-1 / 8.656), 0.0757856, 1e-6) << mid;
    }

    typename TestFixture::Stack fox;
    TestFixture::designed(fox, 8, 10, 3, 10);
    // Half an ohm is a tight bound on a value held in single precision: neighbouring floats near
    // 375000 are about 0.03 apart.
    EXPECT_NEAR(fox.params[0].r1.get(), 375e3, 0.5);

    typename TestFixture::Stack quillon;
    TestFixture::designed(quillon, 16, 10, 10, 10);
    EXPECT_NEAR(quillon.bandGain[0], 0.5793, 1e-4);

    // Sher'ff treble band: -50 dB at 0, -20 dB at 10, plus the type's +6 dB.
    for (auto [treble, db] : {std::pair{0.0f, -50.0}, std::pair{10.0f, -20.0}}) {
        typename TestFixture::Stack sherff;
        TestFixture::designed(sherff, 2, 5, 5, treble);
        // Turns the gain back into decibels with the same 8.656 the design uses. At treble 10 the
        // expected level is -20 + 6 = -14 dB, a gain of about 0.198; at treble 0 it is -44 dB,
        // about 0.0062.
        EXPECT_NEAR(8.656 * std::log(sherff.params[2].gain.get()), db + 6.0, 1e-4) << treble;
    }
}

TYPED_TEST(TonestackTest, CorvaneLeadLoadResistance)
{
    // Three stacks that differ only in load. A load of 0 means none given and must design exactly
    // what the nominal 500k does, hence the exact comparisons in the loop.
    typename TestFixture::Stack none, nominal, low;
    TestFixture::designed(none, 19, 4, 6, 7, 0.0);
    TestFixture::designed(nominal, 19, 4, 6, 7, 500e3);
    TestFixture::designed(low, 19, 4, 6, 7, 150e3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(none.params[k].r1.get(), nominal.params[k].r1.get());
        EXPECT_EQ(none.params[k].gain.get(), nominal.params[k].gain.get());
    }
    // The 150k load costs the second and third sections 4 dB, a factor of about 0.63. The first
    // section keeps its gain and shows the load in its resistance instead.
    const double drop = std::exp(-4 / 8.656);
    EXPECT_NEAR(low.params[1].gain.get() / nominal.params[1].gain.get(), drop, 1e-6);
    EXPECT_NEAR(low.params[2].gain.get() / nominal.params[2].gain.get(), drop, 1e-6);
    EXPECT_EQ(low.params[0].gain.get(), nominal.params[0].gain.get());
    EXPECT_NEAR(low.params[0].r1.get(), 93750.0, 0.05);
    // The load persists across setup and takes effect at the next design.
    low.loadResistance = 0;
    // Assigning loadResistance recomputes nothing by itself. After this call the resistance must
    // leave 93750 and return to the nominal value, which shows that the design starts from the
    // knobs again and not from the loaded result.
    low.design();
    EXPECT_EQ(low.params[0].r1.get(), nominal.params[0].r1.get());
}

// Cleaned knob reads: NaN and infinity act as knob 0.5, a denormal as 0.
TYPED_TEST(TonestackTest, UncleanKnobs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case {
        float knob, actsAs;
    };
    // Negative infinity acts as 0.5 like the other non-finite values, not as the lower end 0.
    // Cleaning must therefore happen before clamping, because a finite -3 does become 0 in the
    // range test further down.
    for (const Case c : {Case{nan, 0.5f}, Case{inf, 0.5f}, Case{-inf, 0.5f}, Case{denormal, 0.0f}}) {
        for (int32_t type : {0, 1, 8, 2, 18, 22, 20}) {
            typename TestFixture::Stack odd, plain;
            TestFixture::designed(odd, type, c.knob, c.knob, c.knob);
            TestFixture::designed(plain, type, c.actsAs, c.actsAs, c.actsAs);
            ASSERT_EQ(odd.sectionCount, plain.sectionCount);
            for (int k = 0; k < odd.sectionCount; ++k) {
                // Exact equality also rejects a NaN that reached the design, since a NaN compares
                // unequal even to another NaN.
                EXPECT_EQ(odd.params[k].r1.raw(), plain.params[k].r1.raw()) << type << " knob " << c.knob;
                EXPECT_EQ(odd.params[k].gain.raw(), plain.params[k].gain.raw()) << type << " knob " << c.knob;
            }
        }
    }
}

// Knobs beyond 0..10 act as the nearest end: the logarithmic laws would take the log of a
// negative number above 10.01 (and 12) and leave NaN resistances and corners in the design.
TYPED_TEST(TonestackTest, KnobsBeyondTheRangeActAsTheNearestEnd)
{
    for (int32_t type : kOruTonestackTypeIds) {
        typename TestFixture::Stack beyond, ends;
        // Bass and treble overshoot the top while mid undershoots the bottom, so one design
        // exercises both ends. It must match knobs 10, 0 and 10.
        TestFixture::designed(beyond, type, 10.5f, -3.0f, 15.0f);
        TestFixture::designed(ends, type, 10.0f, 0.0f, 10.0f);
        ASSERT_EQ(beyond.sectionCount, ends.sectionCount);
        for (int k = 0; k < beyond.sectionCount; ++k) {
            const auto& a = beyond.params[k];
            const auto& b = ends.params[k];
            EXPECT_EQ(a.r1.raw(), b.r1.raw()) << "type " << type << " section " << k;
            EXPECT_EQ(a.r2.raw(), b.r2.raw()) << "type " << type << " section " << k;
            EXPECT_EQ(a.gain.raw(), b.gain.raw()) << "type " << type << " section " << k;
            // Corners are checked on both filters whether or not they are switched on, so a
            // non-finite frequency cannot hide in a filter that is off.
            EXPECT_TRUE(std::isfinite(beyond.sections[k].highPass.m_frequencyHz));
            EXPECT_TRUE(std::isfinite(beyond.sections[k].lowPass.m_frequencyHz));
        }
    }
    // Through the setters as the module's parameter handler calls them.
    typename TestFixture::Stack tweed;
    // Starts from a valid design, so the values checked below come from the redesign inside the
    // setters and not from setup.
    TestFixture::designed(tweed, 1, 5, 5, 5);
    tweed.setBass(10.2f);
    tweed.setTreble(12.5f);
    EXPECT_TRUE(std::isfinite(tweed.params[1].r1.raw()));
    EXPECT_TRUE(std::isfinite(tweed.params[0].gain.raw()));
    // Treble 12.5 has to design as 10, where the first section sits at -1 dB, a gain of about
    // 0.891.
    EXPECT_FLOAT_EQ(tweed.params[0].gain.get(), std::exp(-1 / 8.656f));
}

TYPED_TEST(TonestackTest, SettersRedesignTheCopyOnly)
{
    orucTonestackSettings record = makeRecord(0, 1, 2, 3);
    // The reserved fields get recognisable contents, so that losing, clearing or converting them
    // on the way into the stack's copy shows up in the byte comparison.
    record.reserved12 = 0xDEADBEEF;
    record.reservedSwitch = 2006;
    record.reserved24 = 0x7FC00001;  // a NaN pattern carried as bits
    // Gives 1, 8, 15 and so on, wrapping at 256. Neighbouring bytes differ, so a shifted or
    // shortened copy cannot match.
    for (size_t i = 0; i < sizeof record.reserved; ++i)
        record.reserved[i] = uint8_t(i * 7 + 1);
    const orucTonestackSettings original = record;

    typename TestFixture::Stack stack;
    stack.setup(44100, record);
    stack.setBass(9);
    stack.setMid(8);
    stack.setTreble(7);
    EXPECT_EQ(std::memcmp(&record, &original, sizeof record), 0);
    // The stack's own copy takes the new knob values, while the caller's record, compared just
    // above, keeps 1, 2 and 3.
    EXPECT_EQ(stack.settings.bass.raw(), 9.0f);
    EXPECT_EQ(stack.settings.mid.raw(), 8.0f);
    EXPECT_EQ(stack.settings.treble.raw(), 7.0f);
    // Despite its name this is the offset just past the knobs, where the reserved part begins. The
    // comparison relies on the type and the three knobs lying in front of reserved12: everything
    // behind that point must be unchanged.
    const size_t knobs = offsetof(orucTonestackSettings, reserved12);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&stack.settings) + knobs,
                          reinterpret_cast<const char*>(&original) + knobs, sizeof record - knobs),
              0);

    typename TestFixture::Stack direct;
    TestFixture::designed(direct, 0, 9, 8, 7);
    // Three successive designs must end where a single design with the final knobs does, so
    // nothing of the intermediate knob settings may remain.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(stack.params[k].gain.raw(), direct.params[k].gain.raw());
}

// The three knobs at once design the stack the three setters leave, bit for bit, with the
// histories running on: parallel and band-split types, type 19 with a load, knobs outside 0..10.
TYPED_TEST(TonestackTest, KnobsAtOnceMatchTheThreeSetters)
{
    struct Turn {
        int32_t type;
        float bass, mid, treble;
        double load;
    };
    static constexpr Turn kTurns[] = {
        {0, 9, 8, 7, 0}, {18, 1, 9, 4, 0}, {16, 10, 0, 10, 0}, {20, 3, 5, 8, 0}, {19, 7, 2, 6, 180000}, {1, 12, -1, 5, 0},
    };
    for (const Turn& turn : kTurns) {
        SCOPED_TRACE(::testing::Message() << "type " << turn.type);
        typename TestFixture::Stack apart, together;
        TestFixture::designed(apart, turn.type, 5, 5, 5, turn.load);
        TestFixture::designed(together, turn.type, 5, 5, 5, turn.load);
        // Fills the histories of both stacks with the same nonzero state before the knobs turn. On
        // fresh stacks a setKnobs that cleared the histories would go unnoticed.
        for (int i = 0; i < 30; ++i) {
            const TypeParam x = TypeParam(std::sin(0.21 * i));
            apart.processSample(x, 0);
            together.processSample(x, 0);
        }
        // Each setter designs once, so this stack passes through two intermediate designs that the
        // other one skips.
        apart.setBass(turn.bass);
        apart.setMid(turn.mid);
        apart.setTreble(turn.treble);
        together.setKnobs(turn.bass, turn.mid, turn.treble);
        ASSERT_EQ(together.sectionCount, apart.sectionCount);
        EXPECT_EQ(together.parallel, apart.parallel);
        // The stored settings must agree as bytes too, including the out-of-range 12 and -1 of the
        // last entry: both routes have to keep a knob in the same form.
        EXPECT_EQ(std::memcmp(&together.settings, &apart.settings, sizeof apart.settings), 0);
        for (int i = 0; i < 200; ++i) {
            const TypeParam x = TypeParam(std::sin(0.37 * i));
            ASSERT_EQ(together.processSample(x, 0), apart.processSample(x, 0)) << "sample " << i;
        }
    }
}

// The same three knobs again design nothing only while everything else a design reads stands:
// a new load, type or rate with the old knobs designs the stack a fresh set-up makes.
TYPED_TEST(TonestackTest, KnobsAgainRedesignWhenTheLoadTypeOrRateMoved)
{
    using T = TypeParam;
    struct Change {
        const char* what;
        int32_t type;
        double load, rate;
    };
    const Change kChanges[] = {
        {"load", 19, 90000, ref::kRate}, {"type", 18, 0, ref::kRate}, {"rate", 19, 0, 4 * ref::kRate},
        {"nothing", 19, 0, ref::kRate},
    };
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        typename TestFixture::Stack moved, fresh;
        TestFixture::designed(moved, 19, 3, 6, 8);
        moved.setKnobs(3, 6, 8);  // as designed: nothing to do
        // These members are written directly, without setup, so only the next setKnobs can notice
        // the change. A shortcut that compared just the knobs would keep the old design and differ
        // from the fresh stack.
        moved.loadResistance = T(c.load);
        moved.settings.type = c.type;
        moved.sampleRate = T(c.rate);
        moved.setKnobs(3, 6, 8);
        // Neither stack has processed a sample yet, so both start the comparison with equal
        // histories and a difference can only come from the coefficients.
        TestFixture::designed(fresh, c.type, 3, 6, 8, c.load, c.rate);
        ASSERT_EQ(moved.sectionCount, fresh.sectionCount);
        for (int i = 0; i < 200; ++i) {
            const T x = T(std::sin(0.37 * i));
            ASSERT_EQ(moved.processSample(x, 0), fresh.processSample(x, 0)) << "sample " << i;
        }
    }
}

// A knob change between two samples keeps every history; only the coefficients change.
TYPED_TEST(TonestackTest, RedesignKeepsHistories)
{
    using T = TypeParam;
    for (int32_t type : {0, 20}) {
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, type, 3, 4, 5);
        for (int i = 0; i < 20; ++i)
            stack.processSample(T(std::sin(0.3 * i)), 0);
        // Copies are stored as high-pass then low-pass for each section, so section k is found at
        // 2k and 2k + 1 below. The setters must leave the section count as it was for these
        // indices to fit.
        std::vector<orucFilterHistory<T>> before;
        for (int k = 0; k < stack.sectionCount; ++k) {
            before.push_back(stack.sections[k].highPass.m_history[0]);
            before.push_back(stack.sections[k].lowPass.m_history[0]);
        }
        stack.setTreble(9);
        stack.setBass(1);
        for (int k = 0; k < stack.sectionCount; ++k) {
            EXPECT_EQ(std::memcmp(&before[2 * k], &stack.sections[k].highPass.m_history[0], sizeof(before[0])), 0);
            EXPECT_EQ(std::memcmp(&before[2 * k + 1], &stack.sections[k].lowPass.m_history[0], sizeof(before[0])), 0);
        }
        // Guards against an empty comparison: had the histories been zero all along, the byte
        // checks above would pass without proving anything.
        EXPECT_NE(stack.sections[0].highPass.m_history[0].y1, T(0)) << type;
    }
}

TYPED_TEST(TonestackTest, ChannelsKeepSeparateHistories)
{
    using T = TypeParam;
    for (int32_t type : {18, 16}) {
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, type, 6, 6, 6);
        stack.processSample(T(1), 0);
        for (int i = 0; i < 50; ++i) {
            stack.processSample(T(0), 0);
            // Channel 0 is still ringing from its impulse while channel 1 gets only zeros. Any
            // history shared between them would appear here as a nonzero sample, so the check is
            // exact.
            EXPECT_EQ(stack.processSample(T(0), 1), T(0)) << type;
        }
    }
}

// A zero bass pot puts the bass high-pass of type 1 above the limit: 0.49 x the setup rate.
TYPED_TEST(TonestackTest, RateOfSetupReachesTheFilters)
{
    // The expected corner follows the rate: 21609 Hz at 44100 and 86436 Hz at 176400. The
    // tolerance is 1e-5 of the rate, about 0.44 Hz in the first case.
    for (double rate : {44100.0, 176400.0}) {
        typename TestFixture::Stack stack;
        TestFixture::designed(stack, 1, 0, 5, 5, 0.0, rate);
        for (int k = 0; k < stack.sectionCount; ++k) {
            EXPECT_EQ(stack.sections[k].highPass.m_sampleRateHz, rate);
            if (stack.sections[k].lowPassOn) {
                EXPECT_EQ(stack.sections[k].lowPass.m_sampleRateHz, rate);
            }
        }
        EXPECT_NEAR(stack.sections[1].highPass.m_frequencyHz, 0.49 * rate, 0.01 * rate * 1e-3);
    }
}

// The band-split road gives processSample's output bit for bit, one channel or both in lanes,
// block after block (the histories carry over), with -0 and denormal-sized inputs among the
// samples; it takes only the stacks it is written for. Without its flushes, under the
// processor's flush modes, it gives the same values (a zero may keep its sign).
TYPED_TEST(TonestackTest, BandSplitRoadMatchesTheSampleStep)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    using Road = orucTonestackBandSplit<T, n>;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    typename TestFixture::Stack parallel;
    TestFixture::designed(parallel, 1, 5, 5, 5);
    // A parallel stack must be turned away, since the block routine handles the band-split
    // structure alone.
    EXPECT_FALSE(Road::applies(parallel));
    const struct {
        int32_t type;
        float bass, mid, treble;
    } cases[] = {{20, 5, 5, 5}, {20, 5.5f, 4, 7}, {20, 0, 10, 3}, {16, 10, 0, 7}, {16, 5, 5, 5}};
    for (const auto& k : cases) {
        for (const int channels : {1, 2}) {
            // Three stacks of the same design: the sample step as reference, the block routine
            // with its flushes and the one without. They live outside the length loop, so their
            // histories run on from block to block.
            typename TestFixture::Stack reference, road, unflushed;
            TestFixture::designed(reference, k.type, k.bass, k.mid, k.treble);
            TestFixture::designed(road, k.type, k.bass, k.mid, k.treble);
            TestFixture::designed(unflushed, k.type, k.bass, k.mid, k.treble);
            ASSERT_TRUE(Road::applies(road)) << k.type;
            uint32_t seed = 17u;
            double energy = 0;
            std::vector<T> in[2], out[2], quiet[2];
            // Every length from 1 to 67 leaves a different remainder for code that works in groups
            // of samples, and adds up to 2278 samples per channel.
            for (int length = 1; length <= 67; ++length) {
                for (int c = 0; c < channels; ++c) {
                    in[c].resize(length);
                    for (T& v : in[c]) {
                        seed = seed * 1664525u + 1013904223u;
                        // The top 24 bits of the seed, shifted to -2^23 .. 2^23 - 1 and divided by
                        // 2^23, give a value in [-1, 1), scaled to 0.8. The unsigned seed wraps
                        // without undefined behaviour, so every run sees the same signal.
                        v = T(0.8) * T(int32_t(seed >> 8) - (1 << 23)) / T(1 << 23);
                        if ((seed >> 4) % 23 == 0) v = T(-0.0);
                        // Comes second, so a sample that meets both conditions ends up denormal
                        // rather than -0.
                        if ((seed >> 4) % 29 == 1) v = std::numeric_limits<T>::denorm_min() * T(3);
                    }
                    // The block routines work in place, so the input is kept apart for the
                    // reference, which reads it after both have run.
                    out[c] = in[c];
                    quiet[c] = in[c];
                }
                if (channels == 2)
                    Road::pairBlock(road, out[0].data(), out[1].data(), length);
                else
                    Road::block(road, out[0].data(), length, 0);
                {
                    // The braces limit the changed floating-point modes to the unflushed routine.
                    // The reference step below has to run under the normal modes.
                    oruDenormalsOffScope modes;
                    if (channels == 2)
                        Road::template pairBlock<false>(unflushed, quiet[0].data(), quiet[1].data(), length);
                    else
                        Road::template block<false>(unflushed, quiet[0].data(), length, 0);
                }
                for (int i = 0; i < length; ++i)
                    for (int c = 0; c < channels; ++c) {
                        // Held in a variable because the call advances the reference's history: a
                        // second call for the second comparison would already be one sample ahead.
                        const T expected = reference.processSample(in[c][i], c);
                        // Comparing bit patterns tells -0 from 0. The unflushed output below is
                        // compared by value instead, where the two are equal.
                        ASSERT_EQ(std::bit_cast<Bits>(out[c][i]), std::bit_cast<Bits>(expected))
                            << k.type << " " << channels << " channels, length " << length << " at " << i;
                        ASSERT_EQ(quiet[c][i], expected)
                            << "unflushed: " << k.type << " " << channels << " channels, length " << length << " at " << i;
                        energy += double(expected) * double(expected);
                    }
            }
            // Two silent outputs would also agree bit for bit, so the signal must be shown to get
            // through.
            EXPECT_GT(energy, 1.0) << k.type << " passes the signal";
        }
    }
}

}  // namespace
