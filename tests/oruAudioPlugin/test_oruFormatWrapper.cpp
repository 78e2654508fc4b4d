/*
 * Proves that the format wrapper sends the engine interface's operations to the right engines and
 * looks after the engines it owns. Recording engines are placed in the wrapper's table and write
 * their calls into one shared log under their id. The interface's .def list is expanded into rows,
 * and a test calls each row on the wrapper and compares the log with the route its kind stands
 * for. Operations the wrapper writes by hand go through a second table, and two tests keep both
 * tables in step. The remaining tests cover selection, joined answers, adoption and tear-down.
 */
#include <gtest/gtest.h>

#include <concepts>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "oruFormatWrapper.h"

namespace {

// Who was called with what, across all engines of one test, in call order.
struct CallLog {
    // engine is the id given at construction, which the tests set to the table entry. op is the
    // bare method name, without parameters.
    struct Call {
        int engine;
        std::string op;
    };
    std::vector<Call> calls;
    // Keeps call order and repeats, so a comparison with {0, 128} also fails when an engine was
    // called twice or in the wrong order.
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
    // deleted is optional: tests that watch ownership pass a flag, which must outlive the engine
    // because the destructor writes to it. The log is held by reference and must be there for as
    // long as the engine can be called.
    RecordingEngine(int id, CallLog& log, bool* deleted = nullptr) : m_id(id), m_log(log), m_deleted(deleted) {}
    ~RecordingEngine() override
    {
        if (m_deleted) *m_deleted = true;
    }

    int m_marker = 0;     // the address of this answers pointer-returning operations
    bool answer = true;   // what prepareProcessing / unprepareProcessing answer

    // The overrides below log their own name and ignore their arguments, which lets checkRow pass
    // null pointers. The name must match the method exactly, because it is compared with the name
    // the list gives. Answers such as 42, 4.5 or "engine" stand out from a 0 or an empty text that
    // came from no engine.
    void postCtor(int /*bank*/, int /*program*/) override { record("postCtor"); }
    wxSize getGUISize() override { record("getGUISize"); return wxSize(7, 9); }
    // The pointer is the address of this engine's own m_marker under another type. The tests
    // compare it and never follow it, and since each engine has its own marker, the address tells
    // which engine answered.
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
        // Same name as the overload without setUp, so the log does not tell the two apart.
        record("insertModuleAfter");
    }
    void insertModuleBefore(II_miscCoreAccess* /*module*/, int /*coreIndex*/) override { record("insertModuleBefore"); }
    int getModuleCount() override { record("getModuleCount"); return 42; }
    // With answer set to false the engine refuses, which lets the tests below see where the
    // wrapper stops asking.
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
    void fadeOutAndSkipProcessing() override { record("fadeOutAndSkipProcessing"); }
    std::vector<MODULE_CORE_INFO>* getModuleCoreList() override { record("getModuleCoreList"); return reinterpret_cast<std::vector<MODULE_CORE_INFO>*>(&m_marker); }
    std::vector<orucModuleCategory>* getModuleCoreCategories() override { record("getModuleCoreCategories"); return reinterpret_cast<std::vector<orucModuleCategory>*>(&m_marker); }
    int getChainRoleAt(int /*index*/) override { record("getChainRoleAt"); return 42; }
    int getModuleCoreCategory(const wxString& /*typeName*/) override { record("getModuleCoreCategory"); return 42; }
    oruChainLock* getChainLock() override { record("getChainLock"); return reinterpret_cast<oruChainLock*>(&m_marker); }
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
    // 7 and not the 42 of the other int answers: the getLatencySamples case in kOwnCases expects
    // exactly this number.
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
    bool postMidiForNextBlock(unsigned char /*status*/, unsigned char /*a*/, unsigned char /*b*/) override { record("postMidiForNextBlock"); return true; }
    bool setModuleParameterFromEditor(II_miscCoreAccess* /*module*/, uint64_t /*serial*/, int /*id*/, float /*value*/) override
    {
        record("setModuleParameterFromEditor");
        return true;
    }
    oruEditorValueRoad setModuleValueFromEditor(II_miscCoreAccess* /*module*/, uint64_t /*serial*/, int /*id*/, int /*type*/,
                                                int /*value*/) override
    {
        record("setModuleValueFromEditor");
        return oruEditorValueRoad::Set;
    }
    void OnStartStream() override { record("OnStartStream"); }
    void OnStopStream() override { record("OnStopStream"); }
    void setCpuLoad(float /*percent*/) override { record("setCpuLoad"); }
    void OnEditorIdle() override { record("OnEditorIdle"); }
    bool isDoublePrecision() override { record("isDoublePrecision"); return true; }
    II_miscCoreAccess* findModuleByTypeName(const char* /*typeName*/) override { record("findModuleByTypeName"); return reinterpret_cast<II_miscCoreAccess*>(&m_marker); }
    int getModuleCoreIndex(const char* /*typeName*/) override { record("getModuleCoreIndex"); return 42; }
    oruPresetManager* getPresetManager() override { record("getPresetManager"); return reinterpret_cast<oruPresetManager*>(&m_marker); }
    void deleteModuleFromStock(const char* /*typeName*/) override { record("deleteModuleFromStock"); }

private:
    void record(const char* op) { m_log.calls.push_back({m_id, op}); }
    int m_id;
    CallLog& m_log;
    bool* m_deleted;
};

