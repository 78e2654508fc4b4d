// The options dialog under a display, against temporary options.ini files read and written
// through a real engine's options operations: what it shows for stored values, what "Done"
// writes, that closing otherwise writes nothing, the log-once notice and a file that cannot be
// written.
#include "Tarnixoptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/tooltip.h>

#include "oruBitmap.h"
#include "oruDirectories.h"
#include "oruGuiTest.h"
#include "oruMessageScript.h"
#include "oruOptions.h"
#include "oruPBlog.h"
#include "oruReadOnlyDir.h"
#include "oruSlider.h"
#include "oruTempDir.h"
#include "oruTestEngine.h"
#include "orucStockParameter.h"

namespace {

// GoogleTest builds a new fixture for each test, so a test starts with its own temporary folder,
// engine and message script, and with no dialog. The usual order is writeFile, open, toggle or
// choose, done; the outcome is then read from the file through stored or readFile, and from
// boxes.shown.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        // The data root is global to the process, so it has to be pointed at this test's folder
        // before a dialog reads or writes options.ini there.
        oruSetDataRoot(wxString(m_root.path()));
        if (!oruPBlogCreated()) oruPBlog decided("dxWidgets", wxString(m_root.path()) + "/Session.htm");
    }
    void TearDown() override
    {
        // The pointer is null when the test was skipped or has destroyed its dialog itself.
        // Destroy on a top-level window only queues the deletion, so the event loop is pumped
        // while the engine and the message script still exist.
        if (dialog) dialog->Destroy();
        oruGuiTest::pump(10);
    }

    std::string path() const { return m_root.path() + "/options.ini"; }
    // Binary mode keeps line ends exactly as given. The stream is closed on return, so the text is
    // on disk before a dialog opens it.
    void writeFile(const std::string& contents)
    {
        std::ofstream out(path(), std::ios::binary);
        out << contents;
    }
    std::string readFile() const
    {
        std::ifstream in(path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Opens the file afresh on each call, so it sees what was written and not what the dialog
    // holds. The "(absent)" fallback tells a missing key from one stored with an empty value.
    wxString stored(const char* key)
    {
        oruTextFile* file = oruOpenOptions(false);
        const wxString value = oruGetOptionString(file, key, "(absent)");
        oruCloseOptions(file);
        return value;
    }
    // Opens the dialog on the current file, as the chain header does.
    void open()
    {
        dialog = new Tarnixoptions(nullptr, 10133, "Options...", wxDefaultPosition, wxSize(400, 300),
                                   wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        dialog->setPlugin(&engine);
    }
    // A missing window and a window of another class both give null, with the id in the failure
    // message.
    template <typename W>
    W* control(int id)
    {
        W* window = dynamic_cast<W*>(dialog->FindWindow(id));
        EXPECT_NE(window, nullptr) << id;
        return window;
    }
    oruSlider* slider() { return control<oruSlider>(Tarnixoptions::ID_MODULE_HEIGHT); }
    // A click on a checkbox: its value flips, then its event.
    void toggle(int id)
    {
        wxCheckBox* box = control<wxCheckBox>(id);
        // SetValue changes the box without raising an event, so the dialog's handler hears of the
        // click through the event sent below.
        box->SetValue(!box->GetValue());
        wxCommandEvent event(wxEVT_CHECKBOX, id);
        event.SetInt(box->GetValue());
        event.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(event);
    }
    void choose(int id)
    {
        wxRadioButton* radio = control<wxRadioButton>(id);
        // Selecting one radio button clears the others of its group, again without an event.
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, id);
        event.SetInt(1);
        event.SetEventObject(radio);
        radio->GetEventHandler()->ProcessEvent(event);
    }
    // The event goes straight to the dialog's handler, so the dialog need not be on screen for its
    // "Done" code to run.
    void done()
    {
        wxCommandEvent event(wxEVT_BUTTON, Tarnixoptions::ID_DONE);
        event.SetEventObject(dialog->FindWindow(Tarnixoptions::ID_DONE));
        dialog->GetEventHandler()->ProcessEvent(event);
    }
    bool checked(int id) { return control<wxCheckBox>(id)->GetValue(); }
    bool selected(int id) { return control<wxRadioButton>(id)->GetValue(); }

    // Declared first and so destroyed last: the folder outlives the engine and the message script.
    oruTempDir m_root{"Tarnixoptions"};
    oruTestEngine<float, 0> engine;
    oruMessageScript boxes;
    Tarnixoptions* dialog = nullptr;
};

TEST_F(OptionsDialog, AMissingFileShowsTheDefaults)
{
    open();
    EXPECT_TRUE(checked(Tarnixoptions::ID_AUTO_STRETCH));
    // With auto stretch on, the slider is disabled but still holds 8, the height taken over when
    // the box is unchecked.
    EXPECT_FALSE(slider()->IsEnabled());
    EXPECT_EQ(slider()->externalValue(), 8.0f);
    EXPECT_TRUE(checked(Tarnixoptions::ID_ENABLE_AUTOMATION));
    EXPECT_TRUE(checked(Tarnixoptions::ID_DEFAULT_CABINET));
    EXPECT_FALSE(checked(Tarnixoptions::ID_LOG_ONCE));
    EXPECT_TRUE(selected(Tarnixoptions::ID_REAL_TIME));
    EXPECT_FALSE(selected(Tarnixoptions::ID_MIX_DOWN));
    EXPECT_EQ(dialog->GetId(), 10133);
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_TRUE(dialog->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);

    // Kept for a person.
    dialog->Show();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
    oruGuiTest::pump(300);
    auto pixels = oruGuiTest::grabWindow(dialog);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "options_dialog");
}

