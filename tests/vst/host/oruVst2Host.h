#pragma once
// A small VST 2 host for tests: loads a plug-in shared object, creates instances through its entry
// point, answers the host callback, records every call the plug-in makes into the host (and, apart,
// every automation and edit gesture), and drives the plug-in's opcodes and audio processing.
// It is deliberately plain: one thread creates and closes instances; the record is locked, so the
// plug-in may call back from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst2abi.h"

using oruVst2EntryProc = AEffect* (*)(audioMasterCallback);

// One loaded plug-in shared object.
class oruVst2Module {
public:
    // dlopens `path`; null with `error` set when it cannot be loaded or has no entry point.
    static std::unique_ptr<oruVst2Module> load(const std::string& path, std::string& error);
    // The same with dlopen flags added to RTLD_NOW | RTLD_LOCAL (RTLD_DEEPBIND, as some hosts do).
    static std::unique_ptr<oruVst2Module> load(const std::string& path, std::string& error, int extraFlags);
    ~oruVst2Module();
    oruVst2Module(const oruVst2Module&) = delete;
    oruVst2Module& operator=(const oruVst2Module&) = delete;

    // VSTPluginMain when exported, otherwise main.
    oruVst2EntryProc entry() const { return m_entry; }
    const char* entryName() const { return m_entryName; }
    // Any exported symbol, or null.
    void* symbol(const char* name) const;
    const std::string& path() const { return m_path; }

private:
    oruVst2Module() = default;
    void* m_handle = nullptr;
    oruVst2EntryProc m_entry = nullptr;
    const char* m_entryName = "";
    std::string m_path;
};

// One call from the plug-in into the host.
struct oruVst2HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    bool withEffect;  // false when the plug-in called with a null effect (during its entry point)
};

// One automation or edit gesture, in the order the host received them.
struct oruVst2Gesture {
    enum Kind { Automate, BeginEdit, EndEdit };
    Kind kind;
    int32_t index;
    float value;  // Automate only
    std::thread::id thread;
};

// A text answer read through a guard-banded buffer.
struct oruVst2TextAnswer {
    std::string text;
    intptr_t result = 0;
    bool terminated = false;   // a NUL lies within the published size
    bool guardIntact = false;  // nothing was written past the published size
};

class oruVst2Instance {
public:
    struct Settings {
        intptr_t hostVersion = 2400;  // answer to audioMasterVersion (0: a host too old)
        float sampleRate = 44100.0f;  // answer to audioMasterGetSampleRate, and effSetSampleRate
        int32_t blockSize = 1024;     // answer to audioMasterGetBlockSize, and effSetBlockSize
    };

    oruVst2Instance() : oruVst2Instance(Settings{}) {}
    explicit oruVst2Instance(Settings settings);
    // Closes the plug-in if it is still open.
    ~oruVst2Instance();
    oruVst2Instance(const oruVst2Instance&) = delete;
    oruVst2Instance& operator=(const oruVst2Instance&) = delete;

    // Calls the entry point with this host's callback; true when it returned a valid effect.
    bool instantiate(oruVst2EntryProc entry);
    // instantiate, effOpen, effSetSampleRate, effSetBlockSize, effMainsChanged(1).
    bool start(oruVst2EntryProc entry);
    AEffect* effect() const { return m_effect; }
    const Settings& settings() const { return m_settings; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // Reads a text opcode through a buffer of `hostBytes` plus a guard band.
    oruVst2TextAnswer text(int32_t opcode, int32_t index, size_t hostBytes, intptr_t value = 0);

    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    // processReplacing over planar buffers: `inputs` holds numInputs channels of `frames` samples;
    // the answer holds numOutputs channels, prefilled with a marker so untouched samples show.
    std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& inputs, int32_t frames);

    // effGetChunk: a copy of the block the plug-in returned (empty when none).
    std::vector<uint8_t> getChunk(bool isPreset);
    intptr_t setChunk(const void* data, intptr_t byteSize, bool isPreset);
    intptr_t sendEvents(VstEvents* events);

    // effMainsChanged(0) and effClose; the effect is gone afterwards.
    void close();

    // The record; copies, safe while the plug-in calls back on other threads.
    std::vector<oruVst2HostCall> calls() const;
    std::vector<oruVst2Gesture> gestures() const;
    int32_t countCalls(int32_t opcode) const;
    void clearRecord();
    // Answers audioMasterVendorSpecific (index, value, ptr) from now on; null: 0. The plug-in may
    // call it from inside its own event handling, so the hook may drive the plug-in again.
    void setVendorHook(std::function<intptr_t(int32_t, intptr_t, void*)> hook);

    // "" when every Automate carries a value in [0, 1] and lies between a BeginEdit and an EndEdit
    // of its index; otherwise a description of the first fault.
    static std::string checkGestures(const std::vector<oruVst2Gesture>& gestures);

    // The host callback: answers the plug-in and records the call.
    static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);

private:
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt, bool withEffect);

    Settings m_settings;
    AEffect* m_effect = nullptr;
    mutable std::mutex m_recordLock;
    std::vector<oruVst2HostCall> m_calls;     // guarded by m_recordLock
    std::vector<oruVst2Gesture> m_gestures;   // guarded by m_recordLock
    std::function<intptr_t(int32_t, intptr_t, void*)> m_vendorHook;  // guarded by m_recordLock
};
