// The engine's program store: bank and program selection with the CPU estimate, saving
// and deleting, new and deleted banks, the host's bank image, the preset timer.
#include "bankEngine.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

struct StoredProgram {
    int32_t slot;
    std::u32string name;
    std::vector<uint8_t> chunk;
};

// A bank file built byte by byte from the documented layout.
std::vector<uint8_t> bankImage(int32_t id, const std::vector<StoredProgram>& programs, int32_t version = 2)
{
    ImageBuilder b;
    b.header(version, id, U"Bank");
    for (const StoredProgram& p : programs) {
        b.le32(p.slot);
        b.name(p.name, 512);
        b.le32(static_cast<int32_t>(p.chunk.size()));
        b.bytes.insert(b.bytes.end(), p.chunk.begin(), p.chunk.end());
    }
    return b.bytes;
}

const std::vector<ChainSpec> kAmpChain = {{"amp", 2}, {"cab", 1}};
const std::vector<ChainSpec> kPedalChain = {{"pedal", 1}};

}  // namespace

template <typename P>
class BankSelection : public BankStore {
protected:
    typedef BankEngine<typename P::Sample, P::n> Engine;

    void SetUp() override
    {
        BankStore::SetUp();
        // Bank 0 is a factory bank; 1 and 2 belong to the user.
        putBank(0, bankImage(0, {{0, U"Factory", testChunk(kPedalChain)}}));
        putBank(1, bankImage(1, {{0, U"Clean", testChunk(kAmpChain)}, {3, U"Lead", testChunk(kPedalChain)}}));
        putBank(2, bankImage(2, {}));
        take(1);
        engine = std::make_unique<Engine>();
        oruLogSetEnabled(true);  // building an engine decides on session logging
    }
    void TearDown() override
    {
        engine.reset();
        BankStore::TearDown();
    }
    std::vector<std::string> programNames(int bank) { return storedPrograms(*engine->getPresetManager(), bank); }

    std::unique_ptr<Engine> engine;
};
TYPED_TEST_SUITE(BankSelection, Precisions);

TYPED_TEST(BankSelection, SelectBankTransitions)
{
    auto& e = *this->engine;
    e.setCurrent(1, 3);
    struct Case {
        int bank;
        bool result;
        int bankAfter, programAfter, hooks;
    } cases[] = {
        {1, true, 1, 3, 1},    // re-selecting keeps the program
        {2, true, 2, -1, 2},   // another bank: no program
        {9, false, 2, -1, 2},  // no such bank: nothing changes, no hook
        {-1, false, 2, -1, 2},
        {0, true, 0, -1, 3},   // a factory bank can be selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        EXPECT_EQ(e.selectBank(c.bank), c.result);
        EXPECT_EQ(e.getCurrentBank(), c.bankAfter);
        EXPECT_EQ(e.getCurrentProgramId(), c.programAfter);
        EXPECT_EQ(e.bankHooks, c.hooks);
    }
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "Bank 9 does not exist"));
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "Bank -1 does not exist"));
}

TYPED_TEST(BankSelection, SetProgramLoadsStoredSlotAndNamesIt)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    EXPECT_EQ(e.setProgram(3), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 3);
    EXPECT_EQ(e.getProgramNameString(), "Lead");
    ASSERT_EQ(e.chain().size(), 1u);
    EXPECT_EQ(e.chain()[0].type, "pedal");
    EXPECT_EQ(e.programHooks, 1);
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, "Setting program through id = 3"));
}

// Every road a program comes by takes the program store's one load: a host's chunk, a
// program of the bank and a MIDI program change each have the store read their chunk once,
// and the chain is then that program's.
TYPED_TEST(BankSelection, EveryRoadOfAProgramReadsItsChunkOnceInTheStore)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    const std::vector<uint8_t> chunk = testChunk(kPedalChain);
    struct Case {
        const char* road;
        std::function<void()> load;
        const std::vector<ChainSpec>& chain;
    } cases[] = {
        {"host chunk", [&] { EXPECT_TRUE(e.setPreset(chunk.data(), int(chunk.size()), false)); }, kPedalChain},
        {"bank program", [&] { EXPECT_EQ(e.setProgram(0), 1); }, kAmpChain},
        {"MIDI program change", [&] { e.OnMidiIn(0xC0, 3, 0); }, kPedalChain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const int before = e.loads;
        c.load();
        EXPECT_EQ(e.loads, before + 1);
        const std::vector<ChainSpec> now = e.chain();
        ASSERT_EQ(now.size(), c.chain.size());
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].type, c.chain[i].type);
            EXPECT_EQ(now[i].mode, c.chain[i].mode);
        }
    }
    EXPECT_EQ(e.getCurrentProgramId(), 3);
}

