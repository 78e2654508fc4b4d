#pragma once
// Host-side holder of the engines of one host instance, the one way into the engine for both
// deliverables: the standalone program holds an oruFormatWrapperLive, the plug-in effect holds
// its own (oruVSTWrapper::EngineWrapper, by composition beside its VST face). Keeps up to 128
// single-precision engines (entries 0..127) and 128 double-precision engines (entries
// 128..255), entry c and 128 + c belonging to channel c; one of them is active. Each
// engine-interface operation is forwarded to the active engine, broadcast to every engine, or
// answered with the wrapper's own neutral constant (II_miscNativeAccess.def lists which); the
// block operations are plain forwards to the active engine. A concrete host supplies the six
// host callbacks through which engines talk back.
//
// The precision is chosen once, when the engine is selected at start-up ("qualitymode" in
// options.ini); there is no hand-over from one engine to another while a stream runs. Such a
// switch would need a second engine built, prepared and started beside the first (twice the
// memory and the preparation for every instance), a request that the audio thread reads
// without a race, and a place in either program from which a user asks for it; neither
// deliverable has one, so the block path carries no switch.
//
// Threads: the wrapper has no lock. Block operations run on the audio thread; everything else
// on the GUI thread or the host's threads. selectEngine, adoptEngine and deleteEngines run
// while no block is processed.
#include "II_miscNativeAccess.h"

class oruFormatWrapper : public II_miscNativeAccess {
public:
    static constexpr int kChannels = 128;        // engines per precision
    static constexpr int kPrecisionSlots = 128;  // offset of the double-precision entries
    static constexpr int kEngineSlots = 256;

    // Empty table, no active engine.
    oruFormatWrapper();
    // Deletes any engine still in the table.
    ~oruFormatWrapper() override;

    oruFormatWrapper(const oruFormatWrapper&) = delete;
    oruFormatWrapper& operator=(const oruFormatWrapper&) = delete;

    // --- II_miscNativeAccess: each operation forwarded, broadcast, answered or handled here,
    // as its row in II_miscNativeAccess.def says ---
#define ORU_ENGINE_OVERRIDE(ret, name, params, args) ret name params override;
#define ORU_ENGINE_FORWARD ORU_ENGINE_OVERRIDE
#define ORU_ENGINE_BROADCAST ORU_ENGINE_OVERRIDE
#define ORU_ENGINE_ANSWER(ret, name, params, args, answer) ORU_ENGINE_OVERRIDE(ret, name, params, args)
#define ORU_ENGINE_OWN ORU_ENGINE_OVERRIDE
#include "II_miscNativeAccess.def"
#undef ORU_ENGINE_FORWARD
#undef ORU_ENGINE_BROADCAST
#undef ORU_ENGINE_ANSWER
#undef ORU_ENGINE_OWN
#undef ORU_ENGINE_OVERRIDE

    // --- Host callbacks, supplied by the concrete host wrapper ---
    // `index` is the parameter's position among the automatable parameters.
    virtual void setAutomatedBool(int index, bool value) = 0;
    virtual void setAutomatedInt(int index, int value, int min, int max) = 0;
    virtual void setAutomatedFloat(int index, float value, float min, float max) = 0;
    virtual wxString getHostKind() = 0;
    virtual bool hostBeginEdit(int index) = 0;
    virtual bool hostEndEdit(int index) = 0;
    // The engine's program changed by any road (its chain and values, the current program or
    // bank, a program's name): the concrete wrapper tells its host to read its parameters and
    // program names again. Called on the thread that made the change; `onAudioThread` says
    // when that is the audio thread (the wrapper may only take note there).
    virtual void OnProgramChanged(bool /*onAudioThread*/) {}

    // --- Engine selection ---
    // Host thread, once, before any other use: reads "qualitymode" from options.ini and
    // creates, completes and activates the product engine of that precision.
    void selectEngine();
    // Makes an existing engine active: precision 0 entry `channel`, precision 1 entry
    // 128 + `channel`; anything else leaves no engine active.
    void selectEngine(int channel, int precision);
    // Puts `engine` (owned from now on; null empties the entry) into entry `slot` in place of
    // the engine there, which is deleted; an active engine so replaced leaves the new one
    // active. A slot outside 0..255 is refused with a logged error and `engine` deleted.
    void adoptEngine(int slot, II_miscNativeAccess* engine);
    // Host thread, once, at shut-down after the host stopped calling the engine: destroys
    // the engines in entries 0 and 128 and leaves no engine active.
    void deleteEngines();

    // The engine that receives the forwarded calls; null before selection.
    II_miscNativeAccess* activeEngine() const { return m_pActiveEngine; }
    // The engine in entry `slot` (0..255); null for an empty entry or a slot outside.
    II_miscNativeAccess* engineAt(int slot) const
    {
        return slot >= 0 && slot < kEngineSlots ? m_pEngines[slot] : nullptr;
    }

    // Used by selectEngine: the options file under the data root (never created), one
    // switch read from it ("true", "yes", "on" in any case are true; absent or "nan" gives
    // the default) and its release (null ignored).
    oruTextFile* openOptionsFile();
    bool readOptionSwitch(oruTextFile* file, const wxString& key, bool defaultValue);
    void closeOptionsFile(oruTextFile* file);

private:
    // Visits channels 0..127, for each entry c then 128 + c, skipping empty entries, until
    // `visit` answers false.
    template <typename Visit>
    void forEachEngine(Visit visit);
    // Runs `operation` on every engine (forEachEngine's order). One that answers bool stops at
    // the first false and gives it; true when every engine agreed or there is none.
    template <typename Operation>
    auto broadcast(Operation operation);

    II_miscNativeAccess* m_pEngines[kEngineSlots];  // owned; 0..127 single, 128..255 double precision
    II_miscNativeAccess* m_pActiveEngine;           // receives forwarded calls; null before selection
    orucParamMap m_emptyParamMap;                   // what getParamMap answers: always empty
};

// The standalone program's wrapper: its host callbacks report nothing.
class oruFormatWrapperLive : public oruFormatWrapper {
public:
    void setAutomatedBool(int index, bool value) override;
    void setAutomatedInt(int index, int value, int min, int max) override;
    void setAutomatedFloat(int index, float value, float min, float max) override;
    wxString getHostKind() override;
    bool hostBeginEdit(int index) override;
    bool hostEndEdit(int index) override;
};
