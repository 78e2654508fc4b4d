/*
 * Runs the standalone program's sound: it finds the devices, restores the stored choices, opens a
 * full-duplex stream and passes its blocks to the engine. Preparing initializes PortAudio and
 * compares a fingerprint of the device list with the stored one; a mismatch clears the device
 * choices and calls the device dialog. Starting turns the choices into channel counts in the
 * callback record, prepares the engine, then opens and starts the stream. From then on the audio
 * thread reads that record, so the GUI thread changes the engine's preparation only while no
 * stream runs. Shutting down goes the opposite way: stream, engine, PortAudio.
 */
#include "oruHostAudio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <wx/intl.h>
#include <wx/utils.h>

#include "II_miscNativeAccess.h"
#include "oruDigest.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPref.h"

namespace {

constexpr long kErrorBox = 0x204;    // OK button and error icon
// In percent, so the callback scales PortAudio's load fraction by 100 before comparing.
constexpr float kOverloadPercent = 95.0f;
constexpr int kStreamChannels = 2;
constexpr int64_t kOverloadRowMs = 1000;

// Names by PortAudio host API type id; the empty entry ends the table.
const char* const g_hostApiNames[kHostApiNameCount + 1] = {
    "Unknown", "DirectSound", "MME", "ASIO", "SoundManager", "CoreAudio", "Unknown",
    "OSS",     "ALSA",        "AL",  "BeOS", "WDMKS",        "JACK",      ""};

// How a technology's stream is set up: the Status row and whether its devices offer channel
// choices (else two channels each way). The Windows technologies need host-specific records of
// a PortAudio build for Windows and are not built here.
struct StreamSetupRow {
    int technology;
    const char* row;
    bool channelChoices;
};
const StreamSetupRow kStreamSetups[] = {
#if defined(_WIN32)
    {paWDMKS, "Starting WDM stream.", false},
    {paDirectSound, "Starting DirectSound stream.", false},
#endif
    {paALSA, "Starting ALSA stream.", true},
    {paJACK, "Starting JACK stream.", true},
};

// Null means this build has no stream setup for the technology; configureChannels then ends
// without a stream.
const StreamSetupRow* streamSetup(int technology)
{
    for (const StreamSetupRow& row : kStreamSetups)
        if (row.technology == technology) return &row;
    return nullptr;
}

// Channels a channel code opens (the highest chosen + 1, so the callback's offset lands on the
// chosen ones) and processes.
void channelsOfCode(int code, int& opened, int& processed)
{
    int channels[2] = {0, 0};
    processed = decodeChannelSelection(code, channels);
    // The decoded channels ascend, so the last is the highest. Code 5 is channel index 3 alone: 4
    // opened, 1 processed. Code 6 is indexes 2 and 3: 4 opened, 2 processed.
    opened = processed > 0 ? channels[processed - 1] + 1 : 0;
}

// A translated message text with its one argument in place of "%s" (a translation is data,
// never a format string); without a "%s" the argument follows in brackets.
wxString withArgument(const char* key, const wxString& argument)
{
    wxString text = wxGetTranslation(key);
    // The false argument replaces the first "%s" alone, and the count of replacements tells
    // whether there was one.
    if (!text.Replace("%s", argument, false)) text += " (" + argument + ")";
    return text;
}

wxString deviceName(oruAudioApi& api, int index)
{
    oruAudioDeviceInfo info;
    return api.deviceInfo(index, info) ? info.name : wxString();
}

const char* utf8(const wxString& text)
{
    return static_cast<const char*>(text.utf8_str());
}

}  // namespace

