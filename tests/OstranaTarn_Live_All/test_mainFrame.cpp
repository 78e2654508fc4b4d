// The main window in-process under a display: menus, start-up texts, the CPU title, the openers
// of the user guide and the web page, the tear-down before audio started, and the state files.
#include "mainFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/weakref.h>

#include <wx/stattext.h>

#include "Audiodevices.h"
#include "autoParamMidiMap.h"
#include "Mididevices.h"
#include "MyApp.h"
#include "fakeAudioApi.h"
#include "fakeMidiApi.h"
#include "modalScript.h"
#include "oruMessageScript.h"
#include "oruDirectories.h"
#include "oruFileSizeLimit.h"
#include "oruHostServices.h"
#include "oruLogCapture.h"
#include "oruSplash.h"
#include "oruTempDir.h"
#include "oruTestModules.h"
#include "oruTestPanels.h"
#include "oruModuleDocs.h"
#include "TarnixNative_lumr.h"
#include "oruWxEditorServices.h"
#include "oruWxTestEnvironment.h"

namespace {

// Matches a part of a row's text, so a caller can pass the start of a line and leave out figures
// that vary, as with "Module test_gain consumes".
bool logged(oruLogCapture& log, const std::string& text)
{
    for (const oruLogCapture::Row& row : log.rows())
        if (row.text.find(text) != std::string::npos) return true;
    return false;
}

// The tests call handlers directly and run no event loop of their own, so posted events and the
// delayed deletion of top-level windows happen when a test pumps them here.
void runIdle()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// One engine for the whole program, selected on a data root of its own with the skins linked in.
class HostFixture : public ::testing::Test {
protected:
    // The order matters: the skin link and the environment variable have to be in place before
    // selectEngine(), because the engine looks up its folders as it starts. gtest runs this before
    // SetUp(), so the engine is built even where the tests are then skipped.
    static void SetUpTestSuite()
    {
        s_root = new oruTempDir("mainFrame");
        std::filesystem::create_directory_symlink(OSTRANA_SKIN_DIR, s_root->path() + "/skins");
        ::setenv("OSTRANA_INSTALL_DIR", s_root->path().c_str(), 1);
        s_engines = new oruFormatWrapperLive;
        s_engines->selectEngine();
    }
    // Tears down in reverse: the engines go first, while the temporary data root they were started
    // on still exists, and the folder goes last.
    static void TearDownTestSuite()
    {
        s_engines->deleteEngines();
        delete s_engines;
        delete s_root;
    }
    void SetUp() override
    {
        // The skip has to stand in SetUp() itself: gtest then leaves out the test body, so no test
        // of this fixture creates a window without a display.
        if (!oruWxTest::g_guiUp) GTEST_SKIP() << "no display for wx";
    }
    // A main window as MyApp makes it, with a scripted PortAudio.
    mainFrame* makeFrame() { return new mainFrame("Test title", *s_engines, m_preferences, m_api, m_midiApi); }
    // wx deletes a top-level window some time after Destroy(), from its pending list. The first
    // pumping round carries that out, and the second gives events queued during the first a chance
    // to run. The frame pointer must not be used afterwards.
    void destroy(mainFrame* frame)
    {
        frame->Destroy();
        runIdle();
        runIdle();
    }
    // Relies on File being the first menu of the bar, which MenusAndStartTextsFollowTheSessionLog
    // checks by its label.
    static wxMenu* fileMenu(mainFrame* frame) { return frame->GetMenuBar()->GetMenu(0); }

