// The VST 2 plug-in base, driven in-process: what the dispatcher hands to a plug-in, what it refuses,
// what reaches the host, and how text answers fit the host's buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "oruVst2GainPlugin.h"
#include "oruVst2Host.h"

namespace {

// Everything a Probe saw, in order, plus the host calls of sequenceHost.
std::vector<std::string> g_sequence;
// Filled by Probe::reportLine. reportedWith and SetUp empty it, so a count covers one stretch of a
// test.
std::vector<std::pair<bool, std::string>> g_reported;  // the base's report lines: (bug, line)
// Both destruction flags live outside the objects they describe, because they are read after
// effClose has deleted those objects.
bool g_probeDestroyed = false;
bool g_editorDestroyed = false;

// Builds the recorded entries and some of the expected ones. %g drops trailing zeros, so
// fmt("set", 2, 0.25f) gives "set 2 0.25" and 1.0f prints as "1". Callers with no value to show
// pass 0, which is why many expected strings end in " 0".
std::string fmt(const char* what, int32_t index, float value)
{
    char text[96];
    snprintf(text, sizeof text, "%s %d %g", what, index, static_cast<double>(value));
    return text;
}

// The host side of the probe. Automation goes into the same list as the plug-in's own calls, so a
// test can check which of the two came first.
intptr_t sequenceHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*, float opt)
{
    if (opcode == audioMasterAutomate)
        g_sequence.push_back(fmt("automate", index, opt));
    (void)value;
    return opcode == audioMasterVersion ? 2400 : 0;  // answers nothing else, the sample rate neither
}

class ProbeEditor : public oruVst2Editor {
public:
    using oruVst2Editor::oruVst2Editor;
    ~ProbeEditor() override { g_editorDestroyed = true; }
    // Hands out the address of a member, so the rectangle is valid only while the editor lives.
    bool getRect(ERect** rect) override
    {
        *rect = &m_rect;
        return true;
    }
    // The base's open is still called so that isOpen() follows the real state. Its result does not
    // matter here: the answer is true either way, which the dispatcher test sees as 1.
    bool open(void* parent) override
    {
        g_sequence.push_back(parent ? "edit open with parent" : "edit open without parent");
        return oruVst2Editor::open(parent) || true;
    }
    void close() override
    {
        g_sequence.push_back("edit close");
        oruVst2Editor::close();
    }
    void idle() override { g_sequence.push_back("edit idle"); }
    // The fields run top, left, bottom, right, so 400 is the right edge the editor test looks for.
    ERect m_rect{0, 0, 300, 400};
};

// A plug-in that writes down what the base hands it.
class Probe : public oruVst2Effect {
public:
    // Replacing mode is the one capability switched on here, and the record test compares the
    // whole flags word against it. A further capability added here would fail that test.
    explicit Probe(audioMasterCallback host) : oruVst2Effect(host, 128, 4)
    {
        canProcessReplacing(true);
    }
    ~Probe() override { g_probeDestroyed = true; }
    void open() override { g_sequence.push_back("open"); }
    void close() override { g_sequence.push_back("close"); }
    void reportLine(bool bug, const char* line) override { g_reported.emplace_back(bug, line); }
    void suspend() override { g_sequence.push_back("suspend"); }
    void resume() override { g_sequence.push_back("resume"); }
    void setProgram(int32_t program) override { g_sequence.push_back(fmt("program", program, 0)); }
    // Records without storing or passing on to the base, so the entry shows exactly the value the
    // base handed over, after any clamping.
    void setParameter(int32_t index, float value) override { g_sequence.push_back(fmt("set", index, value)); }
    void processReplacing(float**, float**, int32_t frames) override { g_sequence.push_back(fmt("process", frames, 0)); }
    int32_t setChunk(void*, int32_t byteSize, bool isPreset) override
    {
        g_sequence.push_back(fmt(isPreset ? "preset chunk" : "bank chunk", byteSize, 0));
        return 1;
    }
    // Presets only: a bank request gets nothing.
    int32_t getChunk(void** data, bool isPreset) override
    {
        // Leaves *data as it was. When the test then finds a null pointer, it must have been the
        // base that cleared it.
        if (!isPreset)
            return 0;
        *data = m_block;
        // Five bytes: the four letters and the terminator.
        return sizeof m_block;
    }
    char m_block[5] = "abcd";
    int32_t processEvents(VstEvents* events) override
    {
        g_sequence.push_back(fmt("events", events->numEvents, 0));
        return 1;
    }
    int32_t canDo(const char* text) override
    {
        // The text is appended to a std::string with no null check, so this relies on the base
        // turning a missing text into an empty one. setProgramName below relies on the same.
        g_sequence.push_back(std::string("canDo '") + text + "'");
        return 0;
    }
    void setProgramName(const char* name) override { g_sequence.push_back(std::string("name '") + name + "'"); }
    // Throws to give the dispatcher an exception to catch; see ExceptionsStayInsideThePlugin.
    bool getVendorString(char*, size_t) override { throw std::runtime_error("vendor"); }
};