// Runs on the audio thread for each block. It must not block or touch the GUI, so trouble is only
// counted in an atomic, which takeOverloadRow later turns into a log row on the GUI thread.
int audioStreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* userData)
{
    audioCallbackRecord* record = static_cast<audioCallbackRecord*>(userData);
    // An input count of 0 means none was set separately; the engine's channel count then serves
    // for both sides.
    const int inputChannels = record->iInputChannels > 0 ? record->iInputChannels : record->iProcessChannels;
    // The chosen channels are the last ones opened, so opened minus processed is the index of the
    // first: 4 opened and 1 processed gives offset 3.
    const int inputOffset = std::max(0, int(record->iPaInputChannels - inputChannels));
    const int outputOffset = std::max(0, int(record->iPaOutputChannels - record->iProcessChannels));
    float* const* outputs = static_cast<float* const*>(output);
    const float* const* inputs = static_cast<const float* const*>(input);
    const float load = float(record->pApi ? record->pApi->streamCpuLoad(record->pStream) : 0.0) * 100.0f;
    // Over 95 percent the engine is left out for this block and silence is written, which gives
    // the load a chance to fall. A missing engine takes the same path and is counted too.
    if (load > kOverloadPercent || !record->pEngine) {
        for (int c = 0; c < record->iProcessChannels; ++c)
            if (outputs && outputs[outputOffset + c]) std::memset(outputs[outputOffset + c], 0, sizeof(float) * frames);
        record->iZeroedBlocks.fetch_add(1, std::memory_order_relaxed);
        // Any other return value would end the stream; an overload costs just the block.
        return paContinue;
    }
    // The engine gets at most two channels; the third entry stays null.
    float* in[3] = {nullptr, nullptr, nullptr};
    float* out[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < record->iProcessChannels && c < 2; ++c) {
        // A mono input is both sides of a stereo chain: the guitar comes out of both speakers.
        const int source = std::min(c, inputChannels - 1);
        // With one input channel source is 0 for both c = 0 and c = 1. The cast is needed because
        // processPlanar takes non-const input pointers.
        in[c] = inputs && source >= 0 ? const_cast<float*>(inputs[inputOffset + source]) : nullptr;
        out[c] = outputs ? outputs[outputOffset + c] : nullptr;
    }
    // Through the wrapper's block operation (pEngine is the main window's oruFormatWrapperLive),
    // which forwards to the active engine: the plug-in's processReplacing enters the same way.
    record->pEngine->processPlanar(in, out, int(frames));
    return paContinue;
}

// Writes zero-based channel indexes and returns how many, 0 for a negative code or null array.
// From 1 on, each channel pair owns three codes: first channel, second channel, both. The array
// needs room for two entries.
int decodeChannelSelection(int code, int* channels)
{
    if (code < 0 || !channels) return 0;
    // 0 is a whole device without a channel choice; 0xFFFF is the upper half of the choice -1,
    // meaning nothing selected. Both decode to the first two channels.
    if (code == 0 || code == 0xFFFF) {
        channels[0] = 0;
        channels[1] = 1;
        return 2;
    }
    // Codes 4, 5 and 6 all give pair 1; less 3 they are 1, 2 and 3, hence channel index 2, index
    // 3, or both.
    const int pair = (code - 1) / 3;
    switch (code - 3 * pair) {
    case 1: channels[0] = 2 * pair; return 1;
    case 2: channels[0] = 2 * pair + 1; return 1;
    default:
        channels[0] = 2 * pair;
        channels[1] = 2 * pair + 1;
        return 2;
    }
}

// Rate and channel count go in first, so that prepareProcessing sets the engine up for the stream
// about to open.
bool oruPrepareEngineForStream(II_miscNativeAccess& engine, float sampleRateHz, int channels, int /*maxFrames*/)
{
    engine.setExternalSampleRate(sampleRateHz);
    engine.setChannels(channels);
    return engine.prepareProcessing();
}

bool oruPaStopStream(oruAudioApi& api, PaStream* stream)
{
    ORU_FUNCTION_SCOPE();
    const PaError error = api.stopStream(stream);
    // A stream that had already stopped is the wanted state, so it counts as success.
    if (error == paNoError || error == paStreamIsStopped) {
        ORU_LOG(ORU_LOG_STATUS, "Stream stopped");
        return true;
    }
    ORU_LOG(ORU_LOG_ERROR, "Pa_StopStream fails to stop audio.");
    ORU_LOG(ORU_LOG_ERROR, "Pa_StopStream returns %s", utf8(api.errorText(error)));
    return false;
}

