// The plug-in object driven in-process through the test host, with a recording engine behind it:
// what the host sees, what reaches the engine, what comes back to the host, and the log rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "MyDllApp.h"
#include "oruLogCapture.h"
#include "oruVSTWrapper.h"
#include "oruVstParameterNames.h"
#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruVstRecordingEngine.h"

namespace {

// The factory in entryWithRecorder captures nothing, so this global carries the engine out to the
// caller. Each new instance overwrites it. SetUp therefore copies it at once, and a test that
// makes a second instance still reaches its own engine through the fixture's member.
oruVstRecordingEngine* g_engine = nullptr;  // the engine of the instance made last

// Has the shape of a plug-in entry, so host.start and instantiate can take it where other tests
// pass an entry built on oruVstCreateEffect. The real plug-in object is made, and its engine is
// swapped before the host gets the effect.
AEffect* entryWithRecorder(audioMasterCallback host)
{
    return oruVst2PluginEntry(host, [](audioMasterCallback h) -> oruVst2Effect* {
        oruVSTWrapper* plugin = new oruVSTWrapper(h);
        // Replace the selected engine by the recording one.
        oruFormatWrapper& engines = plugin->engines();
        // Quality mode puts its engine in this slot and leaves slot 0 empty, as
        // QualityModeSelectsTheDoubleEngine checks. Emptying it here leaves the recorder in slot 0
        // as the one to select, whichever engine the constructor picked.
        engines.adoptEngine(oruFormatWrapper::kPrecisionSlots, nullptr);
        g_engine = new oruVstRecordingEngine(&engines);
        // The slot is filled before selectEngine runs, so the selection finds the recorder there.
        engines.adoptEngine(0, g_engine);
        engines.selectEngine(0, 0);
        return plugin;
    });
}

// Gives each test a new plug-in on a recording engine, with all records empty. Google Test builds
// one fixture object per test, so counts such as streamStops begin afresh and can be compared
// exactly.
class VstWrapper : public ::testing::Test {
protected:
    // A failed ASSERT in here also skips the test body, so tests use host, engine and plugin
    // without checking them again.
    void SetUp() override
    {
        // No options file, no skins: the float engine, and nothing read from the machine.
        oruVstUseFreshInstallDir();
        ASSERT_TRUE(host.start(&entryWithRecorder));
        // The engine switches the trace log off when the session log is off; the rows are
        // still wanted here.
        oruLogSetEnabled(true);
        // Taken straight after the start, because the next instance made through entryWithRecorder
        // replaces the global.
        engine = g_engine;
        // The cast down is valid because the factory in entryWithRecorder creates exactly this
        // type.
        plugin = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(host.effect()));
        ASSERT_NE(plugin, nullptr);
        // Starting the plug-in already causes host calls, engine calls and log rows. Clearing all
        // three last means that a test sees just what it caused itself.
        host.clearRecord();
        engine->clearRecord();
        log.clear();
    }

    // Matches part of a row's text but the exact level, and leaves the rows in place. A row from
    // an earlier step of the same test therefore also counts as found; where the number matters,
    // use countRows.
    bool logged(oruLogLevel level, const std::string& text)
    {
        for (const auto& row : log.rows())
            if (row.level == level && row.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Ignores the level, unlike logged, and adds one per row even if the text occurs in it twice.
    int countRows(const std::string& text)
    {
        int n = 0;
        for (const auto& row : log.rows())
            n += row.text.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    // Keeps the order of sending and drops the begin and end marks, so a test can compare the
    // values alone.
    std::vector<oruVst2Gesture> automates()
    {
        std::vector<oruVst2Gesture> out;
        for (const auto& g : host.gestures())
            if (g.kind == oruVst2Gesture::Automate)
                out.push_back(g);
        return out;
    }

    // Declared before host on purpose of lifetime: members are destroyed in reverse order, so the
    // capture is still there while the host instance is torn down.
    oruLogCapture log;
    oruVst2Instance host;
    // Both pointers borrow from the instance that host started. They are not deleted here and must
    // not be used once that instance is closed.
    oruVstRecordingEngine* engine = nullptr;
    oruVSTWrapper* plugin = nullptr;
};

// Bytes come in as unsigned because a status such as 0x93 does not fit a signed char. Everything
// not given here stays zero. The default byteSize of 32 is the size the plug-in expects; another
// value makes it log a mismatch.
VstMidiEvent midiEvent(unsigned char status, unsigned char a, unsigned char b, int32_t byteSize = 32)
{
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = byteSize;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(a);
    e.midiData[2] = static_cast<char>(b);
    return e;
}

// An event list of any length, laid out as a host lays it out.
struct EventList {
    // Holds the header and the pointers, not the events: those belong to the test and must outlive
    // the list. A null pointer is allowed as an entry, which MidiEventsReachTheEngine uses.
    explicit EventList(std::vector<VstEvent*> events)
        : storage(sizeof(VstEvents) + events.size() * sizeof(VstEvent*))
    {
        VstEvents* list = get();
        list->numEvents = static_cast<int32_t>(events.size());
        list->reserved = 0;
        // The copy goes by offset because the struct declares its array with a small fixed length,
        // and indexing past that would be out of bounds. An empty vector is left out since its
        // data() may be null, which memcpy does not permit even for zero bytes.
        if (!events.empty())
            memcpy(reinterpret_cast<char*>(list) + offsetof(VstEvents, events), events.data(),
                   events.size() * sizeof(VstEvent*));
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<uint64_t> storage;  // 8-byte aligned
};

// ---- The record and the base's answers ----

TEST_F(VstWrapper, FixedAnswers)
{
    // The effect record itself is checked through the shipped shared object (test_OstranaVst).
    EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin->getHostKind(), "VST");

    // The block size the host sets is the engine's largest block; the base's answer stays.
    host.dispatch(effSetBlockSize, 0, 333);
    // Two separate answers: the fixed 1024 is unaffected by the host's 333, which shows up in
    // getHostBlockSize and in the engine.
    EXPECT_EQ(plugin->getBlockSize(), 1024);
    EXPECT_EQ(plugin->getHostBlockSize(), 333);
    EXPECT_EQ(engine->getMaxBlockSize(), 333);
    EXPECT_EQ(engine->getProcessSpec().maxBlockFrames, 333);
}

TEST_F(VstWrapper, ConstructionAsksForMidiAndStartsWithoutOffsets)
{
    // SetUp has cleared the record of the fixture's own host, so the calls made during
    // construction have to be watched on another instance.
    oruVst2Instance second;
    log.clear();
    ASSERT_TRUE(second.instantiate(&entryWithRecorder));
    // Making the second engine has switched the trace log off again, and the destructor's row is
    // wanted below.
    oruLogSetEnabled(true);
    int wantMidi = 0;
    for (const auto& c : second.calls())
        if (c.opcode == audioMasterWantMidi && c.value == 1)
            ++wantMidi;
    EXPECT_EQ(wantMidi, 1);
    const oruVSTWrapper* made = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(second.effect()));
    EXPECT_EQ(made->getGuiOffsetX(), 0);
    EXPECT_EQ(made->getGuiOffsetY(), 0);
    EXPECT_EQ(made->getGuiOverride(), "");
    // The row is written by the destructor, so the close must come first. The pointer made is
    // invalid from here on.
    second.close();
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "oruVSTWrapper dtor"));
}

