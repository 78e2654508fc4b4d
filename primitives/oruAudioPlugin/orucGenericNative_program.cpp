// The engine's programs, parameter map, host automation and MIDI: the engine's side of the
// program store (orucProgramStore: the host's read-out and load of program chunks, reaching
// the engine through ProgramHooks below) and of the automation and MIDI map
// (orucAutomationMap: the stock parameter catalogue, the map that ties MIDI messages to
// parameters, the two directions of host automation with their edit gestures, and the
// dispatch of incoming MIDI), to which those operations delegate.
//
// Locking: the chain lock guards the chain, the levels, the map and the catalogue's
// cached values. The catalogue's names, ranges, types and the automatable list are
// constant after construction and are read without it. Editor work is only ever posted
// (panel reflects, module refresh) and message boxes from other threads are shown later
// on the GUI thread (oruMessage), so a host thread never touches a window.
#include "orucGenericNative.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "oruEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruThread.h"
#include "orucProgramChunk.h"

namespace {

template <int n>
struct ProgramNames;
template <>
struct ProgramNames<0> {
    static constexpr const char* getPreset = "orucGenericNative<float, 0>::getPreset";
    static constexpr const char* OnGetPreset = "orucGenericNative<float, 0>::OnGetPreset";
    static constexpr const char* OnSetPreset = "orucGenericNative<float, 0>::OnSetPreset";
};
template <>
struct ProgramNames<1> {
    static constexpr const char* getPreset = "orucGenericNative<double, 1>::getPreset";
    static constexpr const char* OnGetPreset = "orucGenericNative<double, 1>::OnGetPreset";
    static constexpr const char* OnSetPreset = "orucGenericNative<double, 1>::OnSetPreset";
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Stock parameter catalogue

template <typename T, int n>
int orucGenericNative<T, n>::getStockParameterType(int id)
{
    return getStockParameter(id).iType;
}

// ---------------------------------------------------------------------------------------
// Program chunk writer and host read-out

template <typename T, int n>
bool orucGenericNative<T, n>::getPreset(void** data, int* size)
{
    ORU_SCOPE(ProgramNames<n>::getPreset);
    return m_programs.getPreset(data, size);
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnGetPreset(void** data, int* size, bool onCriticalThread)
{
    ORU_SCOPE(ProgramNames<n>::OnGetPreset);
    return m_programs.writeProgram(data, size, onCriticalThread, true);
}

// ---------------------------------------------------------------------------------------
// Program chunk reader and host load

template <typename T, int n>
bool orucGenericNative<T, n>::setPreset(const void* data, int size, bool fromBank)
{
    return m_programs.setPreset(data, size, fromBank);
}

template <typename T, int n>
typename orucGenericNative<T, n>::Module* orucGenericNative<T, n>::createNewModule(const char* typeName)
{
    return m_chainEditor.createNewModule(typeName);
}

template <typename T, int n>
bool orucGenericNative<T, n>::OnSetPreset(const void* data, int size, bool fromBank)
{
    ORU_SCOPE(ProgramNames<n>::OnSetPreset);
    return m_programs.loadChunk(data, size, fromBank);
}

// ---------------------------------------------------------------------------------------
// What the program store reaches of the engine

template <typename T, int n>
const char* orucGenericNative<T, n>::ProgramHooks::chunkMagic()
{
    return engine.getChunkMagic();
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::acceptsChunkMagic(const char* magic)
{
    return engine.acceptChunkMagic(magic);
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::loadChunk(const void* data, int size, bool fromBank)
{
    return engine.OnSetPreset(data, size, fromBank);
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::readChunk(void** data, int* size, bool onAudioThread)
{
    return engine.OnGetPreset(data, size, onAudioThread);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::programLeftBanks()
{
    engine.m_banks.dropCurrentProgram();
}

template <typename T, int n>
typename orucGenericNative<T, n>::Module* orucGenericNative<T, n>::ProgramHooks::makeModule(const char* typeName)
{
    return engine.m_chainEditor.createNewModule(typeName);
}

template <typename T, int n>
orucParamMap& orucGenericNative<T, n>::ProgramHooks::liveMap()
{
    return engine.m_map.paramMap();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::verifyMap(orucParamMap& map, std::vector<Module*>& chain)
{
    engine.m_map.verifyParamMap(map, chain);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::recordMap(orucParamMap& map, std::vector<Module*>& chain)
{
    engine.m_map.recordParamMap(map, chain);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::verifyLiveMap()
{
    engine.verifyParamMap();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::exchangeMap(orucParamMap& map, std::vector<Module*>& verifiedModules,
                                                         bool verified)
{
    engine.m_map.exchangeMap(map, verifiedModules, verified);
}

template <typename T, int n>
const orucStockParameter& orucGenericNative<T, n>::ProgramHooks::stockParameter(int id)
{
    return engine.getStockParameter(id);
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::releasePanel(Module* module)
{
    return engine.m_chainEditor.releaseModulePanel(module);
}

template <typename T, int n>
orucProcessSpec orucGenericNative<T, n>::ProgramHooks::processSpec()
{
    return engine.getProcessSpec();
}

template <typename T, int n>
float orucGenericNative<T, n>::ProgramHooks::processingRateHz()
{
    return engine.getSampleRate();
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::prepareChain()
{
    return engine.prepareProcessing();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::requestEditorRefresh()
{
    engine.requestEditorRefresh();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::reflectChainHeader()
{
    if (engine.m_pGUI) oruServices().reflectPanelAsync(oruServices().getChainHeaderPanel(engine.m_pGUI));
}

template <typename T, int n>
uint32_t orucGenericNative<T, n>::ProgramHooks::audioThreadId()
{
    return engine.m_iCriticalThreadId.load();
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::onAudioThread()
{
    return engine.onAudioThread();
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::blocksAreRunning()
{
    return engine.blocksAreRunning();
}

template <typename T, int n>
std::chrono::nanoseconds orucGenericNative<T, n>::ProgramHooks::blockPatience()
{
    return engine.blockPatience();
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::skipBlocks()
{
    engine.doSkipProcessing(false, false);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::resumeBlocks()
{
    engine.dontSkipProcessing();
}

// ---------------------------------------------------------------------------------------
// Parameter map (the map's; the engine's operations delegate)

template <typename T, int n>
orucParamMap* orucGenericNative<T, n>::getParamMap()
{
    return m_map.getParamMap();
}

template <typename T, int n>
void orucGenericNative<T, n>::verifyParamMap()
{
    m_map.verifyLiveMap();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getParamMapParameterName(orucParamMapIterator entry)
{
    return m_map.parameterName(entry);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getAutomatableParameterName(int index)
{
    return m_map.automatableParameterName(index);
}

template <typename T, int n>
int orucGenericNative<T, n>::openMidiMap(wxWindow* parent, int module, int parameter)
{
    // 512 x 300 pixels, window id 10000.
    II_oruMidiMapDialog* dialog = oruServices().createMidiMapDialog(parent, 10000, "MIDI map", 512, 300);
    if (!dialog) {
        ORU_LOG(ORU_LOG_ERROR, "No MIDI map dialog in this program");
        return 1;
    }
    m_map.showMidiMapDialog(dialog);
    dialog->populate(this, module, parameter);
    dialog->showModal();
    // Cleared before the dialog goes, so a message captured on a host thread never reaches a
    // dialog that is being destroyed.
    m_map.showMidiMapDialog(nullptr);
    dialog->destroy();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Host automation (the map's; the engine's operations delegate)

template <typename T, int n>
int orucGenericNative<T, n>::getNumAutomatableParameters()
{
    return m_map.getNumAutomatableParameters();
}

template <typename T, int n>
const orucStockParameter* orucGenericNative<T, n>::getAutomatableParameter(int index)
{
    return m_map.getAutomatableParameter(index);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationInt(int stockId, int value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Integer), value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationBool(int stockId, bool value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Switch), value ? 1.0 : 0.0);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationFloat(int stockId, float value)
{
    return m_map.sendAutomation(stockId, oruCode(oruParamType::Float), value);
}

template <typename T, int n>
void orucGenericNative<T, n>::beginParameterEdit()
{
    m_map.beginParameterEdit();
}

template <typename T, int n>
bool orucGenericNative<T, n>::endParameterEdit()
{
    return m_map.endParameterEdit();
}

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationFloat_0_1(int index, float value)
{
    return m_map.applyHostAutomation(index, value, true);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationValue(int index, float value)
{
    return m_map.applyHostAutomation(index, value, false);
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationFloat_0_1_Now(int index)
{
    return m_map.readHostAutomation(index, true);
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationValue(int index)
{
    return m_map.readHostAutomation(index, false);
}

template <typename T, int n>
bool orucGenericNative<T, n>::onAudioThread() const
{
    return m_iCriticalThreadId.load(std::memory_order_relaxed) == oruGetCurrentThreadId();
}

// ---------------------------------------------------------------------------------------
// MIDI (the map's; the engine's operations delegate)

template <typename T, int n>
int orucGenericNative<T, n>::OnMidiIn(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.receiveMidi(status, a, b);
}

template <typename T, int n>
std::chrono::nanoseconds orucGenericNative<T, n>::blockPatience()
{
    const orucProcessSpec spec = getProcessSpec();
    const double blockNs =
        spec.sampleRateHz > 0.0f ? 1e9 * double(std::max(spec.maxBlockFrames, 1)) / double(spec.sampleRateHz) : 0.0;
    return std::chrono::nanoseconds(int64_t(4.0 * blockNs) + 20'000'000);
}

template <typename T, int n>
bool orucGenericNative<T, n>::blocksAreRunning()
{
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return m_iCriticalThreadId.load() != kUnknownThreadId &&
           now - m_iLastBlockNs.load(std::memory_order_relaxed) < blockPatience().count();
}

template <typename T, int n>
bool orucGenericNative<T, n>::setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    return m_map.setModuleParameterFromEditor(module, serial, id, value);
}

template <typename T, int n>
int orucGenericNative<T, n>::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.handleMidiMessage(status, a, b);
}

// ---------------------------------------------------------------------------------------
// What the map asks of the engine

template <typename T, int n>
int orucGenericNative<T, n>::MapHooks::stockParameterType(int id)
{
    return engine.getStockParameterType(id);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterBool(int id, bool* value)
{
    return engine.getChainParameterBool(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterInt(int id, int* value)
{
    return engine.getChainParameterInt(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::getChainParameterFloat(int id, float* value)
{
    return engine.getChainParameterFloat(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterBool(int id, bool value)
{
    return engine.setChainParameterBool(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterInt(int id, int value)
{
    return engine.setChainParameterInt(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::setChainParameterFloat(int id, float value)
{
    return engine.setChainParameterFloat(id, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::onAudioThread()
{
    return engine.onAudioThread();
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::blocksAreRunning()
{
    return engine.blocksAreRunning();
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::hasEditor()
{
    return engine.m_pGUI != nullptr;
}

template <typename T, int n>
oruModulePanel* orucGenericNative<T, n>::MapHooks::chainHeaderPanel()
{
    return oruServices().getChainHeaderPanel(engine.m_pGUI);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::flagHeaderToReflect()
{
    engine.m_road.flagLevelsToReflect();
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::loadProgram(int program)
{
    engine.setProgram(program);
}

template <typename T, int n>
int orucGenericNative<T, n>::MapHooks::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    return engine.handleMidiMessage(status, a, b);
}

template <typename T, int n>
bool orucGenericNative<T, n>::MapHooks::hasHost()
{
    return engine.m_pHost != nullptr;
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostBeginEdit(int index)
{
    engine.m_pHost->hostBeginEdit(index);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostEndEdit(int index)
{
    engine.m_pHost->hostEndEdit(index);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedFloat(int index, float value, float min, float max)
{
    engine.m_pHost->setAutomatedFloat(index, value, min, max);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedBool(int index, bool value)
{
    engine.m_pHost->setAutomatedBool(index, value);
}

template <typename T, int n>
void orucGenericNative<T, n>::MapHooks::hostSetAutomatedInt(int index, int value, int min, int max)
{
    engine.m_pHost->setAutomatedInt(index, value, min, max);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::MapHooks::automatableParameterName(int index)
{
    return engine.getAutomatableParameterName(index);
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