// Clears the caller's handle even when closing fails, so a failed handle is not used again.
// Callers must copy the cleared handle into the callback record themselves.
bool oruPaCloseStream(oruAudioApi& api, PaStream** stream)
{
    ORU_FUNCTION_SCOPE();
    const PaError error = api.closeStream(*stream);
    *stream = nullptr;
    if (error == paNoError) {
        ORU_LOG(ORU_LOG_STATUS, "Stream closed");
        return true;
    }
    ORU_LOG(ORU_LOG_ERROR, "Pa_CloseStream fails to close device.");
    ORU_LOG(ORU_LOG_ERROR, "Pa_CloseStream returns %s", utf8(api.errorText(error)));
    return false;
}

const char* oruHostApiName(int typeId)
{
    // Ids outside the table share the name of entry 0; the highest index let through is the empty
    // entry that ends it.
    if (typeId < 0 || typeId >= kHostApiNameCount + 1) return g_hostApiNames[0];
    return g_hostApiNames[typeId];
}

// Joins the PortAudio version and the device names in index order. A library update, a device
// added or removed, or a changed order therefore alters the text and with it the fingerprint.
wxString oruAudioConfigurationText(oruAudioApi& api)
{
    wxString text = api.versionText();
    // Under JACK every running client is a device; only the hardware ports (the "system"
    // client) describe the machine, so programs coming and going change nothing.
    const int jack = api.hostApiTypeIdToIndex(paJACK);
    // A negative count is an error code; the loop then does not run and the text is the version
    // alone.
    const int devices = api.deviceCount();
    for (int i = 0; i < devices; ++i) {
        oruAudioDeviceInfo info;
        if (!api.deviceInfo(i, info)) continue;
        if (jack >= 0 && info.hostApi == jack && info.name != "system") continue;
        text += info.name;
    }
    return text;
}

wxString oruAudioFingerprint(const wxString& text)
{
    // The named buffer keeps the bytes alive for the call, and its length counts UTF-8 bytes, not
    // characters.
    const wxScopedCharBuffer bytes = text.utf8_str();
    return wxString::FromUTF8(oruMd5Base64(std::string(bytes.data(), bytes.length())).c_str());
}

bool oruTechnologyHasChannelChoices(int32_t technology)
{
    const StreamSetupRow* row = streamSetup(technology);
    // ASIO and Core Audio have no row in kStreamSetups, so they are named here.
    return technology == paASIO || technology == paCoreAudio || (row && row->channelChoices);
}

oruChoiceList oruListTechnologies(oruAudioApi& api, int32_t technology)
{
    oruChoiceList list;
    // Starts at 1 because type 0 is PortAudio's placeholder for a host API in development. Types
    // PortAudio does not find are left out, so a position in the list is not a type id; the
    // entry's value is.
    for (int type = 1; type < kHostApiNameCount; ++type) {
        if (api.hostApiTypeIdToIndex(type) == paHostApiNotFound) continue;
        if (type == technology) list.selected = int(list.entries.size());
        list.entries.push_back({oruHostApiName(type), type});
    }
    return list;
}

// Each entry's value holds the device index in the low 16 bits and the channel code above them.
// Device 3 with its second channel pair is 3 + (6 << 16) = 393219; the plain device is 3, code 0.
// inputChoice matters only for the output list.
oruChoiceList oruListAudioDevices(oruAudioApi& api, int32_t technology, bool output, int32_t current,
                                  int32_t inputChoice)
{
    oruChoiceList list;
    const int hostApi = technology > 0 ? api.hostApiTypeIdToIndex(technology) : paHostApiNotFound;
    if (hostApi < 0) return list;
    // A whole device or pair as input plays to whole devices or pairs; a single input channel
    // to those too (it feeds both sides) or to a single output channel.
    const uint32_t inputCode = uint32_t(inputChoice) >> 16;
    // Whole devices (code 0) and pairs (3, 6, ...) are multiples of three; 4 or 5 is a single
    // channel, so single outputs are offered too. The input list always has the singles.
    const bool singles = !output || !(inputChoice == -1 || inputCode % 3 == 0);
    const bool channelChoices = oruTechnologyHasChannelChoices(technology);
    const int devices = api.deviceCount();
    for (int i = 0; i < devices; ++i) {
        oruAudioDeviceInfo info;
        if (!api.deviceInfo(i, info) || info.hostApi != hostApi) continue;
        const int channels = output ? info.maxOutputChannels : info.maxInputChannels;
        if (channels < 1) continue;
        if (!channelChoices) {
            list.entries.push_back({info.name, int32_t(i)});
            continue;
        }
        list.entries.push_back({info.name, int32_t(i)});
        // Four channels give j = 0 and 1, hence codes 1 to 6, matching decodeChannelSelection.
        // Labels count from 1, decoded indexes from 0.
        for (int j = 0; j < channels / 2; ++j) {
            const int32_t base = int32_t(i);
            if (singles) {
                list.entries.push_back({wxString::Format("%s (Ch %d)", info.name, 2 * j + 1), base + ((3 * j + 1) << 16)});
                list.entries.push_back({wxString::Format("%s (Ch %d)", info.name, 2 * j + 2), base + ((3 * j + 2) << 16)});
            }
            list.entries.push_back(
                {wxString::Format("%s (Ch %d + %d)", info.name, 2 * j + 1, 2 * j + 2), base + ((3 * j + 3) << 16)});
        }
    }
    for (size_t e = 0; e < list.entries.size(); ++e)
        if (list.entries[e].value == current) list.selected = int(e);
    // A stored choice that is no longer offered falls back to the first entry, so a list with
    // entries always has a selection.
    if (list.selected < 0 && !list.entries.empty()) list.selected = 0;
    return list;
}

