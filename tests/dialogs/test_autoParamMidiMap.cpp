// The MIDI map dialog under a display, against the product engine's real parameter map: the
// mapping texts, what a message is learned as, list and single mode, learning driven from other
// threads, "Clear" and "Cancel", a map that changes under the dialog, and a grab kept for a person.
#include "autoParamMidiMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "oruBitmap.h"
#include "oruChainTestEngine.h"
#include "oruGuiTest.h"

namespace {

using Pair = std::pair<int, int>;

// The product engine with the test modules; records every assignment written into its map.
class MapEngine : public oruChainTestEngine<float, 0> {
public:
    void updateMappableParameter(int module, int parameter, int status, int data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_recordLock);
            applied.push_back({status, data});
        }
        oruChainTestEngine<float, 0>::updateMappableParameter(module, parameter, status, data);
    }
    // Hands incoming MIDI to `dialog` (null: to the chain), as openMidiMap does while it shows it.
    void publish(II_oruMidiMapDialog* dialog)
    {
        oruChainLocker lock(this->m_chain.lock());
        this->m_map.showMidiMapDialog(dialog);
    }
    // Drops entries from the end of the map, as a program change with a shorter map would.
    void shrinkMap(size_t size)
    {
        oruChainLocker lock(this->m_chain.lock());
        while (this->m_map.paramMap().size() > size) this->m_map.paramMap().pop_back();
    }
    Pair midiOf(int module, int parameter)
    {
        oruChainLocker lock(this->m_chain.lock());
        for (const orucParamMapEntry& e : this->m_map.paramMap())
            if (e.iModuleIndex == module && e.iParameterId == parameter) return {e.iMidiStatus, e.iMidiData};
        return {-2, -2};
    }
    std::vector<Pair> appliedPairs()
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        return applied;
    }

    std::vector<Pair> applied;

private:
    std::mutex m_recordLock;
};

