// The program store (see orucProgramStore.h): the read-out of the chain into a chunk, the
// load of a chunk into a chain built aside, the exchange (offered to the audio thread while
// blocks run) and the rebuild for a new rate.
#include "orucProgramStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <unistd.h>

#include "oruLog.h"
#include "oruMessage.h"
#include "oruParam.h"
#include "oruThread.h"
#include "orucProgramChunk.h"

namespace {

// Levels and chain parameters share one scale: dB over a gain of exp(dB / 8.656).
constexpr float kDbPerNeper = 8.656f;
// Range of the chain header's levels when the catalogue does not give one.
constexpr float kLevelMinDb = -32.0f;
constexpr float kLevelMaxDb = 32.0f;
// Read-outs in a row that find the chain changed between their two holds before the
// blocks are made under the lock instead.
constexpr int kReadOutAttempts = 4;

const char* const kCorruptText =
    "Preset information may be corrupt.\nThe settings for module number %d\nhave been reset to default values.";
const char* const kNewerText =
    "Preset information may belong to a newer version of this program.\nThe settings for module number %d have been "
    "reset to default values.";

}  // namespace

template <typename T, int n>
struct orucProgramStore<T, n>::ReadOut {
    std::vector<Module*> chain;                                      // the chain as measured
    std::vector<int> sizes;                                          // each module's block size then
    std::vector<unsigned char*> blocks;                              // the blocks, owned
    std::vector<orucChunkMapEntry> map;                              // the map as copied
    std::vector<orucChunkModule> modules;                            // the records to write
    std::vector<std::array<char, ORUC_CHUNK_TYPE_NAME_SIZE>> names;  // their type names
    size_t room = 32;                                                // modules the room is made for
    float inputDb = 0.0f;                                            // chain levels, dB
    float outputDb = 0.0f;
    bool mono = false;                                               // the mono switch

    void freeBlocks()
    {
        for (unsigned char* block : blocks) delete[] block;
        blocks.clear();
    }
};

template <typename T, int n>
orucProgramStore<T, n>::orucProgramStore(orucChainEditing<T, n> chain, orucAudioRoad<T, n>& road, Peers peers,
                                         Hooks& hooks)
    : m_chain(chain), m_road(road), m_peers(peers), m_hooks(hooks)
{
}

template <typename T, int n>
orucProgramStore<T, n>::~orucProgramStore()
{
    stopLoader();
}

// ---------------------------------------------------------------------------------------
// Read-out

template <typename T, int n>
bool orucProgramStore<T, n>::getPreset(void** data, int* size)
{
    const bool written = readProgram(data, size);
    if (written && data && size)
        orucProgramChunk::stampProgram(static_cast<unsigned char*>(*data), *size, m_peers.banks.getCurrentBank(),
                                       m_peers.banks.getCurrentProgramId());
    return written;
}

template <typename T, int n>
bool orucProgramStore<T, n>::readProgram(void** data, int* size)
{
    const uint32_t thread = oruGetCurrentThreadId();
    const uint32_t critical = m_peers.stream.audioThreadId();
    const bool onCriticalThread = thread == critical;
    if (onCriticalThread) {
        ORU_LOG(ORU_LOG_VERBOSE, "Thread is critical (%d). Will skip processing during getPreset", static_cast<int>(thread));
        m_peers.stream.doSkip(true, false);
    } else {
        ORU_LOG(ORU_LOG_VERBOSE, "Thread (%d) is not critical (%d). Will not skip processing.", static_cast<int>(thread),
                static_cast<int>(critical));
    }
    const bool made = writeProgram(data, size, onCriticalThread, true);
    if (onCriticalThread) m_peers.stream.dontSkip();
    return made;
}

template <typename T, int n>
bool orucProgramStore<T, n>::writeProgram(void** data, int* size, bool onCriticalThread, bool checkMap)
{
    if (data) *data = nullptr;
    if (size) *size = 0;
    {
        // A load on the loader: its program is the current one.
        std::lock_guard<std::mutex> jobs(m_jobLock);
        if (m_bHasAnswer) {
            unsigned char* chunk = new unsigned char[m_answer.size()];
            std::memcpy(chunk, m_answer.data(), m_answer.size());
            if (data) *data = chunk;
            else delete[] chunk;
            if (size) *size = int(m_answer.size());
            return true;
        }
    }
    if (onCriticalThread) m_peers.stream.doSkip(true, false);
    if (m_pCodec) {
        std::vector<unsigned char> bytes;
        bool written = false;
        {
            oruChainReader lock(m_chain.lock());
            written = m_pCodec->writeChunk(m_chain.modules(), bytes);
        }
        if (onCriticalThread) m_peers.stream.dontSkip();
        if (!written) return false;
        unsigned char* chunk = new unsigned char[bytes.size()];
        std::memcpy(chunk, bytes.data(), bytes.size());
        if (data) *data = chunk;
        else delete[] chunk;
        if (size) *size = int(bytes.size());
        return true;
    }

    // Everything the read-out writes into is made outside the chain lock, so that a block
    // waiting for it waits for copies only: a first short hold reads the chain and the size
    // of each module's block, the blocks are allocated, and a second hold writes them if the
    // chain is still the same modules with the same sizes. A chain changed in between is
    // read again; after kReadOutAttempts changes in a row the blocks are made under the lock.
    ReadOut out;
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= kReadOutAttempts;
        out.chain.reserve(out.room);
        out.sizes.reserve(out.room);
        size_t mapRoom = 0;
        const bool measured = measureChain(out, mapRoom);
        if (!measured && !last) continue;
        makeRoom(out, measured, mapRoom);
        if (copyChain(out, measured, last, checkMap)) break;
        out.freeBlocks();
    }
    for (size_t i = 0; i < out.modules.size(); ++i) out.modules[i].typeName = out.names[i].data();
    return finishChunk(out, data, size, onCriticalThread);
}

