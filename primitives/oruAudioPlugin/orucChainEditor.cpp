// The chain editor: the registry and its lookups, module creation, the chain edits with the
// splitter set rules, the modules' leaving, the performance table and the module benchmark.
//
// Locking: every chain edit holds the chain lock for the exchange only, so the audio thread
// never sees a half-done edit: it waits for the lock and runs the next block on the finished
// chain. The editor window is never rebuilt here: an edit asks it to refresh later on the GUI
// thread. Panels are windows: off the GUI thread they are detached from their module and
// destroyed later on the GUI thread.
#include "orucChainEditor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <wx/filefn.h>

#include "oruCpuInfo.h"
#include "oruDirectories.h"
#include "oruEditorServices.h"
#include "oruLog.h"
#include "oruStockIds.h"
#include "oruTextFile.h"
#include "orucAutomationMap.h"
#include "orucProgramChunk.h"
#include "utl_splitter.h"

namespace {

// A type name from a chunk, made printable for the log (the bytes are untrusted).
std::string printableName(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c) out += (*c >= 0x20 && *c < 0x7f) ? *c : '?';
    return out;
}

// The platform this binary was built for, as performance.ini records it.
#if defined(__x86_64__)
constexpr const char* kBuildPlatform = "Linux x86_64";
#elif defined(__aarch64__)
constexpr const char* kBuildPlatform = "Linux aarch64";
#else
constexpr const char* kBuildPlatform = "Linux";
#endif

// performance.ini's numbers are written and read without the locale: a decimal-comma locale
// must neither write "1,2500" nor stop reading "1.2500" at the point.

// A performance.ini value: its leading decimal number in single precision, -1 without one.
double parseCost(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const char* first = utf8.data();
    const char* const last = first + utf8.length();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    if (first != last && *first == '+') ++first;
    float value = 0.0f;
    const std::from_chars_result read = std::from_chars(first, last, value);
    if (read.ec != std::errc() || !std::isfinite(value)) return -1.0;
    return value;
}

// A cost as performance.ini stores it: fixed point, four decimals (a number too long for the
// buffer, never a measured cost, is stored as unknown).
wxString formatCost(double value)
{
    char text[64];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    return written.ec == std::errc() ? wxString(text, written.ptr - text) : wxString("-1.0000");
}

// A module made for the chain is prepared before it joins it, without the chain lock: an
// impulse or a table its preparation builds never holds up a block. Marked aside meanwhile,
// it takes neither the lock nor a skip bracket.
template <class Module>
void prepareAside(Module* module)
{
    if (!module || module->isPrepared()) return;
    module->setAside(true);
    module->prepare();
}

// A module built aside that found no place in the chain: let go without the lock.
template <class Module>
void discardAside(Module* module)
{
    if (!module) return;
    module->setAside(true);
    module->unprepare();
    delete module;
}

}  // namespace

template <typename T, int n>
orucChainEditor<T, n>::orucChainEditor(orucChainEditing<T, n> chain, orucEditMapView& map, const oruStreamClock& stream,
                                       Hooks& hooks)
    : m_chain(chain), m_map(map), m_stream(stream), m_hooks(hooks)
{
}

// --- registry ---

template <typename T, int n>
int orucChainEditor<T, n>::getModuleCoreCategory(const wxString& typeName) const
{
    for (const MODULE_CORE_INFO& info : m_moduleCores)
        if (info.sName == typeName) return info.iCategory;
    return -1;
}

template <typename T, int n>
int orucChainEditor<T, n>::getModuleCoreIndex(const char* typeName) const
{
    if (!typeName) return -1;
    const wxString name = wxString::FromUTF8(typeName);
    for (size_t i = 0; i < m_moduleCores.size(); ++i)
        if (m_moduleCores[i].sName == name) return static_cast<int>(i);
    return -1;
}

template <typename T, int n>
void orucChainEditor<T, n>::deleteModuleFromStock(const char* typeName)
{
    if (!typeName) return;
    const wxString name = wxString::FromUTF8(typeName);
    for (MODULE_CORE_INFO& info : m_moduleCores) {
        if (info.sName != name) continue;
        // Blanked in place: every other index stays valid.
        info.sName.clear();
        info.iCategory = 9999;
        info.pCreateFloat = nullptr;
        info.pCreateDouble = nullptr;
        info.bAvailable = false;
        ORU_LOG(ORU_LOG_STATUS, "Deleted module %s from stock", typeName);
        return;
    }
}