TYPED_TEST(BankSelection, SetProgramMinusOneChangesNothing)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    ASSERT_EQ(e.setProgram(0), 1);
    const int loads = e.loads;
    EXPECT_EQ(e.setProgram(-1), 1);
    EXPECT_TRUE(this->logged(ORU_LOG_WARNING, "loadProgram canceled; iPresetID == -1"));
    EXPECT_EQ(e.loads, loads);
    EXPECT_EQ(e.getCurrentProgramId(), 0);
    EXPECT_EQ(e.getProgramNameString(), "Clean");
    EXPECT_EQ(e.chain().size(), 2u);
}

// An empty or unreadable slot empties the chain and becomes the current program with the
// empty name, so saving "the current program" afterwards cannot overwrite the program
// that was current before.
TYPED_TEST(BankSelection, EmptySlotBecomesCurrentAndProtectsThePreviousProgram)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    ASSERT_EQ(e.setProgram(3), 1);
    EXPECT_EQ(e.setProgram(5), 1);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), 5);
    EXPECT_EQ(e.getProgramNameString(), oruPresetManager::kEmptyProgramName);

    EXPECT_EQ(e.savePresetToBank("", 1, "New", e.getCurrentProgramId()), 5);
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean", "3:Lead", "5:New"}));
    orucSampleBuffer<uint8_t> chunk;
    ASSERT_TRUE(e.getPresetManager()->getPresetContent(1, 3, chunk, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(chunk.samples(), chunk.samples() + chunk.capacity()), testChunk(kPedalChain));
    chunk.release();
}

TYPED_TEST(BankSelection, UnreadableBankOrNoBankEmptiesTheChain)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    ASSERT_EQ(e.setProgram(0), 1);
    // The bank file is cut inside the first record's chunk.
    this->putBank(1, ImageBuilder().header(2, 1).record(0, U"Clean", 40).cut(10).bytes);
    EXPECT_EQ(e.setProgram(0), 1);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), 0);
    EXPECT_EQ(e.getProgramNameString(), oruPresetManager::kEmptyProgramName);

    // Without a current bank no slot can be current; ids past the last slot neither.
    e.setCurrent(-1, -1);
    e.loadChain(kAmpChain);
    EXPECT_EQ(e.setProgram(2), 1);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), -1);
    ASSERT_TRUE(e.selectBank(2));
    EXPECT_EQ(e.setProgram(300), 1);
    EXPECT_EQ(e.getCurrentProgramId(), -1);
}

// Costs are microseconds per frame; the load is cost x rate / 1e6, logged in percent.
TYPED_TEST(BankSelection, CpuEstimate)
{
    auto& e = *this->engine;
    e.setCosts({{"amp", 1.0, 2.0}, {"cab", 0.4, 3.0}, {"pedal", 0.3, -1.0}, {"unmeasured", -1.0, -1.0},
               {"odd", std::nan(""), std::nan("")}});
    struct Case {
        std::vector<ChainSpec> chain;
        const char* logged;  // nullptr: no estimate row
    };
    // Reference values: (sum of costs) x 44100 / 1e6 x 100, times 4 in the double engine.
    const bool isDouble = TypeParam::n == 1;
    const Case cases[] = {
        {{{"amp", 2}}, isDouble ? "is 35.28 %" : "is 8.82 %"},                         // stereo cost 2.0
        {{{"amp", 1}}, isDouble ? "is 17.64 %" : "is 4.41 %"},                         // mono cost 1.0
        {{{"amp", 2}, {"cab", 1}}, isDouble ? "is 42.34 %" : "is 10.58 %"},            // 2.0 + 0.4
        {{{"pedal", 1}}, isDouble ? "is 5.29 %" : "is 1.32 %"},                        // mono cost counts
        {{}, "is 0.00 %"},                                                              // empty chain
        {{{"pedal", 2}}, nullptr},                                                      // stereo cost -1
        {{{"amp", 2}, {"unmeasured", 2}}, nullptr},
        {{{"amp", 2}, {"utl_splitter_a", 2}, {"cab", 2}}, nullptr},                     // splitters have no record
        {{{"odd", 2}}, nullptr},                                                        // not a number
    };
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(slot);
        const std::vector<uint8_t> chunk = testChunk(c.chain);
        ASSERT_EQ(e.getPresetManager()->savePresetToBank("", 2, "p", slot, chunk.data(), static_cast<int32_t>(chunk.size())),
                  slot);
        e.setCurrent(2, -1);
        this->log.clear();
        e.setProgram(slot);
        ASSERT_EQ(e.chain().size(), c.chain.size());
        int rows = 0;
        for (const auto& row : this->log.rows())
            if (row.text.find("Estimated CPU load for this preset is") != std::string::npos) {
                ++rows;
                EXPECT_EQ(row.level, ORU_LOG_STATUS);
                if (c.logged) {
                    EXPECT_NE(row.text.find(c.logged), std::string::npos) << row.text;
                }
            }
        EXPECT_EQ(rows, c.logged ? 1 : 0);
        ++slot;
    }
}