// With effMainsChanged a value of 0 stops the stream and 1 starts it. The sample rate travels in
// the float argument, not in the value.
TEST_F(VstWrapper, StreamAndRateReachTheEngine)
{
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(engine->streamStops, 1);
    EXPECT_EQ(engine->streamStarts, 1);
    ASSERT_EQ(engine->rates().size(), 1u);
    EXPECT_EQ(engine->rates()[0], 48000.0f);
}

TEST_F(VstWrapper, CanDoTakesMidiOnlyAndLogsTheQuery)
{
    // The near misses pin down an exact comparison of the whole text: one letter too many, a
    // cut-off name and a different capital all answer 0. The row of percent signs must turn up in
    // the log unchanged, which holds if the query is logged as an argument and not as a format.
    const struct {
        const char* query;
        intptr_t answer;
    } cases[] = {{"receiveVstMidiEvent", 1}, {"receiveVstEvents", 1}, {"sendVstEvents", 0},
                 {"receiveVstEventsX", 0}, {"receiveVst", 0}, {"ReceiveVstEvents", 0}, {"%s%s%n", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(host.dispatch(effCanDo, 0, 0, const_cast<char*>(c.query)), c.answer) << c.query;
        EXPECT_TRUE(logged(ORU_LOG_VERBOSE, std::string("Can we do: \"") + c.query + "\" ?")) << c.query;
    }
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, nullptr), 0);
}

// ---- Texts ----

TEST_F(VstWrapper, TextAnswersFitThePublishedSizes)
{
    const std::string vendor = engine->getVendorString();
    const std::string product = engine->getProductString();
    // Forty characters are more than any program name may take, so the answer has to be cut. With
    // 24 bytes for the field, 23 letters and the terminator remain.
    const std::string longName(40, 'n');
    plugin->engines().setProgramNameString(longName);  // bypasses the host's 24-byte path
    engine->indexedName = std::string(40, 'i');

    struct Case {
        int32_t opcode;
        size_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {effGetEffectName, kVstMaxEffectNameLen, product.substr(0, kVstMaxEffectNameLen - 1)},
        {effGetVendorString, kVstMaxVendorStrLen, vendor.substr(0, kVstMaxVendorStrLen - 1)},
        {effGetProductString, kVstMaxProductStrLen, (vendor + " " + product).substr(0, kVstMaxProductStrLen - 1)},
        {effGetProgramName, kVstMaxProgNameLen, std::string(23, 'n')},
        {effGetProgramNameIndexed, kVstMaxProgNameLen, std::string(23, 'i')},
        {effGetParamName, kVstMaxParamStrLen, ""},  // 10000 is beyond every automation list
    };
    for (const Case& c : cases) {
        // The buffer has exactly the published size with a guard behind it. Cutting the text is
        // not enough: the terminator must lie inside the size and the guard must stay untouched.
        oruVst2TextAnswer a = host.text(c.opcode, c.opcode == effGetParamName ? 10000 : 0, c.bytes);
        EXPECT_TRUE(a.guardIntact) << "opcode " << c.opcode;
        EXPECT_TRUE(a.terminated) << "opcode " << c.opcode;
        EXPECT_EQ(a.text, c.expected) << "opcode " << c.opcode;
    }
    // The indexed name also has a return value: 1 says that there is a name for program 5.
    EXPECT_EQ(host.text(effGetProgramNameIndexed, 5, kVstMaxProgNameLen).result, 1);
}

TEST_F(VstWrapper, ParameterNamesShortFirstThenLongCut)
{
    // "Presenc" has seven characters, which with the terminator fills the eight bytes of a
    // parameter text. Indices 2 and -1 give an empty text that is still terminated.
    const std::pair<int32_t, std::string> cases[] = {{0, "Gain 1"}, {1, "Presenc"}, {2, ""}, {-1, ""}};
    for (const auto& [index, expected] : cases) {
        oruVst2TextAnswer a = host.text(effGetParamName, index, kVstMaxParamStrLen);
        EXPECT_TRUE(a.guardIntact) << index;
        EXPECT_TRUE(a.terminated) << index;
        EXPECT_EQ(a.text, expected) << index;
    }
}

