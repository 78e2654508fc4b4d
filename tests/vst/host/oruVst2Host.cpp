/*
 * Loads a plug-in library, runs its entry point and drives the resulting effect as a host would,
 * while recording every call the plug-in makes back. Requests go out through dispatch() or the
 * effect's own function pointers; callbacks arrive in the static hostCallback, which finds the
 * instance and hands over to answer(). The instance is found through the effect's resvd1 field, or
 * through a thread-local pointer while the entry point still runs. Recorded calls, gestures and
 * the vendor hook share one mutex. An instance must be closed before its module goes, because
 * closing runs code in the library.
 */
#include "oruVst2Host.h"

#include <dlfcn.h>

#include <cstring>
#include <map>

namespace {

// The instance whose entry point is running on this thread: the plug-in calls back with a null
// effect before its record exists.
thread_local oruVst2Instance* tl_instantiating = nullptr;

// Extra bytes behind each text buffer, filled with a known pattern that shows when a plug-in
// writes past the size it was promised.
constexpr size_t kGuardBytes = 64;
constexpr unsigned char kGuardByte = 0xA5;
constexpr float kUntouchedSample = -1234.5f;  // marks output samples the plug-in never wrote

}  // namespace

std::unique_ptr<oruVst2Module> oruVst2Module::load(const std::string& path, std::string& error)
{
    return load(path, error, 0);
}

// Returns null with the reason in error when the library does not load or has no entry point.
// extraFlags are added to the dlopen flags.
std::unique_ptr<oruVst2Module> oruVst2Module::load(const std::string& path, std::string& error, int extraFlags)
{
    // Clears an older error, so the message read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call, and
    // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    // From here the module owns the handle, so the early return below closes the library again.
    std::unique_ptr<oruVst2Module> module(new oruVst2Module);
    module->m_handle = handle;
    module->m_path = path;
    // Tried in this order: main is used only when VSTPluginMain is absent.
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* sym = dlsym(handle, name)) {
            module->m_entry = reinterpret_cast<oruVst2EntryProc>(sym);
            module->m_entryName = name;
            break;
        }
    }
    if (module->m_entry == nullptr) {
        error = path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    return module;
}

oruVst2Module::~oruVst2Module()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
}

void* oruVst2Module::symbol(const char* name) const
{
    return dlsym(m_handle, name);
}

oruVst2Instance::oruVst2Instance(Settings settings) : m_settings(settings) {}

oruVst2Instance::~oruVst2Instance()
{
    close();
}

// Runs the entry point and keeps the effect if its magic is right. It refuses a second call while
// an effect is held. Nothing is opened or switched on yet, which lets a test drive those steps
// itself.
bool oruVst2Instance::instantiate(oruVst2EntryProc entry)
{
    if (m_effect != nullptr || entry == nullptr)
        return false;
    // Saved and restored rather than cleared, so an instance created from inside another one's
    // entry point on the same thread does not disturb the outer one.
    oruVst2Instance* previous = tl_instantiating;
    tl_instantiating = this;
    AEffect* effect = entry(&hostCallback);
    tl_instantiating = previous;
    if (effect == nullptr || effect->magic != kEffectMagic)
        return false;
    m_effect = effect;
    // From now on callbacks that pass this effect find their instance on any thread; the
    // thread-local pointer served only until the entry point returned.
    m_effect->resvd1 = reinterpret_cast<intptr_t>(this);  // the host's own field
    return true;
}

// Sample rate and block size are sent after opening and before the mains go on, so the plug-in
// knows both when it is resumed.
bool oruVst2Instance::start(oruVst2EntryProc entry)
{
    if (!instantiate(entry))
        return false;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, m_settings.sampleRate);
    dispatch(effSetBlockSize, 0, m_settings.blockSize);
    dispatch(effMainsChanged, 0, 1);
    return true;
}

// Answers 0 without an effect, that is before instantiate() and once close() has begun.
intptr_t oruVst2Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (m_effect == nullptr)
        return 0;
    return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

