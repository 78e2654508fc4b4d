#pragma once
// The standalone program's audio stream: prepares PortAudio and checks by a fingerprint of
// PortAudio's version and device names whether the hardware is still the one the stored choices
// were made for (else the device dialog runs), opens one full-duplex stream on the chosen devices
// and channels with the set-up of the chosen technology (PortAudio host API), hands every block
// to the engine wrapper through the callback record, and stops, closes and releases everything
// again. The main window owns one and forwards its audio operations to it.
//
// Threads: everything on the GUI thread except audioStreamCallback (PortAudio's audio thread).
// The callback reads only the record, which the GUI thread writes while no stream is open.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "oruAudioApi.h"

class II_miscNativeAccess;
class oruPref;

// Handed to PortAudio as the callback's user data.
struct audioCallbackRecord {
    II_miscNativeAccess* pEngine = nullptr;  // the engine wrapper; set once by the main window
    int32_t iProcessChannels = 0;            // channels the engine processes, 1 or 2; -1 while starting
    int32_t iInputChannels = 0;              // channels read from the input, 1 or 2; 0: iProcessChannels.
                                             // 1 with 2 processed: the mono input feeds both sides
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

// The name of a PortAudio host API type id for rows and lists: "Unknown" for any id outside
// the table (also negative ones), "" for the table's end marker (13).
const char* oruHostApiName(int typeId);
// The highest type id the name table knows (its end marker is one above).
constexpr int kHostApiNameCount = 13;

// The fingerprint text of the audio configuration: PortAudio's version text followed by the
// names of all devices in index order; and its stored form (Base64 of its MD5 over UTF-8).
wxString oruAudioConfigurationText(oruAudioApi& api);
wxString oruAudioFingerprint(const wxString& text);

// One entry of a device or rate list: the text shown and the value it stands for.
struct oruChoiceEntry {
    wxString text;
    int32_t value = 0;
};
struct oruChoiceList {
    std::vector<oruChoiceEntry> entries;
    int selected = -1;  // index into entries, -1 none
};
// The technologies PortAudio provides, in type-id order, the current one selected when listed.
oruChoiceList oruListTechnologies(oruAudioApi& api, int32_t technology);
// The input or output devices of a technology as device choice values (see Audiodevices):
// whole devices, and for technologies with channel choices also stereo pairs and single
// channels. The output list offers single channels only when the input choice is a single
// channel (besides the devices and pairs, which that one channel feeds on both sides). The
// entry equal to `current` is selected, else the first; none in an empty list.
oruChoiceList oruListAudioDevices(oruAudioApi& api, int32_t technology, bool output, int32_t current,
                                  int32_t inputChoice);
// The standard rates (32 000 … 96 000 Hz); the current one selected when it is one of them.
oruChoiceList oruListSampleRates(int32_t rateHz);
// The rate a stream on these choices really runs at: a JACK server's own rate (read from the
// output device), else the chosen rate.
int32_t oruActualStreamRate(oruAudioApi& api, int32_t technology, int32_t outputChoice, int32_t chosenRateHz);
// The value a list selection stores: the entry's value, -1 when nothing is selected.
int32_t oruChoiceValue(const oruChoiceList& list);
// True for technologies whose devices offer pairs and single channels.
bool oruTechnologyHasChannelChoices(int32_t technology);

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
    // What runs when the preparation finds the configuration changed: the device dialog's
    // handler (it stores the choices and starts the stream). None: the choices stay reset.
    void setDeviceDialog(std::function<void()> run) { m_deviceDialog = std::move(run); }
    oruAudioApi& api() { return m_api; }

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
    // The overload row for the log, at most once a second (`nowMs` a steady clock): true with
    // the row when blocks were silenced since the last row and a second has passed since it.
    bool takeOverloadRow(int64_t nowMs, wxString& row);

    int32_t m_iAudioTech = paALSA;          // "audio tech": PortAudio host API type id; default PortAudio's own
    int32_t m_iAudioDeviceIn = -1;          // "audio device in": device choice, -1 none
    int32_t m_iAudioDeviceOut = -1;         // "audio device out"
    int32_t m_iSampleRate = 44100;          // "audio samplerate", Hz
    int32_t m_iProcessingChunk = 1024;      // "audio processing chunk", frames
    int32_t m_iBufferMultiplier = 4;        // "audio buffer multiplier"
    wxString m_sAudioNotice;                // shown at the top of the device dialog

private:
    // Reads the stored choices; true when the configuration changed since they were made.
    bool readChoices(const wxString& fingerprint, int deviceCount);
    // Channels opened and processed each way for the technology; false with the BUG row logged.
    bool configureChannels();
    // The rate the stream opens at: the stored one, or a JACK server's own.
    int32_t streamRate(int outputDevice);
    void reportOpenFailure(PaError error, int input, int output);
    void logStream(int input, int output);

    oruAudioApi& m_api;
    oruPref& m_preferences;
    Progress* m_progress;                   // may be null
    bool m_bAudioPrepared = false;
    std::function<void()> m_deviceDialog;  // runs when the configuration changed; may be empty
    int64_t m_lastOverloadRowMs = INT64_MIN / 2;  // steady clock of the last overload row
    int64_t m_pendingZeroed = 0;            // silenced blocks not yet in a row
    PaStream* m_pAudioStream = nullptr;
    audioCallbackRecord m_callbackRecord;
};
