// The engine's programs, parameter map, host automation and MIDI: the host's read-out and
// load of program chunks (made by the program store, orucProgramStore, which reaches the
// engine through ProgramHooks below), the stock parameter catalogue,
// the map that ties MIDI messages to parameters, the two directions of host automation
// with their edit gestures, and the dispatch of incoming MIDI.
//
// Locking: the chain lock guards the chain, the levels, the map and the catalogue's
// cached values. The catalogue's names, ranges, types and the automatable list are
// constant after construction and are read without it. Editor work is only ever posted
// (panel reflects, module refresh) and message boxes from other threads are shown later
// on the GUI thread (oruMessage), so a host thread never touches a window.
#include "orucGenericNative.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "oruEdition.h"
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
    static constexpr const char* createNewModule = "orucGenericNative<float, 0>::createNewModule";
    static constexpr const char* verifyParamMap = "orucGenericNative<float, 0>::verifyParamMap";
};
template <>
struct ProgramNames<1> {
    static constexpr const char* getPreset = "orucGenericNative<double, 1>::getPreset";
    static constexpr const char* OnGetPreset = "orucGenericNative<double, 1>::OnGetPreset";
    static constexpr const char* OnSetPreset = "orucGenericNative<double, 1>::OnSetPreset";
    static constexpr const char* createNewModule = "orucGenericNative<double, 1>::createNewModule";
    static constexpr const char* verifyParamMap = "orucGenericNative<double, 1>::verifyParamMap";
};

// The settings-field cleaning rule: a denormal reads as 0, a non-finite value as 0.5.
float cleanValue(float value)
{
    if (std::isnan(value) || std::isinf(value)) return 0.5f;
    if (std::fpclassify(value) == FP_SUBNORMAL) return 0.0f;
    return value;
}

float clampTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// A type name from a chunk, made printable for the log (the bytes are untrusted).
std::string printableName(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c) out += (*c >= 0x20 && *c < 0x7f) ? *c : '?';
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Stock parameter catalogue

template <typename T, int n>
void orucGenericNative<T, n>::initStockParameters()
{
    if (!m_vAutomatableParameters.empty()) return;  // filled already
    const oruEdition* edition = oruGetEdition();
    if (!edition) {
        ORU_LOG(ORU_LOG_BUG, "No edition installed: the engine has an empty stock parameter catalogue");
        return;
    }
    int count = 0;
    const orucStockParameterDefinition* rows = edition->stockParameters(&count);
    for (int i = 0; i < count; ++i) {
        orucStockParameter* record = m_aStockParameters.find(rows[i].iId);
        if (!record) continue;
        record->pLongName = rows[i].pLongName;
        record->pShortName = rows[i].pShortName;
        record->fMin = rows[i].fMin;
        record->fMax = rows[i].fMax;
        record->iType = rows[i].iType;
        record->iAutomationIndex = -1;
        record->fCachedValue = 0.0f;
    }
    int automatable = 0;
    const int32_t* ids = edition->automatableParameters(&automatable);
    for (int i = 0; i < automatable; ++i) makeParameterAutomatable(ids[i]);
}

template <typename T, int n>
void orucGenericNative<T, n>::makeParameterAutomatable(int id)
{
    orucStockParameter* record = m_aStockParameters.find(id);
    if (!record) return;
    const int index = static_cast<int>(m_vAutomatableParameters.size());
    ORU_LOG(ORU_LOG_VERBOSE, "Making internal parameter %d (%s) automatable. Automatable parameter is %d", id,
            record->pShortName ? record->pShortName : "", index);
    record->iAutomationIndex = index;
    record->fCachedValue = record->fMin;
    m_vAutomatableParameters.push_back(id);
}

