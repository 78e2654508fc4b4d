#pragma once
// The engine's automation and MIDI map: everything that sets a module's parameters from
// outside the chain walk, and the tables it decides by. It holds the stock parameter catalogue
// and the list of the ids a host may automate (both filled once, as the engine is built); host
// automation both ways, with its slots and the editor's edit gesture; the parameter map that
// ties MIDI messages to (module, id) pairs, with its checks against the chain and its
// renumbering after chain edits; the shown MIDI map dialog; and the ring that carries mapped
// MIDI and editor knobs to the audio thread.
//
// Its rules: a value for an id goes to the first module in chain order that holds the id (the
// owner, findParameterOwner). A value a host sets never waits for the chain lock: it is left in
// its slot and delivered by the lock's next holder (the setter itself when the lock is free,
// else the audio thread at the start of its next block); a read meanwhile answers the newest
// value known. While blocks run, mapped MIDI and knobs wait in the ring for the audio thread. A
// program change is loaded outside the chain lock. On the audio thread nothing is logged or
// posted to the editor: panels are flagged for the editor's idle instead.
//
// The engine (orucGenericNative) owns the chain (orucChain) and hands in its reading view, the
// stream's clock (whether the caller runs the blocks, whether blocks run), the road's flag that
// the chain header's levels wait to be shown (orucLevelsToReflect) and the bank store's
// program selection (a program change, orucProgramSelection); what else the map needs of the
// engine (the chain header's levels, the editor, the host) goes through Hooks. The engine's
// audio thread calls applyWaitingValues at the start of each block under the chain lock.
//
// Threads and locking: the catalogue's names, ranges, types and the automatable list are
// constant once the map is built and read without a lock; the records' cached values, the
// parameter map, the verified-aside state and the dialog pointer's changes are guarded by the
// chain lock. The slots and the ring are filled from any thread without a lock; the panel
// flags are atomics. Each operation below says its thread and whether it takes the lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "oruChainLock.h"
#include "orucChain.h"
#include "oruEngineTypes.h"
#include "orucAutomationSlots.h"
#include "orucMidiMapIndex.h"
#include "orucModuleCore.h"
#include "orucProgramPeers.h"
#include "orucStockParameter.h"
#include "orucValueRing.h"

class II_miscCoreAccess;
class II_oruMidiMapDialog;
class oruModulePanel;
class orucLevelsToReflect;

template <typename T, int n>
class orucAutomationMap final : public orucProgramMapView<T, n>, public orucEditMapView {
public:
    typedef orucModuleCore<T, n> Module;

    // What the map asks of the engine around it.
    struct Hooks {
        virtual ~Hooks() = default;
        // Chain lock held: the chain header's own parameters (its levels); false for an id it lacks.
        virtual bool getChainParameterBool(int id, bool* value) = 0;
        virtual bool getChainParameterInt(int id, int* value) = 0;
        virtual bool getChainParameterFloat(int id, float* value) = 0;
        virtual bool setChainParameterBool(int id, bool value) = 0;
        virtual bool setChainParameterInt(int id, int value) = 0;
        virtual bool setChainParameterFloat(int id, float value) = 0;
        // Chain lock held: whether an editor is open, and its chain header panel (may be null).
        virtual bool hasEditor() = 0;
        virtual oruModulePanel* chainHeaderPanel() = 0;
        // GUI thread: whether the engine has a host, and the host's automation calls.
        virtual bool hasHost() = 0;
        virtual void hostBeginEdit(int index) = 0;
        virtual void hostEndEdit(int index) = 0;
        virtual void hostSetAutomatedFloat(int index, float value, float min, float max) = 0;
        virtual void hostSetAutomatedBool(int index, bool value) = 0;
        virtual void hostSetAutomatedInt(int index, int value, int min, int max) = 0;
    };

    // The catalogue's type codes as the map's checks read them (what isMappable asks): the
    // map's own records unless a narrower view is handed in. Any thread.
    struct ParameterTypes {
        virtual ~ParameterTypes() = default;
        // The type code of stock id `id` (4 switch, 1 integer, 2 float, anything else none).
        virtual int stockParameterType(int id) const = 0;
    };

