// The automation and MIDI map on its own, without an engine around it: a fake of what it asks
// of the engine, small modules of this file's own and a plain chain lock, in both precisions.
// What the map decides: the owner rule, a host value that waits for the lock and what a read
// answers meanwhile, refused host values, the map's check against the chain and its
// renumbering after chain edits, how mapped messages set their parameters, a program change
// outside the lock, the dialog's capture of incoming MIDI, and that the audio thread neither
// logs nor posts to the editor.
#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "II_miscNativeAccess.h"
#include "oruFakeEditorServices.h"
#include "oruLogCapture.h"
#include "oruPrecision.h"
#include "orucAudioRoad.h"
#include "orucAutomationMap.h"

namespace {

// Stock ids of the edition's catalogue the cases use, with their types and ranges there.
constexpr int kDrive = oruCode(oruStockId::PowerAmpDrive);             // float 0..10, automatable
constexpr int kTypeA = oruCode(oruStockId::TypeA);                     // switch, automatable
constexpr int kType1 = oruCode(oruStockId::Type1);                     // integer 0..10
constexpr int kPedalOut = oruCode(oruStockId::DistpedalOutputVolume);  // float -32..32, automatable
constexpr int kInputLevel = oruCode(oruStockId::InputLevel);           // the chain header's level, float -32..32
constexpr int kEnable = oruCode(oruStockId::EnableOrDisableModule);    // switch; every module holds it

template <class R>
R nothing()
{
    return R();
}

// An engine that answers every operation with nothing: what a module may ask of its engine.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
class SilentEngine : public II_miscNativeAccess {
public:
#define ORU_ENGINE_SILENT(ret, name, params, args) \
    ret name params override { return nothing<ret>(); }
#define ORU_ENGINE_FORWARD ORU_ENGINE_SILENT
#define ORU_ENGINE_BROADCAST ORU_ENGINE_SILENT
#define ORU_ENGINE_ANSWER(ret, name, params, args, answer) ORU_ENGINE_SILENT(ret, name, params, args)
#define ORU_ENGINE_OWN ORU_ENGINE_SILENT
#include "II_miscNativeAccess.def"
#undef ORU_ENGINE_FORWARD
#undef ORU_ENGINE_BROADCAST
#undef ORU_ENGINE_ANSWER
#undef ORU_ENGINE_OWN
#undef ORU_ENGINE_SILENT
};
#pragma GCC diagnostic pop

// The modules' engine: the chain lock is the map's, so a module's setter re-enters the lock the
// map holds for it, as in the engine.
class LockEngine : public SilentEngine {
public:
    explicit LockEngine(oruChainLock& lock) : m_lock(lock) {}
    oruChainLock* getChainLock() override { return &m_lock; }

private:
    oruChainLock& m_lock;
};

// A module that holds the given ids (and "Enable or disable module", as every module does) and
// records what is set; its float, integer and switch values are kept by id.
template <typename T, int n>
class MapModule : public orucModuleCore<T, n> {
public:
    MapModule(II_miscNativeAccess* engine, std::set<int> ids) : orucModuleCore<T, n>(engine), m_ids(std::move(ids)) {}
    const char* getTypeName() override { return "map_module"; }
    int getCategory() override { return 5; }
    int setPresetData(const void*, int) override { return 1; }
    int getPresetDataSize() override { return 0; }
    void OnMidiMessage(int status, int a, int b) override { messages.push_back({status, a, b}); }
    bool OnSetParameter(int id, float f, int i, bool b) override
    {
        if (!m_ids.count(id)) return false;
        ++sets[id];
        floats[id] = f;
        ints[id] = i;
        switches[id] = b;
        return true;
    }
    bool OnGetParameter(int id, float* f, int* i, bool* b) override
    {
        if (!m_ids.count(id)) return false;
        *f = floats[id];
        *i = ints[id];
        *b = switches[id];
        return true;
    }
    // Gives the module a stand-in panel, as the editor would.
    void showPanel(int k)
    {
        this->beginPanelBuild();
        this->finishPanelBuild(oruFakeEditorServices::fakePanel(k));
    }

