// The chain header under a display, in the product editor on the generated skin: normalising
// with its countdown, the level knobs, the meters and the limiter lamp, the program and bank
// lists (a list control of the test's own stands in the skin's drop-downs), the options button,
// the user guide's language, and the options dialog on the editor's modal stack.
#include "chainHeaderPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/xrc/xmlres.h>

#include "Tarnixoptions.h"
#include "oruAllocationCounter.h"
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
    // Two-step creation: the handler makes the object empty, then calls Create() with what the
    // resource node says.
    FakeList() = default;
    struct Item {
        wxString label;
        int value;
    };
    std::vector<Item> items;
    // An index into items, not an item's value; -1 means nothing is selected. Tests write it
    // directly to play a user's choice.
    int selected = -1;
    // Counts the requests to open the name editor. No dialog is shown, so a test compares the
    // count before and after a command.
    int editDialogs = 0;
};

// Makes a FakeList wherever the skin's resource names the class oruDropDown, so the header's
// layout loads unchanged while the tests keep hold of the items and the selection.
class FakeListHandler : public wxXmlResourceHandler {
public:
    wxObject* DoCreateResource() override
    {
        auto* list = new FakeList;
        // The id and name come from the resource node, which is what lets list() find the control
        // again through XRCID.
        list->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), wxBORDER_NONE, wxDefaultValidator, GetName());
        // Applies the node's common window attributes, colours among them; the contrast test reads
        // its foreground and background colours from this control.
        SetupWindow(list);
        return list;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, "oruDropDown"); }
};

// Carries the header's list calls over to a FakeList. It keeps a plain pointer and never deletes
// the control, which belongs to its parent window, so an adapter must not be used after that
// window is gone.
class FakeListAdapter : public II_chainHeaderList {
public:
    explicit FakeListAdapter(FakeList* list) : m_list(list) {}
    void clearItems() override
    {
        m_list->items.clear();
        // The index would point into items that no longer exist, so the selection goes with them.
        m_list->selected = -1;
    }
    void addItem(const wxString& label, int value) override { m_list->items.push_back({label, value}); }
    // Looks an item up by its value and stores its index. The selection is cleared first, so a
    // value that is not in the list leaves -1 rather than the old choice. The loop runs to the
    // end, so of two items with the same value the later one wins.
    void selectByValue(int value) override
    {
        m_list->selected = -1;
        for (size_t k = 0; k < m_list->items.size(); ++k)
            if (m_list->items[k].value == value) m_list->selected = static_cast<int>(k);
    }
    bool hasSelection() override { return m_list->selected >= 0; }
    wxString selectedLabel() override { return hasSelection() ? m_list->items[m_list->selected].label : wxString(); }
    // Without a selection the answer is -1, which a caller can tell from slot 0, a valid program.
    int selectedValue() override { return hasSelection() ? m_list->items[m_list->selected].value : -1; }
    void openEditDialog() override { ++m_list->editDialogs; }

private:
    FakeList* m_list;
};