template <typename T, int n>
bool orucProgramStore<T, n>::measureChain(ReadOut& out, size_t& mapRoom)
{
    oruChainReader lock(m_chain.lock());
    mapRoom = m_peers.map.paramMap().size();
    out.room = std::max(out.room, m_chain.size() + 8);
    if (m_chain.size() > out.chain.capacity()) return false;
    out.chain.assign(m_chain.begin(), m_chain.end());
    out.sizes.clear();
    for (Module* module : m_chain) out.sizes.push_back(module->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN));
    return true;
}

template <typename T, int n>
void orucProgramStore<T, n>::makeRoom(ReadOut& out, bool measured, size_t mapRoom)
{
    if (measured) {
        out.blocks.reserve(out.chain.size());
        for (int blockSize : out.sizes)
            out.blocks.push_back(blockSize > 0 ? new unsigned char[size_t(blockSize)] : nullptr);
    }
    out.map.reserve(mapRoom + 64);
    out.modules.reserve(out.room);
    out.names.resize(out.room);
}

template <typename T, int n>
bool orucProgramStore<T, n>::copyChain(ReadOut& out, bool measured, bool last, bool checkMap)
{
    oruChainReader lock(m_chain.lock());
    bool same = measured && m_chain.size() == out.chain.size();
    for (size_t i = 0; same && i < out.chain.size(); ++i)
        same = m_chain.at(i) == out.chain[i] && out.chain[i]->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN) == out.sizes[i];
    if (!same && !last) return false;
    orucParamMap& liveMap = m_peers.map.paramMap();
    if (checkMap) m_peers.map.verifyParamMap(liveMap, m_chain.modules());
    for (const orucParamMapEntry& entry : liveMap)
        out.map.push_back({entry.iModuleIndex, entry.iParameterId, entry.iMidiStatus, entry.iMidiData});
    if (!same) out.freeBlocks();  // the chain changed every time: made here, the old way
    for (size_t i = 0; i < m_chain.size(); ++i) {
        Module* module = m_chain.at(i);
        unsigned char* block = nullptr;
        int blockSize = 0;
        if (same) {
            block = out.blocks[i];
            blockSize = out.sizes[i];
            module->writePreset(ORUC_CHUNK_VERSION_WRITTEN, block, blockSize);
        } else {
            blockSize = module->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN);
            block = module->getPreset(ORUC_CHUNK_VERSION_WRITTEN);
            out.blocks.push_back(block);
        }
        if (out.modules.size() == out.names.size()) out.names.emplace_back();
        std::array<char, ORUC_CHUNK_TYPE_NAME_SIZE>& name = out.names[out.modules.size()];
        const char* typeName = module->getTypeName() ? module->getTypeName() : "";
        const size_t length = strnlen(typeName, name.size() - 1);
        std::memcpy(name.data(), typeName, length);
        name[length] = 0;
        out.modules.push_back({nullptr, block, block ? blockSize : 0});
    }
    // The single-precision engine writes its levels unchanged, the double one rounded.
    out.inputDb = static_cast<float>(m_road.levelDb(true));
    out.outputDb = static_cast<float>(m_road.levelDb(false));
    out.mono = m_road.isMono();
    return true;
}

