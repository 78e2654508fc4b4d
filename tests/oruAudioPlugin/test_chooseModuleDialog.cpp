// The module chooser under an X server, with the test module types placed in categories: what
// is listed, what "Select" answers, the close box, tabs and captions, the process-wide category,
// missing description files and logos, and a grab kept for a person.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/file.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "chooseModuleDialog.h"
#include "oruGuiTest.h"
#include "oruMessageScript.h"
#include "oruPushButton.h"
#include "oruSkinTestRoot.h"
#include "oruStaticBitmap.h"
#include "oruStaticText.h"
#include "oruTestModules.h"

namespace {

// These are category ids as the first field of productCategories() gives them, not positions in
// that list: Amps is second there but has id 4.
constexpr int kAmps = 4;
constexpr int kTools = 6;

// The product's seven categories, in the engine's order.
std::vector<orucModuleCategory> productCategories()
{
    // The last numbers run from 8 to 14, the same range for which SetUp writes off and on
    // pictures. A row with another number would need its pictures written there too.
    return {{5, "Stomp boxes", 11}, {4, "Amps", 14}, {0, "Preamps", 8}, {2, "Poweramps", 9},
            {3, "Speakers", 10},    {1, "Effects", 12}, {6, "Tools", 13}};
}

// Each test gets a fresh skin folder, registry and message record, while the current category and
// the URL opener are static in chooseModuleDialog and must be set and put back here. Tests change
// modules or files first and call open() afterwards, since the list is built there.
class ChooserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        for (int image = 8; image <= 14; ++image) {
            skin.writeSolid("skins/pushbutton_off_" + std::to_string(image) + ".png", 64, 64, wxColour(60, 60, 60));
            skin.writeSolid("skins/pushbutton_on_" + std::to_string(image) + ".png", 64, 64, wxColour(200, 160, 60));
        }
        // The registry as the tests place it: test_gain 5, test_pass 4 (Amps), the merge type
        // 6 (Tools), and a second test_gain record under Amps at index 3.
        oruRegisterTestModules(modules);
        modules[1].iCategory = kAmps;
        // The copy has its own iCategory, so the next line moves only index 3 to Amps and index 0
        // stays in category 5.
        modules.push_back(modules[0]);
        modules[3].iCategory = kAmps;
        // Three names serve four records, because indices 0 and 3 share the type name test_gain
        // and so its logo and description.
        for (const char* type : {"test_gain", "test_pass", "utl_splitter_merge"}) {
            writeLogo(type, 120, 48);
            writeIni(type, std::string("Module name = Name of ") + type + "\nDescription = About " + type + "\n");
        }
        // This makes no_logo.jpg. Its width of 100 differs from the 120 of the module logos, which
        // is how a test tells them apart.
        writeLogo("no", 100, 40);
        // URLs are recorded instead of opened. The lambda holds this, so TearDown must put the
        // previous opener back before the fixture goes away.
        previousOpener = chooseModuleDialog::setUrlOpener([this](const wxString& url) {
            opened.push_back(std::string(url.utf8_str()));
            return true;
        });
        // The category is shared by the whole process, so without this reset a test would start
        // with the one its predecessor left.
        chooseModuleDialog::s_iCurrentCategory = 0;
    }
    void TearDown() override
    {
        // Destroy() on a top-level window defers the deletion to the event loop. The pump after it
        // lets that happen while the fixture's members still exist.
        for (chooseModuleDialog* dialog : dialogs) dialog->Destroy();
        oruGuiTest::pump(20);
        chooseModuleDialog::setUrlOpener(previousOpener);
    }

    void writeLogo(const std::string& type, int w, int h)
    {
        wxImage image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.SetRGB(x, y, 230, 120, 40);
        // A failed assertion here only returns from writeLogo; the caller runs on.
        ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(skin.path() + "/skins/" + type + "_logo.jpg"), wxBITMAP_TYPE_JPEG));
    }
    void writeIni(const std::string& type, const std::string& text)
    {
        // Opening for writing empties an existing file, so a test can call writeIni again to
        // replace what SetUp wrote.
        wxFile file(wxString::FromUTF8(skin.path() + "/skins/" + type + ".ini"), wxFile::write);
        file.Write(text.data(), text.size());
    }
    chooseModuleDialog* open(int initial, const std::vector<orucModuleCategory>& categories = productCategories())
    {
        auto* dialog = new chooseModuleDialog(nullptr, 10004, "Modules");
        // Recorded at once, so that TearDown destroys the dialog even if the test stops early at a
        // failed assertion.
        dialogs.push_back(dialog);
        dialog->setModuleList(categories, modules, initial);
        dialog->Show();
        oruGuiTest::waitUntil([&] { return dialog->IsShownOnScreen(); });
        oruGuiTest::pump(50);
        return dialog;
    }
    // The registry indices whose "Select" button the list shows.
    static std::vector<int> listed(chooseModuleDialog* dialog)
    {
        std::vector<int> out;
        // Button ids are 20000 plus the registry index. The bound of 1000 keeps the search below
        // the tabs, whose ids start at 21000. The result is ordered by index, whatever the order
        // on screen.
        for (int k = 0; k < 1000; ++k)
            if (dialog->FindWindow(20000 + k)) out.push_back(k);
        return out;
    }
    // Every text of the list's entries, in window order.
    static std::vector<std::string> texts(chooseModuleDialog* dialog)
    {
        std::vector<std::string> out;
        for (wxWindow* entry : dialog->listPanel()->GetChildren())
            for (wxWindow* child : entry->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(child)) out.push_back(std::string(text->GetLabel().utf8_str()));
        return out;
    }
    static oruPushButton* tab(chooseModuleDialog* dialog, int category)
    {
        // The cast of a null pointer is null, so a category without a tab gives nullptr rather
        // than a crash.
        return dynamic_cast<oruPushButton*>(dialog->FindWindow(21000 + category));
    }
    static void click(wxWindow* window, wxPoint at)
    {
        wxUIActionSimulator sim;
        oruGuiTest::moveTo(window, at);
        // The click lands wherever the pointer is, hence the move first. It comes back as an
        // event, so callers must pump or wait before they check its effect.
        sim.MouseClick();
    }

    oruSkinTestRoot skin;
    oruMessageScript messages;
    std::vector<MODULE_CORE_INFO> modules;
    std::vector<chooseModuleDialog*> dialogs;
    std::vector<std::string> opened;
    chooseModuleDialog::UrlOpener previousOpener;
};

