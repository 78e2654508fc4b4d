// The engine as chain host: construction and tear-down, the post-construction step, and the
// engine interface's registry, chain-edit and benchmark operations, which the chain editor
// (orucChainEditor) carries out. The adaptor through which the editor reaches the rest of
// the engine (ChainHooks) lives here too.
//
// Locking: every chain edit holds the chain lock for the exchange only, so the audio thread
// never sees a half-done edit (orucChainEditor.h). The editor is never rebuilt here: an edit
// asks it to refresh later on the GUI thread.
#include "orucGenericNative.h"

#include <atomic>
#include <cstdlib>

#include <wx/app.h>
#include <wx/thread.h>
#include <wx/time.h>

#include "PresetManager/oruPresetManager.h"
#include "oruEditorServices.h"
#include "oruFormatWrapper.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruSessionLogging.h"

namespace {

// The seed of an engine's anti-denormal noise: the engines of a process draw different noise, and
// the k-th engine a process makes draws the same in every run. (A seed from the engine's address
// made the output of a run differ from the next wherever the noise reaches the low bits.)
unsigned nextNoiseSeed()
{
    static std::atomic<unsigned> made{0};
    const unsigned k = made.fetch_add(1, std::memory_order_relaxed) + 1u;
    return k * 0x9E3779B9u;
}

std::atomic<oruBenchmarkClock> g_benchmarkClock{nullptr};

int64_t benchmarkNowMs()
{
    if (oruBenchmarkClock clock = g_benchmarkClock.load()) return clock();
    return static_cast<int64_t>(wxGetUTCTimeMillis().GetValue());
}

bool onGuiThread()
{
    if (oruMessageRunner* runner = oruMessageGetRunner()) return runner->isGuiThread();
    return wxThread::IsMain();
}

}  // namespace

void oruRunOnGuiThread(std::function<void()> job)
{
    if (onGuiThread()) {
        job();
    } else if (oruMessageRunner* runner = oruMessageGetRunner()) {
        runner->callOnGuiThread(std::move(job));
    } else if (wxAppConsole* app = wxAppConsole::GetInstance()) {
        // Through the console base: engine code must not need the GUI application class.
        app->CallAfter(job);
    } else {
        job();
    }
}

oruBenchmarkClock oruSetBenchmarkClock(oruBenchmarkClock clock)
{
    return g_benchmarkClock.exchange(clock);
}

// --- construction and tear-down ---

template <typename T, int n>
orucGenericNative<T, n>::orucGenericNative(oruFormatWrapper* host) : m_pHost(host)
{
    // The views handed over after both ends are built: the program store is built after the
    // bank store, whose slot it is handed, and the bank store after the map, whose check it is.
    m_banks.loadThrough(m_programs);
    m_map.selectProgramsThrough(&m_banks);
    // Decided once per process, before this engine logs anything of its own.
    startSessionLogging();
    m_banks.openDatabase();
    m_iModuleHeight = 0;
    loadOptions();
    // Each engine draws its own anti-denormal noise from its own generator, seeded once.
    const unsigned noiseSeed = nextNoiseSeed();
    m_road.seedNoise(noiseSeed);
    std::srand(noiseSeed);
    // The map starts empty; the chain is empty, so verifying adds nothing.
    m_map.clearParamMap(-1);
    verifyParamMap();
    m_pControlCallback = new orucControlCallback_GN<T, n>(this);
    // Ready for the default largest block before any host speaks: the first block allocates nothing.
    m_stream.sizeBuffers();
}

template <typename T, int n>
orucGenericNative<T, n>::~orucGenericNative()
{
    {
        ORU_MEMBER_SCOPE(orucGenericNative, ~orucGenericNative);
        m_programs.stopLoader();  // no load runs on while the chain goes
        deleteCurrentModules();
        m_banks.closeDatabase();
        delete m_pControlCallback;
        m_pControlCallback = nullptr;
    }
    m_road.release();
}

// --- post-construction ---

