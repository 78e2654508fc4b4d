#pragma once
// Base class of every processing module in the chain (amplifiers, cabinet, pedals,
// effects, tools, the splitters). Supplies what all modules share: identity queries,
// the enabled flag and chain role, parameter access by stock parameter id under the
// engine's chain lock, the preset block (enabled word, mono word, the module's own data)
// with size checks, prepare/unprepare around the processing stream with the engine's skip
// bracket, two 100 ms fade-ins after each prepare (module input and output), processing of
// caller-owned buffers through aligned work buffers, the link to the module's panel and a
// guard-word check that detects overwritten module memory.
//
// Instantiated as orucModuleCore<float, 0> and orucModuleCore<double, 1>; parameter
// values and the sample rate are float in both.
#include <pthread.h>

#include <atomic>
#include <bitset>
#include <cstdint>

#include "II_miscCoreAccess.h"
#include "orucHalfbandFilter.h"
#include "orucSampleBuffer.h"
#include "orucStockParameter.h"
#include "oruStockIds.h"

// The value a registered guard word must hold.
inline constexpr uint32_t ORU_GUARD_BYTES = 0xccfdfefa;

// Stock parameter id of "Enable or disable module", handled by the core itself.

// Preset block formats and their header sizes.
inline constexpr int ORUC_PRESET_FORMAT_10 = 10;
inline constexpr int ORUC_PRESET_FORMAT_11 = 11;
inline constexpr int ORUC_PRESET_HEADER_10 = 8;
inline constexpr int ORUC_PRESET_HEADER_11 = 44;

class oruChainLock;

// Whether a module's batch-end recompute waits (orucModuleCore::valueBatchWork): one waits
// (Waits), none does (Done), or the module keeps no account (Unknown: its batch end runs
// whenever a batch closes).
enum class orucBatchWork { Unknown, Done, Waits };

template <typename T, int n>
class orucModuleCore : public II_miscCoreAccess {
public:
    // Builds the core: both half-band filters designed (order 4, family 0), empty work
    // buffers, not prepared, enabled, no panel, both fades armed. The creator then calls
    // resetChannelMode and prepare.
    explicit orucModuleCore(II_miscNativeAccess* host);
    // Releases the work buffers and the filters; neither destroys the panel nor checks
    // guard words (the engine calls destroyGUI and unprepare first).
    ~orucModuleCore() override;

    orucModuleCore(const orucModuleCore&) = delete;
    orucModuleCore& operator=(const orucModuleCore&) = delete;

    // --- II_miscCoreAccess ---
    int getChainRole() override { return oruCode(oruChainRole::Inline); }
    bool isActive() override;
    void setEnabled(bool enabled) override;
    bool setParameterText(int id, const wxString& text) override;
    bool setParameterBool(int id, bool value) override;
    bool setParameterInt(int id, int value) override;
    bool setParameterFloat(int id, float value) override;
    bool getParameterText(int id, wxString* out) override;
    bool getParameterBool(int id, bool* out) override;
    bool getParameterInt(int id, int* out) override;
    bool getParameterFloat(int id, float* out) override;
    int getPresetSize(int format) override;
    unsigned char* getPreset(int format) override;
    // Writes the module's block for `format` (header words, then the preset data) into `into`,
    // which has room for `room` bytes: the bytes getPreset answers. Allocates nothing when the
    // module keeps its stored block in one piece (storedPresetData); answers the bytes written,
    // 0 when the format has no block or `room` is short of getPresetSize(format).
    int writePreset(int format, unsigned char* into, int room);
    int resetPreset() override;
    int setPreset(const void* block, int size, int format) override;
    void prepare() override;
    void unprepare() override;
    bool isPrepared() override;
    void clearGUI() override;
    int getChannelMode() override;
    void setChannelMode(int mode) override;
    void describeComponents(II_tweakModuleDialog* dialog) override;
    void setupFilterEditor(II_tweakModuleGenfilter* editor, int index) override;
    float getSampleRate() override;
    void doSkipProcessing() override;
    void dontSkipProcessing() override;
    void fadeOutAndSkipProcessing() override;
    void lock() override;
    void unlock() override;
    void processFloat(float** channels, int count, int channelCount) override;
    void processDouble(double** channels, int count, int channelCount) override;
    wxString getDefaultCabinetPath() override;
    void loadDefaultCabinet(const wxString& path) override;
    void refreshGUI() override;
    uint64_t getSerial() const override { return m_iSerial; }
    // The same without the virtual call (the engine's dispatch checks a resolved road by it).
    uint64_t serialNumber() const { return m_iSerial; }

