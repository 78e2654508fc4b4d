// The chain header under a display, in the product editor on the generated skin: normalising
// with its countdown, the level knobs, the meters and the limiter lamp, the program and bank
// lists (a list control of the test's own stands in the skin's drop-downs), the options button,
// the user guide's language, and the options dialog on the editor's modal stack.
#include "chainHeaderPanel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/xrc/xmlres.h>

#include "Tarnixoptions.h"
#include "oruBitmap.h"
#include "oruControlValue.h"
#include "oruEditorTestBench.h"
#include "oruModalProbe.h"
#include "oruMessageScript.h"
#include "oruPresetManager.h"
#include "oruPushButton.h"

namespace {

// The skin's drop-downs in these tests: a plain control that keeps its items.
class FakeList : public wxControl {
public:
    FakeList() = default;
    struct Item {
        wxString label;
        int value;
    };
    std::vector<Item> items;
    int selected = -1;
    int editDialogs = 0;
};

class FakeListHandler : public wxXmlResourceHandler {
public:
    wxObject* DoCreateResource() override
    {
        auto* list = new FakeList;
        list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), wxBORDER_NONE, wxDefaultValidator, GetName());
        SetupWindow(list);
        return list;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, "oruDropDown"); }
};

class FakeListAdapter : public II_chainHeaderList {
public:
    explicit FakeListAdapter(FakeList* list) : m_list(list) {}
    void clearItems() override
    {
        m_list->items.clear();
        m_list->selected = -1;
    }
    void addItem(const wxString& label, int value) override { m_list->items.push_back({label, value}); }
    void selectByValue(int value) override
    {
        m_list->selected = -1;
        for (size_t k = 0; k < m_list->items.size(); ++k)
            if (m_list->items[k].value == value) m_list->selected = static_cast<int>(k);
    }
    bool hasSelection() override { return m_list->selected >= 0; }
    wxString selectedLabel() override { return hasSelection() ? m_list->items[m_list->selected].label : wxString(); }
    int selectedValue() override { return hasSelection() ? m_list->items[m_list->selected].value : -1; }
    void openEditDialog() override { ++m_list->editDialogs; }

private:
    FakeList* m_list;
};

// The product engine with the header's engine operations recorded and its answers chosen.
class HeaderEngine : public oruEditorTestEngine {
public:
    float getInputLevelDb() override { return inputLevel; }
    float getOutputLevelDb() override { return outputLevel; }
    float getInputPeakDb() override { return inputPeak; }
    float getFlushedValue() override { return lamp; }
    void resetInputPeak() override { calls.push_back("resetInputPeak"); }
    void setInputAutoLevel(bool on) override { calls.push_back(on ? "inputAuto on" : "inputAuto off"); }
    void resetOutputPeak() override { calls.push_back("resetOutputPeak"); }
    void setOutputPeakFollow(bool on) override { calls.push_back(on ? "outputAuto on" : "outputAuto off"); }
    bool setChainParameterFloat(int id, float value) override
    {
        levels.push_back({id, value});
        return oruEditorTestEngine::setChainParameterFloat(id, value);
    }
    bool sendAutomationFloat(int, float) override
    {
        calls.push_back("automation");
        return true;
    }
    int savePresetToBank(const wxString& bankName, int bank, const wxString& program, int slot) override
    {
        saves.push_back({bankName, bank, program, slot});
        return saveAnswer;
    }
    int getCurrentBank() override { return currentBank; }
    int getCurrentProgramId() override { return currentProgram; }
    int setProgram(int id) override
    {
        calls.push_back("setProgram " + std::to_string(id));
        return 1;
    }
    bool selectBank(int id) override
    {
        calls.push_back("selectBank " + std::to_string(id));
        return true;
    }
    void deleteBank() override { calls.push_back("deleteBank"); }
    bool getOutputLimiter() override { return limiter; }
    bool isDoublePrecision() override { return doublePrecision; }
    void loadOptions() override
    {
        calls.push_back("loadOptions");
        oruEditorTestEngine::loadOptions();
    }
    wxString getUserGuideName() override { return "userguide.pdf"; }

