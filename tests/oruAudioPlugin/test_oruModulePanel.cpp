// The module panel base on the real engine: the button group's places and masks, the enable
// and mono/stereo buttons, reflection posted from another thread, parameter access with and
// without a module, module settings files through the chooser seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include <wx/filefn.h>

#include "oruEditorIds.h"
#include "oruEditorTestBench.h"
#include "oruLogCapture.h"
#include "oruPushButton.h"

namespace {

// Counts matching rows, not matches: a row holding the text twice still adds 1. The search is a
// plain substring test, so a caller can pass just the fixed part of a message.
int countRows(oruLogCapture& capture, const char* text)
{
    int count = 0;
    for (const auto& row : capture.rows()) count += row.text.find(text) != std::string::npos;
    return count;
}

// Reads in binary mode so that no newline translation changes the bytes. A file that cannot be
// opened gives an empty vector, the same as an empty file, so the round-trip test asserts that the
// file exists before it calls this.
std::vector<unsigned char> fileBytes(const wxString& path)
{
    std::ifstream in(path.ToStdString(), std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and a load
// right afterwards sees all of it. Opening truncates, so a shorter block leaves no tail of a
// longer one.
void writeBytes(const wxString& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path.ToStdString(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
}

// Takes ownership of the block getPreset hands back and frees it after copying. The size is asked
// for with the same argument, 10, because the bare pointer carries no length.
std::vector<unsigned char> presetOf(II_miscCoreAccess* core)
{
    const int size = core->getPresetSize(10);
    std::unique_ptr<unsigned char[]> block(core->getPreset(10));
    return std::vector<unsigned char>(block.get(), block.get() + size);
}

// Gives each test its own bench, while the panel styles and the settings file chooser are static
// state outside it and have to be reset by hand. Tests change styles before a panel is built and
// drive panels by processing hand-made events, so no real mouse or file dialog is involved.
class ModulePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        // The styles map outlives a test, so it is emptied before the bench is built as well as in
        // TearDown.
        oruTestPanel::styles().clear();
        b = std::make_unique<oruEditorTestBench>(8);
        b->skin.writeBackground("test_gain", 128, 120, 40, 40);
        b->skin.writeBackground("test_pass", 128, 40, 120, 40);
    }
    void TearDown() override
    {
        // The choosers installed by the tests capture locals of the test body by reference. Those
        // are gone by now, so the chooser is dropped before anything else is torn down.
        oruSetSettingsFileChooser(nullptr);
        b.reset();
        oruTestPanel::styles().clear();
    }
    // Opens the editor on a chain of `types`.
    void open(std::initializer_list<const char*> types)
    {
        for (const char* type : types) b->engine->append(type);
        ASSERT_NE(b->open(), nullptr);
    }
    // XRCID gives a valid number even for a name nothing uses, so a button that was not built
    // shows up as a null result here and not as an error.
    wxWindow* child(oruModulePanel* panel, const char* id) { return panel->FindWindow(XRCID(id)); }

    std::unique_ptr<oruEditorTestBench> b;
};

}  // namespace

// Each button is an offset from one origin, in steps of 18 pixels. For origin (674, 5) the enable
// button is at (674, 5), tweak at (674, 23), mono/stereo at (674, 41), load at (692, 23) and save
// at (692, 41).
TEST_F(ModulePanel, TheButtonGroupStandsOnItsGridFromItsOrigin)
{
    struct Case {
        const char* what;
        wxPoint origin;
        wxString resource;
        wxPoint expected;  // where the enable button lands
    };
    // The last case gives both an origin and a resource name, and the resource wins: the group
    // starts at (600, 20), not (674, 5), which puts the save button at (618, 56).
    const Case cases[] = {
        {"default origin", wxPoint(674, 5), wxString(), wxPoint(674, 5)},
        {"amplifier family", wxPoint(674, 58), wxString(), wxPoint(674, 58)},
        {"skin placeholder", wxPoint(674, 5), "IDS_TEST_PLACEHOLDER_PANEL", wxPoint(600, 20)},
    };
    for (const Case& c : cases) {
        oruTestPanel::styles()["test_gain"] = {128, 63, c.origin, c.resource};
        b->engine->append("test_gain");
        // The editor opens in the first round and is kept for the later ones. Each round adds one
        // more module, so the panel under test is the last one, at getModuleCount() - 1, and the
        // refresh lets the open editor follow the longer chain.
        if (!b->gui) { ASSERT_NE(b->open(), nullptr); }
        b->gui->refreshModuleConfiguration(true);
        oruModulePanel* panel = b->panel(b->engine->getModuleCount() - 1);
        ASSERT_NE(panel, nullptr) << c.what;
        const wxPoint o = c.expected;
        const std::pair<const char*, wxPoint> places[] = {
            {"IDS_ENABLE_MODULE", o},           {"IDS_TWEAK", o + wxPoint(0, 18)},
            {"IDS_BUTTON_MONO_STEREO", o + wxPoint(0, 36)}, {"IDS_LOAD_PRESET", o + wxPoint(18, 18)},
            {"IDS_SAVE_PRESET", o + wxPoint(18, 36)},
        };
        for (const auto& place : places) {
            wxWindow* button = child(panel, place.first);
            ASSERT_NE(button, nullptr) << c.what << " " << place.first;
            EXPECT_EQ(button->GetPosition(), place.second) << c.what << " " << place.first;
        }
        // Mask 63 sets all six low bits, and still no normalize button appears. The placeholder
        // gives its position but must not remain as a window on the panel.
        EXPECT_EQ(child(panel, "IDS_NORMALIZE_INPUT"), nullptr) << c.what;
        EXPECT_EQ(child(panel, "IDS_BUTTON_GROUP_PLACEHOLDER"), nullptr) << c.what;
    }
}

// The rows can be read as differences. From 63 to 43 the bits 16 and 4 are cleared and tweak and
// mono/stereo go; from 43 to 40 the bits 2 and 1 are cleared and load and save go. With 40, made
// of 32 and 8, the enable button is still there.
TEST_F(ModulePanel, TheMaskChoosesTheButtons)
{
    struct Case {
        int mask;
        bool enable, tweak, mono, load, save;
    };
    const Case cases[] = {
        {63, true, true, true, true, true},
        {43, true, false, false, true, true},
        {40, true, false, false, false, false},
        {0, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The style is stored per type, so it is replaced before the next module of that type is
        // appended and its panel built.
        oruTestPanel::styles()["test_gain"] = {128, c.mask, wxPoint(674, 5), wxString()};
        b->engine->append("test_gain");
        if (!b->gui) { ASSERT_NE(b->open(), nullptr); }
        b->gui->refreshModuleConfiguration(true);
        oruModulePanel* panel = b->panel(b->engine->getModuleCount() - 1);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(child(panel, "IDS_ENABLE_MODULE") != nullptr, c.enable) << c.mask;
        EXPECT_EQ(child(panel, "IDS_TWEAK") != nullptr, c.tweak) << c.mask;
        EXPECT_EQ(child(panel, "IDS_BUTTON_MONO_STEREO") != nullptr, c.mono) << c.mask;
        EXPECT_EQ(child(panel, "IDS_LOAD_PRESET") != nullptr, c.load) << c.mask;
        EXPECT_EQ(child(panel, "IDS_SAVE_PRESET") != nullptr, c.save) << c.mask;
        EXPECT_EQ(child(panel, "IDS_NORMALIZE_INPUT"), nullptr) << c.mask;
    }
}

// A second setUpPanel must report success and add no children, or the buttons would be stacked
// twice. A filler has no module to control, so its enable button is null and callers have to allow
// for that.
TEST_F(ModulePanel, SetUpTwiceBuildsOnceAndAFillerIsABareEmptyPanel)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    const size_t children = panel->GetChildren().size();
    EXPECT_TRUE(panel->setUpPanel());
    EXPECT_EQ(panel->GetChildren().size(), children);
    oruModulePanel* filler = b->gui->getFiller(1);
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(filler->GetSize(), wxSize(750, 64));
    EXPECT_EQ(filler->getEnableButton(), nullptr);
    EXPECT_TRUE(filler->GetChildren().empty());
}

// Follows one click through the handler: the active flag changes between a "doSkipProcessing" and
// a "dontSkipProcessing" log row, one of each, and the id of the last parameter set becomes 114.
TEST_F(ModulePanel, AnEnableClickSwitchesTheModuleOffAroundASkipAndGreysTheOtherControls)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    II_miscCoreAccess* core = b->engine->at(0);
    ASSERT_TRUE(core->isActive());
    oruPushButton* enable = panel->getEnableButton();
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->getState());
    oruLogCapture capture;
    // The event is made by hand and does not toggle the button as a real click would, so the new
    // state is set first and the event sent after it.
    enable->setState(false, false);
    wxCommandEvent click(wxEVT_BUTTON, oruEditorIds::enableModule());
    panel->GetEventHandler()->ProcessEvent(click);
    EXPECT_FALSE(core->isActive());
    EXPECT_EQ(panel->getLastParameterId(), 114);
    EXPECT_EQ(countRows(capture, "doSkipProcessing = 1"), 1);
    EXPECT_EQ(countRows(capture, "dontSkipProcessing = 0"), 1);
    // The enable button has to stay usable while its siblings are greyed, since it is the way to
    // switch the module on again.
    for (wxWindow* w : panel->GetChildren())
        EXPECT_EQ(w->IsThisEnabled(), w == enable) << w->GetId();
    // A reflection reads the state back from the module, so the button staying off shows that
    // panel and module agree.
    panel->reflectGUI(true);
    EXPECT_FALSE(enable->getState());
    // And on again.
    enable->setState(true, false);
    panel->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(core->isActive());
    for (wxWindow* w : panel->GetChildren()) EXPECT_TRUE(w->IsThisEnabled()) << w->GetId();
}

