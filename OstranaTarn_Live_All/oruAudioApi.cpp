/*
 * Forwards the program's audio interface to PortAudio and copies what comes back into the
 * program's own structs. Index lookups that PortAudio answers with a null record become a false
 * return, and the caller's struct is then left untouched. Error codes pass through unchanged, so
 * callers compare them with PortAudio's own constants. The one object keeps no state of its own:
 * the library must be initialized before devices are listed or a stream is opened, and the caller
 * holds the stream handle.
 */
#include "oruAudioApi.h"

#include <pa_jack.h>

namespace {

class oruPortAudioApi : public oruAudioApi {
public:
    // PortAudio keeps the pointer instead of copying the text, so the name must stay valid while
    // the library is in use; a string literal does.
    void setJackClientName(const char* name) override { PaJack_SetClientName(name); }
    PaError initialize() override { return Pa_Initialize(); }
    PaError terminate() override { return Pa_Terminate(); }
    wxString versionText() override { return wxString::FromUTF8(Pa_GetVersionText()); }
    int version() override { return Pa_GetVersion(); }
    int hostApiCount() override { return Pa_GetHostApiCount(); }
    int defaultHostApi() override { return Pa_GetDefaultHostApi(); }
    bool hostApiInfo(int index, oruAudioHostApiInfo& info) override
    {
        const PaHostApiInfo* pa = Pa_GetHostApiInfo(index);
        if (!pa) return false;
        info.typeId = pa->type;
        info.name = wxString::FromUTF8(pa->name ? pa->name : "");
        info.defaultInputDevice = pa->defaultInputDevice;
        info.defaultOutputDevice = pa->defaultOutputDevice;
        return true;
    }
    int deviceCount() override { return Pa_GetDeviceCount(); }
    bool deviceInfo(int index, oruAudioDeviceInfo& info) override
    {
        const PaDeviceInfo* pa = Pa_GetDeviceInfo(index);
        if (!pa) return false;
        info.name = wxString::FromUTF8(pa->name ? pa->name : "");
        info.hostApi = pa->hostApi;
        info.maxInputChannels = pa->maxInputChannels;
        info.maxOutputChannels = pa->maxOutputChannels;
        info.defaultLowInputLatency = pa->defaultLowInputLatency;
        info.defaultLowOutputLatency = pa->defaultLowOutputLatency;
        info.defaultHighInputLatency = pa->defaultHighInputLatency;
        info.defaultHighOutputLatency = pa->defaultHighOutputLatency;
        info.defaultSampleRate = pa->defaultSampleRate;
        return true;
    }
    // A negative result is an error code, not an index; paHostApiNotFound means this build or
    // machine lacks the technology.
    int hostApiTypeIdToIndex(int typeId) override { return Pa_HostApiTypeIdToHostApiIndex(PaHostApiTypeId(typeId)); }
    wxString errorText(PaError error) override { return wxString::FromUTF8(Pa_GetErrorText(error)); }
    PaError openStream(PaStream** stream, const oruAudioStreamSetup& setup, PaStreamCallback* callback,
                       void* userData) override
    {
        PaStreamParameters in{};
        in.device = setup.inputDevice;
        in.channelCount = setup.inputChannels;
        // Non-interleaved makes both callback buffers arrays of channel pointers, the layout
        // audioStreamCallback casts them to.
        in.sampleFormat = paFloat32 | paNonInterleaved;
        // Zero asks for the shortest latency the device can manage; the value actually reached is
        // read back through streamInfo.
        in.suggestedLatency = 0.0;
        PaStreamParameters out = in;
        out.device = setup.outputDevice;
        out.channelCount = setup.outputChannels;
        return Pa_OpenStream(stream, &in, &out, setup.sampleRate, setup.framesPerBuffer, paClipOff | paDitherOff,
                             callback, userData);
    }
    PaError startStream(PaStream* stream) override { return Pa_StartStream(stream); }
    PaError stopStream(PaStream* stream) override { return Pa_StopStream(stream); }
    PaError closeStream(PaStream* stream) override { return Pa_CloseStream(stream); }
    bool streamInfo(PaStream* stream, double& inputLatency, double& outputLatency, double& sampleRate) override
    {
        const PaStreamInfo* info = Pa_GetStreamInfo(stream);
        if (!info) return false;
        inputLatency = info->inputLatency;
        outputLatency = info->outputLatency;
        sampleRate = info->sampleRate;
        return true;
    }
    double streamCpuLoad(PaStream* stream) override { return Pa_GetStreamCpuLoad(stream); }
};

}  // namespace

oruAudioApi& oruPortAudio()
{
    // Built on the first call and shared by later callers.
    static oruPortAudioApi api;
    return api;
}
