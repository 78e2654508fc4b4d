#include "oruFormatWrapper.h"

#include <type_traits>

#include "oruDirectories.h"
#include "oruEdition.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruOptions.h"
#include "oruTextFile.h"

namespace {
const char* const kProductName = "Ostrana Lumr";
const char* const kCompanyName = "Tavrel Electronics";
}  // namespace

oruFormatWrapper::oruFormatWrapper()
    : m_pActiveEngine(nullptr)
{
    for (II_miscNativeAccess*& e : m_pEngines) e = nullptr;
}

oruFormatWrapper::~oruFormatWrapper()
{
    // The wrapper owns its engines: whatever deleteEngines did not visit goes now.
    for (II_miscNativeAccess*& e : m_pEngines) {
        delete e;
        e = nullptr;
    }
    m_pActiveEngine = nullptr;
}

template <typename Visit>
void oruFormatWrapper::forEachEngine(Visit visit)
{
    for (int c = 0; c < kChannels; ++c) {
        for (int slot : {c, kPrecisionSlots + c}) {
            if (m_pEngines[slot] && !visit(m_pEngines[slot])) return;
        }
    }
}

void oruFormatWrapper::selectEngine()
{
    if (m_pEngines[0] || m_pEngines[kPrecisionSlots]) {
        // Once per wrapper: a second engine would replace (and leak) the first.
        ORU_LOG(ORU_LOG_BUG, "selectEngine called on a wrapper that already holds its engine");
        return;
    }
    oruMessageSetCaption(kProductName);
    getModuleDirectory();
    getInstallationDirectory(kProductName, kCompanyName);
    makeInstallationPath("");
    oruSettleDataRoot();  // a read-only installation keeps its users' state in their own folder

    oruTextFile* file = openOptionsFile();
    const bool doublePrecision = readOptionSwitch(file, "qualitymode", false);
    closeOptionsFile(file);

    // The engine is completed before it becomes active: postCtor may already call the host
    // callbacks, which need no active engine.
    const int slot = doublePrecision ? kPrecisionSlots : 0;
    const oruEdition* edition = oruGetEdition();
    if (!edition) {
        ORU_LOG(ORU_LOG_BUG, "No edition installed: the wrapper has no engine to create");
        return;
    }
    adoptEngine(slot, edition->createEngine(doublePrecision, this));
    m_pEngines[slot]->postCtor(-1, -1);
    selectEngine(0, doublePrecision ? 1 : 0);
}

void oruFormatWrapper::selectEngine(int channel, int precision)
{
    ORU_FUNCTION_SCOPE();
    if (channel < 0 || channel >= kChannels || (precision != 0 && precision != 1)) {
        m_pActiveEngine = nullptr;
        return;
    }
    m_pActiveEngine = m_pEngines[precision == 0 ? channel : kPrecisionSlots + channel];
}

void oruFormatWrapper::adoptEngine(int slot, II_miscNativeAccess* engine)
{
    if (slot < 0 || slot >= kEngineSlots) {
        ORU_LOG(ORU_LOG_BUG, "adoptEngine: no entry %d in the engine table", slot);
        delete engine;
        return;
    }
    II_miscNativeAccess* previous = m_pEngines[slot];
    if (previous == engine) return;
    m_pEngines[slot] = engine;
    if (m_pActiveEngine == previous && previous) m_pActiveEngine = engine;
    delete previous;
}

void oruFormatWrapper::deleteEngines()
{
    for (int slot : {0, kPrecisionSlots}) {
        delete m_pEngines[slot];
        m_pEngines[slot] = nullptr;
    }
    m_pActiveEngine = nullptr;
}

oruTextFile* oruFormatWrapper::openOptionsFile() { return oruOpenOptions(false); }

bool oruFormatWrapper::readOptionSwitch(oruTextFile* file, const wxString& key, bool defaultValue)
{
    if (!file) return defaultValue;
    const wxString text = file->getValue(key, "nan");
    if (text == "nan") return defaultValue;
    return text.CmpNoCase("true") == 0 || text.CmpNoCase("yes") == 0 || text.CmpNoCase("on") == 0;
}

void oruFormatWrapper::closeOptionsFile(oruTextFile* file) { oruCloseOptions(file); }

// --- Engine interface: forwarded, broadcast or answered by the wrapper ---

template <typename Operation>
auto oruFormatWrapper::broadcast(Operation operation)
{
    using Result = decltype(operation(static_cast<II_miscNativeAccess*>(nullptr)));
    if constexpr (std::is_void_v<Result>) {
        forEachEngine([&](II_miscNativeAccess* e) { operation(e); return true; });
    } else {
        static_assert(std::is_same_v<Result, bool>, "a broadcast operation answers bool or nothing");
        bool result = true;
        forEachEngine([&](II_miscNativeAccess* e) { return result = operation(e); });
        return result;
    }
}

namespace {
// Marks the arguments of an operation the wrapper answers on its own as used.
template <typename... Arguments>
void oruUnused(const Arguments&...) {}
}  // namespace

// Every row but OWN is defined here from the list; the OWN rows follow, written by hand.
#define ORU_ENGINE_FORWARD(ret, name, params, args) \
    ret oruFormatWrapper::name params { return m_pActiveEngine->name args; }
#define ORU_ENGINE_BROADCAST(ret, name, params, args) \
    ret oruFormatWrapper::name params { return broadcast([&](II_miscNativeAccess* e) { return e->name args; }); }
#define ORU_ENGINE_ANSWER(ret, name, params, args, answer) \
    ret oruFormatWrapper::name params { oruUnused args; return answer; }
#define ORU_ENGINE_OWN(ret, name, params, args)
#include "II_miscNativeAccess.def"
#undef ORU_ENGINE_FORWARD
#undef ORU_ENGINE_BROADCAST
#undef ORU_ENGINE_ANSWER
#undef ORU_ENGINE_OWN

orucParamMap* oruFormatWrapper::getParamMap()
{
    m_emptyParamMap.clear();
    return &m_emptyParamMap;
}

int oruFormatWrapper::getLatencySamples()
{
    return m_pActiveEngine ? m_pActiveEngine->getLatencySamples() : 0;
}

void oruFormatWrapper::OnEditorIdle()
{
    if (m_pActiveEngine) m_pActiveEngine->OnEditorIdle();
}

void oruFormatWrapper::deleteModuleFromStock(const char* typeName)
{
    for (int slot : {0, kPrecisionSlots})
        if (m_pEngines[slot]) m_pEngines[slot]->deleteModuleFromStock(typeName);
}

// --- The standalone program's host callbacks ---

void oruFormatWrapperLive::setAutomatedBool(int /*index*/, bool /*value*/) {}

void oruFormatWrapperLive::setAutomatedInt(int /*index*/, int /*value*/, int /*min*/, int /*max*/) {}

void oruFormatWrapperLive::setAutomatedFloat(int /*index*/, float /*value*/, float /*min*/, float /*max*/) {}

wxString oruFormatWrapperLive::getHostKind() { return "Live Host"; }

bool oruFormatWrapperLive::hostBeginEdit(int /*index*/) { return false; }

bool oruFormatWrapperLive::hostEndEdit(int /*index*/) { return false; }