    std::map<int, int> sets;  // setter calls by id
    std::map<int, float> floats;
    std::map<int, int> ints;
    std::map<int, bool> switches;
    std::vector<std::array<int, 3>> messages;  // MIDI messages the module was handed

private:
    std::set<int> m_ids;
};

// A module whose setParameterBool sets one switch by a road of its own (as the cabinet reloads
// its impulse), which it names to the core; it counts the calls of that road.
template <typename T, int n>
class OwnRoadModule : public MapModule<T, n> {
public:
    OwnRoadModule(II_miscNativeAccess* engine, std::set<int> ids, int ownId) : MapModule<T, n>(engine, std::move(ids)), m_ownId(ownId)
    {
        this->routeSwitchItself(ownId);
    }
    bool setParameterBool(int id, bool value) override
    {
        if (id == m_ownId) ++ownRoad;
        return orucModuleCore<T, n>::setParameterBool(id, value);
    }
    int ownRoad = 0;

private:
    int m_ownId;
};

// A module whose knobs share one recompute, as the amplifiers' channels do: outside a batch a
// knob recomputes at once; inside one it notes the value (as the reverb keeps its last values)
// and the recompute runs at the batch's end (OnValueBatchEnd), which the map may leave to a
// later block. `derived` is what the recompute made of each knob.
template <typename T, int n>
class RecomputingModule : public MapModule<T, n> {
public:
    using MapModule<T, n>::MapModule;
    bool OnSetParameter(int id, float f, int i, bool b) override
    {
        if (!MapModule<T, n>::OnSetParameter(id, f, i, b)) return false;
        if (!this->inValueBatch()) {
            derived[id] = 2.0f * f;
            return true;
        }
        pending[id] = f;
        return true;
    }
    orucBatchWork valueBatchWork() const override { return pending.empty() ? orucBatchWork::Done : orucBatchWork::Waits; }
    void OnValueBatchEnd() override
    {
        if (pending.empty()) return;
        for (const auto& [id, value] : pending) derived[id] = 2.0f * value;
        pending.clear();
        ++recomputes;
    }
    std::map<int, float> derived, pending;
    int recomputes = 0;  // batch-end recomputes that ran
};

// A module that answers a road found ahead for its knobs (as the table modules answer their
// rows): a value that comes through it is counted, and set as OnSetParameter sets it.
template <typename T, int n>
class SlotModule : public MapModule<T, n> {
public:
    using MapModule<T, n>::MapModule;
    const void* parameterSlot(int id) override { return id == kDrive ? &m_driveSlot : nullptr; }
    bool OnSetParameterThrough(const void* slot, int id, float f) override
    {
        EXPECT_EQ(slot, &m_driveSlot);
        ++through;
        return this->OnSetParameter(id, f, 0, false);
    }
    int through = 0;  // values that came through the slot

private:
    int m_driveSlot = 0;
};

// An engine that counts the output ramp's restarts and the skip bracket's calls.
class RampEngine : public LockEngine {
public:
    using LockEngine::LockEngine;
    void doSkipProcessing(bool fastRamp, bool) override
    {
        ++skips;
        fastRestarts += fastRamp ? 1 : 0;
    }
    void dontSkipProcessing() override { ++unskips; }
    int skips = 0, unskips = 0, fastRestarts = 0;
};

// What the map asks of the engine, of the stream's clock, of the types its checks read and of the
// bank store's program selection, as a test sets it and records it. The chain header holds the
// input level.
template <typename T, int n>
struct FakeHooks : orucAutomationMap<T, n>::Hooks, orucAutomationMap<T, n>::ParameterTypes, oruStreamClock,
                   orucProgramSelection {
    int stockParameterType(int id) const override { return typeOf ? typeOf(id) : map->getStockParameter(id).iType; }
    bool getChainParameterBool(int, bool*) override { return false; }
    bool getChainParameterInt(int, int*) override { return false; }
    bool getChainParameterFloat(int id, float* value) override
    {
        if (id != kInputLevel) return false;
        *value = inputLevelDb;
        return true;
    }
    bool setChainParameterBool(int, bool) override { return false; }
    bool setChainParameterInt(int, int) override { return false; }
    bool setChainParameterFloat(int id, float value) override
    {
        if (id != kInputLevel) return false;
        inputLevelDb = value;
        return true;
    }
    // The clock: the map asks only whether it runs on the audio thread and whether blocks run.
    bool onAudioThread() const override { return audioThread.load() == std::this_thread::get_id(); }
    bool blocksAreRunning() const override { return blocksRun; }
    orucProcessSpec processSpec() const override { return {}; }
    uint32_t audioThreadId() const override { return 0; }
    std::chrono::nanoseconds blockPatience() const override { return std::chrono::milliseconds(20); }
    bool hasEditor() override { return editor; }
    oruModulePanel* chainHeaderPanel() override
    {
        ++headerPanelAsked;
        return oruFakeEditorServices::fakePanel(99);
    }
    // The bank store's selection.
    int setProgram(int program) override
    {
        if (onLoad) onLoad();
        programs.push_back(program);
        return 1;
    }
    bool hasHost() override { return true; }
    void hostBeginEdit(int index) override { hostCalls.push_back("begin " + std::to_string(index)); }
    void hostEndEdit(int index) override { hostCalls.push_back("end " + std::to_string(index)); }
    void hostSetAutomatedFloat(int index, float, float, float) override { hostCalls.push_back("float " + std::to_string(index)); }
    void hostSetAutomatedBool(int index, bool) override { hostCalls.push_back("bool " + std::to_string(index)); }
    void hostSetAutomatedInt(int index, int, int, int) override { hostCalls.push_back("int " + std::to_string(index)); }

    orucAutomationMap<T, n>* map = nullptr;
    std::function<int(int)> typeOf;        // the catalogue's type when empty
    std::atomic<std::thread::id> audioThread{};  // the thread that plays the audio thread
    bool blocksRun = false;
    bool editor = false;
    float inputLevelDb = 0.0f;
    int headerPanelAsked = 0;
    std::vector<int> programs;
    std::function<void()> onLoad;
    std::vector<std::string> hostCalls;
};

// True when a thread other than the caller could take `lock` now (the lock is re-entrant, so
// the caller's own try would always succeed).
bool freeForOthers(oruChainLock& lock)
{
    bool taken = false;
    std::thread probe([&] {
        if (!lock.TryEnter()) return;
        taken = true;
        lock.Leave();
    });
    probe.join();
    return taken;
}

// Holds `lock` on a thread of its own from construction until release().
class ForeignHold {
public:
    explicit ForeignHold(oruChainLock& lock)
        : m_thread([this, &lock] {
              oruChainLocker locker(lock);
              m_held = true;
              while (!m_release.load()) std::this_thread::yield();
          })
    {
        while (!m_held.load()) std::this_thread::yield();
    }
    ~ForeignHold() { release(); }
    void release()
    {
        m_release = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_held{false}, m_release{false};
    std::thread m_thread;
};

orucParamMapEntry entry(int module, int id, int status = -1, int data = -1)
{
    return orucParamMapEntry{module, id, status, data};
}

bool sameEntries(const orucParamMap& map, const std::vector<orucParamMapEntry>& expected)
{
    if (map.size() != expected.size()) return false;
    auto it = map.begin();
    for (const orucParamMapEntry& e : expected) {
        if (it->iModuleIndex != e.iModuleIndex || it->iParameterId != e.iParameterId || it->iMidiStatus != e.iMidiStatus ||
            it->iMidiData != e.iMidiData)
            return false;
        ++it;
    }
    return true;
}

std::string describe(const orucParamMap& map)
{
    std::string text;
    for (const orucParamMapEntry& e : map)
        text += "(" + std::to_string(e.iModuleIndex) + "," + std::to_string(e.iParameterId) + "," +
                std::to_string(e.iMidiStatus) + "," + std::to_string(e.iMidiData) + ") ";
    return text;
}

}  // namespace

template <typename P>
class orucAutomationMapTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Map = orucAutomationMap<T, n>;
    using Module = MapModule<T, n>;

    orucAutomationMapTest()
    {
        hooks.map = &map;
        map.typeParametersBy(&hooks);
        map.selectProgramsThrough(&hooks);
    }
    ~orucAutomationMapTest() override
    {
        for (orucModuleCore<T, n>* module : chain) delete module;
    }

    Module* add(std::set<int> ids)
    {
        auto* module = new Module(&engine, std::move(ids));
        chain.push_back(module);
        return module;
    }
    // The host index of stock id `id`, -1 when a host may not automate it.
    int hostIndexOf(int id) { return map.getStockParameter(id).iAutomationIndex; }
    // The audio thread's block entry: the waiting values, under the chain lock.
    void runBlockEntry()
    {
        oruChainLocker locker(lock);
        map.applyWaitingValues();
    }
    // This thread plays the audio thread from now on.
    void beAudioThread() { hooks.audioThread = std::this_thread::get_id(); }

    oruFakeEditorServices editor;
    orucChain<T, n> owner;  // the engine's part: the map gets the reading view
    std::vector<orucModuleCore<T, n>*>& chain = owner.modulesToChange();
    oruChainLock& lock = owner.lock();
    LockEngine engine{lock};
    FakeHooks<T, n> hooks;
    orucLevelsToReflect headerLevels;  // the road's flag: the chain header waits to be shown
    Map map{owner.reading(), hooks, headerLevels, hooks};
};
TYPED_TEST_SUITE(orucAutomationMapTest, oruPrecisions);

TYPED_TEST(orucAutomationMapTest, HostValuesGoToTheFirstHolderOfTheirIdOnly)
{
    auto* none = this->add({});
    auto* first = this->add({kDrive});
    auto* second = this->add({kDrive});
    const int drive = this->hostIndexOf(kDrive);
    ASSERT_GE(drive, 0);

    EXPECT_EQ(TestFixture::Map::findParameterOwner(this->chain, kDrive), 1);
    EXPECT_EQ(TestFixture::Map::findParameterOwner(this->chain, kEnable), 0);
    EXPECT_EQ(TestFixture::Map::findParameterOwner(this->chain, kType1), -1);
    EXPECT_TRUE(this->map.applyHostAutomation(drive, 0.5f, true));
    EXPECT_FLOAT_EQ(first->floats[kDrive], 5.0f);
    EXPECT_EQ(first->sets[kDrive], 1);
    EXPECT_EQ(second->sets.count(kDrive), 0u);
    EXPECT_TRUE(none->sets.empty());
    // A read asks the owner, not the second holder.
    first->floats[kDrive] = 7.0f;
    second->floats[kDrive] = 2.0f;
    EXPECT_FLOAT_EQ(this->map.readHostAutomation(drive, true), 0.7f);
    EXPECT_FLOAT_EQ(this->map.readHostAutomation(drive, false), 7.0f);
    // Without a holder the value is refused and only cached.
    this->chain.erase(this->chain.begin() + 1, this->chain.end());
    delete first;
    delete second;
    EXPECT_FALSE(this->map.applyHostAutomation(drive, 0.25f, true));
    EXPECT_EQ(this->map.getStockParameter(kDrive).fCachedValue, 0.25f);
}

