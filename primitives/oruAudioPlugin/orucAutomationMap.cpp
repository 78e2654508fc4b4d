// The automation and MIDI map: the catalogue, host automation both ways, the parameter map
// with its upkeep, and incoming MIDI and knobs. Threads and locking: see the header.
#include "orucAutomationMap.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>

#include "oruEdition.h"
#include "oruEditorServices.h"
#include "oruLog.h"
#include "oruParam.h"
#include "orucAudioRoad.h"
#include "orucProgramChunk.h"

namespace {

float clampTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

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

bool isTyped(int type)
{
    return type == oruCode(oruParamType::Switch) || type == oruCode(oruParamType::Integer) ||
           type == oruCode(oruParamType::Float);
}

}  // namespace

template <typename T, int n>
orucAutomationMap<T, n>::orucAutomationMap(orucChainReading<T, n> chain, const oruStreamClock& stream,
                                           orucLevelsToReflect& headerLevels, Hooks& hooks)
    : m_chain(chain), m_stream(stream), m_headerLevels(headerLevels), m_hooks(hooks)
{
}

// ---------------------------------------------------------------------------------------
// The catalogue

template <typename T, int n>
void orucAutomationMap<T, n>::initStockParameters()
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
    for (int i = 0; i < automatable; ++i) addAutomatable(ids[i]);
}

template <typename T, int n>
void orucAutomationMap<T, n>::makeParameterAutomatable(int id)
{
    // The slots were made for the edition's list and one more: a second id added after building
    // would have none.
    if (m_vAutomatableParameters.size() > m_automation.size()) {
        ORU_LOG(ORU_LOG_BUG, "No slot left to make parameter %d automatable after the engine was built", id);
        return;
    }
    addAutomatable(id);
}

template <typename T, int n>
void orucAutomationMap<T, n>::addAutomatable(int id)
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
const orucStockParameter* orucAutomationMap<T, n>::getAutomatableParameter(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) return nullptr;
    return &m_aStockParameters.at(m_vAutomatableParameters[size_t(index)]);
}

template <typename T, int n>
wxString orucAutomationMap<T, n>::automatableParameterName(int index) const
{
    const orucStockParameter* record = getAutomatableParameter(index);
    return record && record->pLongName ? wxString::FromUTF8(record->pLongName) : wxString();
}

template <typename T, int n>
wxString orucAutomationMap<T, n>::parameterName(orucParamMapIterator entry)
{
    oruChainReader lock(m_chain.lock());
    const orucStockParameter& record = m_aStockParameters.at(entry->iParameterId);
    return record.pLongName ? wxString::FromUTF8(record.pLongName) : wxString();
}

// ---------------------------------------------------------------------------------------
// Host automation: the host sets

template <typename T, int n>
bool orucAutomationMap<T, n>::applyHostAutomation(int index, float value, bool unitScale)
{
    if (!isAutomationOn()) return true;
    const bool audio = m_stream.onAudioThread();
    if (!audio && oruLogIsActive())
        ORU_LOG(ORU_LOG_TEXTDUMP, "Incoming automation. Parameter %d, name %s, value %f", index,
                static_cast<const char*>(automatableParameterName(index).utf8_str()), static_cast<double>(value));
    if (!cleanHostValue(&value)) {
        if (!audio) ORU_LOG(ORU_LOG_ERROR, "Tried to feed invalid number through automation. iAutoParameterIndex %d", index);
        return false;
    }
    // The automatable list is fixed once the map is built: no lock to read it.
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
    if (audio || !m_chain.lock().TryEnter()) return true;
    // The lock is free: this value goes to its module at once, and the caller learns
    // whether one took it; then whatever else waits.
    bool taken = true;
    float waiting = 0.0f;
    bool waitingUnitScale = false;
    if (m_automation.take(size_t(index), &waiting, &waitingUnitScale))
        taken = deliverAutomation(index, waiting, waitingUnitScale, false, false);
    applyWaitingAutomation();
    m_chain.lock().Leave();
    return taken;
}

template <typename T, int n>
void orucAutomationMap<T, n>::applyWaitingAutomation(bool batch)
{
    if (!m_automation.takeAnyWaiting()) return;
    const bool audio = m_stream.onAudioThread();
    const size_t count = m_vAutomatableParameters.size();
    for (size_t index = 0; index < count; ++index) {
        float value = 0.0f;
        bool unitScale = false;
        if (m_automation.take(index, &value, &unitScale)) deliverAutomation(int(index), value, unitScale, audio, batch);
    }
}