template <typename T, int n>
II_miscCoreAccess* orucChainEditor<T, n>::findModuleByTypeName(const char* typeName)
{
    if (!typeName) return nullptr;
    oruChainReader lock(m_chain.lock());
    return m_chain.findType(typeName);
}

// --- module creation ---

template <typename T, int n>
typename orucChainEditor<T, n>::Module* orucChainEditor<T, n>::createNewModule(int coreIndex, bool autoCabinet)
{
    ORU_MEMBER_SCOPE(orucGenericNative, createNewModule);
    MODULE_CORE_INFO::CreateFloat createFloat = nullptr;
    MODULE_CORE_INFO::CreateDouble createDouble = nullptr;
    {
        // The registry under the lock; the module itself is built after it, so a block
        // never waits for a constructor's allocations.
        oruChainReader lock(m_chain.lock());
        if (coreIndex < 0 || coreIndex >= static_cast<int>(m_moduleCores.size())) {
            ORU_LOG(ORU_LOG_ERROR, "createNewModule: Index = %d is outside the %d registered module types", coreIndex,
                    static_cast<int>(m_moduleCores.size()));
            return nullptr;
        }
        const MODULE_CORE_INFO& info = m_moduleCores[coreIndex];
        createFloat = info.pCreateFloat;
        createDouble = info.pCreateDouble;
    }
    // Logged after the lock: the row may go to a file. The registry's names never change.
    ORU_LOG(ORU_LOG_VERBOSE, "createNewModule: Index = %d, Name = %s", coreIndex,
            static_cast<const char*>(m_moduleCores[coreIndex].sName.utf8_str()));
    Module* module = nullptr;
    if constexpr (n == 0) {
        if (createFloat) module = createFloat(m_hooks.owner());
    } else {
        if (createDouble) module = createDouble(m_hooks.owner());
    }
    if (!module) {
        ORU_LOG(ORU_LOG_ERROR, "createNewModule: no module made for index %d (withdrawn type or out of memory)",
                coreIndex);
        return nullptr;
    }
    module->resetChannelMode();
    // Which ids it answers, asked once here, outside the chain lock: the parameter map's
    // check reads them under it.
    typename Module::HeldIds held;
    for (int id = 0; id < ORUC_MAPPABLE_PARAMETER_LIMIT; ++id)
        held[size_t(id)] = orucAutomationMap<T, n>::holdsParameter(*module, id);
    module->setHeldParameterIds(held);
    if (autoCabinet) {
        const wxString cabinet = module->getDefaultCabinetPath();
        if (!cabinet.empty() && m_hooks.autoSelectCabinets()) {
            ORU_LOG(ORU_LOG_VERBOSE, "Module wishes to load cabinet %s", static_cast<const char*>(cabinet.utf8_str()));
            m_hooks.requestCabinet(cabinet, module);
        }
    }
    return module;
}

