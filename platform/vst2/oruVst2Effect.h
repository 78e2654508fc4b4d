#pragma once
// Our own base for a VST 2 plug-in object: it owns the effect record, turns the host's opcode and
// function-pointer calls into virtual operations, and offers the calls back into the host
// (automation, edit gestures, sample rate, MIDI request). A plug-in derives from oruVst2Effect,
// overrides what it answers, and exports its entry points with ORU_VST2_ENTRY_POINTS. The editor
// base oruVst2Editor receives the editor opcodes.
//
// What the base guards once, so that no derived class has to:
// - text answers go through a zeroed per-call scratch buffer and are cut to the size the host's
//   buffer is published to have (terminator included), never past it;
// - a null or malformed host pointer (chunk pointer, event list, text) is refused with a logged
//   error instead of being read;
// - a parameter value that arrives from the host is never reported back to it through
//   audioMasterAutomate, and only values in [0, 1] ever reach audioMasterAutomate;
// - no exception leaves through the C interface.
//
// Threads: the dispatcher and the parameter calls run on whichever thread the host uses;
// processReplacing on its audio thread. The base takes no lock; derived classes guard their state.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "vst2abi.h"

class oruVst2Effect;

// Copies `src` into `dst` of `capacity` bytes, terminator included. A text that does not fit is cut
// at capacity - 1 bytes, moved back to the start of a UTF-8 sequence so no half character remains.
// Returns the number of bytes copied before the terminator. Any thread, no allocation.
inline size_t oruVst2CopyText(char* dst, const char* src, size_t capacity)
{
    if (dst == nullptr || capacity == 0)
        return 0;
    size_t n = src ? strnlen(src, capacity) : 0;
    if (n >= capacity) {
        n = capacity - 1;
        // Back up over continuation bytes (10xxxxxx) and the lead byte that started them.
        size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(src[cut]) & 0xC0) == 0x80)
            --cut;
        n = cut;
    }
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

// A host text of at most `maxBytes` bytes: reads up to the first NUL or maxBytes, whichever comes
// first; a null pointer is the empty text.
inline std::string_view oruVst2BoundedText(const void* ptr, size_t maxBytes)
{
    if (ptr == nullptr)
        return {};
    const char* text = static_cast<const char*>(ptr);
    return std::string_view(text, strnlen(text, maxBytes));
}

// The MIDI event behind one entry of an event list, or null for a null entry or another type.
inline const VstMidiEvent* oruVst2MidiEvent(const VstEvent* event)
{
    if (event == nullptr || event->type != kVstMidiType)
        return nullptr;
    return reinterpret_cast<const VstMidiEvent*>(event);
}

// Base of the plug-in's editor: receives effEditGetRect, effEditOpen, effEditClose, effEditIdle.
// GUI thread.
class oruVst2Editor {
public:
    explicit oruVst2Editor(oruVst2Effect* effect) : m_effect(effect) {}
    virtual ~oruVst2Editor() = default;
    oruVst2Editor(const oruVst2Editor&) = delete;
    oruVst2Editor& operator=(const oruVst2Editor&) = delete;

    // Sets *rect to the editor's rectangle, owned by the editor; false when there is none.
    virtual bool getRect(ERect** rect)
    {
        *rect = nullptr;
        return false;
    }
    // `parent` is the host's native window. True when the editor opened.
    virtual bool open(void* parent)
    {
        m_systemWindow = parent;
        return false;
    }
    virtual void close() { m_systemWindow = nullptr; }
    virtual void idle() {}

    bool isOpen() const { return m_systemWindow != nullptr; }
    oruVst2Effect* getEffect() const { return m_effect; }

protected:
    oruVst2Effect* m_effect;         // the plug-in object that owns this editor
    void* m_systemWindow = nullptr;  // host's parent window while open, null otherwise
};

class oruVst2Effect {
public:
    static constexpr int32_t kVstVersion = 2400;         // interface version this base speaks
    static constexpr int32_t kBlockSizeAnswer = 1024;    // what getBlockSize answers
    static constexpr float kDefaultSampleRate = 44100.0f;
    static constexpr size_t kTextScratchBytes = 256;     // per-call buffer for text answers
    static constexpr size_t kMaxHostTextBytes = 4096;    // longest text read from the host
    static constexpr int32_t kMaxEventsPerList = 65536;  // larger counts are garbage