    // Fills the catalogue from the installed edition. `chain` is the engine's, read here only;
    // `stream` is the engine's stream; `headerLevels` the road's flag that the chain header waits
    // to be shown, raised where the editor cannot be told at once. All outlive the map, and so
    // does `hooks`.
    orucAutomationMap(orucChainReading<T, n> chain, const oruStreamClock& stream, orucLevelsToReflect& headerLevels,
                      Hooks& hooks);
    orucAutomationMap(const orucAutomationMap&) = delete;
    orucAutomationMap& operator=(const orucAutomationMap&) = delete;
    // As the engine is built (or torn down), before (after) any other thread knows it: the
    // listener told after each verifyParamMap (null: none), the types the checks read (null:
    // the catalogue's own) and the bank store a MIDI program change selects its program of
    // (null: none, a logged bug). Each outlives its use here.
    void tellChecksTo(orucMapCheckListener* listener) { m_pCheckListener = listener; }
    void selectProgramsThrough(orucProgramSelection* programs) { m_pProgramSelection = programs; }
    void typeParametersBy(const ParameterTypes* types) { m_pTypes = types; }

    // --- The catalogue (constant once built; any thread, no lock) ---
    // Construction: fills the catalogue and the automatable list from the edition's tables;
    // a later call changes nothing.
    void initStockParameters();
    // After building: appends `id` to the automatable list and gives its record that host
    // index. The slots hold one parameter more than the edition's list, so one id may be added
    // after building; a further one is refused (a logged bug).
    void makeParameterAutomatable(int id);
    // The record of a stock id (the empty record outside 0..511), and the whole table.
    const orucStockParameter& getStockParameter(int id) const { return m_aStockParameters.at(id); }
    const orucStockParameter& stockParameter(int id) const override { return getStockParameter(id); }
    const orucStockParameterTable& stockParameters() const { return m_aStockParameters; }
    int getNumAutomatableParameters() const { return static_cast<int>(m_vAutomatableParameters.size()); }
    // Host index `index`'s record, null outside the list; its long name, empty outside it.
    const orucStockParameter* getAutomatableParameter(int index) const;
    wxString automatableParameterName(int index) const;
    // Takes the chain lock: the long name of a map entry's parameter.
    wxString parameterName(orucParamMapIterator entry);

    // --- The automation option (any thread) ---
    void setAutomationOption(bool on) { m_bAutomationEnabled.store(on); }
    bool isAutomationEnabled() const { return m_bAutomationEnabled.load(); }
    // Host automation is on: the process-wide switch and the option.
    bool isAutomationOn() const { return oruIsAutomationEnabled() && m_bAutomationEnabled.load(); }

    // --- Host automation ---
    // Any thread, the host's audio thread included: sets host index `index` to `value` (on the
    // host's 0..1 scale when `unitScale`, else in the parameter's unit, held to its range).
    // Never waits for the chain lock (see the rules above). False for a non-finite value or an
    // index outside the list (nothing delivered), or when the value found no owner; logs
    // nothing on the audio thread.
    bool applyHostAutomation(int index, float value, bool unitScale);
    // Any thread: host index `index`'s value, from its owner when the lock is free this
    // instant and nothing waits in its slot, else the newest value known.
    float readHostAutomation(int index, bool unitScale);
    // Chain lock held, or the chain aside: the index in `chain` of the module that owns stock id
    // `id` (the first that holds it), -1 when none does; whether `module` holds `id` (answers a
    // read of it; every module holds "Enable or disable module"). Allocate, lock and log nothing.
    static int findParameterOwner(const std::vector<Module*>& chain, int id);
    static bool holdsParameter(Module& module, int id);
    // GUI thread: reports a panel's change of stock id `stockId` to the host; `type` is the
    // catalogue type of the sending operation. A knob's float opens the edit gesture.
    bool sendAutomation(int stockId, int type, double value);
    // GUI thread: a control's press and release: the gesture is dropped, then ended.
    void beginParameterEdit();
    bool endParameterEdit();
    // GUI thread: the host index of the open gesture, -1 none.
    int editGesture() const { return m_iCurrentAutomatableParameter; }