TYPED_TEST(BankSelection, EstimateFollowsTheStreamRate)
{
    auto& e = *this->engine;
    e.setCosts({{"amp", 1.0, 2.0}});
    e.setStreamRate(48000.0f);
    const std::vector<uint8_t> chunk = testChunk({{"amp", 2}});
    ASSERT_EQ(e.getPresetManager()->savePresetToBank("", 2, "p", 0, chunk.data(), static_cast<int32_t>(chunk.size())), 0);
    ASSERT_TRUE(e.selectBank(2));
    e.setProgram(0);
    // 2.0 x 48000 / 1e6 x 100 = 9.6; four times that at the double engine's rate.
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, TypeParam::n == 1 ? "is 38.40 %" : "is 9.60 %"));
}

// Start-up: the measured costs come from performance.ini, the bank and program from the
// arguments or the database's first bank and program 0.
TYPED_TEST(BankSelection, StartUpSelectsAndEstimatesFromTheMeasuredCosts)
{
    const std::string ini = "[Modules]\namp mono=1.0000\namp stereo=2.0000\ncab mono=0.4000\ncab stereo=0.0000\n";
    this->putFile(this->m_root + "/performance.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    auto& e = *this->engine;
    e.registry = {"amp", "cab", "pedal"};
    e.postCtor(1, 0);
    EXPECT_EQ(e.getCurrentBank(), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 0);
    EXPECT_EQ(e.getProgramNameString(), "Clean");
    // amp in stereo (2.0) and cab in mono (0.4): (2.4 x rate / 1e6) x 100.
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, TypeParam::n == 1 ? "is 42.34 %" : "is 10.58 %"));

    // Without arguments: the first bank (the factory bank 0) and its program 0, whose
    // module has no measured cost, so no estimate.
    auto second = std::make_unique<typename TestFixture::Engine>();
    oruLogSetEnabled(true);
    second->registry = e.registry;
    this->log.clear();
    second->postCtor(-1, -1);
    EXPECT_EQ(second->getCurrentBank(), 0);
    EXPECT_EQ(second->getCurrentProgramId(), 0);
    EXPECT_EQ(second->getProgramNameString(), "Factory");
    ASSERT_EQ(second->chain().size(), 1u);
    EXPECT_FALSE(this->logged(ORU_LOG_STATUS, "Estimated CPU load"));
}

TYPED_TEST(BankSelection, SaveSetsTheCurrentProgramOnlyInTheCurrentBank)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    ASSERT_EQ(e.setProgram(3), 1);
    e.loadChain(kAmpChain);

    // First free slot of the current bank.
    EXPECT_EQ(e.savePresetToBank("", 1, "Mine", -1), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 1);
    orucSampleBuffer<uint8_t> chunk;
    ASSERT_TRUE(e.getPresetManager()->getPresetContent(1, 1, chunk, nullptr));
    EXPECT_EQ(std::vector<uint8_t>(chunk.samples(), chunk.samples() + chunk.capacity()), testChunk(kAmpChain));
    chunk.release();

    // Another bank: stored there, the engine stays where it was.
    EXPECT_EQ(e.savePresetToBank("Other", 2, "Elsewhere", 7), 7);
    EXPECT_EQ(e.getCurrentBank(), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 1);
    EXPECT_EQ(this->programNames(2), (std::vector<std::string>{"7:Elsewhere"}));

    // Refused saves leave the program as it is.
    EXPECT_EQ(e.savePresetToBank("", 0, "Factory", -1), -1);
    EXPECT_EQ(this->messages.texts.back(), oruPresetManager::kFactoryBankMessage);
    e.failGetPreset = true;
    EXPECT_EQ(e.savePresetToBank("", 1, "Nothing", 9), -1);
    EXPECT_EQ(e.getCurrentProgramId(), 1);
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean", "1:Mine", "3:Lead"}));
}

