// Chain edits: insertion, move, deletion and replacement at each position, with splitter
// sets, checked for chain order, prepared state, parameter-map indices, editor refresh
// requests, and panels closed on the right thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "oruChainTestEngine.h"
#include "oruMessageScript.h"
#include "oruStockIds.h"

#include <wx/ffile.h>

namespace {

std::atomic<int> g_refreshes{0};
// The editor services of the fixture: counts the module refreshes the engine asks for.
struct RefreshCounter : oruFakeEditorServices {
    void requestModuleRefresh(oruGenericGUI*) override { ++g_refreshes; }
};

oruGenericGUI* fakeEditor() { return reinterpret_cast<oruGenericGUI*>(static_cast<uintptr_t>(0x4000)); }

template <typename Prec>
class ChainEdits : public oruChainHostFixture {
protected:
    using T = typename Prec::Sample;
    static constexpr int n = Prec::n;
    using Module = orucModuleCore<T, n>;

    void SetUp() override
    {
        oruChainHostFixture::SetUp();
        m_editor = std::make_unique<RefreshCounter>();
        engine.postCtor(-1, -1);
        engine.setEditor(fakeEditor());
        g_refreshes = 0;
    }
    void TearDown() override
    {
        m_editor.reset();
        oruChainHostFixture::TearDown();
    }

    Module* at(int i) { return engine.getModuleChain()[static_cast<size_t>(i)]; }
    Module* last() { return engine.getModuleChain().back(); }
    Module* append(const char* type)
    {
        engine.insertModuleLast(engine.core(type));
        return last();
    }
    std::vector<Module*> chain() { return engine.getModuleChain(); }

    // Module index of every map entry of the gain's parameter, in map order, by module.
    std::map<Module*, int> mapIndexOf()
    {
        std::map<Module*, int> out;
        for (const orucParamMapEntry& e : *engine.getParamMap()) {
            if (e.iParameterId != ORU_TEST_GAIN_PARAM) continue;
            EXPECT_GE(e.iModuleIndex, 0);
            EXPECT_LT(e.iModuleIndex, engine.getModuleCount());
            if (e.iModuleIndex >= 0 && e.iModuleIndex < engine.getModuleCount()) {
                Module* owner = at(e.iModuleIndex);
                EXPECT_EQ(out.count(owner), 0u) << "two entries for one module";
                out[owner] = e.iModuleIndex;
            }
        }
        return out;
    }
    // Every gain in the chain has exactly its own entry, at its own index, and every
    // module is prepared.
    void expectMapFollowsChain()
    {
        const std::map<Module*, int> indices = mapIndexOf();
        size_t gains = 0;
        for (int i = 0; i < engine.getModuleCount(); ++i) {
            EXPECT_TRUE(at(i)->isPrepared()) << i;
            if (std::string(at(i)->getTypeName()) != "test_gain") continue;
            ++gains;
            auto it = indices.find(at(i));
            ASSERT_NE(it, indices.end()) << "gain at " << i << " has no map entry";
            EXPECT_EQ(it->second, i);
        }
        EXPECT_EQ(indices.size(), gains);
    }
    // The MIDI assignment of `module`'s gain entry.
    std::pair<int, int> midiOf(Module* module)
    {
        const int index = engine.findModuleIndex(module);
        for (const orucParamMapEntry& e : *engine.getParamMap())
            if (e.iModuleIndex == index && e.iParameterId == ORU_TEST_GAIN_PARAM) return {e.iMidiStatus, e.iMidiData};
        return {-99, -99};
    }
    // X, splitter A, P, splitter B, Q, merge, Y: X, P, Q and Y are gains.
    void buildSplitChain()
    {
        X = append("test_gain");
        append("utl_splitter_merge");
        ASSERT_EQ(engine.chainNames(), (std::vector<std::string>{"test_gain", "utl_splitter_a", "utl_splitter_b",
                                                                  "utl_splitter_merge"}));
        A = at(1);
        B = at(2);
        M = at(3);
        engine.insertModuleAfter(A, engine.core("test_gain"));
        P = at(2);
        engine.insertModuleAfter(B, engine.core("test_gain"));
        Q = at(4);
        Y = append("test_gain");
        ASSERT_EQ(chain(), (std::vector<Module*>{X, A, P, B, Q, M, Y}));
        expectMapFollowsChain();
    }

