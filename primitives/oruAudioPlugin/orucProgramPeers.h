#pragma once
// What the engine's collaborators need of each other, each as the narrow view it uses. The
// program store: making a chunk's modules and letting go of the panels of those that leave
// (the chain editor), the parameter map and the catalogue (the automation and MIDI map), the
// current bank slot (the bank store), and the audio thread, the spec, the skip bracket and
// the preparation (the stream). The chain editor: the map's renumbering after an edit and
// the spec (the stream's clock). The map: the audio thread and whether blocks run (the
// stream's clock), and whoever follows its checks (a listener the product's engine wires).
// The bank store: the load and the read-out of a program (the program store), the chain's
// CPU estimate (the chain editor) and the map's check after a program came in (the map); and
// the map: the bank store's program selection (a MIDI program change). Each
// collaborator implements its view; the engine hands them over at construction, so that the
// collaborators call each other directly, and each collaborator's tests fake them. Nobody
// deletes a collaborator through its view.
#include <chrono>
#include <cstdint>
#include <vector>

#include "oruEngineTypes.h"

template <typename T, int n>
class orucModuleCore;
struct orucStockParameter;

// The chain editor as the program store sees it.
template <typename T, int n>
class orucModuleMaking {
public:
    // Loading thread, no lock needed: a module of the registered type `typeName` (a chunk's
    // 32-byte field, up to its first zero), not in the chain; null for none.
    virtual orucModuleCore<T, n>* createNewModule(const char* typeName) = 0;
    // Chain lock held: lets go of the panel of a module leaving the chain; true when the
    // caller deletes the module, false when the GUI thread or a dialog does.
    virtual bool releaseModulePanel(orucModuleCore<T, n>* module) = 0;

protected:
    ~orucModuleMaking() = default;
};

// The parameter map as the program store sees it.
template <typename T, int n>
class orucProgramMapView {
public:
    // Chain lock held: the live parameter map.
    virtual orucParamMap& paramMap() = 0;
    // Chain lock held or `chain` aside: reports the entries of `map` that no longer fit
    // `chain` and adds its missing mappable parameters; records every one of them afresh.
    virtual void verifyParamMap(orucParamMap& map, const std::vector<orucModuleCore<T, n>*>& chain) = 0;
    virtual void recordParamMap(orucParamMap& map, const std::vector<orucModuleCore<T, n>*>& chain) = 0;
    // Chain lock held, any thread (the audio thread too), allocation-free: the live map and
    // `map` change places, with the chain it was verified for when `verified`.
    virtual void exchangeMap(orucParamMap& map, std::vector<orucModuleCore<T, n>*>& verifiedModules,
                             bool verified) = 0;
    // Takes the chain lock to read: the live map checked against the chain (after a load
    // that brought no map of its own).
    virtual void verifyLiveMap() = 0;
    // Any thread: the catalogue record of a stock id (a chain level's range).
    virtual const orucStockParameter& stockParameter(int id) const = 0;

protected:
    ~orucProgramMapView() = default;
};

// The stream's clock: the spec and the audio thread, as the map and the chain editor see them.
class oruStreamClock {
public:
    // Any thread: the spec the modules are prepared for (the audio thread asks for it when it
    // takes in a chain, allocation- and lock-free).
    virtual orucProcessSpec processSpec() const = 0;
    // Any thread, without a lock: the id of the thread that runs the blocks (as the block
    // entry recorded it), whether the calling thread is it, whether blocks came lately (a
    // stream runs), and how long a thread handing work to the audio thread waits for it.
    virtual uint32_t audioThreadId() const = 0;
    virtual bool onAudioThread() const = 0;
    virtual bool blocksAreRunning() const = 0;
    virtual std::chrono::nanoseconds blockPatience() const = 0;

protected:
    ~oruStreamClock() = default;
};

