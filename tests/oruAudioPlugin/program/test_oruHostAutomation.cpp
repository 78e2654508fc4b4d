// Host automation in both directions, its conversions and cleaning, and edit gestures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "oruChunkTestSupport.h"

// Checks parameter values travelling between an engine and a recording host, in both precisions.
// Sends from the module side name a parameter by its stock id, while the host sets and reads by
// its own index, so one parameter carries two numbers: id 23 is host index 17, id 180 is 21 and id
// 28 is 18. The tests build an engine on the fixture's host, most of them add a chunk_amp to own
// parameters, and then compare the recorded host calls, the module's fields, the cached values and
// the log rows.
template <typename P>
class oruHostAutomationTest : public SandboxTest {
protected:
    using Engine = ChunkEngine<typename P::Sample, P::n>;
    using Amp = ChunkAmp<typename P::Sample, P::n>;
    // The automation switch is process-wide and one test turns it off. Restoring it here also
    // covers a test that leaves early through a failed ASSERT.
    ~oruHostAutomationTest() override { oruSetAutomationEnabled(true); }
    // Lives in the fixture so that it outlasts the engines, which are locals of the test bodies
    // and hold a pointer to it.
    RecordingHost host;
};
TYPED_TEST_SUITE(oruHostAutomationTest, Precisions);

// beginParameterEdit names no parameter, so the host's begin call can only come with the first
// float send, which supplies index 17. The whole drag is five calls: begin, three values, end.
TYPED_TEST(oruHostAutomationTest, KnobDragIsOneGesture)
{
    typename TestFixture::Engine engine(&this->host);
    engine.beginParameterEdit();
    EXPECT_TRUE(engine.sendAutomationFloat(23, 2.5f));
    EXPECT_TRUE(engine.sendAutomationFloat(23, 5.0f));
    // Another parameter inside the open gesture keeps the gesture on the first one.
    EXPECT_TRUE(engine.sendAutomationFloat(0, 1.0f));
    EXPECT_TRUE(engine.endParameterEdit());
    const auto& c = this->host.calls;
    // Fatal on purpose, because the checks below index into the vector.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].what, "begin");
    EXPECT_EQ(c[0].index, 17);
    EXPECT_EQ(c[1].what, "float");
    EXPECT_EQ(c[1].index, 17);
    // Values leave in the parameter's own unit together with its range: 2.5 of 0..10, not 0.25.
    EXPECT_EQ(c[1].value, 2.5f);
    EXPECT_EQ(c[1].min, 0.0f);
    EXPECT_EQ(c[1].max, 10.0f);
    EXPECT_EQ(c[2].value, 5.0f);
    EXPECT_EQ(c[3].index, 8);
    EXPECT_EQ(c[4].what, "end");
    // The end call carries the index that opened the gesture, 17, and not 8, the last one sent.
    EXPECT_EQ(c[4].index, 17);
    EXPECT_EQ(engine.gesture(), -1);
}

// A float send opens a gesture even without beginParameterEdit, as the double click test relies
// on. A switch must not, so its value is the only call the host sees.
TYPED_TEST(oruHostAutomationTest, SwitchesAndIntegersOpenNoGesture)
{
    typename TestFixture::Engine engine(&this->host);
    EXPECT_TRUE(engine.sendAutomationBool(180, true));
    ASSERT_EQ(this->host.calls.size(), 1u);
    EXPECT_EQ(this->host.calls[0].what, "bool");
    EXPECT_EQ(this->host.calls[0].index, 21);
    EXPECT_EQ(this->host.calls[0].value, 1.0f);
    EXPECT_EQ(engine.gesture(), -1);
    // With no gesture open the call returns false and sends the host nothing, so the count stays
    // at 1.
    EXPECT_FALSE(engine.endParameterEdit());
    EXPECT_EQ(this->host.calls.size(), 1u);
}

TYPED_TEST(oruHostAutomationTest, NotAutomatableIdsAreRefused)
{
    typename TestFixture::Engine engine(&this->host);
    for (int id : {141, 185, 600, -3}) {
        // A fresh capture for each id, so a row found below belongs to this pass.
        oruLogCapture log;
        EXPECT_FALSE(engine.sendAutomationFloat(id, 1.0f)) << id;
        EXPECT_FALSE(engine.sendAutomationInt(id, 1)) << id;
        EXPECT_TRUE(hasRow(log, ORU_LOG_ERROR,
                           "iStockParameterIndex " + std::to_string(id) +
                               " not automatable. Please find cause of misunderstanding."))
            << id;
    }
    EXPECT_TRUE(this->host.calls.empty());
    // Without a host an automatable send reports 0 silently.
    typename TestFixture::Engine alone;
    EXPECT_FALSE(alone.sendAutomationFloat(23, 1.0f));
}

