// Engine construction and tear-down, post-construction, the registry and categories, the
// shared bank database and the product engine's identity and texts.
#include <gtest/gtest.h>

#include <memory>

#include <wx/ffile.h>
#include <wx/filefn.h>

#include "PresetManager/oruPresetManager.h"
#include "oruChainTestEngine.h"

namespace {

// Typed fixture: each test body is instantiated once per entry of Precisions and reads its sample
// type from TypeParam::Sample and its variant number from TypeParam::n. Statics of a class
// template are therefore separate for each precision, while process-wide state is shared between
// the runs.
template <typename P>
class EngineLifecycle : public oruChainHostFixture {};
TYPED_TEST_SUITE(EngineLifecycle, Precisions);

// Builds the scope name as it appears in the trace, template arguments included.
// scopeName<1>("TarnixNative", "~TarnixNative") gives "TarnixNative<double, 1>::~TarnixNative".
// Whatever is not 0 takes the double spelling, so a new variant needs its own branch here.
template <int n>
std::string scopeName(const char* cls, const char* op)
{
    return std::string(cls) + (n == 0 ? "<float, 0>::" : "<double, 1>::") + op;
}

// Positions of `wanted` in `messages`, each searched after the previous one; -1 when missing.
std::vector<int> positionsInOrder(const std::vector<std::string>& messages, const std::vector<std::string>& wanted)
{
    std::vector<int> at;
    // First index still open to a match. It moves one past each hit, so a name listed twice must
    // occur twice: messages {a, b, a} with wanted {a, a, c} give {0, 2, -1}. Unrelated messages in
    // between are skipped.
    size_t from = 0;
    for (const std::string& w : wanted) {
        auto it = std::find(messages.begin() + static_cast<long>(from), messages.end(), w);
        if (it == messages.end()) {
            // A miss leaves `from` where it was, so the names after it are still looked for from
            // the last hit and one missing message does not make the rest fail too.
            at.push_back(-1);
            continue;
        }
        at.push_back(static_cast<int>(it - messages.begin()));
        from = static_cast<size_t>(it - messages.begin()) + 1;
    }
    return at;
}

TYPED_TEST(EngineLifecycle, ConstructionAndTearDownTraceTheirScopesInOrder)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // The capture has to exist before the engine, or the messages of the constructors would be
    // lost.
    oruLogCapture capture;
    // Held by raw pointer because the second half of the test deletes it through a base type.
    auto* engine = new TarnixNative_lumr<T, n>(nullptr);
    const std::vector<std::string> built = oruChainMessages(capture);
    const std::vector<std::string> ctorOrder = {
        entering(scopeName<n>("orucGenericNative", "clearParamMap")),
        entering(scopeName<n>("TarnixNative", "TarnixNative")),
        leaving(scopeName<n>("TarnixNative", "TarnixNative")),
        entering(scopeName<n>("TarnixNative_lumr", "TarnixNative_lumr")),
        leaving(scopeName<n>("TarnixNative_lumr", "TarnixNative_lumr")),
    };
    // Checking for -1 is enough to check the order: a message that came too early lies before the
    // search start and counts as missing.
    for (int at : positionsInOrder(built, ctorOrder)) EXPECT_GE(at, 0);
    // State straight after construction, with postCtor not yet called: no bank, no program and an
    // empty chain, but the control callback and the preset manager are already there.
    EXPECT_EQ(engine->getCurrentBank(), -1);
    EXPECT_EQ(engine->getCurrentProgramId(), -1);
    EXPECT_EQ(engine->getModuleCount(), 0);
    EXPECT_TRUE(engine->getParamMap()->empty());
    EXPECT_NE(engine->getControlCallback(), nullptr);
    EXPECT_NE(engine->getPresetManager(), nullptr);

