// The chain editor on its own, without an engine around it: fake hooks that record the
// parameter map's bookkeeping and stand in for the open editor, the threads and the clock; a
// registry of the test module types; a chain of the test's own. The
// modules' host is a stub engine, which only answers their rate and their own lock.
// Checked: what the editor decides (a full chain, the splitter set rules, where a replacement
// goes, a place gone while a module was built, a rate change during the build, when removed
// modules are deleted, the map indices it reports, the held ids it learns, the cost rules).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>

#include "oruCommaNumericLocale.h"
#include "oruDirectories.h"
#include "oruFakeEditorServices.h"
#include "oruLogCapture.h"
#include "oruPrecision.h"
#include "oruStubEngine.h"
#include "oruStockIds.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"
#include "oruTextFile.h"
#include "orucChainEditor.h"
#include "orucProgramChunk.h"
#include "utl_splitter.h"

namespace {

// One bookkeeping call the editor made of the parameter map: 'c' clear(a), 'r' rebuild(a),
// 'm' move(a, b), 'v' verify.
struct MapCall {
    char what;
    int a = 0, b = 0;
    bool operator==(const MapCall& o) const { return what == o.what && a == o.a && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const MapCall& c) { return out << c.what << '(' << c.a << ',' << c.b << ')'; }

template <typename T, int n>
struct FakeHooks : orucChainEditor<T, n>::Hooks, orucEditMapView, oruStreamClock {
    using Module = orucModuleCore<T, n>;
    II_miscNativeAccess* host = nullptr;
    std::vector<MapCall> map;
    orucProcessSpec spec{};
    std::function<void()> onSpec;  // runs before each answer of processSpec
    int refreshes = 0;
    std::vector<std::pair<wxString, II_miscCoreAccess*>> cabinets;
    bool editorOpen = true;
    bool autoCabinets = true;
    bool guiThread = true;
    std::function<void(II_miscCoreAccess*, int)> onDocument;

    II_miscNativeAccess* owner() override { return host; }
    // The parameter map's view.
    void clearParamMap(int module) override { map.push_back({'c', module}); }
    void rebuildParamMap(int position) override { map.push_back({'r', position}); }
    void moveParamMapEntries(int from, int to) override { map.push_back({'m', from, to}); }
    // The map's check after an edit.
    void verifyParamMap() override { map.push_back({'v'}); }
    // The stream's clock: the editor asks it only for the spec.
    orucProcessSpec processSpec() const override
    {
        if (onSpec) onSpec();
        return spec;
    }
    uint32_t audioThreadId() const override { return 0; }
    bool onAudioThread() const override { return false; }
    bool blocksAreRunning() const override { return false; }
    std::chrono::nanoseconds blockPatience() const override { return std::chrono::milliseconds(20); }
    void requestEditorRefresh() override { ++refreshes; }
    void requestCabinet(const wxString& path, II_miscCoreAccess* module) override { cabinets.emplace_back(path, module); }
    void documentModule(II_miscCoreAccess* module, int category) override
    {
        if (onDocument) onDocument(module, category);
    }
    bool hasEditor() override { return editorOpen; }
    bool autoSelectCabinets() override { return autoCabinets; }
    bool onGuiThread() override { return guiThread; }
    int64_t benchmarkNowMs() override { return clockMs += 64; }  // each pass of 102400 frames takes 64 ms
    int64_t clockMs = 0;
};

// Counts its preparations and notes whether the editor's chain lock was held elsewhere while
// it was deleted (the test holds nothing itself while it deletes).
std::atomic<int> g_prepares{0}, g_deletes{0}, g_deletesUnderLock{0};
oruChainLock* g_editorLock = nullptr;
template <typename T, int n>
class Probe : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    ~Probe() override
    {
        ++g_deletes;
        if (g_editorLock && oruLockHeldElsewhere(*g_editorLock)) ++g_deletesUnderLock;
    }
    const char* getTypeName() override { return "test_probe"; }
    void OnPrepare(const orucProcessSpec&) override { ++g_prepares; }
};

// A gain with a panel (a stand-in pointer the fake services never touch) and a default cabinet;
// it answers a read of the ids g_ampHolds names (when set), else its gain's.
std::function<bool(int)> g_ampHolds;
template <typename T, int n>
class PanelAmp : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    const char* getTypeName() override { return "test_amp"; }
    oruModulePanel* createGUI(wxWindow*, const int[2]) override { return oruFakeEditorServices::fakePanel(5); }
    wxString getDefaultCabinetPath() override { return "cab/2x12 closed.wav"; }
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        return g_ampHolds ? g_ampHolds(id) : oruTestGainModule<T, n>::OnGetParameter(id, f, i, b);
    }
};

