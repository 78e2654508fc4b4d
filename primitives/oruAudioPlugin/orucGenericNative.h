#pragma once
// The engine (chain host): owns the module chain (orucChain) and the editor it opens, and
// implements the engine interface for both hosts. Instantiated as orucGenericNative<float, 0>
// (stream rate) and orucGenericNative<double, 1> (four times the stream rate).
//
// The engine keeps the chain (the modules and their lock, one orucChain handed to each
// collaborator as the view it needs) and the editor; the work is done by collaborators of its
// own, each with its state, its tests and its files, to which the engine's operations
// delegate:
//   orucAudioRoad      the audio road: block buffers, fades, resampler, levels, meters, signal
//                      paths, the chain walk and the bounded chain-lock wait;
//   orucStream         the block entry over the road, the audio thread's identity, the
//                      stream's start and stop, rates and preparation, the skip bracket;
//   orucChainEditor    the module type registry, module creation, the chain edits and the
//                      modules' leaving, the performance table;
//   orucAutomationMap  the stock parameter catalogue, host automation, the parameter map,
//                      incoming MIDI and editor knobs;
//   orucProgramStore   programs in and out of the chain: the read-out, the load built aside
//                      and its exchange, the rebuild for a new rate;
//   orucBankStore      where the engine stands in the banks: the current bank and program,
//                      the program's name, the bank database and its transfers.
// Collaborators that need each other call each other directly, each through the narrow view
// it needs of the other (orucProgramPeers.h), which the engine hands over as it builds them.
// What a collaborator needs of the engine itself (the editor, the host, the engine's
// overridable hooks) goes through its Hooks, which the engine implements in one private
// adaptor each. The product's engine follows the map's checks through a listener of its own
// (orucMapCheckListener), which it wires into the map as it is built.
//
// The class is defined across several files, one a role: orucGenericNative.cpp (identity,
// rates, chain queries, options, editor), _road.cpp (the stream's side: block entry, stream
// start and stop, preparation and rates, skip bracket; the levels' and meters' interface,
// editor hooks), _chain.cpp (construction and post-construction, the chain editor's side),
// _map.cpp (the automation and MIDI map's side), _program.cpp (the program store's side) and
// _banks.cpp (the bank store's side).
//
// Threads: processPlanar / processInterleaved on the audio thread; everything else on the
// GUI thread or the host's threads, taking the chain lock where the chain is read.
//
// No silence for other threads' work. The audio thread does not wait for work other threads
// do on the chain, whatever their priority and its own (a host may run it at ordinary
// priority, on a machine busier than its cores):
//  - A new chain (a load, a rebuild for a new rate) is built and prerolled aside and offered;
//    the block that holds the lock exchanges it at its top with one atomic exchange. The
//    chain it replaced plays on in the crossfade and is unprepared and deleted by the loading
//    thread once the audio thread has let it go (the crossfade over), never by the audio
//    thread.
//  - Holders that only read the chain, or keep what no block reads outside its own hold (the
//    read-out, the parameter map, the bank's place, the editor's pointers), hold the lock to
//    read (oruChainReader). A block that finds such a hold plays the chain it has beside it,
//    without the lock: a new chain waiting to come in and values waiting for their modules
//    come with the next block that holds the lock. A hold to change begins only once such a
//    block has ended.
//  - Only a hold to change (a chain edit, a preparation in place, a setter run outside a
//    block) still makes a block wait, at most a short bounded time, after which the block
//    is muted; none of them is on the way of a program load or a read-out.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <cmath>
#include <cstdint>

#include <wx/thread.h>

#include "II_miscNativeAccess.h"
#include "orucAudioRoad.h"
#include "orucAutomationMap.h"
#include "orucBankStore.h"
#include "orucChain.h"
#include "orucChainEditor.h"
#include "orucProgramStore.h"
#include "orucStream.h"
#include "orucModuleCore.h"
#include "orucSampleBuffer.h"
#include "orucStockParameter.h"

class oruFormatWrapper;

template <typename T, int n>
class orucGenericNative : public II_miscNativeAccess {
public:
    typedef orucModuleCore<T, n> Module;

    // The engine calls its host callbacks on `host` (may be null in tools and tests).
    explicit orucGenericNative(oruFormatWrapper* host);
    ~orucGenericNative() override;

    orucGenericNative(const orucGenericNative&) = delete;
    orucGenericNative& operator=(const orucGenericNative&) = delete;

