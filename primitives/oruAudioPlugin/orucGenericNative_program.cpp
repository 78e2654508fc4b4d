// The engine's programs, parameter map, host automation and MIDI: the program chunk
// writer and reader with the host's read-out and load, and the engine's side of the
// automation and MIDI map (orucAutomationMap: the stock parameter catalogue, the map that
// ties MIDI messages to parameters, the two directions of host automation with their edit
// gestures, and the dispatch of incoming MIDI), to which those operations delegate.
//
// Locking: the chain lock guards the chain, the levels, the map and the catalogue's
// cached values. The catalogue's names, ranges, types and the automatable list are
// constant after construction and are read without it. Editor work is only ever posted
// (panel reflects, module refresh) and message boxes from other threads are shown later
// on the GUI thread (oruMessage), so a host thread never touches a window.
#include "orucGenericNative.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "oruEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruThread.h"
#include "orucProgramChunk.h"

namespace {

template <int n>
struct ProgramNames;
template <>
struct ProgramNames<0> {
    static constexpr const char* getPreset = "orucGenericNative<float, 0>::getPreset";
    static constexpr const char* OnGetPreset = "orucGenericNative<float, 0>::OnGetPreset";
    static constexpr const char* OnSetPreset = "orucGenericNative<float, 0>::OnSetPreset";
};
template <>
struct ProgramNames<1> {
    static constexpr const char* getPreset = "orucGenericNative<double, 1>::getPreset";
    static constexpr const char* OnGetPreset = "orucGenericNative<double, 1>::OnGetPreset";
    static constexpr const char* OnSetPreset = "orucGenericNative<double, 1>::OnSetPreset";
};

// Levels and chain parameters share one scale: dB over a gain of exp(dB / 8.656).
constexpr float kDbPerNeper = 8.656f;
// Range of the chain header's levels when the catalogue does not give one.
constexpr float kLevelMinDb = -32.0f;
constexpr float kLevelMaxDb = 32.0f;

const char* const kCorruptText =
    "Preset information may be corrupt.\nThe settings for module number %d\nhave been reset to default values.";
const char* const kNewerText =
    "Preset information may belong to a newer version of this program.\nThe settings for module number %d have been "
    "reset to default values.";

// The settings-field cleaning rule: a denormal reads as 0, a non-finite value as 0.5.
float cleanValue(float value)
{
    if (std::isnan(value) || std::isinf(value)) return 0.5f;
    if (std::fpclassify(value) == FP_SUBNORMAL) return 0.0f;
    return value;
}

float clampTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Stock parameter catalogue

template <typename T, int n>
int orucGenericNative<T, n>::getStockParameterType(int id)
{
    return getStockParameter(id).iType;
}

// ---------------------------------------------------------------------------------------
// Program chunk writer and host read-out

template <typename T, int n>
bool orucGenericNative<T, n>::getPreset(void** data, int* size)
{
    ORU_SCOPE(ProgramNames<n>::getPreset);
    const uint32_t thread = oruGetCurrentThreadId();
    const uint32_t critical = m_iCriticalThreadId.load();
    const bool onCriticalThread = thread == critical;
    if (onCriticalThread) {
        ORU_LOG(ORU_LOG_VERBOSE, "Thread is critical (%d). Will skip processing during getPreset", static_cast<int>(thread));
        doSkipProcessing(false, false);
    } else {
        ORU_LOG(ORU_LOG_VERBOSE, "Thread (%d) is not critical (%d). Will not skip processing.", static_cast<int>(thread),
                static_cast<int>(critical));
    }
    const bool made = OnGetPreset(data, size, onCriticalThread);
    if (onCriticalThread) dontSkipProcessing();
    return made;
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnGetPreset(void** data, int* size, bool onCriticalThread)
{
    ORU_SCOPE(ProgramNames<n>::OnGetPreset);
    return writeProgram(data, size, onCriticalThread, true);
}

template <typename T, int n>
bool orucGenericNative<T, n>::writeProgram(void** data, int* size, bool onCriticalThread, bool checkMap)
{
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (onCriticalThread) doSkipProcessing(false, false);

    // Everything the read-out writes into is made outside the chain lock, so that a block
    // waiting for it waits for copies only: a first short hold reads the chain and the size
    // of each module's block, the blocks are allocated, and a second hold writes them if the
    // chain is still the same modules with the same sizes. A chain changed in between is
    // read again; after kAttempts changes in a row the blocks are made under the lock.
    constexpr int kAttempts = 4;
    std::vector<Module*> chain;
    std::vector<int> sizes;
    std::vector<unsigned char*> blocks;
    std::vector<orucChunkMapEntry> map;
    std::vector<orucChunkModule> modules;
    std::vector<std::array<char, ORUC_CHUNK_TYPE_NAME_SIZE>> names;
    size_t room = 32;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    bool mono = false;
    const auto freeBlocks = [&blocks] {
        for (unsigned char* block : blocks) delete[] block;
        blocks.clear();
    };
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= kAttempts;
        chain.reserve(room);
        sizes.reserve(room);
        size_t mapRoom = 0;
        bool read = false;
        {
            oruChainLocker lock(m_chainLock);
            mapRoom = m_paramMap.size();
            room = std::max(room, m_modules.size() + 8);
            if (m_modules.size() <= chain.capacity()) {
                chain.assign(m_modules.begin(), m_modules.end());
                sizes.clear();
                for (Module* module : m_modules) sizes.push_back(module->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN));
                read = true;
            }
        }
        if (!read && !last) continue;
        if (read) {
            blocks.reserve(chain.size());
            for (int blockSize : sizes) blocks.push_back(blockSize > 0 ? new unsigned char[size_t(blockSize)] : nullptr);
        }
        map.reserve(mapRoom + 64);
        modules.reserve(room);
        names.resize(room);

        bool written = false;
        {
            oruChainLocker lock(m_chainLock);
            bool same = read && m_modules.size() == chain.size();
            for (size_t i = 0; same && i < chain.size(); ++i)
                same = m_modules[i] == chain[i] && chain[i]->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN) == sizes[i];
            if (same || last) {
                if (checkMap) verifyParamMap(m_paramMap, m_modules);
                for (const orucParamMapEntry& entry : m_paramMap)
                    map.push_back({entry.iModuleIndex, entry.iParameterId, entry.iMidiStatus, entry.iMidiData});
                if (!same) freeBlocks();  // the chain changed every time: made here, the old way
                for (size_t i = 0; i < m_modules.size(); ++i) {
                    Module* module = m_modules[i];
                    unsigned char* block = nullptr;
                    int blockSize = 0;
                    if (same) {
                        block = blocks[i];
                        blockSize = sizes[i];
                        module->writePreset(ORUC_CHUNK_VERSION_WRITTEN, block, blockSize);
                    } else {
                        blockSize = module->getPresetSize(ORUC_CHUNK_VERSION_WRITTEN);
                        block = module->getPreset(ORUC_CHUNK_VERSION_WRITTEN);
                        blocks.push_back(block);
                    }
                    if (modules.size() == names.size()) names.emplace_back();
                    std::array<char, ORUC_CHUNK_TYPE_NAME_SIZE>& name = names[modules.size()];
                    const char* typeName = module->getTypeName() ? module->getTypeName() : "";
                    const size_t length = strnlen(typeName, name.size() - 1);
                    std::memcpy(name.data(), typeName, length);
                    name[length] = 0;
                    modules.push_back({nullptr, block, block ? blockSize : 0});
                }
                // The single-precision engine writes its levels unchanged, the double one rounded.
                inputDb = static_cast<float>(m_road.levelDb(true));
                outputDb = static_cast<float>(m_road.levelDb(false));
                mono = m_road.mono.load();
                written = true;
            }
        }
        if (written) break;
        freeBlocks();
    }
    for (size_t i = 0; i < modules.size(); ++i) modules[i].typeName = names[i].data();

    const int64_t total = orucProgramChunk::computeSize(map.size(), modules);
    unsigned char* chunk = nullptr;
    if (total <= std::numeric_limits<int32_t>::max()) chunk = new unsigned char[static_cast<size_t>(total)];
    if (chunk) orucProgramChunk::write(chunk, getChunkMagic(), inputDb, outputDb, mono, map, modules);
    freeBlocks();
    if (!chunk) {
        ORU_LOG(ORU_LOG_ERROR, "A program of %lld bytes does not fit a chunk", static_cast<long long>(total));
        if (onCriticalThread) dontSkipProcessing();
        return false;
    }
    ORU_LOG(ORU_LOG_VERBOSE, "Total preset size generated was %d bytes", static_cast<int>(total));
    if (onCriticalThread) dontSkipProcessing();
    if (data) *data = chunk;
    else delete[] chunk;
    if (size) *size = static_cast<int>(total);
    return true;
}