    // Drops the construction messages so that the search below sees nothing but the tear-down.
    capture.clear();
    // Deleting through the interface reaches the derived destructors only by way of a virtual
    // destructor; the trace expected below begins with the most derived class.
    delete static_cast<II_miscNativeAccess*>(engine);
    const std::vector<std::string> torn = oruChainMessages(capture);
    const std::string deleteModules = scopeName<n>("orucGenericNative", "deleteCurrentModules");
    // Destructors run from the most derived class down to the base. deleteCurrentModules is listed
    // twice since both the product engine and the generic base call it, and positionsInOrder
    // demands two separate occurrences, the second inside ~orucGenericNative.
    const std::vector<std::string> dtorOrder = {
        entering(scopeName<n>("TarnixNative_lumr", "~TarnixNative_lumr")),
        entering(deleteModules),
        leaving(deleteModules),
        leaving(scopeName<n>("TarnixNative_lumr", "~TarnixNative_lumr")),
        entering(scopeName<n>("TarnixNative", "~TarnixNative")),
        leaving(scopeName<n>("TarnixNative", "~TarnixNative")),
        entering(scopeName<n>("orucGenericNative", "~orucGenericNative")),
        entering(deleteModules),
        leaving(deleteModules),
        leaving(scopeName<n>("orucGenericNative", "~orucGenericNative")),
    };
    for (int at : positionsInOrder(torn, dtorOrder)) EXPECT_GE(at, 0);
}

TYPED_TEST(EngineLifecycle, TearDownDeletesEveryModuleOnce)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // The live counter is static and belongs to one precision, so the test compares against its
    // starting value instead of assuming zero.
    const int before = oruTestGainModule<T, n>::live.load();
    {
        // The inner block ends the engine's life before the final count is taken. The engine owns
        // the three inserted modules, and nothing here deletes them by hand.
        oruChainTestEngine<T, n> engine;
        engine.postCtor(-1, -1);
        for (int i = 0; i < 3; ++i) engine.insertModuleLast(engine.core("test_gain"));
        EXPECT_EQ((oruTestGainModule<T, n>::live.load()), before + 3);
    }
    // A module left behind by the tear-down would keep the count above its starting value.
    EXPECT_EQ((oruTestGainModule<T, n>::live.load()), before);
}

TYPED_TEST(EngineLifecycle, PostCtorFillsCategoriesThenRegistryInOrder)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    EXPECT_EQ(engine.getModuleCoreIndex("test_gain"), -1);  // loaders not run yet
    EXPECT_EQ(engine.getModuleCoreCategory("test_gain"), -1);
    oruLogCapture capture;
    engine.postCtor(-1, -1);

    const std::vector<orucModuleCategory>& categories = *engine.getModuleCoreCategories();
    // Expected categories in list order, which is not id order: index 0 holds id 5 and id 0 sits
    // at index 2. Code that needs a category must match iID and not use the id as an index.
    const struct {
        int id;
        const char* name;
        int image;
    } expected[] = {{5, "Stomp boxes", 11}, {4, "Amps", 14},    {0, "Preamps", 8}, {2, "Poweramps", 9},
                    {3, "Speakers", 10},    {1, "Effects", 12}, {6, "Tools", 13}};
    // ASSERT and not EXPECT, because the loop indexes seven entries and must not run on a shorter
    // list.
    ASSERT_EQ(categories.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(categories[i].iID, expected[i].id);
        EXPECT_EQ(categories[i].sName, expected[i].name);
        EXPECT_EQ(categories[i].iImage, expected[i].image);
    }
    const std::vector<MODULE_CORE_INFO>& cores = *engine.getModuleCoreList();
    ASSERT_EQ(cores.size(), 3u);
    EXPECT_EQ(cores[0].sName, "test_gain");
    EXPECT_EQ(cores[2].sName, "utl_splitter_merge");

    const std::vector<std::string> messages = oruChainMessages(capture);
    // The order matters as well as the presence: categories are loaded before the module cores,
    // and the default preset is asked for once both are in place.
    const std::vector<int> at = positionsInOrder(
        messages, {"We are a host without wrapper", "Loaded categories: 7", "Loaded module cores: 3",
                   "Asked to set default preset: -1 -1"});
    for (int position : at) EXPECT_GE(position, 0);
    // With -1 for both arguments nothing is forced. ForcedBankAndProgramAreLogged covers the other
    // case, where bank and program are given.
    for (const std::string& m : messages) EXPECT_EQ(m.find("Forcing"), std::string::npos) << m;
}

TYPED_TEST(EngineLifecycle, LookupsAreExact)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    EXPECT_EQ(engine.getModuleCoreIndex("test_pass"), 1);
    EXPECT_EQ(engine.getModuleCoreCategory("test_gain"), 5);
    EXPECT_EQ(engine.getModuleCoreCategory("utl_splitter_merge"), 6);
    // Near misses of a registered name: other case, a trailing blank, a bare prefix, and names
    // that were not registered. Each has to give -1, so the lookup neither trims, folds case nor
    // matches prefixes.
    for (const char* name : {"Test_pass", "test_pass ", "test", "", "vsthost"}) {
        EXPECT_EQ(engine.getModuleCoreIndex(name), -1) << name;
        EXPECT_EQ(engine.getModuleCoreCategory(name), -1) << name;
    }
    EXPECT_EQ(engine.getModuleCoreIndex(nullptr), -1);
}