TEST_F(ChooserFixture, ListsTheOfferedTypesOfTheCurrentCategory)
{
    chooseModuleDialog* dialog = open(kAmps);
    EXPECT_EQ(listed(dialog), (std::vector<int>{1, 3}));
    EXPECT_TRUE(tab(dialog, kAmps)->getState());
    EXPECT_FALSE(tab(dialog, kTools)->getState());
    EXPECT_EQ(texts(dialog), (std::vector<std::string>{"Name of test_pass", "Description: About test_pass",
                                                       "Name of test_gain", "Description: About test_gain"}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(ChooserFixture, TypesNotOfferedAreNeverListed)
{
    modules[3].bAvailable = false;
    EXPECT_EQ(listed(open(kAmps)), (std::vector<int>{1}));
    // Without categories every offered type is listed at once, and the tab row is empty.
    chooseModuleDialog* all = open(kAmps, {});
    // Indices 0, 1 and 2 span three categories. Index 3 is still missing because its bAvailable
    // was cleared above.
    EXPECT_EQ(listed(all), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(tab(all, kAmps), nullptr);
}

TEST_F(ChooserFixture, SelectOnTheSecondAmpsEntryAnswersItsRegistryIndex)
{
    chooseModuleDialog* dialog = open(kAmps);
    // 20003 is 20000 + 3, the registry index of the second Amps entry. Its place in the list would
    // be 1, so the test tells the two apart.
    wxWindow* select = dialog->FindWindow(20003);
    ASSERT_NE(select, nullptr);
    click(select, wxPoint(5, 5));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog->m_iChosenModule != -1; }));
    EXPECT_EQ(dialog->m_iChosenModule, 3);
    // The dialog is hidden, not destroyed, so its answer can still be read.
    EXPECT_FALSE(dialog->IsShown());
}

TEST_F(ChooserFixture, TheCloseBoxAnswersNothingChosen)
{
    chooseModuleDialog* dialog = open(kAmps);
    dialog->Close();
    oruGuiTest::pump(50);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(dialog->m_iChosenModule, -1);
}

TEST_F(ChooserFixture, ACaptionClickEqualsATabClickAndTheTabStaysPressed)
{
    chooseModuleDialog* dialog = open(kAmps);
    oruStaticText* caption = nullptr;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* text = dynamic_cast<oruStaticText*>(child); text && text->m_label == "Tools") caption = text;
    ASSERT_NE(caption, nullptr);
    click(caption, wxPoint(32, 7));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return chooseModuleDialog::s_iCurrentCategory == kTools; }));
    oruGuiTest::pump(50);
    EXPECT_EQ(listed(dialog), (std::vector<int>{2}));
    EXPECT_TRUE(tab(dialog, kTools)->getState());
    EXPECT_FALSE(tab(dialog, kAmps)->getState());
    // A click on the pressed tab keeps it pressed and lists the same types again.
    click(tab(dialog, kTools), wxPoint(32, 32));
    // Nothing changes that could be waited for, so the events get a fixed time.
    oruGuiTest::pump(100);
    EXPECT_TRUE(tab(dialog, kTools)->getState());
    EXPECT_EQ(listed(dialog), (std::vector<int>{2}));
}