// Asks for a text with a buffer of hostBytes plus the guard. With hostBytes 32 the buffer has 96
// bytes, and bytes 32 to 95 must keep their pattern.
oruVst2TextAnswer oruVst2Instance::text(int32_t opcode, int32_t index, size_t hostBytes, intptr_t value)
{
    std::vector<unsigned char> buffer(hostBytes + kGuardBytes, kGuardByte);
    oruVst2TextAnswer answer;
    answer.result = dispatch(opcode, index, value, buffer.data());
    // The buffer starts without any zero byte, so a terminator found here was written by the
    // plug-in. Only the promised part is searched, and the text is left empty if none is there.
    const void* nul = memchr(buffer.data(), 0, hostBytes);
    answer.terminated = nul != nullptr;
    if (answer.terminated)
        answer.text.assign(reinterpret_cast<const char*>(buffer.data()));
    answer.guardIntact = true;
    for (size_t i = hostBytes; i < buffer.size(); ++i)
        answer.guardIntact = answer.guardIntact && buffer[i] == kGuardByte;
    return answer;
}

void oruVst2Instance::setParameter(int32_t index, float value)
{
    if (m_effect != nullptr)
        m_effect->setParameter(m_effect, index, value);
}

float oruVst2Instance::getParameter(int32_t index)
{
    return m_effect != nullptr ? m_effect->getParameter(m_effect, index) : 0.0f;
}

// Runs one block and returns a vector for each output. Missing input channels and samples are
// silent, surplus ones are ignored. With two inputs, 64 frames and one channel of 10 samples, the
// rest of that channel and the whole second one are zeros.
std::vector<std::vector<float>> oruVst2Instance::process(const std::vector<std::vector<float>>& inputs,
                                                         int32_t frames)
{
    if (m_effect == nullptr || frames <= 0)
        return {};
    std::vector<std::vector<float>> in(static_cast<size_t>(m_effect->numInputs),
                                       std::vector<float>(static_cast<size_t>(frames), 0.0f));
    for (size_t c = 0; c < in.size() && c < inputs.size(); ++c)
        for (size_t i = 0; i < in[c].size() && i < inputs[c].size(); ++i)
            in[c][i] = inputs[c][i];
    // Prefilled with the marker value, so a test can tell samples the plug-in skipped from samples
    // it set to zero.
    std::vector<std::vector<float>> out(static_cast<size_t>(m_effect->numOutputs),
                                        std::vector<float>(static_cast<size_t>(frames), kUntouchedSample));
    std::vector<float*> inPtrs, outPtrs;
    for (auto& c : in)
        inPtrs.push_back(c.data());
    for (auto& c : out)
        outPtrs.push_back(c.data());
    // A plug-in without inputs (or outputs) still gets a valid array pointer.
    inPtrs.push_back(nullptr);
    outPtrs.push_back(nullptr);
    m_effect->processReplacing(m_effect, inPtrs.data(), outPtrs.data(), frames);
    return out;
}

// Copies the block at once because the plug-in keeps ownership and may release it on its next
// getChunk. No data or a size of zero or less gives an empty vector.
std::vector<uint8_t> oruVst2Instance::getChunk(bool isPreset)
{
    void* data = nullptr;
    intptr_t size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (data == nullptr || size <= 0)
        return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr_t oruVst2Instance::setChunk(const void* data, intptr_t byteSize, bool isPreset)
{
    return dispatch(effSetChunk, isPreset ? 1 : 0, byteSize, const_cast<void*>(data));
}

intptr_t oruVst2Instance::sendEvents(VstEvents* events)
{
    return dispatch(effProcessEvents, 0, 0, events);
}

// Switches the mains off, then closes the effect. Without an effect it does nothing, so the
// destructor may follow an explicit close().
void oruVst2Instance::close()
{
    if (m_effect == nullptr)
        return;
    dispatch(effMainsChanged, 0, 0);
    AEffect* effect = m_effect;
    // Cleared before effClose, so a request made while the plug-in shuts down gets 0 instead of
    // reaching an effect that is being destroyed. The local copy still makes the last call.
    m_effect = nullptr;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// Returns a copy taken under the lock, so the caller can read it while the plug-in goes on
// calling.
std::vector<oruVst2HostCall> oruVst2Instance::calls() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_calls;
}

std::vector<oruVst2Gesture> oruVst2Instance::gestures() const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_gestures;
}

int32_t oruVst2Instance::countCalls(int32_t opcode) const
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    int32_t n = 0;
    for (const auto& c : m_calls)
        n += c.opcode == opcode ? 1 : 0;
    return n;
}

void oruVst2Instance::clearRecord()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_calls.clear();
    m_gestures.clear();
}

