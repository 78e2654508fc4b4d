// The program store on its own, without an engine around it: a fake of its hooks, a plain
// chain lock, an audio road and a chain of test modules (a stub engine serves only as the
// modules' host: their rate, their lock and their skip bracket). What it decides: which
// chunks it refuses and what a refusal leaves, who makes a load's exchange and under which
// lock, a read-out of a chain that changed between its two holds, a rebuild the chain
// outran, the modules prepared again for a spec that changed during the load, and the
// read-out's skip bracket on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "oruDirectories.h"
#include "oruPrecision.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"
#include "oruThread.h"
#include "orucProgramChunk.h"
#include "orucProgramStore.h"

namespace {

constexpr uint32_t kNoThread = 0xCDCDCDCDu;

// The modules' host: the store's lock and the spec the test sets.
template <typename T, int n>
class ModuleHost : public oruStubEngine<T, n> {
public:
    ModuleHost(oruChainLock& lock, const orucProcessSpec& spec) : m_lock(lock), m_spec(spec) {}
    oruChainLock* getChainLock() override { return &m_lock; }
    orucProcessSpec getProcessSpec() override { return m_spec; }

private:
    oruChainLock& m_lock;
    const orucProcessSpec& m_spec;
};

// A module that counts its preparations; 4 bytes of preset data.
template <typename T, int n>
class CountingModule : public oruTestDataModule<T, n> {
public:
    explicit CountingModule(II_miscNativeAccess* host) : oruTestDataModule<T, n>(host) {}
    const char* getTypeName() override { return "test_counting"; }
    int getCategory() override { return 5; }
    void OnPrepare(const orucProcessSpec&) override { ++prepares; }
    int prepares = 0;
};

// A module whose blocks wait while `held` is set; counts its blocks (a preroll's) and the
// modules of its type alive.
template <typename T, int n>
class HeldModule : public CountingModule<T, n> {
public:
    explicit HeldModule(II_miscNativeAccess* host) : CountingModule<T, n>(host) { ++live; }
    ~HeldModule() override { --live; }
    const char* getTypeName() override { return "test_held"; }
    void process(orucSampleBuffer<T>[2], int, int) override
    {
        ++blocks;
        while (held.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    static inline std::atomic<bool> held{false};
    static inline std::atomic<int> blocks{0};
    static inline std::atomic<int> live{0};
};

// A module whose blocks take a while (half a millisecond each), so that its preroll runs far
// longer than a host takes to send the next program; counts the modules of its type alive.
template <typename T, int n>
class SlowModule : public CountingModule<T, n> {
public:
    explicit SlowModule(II_miscNativeAccess* host) : CountingModule<T, n>(host) { ++live; }
    ~SlowModule() override { --live; }
    const char* getTypeName() override { return "test_slow"; }
    void process(orucSampleBuffer<T>[2], int, int) override { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
    static inline std::atomic<int> live{0};
};

// A module whose block size is what `sizeAt` answers for the number of times it was asked
// for its block size so far; its data are the bytes 1, 2, 3, ...
template <typename T, int n>
class ResizingModule : public orucModuleCore<T, n> {
public:
    explicit ResizingModule(II_miscNativeAccess* host) : orucModuleCore<T, n>(host)
    {
        for (int i = 0; i < kMostBytes; ++i) m_data[i] = static_cast<unsigned char>(i + 1);
    }
    const char* getTypeName() override { return "test_resizing"; }
    int getCategory() override { return 5; }
    int getPresetSize(int format) override
    {
        ++asked;
        return orucModuleCore<T, n>::getPresetSize(format);
    }
    int getPresetDataSize() override { return sizeAt(asked); }
    int setPresetData(const void*, int) override { return 1; }
    unsigned char* copyPresetData() override { return nullptr; }
    const void* storedPresetData() const override { return m_data; }

    static constexpr int kMostBytes = 16;
    std::function<int(int)> sizeAt;
    int asked = 0;

private:
    unsigned char m_data[kMostBytes];
};

// The store with fakes of everything it reaches of an engine and of its fellow collaborators.
template <typename T, int n>
struct Rig : orucProgramStore<T, n>::Hooks, orucModuleMaking<T, n>, orucProgramMapView<T, n>, oruBankSlotView,
             oruStreamView {
    using Module = orucModuleCore<T, n>;

    Rig()
    {
        inputRecord.pLongName = "Input level";
        inputRecord.fMin = -20.0f;
        inputRecord.fMax = 20.0f;
    }
    ~Rig() override
    {
        for (Module* module : chain) {
            module->unprepare();
            delete module;
        }
    }

    // --- Hooks ---
    const char* chunkMagic() override
    {
        skipDepthAtWrite = skipDepth.load();
        return "TEST";
    }
    bool acceptsChunkMagic(const char* magic) override { return std::memcmp(magic, "TEST", 4) == 0; }
    void requestEditorRefresh() override {}
    void reflectChainHeader() override {}

    // --- Peers: the stream ---
    orucProcessSpec processSpec() const override { return spec; }
    bool prepare() override
    {
        ++chainPrepares;
        return true;
    }
    uint32_t audioThreadId() const override { return audioThread.load(); }
    bool onAudioThread() const override { return audioThread.load() == oruGetCurrentThreadId(); }
    bool blocksAreRunning() const override { return running.load(); }
    std::chrono::nanoseconds blockPatience() const override { return patience; }
    void doSkip(bool, bool) override
    {
        ++skipDepth;
        ++skipsOpened;
    }
    void dontSkip() override { --skipDepth; }

    // --- Peers: the bank slot, the chain editor, the map ---
    int getCurrentBank() const override { return currentBank; }
    int getCurrentProgramId() const override { return currentProgram; }
    void dropCurrentProgram() override
    {
        ++leftBanks;
        currentProgram = -1;
    }
    bool adoptNamedProgram(int bank, int program) override
    {
        adopted.push_back({bank, program});
        currentBank = bank;
        currentProgram = program;
        return true;
    }
    Module* createNewModule(const char* typeName) override
    {
        ++made;
        if (onMakeModule) onMakeModule();
        const std::string type = typeName;
        if (type == "test_gain") return new oruTestGainModule<T, n>(&host);
        if (type == "test_pass") return new oruTestPassModule<T, n>(&host);
        if (type == "test_counting") return new CountingModule<T, n>(&host);
        if (type == "test_held") return new HeldModule<T, n>(&host);
        if (type == "test_slow") return new SlowModule<T, n>(&host);
        return nullptr;
    }
    bool releaseModulePanel(Module*) override { return true; }
    orucParamMap& paramMap() override { return map; }
    void verifyParamMap(orucParamMap&, const std::vector<Module*>&) override {}
    void recordParamMap(orucParamMap&, const std::vector<Module*>&) override {}
    void verifyLiveMap() override {}
    const orucStockParameter& stockParameter(int id) const override
    {
        return id == oruCode(oruStockId::InputLevel) ? inputRecord : emptyRecord;
    }
    void exchangeMap(orucParamMap& aside, std::vector<Module*>&, bool verified) override
    {
        ++exchanges;
        exchangeThread = oruGetCurrentThreadId();
        exchangedUnderLock = oruLockHeldElsewhere(lock);
        exchangedVerified = verified;
        map.swap(aside);
    }

    // --- Helpers ---
    // A prepared module of `type` appended to the chain.
    Module* add(const char* type)
    {
        Module* module = createNewModule(type);
        module->prepare();
        oruChainLocker locker(lock);
        chain.push_back(module);
        return module;
    }
    std::vector<std::string> types()
    {
        oruChainLocker locker(lock);
        std::vector<std::string> names;
        for (Module* module : chain) names.push_back(module->getTypeName());
        return names;
    }
    T levelDb(bool input) const { return road.levelDb(input); }
    void setLevels(float inputDb, float outputDb)
    {
        road.storeLevel(true, T(inputDb), T(std::exp(inputDb / 8.656f)));
        road.storeLevel(false, T(outputDb), T(std::exp(outputDb / 8.656f)));
    }

    orucChain<T, n> owner;  // the engine's part: the store gets the editing view
    std::vector<Module*>& chain = owner.modulesToChange();
    oruChainLock& lock = owner.lock();
    orucProcessSpec spec{44100.0f * (n == 1 ? 4.0f : 1.0f), 64, 2};
    ModuleHost<T, n> host{lock, spec};
    orucAudioRoad<T, n> road;
    orucProgramStore<T, n> store{owner.editing(), road, {*this, *this, *this, *this}, *this};

    orucParamMap map;                          // the live map
    orucStockParameter inputRecord = orucEmptyStockParameter();
    orucStockParameter emptyRecord = orucEmptyStockParameter();
    std::function<void()> onMakeModule;        // runs as the load makes each module
    int made = 0;
    int leftBanks = 0;
    int currentBank = -1;                      // the bank slot's answers
    int currentProgram = -1;
    std::vector<std::pair<int, int>> adopted;  // (bank, slot) of each adoptNamedProgram
    int chainPrepares = 0;
    int exchanges = 0;
    uint32_t exchangeThread = 0;
    bool exchangedUnderLock = false;
    bool exchangedVerified = false;
    std::atomic<uint32_t> audioThread{kNoThread};
    std::atomic<bool> running{false};
    std::chrono::nanoseconds patience = std::chrono::milliseconds(20);  // an offer's wait for a block
    std::atomic<int> skipDepth{0};
    int skipsOpened = 0;
    int skipDepthAtWrite = -1;                 // the skip bracket's depth as the chunk was written
};

struct RecordSpec {
    const char* type;
    float levelDb;  // test_gain's data; other types keep the same four bytes
};

// A version-10 chunk written with the chunk format's own writer.
template <typename T, int n>
std::vector<unsigned char> makeChunk(II_miscNativeAccess& host, const char* magic, float inputDb, float outputDb,
                                     bool mono, const std::vector<RecordSpec>& records,
                                     const std::vector<orucChunkMapEntry>& map = {})
{
    std::vector<std::vector<unsigned char>> blocks;
    for (const RecordSpec& r : records) {
        oruTestGainModule<T, n> module(&host);
        const oruTestGainPreset preset{r.levelDb};
        module.setPresetData(&preset, sizeof preset);
        unsigned char* block = module.getPreset(ORUC_CHUNK_VERSION_WRITTEN);
        blocks.emplace_back(block, block + module.getPresetSize(ORUC_CHUNK_VERSION_WRITTEN));
        delete[] block;
    }
    std::vector<orucChunkModule> modules;
    for (size_t i = 0; i < records.size(); ++i)
        modules.push_back({records[i].type, blocks[i].data(), static_cast<int32_t>(blocks[i].size())});
    std::vector<unsigned char> chunk(static_cast<size_t>(orucProgramChunk::computeSize(map.size(), modules)));
    orucProgramChunk::write(chunk.data(), magic, inputDb, outputDb, mono, map, modules);
    return chunk;
}

// Plays blocks on a thread of its own while it lives: each takes the chain lock and takes in
// what a load offered, as the engine's block entry does.
template <typename T, int n>
class Blocks {
public:
    explicit Blocks(Rig<T, n>& rig) : m_rig(rig), m_thread([this] { run(); })
    {
        while (m_id.load() == 0) std::this_thread::yield();
    }
    ~Blocks()
    {
        m_stop = true;
        m_thread.join();
    }
    uint32_t id() const { return m_id.load(); }

private:
    void run()
    {
        m_id = oruGetCurrentThreadId();
        while (!m_stop) {
            {
                oruChainLocker lock(m_rig.lock);
                m_rig.store.adoptOfferedChain();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    Rig<T, n>& m_rig;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_id{0};
    std::thread m_thread;
};

// A rig with a pass-through module in its chain, whose blocks run on a thread of their own.
template <typename T, int n>
struct PlayingRig {
    PlayingRig()
    {
        rig.add("test_pass");
        rig.running = true;
        rig.patience = std::chrono::seconds(10);
        rig.audioThread = blocks.id();
    }
    Rig<T, n> rig;
    Blocks<T, n> blocks{rig};
};

}  // namespace

template <typename P>
class orucProgramStoreTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    // The modules' host is an engine frame: it reads its options and bank folder here.
    orucProgramStoreTest() { oruSetDataRoot(wxString(m_root.path())); }

    oruTempDir m_root{"oruProgramStore"};
};
TYPED_TEST_SUITE(orucProgramStoreTest, oruPrecisions);

// What a load leaves of the chain, the levels and the mono switch for each kind of chunk.
TYPED_TEST(orucProgramStoreTest, ALoadReplacesOrKeepsTheChainAsTheChunkSays)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    constexpr float kKept = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        const char* magic;      // null: no chunk (the empty program)
        bool oversized;         // handed with a size larger than any chunk this program writes
        float inputDb, outputDb;
        bool answer;
        std::vector<std::string> chain;  // afterwards
        float inputAfter, outputAfter;   // kKept: as before (1 and 2 dB)
        bool monoAfter;
        int chainPrepares;
    } cases[] = {
        {"oversized: refused unread", "TEST", true, 0, 0, false, {"test_pass"}, kKept, kKept, true, 0},
        {"foreign magic: the chain empties", "XXXX", false, 0, 0, false, {}, kKept, kKept, true, 0},
        {"the empty program", nullptr, false, 0, 0, true, {}, 0.0f, 0.0f, true, 1},
        {"a program", "TEST", false, -3.0f, 4.0f, true, {"test_gain", "test_pass"}, -3.0f, 4.0f, false, 0},
        // Input held to its catalogue range, output (no record) to -32..32 dB.
        {"levels out of range", "TEST", false, 40.0f, -40.0f, true, {"test_gain", "test_pass"}, 20.0f, -32.0f, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<T, n> rig;
        rig.add("test_pass");
        rig.made = 0;
        rig.setLevels(1.0f, 2.0f);
        rig.road.setMono(true);
        const std::vector<unsigned char> chunk =
            c.magic ? makeChunk<T, n>(rig.host, c.magic, c.inputDb, c.outputDb, false, {{"test_gain", -6.0f}, {"test_pass", 0.0f}})
                    : std::vector<unsigned char>();
        const int size = c.oversized ? int(ORUC_CHUNK_LARGEST_SIZE + 1) : int(chunk.size());
        EXPECT_EQ(rig.store.loadChunk(c.magic ? chunk.data() : nullptr, size, false), c.answer);
        EXPECT_EQ(rig.types(), c.chain);
        EXPECT_FLOAT_EQ(float(rig.levelDb(true)), std::isnan(c.inputAfter) ? 1.0f : c.inputAfter);
        EXPECT_FLOAT_EQ(float(rig.levelDb(false)), std::isnan(c.outputAfter) ? 2.0f : c.outputAfter);
        EXPECT_EQ(rig.road.isMono(), c.monoAfter);
        EXPECT_EQ(rig.chainPrepares, c.chainPrepares);
        if (c.oversized) {
            EXPECT_EQ(rig.made, 0);
        }
        if (c.chain.size() == 2) {
            auto* gain = dynamic_cast<oruTestGainModule<T, n>*>(rig.chain[0]);
            ASSERT_NE(gain, nullptr);
            EXPECT_FLOAT_EQ(gain->levelDb(), -6.0f);
            EXPECT_FALSE(gain->isAside());
        }
    }
}

// A load from outside the banks leaves no bank slot current; one from a bank, or one that
// read nothing, leaves the slot alone.
TYPED_TEST(orucProgramStoreTest, OnlyALoadFromOutsideTheBanksLeavesTheBankSlot)
{
    struct Case {
        bool fromBank;
        bool loaded;
        int left;
    } cases[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}, {true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fromBank ? "bank" : "host") + (c.loaded ? ", loaded" : ", refused"));
        using T = typename TestFixture::T;
        constexpr int n = TestFixture::n;
        Rig<T, n> rig;
        // The empty program always loads; a chunk of another product's magic never does.
        const std::vector<unsigned char> foreign = makeChunk<T, n>(rig.host, "ELSE", 0.0f, 0.0f, false, {{"test_gain", 0.0f}});
        EXPECT_EQ(rig.store.setPreset(c.loaded ? nullptr : foreign.data(), c.loaded ? 0 : int(foreign.size()), c.fromBank),
                  c.loaded);
        EXPECT_EQ(rig.leftBanks, c.left);
    }
}

// The host's read-out names the bank slot current as it is taken (the bank store's read-out
// names none); a host's program that names a slot makes that slot current again, one of the
// bank's moves nothing, and one that names none leaves no slot current.
TYPED_TEST(orucProgramStoreTest, TheHostsProgramNamesTheCurrentSlotAndBringsItBack)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    const auto readOut = [](Rig<T, n>& rig, bool host) {
        void* data = nullptr;
        int size = 0;
        EXPECT_TRUE(host ? rig.store.getPreset(&data, &size) : rig.store.readProgram(&data, &size));
        std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        delete[] static_cast<unsigned char*>(data);
        return chunk;
    };
    Rig<T, n> rig;
    rig.add("test_gain");
    rig.currentBank = 3;
    rig.currentProgram = 7;
    const std::vector<unsigned char> session = readOut(rig, true);
    int32_t bank = -1, program = -1;
    ASSERT_TRUE(orucProgramChunk::namedProgram(session.data(), int64_t(session.size()), &bank, &program));
    EXPECT_EQ(bank, 3);
    EXPECT_EQ(program, 7);
    const std::vector<unsigned char> stored = readOut(rig, false);
    EXPECT_FALSE(orucProgramChunk::namedProgram(stored.data(), int64_t(stored.size()), nullptr, nullptr));

