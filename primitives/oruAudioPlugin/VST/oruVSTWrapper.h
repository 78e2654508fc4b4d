#pragma once
// The VST 2 effect that a host sees. It holds the engine wrapper of its instance by
// composition: host calls arrive through the plug-in base (opcodes and the record's function
// pointers), are logged and handed to the engine through that wrapper, as the standalone
// program's are; the engine's calls back (automation, edit gestures, host kind, program
// changes) reach the wrapper, which passes them to this effect, and leave through the host
// callback.
//
// Threads: processReplacing on the host's audio thread; every other host call on whichever thread
// the host uses. The object takes no lock of its own: the engine guards chain, parameters,
// programs and chunks with its chain lock. The chunk buffer is touched only by getChunk and the
// destructor; the GUI offsets and the override text only by vendorSpecific and the editor (GUI
// thread).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruMidiHandOff.h"
#include "oruVst2Effect.h"

class oruVSTWrapper : public oruVst2Effect {
    // The plug-in's engine wrapper: the engine's calls back go to the effect that holds it.
    class EngineWrapper final : public oruFormatWrapper {
    public:
        explicit EngineWrapper(oruVSTWrapper& effect) : m_effect(effect) {}
        void setAutomatedBool(int index, bool value) override { m_effect.setAutomatedBool(index, value); }
        void setAutomatedInt(int index, int value, int min, int max) override
        {
            m_effect.setAutomatedInt(index, value, min, max);
        }
        void setAutomatedFloat(int index, float value, float min, float max) override
        {
            m_effect.setAutomatedFloat(index, value, min, max);
        }
        wxString getHostKind() override { return m_effect.getHostKind(); }
        bool hostBeginEdit(int index) override { return m_effect.hostBeginEdit(index); }
        bool hostEndEdit(int index) override { return m_effect.hostEndEdit(index); }
        void OnProgramChanged(bool onAudioThread) override { m_effect.OnProgramChanged(onAudioThread); }

    private:
        oruVSTWrapper& m_effect;
    };

public:
    static constexpr int32_t kUniqueId = 0x3935356B;           // '955k'
    static constexpr int32_t kPrograms = 128;
    static constexpr int32_t kVendorSelector = 0x19742009;     // index of the private vendor calls
    static constexpr int32_t kMaxGuiOffset = 16384;            // pixels, either sign
    static constexpr int kPresetGuardMs = 1000;                // setProgram refused this soon after setChunk

    // Private vendor-specific commands (the value argument under kVendorSelector).
    enum VendorCommand : intptr_t {
        kSetGuiOffsetX = 0,
        kSetGuiOffsetY = 1,
        kLogFromAbove = 3,
        kGuiOverride = 4,
        kWrappedAsRtas = 5,
    };

    // Host's instantiating thread. Selects and activates the engine (options.ini "qualitymode").
    explicit oruVSTWrapper(audioMasterCallback host);
    ~oruVSTWrapper() override;

    // ---- VST face ----
    void open() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    // The VST base's refusals and caught exceptions, into the trace log.
    void reportLine(bool bug, const char* line) override;
    // The host's largest block reaches every engine, which sizes all its buffers to it.
    void setBlockSize(int32_t frames) override;
    // A block longer than the host announced is processed in pieces of the announced length.
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    int32_t getProgram() override;
    void setProgram(int32_t program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* text, size_t capacity) override;
    // What a host shows of a parameter: a short name unique within the plug-in (at most 7
    // characters), the long name of the catalogue in the properties, and a value text with its
    // unit whether or not a module of the chain owns the parameter.
    void getParameterName(int32_t index, char* text, size_t capacity) override;
    void getParameterLabel(int32_t index, char* text, size_t capacity) override;
    void getParameterDisplay(int32_t index, char* text, size_t capacity) override;
    bool getParameterProperties(int32_t index, VstParameterProperties& properties) override;
    int32_t getPlugCategory() override { return kPlugCategEffect; }
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text, size_t capacity) override;
    // Audio thread: records the MIDI messages only; the instance's MIDI worker hands them to
    // the engine (a program change loads off the audio thread).
    int32_t processEvents(VstEvents* events) override;
    // Host thread: waits until the messages recorded so far reached the engine; false after
    // `timeoutMs` without.
    bool flushMidi(int timeoutMs = 5000) { return m_midi->flush(timeoutMs); }
    bool getEffectName(char* text, size_t capacity) override;
    bool getVendorString(char* text, size_t capacity) override;
    bool getProductString(char* text, size_t capacity) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    int32_t canDo(const char* text) override;

    // ---- Host callbacks (the engine reaches them through the wrapper) ----
    // Normalised values are cut to [0, 1]; an empty range (max == min) gives 0.
    void setAutomatedBool(int index, bool value);
    void setAutomatedInt(int index, int value, int min, int max);
    void setAutomatedFloat(int index, float value, float min, float max);
    wxString getHostKind();
    bool hostBeginEdit(int index);
    bool hostEndEdit(int index);
    // A program change by any road (host chunk or program, MIDI, the editor, a bank change):
    // the host hears audioMasterUpdateDisplay at once and reads the parameters and program
    // names again; from the audio thread (or during construction, before the host knows the
    // effect) it hears it at the next resume or editor idle.
    void OnProgramChanged(bool onAudioThread);
    // GUI thread, the editor's idle turn: a program change still to be told reaches the
    // host, then the active engine shows what its audio thread flagged.
    void OnEditorIdle();

    // The engine wrapper of this instance, and its active engine (null before selection).
    oruFormatWrapper& engines() { return m_engines; }
    II_miscNativeAccess* engine() const { return m_engines.activeEngine(); }

    // The normalisations of the automation callbacks, testable on their own.
    static float normaliseInt(int value, int min, int max);
    static float normaliseFloat(float value, float min, float max);
    // A vendor-call offset in pixels: truncated toward zero, NaN 0, cut to +-kMaxGuiOffset.
    static int32_t offsetFromFloat(float opt);

    // Read by the editor when it opens (GUI thread).
    int32_t getGuiOffsetX() const { return m_iGuiOffsetX.load(); }
    int32_t getGuiOffsetY() const { return m_iGuiOffsetY.load(); }
    std::string getGuiOverride() const { return m_sGuiOverride; }

private:
    // The short name a host shows for the parameter at `index` (empty outside the list).
    std::string shortName(int32_t index);

    EngineWrapper m_engines;              // owns the engines; host callbacks come back here
    void* m_pChunkBuffer = nullptr;       // the engine's block handed out by the last getChunk; owned
    std::atomic<int32_t> m_iGuiOffsetX{0};  // editor offset inside the host's window, pixels
    std::atomic<int32_t> m_iGuiOffsetY{0};
    std::string m_sGuiOverride;           // GUI override text from the wrapping layer (stored, logged)
    std::atomic<bool> m_bDisplayPending{false};    // the program changed; the host is still to be told
    std::atomic<bool> m_bConstructed{false};       // the host has the effect: it may be called back
    // Host or GUI thread: sends updateDisplay when a program change is still to be told.
    void reportPendingDisplay();
    // MIDI from effProcessEvents on its way to the engine; the last member, so its worker
    // stops before anything it reaches goes away.
    std::unique_ptr<oruMidiHandOff> m_midi;
};

// The body of the plug-in's entry point: creates one plug-in object (wx starts later, with the
// first editor). Null when the object cannot be made.
oruVst2Effect* oruVstCreateEffect(audioMasterCallback host);