    struct Save {
        wxString bankName;
        int bank;
        wxString program;
        int slot;
    };
    std::vector<std::string> calls;
    std::vector<std::pair<int, float>> levels;
    std::vector<Save> saves;
    float inputLevel = -3.4028235e38f, outputLevel = -3.4028235e38f, inputPeak = -3.4028235e38f, lamp = 0.0f;
    int saveAnswer = 0;
    int currentBank = -1, currentProgram = -1;
    bool limiter = true;
    bool doublePrecision = false;
};

class ChainHeader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        // Ahead of the editor's own handlers, so it makes the drop-downs.
        static const bool handlerAdded = (wxXmlResource::Get()->InsertHandler(new FakeListHandler), true);
        (void)handlerAdded;
        bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
        // After the bench: installing the product's editor installs its own binder.
        m_previousBinder = oruSetChainHeaderListBinder([](wxWindow* control) -> std::unique_ptr<II_chainHeaderList> {
            auto* list = dynamic_cast<FakeList*>(control);
            return list ? std::make_unique<FakeListAdapter>(list) : nullptr;
        });
        const std::string root = bench->skin.root().ToStdString();
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
        std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
        std::filesystem::create_directories(root + "/banks");
        ASSERT_TRUE(bench->open());
        engine = std::make_unique<HeaderEngine>();
        engine->postCtor(-1, -1);
        banks = engine->getPresetManager();
    }
    void TearDown() override
    {
        if (header) header->Destroy();
        oruGuiTest::pump(10);
        engine.reset();
        bench.reset();
        oruSetChainHeaderListBinder(m_previousBinder);
        chainHeaderPanel::setLanguageQuery(nullptr);
        chainHeaderPanel::setDocumentOpener(nullptr);
        oruControlValue::setCtrlKeyQuery(nullptr);
    }

    // A header on the recording engine, set up inside the editor below its own header.
    chainHeaderPanel* makeHeader()
    {
        header = new chainHeaderPanel(bench->gui, engine.get(), wxPoint(0, 130));
        header->setUpPanel();
        header->meterTimer()->Stop();  // the test ticks
        return header;
    }
    FakeList* list(const char* id) { return dynamic_cast<FakeList*>(header->FindWindow(XRCID(id))); }
    void command(const char* id, wxEventType type = wxEVT_BUTTON)
    {
        wxCommandEvent event(type, XRCID(id));
        header->GetEventHandler()->ProcessEvent(event);
    }
    void turn(oruControl* knob, float value)
    {
        knob->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), static_cast<int>(value));
        header->GetEventHandler()->ProcessEvent(event);
    }
    // A bank "Rig" with programs in slots 4, 0 and 9 (saved in that order).
    int makeBank()
    {
        const int bank = banks->newBank();
        EXPECT_GE(bank, 0);
        const uint8_t chunk[8] = {};
        for (int slot : {4, 0, 9})
            EXPECT_EQ(banks->savePresetToBank("Rig", bank, wxString::Format("P%d", slot), slot, chunk, 8), slot);
        return bank;
    }
    bool called(const std::string& call) const
    {
        return std::find(engine->calls.begin(), engine->calls.end(), call) != engine->calls.end();
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<HeaderEngine> engine;
    oruPresetManager* banks = nullptr;
    chainHeaderPanel* header = nullptr;
    oruChainHeaderListBinder m_previousBinder;
};

TEST_F(ChainHeader, NormaliseReleasesOnTheFiftyFirstTick)
{
    makeHeader();
    oruPushButton* button = header->normaliseInputButton();
    ASSERT_NE(button, nullptr);
    button->setState(true, true);  // a click
    oruGuiTest::pump(10);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"resetInputPeak", "inputAuto on"}));
    EXPECT_EQ(header->inputCountdown(), 50);
    for (int tick = 1; tick <= 50; ++tick) header->tick();
    oruGuiTest::pump(10);
    EXPECT_TRUE(button->getState());
    EXPECT_FALSE(called("inputAuto off"));
    header->tick();  // the 51st
    oruGuiTest::pump(10);
    EXPECT_FALSE(button->getState());
    EXPECT_TRUE(called("inputAuto off"));
    EXPECT_EQ(header->inputCountdown(), -1);
    header->tick();
    EXPECT_EQ(header->inputCountdown(), -1);
}

