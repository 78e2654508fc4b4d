#pragma once
// Programs in and out of the engine's chain. A program is a chunk (orucProgramChunk): the
// chain levels, the mono switch, the parameter map and one record per module. The store
// writes the chain as it stands into a chunk for the host (the read-out), reads a chunk
// into a new chain built aside and swaps that in (the load), rebuilds the chain aside from
// its own program when the rate changes, and on the audio thread takes in a chain that a
// load offered while blocks run.
//
// It holds the chain a load offers to the audio thread and the lock that lets one load at
// a time offer one. The chain, its lock and the audio road are the engine's, handed over
// by reference; what else it needs of the engine (the chunk magic, making a module of a
// chunk's type name, the parameter map, the rates, the editor, the skip bracket, the
// engine's overridable read-out and load) goes through Hooks.
//
// Threads and locking: the read-out and the loads run on a host's or the GUI thread, never
// holding the chain lock for more than copies and pointer exchanges: every module of a
// load is made, loaded and prepared aside without it, the read-out's room is made before
// it takes the lock, and every chain built aside is prerolled there. While blocks run,
// a load offers its chain and the audio thread exchanges it at the start of its next block
// (adoptOfferedChain: one atomic exchange when nothing is offered); with no stream, the
// load makes the exchange itself under the lock. Modules that leave the chain are
// unprepared and deleted after the lock is let go.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "oruChainLock.h"
#include "oruEngineTypes.h"
#include "orucAudioRoad.h"
#include "orucModuleCore.h"
#include "orucStockParameter.h"

class orucProgramChunk;

template <typename T, int n>
class orucProgramStore {
public:
    typedef orucModuleCore<T, n> Module;

    // A program's chain, built aside from a chunk while the old chain plays on.
    struct AsideChain {
        std::vector<Module*> modules;           // prepared, marked aside; in chain order
        orucParamMap paramMap;                  // its parameter map
        bool hasLevels = false;                 // the chunk gave levels (an empty program has none)
        bool mapVerified = false;               // paramMap checked against modules before the swap
        float levelsDb[2] = {0.0f, 0.0f};       // input and output level, dB; NaN: the levels stay
        std::vector<Module*> verifiedModules;   // a copy of modules when mapVerified
    };
    // Longest preroll of a chain built aside, seconds of processing time.
    static constexpr double kPrerollSeconds = 0.6;

    // What the store needs of the rest of the engine.
    struct Hooks {
        virtual ~Hooks() = default;
        // Any thread: the 4-byte magic the read-out writes; whether a chunk's magic is readable.
        virtual const char* chunkMagic() = 0;
        virtual bool acceptsChunkMagic(const char* magic) = 0;
        // Host or GUI thread, no lock held: the engine's (overridable) load of a chunk, whose
        // own form is loadChunk below, and its read-out, whose own form is writeProgram.
        virtual bool loadChunk(const void* data, int size, bool fromBank) = 0;
        virtual bool readChunk(void** data, int* size, bool onAudioThread) = 0;
        // Host or GUI thread: a program from outside the banks came in; no bank slot is current.
        virtual void programLeftBanks() = 0;
        // Loading thread, no lock needed: a module of the registered type `typeName` (a
        // chunk's 32-byte field, up to its first zero), not in the chain; null for none.
        virtual Module* makeModule(const char* typeName) = 0;
        // Chain lock held: the engine's live parameter map.
        virtual orucParamMap& liveMap() = 0;
        // Chain lock held or `chain` aside: reports the entries of `map` that no longer fit
        // `chain` and adds its missing mappable parameters; records every one of them afresh.
        virtual void verifyMap(orucParamMap& map, std::vector<Module*>& chain) = 0;
        virtual void recordMap(orucParamMap& map, std::vector<Module*>& chain) = 0;
        // Chain lock held: the engine's (overridable) check of its live map after a load.
        virtual void verifyLiveMap() = 0;
        // Chain lock held, any thread (the audio thread too), allocation-free: the live map
        // and `map` change places, with the chain it was verified for when `verified`.
        virtual void exchangeMap(orucParamMap& map, std::vector<Module*>& verifiedModules, bool verified) = 0;
        // Any thread: the catalogue record of a stock id (a chain level's range).
        virtual const orucStockParameter& stockParameter(int id) = 0;
        // Chain lock held: lets go of the panel of a module leaving the chain; true when
        // the caller deletes the module, false when the GUI thread or a dialog does.
        virtual bool releasePanel(Module* module) = 0;
        // Any thread: the process spec the modules are prepared for, and its rate in Hz
        // (the audio thread asks for the rate only).
        virtual orucProcessSpec processSpec() = 0;
        virtual float processingRateHz() = 0;
        // Host or GUI thread, no lock held: prepares every module of the chain.
        virtual bool prepareChain() = 0;
        // Any thread: the editor rebuilds its module panels (nothing without an editor).
        virtual void requestEditorRefresh() = 0;
        // Chain lock held: the chain header's knobs show the levels once the GUI thread gets
        // to it (nothing without an editor).
        virtual void reflectChainHeader() = 0;
        // Any thread: the id of the thread that runs the blocks (as the block entry recorded
        // it), whether the calling thread is it, whether blocks came lately (a stream runs),
        // and how long a thread handing work to the audio thread waits for it.
        virtual uint32_t audioThreadId() = 0;
        virtual bool onAudioThread() = 0;
        virtual bool blocksAreRunning() = 0;
        virtual std::chrono::nanoseconds blockPatience() = 0;
        // Any thread: opens and closes the skip bracket (blocks are muted while it is open).
        virtual void skipBlocks() = 0;
        virtual void resumeBlocks() = 0;
    };

