#pragma once
// A scripted PortMidi for the MIDI tests: devices as a test lists them, a queue of events that
// polls and reads drain, errors on demand (a failed open, an overflow report, a poll that never
// stops answering yes), and a log of the calls.
#include <deque>
#include <string>
#include <vector>

#include <portmidi.h>

#include "oruMidiApi.h"

class FakeMidiApi : public oruMidiApi {
public:
    std::vector<oruMidiDeviceInfo> devices;
    std::deque<oruMidiEvent> queue;   // what a read takes next
    int openError = 0;
    int readErrorsBefore = -1;        // >= 0: the read after this many events reports an overflow
    bool stuckPoll = false;           // poll says yes although reads fail
    std::vector<std::string> calls;
    int openDevice = -1;
    int openBuffer = 0;
    int initializations = 0;
    int terminations = 0;
    int openStreams = 0;

    static oruMidiDeviceInfo device(const char* name, bool input, bool output)
    {
        return {"ALSA", wxString::FromUTF8(name), input, output};
    }

    int initialize() override
    {
        ++initializations;
        return 0;
    }
    int terminate() override
    {
        ++terminations;
        return 0;
    }
    int countDevices() override { return int(devices.size()); }
    bool deviceInfo(int index, oruMidiDeviceInfo& info) override
    {
        if (index < 0 || index >= int(devices.size())) return false;
        info = devices[size_t(index)];
        return true;
    }
    void startClock() override { calls.push_back("startClock"); }
    int openInput(void** stream, int device, int bufferEvents) override
    {
        calls.push_back("openInput");
        openDevice = device;
        openBuffer = bufferEvents;
        if (openError) return openError;
        *stream = &m_stream;
        ++openStreams;
        return 0;
    }
    int poll(void*) override
    {
        ++polls;
        return stuckPoll || !queue.empty() ? 1 : 0;
    }
    int read(void*, oruMidiEvent* events, int count) override
    {
        if (stuckPoll) return pmHostError;
        if (readErrorsBefore == 0) {
            readErrorsBefore = -1;
            return pmBufferOverflow;
        }
        if (queue.empty() || count < 1) return 0;
        if (readErrorsBefore > 0) --readErrorsBefore;
        events[0] = queue.front();
        queue.pop_front();
        return 1;
    }
    int close(void*) override
    {
        calls.push_back("close");
        --openStreams;
        return 0;
    }
    wxString errorText(int error) override { return wxString::Format("fake midi error %d", error); }
    int polls = 0;

private:
    int m_stream = 0;
};