    // --- The parameter map ---
    // Chain lock held: the live map. Whoever changes it through this reference verifies it
    // afterwards (verifyParamMap on it), which brings the MIDI index up to date.
    orucParamMap& paramMap() override { return m_paramMap; }
    // Takes the chain lock: a copy of the live map that stays valid until the next call (GUI thread).
    orucParamMap* getParamMap();
    // Whether stock id `parameter` is mappable in `chain`'s module `module` (negative: the chain
    // header): its type is a switch, an integer or a float and the module holds it; false for
    // an index past the chain or an id outside the catalogue. Chain lock held, or the chain aside.
    bool isMappable(const std::vector<Module*>& chain, int module, int parameter);
    // The map-and-chain forms; the caller holds the chain lock (or both are aside). Sets or
    // appends the entry (module, parameter); reports entries that no longer fit the chain and
    // appends the missing mappable pairs of every module (allocating only for those); records
    // every mappable pair of every module.
    void updateMappableParameter(orucParamMap& map, int module, int parameter, int status, int data);
    void verifyParamMap(orucParamMap& map, const std::vector<Module*>& chain) override;
    void recordParamMap(orucParamMap& map, const std::vector<Module*>& chain) override;
    // Takes the chain lock: sets or appends an entry of the live map (what the dialog learnt).
    void updateMappableParameter(int module, int parameter, int status, int data);
    // Takes the chain lock: verifies the live map against the chain, unless a program brought
    // both in verified aside and neither has changed since (the walk is then skipped once).
    void verifyLiveMap() override;
    // The check after a chain edit, a program of the bank or the engine's start: verifyLiveMap,
    // then the listener told (tellChecksTo).
    void verifyParamMap() override;
    // Chain lock held, allocation-free: the live map and the modules it was verified against
    // exchanged with a map built aside (`verified`: checked against those modules before).
    void exchangeMap(orucParamMap& map, std::vector<Module*>& verifiedModules, bool verified) override;
    // The chain edits' renumbering. Takes the chain lock: drops module `module`'s entries and
    // lowers the later indices (-1: empties the map); raises the indices from `position` on
    // and records the mappable pairs of the module inserted there. Chain lock held: renumbers
    // after the module at `from` moved to `to`.
    void clearParamMap(int module) override;
    void rebuildParamMap(int position) override;
    void moveParamMapEntries(int from, int to) override;
    // GUI thread, takes the chain lock: the MIDI map dialog shown from now on (null: none).
    void showMidiMapDialog(II_oruMidiMapDialog* dialog);

    // --- MIDI and editor knobs ---
    // Any thread: an incoming message goes to the shown dialog when it takes it, else to
    // handleMidiMessage below.
    int receiveMidi(unsigned char status, unsigned char a, unsigned char b);
    // Any thread, wait-free (no lock, allocation or log): while blocks run, a message that
    // only sets parameters (not a program change; no dialog learning) waits in the ring for
    // the start of the next block, as handleMidiMessage would leave it. False, with nothing
    // done, when the message needs receiveMidi instead or the ring is full (or messages kept
    // beside it still wait).
    bool postMidiForNextBlock(unsigned char status, unsigned char a, unsigned char b);
    // Any thread, no lock held: hands one message to the modules (in chain order) and the map.
    // While blocks run, a message that sets parameters waits in the ring for the audio thread;
    // a program change is loaded here, outside the lock. The posts to the editor get their
    // room before the lock is taken. When the ring is full, another thread dispatches the
    // message itself under the lock; the audio thread keeps it beside the ring, the newest per
    // controller, for its next block (orucValueRing::keepMidi).
    int handleMidiMessage(unsigned char status, unsigned char a, unsigned char b);
    // Any thread: a knob's value for the chain's module at `module` with `serial`; while blocks
    // run it waits in the ring (this thread takes no lock), else it is set here under the lock.
    // False when the module has left the chain (or is null).
    bool setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value);
    // The same for a switch (`type` orucValueRing::kSwitchValue, on when `value` != 0) or a
    // whole number (orucValueRing::kIntegerValue): one road for every control's value. Answers
    // where the value went (Refused also for another type).
    oruEditorValueRoad setModuleValueFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, int type, int value);
    // GUI thread (editor idle), when a flag is up: reflects (and re-enables) every module panel
    // after the audio thread or host automation changed a value. Never waits for the chain
    // lock: held elsewhere, the flags stay up for the next idle.
    void reflectAutomatedPanels();

    // --- The audio thread's entry ---
    // Chain lock held (the block entry's), allocation-free: hands the host automation and the
    // MIDI and knob values that waited for the lock to their modules. Two cheap tests when
    // nothing waits.
    // The values go to the modules as one batch (orucModuleCore::beginValueBatch): their
    // setters skip the lock this caller holds, and a recompute that several values share
    // runs once, as the batch closes: on the audio thread at the control rate stated at
    // orucModuleCore::OnSetParameter, the rest left for the next block's top (a third cheap
    // test when nothing waits).
    void applyWaitingValues()
    {
        const bool automation = m_automation.mayHoldValues();
        const bool values = m_values.mayHoldEntries();  // mapped controllers and knobs
        if (!automation && !values && !m_bBatchWorkWaits) return;
        for (Module* module : m_chain) module->beginValueBatch();
        if (automation) applyWaitingAutomation(true);
        if (values) applyWaitingMidi(true);
        closeValueBatches();
    }
    // Whether a module's batch-end recompute waits for a later block's top (tests).
    bool batchWorkWaits() const { return m_bBatchWorkWaits; }