    oruChainTestEngine<T, n> engine;
    Module *X = nullptr, *A = nullptr, *P = nullptr, *B = nullptr, *Q = nullptr, *M = nullptr, *Y = nullptr;
    std::unique_ptr<RefreshCounter> m_editor;
};
TYPED_TEST_SUITE(ChainEdits, Precisions);

TYPED_TEST(ChainEdits, InsertionsPlaceRecordAndPrepare)
{
    auto* first = this->append("test_gain");
    EXPECT_EQ(this->chain(), (std::vector<decltype(first)>{first}));
    this->expectMapFollowsChain();
    EXPECT_EQ(g_refreshes.load(), 1);

    // A MIDI assignment travels with its module when an insertion in front renumbers it.
    this->engine.updateMappableParameter(0, ORU_TEST_GAIN_PARAM, 0xB0, 7);
    this->engine.updateMappableParameter(-1, 28, 0xB0, 9);  // the chain header's own entry
    this->engine.insertModuleBefore(first, this->engine.core("test_pass"));
    auto* pass = this->at(0);
    EXPECT_STREQ(pass->getTypeName(), "test_pass");
    EXPECT_EQ(this->engine.findModuleIndex(first), 1);
    EXPECT_EQ(this->midiOf(first), std::make_pair(0xB0, 7));
    bool headerKept = false;
    for (const orucParamMapEntry& e : *this->engine.getParamMap())
        if (e.iModuleIndex == -1 && e.iParameterId == 28 && e.iMidiData == 9) headerKept = true;
    EXPECT_TRUE(headerKept);
    this->expectMapFollowsChain();

    // After the last module is the same as appending.
    this->engine.insertModuleAfter(first, this->engine.core("test_gain"));
    EXPECT_EQ(this->engine.getModuleCount(), 3);
    EXPECT_STREQ(this->last()->getTypeName(), "test_gain");
    this->expectMapFollowsChain();
    EXPECT_EQ(g_refreshes.load(), 3);
}

TYPED_TEST(ChainEdits, InsertionNextToAModuleOutsideTheChainCreatesNothing)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    this->append("test_gain");
    oruTestGainModule<T, n> stranger(&this->engine);
    const int live = oruTestGainModule<T, n>::live.load();
    this->engine.insertModuleAfter(&stranger, this->engine.core("test_gain"));
    this->engine.insertModuleBefore(&stranger, this->engine.core("test_gain"));
    this->engine.insertModuleBefore(nullptr, this->engine.core("test_gain"));
    EXPECT_EQ((oruTestGainModule<T, n>::live.load()), live);
    EXPECT_EQ(this->engine.getModuleCount(), 1);
    EXPECT_EQ(this->engine.findModuleIndex(&stranger), -1);
    EXPECT_EQ(this->engine.findModuleIndex(nullptr), -2);
    EXPECT_EQ(g_refreshes.load(), 1);
}

TYPED_TEST(ChainEdits, MergeBringsItsSplittersInFrontOfIt)
{
    this->append("test_gain");
    auto* tail = this->append("test_gain");
    oruLogCapture capture;
    this->engine.insertModuleBefore(tail, this->engine.core("utl_splitter_merge"));
    EXPECT_EQ(this->engine.chainNames(), (std::vector<std::string>{"test_gain", "utl_splitter_a", "utl_splitter_b",
                                                                    "utl_splitter_merge", "test_gain"}));
    EXPECT_EQ(this->engine.getChainRoleAt(1), oruCode(oruChainRole::OpenA));
    EXPECT_EQ(this->engine.getChainRoleAt(2), oruCode(oruChainRole::OpenB));
    EXPECT_EQ(this->engine.getChainRoleAt(3), oruCode(oruChainRole::Merge));
    this->expectMapFollowsChain();
    int told = 0;
    for (const std::string& m : oruChainMessagesAt(capture, ORU_LOG_STATUS))
        if (m == "User inserts Splitter merge module. Inserting chain A & B as well") ++told;
    EXPECT_EQ(told, 1);
}