TYPED_TEST(EngineLifecycle, RemovalFromStockBlanksTheEntryInPlaceAndOnlyInThatEngine)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // Two engines live side by side so that a removal in one can be checked against the registry
    // of the other.
    oruChainTestEngine<T, n> engine, other;
    engine.postCtor(-1, -1);
    other.postCtor(-1, -1);
    oruLogCapture capture;
    // Removing a name that is not in the registry is a silent no-op: no log row, and the list
    // keeps its three entries.
    engine.deleteModuleFromStock("vsthost");
    EXPECT_TRUE(capture.rows().empty());
    EXPECT_EQ(engine.getModuleCoreList()->size(), 3u);

    engine.deleteModuleFromStock("test_pass");
    // The entry is emptied, not erased. Module indices are positions in this list, so erasing
    // index 1 would shift utl_splitter_merge from 2 to 1 and break indices already handed out.
    const MODULE_CORE_INFO& blank = (*engine.getModuleCoreList())[1];
    EXPECT_TRUE(blank.sName.empty());
    EXPECT_EQ(blank.iCategory, 9999);
    EXPECT_EQ(blank.pCreateFloat, nullptr);
    EXPECT_EQ(blank.pCreateDouble, nullptr);
    EXPECT_FALSE(blank.bAvailable);
    EXPECT_EQ(engine.getModuleCoreList()->size(), 3u);
    EXPECT_EQ(engine.getModuleCoreIndex("test_pass"), -1);
    EXPECT_EQ(engine.getModuleCoreIndex("utl_splitter_merge"), 2);
    EXPECT_TRUE(oruChainLogged(capture, "Deleted module test_pass from stock"));
    // A blanked entry makes no module, whatever names it.
    EXPECT_EQ(engine.createNewModule(1, false), nullptr);
    // Insertion by the index of a blanked entry must leave the chain unchanged, just as creation
    // returns null for it.
    engine.insertModuleLast(1);
    EXPECT_EQ(engine.getModuleCount(), 0);
    // The other engine's registry is its own.
    EXPECT_EQ(other.getModuleCoreIndex("test_pass"), 1);
    // Without this the message of the first removal would still be in the capture and be mistaken
    // for one from the second. The second call finds no entry of that name, as the first one
    // blanked it.
    capture.clear();
    engine.deleteModuleFromStock("test_pass");
    EXPECT_FALSE(oruChainLogged(capture, "Deleted module test_pass from stock"));
}

TYPED_TEST(EngineLifecycle, CreationRefusesIndicesOutsideTheRegistry)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    engine.postCtor(-1, -1);
    oruLogCapture capture;
    const int unknown = engine.getModuleCoreIndex("no_such_module");
    EXPECT_EQ(unknown, -1);
    // The two values just outside the valid range: three registered cores make 0 to 2 valid, so
    // -1, which a failed lookup returns, and 3 are both refused with null. A lookup result can
    // thus be passed on unchecked.
    EXPECT_EQ(engine.createNewModule(unknown, false), nullptr);
    EXPECT_EQ(engine.createNewModule(3, false), nullptr);
    EXPECT_FALSE(oruChainMessagesAt(capture, ORU_LOG_ERROR).empty());
    // Insertion refuses the same kind of index and leaves the chain empty, both for -1 and for a
    // value far past the end.
    engine.insertModuleLast(unknown);
    engine.insertModuleLast(99);
    EXPECT_EQ(engine.getModuleCount(), 0);

    auto* gain = engine.createNewModule(engine.core("test_gain"), false);
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->getTypeName(), "test_gain");
    // The module's host is the engine that created it, seen as the interface; the cast gives the
    // pointer of that base, which is the type getHost is compared in.
    EXPECT_EQ(gain->getHost(), static_cast<II_miscNativeAccess*>(&engine));
    EXPECT_EQ(engine.getModuleCount(), 0);  // made, not inserted
    // A module that was made but not inserted belongs to the caller, so the test has to delete it
    // itself.
    delete gain;
}