TEST_F(OptionsDialog, StoredHeightsAreShownAndWrittenBackWithinTheSlidersRange)
{
    struct Case {
        const char* stored;
        bool autoStretch;
        float shown;    // the slider's value
        int written;
    };
    // "40" is cut to the slider's top, 16, and written back as 16. "-3" counts as auto stretch:
    // the disabled slider shows 8, yet 0 is written. "7abc" is read by its leading digits as 7.
    for (const Case& c : {Case{"5", false, 5.0f, 5}, Case{"40", false, 16.0f, 16}, Case{"-3", true, 8.0f, 0},
                          Case{"7abc", false, 7.0f, 7}}) {
        SCOPED_TRACE(c.stored);
        writeFile(std::string("[options]\nunit_height = ") + c.stored + "\n");
        open();
        EXPECT_EQ(checked(Tarnixoptions::ID_AUTO_STRETCH), c.autoStretch);
        EXPECT_EQ(slider()->IsEnabled(), !c.autoStretch);
        EXPECT_EQ(slider()->externalValue(), c.shown);
        done();
        EXPECT_EQ(stored("unit_height"), wxString::Format("%d", c.written));
        EXPECT_TRUE(boxes.shown.empty());
        dialog->Destroy();
        // Cleared so that TearDown does not destroy this dialog a second time.
        dialog = nullptr;
    }
}

TEST_F(OptionsDialog, UncheckingAutoStretchTakesTheSlidersEight)
{
    writeFile("[options]\nunit_height = 0\n");
    open();
    // A stored 0 means auto stretch, so the box starts checked and this click unchecks it.
    toggle(Tarnixoptions::ID_AUTO_STRETCH);
    EXPECT_EQ(dialog->getUnitHeight(), 8);
    EXPECT_TRUE(slider()->IsEnabled());
    // A slider moved afterwards is read by "Done".
    slider()->setValue(11.6f);
    done();
    // The fraction is dropped, not rounded: 11.6 is stored as 11, not 12.
    EXPECT_EQ(stored("unit_height"), "11");
}

