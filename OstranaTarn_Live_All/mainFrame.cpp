/*
 * Runs the main window of the standalone program: it builds the menus, opens the splash and ties
 * the audio and MIDI objects to the engine wrapper. The constructor only prepares; a one-shot
 * timer later starts audio and then MIDI. From then on timers on the GUI thread drain MIDI input,
 * give the editor its idle turns and pass the CPU load to the engine and the title. The device
 * dialogs write straight into fields of the audio and MIDI objects, and the handlers then save
 * those fields and start the streams again.
 */
#include "mainFrame.h"

#include <chrono>
#include <ctime>
#include <vector>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include "Audiodevices.h"
#include "Mididevices.h"
#include "oruBankFileIo.h"
#include "oruDirectories.h"
#include "oruFormatWrapper.h"
#include "oruHostServices.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPref.h"
#include "oruSplash.h"
#include "oruSystemsCheck.h"

namespace {

// Used when the options name no web site or name an empty one.
constexpr const char* kDefaultWebsite = "https://ostrana.example.org/";

const char* utf8(const wxString& text)
{
    return static_cast<const char*>(text.utf8_str());
}

// Progress of the device scan into the splash window while one is open.
class SplashProgress : public oruHostAudio::Progress {
public:
    // Asked anew on each call rather than remembered, because the splash can come and go while the
    // audio object keeps this one progress object.
    bool isOpen() override { return g_pOruSplash != nullptr; }
    void addLine(const wxString& text) override
    {
        if (g_pOruSplash) g_pOruSplash->addLine(text);
    }
    void setLastLine(const wxString& text) override
    {
        if (g_pOruSplash) g_pOruSplash->setLastLine(text);
    }
};

// The MIDI object takes its splash access as three plain function pointers instead of a progress
// object, so the same null tests are repeated in the functions from here on.
void addSplashLine(const wxString& text)
{
    if (g_pOruSplash) g_pOruSplash->addLine(text);
}

void setSplashLastLine(const wxString& text)
{
    if (g_pOruSplash) g_pOruSplash->setLastLine(text);
}

bool splashOpen()
{
    return g_pOruSplash != nullptr;
}

// Writes a text file safely; a failure is logged, the old file kept.
void writeTextFile(const wxString& path, const wxString& text)
{
    // The named buffer keeps the UTF-8 bytes alive through the write. Its length counts bytes, not
    // characters: a text of one "é" has length 2.
    const wxScopedCharBuffer bytes = text.utf8_str();
    const oruFileWriteResult result =
        oruWriteFileAtomically(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.length());
    if (result != oruFileWriteResult::Ok)
        ORU_LOG(ORU_LOG_ERROR, "Could not write %s: %s", utf8(path), oruFileWriteResultText(result));
}

}  // namespace

int oruHostCommandId(const char* resourceName)
{
    // wx gives the same name the same number for the whole run, so a menu item, a handler and a
    // button agree as long as they use the same resource name.
    return wxXmlResource::GetXRCID(resourceName);
}