// The float send leaves a gesture open on its parameter. The following beginParameterEdit finds
// that index still set, logs it and resets it, so endParameterEdit has nothing to close and the
// host receives no end call.
TYPED_TEST(oruHostAutomationTest, DoubleClickDropsTheGesture)
{
    typename TestFixture::Engine engine(&this->host);
    engine.sendAutomationFloat(23, 1.0f);
    oruLogCapture log;
    engine.beginParameterEdit();
    EXPECT_TRUE(hasRow(log, ORU_LOG_BUG, "m_iCurrentAutomatableParameter != -1, Forcing... Probably double click."));
    EXPECT_FALSE(engine.endParameterEdit());
    for (const auto& c : this->host.calls) EXPECT_NE(c.what, "end");
}

TYPED_TEST(oruHostAutomationTest, HostSetsTheFirstOwner)
{
    typename TestFixture::Engine engine(&this->host);
    auto* first = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    auto* second = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    // With two modules owning the parameter only the first in the chain is written: 0 + 10 * 0.5 =
    // 5, while the second keeps its initial 2.
    EXPECT_TRUE(engine.setHostAutomationFloat_0_1(17, 0.5f));
    EXPECT_EQ(first->m.drive, 5.0f);
    EXPECT_EQ(second->m.drive, 2.0f);
    // The cache holds the number as the host delivered it, 0.5, not the module's 5.0.
    EXPECT_EQ(engine.record(23).fCachedValue, 0.5f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(17), 0.5f);
    first->m.drive = 7.5f;
    // Reads ask the owning module rather than the cache: drive was changed behind the engine's
    // back, and 7.5 of 0..10 comes back as 0.75 although 0.5 was cached.
    EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(17), 0.75f);
    EXPECT_FLOAT_EQ(engine.getHostAutomationValue(17), 7.5f);
    // Own-unit set.
    EXPECT_TRUE(engine.setHostAutomationValue(17, 3.0f));
    EXPECT_EQ(first->m.drive, 3.0f);
}

TYPED_TEST(oruHostAutomationTest, ConversionTables)
{
    typename TestFixture::Engine engine(&this->host);
    auto* amp = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    struct FloatCase {
        float host;
        float module;
    };
    // Drive (id 23, host 17), 0..10: e = 0 + 10 * v.
    for (const FloatCase& c : {FloatCase{0.0f, 0.0f}, FloatCase{1.0f, 10.0f}, FloatCase{0.25f, 2.5f},
                               FloatCase{std::numeric_limits<float>::denorm_min(), 0.0f},
                               // Values beyond the host's scale are held to it.
                               FloatCase{1.5f, 10.0f}, FloatCase{-0.5f, 0.0f}}) {
        EXPECT_TRUE(engine.setHostAutomationFloat_0_1(17, c.host)) << c.host;
        // The smallest denormal has to arrive as zero. Merely multiplied by 10 it would lie ten
        // representable steps from 0, and EXPECT_FLOAT_EQ tolerates four.
        EXPECT_FLOAT_EQ(amp->m.drive, c.module) << c.host;
    }
    // Switch Type A (id 180, host 21): above 0.5 is on.
    struct SwitchCase {
        float host;
        int on;
    };
    // The comparison is strict: exactly 0.5 stays off and 0.5001 switches on.
    for (const SwitchCase& c : {SwitchCase{0.5f, 0}, SwitchCase{0.5001f, 1}, SwitchCase{0.0f, 0}, SwitchCase{1.0f, 1}}) {
        EXPECT_TRUE(engine.setHostAutomationFloat_0_1(21, c.host));
        EXPECT_EQ(amp->m.typeA, c.on) << c.host;
        // On the 0..1 scale a switch reads back as a plain 0 or 1, not as the delivered 0.5001.
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(21), c.on ? 1.0f : 0.0f);
    }
}