    // Called by the entry point on the host's instantiating thread.
    oruVst2Effect(audioMasterCallback host, int32_t numPrograms, int32_t numParams) : m_host(host)
    {
        memset(&m_effect, 0, sizeof m_effect);
        m_effect.magic = kEffectMagic;
        m_effect.dispatcher = &dispatchProc;
        m_effect.process = &processAccumulatingProc;
        m_effect.setParameter = &setParameterProc;
        m_effect.getParameter = &getParameterProc;
        m_effect.numPrograms = numPrograms;
        m_effect.numParams = numParams;
        m_effect.numInputs = 2;
        m_effect.numOutputs = 2;
        m_effect.ioRatio = 1.0f;
        m_effect.object = this;
        m_effect.version = 1;
        m_effect.processReplacing = &processReplacingProc;
        m_effect.processDoubleReplacing = &processDoubleReplacingProc;
    }

    // Runs after effClose (the dispatcher deletes the object) or when the entry point fails.
    virtual ~oruVst2Effect() { delete m_editor; }

    oruVst2Effect(const oruVst2Effect&) = delete;
    oruVst2Effect& operator=(const oruVst2Effect&) = delete;

    AEffect* getAeffect() { return &m_effect; }

    // One line about a host call the base refused (`bug` false) or an exception a plug-in's
    // handler let out (`bug` true). The base knows no log: a plug-in that keeps one writes the
    // line there; by default it is dropped. Any thread; the line lives for the call only.
    virtual void reportLine(bool bug, const char* line)
    {
        (void)bug;
        (void)line;
    }

    // The object behind a record made by this base, or null.
    static oruVst2Effect* fromAeffect(AEffect* effect)
    {
        if (effect == nullptr || effect->magic != kEffectMagic)
            return nullptr;
        return static_cast<oruVst2Effect*>(effect->object);
    }

    // ---- Host -> plug-in; override what the plug-in answers ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { m_sampleRate = rate; }
    // The host's block size is kept, but getBlockSize answers 1024 whatever the host set.
    virtual void setBlockSize(int32_t frames) { m_hostBlockSize = frames; }
    virtual int32_t getBlockSize() const { return kBlockSizeAnswer; }