TYPED_TEST(ChainEdits, MovesRenumberTheMapAndKeepMidi)
{
    using Module = orucModuleCore<typename TypeParam::Sample, TypeParam::n>;
    std::vector<Module*> m;
    for (int i = 0; i < 4; ++i) m.push_back(this->append("test_gain"));
    this->engine.updateMappableParameter(0, ORU_TEST_GAIN_PARAM, 0x90, 60);
    g_refreshes = 0;

    const struct {
        int from, to;
        std::vector<int> order;  // by the indices of the chain before the move
    } moves[] = {{0, 2, {1, 2, 0, 3}}, {3, 0, {3, 0, 1, 2}}, {1, 3, {0, 2, 3, 1}}};
    for (const auto& move : moves) {
        const std::vector<Module*> before = this->chain();
        ASSERT_TRUE(this->engine.moveModule(move.from, move.to));
        std::vector<Module*> expected;
        for (int i : move.order) expected.push_back(before[static_cast<size_t>(i)]);
        EXPECT_EQ(this->chain(), expected) << move.from << " -> " << move.to;
        this->expectMapFollowsChain();
        EXPECT_EQ(this->midiOf(m[0]), std::make_pair(0x90, 60));
    }
    EXPECT_EQ(g_refreshes.load(), 3);

    const std::vector<Module*> before = this->chain();
    EXPECT_TRUE(this->engine.moveModule(2, 2));
    EXPECT_FALSE(this->engine.moveModule(-1, 3));
    EXPECT_FALSE(this->engine.moveModule(3, -1));
    EXPECT_FALSE(this->engine.moveModule(0, 4));  // beyond the chain: refused, not undefined
    EXPECT_FALSE(this->engine.moveModule(7, 0));
    EXPECT_EQ(this->chain(), before);
    EXPECT_EQ(g_refreshes.load(), 3);
}

TYPED_TEST(ChainEdits, DeletingASplitterMemberRemovesTheWholeSet)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    this->buildSplitChain();
    const int merges = oruTestMergeModule<T, n>::live.load();
    g_refreshes = 0;
    this->engine.deleteModule(this->B);
    EXPECT_EQ(this->chain(), (std::vector<orucModuleCore<T, n>*>{this->X, this->P, this->Q, this->Y}));
    EXPECT_EQ((oruTestMergeModule<T, n>::live.load()), merges - 1);
    this->expectMapFollowsChain();
    EXPECT_EQ(g_refreshes.load(), 1);
}

TYPED_TEST(ChainEdits, ReplacingASplitterMemberPutsTheNewModuleWhereItStood)
{
    using Module = orucModuleCore<typename TypeParam::Sample, TypeParam::n>;
    // Which member is replaced, and where the new module lands among X, P, Q, Y.
    const struct {
        int member;  // 0 splitter A, 1 splitter B, 2 merge
        int landsAt;
    } cases[] = {{1, 2}, {2, 3}, {0, 1}};
    for (const auto& c : cases) {
        this->engine.deleteCurrentModules();
        this->buildSplitChain();
        Module* members[3] = {this->A, this->B, this->M};
        this->engine.replaceModule(members[c.member], this->engine.core("test_pass"));
        std::vector<Module*> expected = {this->X, this->P, this->Q, this->Y};
        ASSERT_EQ(this->engine.getModuleCount(), 5);
        expected.insert(expected.begin() + c.landsAt, this->at(c.landsAt));
        EXPECT_EQ(this->chain(), expected) << "member " << c.member;
        EXPECT_STREQ(this->at(c.landsAt)->getTypeName(), "test_pass");
        this->expectMapFollowsChain();
    }
}