// Short names: what fits stays, longer names lose their spaces where that makes them fit, else
// their tail; a name already taken ends in a number.
TEST(VstShortNames, FitUniqueAndReadable)
{
    // "Ped Gain" has eight characters and fits seven without its space. "Power amp drive" is too
    // long even then, so it keeps its space and is cut to "Power a". For a repeated "Ped Gain" the
    // number replaces the tail of the original spelling: six characters "Ped Ga" and then 2. Empty
    // names stay empty and get no number, even when there are several.
    const struct {
        std::vector<std::string> preferred;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Drive", "Out Vol"}, {"Drive", "Out Vol"}},
        {{"Ped Gain", "Ped Gai2", "CleanDrt"}, {"PedGain", "PedGai2", "CleanDr"}},
        {{"Presence", "Distpedal Output volume", "Power amp drive"}, {"Presenc", "Distped", "Power a"}},
        {{"Drive", "Drive", "Drive"}, {"Drive", "Drive2", "Drive3"}},
        {{"Ped Gain", "Ped Gain", "Ped Gain"}, {"PedGain", "Ped Ga2", "Ped Ga3"}},
        {{"", ""}, {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oruVstShortNames(c.preferred, kVstShortNameChars), c.expected) << c.preferred.front();
}

// Value texts and units from the catalogue record, for any value the host holds.
TEST(VstParameterText, DisplayAndUnitFromTheRecord)
{
    // The normalised value is stretched over the record's range: 0.5 in -32 to 32 gives -32 + 0.5
    // * 64 = 0. Decimals shrink as the number grows (7.50, 25.5, 3000), which keeps the text
    // short. An Integer shows a whole number, so 0.31 * 10 = 3.1 reads "3". NaN shows the minimum
    // and 7.0 is cut to the maximum.
    const struct {
        orucStockParameter record;
        float normalised;
        const char* display;
        const char* unit;
    } cases[] = {
        {{"Output level", "Out Vol", -32.0f, 32.0f, oruCode(oruParamType::Float), 18, 0.0f}, 0.5f, "0.00", "dB"},
        {{"Output level", "Out Vol", -32.0f, 32.0f, oruCode(oruParamType::Float), 18, 0.0f}, 0.0f, "-32.0", "dB"},
        {{"Reverb length", "RevrbLen", 0.0f, 3000.0f, oruCode(oruParamType::Float), 27, 0.0f}, 1.0f, "3000", "ms"},
        {{"Distpedal Mix", "Ped Mix", 0.0f, 100.0f, oruCode(oruParamType::Float), 7, 0.0f}, 0.255f, "25.5", "%"},
        {{"Preamp Gain", "Pre Gain", 0.0f, 10.0f, oruCode(oruParamType::Float), 8, 0.0f}, 0.75f, "7.50", ""},
        {{"Clean", "CleanDrt", 0.0f, 1.0f, oruCode(oruParamType::Switch), 16, 0.0f}, 0.7f, "On", ""},
        {{"Clean", "CleanDrt", 0.0f, 1.0f, oruCode(oruParamType::Switch), 16, 0.0f}, 0.2f, "Off", ""},
        {{"Type (1st)", nullptr, 0.0f, 10.0f, oruCode(oruParamType::Integer), 0, 0.0f}, 0.31f, "3", ""},
        // Whatever the host holds, the text is a value of the range.
        {{"Preamp Gain", "Pre Gain", 0.0f, 10.0f, oruCode(oruParamType::Float), 8, 0.0f}, std::nanf(""), "0.00", ""},
        {{"Preamp Gain", "Pre Gain", 0.0f, 10.0f, oruCode(oruParamType::Float), 8, 0.0f}, 7.0f, "10.0", ""},
    };
    for (const auto& c : cases) {
        char text[kVstMaxParamStrLen] = {};
        // Passing the real size of the array makes the eight bytes of a host's parameter text the
        // limit for every display text.
        oruVstParameterDisplay(c.record, c.normalised, text, sizeof text);
        EXPECT_STREQ(text, c.display) << c.record.pLongName << " at " << c.normalised;
        EXPECT_STREQ(oruVstParameterUnit(c.record), c.unit) << c.record.pLongName;
    }
}

TEST_F(VstWrapper, ProgramNameFromTheHostReachesTheEngine)
{
    // The percent signs must be stored as they are. The null that follows clears the name, and
    // because a name was set before, the empty answer shows that the old one was really replaced.
    host.dispatch(effSetProgramName, 0, 0, const_cast<char*>("Clean %s %n"));
    EXPECT_EQ(engine->getProgramNameString(), "Clean %s %n");
    host.dispatch(effSetProgramName, 0, 0, nullptr);
    EXPECT_EQ(engine->getProgramNameString(), "");
    EXPECT_TRUE(logged(ORU_LOG_VERBOSE, "oruVSTWrapper::setProgramName"));
}

// ---- Parameters and automation ----

TEST_F(VstWrapper, HostParametersReachTheEngineAndAnswersStayInRange)
{
    host.setParameter(3, 0.25f);
    ASSERT_EQ(engine->automation().size(), 1u);
    EXPECT_EQ(engine->automation()[0].index, 3);
    EXPECT_EQ(engine->automation()[0].value, 0.25f);
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "setParameter: 3 = 0.250000"));
    EXPECT_TRUE(automates().empty()) << "a value from the host goes back to it";

    // The engine's answer is cut to 0..1 before the host sees it: 2 becomes 1, -1 becomes 0 and
    // infinity becomes 1. NaN compares false with everything, so a plain clamp could let it
    // through; here it must become 0.
    const std::pair<float, float> answers[] = {
        {0.5f, 0.5f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {-1.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 1.0f}};
    for (auto [engineValue, hostValue] : answers) {
        engine->parameterNow = engineValue;
        EXPECT_EQ(host.getParameter(1), hostValue) << engineValue;
    }
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "getParameter: 1"));
}