    struct Case {
        const char* what;
        const std::vector<unsigned char>& chunk;
        bool fromBank;
        std::vector<std::pair<int, int>> adopted;
        int currentAfter;
    } cases[] = {
        {"a host's session", session, false, {{3, 7}}, 7},
        {"the same chunk from the bank", session, true, {}, 5},
        {"a host's chunk that names no slot", stored, false, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.adopted.clear();
        rig.currentBank = 1;
        rig.currentProgram = 5;
        EXPECT_TRUE(rig.store.setPreset(c.chunk.data(), int(c.chunk.size()), c.fromBank));
        EXPECT_EQ(rig.adopted, c.adopted);
        EXPECT_EQ(rig.currentProgram, c.currentAfter);
    }
}

// Who makes a load's exchange: while blocks run, the thread that runs them at the start of
// a block; with no stream, on the audio thread itself, or when no block comes within the
// patience (the offer taken back), the loading thread. Always under the chain lock, once.
TYPED_TEST(orucProgramStoreTest, TheExchangeIsMadeByTheBlocksWhileTheyRunElseUnderTheLoadersLock)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    enum class Audio { None, Blocks, Loader };
    struct Case {
        const char* what;
        bool running;      // blocks came lately
        Audio audio;       // which thread the engine knows as the audio thread
        bool blocks;       // a thread plays blocks (and takes in what is offered)
        bool byBlocks;     // the blocks' thread made the exchange
    } cases[] = {
        {"no stream", false, Audio::None, true, false},
        {"a stream", true, Audio::Blocks, true, true},
        {"a stalled stream", true, Audio::None, false, false},
        {"a load on the audio thread", true, Audio::Loader, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<T, n> rig;
        rig.add("test_pass");
        const int passes = oruTestPassModule<T, n>::live.load();
        const std::vector<unsigned char> chunk = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_gain", 1.0f}});
        rig.running = c.running;
        // Blocks that come take an offer at once; the wait for a stalled stream is all the test waits.
        if (c.blocks) rig.patience = std::chrono::seconds(10);
        {
            std::unique_ptr<Blocks<T, n>> blocks = c.blocks ? std::make_unique<Blocks<T, n>>(rig) : nullptr;
            if (c.audio == Audio::Blocks) rig.audioThread = blocks->id();
            if (c.audio == Audio::Loader) rig.audioThread = oruGetCurrentThreadId();
            EXPECT_TRUE(rig.store.loadChunk(chunk.data(), int(chunk.size()), false));
            rig.store.waitForLoads();  // a load while blocks run is finished by the loader
            EXPECT_EQ(rig.store.offerAdopted(), c.byBlocks);
            if (c.byBlocks) {
                EXPECT_EQ(rig.exchangeThread, blocks->id());
            }
        }
        if (!c.byBlocks && !c.running) {
            EXPECT_EQ(rig.exchangeThread, oruGetCurrentThreadId());
        }
        if (c.running) {  // on the loader, not the calling thread (the audio thread's own load aside)
            EXPECT_EQ(rig.exchangeThread != oruGetCurrentThreadId(), c.audio != Audio::Loader);
        }
        EXPECT_TRUE(rig.exchangedUnderLock);
        // A block that comes late finds nothing offered.
        {
            oruChainLocker lock(rig.lock);
            rig.store.adoptOfferedChain();
        }
        EXPECT_EQ(rig.exchanges, 1);
        EXPECT_EQ(rig.types(), std::vector<std::string>{"test_gain"});
        EXPECT_EQ((oruTestPassModule<T, n>::live.load()), passes - 1) << "the replaced module is deleted";
        // An exchange under the loader's lock restarts the fades at the next block, fast.
        const unsigned restart = orucAudioRoad<T, n>::kRestartFades | orucAudioRoad<T, n>::kRestartFast;
        EXPECT_EQ((orucAudioRoadPeer<T, n>(rig.road).fadeRestart()), c.byBlocks ? 0u : restart);
    }
}

// Whether a read-out names a module type.
bool namesType(const void* data, int size, const std::string& type)
{
    const char* bytes = static_cast<const char*>(data);
    return std::search(bytes, bytes + size, type.begin(), type.end()) != bytes + size;
}

// While blocks run, a load returns once its chain is built: the loader prerolls it and offers it
// to the blocks, the old chain plays until then, the read-out answers the new program at once, and
// a newer load supersedes a pending one (the newest wins, the superseded chain is torn down).
TYPED_TEST(orucProgramStoreTest, ALoadWhileBlocksRunLeavesItsPrerollToTheLoader)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    using Held = HeldModule<T, n>;
    PlayingRig<T, n> playing;
    Rig<T, n>& rig = playing.rig;
    const std::vector<unsigned char> held = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_held", 0.0f}});
    const std::vector<unsigned char> gain = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_gain", 2.0f}});
    const int64_t settledBefore = rig.store.settledLoads();
    Held::held = true;
    Held::blocks = 0;
    EXPECT_TRUE(rig.store.loadChunk(held.data(), int(held.size()), false));  // returns although the preroll waits
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Held::blocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(Held::blocks.load(), 0) << "the loader never began the preroll";
    EXPECT_EQ(rig.types(), std::vector<std::string>{"test_pass"}) << "the old chain plays until the new one is prerolled";
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(rig.store.writeProgram(&data, &size, false, true));
    EXPECT_TRUE(namesType(data, size, "test_held")) << "the read-out answers the pending program";
    EXPECT_FALSE(namesType(data, size, "test_pass"));
    delete[] static_cast<unsigned char*>(data);