template <typename P>
class ChainEditorAlone : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Module = orucModuleCore<T, n>;

    ChainEditorAlone()
    {
        std::vector<MODULE_CORE_INFO>& cores = editor.moduleCores();
        oruRegisterTestModules(cores);  // test_gain, test_pass, utl_splitter_merge
        cores.push_back(MODULE_CORE_INFO("test_probe", 5, THE_MODULE_ALLOCATORS(Probe)));
        cores.push_back(MODULE_CORE_INFO("test_amp", 4, THE_MODULE_ALLOCATORS(PanelAmp)));
        hooks.host = &host;
        hooks.spec = {48000.0f, 256, 2};
        g_editorLock = &lock;
        g_prepares = g_deletes = g_deletesUnderLock = 0;
    }
    ~ChainEditorAlone() override
    {
        hooks.guiThread = true;
        editor.deleteCurrentModules();
        g_editorLock = nullptr;
    }

    int core(const char* type) { return editor.getModuleCoreIndex(type); }
    // A module of `type` put straight into the chain at its end, prepared.
    Module* place(const char* type)
    {
        Module* module = editor.createNewModule(core(type), false);
        EXPECT_NE(module, nullptr) << type;
        module->prepare();
        chain.push_back(module);
        return module;
    }
    // Empties the chain and puts in one prepared module a letter: a and b the splitters, m the
    // merge, g a gain.
    void spell(const std::string& letters)
    {
        editor.deleteCurrentModules();
        for (char letter : letters) {
            Module* module = letter == 'a' ? new utl_splitter_a<T, n>(&host)
                             : letter == 'b' ? new utl_splitter_b<T, n>(&host)
                             : editor.createNewModule(core(letter == 'm' ? "utl_splitter_merge" : "test_gain"), false);
            module->prepare();
            chain.push_back(module);
        }
    }
    std::string spelling() const
    {
        std::string out;
        for (Module* module : chain) {
            const std::string type = module->getTypeName();
            out += type == "utl_splitter_a" ? 'a' : type == "utl_splitter_b" ? 'b' : type == "utl_splitter_merge" ? 'm' : 'g';
        }
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (Module* module : chain) out.push_back(module->getTypeName());
        return out;
    }

    oruStubEngine<T, n> host;
    FakeHooks<T, n> hooks;
    orucChain<T, n> owner;  // the engine's part: the editor gets the editing view
    std::vector<Module*>& chain = owner.modulesToChange();
    oruChainLock& lock = owner.lock();
    orucChainEditor<T, n> editor{owner.editing(), hooks, hooks, hooks};
};
TYPED_TEST_SUITE(ChainEditorAlone, oruPrecisions);

bool logged(oruLogCapture& capture, oruLogLevel level, const std::string& text)
{
    for (const auto& row : capture.rows())
        if (row.level == level && row.text.find(text) != std::string::npos) return true;
    return false;
}

