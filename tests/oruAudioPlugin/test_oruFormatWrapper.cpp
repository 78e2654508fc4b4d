#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"

namespace {

// Who was called with what, across all engines of one test, in call order.
struct CallLog {
    struct Call {
        int engine;
        std::string op;
        bool flag;
    };
    std::vector<Call> calls;
    std::vector<int> enginesThatGot(const std::string& op) const
    {
        std::vector<int> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c.engine);
        return out;
    }
};

// An engine that records every interface call and answers with recognisable values.
class RecordingEngine : public II_miscNativeAccess {
public:
    RecordingEngine(int id, CallLog& log, bool* deleted = nullptr) : m_id(id), m_log(log), m_deleted(deleted) {}
    ~RecordingEngine() override
    {
        if (m_deleted) *m_deleted = true;
    }

    int m_marker = 0;     // the address of this answers pointer-returning operations
    bool answer = true;   // what prepareProcessing / unprepareProcessing answer

    void postCtor(int /*bank*/, int /*program*/) override { record("postCtor"); }
    wxSize getGUISize() override { record("getGUISize"); return wxSize(7, 9); }
    oruGenericGUI* getMainGUI() override { record("getMainGUI"); return reinterpret_cast<oruGenericGUI*>(&m_marker); }
    void clearMainGUI() override { record("clearMainGUI"); }
    bool setChainParameterBool(int /*id*/, bool /*value*/) override { record("setChainParameterBool"); return true; }
    bool setChainParameterInt(int /*id*/, int /*value*/) override { record("setChainParameterInt"); return true; }
    bool setChainParameterFloat(int /*id*/, float /*value*/) override { record("setChainParameterFloat"); return true; }
    bool getChainParameterBool(int /*id*/, bool* /*value*/) override { record("getChainParameterBool"); return true; }
    bool getChainParameterInt(int /*id*/, int* /*value*/) override { record("getChainParameterInt"); return true; }
    bool getChainParameterFloat(int /*id*/, float* /*value*/) override { record("getChainParameterFloat"); return true; }
    wxWindow* getGUIPanel() override { record("getGUIPanel"); return reinterpret_cast<wxWindow*>(&m_marker); }
    bool clearPreset() override { record("clearPreset"); return true; }
    bool openModuleTweak(wxWindow* /*parent*/) override { record("openModuleTweak"); return true; }
    oruControlCallback* getControlCallback() override { record("getControlCallback"); return reinterpret_cast<oruControlCallback*>(&m_marker); }
    int findModuleIndex(II_miscCoreAccess* /*module*/) override { record("findModuleIndex"); return 42; }
    bool moveModule(int /*from*/, int /*to*/) override { record("moveModule"); return true; }
    void insertModuleLast(int /*coreIndex*/) override { record("insertModuleLast"); }
    void deleteModule(II_miscCoreAccess* /*module*/) override { record("deleteModule"); }
    void replaceModule(II_miscCoreAccess* /*module*/, int /*coreIndex*/) override { record("replaceModule"); }
    void insertModuleAfter(II_miscCoreAccess* /*module*/, int /*coreIndex*/) override { record("insertModuleAfter"); }
    void insertModuleAfter(II_miscCoreAccess* /*module*/, int /*coreIndex*/,
                           const std::function<void(II_miscCoreAccess&)>& /*setUp*/) override
    {
        record("insertModuleAfter");
    }
    void insertModuleBefore(II_miscCoreAccess* /*module*/, int /*coreIndex*/) override { record("insertModuleBefore"); }
    int getModuleCount() override { record("getModuleCount"); return 42; }
    bool prepareProcessing() override { record("prepareProcessing"); return answer; }
    bool unprepareProcessing() override { record("unprepareProcessing"); return answer; }
    void setOutputLimiter(bool /*on*/) override { record("setOutputLimiter"); }
    void setMidiLearnMenu(bool /*on*/) override { record("setMidiLearnMenu"); }
    bool getMidiLearnMenu() override { record("getMidiLearnMenu"); return true; }
    void benchmarkModules() override { record("benchmarkModules"); }
    wxString getCopyrightsText() override { record("getCopyrightsText"); return wxString("engine"); }
    wxString getCreditsText() override { record("getCreditsText"); return wxString("engine"); }
    void doSkipProcessing(bool /*fastRamp*/, bool /*rampFromZero*/) override { record("doSkipProcessing"); }
    void dontSkipProcessing() override { record("dontSkipProcessing"); }
    std::vector<MODULE_CORE_INFO>* getModuleCoreList() override { record("getModuleCoreList"); return reinterpret_cast<std::vector<MODULE_CORE_INFO>*>(&m_marker); }
    std::vector<orucModuleCategory>* getModuleCoreCategories() override { record("getModuleCoreCategories"); return reinterpret_cast<std::vector<orucModuleCategory>*>(&m_marker); }
    int getChainRoleAt(int /*index*/) override { record("getChainRoleAt"); return 42; }
    int getModuleCoreCategory(const wxString& /*typeName*/) override { record("getModuleCoreCategory"); return 42; }
    wxCriticalSection* getChainLock() override { record("getChainLock"); return reinterpret_cast<wxCriticalSection*>(&m_marker); }
    void updateMappableParameter(int /*module*/, int /*parameter*/, int /*status*/, int /*data*/) override { record("updateMappableParameter"); }
    int openMidiMap(wxWindow* /*parent*/, int /*module*/, int /*parameter*/) override { record("openMidiMap"); return 42; }
    wxString getVendorAndProduct() override { record("getVendorAndProduct"); return wxString("engine"); }
    float getInputPeakDb() override { record("getInputPeakDb"); return 4.5f; }
    float getInputLevelDb() override { record("getInputLevelDb"); return 4.5f; }
    float getOutputLevelDb() override { record("getOutputLevelDb"); return 4.5f; }
    float getFlushedValue() override { record("getFlushedValue"); return 4.5f; }
    bool hasBanks() override { record("hasBanks"); return true; }
    wxString getUserGuideName() override { record("getUserGuideName"); return wxString("engine"); }
    void OnOpenAbout(wxWindow* /*parent*/) override { record("OnOpenAbout"); }
    void loadOptions() override { record("loadOptions"); }
    bool selectBank(int /*bankId*/) override { record("selectBank"); return true; }
    int setProgram(int /*programId*/) override { record("setProgram"); return 42; }
    int savePresetToBank(const wxString& /*name*/, int /*bank*/, const wxString& /*text*/, int /*program*/) override { record("savePresetToBank"); return 42; }
    int deleteProgram(bool /*resetOnly*/) override { record("deleteProgram"); return 42; }
    int getCurrentBank() override { record("getCurrentBank"); return 42; }
    int getCurrentProgramId() override { record("getCurrentProgramId"); return 42; }
    int exportBank() override { record("exportBank"); return 42; }
    int importBank() override { record("importBank"); return 42; }
    int exportProgram(const wxString& /*fileName*/) override { record("exportProgram"); return 42; }
    int importProgram(const wxString& /*fileName*/) override { record("importProgram"); return 42; }
    void deleteBank() override { record("deleteBank"); }
    int newBank() override { record("newBank"); return 42; }
    wxString getProgramFileType() override { record("getProgramFileType"); return wxString("engine"); }
    void resetInputPeak() override { record("resetInputPeak"); }
    void setInputAutoLevel(bool /*on*/) override { record("setInputAutoLevel"); }
    void resetOutputPeak() override { record("resetOutputPeak"); }
    void setOutputPeakFollow(bool /*on*/) override { record("setOutputPeakFollow"); }
    bool getOutputLimiter() override { record("getOutputLimiter"); return true; }
    void getProgramName(char* /*name*/) override { record("getProgramName"); }
    wxString getProgramNameString() override { record("getProgramNameString"); return wxString("engine"); }
    void setProgramName(char* /*name*/) override { record("setProgramName"); }
    void setProgramNameString(const wxString& /*name*/) override { record("setProgramNameString"); }
    oruTextFile* openOptions(bool /*forWriting*/) override { record("openOptions"); return reinterpret_cast<oruTextFile*>(&m_marker); }
    void closeOptions(oruTextFile* /*file*/) override { record("closeOptions"); }
    void writeOptionBool(const wxString& /*key*/, bool /*value*/) override { record("writeOptionBool"); }
    void setOptionBool(oruTextFile* /*file*/, const wxString& /*key*/, bool /*value*/) override { record("setOptionBool"); }
    bool readOptionBool(const wxString& /*key*/, bool /*defaultValue*/) override { record("readOptionBool"); return true; }
    bool getOptionBool(oruTextFile* /*file*/, const wxString& /*key*/, bool /*defaultValue*/) override { record("getOptionBool"); return true; }
    void setOptionString(oruTextFile* /*file*/, const wxString& /*key*/, const wxString& /*value*/) override { record("setOptionString"); }
    void setOptionInt(oruTextFile* /*file*/, const wxString& /*key*/, int /*value*/) override { record("setOptionInt"); }
    wxString getOptionString(oruTextFile* /*file*/, const wxString& /*key*/, const wxString& /*defaultValue*/) override { record("getOptionString"); return wxString("engine"); }
    int getOptionInt(oruTextFile* /*file*/, const wxString& /*key*/, int /*defaultValue*/) override { record("getOptionInt"); return 42; }
    oruGenericGUI* createGUI(wxWindow* /*parent*/) override { record("createGUI"); return reinterpret_cast<oruGenericGUI*>(&m_marker); }
    oruModulePanel* getGUI(int /*moduleIndex*/, wxWindow* /*parent*/) override { record("getGUI"); return reinterpret_cast<oruModulePanel*>(&m_marker); }
    int getModuleHeight() override { record("getModuleHeight"); return 42; }
    bool hasModuleChain() override { record("hasModuleChain"); return true; }
    bool isMultiModule() override { record("isMultiModule"); return true; }
    orucParamMap* getParamMap() override { record("getParamMap"); return reinterpret_cast<orucParamMap*>(&m_marker); }
    wxString getParamMapParameterName(orucParamMapIterator /*entry*/) override { record("getParamMapParameterName"); return wxString("engine"); }
    bool getParamMapMidi(orucParamMapIterator /*entry*/, int* /*status*/, int* /*data*/) override { record("getParamMapMidi"); return true; }
    wxString getParamMapModuleName(orucParamMapIterator /*entry*/) override { record("getParamMapModuleName"); return wxString("engine"); }
    int getParamMapModuleIndex(orucParamMapIterator /*entry*/) override { record("getParamMapModuleIndex"); return 42; }
    int processInterleaved(float* /*samples*/, int /*count*/, int /*channels*/) override { record("processInterleaved"); return 42; }
    void processPlanar(float** /*inputs*/, float** /*outputs*/, int /*count*/) override { record("processPlanar"); }
    int getChannelCount() override { record("getChannelCount"); return 42; }
    const char* getVendorString() override { record("getVendorString"); return "engine"; }
    const char* getProductString() override { record("getProductString"); return "engine"; }
    int getNumAutomatableParameters() override { record("getNumAutomatableParameters"); return 42; }
    float getStreamSampleRate() override { record("getStreamSampleRate"); return 4.5f; }
    float getSampleRate() override { record("getSampleRate"); return 4.5f; }
    void setExternalSampleRate(float /*rate*/) override { record("setExternalSampleRate"); }
    void setChannels(int /*channels*/) override { record("setChannels"); }
    void setMaxBlockSize(int /*frames*/) override { record("setMaxBlockSize"); }
    int getMaxBlockSize() override { record("getMaxBlockSize"); return 42; }
    orucProcessSpec getProcessSpec() override { record("getProcessSpec"); return {4.5f, 42, 1}; }
    int getLatencySamples() override { record("getLatencySamples"); return 7; }
    bool hasBankChunks() override { record("hasBankChunks"); return true; }
    const orucStockParameter* getAutomatableParameter(int /*index*/) override { record("getAutomatableParameter"); return reinterpret_cast<const orucStockParameter*>(&m_marker); }
    bool sendAutomationInt(int /*stockId*/, int /*value*/) override { record("sendAutomationInt"); return true; }
    bool sendAutomationBool(int /*stockId*/, bool /*value*/) override { record("sendAutomationBool"); return true; }
    bool sendAutomationFloat(int /*stockId*/, float /*value*/) override { record("sendAutomationFloat"); return true; }
    float getHostAutomationFloat_0_1_Now(int /*index*/) override { record("getHostAutomationFloat_0_1_Now"); return 4.5f; }
    float getHostAutomationValue(int /*index*/) override { record("getHostAutomationValue"); return 4.5f; }
    bool setHostAutomationFloat_0_1(int /*index*/, float /*value*/) override { record("setHostAutomationFloat_0_1"); return true; }
    bool setHostAutomationValue(int /*index*/, float /*value*/) override { record("setHostAutomationValue"); return true; }
    void beginParameterEdit() override { record("beginParameterEdit"); }
    bool endParameterEdit() override { record("endParameterEdit"); return true; }
    bool setPreset(const void* /*data*/, int /*size*/, bool /*fromBank*/) override { record("setPreset"); return true; }
    bool getPreset(void** /*data*/, int* /*size*/) override { record("getPreset"); return true; }
    int setBank(const void* /*data*/, int /*size*/) override { record("setBank"); return 42; }
    int getBank(void** /*data*/, int* /*size*/) override { record("getBank"); return 42; }
    void startPresetTimer() override { record("startPresetTimer"); }
    bool testPresetTimerTooClose(int /*milliseconds*/) override { record("testPresetTimerTooClose"); return true; }
    int getProgramsInBank() override { record("getProgramsInBank"); return 42; }
    const char* getProgramNameIndexed(int /*index*/) override { record("getProgramNameIndexed"); return "engine"; }
    int getCurrentProgram() override { record("getCurrentProgram"); return 42; }
    int OnMidiIn(unsigned char /*status*/, unsigned char /*a*/, unsigned char /*b*/) override { record("OnMidiIn"); return 42; }
    void OnStartStream() override { record("OnStartStream"); }
    void OnStopStream() override { record("OnStopStream"); }
    void setCpuLoad(float /*percent*/) override { record("setCpuLoad"); }
    void OnEditorIdle() override { record("OnEditorIdle"); }
    bool isDoublePrecision() override { record("isDoublePrecision"); return true; }
    II_miscCoreAccess* findModuleByTypeName(const char* /*typeName*/) override { record("findModuleByTypeName"); return reinterpret_cast<II_miscCoreAccess*>(&m_marker); }
    int getModuleCoreIndex(const char* /*typeName*/) override { record("getModuleCoreIndex"); return 42; }
    oruPresetManager* getPresetManager() override { record("getPresetManager"); return reinterpret_cast<oruPresetManager*>(&m_marker); }
    void setChannelSwitch(bool fadeIn) override { recordFlag("setChannelSwitch", fadeIn); }
    void deleteModuleFromStock(const char* /*typeName*/) override { record("deleteModuleFromStock"); }

private:
    void record(const char* op) { m_log.calls.push_back({m_id, op, false}); }
    void recordFlag(const char* op, bool flag) { m_log.calls.push_back({m_id, op, flag}); }
    int m_id;
    CallLog& m_log;
    bool* m_deleted;
};