    // The folder and the engines are shared by all tests of the fixture, so a test that changes
    // the engine, the directories or files under this root has to put them back.
    static oruTempDir* s_root;
    static oruFormatWrapperLive* s_engines;
    // gtest builds a new fixture object for each test, so preferences and both fake APIs start
    // fresh every time. The frame works on these very objects (a cpuLoad set later shows up in its
    // title), so it has to be destroyed before the test body ends.
    oruPref m_preferences;
    FakeAudioApi m_api = FakeAudioApi::jackMachine();
    FakeMidiApi m_midiApi;
};

oruTempDir* HostFixture::s_root = nullptr;
oruFormatWrapperLive* HostFixture::s_engines = nullptr;

TEST_F(HostFixture, MenusAndStartTextsFollowTheSessionLog)
{
    // The same window is built twice, since the session log decides which File items and splash
    // lines exist.
    for (const bool logOn : {false, true}) {
        SCOPED_TRACE(logOn ? "log on" : "log off");
        std::unique_ptr<oruLogCapture> log;
        // The log has to exist before makeFrame(), because the menu and the splash texts are
        // settled while the frame is built.
        if (logOn) log = std::make_unique<oruLogCapture>();
        mainFrame* frame = makeFrame();
        wxMenuBar* bar = frame->GetMenuBar();
        ASSERT_EQ(bar->GetMenuCount(), 2u);
        EXPECT_EQ(bar->GetMenuLabel(0), "&File");
        EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
        wxMenu* file = fileMenu(frame);
        // The three device items, [a separator and Save snapshots,] a separator, Exit.
        ASSERT_EQ(file->GetMenuItemCount(), logOn ? 7u : 5u);
        EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabel(), "Audio devices");
        // With the log on, positions 0 to 2 are the devices, 3 a separator, 4 Save snapshots, 5 a
        // separator and 6 Exit. With it off, the separator is at 3 and Exit at 4.
        EXPECT_TRUE(file->FindItemByPosition(logOn ? 5 : 3)->IsSeparator());
        EXPECT_EQ(file->FindItemByPosition(logOn ? 6 : 4)->GetId(), wxID_EXIT);
        EXPECT_EQ(file->FindItemByPosition(logOn ? 6 : 4)->GetItemLabel(), "E&xit\tAlt-X");
        EXPECT_EQ(file->FindItem(oruHostCommandId("IDS_SAVE_SNAPSHOTS")) != nullptr, logOn);
        wxMenu* help = bar->GetMenu(1);
        ASSERT_EQ(help->GetMenuItemCount(), 3u);
        EXPECT_EQ(help->FindItemByPosition(0)->GetId(), wxID_ABOUT);

        // The splash is reached through a global that is set once the frame has been built, and it
        // collects the start-up lines.
        ASSERT_NE(g_pOruSplash, nullptr);
        const std::vector<wxString>& lines = g_pOruSplash->getLines();
        bool loggingLine = false, checkLine = false;
        // Both lines are searched for anywhere in the list, so their position is free. The vendor
        // and product line is the one that must come first.
        for (const wxString& line : lines) {
            loggingLine |= line == "Logging is turned on";
            checkLine |= line.StartsWith("Systems check ");
        }
        EXPECT_EQ(loggingLine, logOn);
        EXPECT_TRUE(checkLine);
        EXPECT_EQ(lines.front(), s_engines->getVendorAndProduct());
        EXPECT_FALSE(frame->IsShown());  // the splash shows it later

        // Closed before the start-up timer: audio was never prepared, and its release says so.
        destroy(frame);
        if (log) {
            EXPECT_TRUE(logged(*log, "Audio not prepared"));
            EXPECT_FALSE(logged(*log, "Audio subsystem prepared."));
        }
        // An empty call list means that building and destroying the window never reached
        // PortAudio, not even to terminate it. The next test shows the opposite case, where a
        // prepared window does end with "terminate".
        EXPECT_TRUE(m_api.calls.empty());
        // The splash can still be up after the frame has gone, so it is closed here to let the
        // second round start with its own. The true forces the close, so no handler can veto it.
        if (g_pOruSplash) g_pOruSplash->Close(true);
        runIdle();
    }
}

TEST_F(HostFixture, TitleCarriesTheCpuLoadWhileAStreamIsOpen)
{
    // The load is given in percent and shown with one decimal, so 12.345 becomes 12.3. With the
    // flag false the load is ignored and the base title comes back unchanged.
    EXPECT_EQ(mainFrame::makeTitle("Base", 12.345f, true), "Base - CPU: 12.3 %");
    EXPECT_EQ(mainFrame::makeTitle("Base", -1.0f, false), "Base");

    // Choices stored for this machine: no device dialog at preparation.
    m_preferences.setString("audio configuration md5", oruAudioFingerprint(oruAudioConfigurationText(m_api)));
    // This test has no ModalScript, so a device dialog would have nobody to answer it. The
    // fingerprint and these device choices must therefore match what the fake machine offers.
    m_preferences.setInt("audio tech", paJACK);
    m_preferences.setInt("audio device in", 0);
    m_preferences.setInt("audio device out", 0);
    mainFrame* frame = makeFrame();
    // Preparation comes before startAudio(), in the order the start-up timer would follow.
    frame->prepareAudioSubSystem();
    ASSERT_TRUE(frame->startAudio());
    // The stream reports its load as a fraction, so 0.25 has to appear in the title as 25.0 %.
    m_api.cpuLoad = 0.25;
    wxTimer timer;
    wxTimerEvent tick(timer);
    // The timer handler is called by hand, which makes the title change at a known moment instead
    // of after a wait.
    frame->OnTimerCpu(tick);
    EXPECT_EQ(frame->GetTitle(), "Test title - CPU: 25.0 %");
    frame->stopAudio();
    // The title changes on a tick, so one more is needed after stopAudio() before the CPU part
    // disappears.
    frame->OnTimerCpu(tick);
    EXPECT_EQ(frame->GetTitle(), "Test title");
    destroy(frame);
    EXPECT_EQ(m_api.calls.back(), "terminate");  // the window's tear-down released PortAudio
    if (g_pOruSplash) g_pOruSplash->Close(true);
    runIdle();
}

