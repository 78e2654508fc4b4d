// The engine's identity, rates, options and editor, and its small queries of the chain.
#include "orucGenericNative.h"

#include <cstring>

#include "oruFormatWrapper.h"
#include "oruLog.h"
#include "oruOptions.h"
#include "oruThread.h"

template <typename T, int n>
oruGenericGUI* orucGenericNative<T, n>::getMainGUI()
{
    return m_pGUI;
}

template <typename T, int n>
void orucGenericNative<T, n>::clearMainGUI()
{
    // Under the chain lock: a program load on a host's thread reads the pointer there to post the
    // header's reflect (the audio thread only raises a flag that OnEditorIdle reads).
    oruChainReader lock(m_chain.lock());
    // Only the pointer is dropped; the editor window itself is not destroyed here. From now on
    // code that tests m_pGUI, such as the chain hooks' hasEditor, finds no editor.
    m_pGUI = nullptr;
}

template <typename T, int n>
bool orucGenericNative<T, n>::openModuleTweak(wxWindow* /*parent*/)
{
    return false;
}

template <typename T, int n>
oruControlCallback* orucGenericNative<T, n>::getControlCallback()
{
    return m_pControlCallback;
}

template <typename T, int n>
int orucGenericNative<T, n>::getModuleCount()
{
    // The lock covers only the read of the size. A chain edit may change the count as soon as this
    // returns, so an index derived from it can be stale; getGUI and getChainRoleAt check the range
    // again for themselves.
    oruChainReader lock(m_chain.lock());
    return static_cast<int>(m_chain.size());
}

template <typename T, int n>
void orucGenericNative<T, n>::setOutputLimiter(bool on)
{
    m_road.setOutputLimiter(on);
}

template <typename T, int n>
void orucGenericNative<T, n>::setMidiLearnMenu(bool on)
{
    m_bMidiLearnMenu = on;
}

template <typename T, int n>
bool orucGenericNative<T, n>::getMidiLearnMenu()
{
    return m_bMidiLearnMenu;
}

template <typename T, int n>
std::vector<MODULE_CORE_INFO>* orucGenericNative<T, n>::getModuleCoreList()
{
    // Hands out the registry itself, not a copy. Positions in it are the coreIndex values that the
    // insert and replace operations take, so a caller must not remove or reorder entries.
    return &m_chainEditor.moduleCores();
}

template <typename T, int n>
std::vector<orucModuleCategory>* orucGenericNative<T, n>::getModuleCoreCategories()
{
    return &m_chainEditor.categories();
}

template <typename T, int n>
int orucGenericNative<T, n>::getChainRoleAt(int index)
{
    oruChainReader lock(m_chain.lock());
    // Checked under the same hold as the access below, so no edit can shrink the chain in between.
    // With three modules, indices 0 to 2 pass, while -1 and 3 both answer -1.
    if (index < 0 || index >= static_cast<int>(m_chain.size())) return -1;
    return m_chain.at(size_t(index))->getChainRole();
}

template <typename T, int n>
oruChainLock* orucGenericNative<T, n>::getChainLock()
{
    // Returns the lock without taking it; the caller acquires it. It is part of m_chain, so the
    // pointer is good only as long as the engine lives.
    return &m_chain.lock();
}

template <typename T, int n>
bool orucGenericNative<T, n>::hasBanks()
{
    return m_banks.hasBanks();
}

template <typename T, int n>
int orucGenericNative<T, n>::getCurrentBank()
{
    return m_banks.getCurrentBank();
}

template <typename T, int n>
int orucGenericNative<T, n>::getCurrentProgramId()
{
    return m_banks.getCurrentProgramId();
}

