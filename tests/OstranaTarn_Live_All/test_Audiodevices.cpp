// The audio device dialog under a display, driven by the events a person's picks send: the lists
// it offers, what each pick writes to the main window's variables at once, and that the dialog
// is drawn (a pixel of its grab in its background colour; the grab is kept under artefacts/).
#include "Audiodevices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <wx/button.h>
#include <wx/stattext.h>

#include "fakeAudioApi.h"
#include "hostRun.h"
#include "modalScript.h"
#include "oruWxTestEnvironment.h"

namespace {

void runIdle()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

struct Variables {
    int32_t technology = paJACK;
    int32_t input = 0;
    int32_t output = 0;
    int32_t rateHz = 22050;
    int32_t multiplier = 4;
};

class AudiodevicesTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_GUI(); }
    void TearDown() override
    {
        if (m_dialog) m_dialog->Destroy();
        if (oruWxTest::g_guiUp) runIdle();
    }
    Audiodevices* open(FakeAudioApi& api, Variables& v, const wxString& notice = "")
    {
        m_dialog = new Audiodevices(nullptr);
        m_dialog->setup(api, &v.technology, &v.input, &v.output, &v.rateHz, &v.multiplier, notice);
        return m_dialog;
    }
    wxChoice* choice(int id) { return choiceOf(m_dialog, id); }
    wxString selectedText(int id)
    {
        wxChoice* c = choice(id);
        return c->GetSelection() == wxNOT_FOUND ? wxString() : c->GetString(unsigned(c->GetSelection()));
    }
    Audiodevices* m_dialog = nullptr;
};

TEST_F(AudiodevicesTest, PicksWriteTheVariablesAndRefillTheDependentLists)
{
    FakeAudioApi api = FakeAudioApi::channelMachine();
    Variables v;
    open(api, v, "Notice");
    EXPECT_EQ(wxDynamicCast(m_dialog->FindWindow(Audiodevices::kIdNotice), wxStaticText)->GetLabel(), "Notice");
    EXPECT_EQ(selectedText(Audiodevices::kIdTechnology), "JACK");
    EXPECT_EQ(choice(Audiodevices::kIdInput)->GetCount(), 17u);
    EXPECT_EQ(selectedText(Audiodevices::kIdInput), "big");
    EXPECT_EQ(choice(Audiodevices::kIdOutput)->GetCount(), 7u);
    EXPECT_FALSE(m_dialog->FindWindow(Audiodevices::kIdControlPanel)->IsEnabled());
    // Under JACK the rate shown is the server's (48 kHz here), not the stored 22 050 Hz, and
    // it is not a choice.
    EXPECT_EQ(selectedText(Audiodevices::kIdSampleRate), "48.000");
    EXPECT_FALSE(choice(Audiodevices::kIdSampleRate)->IsEnabled());
    EXPECT_EQ(v.rateHz, 22050);

    pick(m_dialog, Audiodevices::kIdInput, 4);  // "big (Ch 3)": channel 2 alone
    EXPECT_EQ(v.input, 4 << 16);
    // The one channel may feed both sides of the whole device (kept) or a pair, or one channel.
    EXPECT_EQ(choice(Audiodevices::kIdOutput)->GetCount(), 17u);
    EXPECT_EQ(selectedText(Audiodevices::kIdOutput), "big");
    EXPECT_EQ(v.output, 0);
    pick(m_dialog, Audiodevices::kIdOutput, 5);
    EXPECT_EQ(v.output, 5 << 16) << "big (Ch 4): channel 3 alone, pair 1's second";

    pick(m_dialog, Audiodevices::kIdTechnology, 0);  // ALSA: its own device replaces JACK's indices
    EXPECT_EQ(v.technology, paALSA);
    EXPECT_EQ(v.input, 3);
    EXPECT_EQ(v.output, 3);
    // Away from JACK the stored rate is shown and chosen again (22 050 Hz is no standard rate).
    EXPECT_TRUE(choice(Audiodevices::kIdSampleRate)->IsEnabled());
    EXPECT_EQ(choice(Audiodevices::kIdSampleRate)->GetSelection(), wxNOT_FOUND);
    pick(m_dialog, Audiodevices::kIdSampleRate, 2);
    EXPECT_EQ(v.rateHz, 48000);
    EXPECT_EQ(v.multiplier, 4);
}