    EXPECT_TRUE(rig.store.loadChunk(gain.data(), int(gain.size()), false));
    ASSERT_TRUE(rig.store.writeProgram(&data, &size, false, true));
    EXPECT_TRUE(namesType(data, size, "test_gain")) << "the newest load answers";
    delete[] static_cast<unsigned char*>(data);
    Held::held = false;
    rig.store.waitForLoads();
    EXPECT_EQ(rig.types(), std::vector<std::string>{"test_gain"});
    EXPECT_EQ(rig.store.settledLoads() - settledBefore, 2);
    EXPECT_EQ(Held::live.load(), 0) << "the superseded chain is torn down";
    EXPECT_EQ(rig.exchanges, 1) << "the superseded chain never came in";
    ASSERT_TRUE(rig.store.writeProgram(&data, &size, false, true));
    EXPECT_TRUE(namesType(data, size, "test_gain"));
    EXPECT_FALSE(namesType(data, size, "test_held"));
    delete[] static_cast<unsigned char*>(data);
}

// A host that sends programs faster than a preroll runs (a sweep through the bank) has the
// burst coalesced: the loader does not preroll each program for the next one to stop it, and
// the newest program comes in once the host pauses.
TYPED_TEST(orucProgramStoreTest, LoadsInBulkArePrerolledOnceTheHostPauses)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    using Slow = SlowModule<T, n>;
    PlayingRig<T, n> playing;
    Rig<T, n>& rig = playing.rig;
    const std::vector<unsigned char> slow = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_slow", 0.0f}});
    const std::vector<unsigned char> gain = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_gain", 2.0f}});
    const int64_t prerollsBefore = rig.store.loaderPrerolls();
    const int64_t settledBefore = rig.store.settledLoads();
    constexpr int kLoads = 40;
    for (int i = 0; i < kLoads; ++i) {
        // A host's pace: a program every 2 ms, where each preroll takes tens of milliseconds.
        EXPECT_TRUE(rig.store.loadChunk(slow.data(), int(slow.size()), false));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(rig.store.loadChunk(gain.data(), int(gain.size()), false));
    rig.store.waitForLoads();
    EXPECT_EQ(rig.types(), std::vector<std::string>{"test_gain"}) << "the newest program comes in";
    EXPECT_EQ(rig.store.settledLoads() - settledBefore, kLoads + 1) << "every load is settled, taken in or torn down";
    EXPECT_LE(rig.store.loaderPrerolls() - prerollsBefore, kLoads / 4) << "the burst's prerolls are not coalesced";
    EXPECT_EQ(Slow::live.load(), 0) << "the superseded chains are torn down";
}

// A plug-in's loads and rebuilds while its stream is stopped go in without a preroll; the
// stream's start settles the chain once, with the preroll a load with the stream started runs.
TYPED_TEST(orucProgramStoreTest, AStoppedStreamLeavesThePrerollToItsStart)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    using Held = HeldModule<T, n>;
    Held::held = false;
    const auto chunkOf = [](Rig<T, n>& rig) {
        return makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_held", 0.0f}});
    };
    int onePreroll = 0;
    {
        Rig<T, n> rig;
        rig.store.settleAtStreamStart(true);
        rig.store.streamStarts();
        const std::vector<unsigned char> chunk = chunkOf(rig);
        Held::blocks = 0;
        EXPECT_TRUE(rig.store.loadChunk(chunk.data(), int(chunk.size()), false));
        onePreroll = Held::blocks.load();
        ASSERT_GT(onePreroll, 0);
    }
    Rig<T, n> rig;
    rig.store.settleAtStreamStart(true);
    const std::vector<unsigned char> chunk = chunkOf(rig);
    Held::blocks = 0;
    EXPECT_TRUE(rig.store.loadChunk(chunk.data(), int(chunk.size()), false));  // a fresh instance's program
    EXPECT_TRUE(rig.store.rebuildChainAside());                                // the host's rate
    EXPECT_TRUE(rig.store.rebuildChainAside());                                // and block size
    EXPECT_EQ(Held::blocks.load(), 0) << "nothing prerolled before the stream starts";
    EXPECT_EQ(rig.types(), std::vector<std::string>{"test_held"});
    rig.store.streamStarts();
    EXPECT_EQ(Held::blocks.load(), onePreroll) << "one preroll at the start";
    rig.store.streamStops();
    rig.store.streamStarts();
    EXPECT_EQ(Held::blocks.load(), onePreroll) << "a settled chain is not prerolled again";
}