class MidiMapDialog : public oruChainHostFixture {
protected:
    void SetUp() override
    {
        oruChainHostFixture::SetUp();
        ORU_REQUIRE_DISPLAY();
        engine = std::make_unique<MapEngine>();
        engine->postCtor(-1, -1);
        // Six entries: the chain header's two levels, then parameters of modules 0 to 3 (the
        // chain is empty, so their module indexes are stale).
        engine->updateMappableParameter(-1, oruCode(oruStockId::InputLevel), -1, -1);
        engine->updateMappableParameter(-1, oruCode(oruStockId::OutputLevel), 0xB0, 7);
        for (int m = 0; m < 4; ++m) engine->updateMappableParameter(m, ORU_TEST_GAIN_PARAM, -1, -1);
        engine->applied.clear();
        dialog = new autoParamMidiMap(nullptr, 10000, "MIDI map", wxDefaultPosition, wxSize(512, 300),
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        engine->publish(dialog);
    }
    void TearDown() override
    {
        if (engine) engine->publish(nullptr);
        if (dialog) dialog->Destroy();
        oruGuiTest::pump(20);
        engine.reset();
        oruChainHostFixture::TearDown();
    }

    // Selects a list row as a click would.
    void select(int row)
    {
        wxListCtrl* list = dialog->getList();
        list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        oruGuiTest::pump(5);
    }
    void click(wxButton* button)
    {
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    // Sends a message from a thread of its own, as a plug-in host delivers MIDI.
    int sendFromThread(int status, int a, int b)
    {
        int taken = -1;
        std::thread midi([&] { taken = engine->OnMidiIn(status, a, b); });
        midi.join();
        return taken;
    }
    wxString cell(int row, int column) { return dialog->getList()->GetItemText(row, column); }
    wxString prompt() { return dialog->getStatusText()->GetLabel(); }

    std::unique_ptr<MapEngine> engine;
    autoParamMidiMap* dialog = nullptr;
};

TEST(autoParamMidiMapText, EachStatusHasItsText)
{
    struct Case {
        int status, byteA;
        const char* text;
    };
    for (const Case& c : {Case{144, 60, "Note On (60)"}, Case{176, 7, "CC (7)"}, Case{192, 5, "Program Change (5)"},
                          Case{224, 0, "Pitch Bend (0)"}, Case{-1, -1, ""}, Case{248, 0, "Status=248 (ByteA=0)"},
                          Case{0xB3, 7, "Status=179 (ByteA=7)"}})
        EXPECT_EQ(autoParamMidiMap::getMappingText(c.status, c.byteA), wxString(c.text)) << c.status;
}

TEST(autoParamMidiMapText, MessagesAreLearnedAsTheirKindOnEveryChannel)
{
    struct Case {
        int status, a;
        bool taken;
        int learnedStatus, learnedA;
    };
    for (const Case& c : {Case{0xB3, 7, true, 0xB0, 7}, Case{0x9F, 60, true, 0x90, 60},
                          Case{0x1B0, 0x17F, true, 0xB0, 0x7F}, Case{0xE0, 0, true, 0xE0, 0},
                          Case{0xF2, 3, true, 0xF2, 3}, Case{0xF8, 0, false, 0, 0}, Case{0xFE, 0, false, 0, 0},
                          Case{0xFF, 0, false, 0, 0}, Case{0x40, 1, false, 0, 0}}) {
        int status = -5, a = -5;
        EXPECT_EQ(autoParamMidiMap::learnedPair(c.status, c.a, &status, &a), c.taken) << c.status;
        if (c.taken) {
            EXPECT_EQ(Pair(status, a), Pair(c.learnedStatus, c.learnedA)) << c.status;
        }
    }
}

TEST_F(MidiMapDialog, ListModeShowsTheMapInFourColumnsWithAlternatingRows)
{
    dialog->populate(engine.get(), -1, -1);
    wxListCtrl* list = dialog->getList();
    ASSERT_EQ(list->GetColumnCount(), 4);
    const char* headings[] = {"#", "Module name", "Parameter name", "MIDI mapping"};
    const int widths[] = {32, 120, 200, 120};
    for (int c = 0; c < 4; ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH | wxLIST_MASK_FORMAT);
        list->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), wxString(headings[c]));
        EXPECT_EQ(column.GetWidth(), widths[c]);
        EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_LEFT);
    }
    ASSERT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(cell(0, 0), "-1");
    EXPECT_EQ(cell(0, 1), "Chain header");
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(cell(1, 3), "CC (7)");
    EXPECT_EQ(cell(2, 0), "0");
    // Module 3 is past the (empty) chain: its name is left empty rather than read.
    EXPECT_EQ(cell(5, 0), "3");
    EXPECT_EQ(cell(5, 1), "");
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(list->GetItemBackgroundColour(row), row % 2 ? wxColour(255, 255, 255) : wxColour(248, 248, 248));
    EXPECT_EQ(prompt(), "Please select parameter from list...");
    EXPECT_FALSE(dialog->getClearButton()->IsEnabled());
    EXPECT_FALSE(dialog->getCancelButton()->IsEnabled());

    // On screen: row 0 light grey, row 1 white, right of the text.
    dialog->Show();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
    oruGuiTest::pump(300);
    auto pixels = oruGuiTest::grabWindow(list);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "midi_map_list");
    for (int row = 0; row < 2; ++row) {
        wxRect rect;
        ASSERT_TRUE(list->GetItemRect(row, rect));
        // In the list's client area, header included.
        const wxPoint at(rect.GetRight() - 6, rect.y + rect.height / 2);
        uint8_t r = 0, g = 0, b = 0, alpha = 0;
        pixels->getPixel(at.x, at.y, r, g, b, alpha);
        const int expected = row % 2 ? 255 : 248;
        EXPECT_EQ(r, expected) << "row " << row;
        EXPECT_EQ(g, expected) << "row " << row;
        EXPECT_EQ(b, expected) << "row " << row;
    }
}

TEST_F(MidiMapDialog, TheGenericEngineGetsTwoColumns)
{
    oruTestEngine<float, 0> generic;
    generic.updateMappableParameter(-1, oruCode(oruStockId::InputLevel), 0x90, 60);
    dialog->populate(&generic, -1, -1);
    ASSERT_EQ(dialog->getList()->GetColumnCount(), 2);
    EXPECT_EQ(dialog->mappingColumn(), 1);
    ASSERT_EQ(dialog->getList()->GetItemCount(), 1);
    EXPECT_EQ(cell(0, 1), "Note On (60)");
}

TEST_F(MidiMapDialog, ASelectedRowLearnsTheNextMessageFromAnotherThread)
{
    dialog->populate(engine.get(), -1, -1);
    EXPECT_EQ(sendFromThread(0xB0, 1, 1), 0);  // nothing selected yet: dropped
    select(2);
    EXPECT_TRUE(dialog->isWaitingForMidi());
    EXPECT_EQ(dialog->getSelectedRow(), 2);
    EXPECT_EQ(prompt(), "Waiting for MIDI event...");
    EXPECT_TRUE(dialog->getClearButton()->IsEnabled());
    EXPECT_TRUE(dialog->getCancelButton()->IsEnabled());

    // A running clock does not take the row; the controller moved on channel 4 does.
    EXPECT_EQ(sendFromThread(0xF8, 0, 0), 0);
    EXPECT_TRUE(dialog->isWaitingForMidi());
    EXPECT_EQ(sendFromThread(0xB3, 7, 64), 1);
    EXPECT_EQ(sendFromThread(0xB0, 9, 64), 0);  // taken once per learning
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !engine->applied.empty(); }));
    EXPECT_EQ(engine->midiOf(0, ORU_TEST_GAIN_PARAM), Pair(0xB0, 7));
    EXPECT_EQ(cell(2, 3), "CC (7)");
    EXPECT_EQ(prompt(), "Please select parameter from list...");
    EXPECT_FALSE(dialog->getClearButton()->IsEnabled());
    EXPECT_EQ(dialog->getSelectedRow(), -1);
    // The assignment now answers on every channel: the dialog is no longer open.
    EXPECT_EQ(engine->appliedPairs(), std::vector<Pair>{Pair(0xB0, 7)});
}