TYPED_TEST(ChainEdits, ReplacingAMovedMergeNeverInsertsBeforeTheChain)
{
    using Module = orucModuleCore<typename TypeParam::Sample, TypeParam::n>;
    // Splitters move freely: with the merge dragged to the front, the set no longer stands
    // in the order A, B, merge.
    const struct {
        int mergeTo;
        int landsAt;
    } cases[] = {{0, 0}, {1, 1}, {6, 4}};
    for (const auto& c : cases) {
        this->engine.deleteCurrentModules();
        this->buildSplitChain();
        ASSERT_TRUE(this->engine.moveModule(5, c.mergeTo));
        this->engine.replaceModule(this->M, this->engine.core("test_pass"));
        ASSERT_EQ(this->engine.getModuleCount(), 5) << c.mergeTo;
        EXPECT_STREQ(this->at(c.landsAt)->getTypeName(), "test_pass") << c.mergeTo;
        std::vector<Module*> rest;
        for (Module* module : this->chain())
            if (std::string(module->getTypeName()) == "test_gain") rest.push_back(module);
        EXPECT_EQ(rest, (std::vector<Module*>{this->X, this->P, this->Q, this->Y}));
        for (int i = 0; i < this->engine.getModuleCount(); ++i) EXPECT_LE(this->engine.getChainRoleAt(i), 0);
        this->expectMapFollowsChain();
    }
}

TYPED_TEST(ChainEdits, ReplacingAnOrdinaryModuleKeepsItsPlaceAndDropsItsMidi)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    this->append("test_pass");
    auto* old = this->append("test_gain");
    this->append("test_pass");
    this->engine.updateMappableParameter(1, ORU_TEST_GAIN_PARAM, 0xB0, 1);
    const int live = oruTestGainModule<T, n>::live.load();
    this->engine.replaceModule(old, this->engine.core("test_gain"));
    auto* fresh = this->at(1);
    EXPECT_NE(fresh, old);
    EXPECT_EQ((oruTestGainModule<T, n>::live.load()), live);  // one gone, one made
    EXPECT_EQ(this->midiOf(fresh), std::make_pair(-1, -1));
    this->expectMapFollowsChain();

    // Unknown types and stale modules change nothing.
    this->engine.replaceModule(fresh, 99);
    EXPECT_EQ(this->at(1), fresh);
    this->engine.deleteModule(fresh);
    EXPECT_EQ(this->engine.getModuleCount(), 2);
    g_refreshes = 0;
    this->engine.deleteModule(fresh);  // a second request for the same module
    this->engine.replaceModule(fresh, this->engine.core("test_pass"));
    this->engine.deleteModule(nullptr);
    EXPECT_EQ(this->engine.getModuleCount(), 2);
    EXPECT_EQ(g_refreshes.load(), 0);
}

TYPED_TEST(ChainEdits, NoEditorMeansNoRefreshRequest)
{
    this->engine.setEditor(nullptr);
    this->append("test_gain");
    this->engine.moveModule(0, 0);
    this->engine.deleteModule(this->at(0));
    EXPECT_EQ(g_refreshes.load(), 0);
}

// A gain whose panel exists (a stand-in pointer: the fake editor link never touches it).
template <typename T, int n>
class PanelGain : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    oruModulePanel* createGUI(wxWindow*, const int[2]) override { return oruFakeEditorLink::fakePanel(7); }
};

TYPED_TEST(ChainEdits, PanelsOfModulesRemovedOnAHostThreadAreDestroyedOnTheGuiThread)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruFakeEditorLink link;
    oruMessageScript script;
    oruMessageRunner* previous = oruMessageSetRunner(&script);
    for (bool guiThread : {true, false}) {
        script.guiThread = guiThread;
        auto* module = new PanelGain<T, n>(&this->engine);
        this->engine.insertModuleAt(module, 0);
        const int position[2] = {0, 0};
        ASSERT_EQ(module->getGUI(nullptr, position), oruFakeEditorLink::fakePanel(7));
        this->engine.deleteModule(module);
        if (guiThread) {
            EXPECT_EQ(link.destroyed.size(), 1u);
            EXPECT_TRUE(script.posted.empty());
            EXPECT_TRUE(link.retired.empty());
        } else {
            // Retired to its editor, which destroys it on the GUI thread; nothing is
            // destroyed here.
            EXPECT_EQ(link.destroyed.size(), 1u);
            EXPECT_EQ(link.retired, (std::vector<oruModulePanel*>{oruFakeEditorLink::fakePanel(7)}));
        }
    }
    oruMessageSetRunner(previous);
}