TYPED_TEST(BankSelection, DeleteAndClearProgram)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    ASSERT_EQ(e.setProgram(3), 1);

    // Clearing empties the chain and keeps the stored program and the current id.
    const std::vector<uint8_t> before = this->fileBytes(this->bankPath(1));
    EXPECT_EQ(e.deleteProgram(true), 1);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), 3);
    EXPECT_EQ(this->fileBytes(this->bankPath(1)), before);

    // Deleting removes the record and the current id.
    ASSERT_EQ(e.setProgram(3), 1);
    EXPECT_EQ(e.deleteProgram(false), 1);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), -1);
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean"}));

    // Nothing current: the chain is still emptied, nothing else changes.
    e.loadChain(kAmpChain);
    EXPECT_EQ(e.deleteProgram(false), 0);
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(this->programNames(1), (std::vector<std::string>{"0:Clean"}));

    // A factory bank refuses: the program stays stored and the answer says so.
    ASSERT_TRUE(e.selectBank(0));
    ASSERT_EQ(e.setProgram(0), 1);
    EXPECT_EQ(e.deleteProgram(false), 0);
    EXPECT_EQ(this->messages.texts.back(), oruPresetManager::kFactoryBankMessage);
    EXPECT_EQ(this->programNames(0), (std::vector<std::string>{"0:Factory"}));
    EXPECT_TRUE(e.chain().empty());
    EXPECT_EQ(e.getCurrentProgramId(), -1);
}

TYPED_TEST(BankSelection, DeleteBankAndNewBank)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(2));
    e.setCurrent(2, 4);
    // The argument-free delete takes the current bank; the lowest remaining bank follows.
    e.deleteBank();
    EXPECT_FALSE(this->exists(this->bankPath(2)));
    EXPECT_EQ(e.getCurrentBank(), 0);
    EXPECT_EQ(e.getCurrentProgramId(), -1);

    // A factory bank is refused with the database's message; no bank is current after it.
    e.setCurrent(0, 0);
    e.deleteBank();
    EXPECT_TRUE(this->exists(this->bankPath(0)));
    EXPECT_EQ(this->messages.texts.back(), oruPresetManager::kFactoryBankMessage);
    EXPECT_EQ(e.getCurrentBank(), -1);
    EXPECT_EQ(e.getCurrentProgramId(), -1);

    // A new bank takes the lowest free user id and becomes current.
    e.setCurrent(1, 3);
    const int hooks = e.bankHooks;
    EXPECT_EQ(e.newBank(), 2);
    EXPECT_TRUE(this->exists(this->bankPath(2)));
    EXPECT_EQ(e.getCurrentBank(), 2);
    EXPECT_EQ(e.getCurrentProgramId(), -1);
    EXPECT_EQ(e.bankHooks, hooks + 1);
}

TYPED_TEST(BankSelection, NewBankWithEveryIdTaken)
{
    auto& e = *this->engine;
    for (int id = 3; id <= 255; ++id) this->putBank(id, bankImage(id, {}));
    e.getPresetManager()->buildCache();
    ASSERT_TRUE(e.selectBank(1));
    e.setCurrent(1, 3);
    EXPECT_EQ(e.newBank(), -1);
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "Bank -1 does not exist"));
    EXPECT_EQ(e.getCurrentBank(), 1);
    EXPECT_EQ(e.getCurrentProgramId(), 3);
}