TYPED_TEST(orucAutomationMapTest, AValueSetWhileTheLockIsHeldWaitsForTheNextHolder)
{
    auto* amp = this->add({kDrive});
    const int drive = this->hostIndexOf(kDrive);
    amp->floats[kDrive] = 1.0f;
    {
        ForeignHold hold(this->lock);
        // The setter leaves its value and returns at once; the module is not touched.
        EXPECT_TRUE(this->map.applyHostAutomation(drive, 0.25f, true));
        EXPECT_TRUE(amp->sets.empty());
        // A read meanwhile answers the newest value known, without waiting, in either unit.
        EXPECT_FLOAT_EQ(this->map.readHostAutomation(drive, true), 0.25f);
        EXPECT_TRUE(this->map.applyHostAutomation(drive, 0.75f, true));
        EXPECT_FLOAT_EQ(this->map.readHostAutomation(drive, true), 0.75f);
        EXPECT_FLOAT_EQ(this->map.readHostAutomation(drive, false), 7.5f);
        EXPECT_TRUE(amp->sets.empty());
    }
    // The next holder (the audio thread's block entry) delivers the newest value, once.
    this->beAudioThread();
    this->runBlockEntry();
    EXPECT_EQ(amp->sets[kDrive], 1);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 7.5f);
    this->runBlockEntry();
    EXPECT_EQ(amp->sets[kDrive], 1);

    // The audio thread's own value waits for its next block entry even with the lock free,
    // and a read from another thread meanwhile answers it, not the module's older value.
    EXPECT_TRUE(this->map.applyHostAutomation(drive, 0.1f, true));
    EXPECT_EQ(amp->sets[kDrive], 1);
    float read = -1.0f;
    std::thread([&] { read = this->map.readHostAutomation(drive, true); }).join();
    EXPECT_FLOAT_EQ(read, 0.1f);
    this->runBlockEntry();
    EXPECT_EQ(amp->sets[kDrive], 2);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 1.0f);
}