// The product engine with the header's engine operations recorded and its answers chosen.
class HeaderEngine : public oruEditorTestEngine {
public:
    // With realLevels the meters read what the engine measured in the blocks it played.
    float getInputLevelDb() override { return realLevels ? oruEditorTestEngine::getInputLevelDb() : inputLevel; }
    float getOutputLevelDb() override { return realLevels ? oruEditorTestEngine::getOutputLevelDb() : outputLevel; }
    float getInputPeakDb() override { return realLevels ? oruEditorTestEngine::getInputPeakDb() : inputPeak; }
    float getFlushedValue() override { return realLevels ? oruEditorTestEngine::getFlushedValue() : lamp; }
    // Recorded and not passed on: the peak and auto-level calls below leave the real engine as it
    // was, so a test sees just the order in which the header made them.
    void resetInputPeak() override { calls.push_back("resetInputPeak"); }
    void setInputAutoLevel(bool on) override { calls.push_back(on ? "inputAuto on" : "inputAuto off"); }
    void resetOutputPeak() override { calls.push_back("resetOutputPeak"); }
    void setOutputPeakFollow(bool on) override { calls.push_back(on ? "outputAuto on" : "outputAuto off"); }
    // Recorded and also passed on, because the tone test needs the input level to take effect in
    // the engine that plays its blocks.
    bool setChainParameterFloat(int id, float value) override
    {
        levels.push_back({id, value});
        return oruEditorTestEngine::setChainParameterFloat(id, value);
    }
    // Notes that the host would have been told. The knob test relies on this entry staying absent
    // from calls.
    bool sendAutomationFloat(int, float) override
    {
        calls.push_back("automation");
        return true;
    }
    // Writes nothing: it notes the arguments and returns saveAnswer, which the test sets
    // beforehand to a slot number or to -1 for a full bank. Programs that must exist in a bank are
    // therefore made through the preset manager, as makeBank() does.
    int savePresetToBank(const wxString& bankName, int bank, const wxString& program, int slot) override
    {
        saves.push_back({bankName, bank, program, slot});
        return saveAnswer;
    }
    // The test's choice, independent of the bank store underneath. A test that wants the store's
    // own current bank has to call the base class's version by name.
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
    // Recorded before the real reload, so the entry is there whatever the reload does.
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
    // The start values are the lowest float, the engine's figure for silence, so a header that
    // ticks before a test sets levels shows its meters at the floor.
    float inputLevel = -3.4028235e38f, outputLevel = -3.4028235e38f, inputPeak = -3.4028235e38f, lamp = 0.0f;
    int saveAnswer = 0;
    int currentBank = -1, currentProgram = -1;
    bool limiter = true;
    bool doublePrecision = false;
    // Switches the four level readings together from the fields above to the engine's own
    // measurements.
    bool realLevels = false;
};

// Each test gets a bench with the product editor, a second engine that records, and at most one
// live header at a time. SetUp lays out the folders and opens the editor, the test sets the
// engine's answers and then calls makeHeader(), and TearDown takes everything down in the reverse
// direction.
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
            // A control of another class gives a null adapter instead of a wrong cast.
            auto* list = dynamic_cast<FakeList*>(control);
            return list ? std::make_unique<FakeListAdapter>(list) : nullptr;
        });
        const std::string root = bench->skin.root().ToStdString();
        // The links and folders are made before the editor opens and before the recording engine
        // exists. These filesystem calls throw if a link's name is already taken, so the bench's
        // root must not hold those names yet.
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
        std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
        std::filesystem::create_directories(root + "/banks");
        ASSERT_TRUE(bench->open());
        // A second engine beside the bench's own: the editor window stays on bench->engine, while
        // the header under test talks to this one, so calls holds what that header caused.
        engine = std::make_unique<HeaderEngine>();
        engine->postCtor(-1, -1);
        banks = engine->getPresetManager();
    }
    // The order matters: the header was built on the engine and inside the bench's window, so it
    // goes first, then pending events are run, then the engine and the bench go. The binder and
    // the static queries outlive a test and would otherwise reach into the next one with lambdas
    // that refer to ended locals.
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
        // The limiter, precision, bank and program answers must be set on the engine before this
        // call if the new header is to start from them. It overwrites the pointer, so a test that
        // wants a second header destroys the first.
        header = new chainHeaderPanel(bench->gui, engine.get(), wxPoint(0, 130));
        header->setUpPanel();
        header->meterTimer()->Stop();  // the test ticks
        return header;
    }
    // Null when there is no such control or it is not a FakeList.
    FakeList* list(const char* id) { return dynamic_cast<FakeList*>(header->FindWindow(XRCID(id))); }
    // Sends the event straight to the header's handler and returns when that has finished. Answers
    // for a dialog the command opens must therefore be queued before the call.
    void command(const char* id, wxEventType type = wxEVT_BUTTON)
    {
        wxCommandEvent event(type, XRCID(id));
        header->GetEventHandler()->ProcessEvent(event);
    }
    // Moves the knob and then reports the move, as a drag does. The event can carry only a whole
    // number, 3 for a turn to 3.6, so the full value has to be on the knob before the event is
    // sent.
    void turn(oruControl* knob, float value)
    {
        knob->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), static_cast<int>(value));
        header->GetEventHandler()->ProcessEvent(event);
    }
    // A bank "Rig" with programs in slots 4, 0 and 9 (saved in that order).
    int makeBank()
    {
        // Goes through the preset manager rather than the recording engine, so the programs really
        // exist in the bank and engine->saves stays empty for the test.
        const int bank = banks->newBank();
        EXPECT_GE(bank, 0);
        const uint8_t chunk[8] = {};
        // Slots out of order and with gaps, so that a position in the list, a slot number and the
        // order of saving cannot be mistaken for one another. Each save must answer with the slot
        // it was given.
        for (int slot : {4, 0, 9})
            EXPECT_EQ(banks->savePresetToBank("Rig", bank, wxString::Format("P%d", slot), slot, chunk, 8), slot);
        return bank;
    }
    // Looks for an exact entry anywhere in the record: "setProgram 0" does not match "setProgram".
    // Tests that care about order compare the whole vector instead.
    bool called(const std::string& call) const
    {
        return std::find(engine->calls.begin(), engine->calls.end(), call) != engine->calls.end();
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<HeaderEngine> engine;
    // Obtained from the recording engine in SetUp and not deleted here; not to be used after the
    // engine is reset.
    oruPresetManager* banks = nullptr;
    // Deleted by Destroy(), not by the fixture's destructor. A test that destroys its header
    // itself must set this back to null, or TearDown would destroy it again.
    chainHeaderPanel* header = nullptr;
    oruChainHeaderListBinder m_previousBinder;
};