TEST_F(OptionsDialog, SwitchesAreReadAsTheEngineReadsThemAndWrittenInTheirOwnForm)
{
    // The three switches differ in form. Automation reads 2 as off and is written as a digit, "0";
    // quality reads YES as on and is written "true"; the cabinet switch reads off and is written
    // "false".
    writeFile("[options]\nenable automation = 2\nqualitymode = YES\nauto select cabs = off\nlog = true\n"
              "debugbuttons = yes\nlog once = false\n");
    open();
    EXPECT_FALSE(checked(Tarnixoptions::ID_ENABLE_AUTOMATION));
    EXPECT_TRUE(selected(Tarnixoptions::ID_MIX_DOWN));
    EXPECT_FALSE(checked(Tarnixoptions::ID_DEFAULT_CABINET));
    done();
    EXPECT_EQ(stored("enable automation"), "0");
    EXPECT_EQ(stored("qualitymode"), "true");
    EXPECT_EQ(stored("auto select cabs"), "false");
    // The key was not in the file; the default, auto stretch, adds it as 0.
    EXPECT_EQ(stored("unit_height"), "0");
    // Keys the dialog does not edit stay.
    EXPECT_EQ(stored("log"), "true");
    EXPECT_EQ(stored("debugbuttons"), "yes");
    EXPECT_EQ(dialog->GetReturnCode(), 0);
}

TEST_F(OptionsDialog, QualityOneIsRealTimeAndTheLastRadioClickDecides)
{
    // For this key 1 does not mean on, unlike the YES of the test above.
    writeFile("[options]\nqualitymode = 1\n");
    open();
    EXPECT_TRUE(selected(Tarnixoptions::ID_REAL_TIME));
    // Goes there, back and there again, so the final "true" must come from the last click and not
    // the first. The inequality below holds when exactly one of the two is selected.
    for (int id : {Tarnixoptions::ID_MIX_DOWN, Tarnixoptions::ID_REAL_TIME, Tarnixoptions::ID_MIX_DOWN}) {
        choose(id);
        EXPECT_NE(selected(Tarnixoptions::ID_REAL_TIME), selected(Tarnixoptions::ID_MIX_DOWN));
        EXPECT_TRUE(selected(id));
    }
    done();
    EXPECT_EQ(stored("qualitymode"), "true");
}

TEST_F(OptionsDialog, TheCloseBoxWritesNothing)
{
    // The CRLF line ends make the byte comparison stricter: a rewrite that kept the values but
    // changed the line ends would fail too.
    writeFile("[options]\r\nunit_height = 5\r\nlog = true\r\n");
    const std::string before = readFile();
    open();
    toggle(Tarnixoptions::ID_AUTO_STRETCH);
    toggle(Tarnixoptions::ID_DEFAULT_CABINET);
    toggle(Tarnixoptions::ID_LOG_ONCE);
    choose(Tarnixoptions::ID_MIX_DOWN);
    // Shown first, so that the later IsShown check proves that closing hid the dialog.
    dialog->Show();
    oruGuiTest::pump(20);
    EXPECT_TRUE(dialog->Close());
    oruGuiTest::pump(20);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(readFile(), before);
}

TEST_F(OptionsDialog, LogOnceTellsWhereTheLogWillBe)
{
    open();
    toggle(Tarnixoptions::ID_LOG_ONCE);
    done();
    EXPECT_EQ(stored("log once"), "true");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].style & wxICON_INFORMATION);
    const wxString expected = "The next time you start Ostrana, either by restarting your host, inserting Ostrana in "
                              "a track, or starting the standalone version, the following log file will be created:"
                              "\n\n" +
                              wxString(m_root.path()) + "/Session.htm\n\nPlease email this log file to Tavrel Support "
                                                        "if you have been asked to create it.";
    EXPECT_EQ(boxes.shown[0].text, expected);
}