    // Audio thread, under the chain lock: applies the input fade (inputSide true) or the
    // output fade to `count` samples of 1 or 2 channels.
    virtual void setRamp(orucSampleBuffer<T> buffers[2], int count, int channels, bool inputSide);

    // setChannelMode(getDefaultChannelMode()).
    virtual void resetChannelMode();
    // Called by prepare / unprepare under the chain lock; the core does nothing. `spec` is
    // the rate, largest block and channels the module will be run with: a module sizes
    // every buffer it uses while processing here, never in process.
    virtual void OnPrepare(const orucProcessSpec& /*spec*/) {}
    // Called by prepare on its own thread before it mutes the engine and takes the chain
    // lock: a module builds here, aside, what takes long (tables), so that OnPrepare only
    // swaps it in and the audio stays muted for no longer than that. The lock is not held
    // (unless prepare's caller holds it): read shared state under it. The core does nothing.
    virtual void OnPrepareAside(const orucProcessSpec& /*spec*/) {}
    virtual void OnUnprepare() {}
    // Audio thread under the chain lock, or any thread holding it: forgets every sample the
    // module carries from one block into the next (its own through OnClearSignalState, the
    // core's half-rate filters and carries) and, with `fadeIn`, fades the module in again;
    // settings, tables and buffers stay as they are. Allocates nothing, logs nothing. The
    // engine calls it when the module's output went non-finite, and without the fade when a
    // stream starts again and at the end of every load.
    void clearSignalState(bool fadeIn = true);
    // The module's part of clearSignalState: zeroes its filter and delay memories, envelopes
    // and followers, as a fresh prepare leaves them. Allocates nothing. The core has none.
    virtual void OnClearSignalState() {}
    // What the module was last prepared for (the engine's spec until the first prepare).
    const orucProcessSpec& getProcessSpec() const { return m_spec; }
    // GUI thread, chain lock not held: a new panel of the module's panel class at the given
    // position, from the editor's panel list by the module's type name (null headless or
    // when the type has no panel). A module overrides it only to build a panel the list
    // cannot.
    virtual oruModulePanel* createGUI(wxWindow* parent, const int position[2]);
    // Audio thread, under the chain lock: processes `count` samples of channels
    // 0 .. channels-1 in place. The core does nothing.
    virtual void process(orucSampleBuffer<T> /*buffers*/[2], int /*count*/, int /*channels*/) {}
    // Called by the chain walk on a module of chain role 3. The core does nothing.
    virtual void merge(orucSampleBuffer<T> /*pathA*/[2], orucSampleBuffer<T> /*pathB*/[2],
                       orucSampleBuffer<T> /*main*/[2], int /*count*/, int /*channels*/)
    {
    }
    // Every MIDI message the engine dispatches. The core does nothing and notes that the
    // module takes no messages: from then on the engine stops offering them (a module that
    // overrides this never calls the core's). Chain lock held; allocation-free.
    virtual void OnMidiMessage(int /*status*/, int /*data1*/, int /*data2*/)
    {
        m_bTakesMidi.store(false, std::memory_order_relaxed);
    }
    // Whether the module may take MIDI messages: true until the core's OnMidiMessage ran.
    bool takesMidiMessages() const { return m_bTakesMidi.load(std::memory_order_relaxed); }
    // Loads `size` bytes of preset data, or the defaults when data is null; answers 1.
    virtual int setPresetData(const void* data, int size) = 0;
    // Whether a shorter preset block may be laid over the defaults. The core answers false.
    virtual bool acceptsOlderPresets() { return false; }
    // Size in bytes of the module's preset data.
    virtual int getPresetDataSize() = 0;
    // Whether a block whose data part has `dataSize` bytes may be loaded.
    virtual bool checkPresetSize(int dataSize) { return dataSize <= getPresetDataSize(); }
    // A new[] copy of the preset data, released by the caller with delete[]. The core copies
    // storedPresetData (null when the module keeps no stored block and does not override this).
    virtual unsigned char* copyPresetData();
    // The module's stored block, getPresetDataSize() bytes in one piece, which writePreset
    // copies without allocating; null (the core's answer) when the module keeps none, and
    // writePreset falls back to copyPresetData.
    virtual const void* storedPresetData() const { return nullptr; }
    // Parameter hooks; the core knows no parameter and answers false.
    //
    // The thread rule of every module's setters, written here once (module headers point here):
    // OnSetParameter (and a module's own setParameterBool / Int / Float) runs under the engine's
    // chain lock, or with the module aside, on whichever thread delivers the value. While blocks
    // run that is the AUDIO THREAD, at the start of a block: host automation, mapped MIDI and the
    // editor's knobs, switches and whole-number controls all travel to it (the automation slots
    // and the value ring), and one block may apply many values. With no stream, or when the lock
    // was free, it is the GUI or a host thread. A setter is therefore audio-thread code:
    //  - it allocates and frees nothing, opens no file, logs nothing, posts nothing to the
    //    editor, takes no other lock and waits for nothing;
    //  - its cost is small and bounded: storing the value and recomputing a few coefficients
    //    (a few microseconds; well under 100 us for the costliest id of any module).
    // Work that takes longer (a table, a set of coefficients of many sections, an impulse) does
    // not run in the setter: either it is built aside (at construction or in OnPrepareAside,
    // before the value can arrive) and the setter swaps it in by a pointer exchange, or the
    // setter only records the request and process rebuilds in bounded steps at a stated control
    // rate (so many entries per block), swapping the finished result in at a block boundary.
    // OnSetParameterText is the exception: text (a file name) never comes from the audio thread;
    // it runs on the GUI or a host thread and may read a file, with the lock released while it
    // reads (the lock is taken only to swap the result in). A switch whose module must have it
    // before a text that follows (the cabinet's folder switch before a file name) stays on the
    // GUI thread (oruModulePanel::setsOnEditorThread); a switch that makes its module read a file
    // records the request, and the module's own loader reads it and swaps the result in.
    // OnGetParameter / OnGetParameterText: any thread under the chain lock; they read only.
    //
    // The recomputes a batch of values leaves to its end run at a stated control rate on the
    // audio thread: a block's apply runs those of at most kValueBatchRecomputesPerBlock modules
    // (valueBatchWork Waits), in turn round the chain (orucAutomationMap::applyWaitingValues),
    // and the others wait, their values stored, for the top of the next block, whose values
    // join theirs. A module therefore follows a block that moved every controller within
    // ceil(waiting modules / kValueBatchRecomputesPerBlock) blocks, the last value of each
    // parameter as set one by one; a block that moves one module's values follows at once.
    // Any other call that sets the module's values (a setter outside a batch, a preset) first
    // runs the recompute still waiting (runWaitingValueBatchWork). A module whose batch end
    // answers Unknown runs it as every batch closes.
    static constexpr int kValueBatchRecomputesPerBlock = 2;
    // The recompute a batch of values left to its end (see beginValueBatch); the core has none.
    // Chain lock held, on the thread that applied the batch (or that sets the module's values
    // next); the setters' rule.
    virtual void OnValueBatchEnd() {}
    // Whether a recompute waits for OnValueBatchEnd (orucBatchWork). Chain lock held.
    virtual orucBatchWork valueBatchWork() const { return orucBatchWork::Unknown; }
    virtual bool OnSetParameterText(int /*id*/, const wxString& /*text*/) { return false; }
    virtual bool OnSetParameter(int /*id*/, float /*f*/, int /*i*/, bool /*b*/) { return false; }
    // A knob's road found ahead: what a float of `id` is stored through in this module (a row of
    // its parameter table), asked once where the engine indexes its MIDI map, so that a block's
    // value goes straight to it instead of the module searching its table for every value; null
    // (the core's answer) where the module has none, and the value goes by id. Chain lock held,
    // or the module aside; allocation-free.
    virtual const void* parameterSlot(int /*id*/) { return nullptr; }
    // A float of `id` through `slot`, which this module's parameterSlot(id) answered: exactly what
    // OnSetParameter(id, f, 0, false) does. The setters' rule; the core hands it to OnSetParameter.
    virtual bool OnSetParameterThrough(const void* /*slot*/, int id, float f) { return OnSetParameter(id, f, 0, false); }
    virtual bool OnGetParameterText(int /*id*/, wxString* /*out*/) { return false; }
    virtual bool OnGetParameter(int /*id*/, float* /*f*/, int* /*i*/, bool* /*b*/) { return false; }
    // 2 (stereo) in the core; most modules answer 1.
    virtual int getDefaultChannelMode() { return 2; }