template <typename T, int n>
bool orucGenericNative<T, n>::getOutputLimiter()
{
    return m_road.outputLimiterOn();
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getProgramNameString()
{
    return m_banks.programName();
}

template <typename T, int n>
void orucGenericNative<T, n>::setProgramName(char* name)
{
    // A null name clears the program name. Bytes that are not valid UTF-8 convert to an empty
    // string as well.
    m_banks.setProgramName(name ? wxString::FromUTF8(name) : wxString());
}

template <typename T, int n>
void orucGenericNative<T, n>::setProgramNameString(const wxString& name)
{
    m_banks.setProgramName(name);
}

template <typename T, int n>
oruTextFile* orucGenericNative<T, n>::openOptions(bool forWriting)
{
    return oruOpenOptions(forWriting);
}

template <typename T, int n>
void orucGenericNative<T, n>::closeOptions(oruTextFile* file)
{
    oruCloseOptions(file);
}

template <typename T, int n>
void orucGenericNative<T, n>::writeOptionBool(const wxString& key, bool value)
{
    oruWriteOptionBool(key, value);
}

template <typename T, int n>
void orucGenericNative<T, n>::setOptionBool(oruTextFile* file, const wxString& key, bool value)
{
    oruSetOptionBool(file, key, value);
}

template <typename T, int n>
bool orucGenericNative<T, n>::readOptionBool(const wxString& key, bool defaultValue)
{
    return oruReadOptionBool(key, defaultValue);
}

template <typename T, int n>
bool orucGenericNative<T, n>::getOptionBool(oruTextFile* file, const wxString& key, bool defaultValue)
{
    return oruGetOptionBool(file, key, defaultValue);
}

template <typename T, int n>
void orucGenericNative<T, n>::setOptionString(oruTextFile* file, const wxString& key, const wxString& value)
{
    oruSetOptionString(file, key, value);
}

template <typename T, int n>
void orucGenericNative<T, n>::setOptionInt(oruTextFile* file, const wxString& key, int value)
{
    oruSetOptionInt(file, key, value);
}

template <typename T, int n>
wxString orucGenericNative<T, n>::getOptionString(oruTextFile* file, const wxString& key, const wxString& defaultValue)
{
    return oruGetOptionString(file, key, defaultValue);
}

template <typename T, int n>
int orucGenericNative<T, n>::getOptionInt(oruTextFile* file, const wxString& key, int defaultValue)
{
    return oruGetOptionInt(file, key, defaultValue);
}

template <typename T, int n>
oruModulePanel* orucGenericNative<T, n>::getGUI(int moduleIndex, wxWindow* parent)
{
    Module* module = nullptr;
    {
        oruChainReader lock(m_chain.lock());
        if (moduleIndex < 0 || moduleIndex >= static_cast<int>(m_chain.size())) return nullptr;
        // The raw pointer is used after the lock is let go. That holds only because
        // beginPanelBuild marks the module under this same hold, before an edit can take it out of
        // the chain.
        module = m_chain.at(size_t(moduleIndex));
        // False means that this call must not start a build; the caller gets whatever panel the
        // module has at that moment.
        if (!module->beginPanelBuild()) return module->getPanel();
    }
    // Built without the chain lock, so blocks keep running while the panel loads its pictures.
    // A chain edit on another thread meanwhile orphans the module instead of deleting it.
    const int position[2] = {0, 0};
    bool orphaned = false;
    // createGUI runs first, as the argument; finishPanelBuild then ends the build and reports
    // through orphaned whether the module left the chain meanwhile.
    oruModulePanel* panel = module->finishPanelBuild(module->createGUI(parent, position), &orphaned);
    if (orphaned) {
        // The edit that removed the module left its deletion to this thread, so ownership ends
        // here. The chain lock is not held, so no block waits for the destructor. The module must
        // not be touched afterwards, and the caller gets no panel.
        delete module;
        return nullptr;
    }
    return panel;
}

template <typename T, int n>
int orucGenericNative<T, n>::getModuleHeight()
{
    return m_iModuleHeight;
}

template <typename T, int n>
bool orucGenericNative<T, n>::hasModuleChain()
{
    return OnHasModuleChain();
}

template <typename T, int n>
int orucGenericNative<T, n>::getChannelCount()
{
    // Fixed at stereo, whatever count setChannels was given.
    return 2;
}

template <typename T, int n>
const char* orucGenericNative<T, n>::getVendorString()
{
    return "Tavrel Electronics";
}

template <typename T, int n>
const char* orucGenericNative<T, n>::getProductString()
{
    return "Sample plug-in";
}

template <typename T, int n>
float orucGenericNative<T, n>::getStreamSampleRate()
{
    return m_stream.streamRateHz();
}

template <typename T, int n>
float orucGenericNative<T, n>::getSampleRate()
{
    // The rate the modules run at, not the host's. For a 48000 Hz stream the single engine answers
    // 48000 and the double engine 192000.
    return m_stream.processingRateHz();
}

template <typename T, int n>
bool orucGenericNative<T, n>::hasBankChunks()
{
    return false;
}

template <typename T, int n>
void orucGenericNative<T, n>::setCpuLoad(float /*percent*/)
{
}

template <typename T, int n>
bool orucGenericNative<T, n>::isDoublePrecision()
{
    // Decided by n alone, not by T; it is right because the instantiations below pair 1 with
    // double and 0 with float.
    return n == 1;
}

template <typename T, int n>
II_miscCoreAccess* orucGenericNative<T, n>::findModuleByTypeName(const char* typeName)
{
    // The chain lock is held only during the search, so a later edit can delete the module behind
    // the returned pointer.
    return m_chainEditor.findModuleByTypeName(typeName);
}

template <typename T, int n>
oruPresetManager* orucGenericNative<T, n>::getPresetManager()
{
    return m_banks.getPresetManager();
}

// The header declares both instantiations extern, so other files do not generate these members
// themselves. Only members whose definitions are visible here are emitted, and another pairing of
// T and n would need its own line.
template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