// The countdown starts at 50 and ends at -1, one step more than its start value: after fifty ticks
// the button is still down, and the next tick lets it up and switches auto level off.
TEST_F(ChainHeader, NormaliseReleasesOnTheFiftyFirstTick)
{
    makeHeader();
    oruPushButton* button = header->normaliseInputButton();
    ASSERT_NE(button, nullptr);
    button->setState(true, true);  // a click
    oruGuiTest::pump(10);
    // The whole record is compared, so the peak must be reset before auto level is switched on,
    // and nothing else may be called.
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
    // A tick with no countdown running leaves it at -1 and does not count further down.
    header->tick();
    EXPECT_EQ(header->inputCountdown(), -1);
}

// Starts with normalise pressed, so one turn has to do three things: set the level, let the button
// up and switch auto level off, all without an automation call to the host.
TEST_F(ChainHeader, AKnobTurnReleasesNormaliseAndSetsTheLevelWithoutTheHost)
{
    makeHeader();
    oruControl* knob = header->outputKnob();
    ASSERT_NE(knob, nullptr);
    // The skin's level knobs span -32..+32 dB.
    EXPECT_EQ(knob->fMin, -32.0f);
    EXPECT_EQ(knob->fMax, 32.0f);
    header->normaliseOutputButton()->setState(true, true);
    oruGuiTest::pump(10);
    EXPECT_TRUE(called("outputAuto on"));
    turn(knob, 3.6f);
    oruGuiTest::pump(10);
    // Exactly one entry: pressing normalise set no level, and the turn set it once.
    ASSERT_EQ(engine->levels.size(), 1u);
    EXPECT_EQ(engine->levels[0].first, oruCode(oruStockId::OutputLevel));
    // The full 3.6 arrives although the scroll event carried 3, so the value has to come from the
    // knob.
    EXPECT_FLOAT_EQ(engine->levels[0].second, 3.6f);
    EXPECT_FALSE(header->normaliseOutputButton()->getState());
    EXPECT_TRUE(called("outputAuto off"));
    EXPECT_FALSE(called("automation"));
    EXPECT_EQ(header->getLastParameterId(), oruCode(oruStockId::OutputLevel));

    // With Ctrl held: whole dB, never beyond the range.
    oruControlValue::setCtrlKeyQuery([] { return true; });
    // Ctrl rounds downwards: 5.7 gives 5, and further down -0.4 gives -1, where cutting off the
    // fraction would have given 0. The top, 32, is already whole and stays.
    turn(knob, 5.7f);
    EXPECT_EQ(engine->levels.back().second, 5.0f);
    turn(knob, 32.0f);
    EXPECT_EQ(engine->levels.back().second, 32.0f);
    turn(header->inputKnob(), -0.4f);
    EXPECT_EQ(engine->levels.back(), (std::pair<int, float>(oruCode(oruStockId::InputLevel), -1.0f)));
}

