// The bank store on its own, without an engine around it: a fake of its hooks, a plain
// chain lock and a bank database in a folder of its own. What it decides: which bank and
// slot are current after a selection, a load, a save and a deletion; that the database's
// disk work and messages run with the chain lock free; the program names it answers per
// thread; and that it gives its database reference back.
#include "bankStoreFixture.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "orucBankStore.h"
#include "orucProgramChunk.h"

namespace {

// The chunk bytes ImageBuilder stores for slot `slot`.
std::vector<uint8_t> storedChunk(int slot, size_t bytes)
{
    std::vector<uint8_t> chunk;
    for (size_t i = 0; i < bytes; ++i) chunk.push_back(static_cast<uint8_t>(slot + int(i)));
    return chunk;
}

// The slots a bank holds, as the database lists them.
std::vector<int> storedProgramsOf(oruPresetManager& db, int bank)
{
    std::vector<int> slots;
    for (const auto& e : db.getCachedPresetNames(bank)) slots.push_back(e.iSlot);
    return slots;
}

// The store with fakes of everything it reaches of an engine, the chain editor, the map and the
// program store.
template <typename T, int n>
struct Rig : orucBankStore<T, n>::Hooks, orucProgramLoading, orucCostEstimate, orucMapCheck {
    struct Load {
        std::vector<uint8_t> chunk;  // empty: the empty program
        bool fromBank;
        int currentProgram;          // the store's current slot while the load ran
        bool lockFree;               // the chain lock was free for the load
    };

    Rig()
    {
        store.loadThrough(*this);
        store.openDatabase();
    }

    // --- Hooks ---
    void hostProgramChanged() override
    {
        ++hostNotices;
        noticeUnderLock |= oruLockHeldElsewhere(lock);
    }
    void bankSelected() override
    {
        ++bankHooks;
        bankHookUnderLock = oruLockHeldElsewhere(lock);
    }
    wxWindow* transferWindow() override { return nullptr; }
    wxString programFileType() override { return "Tarnisprogram"; }

    // --- The map's check ---
    void verifyParamMap() override { ++mapChecks; }

    // --- The chain editor's estimate ---
    bool estimateCpuLoad(float* percent) override
    {
        *percent = 12.5f;
        return estimates;
    }

    // --- The program store's load and read-out ---
    bool loadChunk(const void* data, int size, bool fromBank) override
    {
        ++chunkLoads;
        const auto* bytes = static_cast<const uint8_t*>(data);
        loads.push_back({data ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>(), fromBank,
                         store.getCurrentProgramId(), !oruLockHeldElsewhere(lock)});
        return true;
    }
    bool readProgram(void** data, int* size) override
    {
        if (!readable) return false;
        auto* copy = new uint8_t[program.size()];
        std::copy(program.begin(), program.end(), copy);
        *data = copy;
        *size = static_cast<int>(program.size());
        return true;
    }

    oruChainLock lock;
    orucBankStore<T, n> store{lock, *this, *this, *this};

    std::vector<Load> loads;
    int chunkLoads = 0;
    std::vector<uint8_t> program{'P', 'R', 'O', 'G'};  // what a read-out answers
    bool readable = true;
    int mapChecks = 0;
    int hostNotices = 0;
    bool noticeUnderLock = false;
    int bankHooks = 0;
    bool bankHookUnderLock = false;
    bool estimates = false;
};

// Records whether the chain lock was free each time the database showed a message.
class LockProbingMessages : public ScriptedMessages {
public:
    explicit LockProbingMessages(oruChainLock& lock) : m_lock(lock) {}
    int showModal(const wxString& text, const wxString& caption, long style) override
    {
        lockFree.push_back(!oruLockHeldElsewhere(m_lock));
        return ScriptedMessages::showModal(text, caption, style);
    }
    std::vector<bool> lockFree;

private:
    oruChainLock& m_lock;
};

}  // namespace

template <typename P>
class orucBankStoreTest : public BankStore {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using Store = Rig<T, n>;