TYPED_TEST(orucAutomationMapTest, RefusedHostValuesDeliverNothingAndOthersAreHeldToTheScale)
{
    auto* amp = this->add({kDrive, kPedalOut});
    const int drive = this->hostIndexOf(kDrive);
    const int pedal = this->hostIndexOf(kPedalOut);
    const int count = this->map.getNumAutomatableParameters();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int index;
        float value;
        bool unitScale;
        bool taken;
        int id;          // the id that is set, 0 for none
        float expected;  // its value in its own unit
    };
    const Case cases[] = {
        {"NaN", drive, nan, true, false, 0, 0.0f},
        {"+inf", drive, inf, false, false, 0, 0.0f},
        {"-inf", pedal, -inf, true, false, 0, 0.0f},
        {"index -1", -1, 0.5f, true, false, 0, 0.0f},
        {"index past the list", count, 0.5f, true, false, 0, 0.0f},
        {"above the host's scale", drive, 1.5f, true, true, kDrive, 10.0f},
        {"below the host's scale", pedal, -0.5f, true, true, kPedalOut, -32.0f},
        {"above the unit's range", pedal, 40.0f, false, true, kPedalOut, 32.0f},
        {"below the unit's range", drive, -3.0f, false, true, kDrive, 0.0f},
        {"a denormal is 0", pedal, std::numeric_limits<float>::denorm_min(), true, true, kPedalOut, -32.0f},
    };
    for (const Case& c : cases) {
        amp->sets.clear();
        EXPECT_EQ(this->map.applyHostAutomation(c.index, c.value, c.unitScale), c.taken) << c.what;
        this->runBlockEntry();  // nothing of a refused value waits either
        if (!c.id) {
            EXPECT_TRUE(amp->sets.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(amp->sets[c.id], 1) << c.what;
        EXPECT_FLOAT_EQ(amp->floats[c.id], c.expected) << c.what;
    }
}

TYPED_TEST(orucAutomationMapTest, VerifyAddsTheMissingPairsAndKeepsEveryEntry)
{
    this->add({kDrive});
    this->add({kTypeA, kType1});
    // kType1 is typed "none" here: the map's checks read the types handed in, so it is not mappable.
    this->hooks.typeOf = [this](int id) { return id == kType1 ? 0 : this->map.getStockParameter(id).iType; };
    orucParamMap map{entry(0, kDrive, 0xB0, 7), entry(5, kDrive, 0xB0, 9), entry(-1, kInputLevel, 0xB0, 11)};
    oruLogCapture log;
    this->map.verifyParamMap(map, this->chain);
    // The learnt entries stay as they were, the stale one too (reported); the missing pairs
    // come after them in chain and id order, unlearnt.
    EXPECT_TRUE(sameEntries(map, {entry(0, kDrive, 0xB0, 7), entry(5, kDrive, 0xB0, 9), entry(-1, kInputLevel, 0xB0, 11),
                                  entry(0, kEnable), entry(1, kEnable), entry(1, kTypeA)}))
        << describe(map);
    bool reported = false;
    for (const oruLogCapture::Row& row : log.rows())
        reported |= row.level == ORU_LOG_WARNING && row.text.find("Mapping 23 in module 5 is no longer mappable") != std::string::npos;
    EXPECT_TRUE(reported);
    // A second check adds nothing.
    this->map.verifyParamMap(map, this->chain);
    EXPECT_EQ(map.size(), 6u);
    // Recording the chain from nothing gives the same pairs.
    orucParamMap recorded;
    this->map.recordParamMap(recorded, this->chain);
    EXPECT_TRUE(sameEntries(recorded, {entry(0, kDrive), entry(0, kEnable), entry(1, kEnable), entry(1, kTypeA)}))
        << describe(recorded);
}

TYPED_TEST(orucAutomationMapTest, AMapVerifiedAsideSkipsOneWalkWhileNothingChanged)
{
    this->add({kDrive});
    struct Case {
        const char* what;
        bool verified;
        bool changeChain;   // a module joins between the exchange and the check
        size_t afterFirst;  // entries after the first live check
        size_t afterSecond; // and after the next
    };
    const Case cases[] = {
        {"verified aside, unchanged: skipped once", true, false, 1, 2},
        {"not verified: walked", false, false, 2, 2},
        {"verified, but the chain changed: walked", true, true, 3, 3},
    };
    for (const Case& c : cases) {
        // The aside map lacks a pair of the chain, so a walk shows by adding it.
        orucParamMap aside{entry(0, kDrive, 0xB0, 1)};
        auto verifiedFor = this->chain;
        {
            oruChainLocker locker(this->lock);
            this->map.exchangeMap(aside, verifiedFor, c.verified);
        }
        if (c.changeChain) this->add({});
        this->map.verifyLiveMap();
        EXPECT_EQ(this->map.paramMap().size(), c.afterFirst) << c.what << ": " << describe(this->map.paramMap());
        this->map.verifyLiveMap();
        EXPECT_EQ(this->map.paramMap().size(), c.afterSecond) << c.what << ": " << describe(this->map.paramMap());
        if (c.changeChain) {
            delete this->chain.back();
            this->chain.pop_back();
        }
    }
}

// The check after an edit or a program of the bank walks the live map as verifyLiveMap does
// and then tells the listener wired in, once per check; verifyLiveMap alone (a host's program)
// tells nobody, and without a listener the check runs all the same.
TYPED_TEST(orucAutomationMapTest, TheMapsCheckTellsItsListenerOnce)
{
    this->add({kDrive});
    struct Listener : orucMapCheckListener {
        void mapChecked() override { ++checks; }
        int checks = 0;
    } listener;
    this->map.verifyParamMap();
    EXPECT_EQ(this->map.paramMap().size(), 2u) << describe(this->map.paramMap());  // the drive and the enable
    this->map.tellChecksTo(&listener);
    this->map.verifyLiveMap();
    EXPECT_EQ(listener.checks, 0);
    this->add({kTypeA});
    this->map.verifyParamMap();
    EXPECT_EQ(listener.checks, 1);
    EXPECT_EQ(this->map.paramMap().size(), 4u) << describe(this->map.paramMap());
    this->map.verifyParamMap();
    EXPECT_EQ(listener.checks, 2);
    this->map.tellChecksTo(nullptr);
    this->map.verifyParamMap();
    EXPECT_EQ(listener.checks, 2);
}

TYPED_TEST(orucAutomationMapTest, ChainEditsRenumberTheMap)
{
    // A chain of four: the module at 1 holds the drive (the one a rebuild records).
    this->add({});
    this->add({kDrive});
    this->add({});
    this->add({});
    const std::vector<orucParamMapEntry> start{entry(-1, kInputLevel, 0xB0, 1), entry(0, kDrive, 0xB0, 2),
                                               entry(1, kDrive, 0xB0, 3), entry(2, kDrive, 0xB0, 4)};
    struct Case {
        const char* what;
        std::function<void(typename TestFixture::Map&)> edit;
        std::vector<orucParamMapEntry> expected;
    };
    const Case cases[] = {
        {"clear 1: its entries go, later ones move down", [](auto& m) { m.clearParamMap(1); },
         {entry(-1, kInputLevel, 0xB0, 1), entry(0, kDrive, 0xB0, 2), entry(1, kDrive, 0xB0, 4)}},
        {"clear -1: the map empties", [](auto& m) { m.clearParamMap(-1); }, {}},
        {"move 0 to 2", [](auto& m) { m.moveParamMapEntries(0, 2); },
         {entry(-1, kInputLevel, 0xB0, 1), entry(2, kDrive, 0xB0, 2), entry(0, kDrive, 0xB0, 3), entry(1, kDrive, 0xB0, 4)}},
        {"move 2 to 0", [](auto& m) { m.moveParamMapEntries(2, 0); },
         {entry(-1, kInputLevel, 0xB0, 1), entry(1, kDrive, 0xB0, 2), entry(2, kDrive, 0xB0, 3), entry(0, kDrive, 0xB0, 4)}},
        {"move to itself", [](auto& m) { m.moveParamMapEntries(1, 1); }, start},
        {"rebuild 1: later ones move up, the new module's pairs are recorded",
         [](auto& m) { m.rebuildParamMap(1); },
         {entry(-1, kInputLevel, 0xB0, 1), entry(0, kDrive, 0xB0, 2), entry(2, kDrive, 0xB0, 3), entry(3, kDrive, 0xB0, 4),
          entry(1, kDrive), entry(1, kEnable)}},
        {"rebuild past the chain: moves up, records nothing", [](auto& m) { m.rebuildParamMap(4); }, start},
    };
    for (const Case& c : cases) {
        {
            oruChainLocker locker(this->lock);
            this->map.paramMap().assign(start.begin(), start.end());
            c.edit(this->map);
        }
        EXPECT_TRUE(sameEntries(this->map.paramMap(), c.expected)) << c.what << ": " << describe(this->map.paramMap());
    }
}

TYPED_TEST(orucAutomationMapTest, MappedMessagesScaleRoundAndToggle)
{
    auto* amp = this->add({kDrive, kType1, kTypeA});
    amp->showPanel(1);
    this->hooks.editor = true;
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kDrive, 0xB0, 7), entry(0, kType1, 0xB0, 8), entry(0, kTypeA, 0x90, -1),
                                     entry(-1, kInputLevel, 0xB0, 9)});
    }
    struct Case {
        unsigned char status, a, b;
        int id;          // the module's id that changes, 0: the chain header's input level
        float expected;  // its value afterwards (a switch: 1 on, 0 off)
    };
    const Case cases[] = {
        {0xB0, 7, 0, kDrive, 0.0f},
        {0xB0, 7, 127, kDrive, 10.0f},
        {0xB3, 7, 64, kDrive, 5.0393701f},  // any channel: 640 / 127
        {0xB0, 8, 6, kType1, 0.0f},         // 0.47 rounds down
        {0xB0, 8, 7, kType1, 1.0f},         // 0.55 rounds up
        {0xB0, 8, 63, kType1, 5.0f},        // 4.96
        {0xB0, 8, 127, kType1, 10.0f},
        {0x90, 60, 100, kTypeA, 1.0f},  // a switch toggles on every note, whatever its key and velocity
        {0x90, 61, 100, kTypeA, 0.0f},
        {0xB0, 9, 127, 0, 32.0f},
        {0xB0, 9, 0, 0, -32.0f},
    };
    for (const Case& c : cases) {
        this->editor.reflected.clear();
        this->map.handleMidiMessage(c.status, c.a, c.b);
        const float now = c.id == kDrive   ? amp->floats[kDrive]
                          : c.id == kType1 ? static_cast<float>(amp->ints[kType1])
                          : c.id == kTypeA ? (amp->switches[kTypeA] ? 1.0f : 0.0f)
                                           : this->hooks.inputLevelDb;
        EXPECT_NEAR(now, c.expected, 1e-5) << int(c.status) << " " << int(c.a) << " " << int(c.b);
        // What changed is shown: the module's panel, or the chain header's.
        oruModulePanel* shown = oruFakeEditorServices::fakePanel(c.id ? 1 : 99);
        EXPECT_EQ(this->editor.reflected, std::vector<oruModulePanel*>{shown}) << int(c.b);
    }
    // Every message reached the module first; a controller no entry names changes nothing.
    const int sets = amp->sets[kDrive];
    this->map.handleMidiMessage(0xB0, 10, 127);
    EXPECT_EQ(amp->sets[kDrive], sets);
    EXPECT_EQ(amp->messages.size(), std::size(cases) + 1);
    EXPECT_EQ(this->editor.enabled, (std::vector<oruModulePanel*>{oruFakeEditorServices::fakePanel(1),
                                                                  oruFakeEditorServices::fakePanel(1)}));
}