template <typename T, int n>
bool orucAutomationMap<T, n>::deliverAutomation(int index, float value, bool unitScale, bool onAudioThread, bool batch)
{
    const int p = m_vAutomatableParameters[size_t(index)];
    orucStockParameter* record = m_aStockParameters.find(p);
    record->fCachedValue = value;
    if (!unitScale && !onAudioThread) ORU_LOG(ORU_LOG_VERBOSE, "%s", typeWord(record->iType));

    const float e = unitScale ? record->fMin + (record->fMax - record->fMin) * value : value;
    if (const int owner = findParameterOwner(m_chain.modules(), p); owner >= 0) {
        Module* module = m_chain.at(size_t(owner));
        bool taken = false;
        switch (record->iType) {
            case oruCode(oruParamType::Float): taken = setFloat(*module, p, e, batch); break;
            case oruCode(oruParamType::Switch): taken = setBool(*module, p, value > 0.5f, batch); break;
            case oruCode(oruParamType::Integer):
                taken = setInt(*module, p, static_cast<int>(std::floor(static_cast<double>(e) + 0.01)), batch);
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
bool orucAutomationMap<T, n>::getBool(Module& module, int id, bool* value, bool batch)
{
    // "Enable or disable module" is the core's own.
    if (batch && id == oruCode(oruStockId::EnableOrDisableModule)) {
        if (value) *value = module.isEnabledSwitchOn();
        return true;
    }
    if (!batch) return module.getParameterBool(id, value);
    float f = 0.0f;
    int i = 0;
    return module.OnGetParameter(id, &f, &i, value);
}

template <typename T, int n>
int orucAutomationMap<T, n>::findParameterOwner(const std::vector<Module*>& chain, int id)
{
    for (size_t index = 0; index < chain.size(); ++index)
        if (holdsParameter(*chain[index], id)) return int(index);
    return -1;
}

template <typename T, int n>
bool orucAutomationMap<T, n>::holdsParameter(Module& module, int id)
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
void orucAutomationMap<T, n>::reflectAutomatedPanels()
{
    const bool enable = m_bPanelsToEnable.exchange(false, std::memory_order_acquire);
    const bool reflect = m_bAutomationToReflect.exchange(false, std::memory_order_acquire);
    if (!reflect && !enable) return;
    // The editor's idle never waits behind a load or an edit that holds the chain: what it
    // would reflect now is reflected at a later idle, as one reflection still.
    if (!m_chain.lock().TryEnterToRead()) {
        if (enable) m_bPanelsToEnable.store(true, std::memory_order_release);
        if (reflect) m_bAutomationToReflect.store(true, std::memory_order_release);
        return;
    }
    for (Module* module : m_chain)
        if (oruModulePanel* panel = module->getPanel()) {
            if (enable) oruServices().enableDisableControlsAsync(panel);
            oruServices().reflectPanelAsync(panel);
        }
    m_chain.lock().Leave();
}

// ---------------------------------------------------------------------------------------
// Host automation: the host reads

template <typename T, int n>
float orucAutomationMap<T, n>::readHostAutomation(int index, bool unitScale)
{
    if (!isAutomationOn()) return 0.0f;
    const bool audio = m_stream.onAudioThread();
    if (index < 0 || index >= static_cast<int>(m_vAutomatableParameters.size())) {
        if (!audio) ORU_LOG(ORU_LOG_ERROR, "iAutoParameterIndex out of range");
        return 0.0f;
    }
    const int p = m_vAutomatableParameters[size_t(index)];
    const orucStockParameter& record = m_aStockParameters.at(p);
    // A value still on its way, the audio thread asking, or the lock held elsewhere: the
    // newest value known, without waiting.
    if (m_automation.waiting(size_t(index)) || audio || !m_chain.lock().TryEnterToRead()) {
        const float unit = m_automation.lastUnit(size_t(index));
        return unitScale ? unit : record.fMin + (record.fMax - record.fMin) * unit;
    }
    oruChainReader lock(m_chain.lock());
    m_chain.lock().Leave();  // the locker holds it once more
    if (!unitScale) ORU_LOG(ORU_LOG_VERBOSE, "%s", typeWord(record.iType));
    if (float result = 0.0f; readOwner(index, p, unitScale, &result)) return result;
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

template <typename T, int n>
bool orucAutomationMap<T, n>::readOwner(int index, int p, bool unitScale, float* out)
{
    const int owner = findParameterOwner(m_chain.modules(), p);
    if (owner < 0) return false;
    const orucStockParameter& record = m_aStockParameters.at(p);
    const float range = record.fMax - record.fMin;
    Module* module = m_chain.at(size_t(owner));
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
    if (!answered) return false;
    result = oruCleanParamFloat(result);  // a denormal reads as 0, a non-finite value as 0.5
    // The host's scale is 0..1 whatever a module holds.
    if (unitScale) result = clampTo(result, 0.0f, 1.0f);
    m_automation.setLastUnit(size_t(index), unitScale || !(range > 0.0f) ? result : (result - record.fMin) / range);
    ORU_LOG(ORU_LOG_VERBOSE, unitScale ? "getHostAutomationFloat_0_1_Now returning: (%d, %f)"
                                       : "getHostAutomationFloat_Now returning: (%d, %f)",
            index, static_cast<double>(result));
    *out = result;
    return true;
}

// ---------------------------------------------------------------------------------------
// Host automation: the editor reports

template <typename T, int n>
bool orucAutomationMap<T, n>::sendAutomation(int stockId, int type, double value)
{
    if (!isAutomationOn()) return true;
    const orucStockParameter& record = m_aStockParameters.at(stockId);
    const int a = record.iAutomationIndex;
    if (a < 0) {
        ORU_LOG(ORU_LOG_ERROR, "iStockParameterIndex %d not automatable. Please find cause of misunderstanding.", stockId);
        return false;
    }
    if (!m_hooks.hasHost()) return false;
    // Only a knob's floats open a host gesture; switches and selectors never do.
    if (type == oruCode(oruParamType::Float) && m_iCurrentAutomatableParameter == -1) {
        m_iCurrentAutomatableParameter = a;
        m_hooks.hostBeginEdit(a);
    }
    if (oruLogIsActive()) {
        const double low = type == oruCode(oruParamType::Float) ? record.fMin : 0.0;
        const double high = type == oruCode(oruParamType::Float) ? record.fMax : (type == oruCode(oruParamType::Switch) ? 1.0 : 1000000.0);
        const double shown = type == oruCode(oruParamType::Float) ? static_cast<double>(static_cast<float>(value)) : value;
        ORU_LOG(ORU_LOG_TEXTDUMP, "Sending automation. Parameter %d, name %s, value %f. (Min = %f, Max = %f)", a,
                static_cast<const char*>(automatableParameterName(a).utf8_str()), shown, low, high);
    }
    switch (type) {
        case oruCode(oruParamType::Float):
            m_hooks.hostSetAutomatedFloat(a, static_cast<float>(value), record.fMin, record.fMax);
            break;
        case oruCode(oruParamType::Switch): m_hooks.hostSetAutomatedBool(a, value != 0.0); break;
        default:
            m_hooks.hostSetAutomatedInt(a, static_cast<int>(value), static_cast<int>(record.fMin),
                                        static_cast<int>(record.fMax));
            break;
    }
    return true;
}

template <typename T, int n>
void orucAutomationMap<T, n>::beginParameterEdit()
{
    if (!isAutomationOn() || !m_hooks.hasHost()) return;
    if (m_iCurrentAutomatableParameter != -1)
        ORU_LOG(ORU_LOG_BUG, "m_iCurrentAutomatableParameter != -1, Forcing... Probably double click.");
    m_iCurrentAutomatableParameter = -1;
}

template <typename T, int n>
bool orucAutomationMap<T, n>::endParameterEdit()
{
    if (!isAutomationOn() || !m_hooks.hasHost() || m_iCurrentAutomatableParameter == -1) return false;
    m_hooks.hostEndEdit(m_iCurrentAutomatableParameter);
    m_iCurrentAutomatableParameter = -1;
    return true;
}

// ---------------------------------------------------------------------------------------
// The parameter map

template <typename T, int n>
orucParamMap* orucAutomationMap<T, n>::getParamMap()
{
    // The MIDI map dialog walks what it gets on the GUI thread while MIDI from a host
    // thread may change the map: it gets a copy taken under the chain lock, which stays
    // valid until the next call.
    oruChainReader lock(m_chain.lock());
    m_paramMapCopy = m_paramMap;
    return &m_paramMapCopy;
}

template <typename T, int n>
bool orucAutomationMap<T, n>::isMappable(const std::vector<Module*>& chain, int module, int parameter)
{
    if (parameter < 0 || parameter >= ORUC_STOCK_PARAMETER_COUNT) return false;
    const int type = mappableType(parameter);
    if (module >= static_cast<int>(chain.size())) return false;
    bool b = false;
    int i = 0;
    float f = 0.0f;
    if (module < 0) {
        switch (type) {
            case oruCode(oruParamType::Switch): return m_hooks.getChainParameterBool(parameter, &b);
            case oruCode(oruParamType::Integer): return m_hooks.getChainParameterInt(parameter, &i);
            case oruCode(oruParamType::Float): return m_hooks.getChainParameterFloat(parameter, &f);
            default: return false;
        }
    }
    return isTyped(type) && holdsParameter(*chain[size_t(module)], parameter);
}

template <typename T, int n>
void orucAutomationMap<T, n>::updateMappableParameter(orucParamMap& map, int module, int parameter, int status, int data)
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
void orucAutomationMap<T, n>::updateMappableParameter(int module, int parameter, int status, int data)
{
    oruChainReader lock(m_chain.lock());
    updateMappableParameter(m_paramMap, module, parameter, status, data);
    liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::liveMapChanged()
{
    ++m_mapChanges;
    // A knob's road in its module is found here too, in the chain as it stands: a module that
    // has left its place since is met by its pointer and serial no longer matching.
    const std::vector<Module*>& modules = m_chain.modules();
    m_midiIndex.rebuild(m_paramMap, m_mapChanges, [&](int module, int id) {
        orucMidiMapIndex::Resolved resolved = resolveMapped(id);
        if (resolved.type == oruCode(oruParamType::Float) && module >= 0 && size_t(module) < modules.size()) {
            Module* owner = modules[size_t(module)];
            resolved.owner = owner;
            resolved.serial = owner->serialNumber();
            resolved.slot = owner->parameterSlot(id);
        }
        return resolved;
    });
}

template <typename T, int n>
void orucAutomationMap<T, n>::recordParamMap(orucParamMap& map, const std::vector<Module*>& chain)
{
    for (int i = 0; i < static_cast<int>(chain.size()); ++i)
        for (int p = 0; p < ORUC_MAPPABLE_PARAMETER_LIMIT; ++p)
            if (isMappable(chain, i, p)) updateMappableParameter(map, i, p, -1, -1);
    if (&map == &m_paramMap) liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::verifyParamMap(orucParamMap& map, const std::vector<Module*>& chain)
{
    ORU_MEMBER_SCOPE(orucGenericNative, verifyParamMap);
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
    if (&map == &m_paramMap) liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::verifyLiveMap()
{
    std::vector<Module*> verified;  // let go after the lock
    oruChainReader lock(m_chain.lock());
    const bool unchanged = m_bVerifiedAside && m_chain.is(m_verifiedModules) && m_verifiedMapSize == m_paramMap.size();
    m_bVerifiedAside = false;
    verified.swap(m_verifiedModules);
    if (!unchanged) verifyParamMap(m_paramMap, m_chain.modules());
}

template <typename T, int n>
void orucAutomationMap<T, n>::verifyParamMap()
{
    verifyLiveMap();
    if (m_pCheckListener) m_pCheckListener->mapChecked();
}

template <typename T, int n>
void orucAutomationMap<T, n>::exchangeMap(orucParamMap& map, std::vector<Module*>& verifiedModules, bool verified)
{
    m_paramMap.swap(map);
    m_verifiedModules.swap(verifiedModules);
    m_verifiedMapSize = m_paramMap.size();
    m_bVerifiedAside = verified;
    liveMapChanged();  // one pass over the new map, in room made long before
}

template <typename T, int n>
void orucAutomationMap<T, n>::clearParamMap(int module)
{
    ORU_MEMBER_SCOPE(orucGenericNative, clearParamMap);
    oruChainReader lock(m_chain.lock());
    if (module < 0) {
        m_paramMap.clear();
        liveMapChanged();
        return;
    }
    for (auto it = m_paramMap.begin(); it != m_paramMap.end();) {
        if (it->iModuleIndex == module) {
            it = m_paramMap.erase(it);
            continue;
        }
        if (it->iModuleIndex > module) --it->iModuleIndex;
        ++it;
    }
    liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::rebuildParamMap(int position)
{
    oruChainReader lock(m_chain.lock());
    for (orucParamMapEntry& entry : m_paramMap)
        if (entry.iModuleIndex >= position) ++entry.iModuleIndex;
    if (position >= 0 && position < static_cast<int>(m_chain.size())) {
        // Everything above the new index moved away, so each mappable parameter is appended.
        for (int id = 0; id < ORUC_MAPPABLE_PARAMETER_LIMIT; ++id)
            if (isMappable(m_chain.modules(), position, id)) updateMappableParameter(m_paramMap, position, id, -1, -1);
    }
    liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::moveParamMapEntries(int from, int to)
{
    if (from == to) return;
    constexpr int kMoving = -10;
    for (orucParamMapEntry& entry : m_paramMap) {
        if (entry.iModuleIndex == from) entry.iModuleIndex = kMoving;
        else if (from < to && entry.iModuleIndex > from && entry.iModuleIndex <= to) --entry.iModuleIndex;
        else if (from > to && entry.iModuleIndex >= to && entry.iModuleIndex < from) ++entry.iModuleIndex;
    }
    for (orucParamMapEntry& entry : m_paramMap)
        if (entry.iModuleIndex == kMoving) entry.iModuleIndex = to;
    liveMapChanged();
}

template <typename T, int n>
void orucAutomationMap<T, n>::showMidiMapDialog(II_oruMidiMapDialog* dialog)
{
    oruChainReader lock(m_chain.lock());
    m_pMidiMapDialog = dialog;
}

// ---------------------------------------------------------------------------------------
// MIDI and editor knobs

template <typename T, int n>
int orucAutomationMap<T, n>::receiveMidi(unsigned char status, unsigned char a, unsigned char b)
{
    // Logged before the chain lock is taken: the row goes to a file, and the audio thread
    // may be waiting for that lock.
    if (!m_stream.onAudioThread())
        ORU_LOG(ORU_LOG_STATUS, "Incoming Midi message: Status: %d, A: %d, B: %d", status & 0xff, a & 0xff, b & 0xff);
    if (m_pMidiMapDialog.load(std::memory_order_acquire)) {
        oruChainReader lock(m_chain.lock());
        if (II_oruMidiMapDialog* dialog = m_pMidiMapDialog.load()) return dialog->OnMidiMessage(status, a, b);
    }
    return handleMidiMessage(status, a, b);
}

template <typename T, int n>
bool orucAutomationMap<T, n>::postMidiForNextBlock(unsigned char status, unsigned char a, unsigned char b)
{
    if ((status & 0xF0) == 0xC0 || m_pMidiMapDialog.load(std::memory_order_acquire)) return false;
    if (!m_stream.blocksAreRunning()) return false;
    return m_values.postMidi(status, a, b);
}

template <typename T, int n>
__attribute__((always_inline)) inline bool orucAutomationMap<T, n>::applyMappedKnob(const std::vector<Module*>& modules,
                                                                                    int moduleCount,
                                                                                    const orucMidiMapIndex::Target& target,
                                                                                    float share,
                                                                                    std::vector<MidiPost>* posts, bool batch)
{
    const orucMidiMapIndex::Resolved& record = target.resolved;
    const int p = target.parameter, moduleIndex = target.module;
    if (record.type != oruCode(oruParamType::Float) || moduleIndex < 0 || moduleIndex >= moduleCount || p < 0 ||
        p >= ORUC_STOCK_PARAMETER_COUNT)
        return false;
    Module* owner = modules[size_t(moduleIndex)];
    const float value = record.min + (record.max - record.min) * share;
    // Inside the batch, straight through the road found as the index was built while the same
    // module holds the place; else by id.
    if (batch && record.slot && record.owner == owner && record.serial == owner->serialNumber())
        owner->OnSetParameterThrough(record.slot, p, value);
    else
        setFloat(*owner, p, value, batch);
    // Its panel (if any) is listed, or flagged when the caller has no list (the audio thread).
    if (oruModulePanel* panel = owner->getPanel()) postMidi(posts, panel, false);
    return true;
}

template <typename T, int n>
void orucAutomationMap<T, n>::applyWaitingMidi(bool batch)
{
    // Only what was waiting when the block began: entries that keep coming while slow
    // setters run wait for the next block instead of holding this one. The calling thread
    // is the same for the whole batch: asked once.
    const bool audio = m_stream.onAudioThread();
    // Most modules take no MIDI messages of their own: once a module's first message showed
    // that, a batch offers it none, and a chain of such modules is not walked per message.
    bool anyTakesMidi = false;
    for (Module* module : m_chain) anyTakesMidi = anyTakesMidi || module->takesMidiMessages();
    // No module call changes the map or the chain: whether the index answers, and the chain
    // the targets are found in, hold for the whole drain.
    const bool indexed = m_midiIndex.answersFor(m_paramMap, m_mapChanges);
    const std::vector<Module*>& modules = m_chain.modules();
    const int moduleCount = static_cast<int>(modules.size());
    // In line in the drain's loop: a call per entry would save and restore its registers each time.
    m_values.drain([&](const orucValueRing::Entry& entry, bool overtaken) __attribute__((always_inline)) {
        if (entry.module) {
            if (!overtaken) applyEditorValue(entry, batch);
            return;
        }
        const unsigned char status = entry.bytes[0], a = entry.bytes[1], b = entry.bytes[2];
        if (anyTakesMidi) offerMidi(status, a, b);
        const int type = status & 0xF0;
        if (type == 0x90 && b == 0) return;
        if (!indexed) return dispatchMappedMidi(type, a, b, nullptr, audio, batch);
        const float share = static_cast<float>(b) / 127.0f;
        m_midiIndex.forEach(type, a, [&](const orucMidiMapIndex::Target& target) __attribute__((always_inline)) {
            // A module's knob, the most of what a block brings, in line; the rest as everywhere.
            if (!applyMappedKnob(modules, moduleCount, target, share, nullptr, batch))
                applyMappedTarget(modules, target, b, nullptr, audio, batch);
        });
    });
}

template <typename T, int n>
void orucAutomationMap<T, n>::closeValueBatches()
{
    const std::vector<Module*>& modules = m_chain.modules();
    const size_t count = modules.size();
    Module* switched = nullptr;  // a module the batch switched on or off
    for (Module* module : modules) {
        module->closeValueBatch();
        if (module->takeRampRestart()) switched = module;
    }
    if (switched) switched->restartOutputRamp();
    const bool audio = m_stream.onAudioThread();
    int budget = Module::kValueBatchRecomputesPerBlock;
    bool waits = false;
    size_t next = m_iBatchWorkTurn;
    for (size_t k = 0; k < count; ++k) {
        const size_t at = (m_iBatchWorkTurn + k) % count;
        Module* module = modules[at];
        switch (module->valueBatchWork()) {
            case orucBatchWork::Done: break;
            case orucBatchWork::Unknown: module->runValueBatchWork(); break;
            case orucBatchWork::Waits:
                if (audio && budget == 0) {
                    waits = true;
                    break;
                }
                module->runValueBatchWork();
                --budget;
                next = at + 1;
                break;
        }
    }
    m_iBatchWorkTurn = count == 0 ? 0 : next % count;
    m_bBatchWorkWaits = waits;
}

template <typename T, int n>
void orucAutomationMap<T, n>::offerMidi(unsigned char status, unsigned char a, unsigned char b)
{
    for (Module* module : m_chain)
        if (module->takesMidiMessages()) module->OnMidiMessage(status, a, b);
}

template <typename T, int n>
bool orucAutomationMap<T, n>::applyEditorValue(const orucValueRing::Entry& entry, bool batch)
{
    // The module may have left the chain since the control was moved: only one still in it
    // is called, and only that one: a module built since at the freed address has a serial
    // of its own.
    Module* candidate = m_chain.findLive(entry.module, entry.serial);
    if (!candidate) return false;
    switch (entry.type) {
        case orucValueRing::kIntegerValue: setInt(*candidate, entry.id, entry.whole, batch); break;
        case orucValueRing::kSwitchValue: setBool(*candidate, entry.id, entry.whole != 0, batch); break;
        default: setFloat(*candidate, entry.id, entry.value, batch); return true;
    }
    if (candidate->getPanel()) m_bAutomationToReflect.store(true, std::memory_order_release);
    return true;
}

template <typename T, int n>
oruEditorValueRoad orucAutomationMap<T, n>::deliverEditorValue(const orucValueRing::Entry& entry)
{
    if (!entry.module) return oruEditorValueRoad::Refused;
    // While blocks run the value waits in the ring: the setter runs on the audio thread at
    // the start of its next block, and this thread never holds the lock a block needs.
    if (!m_stream.onAudioThread() && m_stream.blocksAreRunning()) {
        if (m_values.post(entry)) return oruEditorValueRoad::Waits;
        // Full (the audio thread has not run for a while): set here instead.
    }
    oruChainLocker lock(m_chain.lock());
    applyWaitingMidi();  // what waited for a block that did not come goes first
    return applyEditorValue(entry) ? oruEditorValueRoad::Set : oruEditorValueRoad::Refused;
}

template <typename T, int n>
bool orucAutomationMap<T, n>::setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    orucValueRing::Entry entry;
    entry.module = module;
    entry.serial = serial;
    entry.id = id;
    entry.value = value;
    return deliverEditorValue(entry) != oruEditorValueRoad::Refused;
}

template <typename T, int n>
oruEditorValueRoad orucAutomationMap<T, n>::setModuleValueFromEditor(II_miscCoreAccess* module, uint64_t serial, int id,
                                                                      int type, int value)
{
    if (type != orucValueRing::kIntegerValue && type != orucValueRing::kSwitchValue) return oruEditorValueRoad::Refused;
    orucValueRing::Entry entry;
    entry.module = module;
    entry.serial = serial;
    entry.id = id;
    entry.type = type;
    entry.whole = value;
    return deliverEditorValue(entry);
}

template <typename T, int n>
void orucAutomationMap<T, n>::dispatchMappedMidi(int type, int a, int b, std::vector<MidiPost>* posts, bool audio,
                                                 bool batch)
{
    // In place: no module call changes the map, and nothing here may allocate. The entry's
    // type and range were resolved as the index was built.
    const std::vector<Module*>& modules = m_chain.modules();
    if (m_midiIndex.answersFor(m_paramMap, m_mapChanges)) {
        m_midiIndex.forEach(type, a, [&](const orucMidiMapIndex::Target& target) {
            applyMappedTarget(modules, target, b, posts, audio, batch);
        });
        return;
    }
    for (const orucParamMapEntry& entry : m_paramMap)
        if (entry.iMidiStatus == type && (entry.iMidiData == -1 || entry.iMidiData == a))
            applyMappedTarget(modules,
                              orucMidiMapIndex::Target{entry.iModuleIndex, entry.iParameterId, resolveMapped(entry.iParameterId)},
                              b, posts, audio, batch);
}

template <typename T, int n>
void orucAutomationMap<T, n>::applyMappedTarget(const std::vector<Module*>& modules, const orucMidiMapIndex::Target& target,
                                                int b, std::vector<MidiPost>* posts, bool audio, bool batch)
{
    const float share = static_cast<float>(b) / 127.0f;
    // The common case first: a module's knob.
    if (applyMappedKnob(modules, static_cast<int>(modules.size()), target, share, posts, batch)) return;
    const int p = target.parameter, moduleIndex = target.module;
    if (p < 0 || p >= ORUC_STOCK_PARAMETER_COUNT || moduleIndex >= static_cast<int>(modules.size())) return;
    const orucMidiMapIndex::Resolved& record = target.resolved;
    Module* owner = moduleIndex < 0 ? nullptr : modules[size_t(moduleIndex)];
    const float v = record.min + (record.max - record.min) * share;
    switch (record.type) {
        case oruCode(oruParamType::Float): m_hooks.setChainParameterFloat(p, v); break;
        case oruCode(oruParamType::Switch): {
            bool on = false;
            if (owner) {
                if (getBool(*owner, p, &on, batch)) setBool(*owner, p, !on, batch);
                if (oruModulePanel* panel = owner->getPanel()) {
                    postMidi(posts, panel, true);
                    // Its log lines and message box have no place on the audio thread.
                    if (!audio) owner->checkGuardBytes("enabling or disabling controls");
                }
            } else if (m_hooks.getChainParameterBool(p, &on)) {
                m_hooks.setChainParameterBool(p, !on);
            }
            break;
        }
        case oruCode(oruParamType::Integer): {
            // The float rule, rounded to the nearest step and held to the range.
            const int value = static_cast<int>(std::floor(clampTo(v, record.min, record.max) + 0.5f));
            if (owner) setInt(*owner, p, value, batch);
            else m_hooks.setChainParameterInt(p, value);
            break;
        }
        default: break;
    }
    if (owner) {
        if (oruModulePanel* panel = owner->getPanel()) postMidi(posts, panel, false);
    } else if (m_hooks.hasEditor()) {
        if (posts && posts->size() < posts->capacity()) posts->push_back({m_hooks.chainHeaderPanel(), false});
        else m_headerLevels.flag();
    }
}

template <typename T, int n>
void orucAutomationMap<T, n>::postMidi(std::vector<MidiPost>* posts, oruModulePanel* panel, bool enable)
{
    if (posts && posts->size() < posts->capacity()) posts->push_back({panel, enable});
    else (enable ? m_bPanelsToEnable : m_bAutomationToReflect).store(true, std::memory_order_release);
}

template <typename T, int n>
orucMidiMapIndex::Resolved orucAutomationMap<T, n>::resolveMapped(int id) const
{
    const orucStockParameter& record = m_aStockParameters.at(id);
    return orucMidiMapIndex::Resolved{record.iType, record.fMin, record.fMax};
}

template <typename T, int n>
int orucAutomationMap<T, n>::handleMidiMessage(unsigned char status, unsigned char a, unsigned char b)
{
    const int type = status & 0xF0;
    // While blocks run, a message for the map waits for the audio thread, which holds the
    // chain lock for its block anyway: this thread never holds the lock a block needs, and
    // the module setters run where the value is applied. A program change loads here.
    if (type != 0xC0 && (m_stream.onAudioThread() || m_stream.blocksAreRunning())) {
        if (m_values.postMidi(status, a, b)) return 1;
        // Full: the audio thread may neither wait for the lock nor drop the message; it is kept
        // beside the ring, the newest per controller, for the next block. Any other thread
        // dispatches it here instead (after what waited).
        if (m_stream.onAudioThread()) {
            m_values.keepMidi(status, a, b);
            return 1;
        }
    }
    // The list of panels to reflect gets its room here, before the chain lock is taken: this
    // thread never allocates while the audio thread may be waiting for the lock. Should the map have grown meanwhile, the lock is
    // let go and the room made again.
    std::vector<MidiPost> posts;
    bool programChange = false;
    for (size_t room = 0;;) {
        posts.reserve(2 * room + 1);  // a switch enables and reflects; the header once per entry
        oruChainReader lock(m_chain.lock());
        if (2 * m_paramMap.size() + 1 > posts.capacity()) {
            room = m_paramMap.size() + 8;
            continue;
        }
        applyWaitingMidi();  // what waited for a block that did not come goes first
        offerMidi(status, a, b);
        if (type == 0x90 && b == 0) return 1;
        if (type == 0xC0) {
            programChange = true;  // loaded outside the lock: it reads the bank file
            break;
        }
        dispatchMappedMidi(type, a, b, &posts, m_stream.onAudioThread());
        // Posted before the lock goes (a post only queues, and blocks play beside this hold):
        // once it is released the GUI thread may destroy a panel of the list or the editor
        // that holds the header.
        oruEditorServices& editor = oruServices();
        for (const MidiPost& post : posts) {
            if (post.enable) editor.enableDisableControlsAsync(post.panel);
            else editor.reflectPanelAsync(post.panel);
        }
        break;
    }
    if (programChange) {
        if (m_pProgramSelection) m_pProgramSelection->setProgram(a);
        else ORU_LOG(ORU_LOG_BUG, "The parameter map has no bank store to select program %d through", int(a));
    }
    return 1;
}

template class orucAutomationMap<float, 0>;
template class orucAutomationMap<double, 1>;