// One thread edits the chain while another runs blocks through it; every block must see
// a whole chain (run under the thread sanitizer build as well).
TYPED_TEST(ChainEdits, EditsWhileBlocksRun)
{
    for (int i = 0; i < 3; ++i) this->append("test_gain");
    this->engine.setEditor(nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        float in[2][256] = {}, out[2][256] = {};
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        while (!stop.load()) {
            for (int i = 0; i < 256; ++i) in[0][i] = in[1][i] = 0.25f;
            this->engine.processPlanar(inputs, outputs, 64 + (std::rand() & 127));
        }
    });
    const int gain = this->engine.core("test_gain"), pass = this->engine.core("test_pass"),
              merge = this->engine.core("utl_splitter_merge");
    for (int round = 0; round < 150; ++round) {
        const int count = this->engine.getModuleCount();
        switch (round % 5) {
        case 0: this->engine.insertModuleLast(round % 15 == 0 ? merge : gain); break;
        case 1: this->engine.moveModule(0, count - 1); break;
        case 2: this->engine.replaceModule(this->at(count / 2), pass); break;
        case 3: this->engine.insertModuleBefore(this->at(0), gain); break;
        case 4: this->engine.deleteModule(this->at(count - 1)); break;
        }
        ASSERT_GT(this->engine.getModuleCount(), 0);
    }
    stop = true;
    audio.join();
    this->expectMapFollowsChain();
}

}  // namespace

namespace {

std::atomic<int> g_listRefills{0};

TYPED_TEST(ChainEdits, ProgramListsAreRefilledOnTheGuiThreadOnly)
{
    oruMessageScript script;
    oruMessageRunner* previousRunner = oruMessageSetRunner(&script);
    struct ListRefills : oruFakeEditorServices {
        void refreshProgramLists(oruGenericGUI*) override { ++g_listRefills; }
    } editor;
    g_listRefills = 0;
    script.guiThread = true;
    this->engine.OnBankSelected();
    EXPECT_EQ(g_listRefills.load(), 1);
    script.guiThread = false;  // a host thread: the refill waits for the GUI thread
    this->engine.verifyParamMap();
    EXPECT_EQ(g_listRefills.load(), 1);
    ASSERT_EQ(script.posted.size(), 1u);
    this->engine.setEditor(nullptr);  // closed before the GUI thread got to it
    script.runPosted();
    EXPECT_EQ(g_listRefills.load(), 1);
    this->engine.OnBankSelected();  // no editor: nothing posted
    EXPECT_TRUE(script.posted.empty());

    // The plug-in closed (engine deleted) before the GUI thread got to the refill.
    auto* doomed = new oruChainTestEngine<typename TypeParam::Sample, TypeParam::n>();
    doomed->setEditor(reinterpret_cast<oruGenericGUI*>(&script));  // any non-null editor
    doomed->OnBankSelected();
    ASSERT_EQ(script.posted.size(), 1u);
    doomed->setEditor(nullptr);
    delete doomed;
    script.runPosted();
    EXPECT_EQ(g_listRefills.load(), 1);

    oruMessageSetRunner(previousRunner);
}

}  // namespace

namespace {

// An amplifier stand-in that names a default cabinet.
template <typename T, int n>
class CabinetAmp : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    wxString getDefaultCabinetPath() override { return "cab/1x12 open.wav"; }
};

struct CabinetCall {
    oruGenericGUI* editor;
    wxString path;
    II_miscCoreAccess* module;
};
std::vector<CabinetCall> g_cabinetCalls;
struct CabinetRecorder : oruFakeEditorServices {
    void requestCabinet(oruGenericGUI* editor, const wxString& path, II_miscCoreAccess* module) override
    {
        g_cabinetCalls.push_back({editor, path, module});
    }
};