private:
    // What the editor must show once a mapped message changed a parameter.
    struct MidiPost {
        oruModulePanel* panel;
        bool enable;  // enable or disable the controls rather than reflect
    };
    // Chain lock held: hands every waiting automation value to its module. `batch`: the caller
    // opened a batch of values on every module of the chain on this thread (applyWaitingValues),
    // so the values go to the modules' hooks without the setters' lock guard, which the batch
    // leaves without a lock to take anyway.
    void applyWaitingAutomation(bool batch = false);
    // Chain lock held: offers one value of host index `index` to its owner; true when it took it.
    bool deliverAutomation(int index, float value, bool unitScale, bool onAudioThread, bool batch);
    // Chain lock held: closes the batch on every module of the chain and runs the batch-end
    // recomputes: all of them off the audio thread; on it, those of at most
    // Module::kValueBatchRecomputesPerBlock modules that wait (and every module that keeps no
    // account), in turn round the chain from where the last block stopped.
    void closeValueBatches();
    // Chain lock held: dispatches every waiting ring entry in arrival order (`batch` as above).
    void applyWaitingMidi(bool batch = false);
    // Chain lock held: what the module's setParameterFloat / Int / Bool and getParameterBool do, straight
    // to its hooks inside the caller's batch (the guard has no lock to take there).
    static bool setFloat(Module& module, int id, float value, bool batch)
    {
        return batch ? module.OnSetParameter(id, value, 0, false) : module.setParameterFloat(id, value);
    }
    static bool setInt(Module& module, int id, int value, bool batch)
    {
        return batch ? module.OnSetParameter(id, 0.0f, value, false) : module.setParameterInt(id, value);
    }
    static bool setBool(Module& module, int id, bool value, bool batch)
    {
        return batch ? module.setSwitchInBatch(id, value) : module.setParameterBool(id, value);
    }
    static bool getBool(Module& module, int id, bool* value, bool batch);
    // Chain lock held: one message to every module of the chain that may take it, in chain order.
    void offerMidi(unsigned char status, unsigned char a, unsigned char b);
    // Chain lock held: hands a control's value to its module; false when it is no longer in the
    // chain. A switch or whole number flags the panels to be shown again (what they show may
    // follow it: a channel switch), since the panel's own read-back came too early.
    bool applyEditorValue(const orucValueRing::Entry& entry, bool batch = false);
    // Any thread: posts `entry` while blocks run, else applies it under the lock.
    oruEditorValueRoad deliverEditorValue(const orucValueRing::Entry& entry);
    // Chain lock held: sets or toggles every parameter the map ties to the message (status
    // type `type`, data bytes `a` and `b`). The panels to show it go to `posts` while it has
    // room (made before the lock was taken); without `posts` (or room) they are flagged.
    // `audio`: the caller runs the blocks (asked once by the caller, not per message).
    // `batch` as at applyWaitingAutomation.
    void dispatchMappedMidi(int type, int a, int b, std::vector<MidiPost>* posts, bool audio, bool batch = false);
    // Chain lock held: sets or toggles one tied entry's parameter in `modules` (the chain) with
    // data byte `b`; `posts`, `audio` and `batch` as at dispatchMappedMidi.
    void applyMappedTarget(const std::vector<Module*>& modules, const orucMidiMapIndex::Target& target, int b,
                           std::vector<MidiPost>* posts, bool audio, bool batch);
    // Chain lock held: the knob step of a mapped message, the most of what a block brings: when
    // `target` is a knob of one of the chain's `moduleCount` modules, sets it to its range's
    // `share` (the data byte / 127) and lists or flags its panel as applyMappedTarget does;
    // false, with nothing done, for any other target. In line wherever a message is dispatched.
    bool applyMappedKnob(const std::vector<Module*>& modules, int moduleCount, const orucMidiMapIndex::Target& target,
                         float share, std::vector<MidiPost>* posts, bool batch);
    // A panel to show again (`enable`: its controls enabled or disabled): into `posts` while it
    // has room, else flagged for the editor's idle.
    void postMidi(std::vector<MidiPost>* posts, oruModulePanel* panel, bool enable);
    // Chain lock held, allocation-free: the live map changed; its MIDI index is rebuilt.
    void liveMapChanged();
    // Any thread: what a mapped message needs of stock id `id` (its type and range), as the
    // MIDI index keeps it for each tied entry (none outside the catalogue).
    orucMidiMapIndex::Resolved resolveMapped(int id) const;
    // Any thread: the type code of stock id `id` as the checks read it (ParameterTypes).
    int mappableType(int id) const { return m_pTypes ? m_pTypes->stockParameterType(id) : getStockParameter(id).iType; }
    // Construction: appends `id` to the automatable list (the slots are made after the list).
    void addAutomatable(int id);
    // Chain lock held: the host read of `index`'s owner (parameter `p`); false when none answered.
    bool readOwner(int index, int p, bool unitScale, float* result);

    orucChainReading<T, n> m_chain;                    // the engine's chain
    const oruStreamClock& m_stream;                    // the engine's stream: the audio thread, blocks running
    orucLevelsToReflect& m_headerLevels;               // the road's: the chain header waits to be shown
    Hooks& m_hooks;                                    // the engine around the map
    orucMapCheckListener* m_pCheckListener = nullptr;  // told after each verifyParamMap; null none
    orucProgramSelection* m_pProgramSelection = nullptr;  // the bank store (selectProgramsThrough); null none
    const ParameterTypes* m_pTypes = nullptr;          // the checks' types; null: the catalogue's

    orucStockParameterTable m_aStockParameters;        // the stock parameter catalogue
    std::vector<int32_t> m_vAutomatableParameters;     // stock ids in host-index order
    // The catalogue is filled as the map is built, before any other thread knows the engine.
    bool m_bStockParametersFilled = (initStockParameters(), true);
    orucAutomationSlots m_automation{m_vAutomatableParameters.size()};  // host values on their way to the modules
    int32_t m_iCurrentAutomatableParameter = -1;       // host index of the open edit gesture, -1 none (GUI thread)
    std::atomic<bool> m_bAutomationEnabled{true};      // the automation option (read on host threads)

    orucParamMap m_paramMap;                           // the live map (chain lock)
    orucParamMap m_paramMapCopy;                       // what getParamMap hands out (GUI thread)
    // The live map by MIDI message (chain lock), rebuilt at each change of the map; a mapped
    // message then costs a look at its own entries instead of a walk of every entry. The room
    // holds far more tied entries than a full chain has mappable parameters; a map beyond it
    // (or changed behind the map's back) is walked instead, with the same result.
    static constexpr size_t kMidiIndexRoom = 4096;
    orucMidiMapIndex m_midiIndex{kMidiIndexRoom};
    uint64_t m_mapChanges = 0;                         // changes of the live map (chain lock)
    // Chain lock: the chain and map size a program brought in with its map already verified
    // (aside, before the swap). The next verifyLiveMap finds them unchanged and skips its
    // walk, which would otherwise hold the lock for every module and id.
    std::vector<Module*> m_verifiedModules;
    size_t m_verifiedMapSize = 0;
    bool m_bVerifiedAside = false;
    // The shown MIDI map dialog: set and cleared under the chain lock, read without it to
    // learn whether a message needs the lock at all.
    std::atomic<II_oruMidiMapDialog*> m_pMidiMapDialog{nullptr};

    // MIDI that sets parameters and editor knobs' values, on their way to the audio thread
    // while blocks run (the chain lock's holder empties it).
    orucValueRing m_values;
    std::atomic<bool> m_bAutomationToReflect{false};  // a value reached a module that has a panel
    // The batch-end recomputes' turn (chain lock): whether one waits for a later block, and
    // the chain position the next block's turn starts at.
    bool m_bBatchWorkWaits = false;
    size_t m_iBatchWorkTurn = 0;
    std::atomic<bool> m_bPanelsToEnable{false};       // a mapped switch toggled: the editor re-enables the controls
};

extern template class orucAutomationMap<float, 0>;
extern template class orucAutomationMap<double, 1>;