// The expected order is read from the preset manager's cache instead of being written out, so the
// test holds the list to that order without saying how the cache sorts. Selection is checked
// through the item's value, since slot 9 is not at index 9.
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
    // Stops the test here if nothing is selected, as -1 would be used as an index on the next
    // line.
    ASSERT_GE(programs->selected, 0);
    EXPECT_EQ(programs->items[programs->selected].value, 9);
    ASSERT_GE(bankList->selected, 0);
    EXPECT_EQ(bankList->items[bankList->selected].value, bank);

    // A program the bank does not hold: nothing selected. From another thread: posted.
    engine->currentProgram = 77;
    std::thread other([&] { header->refreshDropDowns(); });
    // The other thread has returned from the call, but the lists are refilled on this one: the
    // pump that follows runs the posted refresh, and without it the old selection would still
    // stand.
    other.join();
    oruGuiTest::pump(20);
    EXPECT_EQ(programs->selected, -1);
    // Still three: the refresh empties the list before filling it, otherwise there would be six.
    EXPECT_EQ(programs->items.size(), 3u);
}

// Four saves in a row, told apart by the answer the engine gives: slot 1, a full bank, slot 4, and
// then a save over the selected program. The bank keeps slots 0, 4 and 9 throughout, as the
// recording engine writes nothing.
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
    // Slot -1 leaves the choice of a place to the engine; its answer is the slot used.
    EXPECT_EQ(engine->saves[0].slot, -1);
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 1);

    // A full bank: -1, no name editor.
    engine->saveAnswer = -1;
    command("IDS_NEW_PROGRAM");
    EXPECT_EQ(engine->saves.size(), 2u);
    // The save was tried, so there are two, but the count of name editors stays at one.
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 1);

    // The new program is selected for its name editor.
    engine->saveAnswer = 4;
    // Slot 4 is one makeBank() filled, so the list has an item with that value to select.
    command("IDS_NEW_PROGRAM");
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->editDialogs, 2);
    EXPECT_EQ(list("IDS_DROPDOWN_PROGRAMS")->items[list("IDS_DROPDOWN_PROGRAMS")->selected].value, 4);

    // With a program selected, save writes that program.
    command("IDS_SAVE_PROGRAM");
    ASSERT_EQ(engine->saves.size(), 4u);
    // Name and slot now come from the selected item, not from the "New program" default.
    EXPECT_EQ(engine->saves[3].program, "P4");
    EXPECT_EQ(engine->saves[3].slot, 4);
}

TEST_F(ChainHeader, SaveBankWithoutAProgramOnlyRenamesTheBank)
{
    const int bank = makeBank();
    engine->currentBank = bank;
    makeHeader();
    FakeList* bankList = list("IDS_DROPDOWN_BANKS");
    // Plays the user typing over the bank's name: the selected item's text changes first, then the
    // text event reports it.
    bankList->items[bankList->selected].label = "Renamed";
    command("IDS_DROPDOWN_BANKS", wxEVT_TEXT);
    EXPECT_TRUE(engine->saves.empty());
    // The rename must leave the three programs in place.
    EXPECT_EQ(banks->getCachedPresetNames(bank).size(), 3u);
    bool renamed = false;
    // The id and the name have to match in the same entry, so a rename that hit another bank does
    // not count.
    for (const oruBankNameEntry& e : banks->getCachedBankNames()) renamed |= e.iBankID == bank && e.strName == "Renamed";
    EXPECT_TRUE(renamed);

    // No bank selected: saving a program offers a new bank; declined, nothing at all, never
    // bank 0.
    bankList->selected = -1;
    command("IDS_SAVE_BANK");
    oruGuiTest::dialogAnswers.push_back(8);  // No
    command("IDS_NEW_PROGRAM");
    // One answer is queued for each command that asks. The queue being empty at the end shows that
    // both questions were really put, while saving the bank used none of the answers.
    oruGuiTest::dialogAnswers.push_back(8);
    command("IDS_SAVE_PROGRAM");
    EXPECT_TRUE(engine->saves.empty());
    EXPECT_TRUE(oruGuiTest::dialogAnswers.empty());
}