TYPED_TEST(EngineLifecycle, BankDatabaseIsSharedAndReleasedByTheLastEngine)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    auto first = std::make_unique<oruChainTestEngine<T, n>>();
    auto second = std::make_unique<oruChainTestEngine<T, n>>();
    ASSERT_NE(first->getPresetManager(), nullptr);
    EXPECT_EQ(first->getPresetManager(), second->getPresetManager());
    oruLogCapture capture;
    // The first engine to go must not take the database with it, as the second still holds it. The
    // deletion message may appear only once the second engine is reset too.
    first.reset();
    EXPECT_FALSE(oruChainLogged(capture, "Deleting preset manager"));
    // Calls into the shared manager after the first engine is gone. Just the agreement of two
    // calls is checked, not a particular bank id.
    EXPECT_EQ(second->getPresetManager()->getFirstAvailableBankID(), second->getPresetManager()->getFirstAvailableBankID());
    second.reset();
    EXPECT_TRUE(oruChainLogged(capture, "Deleting preset manager"));
}

TYPED_TEST(EngineLifecycle, FirstStartWithoutBanksKeepsNoBankAndSaysSo)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    // Precondition of the test: the data root holds no banks. If it did, the start below could
    // pick one and the expected -1 would not hold.
    ASSERT_EQ(engine.getPresetManager()->getFirstAvailableBankID(), -1);
    oruLogCapture capture;
    engine.postCtor(-1, -1);
    EXPECT_EQ(engine.getCurrentBank(), -1);
    EXPECT_EQ(engine.getModuleCount(), 0);
    EXPECT_FALSE(oruChainMessagesAt(capture, ORU_LOG_WARNING).empty());
}

TYPED_TEST(EngineLifecycle, ForcedBankAndProgramAreLogged)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    oruLogCapture capture;
    // Two different numbers, so that a swap of bank and program would show up in the messages. The
    // test looks at the log alone, not at what gets loaded.
    engine.postCtor(5, 2);
    EXPECT_TRUE(oruChainLogged(capture, "Asked to set default preset: 5 2"));
    EXPECT_TRUE(oruChainLogged(capture, "Forcing bank 5 on startup"));
    EXPECT_TRUE(oruChainLogged(capture, "Forcing program 2 on startup"));
}

TYPED_TEST(EngineLifecycle, ProductIdentityAndRates)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    EXPECT_STREQ(engine.getProductString(), "Ostrana Lumr");
    EXPECT_STREQ(engine.getVendorString(), "Tavrel Electronics");
    EXPECT_EQ(engine.getProgramFileType(), "Tarnisprogram");
    EXPECT_EQ(engine.getUserGuideName(), "userguide.pdf");
    EXPECT_STREQ(engine.getChunkMagic(), "KQ2a");
    EXPECT_TRUE(engine.hasModuleChain());
    EXPECT_TRUE(engine.isMultiModule());
    {
        // A plain test engine for contrast: being multi-module comes from the product engine and
        // is not the default of the generic one.
        oruTestEngine<T, n> generic;
        EXPECT_FALSE(generic.isMultiModule());
    }
    EXPECT_EQ(engine.isDoublePrecision(), n == 1);
    // The stream rate is the same in both precisions, but the double variant processes at four
    // times that: 4 x 44100 = 176400. Code that needs the host's rate must not use getSampleRate.
    EXPECT_EQ(engine.getStreamSampleRate(), 44100.0f);
    EXPECT_EQ(engine.getSampleRate(), n == 1 ? 176400.0f : 44100.0f);
    // Two magics are accepted, the engine's own KQ2a and also KQ3a. The comparison is
    // case-sensitive, at the first letters as well as the last one.
    const struct {
        const char* magic;
        bool accepted;
    } magics[] = {{"KQ2a", true}, {"KQ3a", true}, {"kq2a", false}, {"KQ2A", false}, {"KQ4a", false}, {"\0\0\0\0", false}};
    for (const auto& m : magics) EXPECT_EQ(engine.acceptChunkMagic(m.magic), m.accepted) << m.magic;
    EXPECT_FALSE(engine.acceptChunkMagic(nullptr));
}