oruChoiceList oruListSampleRates(int32_t rateHz)
{
    oruChoiceList list;
    const oruChoiceEntry rates[] = {{"32.000", 32000}, {"44.100", 44100}, {"48.000", 48000}, {"88.200", 88200},
                                    {"96.000", 96000}};
    for (const oruChoiceEntry& rate : rates) {
        // Unlike the device list there is no fallback: a rate outside the table selects nothing
        // here.
        if (rate.value == rateHz) list.selected = int(list.entries.size());
        list.entries.push_back(rate);
    }
    return list;
}

// Gives -1 for an empty list or no selection, the same value that marks an unset device choice.
int32_t oruChoiceValue(const oruChoiceList& list)
{
    if (list.selected < 0 || size_t(list.selected) >= list.entries.size()) return -1;
    return list.entries[size_t(list.selected)].value;
}

oruHostAudio::oruHostAudio(oruAudioApi& api, oruPref& preferences, Progress* progress)
    : m_api(api), m_preferences(preferences), m_progress(progress)
{
    // The record gets the API here but no engine; the callback, startAudio and stopAudio each test
    // pEngine for null.
    m_callbackRecord.pApi = &api;
}

// Closes no stream and does not end PortAudio, so unprepareAudioSubSystem must have run before.
oruHostAudio::~oruHostAudio() = default;

float oruHostAudio::getCpuLoadPercent()
{
    // -1 tells "no stream" apart from an idle stream's load of 0.
    if (!m_pAudioStream) return -1.0f;
    return float(m_api.streamCpuLoad(m_pAudioStream)) * 100.0f;
}

bool oruHostAudio::takeOverloadRow(int64_t nowMs, wxString& row)
{
    // The counts are collected on each call, even when no row is due. After a row at 5000 ms,
    // blocks zeroed by 5400 ms wait in m_pendingZeroed and appear in the first row from 6000 ms
    // on.
    m_pendingZeroed += takeZeroedBlocks();
    if (m_pendingZeroed == 0 || nowMs - m_lastOverloadRowMs < kOverloadRowMs) return false;
    // This is the load now, not at the time of the zeroed blocks, so it may well be under the
    // limit.
    const float percent = getCpuLoadPercent();
    row = wxString::Format("CPU usage: %f %%. Zeroed %lld blocks", double(percent), static_cast<long long>(m_pendingZeroed));
    m_pendingZeroed = 0;
    m_lastOverloadRowMs = nowMs;
    return true;
}