TEST_F(ModulePanel, MonoStereoButtonAndMenuSwitchTheChannelMode)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    II_miscCoreAccess* core = b->engine->at(0);
    // Starts from a known mode, 1, so that the button event has to move it to 2. The button's
    // state is true for mode 2 and false for mode 1, and the menu command brings both back.
    core->setChannelMode(1);
    wxCommandEvent button(wxEVT_BUTTON, oruEditorIds::monoStereo());
    panel->GetEventHandler()->ProcessEvent(button);
    EXPECT_EQ(core->getChannelMode(), 2);
    EXPECT_TRUE(panel->getMonoStereoButton()->getState());
    wxCommandEvent mono(wxEVT_MENU, XRCID("IDS_FORCE_MONO"));
    panel->GetEventHandler()->ProcessEvent(mono);
    EXPECT_EQ(core->getChannelMode(), 1);
    EXPECT_FALSE(panel->getMonoStereoButton()->getState());
}

// Called off the GUI thread, reflectGUI may only queue its work. The refresh count stays put until
// settle runs the queued events, then goes up by exactly one.
TEST_F(ModulePanel, AReflectFromAnotherThreadWaitsForTheGuiThread)
{
    open({"test_gain"});
    oruTestPanel* panel = b->panel(0);
    // Lets refreshes left over from opening the editor finish first; otherwise they could be
    // counted as the one posted by the thread.
    b->settle();
    const int before = panel->refreshes;
    std::thread host([&] { panel->reflectGUI(false); });
    // Joining before the check means the call has fully returned, so an unchanged count shows a
    // deferred refresh and not a thread that has yet to run. It also keeps the two threads from
    // touching the counter at once.
    host.join();
    EXPECT_EQ(panel->refreshes, before);
    b->settle();
    EXPECT_EQ(panel->refreshes, before + 1);
}