TEST_F(MidiMapDialog, TheLastSelectedRowTakesTheMessage)
{
    dialog->populate(engine.get(), -1, -1);
    select(3);
    select(5);
    EXPECT_EQ(sendFromThread(0x9F, 60, 0), 1);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !engine->applied.empty(); }));
    EXPECT_EQ(engine->midiOf(3, ORU_TEST_GAIN_PARAM), Pair(0x90, 60));
    EXPECT_EQ(engine->midiOf(1, ORU_TEST_GAIN_PARAM), Pair(-1, -1));
    EXPECT_EQ(cell(5, 3), "Note On (60)");
    EXPECT_EQ(cell(3, 3), "");
}

TEST_F(MidiMapDialog, AMessageTakenBeforeCancelOrAnotherSelectionChangesNothing)
{
    dialog->populate(engine.get(), -1, -1);
    // Taken, then cancelled before the GUI thread applies it.
    select(2);
    EXPECT_EQ(sendFromThread(0xB0, 20, 1), 1);
    click(dialog->getCancelButton());
    oruGuiTest::pump(30);
    // Taken for row 3, then the user moves to row 4 before it is applied: neither row gets it,
    // and row 4 still waits for a message of its own.
    select(3);
    EXPECT_EQ(sendFromThread(0xB0, 21, 1), 1);
    select(4);
    oruGuiTest::pump(30);
    EXPECT_TRUE(engine->appliedPairs().empty());
    EXPECT_TRUE(dialog->isWaitingForMidi());
    EXPECT_EQ(sendFromThread(0xB0, 22, 1), 1);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !engine->applied.empty(); }));
    EXPECT_EQ(engine->appliedPairs(), std::vector<Pair>{Pair(0xB0, 22)});
    EXPECT_EQ(engine->midiOf(2, ORU_TEST_GAIN_PARAM), Pair(0xB0, 22));
    EXPECT_EQ(cell(1, 3), "CC (7)");
}

TEST_F(MidiMapDialog, ClearRemovesTheAssignmentOfTheRow)
{
    dialog->populate(engine.get(), -1, -1);
    select(1);
    click(dialog->getClearButton());
    EXPECT_EQ(engine->midiOf(-1, oruCode(oruStockId::OutputLevel)), Pair(-1, -1));
    EXPECT_EQ(cell(1, 3), "");
    EXPECT_FALSE(dialog->isWaitingForMidi());
    EXPECT_EQ(prompt(), "Please select parameter from list...");
    // A message after Clear is not taken.
    EXPECT_EQ(sendFromThread(0xB0, 7, 1), 0);
}

TEST_F(MidiMapDialog, AMapThatShrankBelowTheRowIsLeftAlone)
{
    dialog->populate(engine.get(), -1, -1);
    select(5);
    engine->shrinkMap(3);
    EXPECT_EQ(sendFromThread(0xB0, 7, 1), 1);
    oruGuiTest::pump(30);
    EXPECT_TRUE(engine->appliedPairs().empty());
    EXPECT_EQ(cell(5, 3), "");
    EXPECT_EQ(prompt(), "Waiting for MIDI event...");
    EXPECT_TRUE(dialog->getCancelButton()->IsEnabled());
    EXPECT_EQ(sendFromThread(0xB0, 8, 1), 0);  // nothing more until a row is selected again
}

TEST_F(MidiMapDialog, OfTwoThreadsSendingAtOnceExactlyOneIsTaken)
{
    dialog->populate(engine.get(), -1, -1);
    for (int round = 0; round < 40; ++round) {
        select(round % 2 ? 2 : 3);
        std::atomic<bool> go{false};
        std::atomic<int> taken{0};
        auto sender = [&](int controller) {
            while (!go.load()) std::this_thread::yield();
            taken += engine->OnMidiIn(0xB0, controller, 1);
        };
        std::thread a(sender, 1), b(sender, 2);
        go = true;
        a.join();
        b.join();
        EXPECT_EQ(taken.load(), 1) << round;
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return engine->appliedPairs().size() == size_t(round + 1); }));
    }
    EXPECT_EQ(engine->appliedPairs().size(), 40u);
}