template <typename T, int n>
bool orucProgramStore<T, n>::finishChunk(ReadOut& out, void** data, int* size, bool onCriticalThread)
{
    const int64_t total = orucProgramChunk::computeSize(out.map.size(), out.modules);
    unsigned char* chunk = nullptr;
    if (total <= std::numeric_limits<int32_t>::max()) chunk = new unsigned char[static_cast<size_t>(total)];
    if (chunk)
        orucProgramChunk::write(chunk, m_hooks.chunkMagic(), out.inputDb, out.outputDb, out.mono, out.map, out.modules);
    out.freeBlocks();
    if (!chunk) {
        ORU_LOG(ORU_LOG_ERROR, "A program of %lld bytes does not fit a chunk", static_cast<long long>(total));
        if (onCriticalThread) m_peers.stream.dontSkip();
        return false;
    }
    ORU_LOG(ORU_LOG_VERBOSE, "Total preset size generated was %d bytes", static_cast<int>(total));
    if (onCriticalThread) m_peers.stream.dontSkip();
    if (data) *data = chunk;
    else delete[] chunk;
    if (size) *size = static_cast<int>(total);
    return true;
}

// ---------------------------------------------------------------------------------------
// Load

template <typename T, int n>
bool orucProgramStore<T, n>::setPreset(const void* data, int size, bool fromBank)
{
    // No mute around the load: the old chain plays until the new one is swapped in.
    const bool loaded = loadChunk(data, size, fromBank);
    if (loaded && !fromBank) {
        ORU_LOG(ORU_LOG_STATUS,
                "The loaded program did not originate from our internal bank. Resetting m_programBank.iCurrentProgram");
        m_peers.banks.dropCurrentProgram();
        int32_t bank = -1, program = -1;
        if (orucProgramChunk::namedProgram(data, size, &bank, &program)) m_peers.banks.adoptNamedProgram(bank, program);
    }
    return loaded;
}

template <typename T, int n>
bool orucProgramStore<T, n>::loadChunk(const void* data, int size, bool fromBank)
{
    // Nothing this program writes is larger: refused before a byte is read, the chain kept.
    if (data != nullptr && int64_t(size) > ORUC_CHUNK_LARGEST_SIZE) {
        ORU_LOG(ORU_LOG_ERROR, "A program of %d bytes is refused: no chain of at most %d modules takes more than %lld",
                size, ORUC_CHAIN_MODULE_LIMIT, static_cast<long long>(ORUC_CHUNK_LARGEST_SIZE));
        return false;
    }
    // The new chain is built aside, without the chain lock and without muting: the old one
    // plays on meanwhile. Only the exchange holds the lock.
    const bool toLoader = data != nullptr && !onLoader() && !m_peers.stream.onAudioThread() && m_peers.stream.blocksAreRunning();
    if (!onLoader() && !m_peers.stream.onAudioThread()) {
        if (!toLoader) waitForLoads();  // loads take effect in the order they were made
    }
    auto job = std::make_unique<LoadJob>();
    AsideChain& aside = job->aside;
    const orucProcessSpec builtFor = m_peers.stream.processSpec();
    job->builtFor = builtFor;
    const bool read = data == nullptr || buildChainAside(data, size, aside);
    if (!read) {
        // Nothing readable: the chain empties, the levels and the mono switch stay.
        aside.levelsDb[0] = aside.levelsDb[1] = std::numeric_limits<float>::quiet_NaN();
    } else if (fromBank && aside.hasLevels) {
        // A program of the bank gets its map checked after the load: done here, on the
        // modules built aside, so that check finds nothing to do under the lock.
        m_peers.map.verifyParamMap(aside.paramMap, aside.modules);
        aside.mapVerified = true;
    }
    if (toLoader) {
        std::vector<unsigned char> answer = writeAside(aside);
        handToLoader(std::move(job), std::move(answer));
        return read;
    }
    settleOrDefer(aside.modules);
    swapChainIn(aside);
    prepareIfSpecChanged(builtFor);
    if (data == nullptr) m_peers.stream.prepare();
    m_hooks.requestEditorRefresh();
    return read;
}

template <typename T, int n>
void orucProgramStore<T, n>::settleOrDefer(std::vector<Module*>& chain)
{
    // A plug-in's stopped stream: the chain goes in as it is and the stream's start settles it.
    if (m_bSettleAtStart.load() && !m_bStreamStarted.load() && !m_peers.stream.onAudioThread()) {
        if (!chain.empty()) m_bChainUnsettled.store(true);
        return;
    }
    settleAside(chain);
    m_bChainUnsettled.store(false);
}

template <typename T, int n>
void orucProgramStore<T, n>::prepareIfSpecChanged(const orucProcessSpec& builtFor)
{
    const orucProcessSpec now = m_peers.stream.processSpec();
    if (now.sampleRateHz == builtFor.sampleRateHz && now.maxBlockFrames == builtFor.maxBlockFrames) return;
    // The rate or the largest block changed while the modules were built aside: they missed
    // that change, so they are built again for it (in place only when that cannot be done, or
    // when the spec changed once more during that rebuild).
    thread_local int rebuilding = 0;
    if (rebuilding == 0) {
        ++rebuilding;
        const bool rebuilt = rebuildChainAside();
        --rebuilding;
        if (rebuilt) return;
    }
    oruChainLocker lock(m_chain.lock());
    for (Module* module : m_chain) {
        module->unprepare();
        module->prepare();
    }
}