TEST(VstWrapperNormalise, AutomationValuesAreOnTheHostScale)
{
    struct IntCase {
        int value, min, max;
        float expected;
    };
    // The expected values follow (value - min + 0.1) / (max - min), cut to 0..1. For 5 in 0..10
    // that is 5.1 / 10 = 0.51. For 3 in the reversed range 10..0 it is -6.9 / -10 = 0.69. An empty
    // range would divide by zero and answers 0 instead.
    const IntCase ints[] = {
        {0, 0, 10, 0.01f},   // at the minimum: 0.1 / (max - min), not 0
        {5, 0, 10, 0.51f},
        {0, 0, 1, 0.1f},
        {1, 0, 1, 1.0f},     // 1.1 cut to 1
        {7, 7, 7, 0.0f},     // empty range
        {-5, 0, 10, 0.0f},   // below the range
        {3, 10, 0, 0.69f},   // a reversed range counts from its first limit
    };
    for (const IntCase& c : ints)
        EXPECT_FLOAT_EQ(oruVSTWrapper::normaliseInt(c.value, c.min, c.max), c.expected)
            << c.value << " in [" << c.min << ", " << c.max << "]";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct FloatCase {
        float value, min, max, expected;
    };
    // Floats get no added 0.1: -20 in -40..0 is 20 / 40 = 0.5. An empty range and a NaN, be it the
    // value or a limit, all answer 0.
    const FloatCase floats[] = {
        {5.0f, 0.0f, 10.0f, 0.5f}, {-20.0f, -40.0f, 0.0f, 0.5f}, {3.0f, 3.0f, 3.0f, 0.0f},
        {11.0f, 0.0f, 10.0f, 1.0f}, {-1.0f, 0.0f, 10.0f, 0.0f}, {nan, 0.0f, 1.0f, 0.0f},
        {0.5f, nan, 1.0f, 0.0f},
    };
    for (const FloatCase& c : floats)
        EXPECT_FLOAT_EQ(oruVSTWrapper::normaliseFloat(c.value, c.min, c.max), c.expected)
            << c.value << " in [" << c.min << ", " << c.max << "]";
}

TEST_F(VstWrapper, EngineChangeReachesHostBetweenBeginAndEnd)
{
    EXPECT_TRUE(plugin->hostBeginEdit(4));
    // The limits turn the engine's own scale into the host's: 7.5 in 0..10 is sent as 0.75. The
    // integer 1 in 0..1 would be 1.1 and is cut to 1, and the two bools give 0 and 1.
    plugin->setAutomatedFloat(4, 7.5f, 0.0f, 10.0f);
    plugin->setAutomatedInt(4, 1, 0, 1);
    plugin->setAutomatedBool(4, false);
    plugin->setAutomatedBool(4, true);
    EXPECT_TRUE(plugin->hostEndEdit(4));

    const auto gestures = host.gestures();
    EXPECT_EQ(oruVst2Instance::checkGestures(gestures), "");
    const auto sent = automates();
    const float expected[] = {0.75f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].index, 4);
        EXPECT_FLOAT_EQ(sent[i].value, expected[i]);
    }
    // The value also went into the engine, before the host heard of it.
    const auto applied = engine->automation();
    // The engine receives the same normalised numbers as the host, not the 7.5 that went in, so
    // both lists compare with one table.
    ASSERT_EQ(applied.size(), std::size(expected));
    for (size_t i = 0; i < applied.size(); ++i)
        EXPECT_FLOAT_EQ(applied[i].value, expected[i]);
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "setParameterAutomated: 4 = 0.750000"));
}

TEST_F(VstWrapper, HostValueIsNeverReportedBack)
{
    // An engine that reports every change, including the host's own, must not start a loop.
    engine->echoAutomation = true;
    // One entry in the engine's record means that the host's value was applied once, although the
    // engine reported it back. Without the guard, the report would go out as an automation of the
    // host's own value.
    host.setParameter(2, 0.3f);
    EXPECT_EQ(engine->automation().size(), 1u);
    EXPECT_TRUE(automates().empty());

    // A change of the engine's own is applied once and reported once.
    plugin->setAutomatedFloat(2, 4.0f, 0.0f, 10.0f);
    EXPECT_EQ(engine->automation().size(), 2u);
    ASSERT_EQ(automates().size(), 1u);
    EXPECT_FLOAT_EQ(automates()[0].value, 0.4f);
}

// ---- Programs ----

TEST_F(VstWrapper, SetProgramGuards)
{
    // The current program is 3, so asking for 3 again hits the first guard before the timer is
    // looked at.
    engine->currentProgram = 3;
    EXPECT_EQ(host.dispatch(effGetProgram), 3);
    host.dispatch(effSetProgram, 0, 3);
    EXPECT_TRUE(logged(ORU_LOG_WARNING, "setProgram equals getProgram. Canceling setProgram(int)"));
    EXPECT_TRUE(engine->programsSet().empty());

    // Program 5 differs from the current 3 and passes the first guard, which leaves the timer as
    // the reason for the refusal.
    engine->timerTooClose = true;
    host.dispatch(effSetProgram, 0, 5);
    EXPECT_TRUE(logged(ORU_LOG_WARNING, "Preset timer too close. Canceling setProgram(int)"));
    EXPECT_TRUE(engine->programsSet().empty());

    engine->timerTooClose = false;
    // The last value has zeros in its low 32 bits. Cut to an int before the range check, it would
    // become program 0 and be accepted, so the check must see the full width.
    for (intptr_t refused : {intptr_t{128}, intptr_t{-1}, intptr_t{1} << 40})
        host.dispatch(effSetProgram, 0, refused);
    EXPECT_TRUE(engine->programsSet().empty());
    host.dispatch(effSetProgram, 0, 5);
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Preset timer acceptable."));
    EXPECT_EQ(engine->programsSet(), std::vector<int>{5});
}

