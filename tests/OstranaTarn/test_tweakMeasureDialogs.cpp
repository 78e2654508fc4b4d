// The tweak dialog's measurement tools as a user meets them, with the real skin: the
// "Frequency response" and "Save as IR..." dialogs opened from the board's measurement items,
// the harmonic distortion, oscilloscope and transient tools with their remembered lists,
// their curves from the module (modules of known answer, then the real modules of both
// engines), the alinearity slider shared by both, Refresh, the export through the file
// selector into a WAV file, and what a module that left the chain does to them. Screenshots are
// kept for a person.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <memory>
#include <thread>

#include <wx/stattext.h>

#include "TweakModuleFrequencyResponse.h"
#include "TweakModuleIR.h"
#include "TweakModuleOscilloscope.h"
#include "TweakModuleThdAnalysis.h"
#include "TweakModuleTransient.h"
#include <wx/choice.h>
#include "oruControlValue.h"
#include "oruEditorTestBench.h"
#include "oruFileSelector.h"
#include "oruGraph.h"
#include "oruMessageScript.h"
#include "oruModalProbe.h"
#include "oruPrecision.h"
#include "oruSlider.h"
#include "oruTempDir.h"
#include "oruTestModules.h"
#include "oruTestPanels.h"
#include "oruTweakRig.h"
#include "orucTube3.h"
#include "TweakModuleEditors.h"
#include "tweakModuleDialog.h"

namespace {

// A module of known answer: passes its input, delays it by one sample, or bends it
// (y = x + 0.1 x^2, a second harmonic 25.9 dB down).
class ToolModule : public oruTestGainModule<float, 0> {
public:
    using oruTestGainModule<float, 0>::oruTestGainModule;
    // Both flags are read on each processFloat call, so a test can switch the behaviour between
    // two measurements without building a new module.
    bool delay = false;
    bool bend = false;
    // Counts the processFloat calls. Tests take the difference before and after an action: zero
    // proves the module was left alone, a positive number that it really ran again.
    int blocks = 0;
    int lastCount = 0;  // frames of the last call
    bool isPrepared() override { return true; }
    float getSampleRate() override { return 44100.0f; }
    // The bend comes first and the delay second, so with both flags set the delayed samples are
    // the bent ones. With neither flag the buffers stay untouched and the module is an exact
    // identity.
    void processFloat(float** channels, int count, int channelCount) override
    {
        ++blocks;
        lastCount = count;
        // Each sample is replaced by its own value plus a tenth of its square, so 1 becomes 1.1
        // and -1 becomes -0.9. The two half waves end up unequal, which is what creates the even
        // harmonic.
        if (bend)
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < count; ++i) channels[c][i] += 0.1f * channels[c][i] * channels[c][i];
        if (!delay) return;
        // The swap writes the previous sample into the buffer and keeps the current one for the
        // next turn: 1, 0, 0 comes out as 0, 1, 0. Because m_last outlives the call, the delay
        // runs on seamlessly from one block to the next.
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) std::swap(channels[c][i], m_last[c]);
    }

private:
    // One held sample per channel. With the delay on, channelCount must not exceed 2, the size of
    // this array.
    float m_last[2] = {0.0f, 0.0f};
};

// Gives the index of the first item of the wanted kind, the form openItem() takes. A board without
// such an item yields -1, which callers can assert against before opening.
int itemOf(const tweakModuleDialog& dialog, oruTweakKind kind)
{
    const auto& items = dialog.items();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == int32_t(kind)) return int(i);
    return -1;
}

// Setting the value alone would not reach the dialog's handler, so the scroll event is sent by
// hand. Its position is an int, so 7.3 travels as 7; the tests expect 7.3 to arrive in
// g_fAlinearityX, so the fraction has to come from the slider itself, and setValue() must run
// before the event.
void scroll(oruSlider* slider, float value)
{
    slider->setValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), int(value), 0);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

// Shows a measurement dialog for a moment, keeps what the screen shows of it.
void keepPicture(wxDialog* dialog, const std::string& name)
{
    // Show() returns at once, unlike ShowModal(), so the events that paint the window have to be
    // pumped before it can be grabbed. A failed grab saves nothing and does not fail the test.
    dialog->Show();
    oruGuiTest::pump(150);
    if (auto shot = oruGuiTest::grabWindow(dialog)) oruGuiTest::saveArtefact(*shot, name);
    dialog->Hide();
}

