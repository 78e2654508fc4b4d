#include "oruVSTWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

#include "MyDllApp.h"
#include "oruLog.h"
#include "orucStockParameter.h"
#include "oruVstParameterNames.h"
#include "wxVstEditor.h"

namespace {

const char* yesNo(bool value) { return value ? "Yes" : "No"; }
const char* okError(bool value) { return value ? "Ok" : "Error"; }

// Cuts a normalised value to [0, 1]; NaN gives 0.
float clampUnit(float value)
{
    if (!(value >= 0.0f)) return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

}  // namespace

oruVSTWrapper::oruVSTWrapper(audioMasterCallback host) : oruVst2Effect(host, kPrograms, 0), m_engines(*this)
{
    oruVstGuestArrive();  // before the engine starts its session log
    m_engines.selectEngine();
    // GTK 2 beside this code gets no editor at all (the GTK 3 under wx cannot live beside it): the
    // host then shows its own controls for the parameters instead of a window that stays black.
    // (In a GTK 2 host the loader keeps this code apart from the host's GTK 2, see MyDllApp.h.)
    if (oruVstProcessRunsGtk2())
        ORU_LOG(ORU_LOG_WARNING, "No editor: the host runs GTK 2; its own controls edit the parameters");
    else
        setEditor(new wxVstEditor(this, engine()));
    ORU_LOG(ORU_LOG_STATUS, "GUI offset x: %d", static_cast<int>(m_iGuiOffsetX.load()));
    ORU_LOG(ORU_LOG_STATUS, "GUI offset y: %d", static_cast<int>(m_iGuiOffsetY.load()));

    setUniqueID(kUniqueId);
    setNumInputs(engine()->getChannelCount());
    setNumOutputs(engine()->getChannelCount());
    canProcessReplacing(true);
    programsAreChunks(true);
    m_currentProgram = 0;
    setNumParams(engine()->getNumAutomatableParameters());
    wantEvents();
    setInitialDelay(engine()->getLatencySamples());  // what the host's delay compensation needs
    engine()->setChannels(engine()->getChannelCount());
    m_midi = std::make_unique<oruMidiHandOff>([this](unsigned char status, unsigned char a, unsigned char b) {
        if (II_miscNativeAccess* target = engine()) target->OnMidiIn(status, a, b);
    });
    // What the engine's start-up selected the host reads anyway once it has the effect.
    m_bDisplayPending.store(false);
    m_bConstructed.store(true);
}

oruVSTWrapper::~oruVSTWrapper()
{
    ORU_LOG(ORU_LOG_STATUS, "oruVSTWrapper dtor");
    m_midi.reset();  // delivers what is still waiting, then ends the worker
    m_engines.deleteEngines();
    delete[] static_cast<char*>(m_pChunkBuffer);
    m_pChunkBuffer = nullptr;
    oruVstGuestLeave();
}

// ---- VST face ----

void oruVSTWrapper::open()
{
    ORU_FUNCTION_SCOPE();
    updateSampleRate();  // kept by the base only: the engine hears of the rate through setSampleRate
}

void oruVSTWrapper::suspend()
{
    engine()->OnStopStream();
}

void oruVSTWrapper::resume()
{
    reportPendingDisplay();
    engine()->OnStartStream();
}

void oruVSTWrapper::OnEditorIdle()
{
    reportPendingDisplay();
    m_engines.OnEditorIdle();
}

void oruVSTWrapper::OnProgramChanged(bool onAudioThread)
{
    if (onAudioThread || !m_bConstructed.load()) {
        m_bDisplayPending.store(true);
        return;
    }
    m_bDisplayPending.store(false);
    ORU_LOG(ORU_LOG_VERBOSE, "The program changed: asking the host to read it again");
    callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void oruVSTWrapper::reportPendingDisplay()
{
    if (m_bDisplayPending.exchange(false)) callHost(audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void oruVSTWrapper::setSampleRate(float rate)
{
    oruVst2Effect::setSampleRate(rate);
    engine()->setExternalSampleRate(rate);
}

void oruVSTWrapper::reportLine(bool bug, const char* line)
{
    ORU_LOG(bug ? ORU_LOG_BUG : ORU_LOG_ERROR, "%s", line);
}

void oruVSTWrapper::processReplacing(float** inputs, float** outputs, int32_t frames)
{
    // A host that hands a null channel gets silence on the channels it did give, not a crash.
    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr) {
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != nullptr) memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        return;
    }
    // Through the wrapper's block operation, as the standalone's audio callback enters. Hosts
    // do hand longer blocks than they announced; the engine is sized for the announced one.
    const int32_t limit = std::max<int32_t>(1, engine()->getMaxBlockSize());
    for (int32_t done = 0; done < frames; done += limit) {
        const int32_t part = std::min(limit, frames - done);
        float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        m_engines.processPlanar(in, out, part);
    }
}

void oruVSTWrapper::setBlockSize(int32_t frames)
{
    ORU_LOG(ORU_LOG_STATUS, "setBlockSize: %d frames", static_cast<int>(frames));
    oruVst2Effect::setBlockSize(frames);
    m_engines.setMaxBlockSize(frames);
}

void oruVSTWrapper::setParameter(int32_t index, float value)
{
    ORU_LOG(ORU_LOG_TEXTDUMP, "setParameter: %d = %f", static_cast<int>(index), static_cast<double>(value));
    engine()->setHostAutomationFloat_0_1(index, value);
}

float oruVSTWrapper::getParameter(int32_t index)
{
    ORU_LOG(ORU_LOG_TEXTDUMP, "getParameter: %d", static_cast<int>(index));
    // The host's scale is [0, 1]; whatever the engine answers, the host gets a value on it.
    return clampUnit(engine()->getHostAutomationFloat_0_1_Now(index));
}

int32_t oruVSTWrapper::getProgram()
{
    return engine()->getCurrentProgram();
}

void oruVSTWrapper::setProgram(int32_t program)
{
    ORU_FUNCTION_SCOPE();
    if (program == getProgram()) {
        ORU_LOG(ORU_LOG_WARNING, "setProgram equals getProgram. Canceling setProgram(int)");
        return;
    }
    if (engine()->testPresetTimerTooClose(kPresetGuardMs)) {
        ORU_LOG(ORU_LOG_WARNING, "Preset timer too close. Canceling setProgram(int)");
        return;
    }
    ORU_LOG(ORU_LOG_STATUS, "Preset timer acceptable.");
    engine()->setProgram(program);
}

void oruVSTWrapper::setProgramName(const char* name)
{
    ORU_FUNCTION_SCOPE();
    // The engine takes a writable text; hand it a copy of the host's.
    char copy[kTextScratchBytes];
    oruVst2CopyText(copy, name ? name : "", sizeof copy);
    engine()->setProgramName(copy);
}

void oruVSTWrapper::getProgramName(char* text, size_t /*capacity*/)
{
    // `text` is the base's zeroed scratch buffer, larger than any program name the engine writes.
    engine()->getProgramName(text);
}

std::string oruVSTWrapper::shortName(int32_t index)
{
    // The names depend on each other (a name taken earlier makes a later one take a number):
    // the whole list, from the active engine's catalogue. Host threads other than the audio one.
    std::vector<std::string> preferred;
    for (int i = 0; i < engine()->getNumAutomatableParameters(); ++i) {
        const orucStockParameter* entry = engine()->getAutomatableParameter(i);
        const char* name = entry == nullptr ? "" : entry->pShortName ? entry->pShortName : entry->pLongName;
        preferred.emplace_back(name ? name : "");
    }
    const std::vector<std::string> names = oruVstShortNames(preferred, kVstShortNameChars);
    return index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : std::string();
}

void oruVSTWrapper::getParameterName(int32_t index, char* text, size_t capacity)
{
    memset(text, 0, capacity < 8 ? capacity : 8);
    oruVst2CopyText(text, shortName(index).c_str(), capacity);
}

void oruVSTWrapper::getParameterLabel(int32_t index, char* text, size_t capacity)
{
    if (const orucStockParameter* entry = engine()->getAutomatableParameter(index))
        oruVst2CopyText(text, oruVstParameterUnit(*entry), capacity);
}

void oruVSTWrapper::getParameterDisplay(int32_t index, char* text, size_t capacity)
{
    if (const orucStockParameter* entry = engine()->getAutomatableParameter(index))
        oruVstParameterDisplay(*entry, getParameter(index), text, capacity);
}

bool oruVSTWrapper::getParameterProperties(int32_t index, VstParameterProperties& properties)
{
    const orucStockParameter* entry = engine()->getAutomatableParameter(index);
    if (entry == nullptr) return false;
    oruVst2CopyText(properties.label, entry->pLongName ? entry->pLongName : "", sizeof properties.label);
    oruVst2CopyText(properties.shortLabel, shortName(index).c_str(), sizeof properties.shortLabel);
    properties.flags = kVstParameterSupportsDisplayIndex;
    if (entry->iType == oruCode(oruParamType::Switch)) {
        properties.flags |= kVstParameterIsSwitch;
    } else if (entry->iType == oruCode(oruParamType::Integer)) {
        properties.flags |= kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        properties.minInteger = static_cast<int32_t>(entry->fMin);
        properties.maxInteger = static_cast<int32_t>(entry->fMax);
        properties.stepInteger = 1;
        properties.largeStepInteger = 1;
    } else {
        properties.flags |= kVstParameterCanRamp;
    }
    properties.displayIndex = static_cast<int16_t>(index);
    return true;
}

int32_t oruVSTWrapper::getChunk(void** data, bool isPreset)
{
    ORU_FUNCTION_SCOPE();
    delete[] static_cast<char*>(m_pChunkBuffer);
    m_pChunkBuffer = nullptr;
    int size = 0;
    ORU_LOG(ORU_LOG_STATUS, "getChunk - is Preset? %s", yesNo(isPreset));
    if (!engine()->hasBankChunks()) {
        ORU_LOG(ORU_LOG_STATUS, "Forcing interpretation to be preset");
        isPreset = true;
    }
    void* buffer = nullptr;
    bool ok = isPreset ? engine()->getPreset(&buffer, &size) : engine()->getBank(&buffer, &size) != 0;
    if (buffer == nullptr || size < 0) size = 0;
    ORU_LOG(ORU_LOG_STATUS, "getChunk: %s, %d bytes", okError(ok), size);
    m_pChunkBuffer = buffer;
    *data = buffer;
    return size;
}

int32_t oruVSTWrapper::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    ORU_FUNCTION_SCOPE();
    ORU_LOG(ORU_LOG_STATUS, "setChunk - is Preset? %s. %d bytes", yesNo(isPreset), static_cast<int>(byteSize));
    if (!engine()->hasBankChunks()) {
        ORU_LOG(ORU_LOG_STATUS, "Forcing interpretation to be preset");
        isPreset = true;
    }
    bool ok = false;
    if (isPreset) {
        ok = engine()->setPreset(data, byteSize, false);
        ORU_LOG(ORU_LOG_STATUS, "Starting timer for setChunk / setProgram");
        engine()->startPresetTimer();
    } else {
        ok = engine()->setBank(data, byteSize) != 0;
    }
    ORU_LOG(ORU_LOG_STATUS, "setChunk: %s", okError(ok));
    return 0;
}

bool oruVSTWrapper::getProgramNameIndexed(int32_t /*category*/, int32_t index, char* text, size_t capacity)
{
    // The engine's answer stays valid until this thread asks again: copy it out at once.
    oruVst2CopyText(text, engine()->getProgramNameIndexed(index), capacity);
    return true;
}

int32_t oruVSTWrapper::processEvents(VstEvents* events)
{
    // Read the pointer array through its address: the record declares only two entries.
    VstEvent* const* list = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                                offsetof(VstEvents, events));
    // The host's audio thread: nothing here waits, allocates or logs on the common path, nor
    // wakes the worker (a system call). A message that only sets parameters goes to the
    // engine's ring here, for the top of the next block: through the worker it would wait for
    // its poll, longer than a short block, and blocks would get no values, then two blocks'
    // worth. What the engine does not take here (a program change, the dialog learning, no
    // blocks running), and everything after it until the worker has caught up, goes to the
    // worker, which finds it within its poll period: the order stays the order of the events.
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstMidiEvent* midi = oruVst2MidiEvent(list[i]);
        if (midi == nullptr) continue;  // no entry, or system-exclusive and other kinds
        if (midi->byteSize != static_cast<int32_t>(sizeof(VstMidiEvent)))
            ORU_LOG(ORU_LOG_BUG, "Byte-size of midi event does not match: Expected = %d, Incoming = %d",
                    static_cast<int>(sizeof(VstMidiEvent)), static_cast<int>(midi->byteSize));
        const auto status = static_cast<unsigned char>(midi->midiData[0]);
        const auto a = static_cast<unsigned char>(midi->midiData[1]);
        const auto b = static_cast<unsigned char>(midi->midiData[2]);
        if (m_midi->allDelivered() && engine()->postMidiForNextBlock(status, a, b)) continue;
        m_midi->post(status, a, b);
    }
    return 1;
}