// m_audio receives the raw pointer held by m_splashProgress, so the class must declare
// m_splashProgress before m_audio: members are initialised in the order of declaration, not in the
// order of this list.
mainFrame::mainFrame(const wxString& title, oruFormatWrapperLive& engines, oruPref& preferences,
                     oruAudioApi& audioApi, oruMidiApi& midiApi)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN, "frame"),
      m_engines(engines),
      m_preferences(preferences),
      m_baseTitle(title),
      m_cpuTimer(this, kTimerCpu),
      m_editorIdleTimer(this, kTimerEditorIdle),
      m_splashProgress(std::make_unique<SplashProgress>()),
      m_audio(audioApi, preferences, m_splashProgress.get()),
      m_midi(midiApi, preferences)
{
    const wxString iconPath = oruGetInstallationDirectory() + "/skins/live.ico";
    if (wxFileName::FileExists(iconPath)) {
        // Silences wx's own error message when the icon file cannot be decoded; the window then
        // simply keeps its default icon.
        wxLogNull quiet;
        wxIcon icon(iconPath, wxBITMAP_TYPE_ICO);
        if (icon.IsOk()) SetIcon(icon);
    }
    SetMenuBar(buildMenuBar());

    Bind(wxEVT_MENU, &mainFrame::OnQuit, this, wxID_EXIT);
    Bind(wxEVT_MENU, &mainFrame::OnAbout, this, wxID_ABOUT);
    Bind(wxEVT_MENU, &mainFrame::OnMidiMap, this, oruHostCommandId("IDS_MIDI_MAP"));
    Bind(wxEVT_MENU, &mainFrame::OnSaveSnapshots, this, oruHostCommandId("IDS_SAVE_SNAPSHOTS"));
    // Buttons with these ids anywhere inside the window act like the menu items.
    bindCommand(&mainFrame::OnAudioDevices, "IDS_AUDIO_DEVICES");
    bindCommand(&mainFrame::OnMidiDevices, "IDS_MIDI_DEVICES");
    bindCommand(&mainFrame::OnUserguide, "IDS_USERGUIDE");
    bindCommand(&mainFrame::OnWebsite, "IDS_WEBSITE");
    // The timers share this window as their owner, so the id alone decides which handler a tick
    // reaches.
    Bind(wxEVT_TIMER, &mainFrame::OnTimerStartAudio, this, kTimerStartAudio);
    Bind(wxEVT_TIMER, &mainFrame::OnTimerCpu, this, kTimerCpu);
    Bind(wxEVT_TIMER, &mainFrame::OnTimerEditorIdle, this, kTimerEditorIdle);
    Bind(wxEVT_TIMER, &mainFrame::OnTimerMidi, this, kTimerMidi);

    // The splash comes before the texts and the systems check, because lines added while
    // g_pOruSplash is null are dropped.
    new oruSplash(this, oruSplashPicturePath(), 2000, 6000);
    addStartupTexts();
    systemsCheck();

    // The tick is handled only once the event loop dispatches it, so the engine and the dialog
    // callback set below are in place when audio starts.
    m_pStartupTimer = new wxTimer(this, kTimerStartAudio);
    if (!m_pStartupTimer->StartOnce(kStartAudioDelayMs)) ORU_LOG(ORU_LOG_ERROR, "Could not start timer");

    m_audio.setEngine(&m_engines);
    // Lets the audio object open the device dialog itself. The handler ignores its event, so an
    // empty one is enough.
    m_audio.setDeviceDialog([this] {
        wxCommandEvent command;
        OnAudioDevices(command);
    });
    m_midi.setEngine(&m_engines);
    m_midi.setSplash(&addSplashLine, &setSplashLastLine, &splashOpen);
    m_engines.setExternalSampleRate(44100.0f);
    m_engines.setChannels(2);
    m_cpuTimer.Start(kCpuDisplayMs, wxTIMER_CONTINUOUS);
    m_editorIdleTimer.Start(kEditorIdleMs, wxTIMER_CONTINUOUS);
}

// The timers go first, so that no tick works on a stream being closed; each stream is stopped
// before its subsystem is released. The start-up timer still exists only if the window closes
// before it fired, and deleting it then cancels the start.
mainFrame::~mainFrame()
{
    m_cpuTimer.Stop();
    m_editorIdleTimer.Stop();
    delete m_pStartupTimer;
    m_pStartupTimer = nullptr;
    m_audio.stopAudio();
    m_audio.unprepareAudioSubSystem();
    stopMidi();
    m_midi.unprepareMidiSubSystem();
}

void mainFrame::bindCommand(void (mainFrame::*handler)(wxCommandEvent&), const char* resourceName)
{
    // Button events climb from child to parent window up to this frame, which is how a button deep
    // inside the editor gets here. They stop at a dialog that blocks events.
    const int id = oruHostCommandId(resourceName);
    Bind(wxEVT_MENU, handler, this, id);
    Bind(wxEVT_BUTTON, handler, this, id);
}

// The result can be null, so test it before use; the window also works without an engine.
II_miscNativeAccess* mainFrame::activeEngine()
{
    return m_engines.activeEngine();
}

