/*
 * Runs startSessionLogging against a temporary folder and checks the target, file, options and
 * dialogs it leaves behind. The fixture points the directories at that folder, resets the logging
 * state and replaces the Shift key with a flag. Each test then writes an option or sets the flag,
 * starts logging and inspects the result. Logging state is process-wide, so TearDown has to undo
 * what a test switched on before the next one begins.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <wx/filefn.h>
#include <wx/log.h>

#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMessageScript.h"
#include "oruTempDir.h"
#include "oruOptions.h"
#include "oruPBlog.h"
#include "oruSessionLogging.h"

namespace {

bool g_shift = false;

class oruSessionLoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_temp.path();
        m_session = m_dir + "/Session.htm";
        oruSetDirectories(wxString(m_dir), wxString(m_dir), "");
        oruLogResetForTesting();
        oruPBlogResetCreatedForTesting();
        // The switch deletes the previous target: hand it one of its own.
        m_saved = oruLogSetActiveTarget(new wxLogBuffer);
        m_level = wxLog::GetLogLevel();
        g_shift = false;
        oruLogSetShiftQuery([] { return g_shift; });
    }
    void TearDown() override
    {
        // Puts the saved target back before deleting the one it replaces, so wxLog does not keep a
        // pointer to a deleted object.
        delete oruLogSetActiveTarget(m_saved);
        oruLogSetEnabled(false);
        oruLogSetShiftQuery(nullptr);
        wxLog::ClearTraceMasks();
        wxLog::SetVerbose(false);
        wxLog::SetLogLevel(m_level);
        oruSetDirectories("", "", "");
    }
    bool sessionLogIsTarget() const { return dynamic_cast<oruPBlog*>(wxLog::GetActiveTarget()) != nullptr; }

    oruTempDir m_temp{"oruSession"};
    std::string m_dir, m_session;
    wxLog* m_saved = nullptr;
    wxLogLevel m_level = 0;
};

}  // namespace

TEST_F(oruSessionLoggingTest, OptionLogTurnsItOnOnceAndForAll)
{
    ASSERT_TRUE(oruWriteOptionBool("log", true));
    oruMessageScript script;
    startSessionLogging();
    EXPECT_TRUE(oruLogIsActive());
    EXPECT_TRUE(sessionLogIsTarget());
    EXPECT_TRUE(wxFileExists(m_session));
    for (const char* mask : {"messages", "focus", "activation", "oruMacTLW", "oruMacTlwHook"})
        EXPECT_TRUE(wxLog::IsAllowedTraceMask(mask)) << mask;
    EXPECT_TRUE(wxLog::GetVerbose());
    // The default is false, so true can come only from the stored option.
    EXPECT_TRUE(oruReadOptionBool("log", false));  // "log" stays
    EXPECT_TRUE(script.shown.empty());

    // A second engine finds the log and changes nothing.
    wxLog* first = wxLog::GetActiveTarget();
    // With the option now off, a second start that acted on it again would show as a changed
    // target or an inactive log.
    ASSERT_TRUE(oruWriteOptionBool("log", false));
    startSessionLogging();
    EXPECT_EQ(wxLog::GetActiveTarget(), first);
    EXPECT_TRUE(oruLogIsActive());
}

TEST_F(oruSessionLoggingTest, LogOnceSwitchesItselfOff)
{
    ASSERT_TRUE(oruWriteOptionBool("log once", true));
    startSessionLogging();
    EXPECT_TRUE(oruLogIsActive());
    EXPECT_TRUE(wxFileExists(m_session));
    // The default is true, so false proves that the option was written back as off.
    EXPECT_FALSE(oruReadOptionBool("log once", true));
}

TEST_F(oruSessionLoggingTest, NoOptionNoShiftMeansOffAndNoQuestion)
{
    oruMessageScript script;
    startSessionLogging();
    EXPECT_FALSE(oruLogIsActive());
    EXPECT_FALSE(oruLogIsEnabled());
    EXPECT_FALSE(wxFileExists(m_session));
    EXPECT_TRUE(script.shown.empty());
    EXPECT_FALSE(oruPBlogCreated());
}

TEST_F(oruSessionLoggingTest, ShiftAsksAndTheAnswerDecides)
{
    // NO has to come first: after YES the log is active and its file exists, which would spoil the
    // checks for NO.
    for (const int answer : {wxID_NO, wxID_YES}) {
        oruMessageScript script;
        script.answers = {answer};
        g_shift = true;
        startSessionLogging();
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].style, long(wxYES_NO | wxICON_INFORMATION));
        EXPECT_EQ(script.shown[0].text, "Press YES to turn logging ON.\nThe following log file will be created:\n\n" +
                                            wxString(m_session));
        EXPECT_EQ(oruLogIsActive(), answer == wxID_YES);
        EXPECT_EQ(wxFileExists(m_session), answer == wxID_YES);
    }
}
