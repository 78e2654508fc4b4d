#pragma once
// The standalone program's audio stream: prepares PortAudio, opens one full-duplex stream of two
// channels on the default devices (the first host API that has a default input and output when
// PortAudio's own default has none), hands every block to the engine wrapper through the
// callback record, and stops, closes and releases everything again. The main window owns one and
// forwards its audio operations to it. The device dialog, the device fingerprint and the
// technology-specific stream set-ups come with the device dialog.
//
// Threads: everything on the GUI thread except audioStreamCallback (PortAudio's audio thread).
// The callback reads only the record, which the GUI thread writes while no stream is open.
#include <atomic>
#include <cstdint>

#include <wx/string.h>

#include "oruAudioApi.h"

class II_miscNativeAccess;
class oruPref;

// Handed to PortAudio as the callback's user data.
struct audioCallbackRecord {
    II_miscNativeAccess* pEngine = nullptr;  // the engine wrapper; set once by the main window
    int32_t iProcessChannels = 0;            // channels the engine processes, 1 or 2; -1 while starting
    int32_t iPaInputChannels = 0;            // channels of the PortAudio input
    int32_t iPaOutputChannels = 0;           // channels of the PortAudio output
    PaStream* pStream = nullptr;             // the open stream, null while none
    oruAudioApi* pApi = nullptr;             // where the stream's CPU load is read
    std::atomic<int64_t> iZeroedBlocks{0};   // blocks silenced for overload since the stream opened
};

// PortAudio's stream callback: the block through the engine, or silence while the stream's CPU
// load is above 95 %. Allocates nothing, takes no lock of its own, logs nothing. Always 0.
int audioStreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags status, void* userData);

// The channels a device choice's channel code selects (0 and 0xFFFF: 0 and 1; 3p+1: 2p;
// 3p+2: 2p+1; 3p+3: 2p and 2p+1) into `channels`; the count, 0 for a negative code or no array.
int decodeChannelSelection(int code, int* channels);

// Hands the stream's format to the engines before the stream opens: rate in Hz, channels, and the
// largest block the stream will deliver (0: unknown, the engine grows on demand).
bool oruPrepareEngineForStream(II_miscNativeAccess& engine, float sampleRateHz, int channels, int maxFrames);

bool oruPaStopStream(oruAudioApi& api, PaStream* stream);
// Closes the stream and sets the handle to null whatever the result.
bool oruPaCloseStream(oruAudioApi& api, PaStream** stream);

class oruHostAudio {
public:
    // Where preparation reports its progress (the splash window while it is open).
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual bool isOpen() = 0;
        virtual void addLine(const wxString& text) = 0;
        virtual void setLastLine(const wxString& text) = 0;
    };

    oruHostAudio(oruAudioApi& api, oruPref& preferences, Progress* progress);
    ~oruHostAudio();
    oruHostAudio(const oruHostAudio&) = delete;
    oruHostAudio& operator=(const oruHostAudio&) = delete;

    void setEngine(II_miscNativeAccess* engine) { m_callbackRecord.pEngine = engine; }

    // False only when PortAudio cannot be initialised; once a run.
    bool prepareAudioSubSystem();
    // True when a stream runs afterwards (also when one ran already). No device: false, silent.
    bool startAudio();
    // True when a stream was open (closed afterwards).
    bool stopAudio();
    // Always true; once, at the end.
    bool unprepareAudioSubSystem();

    bool isPrepared() const { return m_bAudioPrepared; }
    PaStream* getStream() const { return m_pAudioStream; }
    // The stream's CPU load in percent, -1 while no stream is open.
    float getCpuLoadPercent();
    const audioCallbackRecord& getCallbackRecord() const { return m_callbackRecord; }
    // Blocks silenced for overload since the last call (the GUI thread logs them).
    int64_t takeZeroedBlocks() { return m_callbackRecord.iZeroedBlocks.exchange(0); }

    int32_t m_iAudioTech = 3;               // "audio tech": a PortAudio host API type id (3 ASIO)
    int32_t m_iAudioDeviceIn = -1;          // "audio device in": device choice, -1 none
    int32_t m_iAudioDeviceOut = -1;         // "audio device out"
    int32_t m_iSampleRate = 44100;          // "audio samplerate", Hz
    int32_t m_iProcessingChunk = 1024;      // "audio processing chunk", frames
    int32_t m_iBufferMultiplier = 4;        // "audio buffer multiplier"
    wxString m_sAudioNotice;                // shown at the top of the device dialog

private:
    // The devices the stream opens: the stored choices, or the default devices. False: none.
    bool chooseDevices(int& input, int& output, double& defaultRateHz);
    void logStream(int input, int output);

    oruAudioApi& m_api;
    oruPref& m_preferences;
    Progress* m_progress;                   // may be null
    bool m_bAudioPrepared = false;
    bool m_bRateStored = false;             // "audio samplerate" was in the preferences
    PaStream* m_pAudioStream = nullptr;
    audioCallbackRecord m_callbackRecord;
};