    // `chain`, `lock` and `road` are the engine's and outlive the store; so does `hooks`.
    orucProgramStore(std::vector<Module*>& chain, oruChainLock& lock, orucAudioRoad<T, n>& road, Hooks& hooks);
    orucProgramStore(const orucProgramStore&) = delete;
    orucProgramStore& operator=(const orucProgramStore&) = delete;

    // --- Read-out (host or GUI thread; the audio thread too, inside a skip bracket) ---
    // The host's read-out: on the audio thread inside a skip bracket, the engine's
    // readChunk. Allocates the chunk (the caller deletes it with delete[]).
    bool getPreset(void** data, int* size);
    // Writes the chain, its levels, mono switch and map into a new chunk; `checkMap` checks
    // and completes the map first (a walk of every module and id under the chain lock),
    // which a rebuild of the same chain skips. Holds the chain lock twice, for copies only;
    // a chain changed between the holds is read again.
    bool writeProgram(void** data, int* size, bool onCriticalThread, bool checkMap);

    // --- Load (host or GUI thread, no lock held) ---
    // The host's load: the engine's loadChunk; a program loaded from outside the banks
    // leaves no bank slot current.
    bool setPreset(const void* data, int size, bool fromBank);
    // Reads `data` (null: the empty program) into a chain built aside and swaps it in;
    // false when the chunk is not one this engine reads (the chain then empties and the
    // levels stay) or is larger than any this program writes (refused unread, the chain kept).
    bool loadChunk(const void* data, int size, bool fromBank);
    // The chain as it stands rebuilt aside from its own program for the engine's current
    // spec and swapped in (crossfading while blocks run), so that no impulse or table is
    // made under the chain lock and no block is muted. The levels, the mono switch and the
    // map stay; the modules start as a load's do (settleAside), so that a program sounds the
    // same whether it came before or after the change. False when there is nothing to rebuild
    // (no module) or another load or edit changed the chain meanwhile: the caller prepares the
    // chain in place then.
    bool rebuildChainAside();

