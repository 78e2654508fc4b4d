#pragma once
// The module interface: how the engine, the editor and the tweak tools reach a module
// without knowing its sample type. orucModuleCore<T, n> implements it; every processing
// module derives from that.
//
// Threads: parameter access, preset access, prepare/unprepare and the panel operations
// take the engine's chain lock themselves; setEnabled, isActive, isPrepared,
// getChannelMode and setChannelMode are lock-free single-word accesses (the GUI thread
// writes, the audio thread reads).
#include "oruEngineTypes.h"

class II_miscCoreAccess {
public:
    virtual ~II_miscCoreAccess() = default;

    // The module's type name, the key of the module type registry.
    virtual const char* getTypeName() = 0;
    // Category id: 0 Preamps, 1 Effects, 2 Poweramps, 3 Speakers, 4 Amps, 5 Stomp boxes, 6 Tools.
    virtual int getCategory() = 0;
    // 0 in-line, 1 opens path A, 2 opens path B, 3 merge point.
    virtual int getChainRole() = 0;
    // Prepared and enabled.
    virtual bool isActive() = 0;
    virtual void setEnabled(bool enabled) = 0;

    // Parameter access by stock parameter id under the chain lock; true when the module
    // knows the id.
    virtual bool setParameterText(int id, const wxString& text) = 0;
    virtual bool setParameterBool(int id, bool value) = 0;
    virtual bool setParameterInt(int id, int value) = 0;
    virtual bool setParameterFloat(int id, float value) = 0;
    virtual bool getParameterText(int id, wxString* out) = 0;
    virtual bool getParameterBool(int id, bool* out) = 0;
    virtual bool getParameterInt(int id, int* out) = 0;
    virtual bool getParameterFloat(int id, float* out) = 0;

    // Preset block: format 10 (8-byte header) or 11 (44-byte header) followed by the
    // module's preset data. getPreset returns a new[] block the caller releases with delete[].
    virtual int getPresetSize(int format) = 0;
    virtual unsigned char* getPreset(int format) = 0;
    virtual int resetPreset() = 0;
    virtual int setPreset(const void* block, int size, int format) = 0;

    virtual void prepare() = 0;
    virtual void unprepare() = 0;
    virtual bool isPrepared() = 0;
    // Forgets the panel without touching it; the panel's destructor calls it.
    virtual void clearGUI() = 0;
    // 1 mono, 2 stereo.
    virtual int getChannelMode() = 0;
    virtual void setChannelMode(int mode) = 0;
    // GUI thread: a dialog that keeps pointers into the module's records (its tweak board and
    // the editors opened from it) pins the module while it is open. A pinned module that
    // leaves the chain is not deleted by the engine; the last unpin deletes it then. After an
    // unpin the caller must not touch the module.
    virtual void pin() {}
    virtual void unpin() {}
    // Adds the module's circuit items to the tweak dialog; the core adds none.
    virtual void describeComponents(II_tweakModuleDialog* dialog) = 0;
    // Binds a generic filter editor to the module's filter band `index`; the core does nothing.
    virtual void setupFilterEditor(II_tweakModuleGenfilter* editor, int index) = 0;
    // The engine's processing rate in Hz.
    virtual float getSampleRate() = 0;
    virtual void doSkipProcessing() = 0;
    virtual void dontSkipProcessing() = 0;
    // doSkipProcessing once the engine's output has faded out over a few milliseconds (a
    // measurement from the GUI thread: no hard cut). Waits at most 45 ms; undone by
    // dontSkipProcessing.
    virtual void fadeOutAndSkipProcessing() { doSkipProcessing(); }
    // Enter and leave the engine's chain lock, for callers that run a module outside the
    // chain walk (measurement tools, the module chooser).
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Run the module on caller-owned non-interleaved buffers of `count` samples, 1 or 2
    // channels, through the module's aligned work buffers.
    virtual void processFloat(float** channels, int count, int channelCount) = 0;
    virtual void processDouble(double** channels, int count, int channelCount) = 0;
    // Impulse path of the cabinet the module wants next to it; empty in the core.
    virtual wxString getDefaultCabinetPath() = 0;
    virtual void loadDefaultCabinet(const wxString& path) = 0;
    // Any thread: asks the panel, when one exists, to show the current values (posted to
    // the GUI thread).
    virtual void refreshGUI() = 0;
    // Any thread: the number that names this module and no other for the life of the
    // process, also when another module is later built at the same address (a value that
    // waits for a block carries it); 0 for an object that is no module core.
    virtual uint64_t getSerial() const { return 0; }
};
