/*
 * Drives the shared base class of the sound modules through a small test module whose hooks write
 * down what they were given and what the engine looked like at that moment. Each typed test gets a
 * new engine, message box script and module, acts through the public calls of the base class and
 * then reads the recordings. Preset tests feed in hand-built byte blocks; fade and processing
 * tests pass constant or simple signals, so the applied gain can be read straight from the
 * samples. State seen inside a hook has to be recorded there, because the skip count and the chain
 * lock are back to rest once the call returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "oruMessageScript.h"
#include "oruTestEngine.h"
#include "orucModuleCore.h"

namespace {

// Twelve bytes of preset data: two words and a float.
struct TestPresetData {
    // Three four-byte members leave no padding, so the struct can be compared with memcmp and
    // copied bytewise into preset blocks at fixed offsets.
    int32_t a;
    int32_t b;
    float c;
};
// Loaded whenever setPresetData receives a null pointer. The tests first overwrite the data with
// other values such as 9, 9, 9, so that a return to 1, 2, 3 proves that the defaults were loaded.
const TestPresetData kDefaults = {1, 2, 3.0f};
// The one id to which the parameter hooks answer true; any other id stands for a parameter the
// module does not know.
constexpr int kKnownParameter = 7;

// Recording module: its hooks store their arguments and surroundings in public fields, and a few
// fields (presetDataAnswer, acceptsOlder) steer what it answers to the base class.
template <typename T, int n>
class TestModule : public orucModuleCore<T, n> {
public:
    explicit TestModule(oruTestEngine<T, n>* engine) : orucModuleCore<T, n>(engine), m_engine(engine)
    {
        m_data = kDefaults;
        // The guard words start out intact but unregistered; the base class looks at one only
        // after watchGuard has handed over its address.
        for (uint32_t& g : guards) g = ORU_GUARD_BYTES;
    }

    const char* getTypeName() override { return "test_module"; }
    int getCategory() override { return 5; }
    oruModulePanel* createGUI(wxWindow*, const int position[2]) override
    {
        // Counting before the panel is made gives each one its own number, 101 for the first and
        // 102 for the second, so a recreated panel can be told from the old one.
        ++panelsCreated;
        lastPosition[0] = position[0];
        lastPosition[1] = position[1];
        return oruFakeEditorLink::fakePanel(100 + panelsCreated);
    }
    // A null pointer means "load the defaults". Otherwise exactly size bytes are laid over the
    // current data, so a short block leaves the later members as they were, and size must not
    // exceed the 12 bytes of the struct.
    int setPresetData(const void* data, int size) override
    {
        ++setPresetDataCalls;
        lastDataSize = size;
        if (data) std::memcpy(&m_data, data, size);
        else m_data = kDefaults;
        return presetDataAnswer;
    }
    int getPresetDataSize() override { return sizeof(TestPresetData); }
    // Hands out a new array allocated with new[]; ownership passes to the caller, and later
    // changes to m_data do not reach the copy.
    unsigned char* copyPresetData() override
    {
        unsigned char* copy = new unsigned char[sizeof m_data];
        std::memcpy(copy, &m_data, sizeof m_data);
        return copy;
    }
    bool acceptsOlderPresets() override { return acceptsOlder; }
    void OnPrepare(const orucProcessSpec& spec) override
    {
        ++prepareCalls;
        preparedSpec = spec;
        // Taken inside the hook because the count has dropped to 0 again by the time prepare()
        // returns.
        skipCountInHook = m_engine->getSkipCount();
        lockHeldInHook = m_engine->chainLockHeldElsewhere();
    }
    void OnUnprepare() override
    {
        ++unprepareCalls;
        skipCountInHook = m_engine->getSkipCount();
        lockHeldInHook = m_engine->chainLockHeldElsewhere();
    }
    // Calls are recorded before the id is judged, so refused ids appear in setCalls too.
    bool OnSetParameter(int id, float f, int i, bool b) override
    {
        setCalls.push_back({id, f, i, b});
        lockHeldInHook = m_engine->chainLockHeldElsewhere();
        return id == kKnownParameter;
    }
    // For the known id all three outputs are written, so all three pointers must be valid
    // whichever type the caller asked for. For any other id nothing is written.
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        lockHeldInHook = m_engine->chainLockHeldElsewhere();
        if (id != kKnownParameter) return false;
        *f = 0.25f;
        *i = 9;
        *b = true;
        return true;
    }
    void OnValueBatchEnd() override { ++batchEnds; }
    bool OnSetParameterText(int id, const wxString& text) override
    {
        lastText = text;
        lockHeldInHook = m_engine->chainLockHeldElsewhere();
        return id == kKnownParameter;
    }
    bool OnGetParameterText(int id, wxString* out) override
    {
        if (id != kKnownParameter) return false;
        *out = "seven";
        return true;
    }
    void process(orucSampleBuffer<T> buffers[2], int count, int channels) override
    {
        processCounts.push_back(count);
        processChannels = channels;
        // Doubling is exact in floating point, so results can be compared with EXPECT_EQ, and a
        // sample processed twice would show as a factor of 4.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i) buffers[c][i] *= T(2);
    }
    // Registers guard word k (0..3) as one of the core's watched words.
    void watchGuard(int k)
    {
        // Holds the addresses of the four pointer members so that k can select one. The this-> is
        // required because the members belong to a base class that depends on the template
        // parameters.
        uint32_t** slots[4] = {&this->pCheckGuardBytes00, &this->pCheckGuardBytes01, &this->pCheckGuardBytes02,
                               &this->pCheckGuardBytes03};
        *slots[k] = &guards[k];
    }

    struct SetCall {
        int id;
        float f;
        int i;
        bool b;
    };
    TestPresetData m_data;
    uint32_t guards[4];
    oruTestEngine<T, n>* m_engine;
    // Returned by setPresetData; a value other than 1 shows whether the answer travels unchanged
    // through setPreset.
    int presetDataAnswer = 1;
    bool acceptsOlder = false;
    int batchEnds = 0;  // OnValueBatchEnd calls
    // The -1 in lastDataSize means "never called", which keeps it apart from the size 0 that comes
    // with a load of the defaults.
    int setPresetDataCalls = 0, lastDataSize = -1, prepareCalls = 0, unprepareCalls = 0, panelsCreated = 0;
    orucProcessSpec preparedSpec{0.0f, 0, 0};  // what the last OnPrepare was handed
    int skipCountInHook = -1, processChannels = -1;
    int lastPosition[2] = {-1, -1};
    bool lockHeldInHook = false;
    wxString lastText;
    std::vector<SetCall> setCalls;
    std::vector<int> processCounts;
};

// A preset block of exactly `size` bytes on the heap, so a read past its end is caught by
// the address sanitizer.
std::unique_ptr<unsigned char[]> block(int size, int32_t enabledWord, int32_t monoWord, const TestPresetData& data,
                                       int header)
{
    // At least one byte is allocated, since a size of 0 or -5 is a legitimate test case but a
    // negative array length is not.
    std::unique_ptr<unsigned char[]> b(new unsigned char[size > 0 ? size : 1]);
    std::memset(b.get(), 0, size > 0 ? size : 1);
    // A header word is written only if it fits whole: a block of 3 bytes gets neither, one of 7
    // bytes only the first.
    if (size >= 4) std::memcpy(b.get(), &enabledWord, 4);
    if (size >= 8) std::memcpy(b.get() + 4, &monoWord, 4);
    // Copies as much data as the block holds, at most 12 bytes. With an 8-byte header, size 16
    // takes the first two words and leaves out the float; size 24 takes all 12 bytes and keeps
    // four zero bytes at the end.
    if (size > header) std::memcpy(b.get() + header, &data, std::min<size_t>(size - header, sizeof data));
    return b;
}

}  // namespace

// Fixture instantiated once per entry of Precisions, which supplies the sample type and the
// engine's integer template argument.
template <typename P>
class orucModuleCoreTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = TestModule<T, n>;

    // Puts the channel mode at its default before each test, so no test depends on the mode the
    // constructor leaves behind.
    orucModuleCoreTest() : module(&engine) { module.resetChannelMode(); }

    bool sameData(const TestPresetData& d) { return std::memcmp(&module.m_data, &d, sizeof d) == 0; }
    // Reads the flag through its parameter, because isActive() also depends on the module being
    // prepared and could not tell a disabled module from an unprepared one.
    bool enabledFlag()
    {
        bool enabled = false;
        EXPECT_TRUE(module.getParameterBool(oruCode(oruStockId::EnableOrDisableModule), &enabled));
        return enabled;
    }

    // Declared before the module because the module is constructed with the engine's address;
    // destruction runs in reverse, so the engine also outlives it.
    oruTestEngine<T, n> engine;
    oruMessageScript boxes;
    Module module;
};
TYPED_TEST_SUITE(orucModuleCoreTest, Precisions);

// A module is active only when it is both enabled and prepared: prepare() alone makes the new
// module active, and disabling it afterwards ends that without undoing the preparation.
TYPED_TEST(orucModuleCoreTest, NewModuleIsEnabledUnpreparedAndInLine)
{
    auto& m = this->module;
    EXPECT_EQ(m.getChainRole(), 0);
    EXPECT_FALSE(m.isPrepared());
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.getChannelMode(), 2);  // the core's default channel mode
    EXPECT_EQ(m.getDefaultCabinetPath(), "");
    m.prepare();
    EXPECT_TRUE(m.isActive());
    m.setEnabled(false);
    EXPECT_TRUE(m.isPrepared());
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.getSampleRate(), this->engine.getSampleRate());
    m.unprepare();
}

TYPED_TEST(orucModuleCoreTest, PresetSizesAndUnknownFormats)
{
    auto& m = this->module;
    // Format 10 has a header of two words, 8 bytes; format 11 has one of 44 bytes. With 12 bytes
    // of data the blocks are 20 and 56 bytes long.
    EXPECT_EQ(m.getPresetSize(10), 8 + 12);
    EXPECT_EQ(m.getPresetSize(11), 44 + 12);
    for (int format : {12, 0, 9, -1}) {
        EXPECT_EQ(m.getPresetSize(format), 0);
        EXPECT_EQ(m.getPreset(format), nullptr);
    }
    // Flag and mode are set to the opposite of what the block carries, so a block of an unknown
    // format that was read even in part would show.
    m.setEnabled(false);
    m.setChannelMode(1);
    auto b = block(20, ORUC_SWITCH_ON, 0, {5, 6, 7.0f}, 8);
    EXPECT_EQ(m.setPreset(b.get(), 20, 12), 0);
    EXPECT_FALSE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 1);
    EXPECT_TRUE(this->sameData(kDefaults));
    EXPECT_EQ(m.setPresetDataCalls, 0);
}

TYPED_TEST(orucModuleCoreTest, GetPresetWritesHeaderWordsAndData)
{
    auto& m = this->module;
    m.m_data = {11, 22, 33.0f};
    m.setChannelMode(1);
    std::unique_ptr<unsigned char[]> b10(m.getPreset(10));
    int32_t w[2];
    std::memcpy(w, b10.get(), 8);
    // The first word is the enabled flag and the second the mono switch: channel mode 1 writes
    // 2006, channel mode 2 writes 0.
    EXPECT_EQ(w[0], 2006);
    EXPECT_EQ(w[1], 2006);
    TestPresetData d;
    std::memcpy(&d, b10.get() + 8, sizeof d);
    EXPECT_EQ(d.a, 11);
    EXPECT_EQ(d.c, 33.0f);

    m.setEnabled(false);
    m.setChannelMode(2);
    std::unique_ptr<unsigned char[]> b11(m.getPreset(11));
    std::memcpy(w, b11.get(), 8);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    // Format 11 uses the same two words as format 10 and fills the rest of its header, bytes 8 to
    // 43, with zeros.
    for (int i = 8; i < 44; ++i) EXPECT_EQ(b11[i], 0) << i;
    std::memcpy(&d, b11.get() + 44, sizeof d);
    EXPECT_EQ(d.b, 22);

    // Round trip in format 11 restores flag, channel mode and data.
    m.setEnabled(true);
    m.setChannelMode(1);
    m.m_data = kDefaults;
    EXPECT_EQ(m.setPreset(b11.get(), m.getPresetSize(11), 11), 1);
    EXPECT_FALSE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 2);
    EXPECT_TRUE(this->sameData({11, 22, 33.0f}));
}

// A block of exactly 8 + 12 bytes is passed on in a single setPresetData call, and the module's
// own answer, 5 here, becomes the result of setPreset.
TYPED_TEST(orucModuleCoreTest, ExactBlockLoadsDirectlyAndAnswersTheModulesAnswer)
{
    auto& m = this->module;
    m.setEnabled(false);
    m.setChannelMode(1);
    m.presetDataAnswer = 5;
    auto b = block(20, ORUC_SWITCH_ON, 0, {5, 6, 7.0f}, 8);
    oruLogCapture capture;
    EXPECT_EQ(m.setPreset(b.get(), 20, 10), 5);
    EXPECT_TRUE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 2);
    EXPECT_TRUE(this->sameData({5, 6, 7.0f}));
    EXPECT_EQ(m.setPresetDataCalls, 1);  // no detour over the defaults
    EXPECT_TRUE(oruRowMessages(capture, ORU_LOG_STATUS).empty());
    EXPECT_TRUE(this->boxes.shown.empty());

    // Any word other than 2006 reads as off.
    auto off = block(20, 1, 2005, {5, 6, 7.0f}, 8);
    m.setPreset(off.get(), 20, 10);
    EXPECT_FALSE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 2);
    auto mono = block(20, 0, ORUC_SWITCH_ON, {5, 6, 7.0f}, 8);
    m.setPreset(mono.get(), 20, 10);
    EXPECT_EQ(m.getChannelMode(), 1);
}

// At 16 bytes the block is 4 short of the expected 20 but still has its whole header. The flag and
// the channel mode are therefore taken from it even when the module refuses the data.
TYPED_TEST(orucModuleCoreTest, ShorterBlockKeepsDefaultsUnlessTheModuleAcceptsOlderBlocks)
{
    auto& m = this->module;
    m.m_data = {9, 9, 9.0f};
    auto b = block(16, ORUC_SWITCH_ON, ORUC_SWITCH_ON, {5, 6, 7.0f}, 8);
    {
        oruLogCapture capture;
        EXPECT_EQ(m.setPreset(b.get(), 16, 10), 1);
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_STATUS),
                  std::vector<std::string>({"Module preset size differs from current version, probably an old version. "
                                            "Applying default values first.",
                                            "Module does not accept older version presets"}));
    }
    EXPECT_TRUE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 1);
    EXPECT_TRUE(this->sameData(kDefaults));

    // A module that accepts older blocks lays the shorter data over its defaults.
    m.acceptsOlder = true;
    m.m_data = {9, 9, 9.0f};
    EXPECT_EQ(m.setPreset(b.get(), 16, 10), 1);
    EXPECT_EQ(m.lastDataSize, 8);
    // 16 - 8 = 8 data bytes replace the first two members. The float is 3 and not 9 because the
    // defaults were loaded before the short data was laid over them.
    EXPECT_TRUE(this->sameData({5, 6, 3.0f}));
}

// The block carries 16 bytes of data for a struct of 12. Copying them would write past m_data, so
// the module ends up with its defaults only.
TYPED_TEST(orucModuleCoreTest, LongerBlockThanTheModuleAcceptsIsNeverCopied)
{
    auto& m = this->module;
    m.m_data = {9, 9, 9.0f};
    const int size = 20 + 4;
    auto b = block(size, ORUC_SWITCH_ON, 0, {5, 6, 7.0f}, 8);
    oruLogCapture capture;
    EXPECT_EQ(m.setPreset(b.get(), size, 10), 1);
    EXPECT_TRUE(this->sameData(kDefaults));
    EXPECT_EQ(m.lastDataSize, 0);  // only the defaults were loaded
    EXPECT_EQ(oruRowMessages(capture, ORU_LOG_STATUS).size(), 2u);
}

TYPED_TEST(orucModuleCoreTest, BlockShorterThanItsHeaderIsCorruptAndResetsTheModule)
{
    const struct {
        // The limits are 8 bytes for format 10 and 44 for format 11. The 8-byte block of format 11
        // does hold both words, yet it counts as corrupt because the header is incomplete.
        int format, size;
    } cases[] = {{10, 0}, {10, 3}, {10, 7}, {11, 8}, {11, 43}, {10, -5}};
    for (const auto& c : cases) {
        // Labels a failure with both values in one number: format 11 with size 43 gives 1143.
        SCOPED_TRACE(c.format * 100 + c.size);
        auto& m = this->module;
        m.setEnabled(false);
        m.setChannelMode(1);
        m.m_data = {9, 9, 9.0f};
        this->boxes.shown.clear();
        auto b = block(c.size, ORUC_SWITCH_ON, 0, {5, 6, 7.0f}, 8);
        oruLogCapture capture;
        EXPECT_EQ(m.setPreset(b.get(), c.size, c.format), 1);
        EXPECT_TRUE(this->enabledFlag());      // reset: enabled again
        EXPECT_EQ(m.getChannelMode(), 1);      // no header word was read
        EXPECT_TRUE(this->sameData(kDefaults));
        ASSERT_EQ(this->boxes.shown.size(), 1u);
        // The module number is -1 because this module was never put into the engine's chain.
        EXPECT_EQ(this->boxes.shown[0].text,
                  "Preset information may be corrupt.\nThe settings for module number -1\nhave been reset to default values.");
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_ERROR).size(), 1u);
    }
    // A null block is no better.
    this->boxes.shown.clear();
    EXPECT_EQ(this->module.setPreset(nullptr, 20, 10), 1);
    EXPECT_EQ(this->boxes.shown.size(), 1u);
}

// The position in the message counts from zero: behind one other module, this one is number 1.
TYPED_TEST(orucModuleCoreTest, CorruptBlockMessageNamesTheChainPosition)
{
    auto& chain = this->engine.getModuleChain();
    typename TestFixture::Module other(&this->engine);
    chain.push_back(&other);
    chain.push_back(&this->module);
    unsigned char shortBlock[4] = {};
    this->module.setPreset(shortBlock, 4, 10);
    ASSERT_EQ(this->boxes.shown.size(), 1u);
    EXPECT_TRUE(this->boxes.shown[0].text.Contains("module number 1\n"));
    // The chain holds the address of a local module and the engine outlives this function, so the
    // chain is emptied before that module is destroyed.
    chain.clear();
}

TYPED_TEST(orucModuleCoreTest, ResetPresetEnablesAndLoadsDefaultsButKeepsTheChannelMode)
{
    auto& m = this->module;
    m.setEnabled(false);
    m.setChannelMode(1);
    m.m_data = {9, 9, 9.0f};
    EXPECT_EQ(m.resetPreset(), 1);
    EXPECT_TRUE(this->enabledFlag());
    EXPECT_EQ(m.getChannelMode(), 1);
    EXPECT_TRUE(this->sameData(kDefaults));
}

TYPED_TEST(orucModuleCoreTest, GuardWords)
{
    auto& m = this->module;
    {
        // No registered word: never a guard message, even with garbage in the words.
        m.guards[2] = 0;
        oruLogCapture capture;
        EXPECT_TRUE(m.checkGuardBytes("testing"));
        m.resetPreset();
        EXPECT_TRUE(oruRowMessages(capture, ORU_LOG_BUG).empty());
        EXPECT_TRUE(this->boxes.shown.empty());
    }
    // From here on all four words are watched; word 2 still holds the 0 from above and has to be
    // restored before the check can pass.
    for (int k = 0; k < 4; ++k) m.watchGuard(k);
    m.guards[2] = ORU_GUARD_BYTES;
    EXPECT_TRUE(m.checkGuardBytes("testing"));
    {
        m.guards[2] = 0;
        oruLogCapture capture;
        EXPECT_FALSE(m.checkGuardBytes("testing"));
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_BUG),
                  std::vector<std::string>({"Module test_module => pCheckGuardBytes02 != ORU_GUARD_BYTES => 0x00000000"}));
        // Posted, never shown while the caller (who may hold the chain lock) waits.
        EXPECT_TRUE(this->boxes.shown.empty());
        ASSERT_EQ(this->boxes.posted.size(), 1u);
        this->boxes.runPosted();
        ASSERT_EQ(this->boxes.shown.size(), 1u);
        EXPECT_EQ(this->boxes.shown[0].text, "Error - Please contact Tavrel\nthat the following error has occured:\n"
                                             "When testing, \"test_module\" has corrupt guard bytes");
        EXPECT_TRUE(this->boxes.shown[0].style & wxICON_ERROR);
    }
    {
        // Word 2 is still corrupt, so two words fail now. Each gets its own log line, in index
        // order, but the user sees a single message box.
        m.guards[0] = 0xdeadbeef;
        this->boxes.shown.clear();
        oruLogCapture capture;
        m.resetPreset();
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_BUG),
                  std::vector<std::string>({"Module test_module => pCheckGuardBytes00 != ORU_GUARD_BYTES => 0xdeadbeef",
                                            "Module test_module => pCheckGuardBytes02 != ORU_GUARD_BYTES => 0x00000000"}));
        this->boxes.runPosted();
        ASSERT_EQ(this->boxes.shown.size(), 1u);
        EXPECT_TRUE(this->boxes.shown[0].text.Contains("When resetting preset, "));
    }
}

TYPED_TEST(orucModuleCoreTest, GuardCheckTextsOfEachCaller)
{
    auto& m = this->module;
    m.watchGuard(1);
    m.guards[1] = 1;
    // Runs one action, checks that its message was only posted, then shows it and returns the text
    // from the third line on, where the caller's wording starts. Without a box it returns an empty
    // string, so the failure is reported instead of an element being read from an empty list.
    auto whenOf = [&](auto action) {
        this->boxes.shown.clear();
        action();
        EXPECT_TRUE(this->boxes.shown.empty());
        this->boxes.runPosted();
        EXPECT_EQ(this->boxes.shown.size(), 1u);
        return this->boxes.shown.empty() ? wxString() : this->boxes.shown[0].text.AfterFirst('\n').AfterFirst('\n');
    };
    auto exact = block(20, ORUC_SWITCH_ON, 0, kDefaults, 8);
    // Preparing comes first so that unprepare() below meets a prepared module and not its early
    // return.
    EXPECT_TRUE(whenOf([&] { m.prepare(); }).StartsWith("When preparing stream,"));
    EXPECT_TRUE(whenOf([&] { m.unprepare(); }).StartsWith("When unpreparing stream,"));
    EXPECT_TRUE(whenOf([&] { m.setPreset(exact.get(), 20, 10); }).StartsWith("When loading preset,"));
    // No panel was ever created here; the guard words are checked on closing all the same.
    EXPECT_TRUE(whenOf([&] { m.destroyGUI(); }).StartsWith("When closing GUI,"));
    // A wrong size checks once for the defaults and refuses the shorter block.
    this->boxes.shown.clear();
    // The block really has 20 bytes; only the stated size of 16 makes it a mismatch.
    m.setPreset(exact.get(), 16, 10);
    this->boxes.runPosted();
    ASSERT_EQ(this->boxes.shown.size(), 1u);
    EXPECT_TRUE(this->boxes.shown[0].text.Contains("When resetting preset due to bad preset,"));
}

// The hooks must run with processing skipped once and the chain lock held, and both must be
// released afterwards. A repeated prepare() or unprepare() logs a line and leaves the hook alone,
// so calls do not nest.
TYPED_TEST(orucModuleCoreTest, PrepareAndUnprepareBracketTheHookWithSkipAndLock)
{
    auto& m = this->module;
    EXPECT_EQ(this->engine.getSkipCount(), 0);
    m.prepare();
    EXPECT_EQ(m.prepareCalls, 1);
    EXPECT_EQ(m.skipCountInHook, 1);
    EXPECT_TRUE(m.lockHeldInHook);
    EXPECT_EQ(this->engine.getSkipCount(), 0);
    EXPECT_TRUE(m.isPrepared());
    EXPECT_FALSE(this->engine.chainLockHeldElsewhere());
    {
        oruLogCapture capture;
        m.prepare();
        EXPECT_EQ(m.prepareCalls, 1);
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_STATUS), std::vector<std::string>({"Already prepared... Returning..."}));
    }
    m.unprepare();
    EXPECT_EQ(m.unprepareCalls, 1);
    EXPECT_EQ(m.skipCountInHook, 1);
    EXPECT_TRUE(m.lockHeldInHook);
    EXPECT_EQ(this->engine.getSkipCount(), 0);
    EXPECT_FALSE(m.isPrepared());
    {
        oruLogCapture capture;
        m.unprepare();
        EXPECT_EQ(m.unprepareCalls, 1);
        EXPECT_EQ(oruRowMessages(capture, ORU_LOG_STATUS), std::vector<std::string>({"Already unprepared... Returning..."}));
    }
}

TYPED_TEST(orucModuleCoreTest, ParameterAccessGoesThroughTheHooksUnderTheLock)
{
    auto& m = this->module;
    EXPECT_TRUE(m.setParameterBool(kKnownParameter, true));
    EXPECT_TRUE(m.setParameterInt(kKnownParameter, -3));
    EXPECT_TRUE(m.setParameterFloat(kKnownParameter, 1.5f));
    EXPECT_FALSE(m.setParameterFloat(oruCode(oruStockId::SecondOrderFilter7), 1.5f));
    ASSERT_EQ(m.setCalls.size(), 4u);
    // The typed setters share one hook: the value goes into its own slot and the other two arrive
    // as zero or false. The last row is the refused id, which still reaches the hook.
    const typename TestFixture::Module::SetCall expected[] = {
        {7, 0.0f, 0, true}, {7, 0.0f, -3, false}, {7, 1.5f, 0, false}, {99, 1.5f, 0, false}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m.setCalls[k].id, expected[k].id) << k;
        EXPECT_EQ(m.setCalls[k].f, expected[k].f) << k;
        EXPECT_EQ(m.setCalls[k].i, expected[k].i) << k;
        EXPECT_EQ(m.setCalls[k].b, expected[k].b) << k;
    }
    EXPECT_TRUE(m.lockHeldInHook);

    m.lockHeldInHook = false;
    float f = -1.0f;
    int i = -1;
    bool b = false;
    EXPECT_TRUE(m.getParameterFloat(kKnownParameter, &f));
    EXPECT_TRUE(m.lockHeldInHook);
    EXPECT_TRUE(m.getParameterInt(kKnownParameter, &i));
    EXPECT_TRUE(m.getParameterBool(kKnownParameter, &b));
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(i, 9);
    EXPECT_TRUE(b);
    // Set back to -1 to show that a refused id leaves the caller's variable unchanged.
    f = -1.0f;
    EXPECT_FALSE(m.getParameterFloat(oruCode(oruStockId::Type7), &f));
    EXPECT_EQ(f, -1.0f);

    m.lockHeldInHook = false;
    EXPECT_TRUE(m.setParameterText(kKnownParameter, "abc"));
    EXPECT_TRUE(m.lockHeldInHook);
    EXPECT_EQ(m.lastText, "abc");
    wxString text;
    EXPECT_TRUE(m.getParameterText(kKnownParameter, &text));
    EXPECT_EQ(text, "seven");
    EXPECT_FALSE(m.getParameterText(oruCode(oruStockId::TrebleToneControl), &text));
    EXPECT_FALSE(this->engine.chainLockHeldElsewhere());
}

// A batch of values belongs to the thread that opened it: there (where the caller holds the
// chain lock) the setters and getters take no lock of their own; on any other thread they
// take it as ever. Closing the batch runs the module's hook once.
TYPED_TEST(orucModuleCoreTest, AValueBatchSparesTheLockOnItsOwnThreadOnlyAndClosesWithTheHook)
{
    auto& m = this->module;
    m.beginValueBatch();
    EXPECT_TRUE(m.inValueBatch());
    // Preset to true so that the false below can only come from the hook. The test itself holds no
    // lock here, so false means that the setter took none.
    m.lockHeldInHook = true;
    EXPECT_TRUE(m.setParameterFloat(kKnownParameter, 2.5f));
    EXPECT_FALSE(m.lockHeldInHook);
    m.lockHeldInHook = true;
    float f = -1.0f;
    EXPECT_TRUE(m.getParameterFloat(kKnownParameter, &f));
    EXPECT_FALSE(m.lockHeldInHook);
    bool otherInBatch = true, otherLocked = false;
    std::thread other([&] {
        otherInBatch = m.inValueBatch();
        m.setParameterInt(kKnownParameter, 4);
        otherLocked = m.lockHeldInHook;
    });
    // The results of the other thread may be read only after the join, which also orders its
    // writes before the checks.
    other.join();
    EXPECT_FALSE(otherInBatch);
    EXPECT_TRUE(otherLocked);
    EXPECT_EQ(m.batchEnds, 0);
    m.endValueBatch();
    EXPECT_EQ(m.batchEnds, 1);
    EXPECT_FALSE(m.inValueBatch());
    EXPECT_TRUE(m.setParameterFloat(kKnownParameter, 1.0f));
    EXPECT_TRUE(m.lockHeldInHook);
    // Three setters ran: one in the batch, one on the other thread, one after closing. The getter
    // adds no entry.
    EXPECT_EQ(m.setCalls.size(), 3u);
}

TYPED_TEST(orucModuleCoreTest, EnableParameterIsTheCoresOwn)
{
    auto& m = this->module;
    oruLogCapture capture;
    EXPECT_TRUE(m.setParameterBool(oruCode(oruStockId::EnableOrDisableModule), false));
    // The base class handles this id itself, so the module's hook never sees it.
    EXPECT_TRUE(m.setCalls.empty());
    EXPECT_FALSE(this->enabledFlag());
    EXPECT_EQ(this->engine.getSkipCount(), 0);
    // The engine saw one skip and its release: the output ramp restarts.
    EXPECT_EQ(oruRowMessages(capture, ORU_LOG_VERBOSE),
              std::vector<std::string>({"doSkipProcessing = 1", "dontSkipProcessing = 0"}));
    EXPECT_TRUE(m.setParameterBool(oruCode(oruStockId::EnableOrDisableModule), true));
    EXPECT_TRUE(this->enabledFlag());
}

TYPED_TEST(orucModuleCoreTest, FadesRiseOver100MillisecondsOfTheProcessingRate)
{
    using T = typename TestFixture::T;
    auto& m = this->module;
    const float rate = this->engine.getSampleRate();  // 44100, or 176400 in the double engine
    // A tenth of a second in samples: 44100 / 10 = 4410, or 176400 / 10 = 17640.
    const int fadeSamples = static_cast<int>(std::lround(rate / 10.0f));
    m.prepare();
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(fadeSamples + 100);
    buffers[1].allocate(fadeSamples + 100);
    for (int i = 0; i < fadeSamples + 100; ++i) buffers[0][i] = buffers[1][i] = T(1);
    m.setRamp(buffers, fadeSamples + 100, 2, true);
    EXPECT_NEAR(buffers[0][0], 1.0 / fadeSamples, 1e-6);
    EXPECT_NEAR(buffers[1][0], 1.0 / fadeSamples, 1e-6);
    // The first sample already has one step of gain, so sample i gets (i + 1) / fadeSamples. At
    // 4410 samples, index 2204 has 2205 / 4410 = 0.5.
    EXPECT_NEAR(buffers[0][fadeSamples / 2 - 1], 0.5, 1e-3);
    int untouched = 0;
    while (untouched < fadeSamples + 100 && buffers[0][untouched] < T(1)) ++untouched;
    // By the same count full gain falls on index fadeSamples - 1; the margin of 2 allows for
    // rounding in the accumulated gain.
    EXPECT_NEAR(untouched, fadeSamples - 1, 2);  // the gain reaches 1 after about rate/10 samples
    for (int i = untouched; i < fadeSamples + 100; ++i) ASSERT_EQ(buffers[0][i], T(1)) << i;

    // The input fade is done; the output fade has not moved yet.
    for (int i = 0; i < 8; ++i) buffers[0][i] = buffers[1][i] = T(1);
    m.setRamp(buffers, 8, 2, true);
    EXPECT_EQ(buffers[0][0], T(1));
    // The last argument selects the fade, true for input and false for output. Each keeps its own
    // position, so this one starts at its first step although the other is finished.
    m.setRamp(buffers, 8, 1, false);
    EXPECT_NEAR(buffers[0][0], 1.0 / fadeSamples, 1e-6);
    EXPECT_EQ(buffers[1][0], T(1));  // one channel: the second buffer stays
}

TYPED_TEST(orucModuleCoreTest, FadeWithOtherChannelCountsAdvancesWithoutTouchingSamples)
{
    using T = typename TestFixture::T;
    auto& m = this->module;
    this->engine.setStreamRate(400.0f);  // 100 ms = 40 samples (160 in the double engine)
    m.prepare();
    const int fadeSamples = static_cast<int>(std::lround(this->engine.getSampleRate() / 10.0f));
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(fadeSamples);
    buffers[1].allocate(fadeSamples);
    for (int channels : {0, 3}) {
        for (int i = 0; i < fadeSamples; ++i) buffers[0][i] = buffers[1][i] = T(1);
        // The first call covers half the fade and the second its full length, 20 + 40 samples at a
        // rate of 400, which is more than the 40 needed to finish it.
        m.setRamp(buffers, channels == 0 ? fadeSamples / 2 : fadeSamples, channels, false);
        for (int i = 0; i < fadeSamples; ++i) ASSERT_EQ(buffers[0][i], T(1));
        for (int i = 0; i < fadeSamples; ++i) ASSERT_EQ(buffers[1][i], T(1));
    }
    // The two calls advanced the output fade to its end: two channels stay untouched now,
    // while the input fade has not moved.
    for (int i = 0; i < 4; ++i) buffers[0][i] = buffers[1][i] = T(0.5);
    m.setRamp(buffers, 4, 2, false);
    EXPECT_EQ(buffers[0][0], T(0.5));
    EXPECT_EQ(buffers[1][3], T(0.5));
    // One step of the unused input fade is enough to show: 0.5 / 40 = 0.0125 in the engine without
    // oversampling.
    m.setRamp(buffers, 1, 2, true);
    EXPECT_LT(buffers[0][0], T(0.5));
}

TYPED_TEST(orucModuleCoreTest, EveryPrepareRearmsBothFades)
{
    using T = typename TestFixture::T;
    auto& m = this->module;
    this->engine.setStreamRate(400.0f);
    orucSampleBuffer<T> buffers[2];
    buffers[0].allocate(256);
    buffers[1].allocate(256);
    m.prepare();
    // 256 samples are more than the longest fade at this rate, 160, so each fade finishes in one
    // call.
    m.setRamp(buffers, 256, 2, true);
    m.setRamp(buffers, 256, 2, false);
    for (int i = 0; i < 4; ++i) buffers[0][i] = T(1);
    m.setRamp(buffers, 1, 1, true);
    EXPECT_EQ(buffers[0][0], T(1));  // both fades done
    m.unprepare();
    m.prepare();
    // Both fades scale the same sample, so with a fade of 40 samples it falls to about 1 / 40 and
    // then to about 1 / 1600.
    m.setRamp(buffers, 1, 1, true);
    m.setRamp(buffers, 1, 1, false);
    EXPECT_LT(buffers[0][0], T(1));
}

TYPED_TEST(orucModuleCoreTest, PrepareHandsTheEngineSpecAndSizesTheWorkBuffers)
{
    auto& m = this->module;
    // The engine with template argument 1 works at four times the stream rate. Rates and block
    // sizes handed to the module are in that domain: 200 frames become 800 and 48000 Hz becomes
    // 192000 Hz.
    constexpr int factor = TypeParam::n == 1 ? 4 : 1;
    this->engine.setMaxBlockSize(200);
    this->engine.setExternalSampleRate(48000.0f);
    m.prepare();
    EXPECT_EQ(m.preparedSpec.maxBlockFrames, 200 * factor);
    EXPECT_EQ(m.preparedSpec.sampleRateHz, 48000.0f * factor);
    EXPECT_GE(m.preparedSpec.channels, 1);
    EXPECT_EQ(m.getProcessSpec().maxBlockFrames, 200 * factor);
    // A run longer than the largest block goes through in pieces, none longer than it.
    std::vector<float> l(1000, 1.0f), r(1000, -1.0f);
    float* ch[2] = {l.data(), r.data()};
    m.processCounts.clear();
    // 1000 frames exceed the limit in both engines, so at least two pieces are needed at a limit
    // of 800 and at least five at 200.
    m.processFloat(ch, 1000, 2);
    ASSERT_FALSE(m.processCounts.empty());
    for (int c : m.processCounts) EXPECT_LE(c, 200 * factor);
    // Exactly twice the input at the very end shows that the last piece was processed, and only
    // once.
    EXPECT_EQ(l[999], 2.0f);
    EXPECT_EQ(r[0], -2.0f);
    m.unprepare();
}

TYPED_TEST(orucModuleCoreTest, ProcessFloatAndDoubleRunThroughAlignedWorkBuffers)
{
    auto& m = this->module;
    float l[7], r[7];
    for (int i = 0; i < 7; ++i) {
        l[i] = float(i);
        r[i] = -float(i);
    }
    float* ch[2] = {l, r};
    // The module has not been prepared, so the work buffers have to be usable before the first
    // prepare(). Results are written back into the caller's arrays.
    m.processFloat(ch, 7, 2);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(l[i], 2.0f * i);
        EXPECT_EQ(r[i], -2.0f * i);
    }
    double d[3] = {1.0, 2.0, 3.0};
    double* dch[1] = {d};
    m.processDouble(dch, 3, 1);
    EXPECT_EQ(d[2], 6.0);
    EXPECT_EQ(m.processChannels, 1);

    // An empty block still reaches process(), with a count of 0, and leaves the samples alone.
    m.processFloat(ch, 0, 2);
    EXPECT_EQ(m.processCounts.back(), 0);
    EXPECT_EQ(l[1], 2.0f);

    // More channels than work buffers: the first two are processed, nothing else is touched.
    float third[7] = {5, 5, 5, 5, 5, 5, 5};
    float* three[3] = {l, r, third};
    // The channel count is cut to 2 before process() sees it; l[1] goes from 2 to 4 in this second
    // pass.
    m.processFloat(three, 7, 3);
    EXPECT_EQ(m.processChannels, 2);
    EXPECT_EQ(l[1], 4.0f);
    EXPECT_EQ(third[0], 5.0f);
}

TYPED_TEST(orucModuleCoreTest, PanelIsCreatedOnceAndDestroyedThroughTheEditor)
{
    auto& m = this->module;
    oruFakeEditorLink editor;
    const int position[2] = {3, 4};
    // The first call creates the panel at the given position; later calls return the same one
    // until it is destroyed or cleared.
    oruModulePanel* first = m.getGUI(nullptr, position);
    EXPECT_EQ(m.getGUI(nullptr, position), first);
    EXPECT_EQ(m.panelsCreated, 1);
    EXPECT_EQ(m.lastPosition[0], 3);
    EXPECT_EQ(m.lastPosition[1], 4);

    m.prepare();  // a prepared module asks its panel to show the new state, posted
    m.refreshGUI();
    // One entry comes from prepare() and one from refreshGUI().
    EXPECT_EQ(editor.reflected, std::vector<oruModulePanel*>({first, first}));

    m.destroyGUI();
    EXPECT_EQ(editor.destroyed, std::vector<oruModulePanel*>({first}));
    EXPECT_EQ(m.getPanel(), nullptr);
    oruModulePanel* second = m.getGUI(nullptr, position);
    EXPECT_EQ(m.panelsCreated, 2);
    EXPECT_NE(second, first);

    // A panel that its window hierarchy destroyed first is only forgotten.
    m.clearGUI();
    // After clearGUI() the module no longer holds a panel, so nothing is passed to the editor and
    // a panel that is already gone is not destroyed a second time.
    m.destroyGUI();
    EXPECT_EQ(editor.destroyed.size(), 1u);
    m.refreshGUI();
    EXPECT_EQ(editor.reflected.size(), 2u);
    m.unprepare();
}