TYPED_TEST(ChainEdits, AmplifiersAskForTheirCabinetOnlyFromTheEditorsEdits)
{
    std::vector<MODULE_CORE_INFO>& cores = *this->engine.getModuleCoreList();
    cores.push_back(MODULE_CORE_INFO("test_amp", 4, THE_MODULE_ALLOCATORS(CabinetAmp)));
    const int amp = static_cast<int>(cores.size()) - 1;
    CabinetRecorder editor;
    g_cabinetCalls.clear();
    oruLogCapture capture;

    this->engine.insertModuleLast(amp);  // an edit from the editor: asks
    ASSERT_EQ(g_cabinetCalls.size(), 1u);
    EXPECT_EQ(g_cabinetCalls[0].editor, fakeEditor());
    EXPECT_EQ(g_cabinetCalls[0].path, "cab/1x12 open.wav");
    EXPECT_EQ(g_cabinetCalls[0].module, static_cast<II_miscCoreAccess*>(this->at(0)));
    EXPECT_TRUE(oruChainLogged(capture, "Module wishes to load cabinet cab/1x12 open.wav"));

    delete this->engine.createNewModule(amp, false);  // programs and the benchmark: never
    EXPECT_EQ(g_cabinetCalls.size(), 1u);

    this->engine.setEditor(nullptr);  // editor closed: logged, not posted
    capture.clear();
    this->engine.insertModuleLast(amp);
    EXPECT_EQ(g_cabinetCalls.size(), 1u);
    EXPECT_TRUE(oruChainLogged(capture, "Module wishes to load cabinet cab/1x12 open.wav"));

    this->engine.setEditor(fakeEditor());
    {
        wxFFile options(wxString(this->root()) + "/options.ini", "w");
        options.Write("[options]\r\nauto select cabs = false\r\n");
    }
    this->engine.insertModuleLast(amp);
    EXPECT_EQ(g_cabinetCalls.size(), 1u);
    EXPECT_EQ(this->engine.getModuleCount(), 3);  // every amplifier went in all the same
}

}  // namespace

// A module's panel comes from the editor's panel list by the module's type name, built
// while the audio thread can still take the chain lock; headless there is none.
TYPED_TEST(ChainEdits, PanelsComeFromTheEditorsListByTypeNameOutsideTheChainLock)
{
    auto* gain = this->append("test_gain");
    EXPECT_EQ(this->engine.getGUI(0, nullptr), nullptr);  // headless: no panel list
    {
        oruFakeEditorServices editor;
        bool lockFree = false;
        editor.panelFor = [&](const oruFakeEditorServices::PanelRequest& r) {
            std::thread probe([&] {
                oruChainLock* lock = this->engine.getChainLock();
                lockFree = lock->TryEnter();
                if (lockFree) lock->Leave();
            });
            probe.join();
            return r.typeName == "test_gain" ? oruFakeEditorServices::fakePanel(3) : nullptr;
        };
        EXPECT_EQ(this->engine.getGUI(0, nullptr), oruFakeEditorServices::fakePanel(3));
        EXPECT_TRUE(lockFree);
        ASSERT_EQ(editor.panelRequests.size(), 1u);
        EXPECT_EQ(editor.panelRequests[0].module, static_cast<II_miscCoreAccess*>(gain));
        EXPECT_EQ(editor.panelRequests[0].engine, static_cast<II_miscNativeAccess*>(&this->engine));
        EXPECT_EQ(this->engine.getGUI(0, nullptr), oruFakeEditorServices::fakePanel(3));  // remembered
        EXPECT_EQ(editor.panelRequests.size(), 1u);
        gain->clearGUI();
    }
}

// A chain edit on a host thread while the GUI thread builds a module's panel: the module
// leaves the chain at once, and the builder destroys the panel and deletes the module.
TYPED_TEST(ChainEdits, AModuleRemovedWhileItsPanelIsBuiltIsDeletedByTheBuilder)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    auto live = [] { return oruTestGainModule<T, n>::live.load(); };
    const int liveBefore = live();
    auto* gain = this->append("test_gain");
    oruFakeEditorServices editor;
    editor.panelFor = [&](const oruFakeEditorServices::PanelRequest&) {
        std::thread host([&] { this->engine.deleteModule(gain); });
        host.join();
        EXPECT_EQ(this->engine.getModuleCount(), 0);           // out of the chain already
        EXPECT_EQ(live(), liveBefore + 1);                     // but not deleted yet
        return oruFakeEditorServices::fakePanel(4);
    };
    EXPECT_EQ(this->engine.getGUI(0, nullptr), nullptr);
    EXPECT_EQ(live(), liveBefore);
    ASSERT_EQ(editor.destroyed.size(), 1u);
    EXPECT_EQ(editor.destroyed[0], oruFakeEditorServices::fakePanel(4));
}