// ---------------------------------------------------------------------------------------
// Program chunk reader and host load

template <typename T, int n>
bool orucGenericNative<T, n>::setPreset(const void* data, int size, bool fromBank)
{
    // No mute around the load: the old chain plays until the new one is swapped in.
    const bool loaded = OnSetPreset(data, size, fromBank);
    if (loaded && !fromBank) {
        ORU_LOG(ORU_LOG_STATUS,
                "The loaded program did not originate from our internal bank. Resetting m_programBank.iCurrentProgram");
        m_programBank.iCurrentProgram = -1;
    }
    return loaded;
}

template <typename T, int n>
typename orucGenericNative<T, n>::Module* orucGenericNative<T, n>::createNewModule(const char* typeName)
{
    return m_chainEditor.createNewModule(typeName);
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnSetPreset(const void* data, int size, bool fromBank)
{
    ORU_SCOPE(ProgramNames<n>::OnSetPreset);
    // Nothing this program writes is larger: refused before a byte is read, the chain kept.
    if (data != nullptr && int64_t(size) > ORUC_CHUNK_LARGEST_SIZE) {
        ORU_LOG(ORU_LOG_ERROR, "A program of %d bytes is refused: no chain of at most %d modules takes more than %lld",
                size, ORUC_CHAIN_MODULE_LIMIT, static_cast<long long>(ORUC_CHUNK_LARGEST_SIZE));
        return false;
    }
    // The new chain is built aside, without the chain lock and without muting: the old one
    // plays on meanwhile. Only the exchange below holds the lock.
    AsideChain aside;
    const orucProcessSpec builtFor = getProcessSpec();
    const bool read = data == nullptr || buildChainAside(data, size, aside);
    if (!read) {
        // Nothing readable: the chain empties, the levels and the mono switch stay.
        aside.levelsDb[0] = aside.levelsDb[1] = std::numeric_limits<float>::quiet_NaN();
    } else if (fromBank && aside.hasLevels) {
        // A program of the bank gets its map checked after the load: done here, on the
        // modules built aside, so that check finds nothing to do under the lock.
        verifyParamMap(aside.paramMap, aside.modules);
        aside.mapVerified = true;
    }
    swapChainIn(aside);
    prepareIfSpecChanged(builtFor);
    if (data == nullptr) prepareProcessing();
    requestEditorRefresh();
    return read;
}

template <typename T, int n>
void orucGenericNative<T, n>::prepareIfSpecChanged(const orucProcessSpec& builtFor)
{
    const orucProcessSpec now = getProcessSpec();
    if (now.sampleRateHz == builtFor.sampleRateHz && now.maxBlockFrames == builtFor.maxBlockFrames) return;
    // The rate or the largest block changed while the modules were built aside: they missed
    // that re-preparation, so they take it now.
    oruChainLocker lock(m_chainLock);
    for (Module* module : m_modules) {
        module->unprepare();
        module->prepare();
    }
}

template <typename T, int n>
bool orucGenericNative<T, n>::rebuildChainAside()
{
    std::vector<Module*> before;
    before.reserve(ORUC_CHAIN_MODULE_LIMIT);  // the copy below allocates nothing under the lock
    {
        oruChainLocker lock(m_chainLock);
        if (m_modules.empty() || m_road.bufferFrames() <= 0) return false;
        before.assign(m_modules.begin(), m_modules.end());
    }
    const orucProcessSpec builtFor = getProcessSpec();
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
    if (!swapChainIn(aside, &before)) return false;  // changed meanwhile: prepared in place instead
    prepareIfSpecChanged(builtFor);
    requestEditorRefresh();
    return true;
}

template <typename T, int n>
bool orucGenericNative<T, n>::buildChainAside(const void* data, int size, AsideChain& aside)
{
    // Stored levels are cleaned and held to the catalogue's range; silence stays silence.
    auto readLevel = [this](float db, int id) {
        if (db == ORUC_LEVEL_SILENCE_DB) return db;
        const orucStockParameter& record = m_aStockParameters.at(id);
        const bool ranged = record.pLongName && record.fMin < record.fMax;
        return clampTo(cleanValue(db), ranged ? record.fMin : kLevelMinDb, ranged ? record.fMax : kLevelMaxDb);
    };

    orucProgramChunk chunk(data, size);
    orucProgramChunkHeader header;
    const orucProgramChunk::HeaderState state = chunk.readHeader(&header);
    const bool accepted = state == orucProgramChunk::HeaderState::Ok && acceptChunkMagic(header.magic);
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

    const int32_t version = header.iVersion;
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
        Module* module = createNewModule(record.typeName);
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
    if (skipped) {
        // The stored module indices no longer match the chain: record the map afresh.
        aside.paramMap.clear();
        recordParamMap(aside.paramMap, aside.modules);
        verifyParamMap(aside.paramMap, aside.modules);
    }
    return true;
}

template <typename T, int n>
void orucGenericNative<T, n>::exchangeChain(AsideChain& aside)
{
    m_modules.swap(aside.modules);
    for (Module* module : m_modules) module->setAside(false);
    m_map.exchangeMap(aside.paramMap, aside.verifiedModules, aside.mapVerified);
    for (int k = 0; k < 2; ++k) {
        const float db = aside.levelsDb[k];
        if (std::isnan(db)) continue;  // levels kept
        const T gain = db == ORUC_LEVEL_SILENCE_DB ? T(0) : static_cast<T>(std::exp(db / kDbPerNeper));
        m_road.storeLevel(k == 0, static_cast<T>(db), gain);
    }
    m_road.jumpLevels(true);  // a load fades in: the new levels need no glide
    if (aside.hasLevels) m_road.mono = false;
}

template <typename T, int n>
void orucGenericNative<T, n>::adoptOfferedChain()
{
    AsideChain* offered = m_pOfferedChain.exchange(nullptr, std::memory_order_acq_rel);
    if (!offered) return;
    exchangeChain(*offered);
    // The replaced chain plays on for the crossfade (a load right after another lets the chain
    // before both go at once), mixed out while the new one comes in at its level: its modules'
    // own fade-ins and the output ramp would only dip the sound.
    if (m_road.startCrossfade(&offered->modules, getSampleRate())) {
        m_road.jumpLevels(false);  // the levels glide across the crossfade instead
    } else {
        // Nothing to crossfade from: the new chain's modules fade in on their own and the
        // output ramps in from this block on.
        m_road.rampOutputIn();
    }
    m_bOfferedChainAdopted.store(true, std::memory_order_release);
}

template <typename T, int n>
bool orucGenericNative<T, n>::swapChainIn(AsideChain& aside, const std::vector<Module*>* oldChain)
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
    bool adopted = false;
    bool current = true;  // the chain is still the one `aside` is to replace
    {
        std::lock_guard<std::mutex> oneOffer(m_offerLock);
        if (oldChain) {
            oruChainLocker lock(m_chainLock);
            current = m_modules == *oldChain;
        }
        const auto patience = blockPatience();
        const bool streaming = current && !onAudioThread() && blocksAreRunning();
        m_bOfferedChainAdopted.store(false, std::memory_order_relaxed);
        if (streaming) {
            bool replacing = false;
            {
                oruChainLocker lock(m_chainLock);
                replacing = !m_modules.empty();
            }
            if (replacing) {
                // The audio thread crossfades from the chain playing now: the new modules come
                // in at their level, their own fade-ins run out here (no channel is touched).
                orucSampleBuffer<T> none[2];
                for (Module* module : aside.modules) {
                    module->setRamp(none, std::numeric_limits<int>::max(), 0, true);
                    module->setRamp(none, std::numeric_limits<int>::max(), 0, false);
                }
            }
            if (replacing) prerollAside(aside.modules);
            m_pOfferedChain.store(&aside, std::memory_order_release);
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (m_pOfferedChain.load(std::memory_order_acquire) == &aside &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Taken back unless the audio thread has it; if it has, it is finishing it now.
            AsideChain* expected = &aside;
            if (!m_pOfferedChain.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
                while (!m_bOfferedChainAdopted.load(std::memory_order_acquire)) std::this_thread::yield();
                adopted = true;
                // The replaced chain plays on in the crossfade: it is freed once that is over,
                // or ended here under the lock when blocks stop coming.
                const auto fadeDeadline = std::chrono::steady_clock::now() + patience +
                                          std::chrono::microseconds(int64_t(2e6 * orucAudioRoad<T, n>::kCrossfadeSeconds));
                while (!m_road.crossfadeOver() &&
                       std::chrono::steady_clock::now() < fadeDeadline)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (!m_road.crossfadeOver()) {
                    oruChainLocker lock(m_chainLock);
                    if (m_road.fadingChainIs(&aside.modules)) m_road.endCrossfade();
                }
            }
        }
        if (!adopted && current) {
            oruChainLocker lock(m_chainLock);
            exchangeChain(aside);
            // The next block restarts the fades in their fast form, as after any load, without
            // a muted block: no skip bracket is needed for an exchange made under the lock.
            m_road.restartFades(orucAudioRoad<T, n>::kRestartFades | orucAudioRoad<T, n>::kRestartFast);
        }
    }
    {
        // The editor's side of the exchange, never on the block's path when no editor shows.
        oruChainLocker lock(m_chainLock);
        if (!aside.hasLevels) verifyParamMap();
        // The chain header's knobs show the new levels once the GUI thread gets to it.
        if (m_pGUI) oruServices().reflectPanelAsync(oruServices().getChainHeaderPanel(m_pGUI));
        // The old modules left the chain: their panels are let go here, under the lock.
        for (Module* module : aside.modules) {
            if (!module->getPanel() && !module->isBuildingPanel() && !module->isPinned()) retired.push_back(module);
            else if (releaseModulePanel(module)) released.push_back(module);
        }
        aside.modules.clear();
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
void orucGenericNative<T, n>::prerollAside(std::vector<Module*>& chain)
{
    const orucProcessSpec spec = getProcessSpec();
    const double rate = double(spec.sampleRateHz);
    const int block = spec.maxBlockFrames;
    if (chain.empty() || !(rate > 0.0) || block <= 0) return;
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
        const int count = int(std::min<int64_t>(block, longest - done));
        for (orucSampleBuffer<T>& buffer : main.buffers) std::fill(buffer.samples(), buffer.samples() + count, T(0));
        main.channels = spec.channels;
        m_road.walk(chain, main, pathA, pathB, count, spec.channels);
        for (int c = 0; c < spec.channels && silent; ++c)
            for (int i = 0; i < count && silent; ++i) silent = main.buffers[c].samples()[i] == T(0);
        done += count;
    }
}

// ---------------------------------------------------------------------------------------
// Parameter map (the map's; the engine's operations delegate)

template <typename T, int n>
orucParamMap* orucGenericNative<T, n>::getParamMap()
{
    return m_map.getParamMap();
}

template <typename T, int n>
void orucGenericNative<T, n>::verifyParamMap()
{
    m_map.verifyLiveMap();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getParamMapParameterName(orucParamMapIterator entry)
{
    return m_map.parameterName(entry);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getAutomatableParameterName(int index)
{
    return m_map.automatableParameterName(index);
}

template <typename T, int n>
int orucGenericNative<T, n>::openMidiMap(wxWindow* parent, int module, int parameter)
{
    // 512 x 300 pixels, window id 10000.
    II_oruMidiMapDialog* dialog = oruServices().createMidiMapDialog(parent, 10000, "MIDI map", 512, 300);
    if (!dialog) {
        ORU_LOG(ORU_LOG_ERROR, "No MIDI map dialog in this program");
        return 1;
    }
    m_map.showMidiMapDialog(dialog);
    dialog->populate(this, module, parameter);
    dialog->showModal();
    // Cleared before the dialog goes, so a message captured on a host thread never reaches a
    // dialog that is being destroyed.
    m_map.showMidiMapDialog(nullptr);
    dialog->destroy();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Host automation (the map's; the engine's operations delegate)

template <typename T, int n>
int orucGenericNative<T, n>::getNumAutomatableParameters()
{
    return m_map.getNumAutomatableParameters();
}

template <typename T, int n>
const orucStockParameter* orucGenericNative<T, n>::getAutomatableParameter(int index)
{
    return m_map.getAutomatableParameter(index);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationInt(int stockId, int value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Integer), value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationBool(int stockId, bool value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Switch), value ? 1.0 : 0.0);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationFloat(int stockId, float value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Float), value);
}

template <typename T, int n>
void orucGenericNative<T, n>::beginParameterEdit()
{
    m_map.beginParameterEdit();
}

template <typename T, int n>
bool orucGenericNative<T, n>::endParameterEdit()
{
    return m_map.endParameterEdit();
}

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationFloat_0_1(int index, float value)
{
    return m_map.applyHostAutomation(index, value, true);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationValue(int index, float value)
{
    return m_map.applyHostAutomation(index, value, false);
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationFloat_0_1_Now(int index)
{
    return m_map.readHostAutomation(index, true);
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationValue(int index)
{
    return m_map.readHostAutomation(index, false);
}

template <typename T, int n>
bool orucGenericNative<T, n>::onAudioThread() const
{
    return m_iCriticalThreadId.load(std::memory_order_relaxed) == oruGetCurrentThreadId();
}

// ---------------------------------------------------------------------------------------
// MIDI (the map's; the engine's operations delegate)

template <typename T, int n>
int orucGenericNative<T, n>::OnMidiIn(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.receiveMidi(status, a, b);
}

template <typename T, int n>
std::chrono::nanoseconds orucGenericNative<T, n>::blockPatience()
{
    const orucProcessSpec spec = getProcessSpec();
    const double blockNs =
        spec.sampleRateHz > 0.0f ? 1e9 * double(std::max(spec.maxBlockFrames, 1)) / double(spec.sampleRateHz) : 0.0;
    return std::chrono::nanoseconds(int64_t(4.0 * blockNs) + 20'000'000);
}

template <typename T, int n>
bool orucGenericNative<T, n>::blocksAreRunning()
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return m_iCriticalThreadId.load() != kUnknownThreadId &&
           now - m_iLastBlockNs.load(std::memory_order_relaxed) < blockPatience().count();
}

template <typename T, int n>
bool orucGenericNative<T, n>::setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    return m_map.setModuleParameterFromEditor(module, serial, id, value);
}

template <typename T, int n>
int orucGenericNative<T, n>::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.handleMidiMessage(status, a, b);
}

// ---------------------------------------------------------------------------------------
// What the map asks of the engine

template <typename T, int n>
int orucGenericNative<T, n>::MapHooks::stockParameterType(int id)
{
    return engine.getStockParameterType(id);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterBool(int id, bool* value)
{
    return engine.getChainParameterBool(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterInt(int id, int* value)
{
    return engine.getChainParameterInt(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterFloat(int id, float* value)
{
    return engine.getChainParameterFloat(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterBool(int id, bool value)
{
    return engine.setChainParameterBool(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterInt(int id, int value)
{
    return engine.setChainParameterInt(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterFloat(int id, float value)
{
    return engine.setChainParameterFloat(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::onAudioThread()
{
    return engine.onAudioThread();
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::blocksAreRunning()
{
    return engine.blocksAreRunning();
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::hasEditor()
{
    return engine.m_pGUI != nullptr;
}

template <typename T, int n>
oruModulePanel* orucGenericNative<T, n>::MapHooks::chainHeaderPanel()
{
    return oruServices().getChainHeaderPanel(engine.m_pGUI);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::flagHeaderToReflect()
{
    engine.m_road.flagLevelsToReflect();
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::loadProgram(int program)
{
    engine.setProgram(program);
}

template <typename T, int n>
int orucGenericNative<T, n>::MapHooks::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    return engine.handleMidiMessage(status, a, b);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::hasHost()
{
    return engine.m_pHost != nullptr;
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostBeginEdit(int index)
{
    engine.m_pHost->hostBeginEdit(index);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostEndEdit(int index)
{
    engine.m_pHost->hostEndEdit(index);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedFloat(int index, float value, float min, float max)
{
    engine.m_pHost->setAutomatedFloat(index, value, min, max);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedBool(int index, bool value)
{
    engine.m_pHost->setAutomatedBool(index, value);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedInt(int index, int value, int min, int max)
{
    engine.m_pHost->setAutomatedInt(index, value, min, max);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::MapHooks::automatableParameterName(int index)
{
    return engine.getAutomatableParameterName(index);
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
