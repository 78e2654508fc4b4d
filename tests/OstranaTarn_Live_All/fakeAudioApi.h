/*
 * Answers the audio interface from public fields that a test fills in before the call. Host APIs
 * and devices are looked up by their place in the vectors, so an index stays good only while the
 * order does. Opening a stream records the setup, callback and user data; nothing here ever runs
 * that callback, so a test wanting sound processed calls it by hand. Calls that change state log
 * their names, while queries leave no trace in the log.
 */
#pragma once
// A scripted PortAudio for the audio-stream tests: host APIs and devices as a test lists them,
// errors on demand, a settable CPU load, and a log of the calls in order.
#include <string>
#include <vector>

#include "oruAudioApi.h"

class FakeAudioApi : public oruAudioApi {
public:
    struct HostApi {
        oruAudioHostApiInfo info;
    };
    std::vector<oruAudioHostApiInfo> hostApis;
    std::vector<oruAudioDeviceInfo> devices;
    int defaultApi = 0;
    PaError initError = paNoError;
    PaError openError = paNoError;
    PaError startError = paNoError;
    PaError lookupError = paNoError;  // answered by every host API look-up when set
    double cpuLoad = 0.0;
    std::vector<std::string> calls;
    // Kept from the latest open, a failed one included; streamInfo reads the rate back from here.
    oruAudioStreamSetup lastSetup;
    PaStreamCallback* lastCallback = nullptr;
    void* lastUserData = nullptr;
    std::string jackName;
    // Successful opens minus closes, so 0 at the end of a test means the two balance.
    int openStreams = 0;

    // A device of a host API (index into hostApis).
    static oruAudioDeviceInfo device(const char* name, int hostApi, int inputs, int outputs, double rateHz = 48000.0)
    {
        oruAudioDeviceInfo info;
        info.name = wxString::FromUTF8(name);
        info.hostApi = hostApi;
        info.maxInputChannels = inputs;
        info.maxOutputChannels = outputs;
        info.defaultSampleRate = rateHz;
        return info;
    }

    // ALSA listing nothing (the default) and JACK offering "system" with 2 in, 2 out at 48 kHz.
    static FakeAudioApi jackMachine()
    {
        FakeAudioApi api;
        // The place in the list is the host API index: ALSA becomes 0 and JACK 1, the number
        // system.hostApi carries below.
        api.hostApis.push_back({paALSA, "ALSA", paNoDevice, paNoDevice});
        api.hostApis.push_back({paJACK, "JACK Audio Connection Kit", 0, 0});
        oruAudioDeviceInfo system;
        system.name = "system";
        system.hostApi = 1;
        system.maxInputChannels = 2;
        system.maxOutputChannels = 2;
        system.defaultSampleRate = 48000.0;
        api.devices.push_back(system);
        return api;
    }

    // JACK with an 8 x 8 device, a 3-output device and an input-only device; ALSA with one device.
    static FakeAudioApi channelMachine()
    {
        FakeAudioApi api = jackMachine();
        // Replaces "system" altogether. Device indexes run across host APIs: big 0, three 1, mic
        // 2, alsa dev 3.
        api.devices = {device("big", 1, 8, 8), device("three", 1, 0, 3), device("mic", 1, 2, 0),
                       device("alsa dev", 0, 2, 2)};
        return api;
    }

    void setJackClientName(const char* name) override
    {
        calls.push_back("setJackClientName");
        jackName = name;
    }
    PaError initialize() override
    {
        calls.push_back("initialize");
        return initError;
    }
    PaError terminate() override
    {
        calls.push_back("terminate");
        return paNoError;
    }
    wxString versionText() override { return "Fake PortAudio"; }
    int version() override { return 1; }
    int hostApiCount() override { return int(hostApis.size()); }
    int defaultHostApi() override { return defaultApi; }
    bool hostApiInfo(int index, oruAudioHostApiInfo& info) override
    {
        if (index < 0 || index >= int(hostApis.size())) return false;
        info = hostApis[size_t(index)];
        return true;
    }
    int deviceCount() override { return int(devices.size()); }
    bool deviceInfo(int index, oruAudioDeviceInfo& info) override
    {
        if (index < 0 || index >= int(devices.size())) return false;
        info = devices[size_t(index)];
        return true;
    }
    // Indexes are 0 or more and PortAudio's errors are negative, so one return value carries both.
    // On jackMachine, paJACK gives 1 and a type that is not listed gives paHostApiNotFound.
    int hostApiTypeIdToIndex(int typeId) override
    {
        if (lookupError != paNoError) return lookupError;
        for (size_t i = 0; i < hostApis.size(); ++i)
            if (hostApis[i].typeId == typeId) return int(i);
        return paHostApiNotFound;
    }
    wxString errorText(PaError error) override { return wxString::Format("fake error %d", error); }
    PaError openStream(PaStream** stream, const oruAudioStreamSetup& setup, PaStreamCallback* callback,
                       void* userData) override
    {
        calls.push_back("openStream");
        lastSetup = setup;
        lastCallback = callback;
        lastUserData = userData;
        // Comes after the recording, so a test can inspect a refused request; the caller's stream
        // pointer and the count stay as they were.
        if (openError != paNoError) return openError;
        *stream = reinterpret_cast<PaStream*>(&m_stream);
        ++openStreams;
        return paNoError;
    }
    PaError startStream(PaStream*) override
    {
        calls.push_back("startStream");
        return startError;
    }
    PaError stopStream(PaStream*) override
    {
        calls.push_back("stopStream");
        return paNoError;
    }
    PaError closeStream(PaStream*) override
    {
        calls.push_back("closeStream");
        --openStreams;
        return paNoError;
    }
    // Reports 5 ms each way and the rate last asked for, as a device that takes the request
    // exactly would.
    bool streamInfo(PaStream*, double& in, double& out, double& rate) override
    {
        in = out = 0.005;
        rate = lastSetup.sampleRate;
        return true;
    }
    double streamCpuLoad(PaStream*) override { return cpuLoad; }

private:
    // Only its address is used, as a non-null stream handle. The handle points into this object,
    // so the object must stay in place while a stream is open.
    int m_stream = 0;
};