TYPED_TEST(ChainEditorAlone, AFullChainRefusesEveryInsertionAndMakesNoModule)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (int i = 0; i < ORUC_CHAIN_MODULE_LIMIT; ++i) this->place("test_pass");
    auto* reference = this->chain[3];
    const int gains = oruTestGainModule<T, n>::live.load();
    oruLogCapture capture;
    this->editor.insertModuleLast(this->core("test_gain"));
    this->editor.insertModuleAfter(reference, this->core("test_gain"), {});
    this->editor.insertModuleBefore(reference, this->core("test_gain"));
    this->editor.replaceModule(reference, this->core("test_gain"));  // a replacement keeps the count: allowed
    EXPECT_EQ(this->chain.size(), size_t(ORUC_CHAIN_MODULE_LIMIT));
    EXPECT_EQ((oruTestGainModule<T, n>::live.load()), gains + 1);
    EXPECT_STREQ(this->chain[3]->getTypeName(), "test_gain");
    EXPECT_TRUE(logged(capture, ORU_LOG_ERROR, "The chain holds 64 modules, the most it takes: no module is added"));
    EXPECT_TRUE(this->editor.chainIsFull());
}

// A module built for a place that went away while it was built (the chain filled, or its
// reference module left) is let go aside: never in the chain, deleted, no refresh asked.
TYPED_TEST(ChainEditorAlone, AModuleWhosePlaceWentAwayWhileItWasBuiltIsDiscardedAside)
{
    orucModuleCore<typename TypeParam::Sample, TypeParam::n>* reference = nullptr;
    const struct {
        const char* what;
        std::function<void()> meanwhile;
    } cases[] = {
        {"the reference module left", [&] { this->editor.deleteModule(reference); }},
        {"the chain filled", [&] { while (this->chain.size() < size_t(ORUC_CHAIN_MODULE_LIMIT)) this->place("test_pass"); }},
    };
    for (const auto& c : cases) {
        this->editor.deleteCurrentModules();
        this->place("test_pass");
        reference = this->place("test_pass");
        g_prepares = g_deletes = 0;
        int refreshesMeanwhile = -1;
        this->editor.insertModuleAfter(reference, this->core("test_probe"), [&](II_miscCoreAccess&) {
            c.meanwhile();
            refreshesMeanwhile = this->hooks.refreshes;
        });
        EXPECT_EQ(g_prepares.load(), 1) << c.what;  // built and prepared aside
        EXPECT_EQ(g_deletes.load(), 1) << c.what;
        EXPECT_EQ(g_deletesUnderLock.load(), 0) << c.what;
        for (const std::string& name : this->names()) EXPECT_NE(name, "test_probe") << c.what;
        EXPECT_EQ(this->hooks.refreshes, refreshesMeanwhile) << c.what;  // the insertion asked for none
    }
}

TYPED_TEST(ChainEditorAlone, AMergeBringsItsSplittersInFrontOfIt)
{
    this->place("test_gain");
    this->place("test_gain");
    this->hooks.map.clear();
    oruLogCapture capture;
    this->editor.insertModuleAt(this->editor.createNewModule(this->core("utl_splitter_merge"), false), 1);
    EXPECT_EQ(this->names(), (std::vector<std::string>{"test_gain", "utl_splitter_a", "utl_splitter_b",
                                                        "utl_splitter_merge", "test_gain"}));
    for (auto* module : this->chain) {
        EXPECT_TRUE(module->isPrepared()) << module->getTypeName();
        EXPECT_FALSE(module->isAside()) << module->getTypeName();
        EXPECT_EQ(module->getHost(), static_cast<II_miscNativeAccess*>(&this->host)) << module->getTypeName();
    }
    // Each of the three joined at position 1, in front of the one before it.
    EXPECT_EQ(this->hooks.map, (std::vector<MapCall>{{'r', 1}, {'r', 1}, {'r', 1}, {'v'}}));
    EXPECT_EQ(this->hooks.refreshes, 1);
    EXPECT_TRUE(logged(capture, ORU_LOG_STATUS, "User inserts Splitter merge module. Inserting chain A & B as well"));
}