    // Audio thread. Called only with frames > 0 and non-null pointer arrays.
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, int32_t /*frames*/) {}

    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }

    virtual int32_t getProgram() { return m_currentProgram; }
    // Only called with 0 <= program < numPrograms.
    virtual void setProgram(int32_t program) { m_currentProgram = program; }
    virtual void setProgramName(const char* /*name*/) {}

    // Text answers: `text` is a zeroed buffer of `capacity` bytes (the scratch buffer); the base
    // then copies the text into the host's buffer, cut to the published size.
    virtual void getProgramName(char* /*text*/, size_t /*capacity*/) {}
    virtual void getParameterLabel(int32_t /*index*/, char* /*text*/, size_t /*capacity*/) {}
    virtual void getParameterDisplay(int32_t /*index*/, char* /*text*/, size_t /*capacity*/) {}
    virtual void getParameterName(int32_t /*index*/, char* /*text*/, size_t /*capacity*/) {}
    virtual bool getProgramNameIndexed(int32_t /*category*/, int32_t /*index*/, char* /*text*/,
                                       size_t /*capacity*/)
    {
        return false;
    }
    virtual bool getEffectName(char* /*text*/, size_t /*capacity*/) { return false; }
    virtual bool getVendorString(char* /*text*/, size_t /*capacity*/) { return false; }
    virtual bool getProductString(char* /*text*/, size_t /*capacity*/) { return false; }

    // Sets *data to a block the plug-in owns and returns its size in bytes (0: none).
    virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    // Only called with non-null data and byteSize > 0; the host keeps the data.
    virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }
    // Only called with a non-null list whose count is in [0, kMaxEventsPerList]; entries may be
    // null (oruVst2MidiEvent skips them).
    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }

    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual int32_t getPlugCategory() { return kPlugCategUnknown; }
    // Fills a zeroed record for a parameter index in range; false: not answered.
    virtual bool getParameterProperties(int32_t /*index*/, VstParameterProperties& /*properties*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/)
    {
        return 0;
    }
    // `text` is never null.
    virtual int32_t canDo(const char* /*text*/) { return 0; }
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t getTailSize() { return 0; }

    // ---- Plug-in -> host ----

    // Any thread, no allocation. Applies the value through this object's own setParameter, then
    // tells the host through audioMasterAutomate. A value that came from the host on this thread
    // (this call happening inside the host's setParameter, or inside its own setParameter) is
    // neither applied again nor reported back. Values are cut to [0, 1]; a non-finite one is 0.
    void setParameterAutomated(int32_t index, float value)
    {
        if (tl_applyingHostValue == this)
            return;
        if (!(value >= 0.0f))  // negative or NaN
            value = 0.0f;
        else if (value > 1.0f)
            value = 1.0f;
        {
            HostValueScope scope(this);
            setParameter(index, value);
        }
        callHost(audioMasterAutomate, index, 0, nullptr, value);
    }
    bool beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0; }
    bool endEdit(int32_t index) { return callHost(audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0; }
    int32_t getMasterVersion()
    {
        intptr_t v = callHost(audioMasterVersion, 0, 0, nullptr, 0.0f);
        return v != 0 ? static_cast<int32_t>(v) : 1;
    }
    // Asks the host for its sample rate and keeps a positive answer; the old rate stays otherwise.
    float updateSampleRate()
    {
        intptr_t rate = callHost(audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
        if (rate > 0)
            m_sampleRate = static_cast<float>(rate);
        return m_sampleRate;
    }
    // Asks the host to deliver MIDI events (the 2.0 request that 2.4 hosts still honour).
    void wantEvents() { callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f); }
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        return m_host ? m_host(&m_effect, opcode, index, value, ptr, opt) : 0;
    }

    // ---- Set-up, for the derived constructor ----
    void setUniqueID(int32_t id) { m_effect.uniqueID = id; }
    void setNumInputs(int32_t n) { m_effect.numInputs = n; }
    void setNumOutputs(int32_t n) { m_effect.numOutputs = n; }
    void setNumParams(int32_t n) { m_effect.numParams = n; }
    void setInitialDelay(int32_t frames) { m_effect.initialDelay = frames; }
    void setVersion(int32_t v) { m_effect.version = v; }
    void canProcessReplacing(bool on) { setFlag(effFlagsCanReplacing, on); }
    void programsAreChunks(bool on) { setFlag(effFlagsProgramChunks, on); }
    void isSynth(bool on) { setFlag(effFlagsIsSynth, on); }
    // Takes ownership of the editor (deleting a previous one) and announces it to the host.
    void setEditor(oruVst2Editor* editor)
    {
        if (editor != m_editor)
            delete m_editor;
        m_editor = editor;
        setFlag(effFlagsHasEditor, editor != nullptr);
    }
    oruVst2Editor* getEditor() const { return m_editor; }
    float getSampleRate() const { return m_sampleRate; }
    int32_t getHostBlockSize() const { return m_hostBlockSize; }
    audioMasterCallback getHostCallback() const { return m_host; }

    // The opcode dispatch; public so a test can drive an object without a host.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            delete this;
            return 1;
        case effSetProgram:
            if (value >= 0 && value < m_effect.numPrograms)
                setProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName: {
            char name[kTextScratchBytes];
            readHostText(name, ptr);
            setProgramName(name);
            return 0;
        }
        case effGetProgramName:
            return answerText(ptr, kVstMaxProgNameLen, [&](char* t, size_t n) { getProgramName(t, n); return 0; });
        case effGetParamLabel:
            return answerText(ptr, kVstMaxParamStrLen, [&](char* t, size_t n) { getParameterLabel(index, t, n); return 0; });
        case effGetParamDisplay:
            return answerText(ptr, kVstMaxParamStrLen, [&](char* t, size_t n) { getParameterDisplay(index, t, n); return 0; });
        case effGetParamName:
            return answerText(ptr, kVstMaxParamStrLen, [&](char* t, size_t n) { getParameterName(index, t, n); return 0; });
        case effSetSampleRate:
            if (!std::isfinite(opt) || opt <= 0.0f) {
                report(false, "effSetSampleRate refused: %f is no sample rate", static_cast<double>(opt));
                return 0;
            }
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            if (value <= 0 || value > INT32_MAX) {
                report(false, "effSetBlockSize refused: %lld frames", static_cast<long long>(value));
                return 0;
            }
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect:
            if (m_editor == nullptr || ptr == nullptr)
                return 0;
            return m_editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return m_editor != nullptr && m_editor->open(ptr) ? 1 : 0;
        case effEditClose:
            if (m_editor != nullptr)
                m_editor->close();
            return 0;
        case effEditIdle:
            if (m_editor != nullptr)
                m_editor->idle();
            return 0;
        case effGetChunk: {
            if (ptr == nullptr) {
                report(false, "effGetChunk refused: the host gave no place for the chunk pointer");
                return 0;
            }
            void** where = static_cast<void**>(ptr);
            *where = nullptr;
            int32_t size = getChunk(where, index != 0);
            if (size <= 0 || *where == nullptr) {
                *where = nullptr;
                return 0;
            }
            return size;
        }
        case effSetChunk:
            if (ptr == nullptr || value <= 0 || value > INT32_MAX) {
                report(false, "effSetChunk refused: data %p, %lld bytes", ptr, static_cast<long long>(value));
                return 0;
            }
            return setChunk(ptr, static_cast<int32_t>(value), index != 0);
        case effProcessEvents: {
            VstEvents* events = static_cast<VstEvents*>(ptr);
            if (events == nullptr || events->numEvents < 0 || events->numEvents > kMaxEventsPerList) {
                report(false, "effProcessEvents refused: list %p, %d events", ptr,
                        events ? events->numEvents : 0);
                return 0;
            }
            return processEvents(events);
        }
        case effCanBeAutomated:
            return canParameterBeAutomated(index) ? 1 : 0;
        case effGetProgramNameIndexed:
            return answerText(ptr, kVstMaxProgNameLen, [&](char* t, size_t n) {
                return getProgramNameIndexed(static_cast<int32_t>(value), index, t, n) ? 1 : 0;
            });
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return answerText(ptr, kVstMaxEffectNameLen, [&](char* t, size_t n) { return getEffectName(t, n) ? 1 : 0; });
        case effGetVendorString:
            return answerText(ptr, kVstMaxVendorStrLen, [&](char* t, size_t n) { return getVendorString(t, n) ? 1 : 0; });
        case effGetProductString:
            return answerText(ptr, kVstMaxProductStrLen, [&](char* t, size_t n) { return getProductString(t, n) ? 1 : 0; });
        case effGetVendorVersion:
            return getVendorVersion();
        case effVendorSpecific:
            return vendorSpecific(index, value, ptr, opt);
        case effCanDo: {
            char query[kTextScratchBytes];
            readHostText(query, ptr);
            return canDo(query);
        }
        case effGetTailSize:
            return getTailSize();
        case effGetParameterProperties: {
            if (ptr == nullptr || index < 0 || index >= m_effect.numParams)
                return 0;
            VstParameterProperties properties{};
            if (!getParameterProperties(index, properties))
                return 0;
            properties.label[kVstMaxLabelLen - 1] = '\0';
            properties.shortLabel[kVstMaxShortLabelLen - 1] = '\0';
            properties.categoryLabel[kVstMaxCategLabelLen - 1] = '\0';
            memcpy(ptr, &properties, sizeof properties);
            return 1;
        }
        case effGetVstVersion:
            return getVstVersion();
        default:
            return 0;
        }
    }

