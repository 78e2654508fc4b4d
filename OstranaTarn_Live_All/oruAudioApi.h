#pragma once
// The thin layer over PortAudio that the standalone program's audio code calls instead of the
// Pa_* functions: the real one forwards to PortAudio, a scripted one stands in for tests (devices,
// errors, CPU load). Only what the program uses is here.
//
// Threads: streamCpuLoad is called on the audio thread (the callback) and the GUI thread alike;
// everything else on the GUI thread.
#include <portaudio.h>

#include <wx/string.h>

struct oruAudioDeviceInfo {
    wxString name;
    int hostApi = -1;                      // PortAudio host API index
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    double defaultLowInputLatency = 0.0;   // seconds
    double defaultLowOutputLatency = 0.0;
    double defaultHighInputLatency = 0.0;
    double defaultHighOutputLatency = 0.0;
    double defaultSampleRate = 0.0;        // Hz
};

struct oruAudioHostApiInfo {
    int typeId = -1;                  // PaHostApiTypeId
    wxString name;
    int defaultInputDevice = paNoDevice;   // device index over all host APIs
    int defaultOutputDevice = paNoDevice;
};

// One full-duplex stream of 32-bit float non-interleaved samples, clipping and dither off.
struct oruAudioStreamSetup {
    int inputDevice = paNoDevice;
    int outputDevice = paNoDevice;
    int inputChannels = 0;
    int outputChannels = 0;
    double sampleRate = 0.0;             // Hz
    unsigned long framesPerBuffer = 0;   // 0: PortAudio chooses and may vary it
};

class oruAudioApi {
public:
    virtual ~oruAudioApi() = default;
    // The client name a JACK server shows; before initialize.
    virtual void setJackClientName(const char* name) = 0;
    virtual PaError initialize() = 0;
    virtual PaError terminate() = 0;
    virtual wxString versionText() = 0;
    virtual int version() = 0;
    virtual int hostApiCount() = 0;
    virtual int defaultHostApi() = 0;
    virtual bool hostApiInfo(int index, oruAudioHostApiInfo& info) = 0;
    virtual int deviceCount() = 0;
    virtual bool deviceInfo(int index, oruAudioDeviceInfo& info) = 0;
    virtual int hostApiTypeIdToIndex(int typeId) = 0;
    virtual wxString errorText(PaError error) = 0;
    virtual PaError openStream(PaStream** stream, const oruAudioStreamSetup& setup, PaStreamCallback* callback,
                               void* userData) = 0;
    virtual PaError startStream(PaStream* stream) = 0;
    virtual PaError stopStream(PaStream* stream) = 0;
    virtual PaError closeStream(PaStream* stream) = 0;
    // Latencies in seconds and the rate in Hz of an open stream; false when unknown.
    virtual bool streamInfo(PaStream* stream, double& inputLatency, double& outputLatency, double& sampleRate) = 0;
    // Fraction of the callback's time budget used (0..1 and above).
    virtual double streamCpuLoad(PaStream* stream) = 0;
};

// The PortAudio layer of the program (one per process).
oruAudioApi& oruPortAudio();