// The rate shown follows the rate the stream really runs at: each JACK server rate in the table
// (the output device's), whatever the stored choice.
TEST_F(AudiodevicesTest, TheShownRateIsTheJackServersRate)
{
    const struct {
        double serverHz;
        const char* shown;
    } cases[] = {{44100.0, "44.100"}, {48000.0, "48.000"}, {96000.0, "96.000"}, {22050.0, "22.050"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        FakeAudioApi api = FakeAudioApi::channelMachine();
        for (oruAudioDeviceInfo& d : api.devices) d.defaultSampleRate = c.serverHz;
        Variables v;
        v.rateHz = 44100;
        open(api, v);
        EXPECT_EQ(selectedText(Audiodevices::kIdSampleRate), c.shown);
        EXPECT_EQ(v.rateHz, 44100);
        m_dialog->Destroy();
        m_dialog = nullptr;
    }
}

TEST_F(AudiodevicesTest, AnUnknownTechnologyKeepsTheChoicesAndAnEmptyListStoresNoDevice)
{
    FakeAudioApi api = FakeAudioApi::jackMachine();
    Variables v{1000, 5, 6, 44100, 4};
    open(api, v);
    EXPECT_EQ(choice(Audiodevices::kIdTechnology)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(choice(Audiodevices::kIdInput)->GetCount(), 0u);
    EXPECT_EQ(v.input, 5);
    EXPECT_EQ(v.output, 6);
    // A pick event while nothing is selected reads no entry (wx asserts on GetClientData(-1)).
    wxCommandEvent stray(wxEVT_CHOICE, Audiodevices::kIdInput);
    m_dialog->FindWindow(Audiodevices::kIdInput)->GetEventHandler()->ProcessEvent(stray);
    EXPECT_EQ(v.input, 5);
    pick(m_dialog, Audiodevices::kIdTechnology, 0);  // ALSA lists no device on this machine
    EXPECT_EQ(v.technology, paALSA);
    EXPECT_EQ(v.input, -1);
    EXPECT_EQ(v.output, -1);
}

TEST_F(AudiodevicesTest, TheDialogIsDrawn)
{
    FakeAudioApi api = FakeAudioApi::channelMachine();
    Variables v;
    open(api, v);
    m_dialog->SetTitle("Audio devices grab test");
    m_dialog->Show();
    XSession x;
    ASSERT_TRUE(x.ok()) << "could not connect to the X server";
    ASSERT_TRUE(x.ok());
    const wxColour background = m_dialog->GetBackgroundColour();
    Window window = None;
    WindowGrab grab;
    int r = -1, g = -1, b = -1;
    for (int waited = 0; waited < 5000; waited += 50) {
        runIdle();
        m_dialog->Update();
        wxYield();
        if (window == None) {
            const std::vector<Window> found = x.windowsOf(::getpid(), "Audio devices grab test");
            if (!found.empty()) window = found.front();
        }
        if (window != None && x.grab(window, grab)) {
            grab.pixel(2, grab.height - 2, r, g, b);  // inside the border below the buttons
            if (r == background.Red() && g == background.Green() && b == background.Blue()) break;
        }
        sleepMs(50);
    }
    ASSERT_NE(window, None);
    grab.savePpm(OSTRANA_ARTEFACT_DIR "/audio_devices.ppm");
    EXPECT_GE(grab.width, 250);
    EXPECT_EQ(r, background.Red());
    EXPECT_EQ(g, background.Green());
    EXPECT_EQ(b, background.Blue());
}

}  // namespace