TEST(VstWrapperRealEngine, SetProgramWaitsASecondAfterSetChunk)
{
    oruVstUseFreshInstallDir();
    oruLogCapture log;
    oruVst2Instance host;
    ASSERT_TRUE(host.start([](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); }));
    oruLogSetEnabled(true);
    // The chunk comes from the engine itself so that setChunk accepts it; that call is what starts
    // the timer this test is about.
    const std::vector<uint8_t> chunk = host.getChunk(true);
    if (chunk.empty())
        GTEST_SKIP() << "the engine writes no program chunk";
    host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
    // With -1 as the current program, the request for program 0 below cannot be cancelled as
    // equal, so the timer alone decides.
    ASSERT_EQ(host.dispatch(effGetProgram), -1) << "a chunk from the host is no program of the bank";
    // Rows are counted, not just searched for, because the second attempt must leave the number of
    // "too close" rows at 1.
    auto rowsWith = [&](const char* text) {
        int n = 0;
        for (const auto& row : log.rows())
            n += row.text.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    host.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(rowsWith("Preset timer too close. Canceling setProgram(int)"), 1);
    EXPECT_EQ(rowsWith("Preset timer acceptable."), 0);
    // Fifty milliseconds more than the one second the timer asks for, so that the second request
    // falls clearly after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    host.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(rowsWith("Preset timer too close. Canceling setProgram(int)"), 1);
    EXPECT_EQ(rowsWith("Preset timer acceptable."), 1);
}

TEST(VstWrapperRealEngine, QualityModeSelectsTheDoubleEngine)
{
    const std::filesystem::path dir = oruVstUseFreshInstallDir();
    // Written before host.start, since the option is read while the instance is made. The
    // temporary stream closes at the end of the statement, so the text is on disk by then. Binary
    // mode keeps the line ends exactly as given.
    std::ofstream(dir / "options.ini", std::ios::binary) << "[options]\r\nqualitymode = true\r\n";

    oruVst2Instance host;
    ASSERT_TRUE(host.start([](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); }));
    oruVSTWrapper* plugin = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(host.effect()));
    ASSERT_NE(plugin->engine(), nullptr);
    EXPECT_TRUE(plugin->engine()->isDoublePrecision());
    // Just one of the two engines exists in this mode: the double one sits in the slot at
    // kPrecisionSlots, and slot 0 is empty.
    EXPECT_EQ(plugin->engine(), plugin->engines().engineAt(oruFormatWrapper::kPrecisionSlots));
    EXPECT_EQ(plugin->engines().engineAt(0), nullptr);

    // The 4x engine passes a sine through: same level once its ramps are over.
    double inEnergy = 0.0, outEnergy = 0.0;
    // The phase counts on over the blocks (block * 256 + i), so the sine has no jumps. The first
    // 120 blocks, 30720 frames or about 0.7 seconds, are left to the ramps, and the last 40 blocks
    // are measured.
    for (int block = 0; block < 160; ++block) {
        std::vector<std::vector<float>> in(2, std::vector<float>(256));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                in[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (block * 256 + i) / 44100.0));
        const auto out = host.process(in, 256);
        ASSERT_EQ(out.size(), 2u);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i) {
                ASSERT_TRUE(std::isfinite(out[c][i]));
                if (block >= 120) {
                    inEnergy += double(in[c][i]) * in[c][i];
                    outEnergy += double(out[c][i]) * out[c][i];
                }
            }
    }
    // Comparing energies needs no alignment, so the engine's delay of a few frames does not
    // disturb it over some 100 periods. A tolerance of 2 percent in energy is about 1 percent in
    // level.
    EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.02);
    host.close();
}

// What a host's delay compensation reads equals what the plug-in really does: the lag at which
// its output best matches its input (cross-correlation of a noise), in both engines.
TEST(VstWrapperRealEngine, InitialDelayIsTheMeasuredLatencyInBothEngines)
{
    const std::filesystem::path dir = oruVstUseFreshInstallDir();
    struct Case {
        const char* qualityMode;
        int32_t blockFrames;
    };
    // Quality mode runs with two block sizes because its delay must not depend on how the host
    // cuts the stream. Both sizes divide the 65536 frames evenly.
    for (const Case c : {Case{"false", 64}, Case{"true", 64}, Case{"true", 256}}) {
        std::ofstream(dir / "options.ini", std::ios::binary) << "[options]\r\nqualitymode = " << c.qualityMode << "\r\n";
        oruVst2Instance host;
        ASSERT_TRUE(host.start([](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); }));
        // Read before any audio is processed, as a host does when it sets up its compensation.
        const int32_t delay = host.effect()->initialDelay;
        std::vector<float> in, out;
        uint32_t seed = 12345u;
        const int32_t total = 65536;
        for (int32_t done = 0; done < total; done += c.blockFrames) {
            std::vector<std::vector<float>> block(2, std::vector<float>(size_t(c.blockFrames)));
            for (int32_t i = 0; i < c.blockFrames; ++i) {
                // A fixed seed gives the same noise on every run. The unsigned arithmetic wraps at
                // 32 bits by definition, so the sequence does not depend on the machine.
                seed = seed * 1664525u + 1013904223u;
                // The upper 24 bits fit a float exactly and give 0 up to just under 1; the shift
                // and the factor make that -0.1 to 0.1. Both channels carry the same sample, so
                // comparing the first one is enough.
                block[0][size_t(i)] = block[1][size_t(i)] = 0.2f * (float(seed >> 8) / float(1u << 24) - 0.5f);
            }
            const auto processed = host.process(block, c.blockFrames);
            in.insert(in.end(), block[0].begin(), block[0].end());
            out.insert(out.end(), processed[0].begin(), processed[0].end());
        }
        // After the start-up ramps: the lag of the largest correlation within 0..32 frames.
        int32_t best = -1;
        double bestSum = 0.0;
        for (int32_t lag = 0; lag <= 32; ++lag) {
            double sum = 0.0;
            // Starts halfway so that the ramps stay out of the sum. The bound on i + lag keeps the
            // read inside out for the larger lags.
            for (int32_t i = 32768; i + lag < total; ++i) sum += double(in[size_t(i)]) * out[size_t(i + lag)];
            // The first lag is taken whatever its sum is, so a negative start is not compared with
            // the initial 0. Equal sums keep the smaller lag.
            if (best < 0 || sum > bestSum) {
                best = lag;
                bestSum = sum;
            }
        }
        // A silent output would sum to 0 at every lag and leave best at 0, which is just the delay
        // expected of the float engine. Asking for a positive sum rules that out.
        EXPECT_GT(bestSum, 0.0);
        EXPECT_EQ(best, delay) << "qualitymode " << c.qualityMode << ", blocks of " << c.blockFrames;
        // Measured and reported delay could change together and still agree, so the numbers
        // themselves are fixed too: 7 frames in quality mode, 0 otherwise.
        EXPECT_EQ(delay, std::string(c.qualityMode) == "true" ? 7 : 0);
        host.close();
    }
    std::filesystem::remove(dir / "options.ini");
}