    void SetUp() override
    {
        BankStore::SetUp();
        putBanks();
        take(1);
    }
    // Bank 0 is a factory bank; 1 holds "Clean" in slot 0 and "Lead" in slot 3; 2 is empty.
    void putBanks()
    {
        putBank(0, ImageBuilder().header(2, 0, U"Factory").record(0, U"F", 8).bytes);
        putBank(1, ImageBuilder().header(2, 1, U"User").record(0, U"Clean", 12).record(3, U"Lead", 20).bytes);
        putBank(2, ImageBuilder().header(2, 2, U"Empty").bytes);
    }
};
TYPED_TEST_SUITE(orucBankStoreTest, oruPrecisions);

// A bank the database has becomes current (another one than the current leaves no slot
// current) and the bank hook runs, under the chain lock; a missing one changes nothing.
TYPED_TEST(orucBankStoreTest, SelectingAMissingBankKeepsTheCurrentOne)
{
    typename TestFixture::Store rig;
    rig.store.setCurrent(1, 3);
    struct Case {
        int bank;
        bool selected;
        int bankAfter, programAfter, hooks;
    } cases[] = {
        {1, true, 1, 3, 1},     // the current bank again: the slot stays
        {9, false, 1, 3, 1},    // no such bank
        {-1, false, 1, 3, 1},
        {2, true, 2, -1, 2},    // another bank: no slot
        {0, true, 0, -1, 3},    // a factory bank is selected like any other
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank);
        EXPECT_EQ(rig.store.selectBank(c.bank), c.selected);
        EXPECT_EQ(rig.store.getCurrentBank(), c.bankAfter);
        EXPECT_EQ(rig.store.getCurrentProgramId(), c.programAfter);
        EXPECT_EQ(rig.bankHooks, c.hooks);
    }
    EXPECT_TRUE(rig.bankHookUnderLock);
}