// The main window's audio operations, carried out here: their scopes name the main window,
// whose operations they are.
bool oruHostAudio::prepareAudioSubSystem()
{
    ORU_SCOPE("mainFrame::prepareAudioSubSystem");
    if (m_bAudioPrepared) {
        ORU_LOG(ORU_LOG_WARNING, "Audio already prepared.");
        return true;
    }
    m_bAudioPrepared = true;
    const bool splash = m_progress && m_progress->isOpen();
    if (splash) m_progress->addLine(wxGetTranslation("Finding audio devices..."));
    m_pAudioStream = nullptr;
    m_callbackRecord.pStream = nullptr;

    // Must come before initialize, when PortAudio connects to the JACK server under this name.
    m_api.setJackClientName("OstranaHost");
    const PaError error = m_api.initialize();
    if (error != paNoError) {
        oruMessage(kErrorBox, "%s", utf8(wxGetTranslation("Could not init audio!")));
        ORU_LOG(ORU_LOG_ERROR, "Audio could not initialize! %s", utf8(m_api.errorText(error)));
        return false;
    }
    const int devices = m_api.deviceCount();
    ORU_LOG(ORU_LOG_TEXTDUMP, "%s (Build %d)", utf8(m_api.versionText()), m_api.version());
    ORU_LOG(ORU_LOG_TEXTDUMP, "PA Api's: %d", m_api.hostApiCount());
    ORU_LOG(ORU_LOG_TEXTDUMP, "Device counts: %d", devices);
    // Adds a line for the loop to overwrite; without it the first device name would replace
    // "Finding audio devices...".
    if (devices > 0 && m_progress && m_progress->isOpen()) m_progress->addLine(" ");
    for (int i = 0; i < devices; ++i) {
        oruAudioDeviceInfo info;
        if (!m_api.deviceInfo(i, info)) continue;
        if (m_progress && m_progress->isOpen()) {
            m_progress->setLastLine(info.name);
            // Holds each name on screen for a moment. The GUI thread waits here, so 20 devices
            // cost 300 ms, but only while the splash window is open.
            wxMilliSleep(15);
        }
        ORU_LOG(ORU_LOG_TEXTDUMP, "%s, input channels %d, output channels %d", utf8(info.name), info.maxInputChannels,
                info.maxOutputChannels);
    }
    if (m_progress && m_progress->isOpen()) {
        wxMilliSleep(100);
        m_progress->setLastLine(wxString::Format(wxGetTranslation("%d input and output devices found"), devices));
    }

    const wxString fingerprint = oruAudioFingerprint(oruAudioConfigurationText(m_api));
    // readChoices also loads the stored settings into the members, so it has to run before
    // anything uses them; true means the device choices no longer fit this machine.
    if (readChoices(fingerprint, devices)) {
        ORU_LOG(ORU_LOG_WARNING, "MD5 does not match. New configuration, or PortAudio version. Reseting user data...");
        m_iAudioDeviceIn = -1;
        m_iAudioDeviceOut = -1;
        // Has to be asked before the new fingerprint is stored below. With none stored yet, as on
        // a first run, the dialog comes without the notice.
        if (!m_preferences.getString("audio configuration md5", "").empty())
            m_sAudioNotice = "Please select a device for audio input and output.\nThe number of available devices has changed.\n ";
        // The fingerprint goes in first: the dialog stores the choices it ends with, and they
        // are the choices for this configuration.
        m_preferences.setString("audio configuration md5", fingerprint);
        if (m_deviceDialog) m_deviceDialog();
    }
    ORU_LOG(ORU_LOG_STATUS, "Audio subsystem prepared.");
    return true;
}

// Loads the stored settings, or their defaults, and reports whether the device choices must be
// made again: when the fingerprint differs or a chosen index is beyond the device list.
bool oruHostAudio::readChoices(const wxString& fingerprint, int deviceCount)
{
    // The default technology is PortAudio's own default host API.
    oruAudioHostApiInfo defaultApi;
    const int32_t defaultTech = m_api.hostApiInfo(m_api.defaultHostApi(), defaultApi) ? defaultApi.typeId : paALSA;
    m_iAudioTech = m_preferences.getInt("audio tech", defaultTech);
    const wxString stored = m_preferences.getString("audio configuration md5", "");
    ORU_LOG(ORU_LOG_TEXTDUMP, "MD5 of current config: %s, stored: %s", utf8(fingerprint), utf8(stored));
    m_iAudioDeviceIn = m_preferences.getInt("audio device in", -1);
    m_iAudioDeviceOut = m_preferences.getInt("audio device out", -1);
    m_iProcessingChunk = m_preferences.getInt("audio processing chunk", 1024);
    m_iSampleRate = m_preferences.getInt("audio samplerate", 44100);
    m_iBufferMultiplier = m_preferences.getInt("audio buffer multiplier", 4);
    m_callbackRecord.iPaInputChannels = 0;
    m_callbackRecord.iPaOutputChannels = 0;
    // Only the low 16 bits are the device index: 393219 means device 3, stale with 3 devices and
    // valid with 4. -1 is let through because it means no choice, though its low half would read
    // 65535.
    const auto stale = [deviceCount](int32_t choice) { return choice != -1 && (choice & 0xFFFF) >= deviceCount; };
    return fingerprint != stored || stale(m_iAudioDeviceIn) || stale(m_iAudioDeviceOut);
}