template <typename T, int n>
bool orucProgramStore<T, n>::rebuildChainAside()
{
    // The newest program is rebuilt: a load on the loader comes in first.
    if (!onLoader() && !m_peers.stream.onAudioThread()) waitForLoads();
    std::vector<Module*> before;
    before.reserve(ORUC_CHAIN_MODULE_LIMIT);  // the copy below allocates nothing under the lock
    {
        oruChainReader lock(m_chain.lock());
        if (m_chain.empty()) return false;
        before.assign(m_chain.begin(), m_chain.end());
    }
    const orucProcessSpec builtFor = m_peers.stream.processSpec();
    void* data = nullptr;
    int size = 0;
    // The chain's own program, its map as it stands: checked when it came in, it is carried
    // over unchanged (a full check would walk every module and id under the lock).
    if (!writeProgram(&data, &size, false, false)) return false;
    AsideChain aside;
    const bool built = buildChainAside(data, size, aside);
    delete[] static_cast<unsigned char*>(data);
    if (!built) return false;
    // The same program: the levels, the mono switch and the map (carried over as it stood)
    // stay as they are.
    aside.levelsDb[0] = aside.levelsDb[1] = std::numeric_limits<float>::quiet_NaN();
    aside.hasLevels = false;
    aside.mapVerified = true;
    settleOrDefer(aside.modules);
    if (!swapChainIn(aside, &before)) return false;  // changed meanwhile: prepared in place instead
    prepareIfSpecChanged(builtFor);
    m_hooks.requestEditorRefresh();
    return true;
}

template <typename T, int n>
bool orucProgramStore<T, n>::buildChainAside(const void* data, int size, AsideChain& aside)
{
    // Stored levels are cleaned and held to the catalogue's range; silence stays silence.
    auto readLevel = [this](float db, int id) {
        if (db == ORUC_LEVEL_SILENCE_DB) return db;
        const orucStockParameter& record = m_peers.map.stockParameter(id);
        const bool ranged = record.pLongName && record.fMin < record.fMax;
        return std::clamp(oruCleanParamFloat(db), ranged ? record.fMin : kLevelMinDb, ranged ? record.fMax : kLevelMaxDb);
    };

    if (m_pCodec) return readWithCodec(data, size, aside);
    orucProgramChunk chunk(data, size);
    orucProgramChunkHeader header;
    const orucProgramChunk::HeaderState state = chunk.readHeader(&header);
    const bool accepted = state == orucProgramChunk::HeaderState::Ok && m_hooks.acceptsChunkMagic(header.magic);
    if (!accepted) {
        if (state == orucProgramChunk::HeaderState::BadMapCount || state == orucProgramChunk::HeaderState::MapPastEnd)
            ORU_LOG(ORU_LOG_ERROR, "Parameter map of %d entries does not fit a chunk of %d bytes", header.iParamMapCount,
                    size);
        ORU_LOG(ORU_LOG_WARNING, "This is not a preset we can read! Is it a bank?");
        return false;
    }
    aside.hasLevels = true;
    aside.levelsDb[0] = readLevel(header.fInputLevelDb, oruCode(oruStockId::InputLevel));
    aside.levelsDb[1] = readLevel(header.fOutputLevelDb, oruCode(oruStockId::OutputLevel));
    for (int32_t i = 0; i < header.iParamMapCount; ++i) {
        const orucChunkMapEntry e = chunk.mapEntry(i);
        aside.paramMap.push_back(orucParamMapEntry{e.iModule, e.iParameter, e.iMidiStatus, e.iMidiByteA});
    }
    if (readRecords(chunk, header.iVersion, aside)) {
        // The stored module indices no longer match the chain: record the map afresh.
        aside.paramMap.clear();
        m_peers.map.recordParamMap(aside.paramMap, aside.modules);
        m_peers.map.verifyParamMap(aside.paramMap, aside.modules);
    }
    return true;
}

template <typename T, int n>
bool orucProgramStore<T, n>::settleAside(const std::vector<Module*>& chain, const std::atomic<bool>* cancel)
{
    // Every load gives its chain the same start, whichever road it came by, whether blocks run
    // or not: the modules' own fade-ins run out here (no channel is touched) and the chain is
    // prerolled, so it comes in at its settled sound; the road's crossfade or output ramp is
    // the only transition, and it touches the output alone.
    orucSampleBuffer<T> none[2];
    for (Module* module : chain) {
        module->setRamp(none, std::numeric_limits<int>::max(), 0, true);
        module->setRamp(none, std::numeric_limits<int>::max(), 0, false);
    }
    if (!prerollAside(chain, cancel)) return false;
    // The clean-up a stream start gives every module, so that a chain loaded before the start
    // and one loaded after it begin alike (it changes nothing a second time).
    for (Module* module : chain) module->clearSignalState(false);
    return true;
}