std::vector<unsigned char> fileBytes(const std::string& path)
{
    // Binary mode keeps the bytes as they are on every platform. A file that cannot be opened
    // gives an empty vector, so the caller's check of the size also catches a missing file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Stands in for the keyboard. setCtrlKeyQuery() is given a plain function, which cannot capture a
// test's local variable, so the state lives at namespace scope.
bool ctrlHeld = false;
bool queryCtrl() { return ctrlHeld; }

// Gives every case a fresh engine bench, a ToolModule on that engine, a panel showing the module
// and the tweak board opened on the panel. The tools' settings are globals and outlive the
// fixture, so a case that changes them must put them back, apart from g_fAlinearityX, which
// SetUp() resets.
class TweakTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(2, OSTRANA_SKIN_DIR, false);
        // A fatal failure here leaves SetUp() early, yet TearDown() still runs. That is why panel
        // starts as null and is tested before it is destroyed.
        ASSERT_NE(bench->open(), nullptr);
        module = std::make_unique<ToolModule>(bench->engine.get());
        const int position[2] = {0, 0};
        panel = new oruTestPanel(bench->gui, module.get(), bench->engine.get(), position, "test_gain");
        // The qualified name calls wxPanel's own Create(), whatever the panel classes derived from
        // it may declare under that name.
        panel->wxPanel::Create(bench->frame, wxID_ANY, wxPoint(0, 0), wxSize(750, 128));
        board = std::make_unique<tweakModuleDialog>(panel, 10010, "Module Tweak GUI", wxDefaultPosition,
                                                    wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        // The slider position is shared by the tools and survives from case to case; one case
        // leaves it at 2.5. Without this reset the expectation of 4.5 would depend on the order of
        // the tests.
        g_fAlinearityX = 4.5f;
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp(): the board was given the panel, the panel the
        // module, and the module the engine, so each goes before what it was built on.
        board.reset();
        if (panel) panel->Destroy();
        // Events still queued for the destroyed window are handled here, while the module and the
        // engine exist.
        oruGuiTest::pump(10);
        module.reset();
        bench.reset();
        // The query is process-wide. Left installed, it would keep answering for the keyboard in
        // later cases.
        oruControlValue::setCtrlKeyQuery(nullptr);
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<ToolModule> module;
    // A raw pointer, since wxWidgets windows are ended with Destroy() and not by a smart pointer.
    // A case that destroys the panel itself must set this to null, or TearDown() would destroy it
    // a second time.
    oruTestPanel* panel = nullptr;
    std::unique_ptr<tweakModuleDialog> board;
};

TEST_F(TweakTools, FrequencyResponseOpensFromTheBoardAndPlotsTheModule)
{
    const int item = itemOf(*board, oruTweakKind::FrequencyResponse);
    ASSERT_GE(item, 0);
    for (bool delay : {false, true}) {
        SCOPED_TRACE(delay ? "delay" : "identity");
        // Set before the item is opened, because the dialog has already measured by the time the
        // probe sees it.
        module->delay = delay;
        oruModalProbe probe;
        int seen = 0;
        // openItem() comes back only after the dialog has closed, so the checks have to run in
        // this callback while it is open. An ASSERT in here leaves just the callback; the count in
        // seen, checked afterwards, proves that the tool appeared at all.
        probe.onEnter = [&](wxDialog* d) {
            auto* tool = dynamic_cast<TweakModuleFrequencyResponse*>(d);
            if (!tool) return;  // the skin's notices
            ++seen;
            EXPECT_EQ(tool->GetTitle(), "Frequency response");
            EXPECT_EQ(tool->GetParent(), board.get());
            EXPECT_EQ(tool->core(), module.get());
            const oruFrequencyResponse& r = tool->response();
            ASSERT_EQ(r.db.size(), 4096u);
            EXPECT_NEAR(r.db[1024], 0.0f, 1e-3f);
            // Bin 1024 of 4096 lies a quarter of the way to 22050 Hz, at 5512.5 Hz. One sample of
            // delay there is 5512.5 / 44100 = 1/8 of a turn, hence -pi/4 = -0.785398. The
            // magnitude stays at 0 dB in both runs, as a delay changes only the phase.
            EXPECT_NEAR(r.phase[1024], delay ? -0.785398f : 0.0f, 1e-4f);
            // What the plot shows: the module's rate, both curves, ranges from the curves.
            oruGraph* graph = tool->graph();
            // Half of the 44100 Hz that the module reports.
            EXPECT_FLOAT_EQ(graph->scale(0).xMax, 22050.0f);
            EXPECT_NEAR(graph->scale(0).yMin, -64.0f, 1e-3f);
            EXPECT_NEAR(graph->scale(0).yMax, 1.0f, 1e-3f);
            // The phase axis leaves a margin of 1 on either side. For the identity, whose phase is
            // flat at 0, that gives -1 to 1 instead of an axis without height.
            EXPECT_NEAR(graph->scale(1).yMin, r.lowestPhase - 1.0f, 1e-5f);
            EXPECT_NEAR(graph->scale(1).yMax, r.highestPhase + 1.0f, 1e-5f);
            EXPECT_FLOAT_EQ(tool->slider()->externalValue(), 4.5f);
            keepPicture(tool, delay ? "frequency_response_delay" : "frequency_response_identity");
            EXPECT_FALSE(graph->curvePoints(0).empty());
            EXPECT_FALSE(graph->curvePoints(1).empty());
        };
        board->openItem(item);
        EXPECT_EQ(seen, 1);
    }
}

TEST_F(TweakTools, TheSliderStretchesTheFrequencyAxisOfBothToolsAndRefreshMeasuresAgain)
{
    TweakModuleFrequencyResponse tool(board.get(), wxID_ANY, "Frequency response", wxDefaultPosition,
                                      wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    tool.set(module.get());
    EXPECT_EQ(tool.slider()->fMin, 1.0f);
    EXPECT_EQ(tool.slider()->fMax, 12.0f);
    // Scale 0 carries the dB curve and scale 1 the phase. Both have to take the same warp, or the
    // two curves would no longer line up over one frequency axis.
    scroll(tool.slider(), 7.3f);
    EXPECT_FLOAT_EQ(g_fAlinearityX, 7.3f);
    EXPECT_FLOAT_EQ(tool.graph()->scale(0).xWarp, 7.3f);
    EXPECT_FLOAT_EQ(tool.graph()->scale(1).xWarp, 7.3f);
    // With Control held only whole numbers.
    oruControlValue::setCtrlKeyQuery(&queryCtrl);
    ctrlHeld = true;
    scroll(tool.slider(), 9.8f);
    // The fraction is cut off and not rounded: 9.8 gives 9, where rounding to the nearest would
    // give 10.
    EXPECT_EQ(g_fAlinearityX, 9.0f);
    // Released before the slider moves again; with the key still held the later 2.5 would turn
    // into 2.
    ctrlHeld = false;
    // Refresh: the whole measurement again on the same module.
    const int blocks = module->blocks;
    wxCommandEvent refresh(wxEVT_BUTTON, kTweakRefreshId);
    tool.GetEventHandler()->ProcessEvent(refresh);
    // Ten processFloat calls make up one full measurement. Counting them tells a real new
    // measurement from a mere redraw of the old response.
    EXPECT_EQ(module->blocks - blocks, 10);
    EXPECT_EQ(tool.slider()->externalValue(), 9.0f);

    // The impulse-response tool opens where the other left the slider, and moves it for both.
    TweakModuleIR ir(board.get(), wxID_ANY, "Save as IR...", wxDefaultPosition, wxSize(400, 300),
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The text before a module is set. After set() the label carries the rate and the format.
    EXPECT_EQ(ir.audioProperties()->GetLabel(), "Audio properties");
    ir.set(module.get());
    EXPECT_EQ(ir.slider()->externalValue(), 9.0f);
    EXPECT_FLOAT_EQ(ir.graph()->scale(0).xWarp, 9.0f);
    scroll(ir.slider(), 2.5f);
    EXPECT_FLOAT_EQ(g_fAlinearityX, 2.5f);
    // set() reads the shared slider value again, so this tool, still open since before the other
    // one moved it, now takes over 2.5.
    tool.set(module.get());
    EXPECT_FLOAT_EQ(tool.slider()->externalValue(), 2.5f);
}

TEST_F(TweakTools, SaveAsIrShowsTheViewAndWritesTheChosenFileAsWav)
{
    oruTempDir dir("ir_dialog_");
    module->delay = true;
    const int item = itemOf(*board, oruTweakKind::ImpulseResponse);
    ASSERT_GE(item, 0);
    oruMessageScript messages;
    oruModalProbe probe;
    int saved = -1, choosers = 0;
    // Entered twice, the second time from within the first: the save event sent below opens the
    // file selector, which lands here again before the outer call has returned. The selector is
    // therefore tested for first and leaves early.
    probe.onEnter = [&](wxDialog* d) {
        if (auto* chooser = dynamic_cast<oruFileSelector*>(d)) {  // the user picks a name of another kind
            EXPECT_NE(dynamic_cast<TweakModuleIR*>(chooser->GetParent()), nullptr);
            // Filled in as if the user had picked the file. The .txt ending makes the save replace
            // the extension, which the check for cab.wav and the missing cab.txt confirm at the
            // end.
            chooser->m_sSelectedPath = wxString(dir.path() + "/cab.txt");
            ++choosers;
            return;
        }
        auto* tool = dynamic_cast<TweakModuleIR*>(d);
        if (!tool) return;  // the skin's notices
        EXPECT_EQ(tool->GetTitle(), "Save as IR...");
        EXPECT_EQ(tool->audioProperties()->GetLabel(), "44100 Hz, Stereo, 32 bit float.");
        // The view: 0 dB and the delay's phase; the dB axis fixed at -64 .. +6.
        ASSERT_EQ(tool->view().db.size(), 4096u);
        EXPECT_NEAR(tool->view().db[100], 0.0f, 1e-3f);
        EXPECT_NEAR(tool->graph()->scale(0).yMin, -64.0f, 1e-4f);
        EXPECT_NEAR(tool->graph()->scale(0).yMax, 6.0f, 1e-4f);
        keepPicture(tool, "save_as_ir");
        wxCommandEvent save(wxEVT_BUTTON, kTweakSaveId);
        tool->GetEventHandler()->ProcessEvent(save);
        // Reached only when the save handler has come back and no ASSERT above has left the
        // callback. Whether a file was written is checked from its bytes below.
        saved = 1;
    };
    board->openItem(item);
    ASSERT_EQ(saved, 1);
    EXPECT_EQ(choosers, 1);
    EXPECT_TRUE(messages.shown.empty());
    const std::vector<unsigned char> bytes = fileBytes(dir.path() + "/cab.wav");
    // A 44-byte header and one stereo frame of two 4-byte floats, 52 bytes in all. The delayed
    // answer is 0, 1, 0, ..., so the silent frame before the impulse and the silence after it are
    // both left out of the file.
    ASSERT_EQ(bytes.size(), 44u + 8);  // one frame: the delayed impulse
    float left = 0.0f, right = 0.0f;
    // memcpy, since the bytes of a char vector may not be read through a float pointer. The left
    // sample fills bytes 44 to 47 and the right one 48 to 51.
    std::memcpy(&left, bytes.data() + 44, 4);
    std::memcpy(&right, bytes.data() + 48, 4);
    EXPECT_EQ(left, 1.0f);
    EXPECT_EQ(right, 1.0f);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/cab.txt"));
}

TEST(ImpulseResponseFileName, KeepsAWavExtensionAndGivesEveryOtherNameOne)
{
    // Only the last extension counts, and only in the file name: cab.wav.txt becomes cab.wav.wav,
    // while the dot in the folder a.b is left alone. An existing wav extension keeps its spelling
    // in any case, so .WAV is not rewritten.
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"/h/cab.wav", "/h/cab.wav"},   {"/h/cab.WAV", "/h/cab.WAV"},   {"/h/cab.Wav", "/h/cab.Wav"},
        {"/h/cab", "/h/cab.wav"},       {"/h/cab.txt", "/h/cab.wav"},   {"/h/cab.", "/h/cab.wav"},
        {"/h/my.take.wav", "/h/my.take.wav"}, {"/h/cab.wav.txt", "/h/cab.wav.wav"},
        {"/h/a.b/cab", "/h/a.b/cab.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(oruImpulseResponseFileName(c.typed), c.written) << c.typed;
}

TEST_F(TweakTools, ASuccessfulSaveClosesTheToolAndAFailedOneSaysSoAndStaysOpen)
{
    oruTempDir dir("ir_close_");
    TweakModuleIR tool(board.get(), wxID_ANY, "Save as IR...", wxDefaultPosition, wxSize(400, 300),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    tool.set(module.get());
    oruMessageScript messages;
    // A folder that does not exist: no file can be made there.
    EXPECT_FALSE(tool.saveTo(wxString(dir.path() + "/missing/ir")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Please provide a filename.");
    // Masked, so that the two flags must both be present while further style bits stay allowed.
    EXPECT_EQ(messages.shown[0].style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
    // A real modal run: the save ends it with 1.
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    bool saved = false;
    // ShowModal() blocks, so the save is queued first and runs inside the dialog's own event loop.
    // Capturing saved and dir by reference is sound because ShowModal() returns before either goes
    // out of scope.
    tool.CallAfter([&] { saved = tool.saveTo(wxString(dir.path() + "/ir")); });
    EXPECT_EQ(tool.ShowModal(), 1);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/ir.wav"));
    // Still the one message of the failed attempt: the successful save shows none.
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(TweakTools, AModuleThatLeftTheChainIsNeitherMeasuredNorSaved)
{
    oruTempDir dir("ir_gone_");
    TweakModuleFrequencyResponse tool(board.get(), wxID_ANY, "Frequency response", wxDefaultPosition,
                                      wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    TweakModuleIR ir(board.get(), wxID_ANY, "Save as IR...", wxDefaultPosition, wxSize(400, 300),
                     wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    tool.set(module.get());
    ir.set(module.get());
    // Proves there was a response to lose; otherwise the empty one expected below would say
    // nothing.
    ASSERT_FALSE(tool.response().empty());
    // A program change rebuilt the chain: the panel, and the module with it, are gone.
    panel->Destroy();
    // Keeps TearDown() from destroying the same window again.
    panel = nullptr;
    oruGuiTest::pump(10);
    // The fixture still owns the ToolModule object, so its counter can be read although its panel
    // is gone.
    const int blocks = module->blocks;
    oruMessageScript messages;
    wxCommandEvent refresh(wxEVT_BUTTON, kTweakRefreshId);
    tool.GetEventHandler()->ProcessEvent(refresh);
    EXPECT_TRUE(tool.response().empty());
    EXPECT_TRUE(tool.graph()->curvePoints(0).empty());
    EXPECT_FALSE(ir.saveTo(wxString(dir.path() + "/ir.wav")));
    EXPECT_EQ(module->blocks, blocks) << "the module was not asked";
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ir.wav"));
    // One message for the two actions: Refresh clears the plot silently, and the save alone
    // reports its failure.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Could not save file.");
}

// ---- Harmonic distortion, oscilloscope and transient response.

// Reddish pixels in the middle of a picture (away from the axis labels, which carry the axes'
// colours): what the output curve leaves there. The curve is drawn thin and smoothed into the
// background, so its pixels are the red mixed with the grey.
template <typename Test>
int pixelsInTheMiddle(const oruBitmap& picture, Test test)
{
    int count = 0;
    // Integer bounds: a picture of 400 x 300 is searched in columns 100 to 299 and rows 75 to 269.
    const int w = picture.GetWidth(), h = picture.GetHeight();
    for (int y = h / 4; y < h * 9 / 10; ++y)
        for (int x = w / 4; x < w * 3 / 4; ++x) {
            uint8_t r, g, b, a;
            picture.getPixel(x, y, r, g, b, a);
            count += test(r, g, b);
        }
    return count;
}
int reddishPixelsInTheMiddle(const oruBitmap& picture)
{
    // Red has to lead both other colours by 20: (150, 120, 120) counts, a plain grey such as (120,
    // 120, 120) does not.
    return pixelsInTheMiddle(picture, [](int r, int g, int b) { return r >= g + 20 && r >= b + 20; });
}

// Shows the dialog, keeps its picture and answers how many pixels of the red output curve it
// shows (of the dark spectrum curve with `dark`).
int keepPictureAndCountRed(wxDialog* dialog, const std::string& name, bool dark = false)
{
    dialog->Show();
    oruGuiTest::pump(150);
    auto shot = oruGuiTest::grabWindow(dialog);
    dialog->Hide();
    // Negative, so that a caller's lower bound fails when there was no picture to count in.
    if (!shot) return -1;
    oruGuiTest::saveArtefact(*shot, name);
    if (dark) return pixelsInTheMiddle(*shot, [](int r, int g, int b) { return r < 90 && g < 90 && b < 90; });
    return reddishPixelsInTheMiddle(*shot);
}

void choose(wxChoice* choice, int index)
{
    // SetSelection() sends no event in wxWidgets, so the one a user's choice would cause is built
    // and sent by hand.
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}

void refresh(wxDialog& dialog)
{
    wxCommandEvent event(wxEVT_BUTTON, kTweakRefreshId);
    dialog.GetEventHandler()->ProcessEvent(event);
}

TEST_F(TweakTools, TheDistortionScopeAndTransientToolsOpenFromTheBoardAndDrawTheModule)
{
    module->bend = true;
    // The tool's lists start from these globals. They are set before the dialog opens and put back
    // at the end of the case, since they outlive it.
    g_fThdFrequency = 1000.0f;
    g_iThdHarmonics = 2;
    oruModalProbe probe;
    int seen = 0;
    probe.onEnter = [&](wxDialog* d) {
        if (auto* thd = dynamic_cast<TweakModuleThdAnalysis*>(d)) {
            ++seen;
            EXPECT_EQ(thd->GetTitle(), "Harmonic Distortion Analysis");
            EXPECT_EQ(thd->core(), module.get());
            EXPECT_EQ(thd->frequencyChoice()->GetStringSelection(), "1000 Hz");
            EXPECT_EQ(thd->levelChoice()->GetStringSelection(), "0 dB");
            EXPECT_EQ(thd->harmonicsChoice()->GetStringSelection(), "2 harmonics");
            oruGraph* graph = thd->graph();
            EXPECT_EQ(graph->markerText(0), "Fundamental (1000 Hz) 0.0 dB");
            // Only the start of the level is compared: it fixes the harmonic and its frequency, 2
            // x 1000 Hz, and leaves the decimals to the measurement.
            EXPECT_TRUE(graph->markerText(1).StartsWith("2nd, even, (2000 Hz) -2")) << graph->markerText(1);
            EXPECT_TRUE(graph->markerText(2).empty());
            EXPECT_FLOAT_EQ(graph->scale(0).xMax, 22050.0f);
            EXPECT_EQ(graph->scale(0).yMin, -124.0f);
            EXPECT_EQ(graph->scale(0).yMax, 0.0f);
            // ln(22050 / 1000) = 3.093: this tool's warp follows from the test frequency and not
            // from the slider's 4.5.
            EXPECT_NEAR(graph->scale(0).xWarp, std::log(22050.0f) - std::log(1000.0f), 1e-5f);
            EXPECT_GT(keepPictureAndCountRed(thd, "thd_analysis_bent", true), 50) << "the black spectrum";
            EXPECT_FALSE(graph->curvePoints(0).empty());
        } else if (auto* scope = dynamic_cast<TweakModuleOscilloscope*>(d)) {
            ++seen;
            EXPECT_EQ(scope->GetTitle(), "Oscilloscope");
            EXPECT_EQ(scope->frequencyChoice()->GetStringSelection(), "300 Hz");
            EXPECT_EQ(scope->periodsChoice()->GetStringSelection(), "4 periods");
            // One period of 300 Hz lasts 44100 / 300 = 147 frames, so four periods take 588. The
            // time axis ends at the same point, 4 / 300 s = 13.333 ms.
            EXPECT_EQ(scope->trace().frames(), 588);
            EXPECT_EQ(scope->graph()->markerText(0), "Output (Red)");
            EXPECT_EQ(scope->graph()->markerText(1), "Input (Blue)");
            EXPECT_NEAR(scope->graph()->scale(0).xMax, 13.3333f, 1e-3f);
            // Each curve has an axis of its own, half as high again as its peak, so a curve fills
            // two thirds of the height above the middle line.
            EXPECT_FLOAT_EQ(scope->graph()->scale(0).yMax, 1.5f * scope->trace().outputPeak);
            EXPECT_FLOAT_EQ(scope->graph()->scale(1).yMax, 1.5f * scope->trace().inputPeak);
            EXPECT_GT(keepPictureAndCountRed(scope, "oscilloscope_bent"), 100) << "the red output curve";
            EXPECT_FALSE(scope->graph()->curvePoints(0).empty());
        } else if (auto* transient = dynamic_cast<TweakModuleTransient*>(d)) {
            ++seen;
            EXPECT_EQ(transient->GetTitle(), "Transient");
            EXPECT_EQ(transient->analysisLengthChoice()->GetStringSelection(), "1 sec");
            EXPECT_EQ(transient->transientLengthChoice()->GetStringSelection(), "100 ms");
            EXPECT_EQ(transient->trace().frames(), 44100);
            // 44100 is no multiple of 1024: 43 x 1024 = 44032 leaves 68. A short closing call
            // would show up here as 68.
            EXPECT_EQ(module->lastCount, 1024);
            EXPECT_NEAR(transient->graph()->scale(0).xMax, 1000.0f, 1e-3f);
            EXPECT_GT(keepPictureAndCountRed(transient, "transient_bent"), 100) << "the red output curve";
            // At 1 sec a pixel column covers a hundred samples: both halves of both curves are
            // drawn, the output reaching about as far below the middle line as above it.
            for (int curve : {0, 1}) {
                SCOPED_TRACE(curve);
                const oruGraphScale& scale = transient->graph()->scale(curve);
                const float middle = 0.5f * float(scale.plotHeight(transient->graph()->GetClientSize().y));
                // Both start on the middle line, so a curve without points has no extent and fails
                // the checks below. Pixel rows count downwards, which makes the smallest y the
                // top.
                float top = middle, bottom = middle;
                for (const oruPointF& p : transient->graph()->curvePoints(curve)) {
                    top = std::min(top, p.y);
                    bottom = std::max(bottom, p.y);
                }
                EXPECT_GT(middle - top, 0.5f * middle) << "the upper half";
                EXPECT_GT(bottom - middle, 0.5f * middle) << "the lower half";
                // Not an exact match, since the bend makes the output's halves unequal, about 1.1
                // above against 0.9 below for a full-scale sine. With the middle at 100 the two
                // may differ by up to 20 pixels.
                EXPECT_NEAR(bottom - middle, middle - top, 0.2f * middle);
            }
        }
    };
    board->openItem(itemOf(*board, oruTweakKind::ThdAnalysis));
    board->openItem(itemOf(*board, oruTweakKind::Oscilloscope));
    board->openItem(itemOf(*board, oruTweakKind::Transient));
    EXPECT_EQ(seen, 3);
    g_fThdFrequency = 150.0f;
    g_iThdHarmonics = 6;
}

TEST_F(TweakTools, TheToolsListsKeepTheirChoicesAcrossOpeningsAndOnlyRefreshMeasures)
{
    const long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    {
        // The inner scope destroys the dialog, so what the second opening shows can come only from
        // the remembered globals.
        TweakModuleOscilloscope scope(board.get(), wxID_ANY, "Oscilloscope", wxDefaultPosition, wxSize(400, 300), style);
        scope.set(module.get());
        ASSERT_EQ(scope.trace().frames(), 588);
        choose(scope.frequencyChoice(), 8);  // "5000 Hz"
        choose(scope.periodsChoice(), 0);    // "1 period"
        choose(scope.levelChoice(), 0);      // "-24 dB"
        EXPECT_EQ(scope.trace().frames(), 588) << "a choice alone measures nothing";
        refresh(scope);
        // 44100 / 5000 = 8.82 frames for the one period, cut down to 8.
        EXPECT_EQ(scope.trace().frames(), 8);
        // -24 dB is a factor of 10^(-24/20) = 0.063. With just 8 samples in the period none has to
        // fall exactly on the crest, hence the tolerance.
        EXPECT_NEAR(scope.trace().inputPeak, 0.0625f, 0.002f);
    }
    {
        TweakModuleTransient transient(board.get(), wxID_ANY, "Transient", wxDefaultPosition, wxSize(400, 300), style);
        transient.set(module.get());
        choose(transient.analysisLengthChoice(), 0);  // "10 ms"
        EXPECT_EQ(transient.trace().frames(), 44100);
        refresh(transient);
        EXPECT_EQ(transient.trace().frames(), 441);
    }
    {
        TweakModuleThdAnalysis thd(board.get(), wxID_ANY, "Harmonic Distortion Analysis", wxDefaultPosition,
                                   wxSize(400, 300), style);
        thd.set(module.get());
        // A copy, so that a new measurement could not change both sides of the comparison below.
        const std::vector<float> before = thd.analysis().levels;
        choose(thd.frequencyChoice(), 5);   // "1000 Hz"
        choose(thd.levelChoice(), 10);      // "64 dB"
        choose(thd.harmonicsChoice(), 11);  // "12 harmonics"
        EXPECT_EQ(thd.analysis().levels, before) << "a choice alone measures nothing";
        // The choice reaches the global at once, without Refresh. That is how a tool closed
        // unmeasured can still be remembered.
        EXPECT_EQ(g_fThdFrequency, 1000.0f);
        EXPECT_EQ(g_fThdLevel, 64.0f);
        EXPECT_EQ(g_iThdHarmonics, 12);
    }
    // Opened again, each shows the last choice; the oscilloscope's lists are its own.
    TweakModuleOscilloscope scope(board.get(), wxID_ANY, "Oscilloscope", wxDefaultPosition, wxSize(400, 300), style);
    // Checked before set(): the lists take their selection when the dialog is built.
    EXPECT_EQ(scope.frequencyChoice()->GetStringSelection(), "5000 Hz");
    EXPECT_EQ(scope.periodsChoice()->GetStringSelection(), "1 period");
    EXPECT_EQ(scope.levelChoice()->GetStringSelection(), "-24 dB");
    TweakModuleTransient transient(board.get(), wxID_ANY, "Transient", wxDefaultPosition, wxSize(400, 300), style);
    EXPECT_EQ(transient.analysisLengthChoice()->GetStringSelection(), "10 ms");
    // Still 300 Hz, although the oscilloscope was set to 5000 Hz and the distortion tool to 1000
    // Hz.
    EXPECT_EQ(transient.frequencyChoice()->GetStringSelection(), "300 Hz");
    EXPECT_EQ(transient.peakVolumeChoice()->GetStringSelection(), "0 dB");
    TweakModuleThdAnalysis thd(board.get(), wxID_ANY, "Harmonic Distortion Analysis", wxDefaultPosition,
                               wxSize(400, 300), style);
    EXPECT_EQ(thd.frequencyChoice()->GetStringSelection(), "1000 Hz");
    EXPECT_EQ(thd.levelChoice()->GetStringSelection(), "64 dB");
    EXPECT_EQ(thd.harmonicsChoice()->GetStringSelection(), "12 harmonics");
    thd.set(module.get());
    EXPECT_LE(thd.analysis().markers.size(), 12u);
    // 0.0 dB although the test level is now 64 dB: the fundamental is the reference and does not
    // follow the level played.
    EXPECT_EQ(thd.analysis().markers.at(0).text, "Fundamental (1000 Hz) 0.0 dB");
    // Back to the starting choices for the other cases.
    g_fOscFrequency = 300.0f, g_fOscLevel = 0.0f, g_fOscPeriods = 4.0f;
    g_fTrAnalysisLength = 1000.0f;
    g_fThdFrequency = 150.0f, g_fThdLevel = 0.0f, g_iThdHarmonics = 6;
}

TEST_F(TweakTools, ASilentModuleGetsAxesOfOneAndNoMarkers)
{
    module->bend = false;
    g_fOscLevel = -FLT_MAX;  // as if nothing came in: the silence level
    TweakModuleOscilloscope scope(board.get(), wxID_ANY, "Oscilloscope", wxDefaultPosition, wxSize(400, 300),
                                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // No entry of the list matches this level, so nothing is selected; the value in the global is
    // used all the same.
    EXPECT_EQ(scope.levelChoice()->GetSelection(), wxNOT_FOUND);
    scope.set(module.get());
    // One and a half times a peak of zero would give an axis without height, so a silent curve
    // gets -1 to 1 instead.
    EXPECT_EQ(scope.graph()->scale(0).yMin, -1.0f);
    EXPECT_EQ(scope.graph()->scale(0).yMax, 1.0f);
    EXPECT_EQ(scope.graph()->scale(1).yMax, 1.0f);
    g_fOscLevel = 0.0f;
    g_fThdLevel = -FLT_MAX;
    TweakModuleThdAnalysis thd(board.get(), wxID_ANY, "Harmonic Distortion Analysis", wxDefaultPosition,
                               wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    thd.set(module.get());
    // Not even the fundamental is marked, as silence has no level to refer the others to.
    EXPECT_TRUE(thd.graph()->markerText(0).empty());
    g_fThdLevel = 0.0f;
}

TEST_F(TweakTools, TheScopeAndTransientMeasureATubeStageWithoutRunningTheModule)
{
    orucTubeSettings settings;
    orucTube3<float, 0>::loadTubeDefaults(0, settings);  // a triode plate follower
    orucTube3<float, 0> stage;
    // Prepared for 44100 Hz, the rate ToolModule reports, so the frame counts below are the same
    // as for the module.
    stage.recompute(44100.0f, settings);
    const int blocks = module->blocks;
    const long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    TweakModuleOscilloscope scope(board.get(), wxID_ANY, "Sine wave response", wxDefaultPosition, wxSize(400, 300),
                                  style);
    // The dialog keeps the address of the caller's stage, as tube() shows, and uses it again on
    // Refresh. The stage must therefore outlive the dialogs, which its earlier declaration
    // ensures.
    scope.set(module.get(), &stage);
    EXPECT_EQ(scope.tube(), &stage);
    ASSERT_EQ(scope.trace().frames(), 588);
    EXPECT_NE(scope.trace().output, scope.trace().input) << "the stage's answer, not the test signal";
    EXPECT_GT(keepPictureAndCountRed(&scope, "oscilloscope_tube_stage"), 100) << "the red output curve";
    refresh(scope);  // the same stage again
    EXPECT_EQ(scope.tube(), &stage);
    EXPECT_EQ(scope.trace().frames(), 588);
    TweakModuleTransient transient(board.get(), wxID_ANY, "Transient response", wxDefaultPosition, wxSize(400, 300),
                                   style);
    transient.set(module.get(), &stage);
    EXPECT_EQ(transient.tube(), &stage);
    EXPECT_EQ(transient.trace().frames(), 44100);
    EXPECT_GT(keepPictureAndCountRed(&transient, "transient_tube_stage"), 100) << "the red output curve";
    EXPECT_EQ(module->blocks, blocks) << "the module itself never ran";
}

// ---- The real modules of both engines.

template <typename P>
class TweakToolsOnModules : public oruTweakRealSkinTest<P> {};

// Runs each case once for every entry of oruPrecisions, which supplies the sample type and the n
// of one engine.
TYPED_TEST_SUITE(TweakToolsOnModules, oruPrecisions);

TYPED_TEST(TweakToolsOnModules, TheToolsMeasureTheLiveModuleAtItsOwnRate)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTweakRig<T, n> rig("power_01");
    oruModulePanel* panel = rig.panel();
    ASSERT_NE(panel, nullptr);
    {
        tweakModuleDialog board(panel, 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                                wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        // With n equal to 1 the module runs at four times the engine's rate, 176400 Hz, and the
        // frequency axis then ends at 88200 Hz.
        const float rate = n == 1 ? 4 * 44100.0f : 44100.0f;
        oruModalProbe probe;
        int tools = 0;
        probe.onEnter = [&](wxDialog* d) {
            if (auto* tool = dynamic_cast<TweakModuleFrequencyResponse*>(d)) {
                ++tools;
                const oruFrequencyResponse& r = tool->response();
                ASSERT_EQ(r.db.size(), 4096u);
                EXPECT_EQ(r.sampleRate, rate);
                EXPECT_FLOAT_EQ(tool->graph()->scale(0).xMax, rate * 0.5f);
                bool finite = true;
                // NaN alone is ruled out; minus infinity, the logarithm of a silent bin, passes.
                for (float v : r.db) finite &= !std::isnan(v);
                EXPECT_TRUE(finite);
                // Kept for one engine, as both runs would save under the same name.
                if (n == 1) keepPicture(tool, "frequency_response_power_01");
                // The slider stretches the frequency axis.
                scroll(tool->slider(), 3.0f);
                EXPECT_FLOAT_EQ(tool->graph()->scale(0).xWarp, 3.0f);
            } else if (auto* ir = dynamic_cast<TweakModuleIR*>(d)) {
                ++tools;
                EXPECT_EQ(ir->audioProperties()->GetLabel(),
                          wxString::Format("%d Hz, Stereo, 32 bit float.", int(rate)));
                // Values that no valid capture gives, so the checks below show that the call
                // filled both in.
                int frames = -1, channels = 0;
                const oruImpulseCapture capture = ir->captureImpulseResponse(frames, channels);
                EXPECT_EQ(channels, 2);
                // One second in blocks of 1024 frames, rounded up: 176400 / 1024 = 172.3 gives
                // 173, and 44100 / 1024 = 43.07 gives 44.
                EXPECT_EQ(capture.blocks, n == 1 ? 173 : 44);
                EXPECT_GT(frames, 0);
                // The frame count may stay below the captured length of blocks x 1024, 45056 for
                // 44 blocks, but never exceed it.
                EXPECT_LE(frames, capture.blocks * 1024);
                float peak = 0.0f;
                for (float v : capture.samples) peak = std::max(peak, std::fabs(v));
                // The captured answer is scaled so that its largest sample is 1, whatever the
                // module's own gain.
                EXPECT_FLOAT_EQ(peak, 1.0f);
            }
        };
        board.openItem(itemOf(board, oruTweakKind::FrequencyResponse));
        board.openItem(itemOf(board, oruTweakKind::ImpulseResponse));
        EXPECT_EQ(tools, 2);
    }
    // The engine plays again after the measurements.
    const float peak = rig.play();
    // Sound at the output shows that the measurements no longer hold the audio back. Infinity
    // would pass this comparison, hence the separate check that the peak is finite.
    EXPECT_GT(peak, 0.0f);
    EXPECT_TRUE(std::isfinite(peak));
}

TYPED_TEST(TweakToolsOnModules, AChainEditFromAHostThreadWhileAToolIsOpenLeavesBothInert)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTweakRig<T, n> rig("power_01");
    oruModulePanel* panel = rig.panel();
    ASSERT_NE(panel, nullptr);
    II_miscCoreAccess* core = panel->getCore();
    tweakModuleDialog board(panel, 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    TweakModuleFrequencyResponse tool(&board, wxID_ANY, "Frequency response", wxDefaultPosition, wxSize(400, 300),
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    tool.set(core);
    ASSERT_FALSE(tool.response().empty());
    // The host removes the module (as a program change does, off the GUI thread) while the GUI
    // thread keeps measuring: each measurement either runs before the removal or not at all.
    std::atomic<bool> measuring{false};
    // The host waits for the flag and then deletes the module. From that moment core may dangle,
    // so the test itself must not dereference it.
    std::thread host([&] {
        while (!measuring.load()) std::this_thread::yield();
        rig.engine.deleteModule(core);
    });
    wxCommandEvent refresh(wxEVT_BUTTON, kTweakRefreshId);
    int rounds = 0;
    // Ends as soon as a measurement finds the module gone. The limit of 500 keeps the loop finite
    // if the host thread is slow to get its turn.
    for (; rounds < 500 && !tool.response().empty(); ++rounds) {
        tool.GetEventHandler()->ProcessEvent(refresh);
        // Raised after the first refresh, so at least one round runs while the module is certain
        // to be there.
        measuring.store(true);
    }
    // After the join the removal is complete, so the next refresh must come back empty even if all
    // 500 rounds ran before it.
    host.join();
    tool.GetEventHandler()->ProcessEvent(refresh);
    EXPECT_TRUE(tool.response().empty()) << "after " << rounds << " rounds";
    // An edit on the board opens nothing, and no record of the freed module is read.
    oruModalProbe probe;
    int opened = 0;
    probe.onEnter = [&](wxDialog* d) { opened += dynamic_cast<oruTweakEditorDialog*>(d) != nullptr; };
    for (size_t i = 0; i < board.items().size(); ++i)
        if (board.items()[i].kind == int32_t(oruTweakKind::Tube)) {
            board.setHoverItem(int(i));
            // The board still lists its old items and must go on drawing a view for them, with one
            // of them hovered, although their module is gone.
            EXPECT_NE(board.composeView(), nullptr);
            board.openItem(int(i));
        }
    EXPECT_EQ(opened, 0);
    oruGuiTest::pump(50);  // the panel's window goes on the GUI thread
    tool.GetEventHandler()->ProcessEvent(refresh);
    EXPECT_TRUE(tool.response().empty());
}

}  // namespace