    // --- II_miscNativeAccess ---
    void postCtor(int bank, int program) override;
    wxSize getGUISize() override = 0;
    oruGenericGUI* getMainGUI() override;
    void clearMainGUI() override;
    bool setChainParameterBool(int id, bool value) override;
    bool setChainParameterInt(int id, int value) override;
    bool setChainParameterFloat(int id, float value) override;
    // The 4x resampler's delay in the double engine (a constant of its filters, whatever the
    // rate); the single engine adds none.
    int getLatencySamples() override { return n == 1 ? kResamplerDelayFrames : 0; }
    static constexpr int kResamplerDelayFrames = 7;
    bool getChainParameterBool(int id, bool* value) override;
    bool getChainParameterInt(int id, int* value) override;
    bool getChainParameterFloat(int id, float* value) override;
    wxWindow* getGUIPanel() override;
    bool clearPreset() override;
    bool openModuleTweak(wxWindow* parent) override;
    oruControlCallback* getControlCallback() override;
    int findModuleIndex(II_miscCoreAccess* module) override;
    bool moveModule(int from, int to) override;
    void insertModuleLast(int coreIndex) override;
    void deleteModule(II_miscCoreAccess* module) override;
    void replaceModule(II_miscCoreAccess* module, int coreIndex) override;
    void insertModuleAfter(II_miscCoreAccess* module, int coreIndex) override;
    void insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                           const std::function<void(II_miscCoreAccess&)>& setUp) override;
    void insertModuleBefore(II_miscCoreAccess* module, int coreIndex) override;
    int getModuleCount() override;
    bool prepareProcessing() override;
    bool unprepareProcessing() override;
    void setOutputLimiter(bool on) override;
    void setMidiLearnMenu(bool on) override;
    bool getMidiLearnMenu() override;
    void benchmarkModules() override;
    wxString getCopyrightsText() override = 0;
    wxString getCreditsText() override = 0;
    void doSkipProcessing(bool fastRamp, bool rampFromZero) override;
    void dontSkipProcessing() override;
    void fadeOutAndSkipProcessing() override;
    std::vector<MODULE_CORE_INFO>* getModuleCoreList() override;
    std::vector<orucModuleCategory>* getModuleCoreCategories() override;
    int getChainRoleAt(int index) override;
    int getModuleCoreCategory(const wxString& typeName) override;
    oruChainLock* getChainLock() override;
    void updateMappableParameter(int module, int parameter, int status, int data) override;
    int openMidiMap(wxWindow* parent, int module, int parameter) override;
    wxString getVendorAndProduct() override;
    float getInputPeakDb() override;
    float getInputLevelDb() override;
    float getOutputLevelDb() override;
    float getFlushedValue() override;
    bool hasBanks() override;
    wxString getUserGuideName() override = 0;
    void OnOpenAbout(wxWindow* parent) override = 0;
    void loadOptions() override;
    bool selectBank(int bankId) override;
    int setProgram(int programId) override;
    int savePresetToBank(const wxString& name, int bank, const wxString& text, int program) override;
    int deleteProgram(bool resetOnly) override;
    int getCurrentBank() override;
    int getCurrentProgramId() override;
    int exportBank() override;
    int importBank() override;
    int exportProgram(const wxString& fileName) override;
    int importProgram(const wxString& fileName) override;
    void deleteBank() override;
    int newBank() override;
    wxString getProgramFileType() override = 0;
    void resetInputPeak() override;
    void setInputAutoLevel(bool on) override;
    void resetOutputPeak() override;
    void setOutputPeakFollow(bool on) override;
    bool getOutputLimiter() override;
    void getProgramName(char* name) override;
    wxString getProgramNameString() override;
    void setProgramName(char* name) override;
    void setProgramNameString(const wxString& name) override;
    oruTextFile* openOptions(bool forWriting) override;
    void closeOptions(oruTextFile* file) override;
    void writeOptionBool(const wxString& key, bool value) override;
    void setOptionBool(oruTextFile* file, const wxString& key, bool value) override;
    bool readOptionBool(const wxString& key, bool defaultValue) override;
    bool getOptionBool(oruTextFile* file, const wxString& key, bool defaultValue) override;
    void setOptionString(oruTextFile* file, const wxString& key, const wxString& value) override;
    void setOptionInt(oruTextFile* file, const wxString& key, int value) override;
    wxString getOptionString(oruTextFile* file, const wxString& key, const wxString& defaultValue) override;
    int getOptionInt(oruTextFile* file, const wxString& key, int defaultValue) override;
    oruGenericGUI* createGUI(wxWindow* parent) override;
    oruModulePanel* getGUI(int moduleIndex, wxWindow* parent) override;
    int getModuleHeight() override;
    bool hasModuleChain() override;
    orucParamMap* getParamMap() override;
    wxString getParamMapParameterName(orucParamMapIterator entry) override;
    bool getParamMapMidi(orucParamMapIterator entry, int* status, int* data) override;
    wxString getParamMapModuleName(orucParamMapIterator entry) override;
    int getParamMapModuleIndex(orucParamMapIterator entry) override;
    int processInterleaved(float* samples, int count, int channels) override;
    void processPlanar(float** inputs, float** outputs, int count) override;
    int getChannelCount() override;
    const char* getVendorString() override;
    const char* getProductString() override;
    int getNumAutomatableParameters() override;
    float getStreamSampleRate() override;
    float getSampleRate() override;
    void setExternalSampleRate(float rate) override;
    void setChannels(int channels) override;
    void setMaxBlockSize(int frames) override;
    int getMaxBlockSize() override;
    orucProcessSpec getProcessSpec() override;
    bool hasBankChunks() override;
    const orucStockParameter* getAutomatableParameter(int index) override;
    bool sendAutomationInt(int stockId, int value) override;
    bool sendAutomationBool(int stockId, bool value) override;
    bool sendAutomationFloat(int stockId, float value) override;
    float getHostAutomationFloat_0_1_Now(int index) override;
    float getHostAutomationValue(int index) override;
    bool setHostAutomationFloat_0_1(int index, float value) override;
    bool setHostAutomationValue(int index, float value) override;
    void beginParameterEdit() override;
    bool endParameterEdit() override;
    bool setPreset(const void* data, int size, bool fromBank) override;
    bool getPreset(void** data, int* size) override;
    int setBank(const void* data, int size) override;
    int getBank(void** data, int* size) override;
    void startPresetTimer() override;
    bool testPresetTimerTooClose(int milliseconds) override;
    int getProgramsInBank() override;
    const char* getProgramNameIndexed(int index) override;
    int getCurrentProgram() override;
    int OnMidiIn(unsigned char status, unsigned char a, unsigned char b) override;
    bool postMidiForNextBlock(unsigned char status, unsigned char a, unsigned char b) override;
    bool setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value) override;
    oruEditorValueRoad setModuleValueFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, int type, int value) override;
    void OnStartStream() override;
    void OnStopStream() override;
    void setCpuLoad(float percent) override;
    void OnEditorIdle() override;
    bool isDoublePrecision() override;
    // Whether the chain holds several modules, so lists of parameters name their module.
    bool isMultiModule() override { return OnIsMultiModule(); }
    II_miscCoreAccess* findModuleByTypeName(const char* typeName) override;
    int getModuleCoreIndex(const char* typeName) override;
    oruPresetManager* getPresetManager() override;
    void deleteModuleFromStock(const char* typeName) override;

    // --- Further operations of the engine class ---
    // Hook at the end of postCtor.
    virtual void OnPostCtor() {}
    // Builds, tears down and refreshes the product's editor.
    virtual oruGenericGUI* OnCreateGUI(wxWindow* parent) = 0;
    virtual void OnDestroyGUI() = 0;
    virtual void OnRefreshGUI() = 0;
    // The program store's load of a chunk (null: the empty program) and its read-out of the
    // chain into a new chunk (the caller deletes it with delete[]).
    bool OnSetPreset(const void* data, int size, bool fromBank) { return m_programs.loadChunk(data, size, fromBank); }
    bool OnGetPreset(void** data, int* size, bool onCriticalThread)
    {
        return m_programs.writeProgram(data, size, onCriticalThread, true);
    }
    // Hook called by selectBank.
    virtual void OnBankSelected() {}
    // Takes the chain lock: reports map entries that no longer fit the chain and adds the
    // missing mappable parameters of every module (the map's check after chain edits and
    // programs of the bank, which also tells the map's listener).
    void verifyParamMap() { m_map.verifyParamMap(); }
    // The long name of host index `index`, empty outside the list.
    wxString getAutomatableParameterName(int index) { return m_map.automatableParameterName(index); }
    // Answer of hasModuleChain; false in the generic engine.
    virtual bool OnHasModuleChain() { return false; }
    // Answer of isMultiModule; false in the generic engine.
    virtual bool OnIsMultiModule() { return false; }
    // The 4-byte magic written into program chunks, and whether a chunk's magic is readable.
    virtual const char* getChunkMagic() = 0;
    virtual bool acceptChunkMagic(const char* magic) = 0;
    // Dispatches one MIDI message to the modules (in chain order) and the parameter map.
    // While blocks run, a message that sets parameters is left for the audio thread, which
    // applies it at the start of its next block; the caller never holds the chain lock for it.
    int handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
    {
        return m_map.handleMidiMessage(status, a, b);
    }
    // Fill the category list and the module type registry (postCtor).
    virtual void LoadModuleCoreCategories() = 0;
    virtual void LoadModuleCoreList() = 0;

    // --- Non-virtual accessors ---
    oruFormatWrapper* getHost() const { return m_pHost; }
    // The chain in processing order; read or changed under the chain lock only.
    std::vector<Module*>& getModuleChain() { return m_chain.modulesToChange(); }
    // Chain lock held: the index in `chain` of the module that owns stock id `id`, or -1 when
    // none does. The one rule for an id that more than one module holds (two modules of one
    // type, or types that share an id): the first of them in chain order owns it. Host
    // automation and its reads go to that module. Allocates, locks and logs nothing.
    static int findParameterOwner(const std::vector<Module*>& chain, int id)
    {
        return orucAutomationMap<T, n>::findParameterOwner(chain, id);
    }
    // Whether `module` holds stock id `id`: it answers a read of it (every module holds
    // "Enable or disable module"). The one test behind the owner above and behind what the
    // parameter map records for each module. Chain lock held, or the module aside.
    static bool holdsParameter(Module& module, int id) { return orucAutomationMap<T, n>::holdsParameter(module, id); }
    // Current skip count; above 0 the blocks are muted. Any thread.
    int getSkipCount() const { return m_stream.skipCount(); }
    // Copies the current program's name as UTF-8 into `name`, at most capacity - 1 bytes
    // and a NUL, never splitting a character. Any thread but the audio thread.
    void copyProgramName(char* name, int capacity) { m_banks.copyProgramName(name, capacity); }
    // Any thread: the audio thread's longest wait for the chain lock so far, nanoseconds,
    // and the blocks that found it held past the wait limit and played muted.
    int64_t getLongestChainWaitNs() const { return m_road.longestChainWaitNs(); }
    int64_t getBusyChainBlocks() const { return m_road.busyChainBlocks(); }
    // Blocks that played their chain beside another thread's hold to read (the lock not taken).
    int64_t getBesideChainBlocks() const { return m_road.besideChainBlocks(); }
    void resetChainWaitStatistics() { m_road.resetChainWaitStatistics(); }
    // A measurement's probe of the values' apply at the top of each block (orucStream::
    // watchValueApply): on or off from any thread; the last apply's wall and CPU time in
    // nanoseconds, its context switches and the applies timed, read by the thread that ran
    // the block.
    void watchValueApply(bool on) { m_stream.watchValueApply(on); }
    int64_t lastValueApplyNs() const { return m_stream.lastValueApplyNs(); }
    int64_t lastValueApplyCpuNs() const { return m_stream.lastValueApplyCpuNs(); }
    int64_t lastValueApplySwitches() const { return m_stream.lastValueApplySwitches(); }
    int64_t watchedValueApplies() const { return m_stream.watchedValueApplies(); }
    // Any thread: non-finite input samples the block entry replaced by 0 and has not logged yet.
    int64_t getNonFiniteInputSamples() const { return m_road.nonFiniteInputSamples(); }
    // Any thread: module blocks whose output went non-finite and played as silence (the module's
    // state cleared), not logged yet.
    int64_t getNonFiniteModuleBlocks() const { return m_road.nonFiniteModuleBlocks(); }
    // Editor options as loadOptions read them last. Any thread.
    bool isAutomationEnabled() const { return m_map.isAutomationEnabled(); }
    int getUnitHeight() const { return m_iUnitHeight; }