// A block's batch hands its values to the modules' hooks without the setters' own road: the
// modules end each block as the same values, set one at a time outside any batch, leave them
// (mapped floats, whole numbers and a toggled switch, "Enable or disable module", host automation).
TYPED_TEST(orucAutomationMapTest, ABlocksBatchLeavesTheModulesAsValuesSetOneAtATime)
{
    auto* amp = this->add({kDrive, kType1, kTypeA});
    auto* pedal = this->add({kPedalOut});
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kDrive, 0xB0, 7), entry(0, kType1, 0xB0, 8), entry(0, kTypeA, 0xB0, 9),
                                     entry(1, kEnable, 0xB0, 10), entry(1, kPedalOut, 0xB0, 7)});
    }
    const int drive = this->hostIndexOf(kDrive), typeA = this->hostIndexOf(kTypeA);
    ASSERT_GE(drive, 0);
    ASSERT_GE(typeA, 0);
    struct Step {
        unsigned char a, b;  // a controller's number and value; 0: host automation instead
        int hostIndex;
        float unit;
    };
    const Step steps[] = {{7, 0, 0, 0.0f},   {8, 7, 0, 0.0f},  {9, 1, 0, 0.0f},     {10, 0, 0, 0.0f},
                          {7, 100, 0, 0.0f}, {0, 0, drive, 0.3f}, {9, 0, 0, 0.0f},  {10, 5, 0, 0.0f},
                          {0, 0, typeA, 0.9f}, {8, 127, 0, 0.0f}, {7, 64, 0, 0.0f}};
    const auto state = [&] {
        bool enabled = false;
        EXPECT_TRUE(pedal->getParameterBool(kEnable, &enabled));
        return std::tuple(amp->floats, amp->ints, amp->switches, amp->sets, pedal->floats, pedal->sets, enabled);
    };
    const auto reset = [&] {
        for (auto* module : {amp, pedal}) {
            module->sets.clear();
            module->floats.clear();
            module->ints.clear();
            module->switches.clear();
            module->setParameterBool(kEnable, true);
        }
    };
    std::vector<decltype(state())> oneAtATime;
    for (const Step& step : steps) {
        if (step.a) this->map.handleMidiMessage(0xB0, step.a, step.b);
        else EXPECT_TRUE(this->map.applyHostAutomation(step.hostIndex, step.unit, true));
        oneAtATime.push_back(state());
    }
    reset();
    this->hooks.blocksRun = true;
    this->beAudioThread();
    for (size_t k = 0; k < std::size(steps); ++k) {
        const Step& step = steps[k];
        if (step.a) this->map.handleMidiMessage(0xB0, step.a, step.b);
        else this->map.applyHostAutomation(step.hostIndex, step.unit, true);
        this->runBlockEntry();
        EXPECT_TRUE(state() == oneAtATime[k]) << "step " << k;
    }
    EXPECT_EQ(amp->sets[kDrive], 4);
    EXPECT_NEAR(amp->floats[kDrive], 640.0f / 127.0f, 1e-5);
}

// Every block moves every knob of five modules whose recomputes wait for the batch's end: on
// the audio thread each block's apply runs the recomputes of no more than the stated number of
// modules, in turn, so that none waits longer than its turn; once the values stop the waiting
// recomputes still run, and every module ends as the last values set one by one. Off the audio
// thread an apply runs them all, and a setter outside a batch first runs the one left waiting.
TYPED_TEST(orucAutomationMapTest, BatchEndRecomputesRunAtTheirRateInTurnAndTheLastValuesLand)
{
    using Recomputing = RecomputingModule<typename TestFixture::T, TestFixture::n>;
    constexpr int kModules = 5, kRate = orucModuleCore<typename TestFixture::T, TestFixture::n>::kValueBatchRecomputesPerBlock;
    static_assert(kRate >= 1 && kRate < kModules);
    std::vector<Recomputing*> modules, reference;
    for (int k = 0; k < kModules; ++k) {
        modules.push_back(new Recomputing(&this->engine, {kDrive, kPedalOut}));
        this->chain.push_back(modules.back());
        reference.push_back(new Recomputing(&this->engine, {kDrive, kPedalOut}));
    }
    {
        oruChainLocker locker(this->lock);
        std::vector<orucParamMapEntry> entries;
        for (int k = 0; k < kModules; ++k) {
            entries.push_back(entry(k, kDrive, 0xB0, 7));
            entries.push_back(entry(k, kPedalOut, 0xB0, 8));
        }
        this->map.paramMap().assign(entries.begin(), entries.end());
    }
    this->hooks.blocksRun = true;
    this->beAudioThread();
    const auto block = [&](int value) {
        for (const unsigned char cc : {7, 8})
            if (value >= 0) {
                EXPECT_TRUE(this->map.postMidiForNextBlock(0xB0, cc, static_cast<unsigned char>(value)));
            }
        std::vector<int> before;
        for (Recomputing* m : modules) before.push_back(m->recomputes);
        this->runBlockEntry();
        int ran = 0;
        for (int k = 0; k < kModules; ++k) ran += modules[size_t(k)]->recomputes - before[size_t(k)];
        return ran;
    };
    // The sweep: every block at the rate, and each module's longest wait within its turn.
    std::vector<int> lastRun(kModules, 0), longestWait(kModules, 0);
    constexpr int kBlocks = 12;
    for (int b = 1; b <= kBlocks; ++b) {
        std::vector<int> before;
        for (Recomputing* m : modules) before.push_back(m->recomputes);
        EXPECT_EQ(block(b * 9), kRate) << "block " << b;
        for (int k = 0; k < kModules; ++k)
            if (modules[size_t(k)]->recomputes != before[size_t(k)]) {
                longestWait[size_t(k)] = std::max(longestWait[size_t(k)], b - lastRun[size_t(k)]);
                lastRun[size_t(k)] = b;
            }
    }
    constexpr int kTurn = (kModules + kRate - 1) / kRate;
    for (int k = 0; k < kModules; ++k) {
        EXPECT_GT(lastRun[size_t(k)], kBlocks - kTurn) << "module " << k;
        EXPECT_LE(longestWait[size_t(k)], kTurn) << "module " << k;
    }
    EXPECT_TRUE(this->map.batchWorkWaits());
    // No more values: the waiting recomputes run at the same rate, then nothing waits.
    int blocks = 0;
    while (this->map.batchWorkWaits() && blocks < kModules) {
        EXPECT_LE(block(-1), kRate);
        ++blocks;
    }
    EXPECT_FALSE(this->map.batchWorkWaits());
    EXPECT_LE(blocks, kTurn);
    const float share = float(kBlocks * 9) / 127.0f;  // the last value, as the map scales it
    for (int k = 0; k < kModules; ++k) {
        reference[size_t(k)]->setParameterFloat(kDrive, 0.0f + 10.0f * share);
        reference[size_t(k)]->setParameterFloat(kPedalOut, -32.0f + 64.0f * share);
        EXPECT_EQ(modules[size_t(k)]->floats, reference[size_t(k)]->floats) << "module " << k;
        EXPECT_EQ(modules[size_t(k)]->derived, reference[size_t(k)]->derived) << "module " << k;
        EXPECT_TRUE(modules[size_t(k)]->pending.empty());
    }
    // A block leaves recomputes waiting; a setter outside a batch first runs its module's, so
    // that no waiting value overtakes it later.
    EXPECT_EQ(block(127), kRate);
    const auto left = std::find_if(modules.begin(), modules.end(), [](Recomputing* m) { return !m->pending.empty(); });
    ASSERT_NE(left, modules.end());
    Recomputing* waiting = *left;
    this->hooks.audioThread = std::thread::id();
    EXPECT_TRUE(waiting->setParameterFloat(kDrive, 1.0f));
    EXPECT_TRUE(waiting->pending.empty());
    EXPECT_FLOAT_EQ(waiting->derived[kDrive], 2.0f);
    // Off the audio thread an apply runs every waiting recompute.
    this->runBlockEntry();
    EXPECT_FALSE(this->map.batchWorkWaits());
    for (Recomputing* m : modules) EXPECT_TRUE(m->pending.empty());
    EXPECT_FLOAT_EQ(waiting->derived[kDrive], 2.0f) << "the setter's value stays";
    for (Recomputing* m : reference) delete m;
}