// While the database shows a message during deleteBank, the audio thread must keep
// running its blocks under the chain lock.
TYPED_TEST(BankSelection, AudioKeepsRunningWhileDeleteBankShowsAMessage)
{
    auto& e = *this->engine;
    e.setChannels(2);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> left(64, 0.1f), right(64, 0.1f), outL(64), outR(64);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        while (!stop) {
            {
                oruChainLocker lock(*e.getChainLock());
                e.processPlanar(in, out, 64);
            }
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    struct Shown {
        bool lockFree = false;
        bool blocksRan = false;
    };
    std::vector<Shown> shown;
    class WaitingRunner : public ScriptedMessages {
    public:
        std::function<void()> onShow;
        int showModal(const wxString& text, const wxString& caption, long style) override
        {
            if (onShow) onShow();
            return ScriptedMessages::showModal(text, caption, style);
        }
    } runner;
    runner.onShow = [&] {
        Shown s;
        s.lockFree = e.chainLockFree();
        const int start = blocks.load();
        oruWorkDeadline work;
        while (work.wants(blocks.load() < start + 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s.blocksRan = work.met();
        shown.push_back(s);
    };
    oruMessageRunner* previous = oruMessageSetRunner(&runner);

    // The factory-bank message, then the message about a bank file that is read-only.
    e.setCurrent(0, 0);
    e.deleteBank();
    ASSERT_TRUE(e.selectBank(2));
    std::filesystem::permissions(this->bankPath(2), std::filesystem::perms::owner_read);
    e.deleteBank();

    oruMessageSetRunner(previous);
    stop = true;
    audio.join();

    ASSERT_EQ(shown.size(), 2u);
    for (const Shown& s : shown) {
        EXPECT_TRUE(s.lockFree) << "the chain lock was still held while the message showed";
        EXPECT_TRUE(s.blocksRan) << oruWorkDeadline().late("20 blocks while the message showed");
    }
    EXPECT_EQ(runner.texts[0], oruPresetManager::kFactoryBankMessage);
    EXPECT_NE(runner.texts[1].find("read-only"), std::string::npos);
    EXPECT_TRUE(this->exists(this->bankPath(2)));
    EXPECT_EQ(e.getCurrentBank(), 2);  // the bank that could not be deleted stays shown
}

TYPED_TEST(BankSelection, SetBankChecksTheImage)
{
    auto& e = *this->engine;
    std::vector<uint8_t> image(1032, 0);
    EXPECT_EQ(e.setBank(image.data(), 1031), 0);
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "setBank data is less than header of bank"));
    EXPECT_EQ(e.setBank(nullptr, 2000), 0);
    image[0] = 3;
    EXPECT_EQ(e.setBank(image.data(), 1032), 0);
    EXPECT_TRUE(this->logged(ORU_LOG_ERROR, "setBank data version (3) is not current version (2)"));

    // An accepted image is acknowledged and changes no bank.
    const std::vector<uint8_t> bank1 = this->fileBytes(this->bankPath(1));
    const std::vector<uint8_t> accepted = bankImage(1, {});
    e.setCurrent(1, 0);
    EXPECT_EQ(e.setBank(accepted.data(), static_cast<int>(accepted.size())), 1);
    EXPECT_EQ(this->fileBytes(this->bankPath(1)), bank1);
    EXPECT_TRUE(this->strayFiles().empty());
}

TYPED_TEST(BankSelection, GetBankCopiesTheFile)
{
    auto& e = *this->engine;
    ASSERT_TRUE(e.selectBank(1));
    void* data = nullptr;
    int size = -1;
    EXPECT_EQ(e.getBank(&data, &size), 1);
    const std::vector<uint8_t> file = this->fileBytes(this->bankPath(1));
    ASSERT_EQ(size, static_cast<int>(file.size()));
    EXPECT_EQ(std::memcmp(data, file.data(), file.size()), 0);
    delete[] static_cast<uint8_t*>(data);

    // A bank without a file gives an empty image.
    e.setCurrent(7, -1);
    data = reinterpret_cast<void*>(1);
    EXPECT_EQ(e.getBank(&data, &size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(data, nullptr);
}

TYPED_TEST(BankSelection, PresetTimer)
{
    auto& e = *this->engine;
    EXPECT_FALSE(e.testPresetTimerTooClose(1000));
    EXPECT_TRUE(this->log.rows().empty() || !this->logged(ORU_LOG_STATUS, "testPresetTimerTooClose"));

    e.startPresetTimerAgo(400);
    EXPECT_TRUE(e.testPresetTimerTooClose(1000));
    EXPECT_TRUE(this->logged(ORU_LOG_WARNING, "testPresetTimerTooClose too close (40"));

    e.startPresetTimerAgo(1500);
    EXPECT_FALSE(e.testPresetTimerTooClose(1000));
    EXPECT_TRUE(this->logged(ORU_LOG_STATUS, "testPresetTimerTooClose says (150"));

    e.startPresetTimer();
    EXPECT_TRUE(e.testPresetTimerTooClose(1000));
}

TYPED_TEST(BankSelection, VendorAndProduct)
{
    auto& e = *this->engine;
    EXPECT_EQ(e.getVendorAndProduct(), "Tavrel Electronics Sample plug-in");
    e.product = std::string(80, 'x');
    const wxString joined = e.getVendorAndProduct();
    EXPECT_EQ(joined.length(), 71u);
    EXPECT_TRUE(joined.StartsWith("Tavrel Electronics xxx"));
}