// A rebuild for a new rate swaps in the same program built aside (the levels, the mono switch
// and the map as they stand), unless there is nothing to rebuild or the chain changed while
// it was built: then it is refused and its modules are deleted.
TYPED_TEST(orucProgramStoreTest, ARebuildIsRefusedWhenTheChainChangedMeanwhile)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    enum class Start { Empty, Unsized, Edited, Plain };
    struct Case {
        const char* what;
        Start start;
        bool rebuilt;
        std::vector<std::string> chain;  // afterwards
    } cases[] = {
        {"nothing in the chain", Start::Empty, false, {}},
        {"the road never sized (a program loaded before the host's set-up)", Start::Unsized, true, {"test_gain"}},
        {"the chain edited meanwhile", Start::Edited, false, {"test_gain", "test_pass"}},
        {"rebuilt", Start::Plain, true, {"test_gain"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<T, n> rig;
        if (c.start != Start::Unsized) rig.road.sizeBuffers(64);
        orucModuleCore<T, n>* original = nullptr;
        if (c.start != Start::Empty) {
            original = rig.add("test_gain");
            const oruTestGainPreset preset{-4.5f};
            original->setPresetData(&preset, sizeof preset);
        }
        rig.setLevels(5.0f, -7.0f);
        rig.road.setMono(true);
        rig.map.push_back(orucParamMapEntry{0, 236, 0xB0, 7});
        if (c.start == Start::Edited) {
            // Another edit appends a module while the rebuild makes its own.
            rig.onMakeModule = [&rig] {
                rig.onMakeModule = nullptr;
                orucModuleCore<T, n>* pass = rig.createNewModule("test_pass");
                oruChainLocker lock(rig.lock);
                rig.chain.push_back(pass);
            };
        }
        const int gainsBefore = oruTestGainModule<T, n>::live.load();
        EXPECT_EQ(rig.store.rebuildChainAside(), c.rebuilt);
        EXPECT_EQ(rig.types(), c.chain);
        EXPECT_EQ((oruTestGainModule<T, n>::live.load()), gainsBefore) << "modules made aside are deleted";
        if (c.start == Start::Edited) {
            EXPECT_EQ(rig.chain[0], original);
        }
        if (!c.rebuilt) continue;
        auto* gain = dynamic_cast<oruTestGainModule<T, n>*>(rig.chain[0]);
        ASSERT_NE(gain, nullptr);
        EXPECT_NE(rig.chain[0], original);
        EXPECT_FLOAT_EQ(gain->levelDb(), -4.5f);
        EXPECT_FLOAT_EQ(float(rig.levelDb(true)), 5.0f);
        EXPECT_FLOAT_EQ(float(rig.levelDb(false)), -7.0f);
        EXPECT_TRUE(rig.road.isMono());
        EXPECT_TRUE(rig.exchangedVerified);
        ASSERT_EQ(rig.map.size(), 1u);
        EXPECT_EQ(rig.map.front().iModuleIndex, 0);
        EXPECT_EQ(rig.map.front().iParameterId, 236);
        EXPECT_EQ(rig.map.front().iMidiStatus, 0xB0);
        EXPECT_EQ(rig.map.front().iMidiData, 7);
    }
}

// Modules built aside for a rate or largest block that changed before they were swapped in
// are built again for it from their program (as a load after the change would build them);
// other changes of the spec need nothing.
TYPED_TEST(orucProgramStoreTest, ModulesBuiltForASpecThatChangedArePreparedAgain)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    struct Case {
        const char* what;
        float rateFactor;
        int blockFactor;
        int channels;
        int made;  // modules made in all
    } cases[] = {
        {"unchanged", 1.0f, 1, 2, 1},
        {"the rate", 2.0f, 1, 2, 2},
        {"the largest block", 1.0f, 2, 2, 2},
        {"the channels", 1.0f, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<T, n> rig;
        const std::vector<unsigned char> chunk = makeChunk<T, n>(rig.host, "TEST", 0, 0, false, {{"test_counting", 0}});
        int made = 0;
        rig.onMakeModule = [&rig, &c, &made] {
            if (++made > 1) return;  // the spec changes once, while the load builds
            rig.spec.sampleRateHz *= c.rateFactor;
            rig.spec.maxBlockFrames *= c.blockFactor;
            rig.spec.channels = c.channels;
        };
        ASSERT_TRUE(rig.store.loadChunk(chunk.data(), int(chunk.size()), true));
        ASSERT_EQ(rig.types(), std::vector<std::string>{"test_counting"});
        EXPECT_EQ(made, c.made);
        EXPECT_EQ((dynamic_cast<CountingModule<T, n>*>(rig.chain[0])->prepares), 1);
        EXPECT_TRUE(rig.chain[0]->isPrepared());
        EXPECT_EQ(rig.chain[0]->getProcessSpec().sampleRateHz, rig.spec.sampleRateHz);
        EXPECT_EQ(rig.chain[0]->getProcessSpec().maxBlockFrames, rig.spec.maxBlockFrames);
    }
}

// The read-out measures the chain in one short hold and copies it in a second; a module whose
// block size changed in between is measured again, so its block is written whole, at the size
// it has when it is copied. One that changes at every look is copied the old way at the end.
TYPED_TEST(orucProgramStoreTest, AChainChangedBetweenTheReadOutsTwoHoldsIsReadAgain)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    struct Case {
        const char* what;
        std::function<int(int)> sizeAt;
        int dataBytes;  // written
    } cases[] = {
        {"unchanged", [](int) { return 8; }, 8},
        {"grown once", [](int asked) { return asked >= 2 ? 8 : 4; }, 8},
        {"changed at every look", [](int asked) { return asked <= 8 ? (asked % 2 ? 4 : 8) : 12; }, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<T, n> rig;
        auto* module = new ResizingModule<T, n>(&rig.host);
        module->sizeAt = c.sizeAt;
        rig.chain.push_back(module);
        void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(rig.store.writeProgram(&data, &size, false, false));
        const std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        delete[] static_cast<unsigned char*>(data);

        orucProgramChunk reader(chunk.data(), int64_t(chunk.size()));
        orucProgramChunkHeader header;
        ASSERT_EQ(reader.readHeader(&header), orucProgramChunk::HeaderState::Ok);
        EXPECT_EQ(std::string(header.magic, 4), "TEST");
        orucProgramChunk::Record record;
        ASSERT_TRUE(reader.nextRecord(header.iVersion, &record));
        ASSERT_EQ(record.state, orucProgramChunk::RecordState::Ok);
        EXPECT_STREQ(record.typeName, "test_resizing");
        const int head = orucProgramChunk::blockHeadSize(header.iVersion);
        ASSERT_EQ(record.iPlainSize, head + c.dataBytes);
        for (int i = 0; i < c.dataBytes; ++i) EXPECT_EQ(record.block[head + i], i + 1) << "byte " << i;
        EXPECT_FALSE(reader.nextRecord(header.iVersion, &record));
    }
}

// A read-out asked for on the audio thread runs inside a skip bracket, opened before the
// engine's read-out starts and closed after it; elsewhere no block is muted for it.
TYPED_TEST(orucProgramStoreTest, AReadOutOnTheAudioThreadRunsInsideASkipBracket)
{
    for (bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "audio thread" : "another thread");
        Rig<typename TestFixture::T, TestFixture::n> rig;
        rig.add("test_gain");
        rig.audioThread = audio ? oruGetCurrentThreadId() : kNoThread;
        void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(rig.store.getPreset(&data, &size));
        delete[] static_cast<unsigned char*>(data);
        EXPECT_GT(size, ORUC_CHUNK_HEADER_SIZE);
        EXPECT_EQ(rig.skipDepthAtWrite, audio ? 2 : 0);  // the read-out's own bracket inside it
        EXPECT_EQ(rig.skipsOpened, audio ? 2 : 0);  // the read-out's own bracket inside it
        EXPECT_EQ(rig.skipDepth.load(), 0);
    }
}