template <typename T, int n>
typename orucChainEditor<T, n>::Module* orucChainEditor<T, n>::createNewModule(const char* typeName)
{
    ORU_MEMBER_SCOPE(orucGenericNative, createNewModule);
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

// --- the modules' leaving ---

template <typename T, int n>
void orucChainEditor<T, n>::deleteCurrentModules()
{
    ORU_MEMBER_SCOPE(orucGenericNative, deleteCurrentModules);
    {
        oruChainLocker lock(m_chain.lock());
        while (!m_chain.empty()) destroyModuleAt(0);
        m_map.clearParamMap(-1);
        m_map.verifyParamMap();
    }
    deleteRetiredModules();
}

template <typename T, int n>
void orucChainEditor<T, n>::destroyModuleAt(int index)
{
    Module* module = m_chain.at(static_cast<size_t>(index));
    if (releaseModulePanel(module)) m_retiredModules.push_back(module);
    m_chain.removeAt(static_cast<size_t>(index));
}

template <typename T, int n>
void orucChainEditor<T, n>::deleteRetiredModules()
{
    std::vector<Module*> retired;
    {
        oruChainLocker lock(m_chain.lock());
        retired.swap(m_retiredModules);
    }
    // Out of the chain, no block reaches them: torn down without the lock (unless a caller
    // further up still holds it).
    for (Module* module : retired) {
        module->setAside(true);
        module->unprepare();
        delete module;
    }
}

template <typename T, int n>
bool orucChainEditor<T, n>::releaseModulePanel(Module* module)
{
    if (module->isBuildingPanel()) {
        // The GUI thread is building this module's panel without the lock: it deletes the
        // module once the panel is done.
        module->orphan();
        module->unprepare();
        return false;
    }
    // A dialog that edits the module's records in place keeps it alive: the module is
    // orphaned and the dialog's last unpin deletes it.
    const bool pinned = module->isPinned();
    if (m_hooks.onGuiThread()) {
        module->destroyGUI();
    } else if (oruModulePanel* panel = module->getPanel()) {
        // A host thread: the window must not be touched here. The panel forgets the module
        // now (from here on no timer or click of it reaches the module) and goes to its
        // editor, which destroys it on the GUI thread, also when it is closed before that.
        oruServices().retirePanel(panel);
        module->clearGUI();
        module->checkGuardBytes("closing GUI");
    } else {
        module->checkGuardBytes("closing GUI");
    }
    if (pinned) {
        module->orphan();
        module->unprepare();
        return false;
    }
    return true;
}

// --- chain edits ---

template <typename T, int n>
int orucChainEditor<T, n>::findModuleIndex(II_miscCoreAccess* module)
{
    if (!module) return -2;
    oruChainLocker lock(m_chain.lock());
    return m_chain.indexOf(module);
}

template <typename T, int n>
bool orucChainEditor<T, n>::chainIsFull()
{
    oruChainLocker lock(m_chain.lock());
    if (int(m_chain.size()) < ORUC_CHAIN_MODULE_LIMIT) return false;
    ORU_LOG(ORU_LOG_ERROR, "The chain holds %d modules, the most it takes: no module is added", ORUC_CHAIN_MODULE_LIMIT);
    return true;
}

template <typename T, int n>
void orucChainEditor<T, n>::insertModuleAt(Module* module, int position)
{
    if (!module) return;
    const orucProcessSpec builtFor = m_stream.processSpec();
    const bool merge = module->getChainRole() == oruCode(oruChainRole::Merge);
    if (merge) ORU_LOG(ORU_LOG_STATUS, "User inserts Splitter merge module. Inserting chain A & B as well");
    // The whole set goes in: utl_splitter_a, utl_splitter_b, then the merge module.
    Module* splitters[2] = {nullptr, nullptr};
    if (merge) {
        splitters[0] = new utl_splitter_b<T, n>(m_hooks.owner());
        splitters[1] = new utl_splitter_a<T, n>(m_hooks.owner());
    }
    for (Module* made : {module, splitters[0], splitters[1]}) {
        if (made && made != module) made->resetChannelMode();
        prepareAside(made);
    }
    {
        // The swap: only the insertion holds the lock (unless the caller holds it already).
        oruChainLocker lock(m_chain.lock());
        const orucProcessSpec now = m_stream.processSpec();
        const bool missed = now.sampleRateHz != builtFor.sampleRateHz || now.maxBlockFrames != builtFor.maxBlockFrames;
        position = std::clamp(position, 0, static_cast<int>(m_chain.size()));
        for (Module* joining : {module, splitters[0], splitters[1]}) {
            if (!joining) continue;
            m_chain.insert(static_cast<size_t>(position), joining);
            m_map.rebuildParamMap(position);
            joining->setAside(false);
            if (missed) {
                // The rate or the largest block changed while it was built: prepared again.
                joining->unprepare();
                joining->prepare();
            }
        }
    }
    m_hooks.requestEditorRefresh();
    m_map.verifyParamMap();
}

template <typename T, int n>
void orucChainEditor<T, n>::insertModuleLast(int coreIndex)
{
    ORU_MEMBER_SCOPE(orucGenericNative, insertModuleLast);
    if (chainIsFull()) return;
    Module* module = createNewModule(coreIndex, true);
    prepareAside(module);
    {
        oruChainLocker lock(m_chain.lock());
        if (!chainIsFull()) {
            insertModuleAt(module, static_cast<int>(m_chain.size()));
            return;
        }
    }
    discardAside(module);
}

template <typename T, int n>
void orucChainEditor<T, n>::insertModuleAfter(II_miscCoreAccess* module, int coreIndex,
                                              const std::function<void(II_miscCoreAccess&)>& setUp)
{
    ORU_MEMBER_SCOPE(orucGenericNative, insertModuleAfter);
    insertNextTo(module, coreIndex, true, setUp);
}

template <typename T, int n>
void orucChainEditor<T, n>::insertModuleBefore(II_miscCoreAccess* module, int coreIndex)
{
    ORU_MEMBER_SCOPE(orucGenericNative, insertModuleBefore);
    insertNextTo(module, coreIndex, false, {});
}

template <typename T, int n>
void orucChainEditor<T, n>::insertNextTo(II_miscCoreAccess* module, int coreIndex, bool after,
                                         const std::function<void(II_miscCoreAccess&)>& setUp)
{
    if (chainIsFull()) return;
    if (!module || findModuleIndex(module) < 0) return;  // the reference module is gone: nothing is created
    Module* made = createNewModule(coreIndex, true);
    prepareAside(made);
    if (made && setUp) {
        // Still aside: no block reaches it, so what the set-up loads takes no lock.
        made->setAside(true);
        setUp(*made);
    }
    {
        oruChainLocker lock(m_chain.lock());
        const int k = findModuleIndex(module);
        if (k >= 0 && !chainIsFull()) {
            insertModuleAt(made, after ? k + 1 : k);
            return;
        }
    }
    discardAside(made);
}

template <typename T, int n>
void orucChainEditor<T, n>::removeModuleAt(int& index)
{
    oruChainLocker lock(m_chain.lock());
    const int length = static_cast<int>(m_chain.size());
    if (index < 0 || index >= length) return;
    const int role = m_chain.at(static_cast<size_t>(index))->getChainRole();
    // Splitters can be moved anywhere, so the set need not stand in the order A, B, merge:
    // the replacement's place is counted from the modules that stay.
    constexpr int kInline = oruCode(oruChainRole::Inline);
    int survivorsBefore = 0;
    for (int i = 0; i < index; ++i)
        if (role == kInline || m_chain.at(static_cast<size_t>(i))->getChainRole() <= kInline) ++survivorsBefore;
    destroyModuleAt(index);
    m_map.clearParamMap(index);
    if (role > kInline) {
        // A member of a splitter set takes the whole set with it.
        for (;;) {
            int k = -1;
            for (size_t i = 0; i < m_chain.size(); ++i)
                if (m_chain.at(i)->getChainRole() > kInline) {
                    k = static_cast<int>(i);
                    break;
                }
            if (k < 0) break;
            destroyModuleAt(k);
            m_map.clearParamMap(k);
        }
    }
    m_map.verifyParamMap();
    index = std::clamp(survivorsBefore, 0, static_cast<int>(m_chain.size()));
}

template <typename T, int n>
bool orucChainEditor<T, n>::moveModule(int from, int to)
{
    ORU_MEMBER_SCOPE(orucGenericNative, moveModule);
    oruChainLocker lock(m_chain.lock());
    if (from == to) return true;
    if (to == -1 || from == -1) return false;
    const int length = static_cast<int>(m_chain.size());
    if (from < 0 || from >= length || to < 0 || to >= length) {
        ORU_LOG(ORU_LOG_ERROR, "moveModule: %d -> %d is outside the chain of %d modules", from, to, length);
        return false;
    }
    m_chain.move(static_cast<size_t>(from), static_cast<size_t>(to));
    m_hooks.requestEditorRefresh();
    m_map.moveParamMapEntries(from, to);
    m_map.verifyParamMap();
    return true;
}

template <typename T, int n>
void orucChainEditor<T, n>::deleteModule(II_miscCoreAccess* module)
{
    ORU_MEMBER_SCOPE(orucGenericNative, deleteModule);
    {
        oruChainLocker lock(m_chain.lock());
        int index = module ? findModuleIndex(module) : -1;
        if (index < 0) return;
        removeModuleAt(index);
        m_hooks.requestEditorRefresh();
    }
    deleteRetiredModules();
}

template <typename T, int n>
void orucChainEditor<T, n>::replaceModule(II_miscCoreAccess* module, int coreIndex)
{
    ORU_MEMBER_SCOPE(orucGenericNative, replaceModule);
    if (!module || findModuleIndex(module) < 0) return;
    Module* replacement = createNewModule(coreIndex, true);
    if (!replacement) return;  // the old module stays
    prepareAside(replacement);
    bool placed = false;
    {
        oruChainLocker lock(m_chain.lock());
        int index = findModuleIndex(module);
        if (index >= 0) {
            removeModuleAt(index);
            insertModuleAt(replacement, index);
            placed = true;
        }
    }
    if (!placed) discardAside(replacement);
    deleteRetiredModules();
}

// --- performance table ---

template <typename T, int n>
void orucChainEditor<T, n>::loadPerformanceTable()
{
    const wxString path = wxString::Format("%s/performance.ini", oruGetDataRoot());
    if (!wxFileExists(path)) return;
    oruTextFile file(path);
    if (!file.Open() || file.isUnreadable()) return;
    for (const MODULE_CORE_INFO& info : m_moduleCores) {
        double mono = parseCost(file.getValue(wxString::Format("%s mono", info.sName), "-1.0"));
        double stereo = parseCost(file.getValue(wxString::Format("%s stereo", info.sName), "-1.0"));
        // The benchmark writes 0.0000 for a type too fast for its millisecond clock.
        if (stereo == 0.0 && mono > 0.0) stereo = 2.0 * mono;
        if (mono == 0.0 && stereo > 0.0) mono = stereo * 0.5;
        m_moduleCosts.push_back({info.sName, mono, stereo});
        const float load = static_cast<float>(stereo) * 44100.0f / 1000000.0f;
        ORU_LOG(ORU_LOG_TEXTDUMP, "Module %s consumes %.02f %% CPU at 44100 samplerate, stereo.",
                static_cast<const char*>(info.sName.utf8_str()), static_cast<double>(100.0f * load));
    }
    file.Close();
}

template <typename T, int n>
bool orucChainEditor<T, n>::findModuleCost(const char* typeName, bool mono, double* cost) const
{
    if (!typeName) return false;
    const wxString name = wxString::FromUTF8(typeName);
    for (const orucModulePerformance& entry : m_moduleCosts) {
        if (entry.sName != name) continue;
        const double value = mono ? entry.fMono : entry.fStereo;
        if (value < 0.0) return false;
        if (cost) *cost = value;
        return true;
    }
    return false;
}

template <typename T, int n>
bool orucChainEditor<T, n>::estimateCpuLoad(float* percent)
{
    const float rate = m_stream.processSpec().sampleRateHz;
    // Only the chain's types are read under the lock (their names are the modules' own
    // constants); the table of costs is searched after it, so no block waits for that.
    struct Entry {
        const char* typeName;
        bool mono;
    };
    Entry entries[ORUC_CHAIN_MODULE_LIMIT];
    int count = 0;
    {
        oruChainReader lock(m_chain.lock());
        for (Module* module : m_chain) {
            if (count == ORUC_CHAIN_MODULE_LIMIT) return false;
            entries[count++] = {module->getTypeName(), module->getChannelMode() == 1};
        }
    }
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        double cost = 0.0;
        if (!findModuleCost(entries[i].typeName, entries[i].mono, &cost)) return false;
        const float load = static_cast<float>(cost) * rate / 1000000.0f;
        if (!(load >= 0.0f)) return false;  // negative (not measured) or not a number
        sum += load;
    }
    *percent = sum * 100.0f;
    return true;
}