// Appended menus belong to the bar, and the bar belongs to the frame once it is set, so nothing
// made here is deleted by hand. The snapshot item appears only while logging is active, although
// its handler is bound in either case.
wxMenuBar* mainFrame::buildMenuBar()
{
    wxMenu* help = new wxMenu;
    help->Append(wxID_ABOUT, "&About...", "");
    help->Append(oruHostCommandId("IDS_USERGUIDE"), "Userguide", "Userguide");
    help->Append(oruHostCommandId("IDS_WEBSITE"), "Go to web site", "Go to web site");

    wxMenu* file = new wxMenu;
    file->Append(oruHostCommandId("IDS_AUDIO_DEVICES"), "Audio devices", "Audio devices");
    file->Append(oruHostCommandId("IDS_MIDI_DEVICES"), "MIDI devices", "MIDI devices");
    file->Append(oruHostCommandId("IDS_MIDI_MAP"), "MIDI mapping", "MIDI mapping");
    // The developers' command stands apart, never next to Exit.
    if (oruLogIsActive()) {
        file->AppendSeparator();
        file->Append(oruHostCommandId("IDS_SAVE_SNAPSHOTS"), "Save snapshots",
                     "Measure and picture every module type; the chain is restored afterwards");
    }
    file->AppendSeparator();
    file->Append(wxID_EXIT, "E&xit\tAlt-X", "Quit this program");

    wxMenuBar* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    return bar;
}

void mainFrame::addStartupTexts()
{
    II_miscNativeAccess* engine = activeEngine();
    if (!engine) return;
    const int year = wxDateTime::Now().GetYear();
    addSplashLine(engine->getVendorAndProduct());
    addSplashLine(wxString("Build date: ") + __DATE__);
    addSplashLine(wxString::Format("Copyright (c) Tavrel Electronics 2009-%d", year));
    addSplashLine(" ");
    addSplashLine(wxString(engine->isDoublePrecision() ? "64 bit DSP" : "32 bit DSP") + " / x64 binary");
    addSplashLine(" ");
    addSplashLine(engine->getCreditsText());
    addSplashLine(engine->getCopyrightsText());
    addSplashLine(" ");
    if (oruLogIsActive()) {
        addSplashLine(wxGetTranslation("Logging is turned on"));
        addSplashLine(" ");
    }
}

void mainFrame::systemsCheck()
{
    const double value = 36753.0;
    ORU_LOG(ORU_LOG_STATUS, "Test of 32 bit finite. Value: %f wxFinite: %d", value, int(std::isfinite(float(value))));
    ORU_LOG(ORU_LOG_STATUS, "Test of 64 bit finite. Value: %f wxFinite: %d", value, int(std::isfinite(value)));
    ORU_LOG(ORU_LOG_STATUS, "Denormals dealt with in software.");
    oruSystemsCheckFloatRun();
    oruSystemsCheckDoubleRun();
    float errorSum = 0.0f;
    // The timing run also fills errorSum. A sum above 100 brings up a message box, while the
    // elapsed time is shown only on an open splash.
    const long elapsedMs = oruSystemsCheckTiming(errorSum);
    if (errorSum > 100.0f) oruMessage(wxOK, "Algorithm error!");
    if (g_pOruSplash) g_pOruSplash->addLine(wxString::Format("Systems check %d ms.", int(elapsedMs)));
}

// With an open stream and a load of 12.34 the title ends in " - CPU: 12.3 %". Without a stream the
// load is ignored, so the -1 that stands for "no stream" is not shown.
wxString mainFrame::makeTitle(const wxString& baseTitle, float cpuPercent, bool streamOpen)
{
    if (!streamOpen) return baseTitle;
    return baseTitle + wxString::Format(" - CPU: %.1f %%", double(cpuPercent));
}

void mainFrame::OnTimerStartAudio(wxTimerEvent&)
{
    ORU_FUNCTION_SCOPE();
    delete m_pStartupTimer;
    // Null tells the destructor that the timer is already gone.
    m_pStartupTimer = nullptr;
    prepareAudioSubSystem();
    startAudio();
    prepareMidiSubSystem();
    startMidi();
}

// An already open stream counts as success and gets no second timer. The timer is made only after
// the stream has opened, and its first shot is single: OnTimerMidi arms the repeating one.
bool mainFrame::startMidi()
{
    if (m_midi.getStream()) return true;
    if (!m_midi.startMidi()) return false;
    m_pMidiTimer = new wxTimer(this, kTimerMidi);
    if (!m_pMidiTimer->StartOnce(kMidiPollMs)) ORU_LOG(ORU_LOG_ERROR, "Could not start timer");
    return true;
}