// The same setter serves two targets: a panel with a module writes to that module, while the chain
// header, which has none, writes to the chain. Getters leave the caller's variable as it was when
// the id is unknown.
TEST_F(ModulePanel, ParametersGoToTheModuleOrWithoutOneToTheChain)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    panel->setParameterFloat(ORU_TEST_GAIN_PARAM, -6.0f, false);
    // Starts at a value the test does not expect, so a getter that returned true without writing
    // would be caught by the comparison below.
    float level = 99.0f;
    EXPECT_TRUE(b->engine->at(0)->getParameterFloat(ORU_TEST_GAIN_PARAM, &level));
    EXPECT_FLOAT_EQ(level, -6.0f);
    EXPECT_EQ(panel->getLastParameterId(), ORU_TEST_GAIN_PARAM);
    float unknown = 5.0f;
    EXPECT_FALSE(panel->getParameterFloat(999, unknown));  // probe-id: nobody's
    EXPECT_EQ(unknown, 5.0f);  // left alone

    oruModulePanel* header = b->gui->getChainHeader();
    header->setParameterFloat(oruCode(oruStockId::OutputLevel), -6.0f, false);
    float output = 0.0f;
    EXPECT_TRUE(b->engine->getChainParameterFloat(oruCode(oruStockId::OutputLevel), &output));
    EXPECT_FLOAT_EQ(output, -6.0f);
    EXPECT_TRUE(header->getParameterFloat(oruCode(oruStockId::OutputLevel), output));
    wxString text = "kept";
    header->getParameterString(116, text);  // probe-id: not the header's
    EXPECT_EQ(text, "kept");
}

