#include "oruHostAudio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <wx/intl.h>
#include <wx/utils.h>

#include "II_miscNativeAccess.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPref.h"

namespace {

constexpr long kErrorBox = 0x204;    // OK button and error icon
constexpr float kOverloadPercent = 95.0f;
constexpr int kStreamChannels = 2;
constexpr int32_t kNotStored = INT32_MIN;

const char* utf8(const wxString& text)
{
    return static_cast<const char*>(text.utf8_str());
}

}  // namespace

int audioStreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* userData)
{
    audioCallbackRecord* record = static_cast<audioCallbackRecord*>(userData);
    const int inputOffset = std::max(0, int(record->iPaInputChannels - record->iProcessChannels));
    const int outputOffset = std::max(0, int(record->iPaOutputChannels - record->iProcessChannels));
    float* const* outputs = static_cast<float* const*>(output);
    const float* const* inputs = static_cast<const float* const*>(input);
    const float load = float(record->pApi ? record->pApi->streamCpuLoad(record->pStream) : 0.0) * 100.0f;
    if (load > kOverloadPercent || !record->pEngine) {
        for (int c = 0; c < record->iProcessChannels; ++c)
            if (outputs && outputs[outputOffset + c]) std::memset(outputs[outputOffset + c], 0, sizeof(float) * frames);
        record->iZeroedBlocks.fetch_add(1, std::memory_order_relaxed);
        return paContinue;
    }
    float* in[3] = {nullptr, nullptr, nullptr};
    float* out[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < record->iProcessChannels && c < 2; ++c) {
        in[c] = inputs ? const_cast<float*>(inputs[inputOffset + c]) : nullptr;
        out[c] = outputs ? outputs[outputOffset + c] : nullptr;
    }
    record->pEngine->processPlanar(in, out, int(frames));
    return paContinue;
}