// False also means that there was nothing to stop. The timer is deleted before the stream closes,
// so no further tick drains a closing stream.
bool mainFrame::stopMidi()
{
    if (!m_midi.isPrepared() || !m_midi.getStream()) return false;
    delete m_pMidiTimer;
    m_pMidiTimer = nullptr;
    return m_midi.stopMidi();
}

void mainFrame::OnTimerMidi(wxTimerEvent&)
{
    // Covers a tick that arrives when the stream or its timer is already gone.
    if (!m_midi.getStream() || !m_pMidiTimer) return;
    // Stopped while draining, so that a long drain does not let further ticks come due.
    m_pMidiTimer->Stop();
    m_midi.drain();
    // The next tick comes an interval after this drain ended.
    m_pMidiTimer->Start(kMidiPollMs, wxTIMER_CONTINUOUS);
}

void mainFrame::OnTimerEditorIdle(wxTimerEvent&)
{
    // What the audio callback flagged for the editor, and the next turn of a rebuild.
    if (II_miscNativeAccess* engine = activeEngine()) engine->OnEditorIdle();
}

void mainFrame::OnTimerCpu(wxTimerEvent&)
{
    const bool open = m_audio.getStream() != nullptr;
    // -1 tells the engine that no stream is open, which differs from a true load of 0.
    const float percent = open ? m_audio.getCpuLoadPercent() : -1.0f;
    if (II_miscNativeAccess* engine = activeEngine()) engine->setCpuLoad(percent);
    // The callback does not log; the overloads it silenced are reported here, once a second at most.
    wxString row;
    // The steady clock does not jump when the system time is changed, so the interval between
    // reports stays right.
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (m_audio.takeOverloadRow(nowMs, row)) ORU_LOG(ORU_LOG_TEXTDUMP, "%s", utf8(row));
    SetTitle(makeTitle(m_baseTitle, percent, open));
}

void mainFrame::OnQuit(wxCommandEvent&)
{
    // Forced, so a close handler cannot veto it.
    Close(true);
}

void mainFrame::OnAbout(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscNativeAccess* engine = activeEngine()) engine->OnOpenAbout(this);
}

void mainFrame::OnUserguide(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    const wxString path = oruGetInstallationDirectory() + "/userguide.pdf";
    // Opening is tried first; the file is looked for only after a failure, to choose between the
    // "not installed" and the "no reader" message.
    if (oruOpenDocument(path)) return;
    ORU_LOG(ORU_LOG_WARNING, "No application opened the user guide %s", utf8(path));
    if (!wxFileExists(path))
        oruMessage(wxOK, "The user guide is not installed:\n%s", utf8(path));
    else
        oruMessage(wxOK, "Could not open the user guide:\n%s\n\nPlease install a PDF reader "
                         "(the desktop opens PDF files with xdg-open).", utf8(path));
}

wxString mainFrame::getWebsiteAddress()
{
    oruTextFile* options = m_engines.openOptions(false);
    // The default is passed in here and also replaces an empty result below, so callers get a
    // non-empty address. The text is held in a string of its own before the options are closed.
    const wxString address = m_engines.getOptionString(options, "website", kDefaultWebsite);
    m_engines.closeOptions(options);
    return address.empty() ? wxString(kDefaultWebsite) : address;
}

void mainFrame::OnWebsite(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    const wxString address = getWebsiteAddress();
    if (!oruOpenWebPage(address)) ORU_LOG(ORU_LOG_WARNING, "No browser opened %s", utf8(address));
}