protected:
    AEffect m_effect;                         // the record the host sees
    audioMasterCallback m_host;               // may be null in tests
    oruVst2Editor* m_editor = nullptr;        // owned
    float m_sampleRate = kDefaultSampleRate;  // Hz, as the host last set or answered
    int32_t m_hostBlockSize = kBlockSizeAnswer;  // frames, as the host last announced
    int32_t m_currentProgram = 0;

private:
    // Marks, on this thread, that a value from the host is being applied to `effect`.
    static inline thread_local const oruVst2Effect* tl_applyingHostValue = nullptr;
    struct HostValueScope {
        explicit HostValueScope(const oruVst2Effect* effect) : previous(tl_applyingHostValue)
        {
            tl_applyingHostValue = effect;
        }
        ~HostValueScope() { tl_applyingHostValue = previous; }
        const oruVst2Effect* previous;
    };

    void setFlag(int32_t flag, bool on)
    {
        if (on)
            m_effect.flags |= flag;
        else
            m_effect.flags &= ~flag;
    }

    // Copies the host's text behind `ptr` (null: the empty text) into `out`, cut to its size.
    static void readHostText(char (&out)[kTextScratchBytes], const void* ptr)
    {
        std::string_view text = oruVst2BoundedText(ptr, sizeof out - 1);
        if (!text.empty())
            memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }

    // Lets `fill` write into a zeroed scratch buffer, then copies the text, cut to `hostBytes`,
    // into the host's buffer (cleared first). A null host buffer is refused.
    template <class Fill>
    static intptr_t answerText(void* ptr, size_t hostBytes, Fill fill)
    {
        if (ptr == nullptr)
            return 0;
        char scratch[kTextScratchBytes] = {};
        intptr_t result = fill(scratch, sizeof scratch - 1);
        char* out = static_cast<char*>(ptr);
        memset(out, 0, hostBytes);
        oruVst2CopyText(out, scratch, hostBytes);
        return result;
    }

    // Formats one line into a buffer of the stack (nothing allocated: some refusals happen on
    // the audio thread) and hands it to reportLine.
    __attribute__((format(printf, 3, 4))) void report(bool bug, const char* format, ...)
    {
        char line[kTextScratchBytes];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        reportLine(bug, line);
    }

    static intptr_t dispatchProc(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
    {
        oruVst2Effect* self = fromAeffect(e);
        if (self == nullptr)
            return 0;
        try {
            return self->dispatcher(opcode, index, value, ptr, opt);
        } catch (...) {
            self->report(true, "Exception caught in the VST dispatcher, opcode %d", opcode);
            return 0;
        }
    }
    static void processReplacingProc(AEffect* e, float** inputs, float** outputs, int32_t frames)
    {
        oruVst2Effect* self = fromAeffect(e);
        if (self == nullptr || inputs == nullptr || outputs == nullptr || frames <= 0)
            return;
        try {
            self->processReplacing(inputs, outputs, frames);
        } catch (...) {
        }
    }
    static void processDoubleReplacingProc(AEffect* e, double** inputs, double** outputs, int32_t frames)
    {
        oruVst2Effect* self = fromAeffect(e);
        if (self == nullptr || inputs == nullptr || outputs == nullptr || frames <= 0)
            return;
        try {
            self->processDoubleReplacing(inputs, outputs, frames);
        } catch (...) {
        }
    }
    // The obsolete accumulating call adds the plug-in's output to the host's buffers; this base
    // offers only replacing processing, so it adds nothing.
    static void processAccumulatingProc(AEffect*, float**, float**, int32_t) {}
    static void setParameterProc(AEffect* e, int32_t index, float value)
    {
        oruVst2Effect* self = fromAeffect(e);
        if (self == nullptr)
            return;
        HostValueScope scope(self);
        try {
            self->setParameter(index, value);
        } catch (...) {
        }
    }
    static float getParameterProc(AEffect* e, int32_t index)
    {
        oruVst2Effect* self = fromAeffect(e);
        if (self == nullptr)
            return 0.0f;
        try {
            return self->getParameter(index);
        } catch (...) {
            return 0.0f;
        }
    }
};

// The body of the exported entry point: asks the host for its interface version (0: a host too old,
// nothing is created), creates one plug-in object with `create(host)` and returns its record, or
// null when the object cannot be made. No exception leaves.
template <class Create>
AEffect* oruVst2PluginEntry(audioMasterCallback host, Create create)
{
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        oruVst2Effect* effect = create(host);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Defines the plug-in's two exports, VSTPluginMain and main, as one function at one address.
// `createFunction` is `oruVst2Effect* f(audioMasterCallback)`. C++ reserves the name main, so the
// function carries another name and the assembler label "main"; VSTPluginMain is an alias of it.
// Link the shared object with hidden visibility (and a version script) so that only these two
// names are exported.
#define ORU_VST2_ENTRY_POINTS(createFunction)                                                            \
    extern "C" __attribute__((visibility("default"))) AEffect* oruVst2EntryPoint(audioMasterCallback host) \
        __asm__("main");                                                                                 \
    extern "C" __attribute__((visibility("default"))) AEffect* oruVst2EntryPoint(audioMasterCallback host) \
    {                                                                                                    \
        return oruVst2PluginEntry(host, createFunction);                                                 \
    }                                                                                                    \
    extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)   \
        __attribute__((alias("main")))