bool oruVSTWrapper::getEffectName(char* text, size_t capacity)
{
    ORU_FUNCTION_SCOPE();
    oruVst2CopyText(text, engine()->getProductString(), capacity);
    return true;
}

bool oruVSTWrapper::getVendorString(char* text, size_t capacity)
{
    ORU_FUNCTION_SCOPE();
    oruVst2CopyText(text, engine()->getVendorString(), capacity);
    return true;
}

bool oruVSTWrapper::getProductString(char* text, size_t capacity)
{
    ORU_FUNCTION_SCOPE();
    const std::string joined = std::string(engine()->getVendorString()) + " " + engine()->getProductString();
    oruVst2CopyText(text, joined.c_str(), capacity);
    return true;
}

int32_t oruVSTWrapper::offsetFromFloat(float opt)
{
    if (std::isnan(opt)) return 0;
    if (opt >= static_cast<float>(kMaxGuiOffset)) return kMaxGuiOffset;
    if (opt <= -static_cast<float>(kMaxGuiOffset)) return -kMaxGuiOffset;
    return static_cast<int32_t>(opt);  // truncates toward zero
}

intptr_t oruVSTWrapper::vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
    if (index != kVendorSelector) return 0;
    switch (value) {
    case kSetGuiOffsetX:
        ORU_LOG(ORU_LOG_STATUS, "vendorSpecific: set gui offset x");
        m_iGuiOffsetX = offsetFromFloat(opt);
        ORU_LOG(ORU_LOG_STATUS, "GUI offset x: %d", static_cast<int>(m_iGuiOffsetX.load()));
        break;
    case kSetGuiOffsetY:
        ORU_LOG(ORU_LOG_STATUS, "vendorSpecific: set gui offset y");
        m_iGuiOffsetY = offsetFromFloat(opt);
        ORU_LOG(ORU_LOG_STATUS, "GUI offset y: %d", static_cast<int>(m_iGuiOffsetY.load()));
        break;
    case kLogFromAbove: {
        const std::string text(oruVst2BoundedText(ptr, kMaxHostTextBytes));
        ORU_LOG(ORU_LOG_TEXTDUMP, "Log from above: %s", text.c_str());
        break;
    }
    case kGuiOverride:
        m_sGuiOverride.assign(oruVst2BoundedText(ptr, kMaxHostTextBytes));
        ORU_LOG(ORU_LOG_TEXTDUMP, "Requesting the use of GUI overrides: %s", m_sGuiOverride.c_str());
        break;
    case kWrappedAsRtas:
        ORU_LOG(ORU_LOG_TEXTDUMP, "It is indicated that this VST is wrapped under the RTAS wrapper, hence we are RTAS");
        m_engines.deleteModuleFromStock("vsthost");
        oruSetAutomationEnabled(false);
        break;
    default:
        break;
    }
    return 0;
}