// A read-only installation keeps options.ini and the session log in the per-user data folder:
// the notice names that folder, where the log will really be written, and not the installation.
TEST_F(OptionsDialog, OnAReadOnlyInstallationLogOnceNamesTheFolderTheLogIsWrittenTo)
{
    oruTempDir installation("TarnixInstall");
    oruTempDir user("TarnixUser");
    // The directories and the per-user folder's variable as they were, back when the test ends.
    struct Restore {
        // These initializers run when restore is constructed, before the test changes anything.
        // The old variable is copied as text because setenv may invalidate the pointer from
        // getenv; xdg itself is later only tested for null, to tell an unset variable from an
        // empty one.
        wxString installation = oruGetInstallationDirectory(), module = oruGetModuleDirectory();
        std::string root;
        const char* xdg = std::getenv("XDG_DATA_HOME");
        std::string keptXdg = xdg ? xdg : "";
        ~Restore()
        {
            oruSetDirectories(installation, wxString(root), module);
            if (xdg)
                setenv("XDG_DATA_HOME", keptXdg.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
        }
    } restore;
    // Set by hand to the folder SetUp chose as data root. The destructor also runs when the test
    // skips or an ASSERT returns early.
    restore.root = m_root.path();
    setenv("XDG_DATA_HOME", user.path().c_str(), 1);
    // The data root starts out as the installation itself, so the move to the user's folder below
    // is the work of oruSettleDataRoot.
    oruSetDirectories(wxString(installation.path()), wxString(installation.path()), restore.module);
    oruReadOnlyDir readOnly(installation.path());
    // Permission bits do not stop a superuser, for example, so the test is skipped where the
    // folder stays writable.
    if (!readOnly.ok()) GTEST_SKIP() << "the folder cannot be made read-only here";
    const wxString dataRoot = oruSettleDataRoot();
    ASSERT_EQ(dataRoot, wxString(user.path() + "/ostrana"));
    open();
    toggle(Tarnixoptions::ID_LOG_ONCE);
    done();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].style & wxICON_INFORMATION);
    // The line breaks on both sides pin the whole path, so a longer path that merely contains it
    // would not match.
    EXPECT_TRUE(boxes.shown[0].text.Contains(":\n\n" + dataRoot + "/Session.htm\n\n")) << boxes.shown[0].text;
    EXPECT_FALSE(boxes.shown[0].text.Contains(wxString(installation.path()) + "/Session.htm"));
}

TEST_F(OptionsDialog, AFileThatCannotBeWrittenGivesTheErrorBoxAndStaysAsItWas)
{
    writeFile("[options]\nunit_height = 5\nlog = true\n");
    const std::string before = readFile();
    open();
    // Made read-only after options.ini is written and the dialog opened, so that saving is the
    // step that fails. The guard is local and goes before m_root does.
    oruReadOnlyDir readOnly(m_root.path());
    if (!readOnly.ok()) GTEST_SKIP() << "the folder cannot be made read-only here";
    toggle(Tarnixoptions::ID_DEFAULT_CABINET);  // a change, whether log once is set or not
    done();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].style & wxICON_ERROR);
    EXPECT_TRUE(boxes.shown[0].text.StartsWith("Could not properly save the options.ini file!"));
    EXPECT_EQ(readFile(), before);
}

TEST_F(OptionsDialog, WithAutomationOffForTheProcessTheStoredChoiceIsKept)
{
    writeFile("[options]\nenable automation = 1\n");
    // Process-wide state, not the fixture's: it is switched back on below for the tests that
    // follow.
    oruSetAutomationEnabled(false);
    open();
    wxCheckBox* automation = control<wxCheckBox>(Tarnixoptions::ID_ENABLE_AUTOMATION);
    EXPECT_FALSE(automation->IsEnabled());
    // Unchecked although the file says 1, so "Done" must not store what the box shows; the final
    // check expects "1", not "0".
    EXPECT_FALSE(automation->GetValue());
    ASSERT_NE(automation->GetToolTip(), nullptr);
    EXPECT_EQ(automation->GetToolTip()->GetTip(), "Automation is disabled.");
    done();
    oruSetAutomationEnabled(true);
    EXPECT_EQ(stored("enable automation"), "1");
}

}  // namespace
