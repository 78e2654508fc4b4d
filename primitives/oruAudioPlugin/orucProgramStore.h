#pragma once
// Programs in and out of the engine's chain. A program is a chunk (orucProgramChunk): the
// chain levels, the mono switch, the parameter map and one record per module. The store
// writes the chain as it stands into a chunk for the host (the read-out), reads a chunk
// into a new chain built aside and swaps that in (the load), rebuilds the chain aside from
// its own program when the rate changes, and on the audio thread takes in a chain that a
// load offered while blocks run.
//
// It holds the chain a load offers to the audio thread and the lock that lets one load at
// a time offer one. The chain (as its editing view, orucChain.h) and the audio road are the
// engine's, handed over at construction; the chain editor (making a chunk's modules), the parameter map and the bank
// slot it calls directly, each through its view (Peers, orucProgramPeers.h); what else it
// needs of the engine (the chunk magic, the editor, the host) goes through Hooks; the
// audio thread, the spec and the skip bracket it asks of the stream.
//
// Threads and locking: the read-out and the loads run on a host's or the GUI thread, never
// holding the chain lock for more than copies and pointer exchanges: every module of a
// load is made, loaded and prepared aside without it, the read-out's room is made before
// it takes the lock, and every chain built aside is prerolled there. While blocks run,
// a load offers its chain and the audio thread exchanges it at the start of its next block
// (adoptOfferedChain: one atomic exchange when nothing is offered); with no stream, the
// load makes the exchange itself under the lock. Modules that leave the chain are
// unprepared and deleted after the lock is let go. The read-out's holds and the editor's side
// of an exchange (the map checked, the header reflected, the leaving modules' panels let go)
// only read what a block plays: they hold the lock to read, and blocks play on beside them.
//
// Where a load's slow work runs. Reading a chunk and building its chain aside (modules made,
// loaded, prepared) is cheap and stays on the calling thread; the preroll (up to
// kPrerollSeconds of audio) and, while blocks run, the wait for the audio thread's crossfade
// do not:
//  - While blocks run (and the load does not come from the audio thread), the calling thread
//    hands the chain, built but not prerolled, to the loader: a thread of the store's own,
//    started at the first such load and joined when the store goes. It prerolls the chain and
//    offers it to the audio thread, which adopts only a prerolled chain and plays the old one
//    until then. The program counts as the current one at once: the read-out answers the
//    pending chain's program (written from it when it was built) until the chain is adopted.
//    A newer load supersedes a pending one: the newest wins, the preroll of the superseded
//    chain stops and the loader tears it down (never the audio thread). Loads in bulk are
//    coalesced: a load that superseded another waits until the host has sent no newer one
//    for kBulkLoadQuiet before its preroll starts.
//  - With the stream stopped (before the host's resume or after its suspend) the chain is
//    swapped in at once without a preroll and the chain is marked unsettled; the stream's
//    start settles it (fade-ins run out, preroll, clean-up) before the first block. A fresh
//    instance's construction program and the rebuilds for the host's rate and block size
//    therefore cost one preroll, at the resume.
//  - Otherwise (the stream started but no block came lately, or the audio thread itself
//    loads) the load runs whole on the calling thread, as it always did: a render that starts
//    right after it hears the new program from its first block.
// Every road but the loader's waits for the loader first (waitForLoads), so loads take effect
// in the order they were made, and a rebuild for a new rate or block size rebuilds the newest
// program.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "oruChainLock.h"
#include "orucChain.h"
#include "oruEngineTypes.h"
#include "orucAudioRoad.h"
#include "orucModuleCore.h"
#include "orucProgramPeers.h"
#include "orucStockParameter.h"

class orucProgramChunk;

template <typename T, int n>
class orucProgramStore final : public orucProgramLoading {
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
    // The loader thread's nice value: it yields to the host's and the editor's threads.
    static constexpr int kLoaderNice = 5;
    // Loads in bulk: a load that supersedes another is prerolled only once no newer one has
    // come for this long. A host that sends programs faster than a preroll runs (a sweep
    // through the bank, automation of the program) would otherwise keep the loader prerolling
    // chains that the next load stops, a core's worth of work for nothing; now the loader
    // waits, and the newest program of the burst is prerolled once the host pauses.
    static constexpr std::chrono::milliseconds kBulkLoadQuiet{30};
    // Prerolls the loader has started (tests).
    int64_t loaderPrerolls() const { return m_iLoaderPrerolls.load(std::memory_order_acquire); }