namespace {

// A load while blocks run: the audio thread takes the new chain at a block's start and
// crossfades from the one it replaces. Under a steady input, every output sample lies between
// the two chains' levels (no sample above either, no dip toward silence), and the change
// takes the crossfade's time instead of jumping.
TYPED_TEST(ChainEdits, ALoadWhileBlocksRunCrossfadesFromTheChainItReplaces)
{
    auto& engine = this->engine;
    engine.setEditor(nullptr);
    engine.setExternalSampleRate(48000.0f);
    engine.setMaxBlockSize(64);
    engine.prepareProcessing();
    auto* gain = this->append("test_gain");
    auto chunkAt = [&](float db) {
        EXPECT_TRUE(gain->setParameterFloat(ORU_TEST_GAIN_PARAM, db));
        void* data = nullptr;
        int size = 0;
        EXPECT_TRUE(engine.getPreset(&data, &size));
        std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        delete[] static_cast<uint8_t*>(data);
        return chunk;
    };
    const std::vector<uint8_t> quiet = chunkAt(-12.0f), loud = chunkAt(0.0f);
    constexpr float kInput = 0.5f;
    const float loudLevel = kInput, quietLevel = kInput * std::exp(-12.0f / 8.656f);

    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    std::vector<float> out;
    out.reserve(1 << 20);
    std::thread audio([&] {
        float in[2][64], result[2][64];
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {result[0], result[1]};
        while (!stop.load()) {
            std::fill(in[0], in[0] + 64, kInput);
            std::fill(in[1], in[1] + 64, kInput);
            engine.processPlanar(inputs, outputs, 64);
            if (out.size() + 64 <= out.capacity()) out.insert(out.end(), result[0], result[0] + 64);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(100));  // blocks keep coming, as a stream's do
        }
    });
    while (blocks.load() < 2000) std::this_thread::yield();  // the start's fades are over
    const size_t before = size_t(blocks.load()) * 64;
    ASSERT_TRUE(engine.setPreset(quiet.data(), int(quiet.size()), false));
    engine.waitForLoads();  // while blocks run the loader prerolls the chain and offers it
    const int swapped = blocks.load();
    while (blocks.load() < swapped + 100) std::this_thread::yield();
    stop = true;
    audio.join();

    ASSERT_GT(out.size(), before + 100 * 64);
    EXPECT_NEAR(out[before - 1], loudLevel, 0.01f);
    EXPECT_NEAR(out.back(), quietLevel, 0.01f);
    size_t between = 0;
    for (size_t i = before; i < out.size(); ++i) {
        ASSERT_LE(out[i], loudLevel * 1.01f) << i - before;
        ASSERT_GE(out[i], quietLevel * 0.99f) << i - before;
        if (out[i] < loudLevel * 0.98f && out[i] > quietLevel * 1.02f) ++between;
    }
    // 15 ms at 48 kHz are 720 samples; the middle of a raised cosine takes most of them.
    EXPECT_GT(between, 400u);
    EXPECT_LT(between, 1000u);
}

}  // namespace

namespace {

// A gain that notes whether the chain lock was held (by another thread than the one asking)
// while it was prepared and while it was deleted.
std::function<bool()> g_lockHeld;
std::atomic<int> g_probePrepares{0}, g_probePreparesLocked{0}, g_probeDeletes{0}, g_probeDeletesLocked{0};

template <typename T, int n>
class LockProbe : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    ~LockProbe() override
    {
        ++g_probeDeletes;
        if (g_lockHeld && g_lockHeld()) ++g_probeDeletesLocked;
    }
    const char* getTypeName() override { return "test_probe"; }
    void OnPrepare(const orucProcessSpec&) override
    {
        ++g_probePrepares;
        if (g_lockHeld && g_lockHeld()) ++g_probePreparesLocked;
    }
};

void registerWithProbe(std::vector<MODULE_CORE_INFO>& cores)
{
    oruRegisterTestModules(cores);
    REGISTER_CORE("test_probe", LockProbe, 5);
}