// Returns the first fault found, or empty text when all is in order. Begin 0, automate 0 with 0.5,
// end 0 passes; without the begin, the automation is reported as gesture 0. Begins are counted for
// each index, so edits of different parameters may overlap and edits of one may nest.
std::string oruVst2Instance::checkGestures(const std::vector<oruVst2Gesture>& gestures)
{
    std::map<int32_t, int32_t> open;  // index -> open BeginEdit count
    for (size_t i = 0; i < gestures.size(); ++i) {
        const oruVst2Gesture& g = gestures[i];
        const std::string where = "gesture " + std::to_string(i) + " (index " + std::to_string(g.index) + ")";
        switch (g.kind) {
        case oruVst2Gesture::BeginEdit:
            ++open[g.index];
            break;
        case oruVst2Gesture::EndEdit:
            if (open[g.index] <= 0)
                return where + ": end edit without begin edit";
            --open[g.index];
            break;
        case oruVst2Gesture::Automate:
            // Negated so that NaN is reported too.
            if (!(g.value >= 0.0f && g.value <= 1.0f))
                return where + ": automated value " + std::to_string(g.value) + " outside [0, 1]";
            if (open[g.index] <= 0)
                return where + ": automation outside begin/end edit";
            break;
        }
    }
    // Indices whose edits were all closed remain in the map with a count of 0. The map is ordered,
    // so the lowest index still open is the one named.
    for (const auto& [index, count] : open)
        if (count != 0)
            return "index " + std::to_string(index) + ": begin edit never ended";
    return "";
}

void oruVst2Instance::setVendorHook(std::function<intptr_t(int32_t, intptr_t, void*)> hook)
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_vendorHook = std::move(hook);
}

// The function the plug-in receives. It is static because the entry point takes a plain function
// pointer.
intptr_t oruVst2Instance::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt)
{
    oruVst2Instance* self = nullptr;
    if (effect != nullptr && effect->resvd1 != 0)
        self = reinterpret_cast<oruVst2Instance*>(effect->resvd1);
    else
        self = tl_instantiating;  // the entry point (or the constructor) is calling
    // No instance can be named, so nothing is recorded; only the version question gets an answer.
    if (self == nullptr)
        return opcode == audioMasterVersion ? 2400 : 0;
    return self->answer(opcode, index, value, ptr, opt, effect != nullptr);
}

// Records the call first, so opcodes that are answered with 0 appear in the record as well.
// withEffect notes whether the plug-in passed its effect or a null one.
intptr_t oruVst2Instance::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt,
                                 bool withEffect)
{
    {
        // Held for this block only. The mutex is not recursive, and the vendor case below locks it
        // again.
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_calls.push_back({opcode, index, value, opt, withEffect});
        const std::thread::id thread = std::this_thread::get_id();
        if (opcode == audioMasterAutomate)
            m_gestures.push_back({oruVst2Gesture::Automate, index, opt, thread});
        else if (opcode == audioMasterBeginEdit)
            m_gestures.push_back({oruVst2Gesture::BeginEdit, index, 0.0f, thread});
        else if (opcode == audioMasterEndEdit)
            m_gestures.push_back({oruVst2Gesture::EndEdit, index, 0.0f, thread});
    }
    // Writes at most kVstMaxVendorStrLen bytes including the terminator, which is set by hand
    // because strncpy adds none to a text that fills its limit.
    auto copy = [ptr](const char* text) -> intptr_t {
        if (ptr == nullptr)
            return 0;
        strncpy(static_cast<char*>(ptr), text, kVstMaxVendorStrLen - 1);
        static_cast<char*>(ptr)[kVstMaxVendorStrLen - 1] = '\0';
        return 1;
    };
    switch (opcode) {
    case audioMasterVersion:
        return m_settings.hostVersion;
    case audioMasterGetSampleRate:
        return static_cast<intptr_t>(m_settings.sampleRate);
    case audioMasterGetBlockSize:
        return m_settings.blockSize;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterWantMidi:
    case audioMasterIOChanged:
    case audioMasterUpdateDisplay:
        return 1;
    case audioMasterGetVendorString:
        return copy("Ostrana");
    case audioMasterGetProductString:
        return copy("Ostrana VST 2 test host");
    case audioMasterGetVendorVersion:
        return 1;
    case audioMasterVendorSpecific: {
        // The hook is copied under the lock and called without it, so it may itself use calls(),
        // clearRecord() or setVendorHook() without a deadlock.
        std::function<intptr_t(int32_t, intptr_t, void*)> hook;
        {
            std::lock_guard<std::mutex> lock(m_recordLock);
            hook = m_vendorHook;
        }
        return hook ? hook(index, value, ptr) : 0;
    }
    default:
        return 0;  // no time info, no process level, no other capabilities
    }
}
