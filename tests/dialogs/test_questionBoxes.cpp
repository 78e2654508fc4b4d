// The product editor's question boxes answered as a person answers them, on the generated skin
// and the real engine with its bank store: SAVE on an installation without a bank offers one
// ("There is no bank ..."), DELETE asks before a bank goes, a missing resource file tells so.
// Every answer is a real click or key (XTest) and is checked by what it did: a bank made or
// not, a bank file kept or gone, the box gone, the editor taking the next click.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "chainHeaderPanel.h"
#include "oruEditorTestBench.h"
#include "oruPresetManager.h"
#include "oruQuestionBoxDriver.h"
#include "oruStaticText.h"

namespace {

namespace fs = std::filesystem;
using Step = oruQuestionBoxDriver::Step;

oruMessageDialog* skinnedBox(wxDialog& box) { return dynamic_cast<oruMessageDialog*>(&box); }

// The skinned box on screen showing a text that contains `text`.
std::function<bool(wxDialog&)> boxSaying(const char* text)
{
    return [text](wxDialog& box) {
        oruMessageDialog* m = skinnedBox(box);
        if (!m || !m->text().Contains(text)) return false;
        for (oruStaticText* b : m->buttons())
            if (b == wxWindow::FindFocus()) return true;  // up and taking keys
        return false;
    };
}

Step click(const char* text, const wxString& caption)
{
    auto ready = boxSaying(text);
    auto pick = [ready, caption](wxDialog& box) -> wxWindow* {
        if (!ready(box)) return nullptr;
        for (oruStaticText* b : skinnedBox(box)->buttons())
            if (b->m_label == caption) return b;
        return nullptr;
    };
    return oruQuestionBoxDriver::clickOn(pick);
}
Step key(const char* text, int code) { return oruQuestionBoxDriver::key(code, wxMOD_NONE, boxSaying(text)); }

// The program's name editor that a new program opens: a name typed and Return.
Step nameTheProgram(const wxString& name)
{
    auto typed = std::make_shared<bool>(false);
    return [typed, name](wxDialog& box) {
        if (skinnedBox(box)) return false;
        auto* field = dynamic_cast<wxTextCtrl*>(box.FindWindow(XRCID("IDS_TEXTEDIT")));
        if (!field) return false;
        if (wxWindow::FindFocus() != field) {
            field->SetFocus();
            return false;
        }
        wxUIActionSimulator keys;
        if (!*typed) {
            field->SelectAll();
            keys.Text(name.utf8_str());
            *typed = true;
            return false;
        }
        if (field->GetValue() != name) return false;
        keys.Char(WXK_RETURN);
        return true;
    };
}

const char* const kNoBank = "There is no bank to keep the program in.";
const char* const kDelete = "Do you wish the delete the current bank from disk?";

class QuestionBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
        root = bench->skin.root().ToStdString();
        fs::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
        fs::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
        fs::remove_all(root + "/banks");  // a fresh installation: no bank at all
        oruGuiTest::dialogAnswers.clear();
        oruGuiTest::dialogsShown = 0;
    }
    void TearDown() override
    {
        oruGuiTest::dialogAnswers.clear();
        bench.reset();
    }

    void openEditor()
    {
        ASSERT_NE(bench->open(), nullptr);
        bench->frame->Raise();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return bench->gui->IsShownOnScreen(); }, 5000));
        header = findHeader(bench->gui);
        ASSERT_NE(header, nullptr);
        oruGuiTest::pump(100);
    }
    static chainHeaderPanel* findHeader(wxWindow* w)
    {
        if (auto* h = dynamic_cast<chainHeaderPanel*>(w)) return h;
        for (wxWindow* child : w->GetChildren())
            if (chainHeaderPanel* h = findHeader(child)) return h;
        return nullptr;
    }
    oruPresetManager& banks() { return *bench->engine->getPresetManager(); }
    size_t bankCount() { return banks().getCachedBankNames().size(); }
    std::string bankFile(int id) const { return root + "/banks/" + std::to_string(id) + ".bank"; }

    // A real click on one of the header's buttons; each box it opens is played by `steps`.
    // Answers the number of modal dialogs shown meanwhile.
    int clickHeaderButton(const char* id, std::deque<Step> steps, int boxes)
    {
        wxWindow* button = header->FindWindow(XRCID(id));
        EXPECT_NE(button, nullptr) << id;
        if (!button) return -1;
        const int shownBefore = oruGuiTest::dialogsShown;
        for (int k = 0; k < boxes; ++k) oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        oruQuestionBoxDriver person(std::move(steps));
        oruGuiTest::moveTo(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
        wxUIActionSimulator().MouseClick();
        // The click's handler runs the boxes' modal loops inside this wait.
        EXPECT_TRUE(oruGuiTest::waitUntil([&] { return person.finished() && !oruQuestionBoxDriver::shownModalDialog(); },
                                          20000))
            << id << ": a box is still open";
        oruGuiTest::pump(50);
        person.expectAnswered(id);
        EXPECT_TRUE(oruGuiTest::dialogAnswers.empty()) << id << ": fewer boxes than expected";
        oruGuiTest::dialogAnswers.clear();
        EXPECT_EQ(bench->gui->modalStackDepth(), 0u) << id;
        return oruGuiTest::dialogsShown - shownBefore;
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::string root;
    chainHeaderPanel* header = nullptr;
};

}  // namespace