bool oruHostAudio::configureChannels()
{
    audioCallbackRecord& record = m_callbackRecord;
    // Reset first, so that a failed return leaves a record with no channels to process.
    record.iProcessChannels = -1;
    record.iInputChannels = 0;
    record.iPaInputChannels = -1;
    record.iPaOutputChannels = 0;
    int processIn = 0, processOut = 0;
    if (const StreamSetupRow* row = streamSetup(m_iAudioTech)) {
        ORU_LOG(ORU_LOG_STATUS, "%s", row->row);
        int openIn = kStreamChannels, openOut = kStreamChannels;
        processIn = processOut = kStreamChannels;
        if (row->channelChoices) {
            // The shift is done unsigned, so the channel code arrives without sign bits. For
            // technologies without channel choices both sides keep two channels.
            channelsOfCode(int(uint32_t(m_iAudioDeviceIn) >> 16), openIn, processIn);
            channelsOfCode(int(uint32_t(m_iAudioDeviceOut) >> 16), openOut, processOut);
        }
        record.iPaInputChannels = openIn;
        record.iPaOutputChannels = openOut;
    } else {
        // Without a setup row processIn and processOut both stay 0, which ends in "No channels
        // selected!" below.
        record.iPaInputChannels = 0;
    }
    // One input channel may feed a pair of outputs; any other difference is no stream.
    const bool monoToBoth = processIn == 1 && processOut == 2;
    // Input code 1 with output code 3 gives 1 and 2 channels and passes; two inputs into one
    // output are refused.
    if (processIn != processOut && !monoToBoth) {
        ORU_LOG(ORU_LOG_BUG, "Number of input and output channels do not match!");
        return false;
    }
    if (processIn < 1) {
        ORU_LOG(ORU_LOG_BUG, "No channels selected!");
        return false;
    }
    // The engine runs with the output's count; the separate input count lets the callback feed a
    // single input to both sides.
    record.iProcessChannels = processOut;
    record.iInputChannels = processIn;
    return true;
}

// Returns the rate to open the stream with: the chosen one, except under JACK, where the output
// device's default rate is taken if it is known and positive.
int32_t oruActualStreamRate(oruAudioApi& api, int32_t technology, int32_t outputChoice, int32_t chosenRateHz)
{
    if (technology != paJACK || outputChoice < 0) return chosenRateHz;
    // A JACK server runs at one rate: the stream follows it, the stored choice stays.
    oruAudioDeviceInfo info;
    if (!api.deviceInfo(outputChoice & 0xFFFF, info) || info.defaultSampleRate <= 0.0) return chosenRateHz;
    // Rounds instead of cutting off, so a reported 47999.9 becomes 48000.
    return int32_t(std::lround(info.defaultSampleRate));
}

int32_t oruHostAudio::streamRate(int outputDevice)
{
    const int32_t serverRate = oruActualStreamRate(m_api, m_iAudioTech, outputDevice, m_iSampleRate);
    if (serverRate != m_iSampleRate)
        ORU_LOG(ORU_LOG_STATUS, "The JACK server runs at %d Hz: the stream opens at that rate, not at %d Hz",
                int(serverRate), int(m_iSampleRate));
    // m_iSampleRate is left alone, so the user's choice is still there for another technology.
    return serverRate;
}