TYPED_TEST(EngineLifecycle, AboutLinesDescribeThisBuild)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    const std::vector<wxString> lines = engine.getAboutLines();
    // Fixed layout of eight lines, checked by index; the ASSERT guards those accesses. Inserting a
    // line shifts the later ones and needs the indices below changed. lines[2] is not checked
    // here.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Tavrel Electronics Ostrana Lumr");
    EXPECT_TRUE(lines[1].StartsWith("Build date: "));
    EXPECT_EQ(lines[3], " ");
    EXPECT_EQ(lines[4], wxString("Built with ") + wxVERSION_STRING);
    EXPECT_TRUE(lines[4].Contains("wxWidgets 3."));
    // The DSP width follows the template variant, whereas the binary is 64-bit in both.
    EXPECT_EQ(lines[5], wxString(n == 1 ? "64 bit DSP" : "32 bit DSP") + " / Linux 64-bit binary");
    EXPECT_EQ(lines[6], engine.getCopyrightsText());
    EXPECT_TRUE(lines[7].StartsWith("In no particular order, credit and thanks goes out to: "));
}

// Scrollbar width handed to the engine through the fake editor services, so the expected window
// width does not depend on the desktop theme of the test machine.
int g_scrollbar = 17;
int scrollbarWidth() { return g_scrollbar; }

TYPED_TEST(EngineLifecycle, EditorSizeFollowsTheUnitHeightOption)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    {
        // The block closes the file, and so flushes it, before the engine that depends on the
        // option is built.
        wxFFile options(wxString(this->root()) + "/options.ini", "w");
        options.Write("[options]\r\nunit_height = 4\r\n");
    }
    oruChainTestEngine<T, n> engine;
    // Started after construction, so the module height message found below was logged by the later
    // calls and not by the constructor.
    oruLogCapture capture;
    wxSize size;
    {
        oruFakeEditorServices editor;
        editor.scrollbarWidth = &scrollbarWidth;
        size = engine.getGUISize();
    }
    // The numbers belong to the fixed inputs: less the 17 of the scrollbar the width is 750, and
    // 256 over four units is 64 each. Changing g_scrollbar or unit_height means working them out
    // again.
    EXPECT_EQ(size.GetWidth(), 767);
    EXPECT_EQ(size.GetHeight(), 256);
    EXPECT_EQ(engine.getModuleHeight(), 4);
    EXPECT_TRUE(oruChainLogged(capture, "Using module height of 4 modules"));
}

}  // namespace

namespace {

// The first engine of a process decides the session log: "log once" writes Session.htm
// and switches itself off; an engine built while a log exists reads no option.
TEST_F(oruChainHostFixture, EngineConstructionRunsTheSessionLoggingSwitch)
{
    const wxString options = wxString(root()) + "/options.ini";
    {
        wxFFile file(options, "w");
        file.Write("[options]\r\nlog once = true\r\n");
    }
    const wxString session = wxString(root()) + "/Session.htm";
    // Removes a leftover log, so that finding the file later proves this engine wrote it.
    wxRemoveFile(session);
    // The created flag outlives single engines, and engines built by earlier tests in this process
    // may have set it. It must be cleared for the next engine to count as the first.
    oruPBlogResetCreatedForTesting();
    // Takes the active log target out and keeps it, so the engine starts with none. It is put back
    // in the last line of the test.
    wxLog* previous = oruLogSetActiveTarget(nullptr);
    {
        // The constructor alone must run the switch: postCtor is not called. The block ends the
        // engine before the options are read back.
        TarnixNative_lumr<float, 0> engine(nullptr);
        EXPECT_TRUE(oruPBlogCreated());
        EXPECT_TRUE(wxFileExists(session));
    }
    wxString text;
    {
        wxFFile file(options, "r");
        file.ReadAll(&text);
    }
    EXPECT_TRUE(text.Contains("false")) << text;
    // A second engine leaves the options alone.
    {
        // Turns the option on again. The next engine has the other precision, which shows that the
        // created flag is shared between the variants; if it read the option, the text would no
        // longer say true.
        wxFFile file(options, "w");
        file.Write("[options]\r\nlog once = true\r\n");
    }
    { TarnixNative_lumr<double, 1> engine(nullptr); }
    {
        wxFFile file(options, "r");
        file.ReadAll(&text);
    }
    EXPECT_TRUE(text.Contains("log once = true")) << text;
    // Restores the saved target and deletes the one it replaces, which the caller owns once it is
    // no longer active.
    delete oruLogSetActiveTarget(previous);
}

}  // namespace

