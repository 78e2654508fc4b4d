#pragma once
// The thin layer over PortMidi and PortTime that the standalone program's MIDI input calls
// instead of the Pm_* and Pt_* functions: the real one forwards to PortMidi, a scripted one stands
// in for tests (devices, queued events, errors). Only what the program uses is here.
//
// Threads: GUI thread only.
#include <cstdint>

#include <wx/string.h>

struct oruMidiDeviceInfo {
    wxString interfaceName;  // e.g. "ALSA"; empty when PortMidi names none
    wxString name;           // empty when PortMidi names none
    bool input = false;
    bool output = false;
};

// One event as PortMidi delivers it: status in bits 0-7, data A in 8-15, data B in 16-23.
struct oruMidiEvent {
    int32_t message = 0;
    int32_t timestampMs = 0;
};

class oruMidiApi {
public:
    virtual ~oruMidiApi() = default;
    virtual int initialize() = 0;  // PmError
    virtual int terminate() = 0;
    virtual int countDevices() = 0;
    virtual bool deviceInfo(int index, oruMidiDeviceInfo& info) = 0;
    // Starts the millisecond clock (no callback); a second start is refused harmlessly.
    virtual void startClock() = 0;
    // Opens an input with a buffer of `bufferEvents`, stamped by the clock. PmError; 0 on success.
    virtual int openInput(void** stream, int device, int bufferEvents) = 0;
    // > 0 when input waits, 0 when none, < 0 a PortMidi error.
    virtual int poll(void* stream) = 0;
    // Events read (at most `count`); <= 0 none, negative a PortMidi error (e.g. buffer overflow).
    virtual int read(void* stream, oruMidiEvent* events, int count) = 0;
    virtual int close(void* stream) = 0;
    virtual wxString errorText(int error) = 0;
};

// The PortMidi layer of the program (one per process).
oruMidiApi& oruPortMidi();