// Saves from the first panel and loads into the second, so the values can reach the second module
// only through the file. The save arrives as a button event and the load as a menu event, which
// covers both ways in.
TEST_F(ModulePanel, ASettingsFileRoundTripsByteForByte)
{
    open({"test_gain", "test_gain"});
    oruModulePanel* first = b->panel(0);
    first->setParameterFloat(ORU_TEST_GAIN_PARAM, -9.5f, false);
    b->engine->at(0)->setChannelMode(1);
    // The name is given with .txt on purpose: the panel swaps the extension for the module type,
    // so the file written is live.test_gain.
    const wxString typed = b->skin.root() + "/moduleparams/live.txt";
    // A fresh data root has no folder for module settings yet: the save makes it first.
    std::filesystem::remove_all((b->skin.root() + "/moduleparams").ToStdString());
    std::vector<oruSettingsFileRequest> requests;
    bool folderThere = false;
    oruSetSettingsFileChooser([&](const oruSettingsFileRequest& r) {
        requests.push_back(r);
        // Sampled inside the chooser, at the moment it is asked, because a check after the save
        // could not tell whether the folder was made before or after the choice.
        folderThere = wxDirExists(r.rootFolder);
        return typed;
    });
    wxCommandEvent save(wxEVT_BUTTON, oruEditorIds::savePreset());
    first->GetEventHandler()->ProcessEvent(save);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(folderThere);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].rootFolder, b->skin.root() + "/moduleparams");
    EXPECT_EQ(requests[0].extension, "test_gain");
    EXPECT_EQ(requests[0].caption, "Save module parameters");
    const wxString file = b->skin.root() + "/moduleparams/live.test_gain";
    ASSERT_TRUE(wxFileExists(file));
    const std::vector<unsigned char> saved = fileBytes(file);
    EXPECT_EQ(saved, presetOf(b->engine->at(0)));
    // Two 4-byte switch words, for enable and channel mode, followed by a 4-byte float level: 12
    // bytes with no header.
    EXPECT_EQ(static_cast<int>(saved.size()), 8 + 4);

    oruSetSettingsFileChooser([&](const oruSettingsFileRequest& r) {
        requests.push_back(r);
        return file;
    });
    oruModulePanel* second = b->panel(1);
    wxCommandEvent load(wxEVT_MENU, oruEditorIds::loadPreset());
    second->GetEventHandler()->ProcessEvent(load);
    EXPECT_FALSE(requests.back().save);
    EXPECT_EQ(requests.back().caption, "Load module parameters");
    EXPECT_EQ(presetOf(b->engine->at(1)), saved);
    EXPECT_EQ(b->engine->at(1)->getChannelMode(), 1);
    EXPECT_FALSE(second->getMonoStereoButton()->getState());
}

TEST_F(ModulePanel, ASettingsFileOfAnotherLengthIsRefusedAndChangesNothing)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    // A level other than 0 matters here, because the files below are all zero bytes: if one were
    // taken in spite of its length, the level would change and the comparison would show it.
    panel->setParameterFloat(ORU_TEST_GAIN_PARAM, 3.0f, false);
    const std::vector<unsigned char> before = presetOf(b->engine->at(0));
    const int size = static_cast<int>(before.size());
    // One byte short, one byte long and empty. With a 12-byte preset the first round expects "File
    // length is 11, should be 12".
    for (int length : {size - 1, size + 1, 0}) {
        const wxString file = b->skin.root() + "/moduleparams/odd.test_gain";
        std::vector<unsigned char> bytes(static_cast<size_t>(length), 0);
        writeBytes(file, bytes);
        oruLogCapture capture;
        oruSetSettingsFileChooser([&](const oruSettingsFileRequest&) { return file; });
        wxCommandEvent load(wxEVT_BUTTON, oruEditorIds::loadPreset());
        panel->GetEventHandler()->ProcessEvent(load);
        const std::string expected = "File length is " + std::to_string(length) + ", should be " + std::to_string(size);
        EXPECT_EQ(countRows(capture, expected.c_str()), 1) << length;
        EXPECT_EQ(countRows(capture, "Parameter file format may have changed."), 1) << length;
        EXPECT_EQ(presetOf(b->engine->at(0)), before) << length;
    }
    // Cancelling still shows the module's state.
    oruTestPanel* test = b->panel(0);
    const int refreshes = test->refreshes;
    // An empty path is how the chooser reports a cancel. No file is read, yet the panel refreshes
    // once.
    oruSetSettingsFileChooser([](const oruSettingsFileRequest&) { return wxString(); });
    wxCommandEvent load(wxEVT_BUTTON, oruEditorIds::loadPreset());
    test->GetEventHandler()->ProcessEvent(load);
    EXPECT_EQ(test->refreshes, refreshes + 1);
}

