// The file selector under an X server: the listing with its icons, typing into the name
// field (real keystrokes), open and save acceptance with the overwrite question, the default
// extension, hidden extensions, up and root, and a modal run through the editor services'
// entry with the name typed by a person's keys.
#include <gtest/gtest.h>

#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "oruBitmap.h"
#include "oruFileSelector.h"
#include "oruGuiTest.h"
#include "oruNativeBox.h"
#include "oruSkinTestRoot.h"
#include "oruTempDir.h"
#include "oruWxEditorServices.h"

namespace fs = std::filesystem;

namespace {

// Runs each test against a small folder tree that SetUp writes to disk together with skin images.
// Most tests call make(), which fills the list at once, then drive the selector through its
// methods, list events or real keys, and read the outcome from the labels, the icons and
// m_sSelectedPath. Dialogs are steered through shared state in oruGuiTest: an answer has to be
// queued in dialogAnswers before the call that opens the dialog, and dialogsShown counts what was
// opened. The last test leaves the fixture's selector unused and runs a session from
// oruMakeFileSelector.
wxString wx(const fs::path& path) { return wxString::FromUTF8(path.string()); }

// Row counts in the tests follow from this tree: two folders plus four files that match "wav" give
// 6 rows, and the filter "ab" leaves the two folders plus two files, so 4. Adding an entry to
// SetUp changes those numbers throughout.
class FileSelectorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        skin = std::make_unique<oruSkinTestRoot>();
        // The three icon colours lie far apart, so a pixel in a grab tells which icon was drawn.
        // The same numbers are repeated in the first test's colour checks and have to change
        // together.
        skin->writeSolid("skins/generic_folder.png", 18, 18, wxColour(200, 160, 40));
        skin->writeSolid("skins/generic_file.png", 18, 18, wxColour(40, 60, 200));
        skin->writeSolid("skins/filtered_file.png", 18, 18, wxColour(40, 180, 60));
        skin->writeSolid("skins/pushbutton_off_300.png", 20, 20, wxColour(90, 90, 90));
        skin->writeSolid("skins/pushbutton_off_301.png", 20, 20, wxColour(90, 90, 90));
        // The root sits one level below the temporary folder, so a real parent exists that a climb
        // out of the root would reach.
        root = fs::path(tree.path()) / "r";
        fs::create_directories(root / "sub");
        fs::create_directories(root / "abfolder");
        // "xAB.wav" and "cab.WAV" hold "ab" in different case, "take1.wav" and "none.wav" do not
        // hold it, and "skip.txt" fails the extension.
        for (const char* name : {"xAB.wav", "cab.WAV", "take1.wav", "none.wav", "skip.txt"}) touch(root / name);
        // The answers and the counter are shared by all tests in the program, so leftovers from an
        // earlier test would answer or count dialogs here.
        oruGuiTest::dialogAnswers.clear();
        oruGuiTest::dialogsShown = 0;
    }
    void TearDown() override
    {
        // The selector goes here, while the skin and the tree still exist; those are released
        // later with the fixture's members. The pump afterwards handles events still waiting
        // before the next test starts.
        delete selector;
        selector = nullptr;
        oruGuiTest::pump(20);
        oruGuiTest::dialogAnswers.clear();
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file holds its one byte when the call returns.
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // The hide flag is set before the setup call because that call already builds the listing. The
    // root is handed over with a trailing "/", which is why currentDirectory() later answers it in
    // that form. Each call overwrites the fixture's pointer, so an earlier selector has to be
    // deleted first.
    oruFileSelector* make(bool open, std::initializer_list<const char*> extensions, bool hide = false)
    {
        selector = new oruFileSelector(nullptr, kOruFileSelectorId, "File Selector");
        selector->m_bHideExtension = hide;
        wxArrayString list;
        for (const char* e : extensions) list.Add(e);
        if (open)
            selector->setupOpen(wx(root) + "/", wxString(), list, "Pick");
        else
            selector->setupSave(wx(root) + "/", wxString(), list, "Save");
        return selector;
    }
    // Copies the labels as they are now; a vector taken before a filter or folder change keeps the
    // old rows, so tests call this again after each change.
    std::vector<wxString> labels() const
    {
        std::vector<wxString> out;
        for (long i = 0; i < selector->listControl()->GetItemCount(); ++i)
            out.push_back(selector->listControl()->GetItemText(i));
        return out;
    }
    // GetItem fills in only the fields named by the mask, so the image index has to be asked for
    // explicitly. It is compared directly with the kOruIcon constants.
    int iconOf(long row) const
    {
        wxListItem item;
        item.SetId(row);
        item.SetMask(wxLIST_MASK_IMAGE);
        selector->listControl()->GetItem(item);
        return item.GetImage();
    }

    oruTempDir tree{"selgui"};
    fs::path root;
    std::unique_ptr<oruSkinTestRoot> skin;
    // Owned by the fixture: a test may delete and replace it, and TearDown deletes whatever it
    // points to last.
    oruFileSelector* selector = nullptr;
};

}  // namespace