class Vst2Base : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The records are globals and survive from one test to the next, so they are emptied
        // before the new probe can write to them.
        g_sequence.clear();
        g_reported.clear();
        g_probeDestroyed = false;
        g_editorDestroyed = false;
        // Must come from new, because effClose makes the base delete the object.
        probe = new Probe(&sequenceHost);
        effect = probe->getAeffect();
    }
    void TearDown() override
    {
        // A test that sent effClose has already lost the probe, and a second delete would be
        // undefined behaviour.
        if (!g_probeDestroyed)
            delete probe;
    }
    // Calls through the function pointer in the record, as a host does, so the static entry point
    // is tested along with the virtual method behind it.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Hands over the list and leaves an empty one, so each check sees only the calls made since
    // the previous take().
    std::vector<std::string> take()
    {
        std::vector<std::string> seen;
        seen.swap(g_sequence);
        return seen;
    }
    Probe* probe = nullptr;
    AEffect* effect = nullptr;
};

using Seq = std::vector<std::string>;

// Number of lines the base reported (as a fault of the plug-in when `bug`) that contain
// `needle`; the record is emptied.
int reportedWith(bool bug, const char* needle)
{
    // The whole record is cleared, lines that did not match included. A second call without new
    // reports in between gives 0.
    int n = 0;
    for (const auto& [isBug, line] : g_reported)
        n += isBug == bug && line.find(needle) != std::string::npos ? 1 : 0;
    g_reported.clear();
    return n;
}

TEST_F(Vst2Base, RecordCarriesTheObjectAndItsEntryPoints)
{
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->object, probe);
    EXPECT_EQ(oruVst2Effect::fromAeffect(effect), probe);
    EXPECT_NE(effect->dispatcher, nullptr);
    EXPECT_NE(effect->process, nullptr);
    EXPECT_NE(effect->setParameter, nullptr);
    EXPECT_NE(effect->getParameter, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_EQ(effect->numParams, 4);
    // Compares the whole word, so a chunk or editor flag set without being asked for would fail
    // here.
    EXPECT_EQ(effect->flags, effFlagsCanReplacing);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->resvd1, 0);
    for (char c : effect->future)
        EXPECT_EQ(c, 0);
}

TEST_F(Vst2Base, SetProgramDropsNumbersOutsideTheBank)
{
    // The bank holds 128 programs, so 127 is the last good number and 128 the first bad one. 1 <<
    // 40 and the smallest intptr_t both have zero in their low 32 bits: a range check made after
    // narrowing to int32_t would let them through as extra "program 0 0" entries.
    const intptr_t programs[] = {-1, std::numeric_limits<intptr_t>::min(), 0, 5, 127, 128, 1000,
                                 intptr_t(1) << 40};
    for (intptr_t p : programs)
        dispatch(effSetProgram, 0, p);
    EXPECT_EQ(take(), (Seq{"program 0 0", "program 5 0", "program 127 0"}));
}

TEST_F(Vst2Base, MainsChangedSuspendsAndResumes)
{
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 0);
    // Any non-zero value counts as on, not just 1, as the 7 shows.
    dispatch(effMainsChanged, 0, 7);
    EXPECT_EQ(take(), (Seq{"resume", "suspend", "resume"}));
}