    // GUI thread: the remembered panel, created on first use. The panel is built outside the
    // chain lock (it loads pictures and makes windows, which the audio thread must not wait
    // for); meanwhile the module counts as building its panel, and an engine that removes it
    // from the chain in that time leaves deleting it to the caller (see isOrphaned).
    oruModulePanel* getGUI(wxWindow* parent, const int position[2]);
    // The two halves of getGUI around createGUI, for callers that find the module under the
    // chain lock: true when the caller is to build the panel (none exists, none is being
    // built), which marks the build; then stores the built panel, or destroys it when the
    // module was orphaned meanwhile, and answers the module's panel. Both take the lock.
    // `orphaned` receives, under that lock, whether the module was orphaned: once the lock is
    // gone a module that was not may be deleted by another thread at any time, so the caller
    // must not ask the module afterwards.
    bool beginPanelBuild();
    oruModulePanel* finishPanelBuild(oruModulePanel* panel, bool* orphaned = nullptr);
    // Any thread, chain lock held: whether a panel is being built right now (getGUI).
    bool isBuildingPanel() const { return m_bBuildingPanel.load(); }
    // Chain lock held: the engine removed the module while its panel was being built or while
    // it was pinned; the thread that builds the panel (or drops the last pin) deletes the
    // module afterwards.
    void orphan() { m_bOrphaned.store(true); }
    // A module built aside, for a chain the engine has not swapped in yet (or taken out of
    // one already): no other thread reaches it, so its operations take neither the chain
    // lock nor a mute of the engine. The engine changes the mark only while no operation of
    // the module runs.
    void setAside(bool aside) { m_bAside.store(aside); }
    bool isAside() const { return m_bAside.load(std::memory_order_relaxed); }
    // A block's values applied together. The chain lock's holder that hands the values waiting
    // for a block to the modules (the engine's apply at the top of a block) opens a batch on
    // every module of the chain before and closes it after, on its own thread. Inside it, the
    // module's setters and getters called on that thread take no chain lock (their caller
    // holds it), and a module whose parameters share one recompute notes it and runs it once
    // when the batch closes (OnValueBatchEnd) instead of once a value. Any other thread, and
    // every call outside a batch, sees the module as before. Chain lock held; allocation-free.
    void beginValueBatch() { m_valueBatchThread.store(pthread_self(), std::memory_order_relaxed); }
    void endValueBatch()
    {
        closeValueBatch();
        OnValueBatchEnd();
    }
    // The two halves of endValueBatch, for the engine's apply that runs the recomputes at its
    // control rate (see OnValueBatchEnd): the batch closed, its recompute left waiting; then the
    // recompute, when it is run.
    void closeValueBatch() { m_valueBatchThread.store(pthread_t{}, std::memory_order_relaxed); }
    void runValueBatchWork() { OnValueBatchEnd(); }
    // Outside the calling thread's batch: runs the recompute an earlier batch left waiting, so
    // that what sets the module's values next builds on them. Chain lock held; allocation-free.
    void runWaitingValueBatchWork()
    {
        if (valueBatchWork() == orucBatchWork::Waits && !inValueBatch()) OnValueBatchEnd();
    }
    // Inside the calling thread's batch: a switch's value as setParameterBool hands it, straight
    // to the hooks (the guard has no lock to take there). "Enable or disable module" sets the
    // flag and leaves the restart of the engine's output ramp that setParameterBool makes to the
    // batch's closing (takeRampRestart): one restart for every module the batch switched, as
    // each restart sets the same fades. A switch the module sets by a road of its own (those it
    // names with routeSwitchItself) still goes through setParameterBool.
    bool setSwitchInBatch(int id, bool value)
    {
        if (id == oruCode(oruStockId::EnableOrDisableModule)) {
            setEnabled(value);
            m_bRampRestartWaits = !isAside();
            return true;
        }
        if (routesSwitchItself(id)) return setParameterBool(id, value);
        return OnSetParameter(id, 0.0f, 0, value);
    }
    // Whether the batch switched the module on or off (setSwitchInBatch), once; the batch's
    // closer then restarts the output ramp (restartOutputRamp). Chain lock held.
    bool takeRampRestart()
    {
        const bool waits = m_bRampRestartWaits;
        m_bRampRestartWaits = false;
        return waits;
    }
    // The engine's output ramp restarted in its fast form, the skip count as it was: what
    // switching a module on or off makes. Chain lock held.
    void restartOutputRamp();
    // "Enable or disable module" as set (isActive also asks for the preparation). Any thread.
    bool isEnabledSwitchOn() const { return m_bEnabled.load(std::memory_order_relaxed); }
    // Whether the calling thread applies a batch of values to the module right now.
    // With no batch open (every call but the block's own apply) the thread is not asked.
    bool inValueBatch() const
    {
        const pthread_t batch = m_valueBatchThread.load(std::memory_order_relaxed);
        return batch != pthread_t{} && pthread_equal(batch, pthread_self()) != 0;
    }
    // The chain lock a call of the module on this thread takes: none for a module built aside
    // (nobody else's), inside the calling thread's batch (its caller holds the lock), or
    // without a host.
    oruChainLock* chainLockToTake() const;
    bool isOrphaned() const { return m_bOrphaned.load(); }
    // Take the chain lock while the module is in the chain; an unpin that finds the module
    // orphaned and no pin left deletes it (the engine let go of it).
    void pin() override;
    void unpin() override;
    // Chain lock held: a dialog keeps pointers into the module's records.
    bool isPinned() const { return m_iPins.load() > 0; }
    // GUI thread, under the chain lock: destroys the panel's window and forgets it, then
    // checks the guard words ("closing GUI").
    void destroyGUI();
    // Any thread, never blocks: true when every registered guard word still holds
    // ORU_GUARD_BYTES; otherwise logs one BUG line per bad word and posts one error box naming
    // `when` to the GUI thread.
    bool checkGuardBytes(const wxString& when);