// --- module CPU benchmark ---

template <typename T, int n>
void orucChainEditor<T, n>::benchmarkModules()
{
    if (!m_hooks.hasEditor()) return;
    const wxString path = wxString::Format("%s/performance.ini", oruGetDataRoot());
    if (wxFileExists(path)) wxRemoveFile(path);
    oruTextFile file;
    file.setEncoding(ORU_TEXT_ANSI);
    bool open = file.Create(path);
    if (open) {
        const oruCpuInfo cpu = oruReadCpuInfo();
        file.setValue("Processor", "ProcessorNameString", cpu.bNameRead ? cpu.strName : wxString("Error"));
        file.setValue("Processor", "Identifier", cpu.strIdentifier);
        file.setValue("Processor", "Extra2", kBuildPlatform);
    }
    double stereoSum = 0.0;
    int measured = 0;
    for (int k = 0; k < static_cast<int>(m_moduleCores.size()); ++k) {
        double stereo = 0.0;
        if (!benchmarkCore(k, file, open, &stereo)) continue;
        stereoSum += stereo;
        ++measured;
    }
    if (open && measured > 0) {
        const double mean = stereoSum / measured;
        file.setValue("Processor", "Mean CPU load", formatCost(100.0 * mean * 44100.0 / 1000000.0) + " %");
    }
    deleteCurrentModules();
    m_hooks.requestEditorRefresh();
    if (open) file.Close();
}