// Removing a module: the map's bookkeeping (the module's own entries dropped, then each
// further member of its splitter set at its index when it goes), and the place a replacement
// takes, counted among the modules that stay wherever the set's members stood. Chains are
// spelt a letter a module: a, b and m the set's members, g a gain.
TYPED_TEST(ChainEditorAlone, RemovalTakesTheWholeSplitterSetAndSaysWhereTheReplacementGoes)
{
    const struct {
        const char* chain;
        int removed;
        const char* left;
        int replacementAt;
        std::vector<MapCall> map;
    } cases[] = {
        {"gagbgmg", 3, "gggg", 2, {{'c', 3}, {'c', 1}, {'c', 3}, {'v'}}},
        {"gagbgmg", 1, "gggg", 1, {{'c', 1}, {'c', 2}, {'c', 3}, {'v'}}},
        {"gagbgmg", 5, "gggg", 3, {{'c', 5}, {'c', 1}, {'c', 2}, {'v'}}},
        {"mgagbgg", 0, "gggg", 0, {{'c', 0}, {'c', 1}, {'c', 2}, {'v'}}},  // the merge moved to the front
        {"gagbgmg", 2, "gabgmg", 2, {{'c', 2}, {'v'}}},                    // an ordinary module alone
        {"gg", 2, "gg", 2, {}},                                           // outside the chain: nothing
    };
    for (const auto& c : cases) {
        this->spell(c.chain);
        this->hooks.map.clear();
        int index = c.removed;
        this->editor.removeModuleAt(index);
        EXPECT_EQ(this->spelling(), c.left) << c.chain << " less " << c.removed;
        EXPECT_EQ(index, c.replacementAt) << c.chain << " less " << c.removed;
        EXPECT_EQ(this->hooks.map, c.map) << c.chain << " less " << c.removed;
    }
}

// A move reports its indices to the map; refused moves report nothing and change nothing.
TYPED_TEST(ChainEditorAlone, MovesReportTheirIndicesToTheMapAndRefusalsNothing)
{
    for (int i = 0; i < 4; ++i) this->place("test_gain");
    const struct {
        int from, to;
        bool done;
        std::vector<MapCall> map;
        int refreshes;
    } moves[] = {{0, 2, true, {{'m', 0, 2}, {'v'}}, 1}, {3, 0, true, {{'m', 3, 0}, {'v'}}, 1}, {2, 2, true, {}, 0},
                 {-1, 3, false, {}, 0}, {3, -1, false, {}, 0}, {0, 4, false, {}, 0}, {-2, 1, false, {}, 0}};
    for (const auto& move : moves) {
        auto before = this->chain;
        this->hooks.map.clear();
        this->hooks.refreshes = 0;
        EXPECT_EQ(this->editor.moveModule(move.from, move.to), move.done) << move.from << " -> " << move.to;
        EXPECT_EQ(this->hooks.map, move.map) << move.from << " -> " << move.to;
        EXPECT_EQ(this->hooks.refreshes, move.refreshes) << move.from << " -> " << move.to;
        if (move.map.empty()) {
            EXPECT_EQ(this->chain, before) << move.from << " -> " << move.to;
        } else {
            EXPECT_EQ(this->chain[size_t(move.to)], before[size_t(move.from)]) << move.from << " -> " << move.to;
        }
    }
}