TEST_F(ChainHeader, SavingAProgramWithoutABankOffersOneAndSavesIntoIt)
{
    // A fresh installation: no bank folder yet.
    std::filesystem::remove_all(bench->skin.root().ToStdString() + "/banks");
    makeHeader();
    ASSERT_EQ(list("IDS_DROPDOWN_BANKS")->selected, -1);
    // Counted after the header is up, so the difference of one below comes from the save command
    // alone.
    const size_t banksBefore = banks->getCachedBankNames().size();
    oruGuiTest::dialogAnswers.push_back(2);  // Yes
    // Slot 0, a successful save: the lowest valid slot must not be taken for a failure.
    engine->saveAnswer = 0;
    command("IDS_SAVE_PROGRAM");
    EXPECT_TRUE(oruGuiTest::dialogAnswers.empty());
    EXPECT_EQ(banks->getCachedBankNames().size(), banksBefore + 1);
    ASSERT_EQ(engine->saves.size(), 1u);
    // The new bank's id is not known in advance, so it is taken from the save and then looked for
    // both in the store and on disk.
    const int made = engine->saves[0].bank;
    EXPECT_GE(made, 0);
    // The new bank is the current one of the engine's bank store (the header's answers above are this fake's).
    EXPECT_EQ(engine->oruEditorTestEngine::getCurrentBank(), made);
    EXPECT_TRUE(std::filesystem::exists(bench->skin.root().ToStdString() + "/banks/" + std::to_string(made) + ".bank"));
    EXPECT_EQ(engine->saves[0].program, "New program");
}

// Program 0 is used on purpose: it is a valid slot and has to reach the engine, whereas an event
// without a selection, -1, must call nothing at all.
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
    // Emptied so that the final check sees just what the two events without a selection cause.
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
    // The answer is queued ahead of the command, because the question is asked and answered while
    // command() runs.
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
        // Set before the header is built: the lamp and the button's look are checked right after
        // set-up, so each case needs a header of its own.
        engine->limiter = c.limiter;
        engine->doublePrecision = c.doublePrecision;
        makeHeader();
        // Checked twice, through the header's accessor and in the window tree, so that a lamp
        // control left behind without a pointer to it would also be noticed.
        EXPECT_EQ(header->limiterLamp() != nullptr, c.limiter);
        EXPECT_EQ(header->FindWindow(XRCID("IDS_LIMIT_LAMP")) != nullptr, c.limiter);
        auto* options = dynamic_cast<oruControl*>(header->FindWindow(XRCID("IDS_OPTIONS")));
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->Type, c.type);
        EXPECT_EQ(options->m_tipFormat, c.tip);
        header->tick();  // no lamp: skipped
        header->Destroy();
        // Keeps TearDown from destroying the last header a second time.
        header = nullptr;
    }
}

// Mean brightness along the middle row of a control in a grab of the header.
long brightness(const oruBitmap& pixels, const wxRect& r)
{
    // Red, green and blue are added with equal weight, so a white row gives 765 and a black one 0;
    // alpha is ignored. The rectangle is in the header's coordinates and must not be empty, since
    // the sum is divided by its width.
    long sum = 0;
    for (int x = r.x; x < r.x + r.width; ++x) {
        uint8_t red = 0, green = 0, blue = 0, alpha = 0;
        pixels.getPixel(x, r.y + r.height / 2, red, green, blue, alpha);
        sum += red + green + blue;
    }
    return sum / r.width;
}