template <typename T, int n>
bool orucChainEditor<T, n>::benchmarkCore(int k, oruTextFile& file, bool open, double* stereo)
{
    Module* module = nullptr;
    {
        oruChainLocker lock(m_chain.lock());
        deleteCurrentModules();
        module = createNewModule(k, false);
        if (!module) return false;  // a withdrawn type has nothing to measure
        m_chain.insert(m_chain.size(), module);
        module->resetPreset();
        module->prepare();
    }
    // The editor rebuilds its stack and pictures the module's panel, letting the GUI run
    // meanwhile: the chain lock is free, so the audio thread and the editor's own locks
    // (taken before the chain lock) never wait behind it.
    m_hooks.documentModule(module, m_moduleCores[k].iCategory);
    oruChainLocker lock(m_chain.lock());
    if (m_chain.size() != 1 || m_chain.at(0) != module) {
        // A program load replaced the chain while the GUI ran: the module is gone.
        ORU_LOG(ORU_LOG_WARNING, "Module %s left the chain before it was measured",
                static_cast<const char*>(m_moduleCores[k].sName.utf8_str()));
        return false;
    }
    double result[3] = {0.0, 0.0, 0.0};
    measureModule(*module, static_cast<const char*>(m_moduleCores[k].sName.utf8_str()), result);
    if (open) {
        file.setValue("Processor", wxString::Format("%s mono", m_moduleCores[k].sName), formatCost(result[1]));
        file.setValue("Processor", wxString::Format("%s stereo", m_moduleCores[k].sName), formatCost(result[2]));
    } else {
        ORU_LOG(ORU_LOG_ERROR, "Could not open or create performance file");
    }
    *stereo = result[2];
    // Out of the chain before the lock goes: the audio thread never meets it unprepared.
    deleteCurrentModules();
    return true;
}