// The standalone's wrapper with recording engines in entries 0, 128, 3 and 131; entry 0
// active.
struct Fixture {
    CallLog log;
    oruFormatWrapperLive w;
    char nameBuffer[32] = {};
    int intOut = 0;
    bool boolOut = false;
    float floatOut = 0.0f;
    void* voidOut = nullptr;
    float samples[4] = {};
    float left[4] = {}, right[4] = {};
    float* planes[2] = {left, right};
    orucParamMap map{{0, 1, -1, -1}};
    orucParamMapIterator entry = map.begin();

    explicit Fixture(std::initializer_list<int> slots = {0, 128, 3, 131})
    {
        for (int slot : slots) w.m_pEngines[slot] = new RecordingEngine(slot, log);
        w.selectEngine(0, 0);
    }
    RecordingEngine& engine(int slot) { return *static_cast<RecordingEngine*>(w.m_pEngines[slot]); }
    RecordingEngine& active() { return *static_cast<RecordingEngine*>(w.m_pActiveEngine); }
};

enum class Route { Active, All, First, Own };

struct RouteCase {
    const char* op;
    Route route;
    std::function<void(Fixture&, oruFormatWrapper&)> call;
};

const RouteCase kRoutes[] = {
    {"postCtor", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.postCtor(1, 1); }},
    {"getGUISize", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getGUISize(), wxSize(7, 9)); }},
    {"getMainGUI", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getMainGUI(), reinterpret_cast<oruGenericGUI*>(&f.active().m_marker)); }},
    {"clearMainGUI", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.clearMainGUI(); }},
    {"setChainParameterBool", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.setChainParameterBool(1, true)); }},
    {"setChainParameterInt", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.setChainParameterInt(1, 1)); }},
    {"setChainParameterFloat", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.setChainParameterFloat(1, 1.0f)); }},
    {"getChainParameterBool", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getChainParameterBool(1, &f.boolOut)); }},
    {"getChainParameterInt", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getChainParameterInt(1, &f.intOut)); }},
    {"getChainParameterFloat", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getChainParameterFloat(1, f.samples)); }},
    {"getGUIPanel", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getGUIPanel(), reinterpret_cast<wxWindow*>(&f.active().m_marker)); }},
    {"clearPreset", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.clearPreset()); }},
    {"openModuleTweak", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.openModuleTweak(nullptr)); }},
    {"getControlCallback", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getControlCallback(), nullptr); }},
    {"findModuleIndex", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.findModuleIndex(nullptr), 42); }},
    {"moveModule", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.moveModule(1, 1)); }},
    {"insertModuleLast", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.insertModuleLast(1); }},
    {"deleteModule", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.deleteModule(nullptr); }},
    {"replaceModule", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.replaceModule(nullptr, 1); }},
    {"insertModuleAfter", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.insertModuleAfter(nullptr, 1); }},
    {"insertModuleAfter", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.insertModuleAfter(nullptr, 1, {}); }},
    {"insertModuleBefore", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.insertModuleBefore(nullptr, 1); }},
    {"getModuleCount", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleCount(), 42); }},
    {"prepareProcessing", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.prepareProcessing()); }},
    {"unprepareProcessing", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.unprepareProcessing()); }},
    {"setOutputLimiter", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setOutputLimiter(true); }},
    {"setMidiLearnMenu", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setMidiLearnMenu(true); }},
    {"getMidiLearnMenu", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getMidiLearnMenu()); }},
    {"benchmarkModules", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.benchmarkModules(); }},
    {"getCopyrightsText", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getCopyrightsText(), wxString("engine")); }},
    {"getCreditsText", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getCreditsText(), wxString("engine")); }},
    {"doSkipProcessing", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.doSkipProcessing(true, true); }},
    {"dontSkipProcessing", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.dontSkipProcessing(); }},
    {"getModuleCoreList", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleCoreList(), reinterpret_cast<std::vector<MODULE_CORE_INFO>*>(&f.active().m_marker)); }},
    {"getModuleCoreCategories", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleCoreCategories(), reinterpret_cast<std::vector<orucModuleCategory>*>(&f.active().m_marker)); }},
    {"getChainRoleAt", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getChainRoleAt(1), 42); }},
    {"getModuleCoreCategory", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleCoreCategory(wxString("x")), 42); }},
    {"getChainLock", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getChainLock(), reinterpret_cast<wxCriticalSection*>(&f.active().m_marker)); }},
    {"updateMappableParameter", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.updateMappableParameter(1, 1, 1, 1); }},
    {"openMidiMap", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.openMidiMap(nullptr, 1, 1), 42); }},
    {"getVendorAndProduct", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getVendorAndProduct(), wxString("engine")); }},
    {"getInputPeakDb", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getInputPeakDb(), 4.5f); }},
    {"getInputLevelDb", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getInputLevelDb(), 4.5f); }},
    {"getOutputLevelDb", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getOutputLevelDb(), 4.5f); }},
    {"getFlushedValue", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getFlushedValue(), 4.5f); }},
    {"hasBanks", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.hasBanks(), false); }},
    {"getUserGuideName", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getUserGuideName(), wxString("engine")); }},
    {"OnOpenAbout", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.OnOpenAbout(nullptr); }},
    {"loadOptions", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.loadOptions(); }},
    {"selectBank", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.selectBank(1)); }},
    {"setProgram", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.setProgram(1), 42); }},
    {"savePresetToBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.savePresetToBank(wxString("x"), 1, wxString("x"), 1), 0); }},
    {"deleteProgram", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.deleteProgram(true), 0); }},
    {"getCurrentBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getCurrentBank(), -1); }},
    {"getCurrentProgramId", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getCurrentProgramId(), -1); }},
    {"exportBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.exportBank(), 0); }},
    {"importBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.importBank(), 0); }},
    {"exportProgram", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.exportProgram(wxString("x")), 0); }},
    {"importProgram", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.importProgram(wxString("x")), -1); }},
    {"deleteBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.deleteBank(); }},
    {"newBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.newBank(), -1); }},
    {"getProgramFileType", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getProgramFileType(), wxString()); }},
    {"resetInputPeak", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.resetInputPeak(); }},
    {"setInputAutoLevel", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setInputAutoLevel(true); }},
    {"resetOutputPeak", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.resetOutputPeak(); }},
    {"setOutputPeakFollow", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setOutputPeakFollow(true); }},
    {"getOutputLimiter", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getOutputLimiter(), false); }},
    {"getProgramName", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.getProgramName(f.nameBuffer); }},
    {"getProgramNameString", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getProgramNameString(), wxString("engine")); }},
    {"setProgramName", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setProgramName(f.nameBuffer); }},
    {"setProgramNameString", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setProgramNameString(wxString("x")); }},
    {"openOptions", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.openOptions(true), nullptr); }},
    {"closeOptions", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.closeOptions(nullptr); }},
    {"writeOptionBool", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.writeOptionBool(wxString("x"), true); }},
    {"setOptionBool", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setOptionBool(nullptr, wxString("x"), true); }},
    {"readOptionBool", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.readOptionBool(wxString("x"), true), false); }},
    {"getOptionBool", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getOptionBool(nullptr, wxString("x"), true), false); }},
    {"setOptionString", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setOptionString(nullptr, wxString("x"), wxString("x")); }},
    {"setOptionInt", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setOptionInt(nullptr, wxString("x"), 1); }},
    {"getOptionString", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getOptionString(nullptr, wxString("x"), wxString("x")), wxString()); }},
    {"getOptionInt", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getOptionInt(nullptr, wxString("x"), 1), -1); }},
    {"createGUI", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.createGUI(nullptr), reinterpret_cast<oruGenericGUI*>(&f.active().m_marker)); }},
    {"getGUI", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getGUI(1, nullptr), reinterpret_cast<oruModulePanel*>(&f.active().m_marker)); }},
    {"getModuleHeight", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleHeight(), 42); }},
    {"hasModuleChain", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.hasModuleChain(), false); }},
    {"isMultiModule", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.isMultiModule(), false); }},
    {"getParamMap", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getParamMap()->empty()); }},
    {"getParamMapParameterName", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getParamMapParameterName(f.entry), wxString()); }},
    {"getParamMapMidi", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getParamMapMidi(f.entry, &f.intOut, &f.intOut), false); }},
    {"getParamMapModuleName", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getParamMapModuleName(f.entry), wxString()); }},
    {"getParamMapModuleIndex", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getParamMapModuleIndex(f.entry), -1); }},
    {"processInterleaved", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.processInterleaved(f.samples, 1, 1), 42); }},
    {"processPlanar", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.processPlanar(f.planes, f.planes, 1); }},
    {"getChannelCount", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getChannelCount(), 42); }},
    {"getVendorString", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_STREQ(w.getVendorString(), "engine"); }},
    {"getProductString", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_STREQ(w.getProductString(), "engine"); }},
    {"getNumAutomatableParameters", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getNumAutomatableParameters(), 42); }},
    {"getStreamSampleRate", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getStreamSampleRate(), 4.5f); }},
    {"getSampleRate", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getSampleRate(), 4.5f); }},
    {"setExternalSampleRate", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setExternalSampleRate(1.0f); }},
    {"setChannels", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setChannels(1); }},
    {"setMaxBlockSize", Route::All, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setMaxBlockSize(64); }},
    {"getMaxBlockSize", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getMaxBlockSize(), 42); }},
    {"getProcessSpec", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getProcessSpec().maxBlockFrames, 42); }},
    {"getLatencySamples", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getLatencySamples(), 7); }},
    {"hasBankChunks", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.hasBankChunks(), false); }},
    {"getAutomatableParameter", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getAutomatableParameter(1), nullptr); }},
    {"sendAutomationInt", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.sendAutomationInt(1, 1), false); }},
    {"sendAutomationBool", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.sendAutomationBool(1, true), false); }},
    {"sendAutomationFloat", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.sendAutomationFloat(1, 1.0f), false); }},
    {"getHostAutomationFloat_0_1_Now", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getHostAutomationFloat_0_1_Now(1), 0.0f); }},
    {"getHostAutomationValue", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getHostAutomationValue(1), 0.0f); }},
    {"setHostAutomationFloat_0_1", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.setHostAutomationFloat_0_1(1, 1.0f), false); }},
    {"setHostAutomationValue", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.setHostAutomationValue(1, 1.0f), false); }},
    {"beginParameterEdit", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.beginParameterEdit(); }},
    {"endParameterEdit", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.endParameterEdit(), false); }},
    {"setPreset", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.setPreset(nullptr, 1, true), false); }},
    {"getPreset", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getPreset(&f.voidOut, &f.intOut), false); }},
    {"setBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.setBank(nullptr, 1), 0); }},
    {"getBank", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getBank(&f.voidOut, &f.intOut), 0); }},
    {"startPresetTimer", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.startPresetTimer(); }},
    {"testPresetTimerTooClose", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.testPresetTimerTooClose(1), false); }},
    {"getProgramsInBank", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getProgramsInBank(), 42); }},
    {"getProgramNameIndexed", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_STREQ(w.getProgramNameIndexed(1), "engine"); }},
    {"getCurrentProgram", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getCurrentProgram(), 42); }},
    {"OnMidiIn", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.OnMidiIn(1, 1, 1), 42); }},
    {"OnStartStream", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.OnStartStream(); }},
    {"OnStopStream", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.OnStopStream(); }},
    {"setCpuLoad", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setCpuLoad(1.0f); }},
    {"OnEditorIdle", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.OnEditorIdle(); }},
    {"isDoublePrecision", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.isDoublePrecision(), false); }},
    {"findModuleByTypeName", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.findModuleByTypeName("x"), nullptr); }},
    {"getModuleCoreIndex", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getModuleCoreIndex("x"), -1); }},
    {"getPresetManager", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getPresetManager(), nullptr); }},
    {"setChannelSwitch", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.setChannelSwitch(true); }},
    {"deleteModuleFromStock", Route::First, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.deleteModuleFromStock("x"); }},
};

}  // namespace