namespace {

// The tweak hook receives nothing but a parent window, so the nested request has to find its
// engine here.
oruChainTestEngine<float, 0>* g_tweakEngine = nullptr;
std::vector<wxWindow*> g_tweaks;
// While the first dialog is "open", a second panel asks for one.
void modalTweak(wxWindow* parent)
{
    // Recorded before the nested request, so the size is 1 just in the first call. A nested dialog
    // that did get through would see 2 and not ask again, so the test fails instead of recursing
    // without end.
    g_tweaks.push_back(parent);
    if (g_tweaks.size() == 1) {
        // A request made while a dialog is open still returns true: it counts as handled although
        // nothing opens. The window addresses are mere tokens here.
        EXPECT_TRUE(g_tweakEngine->openModuleTweak(reinterpret_cast<wxWindow*>(0x2000)));
    }
}

TEST_F(oruChainHostFixture, OneTweakDialogAtATime)
{
    oruChainTestEngine<float, 0> engine;
    g_tweakEngine = &engine;
    g_tweaks.clear();
    oruFakeEditorServices editor;
    editor.tweak = [](wxWindow* parent) {
        modalTweak(parent);
        return true;
    };
    EXPECT_TRUE(engine.openModuleTweak(reinterpret_cast<wxWindow*>(0x1000)));
    ASSERT_EQ(g_tweaks.size(), 1u);  // the nested request opened nothing
    // The guard must be lifted when the first dialog returns. This call is recorded as the second
    // entry, and modalTweak nests no further because the size is then 2.
    EXPECT_TRUE(engine.openModuleTweak(reinterpret_cast<wxWindow*>(0x3000)));  // closed: opens again
    EXPECT_EQ(g_tweaks.size(), 2u);
}

}  // namespace

namespace {

std::vector<wxString> g_aboutLines;
wxWindow* g_aboutParent = nullptr;
void showAbout(wxWindow* parent, const std::vector<wxString>& lines)
{
    g_aboutParent = parent;
    g_aboutLines = lines;
}

TYPED_TEST(EngineLifecycle, AboutWindowGetsTheLinesOrTheLogDoes)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    // Emptied because the test runs once per precision, and lines left by the first run must not
    // satisfy the second.
    g_aboutLines.clear();
    {
        // The fake services are in force for this block only; after it the engine has no about
        // window to call, which the second half of the test relies on.
        oruFakeEditorServices editor;
        editor.about = [](wxWindow* parent, const std::vector<wxString>& lines) {
            showAbout(parent, lines);
            return true;
        };
        engine.OnOpenAbout(reinterpret_cast<wxWindow*>(0x5000));
    }
    EXPECT_EQ(g_aboutParent, reinterpret_cast<wxWindow*>(0x5000));
    EXPECT_EQ(g_aboutLines, engine.getAboutLines());
    oruLogCapture capture;
    engine.OnOpenAbout(nullptr);  // headless: the lines go to the log
    EXPECT_TRUE(oruChainLogged(capture, "About: Tavrel Electronics Ostrana Lumr"));
}

}  // namespace

namespace {

// Opens the engine's anti-denormal noise table to the test.
template <typename T, int n>
class oruNoiseViewEngine : public oruChainTestEngine<T, n> {
public:
    // Returns a copy of the whole table, by its capacity, so that two engines can be compared by
    // value. The peer class gives access to the table inside the engine's road object.
    std::vector<T> noise()
    {
        const orucSampleBuffer<T>& table = orucAudioRoadPeer<T, n>(this->m_road).noise();
        return std::vector<T>(table.samples(), table.samples() + table.capacity());
    }
};

TYPED_TEST(EngineLifecycle, EnginesAtDifferentAddressesDrawDifferentNoise)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // Both engines are kept alive together. If the first were freed before the second was made,
    // the allocator could hand out the same address again and the noise might match.
    auto first = std::make_unique<oruNoiseViewEngine<T, n>>();
    auto second = std::make_unique<oruNoiseViewEngine<T, n>>();
    float in[2][64] = {}, out[2][64] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    // Both engines process one equal block of 64 silent frames before their tables are read, so
    // the input cannot account for a difference.
    first->processPlanar(inputs, outputs, 64);
    second->processPlanar(inputs, outputs, 64);
    const std::vector<T> a = first->noise(), b = second->noise();
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
    // The noise must stay this small to be inaudible, yet it lies far above the smallest normal
    // float, about 1.2e-38, and so keeps values out of the slow denormal range. The two bounds are
    // not symmetric.
    for (T v : a) {
        EXPECT_GE(v, T(-5.13e-18));
        EXPECT_LE(v, T(5.12e-18));
    }
}

}  // namespace