bool oruHostAudio::startAudio()
{
    ORU_SCOPE("mainFrame::startAudio");
    // Calling it again while a stream is open changes nothing and counts as success.
    if (m_pAudioStream) return true;
    // Tested before the masking below, which would turn -1 into the device index 65535.
    if (m_iAudioDeviceIn == -1 || m_iAudioDeviceOut == -1) {
        ORU_LOG(ORU_LOG_BUG, "No devices selected!");
        return false;
    }
    if (!configureChannels()) return false;
    const int input = m_iAudioDeviceIn & 0xFFFF;
    const int output = m_iAudioDeviceOut & 0xFFFF;
    const int32_t rateHz = streamRate(output);
    const int channels = m_callbackRecord.iProcessChannels;
    // The engine is prepared before the stream exists, because the callback may call it as soon as
    // the stream starts.
    if (m_callbackRecord.pEngine) oruPrepareEngineForStream(*m_callbackRecord.pEngine, float(rateHz), channels, 0);

    const int hostApi = m_api.hostApiTypeIdToIndex(m_iAudioTech);
    // paHostApiNotFound is negative too, so it must be tested ahead of the general error case to
    // get its own message.
    if (hostApi == paHostApiNotFound) {
        oruMessage(kErrorBox, "%s", utf8(withArgument("*msg->driver type not available", oruHostApiName(m_iAudioTech))));
        ORU_LOG(ORU_LOG_ERROR, "Technology \"%s\" not available.", oruHostApiName(m_iAudioTech));
        return false;
    }
    if (hostApi < 0) {
        const wxString text = m_api.errorText(hostApi);
        oruMessage(kErrorBox, "%s", utf8(withArgument("*msg->audio error", text)));
        ORU_LOG(ORU_LOG_ERROR, "PA: \"%s\"", utf8(text));
        return false;
    }

    // framesPerBuffer stays 0, so the callback must accept blocks of varying size.
    oruAudioStreamSetup setup;
    setup.inputDevice = input;
    setup.outputDevice = output;
    setup.inputChannels = m_callbackRecord.iPaInputChannels;
    setup.outputChannels = m_callbackRecord.iPaOutputChannels;
    setup.sampleRate = double(rateHz);
    m_pAudioStream = nullptr;
    m_callbackRecord.pStream = nullptr;
    // Starts the count afresh, so blocks zeroed in an earlier stream are not reported for this
    // one.
    m_callbackRecord.iZeroedBlocks.store(0);
    const PaError error = m_api.openStream(&m_pAudioStream, setup, &audioStreamCallback, &m_callbackRecord);
    // Stored before startStream, because the callback asks for the load of this handle from its
    // first block on.
    m_callbackRecord.pStream = m_pAudioStream;
    if (error != paNoError) {
        m_pAudioStream = nullptr;
        m_callbackRecord.pStream = nullptr;
        reportOpenFailure(error, input, output);
        return false;
    }
    logStream(input, output);
    const PaError started = m_api.startStream(m_pAudioStream);
    if (started != paNoError) {
        const wxString text = m_api.errorText(started);
        ORU_LOG(ORU_LOG_ERROR, "Pa_StartStream returns %s", utf8(text));
        oruMessage(kErrorBox, "%s", utf8(text));
        // The stream is open although it did not start, so it is closed to release the devices;
        // the record then takes over the cleared handle.
        oruPaCloseStream(m_api, &m_pAudioStream);
        m_callbackRecord.pStream = m_pAudioStream;
        return false;
    }
    // Reached only once the stream runs, so settings that fail to start are not saved here.
    m_preferences.save();
    return true;
}

void oruHostAudio::reportOpenFailure(PaError error, int input, int output)
{
    // The names come from the device information, which a stale index or an uninitialised
    // PortAudio does not have: then they are empty.
    const wxString text = m_api.errorText(error);
    const wxString inName = deviceName(m_api, input);
    const wxString outName = deviceName(m_api, output);
    const char* tech = oruHostApiName(m_iAudioTech);
    ORU_LOG(ORU_LOG_ERROR, "Pa_OpenStream returns %s", utf8(text));
    ORU_LOG(ORU_LOG_ERROR, "Device was in: %d, out: %d, apiType: %d", input, output, int(m_iAudioTech));
    ORU_LOG(ORU_LOG_ERROR, "Device was in: %s, out: %s, apiType: %s", utf8(inName), utf8(outName), tech);
    oruMessage(kErrorBox,
               "%s\nInput device = %s (%d)\nOutput device = %s (%d)\nDriver mode = %s\nPortAudioChannels = %d->%d\nProcessChannels = %d",
               utf8(text), utf8(inName), input, utf8(outName), output, tech, int(m_callbackRecord.iPaInputChannels),
               int(m_callbackRecord.iPaOutputChannels), int(m_callbackRecord.iProcessChannels));
}

