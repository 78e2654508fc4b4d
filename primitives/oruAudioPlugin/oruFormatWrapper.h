#pragma once
// Host-side holder of the engines of one host instance. Keeps up to 128 single-precision
// engines (entries 0..127) and 128 double-precision engines (entries 128..255), entry c and
// 128 + c belonging to channel c; one of them is active. Each engine-interface operation is
// forwarded to the active engine, broadcast to every engine, or answered with the
// wrapper's own neutral constant (II_miscNativeAccess.def lists which). The two block
// operations run inside an engine switch that can hand processing from one engine to another
// between blocks, armed by writing m_iPendingChannel and m_iPendingPrecision. The standalone's
// audio callback enters through them; the plug-in calls the active engine's directly, past
// the switch. A concrete host supplies the six host callbacks through which engines talk back.
//
// Threads: the wrapper has no lock. Block operations (and the switch) run on the audio
// thread; everything else on the GUI thread or the host's threads. selectEngine and
// deleteEngines run while no block is processed.
#include "II_miscNativeAccess.h"

class oruFormatWrapper : public II_miscNativeAccess {
public:
    static constexpr int kChannels = 128;        // engines per precision
    static constexpr int kPrecisionSlots = 128;  // offset of the double-precision entries
    static constexpr int kEngineSlots = 256;

    // Empty table, no active engine, no pending switch.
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
    // Audio thread, at the end of an engine switch that changed the latency: the concrete
    // wrapper tells its host (never from this thread: it may only take note here).
    virtual void OnLatencyChanged() {}
    // The engine's program changed by any road (its chain and values, the current program or
    // bank, a program's name): the concrete wrapper tells its host to read its parameters and
    // program names again. Called on the thread that made the change; `onAudioThread` says
    // when that is the audio thread (the wrapper may only take note there).
    virtual void OnProgramChanged(bool /*onAudioThread*/) {}

    // --- Engine selection and switch ---
    // Host thread, once, before any other use: reads "qualitymode" from options.ini and
    // creates, completes and activates the product engine of that precision.
    void selectEngine();
    // Makes an existing engine active: precision 0 entry `channel`, precision 1 entry
    // 128 + `channel`; anything else leaves no engine active.
    void selectEngine(int channel, int precision);
    // The two halves of the engine switch around a block (audio thread).
    void prepareSwitchToChannel();
    void endSwitchToChannel();
    // Host thread, once, at shut-down after the host stopped calling the engine: destroys
    // the engines in entries 0 and 128 and leaves no engine active.
    void deleteEngines();

    // Used by selectEngine: the options file under the data root (never created), one
    // switch read from it ("true", "yes", "on" in any case are true; absent or "nan" gives
    // the default) and its release (null ignored).
    oruTextFile* openOptionsFile();
    bool readOptionSwitch(oruTextFile* file, const wxString& key, bool defaultValue);
    void closeOptionsFile(oruTextFile* file);

    II_miscNativeAccess* m_pEngines[kEngineSlots];  // owned; 0..127 single, 128..255 double precision
    II_miscNativeAccess* m_pActiveEngine;           // receives forwarded calls; null before selection
    int32_t m_iPendingChannel;                      // requested switch: channel, -1 none
    int32_t m_iPendingPrecision;                    // requested switch: 0 single, 1 double, -1 none

private:
    bool switchPending() const { return m_iPendingChannel != -1 && m_iPendingPrecision != -1; }
    // Entry of the pending switch's target, or null when the request names no engine.
    II_miscNativeAccess* pendingTarget() const;
    // Visits channels 0..127, for each entry c then 128 + c, skipping empty entries, until
    // `visit` answers false.
    template <typename Visit>
    void forEachEngine(Visit visit);
    // Runs `operation` on every engine (forEachEngine's order). One that answers bool stops at
    // the first false and gives it; true when every engine agreed or there is none.
    template <typename Operation>
    auto broadcast(Operation operation);

    orucParamMap m_emptyParamMap;  // what getParamMap answers: always empty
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