int decodeChannelSelection(int code, int* channels)
{
    if (code < 0 || !channels) return 0;
    if (code == 0 || code == 0xFFFF) {
        channels[0] = 0;
        channels[1] = 1;
        return 2;
    }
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

bool oruPrepareEngineForStream(II_miscNativeAccess& engine, float sampleRateHz, int channels, int /*maxFrames*/)
{
    engine.setExternalSampleRate(sampleRateHz);
    engine.setChannels(channels);
    return engine.prepareProcessing();
}

bool oruPaStopStream(oruAudioApi& api, PaStream* stream)
{
    ORU_SCOPE("oruPaStopStream");
    const PaError error = api.stopStream(stream);
    if (error == paNoError || error == paStreamIsStopped) {
        ORU_LOG(ORU_LOG_STATUS, "Stream stopped");
        return true;
    }
    ORU_LOG(ORU_LOG_ERROR, "Pa_StopStream fails to stop audio.");
    ORU_LOG(ORU_LOG_ERROR, "Pa_StopStream returns %s", utf8(api.errorText(error)));
    return false;
}

bool oruPaCloseStream(oruAudioApi& api, PaStream** stream)
{
    ORU_SCOPE("oruPaCloseStream");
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

oruHostAudio::oruHostAudio(oruAudioApi& api, oruPref& preferences, Progress* progress)
    : m_api(api), m_preferences(preferences), m_progress(progress)
{
    m_callbackRecord.pApi = &api;
}

oruHostAudio::~oruHostAudio() = default;

float oruHostAudio::getCpuLoadPercent()
{
    if (!m_pAudioStream) return -1.0f;
    return float(m_api.streamCpuLoad(m_pAudioStream)) * 100.0f;
}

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
    if (devices > 0 && m_progress && m_progress->isOpen()) m_progress->addLine(" ");
    for (int i = 0; i < devices; ++i) {
        oruAudioDeviceInfo info;
        if (!m_api.deviceInfo(i, info)) continue;
        if (m_progress && m_progress->isOpen()) {
            m_progress->setLastLine(info.name);
            wxMilliSleep(15);
        }
        ORU_LOG(ORU_LOG_TEXTDUMP, "%s, input channels %d, output channels %d", utf8(info.name), info.maxInputChannels,
                info.maxOutputChannels);
    }
    if (m_progress && m_progress->isOpen()) {
        wxMilliSleep(100);
        m_progress->setLastLine(wxString::Format(wxGetTranslation("%d input and output devices found"), devices));
    }

    m_iAudioTech = m_preferences.getInt("audio tech", 3);
    m_iAudioDeviceIn = m_preferences.getInt("audio device in", -1);
    m_iAudioDeviceOut = m_preferences.getInt("audio device out", -1);
    m_iProcessingChunk = m_preferences.getInt("audio processing chunk", 1024);
    const int32_t storedRate = m_preferences.getInt("audio samplerate", kNotStored);
    m_bRateStored = storedRate != kNotStored;
    m_iSampleRate = m_bRateStored ? storedRate : 44100;
    m_iBufferMultiplier = m_preferences.getInt("audio buffer multiplier", 4);
    m_callbackRecord.iPaInputChannels = 0;
    m_callbackRecord.iPaOutputChannels = 0;
    // A stored device that no longer exists is no choice.
    if (m_iAudioDeviceIn != -1 && (m_iAudioDeviceIn & 0xFFFF) >= devices) m_iAudioDeviceIn = -1;
    if (m_iAudioDeviceOut != -1 && (m_iAudioDeviceOut & 0xFFFF) >= devices) m_iAudioDeviceOut = -1;
    ORU_LOG(ORU_LOG_STATUS, "Audio subsystem prepared.");
    return true;
}

bool oruHostAudio::chooseDevices(int& input, int& output, double& defaultRateHz)
{
    input = m_iAudioDeviceIn == -1 ? paNoDevice : (m_iAudioDeviceIn & 0xFFFF);
    output = m_iAudioDeviceOut == -1 ? paNoDevice : (m_iAudioDeviceOut & 0xFFFF);
    if (input == paNoDevice || output == paNoDevice) {
        // PortAudio's default host API first, then the others in order: on Linux the default
        // (ALSA) may list no device while a JACK server offers its ports.
        const int count = m_api.hostApiCount();
        const int first = m_api.defaultHostApi();
        for (int k = -1; k < count; ++k) {
            const int api = k < 0 ? first : k;
            if (api < 0 || (k >= 0 && api == first)) continue;
            oruAudioHostApiInfo info;
            if (!m_api.hostApiInfo(api, info)) continue;
            if (info.defaultInputDevice == paNoDevice || info.defaultOutputDevice == paNoDevice) continue;
            input = info.defaultInputDevice;
            output = info.defaultOutputDevice;
            ORU_LOG(ORU_LOG_STATUS, "Using the default devices of the host API \"%s\"", utf8(info.name));
            break;
        }
    }
    if (input == paNoDevice || output == paNoDevice) return false;
    oruAudioDeviceInfo info;
    defaultRateHz = m_api.deviceInfo(output, info) ? info.defaultSampleRate : 0.0;
    return true;
}

bool oruHostAudio::startAudio()
{
    ORU_SCOPE("mainFrame::startAudio");
    if (m_pAudioStream) return true;
    if (!m_bAudioPrepared) {
        ORU_LOG(ORU_LOG_WARNING, "Audio not prepared");
        return false;
    }
    int input = paNoDevice, output = paNoDevice;
    double defaultRateHz = 0.0;
    if (!chooseDevices(input, output, defaultRateHz)) {
        ORU_LOG(ORU_LOG_WARNING, "No audio input and output device found: the program runs without sound. "
                                 "Start a sound server (JACK) or connect a sound card, then restart the program.");
        return false;
    }
    oruAudioDeviceInfo inInfo, outInfo;
    m_api.deviceInfo(input, inInfo);
    m_api.deviceInfo(output, outInfo);
    const int channels = std::min({kStreamChannels, inInfo.maxInputChannels, outInfo.maxOutputChannels});
    m_callbackRecord.iProcessChannels = -1;
    m_callbackRecord.iPaInputChannels = channels;
    m_callbackRecord.iPaOutputChannels = channels;
    if (channels < 1) {
        ORU_LOG(ORU_LOG_BUG, "No channels selected!");
        return false;
    }
    m_callbackRecord.iProcessChannels = channels;
    if (!m_bRateStored && defaultRateHz > 0.0) m_iSampleRate = int32_t(std::lround(defaultRateHz));
    if (m_callbackRecord.pEngine)
        oruPrepareEngineForStream(*m_callbackRecord.pEngine, float(m_iSampleRate), channels, 0);

    oruAudioStreamSetup setup;
    setup.inputDevice = input;
    setup.outputDevice = output;
    setup.inputChannels = channels;
    setup.outputChannels = channels;
    setup.sampleRate = double(m_iSampleRate);
    m_pAudioStream = nullptr;
    m_callbackRecord.pStream = nullptr;
    m_callbackRecord.iZeroedBlocks.store(0);
    const PaError error = m_api.openStream(&m_pAudioStream, setup, &audioStreamCallback, &m_callbackRecord);
    m_callbackRecord.pStream = m_pAudioStream;
    if (error != paNoError) {
        m_pAudioStream = nullptr;
        m_callbackRecord.pStream = nullptr;
        const wxString text = m_api.errorText(error);
        ORU_LOG(ORU_LOG_ERROR, "Pa_OpenStream returns %s", utf8(text));
        ORU_LOG(ORU_LOG_ERROR, "Device was in: %d, out: %d, rate: %d", input, output, int(m_iSampleRate));
        ORU_LOG(ORU_LOG_ERROR, "Device was in: %s, out: %s", utf8(inInfo.name), utf8(outInfo.name));
        oruMessage(kErrorBox, "%s\nInput device = %s (%d)\nOutput device = %s (%d)\nSample rate = %d\nPortAudioChannels = %d->%d\nProcessChannels = %d",
                   utf8(text), utf8(inInfo.name), input, utf8(outInfo.name), output, int(m_iSampleRate),
                   int(m_callbackRecord.iPaInputChannels), int(m_callbackRecord.iPaOutputChannels),
                   int(m_callbackRecord.iProcessChannels));
        return false;
    }
    logStream(input, output);
    const PaError started = m_api.startStream(m_pAudioStream);
    if (started != paNoError) {
        const wxString text = m_api.errorText(started);
        ORU_LOG(ORU_LOG_ERROR, "Pa_StartStream returns %s", utf8(text));
        oruMessage(kErrorBox, "%s", utf8(text));
        oruPaCloseStream(m_api, &m_pAudioStream);
        m_callbackRecord.pStream = m_pAudioStream;
        return false;
    }
    m_preferences.save();
    return true;
}

void oruHostAudio::logStream(int input, int output)
{
    oruAudioDeviceInfo info;
    m_api.deviceInfo(input, info);
    oruAudioHostApiInfo api;
    m_api.hostApiInfo(info.hostApi, api);
    ORU_LOG(ORU_LOG_VERBOSE, "Starting stream with devices %d, %d, %s", input, output, utf8(api.name));
    double inLatency = 0.0, outLatency = 0.0, rate = 0.0;
    if (m_api.streamInfo(m_pAudioStream, inLatency, outLatency, rate)) {
        ORU_LOG(ORU_LOG_TEXTDUMP, "Actual soundcard samplerate: %f", rate);
        ORU_LOG(ORU_LOG_TEXTDUMP, "Built in soundcard latency: in: %f / out: %f sec", inLatency, outLatency);
        ORU_LOG(ORU_LOG_TEXTDUMP, "Built in soundcard latency: %f, %f samples", double(float(inLatency * rate)),
                double(float(outLatency * rate)));
    }
    ORU_LOG(ORU_LOG_TEXTDUMP, "Device: %s", utf8(info.name));
    ORU_LOG(ORU_LOG_TEXTDUMP, "HostApi: %d", info.hostApi);
    ORU_LOG(ORU_LOG_TEXTDUMP, "Api type: %d, %s", api.typeId, utf8(api.name));
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultLowInputLatency: %f", info.defaultLowInputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultLowOutputLatency: %f", info.defaultLowOutputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultHighInputLatency: %f", info.defaultHighInputLatency);
    ORU_LOG(ORU_LOG_TEXTDUMP, "defaultHighOutputLatency: %f", info.defaultHighOutputLatency);
}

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
    oruPaStopStream(m_api, m_pAudioStream);
    oruPaCloseStream(m_api, &m_pAudioStream);
    m_callbackRecord.pStream = m_pAudioStream;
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
    stopAudio();
    m_api.terminate();
    m_bAudioPrepared = false;
    ORU_LOG(ORU_LOG_STATUS, "Audio subsystem unprepared");
    return true;
}