TEST_F(FileSelectorFixture, ListsFoldersThenMatchingFilesWithTheirIcons)
{
    make(true, {"wav"});
    EXPECT_EQ(selector->GetTitle(), "Pick");
    EXPECT_EQ(selector->descriptionText(), "Displaying files of type: *.wav");
    const std::vector<wxString> shown = labels();
    // An ASSERT, since the icon checks below index rows 0 to 5. "cab.WAV" is among the six because
    // the extension match ignores case.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(iconOf(0), kOruIconFolder);
    EXPECT_EQ(iconOf(1), kOruIconFolder);
    for (long i = 2; i < 6; ++i) EXPECT_EQ(iconOf(i), kOruIconFile);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "skip.txt"), 0);

    // The grabs show the three icon colours (folder, file, filtered file) in the list.
    selector->Show();
    oruGuiTest::waitUntil([&] { return selector->IsShownOnScreen(); });
    oruGuiTest::pump(200);
    std::unique_ptr<oruBitmap> pixels = oruGuiTest::grabWindow(selector);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "file_selector");
    // Captures the pointer by reference, so after pixels is given a new grab further down the same
    // lambda searches that one.
    auto seen = [&](int r, int g, int b) {
        for (int y = 0; y < pixels->GetHeight(); ++y)
            for (int x = 0; x < pixels->GetWidth(); ++x) {
                const oruColour c = pixels->getPixelColour(x, y);
                // Each channel may be off by up to 7, so a red of 200 is met by 193 to 207.
                if (std::abs(int(c.Red()) - r) < 8 && std::abs(int(c.Green()) - g) < 8 && std::abs(int(c.Blue()) - b) < 8) return true;
            }
        return false;
    };
    EXPECT_TRUE(seen(200, 160, 40));
    EXPECT_TRUE(seen(40, 60, 200));
    EXPECT_FALSE(seen(40, 180, 60));

    selector->nameField()->SetValue("ab");  // filters: folders plus xAB.wav and cab.WAV
    oruGuiTest::pump(200);
    // Only the list is grabbed this time, so the colours found come from its rows and not from the
    // rest of the dialog.
    pixels = oruGuiTest::grabWindow(selector->listControl());
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "file_selector_list_filtered");
    EXPECT_TRUE(seen(200, 160, 40));
    EXPECT_TRUE(seen(40, 180, 60));
    EXPECT_FALSE(seen(40, 60, 200));  // no unfiltered file row while filtering
    selector->Hide();
}