// ---- Chunks ----

TEST_F(VstWrapper, GetChunkIsAlwaysAPresetAndTheLastBlockStaysValid)
{
    engine->chunk = {'K', 'Q', '2', 'a', 1, 2, 3};
    void* first = nullptr;
    // Index 0 asks for a bank, yet the engine is asked for a preset. The answer is the size in
    // bytes, and the block's address comes back through the pointer.
    EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, &first), 7);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "getChunk - is Preset? No"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Forcing interpretation to be preset"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "getChunk: Ok, 7 bytes"));

    engine->chunk = {'K', 'Q', '2', 'a', 9, 9, 9, 9, 9};
    void* second = nullptr;
    EXPECT_EQ(host.dispatch(effGetChunk, 1, 0, &second), 9);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(engine->getPresetCalls, 2);
    // The first block is freed now (a leak shows under ASan); the second is read until close.
    EXPECT_EQ(memcmp(second, engine->chunk.data(), 9), 0);
    // Stopping the stream must not free the block, because a host may still be reading it.
    host.dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(memcmp(second, engine->chunk.data(), 9), 0);

    // Refused before the engine is asked: the count of preset calls stays at 2.
    EXPECT_EQ(host.dispatch(effGetChunk, 0, 0, nullptr), 0) << "no place for the pointer";
    EXPECT_EQ(engine->getPresetCalls, 2);
}

TEST_F(VstWrapper, SetChunkLoadsAPresetThenStartsTheTimer)
{
    const unsigned char bytes[] = {'K', 'Q', '2', 'a', 4, 5};
    // The return value is 0 for a good chunk and for a refused one alike, so the engine's record
    // and the timer tell them apart.
    EXPECT_EQ(host.setChunk(bytes, sizeof bytes, false), 0);
    ASSERT_EQ(engine->presetsSet().size(), 1u);
    EXPECT_EQ(engine->presetsSet()[0].bytes, std::vector<unsigned char>(bytes, bytes + sizeof bytes));
    EXPECT_FALSE(engine->presetsSet()[0].fromBank);
    EXPECT_EQ(engine->timerStarts, 1);
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "setChunk - is Preset? No. 6 bytes"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Forcing interpretation to be preset"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "Starting timer for setChunk / setProgram"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "setChunk: Ok"));

    // Refused before anything is read.
    EXPECT_EQ(host.setChunk(nullptr, 6, true), 0);
    EXPECT_EQ(host.setChunk(bytes, 0, true), 0);
    EXPECT_EQ(host.setChunk(bytes, -6, true), 0);
    EXPECT_EQ(engine->presetsSet().size(), 1u);
    // A refused chunk must not start the timer, or it would hold back the host's next program
    // change for no reason.
    EXPECT_EQ(engine->timerStarts, 1);
}

// ---- MIDI events ----

TEST_F(VstWrapper, MidiEventsReachTheEngine)
{
    VstMidiEvent noteOn = midiEvent(0x93, 60, 100);
    // Its byteSize of 24 differs from the expected 32. That earns one log row, but the message is
    // still delivered.
    VstMidiEvent shortOne = midiEvent(0xB0, 7, 64, 24);
    VstMidiEvent program = midiEvent(0xC1, 5, 0);
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    char dump[4] = {char(0xF0), 1, 2, char(0xF7)};
    sysex.dumpBytes = 4;
    sysex.sysexDump = dump;

    // On Linux the nice value belongs to a thread, so it is asked for by thread id and not by
    // process.
    const int hostNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    // Lies outside the range of nice values, so it stays recognisable if the callback did not run.
    // It is atomic because the worker writes it.
    std::atomic<int> workerNice{-100};
    engine->onMidiIn = [&workerNice] { workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); };

    EventList list({reinterpret_cast<VstEvent*>(&noteOn), reinterpret_cast<VstEvent*>(&sysex), nullptr,
                    reinterpret_cast<VstEvent*>(&shortOne), reinterpret_cast<VstEvent*>(&program)});
    EXPECT_EQ(host.sendEvents(list.get()), 1);
    // The messages reach the engine on the plug-in's MIDI worker, in order; the worker, which
    // builds a program change's chain, yields to the host's and the editor's threads.
    ASSERT_TRUE(plugin->flushMidi());
    // A higher nice value means a lower priority. If the host's thread is already nicer than
    // kWorkerNice, the worker keeps that value and is not raised above its host.
    EXPECT_EQ(workerNice.load(), std::max(hostNice, oruMidiHandOff::kWorkerNice));
    const std::vector<std::array<unsigned, 3>> expected = {{0x93, 60, 100}, {0xB0, 7, 64}, {0xC1, 5, 0}};
    EXPECT_EQ(engine->midi(), expected);
    EXPECT_TRUE(logged(ORU_LOG_BUG, "Byte-size of midi event does not match: Expected = 32, Incoming = 24"));
    EXPECT_EQ(countRows("Byte-size of midi event does not match"), 1);

    EventList empty({});
    // An empty list is valid and answers 1, unlike a null list or a negative count, which answer
    // 0.
    EXPECT_EQ(host.sendEvents(empty.get()), 1);
    ASSERT_TRUE(plugin->flushMidi());
    EXPECT_EQ(engine->midi().size(), 3u);
}