TEST_F(MidiMapDialog, SingleModeWaitsAtOnceAndEndsWithOne)
{
    dialog->populate(engine.get(), 0, ORU_TEST_GAIN_PARAM);
    EXPECT_FALSE(dialog->isListMode());
    EXPECT_EQ(dialog->getClearButton(), nullptr);
    EXPECT_EQ(dialog->getCancelButton(), nullptr);
    EXPECT_EQ(dialog->FindWindow(10001), nullptr);
    EXPECT_NE(dialog->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(prompt(), "Waiting for MIDI event...");
    EXPECT_TRUE(dialog->isWaitingForMidi());
    dialog->Show();
    EXPECT_EQ(sendFromThread(0xE5, 12, 40), 1);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !engine->applied.empty(); }));
    EXPECT_EQ(engine->midiOf(0, ORU_TEST_GAIN_PARAM), Pair(0xE0, 12));
    EXPECT_EQ(dialog->GetReturnCode(), 1);
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(MidiMapDialog, TheEngineOpensTheDialogThroughTheEditorServices)
{
    // The engine shows it modally (the test harness answers the modal loop at once), publishes
    // it for MIDI while it is shown and destroys it afterwards.
    struct Services : oruFakeEditorServices {
        Services()
        {
            midiMapDialogs = [this](wxWindow* parent, int id, const char* title, int w, int h) {
                made = new autoParamMidiMap(parent, id, title, wxDefaultPosition, wxSize(w, h),
                                            wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
                return made;
            };
        }
        autoParamMidiMap* made = nullptr;
    } services;
    engine->publish(nullptr);
    oruGuiTest::dialogAnswers.push_back(wxID_CANCEL);
    EXPECT_EQ(engine->openMidiMap(nullptr, -1, -1), 1);
    ASSERT_NE(services.made, nullptr);
    EXPECT_EQ(services.made->GetId(), 10000);
    EXPECT_EQ(services.made->GetTitle(), "MIDI map");
    EXPECT_EQ(services.made->getList()->GetItemCount(), 6);
    // Withdrawn before it went: MIDI reaches the chain again.
    EXPECT_EQ(engine->OnMidiIn(0xB0, 7, 64), 1);
    oruGuiTest::pump(20);
}

// Two threads send random bytes (clock bytes among them) while the GUI thread selects, clears
// and cancels and a third thread changes the map: every assignment written is one of the sent
// messages, learned as its kind, or the empty pair of "Clear". Run under the thread sanitizer too.
TEST_F(MidiMapDialog, StormOfMessagesWhileTheUserWorks)
{
    dialog->populate(engine.get(), -1, -1);
    std::mutex sentLock;
    std::set<Pair> sent;
    std::atomic<bool> stop{false};
    auto sender = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (!stop.load()) {
            int status = static_cast<int>(random() % 256);
            if (random() % 8 == 0) status = 0xF8;
            const int a = static_cast<int>(random() % 128);
            int learnedStatus = 0, learnedA = 0;
            if (autoParamMidiMap::learnedPair(status, a, &learnedStatus, &learnedA)) {
                std::lock_guard<std::mutex> lock(sentLock);
                sent.insert({learnedStatus, learnedA});
            }
            engine->OnMidiIn(static_cast<unsigned char>(status), static_cast<unsigned char>(a), 1);
            std::this_thread::yield();
        }
    };
    auto mapChanger = [&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            if (random() % 2) engine->shrinkMap(3 + random() % 3);
            else engine->oruChainTestEngine<float, 0>::updateMappableParameter(10 + random() % 3, 200, -1, -1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    std::thread s1(sender, 1), s2(sender, 2), changer(mapChanger);
    std::mt19937 random(3);
    for (int step = 0; step < 300; ++step) {
        switch (random() % 4) {
            case 0:
            case 1: select(static_cast<int>(random() % 6)); break;
            case 2: if (dialog->getClearButton()->IsEnabled()) click(dialog->getClearButton()); break;
            default: if (dialog->getCancelButton()->IsEnabled()) click(dialog->getCancelButton()); break;
        }
        oruGuiTest::pump(1);
    }
    stop = true;
    s1.join();
    s2.join();
    changer.join();
    oruGuiTest::pump(20);
    const std::vector<Pair> applied = engine->appliedPairs();
    EXPECT_FALSE(applied.empty());
    for (const Pair& p : applied) {
        if (p == Pair(-1, -1)) continue;
        EXPECT_TRUE(sent.count(p)) << p.first << "," << p.second;
        EXPECT_LT(p.first, 0xF8);
    }
}

}  // namespace