TEST_F(ChainHeader, AKnobTurnReleasesNormaliseAndSetsTheLevelWithoutTheHost)
{
    makeHeader();
    oruControl* knob = header->outputKnob();
    ASSERT_NE(knob, nullptr);
    knob->setRange(-24.0f, 24.0f);
    header->inputKnob()->setRange(-24.0f, 24.0f);
    header->normaliseOutputButton()->setState(true, true);
    oruGuiTest::pump(10);
    EXPECT_TRUE(called("outputAuto on"));
    turn(knob, 3.6f);
    oruGuiTest::pump(10);
    ASSERT_EQ(engine->levels.size(), 1u);
    EXPECT_EQ(engine->levels[0].first, ORUC_PARAM_OUTPUT_LEVEL);
    EXPECT_FLOAT_EQ(engine->levels[0].second, 3.6f);
    EXPECT_FALSE(header->normaliseOutputButton()->getState());
    EXPECT_TRUE(called("outputAuto off"));
    EXPECT_FALSE(called("automation"));
    EXPECT_EQ(header->getLastParameterId(), ORUC_PARAM_OUTPUT_LEVEL);

    // With Ctrl held: whole dB, never beyond the range.
    oruControlValue::setCtrlKeyQuery([] { return true; });
    turn(knob, 5.7f);
    EXPECT_EQ(engine->levels.back().second, 5.0f);
    turn(knob, 24.0f);
    EXPECT_EQ(engine->levels.back().second, 24.0f);
    turn(header->inputKnob(), -0.4f);
    EXPECT_EQ(engine->levels.back(), (std::pair<int, float>(ORUC_PARAM_INPUT_LEVEL, -1.0f)));
}

TEST_F(ChainHeader, ListsFillInCacheOrderWithTheCurrentItemsSelected)
{
    const int bank = makeBank();
    engine->currentBank = bank;
    engine->currentProgram = 9;
    makeHeader();
    FakeList* programs = list("IDS_DROPDOWN_PROGRAMS");
    FakeList* bankList = list("IDS_DROPDOWN_BANKS");
    ASSERT_NE(programs, nullptr);
    ASSERT_NE(bankList, nullptr);
    std::vector<int> values;
    for (const auto& item : programs->items) values.push_back(item.value);
    std::vector<int> expected;
    for (const oruPresetNameEntry& e : banks->getCachedPresetNames(bank)) expected.push_back(e.iSlot);
    EXPECT_EQ(values, expected);
    ASSERT_EQ(programs->items.size(), 3u);
    ASSERT_GE(programs->selected, 0);
    EXPECT_EQ(programs->items[programs->selected].value, 9);
    ASSERT_GE(bankList->selected, 0);
    EXPECT_EQ(bankList->items[bankList->selected].value, bank);

    // A program the bank does not hold: nothing selected. From another thread: posted.
    engine->currentProgram = 77;
    std::thread other([&] { header->refreshDropDowns(); });
    other.join();
    oruGuiTest::pump(20);
    EXPECT_EQ(programs->selected, -1);
    EXPECT_EQ(programs->items.size(), 3u);
}

TEST_F(ChainHeader, SaveOrNewWithoutAProgramMakesANewProgramAndOpensItsName)
{
    const int bank = makeBank();
    engine->currentBank = bank;
    makeHeader();
    ASSERT_EQ(list("IDS_DROPDOWN_PROGRAMS")->selected, -1);
    engine->saveAnswer = 1;
    command("IDS_SAVE_PROGRAM");
    ASSERT_EQ(engine->saves.size(), 1u);
    EXPECT_EQ(engine->saves[0].bankName, "Rig");
    EXPECT_EQ(engine->saves[0].bank, bank);
    EXPECT_EQ(engine->saves[0].program, "New program");
    EXPECT_EQ(engine->saves[0].slot, -1);
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 1);

    // A full bank: -1, no name editor.
    engine->saveAnswer = -1;
    command("IDS_NEW_PROGRAM");
    EXPECT_EQ(engine->saves.size(), 2u);
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 1);

    // The new program is selected for its name editor.
    engine->saveAnswer = 4;
    command("IDS_NEW_PROGRAM");
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 2);
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->items[list("IDS_DROPDOWN_PROGRAMS")->selected].value, 4);

    // With a program selected, save writes that program.
    command("IDS_SAVE_PROGRAM");
    ASSERT_EQ(engine->saves.size(), 4u);
    EXPECT_EQ(engine->saves[3].program, "P4");
    EXPECT_EQ(engine->saves[3].slot, 4);
}