// Shared ending for tests that leave the start-up splash open. The check on the global covers the
// case where it has already gone, and the pumping carries out the deletion.
void closeSplash()
{
    if (g_pOruSplash) g_pOruSplash->Close(true);
    runIdle();
}

TEST_F(HostFixture, FirstStartOpensTheAudioDialogThenAudioAndMidiRunOnThePicks)
{
    // The output comes first on purpose: input A then has device number 1 but is the first input.
    // The later check for openDevice 1 shows that the real device number is used, not the position
    // among the inputs.
    m_midiApi.devices = {FakeMidiApi::device("out", false, true), FakeMidiApi::device("A", true, false)};
    ModalScript modal;
    // The marker proves that the dialog was really read: an empty start value would let the check
    // for an empty notice pass even if the handler had never run.
    wxString notice = "not seen";
    modal.onEnter = [&](wxDialog* dialog) {
        notice = wxDynamicCast(dialog->FindWindow(Audiodevices::kIdNotice), wxStaticText)->GetLabel();
        EXPECT_EQ(dialog->GetTitle(), "Audio devices");
        EXPECT_EQ(choiceOf(dialog, Audiodevices::kIdTechnology)->GetStringSelection(), "ALSA");
        pick(dialog, Audiodevices::kIdTechnology, 1);  // JACK
        return 0;
    };
    mainFrame* frame = makeFrame();
    wxTimer timer;
    wxTimerEvent tick(timer);
    // One tick takes the whole start-up path: audio preparation with its dialog, the stream, and
    // then MIDI with its poll timer. The checks below follow that path.
    frame->OnTimerStartAudio(tick);
    EXPECT_EQ(modal.entered, 1);
    EXPECT_TRUE(notice.empty()) << "a first run shows no notice";
    ASSERT_NE(frame->getAudio().getStream(), nullptr);
    EXPECT_EQ(m_preferences.getInt("audio tech", 0), paJACK);
    // The default of -1 tells a stored device 0 from a missing entry, which a default of 0 would
    // hide.
    EXPECT_EQ(m_preferences.getInt("audio device in", -1), 0);
    EXPECT_EQ(m_preferences.getInt("audio device out", -1), 0);
    // The fingerprint of the present device list is stored with the choices, so a later start can
    // tell whether the machine still has the same devices.
    EXPECT_EQ(m_preferences.getString("audio configuration md5", ""), oruAudioFingerprint(oruAudioConfigurationText(m_api)));
    EXPECT_EQ(m_midiApi.openDevice, 1);
    ASSERT_NE(frame->getMidiTimer(), nullptr);

    // The menu's dialog: the stream is stopped while it is open and started again afterwards.
    modal.onEnter = [&](wxDialog* dialog) {
        EXPECT_EQ(m_api.openStreams, 0);
        pick(dialog, Audiodevices::kIdSampleRate, 1);  // 44.100
        return 0;
    };
    wxCommandEvent menu(wxEVT_MENU, oruHostCommandId("IDS_AUDIO_DEVICES"));
    // Sent through the frame's event handling instead of calling a method, so the binding of the
    // menu id is tested too.
    frame->ProcessWindowEvent(menu);
    EXPECT_EQ(modal.entered, 2);
    EXPECT_EQ(m_preferences.getInt("audio samplerate", 0), 44100);
    // Exactly one open stream shows both that audio was started again and that the earlier stream
    // was not left open beside it.
    EXPECT_EQ(m_api.openStreams, 1);

    // The poll drains what arrived and comes again.
    m_midiApi.queue.push_back({0x00643C90, 1});
    // PortMidi packs the status into the lowest byte: 0x00643C90 holds 0x90, then 0x3C (60) and
    // 0x64 (100), a note-on for key 60 with velocity 100 on the first channel.
    wxTimerEvent poll(*frame->getMidiTimer());
    frame->OnTimerMidi(poll);
    EXPECT_TRUE(m_midiApi.queue.empty());
    EXPECT_TRUE(frame->getMidiTimer()->IsRunning());
    destroy(frame);
    // After the tear-down neither audio nor MIDI may hold a stream, and MIDI must have been
    // terminated exactly once.
    EXPECT_EQ(m_api.openStreams, 0);
    EXPECT_EQ(m_midiApi.openStreams, 0);
    EXPECT_EQ(m_midiApi.terminations, 1);
    closeSplash();
}

