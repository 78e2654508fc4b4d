/*
 * Scales two audio channels by two atomic parameters and answers the base class's calls for names,
 * state chunks, MIDI events and test hooks. The parameters are the only state the audio loop
 * reads, and both setParameter and setChunk keep them within [0, 1]. Programs carry a name and
 * nothing else, so choosing one leaves the gains as they are. MIDI input is only counted and
 * remembered, to be read back through vendorSpecific, which also plays a user's edit gesture.
 */
#include "oruVst2GainPlugin.h"

#include <cmath>
#include <cstddef>

#include "oruLog.h"

namespace {

// One counter for all instances in this module, raised by the constructor and lowered by the
// destructor. A test sees a leaked instance as a count that does not return to its earlier value.
std::atomic<int32_t> g_liveObjects{0};

const char* const kParamNames[oruVst2GainPlugin::kNumParams] = {
    "Gain L",
    "Right channel gain",  // longer than a parameter name may be: the base cuts it
};

}  // namespace

oruVst2GainPlugin::oruVst2GainPlugin(audioMasterCallback host) : oruVst2Effect(host, kNumPrograms, kNumParams)
{
    ++g_liveObjects;
    // The header gives the array no initial value. 0.5 is unity gain, so a new instance passes
    // audio unchanged.
    for (auto& v : m_values)
        v = 0.5f;
    // Index 0 is named "Program 1" and index 127 "Program 128".
    for (int32_t i = 0; i < kNumPrograms; ++i)
        m_programNames[static_cast<size_t>(i)] = "Program " + std::to_string(i + 1);
    setUniqueID(kUniqueId);
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing(true);
    programsAreChunks(true);
    wantEvents();
}

oruVst2GainPlugin::~oruVst2GainPlugin()
{
    --g_liveObjects;
}

int32_t oruVst2GainPlugin::liveObjects()
{
    return g_liveObjects;
}

void oruVst2GainPlugin::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    for (int32_t c = 0; c < 2; ++c) {
        // Read once per channel and block, so a change made during a block is heard from the next
        // one. Relaxed order is enough because no other data depends on the value. For example
        // 0.25 gives a gain of 0.5 and 1.0 gives 2.0.
        const float gain = 2.0f * m_values[static_cast<size_t>(c)].load(std::memory_order_relaxed);
        const float* in = inputs[c];
        float* out = outputs[c];
        for (int32_t i = 0; i < frames; ++i)
            out[i] = in[i] * gain;
    }
}

void oruVst2GainPlugin::setParameter(int32_t index, float value)
{
    // NaN has to be refused before the clamp: fmax would return 0 for it and silently mute the
    // channel.
    if (index < 0 || index >= kNumParams || !std::isfinite(value))
        return;
    m_values[static_cast<size_t>(index)] = std::fmin(std::fmax(value, 0.0f), 1.0f);
    // Like an engine, report the change to the host; the base must swallow this when the value
    // came from the host itself.
    setParameterAutomated(index, value);
}

float oruVst2GainPlugin::getParameter(int32_t index)
{
    if (index < 0 || index >= kNumParams)
        return 0.0f;
    return m_values[static_cast<size_t>(index)];
}

// Changes only which name setProgramName and getProgramName work on.
void oruVst2GainPlugin::setProgram(int32_t program)
{
    m_currentProgram = program;
}

void oruVst2GainPlugin::setProgramName(const char* name)
{
    m_programNames[static_cast<size_t>(m_currentProgram)] = name;
}

void oruVst2GainPlugin::getProgramName(char* text, size_t capacity)
{
    oruVst2CopyText(text, m_programNames[static_cast<size_t>(m_currentProgram)].c_str(), capacity);
}

// The category is ignored. A bad index returns false and leaves the text untouched.
bool oruVst2GainPlugin::getProgramNameIndexed(int32_t, int32_t index, char* text, size_t capacity)
{
    if (index < 0 || index >= kNumPrograms)
        return false;
    oruVst2CopyText(text, m_programNames[static_cast<size_t>(index)].c_str(), capacity);
    return true;
}

// An index out of range leaves the caller's text as it was.
void oruVst2GainPlugin::getParameterName(int32_t index, char* text, size_t capacity)
{
    if (index >= 0 && index < kNumParams)
        oruVst2CopyText(text, kParamNames[index], capacity);
}