TEST_F(FileSelectorFixture, TypedKeysFilterTheList)
{
    make(true, {"wav"});
    selector->Show();
    oruGuiTest::waitUntil([&] { return selector->IsShownOnScreen(); });
    selector->nameField()->SetFocus();
    // Simulated keys go to whichever window has the focus, so typing before the field has it would
    // lose them.
    oruGuiTest::waitUntil([&] { return wxWindow::FindFocus() == selector->nameField(); });
    wxUIActionSimulator keys;
    keys.Text("ab");
    oruGuiTest::waitUntil([&] { return selector->nameField()->GetValue() == "ab"; });
    EXPECT_EQ(selector->nameField()->GetValue(), "ab");
    const std::vector<wxString> shown = labels();
    ASSERT_EQ(shown.size(), 4u);
    // Rows 0 and 1 are the folders, which stay under any filter; the two matching files follow
    // with the filtered icon.
    EXPECT_EQ(iconOf(2), kOruIconFilteredFile);
    EXPECT_EQ(iconOf(3), kOruIconFilteredFile);
    // One backspace for each typed letter. With the field empty again all six rows return and the
    // files get their plain icon back.
    for (int i = 0; i < 2; ++i) keys.Char(WXK_BACK);
    oruGuiTest::waitUntil([&] { return selector->nameField()->GetValue().empty(); });
    EXPECT_EQ(labels().size(), 6u);
    EXPECT_EQ(iconOf(2), kOruIconFile);
    selector->Hide();
}

TEST_F(FileSelectorFixture, SelectingARowWritesTheFieldWithoutRefiltering)
{
    make(true, {"wav"});
    // Row 3 is a file whatever order the files come in, as only rows 0 and 1 are folders; the
    // expected name is therefore read from the list.
    selector->listControl()->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    oruGuiTest::pump(20);
    EXPECT_EQ(selector->nameField()->GetValue(), labels()[3]);
    // The same text typed by hand would filter the list down to that name; written by a selection
    // it has to leave all six rows.
    EXPECT_EQ(labels().size(), 6u);
    selector->listControl()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    oruGuiTest::pump(20);
    // A folder is no file name, so selecting one empties the field.
    EXPECT_EQ(selector->nameField()->GetValue(), "");
    EXPECT_EQ(labels().size(), 6u);
}

TEST_F(FileSelectorFixture, OpenModeRefusesMissingFilesSilently)
{
    make(true, {"wav"});
    selector->nameField()->SetValue("nope");
    EXPECT_FALSE(selector->chooseTyped("nope"));
    EXPECT_EQ(selector->nameField()->GetValue(), "");
    // The text "nope" matches no file and would leave just the two folders, so six rows show that
    // the refusal also lifted the filter.
    EXPECT_EQ(labels().size(), 6u);
    EXPECT_TRUE(selector->m_sSelectedPath.empty());
    EXPECT_EQ(oruGuiTest::dialogsShown, 0);
    // A folder, a separator or a climb is no file either.
    for (const char* bad : {"sub", "../r/take1.wav", "/etc/passwd", "sub/x.wav"}) {
        EXPECT_FALSE(selector->chooseTyped(bad)) << bad;
        EXPECT_TRUE(selector->m_sSelectedPath.empty());
    }
    EXPECT_TRUE(selector->chooseTyped("take1.wav"));
    EXPECT_EQ(selector->m_sSelectedPath, wx(root) + "/take1.wav");
}

TEST_F(FileSelectorFixture, SaveModeAsksBeforeOverwriting)
{
    make(false, {"wav"});
    EXPECT_TRUE(selector->chooseTyped("fresh.wav"));  // nothing there: taken without a question
    EXPECT_EQ(selector->m_sSelectedPath, wx(root) + "/fresh.wav");
    EXPECT_EQ(oruGuiTest::dialogsShown, 0);

    // chooseTyped works on its argument; the field is filled separately so that the test can see
    // whether a refusal leaves it alone.
    selector->nameField()->SetValue("take1.wav");
    oruGuiTest::dialogAnswers.push_back(wxID_NO);
    EXPECT_FALSE(selector->chooseTyped("take1.wav"));
    EXPECT_EQ(oruGuiTest::dialogsShown, 1);
    // The path still held "fresh.wav" from the call above, so a refusal has to clear an earlier
    // choice, not merely skip setting a new one.
    EXPECT_TRUE(selector->m_sSelectedPath.empty());
    EXPECT_EQ(selector->nameField()->GetValue(), "take1.wav");  // the name stays for another try

    oruGuiTest::dialogAnswers.push_back(wxID_YES);
    EXPECT_TRUE(selector->chooseTyped("take1.wav"));
    EXPECT_EQ(oruGuiTest::dialogsShown, 2);
    EXPECT_EQ(selector->m_sSelectedPath, wx(root) + "/take1.wav");

    // Names that would leave the folder, and an empty name, are not taken.
    for (const char* bad : {"", "../x.wav", "/abs/x.wav", "a/b.wav"}) {
        EXPECT_FALSE(selector->chooseTyped(bad)) << bad;
        EXPECT_TRUE(selector->m_sSelectedPath.empty());
    }
    // Still 2: the bad names were turned down before any question was asked.
    EXPECT_EQ(oruGuiTest::dialogsShown, 2);
}