// The device choices reach the disk when the dialog ends, not only at exit: a program killed
// afterwards starts on them next time, without asking again (checked on the file it left).
TEST_F(HostFixture, DeviceChoicesAreOnDiskOnceTheirDialogEnds)
{
    oruTempDir folder("devicePrefs");
    const wxString file = wxString::FromUTF8((folder.path() + "/preferences.dat").c_str());
    m_preferences.setFile(file);
    m_api.openError = paInvalidDevice;  // no stream starts, so nothing else saves on the way
    m_midiApi.devices = {FakeMidiApi::device("A", true, false), FakeMidiApi::device("B", true, false)};
    oruMessageScript boxes;
    ModalScript modal;
    // One handler serves both dialogs and tells them apart by title, so the audio pick is made in
    // the first and the MIDI pick in the second.
    modal.onEnter = [&](wxDialog* dialog) {
        if (dialog->GetTitle() == "Audio devices") pick(dialog, Audiodevices::kIdTechnology, 1);  // JACK
        if (dialog->GetTitle() == "MIDI devices") pick(dialog, Mididevices::kIdDevice, 1);        // B
        return 0;
    };
    mainFrame* frame = makeFrame();
    frame->prepareAudioSubSystem();  // a first start: the dialog runs
    ASSERT_EQ(modal.entered, 1);
    {
        // A second preferences object reads the file afresh. Asking m_preferences would only show
        // what is in memory and would pass even if nothing had been saved.
        oruPref left(file);
        EXPECT_EQ(left.getString("audio configuration md5", ""), oruAudioFingerprint(oruAudioConfigurationText(m_api)))
            << "the next start would ask again";
        EXPECT_EQ(left.getInt("audio tech", 0), paJACK);
        EXPECT_EQ(left.getInt("audio device in", -1), 0);
        EXPECT_EQ(left.getInt("audio device out", -1), 0);
    }
    // MIDI is prepared by hand here because the start-up timer, which would do it, never fires in
    // this test.
    frame->prepareMidiSubSystem();
    wxCommandEvent menu(wxEVT_MENU, oruHostCommandId("IDS_MIDI_DEVICES"));
    frame->ProcessWindowEvent(menu);
    ASSERT_EQ(modal.entered, 2);
    // Both fake devices are inputs, so B has position 1 in the dialog and also device number 1.
    EXPECT_EQ(oruPref(file).getInt("midi device in", -1), 1);
    destroy(frame);
    closeSplash();
    // The folder is a local and goes at the end of this test, while m_preferences lives on in the
    // fixture. Clearing the file name keeps it from pointing into a removed folder.
    m_preferences.setFile(wxString());
}

TEST_F(HostFixture, ChangedAudioDevicesShowTheNotice)
{
    // This text cannot equal a real fingerprint, so the window sees a stored but different
    // configuration. That is a case apart from a first start, where nothing is stored and the
    // notice stays empty.
    m_preferences.setString("audio configuration md5", "stored on another machine");
    ModalScript modal;
    wxString notice;
    modal.onEnter = [&](wxDialog* dialog) {
        notice = wxDynamicCast(dialog->FindWindow(Audiodevices::kIdNotice), wxStaticText)->GetLabel();
        return 0;
    };
    mainFrame* frame = makeFrame();
    frame->prepareAudioSubSystem();
    EXPECT_EQ(notice, "Please select a device for audio input and output.\nThe number of available devices has changed.\n ");
    EXPECT_TRUE(frame->getAudio().m_sAudioNotice.empty());  // cleared after the dialog
    destroy(frame);
    closeSplash();
}