    II_miscNativeAccess* getHost() const { return m_pHost; }
    oruModulePanel* getPanel() const { return m_pPanel; }

    // The stock ids this module answers (OnGetParameter), learnt once by the engine that made
    // it before the module joins a chain: the parameter map's check under the chain lock then
    // reads bits instead of asking the module for every id. Null until learnt.
    using HeldIds = std::bitset<ORUC_MAPPABLE_PARAMETER_LIMIT>;
    const HeldIds* heldParameterIds() const { return m_bHeldIdsKnown ? &m_heldIds : nullptr; }
    void setHeldParameterIds(const HeldIds& ids)
    {
        m_heldIds = ids;
        m_bHeldIdsKnown = true;
    }

protected:
    // Construction: the module's setParameterBool sets switch `id` by a road of its own, which a
    // batch of values does not pass by (setSwitchInBatch).
    void routeSwitchItself(int id)
    {
        if (id >= 0 && id < ORUC_MAPPABLE_PARAMETER_LIMIT) m_switchesRoutedItself.set(size_t(id));
    }

    // Guard words among the derived module's members; null = unused.
    uint32_t* pCheckGuardBytes00 = nullptr;
    uint32_t* pCheckGuardBytes01 = nullptr;
    uint32_t* pCheckGuardBytes02 = nullptr;
    uint32_t* pCheckGuardBytes03 = nullptr;