template <typename T, int n>
int orucGenericNative<T, n>::getStockParameterType(int id)
{
    return m_aStockParameters.at(id).iType;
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
    return writeProgram(data, size, onCriticalThread, true);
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
    ORU_SCOPE(ProgramNames<n>::createNewModule);
    char name[ORUC_CHUNK_TYPE_NAME_SIZE + 1] = {0};
    if (typeName) std::memcpy(name, typeName, strnlen(typeName, ORUC_CHUNK_TYPE_NAME_SIZE));
    const size_t length = std::strlen(name);
    for (size_t k = 0; k < m_moduleCores.size(); ++k) {
        const MODULE_CORE_INFO& info = m_moduleCores[k];
        const bool hasAllocator = n == 1 ? info.pCreateDouble != nullptr : info.pCreateFloat != nullptr;
        if (!hasAllocator) continue;
        const wxScopedCharBuffer registered = info.sName.utf8_str();
        if (registered.length() == length && std::memcmp(registered.data(), name, length) == 0)
            return createNewModule(static_cast<int>(k), false);
    }
    ORU_LOG(ORU_LOG_VERBOSE, "createNewModule: Failed to create module = %s", printableName(name).c_str());
    return nullptr;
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
    return engine.createNewModule(typeName);
}

template <typename T, int n>
orucParamMap& orucGenericNative<T, n>::ProgramHooks::liveMap()
{
    return engine.m_paramMap;
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::verifyMap(orucParamMap& map, std::vector<Module*>& chain)
{
    engine.verifyParamMap(map, chain);
}

template <typename T, int n>
void orucGenericNative<T, n>::ProgramHooks::recordMap(orucParamMap& map, std::vector<Module*>& chain)
{
    engine.recordParamMap(map, chain);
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
    engine.m_paramMap.swap(map);
    engine.m_verifiedModules.swap(verifiedModules);
    engine.m_verifiedMapSize = engine.m_paramMap.size();
    engine.m_bVerifiedAside = verified;
}

template <typename T, int n>
const orucStockParameter& orucGenericNative<T, n>::ProgramHooks::stockParameter(int id)
{
    return engine.getStockParameter(id);
}

template <typename T, int n>
bool orucGenericNative<T, n>::ProgramHooks::releasePanel(Module* module)
{
    return engine.releaseModulePanel(module);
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
// Parameter map

template <typename T, int n>
bool orucGenericNative<T, n>::isMappable(std::vector<Module*>& chain, int module, int parameter)
{
    if (parameter < 0 || parameter >= ORUC_STOCK_PARAMETER_COUNT) return false;
    const int type = getStockParameterType(parameter);
    if (module >= static_cast<int>(chain.size())) return false;
    bool b = false;
    int i = 0;
    float f = 0.0f;
    if (module < 0) {
        switch (type) {
            case oruCode(oruParamType::Switch): return getChainParameterBool(parameter, &b);
            case oruCode(oruParamType::Integer): return getChainParameterInt(parameter, &i);
            case oruCode(oruParamType::Float): return getChainParameterFloat(parameter, &f);
            default: return false;
        }
    }
    const bool typed = type == oruCode(oruParamType::Switch) || type == oruCode(oruParamType::Integer) || type == oruCode(oruParamType::Float);
    return typed && holdsParameter(*chain[size_t(module)], parameter);
}

template <typename T, int n>
void orucGenericNative<T, n>::updateMappableParameter(orucParamMap& map, int module, int parameter, int status, int data)
{
    for (orucParamMapEntry& entry : map) {
        if (entry.iModuleIndex == module && entry.iParameterId == parameter) {
            entry.iMidiStatus = status;
            entry.iMidiData = data;
            ORU_LOG(ORU_LOG_VERBOSE, "Updating mappable parameter. Module %d, Param %d.", module, parameter);
            return;
        }
    }
    map.push_back(orucParamMapEntry{module, parameter, status, data});
    ORU_LOG(ORU_LOG_VERBOSE, "Making parameter mappable. Module %d, Param %d.", module, parameter);
}

template <typename T, int n>
void orucGenericNative<T, n>::recordParamMap(orucParamMap& map, std::vector<Module*>& chain)
{
    for (int i = 0; i < static_cast<int>(chain.size()); ++i)
        for (int p = 0; p < ORUC_MAPPABLE_PARAMETER_LIMIT; ++p)
            if (isMappable(chain, i, p)) updateMappableParameter(map, i, p, -1, -1);
}

template <typename T, int n>
void orucGenericNative<T, n>::verifyParamMap(orucParamMap& map, std::vector<Module*>& chain)
{
    ORU_SCOPE(ProgramNames<n>::verifyParamMap);
    for (const orucParamMapEntry& entry : map)
        if (!isMappable(chain, entry.iModuleIndex, entry.iParameterId))
            ORU_LOG(ORU_LOG_WARNING, "Mapping %d in module %d is no longer mappable. Old preset?", entry.iParameterId,
                    entry.iModuleIndex);
    // Which (module, id) pairs the map holds, looked up at once instead of a walk of the
    // map for every pair, in room on the stack: the chain lock is held for this. A chain
    // never holds more modules than the limit; any beyond it are looked up one by one.
    using Ids = std::bitset<ORUC_MAPPABLE_PARAMETER_LIMIT>;
    std::array<Ids, ORUC_CHAIN_MODULE_LIMIT> present;
    const size_t modules = chain.size();
    for (const orucParamMapEntry& entry : map)
        if (entry.iModuleIndex >= 0 && entry.iModuleIndex < ORUC_CHAIN_MODULE_LIMIT && entry.iParameterId >= 0 &&
            entry.iParameterId < ORUC_MAPPABLE_PARAMETER_LIMIT)
            present[size_t(entry.iModuleIndex)][size_t(entry.iParameterId)] = true;
    for (int i = 0; i < static_cast<int>(modules); ++i) {
        Ids beyond;
        if (i >= ORUC_CHAIN_MODULE_LIMIT)
            for (const orucParamMapEntry& entry : map)
                if (entry.iModuleIndex == i && entry.iParameterId >= 0 && entry.iParameterId < ORUC_MAPPABLE_PARAMETER_LIMIT)
                    beyond[size_t(entry.iParameterId)] = true;
        const Ids& held = i < ORUC_CHAIN_MODULE_LIMIT ? present[size_t(i)] : beyond;
        for (int p = 0; p < ORUC_MAPPABLE_PARAMETER_LIMIT; ++p) {
            if (held[size_t(p)] || !isMappable(chain, i, p)) continue;
            map.push_back(orucParamMapEntry{i, p, -1, -1});
            ORU_LOG(ORU_LOG_VERBOSE, "Making parameter mappable. Module %d, Param %d.", i, p);
        }
    }
}

template <typename T, int n>
orucParamMap* orucGenericNative<T, n>::getParamMap()
{
    // The MIDI map dialog walks what it gets on the GUI thread while MIDI from a host
    // thread may change the map: it gets a copy taken under the chain lock, which stays
    // valid until the next call.
    oruChainLocker lock(m_chainLock);
    m_paramMapCopy = m_paramMap;
    return &m_paramMapCopy;
}

template <typename T, int n>
void orucGenericNative<T, n>::verifyParamMap()
{
    std::vector<Module*> verified;  // let go after the lock
    oruChainLocker lock(m_chainLock);
    const bool unchanged = m_bVerifiedAside && m_verifiedModules == m_modules && m_verifiedMapSize == m_paramMap.size();
    m_bVerifiedAside = false;
    verified.swap(m_verifiedModules);
    if (!unchanged) verifyParamMap(m_paramMap, m_modules);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getParamMapParameterName(orucParamMapIterator entry)
{
    oruChainLocker lock(m_chainLock);
    const orucStockParameter& record = m_aStockParameters.at(entry->iParameterId);
    return record.pLongName ? wxString::FromUTF8(record.pLongName) : wxString();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getAutomatableParameterName(int index)
{
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) return wxString();
    const orucStockParameter& record = m_aStockParameters.at(m_vAutomatableParameters[index]);
    return record.pLongName ? wxString::FromUTF8(record.pLongName) : wxString();
}

// ---------------------------------------------------------------------------------------
// Host automation

template <typename T, int n>
int orucGenericNative<T, n>::getNumAutomatableParameters()
{
    return static_cast<int>(m_vAutomatableParameters.size());
}

template <typename T, int n>
const orucStockParameter* orucGenericNative<T, n>::getAutomatableParameter(int index)
{
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) return nullptr;
    return &m_aStockParameters.at(m_vAutomatableParameters[index]);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationInt(int stockId, int value)
{
    return sendAutomation(stockId, oruCode(oruParamType::Integer), value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationBool(int stockId, bool value)
{
    return sendAutomation(stockId, oruCode(oruParamType::Switch), value ? 1.0 : 0.0);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomationFloat(int stockId, float value)
{
    return sendAutomation(stockId, oruCode(oruParamType::Float), value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::sendAutomation(int stockId, int type, double value)
{
    if (!isAutomationOn()) return true;
    const orucStockParameter& record = m_aStockParameters.at(stockId);
    const int a = record.iAutomationIndex;
    if (a < 0) {
        ORU_LOG(ORU_LOG_ERROR, "iStockParameterIndex %d not automatable. Please find cause of misunderstanding.", stockId);
        return false;
    }
    if (!m_pHost) return false;
    // Only a knob's floats open a host gesture; switches and selectors never do.
    if (type == oruCode(oruParamType::Float) && m_iCurrentAutomatableParameter == -1) {
        m_iCurrentAutomatableParameter = a;
        m_pHost->hostBeginEdit(a);
    }
    if (oruLogIsActive()) {
        const double low = type == oruCode(oruParamType::Float) ? record.fMin : 0.0;
        const double high = type == oruCode(oruParamType::Float) ? record.fMax : (type == oruCode(oruParamType::Switch) ? 1.0 : 1000000.0);
        const double shown = type == oruCode(oruParamType::Float) ? static_cast<double>(static_cast<float>(value)) : value;
        ORU_LOG(ORU_LOG_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", a,
                static_cast<const char*>(getAutomatableParameterName(a).utf8_str()), shown, low, high);
    }
    switch (type) {
        case oruCode(oruParamType::Float):
            m_pHost->setAutomatedFloat(a, static_cast<float>(value), record.fMin, record.fMax);
            break;
        case oruCode(oruParamType::Switch): m_pHost->setAutomatedBool(a, value != 0.0); break;
        default:
            m_pHost->setAutomatedInt(a, static_cast<int>(value), static_cast<int>(record.fMin),
                                     static_cast<int>(record.fMax));
            break;
    }
    return true;
}

template <typename T, int n>
void orucGenericNative<T, n>::beginParameterEdit()
{
    if (!isAutomationOn() || !m_pHost) return;
    if (m_iCurrentAutomatableParameter != -1)
        ORU_LOG(ORU_LOG_BUG, "m_iCurrentAutomatableParameter != -1, Forcing... Probably double click.");
    m_iCurrentAutomatableParameter = -1;
}

template <typename T, int n>
bool orucGenericNative<T, n>::endParameterEdit()
{
    if (!isAutomationOn() || !m_pHost || m_iCurrentAutomatableParameter == -1) return false;
    m_pHost->hostEndEdit(m_iCurrentAutomatableParameter);
    m_iCurrentAutomatableParameter = -1;
    return true;
}

namespace {

// Type word of a record for the verbose log of the own-unit operations.
const char* typeWord(int type)
{
    switch (type) {
        case oruCode(oruParamType::Float): return "bIsFloat";
        case oruCode(oruParamType::Switch): return "bIsBool";
        case oruCode(oruParamType::Integer): return "bIsInt";
        default: return "UNKNOWN TYPE";
    }
}

// Host values: an exact 0 passes, a denormal becomes 0, infinities and NaN are refused.
bool cleanHostValue(float* value)
{
    if (std::isnan(*value) || std::isinf(*value)) return false;
    if (std::fpclassify(*value) == FP_SUBNORMAL) *value = 0.0f;
    return true;
}

// A value read for the host: 0 stays 0, a denormal becomes 0, non-finite becomes 0.5.
float cleanReadValue(float value)
{
    return cleanValue(value);
}

}  // namespace

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationFloat_0_1(int index, float value)
{
    return applyHostAutomation(index, value, true);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setHostAutomationValue(int index, float value)
{
    return applyHostAutomation(index, value, false);
}

template <typename T, int n>
bool orucGenericNative<T, n>::onAudioThread() const
{
    return m_iCriticalThreadId.load(std::memory_order_relaxed) == oruGetCurrentThreadId();
}

template <typename T, int n>
bool orucGenericNative<T, n>::applyHostAutomation(int index, float value, bool unitScale)
{
    if (!isAutomationOn()) return true;
    const bool audio = onAudioThread();
    if (!audio && oruLogIsActive())
        ORU_LOG(ORU_LOG_TEXTDUMP, "Incoming automation. Parameter %d, name %s, value %f", index,
                static_cast<const char*>(getAutomatableParameterName(index).utf8_str()), static_cast<double>(value));
    if (!cleanHostValue(&value)) {
        if (!audio) ORU_LOG(ORU_LOG_ERROR, "Tried to feed invalid number through automation. iAutoParameterIndex %d", index);
        return false;
    }
    // The automatable list is fixed once the engine is built: no lock to read it.
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) {
        if (!audio) ORU_LOG(ORU_LOG_ERROR, "iAutoParameterIndex out of range");
        return false;
    }
    const orucStockParameter& record = m_aStockParameters.at(m_vAutomatableParameters[size_t(index)]);
    // Hosts may send values beyond their scale; hold them to it.
    if (unitScale) value = clampTo(value, 0.0f, 1.0f);
    else if (record.fMin < record.fMax) value = clampTo(value, record.fMin, record.fMax);
    const float range = record.fMax - record.fMin;
    m_automation.leave(size_t(index), value, unitScale, unitScale || !(range > 0.0f) ? value : (value - record.fMin) / range);
    // The audio thread delivers it before its next block; any other thread only when the
    // lock is free this instant.
    if (audio || !m_chainLock.TryEnter()) return true;
    // The lock is free: this value goes to its module at once, and the caller learns
    // whether one took it; then whatever else waits.
    bool taken = true;
    float waiting = 0.0f;
    bool waitingUnitScale = false;
    if (m_automation.take(size_t(index), &waiting, &waitingUnitScale))
        taken = deliverAutomation(index, waiting, waitingUnitScale, false);
    applyWaitingAutomation();
    m_chainLock.Leave();
    return taken;
}

template <typename T, int n>
void orucGenericNative<T, n>::applyWaitingAutomation()
{
    if (!m_automation.takeAnyWaiting()) return;
    const bool audio = onAudioThread();
    const size_t count = m_vAutomatableParameters.size();
    for (size_t index = 0; index < count; ++index) {
        float value = 0.0f;
        bool unitScale = false;
        if (m_automation.take(index, &value, &unitScale)) deliverAutomation(int(index), value, unitScale, audio);
    }
}

template <typename T, int n>
bool orucGenericNative<T, n>::deliverAutomation(int index, float value, bool unitScale, bool onAudioThread)
{
    const int p = m_vAutomatableParameters[size_t(index)];
    orucStockParameter* record = m_aStockParameters.find(p);
    record->fCachedValue = value;
    if (!unitScale && !onAudioThread) ORU_LOG(ORU_LOG_VERBOSE, "%s", typeWord(record->iType));

    const float e = unitScale ? record->fMin + (record->fMax - record->fMin) * value : value;
    if (const int owner = findParameterOwner(m_modules, p); owner >= 0) {
        Module* module = m_modules[size_t(owner)];
        bool taken = false;
        switch (record->iType) {
            case oruCode(oruParamType::Float): taken = module->setParameterFloat(p, e); break;
            case oruCode(oruParamType::Switch): taken = module->setParameterBool(p, value > 0.5f); break;
            case oruCode(oruParamType::Integer):
                taken = module->setParameterInt(p, static_cast<int>(std::floor(static_cast<double>(e) + 0.01)));
                break;
            default: break;
        }
        if (taken) {
            // Posting to the editor allocates, and hosts automate from their audio thread: the
            // panels are reflected at the editor's next idle.
            if (module->getPanel()) m_bAutomationToReflect.store(true, std::memory_order_release);
            return true;
        }
    }
    if (!onAudioThread)
        ORU_LOG(ORU_LOG_WARNING, "Parameter currently not automatable. Caching instead... (%d, %f)", unitScale ? p : index,
                static_cast<double>(value));
    return false;
}

template <typename T, int n>
int orucGenericNative<T, n>::findParameterOwner(const std::vector<Module*>& chain, int id)
{
    for (size_t index = 0; index < chain.size(); ++index)
        if (holdsParameter(*chain[index], id)) return int(index);
    return -1;
}

template <typename T, int n>
bool orucGenericNative<T, n>::holdsParameter(Module& module, int id)
{
    // The core holds "Enable or disable module" in every module, the module's hooks (its
    // table) the rest.
    if (id == oruCode(oruStockId::EnableOrDisableModule)) return true;
    if (const typename Module::HeldIds* held = module.heldParameterIds(); held && id >= 0 && id < ORUC_MAPPABLE_PARAMETER_LIMIT)
        return (*held)[size_t(id)];
    float f = 0.0f;
    int i = 0;
    bool b = false;
    return module.OnGetParameter(id, &f, &i, &b);
}

template <typename T, int n>
void orucGenericNative<T, n>::reflectAutomatedPanels()
{
    const bool enable = m_bPanelsToEnable.exchange(false, std::memory_order_acquire);
    if (!m_bAutomationToReflect.exchange(false, std::memory_order_acquire) && !enable) return;
    oruChainLocker lock(m_chainLock);
    for (Module* module : m_modules)
        if (oruModulePanel* panel = module->getPanel()) {
            if (enable) oruServices().enableDisableControlsAsync(panel);
            oruServices().reflectPanelAsync(panel);
        }
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationFloat_0_1_Now(int index)
{
    return readHostAutomation(index, true);
}

template <typename T, int n>
float orucGenericNative<T, n>::getHostAutomationValue(int index)
{
    return readHostAutomation(index, false);
}

template <typename T, int n>
float orucGenericNative<T, n>::readHostAutomation(int index, bool unitScale)
{
    if (!isAutomationOn()) return 0.0f;
    const bool audio = onAudioThread();
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) {
        if (!audio) ORU_LOG(ORU_LOG_ERROR, "iAutoParameterIndex out of range");
        return 0.0f;
    }
    const int p = m_vAutomatableParameters[index];
    const orucStockParameter& record = m_aStockParameters.at(p);
    // A value still on its way, the audio thread asking, or the lock held elsewhere: the
    // newest value known, without waiting.
    if (m_automation.waiting(size_t(index)) || audio || !m_chainLock.TryEnter()) {
        const float unit = m_automation.lastUnit(size_t(index));
        return unitScale ? unit : record.fMin + (record.fMax - record.fMin) * unit;
    }
    oruChainLocker lock(m_chainLock);
    m_chainLock.Leave();  // the locker holds it once more
    if (!unitScale) ORU_LOG(ORU_LOG_VERBOSE, "%s", typeWord(record.iType));
    const float range = record.fMax - record.fMin;
    if (const int owner = findParameterOwner(m_modules, p); owner >= 0) {
        Module* module = m_modules[size_t(owner)];
        float result = 0.0f;
        bool answered = false;
        switch (record.iType) {
            case oruCode(oruParamType::Float): {
                float x = 0.0f;
                answered = module->getParameterFloat(p, &x);
                result = unitScale ? (x - record.fMin) / range : x;
                break;
            }
            case oruCode(oruParamType::Switch): {
                bool on = false;
                answered = module->getParameterBool(p, &on);
                result = on ? 1.0f : 0.0f;
                if (answered && !unitScale && on == (record.fCachedValue > 0.5f)) {
                    ORU_LOG(ORU_LOG_WARNING,
                            "The actual boolean value of this parameter is the same as the one that is cached. We will "
                            "therefor take a chance at returning the cached floating point value. Apple Pro Tools suck.");
                    ORU_LOG(ORU_LOG_WARNING, "Returning %f instead of %f", static_cast<double>(record.fCachedValue),
                            static_cast<double>(result));
                    result = record.fCachedValue;
                }
                break;
            }
            case oruCode(oruParamType::Integer): {
                int x = 0;
                answered = module->getParameterInt(p, &x);
                result = unitScale ? (static_cast<float>(x) - record.fMin) / range : static_cast<float>(x);
                break;
            }
            default: break;
        }
        if (answered) {
            result = cleanReadValue(result);
            // The host's scale is 0..1 whatever a module holds.
            if (unitScale) result = clampTo(result, 0.0f, 1.0f);
            m_automation.setLastUnit(size_t(index), unitScale || !(range > 0.0f) ? result : (result - record.fMin) / range);
            ORU_LOG(ORU_LOG_VERBOSE, unitScale ? "getHostAutomationFloat_0_1_Now returning: (%d, %f)"
                                               : "getHostAutomationFloat_Now returning: (%d, %f)",
                    index, static_cast<double>(result));
            return result;
        }
    }
    if (unitScale) {
        // The cache starts at the range's minimum in the parameter's own unit; on the 0..1
        // scale that is 0, and nothing read for the host lies outside 0..1.
        const float result = clampTo(std::max(record.fMin, record.fCachedValue), 0.0f, 1.0f);
        ORU_LOG(ORU_LOG_WARNING, "Parameter currently not automatable. Using caching value... (%d, %f, %f)", p,
                static_cast<double>(record.fCachedValue), static_cast<double>(result));
        return result;
    }
    ORU_LOG(ORU_LOG_WARNING, "Parameter currently not automatable. Using cache value... (%d, %f)", index,
            static_cast<double>(record.fCachedValue));
    return record.fCachedValue;
}

// ---------------------------------------------------------------------------------------
// MIDI

template <typename T, int n>
int orucGenericNative<T, n>::OnMidiIn(unsigned char status, unsigned char a, unsigned char b)
{
    // Logged before the chain lock is taken: the row goes to a file, and the audio thread
    // may be waiting for that lock.
    if (!onAudioThread())
        ORU_LOG(ORU_LOG_STATUS, "Incoming Midi message: Status: %d, A: %d, B: %d", status & 0xff, a & 0xff, b & 0xff);
    if (m_pMidiMapDialog.load(std::memory_order_acquire)) {
        oruChainLocker lock(m_chainLock);
        if (II_oruMidiMapDialog* dialog = m_pMidiMapDialog.load()) return dialog->OnMidiMessage(status, a, b);
    }
    return handleMidiMessage(status, a, b);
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
void orucGenericNative<T, n>::applyWaitingMidi()
{
    // Only what was waiting when the block began: entries that keep coming while slow
    // setters run wait for the next block instead of holding this one.
    m_values.drain([this](const orucValueRing::Entry& entry, bool overtaken) {
        if (entry.module) {
            if (!overtaken) applyKnobValue(entry.module, entry.serial, entry.id, entry.value);
            return;
        }
        const unsigned char status = entry.bytes[0], a = entry.bytes[1], b = entry.bytes[2];
        for (Module* module : m_modules) module->OnMidiMessage(status, a, b);
        const int type = status & 0xF0;
        if (type == 0x90 && b == 0) return;
        dispatchMappedMidi(type, a, b, nullptr);
    });
}

template <typename T, int n>
bool orucGenericNative<T, n>::applyKnobValue(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    // The module may have left the chain since the knob was turned: only one still in it
    // is called, and only that one: a module built since at the freed address has a serial
    // of its own.
    for (Module* candidate : m_modules)
        if (static_cast<II_miscCoreAccess*>(candidate) == module && candidate->getSerial() == serial) {
            candidate->setParameterFloat(id, value);
            return true;
        }
    return false;
}

template <typename T, int n>
bool orucGenericNative<T, n>::setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    if (!module) return false;
    // While blocks run the value waits in the ring: the setter runs on the audio thread at
    // the start of its next block, and this thread never holds the lock a block needs.
    if (!onAudioThread() && blocksAreRunning()) {
        orucValueRing::Entry entry;
        entry.module = module;
        entry.serial = serial;
        entry.id = id;
        entry.value = value;
        if (m_values.post(entry)) return true;
        // Full (the audio thread has not run for a while): set here instead.
    }
    oruChainLocker lock(m_chainLock);
    applyWaitingMidi();  // what waited for a block that did not come goes first
    return applyKnobValue(module, serial, id, value);
}

template <typename T, int n>
void orucGenericNative<T, n>::dispatchMappedMidi(int type, int a, int b, std::vector<MidiPost>* posts)
{
    const bool audio = onAudioThread();
    auto post = [&](oruModulePanel* panel, bool enable) {
        if (posts && posts->size() < posts->capacity()) {
            posts->push_back({panel, enable});
            return;
        }
        (enable ? m_bPanelsToEnable : m_bAutomationToReflect).store(true, std::memory_order_release);
    };
    const int moduleCount = static_cast<int>(m_modules.size());
    // In place: no module call changes the map, and nothing here may allocate.
    for (const orucParamMapEntry& entry : m_paramMap) {
        if (entry.iMidiStatus != type) continue;
        if (entry.iMidiData != -1 && entry.iMidiData != a) continue;
        const int p = entry.iParameterId;
        if (p < 0 || p >= ORUC_STOCK_PARAMETER_COUNT || entry.iModuleIndex >= moduleCount) continue;
        const orucStockParameter& record = m_aStockParameters.at(p);
        Module* owner = entry.iModuleIndex < 0 ? nullptr : m_modules[size_t(entry.iModuleIndex)];
        const float v = record.fMin + (record.fMax - record.fMin) * (static_cast<float>(b) / 127.0f);
        switch (record.iType) {
            case oruCode(oruParamType::Float):
                if (owner) owner->setParameterFloat(p, v);
                else setChainParameterFloat(p, v);
                break;
            case oruCode(oruParamType::Switch): {
                bool on = false;
                if (owner) {
                    if (owner->getParameterBool(p, &on)) owner->setParameterBool(p, !on);
                    if (oruModulePanel* panel = owner->getPanel()) {
                        post(panel, true);
                        // Its log lines and message box have no place on the audio thread.
                        if (!audio) owner->checkGuardBytes("enabling or disabling controls");
                    }
                } else if (getChainParameterBool(p, &on)) {
                    setChainParameterBool(p, !on);
                }
                break;
            }
            case oruCode(oruParamType::Integer): {
                // The float rule, rounded to the nearest step and held to the range.
                const int value = static_cast<int>(std::floor(clampTo(v, record.fMin, record.fMax) + 0.5f));
                if (owner) owner->setParameterInt(p, value);
                else setChainParameterInt(p, value);
                break;
            }
            default: break;
        }
        if (owner) {
            if (oruModulePanel* panel = owner->getPanel()) post(panel, false);
        } else if (m_pGUI) {
            if (posts && posts->size() < posts->capacity())
                posts->push_back({oruServices().getChainHeaderPanel(m_pGUI), false});
            else
                m_road.flagLevelsToReflect();
        }
    }
}

template <typename T, int n>
int orucGenericNative<T, n>::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    const int type = status & 0xF0;
    // While blocks run, a message for the map waits for the audio thread, which holds the
    // chain lock for its block anyway: this thread never holds the lock a block needs, and
    // the module setters run where the value is applied. A program change loads here.
    if (type != 0xC0 && (onAudioThread() || blocksAreRunning())) {
        if (m_values.postMidi(status, a, b) || onAudioThread()) return 1;
        // Full (the audio thread has not run for a while): dispatched here instead.
    }
    // The panels to reflect are posted once the lock is released; the list gets its room
    // here, before the chain lock is taken: this thread never allocates while the audio
    // thread may be waiting for the lock. Should the map have grown meanwhile, the lock is
    // let go and the room made again.
    std::vector<MidiPost> posts;
    bool programChange = false;
    for (size_t room = 0;;) {
        posts.reserve(2 * room + 1);  // a switch enables and reflects; the header once per entry
        oruChainLocker lock(m_chainLock);
        if (2 * m_paramMap.size() + 1 > posts.capacity()) {
            room = m_paramMap.size() + 8;
            continue;
        }
        applyWaitingMidi();  // what waited for a block that did not come goes first
        for (Module* module : m_modules) module->OnMidiMessage(status, a, b);
        if (type == 0x90 && b == 0) return 1;
        if (type == 0xC0) {
            programChange = true;  // loaded outside the lock: it reads the bank file
            break;
        }
        dispatchMappedMidi(type, a, b, &posts);
        break;
    }
    if (programChange) {
        setProgram(a);
        return 1;
    }
    oruEditorServices& editor = oruServices();
    for (const MidiPost& post : posts) {
        if (post.enable) editor.enableDisableControlsAsync(post.panel);
        else editor.reflectPanelAsync(post.panel);
    }
    return 1;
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
    {
        oruChainLocker lock(m_chainLock);
        m_pMidiMapDialog = dialog;
    }
    dialog->populate(this, module, parameter);
    dialog->showModal();
    {
        // Cleared before the dialog goes, so a message captured on a host thread never
        // reaches a dialog that is being destroyed.
        oruChainLocker lock(m_chainLock);
        m_pMidiMapDialog = nullptr;
    }
    dialog->destroy();
    return 1;
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