template <typename T, int n>
void orucGenericNative<T, n>::postCtor(int bank, int program)
{
    ORU_MEMBER_SCOPE(orucGenericNative, postCtor);
    // Under way while the engine loads its lists, program and modules: the editor may open next.
    oruServices().prepareEditor();
    const wxString hostKind = m_pHost ? m_pHost->getHostKind() : wxString("host without wrapper");
    ORU_LOG(ORU_LOG_STATUS, "We are a %s", static_cast<const char*>(hostKind.utf8_str()));
    // A plug-in host resumes before its first block: what is loaded before that is settled then.
    m_programs.settleAtStreamStart(hostKind == "VST");
    ORU_LOG(ORU_LOG_STATUS, "Program built %s", __DATE__);
    LoadModuleCoreCategories();
    LoadModuleCoreList();
    m_chainEditor.loadPerformanceTable();
    ORU_LOG(ORU_LOG_STATUS, "Asked to set default preset: %d %d", bank, program);
    if (bank == -1) {
        bank = getPresetManager() ? getPresetManager()->getFirstAvailableBankID() : -1;
    } else {
        ORU_LOG(ORU_LOG_STATUS, "Forcing bank %d on startup", bank);
    }
    if (program == -1) program = 0;
    else ORU_LOG(ORU_LOG_STATUS, "Forcing program %d on startup", program);
    if (bank < 0) {
        // First start without any bank file: nothing to select. The engine starts on the
        // empty program with no current bank rather than asking the database for bank -1.
        ORU_LOG(ORU_LOG_WARNING, "No bank available on startup; starting with an empty program and no current bank");
    } else {
        selectBank(bank);
        setProgram(program);
    }
    OnPostCtor();
}

// --- registry ---

template <typename T, int n>
int orucGenericNative<T, n>::getModuleCoreCategory(const wxString& typeName)
{
    return m_chainEditor.getModuleCoreCategory(typeName);
}

template <typename T, int n>
int orucGenericNative<T, n>::getModuleCoreIndex(const char* typeName)
{
    return m_chainEditor.getModuleCoreIndex(typeName);
}

template <typename T, int n>
void orucGenericNative<T, n>::deleteModuleFromStock(const char* typeName)
{
    m_chainEditor.deleteModuleFromStock(typeName);
}

template <typename T, int n>
void orucGenericNative<T, n>::requestEditorRefresh()
{
    // Under the lock, as the editor's pointer is cleared there before the editor goes: a load's
    // thread that read the pointer outside it could post into an editor the GUI thread was
    // deleting (the post left a dangling handler in the application's queue). The refresh
    // only posts.
    oruChainReader lock(m_chain.lock());
    if (m_pGUI) oruServices().requestModuleRefresh(m_pGUI);
}

// --- chain edits ---

template <typename T, int n>
int orucGenericNative<T, n>::findModuleIndex(II_miscCoreAccess* module)
{
    return m_chainEditor.findModuleIndex(module);
}

template <typename T, int n>
void orucGenericNative<T, n>::insertModuleLast(int coreIndex)
{
    m_chainEditor.insertModuleLast(coreIndex);
}

template <typename T, int n>
void orucGenericNative<T, n>::insertModuleAfter(II_miscCoreAccess* module, int coreIndex)
{
    m_chainEditor.insertModuleAfter(module, coreIndex, {});
}

template <typename T, int n>
void orucGenericNative<T, n>::insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                                                const std::function<void(II_miscCoreAccess&)>& setUp)
{
    m_chainEditor.insertModuleAfter(module, coreIndex, setUp);
}

template <typename T, int n>
void orucGenericNative<T, n>::insertModuleBefore(II_miscCoreAccess* module, int coreIndex)
{
    m_chainEditor.insertModuleBefore(module, coreIndex);
}

template <typename T, int n>
bool orucGenericNative<T, n>::moveModule(int from, int to)
{
    return m_chainEditor.moveModule(from, to);
}

template <typename T, int n>
void orucGenericNative<T, n>::deleteModule(II_miscCoreAccess* module)
{
    m_chainEditor.deleteModule(module);
}

template <typename T, int n>
void orucGenericNative<T, n>::replaceModule(II_miscCoreAccess* module, int coreIndex)
{
    m_chainEditor.replaceModule(module, coreIndex);
}

// --- module CPU benchmark ---

template <typename T, int n>
void orucGenericNative<T, n>::benchmarkModules()
{
    m_chainEditor.benchmarkModules();
}

// --- the chain editor's hooks ---

template <typename T, int n>
void orucGenericNative<T, n>::ChainHooks::requestCabinet(const wxString& path, II_miscCoreAccess* module)
{
    oruChainLocker lock(engine.m_chain.lock());
    if (engine.m_pGUI) oruServices().requestCabinet(engine.m_pGUI, path, module);
}

template <typename T, int n>
void orucGenericNative<T, n>::ChainHooks::documentModule(II_miscCoreAccess* module, int category)
{
    if (engine.m_pGUI) oruServices().documentModule(engine.m_pGUI, module, category);
}

template <typename T, int n>
bool orucGenericNative<T, n>::ChainHooks::onGuiThread()
{
    return ::onGuiThread();
}

template <typename T, int n>
int64_t orucGenericNative<T, n>::ChainHooks::benchmarkNowMs()
{
    return ::benchmarkNowMs();
}

template class orucGenericNative<float, 0>;
template class orucGenericNative<double, 1>;