    // --- Audio thread, chain lock held ---
    // Exchanges the chain a load offered, if one waits, and starts the crossfade from the
    // chain it replaces. Allocates, logs and waits for nothing.
    void adoptOfferedChain();
    // Any thread: whether the audio thread made the last offered exchange itself.
    bool offerAdopted() const { return m_bOfferedChainAdopted.load(std::memory_order_acquire); }

private:
    // What a read-out gathers: the chain's modules and block sizes as read under the
    // lock, the blocks made for them outside it, the map, levels and mono switch copied.
    struct ReadOut;
    // The read-out's first hold: reads the chain and each module's block size into `out`
    // when its room is enough (false: read nothing, the room grown for another try), and
    // the map's size into `mapRoom`.
    bool measureChain(ReadOut& out, size_t& mapRoom);
    // Between the holds, no lock held: the blocks of the chain measured (when `measured`)
    // and room for the map and the records.
    void makeRoom(ReadOut& out, bool measured, size_t mapRoom);
    // The read-out's second hold: when the chain is still the one measured (or on the
    // `last` try, when the blocks are made under the lock instead), copies the chain's
    // blocks, map, levels and mono switch into `out`; false when it changed.
    bool copyChain(ReadOut& out, bool measured, bool last, bool checkMap);
    // No lock held: the chunk of what `out` gathered, handed to the caller.
    bool finishChunk(ReadOut& out, void** data, int* size, bool onCriticalThread);
    // Reads a chunk into `aside` (modules made, loaded and prepared without the chain
    // lock); false when the chunk is not one this engine reads (nothing is built then).
    bool buildChainAside(const void* data, int size, AsideChain& aside);
    // The module records of `chunk` (format `version`) made, loaded and prepared into
    // `aside`; true when a record was left out (an unknown type, past the module limit).
    bool readRecords(orucProgramChunk& chunk, int32_t version, AsideChain& aside);
    // Exchanges the chain for `aside` (offered to the audio thread while blocks run, else
    // under the chain lock here), restarting the fades as a load does; the old modules leave
    // with `aside` and are unprepared and deleted after the lock is let go. With `oldChain`,
    // only while the chain still holds exactly those modules: false (and `aside`'s modules
    // deleted) when another load or edit changed it meanwhile.
    bool swapChainIn(AsideChain& aside, const std::vector<Module*>* oldChain = nullptr);
    // The offer to the audio thread: waits for a block to take `aside` for at most
    // `patience` and for its crossfade to end; false when no block took it (taken back).
    bool offerToAudioThread(AsideChain& aside, std::chrono::nanoseconds patience);
    // Chain lock held: the panels of the modules that left with `aside` are let go; those
    // the caller deletes go to `retired` and `released`.
    void releaseLeavers(AsideChain& aside, std::vector<Module*>& retired, std::vector<Module*>& released);
    // After a chain built aside for `builtFor` was swapped in: when the rate or the largest
    // block changed meanwhile, the chain is built again from its program (prepared again in
    // place only when that cannot be done).
    void prepareIfSpecChanged(const orucProcessSpec& builtFor);
    // Chain lock held, any thread, allocation-free: the exchange itself (chain, map,
    // levels); afterwards `aside` holds the chain that was replaced.
    void exchangeChain(AsideChain& aside);
    // Every chain built aside, before it is swapped in: the modules' fade-ins run out and the
    // chain is prerolled (prerollAside), so that a program starts the same whichever road
    // brought it, with blocks running or not.
    void settleAside(std::vector<Module*>& chain);
    // Runs `chain` on silence at the current spec until its output has settled (power
    // supplies charged, start-up transients over; at most kPrerollSeconds), so that it comes
    // in at its settled level instead of climbing for half a second.
    void prerollAside(std::vector<Module*>& chain);

    std::vector<Module*>& m_modules;                // the engine's chain (chain lock)
    oruChainLock& m_chainLock;                      // the engine's chain lock
    orucAudioRoad<T, n>& m_road;                    // the engine's audio road: levels, fades, crossfade, walk
    Hooks& m_hooks;                                 // the rest of the engine
    // A chain built aside, offered to the audio thread, which exchanges it at the start of
    // its next block (so the load never holds the lock the block needs); then marked adopted.
    std::atomic<AsideChain*> m_pOfferedChain{nullptr};
    std::atomic<bool> m_bOfferedChainAdopted{false};
    std::mutex m_offerLock;                         // one offer at a time (loads only, never the audio thread)
};

extern template class orucProgramStore<float, 0>;
extern template class orucProgramStore<double, 1>;