TEST_F(HostFixture, MidiDeviceDialogStoresThePickAndReopens)
{
    // The dialog lists inputs only, so A and B are at positions 0 and 1 while their device numbers
    // are 1 and 2. The stored 2 therefore has to show as B, and picking position 0 has to store 1.
    m_midiApi.devices = {FakeMidiApi::device("output", false, true), FakeMidiApi::device("A", true, false),
                         FakeMidiApi::device("B", true, false)};
    m_preferences.setInt("midi device in", 2);
    mainFrame* frame = makeFrame();
    frame->prepareMidiSubSystem();
    ASSERT_TRUE(frame->startMidi());
    EXPECT_EQ(m_midiApi.openDevice, 2);
    ModalScript modal;
    modal.onEnter = [&](wxDialog* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "MIDI devices");
        EXPECT_EQ(choiceOf(dialog, Mididevices::kIdDevice)->GetStringSelection(), "B");
        pick(dialog, Mididevices::kIdDevice, 0);
        // Checked while the dialog is still open: the pick reaches the MIDI object straight away,
        // whereas the reopened device is checked after the dialog has ended.
        EXPECT_EQ(frame->getMidi().m_iMidiDevice, 1);  // at once
        return 0;
    };
    wxCommandEvent menu(wxEVT_MENU, oruHostCommandId("IDS_MIDI_DEVICES"));
    frame->ProcessWindowEvent(menu);
    EXPECT_EQ(m_preferences.getInt("midi device in", -1), 1);
    EXPECT_EQ(m_midiApi.openDevice, 1);
    // A count of one shows that the stream on B was closed when A was opened.
    EXPECT_EQ(m_midiApi.openStreams, 1);
    ASSERT_NE(frame->getMidiTimer(), nullptr);

    // Reopened on the same device, whose open now fails: the box names it, MIDI stays off.
    oruMessageScript boxes;
    // Set after the first reopening, so the next open is the one that fails. The handler below
    // picks nothing, which shows that closing the dialog reopens the device even without a change.
    m_midiApi.openError = pmInvalidDeviceId;
    modal.onEnter = [&](wxDialog* dialog) {
        EXPECT_EQ(choiceOf(dialog, Mididevices::kIdDevice)->GetStringSelection(), "A");
        return 0;
    };
    frame->ProcessWindowEvent(menu);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].text.StartsWith("Could not open MIDI device A.\nError code ")) << boxes.shown[0].text;
    EXPECT_EQ(m_midiApi.openStreams, 0);
    // Without an open device there must be no poll timer either.
    EXPECT_EQ(frame->getMidiTimer(), nullptr);
    destroy(frame);
    closeSplash();
}

TEST_F(HostFixture, MidiMappingOpensTheWholeMapWhichTakesTheMidiWhileItIsOpen)
{
    oruInstallWxEditorServices();
    mainFrame* frame = makeFrame();
    ModalScript modal;
    autoParamMidiMap* shown = nullptr;
    modal.onEnter = [&](wxDialog* dialog) {
        shown = dynamic_cast<autoParamMidiMap*>(dialog);
        EXPECT_NE(shown, nullptr);
        // gtest's ASSERT macros need a function that returns void, so this handler uses EXPECT and
        // leaves by itself before a null pointer would be used.
        if (!shown) return wxID_CANCEL;
        EXPECT_EQ(shown->GetTitle(), "MIDI map");
        EXPECT_EQ(shown->GetId(), 10000);
        EXPECT_TRUE(shown->isListMode());
        EXPECT_EQ(shown->mappingColumn(), 3);  // the product engine names the modules
        // Open and not waiting: a controller reaches nothing.
        EXPECT_EQ(s_engines->OnMidiIn(0xB0, 7, 64), 0);
        return wxID_CANCEL;
    };
    wxCommandEvent menu(wxEVT_MENU, oruHostCommandId("IDS_MIDI_MAP"));
    frame->ProcessWindowEvent(menu);
    EXPECT_EQ(modal.entered, 1);
    // The dialog is closed by now, so the pointer is compared with null and no longer followed.
    EXPECT_NE(shown, nullptr);
    EXPECT_EQ(s_engines->OnMidiIn(0xB0, 7, 64), 1);  // closed: MIDI reaches the chain again
    destroy(frame);
    closeSplash();
}

