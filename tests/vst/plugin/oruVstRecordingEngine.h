#pragma once
// A product engine that records what the plug-in shell asks of it and answers what a test sets,
// so the shell's side of each contract can be checked on its own. Everything it does not
// override is the real engine.
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TarnixNative_lumr.h"
#include "orucStockParameter.h"
#include "oruFormatWrapper.h"

class oruVstRecordingEngine : public TarnixNative_lumr<float, 0> {
public:
    explicit oruVstRecordingEngine(oruFormatWrapper* host) : TarnixNative_lumr<float, 0>(host) {}

    struct Automation {
        int index;
        float value;
    };
    struct PresetCall {
        std::vector<unsigned char> bytes;
        bool fromBank;
    };

    // ---- What the test sets ----
    int currentProgram = 0;
    bool timerTooClose = false;
    float parameterNow = 0.5f;            // answer of getHostAutomationFloat_0_1_Now
    bool echoAutomation = false;          // report every host value back, as an engine might
    std::vector<unsigned char> chunk;     // what getPreset writes
    std::string indexedName = "indexed";  // answer of getProgramNameIndexed
    bool takesMidiForNextBlock = false;   // take what postMidiForNextBlock is offered but program changes
    std::function<void()> onMidiIn;       // runs on the MIDI worker before a message is recorded

    // ---- What the shell asked (guarded: the shell may call from several threads) ----
    std::vector<std::array<unsigned, 3>> midi() const { return locked(m_midi); }
    std::vector<std::array<unsigned, 3>> midiForNextBlock() const { return locked(m_midiForNextBlock); }
    std::vector<Automation> automation() const { return locked(m_automation); }
    std::vector<int> programsSet() const { return locked(m_programs); }
    std::vector<PresetCall> presetsSet() const { return locked(m_presets); }
    std::vector<std::string> stockDeleted() const { return locked(m_stockDeleted); }
    std::vector<float> rates() const { return locked(m_rates); }
    // Forgets what was recorded so far (the host's start-up calls).
    void clearRecord()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_midi.clear();
        m_midiForNextBlock.clear();
        m_automation.clear();
        m_programs.clear();
        m_presets.clear();
        m_stockDeleted.clear();
        m_rates.clear();
        timerStarts = streamStarts = streamStops = getPresetCalls = 0;
    }
    int timerStarts = 0;
    int streamStarts = 0;
    int streamStops = 0;
    int getPresetCalls = 0;

    int OnMidiIn(unsigned char status, unsigned char a, unsigned char b) override
    {
        if (onMidiIn) onMidiIn();
        std::lock_guard<std::mutex> g(m_lock);
        m_midi.push_back({status, a, b});
        return 0;
    }
    bool postMidiForNextBlock(unsigned char status, unsigned char a, unsigned char b) override
    {
        if (!takesMidiForNextBlock || (status & 0xF0) == 0xC0) return false;
        std::lock_guard<std::mutex> g(m_lock);
        m_midiForNextBlock.push_back({status, a, b});
        return true;
    }
    bool setHostAutomationFloat_0_1(int index, float value) override
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_automation.push_back({index, value});
        }
        if (echoAutomation && m_pHost != nullptr)
            m_pHost->setAutomatedFloat(index, value * 10.0f, 0.0f, 10.0f);
        return true;
    }
    float getHostAutomationFloat_0_1_Now(int /*index*/) override { return parameterNow; }
    int getCurrentProgram() override { return currentProgram; }
    int setProgram(int programId) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_programs.push_back(programId);
        return 1;
    }
    bool testPresetTimerTooClose(int /*milliseconds*/) override { return timerTooClose; }
    void startPresetTimer() override { ++timerStarts; }
    bool setPreset(const void* data, int size, bool fromBank) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        m_presets.push_back({std::vector<unsigned char>(bytes, bytes + size), fromBank});
        return true;
    }
    bool getPreset(void** data, int* size) override
    {
        ++getPresetCalls;
        char* block = new char[chunk.size()];
        memcpy(block, chunk.data(), chunk.size());
        *data = block;
        *size = static_cast<int>(chunk.size());
        return true;
    }
    const char* getProgramNameIndexed(int /*index*/) override { return indexedName.c_str(); }
    // Two automatable parameters: 0 with a short name, 1 with a long name only.
    const orucStockParameter* getAutomatableParameter(int index) override
    {
        static const orucStockParameter shortNamed{"Gain of the first stage", "Gain 1", 0.0f, 10.0f, oruCode(oruParamType::Float), 0, 0.0f};
        static const orucStockParameter longOnly{"Presence of the power amplifier", nullptr, 0.0f, 10.0f, oruCode(oruParamType::Float), 1, 0.0f};
        return index == 0 ? &shortNamed : index == 1 ? &longOnly : nullptr;
    }
    void deleteModuleFromStock(const char* typeName) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stockDeleted.push_back(typeName);
    }
    void OnStartStream() override { ++streamStarts; }
    void OnStopStream() override { ++streamStops; }
    void setExternalSampleRate(float rate) override
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_rates.push_back(rate);
    }

private:
    template <class V>
    V locked(const V& v) const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return v;
    }
    mutable std::mutex m_lock;
    std::vector<std::array<unsigned, 3>> m_midi;              // through OnMidiIn
    std::vector<std::array<unsigned, 3>> m_midiForNextBlock;  // through postMidiForNextBlock
    std::vector<Automation> m_automation;
    std::vector<int> m_programs;
    std::vector<PresetCall> m_presets;
    std::vector<std::string> m_stockDeleted;
    std::vector<float> m_rates;
};
