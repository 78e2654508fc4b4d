// The engine's side of the automation and MIDI map (orucAutomationMap: the stock parameter
// catalogue, the map that ties MIDI messages to parameters, the two directions of host
// automation with their edit gestures, and the dispatch of incoming MIDI and editor knobs):
// the engine interface's operations of that kind, which delegate to it, and what the map
// reaches of the engine (MapHooks). The MIDI map dialog is made here and shown by the map.
//
// Locking: the map takes the chain lock where it reads the chain or the live map; its
// catalogue is constant once built and read without it. Editor work is only ever posted
// (panel reflects, control enabling), so a host thread never touches a window.
#include "orucGenericNative.h"

#include "oruEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLog.h"

// ---------------------------------------------------------------------------------------
// Parameter map (the map's; the engine's operations delegate)

template <typename T, int n>
orucParamMap* orucGenericNative<T, n>::getParamMap()
{
    return m_map.getParamMap();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getParamMapParameterName(orucParamMapIterator entry)
{
    return m_map.parameterName(entry);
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

template <typename T, int n>
void orucGenericNative<T, n>::updateMappableParameter(int module, int parameter, int status, int data)
{
    m_map.updateMappableParameter(module, parameter, status, data);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getParamMapMidi(orucParamMapIterator entry, int* status, int* data)
{
    oruChainReader lock(m_chain.lock());
    if (status) *status = entry->iMidiStatus;
    if (data) *data = entry->iMidiData;
    return true;
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getParamMapModuleName(orucParamMapIterator entry)
{
    oruChainReader lock(m_chain.lock());
    if (entry->iModuleIndex < 0) return "Chain header";
    if (entry->iModuleIndex >= static_cast<int>(m_chain.size())) return wxString();
    return m_chain.at(size_t(entry->iModuleIndex))->getTypeName();
}

template <typename T, int n>
int orucGenericNative<T, n>::getParamMapModuleIndex(orucParamMapIterator entry)
{
    oruChainReader lock(m_chain.lock());
    return entry->iModuleIndex;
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

// ---------------------------------------------------------------------------------------
// MIDI (the map's; the engine's operations delegate)

template <typename T, int n>
int orucGenericNative<T, n>::OnMidiIn(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.receiveMidi(status, a, b);
}

template <typename T, int n>
bool orucGenericNative<T, n>::postMidiForNextBlock(unsigned char status, unsigned char a, unsigned char b)
{
    return m_map.postMidiForNextBlock(status, a, b);
}

template <typename T, int n>
bool orucGenericNative<T, n>::setModuleParameterFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, float value)
{
    return m_map.setModuleParameterFromEditor(module, serial, id, value);
}

template <typename T, int n>
oruEditorValueRoad orucGenericNative<T, n>::setModuleValueFromEditor(II_miscCoreAccess* module, uint64_t serial, int id, int type, int value)
{
    return m_map.setModuleValueFromEditor(module, serial, id, type, value);
}

// ---------------------------------------------------------------------------------------
// What the map asks of the engine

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

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