TEST_F(ChainHeader, MetersShowTheEngineLevelsOnTheSkinsScale)
{
    makeHeader();
    ASSERT_NE(header->inputMeter(), nullptr);
    ASSERT_NE(header->outputMeter(), nullptr);
    ASSERT_NE(header->converterMeter(), nullptr);
    ASSERT_NE(header->limiterLamp(), nullptr);
    // The skin's meters read -60..+6 dB, the lamp 0..1: engine values inside show as they are,
    // silence (the lowest float) as the floor, an overload as the top.
    for (oruControl* meter : {header->inputMeter(), header->outputMeter(), header->converterMeter()}) {
        EXPECT_EQ(meter->fMin, -60.0f);
        EXPECT_EQ(meter->fMax, 6.0f);
    }
    engine->inputLevel = 0.0f;
    engine->outputLevel = -30.0f;
    engine->inputPeak = -3.4028235e38f;
    engine->lamp = 1.0f;
    // The engine's answers reach the meters on a tick, so each change of the fields needs one
    // before it is checked.
    header->tick();
    EXPECT_EQ(header->inputMeter()->externalValue(), 0.0f);
    EXPECT_EQ(header->outputMeter()->externalValue(), -30.0f);
    EXPECT_EQ(header->converterMeter()->externalValue(), -60.0f);
    EXPECT_EQ(header->limiterLamp()->externalValue(), 1.0f);

    // On screen the fuller meter is lit further, the silent one not at all; the lamp glows.
    const auto grab = [&](const char* artefact) {
        header->Refresh();
        // Gives the repaint time to reach the screen; a grab straight after Refresh() could still
        // show the old picture.
        oruGuiTest::pump(300);
        auto pixels = oruGuiTest::grabWindow(header);
        if (pixels) oruGuiTest::saveArtefact(*pixels, artefact);
        return pixels;
    };
    auto lit = grab("chain_header_meters_lit");
    ASSERT_TRUE(lit);
    const long full = brightness(*lit, header->inputMeter()->GetRect());
    const long half = brightness(*lit, header->outputMeter()->GetRect());
    const long silent = brightness(*lit, header->converterMeter()->GetRect());
    // Input at 0 dB, output at -30 and converter at the floor of -60: more of the row is lit the
    // higher the level.
    EXPECT_GT(full, half);
    EXPECT_GT(half, silent);
    const long lampOn = brightness(*lit, header->limiterLamp()->GetRect());
    engine->inputLevel = engine->outputLevel = 10.0f;  // above the scale: the top
    engine->lamp = 0.0f;
    header->tick();
    EXPECT_EQ(header->outputMeter()->externalValue(), 6.0f);
    auto dark = grab("chain_header_meters_high");
    ASSERT_TRUE(dark);
    // Compares the output meter at its top, +6 dB, with the input meter's earlier picture at 0 dB.
    EXPECT_GT(brightness(*dark, header->outputMeter()->GetRect()), full);
    // A margin of 20 on the 0 to 765 scale, so a stray difference of a few steps between two grabs
    // does not pass for a lamp that went out.
    EXPECT_GT(lampOn, brightness(*dark, header->limiterLamp()->GetRect()) + 20);
}

// The road end to end: blocks played through the real engine move each meter to the level the
// engine measured (converter: the raw input's peak; input: after the input level; output: at
// the output of an empty chain), and the blocks neither allocate nor open files.
TEST_F(ChainHeader, ATonePlayedThroughTheEngineMovesTheMeters)
{
    engine->realLevels = true;
    makeHeader();
    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* buffers[2] = {left.data(), right.data()};
    // Input and output share the same buffers, so the tone is written anew for each block. The
    // sample index runs on from block to block, so there is no jump inside one call. A cycle of
    // 440 Hz takes about 109 samples at 48 kHz, so each block of 256 holds more than two and
    // contains the full peak.
    const auto play = [&](float amplitude, int blocks) {
        for (int block = 0; block < blocks; ++block) {
            for (int i = 0; i < kFrames; ++i)
                left[i] = right[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * float(block * kFrames + i) / 48000.0f);
            engine->processPlanar(buffers, buffers, kFrames);
        }
    };
    play(0.5f, 2);  // the first blocks size the engine's buffers
    const struct {
        float amplitude, inputGainDb;
    } cases[] = {{0.5f, 0.0f}, {0.05f, 6.0f}};
    // Amplitude 0.5 is -6.0 dB and 0.05 is -26.0 dB. In the second case the converter should read
    // -26 and the other two -20, which tells the raw input from the level after the gain; it also
    // makes the meters fall from the first case.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amplitude " << c.amplitude << ", input " << c.inputGainDb << " dB");
        // Set outside the audio scope, so what a parameter change may allocate is not counted
        // against the blocks.
        ASSERT_TRUE(engine->setChainParameterFloat(oruCode(oruStockId::InputLevel), c.inputGainDb));
        // The counters run on through the program, so the start values are kept and the
        // differences compared.
        const long before = oruAudioThreadScope::allocations(), opened = oruAudioThreadScope::opens();
        {
            oruAudioThreadScope audio;
            // 400 blocks of 256 samples are about 2.1 seconds at 48 kHz, time for the readings to
            // settle.
            play(c.amplitude, 400);
        }
        EXPECT_EQ(oruAudioThreadScope::allocations() - before, 0);
        EXPECT_EQ(oruAudioThreadScope::opens() - opened, 0);
        header->tick();
        const float peakDb = 20.0f * std::log10(c.amplitude);
        EXPECT_NEAR(header->converterMeter()->externalValue(), peakDb, 0.3f);
        EXPECT_NEAR(header->inputMeter()->externalValue(), peakDb + c.inputGainDb, 0.3f);
        EXPECT_NEAR(header->outputMeter()->externalValue(), peakDb + c.inputGainDb, 0.3f);
    }
    // With silence played the meters must come all the way down to the floor of the scale, not
    // stay at the last tone's level.
    play(0.0f, 400);
    header->tick();
    for (oruControl* meter : {header->inputMeter(), header->outputMeter(), header->converterMeter()})
        EXPECT_EQ(meter->externalValue(), -60.0f);
}