TEST_F(HostFixture, UserGuideAndWebPageGoThroughTheOpenersWithoutAShell)
{
    std::vector<wxString> files, urls;
    // The openers hold references to the two local vectors, so they have to be replaced before
    // this test ends. The call with empty braces near the end does that.
    oruSetDocumentOpener({[&](const wxString& p) { files.push_back(p); return true; },
                          [&](const wxString& u) { urls.push_back(u); return true; }});
    mainFrame* frame = makeFrame();
    wxCommandEvent command;
    frame->OnUserguide(command);
    frame->OnWebsite(command);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], oruGetInstallationDirectory() + "/userguide.pdf");
    ASSERT_EQ(urls.size(), 1u);
    // Only the scheme is checked, which leaves the address free to change.
    EXPECT_TRUE(urls[0].StartsWith("https://"));
    // A button with the resource id anywhere inside the window acts like the menu item.
    wxCommandEvent button(wxEVT_BUTTON, oruHostCommandId("IDS_USERGUIDE"));
    frame->ProcessWindowEvent(button);
    EXPECT_EQ(files.size(), 2u);
    // Nothing opened it: the user is told, naming the guide, whether it is missing or there
    // is no reader for it.
    oruMessageScript boxes;
    // The file opener now always fails. The guide is absent for the first call and present for the
    // second, so the two boxes show that a missing file and a missing reader are reported
    // differently.
    oruSetDocumentOpener({[](const wxString&) { return false; }, {}});
    frame->OnUserguide(command);
    const std::string guide = (oruGetInstallationDirectory() + "/userguide.pdf").ToStdString();
    std::ofstream(guide) << "%PDF-1.4\n";
    frame->OnUserguide(command);
    std::filesystem::remove(guide);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(boxes.shown[0].text.Contains("not installed"));
    EXPECT_TRUE(boxes.shown[1].text.Contains("PDF reader"));
    EXPECT_TRUE(boxes.shown[1].text.Contains(guide));
    oruSetDocumentOpener({});
    destroy(frame);
    if (g_pOruSplash) g_pOruSplash->Close(true);
    runIdle();
}

TEST_F(HostFixture, AboutOpensTheSplashWithTheEngineLinesAndNoParentShowing)
{
    oruInstallHostGuiServices();
    mainFrame* frame = makeFrame();
    if (g_pOruSplash) g_pOruSplash->Close(true);  // the start-up splash, which shows the window
    runIdle();
    // Closing the start-up splash has shown the window. It is hidden again so that the later
    // IsShown() check says something about the about box.
    frame->Hide();
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    frame->ProcessWindowEvent(about);
    ASSERT_NE(g_pOruSplash, nullptr);
    // A weak reference turns null by itself when the window is deleted, so the end of the box can
    // be checked without touching a dead pointer.
    wxWeakRef<oruSplash> box(g_pOruSplash);
    ASSERT_FALSE(box->getLines().empty());
    EXPECT_EQ(box->getLines().front(), s_engines->getVendorAndProduct());
    // With the clock at 59900 a tick leaves the box open, and at 60001 a tick closes it, so its
    // time runs out between the two. The test steps the clock and waits for nothing.
    oruSplash::setClockForTesting([] { return 59900L; });
    box->tick();
    EXPECT_FALSE(frame->IsShown());  // the about box never shows its parent
    EXPECT_FALSE(box->isClosing());
    oruSplash::setClockForTesting([] { return 60001L; });
    box->tick();
    // The clock is shared by all splashes, so it is put back before later tests open theirs.
    oruSplash::setClockForTesting(nullptr);
    runIdle();
    EXPECT_FALSE(box);
    destroy(frame);
}

TEST_F(HostFixture, SaveSnapshotsWritesCreditsAndCopyrightsBesideTheInstallation)
{
    // The installation directory's parent holds docs/skins.
    const wxString installation = oruGetInstallationDirectory();
    const wxString dataRoot = oruGetDataRoot();
    const wxString module = oruGetModuleDirectory();
    // With the installation at inst below the root, its parent is the root itself, so the texts
    // have to land in docs/skins of that root.
    const std::string inner = s_root->path() + "/inst";
    std::filesystem::create_directories(inner);
    std::filesystem::create_directories(s_root->path() + "/docs/skins");
    oruSetDirectories(wxString::FromUTF8(inner.c_str()), dataRoot, module);
    mainFrame* frame = makeFrame();
    wxCommandEvent command;
    // Called directly because no session log is captured here, and without one the menu has no
    // such item.
    frame->OnSaveSnapshots(command);
    const auto text = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(s_root->path() + "/docs/skins/credits.txt"), std::string(s_engines->getCreditsText().utf8_str()));
    EXPECT_EQ(text(s_root->path() + "/docs/skins/copyrights.txt"), std::string(s_engines->getCopyrightsText().utf8_str()));
    // The directories are global to the program, so the saved ones are put back for the tests that
    // follow.
    oruSetDirectories(installation, dataRoot, module);
    destroy(frame);
    if (g_pOruSplash) g_pOruSplash->Close(true);
    runIdle();
}