int32_t oruVSTWrapper::canDo(const char* text)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Can we do: \"%s\" ?", text);
    // Hosts that ask before they route MIDI would otherwise never send the program and
    // controller changes that processEvents exists for.
    for (const char* midi : {"receiveVstEvents", "receiveVstMidiEvent"})
        if (std::strcmp(text, midi) == 0)
            return 1;
    return 0;
}

// ---- Host callbacks ----

float oruVSTWrapper::normaliseInt(int value, int min, int max)
{
    if (max == min) return 0.0f;
    const float range = static_cast<float>(max) - static_cast<float>(min);
    return clampUnit((static_cast<float>(value) + 0.1f - static_cast<float>(min)) / range);
}

float oruVSTWrapper::normaliseFloat(float value, float min, float max)
{
    if (!(max != min)) return 0.0f;  // equal, or a NaN limit
    return clampUnit((value - min) / (max - min));
}

void oruVSTWrapper::setAutomatedBool(int index, bool value)
{
    const float normalised = value ? 1.0f : 0.0f;
    setParameterAutomated(index, normalised);
    ORU_LOG(ORU_LOG_TEXTDUMP, "setParameterAutomated: %d = %f", index, static_cast<double>(normalised));
}

void oruVSTWrapper::setAutomatedInt(int index, int value, int min, int max)
{
    const float normalised = normaliseInt(value, min, max);
    setParameterAutomated(index, normalised);
    ORU_LOG(ORU_LOG_TEXTDUMP, "setParameterAutomated: %d = %f", index, static_cast<double>(normalised));
}

void oruVSTWrapper::setAutomatedFloat(int index, float value, float min, float max)
{
    const float normalised = normaliseFloat(value, min, max);
    setParameterAutomated(index, normalised);
    ORU_LOG(ORU_LOG_TEXTDUMP, "setParameterAutomated: %d = %f", index, static_cast<double>(normalised));
}

wxString oruVSTWrapper::getHostKind()
{
    return "VST";
}

bool oruVSTWrapper::hostBeginEdit(int index)
{
    return beginEdit(index);
}

bool oruVSTWrapper::hostEndEdit(int index)
{
    return endEdit(index);
}

// ---- Entry ----

oruVst2Effect* oruVstCreateEffect(audioMasterCallback host)
{
    oruLogSetGuest(true);  // the host's wx log settings are the host's
    // wx starts with the first editor call, on the thread the host makes it from.
    return new (std::nothrow) oruVSTWrapper(host);
}