// The standalone's wrapper with recording engines in entries 0, 128, 3 and 131; entry 0
// active.
struct Fixture {
    // log is declared ahead of w and is therefore destroyed after it; w owns the engines, and they
    // refer to the log.
    CallLog log;
    oruFormatWrapperLive w;
    char nameBuffer[32] = {};
    int intOut = 0;
    bool boolOut = false;
    float floatOut = 0.0f;
    void* voidOut = nullptr;
    // Holds an interleaved block of 2 frames in 2 channels, 2 x 2 = 4 values. left and right below
    // hold 4 frames each for the planar calls.
    float samples[4] = {};
    float left[4] = {}, right[4] = {};
    float* planes[2] = {left, right};
    orucParamMap map{{0, 1, -1, -1}};
    orucParamMapIterator entry = map.begin();

    // Puts a recording engine into each listed entry, with the entry as its id, and makes entry 0
    // active, so a custom list needs 0 for a test to have an active engine. The two precisions lie
    // 128 entries apart: 3 and 131 = 128 + 3 are the same position in each half. The wrapper takes
    // ownership of the engines.
    explicit Fixture(std::initializer_list<int> slots = {0, 128, 3, 131})
    {
        for (int slot : slots) w.adoptEngine(slot, new RecordingEngine(slot, log));
        w.selectEngine(0, 0);
    }
    // The entry must be filled, since the null pointer of an empty one is dereferenced here. The
    // cast holds because the fixture adopts nothing but RecordingEngine objects.
    RecordingEngine& engine(int slot) { return *static_cast<RecordingEngine*>(w.engineAt(slot)); }
    RecordingEngine& active() { return *static_cast<RecordingEngine*>(w.activeEngine()); }
};

// Active is the one selected engine, All is every engine in the table, First is entries 0 and 128
// only, and Own means the wrapper answers without calling an engine.
enum class Route { Active, All, First, Own };

// The wrapper's hand-written operations (the OWN rows of the list) and where each goes.
struct OwnCase {
    const char* op;
    Route route;
    std::function<void(Fixture&, oruFormatWrapper&)> call;
};

// Each OWN row of the list needs one case here. A case should make a single call on the wrapper,
// since expectRoute fails on a repeat or on any other operation in the log.
const OwnCase kOwnCases[] = {
    {"getParamMap", Route::Own, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_TRUE(w.getParamMap()->empty()); }},
    {"getLatencySamples", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { EXPECT_EQ(w.getLatencySamples(), 7); }},
    {"OnEditorIdle", Route::Active, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.OnEditorIdle(); }},
    {"deleteModuleFromStock", Route::First, []([[maybe_unused]] Fixture& f, oruFormatWrapper& w) { w.deleteModuleFromStock("x"); }},
};