TEST_F(HostFixture, SaveSnapshotsFromTheMenuDocumentsEveryTypeThroughItsPanel)
{
    // The program as MyApp builds it, with the session log on, on an engine whose registry also
    // holds the test module types (they have panels) and a skin with their backgrounds.
    oruInstallHostGuiServices();
    // The product types' notices (no reverb or cabinet files here) are recorded, and the audio
    // device dialog the start-up timer opens meanwhile is closed at once.
    oruMessageScript boxes;
    ModalScript modal;
    oruTestPanel::styles().clear();
    for (const char* type : {"test_gain", "test_pass"}) oruTestPanel::styles()[type] = {};
    oruRegisterTestPanels();
    // Has to come before selectEngine() so that the new engine's registry includes the test types.
    // The previous registration is kept and restored at the end.
    const oruModuleRegistration previous = oruSetExtraModuleRegistration(&oruRegisterTestModules);
    const wxString installation = oruGetInstallationDirectory();
    const wxString module = oruGetModuleDirectory();
    {
        // The block makes the engine, the log, the skin and the folder go away before the test
        // panels and the registration are withdrawn below.
        oruEditorTestSkin skin;
        skin.writeBackground("test_gain", 128, 120, 40, 40);
        skin.writeBackground("test_pass", 64, 40, 120, 40);
        oruTempDir place("snapshots");
        for (const char* folder : {"/inst", "/docs/skins", "/docs/registerfiles"})
            std::filesystem::create_directories(place.path() + folder);
        oruFormatWrapperLive engines;
        engines.selectEngine();
        II_miscNativeAccess* engine = engines.activeEngine();
        ASSERT_NE(engine, nullptr);
        // After the engine's start-up, which finds the installation the environment names.
        oruSetDirectories(wxString::FromUTF8(place.path() + "/inst"), skin.root(), module);
        // The session log on (after the engine, which starts the log the options ask for).
        oruLogCapture log;
        mainFrame* frame = new mainFrame("Test title", engines, m_preferences, m_api, m_midiApi);
        // The editor panel is a child of the frame, so destroying the frame takes it along. The
        // engine gets a GUI because the snapshots are taken through the panels.
        wxPanel* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), engine->getGUISize());
        ASSERT_NE(engine->createGUI(panel), nullptr);
        ASSERT_NE(fileMenu(frame)->FindItem(oruHostCommandId("IDS_SAVE_SNAPSHOTS")), nullptr);
        // The command stands apart from Exit: the item before Exit is a separator, not it.
        const wxMenuItemList& items = fileMenu(frame)->GetMenuItems();
        // Comparing k + 1 with the size keeps items[k + 1] in range and also holds for an empty
        // list, where size() - 1 would wrap around.
        for (size_t k = 0; k + 1 < items.size(); ++k)
            if (items[k + 1]->GetId() == wxID_EXIT) {
                EXPECT_TRUE(items[k]->IsSeparator());
            }

        // The user's chain of five modules.
        const std::vector<MODULE_CORE_INFO>& cores = *engine->getModuleCoreList();
        // Gives the index of a type in the engine's core list, which is what insertModuleLast()
        // takes, or -1 if the type is not registered.
        const auto core = [&cores](const char* type) {
            for (size_t k = 0; k < cores.size(); ++k)
                if (cores[k].sName == type) return int(k);
            return -1;
        };
        // Types repeat on purpose, in a mixed order: a chain that came back with the right types
        // but in another order or number would differ in the chunk compared at the end.
        for (const char* type : {"test_gain", "test_pass", "test_gain", "test_gain", "test_pass"})
            engine->insertModuleLast(core(type));
        runIdle();
        ASSERT_EQ(engine->getModuleCount(), 5);
        // Takes the chain's state as bytes. getPreset() hands over a buffer the caller has to free
        // with delete[], so it is copied into a vector first. If the call fails, data stays null
        // and size 0, which gives an empty vector.
        const auto chunk = [engine] {
            void* data = nullptr;
            int size = 0;
            EXPECT_TRUE(engine->getPreset(&data, &size));
            std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
            delete[] static_cast<unsigned char*>(data);
            return bytes;
        };
        // Has to be taken before the command runs, since documenting the types uses the same
        // engine.
        const std::vector<uint8_t> before = chunk();

        wxCommandEvent menu(wxEVT_MENU, oruHostCommandId("IDS_SAVE_SNAPSHOTS"));
        frame->ProcessWindowEvent(menu);
        runIdle();

        const auto docs = [&place](const std::string& relative) { return place.path() + "/docs/" + relative; };
        // The category becomes part of the script name, as in module_5_test_gain.php, and the
        // height is that of the background written above, so test_gain's picture must measure 750
        // by 128.
        const struct {
            const char* type;
            int category, height;
        } documented[] = {{"test_gain", 5, 128}, {"test_pass", 6, 64}};
        for (const auto& d : documented) {
            SCOPED_TRACE(d.type);
            const std::string type = d.type;
            wxImage picture(wxString::FromUTF8(docs("skins/full_" + type + "_background.png")));
            ASSERT_TRUE(picture.IsOk());
            EXPECT_EQ(picture.GetSize(), wxSize(750, d.height));
            const std::string script = docs("skins/module_" + std::to_string(d.category) + "_" + type + ".php");
            EXPECT_TRUE(std::filesystem::exists(script));
            std::ifstream source(docs("registerfiles/" + type + "_register.cpp"));
            const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, std::string(oruRegistrationSource(d.type, d.category).utf8_str()));
            EXPECT_TRUE(std::filesystem::exists(docs("registerfiles/" + type + "_register.h")));
        }
        EXPECT_TRUE(std::filesystem::exists(docs("skins/credits.txt")));
        EXPECT_TRUE(std::filesystem::exists(docs("skins/copyrights.txt")));
        // The measurements of every type, and the user's chain as it was, byte for byte.
        EXPECT_TRUE(logged(log, "Module test_gain consumes"));
        EXPECT_EQ(engine->getModuleCount(), 5);
        EXPECT_EQ(chunk(), before);

        // The frame with the editor panel goes before deleteEngines(), so the engine still exists
        // while its GUI is taken down.
        destroy(frame);
        if (g_pOruSplash) g_pOruSplash->Close(true);
        runIdle();
        engines.deleteEngines();
        oruSetDirectories(installation, skin.root(), module);
    }
    oruSetExtraModuleRegistration(previous);
    oruUnregisterTestPanels();
    oruTestPanel::styles().clear();
}