void oruHostAudio::logStream(int input, int output)
{
    oruAudioDeviceInfo info;
    // If the lookup fails, info keeps its defaults and the rows below show an empty name and
    // zeros.
    m_api.deviceInfo(input, info);
    oruAudioHostApiInfo api;
    m_api.hostApiInfo(info.hostApi, api);
    ORU_LOG(ORU_LOG_VERBOSE, "Starting stream with devices %d, %d, %s", input, output, oruHostApiName(m_iAudioTech));
    double inLatency = 0.0, outLatency = 0.0, rate = 0.0;
    if (m_api.streamInfo(m_pAudioStream, inLatency, outLatency, rate)) {
        ORU_LOG(ORU_LOG_TEXTDUMP, "Actual soundcard samplerate: %f", rate);
        ORU_LOG(ORU_LOG_TEXTDUMP, "Built in soundcard latency: in: %f / out: %f sec", inLatency, outLatency);
        // Seconds times rate gives samples: 0.01 s at 48000 Hz is 480.
        ORU_LOG(ORU_LOG_TEXTDUMP, "Built in soundcard latency: %f, %f samples", double(float(inLatency * rate)),
                double(float(outLatency * rate)));
    }
    ORU_LOG(ORU_LOG_TEXTDUMP, "Device: %s", utf8(info.name));
    ORU_LOG(ORU_LOG_TEXTDUMP, "HostApi: %d", info.hostApi);
    ORU_LOG(ORU_LOG_TEXTDUMP, "Api type: %d, %s, %s", int(m_iAudioTech), oruHostApiName(m_iAudioTech), utf8(api.name));
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultLowInputLatency: %f", info.defaultLowInputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultLowOutputLatency: %f", info.defaultLowOutputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultHighInputLatency: %f", info.defaultHighInputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultHighOutputLatency: %f", info.defaultHighOutputLatency);
}

// Returns false when there was nothing to stop; otherwise true, even if PortAudio reported an
// error, which is then in the log.
bool oruHostAudio::stopAudio()
{
    ORU_SCOPE("mainFrame::stopAudio");
    if (!m_bAudioPrepared) {
        ORU_LOG(ORU_LOG_WARNING, "Audio not prepared");
        return false;
    }
    if (!m_pAudioStream) {
        ORU_LOG(ORU_LOG_WARNING, "No audio stream");
        return false;
    }
    // Stopping waits for the pending buffers to play out; closing follows even if stopping failed,
    // so that the devices are released.
    oruPaStopStream(m_api, m_pAudioStream);
    oruPaCloseStream(m_api, &m_pAudioStream);
    m_callbackRecord.pStream = m_pAudioStream;
    // Comes after the stream is closed, since the callback would otherwise run an engine that is
    // no longer prepared.
    if (m_callbackRecord.pEngine) m_callbackRecord.pEngine->unprepareProcessing();
    return true;
}

bool oruHostAudio::unprepareAudioSubSystem()
{
    ORU_SCOPE("mainFrame::unprepareAudioSubSystem");
    if (!m_bAudioPrepared) {
        ORU_LOG(ORU_LOG_WARNING, "Audio not prepared.");
        return true;
    }
    // The result is ignored, as having no stream is a normal case here. It has to run while
    // m_bAudioPrepared is still set, because stopAudio refuses otherwise, and before terminate,
    // which invalidates stream handles.
    stopAudio();
    m_api.terminate();
    // Cleared so that a later prepareAudioSubSystem initializes PortAudio again and lists the
    // devices anew.
    m_bAudioPrepared = false;
    ORU_LOG(ORU_LOG_STATUS, "Audio subsystem unprepared");
    return true;
}