// The editor's insertions and replacements build and prepare the new module before the
// chain lock is taken (an impulse or a table its preparation reads never holds up a block);
// removals tear the old module down after the lock is let go. The lock holds the swap only.
TYPED_TEST(ChainEdits, EditsPrepareAndDeleteModulesOutsideTheChainLock)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    const oruModuleRegistration before = oruSetExtraModuleRegistration(&registerWithProbe);
    {
        oruChainTestEngine<T, n> engine;
        engine.postCtor(-1, -1);
        g_probePrepares = g_probePreparesLocked = g_probeDeletes = g_probeDeletesLocked = 0;
        g_lockHeld = [&engine] { return engine.chainLockHeldElsewhere(); };
        const int probe = engine.core("test_probe");
        engine.insertModuleLast(probe);
        engine.insertModuleBefore(engine.getModuleChain()[0], probe);
        engine.insertModuleAfter(engine.getModuleChain()[0], probe);
        engine.replaceModule(engine.getModuleChain()[1], probe);
        engine.deleteModule(engine.getModuleChain()[0]);
        EXPECT_EQ(engine.getModuleCount(), 2);
        EXPECT_EQ(g_probePrepares.load(), 4);
        EXPECT_EQ(g_probePreparesLocked.load(), 0);
        EXPECT_EQ(g_probeDeletes.load(), 2);
        EXPECT_EQ(g_probeDeletesLocked.load(), 0);
        g_lockHeld = nullptr;
    }
    oruSetExtraModuleRegistration(before);
}

// Which module owns a stock id: of two modules holding it, the first in chain order, and the
// answer follows the chain through moves and deletions.
TYPED_TEST(ChainEdits, TheFirstModuleInTheChainThatHoldsAnIdOwnsIt)
{
    using Engine = oruChainTestEngine<typename TypeParam::Sample, TypeParam::n>;
    this->append("test_pass");
    auto* first = this->append("test_gain");
    auto* second = this->append("test_gain");
    const int kNobodysId = oruCode(oruStockId::BassToneControl);
    EXPECT_EQ(Engine::findParameterOwner(this->chain(), ORU_TEST_GAIN_PARAM), 1);
    EXPECT_EQ(Engine::findParameterOwner(this->chain(), oruCode(oruStockId::EnableOrDisableModule)), 0);  // every module holds it
    EXPECT_EQ(Engine::findParameterOwner(this->chain(), kNobodysId), -1);

    ASSERT_TRUE(this->engine.moveModule(2, 0));
    EXPECT_EQ(this->at(0), second);
    EXPECT_EQ(Engine::findParameterOwner(this->chain(), ORU_TEST_GAIN_PARAM), 0);
    this->engine.deleteModule(second);
    EXPECT_EQ(this->at(Engine::findParameterOwner(this->chain(), ORU_TEST_GAIN_PARAM)), first);
    this->engine.deleteModule(first);
    EXPECT_EQ(Engine::findParameterOwner(this->chain(), ORU_TEST_GAIN_PARAM), -1);
}

// The parameter map asks each module by the same rule: a module's entries are exactly the ids
// it holds (of a switch, integer or float type), each of two modules of one type has its own.
TYPED_TEST(ChainEdits, TheMapRecordsWhatEachModuleHoldsByTheOwnersRule)
{
    using Engine = oruChainTestEngine<typename TypeParam::Sample, TypeParam::n>;
    this->append("test_pass");
    this->append("test_gain");
    this->append("test_gain");
    for (int module = 0; module < 3; ++module) {
        std::vector<int> held, mapped;
        for (int id = 0; id < ORUC_MAPPABLE_PARAMETER_LIMIT; ++id) {
            const int type = this->engine.getStockParameterType(id);
            const bool typed = type == oruCode(oruParamType::Switch) || type == oruCode(oruParamType::Integer) || type == oruCode(oruParamType::Float);
            if (typed && Engine::holdsParameter(*this->chain()[size_t(module)], id)) held.push_back(id);
        }
        for (const orucParamMapEntry& entry : *this->engine.getParamMap())
            if (entry.iModuleIndex == module) mapped.push_back(entry.iParameterId);
        std::sort(mapped.begin(), mapped.end());
        EXPECT_EQ(mapped, held) << "module " << module;
        // This engine's catalogue types only the gain's id.
        EXPECT_EQ(held, module == 0 ? std::vector<int>{} : std::vector<int>{ORU_TEST_GAIN_PARAM}) << "module " << module;
    }
}

}  // namespace