bool oruVst2GainPlugin::getEffectName(char* text, size_t capacity)
{
    oruVst2CopyText(text, "Ostrana gain test plug-in, a name longer than thirty-two bytes", capacity);
    return true;
}

bool oruVst2GainPlugin::getVendorString(char* text, size_t capacity)
{
    oruVst2CopyText(text, "Ostrana", capacity);
    return true;
}

bool oruVst2GainPlugin::getProductString(char* text, size_t capacity)
{
    oruVst2CopyText(text, "Ostrana gain test", capacity);
    return true;
}

// Returns the 4-byte magic followed by the two values at offsets 4 and 8, 12 bytes in all. The
// block stays owned by the plug-in and is valid until the next getChunk or the plug-in's
// destruction. The flag is ignored: a preset and a bank give the same data.
int32_t oruVst2GainPlugin::getChunk(void** data, bool)
{
    m_chunk.reset(new uint8_t[kChunkBytes]);  // the previous block is released here
    const float values[2] = {m_values[0], m_values[1]};
    memcpy(m_chunk.get(), &kChunkMagic, 4);
    memcpy(m_chunk.get() + 4, values, sizeof values);
    *data = m_chunk.get();
    return kChunkBytes;
}

// Restores a block made by getChunk and returns 1, or 0 when it is refused. Everything is checked
// before the first store, so a refused chunk leaves both gains unchanged.
int32_t oruVst2GainPlugin::setChunk(void* data, int32_t byteSize, bool)
{
    uint32_t magic = 0;
    float values[2] = {};
    // Comes before the copies, which read 12 bytes from data.
    if (byteSize != kChunkBytes) {
        ORU_LOG(ORU_LOG_ERROR, "gain test chunk refused: %d bytes, expected %d", byteSize, kChunkBytes);
        return 0;
    }
    memcpy(&magic, data, 4);
    memcpy(values, static_cast<const uint8_t*>(data) + 4, sizeof values);
    // The condition is written as a negated range test so that NaN, which fails every comparison,
    // is refused as well.
    for (float v : values)
        if (magic != kChunkMagic || !(v >= 0.0f && v <= 1.0f)) {
            ORU_LOG(ORU_LOG_ERROR, "gain test chunk refused: bad magic or value");
            return 0;
        }
    m_values[0] = values[0];
    m_values[1] = values[1];
    return 1;
}

int32_t oruVst2GainPlugin::processEvents(VstEvents* events)
{
    // The pointer array holds numEvents entries; the record declares only two, so it is read
    // through its address rather than indexed as declared.
    VstEvent* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                                offsetof(VstEvents, events));
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstMidiEvent* midi = oruVst2MidiEvent(list[i]);
        // Entries that are not MIDI events are skipped and do not count.
        if (midi == nullptr)
            continue;
        // Goes through uint8_t because a status byte such as 0x90 would be negative as a signed
        // char and its sign bits would fill the upper bytes.
        const auto byte = [midi](int n) { return static_cast<int32_t>(static_cast<uint8_t>(midi->midiData[n])); };
        // Bytes 0x90, 0x3C, 0x64 are packed as 0x643C90. The count is raised after this store, so
        // a reader that sees the new count finds this message or a later one.
        m_lastMidi = byte(0) | (byte(1) << 8) | (byte(2) << 16);
        ++m_midiCount;
    }
    return 1;
}

intptr_t oruVst2GainPlugin::vendorSpecific(int32_t index, intptr_t value, void*, float opt)
{
    if (index == kGestureIndex) {
        if (value < 0 || value >= kNumParams)
            return 0;
        const int32_t param = static_cast<int32_t>(value);
        // The order matters to the host's gesture check, which accepts automation only between
        // begin and end. The value goes out unclamped, so a test can also send one outside [0, 1].
        beginEdit(param);
        setParameterAutomated(param, opt);
        endEdit(param);
        return 1;
    }
    if (index == kQueryIndex) {
        switch (value) {
        case 0:
            return m_midiCount;
        case 1:
            return m_lastMidi;
        case 2:
            return g_liveObjects;
        default:
            return 0;
        }
    }
    return 0;
}

void oruVst2GainPlugin::reportLine(bool bug, const char* line)
{
    ORU_LOG(bug ? ORU_LOG_BUG : ORU_LOG_ERROR, "%s", line);
}