// The expected lists fit the default fixture only: engines in 0, 128, 3 and 131, with entry 0
// active. A test with other entries or another selection compares the log itself. The fixture must
// be fresh, because any earlier call would still be in its log.
void expectRoute(const Fixture& f, const char* op, Route route)
{
    const std::vector<int> got = f.log.enginesThatGot(op);
    switch (route) {
    case Route::Active: EXPECT_EQ(got, std::vector<int>({0})); break;
    // The order goes by position and then by precision: 0 and 128 for position 0, then 3 and 131
    // for position 3.
    case Route::All: EXPECT_EQ(got, std::vector<int>({0, 128, 3, 131})); break;
    case Route::First: EXPECT_EQ(got, std::vector<int>({0, 128})); break;
    case Route::Own: EXPECT_TRUE(f.log.calls.empty()); break;
    }
    // Only the operation itself reaches engines.
    EXPECT_EQ(got.size(), f.log.calls.size());
}

// One row of the list, called on the wrapper with value-initialised arguments (the recording
// engines never look at them). A forwarded operation must answer what the active engine
// answers, an answered one the row's answer.
template <typename R, typename... A, typename Answer = std::nullptr_t>
void checkRow(Fixture& f, const char* op, Route route, R (II_miscNativeAccess::*operation)(A...),
              Answer answer = nullptr)
{
    // The operation is a pointer to a member of II_miscNativeAccess, so the call is made through
    // that type, and virtual dispatch leads to the wrapper's override.
    II_miscNativeAccess& wrapper = f.w;
    if constexpr (std::is_void_v<R>) {
        (wrapper.*operation)(std::remove_cvref_t<A>{}...);
        expectRoute(f, op, route);
    } else {
        // std::remove_cvref_t turns a parameter such as const wxString& into a plain type that {}
        // can build: null for a pointer, 0 for a number, an empty string. These temporaries live
        // until the call has returned.
        const R got = (wrapper.*operation)(std::remove_cvref_t<A>{}...);
        // The route has to be checked before the direct call on the active engine below, because
        // that call is logged too: the list would then read {0, 0} instead of {0}.
        expectRoute(f, op, route);
        if constexpr (std::equality_comparable<R>) {
            if (route == Route::Active) {
                // The same call made straight on the active engine gives the answer expected of
                // the wrapper. For pointers this compares marker addresses, so an answer taken
                // from entry 128 would fail.
                EXPECT_EQ(got, (f.active().*operation)(std::remove_cvref_t<A>{}...));
            }
            // Answer stays std::nullptr_t when the row gives no answer, and the comparison is then
            // compiled out. Otherwise answer is a function that builds the expected value when
            // called.
            if constexpr (!std::is_same_v<Answer, std::nullptr_t>) {
                EXPECT_EQ(got, answer());
            }
        }
    }
}

// Every row of the engine interface's list, in order, with the route its kind gives.
struct Row {
    const char* op;
    bool own;
    std::function<void(Fixture&)> check;
};