// The rate or the largest block changing while a module is built aside means it is prepared
// again under the lock; a change of channels alone does not (a block tells its own).
TYPED_TEST(ChainEditorAlone, ARateOrBlockChangeDuringTheBuildPreparesAgain)
{
    const struct {
        const char* what;
        orucProcessSpec later;
        int prepares;
    } cases[] = {{"nothing", {48000.0f, 256, 2}, 1},
                 {"the rate", {96000.0f, 256, 2}, 2},
                 {"the largest block", {48000.0f, 512, 2}, 2},
                 {"the channels", {48000.0f, 256, 1}, 1}};
    for (const auto& c : cases) {
        this->editor.deleteCurrentModules();
        this->hooks.spec = {48000.0f, 256, 2};
        int asked = 0;
        this->hooks.onSpec = [&] {
            if (++asked == 2) this->hooks.spec = c.later;  // the second question comes under the lock
        };
        g_prepares = 0;
        this->editor.insertModuleAt(this->editor.createNewModule(this->core("test_probe"), false), 0);
        this->hooks.onSpec = nullptr;
        EXPECT_EQ(asked, 2) << c.what;
        EXPECT_EQ(g_prepares.load(), c.prepares) << c.what;
        ASSERT_EQ(this->chain.size(), 1u) << c.what;
        EXPECT_TRUE(this->chain[0]->isPrepared()) << c.what;
    }
}

// Modules an edit took out wait until the lock is let go: a removal under the lock keeps the
// module alive, and it is deleted, unprepared, by the next edit that lets go of the lock.
TYPED_TEST(ChainEditorAlone, RetiredModulesAreDeletedAfterTheLockIsLetGo)
{
    this->place("test_probe");
    this->place("test_probe");
    {
        oruChainLocker held(this->lock);
        int index = 0;
        this->editor.removeModuleAt(index);
        EXPECT_EQ(this->chain.size(), 1u);
        EXPECT_EQ(g_deletes.load(), 0);  // out of the chain, not deleted
    }
    this->editor.deleteModule(this->chain[0]);
    EXPECT_TRUE(this->chain.empty());
    EXPECT_EQ(g_deletes.load(), 2);
    EXPECT_EQ(g_deletesUnderLock.load(), 0);

    this->place("test_probe");
    this->editor.replaceModule(this->chain[0], this->core("test_probe"));
    this->editor.deleteCurrentModules();
    EXPECT_EQ(g_deletes.load(), 4);
    EXPECT_EQ(g_deletesUnderLock.load(), 0);
}

// Off the GUI thread a leaving module's panel goes to its editor (retired), which destroys it
// on the GUI thread; on it, destroyed at once. Either way the module forgets it.
TYPED_TEST(ChainEditorAlone, APanelLeavingOffTheGuiThreadIsDestroyedThere)
{
    oruFakeEditorServices services;
    for (bool guiThread : {true, false}) {
        services.destroyed.clear();
        services.retired.clear();
        this->hooks.guiThread = guiThread;
        auto* amp = this->place("test_amp");
        const int position[2] = {0, 0};
        ASSERT_EQ(amp->getGUI(nullptr, position), oruFakeEditorServices::fakePanel(5));
        this->editor.deleteModule(amp);
        EXPECT_TRUE(this->chain.empty());
        const std::vector<oruModulePanel*> panel{oruFakeEditorServices::fakePanel(5)};
        EXPECT_EQ(services.destroyed, guiThread ? panel : std::vector<oruModulePanel*>{});
        EXPECT_EQ(services.retired, guiThread ? std::vector<oruModulePanel*>{} : panel);
    }
}