// Any file of the right length is taken: whatever its bytes, the module ends in a state it can
// hold (switch words read as on only when they say so, a level out of range falls back to 0 dB)
// and the panel's buttons show that state. The address-sanitizer run repeats this case.
TEST_F(ModulePanel, FilesOfTheRightLengthWithAnyBytesLoadIntoAStateThePanelShows)
{
    open({"test_gain"});
    oruModulePanel* panel = b->panel(0);
    II_miscCoreAccess* core = b->engine->at(0);
    const int size = core->getPresetSize(10);
    // The offsets used below (0 and 4 for the switch words, 8 for the level) hold only for this
    // size, so the test stops here if the layout grows.
    ASSERT_EQ(size, 12);
    const wxString file = b->skin.root() + "/moduleparams/fuzzed.test_gain";
    oruSetSettingsFileChooser([&](const oruSettingsFileRequest&) { return file; });
    // The seed is fixed so that every run draws the same sequence and a failing round, printed
    // with the message, can be repeated.
    std::mt19937 random(20261217u);
    // Copies the word bytewise in the machine's own order, which avoids an unaligned or wrongly
    // typed write into the byte vector.
    const auto put = [](std::vector<unsigned char>& bytes, size_t at, uint32_t word) {
        std::memcpy(bytes.data() + at, &word, sizeof word);
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        // Half of the switch words say "on", so both states of both buttons are met.
        if (random() & 1) put(bytes, 0, static_cast<uint32_t>(ORUC_SWITCH_ON));
        if (random() & 1) put(bytes, 4, static_cast<uint32_t>(ORUC_SWITCH_ON));
        // A quarter of the levels lie in range, so the value is taken as well as refused.
        if ((random() & 3) == 0) {
            const float level = std::uniform_real_distribution<float>(-32.0f, 32.0f)(random);
            std::memcpy(bytes.data() + 8, &level, sizeof level);
        }
        writeBytes(file, bytes);
        oruLogCapture capture;
        wxCommandEvent load(wxEVT_BUTTON, oruEditorIds::loadPreset());
        panel->GetEventHandler()->ProcessEvent(load);
        ASSERT_EQ(countRows(capture, "File length is"), 0) << round;

        int32_t words[2];
        float stored;
        std::memcpy(words, bytes.data(), sizeof words);
        std::memcpy(&stored, bytes.data() + 8, sizeof stored);
        // Only the exact ORUC_SWITCH_ON word counts as on; any other pattern means off. For the
        // second word, on means mode 1 and anything else mode 2.
        const bool on = words[0] == ORUC_SWITCH_ON;
        const int mode = words[1] == ORUC_SWITCH_ON ? 1 : 2;
        // The limits are inclusive: 32 is kept, while 40, infinity and NaN become 0. The finite
        // check also keeps NaN out of the expected value, as NaN would not compare equal even to
        // itself.
        const float expected = std::isfinite(stored) && std::fabs(stored) <= 32.0f ? stored : 0.0f;
        ASSERT_EQ(core->isActive(), on) << round;
        ASSERT_EQ(core->getChannelMode(), mode) << round;
        // NAN equals nothing, so the comparison fails if the getter leaves the variable untouched.
        float level = NAN;
        ASSERT_TRUE(panel->getParameterFloat(ORU_TEST_GAIN_PARAM, level)) << round;
        ASSERT_EQ(level, expected) << round;
        ASSERT_EQ(panel->getEnableButton()->getState(), on) << round;
        ASSERT_EQ(panel->getMonoStereoButton()->getState(), mode == 2) << round;
    }
}