// The cast to an exact member pointer type picks one overload, which the bare name could not do
// for insertModuleAfter. params is the row's parameter list including its parentheses.
#define ORU_ROW_OPERATION(ret, name, params) static_cast<ret(II_miscNativeAccess::*) params>(&II_miscNativeAccess::name)
// The lambda captures nothing and gets its fixture when it is called, so building kRows creates no
// wrapper and no engine. args is not used by these expansions.
#define ORU_ENGINE_FORWARD(ret, name, params, args) \
    {#name, false, [](Fixture& f) { checkRow(f, #name, Route::Active, ORU_ROW_OPERATION(ret, name, params)); }},
// A broadcast row is checked for its route only; how the engines' answers are joined is tested
// separately with prepareProcessing and unprepareProcessing.
#define ORU_ENGINE_BROADCAST(ret, name, params, args) \
    {#name, false, [](Fixture& f) { checkRow(f, #name, Route::All, ORU_ROW_OPERATION(ret, name, params)); }},
// The row's answer is pasted into a function with the row's return type, so it is converted as in
// a return statement and worked out only when it is compared.
#define ORU_ENGINE_ANSWER(ret, name, params, args, answer) \
    {#name, false, [](Fixture& f) { \
         checkRow(f, #name, Route::Own, ORU_ROW_OPERATION(ret, name, params), []() -> ret { return answer; }); }},
// An OWN row does not say where the call goes, so its check is null and must not be called; the
// route stands in kOwnCases.
#define ORU_ENGINE_OWN(ret, name, params, args) {#name, true, nullptr},
// The list is a run of macro calls, and each of the four ORU_ENGINE macros above expands to one
// initialiser with its trailing comma. A row of a new kind needs a macro of its own here before
// the table compiles.
const Row kRows[] = {
#include "II_miscNativeAccess.def"
};
#undef ORU_ENGINE_FORWARD
#undef ORU_ENGINE_BROADCAST
#undef ORU_ENGINE_ANSWER
#undef ORU_ENGINE_OWN
#undef ORU_ROW_OPERATION

}  // namespace

// The list's rows are the interface: each takes the route its kind names, and each of the
// wrapper's own (OWN) operations has its case below.
TEST(oruFormatWrapper, EveryOperationTakesItsRoute)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.op);
        if (!row.own) {
            // A fresh fixture for each row keeps the log down to that single call, as expectRoute
            // needs.
            Fixture f;
            row.check(f);
            continue;
        }
        int cases = 0;
        for (const OwnCase& c : kOwnCases) {
            if (std::string(c.op) != row.op) continue;
            ++cases;
            Fixture f;
            c.call(f, f.w);
            expectRoute(f, c.op, c.route);
        }
        // Exactly one, so that a forgotten case (0) and a doubled one (2) both fail.
        EXPECT_EQ(cases, 1) << row.op << " is the wrapper's own: it needs one case in kOwnCases";
    }
}

TEST(oruFormatWrapper, ForwardingFollowsTheActiveEngine)
{
    Fixture f;
    // The entry is 128 x precision + position, here 128 x 1 + 3 = 131.
    f.w.selectEngine(3, 1);
    EXPECT_EQ(f.w.activeEngine(), f.w.engineAt(131));
    // The marker address shows that the answer itself comes from engine 131, and the log that no
    // other engine was asked for the lock.
    EXPECT_EQ(f.w.getChainLock(), reinterpret_cast<oruChainLock*>(&f.engine(131).m_marker));
    EXPECT_EQ(f.log.enginesThatGot("getChainLock"), std::vector<int>({131}));

    f.w.selectEngine(0, 2);  // no such precision: no engine active
    // A choice that leads to no entry does not leave the previous engine, 131, active. The next
    // selection works as usual.
    EXPECT_EQ(f.w.activeEngine(), nullptr);
    f.w.selectEngine(0, 1);
    EXPECT_EQ(f.w.activeEngine(), f.w.engineAt(128));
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
        // Entry 0 refuses, which settles the answer, so entry 128 is not asked, neither here nor
        // by unprepareProcessing.
        EXPECT_FALSE(f.w.prepareProcessing());
        EXPECT_FALSE(f.w.unprepareProcessing());
        EXPECT_EQ(f.log.enginesThatGot("prepareProcessing"), std::vector<int>({0}));
        EXPECT_EQ(f.log.enginesThatGot("unprepareProcessing"), std::vector<int>({0}));
    }
    {
        // Here the refusal comes from the last engine visited: 0 and 128 agree first, so all three
        // appear in the log, and true, true and false join to false.
        Fixture f({0, 128, 5});
        f.engine(5).answer = false;
        EXPECT_FALSE(f.w.prepareProcessing());
        EXPECT_EQ(f.log.enginesThatGot("prepareProcessing"), std::vector<int>({0, 128, 5}));
    }
    {
        oruFormatWrapperLive empty;
        // With no engine to refuse, the joined answer is true.
        EXPECT_TRUE(empty.prepareProcessing());
        EXPECT_TRUE(empty.unprepareProcessing());
        empty.setExternalSampleRate(48000.0f);  // broadcasts work with no engine
    }
}