    // What the store needs of the rest of the engine.
    struct Hooks {
        virtual ~Hooks() = default;
        // Any thread: the 4-byte magic the read-out writes; whether a chunk's magic is readable.
        virtual const char* chunkMagic() = 0;
        virtual bool acceptsChunkMagic(const char* magic) = 0;
        // Any thread: the editor rebuilds its module panels (nothing without an editor).
        virtual void requestEditorRefresh() = 0;
        // Chain lock held: the chain header's knobs show the levels once the GUI thread gets
        // to it (nothing without an editor).
        virtual void reflectChainHeader() = 0;
        // The loader's thread: a chain it loaded came in, so that what a host reads of the
        // program (its values) is now the new program's; the host is told again.
        virtual void programAdopted() {}
    };

    // Another chunk format than the program chunk, for a test kit that keeps its programs
    // apart from the product's reader: it makes the modules of a chunk and writes the chunk
    // of a chain; everything else of a load and a read-out stays the store's. A chain it
    // reads carries no levels and no map (the levels stay, the live map is checked).
    struct ChunkCodec {
        virtual ~ChunkCodec() = default;
        // No lock held: the modules of `data` (`size` bytes) appended to `modules` in chain
        // order, not prepared; false when the chunk is not one of this format.
        virtual bool readChunk(const void* data, int size, std::vector<Module*>& modules) = 0;
        // Chain lock held to read, or `modules` aside: the chunk of `modules` into `chunk`;
        // false when it cannot be written.
        virtual bool writeChunk(const std::vector<Module*>& modules, std::vector<unsigned char>& chunk) = 0;
    };

    // The other collaborators the store calls directly, each through its view.
    struct Peers {
        orucModuleMaking<T, n>& modules;   // the chain editor: a chunk's modules made, leaving panels let go
        orucProgramMapView<T, n>& map;     // the automation and MIDI map: the parameter map
        oruBankSlotView& banks;            // the bank store: the current slot
        oruStreamView& stream;             // the stream: the audio thread, the spec, the skip bracket
    };

    // `chain` and `road` are the engine's and outlive the store; so do the peers and `hooks`.
    orucProgramStore(orucChainEditing<T, n> chain, orucAudioRoad<T, n>& road, Peers peers, Hooks& hooks);
    ~orucProgramStore();
    orucProgramStore(const orucProgramStore&) = delete;
    orucProgramStore& operator=(const orucProgramStore&) = delete;

    // --- Read-out (host or GUI thread; the audio thread too, inside a skip bracket) ---
    // The read-out: writeProgram (the map checked), on the audio thread inside a skip bracket.
    // Allocates the chunk (the caller deletes it with delete[]); it names no bank slot.
    bool readProgram(void** data, int* size) override;
    // The host's read-out: readProgram, the chunk naming the bank slot current now, so that a
    // host's session (or the standalone's live program) comes back showing it.
    bool getPreset(void** data, int* size);
    // Writes the chain, its levels, mono switch and map into a new chunk; `checkMap` checks
    // and completes the map first (a walk of every module and id under the chain lock),
    // which a rebuild of the same chain skips. Holds the chain lock twice, for copies only;
    // a chain changed between the holds is read again.
    bool writeProgram(void** data, int* size, bool onCriticalThread, bool checkMap);

    // --- Load (host or GUI thread, no lock held) ---
    // The host's load: loadChunk; a program loaded from outside the banks (not `fromBank`)
    // leaves no bank slot current, unless it names one the banks have, which becomes current.
    bool setPreset(const void* data, int size, bool fromBank);
    // Reads `data` (null: the empty program) into a chain built aside and swaps it in;
    // false when the chunk is not one this engine reads (the chain then empties and the
    // levels stay) or is larger than any this program writes (refused unread, the chain kept).
    bool loadChunk(const void* data, int size, bool fromBank) override;
    // The chain as it stands rebuilt aside from its own program for the engine's current
    // spec and swapped in (crossfading while blocks run), so that no impulse or table is
    // made under the chain lock and no block is muted. The levels, the mono switch and the
    // map stay; the modules start as a load's do (settleAside), so that a program sounds the
    // same whether it came before or after the change. False when there is nothing to rebuild
    // (no module) or another load or edit changed the chain meanwhile: the caller prepares the
    // chain in place then.
    bool rebuildChainAside();