// A block that switches several modules on or off restarts the engine's output ramp once, in its
// fast form, and leaves the skip count as it was; each module's switch toggles as one by one.
TYPED_TEST(orucAutomationMapTest, ABlockThatSwitchesModulesRestartsTheRampOnce)
{
    using Module = typename TestFixture::Module;
    RampEngine ramp(this->lock);
    std::vector<Module*> modules;
    for (int k = 0; k < 3; ++k) {
        modules.push_back(new Module(&ramp, {kDrive}));
        this->chain.push_back(modules.back());
    }
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kEnable, 0xB0, 11), entry(1, kEnable, 0xB0, 11), entry(2, kEnable, 0xB0, 12),
                                     entry(0, kDrive, 0xB0, 7)});
    }
    this->hooks.blocksRun = true;
    this->beAudioThread();
    for (const unsigned char cc : {11, 12, 12, 7}) EXPECT_TRUE(this->map.postMidiForNextBlock(0xB0, cc, 1));
    this->runBlockEntry();
    EXPECT_FALSE(modules[0]->isEnabledSwitchOn());
    EXPECT_FALSE(modules[1]->isEnabledSwitchOn());
    EXPECT_TRUE(modules[2]->isEnabledSwitchOn()) << "toggled twice";
    EXPECT_EQ(ramp.fastRestarts, 1);
    EXPECT_EQ(ramp.skips, ramp.unskips);
    // A block that switches nothing restarts nothing.
    EXPECT_TRUE(this->map.postMidiForNextBlock(0xB0, 7, 9));
    this->runBlockEntry();
    EXPECT_EQ(ramp.fastRestarts, 1);
    // Outside a block each switch restarts the ramp itself.
    this->hooks.blocksRun = false;
    this->hooks.audioThread = std::thread::id();
    this->map.handleMidiMessage(0xB0, 11, 1);
    EXPECT_EQ(ramp.fastRestarts, 3);
    EXPECT_EQ(ramp.skips, ramp.unskips);
    EXPECT_TRUE(modules[0]->isEnabledSwitchOn());
    EXPECT_TRUE(modules[1]->isEnabledSwitchOn());
}

TYPED_TEST(orucAutomationMapTest, AProgramChangeIsLoadedOutsideTheLock)
{
    auto* amp = this->add({kDrive});
    bool lockFree = false;
    this->hooks.onLoad = [&] { lockFree = freeForOthers(this->lock); };
    // Even while blocks run, a program change does not wait for the audio thread.
    this->hooks.blocksRun = true;
    EXPECT_EQ(this->map.handleMidiMessage(0xC3, 9, 0), 1);
    EXPECT_EQ(this->hooks.programs, std::vector<int>{9});
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(amp->messages.size(), 1u);  // the modules had it first
    // A note with velocity 0 (a note off) reaches the modules and nothing else.
    this->hooks.blocksRun = false;
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kDrive, 0x90, -1)});
    }
    this->map.handleMidiMessage(0x90, 60, 0);
    EXPECT_EQ(amp->messages.size(), 2u);
    EXPECT_TRUE(amp->sets.empty());
}

TYPED_TEST(orucAutomationMapTest, TheShownDialogTakesIncomingMidi)
{
    struct Dialog : II_oruMidiMapDialog {
        void populate(II_miscNativeAccess*, int, int) override {}
        int showModal() override { return 1; }
        void destroy() override {}
        int OnMidiMessage(int status, int a, int b) override
        {
            heldElsewhere = !freeForOthers(*lock);
            taken.push_back({status, a, b});
            return 0;
        }
        oruChainLock* lock = nullptr;
        bool heldElsewhere = false;
        std::vector<std::array<int, 3>> taken;
    } dialog;
    auto* amp = this->add({kDrive});
    dialog.lock = &this->lock;
    this->map.showMidiMapDialog(&dialog);
    this->map.receiveMidi(0xB0, 7, 3);
    // The dialog gets it under the chain lock, and the chain's dispatch does not, even when
    // the dialog had no use for it.
    EXPECT_EQ(dialog.taken, (std::vector<std::array<int, 3>>{{0xB0, 7, 3}}));
    EXPECT_TRUE(dialog.heldElsewhere);
    EXPECT_TRUE(amp->messages.empty());
    this->map.showMidiMapDialog(nullptr);
    this->map.receiveMidi(0xB0, 7, 4);
    EXPECT_EQ(dialog.taken.size(), 1u);
    EXPECT_EQ(amp->messages, (std::vector<std::array<int, 3>>{{0xB0, 7, 4}}));
}

TYPED_TEST(orucAutomationMapTest, OnTheAudioThreadNothingIsLoggedOrPosted)
{
    auto* amp = this->add({kDrive, kTypeA});
    amp->showPanel(1);
    this->hooks.editor = true;
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kTypeA, 0xB0, 1), entry(-1, kInputLevel, 0xB0, 2)});
    }
    this->beAudioThread();
    oruLogCapture log;
    // Mapped MIDI, a host value (and a refused one) from the audio thread, then its block entry.
    EXPECT_EQ(this->map.receiveMidi(0xB0, 1, 0), 1);
    EXPECT_EQ(this->map.receiveMidi(0xB0, 2, 127), 1);
    EXPECT_TRUE(amp->messages.empty());  // waiting for the block
    EXPECT_TRUE(this->map.applyHostAutomation(this->hostIndexOf(kDrive), 0.5f, true));
    EXPECT_FALSE(this->map.applyHostAutomation(this->hostIndexOf(kDrive), std::numeric_limits<float>::quiet_NaN(), true));
    EXPECT_EQ(this->map.readHostAutomation(-1, true), 0.0f);
    this->runBlockEntry();
    EXPECT_TRUE(log.rows().empty()) << log.rows().front().text;
    EXPECT_EQ(amp->messages.size(), 2u);
    EXPECT_TRUE(amp->switches[kTypeA]);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 5.0f);
    EXPECT_FLOAT_EQ(this->hooks.inputLevelDb, 32.0f);
    // Nothing went to the editor: the header and the panels are flagged for its idle instead.
    EXPECT_TRUE(this->editor.reflected.empty());
    EXPECT_TRUE(this->editor.enabled.empty());
    EXPECT_EQ(this->hooks.headerPanelAsked, 0);
    EXPECT_TRUE(this->headerLevels.take());
    // The editor's idle (not the audio thread) shows them, once.
    this->hooks.audioThread = std::thread::id();
    this->map.reflectAutomatedPanels();
    EXPECT_EQ(this->editor.enabled, std::vector<oruModulePanel*>{oruFakeEditorServices::fakePanel(1)});
    EXPECT_EQ(this->editor.reflected, std::vector<oruModulePanel*>{oruFakeEditorServices::fakePanel(1)});
    this->map.reflectAutomatedPanels();
    EXPECT_EQ(this->editor.reflected.size(), 1u);
}