TEST_F(FileSelectorFixture, TheOverwriteQuestionKeepsTheFileUnlessYesIsPressed)
{
    // The toolkit's box, answered by a person: Escape and No keep the file, Yes and Return
    // (Yes is the box's default) replace it.
    make(false, {"wav"});
    selector->Show();
    using Step = oruQuestionBoxDriver::Step;
    const Step escape = oruQuestionBoxDriver::key(WXK_ESCAPE, wxMOD_NONE, &oruNativeBox::focused);
    const Step enter = oruQuestionBoxDriver::key(WXK_RETURN, wxMOD_NONE, &oruNativeBox::focused);
    const struct {
        const char* what;
        Step step;
        bool replaced;
    } cases[] = {{"Escape", escape, false},
                 {"No clicked", oruNativeBox::click("No"), false},
                 {"Yes clicked", oruNativeBox::click("Yes"), true},
                 {"Return", enter, true}};
    for (const auto& c : cases) {
        // The watch is created before the driver that looks the box up through it, and so outlives
        // it. Both are new in each round, which keeps watch.shown at 1 per case.
        oruNativeBoxWatch watch;
        oruQuestionBoxDriver person({c.step});
        person.find = [&watch] { return watch.open(); };
        person.endHung = &oruNativeBox::endHung;
        // kShowModal lets the real box run instead of returning a ready answer. The driver has to
        // exist before chooseTyped, which does not return until the box is closed.
        oruGuiTest::dialogAnswers = {oruGuiTest::kShowModal};
        EXPECT_EQ(selector->chooseTyped("take1.wav"), c.replaced) << c.what;
        person.expectAnswered(c.what);
        EXPECT_EQ(watch.shown, 1) << c.what;
        EXPECT_EQ(watch.text(), "Overwrite file?");
        EXPECT_EQ(selector->m_sSelectedPath.empty(), !c.replaced) << c.what;
    }
}

TEST_F(FileSelectorFixture, DefaultExtensionIsAddedBeforeTheQuestion)
{
    make(false, {"wav"});
    selector->setDefaultExtension("wav");
    oruGuiTest::dialogAnswers.push_back(wxID_NO);
    EXPECT_FALSE(selector->chooseTyped("take1"));  // take1.wav exists: asked, and No keeps it
    EXPECT_EQ(oruGuiTest::dialogsShown, 1);
    // No "take2.wav" exists, so no question comes up and no answer needs to be queued.
    EXPECT_TRUE(selector->chooseTyped("take2"));
    EXPECT_EQ(selector->m_sSelectedPath, wx(root) + "/take2.wav");
    EXPECT_EQ(oruGuiTest::dialogsShown, 1);
}

