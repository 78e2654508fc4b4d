/*
 * Implements the oruMidiApi interface on PortMidi and PortTime, mostly by passing calls straight
 * through. Streams travel as untyped pointers, and device data and events are copied into the
 * interface's own structures, which keeps PortMidi's types out of the signatures. One object
 * without state of its own serves all callers.
 */
#include "oruMidiApi.h"

#include <portmidi.h>
#include <porttime.h>

namespace {

// PortMidi asks for a time procedure with a user pointer; PortTime's clock has none.
PmTimestamp portTimeNow(void*)
{
    return Pt_Time();
}

class oruPortMidiApi : public oruMidiApi {
public:
    int initialize() override { return Pm_Initialize(); }
    int terminate() override { return Pm_Terminate(); }
    int countDevices() override { return Pm_CountDevices(); }
    bool deviceInfo(int index, oruMidiDeviceInfo& info) override
    {
        const PmDeviceInfo* pm = Pm_GetDeviceInfo(index);
        // For an index PortMidi does not know, info keeps its previous content.
        if (!pm) return false;
        info.interfaceName = wxString::FromUTF8(pm->interf ? pm->interf : "");
        info.name = wxString::FromUTF8(pm->name ? pm->name : "");
        info.input = pm->input != 0;
        info.output = pm->output != 0;
        return true;
    }
    void startClock() override { Pt_Start(1, nullptr, nullptr); }
    int openInput(void** stream, int device, int bufferEvents) override
    {
        PortMidiStream* opened = nullptr;
        const PmError error = Pm_OpenInput(&opened, device, nullptr, bufferEvents, &portTimeNow, nullptr);
        *stream = error == pmNoError ? opened : nullptr;
        return error;
    }
    int poll(void* stream) override { return Pm_Poll(stream); }
    int read(void* stream, oruMidiEvent* events, int count) override
    {
        PmEvent buffer[16];
        // A larger request is cut to the local buffer, so callers must go by the returned count.
        if (count > 16) count = 16;
        const int got = Pm_Read(stream, buffer, count);
        // A negative result is an error code: the loop then copies nothing and the code goes back
        // to the caller, which can pass it to errorText.
        for (int i = 0; i < got; ++i) {
            events[i].message = buffer[i].message;
            events[i].timestampMs = buffer[i].timestamp;
        }
        return got;
    }
    int close(void* stream) override { return Pm_Close(stream); }
    wxString errorText(int error) override { return wxString::FromUTF8(Pm_GetErrorText(PmError(error))); }
};

}  // namespace

oruMidiApi& oruPortMidi()
{
    static oruPortMidiApi api;
    return api;
}