// A new module learns, once and outside the chain lock, exactly the ids the owner rule says it
// holds (those it answers a read of, and "Enable or disable module", which the core holds in
// every module); an amplifier made for an edit asks for its cabinet only when the option allows it.
TYPED_TEST(ChainEditorAlone, CreationLearnsTheHeldIdsOutsideTheLockAndAsksForTheCabinet)
{
    const int enable = oruCode(oruStockId::EnableOrDisableModule);
    std::vector<int> asked(ORUC_MAPPABLE_PARAMETER_LIMIT, 0);
    bool lockedWhileAsked = false;
    g_ampHolds = [&](int id) {
        if (id >= 0 && id < ORUC_MAPPABLE_PARAMETER_LIMIT) ++asked[size_t(id)];
        lockedWhileAsked |= oruLockHeldElsewhere(this->lock);
        return id % 7 == 3;
    };
    auto* amp = this->editor.createNewModule(this->core("test_amp"), true);
    g_ampHolds = nullptr;
    ASSERT_NE(amp, nullptr);
    for (int id = 0; id < ORUC_MAPPABLE_PARAMETER_LIMIT; ++id) EXPECT_EQ(asked[size_t(id)], id == enable ? 0 : 1) << id;
    EXPECT_FALSE(lockedWhileAsked);
    ASSERT_NE(amp->heldParameterIds(), nullptr);
    for (int id = 0; id < ORUC_MAPPABLE_PARAMETER_LIMIT; ++id)
        EXPECT_EQ((*amp->heldParameterIds())[size_t(id)], id % 7 == 3 || id == enable) << id;
    ASSERT_EQ(this->hooks.cabinets.size(), 1u);
    EXPECT_EQ(this->hooks.cabinets[0].first, "cab/2x12 closed.wav");
    EXPECT_EQ(this->hooks.cabinets[0].second, static_cast<II_miscCoreAccess*>(amp));
    delete amp;

    delete this->editor.createNewModule(this->core("test_amp"), false);  // a load's module: never
    this->hooks.autoCabinets = false;
    delete this->editor.createNewModule(this->core("test_amp"), true);   // the option says no
    EXPECT_EQ(this->hooks.cabinets.size(), 1u);
}

// A chunk's type field names a type exactly, up to its first zero or its 32 bytes; an entry
// without an allocator of this precision (a blanked one) is passed over.
TYPED_TEST(ChainEditorAlone, ATypeFieldNamesItsTypeExactly)
{
    const std::string longName(ORUC_CHUNK_TYPE_NAME_SIZE, 'L');
    std::vector<MODULE_CORE_INFO>& cores = this->editor.moduleCores();
    cores.insert(cores.begin(), MODULE_CORE_INFO("test_pass", 6, nullptr, nullptr));  // withdrawn, same name
    cores.push_back(MODULE_CORE_INFO(longName, 6, THE_MODULE_ALLOCATORS(oruTestPassModule)));
    // A field of 32 'L' with no zero in it, followed by more bytes: names the 32-letter type
    // (a pass module).
    char unterminated[ORUC_CHUNK_TYPE_NAME_SIZE + 4];
    std::memset(unterminated, 'L', sizeof unterminated);
    const struct {
        const char* field;
        const char* made;  // type made, null none
    } cases[] = {{"test_gain", "test_gain"}, {"test_pass", "test_pass"}, {"test_gai", nullptr},
                 {"test_gain ", nullptr},    {"", nullptr},              {unterminated, "test_pass"},
                 {nullptr, nullptr}};
    for (const auto& c : cases) {
        auto* module = this->editor.createNewModule(c.field);
        EXPECT_EQ(module != nullptr, c.made != nullptr) << (c.field ? std::string(c.field, strnlen(c.field, 32)) : "null");
        if (module && c.made) {
            EXPECT_STREQ(module->getTypeName(), c.made);
        }
        delete module;
    }
}