// The stream as the program store sees it: its clock, the skip bracket and the preparation.
class oruStreamView : public oruStreamClock {
public:
    // Any thread: opens the skip bracket (blocks are muted while it is open; the fades restart
    // as asked) and closes it.
    virtual void doSkip(bool fastRamp, bool rampFromZero) = 0;
    virtual void dontSkip() = 0;
    // Host or GUI thread, no lock held: prepares every module of the chain for the stream.
    virtual bool prepare() = 0;

protected:
    ~oruStreamView() = default;
};

// The bank store as the program store sees it: the current slot, which a host's read-out
// names and a host's program moves.
class oruBankSlotView {
public:
    // Any thread: the current bank and program slot, -1 for none.
    virtual int getCurrentBank() const = 0;
    virtual int getCurrentProgramId() const = 0;
    // Any thread: no slot is current any more (a program came in from outside the banks).
    virtual void dropCurrentProgram() = 0;
    // Host or GUI thread, no lock held: a program from outside the banks that names bank
    // `bank` and slot `program` makes them current (the bank selected when it exists), nothing
    // loaded; false, and nothing changed, when the bank does not exist.
    virtual bool adoptNamedProgram(int bank, int program) = 0;

protected:
    ~oruBankSlotView() = default;
};

// The bank store's program selection, as the map sees it (a MIDI program change).
class orucProgramSelection {
public:
    // Host or GUI thread (whichever called in the message), no lock held: loads slot
    // `programId` of the current bank and names it; -1 changes nothing. Answers 1.
    virtual int setProgram(int programId) = 0;

protected:
    ~orucProgramSelection() = default;
};

// The parameter map's check after a chain edit or a program of the bank, as the chain editor
// and the bank store see it.
class orucMapCheck {
public:
    // Takes the chain lock to read: reports the live map's entries that no longer fit the
    // chain and adds its missing mappable parameters; then tells the map's listener (if one
    // was wired) that the check ran.
    virtual void verifyParamMap() = 0;

protected:
    ~orucMapCheck() = default;
};

// Whoever follows the map's checks (orucMapCheck::verifyParamMap), as the map sees it: the
// product's engine refills its editor's program and bank lists then. Called on the checking
// thread (a host's or the GUI thread, never the audio thread), the chain lock possibly held;
// it posts its work and touches no window itself.
class orucMapCheckListener {
public:
    virtual void mapChecked() = 0;

protected:
    ~orucMapCheckListener() = default;
};

// The parameter map as the chain editor sees it: the renumbering that follows a chain edit,
// and the check after it.
class orucEditMapView : public orucMapCheck {
public:
    // Takes the chain lock: drops module `module`'s entries and lowers the later indices (-1:
    // empties the map).
    virtual void clearParamMap(int module) = 0;
    // Takes the chain lock: raises the indices from `position` on and records the mappable
    // pairs of the module now there.
    virtual void rebuildParamMap(int position) = 0;
    // Chain lock held: the entries follow the module moved from `from` to `to`.
    virtual void moveParamMapEntries(int from, int to) = 0;

protected:
    ~orucEditMapView() = default;
};

// The chain editor's performance table as the bank store sees it.
class orucCostEstimate {
public:
    // The chain's estimated CPU load in percent of one processor; false when a module has no
    // measured cost. Takes the chain lock for a moment.
    virtual bool estimateCpuLoad(float* percent) = 0;

protected:
    ~orucCostEstimate() = default;
};

// The program store as the bank store sees it: the one load of a program and the read-out
// of the chain.
class orucProgramLoading {
public:
    // Host or GUI thread, no lock held: reads `data` (null: the empty program) into a chain
    // built aside and swaps it in; `fromBank` keeps the current slot.
    virtual bool loadChunk(const void* data, int size, bool fromBank) = 0;
    // Host or GUI thread (the audio thread too, inside a skip bracket): the chain written
    // into a new chunk, its map checked first (the caller deletes it with delete[]); the
    // bank slot it names is the caller's to stamp (orucProgramChunk::stampProgram).
    virtual bool readProgram(void** data, int* size) = 0;

protected:
    ~orucProgramLoading() = default;
};