TEST_F(ChooserFixture, TheCategoryOutlivesTheDialog)
{
    chooseModuleDialog* first = open(kAmps);
    click(tab(first, kTools), wxPoint(32, 32));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return chooseModuleDialog::s_iCurrentCategory == kTools; }));
    first->Hide();
    // With -1 the dialog takes no category from the caller and falls back on the static one, here
    // Tools.
    chooseModuleDialog* second = open(-1);
    EXPECT_TRUE(tab(second, kTools)->getState());
    EXPECT_EQ(listed(second), (std::vector<int>{2}));
    // A category without a tab presses none and lists its types (none here).
    chooseModuleDialog* third = open(3);
    // No record of the registry has category 3 (they have 5, 4, 6 and 4), so the list is empty.
    EXPECT_TRUE(listed(third).empty());
}

TEST_F(ChooserFixture, AMissingDescriptionFileShowsTheMessageAndTheSupportPage)
{
    wxRemoveFile(wxString::FromUTF8(skin.path() + "/skins/test_pass.ini"));
    chooseModuleDialog::setSupportSite("https://support.example.net/kb");
    chooseModuleDialog* dialog = open(kAmps);
    // The site is static as well. It is cleared as soon as the list is built, before any assertion
    // can leave the test early.
    chooseModuleDialog::setSupportSite("");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "*.ini file for module test_pass does not exist.");
    // The mask compares just these two flags and ignores other style bits.
    EXPECT_EQ(messages.shown[0].style & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);
    // The query is the type name with "_dot_ini" in place of the file's extension.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://support.example.net/kb/kb_help.php?test_pass_dot_ini"}));
    // Still listed, with empty name and description, and selectable.
    EXPECT_EQ(listed(dialog), (std::vector<int>{1, 3}));
    EXPECT_EQ(texts(dialog)[0], "");
    EXPECT_EQ(texts(dialog)[1], "Description: ");
}

TEST_F(ChooserFixture, AMissingLogoShowsTheMessageAndTheNoLogoPictureFramedInBlack)
{
    wxRemoveFile(wxString::FromUTF8(skin.path() + "/skins/test_pass_logo.jpg"));
    chooseModuleDialog* dialog = open(kAmps);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "jpg logo for module test_pass does not exist.");
    std::vector<oruStaticBitmap*> logos;
    for (wxWindow* entry : dialog->listPanel()->GetChildren())
        for (wxWindow* child : entry->GetChildren())
            if (auto* logo = dynamic_cast<oruStaticBitmap*>(child)) logos.push_back(logo);
    ASSERT_EQ(logos.size(), 2u);
    ASSERT_TRUE(logos[0]->m_picture);
    EXPECT_EQ(logos[0]->m_picture->GetWidth(), 100);  // the no-logo picture
    EXPECT_EQ(logos[1]->m_picture->GetWidth(), 120);
    uint8_t r, g, b, a;
    for (wxPoint p : {wxPoint(0, 0), wxPoint(99, 20), wxPoint(50, 39), wxPoint(50, 0)}) {
        logos[0]->m_picture->getPixel(p.x, p.y, r, g, b, a);
        // The bytes are promoted to int before they are added, so a sum of 0 means that all three
        // are 0. The points lie on the four edges of the 100 by 40 picture.
        EXPECT_EQ(r + g + b, 0) << p.x << "," << p.y;
    }
    logos[0]->m_picture->getPixel(50, 20, r, g, b, a);
    // writeLogo paints red as 230, but JPEG is lossy, so a bound is checked instead of the exact
    // value.
    EXPECT_GT(r, 200);  // inside stays the picture
}

TEST_F(ChooserFixture, MarksInTheDescriptionFileBecomeTheirCharacters)
{
    // This replaces the file from SetUp and must come before open().
    writeIni("test_pass", "Module name = Tube(R) (C) Co\nDescription = Best(TM)\n");
    chooseModuleDialog* dialog = open(kAmps);
    const std::vector<std::string> shown = texts(dialog);
    EXPECT_EQ(shown[0], "Tube\u00ae \u00a9 Co");
    EXPECT_EQ(shown[1], "Description: Best\u2122");
}

TEST_F(ChooserFixture, AGrabIsKeptForAPerson)
{
    chooseModuleDialog* dialog = open(kAmps);
    oruGuiTest::pump(100);
    std::unique_ptr<oruBitmap> grab = oruGuiTest::grabWindow(dialog);
    ASSERT_TRUE(grab);
    // Only a least width and the saving are checked; how the dialog looks is left to whoever views
    // the picture.
    EXPECT_GE(grab->GetWidth(), 400);
    EXPECT_TRUE(oruGuiTest::saveArtefact(*grab, "module_chooser"));
}

}  // namespace
