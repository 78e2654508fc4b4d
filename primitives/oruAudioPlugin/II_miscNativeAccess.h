#pragma once
// The engine interface: the one road by which a host (the standalone program, the
// plug-in), the editor and the dialogs reach an engine, and by which an engine's block
// processing is driven. Every engine class implements it, and so does the host-side
// holder of the engines, oruFormatWrapper, which forwards, broadcasts or answers on its
// own.
//
// Threads: processInterleaved and processPlanar run on the audio thread; every other
// operation on the GUI thread (standalone) or the host's threads (plug-in). Engines
// guard their state with the chain lock (getChainLock). Strings are wxString; a module
// is passed as its interface II_miscCoreAccess*.
#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "oruEngineTypes.h"
#include "oruModuleRegistry.h"

class II_miscNativeAccess {
public:
    // Completes an engine after construction; -1 keeps the default bank or program.
    virtual void postCtor(int bank, int program) = 0;
    // Editor size in pixels.
    virtual wxSize getGUISize() = 0;
    // The open editor, null when none.
    virtual oruGenericGUI* getMainGUI() = 0;
    // Forgets the open editor.
    virtual void clearMainGUI() = 0;
    // Sets a chain-level parameter; true when the id is one.
    virtual bool setChainParameterBool(int id, bool value) = 0;
    // As above, integer value.
    virtual bool setChainParameterInt(int id, int value) = 0;
    // As above, level in dB.
    virtual bool setChainParameterFloat(int id, float value) = 0;
    // Reads a chain-level parameter.
    virtual bool getChainParameterBool(int id, bool* value) = 0;
    // As above.
    virtual bool getChainParameterInt(int id, int* value) = 0;
    // As above.
    virtual bool getChainParameterFloat(int id, float* value) = 0;
    // The editor's panel, null without editor.
    virtual wxWindow* getGUIPanel() = 0;
    // Loads the empty program: no modules, chain levels reset.
    virtual bool clearPreset() = 0;
    // Opens the tweak dialog.
    virtual bool openModuleTweak(wxWindow* parent) = 0;
    // The engine's control callback, through which editor controls reach it.
    virtual oruControlCallback* getControlCallback() = 0;
    // Chain position of a module.
    virtual int findModuleIndex(II_miscCoreAccess* module) = 0;
    // Moves a module within the chain.
    virtual bool moveModule(int from, int to) = 0;
    // Creates the registered type and appends it.
    virtual void insertModuleLast(int coreIndex) = 0;
    // Removes and deletes a module.
    virtual void deleteModule(II_miscCoreAccess* module) = 0;
    // Replaces a module by a new one of a registered type.
    virtual void replaceModule(II_miscCoreAccess* module, int coreIndex) = 0;
    // Inserts a new module after one.
    virtual void insertModuleAfter(II_miscCoreAccess* module, int coreIndex) = 0;
    // The same, with `setUp` run on the new module before it joins the chain, without the
    // chain lock (what it loads never holds up a block); nothing runs when no module is made.
    virtual void insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                                   const std::function<void(II_miscCoreAccess&)>& setUp) = 0;
    // Inserts a new module before one.
    virtual void insertModuleBefore(II_miscCoreAccess* module, int coreIndex) = 0;
    // Number of modules in the chain.
    virtual int getModuleCount() = 0;
    // Prepares every module for processing.
    virtual bool prepareProcessing() = 0;
    // Releases the modules' processing state.
    virtual bool unprepareProcessing() = 0;
    // Switches the output limiter of the chain walk.
    virtual void setOutputLimiter(bool on) = 0;
    // Switches the MIDI learn menu of the controls.
    virtual void setMidiLearnMenu(bool on) = 0;
    // Reads the MIDI learn menu switch.
    virtual bool getMidiLearnMenu() = 0;
    // Measures each module type's CPU cost and writes performance.ini.
    virtual void benchmarkModules() = 0;
    // Notice text naming the outside parts the product uses.
    virtual wxString getCopyrightsText() = 0;
    // Credits text.
    virtual wxString getCreditsText() = 0;
    // Mutes block processing until the matching dontSkipProcessing.
    virtual void doSkipProcessing(bool fastRamp, bool rampFromZero) = 0;
    // Undoes one doSkipProcessing.
    virtual void dontSkipProcessing() = 0;
    // The module type registry.
    virtual std::vector<MODULE_CORE_INFO>* getModuleCoreList() = 0;
    // The module categories.
    virtual std::vector<orucModuleCategory>* getModuleCoreCategories() = 0;
    // Chain role of the module at a position.
    virtual int getChainRoleAt(int index) = 0;
    // Category of a registered type.
    virtual int getModuleCoreCategory(const wxString& typeName) = 0;
    // The engine's chain lock (re-entrant).
    virtual wxCriticalSection* getChainLock() = 0;
    // Sets or adds a MIDI assignment in the parameter map.
    virtual void updateMappableParameter(int module, int parameter, int status, int data) = 0;
    // Opens the MIDI map dialog.
    virtual int openMidiMap(wxWindow* parent, int module, int parameter) = 0;
    // Vendor string and product string joined by one blank.
    virtual wxString getVendorAndProduct() = 0;
    // Input peak level.
    virtual float getInputPeakDb() = 0;
    // Input level after the input gain.
    virtual float getInputLevelDb() = 0;
    // Output level.
    virtual float getOutputLevelDb() = 0;
    // Level of the limit indicator; below 1e-20 it is set to 0 and answered as 0.
    virtual float getFlushedValue() = 0;
    // True in every engine: the chain header keeps its bank controls only when true.
    virtual bool hasBanks() = 0;
    // File name of the user guide.
    virtual wxString getUserGuideName() = 0;
    // Shows the about window.
    virtual void OnOpenAbout(wxWindow* parent) = 0;
    // Re-reads the options "enable automation" and "unit_height".
    virtual void loadOptions() = 0;
    // Makes a bank current.
    virtual bool selectBank(int bankId) = 0;
    // Loads a program of the current bank.
    virtual int setProgram(int programId) = 0;
    // Stores the current state as a program.
    virtual int savePresetToBank(const wxString& name, int bank, const wxString& text, int program) = 0;
    // Removes the current program from its bank and loads the empty program.
    virtual int deleteProgram(bool resetOnly) = 0;
    // Current bank id, -1 none.
    virtual int getCurrentBank() = 0;
    // Current program id, -1 none.
    virtual int getCurrentProgramId() = 0;
    // Exports the current bank to a file.
    virtual int exportBank() = 0;
    // Imports a bank file.
    virtual int importBank() = 0;
    // Exports the current program.
    virtual int exportProgram(const wxString& fileName) = 0;
    // Imports a program file.
    virtual int importProgram(const wxString& fileName) = 0;
    // Deletes the current bank.
    virtual void deleteBank() = 0;
    // Creates a bank and selects it.
    virtual int newBank() = 0;
    // Type word of exported program files.
    virtual wxString getProgramFileType() = 0;
    // Clears the input peak.
    virtual void resetInputPeak() = 0;
    // Switches the input auto-level.
    virtual void setInputAutoLevel(bool on) = 0;
    // Clears the output peak.
    virtual void resetOutputPeak() = 0;
    // Switches the output peak follower.
    virtual void setOutputPeakFollow(bool on) = 0;
    // Reads the output limiter switch.
    virtual bool getOutputLimiter() = 0;
    // Copies the current program's name into the caller's buffer.
    virtual void getProgramName(char* name) = 0;
    // The current program's name.
    virtual wxString getProgramNameString() = 0;
    // Renames the current program.
    virtual void setProgramName(char* name) = 0;
    // As above, from a string.
    virtual void setProgramNameString(const wxString& name) = 0;
    // Opens options.ini.
    virtual oruTextFile* openOptions(bool forWriting) = 0;
    // Closes and frees it.
    virtual void closeOptions(oruTextFile* file) = 0;
    // Opens, writes one switch, closes.
    virtual void writeOptionBool(const wxString& key, bool value) = 0;
    // Writes one switch.
    virtual void setOptionBool(oruTextFile* file, const wxString& key, bool value) = 0;
    // Opens, reads one switch, closes.
    virtual bool readOptionBool(const wxString& key, bool defaultValue) = 0;
    // Reads one switch.
    virtual bool getOptionBool(oruTextFile* file, const wxString& key, bool defaultValue) = 0;
    // Writes one value.
    virtual void setOptionString(oruTextFile* file, const wxString& key, const wxString& value) = 0;
    // Writes one integer.
    virtual void setOptionInt(oruTextFile* file, const wxString& key, int value) = 0;
    // Reads one value.
    virtual wxString getOptionString(oruTextFile* file, const wxString& key, const wxString& defaultValue) = 0;
    // Reads one integer.
    virtual int getOptionInt(oruTextFile* file, const wxString& key, int defaultValue) = 0;
    // Opens the editor, or returns the open one.
    virtual oruGenericGUI* createGUI(wxWindow* parent) = 0;
    // The panel of the module at a position.
    virtual oruModulePanel* getGUI(int moduleIndex, wxWindow* parent) = 0;
    // Height of the editor in module units.
    virtual int getModuleHeight() = 0;
    // Whether the engine hosts a chain of modules.
    virtual bool hasModuleChain() = 0;
    // Whether lists of parameters name their module (the product engines: true).
    virtual bool isMultiModule() = 0;
    // The parameter map.
    virtual orucParamMap* getParamMap() = 0;
    // Stock parameter name of a map entry.
    virtual wxString getParamMapParameterName(orucParamMapIterator entry) = 0;
    // MIDI assignment of a map entry.
    virtual bool getParamMapMidi(orucParamMapIterator entry, int* status, int* data) = 0;
    // Module type name of a map entry.
    virtual wxString getParamMapModuleName(orucParamMapIterator entry) = 0;
    // Module position of a map entry.
    virtual int getParamMapModuleIndex(orucParamMapIterator entry) = 0;
    // Processes one interleaved block in place.
    virtual int processInterleaved(float* samples, int count, int channels) = 0;
    // Processes one planar block.
    virtual void processPlanar(float** inputs, float** outputs, int count) = 0;
    // Channels the engine processes (2).
    virtual int getChannelCount() = 0;
    // Vendor name.
    virtual const char* getVendorString() = 0;
    // Product name.
    virtual const char* getProductString() = 0;
    // Number of host-automatable parameters.
    virtual int getNumAutomatableParameters() = 0;
    // The host stream's sample rate.
    virtual float getStreamSampleRate() = 0;
    // The processing rate: the stream rate, four times it in a double-precision engine.
    virtual float getSampleRate() = 0;
    // New stream sample rate.
    virtual void setExternalSampleRate(float rate) = 0;
    // New stream channel count.
    virtual void setChannels(int channels) = 0;
    // Host thread, while no block is processed (a plug-in host sets it while suspended, the
    // standalone before its stream starts): the largest block, frames per channel at the
    // stream rate, that the block entry will be handed. Every buffer of the engine and of
    // its modules is sized to it; a change re-prepares the chain. Values below 1 are refused,
    // values above 65536 taken as 65536.
    virtual void setMaxBlockSize(int frames) = 0;
    // Any thread: the largest block at the stream rate, as last set (1024 until then).
    virtual int getMaxBlockSize() = 0;
    // Any thread: rate, largest block and channels at the processing rate, what modules are
    // prepared for.
    virtual orucProcessSpec getProcessSpec() = 0;
    // Any thread: stream frames by which the engine's output lags its input, what a host's
    // delay compensation must know (the double engine's 4x resampler; 0 in the single one).
    virtual int getLatencySamples() = 0;
    // False in every engine: the plug-in's state chunk is always one program.
    virtual bool hasBankChunks() = 0;
    // Catalogue record of an automatable parameter, null out of range.
    virtual const orucStockParameter* getAutomatableParameter(int index) = 0;
    // Reports an integer parameter change to the host.
    virtual bool sendAutomationInt(int stockId, int value) = 0;
    // Reports a switch change to the host.
    virtual bool sendAutomationBool(int stockId, bool value) = 0;
    // Reports a float parameter change to the host.
    virtual bool sendAutomationFloat(int stockId, float value) = 0;
    // Current value of an automatable parameter on the 0..1 scale.
    virtual float getHostAutomationFloat_0_1_Now(int index) = 0;
    // Current value for the host.
    virtual float getHostAutomationValue(int index) = 0;
    // Host sets a parameter on the 0..1 scale.
    virtual bool setHostAutomationFloat_0_1(int index, float value) = 0;
    // Host sets a parameter.
    virtual bool setHostAutomationValue(int index, float value) = 0;
    // An editor gesture begins.
    virtual void beginParameterEdit() = 0;
    // An editor gesture ends.
    virtual bool endParameterEdit() = 0;
    // Loads a program chunk.
    virtual bool setPreset(const void* data, int size, bool fromBank) = 0;
    // Writes the program chunk.
    virtual bool getPreset(void** data, int* size) = 0;
    // Takes a bank image.
    virtual int setBank(const void* data, int size) = 0;
    // Gives the current bank image.
    virtual int getBank(void** data, int* size) = 0;
    // Notes the time of a program load.
    virtual void startPresetTimer() = 0;
    // Whether the last program load is closer than the interval.
    virtual bool testPresetTimerTooClose(int milliseconds) = 0;
    // Number of programs in the current bank.
    virtual int getProgramsInBank() = 0;
    // Name of a program of the current bank.
    virtual const char* getProgramNameIndexed(int index) = 0;
    // Current program id.
    virtual int getCurrentProgram() = 0;
    // One incoming MIDI message.
    virtual int OnMidiIn(unsigned char status, unsigned char a, unsigned char b) = 0;
    // The host's stream starts (again). Host thread; takes the chain lock; allocates nothing.
    // The engine clears what every module's signal state holds that is not finite.
    virtual void OnStartStream() = 0;
    // The host's stream stops.
    virtual void OnStopStream() = 0;
    // The stream's CPU load, for the editor.
    virtual void setCpuLoad(float percent) = 0;
    // GUI thread, every few tens of milliseconds while an editor may be open (the plug-in's
    // editor idle, the standalone's display timer): shows what the audio thread only flagged,
    // since it may not post to the GUI itself (the gains the auto-levels moved).
    virtual void OnEditorIdle() = 0;
    // False in a single-precision engine, true in a double-precision one.
    virtual bool isDoublePrecision() = 0;
    // First chain module of a type.
    virtual II_miscCoreAccess* findModuleByTypeName(const char* typeName) = 0;
    // Registry position of a type.
    virtual int getModuleCoreIndex(const char* typeName) = 0;
    // The bank database.
    virtual oruPresetManager* getPresetManager() = 0;
    // Requests a one-block fade-in (true) or fade-out (false).
    virtual void setChannelSwitch(bool fadeIn) = 0;
    // Removes a module type from the registry.
    virtual void deleteModuleFromStock(const char* typeName) = 0;

    // Engines are destroyed through this destructor (the engine class's own follows the
    // operations above).
    virtual ~II_miscNativeAccess() = default;
};