protected:
    // --- What the engine keeps itself: the chain, the host and the editor, the editor
    // options ---
    oruFormatWrapper* m_pHost;                     // target of the host callbacks; not owned
    orucChain<T, n> m_chain;                       // the modules in processing order (owned) and their lock
    oruControlCallback* m_pControlCallback = nullptr; // handed to the editor's controls
    oruGenericGUI* m_pGUI = nullptr;               // the open editor
    bool m_bMidiLearnMenu = true;                  // MIDI learn menu of the controls
    int32_t m_iModuleHeight = 0;                   // editor rows handed to the editor
    int32_t m_iUnitHeight = 2;                     // editor rows the options ask for, 2..16
    bool m_bTweakOpen = false;                     // a tweak dialog is shown (GUI thread)

private:
    // --- What each collaborator reaches of the engine: an adaptor of its Hooks, defined in
    // the engine's file of that collaborator ---
    // The chain editor's (orucGenericNative_chain.cpp).
    struct ChainHooks final : orucChainEditor<T, n>::Hooks {
        explicit ChainHooks(orucGenericNative& owner) : engine(owner) {}
        II_miscNativeAccess* owner() override { return &engine; }
        void requestEditorRefresh() override { engine.requestEditorRefresh(); }
        void requestCabinet(const wxString& path, II_miscCoreAccess* module) override;
        void documentModule(II_miscCoreAccess* module, int category) override;
        bool hasEditor() override { return engine.m_pGUI != nullptr; }
        bool autoSelectCabinets() override { return engine.readOptionBool("auto select cabs", true); }
        bool onGuiThread() override;
        int64_t benchmarkNowMs() override;

        orucGenericNative& engine;  // the engine this adaptor belongs to
    };
    // The automation and MIDI map's (orucGenericNative_map.cpp).
    struct MapHooks final : orucAutomationMap<T, n>::Hooks {
        explicit MapHooks(orucGenericNative& owner) : engine(owner) {}
        bool getChainParameterBool(int id, bool* value) override;
        bool getChainParameterInt(int id, int* value) override;
        bool getChainParameterFloat(int id, float* value) override;
        bool setChainParameterBool(int id, bool value) override;
        bool setChainParameterInt(int id, int value) override;
        bool setChainParameterFloat(int id, float value) override;
        bool hasEditor() override;
        oruModulePanel* chainHeaderPanel() override;
        bool hasHost() override;
        void hostBeginEdit(int index) override;
        void hostEndEdit(int index) override;
        void hostSetAutomatedFloat(int index, float value, float min, float max) override;
        void hostSetAutomatedBool(int index, bool value) override;
        void hostSetAutomatedInt(int index, int value, int min, int max) override;
        orucGenericNative& engine;
    };
    // The program store's (orucGenericNative_program.cpp).
    struct ProgramHooks final : orucProgramStore<T, n>::Hooks {
        explicit ProgramHooks(orucGenericNative& owner) : engine(owner) {}
        const char* chunkMagic() override;
        bool acceptsChunkMagic(const char* magic) override;
        void requestEditorRefresh() override;
        void reflectChainHeader() override;
        void programAdopted() override;
        orucGenericNative& engine;
    };
    // The bank store's (orucGenericNative_banks.cpp).
    struct BankHooks final : orucBankStore<T, n>::Hooks {
        explicit BankHooks(orucGenericNative& owner) : engine(owner) {}
        void hostProgramChanged() override { engine.tellHostProgramChanged(); }
        void bankSelected() override;
        wxWindow* transferWindow() override;
        wxString programFileType() override;
        orucGenericNative& engine;
    };
    ChainHooks m_chainHooks{*this};
    MapHooks m_mapHooks{*this};
    ProgramHooks m_programHooks{*this};
    BankHooks m_bankHooks{*this};