TEST_F(FileSelectorFixture, HiddenExtensionIsShownAsSpacesAndRestored)
{
    // Both files have to exist before make(), which reads the folder.
    touch(root / "preset.amp");
    touch(root / "a.amp.amp");
    make(true, {"amp"}, true);
    EXPECT_EQ(selector->descriptionText(), "Displaying files.");
    const std::vector<wxString> shown = labels();
    ASSERT_EQ(shown.size(), 4u);
    // If the label is missing, find returns the end and the result is 4, which the next check
    // stops before it is used as a row. The label ends in two spaces that stand for ".amp".
    const long preset = std::find(shown.begin(), shown.end(), "preset  ") - shown.begin();
    ASSERT_LT(preset, 4);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "a    "), shown.end());
    selector->activateRow(preset);
    EXPECT_EQ(selector->m_sSelectedPath, wx(root) + "/preset.amp");
}

TEST_F(FileSelectorFixture, FoldersUpAndRootStayInsideTheRoot)
{
    make(true, {"wav"});
    // Written after make() but still listed, because "sub" is read when it is entered.
    touch(root / "sub" / "inner.wav");
    const std::vector<wxString> shown = labels();
    const long sub = std::find(shown.begin(), shown.end(), "sub") - shown.begin();
    selector->activateRow(sub);
    EXPECT_EQ(selector->currentDirectory(), wx(root) + "/sub");
    EXPECT_EQ(selector->m_sLastDirectory, wx(root) + "/sub");
    EXPECT_EQ(labels(), std::vector<wxString>{"inner.wav"});
    selector->goUp();
    EXPECT_EQ(selector->currentDirectory(), wx(root) + "/");
    // Already at the root, so going up again changes nothing.
    selector->goUp();
    EXPECT_EQ(selector->currentDirectory(), wx(root) + "/");
    // The row number found earlier is used again, as the root's entries have not changed since.
    selector->activateRow(sub);
    selector->goToRoot();
    EXPECT_EQ(selector->currentDirectory(), wx(root) + "/");

    // A start folder outside the root lists the root.
    delete selector;
    selector = new oruFileSelector(nullptr, kOruFileSelectorId, "File Selector");
    selector->setupOpen(wx(root / "sub"), tree.path(), wxArrayString(), "Pick");
    EXPECT_EQ(selector->currentDirectory(), wx(root / "sub"));
    EXPECT_EQ(selector->descriptionText(), "Displaying files of all types.");
}

// The editor services' entry, run modally: a person types the name and presses Enter.
TEST_F(FileSelectorFixture, ModalRunThroughTheServicesEntryWithTypedName)
{
    std::unique_ptr<II_fileSelector> session = oruMakeFileSelector(nullptr);
    ASSERT_TRUE(session);
    wxArrayString extensions;
    extensions.Add("bank");
    session->setDefaultExtension("bank");
    session->setupSave(wx(root), wxString(), extensions, "Exporting bank ID 1...");
    bool typed = false;
    wxTimer typist;
    typist.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxTopLevelWindow* dialog = nullptr;
        // The session gives no access to its window, so the dialog is found by its id among the
        // top-level windows.
        for (wxWindow* w : wxTopLevelWindows)
            if (w->GetId() == kOruFileSelectorId && w->IsShownOnScreen()) dialog = static_cast<wxTopLevelWindow*>(w);
        if (!dialog || typed) return;
        auto* field = static_cast<wxTextCtrl*>(dialog->FindWindow(kOruFileSelectorNameId));
        // Only asks for the focus and leaves the typing to a later tick, 100 ms on, when the field
        // really has it.
        if (wxWindow::FindFocus() != field) {
            field->SetFocus();
            return;
        }
        // Set before the keys are sent, so a tick that arrives meanwhile cannot type the name
        // twice.
        typed = true;
        wxUIActionSimulator keys;
        keys.Text("mybank");
        keys.Char(WXK_RETURN);
    });
    typist.Start(100);
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    // Blocks until the dialog closes, which is why the typing has to come from a timer started
    // beforehand.
    session->runModal();
    typist.Stop();
    EXPECT_TRUE(typed);
    // The root was given without a trailing "/", so the separator is added as well as the
    // extension: "mybank" becomes "/mybank.bank" below the root.
    EXPECT_EQ(session->getSelectedPath(), wx(root) + "/mybank.bank");
}