// The part after the last dot is replaced: "/p/a.b.c" becomes "/p/a.b.chorus". A name without a
// dot gets the type appended, and one that already ends in it does not get it twice.
TEST_F(ModulePanel, SettingsFilesAreNamedAfterTheModuleType)
{
    const std::pair<const char*, const char*> names[] = {
        {"/p/live", "/p/live.chorus"},
        {"/p/live.txt", "/p/live.chorus"},
        {"/p/a.b.c", "/p/a.b.chorus"},
        {"/p/live.chorus", "/p/live.chorus"},
    };
    for (const auto& name : names)
        EXPECT_EQ(oruModulePanel::settingsFilePath(name.first, "chorus"), name.second) << name.first;
}

TEST_F(ModulePanel, AFailedSaveIsReportedAndLeavesNoFile)
{
    open({"test_gain"});
    // The folder does not exist, and saving must not create it for a path picked elsewhere, so
    // opening the file fails.
    const wxString nowhere = b->skin.root() + "/missing-folder/live";
    oruSetSettingsFileChooser([&](const oruSettingsFileRequest&) { return nowhere; });
    oruLogCapture capture;
    wxCommandEvent save(wxEVT_MENU, oruEditorIds::savePreset());
    b->panel(0)->GetEventHandler()->ProcessEvent(save);
    EXPECT_EQ(countRows(capture, "Could not save file:"), 1);
    EXPECT_FALSE(wxFileExists(nowhere + ".test_gain"));
    // The block is null though the length says 4, so the failure has to be returned without
    // reading the data.
    EXPECT_FALSE(oruModulePanel::writeSettingsFile(nowhere + ".x", nullptr, 4));
}

// A panel hidden or shown again repaints its own place only: the panels above and below it
// keep their pixels (the toolkit would otherwise redraw the whole editor for it).
TEST_F(ModulePanel, APanelHiddenOrShownRepaintsNoOtherPanel)
{
    open({"test_gain", "test_pass", "test_gain"});
    // Paints still pending from opening the editor are handled before the counters are attached.
    b->settle();
    std::map<wxWindow*, int> paints;
    for (int k = 0; k < 3; ++k)
        b->panel(k)->Bind(wxEVT_PAINT, [&paints, panel = b->panel(k)](wxPaintEvent& event) {
            ++paints[panel];
            // Passes the event on to the panel's own paint handler; without this the counter would
            // swallow it and the panel would not be drawn.
            event.Skip();
        });
    oruModulePanel* middle = b->panel(1);
    ASSERT_TRUE(middle->IsShown());
    // Hidden: no panel paints. Shown: the middle one paints (wait for it), the others not.
    for (const bool show : {false, true}) {
        paints.clear();
        middle->Show(show);
        EXPECT_EQ(middle->IsShown(), show);
        // Waits for the first paint of the middle panel, up to 500 pumps, and is skipped when
        // hiding, as no paint is expected then. The settle after it gives late paints of the
        // neighbours time to be counted.
        for (int turn = 0; show && paints[middle] == 0 && turn < 500; ++turn) oruGuiTest::pump(10);
        b->settle();
        if (show) EXPECT_GE(paints[middle], 1) << "shown";
        else EXPECT_EQ(paints[middle], 0) << "hidden";
        EXPECT_EQ(paints[b->panel(0)], 0) << (show ? "shown" : "hidden");
        EXPECT_EQ(paints[b->panel(2)], 0) << (show ? "shown" : "hidden");
    }
}

// With no control picked the parameter is -1 and nothing is logged. With one picked that sets no
// parameter, the clear command logs its message once and the parameter map keeps its size.
TEST_F(ModulePanel, MidiLearnWithoutAPickedControlDoesNothing)
{
    open({"test_gain"});
    oruLogCapture capture;
    EXPECT_EQ(b->panel(0)->getPickedControlParameter(), -1);
    EXPECT_EQ(countRows(capture, "cannot be mapped"), 0);
    // A control whose handler sets no parameter: the message, and no map change.
    oruControl::setMidiLearnControl(b->panel(0)->getMonoStereoButton());
    const size_t entries = b->engine->getParamMap()->size();
    wxCommandEvent clear(wxEVT_MENU, XRCID("IDS_ORU_CONTROL_MIDI_CLEAR"));
    b->panel(0)->GetEventHandler()->ProcessEvent(clear);
    EXPECT_EQ(countRows(capture, "This control cannot be mapped to a midi event."), 1);
    EXPECT_EQ(b->engine->getParamMap()->size(), entries);
}