// Each change of the programs the store makes tells the host once, with the chain lock free;
// what changes nothing tells it nothing, and a bank a host's program names is chosen without a
// notice (the program's load tells the host).
TYPED_TEST(orucBankStoreTest, EveryProgramChangeTellsTheHostOnce)
{
    ScriptedMessages boxes;
    oruMessageRunner* previous = oruMessageSetRunner(&boxes);
    struct Case {
        const char* what;
        std::function<void(typename TestFixture::Store&)> change;
        int notices;
    } cases[] = {
        {"a bank selected", [](auto& rig) { EXPECT_TRUE(rig.store.selectBank(2)); }, 1},
        {"the current bank selected again", [](auto& rig) { EXPECT_TRUE(rig.store.selectBank(1)); }, 1},
        {"no such bank", [](auto& rig) { EXPECT_FALSE(rig.store.selectBank(9)); }, 0},
        {"a program set", [](auto& rig) { rig.store.setProgram(3); }, 1},
        {"no program asked for", [](auto& rig) { rig.store.setProgram(-1); }, 0},
        {"a program saved", [](auto& rig) { EXPECT_GE(rig.store.savePresetToBank("", 1, "Mine", -1), 0); }, 1},
        {"a save whose read-out failed", [](auto& rig) {
             rig.readable = false;
             EXPECT_EQ(rig.store.savePresetToBank("", 1, "Mine", 9), -1);
         }, 0},
        {"the chain cleared", [](auto& rig) { rig.store.deleteProgram(true); }, 1},
        {"a named program adopted", [](auto& rig) { EXPECT_TRUE(rig.store.adoptNamedProgram(2, 0)); }, 0},
        {"a new bank", [](auto& rig) { EXPECT_GE(rig.store.newBank(), 0); }, 1},
        {"the current bank deleted", [](auto& rig) {
             rig.store.setCurrent(2, -1);
             rig.store.deleteBank();
         }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TestFixture::Store rig;
        rig.store.setCurrent(1, 3);
        c.change(rig);
        EXPECT_EQ(rig.hostNotices, c.notices);
        EXPECT_FALSE(rig.noticeUnderLock);
    }
    oruMessageSetRunner(previous);
}

// The requested slot becomes current before its program is loaded (without the chain lock:
// the load builds its modules), even when it holds nothing (the empty program then, with the
// empty name); without a bank, or for a slot past the last, none is. -1 loads nothing at all.
TYPED_TEST(orucBankStoreTest, ARequestedEmptySlotBecomesCurrent)
{
    struct Case {
        const char* what;
        int bank;
        int program;
        int loads;                      // 0 or 1
        std::vector<uint8_t> chunk;     // the load's chunk
        int current;                    // the slot current during the load and after it
        const char* name;
    } cases[] = {
        {"a stored program", 1, 3, 1, storedChunk(3, 20), 3, "Lead"},
        {"an empty slot", 1, 5, 1, {}, 5, oruPresetManager::kEmptyProgramName},
        {"no current bank", -1, 2, 1, {}, -1, oruPresetManager::kEmptyProgramName},
        {"past the last slot", 2, ORU_BANK_MAX_PROGRAMS, 1, {}, -1, oruPresetManager::kEmptyProgramName},
        {"no program asked for", 1, -1, 0, {}, 0, "Before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TestFixture::Store rig;
        rig.store.setCurrent(c.bank, 0);
        rig.store.setProgramName("Before");
        EXPECT_EQ(rig.store.setProgram(c.program), 1);
        ASSERT_EQ(rig.loads.size(), size_t(c.loads));
        EXPECT_EQ(rig.store.getCurrentProgramId(), c.current);
        EXPECT_EQ(rig.store.programName(), c.name);
        EXPECT_EQ(rig.mapChecks, c.loads);
        if (c.loads == 0) continue;
        EXPECT_EQ(rig.loads[0].chunk, c.chunk);
        EXPECT_TRUE(rig.loads[0].fromBank);
        EXPECT_EQ(rig.loads[0].currentProgram, c.current);
        EXPECT_TRUE(rig.loads[0].lockFree);
    }
}

// The load's CPU estimate is logged when the engine can make one.
TYPED_TEST(orucBankStoreTest, TheEstimateIsLoggedOnlyWhenThereIsOne)
{
    for (bool estimates : {true, false}) {
        SCOPED_TRACE(estimates);
        typename TestFixture::Store rig;
        rig.estimates = estimates;
        rig.store.setCurrent(1, -1);
        this->log.clear();
        rig.store.setProgram(0);
        EXPECT_EQ(this->logged(ORU_LOG_STATUS, "Estimated CPU load for this preset is 12.50 %"), estimates);
    }
}

// A save into the current bank makes its slot current; one into another bank leaves the
// current slot. A refused save (the read-out failed, the database refused a factory bank)
// answers -1, stores nothing and leaves the slot. The database's message shows while the
// chain lock is free.
TYPED_TEST(orucBankStoreTest, ASaveIntoAnotherBankLeavesTheCurrentProgram)
{
    typename TestFixture::Store rig;
    LockProbingMessages boxes(rig.lock);
    oruMessageRunner* previous = oruMessageSetRunner(&boxes);
    rig.store.setCurrent(1, 3);
    struct Case {
        const char* what;
        int bank;
        int slot;
        bool readable;
        int answer;
        int currentAfter;
    } cases[] = {
        {"the current bank, first free slot", 1, -1, true, 1, 1},
        {"another bank", 2, 7, true, 7, 1},
        {"the read-out failed", 1, 9, false, -1, 1},
        {"a factory bank", 0, -1, true, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rig.readable = c.readable;
        EXPECT_EQ(rig.store.savePresetToBank("", c.bank, "Mine", c.slot), c.answer);
        EXPECT_EQ(rig.store.getCurrentBank(), 1);
        EXPECT_EQ(rig.store.getCurrentProgramId(), c.currentAfter);
    }
    oruMessageSetRunner(previous);
    EXPECT_EQ(storedProgramsOf(*rig.store.getPresetManager(), 1), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(storedProgramsOf(*rig.store.getPresetManager(), 2), (std::vector<int>{7}));
    orucSampleBuffer<uint8_t> stored;
    ASSERT_TRUE(rig.store.getPresetManager()->getPresetContent(2, 7, stored, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(stored.samples(), stored.samples() + stored.capacity()), rig.program);
    stored.release();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], oruPresetManager::kFactoryBankMessage);
    EXPECT_TRUE(boxes.lockFree[0]);
}

// A program stored in a bank is that slot itself: the read-out the program store answers may
// name the slot the chain came from (a host's session), the stored program names none.
TYPED_TEST(orucBankStoreTest, AProgramSavedIntoABankNamesNoSlot)
{
    typename TestFixture::Store rig;
    rig.program.assign(size_t(ORUC_CHUNK_HEADER_SIZE) + 8, 0x5a);
    orucProgramChunk::stampProgram(rig.program.data(), int64_t(rig.program.size()), 2, 5);
    ASSERT_TRUE(orucProgramChunk::namedProgram(rig.program.data(), int64_t(rig.program.size()), nullptr, nullptr));
    ASSERT_EQ(rig.store.savePresetToBank("", 1, "Mine", 4), 4);
    orucSampleBuffer<uint8_t> stored;
    ASSERT_TRUE(rig.store.getPresetManager()->getPresetContent(1, 4, stored, nullptr));
    const std::vector<uint8_t> bytes(stored.samples(), stored.samples() + stored.capacity());
    stored.release();
    EXPECT_FALSE(orucProgramChunk::namedProgram(bytes.data(), int64_t(bytes.size()), nullptr, nullptr));
    std::vector<uint8_t> unnamed = rig.program;
    orucProgramChunk::stampProgram(unnamed.data(), int64_t(unnamed.size()), -1, -1);
    EXPECT_EQ(bytes, unnamed) << "only the slot it names changes";
    EXPECT_TRUE(rig.loads.empty()) << "a save loads nothing";
}

// Deleting the current program empties the chain and leaves no slot current, even when the
// database refuses (a factory bank): the answer says it failed. Clearing only empties the
// chain; with nothing current the chain is emptied and the answer is 0.
TYPED_TEST(orucBankStoreTest, ARefusedDeletionReportsFailureAndStillDropsTheId)
{
    struct Case {
        const char* what;
        int bank, program;
        bool resetOnly;
        int answer;
        int currentAfter;
        std::vector<int> storedAfter;  // slots of the bank afterwards
    } cases[] = {
        {"a user program", 1, 3, false, 1, -1, {0}},
        {"a factory program", 0, 0, false, 0, -1, {0}},
        {"nothing current", 1, -1, false, 0, -1, {0, 3}},
        {"clearing only", 1, 3, true, 1, 3, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        this->putBanks();  // as the case before left them
        typename TestFixture::Store rig;
        rig.store.getPresetManager()->buildCache();
        LockProbingMessages boxes(rig.lock);
        oruMessageRunner* previous = oruMessageSetRunner(&boxes);
        rig.store.setCurrent(c.bank, c.program);
        EXPECT_EQ(rig.store.deleteProgram(c.resetOnly), c.answer);
        oruMessageSetRunner(previous);
        EXPECT_EQ(rig.store.getCurrentProgramId(), c.currentAfter);
        EXPECT_EQ(storedProgramsOf(*rig.store.getPresetManager(), c.bank), c.storedAfter);
        ASSERT_EQ(rig.chunkLoads, 1) << "the chain is emptied";
        EXPECT_TRUE(rig.loads[0].chunk.empty());
        for (bool free : boxes.lockFree) EXPECT_TRUE(free);
    }
}

// The indexed name answered to a thread stays as it was while another thread asks for
// another one; a long name is cut at a character's boundary.
TYPED_TEST(orucBankStoreTest, IndexedNamesAreEachThreadsOwn)
{
    typename TestFixture::Store rig;
    std::u32string longName;
    for (int i = 0; i < 100; ++i) longName += U'\u00e9';  // two bytes each in UTF-8
    this->putBank(1, ImageBuilder().header(2, 1, U"User").record(0, U"Clean", 12).record(3, longName, 20).bytes);
    rig.store.getPresetManager()->buildCache();
    rig.store.setCurrent(1, -1);

    const char* mine = rig.store.getProgramNameIndexed(0);
    std::string theirs;
    std::thread other([&] { theirs = rig.store.getProgramNameIndexed(3); });
    other.join();
    EXPECT_STREQ(mine, "Clean");
    // 127 bytes of room: 63 whole characters, never half of the 64th.
    EXPECT_EQ(theirs.size(), 126u);
    EXPECT_EQ(wxString::FromUTF8(theirs.c_str()).length(), 63u);
}

// The store's database reference goes with it, and one store holds one reference however
// often it is opened.
TYPED_TEST(orucBankStoreTest, TheDatabaseReferenceIsGivenBack)
{
    {
        typename TestFixture::Store rig;
        rig.store.openDatabase();
        ASSERT_NE(rig.store.getPresetManager(), nullptr);
    }
    this->log.clear();
    this->giveBack();  // the fixture's own, the last one: the database goes
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, "Deleting preset manager"));
}