template <typename T, int n>
void orucChainEditor<T, n>::measureModule(Module& module, const char* typeName, double result[3])
{
    constexpr int kFrames = 1024;
    constexpr int kBlocks = 100;
    orucSampleBuffer<T> source[2], work[2];
    for (int c = 0; c < 2; ++c) {
        source[c].grow(kFrames);
        work[c].grow(kFrames);
        for (int i = 0; i < kFrames; ++i) source[c][i] = static_cast<T>(std::sin(i * 10.0 / kFrames));
    }
    for (int channels = 1; channels <= 2; ++channels) {
        module.setChannelMode(channels);
        const int64_t t0 = m_hooks.benchmarkNowMs();
        int samples = 0;
        for (int block = 0; block < kBlocks; ++block) {
            for (int c = 0; c < channels; ++c)
                std::memcpy(work[c].samples(), source[c].samples(), sizeof(T) * kFrames);
            module.process(work, kFrames, channels);
            samples += kFrames;
        }
        const int64_t t1 = m_hooks.benchmarkNowMs();
        result[channels] = static_cast<double>(t1 - t0) * 1000.0 / samples;
        ORU_LOG(ORU_LOG_TEXTDUMP, "Module %s consumes %.4f uS per sample (%d channels). Tested on %d samples.",
                typeName, result[channels], channels, samples);
    }
}

template class orucChainEditor<float, 0>;
template class orucChainEditor<double, 1>;