TEST_F(Vst2Base, CloseRunsCloseThenDeletesTheObject)
{
    EXPECT_EQ(dispatch(effClose), 1);
    // From here on probe and effect dangle. Only the globals may be read, and TearDown skips its
    // delete.
    EXPECT_TRUE(g_probeDestroyed);
    EXPECT_EQ(take(), (Seq{"close"}));
}

TEST_F(Vst2Base, GetChunkWritesThePointerThroughPtr)
{
    // A recognisable address that is not dereferenced. It shows whether the base wrote to the
    // host's pointer at all.
    void* where = reinterpret_cast<void*>(0x1234);
    // Index 1 asks for the preset and index 0 for the bank, which the probe answers with nothing.
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, &where), 5);
    EXPECT_EQ(where, probe->m_block);
    where = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &where), 0);
    EXPECT_EQ(where, nullptr) << "no chunk: the host's pointer is cleared, not left dangling";
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, nullptr), 0);
    // One report for three calls: only the null ptr is a refusal. A plug-in with no chunk to give
    // is a normal answer and is not reported.
    EXPECT_EQ(reportedWith(false, "effGetChunk refused"), 1);
}

TEST_F(Vst2Base, SetChunkRefusesNullDataAndSizesOutOfRange)
{
    // The last size, 1 << 33, does not fit the int32_t that setChunk takes and would narrow to 0,
    // so the range has to be checked on the full intptr_t.
    char data[16] = {};
    struct Case {
        void* ptr;
        intptr_t size;
    } refused[] = {{nullptr, 12}, {data, 0}, {data, -5}, {data, intptr_t(1) << 33}};
    for (const Case& c : refused) {
        EXPECT_EQ(dispatch(effSetChunk, 1, c.size, c.ptr), 0);
        EXPECT_EQ(reportedWith(false, "effSetChunk refused"), 1) << c.size;
    }
    // None of the four refused calls reached the plug-in.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(dispatch(effSetChunk, 1, 12, data), 1);
    EXPECT_EQ(dispatch(effSetChunk, 0, 16, data), 1);
    EXPECT_EQ(take(), (Seq{"preset chunk 12 0", "bank chunk 16 0"}));
}

TEST_F(Vst2Base, ProcessEventsRefusesMissingOrMiscountedLists)
{
    VstEvents list{};
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, nullptr), 0);
    list.numEvents = -1;
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &list), 0);
    // One more than the longest list accepted. The list has no room for that many pointers, so the
    // count must be refused before any event is read.
    list.numEvents = oruVst2Effect::kMaxEventsPerList + 1;
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &list), 0);
    EXPECT_EQ(reportedWith(false, "effProcessEvents refused"), 3);
    EXPECT_TRUE(take().empty());
    // An empty list is valid: it reaches the plug-in, and the 1 that comes back is the plug-in's
    // own answer.
    list.numEvents = 0;
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(take(), (Seq{"events 0 0"}));
}

TEST_F(Vst2Base, ProcessReplacingSkipsEmptyBlocksAndMissingBuffers)
{
    float left[4] = {}, right[4] = {};
    float* channels[2] = {left, right};
    effect->processReplacing(effect, channels, channels, 0);
    effect->processReplacing(effect, channels, channels, -3);
    effect->processReplacing(effect, nullptr, channels, 4);
    effect->processReplacing(effect, channels, nullptr, 4);
    // Without an effect there is no object to find, so the entry point has to check the record
    // before it uses it.
    effect->processReplacing(nullptr, channels, channels, 4);
    effect->processReplacing(effect, channels, channels, 4);
    // Of the six calls only the last has a record, both buffer lists and a positive frame count.
    EXPECT_EQ(take(), (Seq{"process 4 0"}));
}