    // --- The loader ---
    // Host or GUI thread: returns once no load waits for or runs on the loader (at once
    // when none does). Never on the audio thread.
    void waitForLoads();
    // Loads the loader has finished (adopted, or superseded and torn down); for tests and
    // benchmarks that count them.
    int64_t settledLoads() const { return m_iSettledLoads.load(std::memory_order_acquire); }
    // The engine's stream start and stop, host thread, no block running: the start waits
    // for the loader and settles a chain swapped in while the stream was stopped.
    void streamStarts();
    void streamStops() { m_bStreamStarted.store(false); }
    // Set once by a plug-in host, whose stream start (the host's resume) always comes before
    // its first block: loads made while its stream is stopped are settled at the start.
    void settleAtStreamStart(bool defer) { m_bSettleAtStart.store(defer); }
    // Engine teardown, before the chain goes: the loader stops, a pending chain is torn down.
    void stopLoader();
    // Another chunk format for every later load and read-out (null: the program chunk);
    // `codec` outlives its use. Before the first load, no other thread working on the store.
    void useCodec(ChunkCodec* codec) { m_pCodec = codec; }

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
    // buildChainAside through the installed codec.
    bool readWithCodec(const void* data, int size, AsideChain& aside);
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
    // With `cancel`, stops early (the chain then unsettled) once it is set. False when stopped.
    bool settleAside(const std::vector<Module*>& chain, const std::atomic<bool>* cancel = nullptr);
    // Runs `chain` on silence at the current spec until its output has settled (power
    // supplies charged, start-up transients over; at most kPrerollSeconds), so that it comes
    // in at its settled level instead of climbing for half a second.
    bool prerollAside(const std::vector<Module*>& chain, const std::atomic<bool>* cancel);

    // A load handed to the loader: its chain built aside, not prerolled, and the spec it was
    // built for.
    struct LoadJob {
        AsideChain aside;
        orucProcessSpec builtFor;
        bool superseded = false;  // it came while another load waited or was prerolled
    };
    // Calling thread: the chunk of `aside`'s program as the read-out will write it once the
    // chain is adopted (the modules' records, its map, its levels or the ones that stay).
    std::vector<unsigned char> writeAside(AsideChain& aside);
    // Calling thread: `job` to the loader (started here at the first load), superseding a
    // pending one; `answer` is the read-out until it is adopted.
    void handToLoader(std::unique_ptr<LoadJob> job, std::vector<unsigned char> answer);
    // The loader's thread.
    void runLoader();
    // Any thread, no lock held: tears down the modules of a chain that was never swapped in.
    static void tearDown(std::vector<Module*>& modules);
    // Settles `chain` built aside (settleAside), or, with a plug-in's stream stopped, leaves
    // that to the stream's start and marks the chain unsettled.
    void settleOrDefer(std::vector<Module*>& chain);
    // Whether the calling thread is a store's loader.
    static bool onLoader();

    orucChainEditing<T, n> m_chain;                 // the engine's chain
    orucAudioRoad<T, n>& m_road;                    // the engine's audio road: levels, fades, crossfade, walk
    Peers m_peers;                                  // the other collaborators the store calls
    Hooks& m_hooks;                                 // the rest of the engine
    ChunkCodec* m_pCodec = nullptr;                 // another chunk format; null: the program chunk
    // A chain built aside, offered to the audio thread, which exchanges it at the start of
    // its next block (so the load never holds the lock the block needs); then marked adopted.
    std::atomic<AsideChain*> m_pOfferedChain{nullptr};
    std::atomic<bool> m_bOfferedChainAdopted{false};
    std::mutex m_offerLock;                         // one offer at a time (loads only, never the audio thread)

    // The loader (m_jobLock guards what follows it up to m_bStopLoader).
    std::mutex m_jobLock;
    std::condition_variable m_jobWake;              // a job came or the loader is to stop
    std::condition_variable m_jobsDone;             // the loader has nothing pending or running
    std::unique_ptr<LoadJob> m_pPendingJob;         // the newest load, not yet taken by the loader
    bool m_bLoaderBusy = false;                     // the loader works on a job
    bool m_bHasAnswer = false;                      // m_answer is the read-out (a load pending)
    std::vector<unsigned char> m_answer;            // the newest pending program's chunk
    bool m_bStopLoader = false;
    std::thread m_loader;
    std::atomic<bool> m_bCancelPreroll{false};      // a newer load came: the running preroll stops
    uint64_t m_iLoadsHanded = 0;                    // loads handed to the loader so far
    std::atomic<int64_t> m_iLoaderPrerolls{0};
    std::atomic<int64_t> m_iSettledLoads{0};
    std::atomic<bool> m_bStreamStarted{false};      // between the stream's start and stop
    std::atomic<bool> m_bSettleAtStart{false};      // see settleAtStreamStart
    std::atomic<bool> m_bChainUnsettled{false};     // swapped in without a preroll (stream stopped)
};

extern template class orucProgramStore<float, 0>;
extern template class orucProgramStore<double, 1>;
