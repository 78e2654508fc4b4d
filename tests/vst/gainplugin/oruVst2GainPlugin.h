#pragma once
// A tiny stereo gain plug-in on our VST 2 base, for tests only. Two parameters, one per channel:
// the normalised value v gives the linear gain 2 v (0.5 is unity). It behaves like an engine that
// reports every change it makes back through setParameterAutomated, so the base's guard against
// echoing host values is exercised. Test-only hooks travel over effVendorSpecific.
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "oruVst2Effect.h"

class oruVst2GainPlugin : public oruVst2Effect {
public:
    static constexpr int32_t kUniqueId = ('O' << 24) | ('g' << 16) | ('T' << 8) | 's';
    static constexpr int32_t kNumPrograms = 128;
    static constexpr int32_t kNumParams = 2;
    static constexpr uint32_t kChunkMagic = 0x3154474F;  // "OGT1"
    static constexpr int32_t kChunkBytes = 12;           // magic, two float values

    // effVendorSpecific hooks. kGestureIndex: a user's knob turn on parameter `value` to the raw
    // value `opt` (begin edit, setParameterAutomated, end edit). kQueryIndex: value 0 answers the
    // number of MIDI events received, 1 the last one's three bytes (status in the low byte),
    // 2 the number of objects alive in this module.
    static constexpr int32_t kGestureIndex = 0x47747374;  // "Gtst"
    static constexpr int32_t kQueryIndex = 0x47717279;    // "Gqry"

    explicit oruVst2GainPlugin(audioMasterCallback host);
    ~oruVst2GainPlugin() override;

    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgram(int32_t program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* text, size_t capacity) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text, size_t capacity) override;
    void getParameterName(int32_t index, char* text, size_t capacity) override;
    bool getEffectName(char* text, size_t capacity) override;
    bool getVendorString(char* text, size_t capacity) override;
    bool getProductString(char* text, size_t capacity) override;
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    int32_t processEvents(VstEvents* events) override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    // The base's refusals, into the trace log.
    void reportLine(bool bug, const char* line) override;
    void suspend() override { m_running = false; }
    void resume() override { m_running = true; }

    static int32_t liveObjects();

private:
    std::array<std::atomic<float>, kNumParams> m_values;  // normalised [0, 1]
    std::array<std::string, kNumPrograms> m_programNames;
    std::unique_ptr<uint8_t[]> m_chunk;                   // last getChunk block, ours
    std::atomic<int32_t> m_midiCount{0};
    std::atomic<int32_t> m_lastMidi{0};
    std::atomic<bool> m_running{false};
};