TYPED_TEST(oruHostAutomationTest, IntegerRoundTripThroughThePluginConversion)
{
    // The plug-in stores an integer n of range 0..10 as (n + 0.1) / 10 and the way back
    // floors e + 0.01. Checked on the integer parameter 14 through the own-unit operation
    // (14 is not automatable) and on the floor rule directly.
    typename TestFixture::Engine engine(&this->host);
    auto* amp = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    for (int value = 0; value <= 10; ++value) {
        // For 7 this stores 0.71, which expands to 7.1 and floors to 7. The added 0.1 keeps float
        // rounding from dropping the value below its integer.
        const float stored = (static_cast<float>(value) + 0.1f - 0.0f) / 10.0f;
        const float e = 0.0f + 10.0f * stored;
        EXPECT_EQ(static_cast<int>(std::floor(static_cast<double>(e) + 0.01)), value);
    }
    // Between integers the rule floors instead of rounding: 0.46 becomes 4.6 and then 4, not 5.
    for (const auto& [host, n] : {std::pair{0.46f, 4}, std::pair{0.3f, 3}, std::pair{0.7f, 7}}) {
        const float e = 10.0f * host;
        EXPECT_EQ(static_cast<int>(std::floor(static_cast<double>(e) + 0.01)), n);
    }
    // The same through the engine: id 14 made automatable as host index 33.
    engine.automate(14);
    // Host indices 0 to 32 are already taken, so the added parameter gets 33 and the count rises
    // to 34.
    ASSERT_EQ(engine.getNumAutomatableParameters(), 34);
    for (int value = 0; value <= 10; ++value) {
        const float stored = (static_cast<float>(value) + 0.1f - 0.0f) / 10.0f;
        EXPECT_TRUE(engine.setHostAutomationFloat_0_1(33, stored)) << value;
        EXPECT_EQ(amp->m.type1st, value);
        // The way back carries no 0.1 offset: 7 was delivered as 0.71 and reads as 0.7.
        EXPECT_FLOAT_EQ(engine.getHostAutomationFloat_0_1_Now(33), static_cast<float>(value) / 10.0f) << value;
    }
    for (const auto& [host, n] : {std::pair{0.46f, 4}, std::pair{0.3f, 3}, std::pair{0.7f, 7}}) {
        EXPECT_TRUE(engine.setHostAutomationFloat_0_1(33, host)) << host;
        EXPECT_EQ(amp->m.type1st, n) << host;
    }
    // In the own unit: floor(v + 0.01).
    for (const auto& [value, n] : {std::pair{6.995f, 7}, std::pair{6.98f, 6}, std::pair{2.0f, 2}}) {
        EXPECT_TRUE(engine.setHostAutomationValue(33, value)) << value;
        EXPECT_EQ(amp->m.type1st, n) << value;
        EXPECT_EQ(engine.getHostAutomationValue(33), static_cast<float>(n)) << value;
    }
}

TYPED_TEST(oruHostAutomationTest, InvalidValuesChangeNothing)
{
    typename TestFixture::Engine engine(&this->host);
    auto* amp = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        oruLogCapture log;
        EXPECT_FALSE(engine.setHostAutomationFloat_0_1(17, bad));
        EXPECT_FALSE(engine.setHostAutomationValue(17, bad));
        EXPECT_TRUE(hasRow(log, ORU_LOG_ERROR, "Tried to feed invalid number through automation. iAutoParameterIndex 17"));
        EXPECT_EQ(amp->m.drive, 2.0f);
        // The refusal comes before the cache is written as well, so a bad number cannot resurface
        // in a later read.
        EXPECT_EQ(engine.record(23).fCachedValue, 0.0f);
    }
    // The two indices just outside the valid 0 to 32.
    for (int index : {-1, 33}) {
        oruLogCapture log;
        EXPECT_FALSE(engine.setHostAutomationFloat_0_1(index, 0.5f));
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(index), 0.0f);
        EXPECT_EQ(engine.getHostAutomationValue(index), 0.0f);
        // One row for each of the three calls, the set and both reads.
        EXPECT_EQ(rowsAt(log, ORU_LOG_ERROR), std::vector<std::string>(3, "iAutoParameterIndex out of range"));
    }
}