    struct Fade {
        bool bActive;  // still rising
        T fGain;       // current gain, 0 .. 1
    };
    void armFades();

    Fade m_inputFade;                         // fade-in of the module's input samples
    Fade m_outputFade;                        // fade-in of the module's output samples
    orucHalfbandFilter<T, n> m_halfband[2];   // designed (4, 0); not run by the core
    // A module that processes at half its rate runs these: [0] smooths the repeated samples
    // on the way up, [1] band-limits before pairs are averaged on the way down.
    orucHalfbandFilter<T, n>& m_upFilter = m_halfband[0];
    orucHalfbandFilter<T, n>& m_downFilter = m_halfband[1];
    T m_downCarry[2] = {T(0), T(0)};          // per channel: input held back until its pair arrives
    bool m_downCarryPending[2] = {true, true}; // per channel: m_downCarry waits for its pair
    T m_upCarry[2] = {T(0), T(0)};            // per channel: last half-rate sample of the previous block
    bool m_upCarryPending[2] = {false, false}; // per channel: one more copy of m_upCarry is owed
    orucSampleBuffer<T> m_workBuffers[2];     // one per channel, for processFloat/processDouble; sized at prepare
    orucProcessSpec m_spec;                   // rate, largest block and channels of the last prepare

private:
    template <typename S>
    void processExternal(S** channels, int count, int channelCount);
    void rejectShortBlock(int size, int header);
    // Puts the half-rate carries in their starting phase (the filters keep their state).
    void clearStreamState();