void mainFrame::OnSaveSnapshots(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    // The benchmark makes every module type the chain's only module in turn: the user's chain
    // is kept as its program chunk and loaded back afterwards.
    II_miscNativeAccess* engine = activeEngine();
    std::vector<uint8_t> chain;
    void* data = nullptr;
    int size = 0;
    // An empty chunk counts as a failure too. The bytes are copied because the engine's buffer is
    // freed before the benchmark starts, and an empty copy later means that nothing is loaded
    // back.
    if (engine && engine->getPreset(&data, &size) && data && size > 0)
        chain.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    else
        ORU_LOG(ORU_LOG_WARNING, "Save snapshots: the chain could not be kept and will not be restored");
    // Runs on both paths; deleting null does nothing, so a call that delivered no chunk needs no
    // case of its own.
    delete[] static_cast<unsigned char*>(data);  // the engine makes the chunk with new[]
    m_engines.benchmarkModules();
    if (engine && !chain.empty() && !engine->setPreset(chain.data(), int(chain.size()), false))
        ORU_LOG(ORU_LOG_ERROR, "Save snapshots: the chain could not be restored");
    // The texts go to a folder beside the installation directory: /a/share leads to /a/docs/skins.
    // Where that folder does not exist they are skipped, but the benchmark has run by then.
    wxString folder = oruGetInstallationDirectory();
    stripLastPathComponent(folder);
    folder += "/docs/skins";
    if (!wxDir::Exists(folder)) return;
    writeTextFile(folder + "/credits.txt", m_engines.getCreditsText());
    writeTextFile(folder + "/copyrights.txt", m_engines.getCopyrightsText());
}

void mainFrame::OnAudioDevices(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    // The device is free while the dialog is open.
    m_audio.stopAudio();
    oruHostAudio& a = m_audio;
    ORU_LOG(ORU_LOG_VERBOSE, "Before Audiodevices dialog. in: %d, out: %d, api: %d", int(a.m_iAudioDeviceIn),
            int(a.m_iAudioDeviceOut), int(a.m_iAudioTech));
    Audiodevices* dialog = new Audiodevices(this, Audiodevices::kId, "Audio devices", wxDefaultPosition,
                                            wxSize(300, 16), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The dialog gets the addresses of the audio object's own fields, so each pick changes them
    // while the dialog is open. Leaving it by the close box keeps the picks as well, and the
    // values are saved below whichever way it ended.
    dialog->setup(a.api(), &a.m_iAudioTech, &a.m_iAudioDeviceIn, &a.m_iAudioDeviceOut, &a.m_iSampleRate,
                  &a.m_iBufferMultiplier, a.m_sAudioNotice);
    dialog->CentreOnParent();
    dialog->ShowModal();
    ORU_LOG(ORU_LOG_VERBOSE, "After Audiodevices dialog. in: %d, out: %d, api: %d", int(a.m_iAudioDeviceIn),
            int(a.m_iAudioDeviceOut), int(a.m_iAudioTech));
    m_preferences.setInt("audio tech", a.m_iAudioTech);
    m_preferences.setInt("audio device in", a.m_iAudioDeviceIn);
    m_preferences.setInt("audio device out", a.m_iAudioDeviceOut);
    m_preferences.setInt("audio samplerate", a.m_iSampleRate);
    m_preferences.setInt("audio buffer multiplier", a.m_iBufferMultiplier);
    // On disk at once: a program that is killed later starts on these choices next time.
    m_preferences.save();
    // The dialog has shown this notice, so the next opening must not repeat it. It is cleared
    // before the start, since clearing afterwards would also wipe a notice set during that start.
    a.m_sAudioNotice.clear();
    m_audio.startAudio();
    // Comes last, through wx's own destruction for windows rather than delete, which lets pending
    // events of the dialog finish first.
    dialog->Destroy();
}

void mainFrame::OnMidiDevices(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    Mididevices* dialog = new Mididevices(this, Mididevices::kId, "MIDI devices", wxDefaultPosition, wxSize(300, -1),
                                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Unlike the audio dialog, this one opens while the stream is still running; only the stored
    // device index changes until the restart below.
    dialog->setup(m_midi.api(), &m_midi.m_iMidiDevice);
    dialog->CentreOnParent();
    dialog->ShowModal();
    m_preferences.setInt("midi device in", m_midi.m_iMidiDevice);
    m_preferences.save();
    // The stop is needed for the new device to take effect: startMidi returns at once while a
    // stream is open and would leave the old device playing. If no stream was open, the stop does
    // nothing and the start opens the pick.
    stopMidi();
    startMidi();
    dialog->Destroy();
}

void mainFrame::OnMidiMap(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    if (II_miscNativeAccess* engine = activeEngine()) engine->openMidiMap(this, -1, -1);
}