TEST_F(Vst2Base, SetParameterAutomatedAppliesFirstThenAutomatesWithinUnitRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    // NaN is listed because it fails every comparison and can slip through a simple clamp; it has
    // to come out as 0. Negative inputs must give plain zero, since -0.0 would print as "-0" and
    // not match.
    const struct {
        float raw;
        float sent;
    } cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {-0.2f, 0.0f},
                 {std::nanf(""), 0.0f}, {inf, 1.0f}, {-inf, 0.0f}};
    for (const auto& c : cases) {
        probe->setParameterAutomated(2, c.raw);
        EXPECT_EQ(take(), (Seq{fmt("set", 2, c.sent), fmt("automate", 2, c.sent)})) << c.raw;
    }
}

TEST_F(Vst2Base, ValueFromTheHostIsNeverReportedBack)
{
    // A plug-in whose setParameter reports every change (as an engine does) must not echo the
    // host's own value, nor recurse.
    oruVst2Instance host;
    // The outer function is what a host calls as the entry point; the inner one builds the plug-in
    // once the entry has accepted the host.
    auto entry = [](audioMasterCallback cb) {
        return oruVst2PluginEntry(cb, [](audioMasterCallback h) { return new oruVst2GainPlugin(h); });
    };
    ASSERT_TRUE(host.start(entry));
    // Drops the calls made during start-up, so the automation count below starts from zero.
    host.clearRecord();
    host.setParameter(1, 0.3f);
    EXPECT_FLOAT_EQ(host.getParameter(1), 0.3f);
    EXPECT_EQ(host.countCalls(audioMasterAutomate), 0);
    // Its own change is reported exactly once.
    host.dispatch(effVendorSpecific, oruVst2GainPlugin::kGestureIndex, 1, nullptr, 0.6f);
    EXPECT_FLOAT_EQ(host.getParameter(1), 0.6f);
    EXPECT_EQ(host.countCalls(audioMasterAutomate), 1);
}

TEST_F(Vst2Base, BlockSizeAnswerStaysAt1024)
{
    dispatch(effSetBlockSize, 0, 333);
    // Two separate values: getBlockSize() keeps answering 1024, while the host's 333 is kept
    // beside it. The refused 0 and -5 below leave that 333 in place.
    EXPECT_EQ(probe->getBlockSize(), 1024);
    EXPECT_EQ(probe->getHostBlockSize(), 333);
    dispatch(effSetBlockSize, 0, 0);
    dispatch(effSetBlockSize, 0, -5);
    EXPECT_EQ(reportedWith(false, "effSetBlockSize refused"), 2);
    EXPECT_EQ(probe->getHostBlockSize(), 333);
}

TEST_F(Vst2Base, SampleRateTakesOnlyPositiveFiniteRates)
{
    EXPECT_EQ(probe->getSampleRate(), 44100.0f);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(probe->getSampleRate(), 48000.0f);
    // NaN needs its own case because a test such as rate <= 0 is false for it, and infinity
    // because it is positive.
    for (float bad : {0.0f, -44100.0f, std::nanf(""), std::numeric_limits<float>::infinity()})
        dispatch(effSetSampleRate, 0, 0, nullptr, bad);
    EXPECT_EQ(reportedWith(false, "effSetSampleRate refused"), 4);
    EXPECT_EQ(probe->getSampleRate(), 48000.0f);
    // A host that does not answer leaves the rate alone.
    EXPECT_EQ(probe->updateSampleRate(), 48000.0f);
}

TEST_F(Vst2Base, QueriesAnswerTheInterfaceDefaults)
{
    EXPECT_EQ(dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(dispatch(effGetPlugCategory), 0);
    EXPECT_EQ(dispatch(effCanBeAutomated, 1), 1);
    EXPECT_EQ(dispatch(effGetTailSize), 0);
    // An opcode the dispatcher does not know gives 0 and no call to the plug-in; the sequence
    // below has no entry for it.
    EXPECT_EQ(dispatch(9999), 0);
    char query[] = "receiveVstMidiEvent";
    EXPECT_EQ(dispatch(effCanDo, 0, 0, query), 0);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, nullptr), 0);
    char name[] = "Lead";
    dispatch(effSetProgramName, 0, 0, name);
    dispatch(effSetProgramName, 0, 0, nullptr);
    // The null texts arrive as empty strings, so a plug-in may use the pointer without a check.
    EXPECT_EQ(take(), (Seq{"canDo 'receiveVstMidiEvent'", "canDo ''", "name 'Lead'", "name ''"}));
}