// Messages that only set parameters reach the engine within the host's own call, for the next
// block; a program change goes to the worker, and what follows it waits behind it there until
// the worker has caught up, so the engine hears the events in their order.
TEST_F(VstWrapper, ControllersSkipTheWorkerWhileTheOrderIsKept)
{
    engine->takesMidiForNextBlock = true;
    std::promise<void> release;
    // A shared future can be copied into the callback and waited on repeatedly. Once it is
    // released, the messages queued behind the first one pass as well.
    std::shared_future<void> released = release.get_future().share();
    engine->onMidiIn = [released] { released.wait(); };
    VstMidiEvent controller = midiEvent(0xB0, 7, 1);
    VstMidiEvent note = midiEvent(0x90, 60, 100);
    VstMidiEvent program = midiEvent(0xC0, 3, 0);
    VstMidiEvent after = midiEvent(0xB0, 7, 2);
    using Bytes = std::vector<std::array<unsigned, 3>>;

    EventList first({reinterpret_cast<VstEvent*>(&controller), reinterpret_cast<VstEvent*>(&note)});
    EXPECT_EQ(host.sendEvents(first.get()), 1);
    // There is no flushMidi before this check on purpose: the messages must have arrived by the
    // time sendEvents returns.
    EXPECT_EQ(engine->midiForNextBlock(), (Bytes{{0xB0, 7, 1}, {0x90, 60, 100}})) << "taken within the call";

    EventList second({reinterpret_cast<VstEvent*>(&program), reinterpret_cast<VstEvent*>(&after)});
    EXPECT_EQ(host.sendEvents(second.get()), 1);
    EXPECT_EQ(engine->midiForNextBlock().size(), 2u) << "the controller overtook the program change";
    // Must come before flushMidi, which would otherwise wait for a worker that is itself held in
    // the callback.
    release.set_value();
    ASSERT_TRUE(plugin->flushMidi());
    EXPECT_EQ(engine->midi(), (Bytes{{0xC0, 3, 0}, {0xB0, 7, 2}}));

    // The worker has caught up: controllers go straight again.
    EventList third({reinterpret_cast<VstEvent*>(&after)});
    EXPECT_EQ(host.sendEvents(third.get()), 1);
    // The two records show the path taken: this controller adds to the next-block record, while
    // the worker's record stays at 2.
    EXPECT_EQ(engine->midiForNextBlock().size(), 3u);
    EXPECT_EQ(engine->midi().size(), 2u);
}

TEST_F(VstWrapper, BrokenEventListsAreNotRead)
{
    VstMidiEvent noteOn = midiEvent(0x90, 60, 100);
    EventList list({reinterpret_cast<VstEvent*>(&noteOn)});
    // The event behind the count is a good one, so the negative count is the reason for the
    // refusal.
    list.get()->numEvents = -1;
    EXPECT_EQ(host.sendEvents(list.get()), 0);
    EXPECT_EQ(host.sendEvents(nullptr), 0);
    // Flushed first, so that a message still waiting for the worker could not be missed by the
    // check.
    ASSERT_TRUE(plugin->flushMidi());
    EXPECT_TRUE(engine->midi().empty());
}

// ---- Vendor-specific calls ----

TEST_F(VstWrapper, VendorOffsets)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        intptr_t value;
        float opt;
        int32_t x, y;
    };
    // The rows build on each other: each gives both offsets after all calls so far. Value 0 sets x
    // and 1 sets y. The fraction is dropped towards zero (-3.7 gives -3), NaN gives 0, and the
    // result is held within -16384 to 16384. The values 2, 6 and -1 leave both offsets alone.
    const Case cases[] = {
        {0, 12.9f, 12, 0}, {0, -3.7f, -3, 0}, {1, 40.2f, -3, 40}, {1, nan, -3, 0},
        {0, inf, 16384, 0}, {0, -1e30f, -16384, 0}, {1, 16383.9f, -16384, 16383},
        {2, 99.0f, -16384, 16383}, {6, 99.0f, -16384, 16383}, {-1, 99.0f, -16384, 16383},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, c.value, nullptr, c.opt), 0);
        EXPECT_EQ(plugin->getGuiOffsetX(), c.x) << c.value << " " << c.opt;
        EXPECT_EQ(plugin->getGuiOffsetY(), c.y) << c.value << " " << c.opt;
    }
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "vendorSpecific: set gui offset x"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "GUI offset x: 12"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "vendorSpecific: set gui offset y"));
    EXPECT_TRUE(logged(ORU_LOG_STATUS, "GUI offset y: 40"));

    // Another index changes nothing.
    EXPECT_EQ(host.dispatch(effVendorSpecific, 0x19742008, 0, nullptr, 5.0f), 0);
    // With the right selector, the value 0 and 5.0f would have set x to 5; it still holds what the
    // table left.
    EXPECT_EQ(plugin->getGuiOffsetX(), -16384);
}

TEST_F(VstWrapper, VendorTextsAreArgumentsAndBounded)
{
    // Used as a format, this text would read arguments that are not there, and %n would even write
    // to memory. It must come out in the log letter by letter.
    char format[] = "%s%s%n%x";
    host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 3, format);
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "Log from above: %s%s%n%x"));
    host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 3, nullptr);
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "Log from above: "));

    // An unterminated override text is read up to the cap and no further.
    std::vector<char> huge(5000, 'o');
    host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 4, huge.data());
    // The length equals the cap, so reading stopped there and not at some zero byte further on.
    EXPECT_EQ(plugin->getGuiOverride(), std::string(oruVst2Effect::kMaxHostTextBytes, 'o'));
    host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 4, const_cast<char*>("skin=dark"));
    EXPECT_EQ(plugin->getGuiOverride(), "skin=dark");
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP, "Requesting the use of GUI overrides: skin=dark"));
    host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 4, nullptr);
    EXPECT_EQ(plugin->getGuiOverride(), "");
}