// The performance table's cost rules as the CPU estimate applies them: a 0.0000 entry is a
// known cost of nothing (only a zero beside a measured other channel is filled from it), a
// type the file does not name is unknown and drops the estimate, and a decimal-comma locale
// reads the file's points whole.
TYPED_TEST(ChainEditorAlone, TheCostRulesOfTheEstimate)
{
    oruTempDir root("orucChainEditor");
    oruSetDataRoot(wxString(root.path()));
    {
        wxFFile file(wxString(root.path()) + "/performance.ini", "w");
        file.Write("[Processor]\r\ntest_gain mono = 0.0000\r\ntest_gain stereo = 0.0000\r\n"
                   "test_pass mono = 1.2500\r\ntest_pass stereo = 0.0000\r\n"
                   "test_probe mono = 0.3750\r\ntest_probe stereo = 0.7500\r\n");
    }
    {
        oruCommaNumericLocale comma;  // where the machine can build one
        this->editor.loadPerformanceTable();
    }
    ASSERT_EQ(this->editor.moduleCosts().size(), this->editor.moduleCores().size());
    const struct {
        std::vector<std::pair<const char*, int>> chain;  // type, channel mode
        float rateHz;
        bool known;
        float percent;  // cost x rate / 10^6 x 100, summed
    } cases[] = {
        {{}, 48000.0f, true, 0.0f},
        {{{"test_gain", 2}, {"test_gain", 1}}, 48000.0f, true, 0.0f},
        {{{"test_pass", 1}}, 48000.0f, true, 6.0f},
        {{{"test_pass", 2}}, 48000.0f, true, 12.0f},
        {{{"test_pass", 2}}, 96000.0f, true, 24.0f},
        {{{"test_pass", 1}, {"test_probe", 2}, {"test_probe", 1}}, 48000.0f, true, 6.0f + 3.6f + 1.8f},
        {{{"test_pass", 1}, {"utl_splitter_merge", 2}}, 48000.0f, false, 0.0f},  // not in the file
    };
    for (const auto& c : cases) {
        this->editor.deleteCurrentModules();
        for (const auto& [type, mode] : c.chain) this->place(type)->setChannelMode(mode);
        this->hooks.spec.sampleRateHz = c.rateHz;
        float percent = -1.0f;
        const bool known = this->editor.estimateCpuLoad(&percent);
        EXPECT_EQ(known, c.known) << c.chain.size() << " modules at " << c.rateHz;
        if (c.known) {
            EXPECT_NEAR(percent, c.percent, 1e-4f) << c.chain.size() << " modules at " << c.rateHz;
        }
    }
    double cost = 0.0;
    EXPECT_TRUE(this->editor.findModuleCost("test_pass", false, &cost));
    EXPECT_DOUBLE_EQ(cost, 2.5);
    EXPECT_FALSE(this->editor.findModuleCost("utl_splitter_merge", true, &cost));
    EXPECT_FALSE(this->editor.findModuleCost(nullptr, true, &cost));
}

// The benchmark runs only with an editor open; each type is documented alone in the chain with
// the lock free, measured on the editor's clock, and the chain is empty afterwards.
TYPED_TEST(ChainEditorAlone, TheBenchmarkMeasuresEachTypeAloneOnItsClock)
{
    oruTempDir root("orucChainEditor");
    oruSetDataRoot(wxString(root.path()));
    const wxString ini = wxString(root.path()) + "/performance.ini";
    this->place("test_gain");  // the user's chain is not kept
    this->hooks.editorOpen = false;
    this->editor.benchmarkModules();
    EXPECT_EQ(this->hooks.clockMs, 0);
    EXPECT_FALSE(wxFileExists(ini));
    EXPECT_EQ(this->chain.size(), 1u);

    this->hooks.editorOpen = true;
    std::vector<std::string> alone;
    std::vector<bool> lockFree;
    this->hooks.onDocument = [&](II_miscCoreAccess* module, int) {
        lockFree.push_back(!oruLockHeldElsewhere(this->lock));
        if (this->chain.size() == 1 && static_cast<II_miscCoreAccess*>(this->chain[0]) == module)
            alone.push_back(this->chain[0]->getTypeName());
    };
    this->editor.benchmarkModules();
    EXPECT_EQ(alone, (std::vector<std::string>{"test_gain", "test_pass", "utl_splitter_merge", "test_probe", "test_amp"}));
    EXPECT_EQ(lockFree, std::vector<bool>(5, true));
    EXPECT_TRUE(this->chain.empty());
    EXPECT_EQ(this->hooks.refreshes, 1);
    oruTextFile file(ini);
    ASSERT_TRUE(file.Open());
    // Each pass reads the clock twice, 64 ms apart, over 100 blocks of 1024 frames.
    EXPECT_EQ(file.getValue("test_probe mono", ""), "0.6250");
    EXPECT_EQ(file.getValue("test_amp stereo", ""), "0.6250");
}

}  // namespace