TEST(oruFormatWrapper, DeleteModuleFromStockReachesOnlyTheFirstEngineOfEachPrecision)
{
    // Positions 0, 1 and 127 in both halves, so the first and the last position of each precision
    // are covered.
    Fixture f({0, 128, 1, 129, 127, 255});
    f.w.deleteModuleFromStock("wah");
    EXPECT_EQ(f.log.enginesThatGot("deleteModuleFromStock"), std::vector<int>({0, 128}));
    f.w.setExternalSampleRate(96000.0f);
    // enginesThatGot filters by name, so the earlier delete calls in the same log do not disturb
    // this list. The broadcast reaches all six engines where the delete reached two.
    EXPECT_EQ(f.log.enginesThatGot("setExternalSampleRate"), std::vector<int>({0, 128, 1, 129, 127, 255}));
}

// A block reaches the active engine alone, nothing but the block itself, and follows the
// engine selected between blocks.
TEST(oruFormatWrapper, BlocksGoToTheActiveEngineOnly)
{
    Fixture f;
    f.w.processPlanar(f.planes, f.planes, 4);
    EXPECT_EQ(f.w.processInterleaved(f.samples, 2, 2), 42);
    f.w.selectEngine(3, 1);
    f.w.processPlanar(f.planes, f.planes, 4);
    // Three blocks, three calls: selecting an engine in between logs nothing. The size is asserted
    // because the entries are indexed next.
    ASSERT_EQ(f.log.calls.size(), 3u);
    EXPECT_EQ(f.log.calls[0].engine, 0);
    EXPECT_EQ(f.log.calls[0].op, "processPlanar");
    EXPECT_EQ(f.log.calls[1].engine, 0);
    EXPECT_EQ(f.log.calls[1].op, "processInterleaved");
    EXPECT_EQ(f.log.calls[2].engine, 131);
    EXPECT_EQ(f.log.calls[2].op, "processPlanar");
}

TEST(oruFormatWrapper, AdoptedEngineReplacesTheEntrysEngine)
{
    CallLog log;
    bool deletedFirst = false, deletedSecond = false, deletedStray = false;
    oruFormatWrapperLive w;
    auto* first = new RecordingEngine(0, log, &deletedFirst);
    w.adoptEngine(0, first);
    w.selectEngine(0, 0);
    EXPECT_EQ(w.activeEngine(), first);
    // Deleting the old engine without first comparing it with the new one would leave the entry
    // pointing at freed memory.
    w.adoptEngine(0, first);  // the same engine again: kept, not deleted
    EXPECT_FALSE(deletedFirst);

    // The active engine replaced: the new one is active, the old one gone.
    auto* second = new RecordingEngine(0, log, &deletedSecond);
    // second was created while first still existed, so their addresses differ and the comparisons
    // below really tell the two engines apart.
    w.adoptEngine(0, second);
    EXPECT_TRUE(deletedFirst);
    EXPECT_EQ(w.engineAt(0), second);
    EXPECT_EQ(w.activeEngine(), second);

    // Another entry changes nothing of the active one; an entry emptied is empty.
    w.adoptEngine(128, new RecordingEngine(128, log));
    EXPECT_EQ(w.activeEngine(), second);
    w.adoptEngine(128, nullptr);
    EXPECT_EQ(w.engineAt(128), nullptr);

    // No such entry: refused, the engine handed in deleted, the table as it was.
    w.adoptEngine(oruFormatWrapper::kEngineSlots, new RecordingEngine(256, log, &deletedStray));
    // One below the first entry, with no engine to delete. Together with kEngineSlots above, one
    // past the last entry, this covers both edges of the table.
    w.adoptEngine(-1, nullptr);
    EXPECT_TRUE(deletedStray);
    EXPECT_EQ(w.engineAt(oruFormatWrapper::kEngineSlots), nullptr);
    EXPECT_EQ(w.engineAt(-1), nullptr);
    EXPECT_EQ(w.activeEngine(), second);
    EXPECT_FALSE(deletedSecond);

    w.adoptEngine(0, nullptr);  // the active engine's entry emptied: no engine active
    EXPECT_TRUE(deletedSecond);
    EXPECT_EQ(w.activeEngine(), nullptr);
    EXPECT_TRUE(log.calls.empty());
}