protected:
    // --- The collaborators, each built after those it is handed a view of (the stream holds
    // the map and the program store, built after it, by their own types) ---
    // The audio road: the block buffers, fades, levels, meters, paths, resampler and
    // counters of the block entry and the chain walk.
    orucAudioRoad<T, n> m_road;
    // The stream: the block entry, the audio thread and the blocks' clock, the stream's start
    // and stop, the rates and the largest block, preparation, the skip bracket. It calls the
    // map (the values waiting for a block) and the program store (the chain a load offers,
    // the rebuild for a new spec), built after it.
    orucStream<T, n> m_stream{m_chain.reading(), m_road, m_map, m_programs};
    // The automation and MIDI map: the catalogue, host automation, the parameter map, the
    // dialog, incoming MIDI and knobs; it asks the stream's clock for the audio thread and has
    // the bank store select a program change's program (handed over as the engine is built).
    orucAutomationMap<T, n> m_map{m_chain.reading(), m_stream, m_road.levelsToReflect(), m_mapHooks};
    // The chain editor: the module type registry and categories, module creation, the chain
    // edits, the modules' leaving and the performance table; it renumbers the map after an
    // edit and asks the stream's clock for the spec.
    orucChainEditor<T, n> m_chainEditor{m_chain.editing(), m_map, m_stream, m_chainHooks};
    // The bank store: where the engine stands in the banks (current bank and program, name,
    // database); it asks the chain editor for a program's CPU estimate, has the map check
    // itself after a program came in and empties the chain through the program store (handed
    // over as the engine is built).
    orucBankStore<T, n> m_banks{m_chain.lock(), m_chainEditor, m_map, m_bankHooks};
    // The program store: programs in and out of the chain (the read-out, the load and its
    // exchange); it calls the chain editor, the map, the bank store and the stream directly.
    orucProgramStore<T, n> m_programs{m_chain.editing(), m_road, {m_chainEditor, m_map, m_banks, m_stream},
                                      m_programHooks};

    // Audio thread, chain lock held: the waiting values and the chain walk of one block.
    void processChain(int count) { m_stream.processChain(count); }
    // Whether the calling thread is the one that runs the blocks; how long a thread handing
    // work to the audio thread waits for it, and whether blocks came within that time.
    bool onAudioThread() const { return m_stream.onAudioThread(); }
    std::chrono::nanoseconds blockPatience() const { return m_stream.blockPatience(); }
    bool blocksAreRunning() const { return m_stream.blocksAreRunning(); }

    // --- What the product's engine and the test kit use of the collaborators ---
    // Any thread: makes a module of registry entry `coreIndex` in this engine's precision,
    // not yet in the chain; null for an index outside the registry, a blanked entry or a
    // failed allocation. `autoCabinet` lets an amplifier ask the editor for its cabinet.
    Module* createNewModule(int coreIndex, bool autoCabinet)
    {
        return m_chainEditor.createNewModule(coreIndex, autoCabinet);
    }
    // The module of registry entry `typeName` (the 32-byte field of a chunk record, read up
    // to its first zero), not yet in the chain; null when no registered type has that name.
    Module* createNewModule(const char* typeName) { return m_chainEditor.createNewModule(typeName); }
    // Empties the chain (first module first: panel, unprepare, delete) and the parameter map.
    void deleteCurrentModules() { m_chainEditor.deleteCurrentModules(); }
    // The module's cost from the performance table, microseconds per frame; false when the
    // type is not in the table or its cost is unknown.
    bool findModuleCost(const char* typeName, bool mono, double* cost)
    {
        return m_chainEditor.findModuleCost(typeName, mono, cost);
    }
    // Any thread: the catalogue record of a stock id (the empty record outside 0..511).
    const orucStockParameter& getStockParameter(int id) const { return m_map.getStockParameter(id); }
    // Any thread: freezes the editor and posts its module refresh; nothing without an editor.
    void requestEditorRefresh();
    // The thread of a program change (any road: a chunk, a program, a bank, a save or a
    // delete): the host wrapper tells its host to read the parameters and programs again.
    void tellHostProgramChanged();

    // Expires with the engine, before anything else of it: work posted to the GUI thread
    // holds a weak copy and does nothing once the engine is gone (a host may close the
    // plug-in before the GUI thread runs it).
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

// The control callback the engine hands to every skinned control: a control's press and
// release become the engine's beginParameterEdit and endParameterEdit.
template <typename T, int n>
class orucControlCallback_GN : public oruControlCallback {
public:
    explicit orucControlCallback_GN(orucGenericNative<T, n>* engine) : m_pEngine(engine) {}
    void OnBeginEdit() override { m_pEngine->beginParameterEdit(); }
    void OnEndEdit() override { m_pEngine->endParameterEdit(); }
    void OnMotion() override {}

private:
    orucGenericNative<T, n>* m_pEngine;
};

// The module benchmark's wall clock in milliseconds; tests install their own. Null: the
// real clock. Returns the previous one.
typedef int64_t (*oruBenchmarkClock)();
oruBenchmarkClock oruSetBenchmarkClock(oruBenchmarkClock clock);
// Any thread: runs `job` on the GUI thread, at once when called there, else later through
// the message runner's or the application's queue (at once when there is no GUI loop).
void oruRunOnGuiThread(std::function<void()> job);

extern template class orucGenericNative<float, 0>;
extern template class orucGenericNative<double, 1>;