TEST_F(VstWrapper, WrappedAsRtasRemovesTheHostModule)
{
    EXPECT_EQ(host.dispatch(effVendorSpecific, oruVSTWrapper::kVendorSelector, 5), 0);
    EXPECT_TRUE(logged(ORU_LOG_TEXTDUMP,
                       "It is indicated that this VST is wrapped under the RTAS wrapper, hence we are RTAS"));
    // The comparison with the whole list shows that this one module was removed and nothing else.
    EXPECT_EQ(engine->stockDeleted(), std::vector<std::string>{"vsthost"});
}

// ---- Audio ----

TEST_F(VstWrapper, NullChannelGivesSilenceNotACrash)
{
    // The outputs start at 9 and the input at 0.5, so neither an untouched buffer nor a
    // passed-through signal can be taken for silence. One missing input silences both outputs, not
    // just its own.
    std::vector<float> in(64, 0.5f), out0(64, 9.0f), out1(64, 9.0f);
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {out0.data(), out1.data()};
    host.effect()->processReplacing(host.effect(), inputs, outputs, 64);
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_EQ(out0[i], 0.0f);
        ASSERT_EQ(out1[i], 0.0f);
    }
}

// ---- wx start and the editor ----

// Runs in its own process under CTest, like every case here: the start happens once per process.
TEST(VstGuiStart, NoDisplayStillLoadsAndTheEditorSaysWhy)
{
    // Both variables are removed before the start, which looks at them once for the whole process.
    unsetenv("DISPLAY");
    unsetenv("GDK_BACKEND");
    oruVstUseFreshInstallDir();
    oruLogCapture log;
    EXPECT_EQ(oruVstStartGui(), oruVstGuiState::NoDisplay);
    // With no backend chosen, the start picks x11 itself, even though there is no display to use.
    EXPECT_STREQ(getenv("GDK_BACKEND"), "x11");
    EXPECT_FALSE(oruVstGuiAvailable());
    EXPECT_NE(oruVstGuiUnavailableReason().Find("DISPLAY"), wxNOT_FOUND);

    oruVst2Instance host;
    ASSERT_TRUE(host.start([](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); }));
    oruLogSetEnabled(true);
    // The editor is still announced without a display; the refusal comes when the host tries to
    // open it.
    EXPECT_EQ(host.effect()->flags & effFlagsHasEditor, effFlagsHasEditor);
    int window = 0;
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, &window), 0);
    host.dispatch(effEditClose);
    bool said = false;
    for (const auto& row : log.rows())
        said = said || (row.level == ORU_LOG_WARNING && row.text.find("effEditOpen answers 0: no display") != std::string::npos);
    EXPECT_TRUE(said);

    // Audio still flows.
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.25f));
    auto out = host.process(in, 256);
    ASSERT_EQ(out.size(), 2u);
    for (float s : out[0])
        ASSERT_TRUE(std::isfinite(s));
}

TEST(VstGuiStart, ChosenBackendStays)
{
    // Set before the start, so the choice must survive it, in contrast to the x11 that is filled
    // in when nothing is set.
    setenv("GDK_BACKEND", "wayland", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    oruVstStartGui();
    EXPECT_STREQ(getenv("GDK_BACKEND"), "wayland");
    EXPECT_FALSE(oruVstGuiAvailable());
}

TEST(VstGuiStart, WithADisplayWxStartsOnceAndAssertsOnlyLog)
{
    const char* display = getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
        GTEST_SKIP() << "needs an X server (scripts/test.sh starts one)";
    oruVstUseFreshInstallDir();
    oruLogCapture log;
    ASSERT_EQ(wxTheApp, nullptr);
    // Remembered before the start replaces it, so that the test can tell below whether it was put
    // back.
    const wxAssertHandler_t found = wxTheAssertHandler;
    EXPECT_EQ(oruVstStartGui(), oruVstGuiState::Started);
    ASSERT_NE(dynamic_cast<MyDllApp*>(wxTheApp), nullptr);
    wxApp* app = wxTheApp;
    EXPECT_EQ(oruVstStartGui(), oruVstGuiState::Started);
    EXPECT_EQ(wxTheApp, app) << "one application object per process";
    EXPECT_TRUE(oruVstGuiAvailable());
    EXPECT_TRUE(oruVstGuiUnavailableReason().empty());

    // Must end up as a row in the log and let the test run on, with no dialog and no stop.
    wxFAIL_MSG("probe assertion");
    bool logged = false;
    for (const auto& row : log.rows())
        logged = logged || (row.level == ORU_LOG_BUG && row.text.find("probe assertion") != std::string::npos);
    EXPECT_TRUE(logged);

    oruVst2Instance a, b;
    auto entry = [](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); };
    ASSERT_TRUE(a.start(entry));
    ASSERT_TRUE(b.start(entry));
    EXPECT_EQ(wxTheApp, app);
    int window = 0;
    EXPECT_EQ(a.dispatch(effEditOpen, 0, 0, &window), 0);
    a.close();
    std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.25f));
    EXPECT_EQ(b.process(in, 64).size(), 2u) << "closing one instance leaves the other working";
    // One instance is still open, so the handler that logs must stay in place until b closes too.
    EXPECT_NE(wxTheAssertHandler, found);
    b.close();
    EXPECT_EQ(oruVstGuestCount(), 0);
    EXPECT_EQ(wxTheAssertHandler, found) << "the last instance gives back the assertion handler it found";
    // Instances may come again after the count has dropped to 0; the swap of the handler then has
    // to work a second time, there and back.
    oruVst2Instance c;
    ASSERT_TRUE(c.start(entry));
    EXPECT_NE(wxTheAssertHandler, found) << "a new first instance sends wx assertions to the trace log again";
    c.close();
    EXPECT_EQ(wxTheAssertHandler, found);
}

}  // namespace
