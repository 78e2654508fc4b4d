/*
 * Scans for MIDI inputs, opens the chosen one and passes its events to the engine, reaching
 * PortMidi through the oruMidiApi given at construction. The calls build on each other: prepare,
 * start, repeated drains, stop, unprepare. startMidi refuses to open before the scan, and stopMidi
 * has to come before unprepareMidiSubSystem because it does nothing once the prepared flag is
 * cleared. The shared state is that flag and m_pMidiStream, which is null while closed and then
 * makes drain return 0.
 */
#include "oruHostMidi.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include "II_miscNativeAccess.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPref.h"

namespace {

constexpr long kErrorBox = 0x204;  // OK button and error icon

const char* utf8(const wxString& text)
{
    return static_cast<const char*>(text.utf8_str());
}

}  // namespace

oruHostMidi::oruHostMidi(oruMidiApi& api, oruPref& preferences) : m_api(api), m_preferences(preferences) {}

void oruHostMidi::setSplash(void (*addLine)(const wxString&), void (*setLastLine)(const wxString&), bool (*isOpen)())
{
    m_splashAdd = addLine;
    m_splashLast = setLastLine;
    m_splashOpen = isOpen;
}

// The main window's MIDI operations, carried out here: their scopes name the main window,
// whose operations they are.
bool oruHostMidi::prepareMidiSubSystem()
{
    ORU_SCOPE("mainFrame::prepareMidiSubSystem");
    if (m_bMidiPrepared) return true;
    m_bMidiPrepared = true;
    const auto splash = [this] { return m_splashOpen && m_splashOpen(); };
    if (splash() && m_splashAdd) m_splashAdd("Finding midi devices...");
    m_pMidiStream = nullptr;
    ORU_LOG(ORU_LOG_STATUS, "Finding MIDI devices");
    m_api.initialize();
    const int count = m_api.countDevices();
    ORU_LOG(ORU_LOG_TEXTDUMP, "Midi device counts: %d", count);
    int inputs = 0;
    int firstInput = -1;
    for (int i = 0; i < count; ++i) {
        oruMidiDeviceInfo info;
        // Outputs and indexes without information are passed over: with an output at 0 and inputs
        // at 1 and 3, firstInput ends as 1 and inputs as 2.
        if (!m_api.deviceInfo(i, info) || !info.input) continue;
        if (splash() && m_splashLast) {
            m_splashLast(info.name);
            wxMilliSleep(15);
        }
        ORU_LOG(ORU_LOG_TEXTDUMP, "DEVICE: %d,   %s, %s, input:%s, output:%s", i, utf8(info.name),
                utf8(info.interfaceName), info.input ? "YES" : "no", info.output ? "YES" : "no");
        if (firstInput < 0) firstInput = i;
        ++inputs;
    }
    if (splash() && m_splashLast) {
        wxMilliSleep(100);
        m_splashLast(wxString::Format(wxGetTranslation("%d midi input devices found"), inputs));
    }
    m_iMidiDevice = m_preferences.getInt("midi device in", firstInput);
    if (inputs == 0) {
        ORU_LOG(ORU_LOG_STATUS, "No midi input devices, disabling midi...");
        // Overrides even a stored index, so that startMidi ends at its own -1 test instead of
        // trying to open a device.
        m_iMidiDevice = -1;
    }
    return true;
}

bool oruHostMidi::startMidi()
{
    ORU_SCOPE("mainFrame::startMidi");
    if (m_pMidiStream) return true;
    // The device dialog may run before the start-up timer prepared PortMidi.
    if (!m_bMidiPrepared) {
        ORU_LOG(ORU_LOG_WARNING, "MIDI not prepared");
        return false;
    }
    if (m_iMidiDevice == -1) {
        ORU_LOG(ORU_LOG_STATUS, "No midi device selected. Will not use midi.");
        return false;
    }
    ORU_LOG(ORU_LOG_STATUS, "MIDI device %d selected. Starting...", int(m_iMidiDevice));
    // The clock has to run before the input opens, because PortMidi stamps the events with it.
    m_api.startClock();
    void* stream = nullptr;
    const int error = m_api.openInput(&stream, m_iMidiDevice, kBufferEvents);
    if (error == 0 && stream) {
        m_pMidiStream = stream;
        return true;
    }
    oruMidiDeviceInfo info;
    // When the index no longer yields device information, the log row and the message box show an
    // empty name.
    const wxString name = m_api.deviceInfo(m_iMidiDevice, info) ? info.name : wxString();
    ORU_LOG(ORU_LOG_ERROR, "Could not open MIDI device %s", utf8(name));
    oruMessage(kErrorBox, "Could not open MIDI device %s.\nError code %d", utf8(name), error);
    return false;
}

int oruHostMidi::drain()
{
    if (!m_pMidiStream) return 0;
    int forwarded = 0;
    // An empty queue (0) and a negative poll result both end the loop; the read limit keeps a
    // steady flood of events from holding the GUI thread here.
    for (int reads = 0; reads < kMaxEventsPerDrain && m_api.poll(m_pMidiStream) > 0; ++reads) {
        oruMidiEvent event;
        const int got = m_api.read(m_pMidiStream, &event, 1);
        if (got <= 0) {
            // PortMidi dropped events (overflow) or failed; the next tick reads what follows.
            ORU_LOG(ORU_LOG_WARNING, "MIDI input: %s", utf8(m_api.errorText(got)));
            break;
        }
        // The status sits in the lowest byte, the data bytes above it: 0x643C90 reaches the engine
        // as 0x90, 0x3C, 0x64.
        const uint32_t word = uint32_t(event.message);
        ORU_LOG(ORU_LOG_VERBOSE, "MIDI event: time %ld, %2lx %2lx %2lx", long(event.timestampMs),
                static_cast<unsigned long>(word & 0xFF), static_cast<unsigned long>((word >> 8) & 0xFF),
                static_cast<unsigned long>((word >> 16) & 0xFF));
        // Without an engine the event is still consumed and counted, so the queue keeps emptying.
        if (m_pEngine)
            m_pEngine->OnMidiIn(static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                static_cast<unsigned char>(word >> 16));
        ++forwarded;
    }
    return forwarded;
}

bool oruHostMidi::stopMidi()
{
    ORU_SCOPE("mainFrame::stopMidi");
    if (!m_bMidiPrepared || !m_pMidiStream) return false;
    m_api.close(m_pMidiStream);
    m_pMidiStream = nullptr;
    return true;
}

bool oruHostMidi::unprepareMidiSubSystem()
{
    ORU_SCOPE("mainFrame::unprepareMidiSubSystem");
    if (m_bMidiPrepared) {
        // Cleared so that a second call does not terminate PortMidi again; a later prepare would
        // scan anew.
        m_bMidiPrepared = false;
        m_api.terminate();
    }
    return true;
}