TEST(oruFormatWrapper, EveryOperationTakesItsRoute)
{
    ASSERT_EQ(sizeof(kRoutes) / sizeof(kRoutes[0]), 136u);
    for (const RouteCase& c : kRoutes) {
        SCOPED_TRACE(c.op);
        Fixture f;
        c.call(f, f.w);
        const std::vector<int> got = f.log.enginesThatGot(c.op);
        switch (c.route) {
        case Route::Active: EXPECT_EQ(got, std::vector<int>({0})); break;
        case Route::All: EXPECT_EQ(got, std::vector<int>({0, 128, 3, 131})); break;
        case Route::First: EXPECT_EQ(got, std::vector<int>({0, 128})); break;
        case Route::Own: EXPECT_TRUE(f.log.calls.empty()); break;
        }
        // Only the operation itself reaches engines: no switch without a pending request.
        EXPECT_EQ(got.size(), f.log.calls.size());
    }
}

TEST(oruFormatWrapper, ForwardingFollowsTheActiveEngine)
{
    Fixture f;
    f.w.selectEngine(3, 1);
    EXPECT_EQ(f.w.m_pActiveEngine, f.w.m_pEngines[131]);
    EXPECT_EQ(f.w.getChainLock(), reinterpret_cast<wxCriticalSection*>(&f.engine(131).m_marker));
    EXPECT_EQ(f.log.enginesThatGot("getChainLock"), std::vector<int>({131}));

    f.w.selectEngine(0, 2);  // no such precision: no engine active
    EXPECT_EQ(f.w.m_pActiveEngine, nullptr);
    f.w.selectEngine(0, 1);
    EXPECT_EQ(f.w.m_pActiveEngine, f.w.m_pEngines[128]);
}