template <typename T, int n>
bool orucProgramStore<T, n>::readRecords(orucProgramChunk& chunk, int32_t version, AsideChain& aside)
{
    const int32_t blockHead = orucProgramChunk::blockHeadSize(version);
    bool skipped = false;
    int moduleNumber = 1;
    orucProgramChunk::Record record;
    while (chunk.nextRecord(version, &record)) {
        if (record.state == orucProgramChunk::RecordState::HeadCut) {
            ORU_LOG(ORU_LOG_BUG, "Preset may be screwed.");
            ORU_LOG(ORU_LOG_ERROR, "Chunk ends inside the head of module record %d", moduleNumber);
            oruMessage(wxOK, kCorruptText, moduleNumber);
            break;
        }
        if (int(aside.modules.size()) >= ORUC_CHAIN_MODULE_LIMIT) {
            ORU_LOG(ORU_LOG_ERROR, "The program holds more modules than the %d a chain takes: the rest are left out",
                    ORUC_CHAIN_MODULE_LIMIT);
            skipped = true;
            break;
        }
        Module* module = m_peers.modules.createNewModule(record.typeName);
        if (!module) {
            skipped = true;
            continue;
        }
        module->setAside(true);
        if (record.state != orucProgramChunk::RecordState::Ok) {
            ORU_LOG(ORU_LOG_BUG, "Preset may be screwed.");
            ORU_LOG(ORU_LOG_ERROR, "Module record %d: plain size %d, stored size %d", moduleNumber, record.iPlainSize,
                    record.iStoredSize);
            oruMessage(wxOK, kCorruptText, moduleNumber);
            module->resetPreset();
        } else if (module->checkPresetSize(record.iPlainSize - blockHead)) {
            module->setPreset(record.block, record.iStoredSize, version);
        } else {
            ORU_LOG(ORU_LOG_BUG, "Preset may be newer than program. Module %d expected %d bytes. Got %d bytes",
                    moduleNumber, module->getPresetSize(version), record.iPlainSize);
            oruMessage(wxOK, kNewerText, moduleNumber);
            module->resetPreset();
        }
        module->prepare();  // aside: its impulses and tables are built without the lock
        aside.modules.push_back(module);
        ++moduleNumber;
    }
    return skipped;
}