TEST_F(ChainHeader, SaveBankWithoutAProgramOnlyRenamesTheBank)
{
    const int bank = makeBank();
    engine->currentBank = bank;
    makeHeader();
    FakeList* bankList = list("IDS_DROPDOWN_BANKS");
    bankList->items[bankList->selected].label = "Renamed";
    command("IDS_DROPDOWN_BANKS", wxEVT_TEXT);
    EXPECT_TRUE(engine->saves.empty());
    EXPECT_EQ(banks->getCachedPresetNames(bank).size(), 3u);
    bool renamed = false;
    for (const oruBankNameEntry& e : banks->getCachedBankNames()) renamed |= e.iBankID == bank && e.strName == "Renamed";
    EXPECT_TRUE(renamed);

    // No bank selected: nothing at all, never bank 0.
    bankList->selected = -1;
    command("IDS_SAVE_BANK");
    command("IDS_NEW_PROGRAM");
    command("IDS_SAVE_PROGRAM");
    EXPECT_TRUE(engine->saves.empty());
}

TEST_F(ChainHeader, SelectionsGoToTheEngineOnlyWhenAnItemIsSelected)
{
    const int bank = makeBank();
    engine->currentBank = bank;
    engine->currentProgram = 0;
    makeHeader();
    command("IDS_DROPDOWN_PROGRAMS", wxEVT_COMBOBOX);
    command("IDS_DROPDOWN_BANKS", wxEVT_COMBOBOX);
    EXPECT_TRUE(called("setProgram 0"));
    EXPECT_TRUE(called("selectBank " + std::to_string(bank)));
    engine->calls.clear();
    list("IDS_DROPDOWN_PROGRAMS")->selected = -1;
    list("IDS_DROPDOWN_BANKS")->selected = -1;
    command("IDS_DROPDOWN_PROGRAMS", wxEVT_COMBOBOX);
    command("IDS_DROPDOWN_BANKS", wxEVT_COMBOBOX);
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(ChainHeader, DeleteBankOnlyAfterYes)
{
    makeHeader();
    oruGuiTest::dialogAnswers.push_back(8);  // No
    command("IDS_DELETE_BANK");
    EXPECT_FALSE(called("deleteBank"));
    oruGuiTest::dialogAnswers.push_back(2);  // Yes
    command("IDS_DELETE_BANK");
    EXPECT_TRUE(called("deleteBank"));
}

TEST_F(ChainHeader, TheLampAndTheOptionsButtonFollowTheEngine)
{
    struct Case {
        bool limiter, doublePrecision;
        int type;
        const char* tip;
    };
    for (const Case& c : {Case{true, false, 88, "Program options.\n\nCurrent processing engine: Real-time"},
                          Case{false, true, 96,
                               "Program options.\n\nCurrent processing engine: Mix down quality\n(CPU usage may be too "
                               "great for Live usage.)"}}) {
        engine->limiter = c.limiter;
        engine->doublePrecision = c.doublePrecision;
        makeHeader();
        EXPECT_EQ(header->limiterLamp() != nullptr, c.limiter);
        EXPECT_EQ(header->FindWindow(XRCID("IDS_LIMIT_LAMP")) != nullptr, c.limiter);
        auto* options = dynamic_cast<oruControl*>(header->FindWindow(XRCID("IDS_OPTIONS")));
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->Type, c.type);
        EXPECT_EQ(options->m_tipFormat, c.tip);
        header->tick();  // no lamp: skipped
        header->Destroy();
        header = nullptr;
    }
}