TEST(oruFormatWrapper, PrepareJoinsByAndAndStopsAtTheFirstRefusal)
{
    {
        Fixture f({0});
        f.engine(0).answer = false;
        EXPECT_FALSE(f.w.prepareProcessing());
        EXPECT_EQ(f.log.enginesThatGot("prepareProcessing"), std::vector<int>({0}));
    }
    {
        Fixture f({0, 128});
        f.engine(0).answer = false;
        EXPECT_FALSE(f.w.prepareProcessing());
        EXPECT_FALSE(f.w.unprepareProcessing());
        EXPECT_EQ(f.log.enginesThatGot("prepareProcessing"), std::vector<int>({0}));
        EXPECT_EQ(f.log.enginesThatGot("unprepareProcessing"), std::vector<int>({0}));
    }
    {
        Fixture f({0, 128, 5});
        f.engine(5).answer = false;
        EXPECT_FALSE(f.w.prepareProcessing());
        EXPECT_EQ(f.log.enginesThatGot("prepareProcessing"), std::vector<int>({0, 128, 5}));
    }
    {
        oruFormatWrapperLive empty;
        EXPECT_TRUE(empty.prepareProcessing());
        EXPECT_TRUE(empty.unprepareProcessing());
        empty.setExternalSampleRate(48000.0f);  // broadcasts work with no engine
    }
}

