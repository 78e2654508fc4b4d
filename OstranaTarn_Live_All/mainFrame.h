#pragma once
// mainFrame: the standalone program's one top-level window. Menu bar, icon, the title with the
// live CPU load, the editor panel MyApp puts in, the audio stream and MIDI input with their device
// dialogs; its constructor opens the splash window with the start-up texts, runs the systems check
// and starts the one-shot timer that brings audio and MIDI up 2500 ms later; its destructor takes
// both down again.
//
// GUI thread only. Hidden until the splash window shows it (2000 ms).
#include <memory>

#include <wx/frame.h>
#include <wx/timer.h>

#include "oruHostAudio.h"
#include "oruHostMidi.h"

class II_miscNativeAccess;
class oruFormatWrapperLive;
class oruPref;
class wxMenuBar;

class mainFrame : public wxFrame {
public:
    static constexpr int kTimerMidi = 100;
    static constexpr int kTimerStartAudio = 101;
    static constexpr int kTimerCpu = 103;
    static constexpr int kTimerEditorIdle = 104;
    static constexpr int kStartAudioDelayMs = 2500;
    static constexpr int kCpuDisplayMs = 250;
    static constexpr int kMidiPollMs = 20;
    // The editor's idle turn, as often as a plug-in host idles its editor: what the audio
    // callback flagged, and a rebuild's next panels, come at this rate.
    static constexpr int kEditorIdleMs = 20;

    // `engines` and `preferences` belong to the application and outlive the window. `audioApi`,
    // `midiApi`: PortAudio and PortMidi, or scripted stand-ins in tests.
    mainFrame(const wxString& title, oruFormatWrapperLive& engines, oruPref& preferences,
              oruAudioApi& audioApi = oruPortAudio(), oruMidiApi& midiApi = oruPortMidi());
    ~mainFrame() override;

    bool prepareAudioSubSystem() { return m_audio.prepareAudioSubSystem(); }
    bool startAudio() { return m_audio.startAudio(); }
    bool stopAudio() { return m_audio.stopAudio(); }
    bool unprepareAudioSubSystem() { return m_audio.unprepareAudioSubSystem(); }
    oruHostAudio& getAudio() { return m_audio; }
    bool prepareMidiSubSystem() { return m_midi.prepareMidiSubSystem(); }
    // Opens the input and starts the poll timer (20 ms).
    bool startMidi();
    bool stopMidi();
    bool unprepareMidiSubSystem() { return m_midi.unprepareMidiSubSystem(); }
    oruHostMidi& getMidi() { return m_midi; }
    wxTimer* getMidiTimer() { return m_pMidiTimer; }

    void systemsCheck();

    // Handlers (public so that tests can drive them as the menu would).
    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnUserguide(wxCommandEvent& event);
    void OnWebsite(wxCommandEvent& event);
    void OnSaveSnapshots(wxCommandEvent& event);
    void OnAudioDevices(wxCommandEvent& event);
    void OnMidiDevices(wxCommandEvent& event);
    void OnMidiMap(wxCommandEvent& event);
    void OnTimerStartAudio(wxTimerEvent& event);
    void OnTimerCpu(wxTimerEvent& event);
    void OnTimerEditorIdle(wxTimerEvent& event);
    void OnTimerMidi(wxTimerEvent& event);

    // The window title the CPU display makes from the base title.
    static wxString makeTitle(const wxString& baseTitle, float cpuPercent, bool streamOpen);
    // The product web page: the option "website" of options.ini, else the built-in address.
    wxString getWebsiteAddress();

private:
    II_miscNativeAccess* activeEngine();
    // A menu item and any button inside the window with that resource id run `handler`.
    void bindCommand(void (mainFrame::*handler)(wxCommandEvent&), const char* resourceName);
    wxMenuBar* buildMenuBar();
    void addStartupTexts();

    oruFormatWrapperLive& m_engines;
    oruPref& m_preferences;
    wxString m_baseTitle;             // the engine's product name
    wxTimer* m_pStartupTimer = nullptr;  // one-shot, id 101; null once fired
    wxTimer m_cpuTimer;               // id 103, every 250 ms
    wxTimer m_editorIdleTimer;        // id 104, every 20 ms
    std::unique_ptr<oruHostAudio::Progress> m_splashProgress;
    oruHostAudio m_audio;
    oruHostMidi m_midi;
    wxTimer* m_pMidiTimer = nullptr;  // the MIDI poll, id 100; null while MIDI is stopped
};

// The menu and button ids of the standalone's own commands (resource ids of these names).
int oruHostCommandId(const char* resourceName);
