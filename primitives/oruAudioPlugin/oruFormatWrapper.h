#pragma once
// Host-side holder of the engines of one host instance. Keeps up to 128 single-precision
// engines (entries 0..127) and 128 double-precision engines (entries 128..255), entry c and
// 128 + c belonging to channel c; one of them is active. Each engine-interface operation is
// forwarded to the active engine, broadcast to every engine, or answered with the
// wrapper's own neutral constant. The two block operations run inside an engine switch
// that can hand processing from one engine to another between blocks. A concrete host
// supplies the six host callbacks through which engines talk back.
//
// Threads: the wrapper has no lock. Block operations (and the switch) run on the audio
// thread; everything else on the GUI thread or the host's threads. selectEngine and
// deleteEngines run while no block is processed.
#include "II_miscNativeAccess.h"

class oruFormatWrapper : public II_miscNativeAccess {
public:
    static constexpr int kChannels = 128;        // engines per precision
    static constexpr int kPrecisionSlots = 128;  // offset of the double-precision entries
    static constexpr int kEngineSlots = 256;

    // Empty table, no active engine, no pending switch.
    oruFormatWrapper();
    // Deletes any engine still in the table.
    ~oruFormatWrapper() override;

    oruFormatWrapper(const oruFormatWrapper&) = delete;
    oruFormatWrapper& operator=(const oruFormatWrapper&) = delete;

    // --- II_miscNativeAccess ---
    void postCtor(int bank, int program) override;
    wxSize getGUISize() override;
    oruGenericGUI* getMainGUI() override;
    void clearMainGUI() override;
    bool setChainParameterBool(int id, bool value) override;
    bool setChainParameterInt(int id, int value) override;
    bool setChainParameterFloat(int id, float value) override;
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
    wxString getCopyrightsText() override;
    wxString getCreditsText() override;
    void doSkipProcessing(bool fastRamp, bool rampFromZero) override;
    void dontSkipProcessing() override;
    std::vector<MODULE_CORE_INFO>* getModuleCoreList() override;
    std::vector<orucModuleCategory>* getModuleCoreCategories() override;
    int getChainRoleAt(int index) override;
    int getModuleCoreCategory(const wxString& typeName) override;
    wxCriticalSection* getChainLock() override;
    void updateMappableParameter(int module, int parameter, int status, int data) override;
    int openMidiMap(wxWindow* parent, int module, int parameter) override;
    wxString getVendorAndProduct() override;
    float getInputPeakDb() override;
    float getInputLevelDb() override;
    float getOutputLevelDb() override;
    float getFlushedValue() override;
    bool hasBanks() override;
    wxString getUserGuideName() override;
    void OnOpenAbout(wxWindow* parent) override;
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
    wxString getProgramFileType() override;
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
    bool isMultiModule() override;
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
    int getLatencySamples() override;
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
    void OnStartStream() override;
    void OnStopStream() override;
    void setCpuLoad(float percent) override;
    void OnEditorIdle() override;
    bool isDoublePrecision() override;
    II_miscCoreAccess* findModuleByTypeName(const char* typeName) override;
    int getModuleCoreIndex(const char* typeName) override;
    oruPresetManager* getPresetManager() override;
    void setChannelSwitch(bool fadeIn) override;
    void deleteModuleFromStock(const char* typeName) override;

    // --- Host callbacks, supplied by the concrete host wrapper ---
    // `index` is the parameter's position among the automatable parameters.
    virtual void setAutomatedBool(int index, bool value) = 0;
    virtual void setAutomatedInt(int index, int value, int min, int max) = 0;
    virtual void setAutomatedFloat(int index, float value, float min, float max) = 0;
    virtual wxString getHostKind() = 0;
    virtual bool hostBeginEdit(int index) = 0;
    virtual bool hostEndEdit(int index) = 0;
    // Audio thread, at the end of an engine switch that changed the latency: the concrete
    // wrapper tells its host (never from this thread: it may only take note here).
    virtual void OnLatencyChanged() {}

    // --- Engine selection and switch ---
    // Host thread, once, before any other use: reads "qualitymode" from options.ini and
    // creates, completes and activates the product engine of that precision.
    void selectEngine();
    // Makes an existing engine active: precision 0 entry `channel`, precision 1 entry
    // 128 + `channel`; anything else leaves no engine active.
    void selectEngine(int channel, int precision);
    // The two halves of the engine switch around a block (audio thread).
    void prepareSwitchToChannel();
    void endSwitchToChannel();
    // Host thread, once, at shut-down after the host stopped calling the engine: destroys
    // the engines in entries 0 and 128 and leaves no engine active.
    void deleteEngines();

    // Used by selectEngine: the options file under the data root (never created), one
    // switch read from it ("true", "yes", "on" in any case are true; absent or "nan" gives
    // the default) and its release (null ignored).
    oruTextFile* openOptionsFile();
    bool readOptionSwitch(oruTextFile* file, const wxString& key, bool defaultValue);
    void closeOptionsFile(oruTextFile* file);

    II_miscNativeAccess* m_pEngines[kEngineSlots];  // owned; 0..127 single, 128..255 double precision
    II_miscNativeAccess* m_pActiveEngine;           // receives forwarded calls; null before selection
    int32_t m_iPendingChannel;                      // requested switch: channel, -1 none
    int32_t m_iPendingPrecision;                    // requested switch: 0 single, 1 double, -1 none

private:
    bool switchPending() const { return m_iPendingChannel != -1 && m_iPendingPrecision != -1; }
    // Entry of the pending switch's target, or null when the request names no engine.
    II_miscNativeAccess* pendingTarget() const;
    // Visits channels 0..127, for each entry c then 128 + c, skipping empty entries, until
    // `visit` answers false.
    template <typename Visit>
    void forEachEngine(Visit visit);

    orucParamMap m_emptyParamMap;  // what getParamMap answers: always empty
};

// The standalone program's wrapper: its host callbacks report nothing.
class oruFormatWrapperLive : public oruFormatWrapper {
public:
    void setAutomatedBool(int index, bool value) override;
    void setAutomatedInt(int index, int value, int min, int max) override;
    void setAutomatedFloat(int index, float value, float min, float max) override;
    wxString getHostKind() override;
    bool hostBeginEdit(int index) override;
    bool hostEndEdit(int index) override;
};