TYPED_TEST(oruHostAutomationTest, NoOwnerCachesAndAnswersWithinTheScale)
{
    typename TestFixture::Engine engine(&this->host);
    engine.add("chunk_amp");
    // Right after construction the cache of id 28 is its minimum -32 (own unit); the host
    // reads it on its 0..1 scale as 0, never -32.
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(18), 0.0f);
    EXPECT_EQ(engine.getHostAutomationValue(18), -32.0f);
    oruLogCapture log;
    // False says that no module took the value, yet it is kept: the next read answers 0.5.
    EXPECT_FALSE(engine.setHostAutomationFloat_0_1(18, 0.5f));
    EXPECT_TRUE(hasRow(log, ORU_LOG_WARNING, "Parameter currently not automatable. Caching instead... (28, 0.500000)"));
    EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(18), 0.5f);
    EXPECT_TRUE(
        hasRow(log, ORU_LOG_WARNING, "Parameter currently not automatable. Using caching value... (28, 0.500000, 0.500000)"));
}

TYPED_TEST(oruHostAutomationTest, SwitchedOffAutomationDoesNothing)
{
    typename TestFixture::Engine engine(&this->host);
    auto* amp = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    // There are two independent switches, the global one and the engine's own option, and either
    // alone must silence automation. The second pass turns the global one back on first, so that
    // only the option is off.
    for (int way = 0; way < 2; ++way) {
        if (way == 0) oruSetAutomationEnabled(false);
        else {
            oruSetAutomationEnabled(true);
            engine.setAutomationOption(false);
        }
        // The parameter table stays visible to the host while automation is off.
        EXPECT_EQ(engine.getNumAutomatableParameters(), 33);
        EXPECT_NE(engine.getAutomatableParameter(0), nullptr);
        // Sends and sets still report success, although the drive stays at 2 and the host is never
        // called.
        EXPECT_TRUE(engine.sendAutomationFloat(23, 4.0f));
        EXPECT_TRUE(engine.setHostAutomationFloat_0_1(17, 0.9f));
        // A plain 0, where the module's drive of 2 would otherwise read as 0.2.
        EXPECT_EQ(engine.getHostAutomationFloat_0_1_Now(17), 0.0f);
        engine.beginParameterEdit();
        EXPECT_FALSE(engine.endParameterEdit());
        EXPECT_EQ(amp->m.drive, 2.0f);
        EXPECT_TRUE(this->host.calls.empty());
    }
}

TYPED_TEST(oruHostAutomationTest, TextDumpLines)
{
    typename TestFixture::Engine engine(&this->host);
    engine.add("chunk_amp");
    oruLogCapture log;
    engine.sendAutomationFloat(23, 5.0f);
    engine.sendAutomationBool(180, true);
    engine.sendAutomationInt(4, 1);
    engine.setHostAutomationFloat_0_1(17, 0.5f);
    const std::vector<std::string> expected = {
        "Sending automation. Parameter 17, name Power amp drive, value 5.000000. (Min = 0.000000, Max = 10.000000)",
        "Sending automation. Parameter 21, name Type A, value 1.000000. (Min = 0.000000, Max = 1.000000)",
        "Sending automation. Parameter 16, name Clean, value 1.000000. (Min = 0.000000, Max = 1000000.000000)",
        "Incoming automation. Parameter 17, name Power amp drive, value 0.500000",
    };
    // Comparing the whole list fixes order and count, one row per call. Outgoing rows show the own
    // unit, 5.0 for the drive, and the incoming row shows the host's 0..1 number, 0.5.
    EXPECT_EQ(rowsAt(log, ORU_LOG_TEXTDUMP), expected);
}

TYPED_TEST(oruHostAutomationTest, SwitchInItsOwnUnitAnswersTheCacheWhenItAgrees)
{
    typename TestFixture::Engine engine(&this->host);
    auto* amp = dynamic_cast<typename TestFixture::Amp*>(engine.add("chunk_amp"));
    // Own unit: above 0.5 is on; the cache keeps the value as delivered.
    EXPECT_TRUE(engine.setHostAutomationValue(21, 0.8f));
    EXPECT_EQ(amp->m.typeA, 1);
    oruLogCapture log;
    // The module's state agrees with the cache (0.8 > 0.5): the cached value comes back.
    EXPECT_EQ(engine.getHostAutomationValue(21), 0.8f);
    EXPECT_TRUE(hasRow(log, ORU_LOG_WARNING, "Returning 0.800000 instead of 1.000000"));
    // When it disagrees, the module's state is answered.
    amp->m.typeA = 0;
    // The cached 0.8 still means on while the module now says off, so the cache is passed over.
    EXPECT_EQ(engine.getHostAutomationValue(21), 0.0f);
    EXPECT_TRUE(hasRow(log, ORU_LOG_VERBOSE, "bIsBool"));
}