template <typename T, int n>
bool orucProgramStore<T, n>::readWithCodec(const void* data, int size, AsideChain& aside)
{
    if (!m_pCodec->readChunk(data, size, aside.modules)) {
        for (Module* module : aside.modules) delete module;  // never prepared
        aside.modules.clear();
        return false;
    }
    // The format carries no levels and no map: the levels stay, the live map is checked.
    aside.levelsDb[0] = aside.levelsDb[1] = std::numeric_limits<float>::quiet_NaN();
    for (Module* module : aside.modules) {
        module->setAside(true);
        module->prepare();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Exchange

template <typename T, int n>
void orucProgramStore<T, n>::exchangeChain(AsideChain& aside)
{
    m_chain.exchange(aside.modules);
    for (Module* module : m_chain) module->setAside(false);
    m_peers.map.exchangeMap(aside.paramMap, aside.verifiedModules, aside.mapVerified);
    for (int k = 0; k < 2; ++k) {
        const float db = aside.levelsDb[k];
        if (std::isnan(db)) continue;  // levels kept
        const T gain = db == ORUC_LEVEL_SILENCE_DB ? T(0) : static_cast<T>(std::exp(db / kDbPerNeper));
        m_road.storeLevel(k == 0, static_cast<T>(db), gain);
    }
    m_road.jumpLevels(true);  // a load fades in: the new levels need no glide
    if (aside.hasLevels) m_road.setMono(false);
}

template <typename T, int n>
void orucProgramStore<T, n>::adoptOfferedChain()
{
    AsideChain* offered = m_pOfferedChain.exchange(nullptr, std::memory_order_acq_rel);
    if (!offered) return;
    exchangeChain(*offered);
    // The replaced chain plays on for the crossfade (a load right after another lets the chain
    // before both go at once), mixed out while the new one comes in at its level: its modules'
    // own fade-ins and the output ramp would only dip the sound.
    if (m_road.startCrossfade(&offered->modules, m_peers.stream.processSpec().sampleRateHz)) {
        m_road.jumpLevels(false);  // the output level glides across the crossfade instead
        m_road.jumpInputLevel();   // the new chain hears its own input level from the start
    } else {
        // Nothing to crossfade from: the output ramps in from this block on.
        m_road.rampOutputIn();
    }
    m_bOfferedChainAdopted.store(true, std::memory_order_release);
}

template <typename T, int n>
bool orucProgramStore<T, n>::swapChainIn(AsideChain& aside, const std::vector<Module*>* oldChain)
{
    // Every allocation before the exchange: no block waits behind one.
    std::vector<Module*> retired, released;  // without a panel; panel let go
    retired.reserve(ORUC_CHAIN_MODULE_LIMIT);
    released.reserve(ORUC_CHAIN_MODULE_LIMIT);
    if (aside.mapVerified) aside.verifiedModules = aside.modules;

    // While blocks run, the audio thread makes the exchange itself at the start of its next
    // block: this thread never holds the lock a block needs, so no preemption of it (or of
    // anything it does) can mute a block. With no stream (or called from the audio thread
    // itself) it is made here under the lock.
    bool current = true;  // the chain is still the one `aside` is to replace
    {
        std::lock_guard<std::mutex> oneOffer(m_offerLock);
        if (oldChain) {
            oruChainReader lock(m_chain.lock());
            current = m_chain.is(*oldChain);
        }
        const auto patience = m_peers.stream.blockPatience();
        const bool streaming = current && !m_peers.stream.onAudioThread() && m_peers.stream.blocksAreRunning();
        m_bOfferedChainAdopted.store(false, std::memory_order_relaxed);
        const bool adopted = streaming && offerToAudioThread(aside, patience);
        if (!adopted && current) {
            oruChainLocker lock(m_chain.lock());
            exchangeChain(aside);
            // The next block restarts the fades in their fast form, as after any load, without
            // a muted block: no skip bracket is needed for an exchange made under the lock.
            m_road.restartFades(orucAudioRoad<T, n>::kRestartFades | orucAudioRoad<T, n>::kRestartFast);
        }
    }
    {
        // The editor's side of the exchange, never on the block's path when no editor shows.
        oruChainReader lock(m_chain.lock());
        if (!aside.hasLevels) m_peers.map.verifyLiveMap();
        // The chain header's knobs show the new levels once the GUI thread gets to it.
        m_hooks.reflectChainHeader();
        releaseLeavers(aside, retired, released);
    }
    // Out of the chain, no thread reaches them any more: released without the lock.
    for (Module* module : retired) module->checkGuardBytes("closing GUI");
    retired.insert(retired.end(), released.begin(), released.end());
    for (Module* module : retired) {
        module->setAside(true);
        module->unprepare();
        delete module;
    }
    return current;
}

template <typename T, int n>
bool orucProgramStore<T, n>::offerToAudioThread(AsideChain& aside, std::chrono::nanoseconds patience)
{
    m_pOfferedChain.store(&aside, std::memory_order_release);
    // Taken back (and exchanged under the lock) only once blocks have stopped coming: while
    // they come, a block that holds the lock takes it, however many play beside holds to read
    // meanwhile. A hold to change here could meet a block and mute it.
    const auto offered = std::chrono::steady_clock::now();
    const auto deadline = offered + patience;
    const auto longest = offered + std::chrono::seconds(2);
    for (;;) {
        if (m_pOfferedChain.load(std::memory_order_acquire) != &aside) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= longest || (now >= deadline && !m_peers.stream.blocksAreRunning())) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Taken back unless the audio thread has it; if it has, it is finishing it now.
    AsideChain* expected = &aside;
    if (m_pOfferedChain.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return false;
    while (!m_bOfferedChainAdopted.load(std::memory_order_acquire)) std::this_thread::yield();
    // The replaced chain plays on in the crossfade: it is freed once that is over, or ended
    // here under the lock when blocks stop coming.
    const auto fadeDeadline = std::chrono::steady_clock::now() + patience +
                              std::chrono::microseconds(int64_t(2e6 * orucAudioRoad<T, n>::kCrossfadeSeconds));
    while (!m_road.crossfadeOver() && std::chrono::steady_clock::now() < fadeDeadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!m_road.crossfadeOver()) {
        oruChainLocker lock(m_chain.lock());
        if (m_road.fadingChainIs(&aside.modules)) m_road.endCrossfade();
    }
    return true;
}

template <typename T, int n>
void orucProgramStore<T, n>::releaseLeavers(AsideChain& aside, std::vector<Module*>& retired,
                                            std::vector<Module*>& released)
{
    // The old modules left the chain: their panels are let go here, under the lock.
    for (Module* module : aside.modules) {
        if (!module->getPanel() && !module->isBuildingPanel() && !module->isPinned()) retired.push_back(module);
        else if (m_peers.modules.releaseModulePanel(module)) released.push_back(module);
    }
    aside.modules.clear();
}

template <typename T, int n>
bool orucProgramStore<T, n>::prerollAside(const std::vector<Module*>& chain, const std::atomic<bool>* cancel)
{
    const orucProcessSpec spec = m_peers.stream.processSpec();
    const double rate = double(spec.sampleRateHz);
    const int block = spec.maxBlockFrames;
    if (chain.empty() || !(rate > 0.0) || block <= 0) return true;
    // Paths of its own: the chain is nobody else's yet, and the engine's paths are the audio
    // thread's.
    orucSignalPath<T> main, pathA, pathB;
    for (orucSignalPath<T>* path : {&main, &pathA, &pathB}) {
        path->samples = block;
        path->buffers[0].allocate(block);
        path->buffers[1].allocate(block);
    }
    // An amplifier's supply takes some 0.45 s to charge and its start-up transient shows at
    // once; the cap bounds what any chain costs. A chain that answers silence with exact
    // silence from its first 50 ms on has nothing that charges or rings (plain effects): it
    // stops there. (A falling output is no sign of a charged supply: the hum and hiss of a
    // charging amplifier rise again later, so nothing else ends the run early.)
    const int64_t longest = int64_t(rate * kPrerollSeconds);
    const int64_t silentStart = std::max<int64_t>(1, int64_t(rate * 0.05));
    int64_t done = 0;
    bool silent = true;
    while (done < longest && !(silent && done >= silentStart)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        const int count = int(std::min<int64_t>(block, longest - done));
        for (orucSampleBuffer<T>& buffer : main.buffers) std::fill(buffer.samples(), buffer.samples() + count, T(0));
        main.channels = spec.channels;
        m_road.walk(chain, main, pathA, pathB, count, spec.channels);
        for (int c = 0; c < spec.channels && silent; ++c)
            for (int i = 0; i < count && silent; ++i) silent = main.buffers[c].samples()[i] == T(0);
        done += count;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The loader

namespace {
thread_local bool t_onLoader = false;  // the calling thread is a store's loader
}  // namespace

template <typename T, int n>
bool orucProgramStore<T, n>::onLoader()
{
    return t_onLoader;
}

template <typename T, int n>
std::vector<unsigned char> orucProgramStore<T, n>::writeAside(AsideChain& aside)
{
    if (m_pCodec) {
        std::vector<unsigned char> chunk;
        m_pCodec->writeChunk(aside.modules, chunk);
        return chunk;
    }
    // Nobody else reaches these modules yet: their records are written without a lock.
    std::vector<std::vector<unsigned char>> blocks;
    std::vector<std::array<char, ORUC_CHUNK_TYPE_NAME_SIZE>> names(aside.modules.size());
    std::vector<orucChunkModule> records;
    blocks.reserve(aside.modules.size());
    for (size_t i = 0; i < aside.modules.size(); ++i) {
        Module* module = aside.modules[i];
        const int blockSize = std::max(0, module->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN));
        blocks.emplace_back(size_t(blockSize));
        if (blockSize > 0) module->writePreset(ORUC_CHUNK_VERSION_WRITTEN, blocks.back().data(), blockSize);
        const char* typeName = module->getTypeName() ? module->getTypeName() : "";
        const size_t length = strnlen(typeName, names[i].size() - 1);
        std::memcpy(names[i].data(), typeName, length);
        names[i][length] = 0;
        records.push_back({names[i].data(), blockSize > 0 ? blocks.back().data() : nullptr, blockSize});
    }
    std::vector<orucChunkMapEntry> map;
    map.reserve(aside.paramMap.size());
    for (const orucParamMapEntry& entry : aside.paramMap)
        map.push_back({entry.iModuleIndex, entry.iParameterId, entry.iMidiStatus, entry.iMidiData});
    // Levels the chunk did not give stay as they are, and so does the mono switch then.
    const float inputDb = std::isnan(aside.levelsDb[0]) ? float(m_road.levelDb(true)) : aside.levelsDb[0];
    const float outputDb = std::isnan(aside.levelsDb[1]) ? float(m_road.levelDb(false)) : aside.levelsDb[1];
    const bool mono = aside.hasLevels ? false : m_road.isMono();
    std::vector<unsigned char> chunk(size_t(orucProgramChunk::computeSize(map.size(), records)));
    orucProgramChunk::write(chunk.data(), m_hooks.chunkMagic(), inputDb, outputDb, mono, map, records);
    return chunk;
}

template <typename T, int n>
void orucProgramStore<T, n>::handToLoader(std::unique_ptr<LoadJob> job, std::vector<unsigned char> answer)
{
    std::unique_ptr<LoadJob> dropped;
    {
        std::lock_guard<std::mutex> jobs(m_jobLock);
        if (m_bStopLoader) {
            tearDown(job->aside.modules);
            return;
        }
        if (!m_loader.joinable()) m_loader = std::thread([this] { runLoader(); });
        // The newest wins: a load still waiting is dropped, a preroll running stops.
        dropped = std::move(m_pPendingJob);
        if (m_bLoaderBusy) m_bCancelPreroll.store(true);
        job->superseded = dropped != nullptr || m_bLoaderBusy;
        ++m_iLoadsHanded;
        m_pPendingJob = std::move(job);
        m_answer = std::move(answer);
        m_bHasAnswer = true;
        m_jobWake.notify_all();
    }
    // A waiting load that the loader never took is torn down here, by the thread that made the
    // next one: the loader yields to this thread, and a host that loads faster than a busy
    // machine lets the loader run would otherwise pile up chains for it to tear down.
    if (!dropped) return;
    tearDown(dropped->aside.modules);
    m_iSettledLoads.fetch_add(1, std::memory_order_acq_rel);
}

template <typename T, int n>
void orucProgramStore<T, n>::runLoader()
{
    t_onLoader = true;
    oruNameCurrentThread("ostrana-load");
    // A preroll is tens of milliseconds of work for each load, and a host that changes
    // programs back to back keeps this thread busy: beside the editor's thread, which has to
    // come back to the host within its idle, it takes a smaller share of a loaded machine.
    // Only a little smaller: a host's thread that waits for the loads (a stream start, a new
    // rate) waits for this one, and a thread cannot raise its priority again.
    oruLowerCurrentThreadPriority(kLoaderNice);
    std::unique_lock<std::mutex> jobs(m_jobLock);
    for (;;) {
        m_jobWake.wait(jobs, [this] { return m_bStopLoader || m_pPendingJob; });
        // Loads in bulk: the newest waits for the host to pause (a newer one replaces it
        // meanwhile, and the host's thread tears the old one down).
        while (!m_bStopLoader && m_pPendingJob && m_pPendingJob->superseded) {
            const uint64_t handed = m_iLoadsHanded;
            if (!m_jobWake.wait_for(jobs, kBulkLoadQuiet, [this, handed] { return m_bStopLoader || m_iLoadsHanded != handed; }))
                break;
        }
        // A load waiting when the loader stops is torn down, not taken.
        std::unique_ptr<LoadJob> dropped = m_bStopLoader ? std::move(m_pPendingJob) : nullptr;
        std::unique_ptr<LoadJob> job = std::move(m_pPendingJob);
        m_bLoaderBusy = job != nullptr;
        m_bCancelPreroll.store(false);
        const bool stop = m_bStopLoader;
        jobs.unlock();
        if (dropped) tearDown(dropped->aside.modules);
        int64_t finished = dropped ? 1 : 0;
        if (job) {
            m_iLoaderPrerolls.fetch_add(1, std::memory_order_acq_rel);
            if (settleAside(job->aside.modules, &m_bCancelPreroll)) {
                swapChainIn(job->aside);
                m_bChainUnsettled.store(false);
                prepareIfSpecChanged(job->builtFor);
                m_hooks.requestEditorRefresh();
                m_hooks.programAdopted();
            } else {
                tearDown(job->aside.modules);  // a newer load came meanwhile
            }
            ++finished;
        }
        jobs.lock();
        m_bLoaderBusy = false;
        if (!m_pPendingJob) {
            m_bHasAnswer = false;  // the chain now answers for itself
            m_answer.clear();
        }
        m_iSettledLoads.fetch_add(finished, std::memory_order_acq_rel);
        if (!m_pPendingJob) m_jobsDone.notify_all();
        if (stop) return;
    }
}

template <typename T, int n>
void orucProgramStore<T, n>::waitForLoads()
{
    std::unique_lock<std::mutex> jobs(m_jobLock);
    m_jobsDone.wait(jobs, [this] {
        return !m_loader.joinable() || (!m_pPendingJob && !m_bLoaderBusy);
    });
}

template <typename T, int n>
void orucProgramStore<T, n>::stopLoader()
{
    {
        std::lock_guard<std::mutex> jobs(m_jobLock);
        m_bStopLoader = true;
        m_bCancelPreroll.store(true);
        m_jobWake.notify_all();
    }
    if (m_loader.joinable()) m_loader.join();
    std::lock_guard<std::mutex> jobs(m_jobLock);
    if (m_pPendingJob) tearDown(m_pPendingJob->aside.modules);
    m_pPendingJob.reset();
    m_bHasAnswer = false;
}

template <typename T, int n>
void orucProgramStore<T, n>::tearDown(std::vector<Module*>& modules)
{
    for (Module* module : modules) {
        module->unprepare();
        delete module;
    }
    modules.clear();
}

template <typename T, int n>
void orucProgramStore<T, n>::streamStarts()
{
    waitForLoads();
    m_bStreamStarted.store(true);
    if (!m_bChainUnsettled.exchange(false)) return;
    // No block runs before the start returns: the chain is settled in place, as a load
    // settles it aside.
    oruChainLocker lock(m_chain.lock());
    settleAside(m_chain.modules());
}

template class orucProgramStore<float, 0>;
template class orucProgramStore<double, 1>;