TEST_F(Vst2Base, HostTextsAreReadOnlyUpToTheirBound)
{
    std::string longName(1000, 'x');
    dispatch(effSetProgramName, 0, 0, longName.data());
    auto seen = take();
    // Stops the test here if nothing was recorded, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    // The scratch buffer keeps one byte for the terminator, so of the 1000 characters
    // kTextScratchBytes - 1 arrive.
    EXPECT_EQ(seen[0], "name '" + std::string(oruVst2Effect::kTextScratchBytes - 1, 'x') + "'");
}

TEST_F(Vst2Base, ExceptionsStayInsideThePlugin)
{
    char vendor[64];
    EXPECT_EQ(dispatch(effGetVendorString, 0, 0, vendor), 0);
    // Filed as a fault of the plug-in (bug is true), whereas refusals of bad host arguments are
    // filed with false. 47 is the number of effGetVendorString.
    EXPECT_EQ(reportedWith(true, "Exception caught in the VST dispatcher, opcode 47"), 1);
}

TEST_F(Vst2Base, EditorReceivesTheEditorOpcodesAndDiesWithTheEffect)
{
    // The effect takes ownership. The test does not delete the editor and expects effClose to do
    // it.
    probe->setEditor(new ProbeEditor(probe));
    // The record test sees the flags without this bit, so it is setEditor that raises it.
    EXPECT_EQ(effect->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 400);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, nullptr), 0);
    // Its address merely stands for a window handle; the probe only looks at whether it is null.
    int window = 0;
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
    EXPECT_TRUE(probe->getEditor()->isOpen());
    dispatch(effEditIdle);
    dispatch(effEditClose);
    EXPECT_FALSE(probe->getEditor()->isOpen());
    EXPECT_EQ(take(), (Seq{"edit open with parent", "edit idle", "edit close"}));
    dispatch(effClose);
    EXPECT_TRUE(g_editorDestroyed);
}

TEST(Vst2CopyText, CutsToTheBufferAndNeverSplitsACharacter)
{
    // One byte of the capacity goes to the terminator. With 7, six bytes remain: "abcde" and the
    // first half of a two-byte character, so the cut moves back to "abcde". With 4, three remain:
    // 'a' and two of the three bytes of the next character, leaving "a". That literal is split
    // before "b" because a hex escape would otherwise take the b as another digit.
    const struct {
        const char* src;
        size_t capacity;
        const char* expected;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdefg", 8, "abcdefg"},      // exactly fits with its terminator
        {"abcdefgh", 8, "abcdefg"},     // one too long
        {"", 4, ""},
        {nullptr, 4, ""},
        {"abcde\xC3\xA9", 7, "abcde"},  // the two-byte character would be cut in half
        {"abcde\xC3\xA9", 8, "abcde\xC3\xA9"},
        {"a\xE2\x82\xAC" "b", 4, "a"},  // three-byte character, one byte short
    };
    for (const auto& c : cases) {
        char out[16];
        // The buffer is larger than the biggest capacity in the table (8), so the filled bytes
        // behind the capacity show a write that goes too far.
        memset(out, 0x5A, sizeof out);
        size_t n = oruVst2CopyText(out, c.src, c.capacity);
        EXPECT_STREQ(out, c.expected) << (c.src ? c.src : "(null)") << " into " << c.capacity;
        // The result is the length written, without the terminator, after any cut.
        EXPECT_EQ(n, strlen(c.expected));
        for (size_t i = c.capacity; i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0x5A) << "written past the buffer at " << i;
    }
    char untouched = 'q';
    // With capacity 0 there is no room even for a terminator, so nothing at all may be written.
    EXPECT_EQ(oruVst2CopyText(&untouched, "abc", 0), 0u);
    EXPECT_EQ(untouched, 'q');
}

// The gain test plug-in in-process: text answers cut to the host's published buffer sizes.
class Vst2GainTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.start([](audioMasterCallback cb) {
            return oruVst2PluginEntry(cb, [](audioMasterCallback h) { return new oruVst2GainPlugin(h); });
        }));
    }
    oruVst2Instance host;
};