    const uint64_t m_iSerial;                 // never given to another module of this process (getSerial)
    II_miscNativeAccess* m_pHost;             // engine, not owned
    oruModulePanel* m_pPanel = nullptr;       // the module's panel, null while none exists
    std::atomic<bool> m_bPrepared{false};     // between prepare and unprepare
    std::atomic<bool> m_bAside{false};        // built aside: no chain lock, no mute (setAside)
    std::atomic<pthread_t> m_valueBatchThread{};  // the thread applying a batch of values, none 0 (beginValueBatch)
    std::atomic<bool> m_bEnabled{true};       // user switch (parameter 114)
    std::atomic<bool> m_bTakesMidi{true};     // false once the core's OnMidiMessage ran (takesMidiMessages)
    std::atomic<int> m_iChannelMode{2};       // 1 mono, 2 stereo; set by resetChannelMode
    std::atomic<bool> m_bBuildingPanel{false}; // getGUI is building the panel outside the lock
    std::atomic<bool> m_bOrphaned{false};     // removed from the chain while its panel was built or pinned
    std::atomic<int> m_iPins{0};              // open dialogs that point into the records (pin)
    // The switches setParameterBool sets by a road of its own (routeSwitchItself); ids outside
    // the set's range all count as such.
    bool routesSwitchItself(int id) const
    {
        return id < 0 || id >= ORUC_MAPPABLE_PARAMETER_LIMIT || m_switchesRoutedItself[size_t(id)];
    }
    HeldIds m_switchesRoutedItself = HeldIds().set(size_t(oruCode(oruStockId::EnableOrDisableModule)));
    HeldIds m_heldIds;                        // see heldParameterIds; written before the module is shared
    bool m_bRampRestartWaits = false;         // a batch switched the module (takeRampRestart; chain lock)
    bool m_bHeldIdsKnown = false;
};

extern template class orucModuleCore<float, 0>;
extern template class orucModuleCore<double, 1>;