TEST_F(QuestionBoxes, SaveWithoutABankOffersOneAndEveryAnswerDoesWhatItSays)
{
    openEditor();
    ASSERT_EQ(bankCount(), 0u);
    // Declined by a click on No, by Escape: no bank, no file, the box gone.
    struct Decline {
        const char* what;
        Step step;
    };
    const Decline declines[] = {{"No clicked", click(kNoBank, "No")}, {"Escape", key(kNoBank, WXK_ESCAPE)}};
    for (const Decline& d : declines) {
        EXPECT_EQ(clickHeaderButton("IDS_SAVE_PROGRAM", {d.step}, 1), 1) << d.what;
        EXPECT_EQ(bankCount(), 0u) << d.what;
        EXPECT_FALSE(fs::exists(root + "/banks/0.bank") || fs::exists(root + "/banks/1.bank")) << d.what;
    }
    // Yes clicked: a bank is made and the new program's name editor opens; the typed name is
    // the saved program's.
    EXPECT_EQ(clickHeaderButton("IDS_SAVE_PROGRAM", {click(kNoBank, "Yes"), nameTheProgram("Clean rig")}, 2), 2);
    ASSERT_EQ(bankCount(), 1u);
    const int bank = banks().getCachedBankNames().front().iBankID;
    EXPECT_TRUE(fs::exists(bankFile(bank)));
    bool named = false;
    for (const auto& p : banks().getCachedPresetNames(bank)) named |= p.strName == "Clean rig";
    EXPECT_TRUE(named) << "the program was not saved under its typed name";
    // The editor goes on: SAVE now keeps the program without asking.
    const auto before = fs::last_write_time(bankFile(bank));
    EXPECT_EQ(clickHeaderButton("IDS_SAVE_PROGRAM", {}, 0), 0);
    EXPECT_EQ(bankCount(), 1u);
    EXPECT_GE(fs::last_write_time(bankFile(bank)), before);
}

TEST_F(QuestionBoxes, ReturnAcceptsTheOfferOfABank)
{
    openEditor();
    EXPECT_EQ(clickHeaderButton("IDS_SAVE_PROGRAM", {key(kNoBank, WXK_RETURN), nameTheProgram("Lead")}, 2), 2);
    EXPECT_EQ(bankCount(), 1u);
}

TEST_F(QuestionBoxes, DeleteAsksAndOnlyYesTakesTheBank)
{
    // Two banks, so a deleted one goes (the last one is emptied instead).
    fs::create_directories(root + "/banks");
    openEditor();
    const int first = banks().newBank();
    const int second = banks().newBank();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(bench->engine->selectBank(second));
    header->refreshDropDowns();
    oruGuiTest::pump(50);
    // No by click, Escape and Return (No is the default for a deletion) keep it.
    struct Keep {
        const char* what;
        Step step;
    };
    const Keep keeps[] = {{"No clicked", click(kDelete, "No")},
                          {"Escape", key(kDelete, WXK_ESCAPE)},
                          {"Return", key(kDelete, WXK_RETURN)}};
    for (const Keep& k : keeps) {
        EXPECT_EQ(clickHeaderButton("IDS_DELETE_BANK", {k.step}, 1), 1) << k.what;
        EXPECT_TRUE(fs::exists(bankFile(second))) << k.what << " deleted the bank";
        EXPECT_EQ(bankCount(), 2u) << k.what;
    }
    EXPECT_EQ(clickHeaderButton("IDS_DELETE_BANK", {click(kDelete, "Yes")}, 1), 1);
    EXPECT_FALSE(fs::exists(bankFile(second)));
    EXPECT_TRUE(fs::exists(bankFile(first)));
    EXPECT_EQ(bankCount(), 1u);
    // The focus starts on No; Tab gives it to Yes, and Space presses Yes.
    ASSERT_TRUE(bench->engine->selectBank(first));
    header->refreshDropDowns();
    const int third = banks().newBank();
    ASSERT_TRUE(bench->engine->selectBank(third));
    header->refreshDropDowns();
    EXPECT_EQ(clickHeaderButton("IDS_DELETE_BANK", {key(kDelete, WXK_TAB), key(kDelete, WXK_SPACE)}, 1), 1);
    EXPECT_FALSE(fs::exists(bankFile(third)));
    EXPECT_TRUE(fs::exists(bankFile(first)));
}

TEST_F(QuestionBoxes, AMissingResourceFileIsToldAndOkEndsTheBox)
{
    // No resource file: the editor says so once it is up; Ok clicked, it goes on. The toolkit's
    // own log stays quiet, as in the program (off, or written to the session log).
    fs::remove(root + "/skins/OstranaTarn.xrc");
    wxLogNull quiet;
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    oruQuestionBoxDriver person({click("Could not load resource file.", "Ok")});
    ASSERT_NE(bench->open(), nullptr);
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return person.finished() && !oruQuestionBoxDriver::shownModalDialog(); },
                                      20000));
    person.expectAnswered("Ok on the missing resource file");
    EXPECT_EQ(oruGuiTest::dialogsShown, 1);
    EXPECT_EQ(bench->gui->modalStackDepth(), 0u);
}