TEST_F(Vst2GainTexts, EveryAnswerFitsThePublishedSize)
{
    // Names longer than the buffer lose their end: 32 bytes leave 31 characters of the effect
    // name, and 8 bytes leave the 7 of "Right c". Indexes outside the range give an empty text;
    // the last program has index 127 and is called "Program 128".
    const struct {
        int32_t opcode;
        int32_t index;
        size_t bytes;
        const char* expected;
    } cases[] = {
        {effGetEffectName, 0, 32, "Ostrana gain test plug-in, a na"},
        {effGetVendorString, 0, 64, "Ostrana"},
        {effGetProductString, 0, 64, "Ostrana gain test"},
        {effGetParamName, 0, 8, "Gain L"},
        {effGetParamName, 1, 8, "Right c"},
        {effGetParamName, 2, 8, ""},
        {effGetParamName, -1, 8, ""},
        {effGetParamLabel, 0, 8, ""},
        {effGetParamDisplay, 0, 8, ""},
        {effGetProgramName, 0, 24, "Program 1"},
        {effGetProgramNameIndexed, 127, 24, "Program 128"},
        {effGetProgramNameIndexed, 128, 24, ""},
    };
    for (const auto& c : cases) {
        oruVst2TextAnswer a = host.text(c.opcode, c.index, c.bytes);
        EXPECT_TRUE(a.terminated) << c.opcode << "/" << c.index;
        EXPECT_TRUE(a.guardIntact) << c.opcode << "/" << c.index;
        EXPECT_EQ(a.text, c.expected) << c.opcode << "/" << c.index;
        EXPECT_EQ(host.dispatch(c.opcode, c.index, 0, nullptr), 0) << "null buffer, opcode " << c.opcode;
    }
}

TEST_F(Vst2GainTexts, FortyCharacterProgramNameFitsTwentyFourBytes)
{
    std::string name = "0123456789012345678901234567890123456789";
    ASSERT_EQ(name.size(), 40u);
    // The program is selected first because effSetProgramName carries no index and names the
    // current one. The indexed query below then finds the name under 3.
    host.dispatch(effSetProgram, 0, 3);
    host.dispatch(effSetProgramName, 0, 0, name.data());
    for (int32_t opcode : {effGetProgramName, effGetProgramNameIndexed}) {
        oruVst2TextAnswer a = host.text(opcode, 3, 24);
        EXPECT_TRUE(a.guardIntact);
        EXPECT_TRUE(a.terminated);
        EXPECT_EQ(a.text, name.substr(0, 23));
    }
}

TEST(Vst2Entry, HostTooOldGetsNothing)
{
    oruVst2Instance::Settings old;
    old.hostVersion = 0;
    oruVst2Instance host(old);
    // Compared as a difference, so objects alive elsewhere do not disturb the check.
    const int32_t before = oruVst2GainPlugin::liveObjects();
    EXPECT_FALSE(host.instantiate([](audioMasterCallback cb) {
        return oruVst2PluginEntry(cb, [](audioMasterCallback h) { return new oruVst2GainPlugin(h); });
    }));
    EXPECT_EQ(oruVst2GainPlugin::liveObjects(), before);
    auto calls = host.calls();
    // The version question is the only call made: the entry gives up before it builds an object,
    // so there is no effect to pass along.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_FALSE(calls[0].withEffect);
}

TEST(Vst2Entry, FailingConstructionGivesNull)
{
    // Creation can fail by throwing or by returning null. Both have to end as a null record,
    // because an exception must not leave the entry point and reach the host.
    oruVst2Instance host;
    EXPECT_FALSE(host.instantiate([](audioMasterCallback cb) {
        return oruVst2PluginEntry(cb, [](audioMasterCallback) -> oruVst2Effect* { throw std::bad_alloc(); });
    }));
    EXPECT_FALSE(host.instantiate([](audioMasterCallback cb) {
        return oruVst2PluginEntry(cb, [](audioMasterCallback) -> oruVst2Effect* { return nullptr; });
    }));
}

}  // namespace