TEST(oruFormatWrapper, DeleteModuleFromStockReachesOnlyTheFirstEngineOfEachPrecision)
{
    Fixture f({0, 128, 1, 129, 127, 255});
    f.w.deleteModuleFromStock("wah");
    EXPECT_EQ(f.log.enginesThatGot("deleteModuleFromStock"), std::vector<int>({0, 128}));
    f.w.setExternalSampleRate(96000.0f);
    EXPECT_EQ(f.log.enginesThatGot("setExternalSampleRate"), std::vector<int>({0, 128, 1, 129, 127, 255}));
}

TEST(oruFormatWrapper, PendingSwitchFadesOutThenInAndHandsOverAfterTheBlock)
{
    Fixture f;
    f.w.m_iPendingChannel = 3;
    f.w.m_iPendingPrecision = 1;
    f.w.processPlanar(f.planes, f.planes, 4);

    // The latency of both engines is compared after the block, to tell the host of a change.
    ASSERT_EQ(f.log.calls.size(), 5u);
    EXPECT_EQ(f.log.calls[3].engine, 0);
    EXPECT_EQ(f.log.calls[3].op, "getLatencySamples");
    EXPECT_EQ(f.log.calls[4].engine, 131);
    EXPECT_EQ(f.log.calls[4].op, "getLatencySamples");
    EXPECT_EQ(f.log.calls[0].engine, 0);
    EXPECT_EQ(f.log.calls[0].op, "setChannelSwitch");
    EXPECT_FALSE(f.log.calls[0].flag);  // fade-out of the old engine's last block
    EXPECT_EQ(f.log.calls[1].engine, 131);
    EXPECT_EQ(f.log.calls[1].op, "setChannelSwitch");
    EXPECT_TRUE(f.log.calls[1].flag);   // fade-in of the new engine's first block
    EXPECT_EQ(f.log.calls[2].engine, 0);
    EXPECT_EQ(f.log.calls[2].op, "processPlanar");
    EXPECT_EQ(f.w.m_pActiveEngine, f.w.m_pEngines[131]);
    EXPECT_EQ(f.w.m_iPendingChannel, -1);
    EXPECT_EQ(f.w.m_iPendingPrecision, -1);

    f.log.calls.clear();
    EXPECT_EQ(f.w.processInterleaved(f.samples, 2, 2), 42);
    EXPECT_EQ(f.log.enginesThatGot("processInterleaved"), std::vector<int>({131}));
    EXPECT_EQ(f.log.calls.size(), 1u);
}

