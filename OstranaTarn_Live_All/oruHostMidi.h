#pragma once
// The standalone program's MIDI input: prepares PortMidi, opens the chosen input device (a
// buffer of 100 events stamped by PortTime's millisecond clock) and drains what arrived into the
// engine wrapper's MIDI input, message by message. The main window owns one, forwards its MIDI
// operations to it and runs the 20 ms poll timer that calls drain().
//
// Threads: GUI thread only. The engine takes its chain lock inside OnMidiIn.
#include <cstdint>

#include "oruMidiApi.h"

class II_miscNativeAccess;
class oruPref;

class oruHostMidi {
public:
    static constexpr int kBufferEvents = 100;      // PortMidi's input queue
    static constexpr int kMaxEventsPerDrain = 1000;  // a drain ends after this many reads

    oruHostMidi(oruMidiApi& api, oruPref& preferences);

    void setEngine(II_miscNativeAccess* engine) { m_pEngine = engine; }
    // Where the device scan reports its lines (the splash while it is open); may be null.
    void setSplash(void (*addLine)(const wxString&), void (*setLastLine)(const wxString&), bool (*isOpen)());

    // Always true; once a run.
    bool prepareMidiSubSystem();
    // True when the input is open afterwards (also when it already was).
    bool startMidi();
    // True when an open input was closed.
    bool stopMidi();
    // Always true; terminates PortMidi once.
    bool unprepareMidiSubSystem();
    // Hands every waiting event to the engine, in arrival order, at most kMaxEventsPerDrain
    // reads; a read that yields no event (an error such as a buffer overflow) ends the drain,
    // the next one goes on. The count of events forwarded.
    int drain();

    bool isPrepared() const { return m_bMidiPrepared; }
    void* getStream() const { return m_pMidiStream; }
    oruMidiApi& api() { return m_api; }

    int32_t m_iMidiDevice = -1;  // "midi device in": PortMidi device index, -1 none

private:
    oruMidiApi& m_api;
    oruPref& m_preferences;
    II_miscNativeAccess* m_pEngine = nullptr;
    bool m_bMidiPrepared = false;
    void* m_pMidiStream = nullptr;  // the open input, null while closed
    void (*m_splashAdd)(const wxString&) = nullptr;
    void (*m_splashLast)(const wxString&) = nullptr;
    bool (*m_splashOpen)() = nullptr;
};