// A module of the core's own MIDI handling (it takes no messages) beside modules that take
// them: after its first message it is no longer offered any, while every module that takes
// messages still has each one, in arrival order, from the block entry's batch and from a
// thread that dispatches at once, and a module that joins the chain later is offered them.
TYPED_TEST(orucAutomationMapTest, ModulesThatTakeMidiHaveEveryMessageAndOthersAreLeftOut)
{
    using Core = orucModuleCore<typename TestFixture::T, TestFixture::n>;
    struct Quiet : Core {
        using Core::Core;
        const char* getTypeName() override { return "quiet_module"; }
        int getCategory() override { return 5; }
        int setPresetData(const void*, int) override { return 1; }
        int getPresetDataSize() override { return 0; }
    };
    auto* quiet = new Quiet(&this->engine);
    this->chain.push_back(quiet);
    auto* amp = this->add({kDrive});
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(1, kDrive, 0xB0, 7)});
    }
    EXPECT_TRUE(quiet->takesMidiMessages());
    this->beAudioThread();
    this->hooks.blocksRun = true;
    const std::vector<std::array<int, 3>> first = {{0xB0, 7, 127}, {0xB0, 3, 5}, {0x90, 60, 0}};
    for (const auto& m : first)
        EXPECT_EQ(this->map.receiveMidi(uint8_t(m[0]), uint8_t(m[1]), uint8_t(m[2])), 1);
    this->runBlockEntry();
    EXPECT_EQ(amp->messages, first);
    EXPECT_FALSE(quiet->takesMidiMessages());
    EXPECT_TRUE(amp->takesMidiMessages());
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 10.0f);
    // The next block's batch, then a thread that dispatches at once (no blocks run).
    EXPECT_EQ(this->map.receiveMidi(0xB0, 7, 0), 1);
    this->runBlockEntry();
    this->hooks.audioThread = std::thread::id();
    this->hooks.blocksRun = false;
    EXPECT_EQ(this->map.handleMidiMessage(0xB0, 9, 1), 1);
    std::vector<std::array<int, 3>> all = first;
    all.push_back({0xB0, 7, 0});
    all.push_back({0xB0, 9, 1});
    EXPECT_EQ(amp->messages, all);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 0.0f);
    // A module that joins later is offered the next message.
    auto* later = this->add({kTypeA});
    EXPECT_EQ(this->map.handleMidiMessage(0xB0, 4, 2), 1);
    EXPECT_EQ(later->messages, (std::vector<std::array<int, 3>>{{0xB0, 4, 2}}));
    EXPECT_EQ(amp->messages.size(), all.size() + 1);
}

// The editor's idle does not wait for a chain lock held elsewhere (a load, an edit): the
// reflection waits for the next idle that finds the lock free, and comes once.
TYPED_TEST(orucAutomationMapTest, TheEditorsIdleReflectsLaterWhenTheChainIsHeld)
{
    auto* amp = this->add({kDrive});
    amp->showPanel(1);
    this->hooks.editor = true;
    this->beAudioThread();
    EXPECT_TRUE(this->map.applyHostAutomation(this->hostIndexOf(kDrive), 0.5f, true));
    this->runBlockEntry();
    this->hooks.audioThread = std::thread::id();
    std::promise<void> held, done;
    std::thread holder([&] {
        oruChainLocker locker(this->lock);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    this->map.reflectAutomatedPanels();  // returns: a wait here would never end
    EXPECT_TRUE(this->editor.reflected.empty());
    EXPECT_TRUE(this->editor.enabled.empty());
    done.set_value();
    holder.join();
    this->map.reflectAutomatedPanels();
    EXPECT_EQ(this->editor.reflected, std::vector<oruModulePanel*>{oruFakeEditorServices::fakePanel(1)});
    this->map.reflectAutomatedPanels();
    EXPECT_EQ(this->editor.reflected.size(), 1u);
}

// On the audio thread a message that finds the ring full is not lost: the next block leaves the
// modules as the messages set one at a time would (the newest value of a controller, a switch
// toggled by each of its messages), after everything the ring held.
TYPED_TEST(orucAutomationMapTest, MessagesTheFullRingHasNoRoomForOnTheAudioThreadStillReachTheirParameters)
{
    auto* amp = this->add({kDrive, kTypeA, kType1});
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign(
            {entry(0, kDrive, 0xB0, 7), entry(0, kTypeA, 0xB0, 9), entry(0, kType1, 0xB0, 8), entry(0, kType1, 0xB0, 20)});
    }
    struct Message {
        unsigned char a, b;
    };
    const Message late[] = {{7, 10}, {9, 1}, {8, 127}, {7, 64}, {9, 1}, {7, 127}, {9, 5}, {9, 0}, {7, 32}};
    const auto state = [&] { return std::tuple(amp->floats[kDrive], amp->switches[kTypeA], amp->ints[kType1]); };
    // One at a time, no blocks running: what the messages leave.
    for (uint32_t k = 0; k < orucValueRing::kSize; ++k) this->map.handleMidiMessage(0xB0, 20, static_cast<unsigned char>(k % 128));
    for (const Message& m : late) this->map.handleMidiMessage(0xB0, m.a, m.b);
    const auto expected = state();
    ASSERT_FALSE(std::get<1>(expected)) << "four toggles of a switch that started off";
    amp->floats.clear();
    amp->switches.clear();
    amp->ints.clear();
    amp->sets.clear();
    // On the audio thread while blocks run: the ring fills with the first messages, then the
    // late ones find no room.
    this->hooks.blocksRun = true;
    this->beAudioThread();
    for (uint32_t k = 0; k < orucValueRing::kSize; ++k)
        EXPECT_EQ(this->map.handleMidiMessage(0xB0, 20, static_cast<unsigned char>(k % 128)), 1);
    ASSERT_FALSE(this->map.postMidiForNextBlock(0xB0, 7, 1)) << "the ring is full";
    for (const Message& m : late) EXPECT_EQ(this->map.handleMidiMessage(0xB0, m.a, m.b), 1);
    EXPECT_TRUE(amp->sets.empty()) << "nothing is set before the block";
    this->runBlockEntry();
    EXPECT_TRUE(state() == expected) << amp->floats[kDrive] << " " << amp->switches[kTypeA] << " " << amp->ints[kType1];
    // The ring takes messages again afterwards.
    EXPECT_TRUE(this->map.postMidiForNextBlock(0xB0, 7, 127));
    this->runBlockEntry();
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 10.0f);
}