// Every header button shows a picture pair of its own (no two alike) with its caption, a tip
// in plain words, and the names in the lists stand out from their field (contrast 4.5 : 1).
TEST_F(ChainHeader, EveryButtonHasItsOwnPictureAndATipAndTheListsAreReadable)
{
    makeHeader();
    const char* const buttons[] = {"IDS_NEW_BANK", "IDS_SAVE_BANK", "IDS_DELETE_BANK", "IDS_IMPORT_BANK",
                                   "IDS_EXPORT_BANK", "IDS_NEW_PROGRAM", "IDS_SAVE_PROGRAM", "IDS_DELETE_PROGRAM",
                                   "IDS_IMPORT_PROGRAM", "IDS_EXPORT_PROGRAM", "IDS_CLEAR_PRESET", "IDS_OPTIONS",
                                   "IDS_HELP_FILE", "IDS_ABOUT", "IDS_NORMALIZE_INPUT", "IDS_NORMALIZE_OUTPUT"};
    header->Refresh();
    oruGuiTest::pump(300);
    auto pixels = oruGuiTest::grabWindow(header);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "chain_header");
    std::map<std::string, std::string> faces;  // picture on screen -> button
    // Two buttons count as alike when their pixels on screen match exactly, captions included, so
    // the check covers what the user sees rather than which picture files are named.
    for (const char* id : buttons) {
        SCOPED_TRACE(id);
        auto* button = dynamic_cast<oruPushButton*>(header->FindWindow(XRCID(id)));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->m_tipFormat.empty());
        EXPECT_EQ(button->m_tipFormat.find("&"), wxString::npos);
        const wxRect r = button->GetRect();
        std::string face;
        // GetBottom() and GetRight() name the last row and column inside the rectangle, so with <
        // these two are left out of the comparison.
        for (int y = r.y; y < r.GetBottom(); ++y)
            for (int x = r.x; x < r.GetRight(); ++x) {
                uint8_t red = 0, green = 0, blue = 0, alpha = 0;
                pixels->getPixel(x, y, red, green, blue, alpha);
                face += char(red), face += char(green), face += char(blue);
            }
        // emplace() keeps an entry that is already there and returns it, so on a match the message
        // names the earlier button.
        const auto [where, fresh] = faces.emplace(face, id);
        EXPECT_TRUE(fresh) << "looks like " << where->second;
    }
    // Relative luminance as the web accessibility guidelines define it: each channel is scaled to
    // 0..1, made linear from sRGB and weighted, green the most. Black gives 0 and white 1.
    const auto luminance = [](const wxColour& c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
    };
    for (const char* id : {"IDS_DROPDOWN_BANKS", "IDS_DROPDOWN_PROGRAMS"}) {
        wxWindow* list = header->FindWindow(XRCID(id));
        ASSERT_NE(list, nullptr) << id;
        const double fg = luminance(list->GetForegroundColour()), bg = luminance(list->GetBackgroundColour());
        // The lighter colour goes on top, so it does not matter whether text or field is the
        // brighter one. White on black gives 1.05 / 0.05 = 21, equal colours give 1.
        EXPECT_GE((std::max(fg, bg) + 0.05) / (std::min(fg, bg) + 0.05), 4.5) << id;
    }
}