TEST(oruFormatWrapper, StandaloneHostCallbacks)
{
    // No engine is adopted, so the callbacks have to work on an empty table: the edit calls answer
    // false, and the setAutomated calls have only to return.
    oruFormatWrapperLive w;
    EXPECT_EQ(w.getHostKind(), "Live Host");
    EXPECT_FALSE(w.hostBeginEdit(3));
    EXPECT_FALSE(w.hostEndEdit(3));
    w.setAutomatedBool(0, true);
    w.setAutomatedInt(0, 1, 0, 2);
    w.setAutomatedFloat(0, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(w.activeEngine(), nullptr);
}

TEST(oruFormatWrapper, OwnParameterMapStaysEmptyAndValid)
{
    oruFormatWrapperLive w;
    orucParamMap* map = w.getParamMap();
    ASSERT_NE(map, nullptr);
    map->push_back({1, 2, 3, 4});  // a caller that writes into it
    // This second call is what empties the map: the pushed entry is gone afterwards although the
    // address is the same. With this line and the next swapped, the test would fail.
    EXPECT_EQ(w.getParamMap(), map);
    EXPECT_TRUE(map->empty());
}

TEST(oruFormatWrapper, ConstructionAndTearDown)
{
    // The log and the flags live outside the inner block because the wrapper's destructor runs at
    // its end and deletes engine 7, which then writes deleted7.
    CallLog log;
    bool deleted0 = false, deleted128 = false, deleted7 = false;
    {
        oruFormatWrapperLive w;
        for (int slot = 0; slot < oruFormatWrapper::kEngineSlots; ++slot) EXPECT_EQ(w.engineAt(slot), nullptr);
        EXPECT_EQ(w.activeEngine(), nullptr);

        w.adoptEngine(0, new RecordingEngine(0, log, &deleted0));
        w.adoptEngine(128, new RecordingEngine(128, log, &deleted128));
        w.adoptEngine(7, new RecordingEngine(7, log, &deleted7));
        w.selectEngine(0, 0);
        w.deleteEngines();
        EXPECT_TRUE(deleted0);
        EXPECT_TRUE(deleted128);
        // deleteEngines visits entries 0 and 128 only, so the engine in entry 7 is still alive
        // here.
        EXPECT_FALSE(deleted7);
        EXPECT_EQ(w.activeEngine(), nullptr);
        EXPECT_EQ(w.engineAt(0), nullptr);
        EXPECT_EQ(w.engineAt(128), nullptr);
        w.deleteEngines();  // a second tear-down finds nothing to delete twice
    }
    // The wrapper owns its engines: the destructor frees what tear-down did not visit.
    EXPECT_TRUE(deleted7);
    EXPECT_TRUE(log.calls.empty());
}

// The hand-written cases name only operations that the list marks as the wrapper's own.
TEST(oruFormatWrapper, OwnCasesNameOnlyTheWrappersOwnOperations)
{
    // The counterpart of the count in EveryOperationTakesItsRoute: that one finds OWN rows without
    // a case, this one finds cases without an OWN row. Together they hold the two sets equal.
    std::set<std::string> own;
    for (const Row& row : kRows)
        if (row.own) own.insert(row.op);
    EXPECT_FALSE(own.empty());
    for (const OwnCase& c : kOwnCases) EXPECT_TRUE(own.count(c.op)) << c.op << " is not an OWN row of the list";
}