// Inside a block's batch a switch goes straight to the module's hooks, except the switches the
// module sets by a road of its own and "Enable or disable module", which keep setParameterBool.
TYPED_TEST(orucAutomationMapTest, ABatchKeepsTheSwitchesAModuleSetsByItsOwnRoad)
{
    constexpr int kTypeB = oruCode(oruStockId::TypeB);
    auto* module = new OwnRoadModule<typename TestFixture::T, TestFixture::n>(&this->engine, {kTypeA, kTypeB}, kTypeA);
    this->chain.push_back(module);
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kTypeA, 0xB0, 9), entry(0, kTypeB, 0xB0, 10), entry(0, kEnable, 0xB0, 11)});
    }
    this->hooks.blocksRun = true;
    this->beAudioThread();
    for (const unsigned char cc : {9, 10, 11, 10, 9}) EXPECT_TRUE(this->map.postMidiForNextBlock(0xB0, cc, 1));
    this->runBlockEntry();
    EXPECT_EQ(module->ownRoad, 2) << "each toggle of the module's own switch took its road";
    EXPECT_FALSE(module->switches[kTypeA]);
    EXPECT_FALSE(module->switches[kTypeB]);
    EXPECT_EQ(module->sets[kTypeA], 2);
    EXPECT_EQ(module->sets[kTypeB], 2);
    bool enabled = true;
    EXPECT_TRUE(module->getParameterBool(kEnable, &enabled));
    EXPECT_FALSE(enabled) << "the core's own switch toggled once";
}

TYPED_TEST(orucAutomationMapTest, KnobValuesWaitWhileBlocksRunAndSkipModulesThatLeft)
{
    auto* amp = this->add({kDrive});
    auto* leaving = this->add({kDrive});
    this->hooks.blocksRun = true;
    EXPECT_TRUE(this->map.setModuleParameterFromEditor(amp, amp->getSerial(), kDrive, 3.0f));
    EXPECT_TRUE(this->map.setModuleParameterFromEditor(leaving, leaving->getSerial(), kDrive, 4.0f));
    EXPECT_TRUE(amp->sets.empty());
    // The module leaves the chain before the block: its value is dropped, the other one set.
    this->chain.pop_back();
    this->beAudioThread();
    this->runBlockEntry();
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 3.0f);
    EXPECT_TRUE(leaving->sets.empty());
    // With no blocks running the value is set at once; a module no longer in the chain, or
    // another module at the same address (another serial), is refused.
    this->hooks.audioThread = std::thread::id();
    this->hooks.blocksRun = false;
    EXPECT_TRUE(this->map.setModuleParameterFromEditor(amp, amp->getSerial(), kDrive, 6.0f));
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 6.0f);
    EXPECT_FALSE(this->map.setModuleParameterFromEditor(leaving, leaving->getSerial(), kDrive, 6.0f));
    EXPECT_FALSE(this->map.setModuleParameterFromEditor(amp, amp->getSerial() + 1, kDrive, 7.0f));
    EXPECT_FALSE(this->map.setModuleParameterFromEditor(nullptr, 0, kDrive, 7.0f));
    EXPECT_EQ(amp->sets[kDrive], 2);
    EXPECT_TRUE(leaving->sets.empty());
    delete leaving;
}

// A block's knob goes straight through the road its module answered as the map was indexed; a
// module that has taken another's place since (the map unchanged) gets its value by id, and the
// one that left gets nothing; once the map changes the newcomer's road is found too.
TYPED_TEST(orucAutomationMapTest, KnobsGoThroughTheRoadFoundAheadOnlyWhileItsModuleHoldsThePlace)
{
    using Slotted = SlotModule<typename TestFixture::T, TestFixture::n>;
    auto* amp = new Slotted(&this->engine, {kDrive});
    auto* leaving = new Slotted(&this->engine, {kDrive});
    this->chain.assign({amp, leaving});
    {
        oruChainLocker locker(this->lock);
        this->map.paramMap().assign({entry(0, kDrive, 0xB0, 7), entry(1, kDrive, 0xB0, 8)});
        this->map.verifyParamMap(this->map.paramMap(), this->chain);
    }
    this->hooks.blocksRun = true;
    this->beAudioThread();
    const auto block = [&](unsigned char seven, unsigned char eight) {
        this->map.handleMidiMessage(0xB0, 7, seven);
        this->map.handleMidiMessage(0xB0, 8, eight);
        this->map.handleMidiMessage(0xB0, 8, eight);  // the same knob twice: the last value lands
        this->runBlockEntry();
    };
    block(127, 64);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 10.0f);
    EXPECT_FLOAT_EQ(leaving->floats[kDrive], 640.0f / 127.0f);
    EXPECT_EQ(amp->through, 1);
    EXPECT_EQ(leaving->through, 2);
    // Another module takes the place; the map is not told.
    std::unique_ptr<Slotted> left(leaving);
    auto* newcomer = new Slotted(&this->engine, {kDrive});
    this->chain[1] = newcomer;
    block(0, 127);
    EXPECT_FLOAT_EQ(amp->floats[kDrive], 0.0f);
    EXPECT_FLOAT_EQ(newcomer->floats[kDrive], 10.0f);
    EXPECT_EQ(newcomer->sets[kDrive], 2);
    EXPECT_EQ(newcomer->through, 0);
    EXPECT_EQ(left->sets[kDrive], 2);  // nothing more reached the module that left
    // The map changes: the newcomer's road is found.
    this->map.updateMappableParameter(1, kDrive, 0xB0, 8);
    block(0, 0);
    EXPECT_FLOAT_EQ(newcomer->floats[kDrive], 0.0f);
    EXPECT_EQ(newcomer->through, 2);
    EXPECT_EQ(amp->through, 3);
    EXPECT_EQ(left->sets[kDrive], 2);
}

TYPED_TEST(orucAutomationMapTest, OneIdMayBeMadeAutomatableAfterBuildingAndNoMore)
{
    // Two float ids of the catalogue that no host may automate yet.
    std::vector<int> late;
    for (int id = 1; id < ORUC_STOCK_PARAMETER_COUNT && late.size() < 2; ++id) {
        const orucStockParameter& record = this->map.getStockParameter(id);
        if (record.pLongName && record.iType == oruCode(oruParamType::Float) && record.fMin < record.fMax &&
            this->hostIndexOf(id) < 0)
            late.push_back(id);
    }
    ASSERT_EQ(late.size(), 2u);
    auto* module = this->add({late[0], late[1]});
    const int count = this->map.getNumAutomatableParameters();

    this->map.makeParameterAutomatable(late[0]);
    ASSERT_EQ(this->map.getNumAutomatableParameters(), count + 1);
    EXPECT_EQ(this->hostIndexOf(late[0]), count);
    EXPECT_TRUE(this->map.applyHostAutomation(count, 0.5f, true));
    EXPECT_EQ(module->sets[late[0]], 1);

    // Its slot was the last one: the next id stays out of the host's list, and its index
    // is refused rather than written past the slots.
    this->map.makeParameterAutomatable(late[1]);
    EXPECT_EQ(this->map.getNumAutomatableParameters(), count + 1);
    EXPECT_LT(this->hostIndexOf(late[1]), 0);
    EXPECT_FALSE(this->map.applyHostAutomation(count + 1, 0.5f, true));
    EXPECT_EQ(module->sets.count(late[1]), 0u);
}