TEST(oruLivePreset, StateFilesNeverLandAtTheRootWithoutADataRoot)
{
    const wxString saved = oruGetDataRoot();
    oruSetDataRoot("");  // the foundation then settles a root of its own
    for (const wxString& path : {oruLivePresetPath(), oruPreferencesPath()}) {
        SCOPED_TRACE(path.utf8_string());
        EXPECT_NE(path, "/live_preset.dat");
        EXPECT_NE(path, "/preferences.dat");
        // No path at all is acceptable. Otherwise the folder must be longer than one character,
        // which rules out "/" itself.
        EXPECT_TRUE(path.empty() || wxFileName(path).GetPath().length() > 1);
    }
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_FALSE(oruWriteLivePreset("", bytes, sizeof bytes));
    oruSetDataRoot(saved);
}

TEST(oruLivePreset, AFailedWriteKeepsTheOldFileAndABigFileIsNotRead)
{
    oruTempDir dir("livePreset");
    const wxString path = wxString::FromUTF8((dir.path() + "/live_preset.dat").c_str());
    const std::vector<uint8_t> old(100, 7);
    ASSERT_TRUE(oruWriteLivePreset(path, old.data(), old.size()));
    EXPECT_EQ(oruReadLivePreset(path), old);
    {
        // 64 KiB is far above the limit of 4096 bytes, so the write has to fail. The limit ends
        // with the block, before the old file is read back.
        const std::vector<uint8_t> big(64 * 1024, 9);
        FileSizeLimit fullDisk(4096);
        EXPECT_FALSE(oruWriteLivePreset(path, big.data(), big.size()));
    }
    // The 100 old bytes must still be there. Writing straight over the file would have lost them
    // once the write failed.
    EXPECT_EQ(oruReadLivePreset(path), old);
    // One byte above the limit is enough to be refused, and the answer is an empty result, not the
    // first part of the file.
    std::filesystem::resize_file(dir.path() + "/live_preset.dat", kLivePresetMaxBytes + 1);
    EXPECT_TRUE(oruReadLivePreset(path).empty());
}

TEST(wxPanelDiscrete, BestSizeStaysTheEditorSize)
{
    // This test does not use HostFixture, so it has to check for the display itself.
    if (!oruWxTest::g_guiUp) GTEST_SKIP() << "no display for wx";
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "holder");
    wxPanelDiscrete* panel = new wxPanelDiscrete(frame, wxID_ANY, wxPoint(0, 0), wxSize(767, 640), wxBORDER_NONE, "panel");
    // Shrinks the panel well below its first size, so a best size that followed the current size
    // would be 100 by 100 and fail the check.
    panel->SetSize(100, 100);
    EXPECT_EQ(panel->GetBestSize(), wxSize(767, 640));
    // The panel is a child of the frame and is deleted with it.
    frame->Destroy();
    runIdle();
}

}  // namespace