TEST_F(ChainHeader, TheUserGuideFollowsTheSystemLanguage)
{
    const wxString root = bench->skin.root();
    // The temporary stream is closed at the end of this statement, so the Spanish guide exists
    // before the first path is asked for.
    std::ofstream((root + "/userguide_esp.pdf").ToStdString()) << "x";
    struct Case {
        const char* language;
        const char* file;
    };
    for (const Case& c : {Case{"es_ES", "userguide_esp.pdf"}, Case{"fr_CA", "userguide.pdf"},  // no French file
                          Case{"en_US", "userguide.pdf"}})
        EXPECT_EQ(chainHeaderPanel::userGuidePath(root, "userguide.pdf", c.language), root + "/" + c.file)
            << c.language;
    // The suffix depends on the language alone: French has one even though no such file is here,
    // and it is userGuidePath() that falls back to the plain name.
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("fr_CA"), "_fr");
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("es_MX"), "_esp");
    EXPECT_EQ(chainHeaderPanel::userGuideSuffix("en_US"), "");

    makeHeader();
    std::vector<wxString> opened;
    chainHeaderPanel::setLanguageQuery([] { return wxString("es_ES"); });
    // Refers to the local vector above, so it may run only while this test does; TearDown removes
    // it. Answering false makes the header report that the guide would not open.
    chainHeaderPanel::setDocumentOpener([&](const wxString& path) {
        opened.push_back(path);
        return false;  // no reader for it
    });
    // Must exist before the command, so that it takes the message box the failed opening brings
    // up.
    oruMessageScript boxes;
    command("IDS_HELP_FILE");
    EXPECT_EQ(opened, std::vector<wxString>{root + "/userguide_esp.pdf"});
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The message gives the plain name, although the path that was tried is the Spanish one.
    EXPECT_EQ(boxes.shown[0].text, "Could not open the help file: userguide.pdf\n\nPlease install an appropriate reader.");
}

using OptionsHook = oruModalProbe;

TEST_F(ChainHeader, OptionsOpenOnTheModalStackAndTheEngineReadsItsOptionsAfterwards)
{
    // The bench's own engine: its editor is the one the dialog registers with.
    header = new chainHeaderPanel(bench->gui, bench->engine.get(), wxPoint(0, 130));
    header->setUpPanel();
    OptionsHook hook;
    // Runs while the dialog is open, inside the command below; that is the only time the stack's
    // depth of 1 and the dialog's position can be seen. An ASSERT in here leaves just the lambda,
    // not the test.
    hook.onEnter = [&](wxDialog* dialog) {
        auto* options = dynamic_cast<Tarnixoptions*>(dialog);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->GetId(), chainHeaderPanel::kOptionsDialogId);
        EXPECT_EQ(options->GetTitle(), "Options...");
        EXPECT_EQ(bench->gui->modalStackDepth(), 1u);
        // Centred over the editor's window, not at the screen's edge.
        const wxRect window = wxGetTopLevelParent(header)->GetScreenRect(), box = options->GetScreenRect();
        // The halves are whole-number divisions, so the centres may differ by a pixel or so when
        // sizes are odd; 2 allows for that.
        EXPECT_NEAR(box.x + box.width / 2, window.x + window.width / 2, 2);
        EXPECT_NEAR(box.y + box.height / 2, window.y + window.height / 2, 2);
    };
    command("IDS_OPTIONS");
    // Shows that the checks in onEnter really ran, and just once; without a dialog they would have
    // been skipped unnoticed.
    EXPECT_EQ(hook.entered, 1);
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
}

TEST_F(ChainHeader, TheOptionsButtonAlwaysReloadsTheEnginesOptions)
{
    makeHeader();
    // The dialog is left by Cancel, and the engine must still load its options again afterwards.
    oruGuiTest::dialogAnswers.push_back(wxID_CANCEL);
    command("IDS_OPTIONS");
    EXPECT_TRUE(called("loadOptions"));
}

}  // namespace