TEST_F(ChainHeader, MetersShowTheEngineLevels)
{
    makeHeader();
    ASSERT_NE(header->inputMeter(), nullptr);
    ASSERT_NE(header->outputMeter(), nullptr);
    ASSERT_NE(header->converterMeter(), nullptr);
    for (oruControl* meter : {header->inputMeter(), header->outputMeter(), header->converterMeter()})
        meter->setRange(-60.0f, 0.0f);
    engine->inputLevel = 0.0f;     // full
    engine->outputLevel = -30.0f;  // half
    engine->inputPeak = -3.4028235e38f;  // silence: the minimum
    header->tick();
    EXPECT_EQ(header->inputMeter()->externalValue(), 0.0f);
    EXPECT_EQ(header->outputMeter()->externalValue(), -30.0f);
    EXPECT_EQ(header->converterMeter()->externalValue(), -60.0f);

    // On screen the full meter is lit along its length, the silent one is not.
    header->Refresh();
    oruGuiTest::pump(300);
    auto pixels = oruGuiTest::grabWindow(header);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "chain_header");
    auto brightness = [&](oruControl* meter) {
        const wxRect r = meter->GetRect();
        long sum = 0;
        for (int x = r.x; x < r.x + r.width; ++x) {
            uint8_t red = 0, green = 0, blue = 0, alpha = 0;
            pixels->getPixel(x, r.y + r.height / 2, red, green, blue, alpha);
            sum += red + green + blue;
        }
        return sum / r.width;
    };
    const long full = brightness(header->inputMeter());
    const long half = brightness(header->outputMeter());
    const long silent = brightness(header->converterMeter());
    EXPECT_GT(full, half);
    EXPECT_GT(half, silent);
}

TEST_F(ChainHeader, TheUserGuideFollowsTheSystemLanguage)
{
    const wxString root = bench->skin.root();
    std::ofstream((root + "/userguide_esp.pdf").ToStdString()) << "x";
    struct Case {
        const char* language;
        const char* file;
    };
    for (const Case& c : {Case{"es_ES", "userguide_esp.pdf"}, Case{"fr_CA", "userguide.pdf"},  // no French file
                          Case{"en_US", "userguide.pdf"}})
        EXPECT_EQ(chainHeaderPanel::userGuidePath(root, "userguide.pdf", c.language), root + "/" + c.file)
            << c.language;
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("fr_CA"), "_fr");
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("es_MX"), "_esp");
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("en_US"), "");

    makeHeader();
    std::vector<wxString> opened;
    chainHeaderPanel::setLanguageQuery([] { return wxString("es_ES"); });
    chainHeaderPanel::setDocumentOpener([&](const wxString& path) {
        opened.push_back(path);
        return false;  // no reader for it
    });
    oruMessageScript boxes;
    command("IDS_HELP_FILE");
    EXPECT_EQ(opened, std::vector<wxString>{root + "/userguide_esp.pdf"});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Could not open the help file: userguide.pdf\n\nPlease install an appropriate reader.");
}

using OptionsHook = oruModalProbe;

TEST_F(ChainHeader, OptionsOpenOnTheModalStackAndTheEngineReadsItsOptionsAfterwards)
{
    // The bench's own engine: its editor is the one the dialog registers with.
    header = new chainHeaderPanel(bench->gui, bench->engine.get(), wxPoint(0, 130));
    header->setUpPanel();
    OptionsHook hook;
    hook.onEnter = [&](wxDialog* dialog) {
        auto* options = dynamic_cast<Tarnixoptions*>(dialog);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetId(), chainHeaderPanel::kOptionsDialogId);
        EXPECT_EQ(options->GetTitle(), "Options...");
        EXPECT_EQ(bench->gui->modalStackDepth(), 1u);
    };
    command("IDS_OPTIONS");
    EXPECT_EQ(hook.entered, 1);
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
}

TEST_F(ChainHeader, TheOptionsButtonAlwaysReloadsTheEnginesOptions)
{
    makeHeader();
    oruGuiTest::dialogAnswers.push_back(wxID_CANCEL);
    command("IDS_OPTIONS");
    EXPECT_TRUE(called("loadOptions"));
}

}  // namespace