TEST(oruFormatWrapper, SwitchToNoEngineIsDroppedAndTheActiveEngineKeepsTheStream)
{
    const struct {
        int channel, precision;
    } requests[] = {{5, 0}, {3, 2}, {200, 0}, {-1, 1}, {7, 1}};
    for (const auto& r : requests) {
        SCOPED_TRACE(r.channel * 10 + r.precision);
        Fixture f;
        f.w.m_iPendingChannel = r.channel;
        f.w.m_iPendingPrecision = r.precision;
        f.w.processPlanar(f.planes, f.planes, 4);
        EXPECT_EQ(f.log.enginesThatGot("setChannelSwitch").size(), 0u);
        EXPECT_EQ(f.log.enginesThatGot("processPlanar"), std::vector<int>({0}));
        EXPECT_EQ(f.w.m_pActiveEngine, f.w.m_pEngines[0]);
        EXPECT_EQ(f.w.m_iPendingChannel, -1);
        // -1 in either field is no request at all: the other field stays as written.
        EXPECT_EQ(f.w.m_iPendingPrecision, r.channel == -1 ? r.precision : -1);
    }
}

TEST(oruFormatWrapper, StandaloneHostCallbacks)
{
    oruFormatWrapperLive w;
    EXPECT_EQ(w.getHostKind(), "Live Host");
    EXPECT_FALSE(w.hostBeginEdit(3));
    EXPECT_FALSE(w.hostEndEdit(3));
    w.setAutomatedBool(0, true);
    w.setAutomatedInt(0, 1, 0, 2);
    w.setAutomatedFloat(0, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(w.m_pActiveEngine, nullptr);
}

TEST(oruFormatWrapper, OwnParameterMapStaysEmptyAndValid)
{
    oruFormatWrapperLive w;
    orucParamMap* map = w.getParamMap();
    ASSERT_NE(map, nullptr);
    map->push_back({1, 2, 3, 4});  // a caller that writes into it
    EXPECT_EQ(w.getParamMap(), map);
    EXPECT_TRUE(map->empty());
}

TEST(oruFormatWrapper, ConstructionAndTearDown)
{
    CallLog log;
    bool deleted0 = false, deleted128 = false, deleted7 = false;
    {
        oruFormatWrapperLive w;
        for (II_miscNativeAccess* e : w.m_pEngines) EXPECT_EQ(e, nullptr);
        EXPECT_EQ(w.m_pActiveEngine, nullptr);
        EXPECT_EQ(w.m_iPendingChannel, -1);
        EXPECT_EQ(w.m_iPendingPrecision, -1);

        w.m_pEngines[0] = new RecordingEngine(0, log, &deleted0);
        w.m_pEngines[128] = new RecordingEngine(128, log, &deleted128);
        w.m_pEngines[7] = new RecordingEngine(7, log, &deleted7);
        w.selectEngine(0, 0);
        w.deleteEngines();
        EXPECT_TRUE(deleted0);
        EXPECT_TRUE(deleted128);
        EXPECT_FALSE(deleted7);
        EXPECT_EQ(w.m_pActiveEngine, nullptr);
        EXPECT_EQ(w.m_pEngines[0], nullptr);
        EXPECT_EQ(w.m_pEngines[128], nullptr);
        w.deleteEngines();  // a second tear-down finds nothing to delete twice
    }
    // The wrapper owns its engines: the destructor frees what tear-down did not visit.
    EXPECT_TRUE(deleted7);
    EXPECT_TRUE(log.calls.empty());
}

// Every operation the engine interface declares has its route in the table above: one the
// interface gains without a route (forwarded, broadcast or the wrapper's own) fails here.
TEST(oruFormatWrapper, TheRouteTableCoversTheWholeEngineInterface)
{
    std::ifstream header(ORU_ENGINE_INTERFACE_HEADER);
    ASSERT_TRUE(header.good()) << ORU_ENGINE_INTERFACE_HEADER;
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    const std::regex declaration(R"(virtual\s+[^;(]*?\b(\w+)\s*\([^;]*=\s*0\s*;)");
    std::set<std::string> declared;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
        declared.insert((*it)[1].str());
    std::set<std::string> routed;
    for (const RouteCase& c : kRoutes) routed.insert(c.op);
    EXPECT_GE(declared.size(), 100u);  // the parse found the interface
    for (const std::string& op : declared) EXPECT_TRUE(routed.count(op)) << op << " has no route";
    for (const std::string& op : routed) EXPECT_TRUE(declared.count(op)) << op << " is not in the interface";
}
