/*
 * Calls oruMessage and oruNotice with a scripted runner in place of real dialogs and checks the
 * returned answer, the box shown and the log rows. An oruMessageScript takes effect by being
 * constructed: it feeds queued answers, records shown boxes and destroyed windows, and holds
 * posted jobs until runPosted. An oruLogCapture collects the rows, which messages() filters by
 * level and parses back to plain text. Tests that loop make both anew in each pass, so no answer
 * or row carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oruLogCapture.h"
#include "oruMessage.h"
#include "oruMessageScript.h"
#include "oruRowParser.h"

namespace {

// Messages of the log rows at `level` in order.
std::vector<std::string> messages(oruLogCapture& capture, oruLogLevel level)
{
    std::vector<std::string> out;
    for (const auto& row : capture.rows()) {
        if (row.level != level)
            continue;
        // A row that cannot be parsed fails the test without stopping it, so the result is tested
        // again before it is dereferenced.
        auto r = oruParseRow(row.text);
        EXPECT_TRUE(r) << row.text;
        if (r)
            out.push_back(r->message);
    }
    return out;
}

// Makes a distinct non-null address, 0x1001 for 1. No window lives there, so the pointer may be
// compared but must not be dereferenced.
wxWindow* fakeWindow(int n) { return reinterpret_cast<wxWindow*>(static_cast<uintptr_t>(0x1000 + n)); }

}  // namespace

// Follows each style through one box. wxICON_INFORMATION is added only where the style has no icon
// yet: 10 becomes 10 | wxICON_INFORMATION, while 522 stays 522. A result of wxID_CANCEL on a style
// without Cancel becomes wxNO for Yes/No and wxOK for OK alone. An id that matches no answer, here
// wxID_CLOSE, gives 0 and an error row instead of a status row.
TEST(oruMessage, StylesAnswersAndTheLoggedAnswer)
{
    const struct {
        long style;
        long shownStyle;
        int dialogResult;
        int answer;
        oruLogLevel answerLevel;
        const char* answerText;
    } cases[] = {
        {10, 10 | wxICON_INFORMATION, wxID_YES, wxYES, ORU_LOG_STATUS, "(User clicks YES)"},
        {10, 10 | wxICON_INFORMATION, wxID_NO, wxNO, ORU_LOG_STATUS, "(User clicks NO)"},
        {522, 522, wxID_YES, wxYES, ORU_LOG_STATUS, "(User clicks YES)"},
        {4, 4 | wxICON_INFORMATION, wxID_OK, wxOK, ORU_LOG_STATUS, "(User clicks OK)"},
        {516, 516, wxID_OK, wxOK, ORU_LOG_STATUS, "(User clicks OK)"},
        {2052, 2052, wxID_OK, wxOK, ORU_LOG_STATUS, "(User clicks OK)"},
        {276, 276, wxID_CANCEL, wxCANCEL, ORU_LOG_STATUS, "(User clicks CANCEL)"},
        {wxOK | wxICON_QUESTION, wxOK | wxICON_QUESTION, wxID_OK, wxOK, ORU_LOG_STATUS, "(User clicks OK)"},
        {4, 4 | wxICON_INFORMATION, wxID_CLOSE, 0, ORU_LOG_ERROR, "(Return zero. Not possible)"},
        // Escaped or closed without a Cancel button: the answer that declines.
        {10, 10 | wxICON_INFORMATION, wxID_CANCEL, wxNO, ORU_LOG_STATUS, "(User clicks NO)"},
        {522, 522, wxID_CANCEL, wxNO, ORU_LOG_STATUS, "(User clicks NO)"},
        {516, 516, wxID_CANCEL, wxOK, ORU_LOG_STATUS, "(User clicks OK)"},
        {wxYES_NO | wxCANCEL, wxYES_NO | wxCANCEL | wxICON_INFORMATION, wxID_CANCEL, wxCANCEL, ORU_LOG_STATUS,
         "(User clicks CANCEL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        oruMessageScript script;
        oruLogCapture capture;
        script.answers = {c.dialogResult};
        EXPECT_EQ(oruMessage(c.style, "Question %d?", 7), c.answer);
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].style, c.shownStyle);
        EXPECT_EQ(script.shown[0].text, "Question 7?");
        const auto status = messages(capture, ORU_LOG_STATUS);
        ASSERT_FALSE(status.empty());
        // The question is logged ahead of the answer, hence the first row here and the last row
        // below.
        EXPECT_EQ(status[0], "\"Question 7?\"");
        const auto answers = messages(capture, c.answerLevel);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), c.answerText);
        // The whole call sits in one scope.
        const auto verbose = messages(capture, ORU_LOG_VERBOSE);
        ASSERT_EQ(verbose.size(), 2u);
        EXPECT_EQ(verbose[0], "-> Entering scope \"oruMessage\"");
        EXPECT_EQ(verbose[1], "<- Leaving scope \"oruMessage\"");
    }
}

TEST(oruMessage, CaptionIsNoTitleUntilSet)
{
    oruMessageScript script;
    oruMessage(wxOK, "a");
    oruMessageSetCaption("Ostrana Lumr");
    oruMessage(wxOK, "b");
    // The caption is kept between calls, so the default is put back for tests that run later.
    oruMessageSetCaption("No Title");
    ASSERT_EQ(script.shown.size(), 2u);
    EXPECT_EQ(script.shown[0].caption, "No Title");
    EXPECT_EQ(script.shown[1].caption, "Ostrana Lumr");
}

TEST(oruMessage, OpenCounterCoversTheShowingBoxesOnly)
{
    oruMessageScript script;
    EXPECT_FALSE(oruMessageIsOpen());
    bool openAfterInner = false;
    int depth = 0;
    script.onShow = [&] {
        // Only the outer box sees depth 0 and opens another; the inner one sees 1, which ends the
        // recursion.
        if (depth++ == 0) {
            oruMessage(wxOK, "inner");  // a second box while the first shows
            // Read after the inner box has closed while the outer still shows; a plain flag
            // cleared by the inner box would give false.
            openAfterInner = oruMessageIsOpen();
        }
    };
    oruMessage(wxOK, "outer");
    ASSERT_EQ(script.shown.size(), 2u);
    EXPECT_TRUE(script.shown[0].openWhileShown);
    EXPECT_TRUE(script.shown[1].openWhileShown);
    EXPECT_TRUE(openAfterInner);  // the outer box still counts
    EXPECT_FALSE(oruMessageIsOpen());
}

TEST(oruMessage, AllergicWindowIsRemovedOnceBeforeTheBox)
{
    oruMessageScript script;
    oruLogCapture capture;
    script.topLevel = {fakeWindow(1)};
    oruMessageSetAllergicWindow(fakeWindow(1));
    oruMessage(wxOK, "first");
    oruMessage(wxOK, "second");
    // The window is forgotten after the first box: the second call neither destroys nor logs
    // anything, so the not-found row counted below comes from the third call alone.
    ASSERT_EQ(script.destroyed.size(), 1u);
    EXPECT_EQ(script.destroyed[0], fakeWindow(1));
    // A window that is gone already is not touched again; only the log tells.
    oruMessageSetAllergicWindow(fakeWindow(2));
    oruMessage(wxOK, "third");
    EXPECT_EQ(script.destroyed.size(), 1u);
    const auto status = messages(capture, ORU_LOG_STATUS);
    auto count = [&](const char* text) { return std::count(status.begin(), status.end(), text); };
    EXPECT_EQ(count("Found allergic window. Destroying it..."), 1);
    EXPECT_EQ(count("Allergic window not found. Already removed?"), 1);
}

TEST(oruMessage, LongTextIsCutAt1023Characters)
{
    oruMessageScript script;
    const std::string text(3000, 'm');
    oruMessage(wxOK, "%s", text.c_str());
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, wxString(std::string(1023, 'm')));
}

TEST(oruMessage, AFormatThatFailsShowsNoBoxAndAnswersTen)
{
    oruMessageScript script;
    oruLogCapture capture;
    // %ls has to turn 0x20ac, the euro sign, into bytes of the current C locale. That fails where
    // the locale lacks the character, so this test depends on the locale it runs in.
    const wchar_t bad[] = {0x20ac, 0};
    EXPECT_EQ(oruMessage(wxOK, "%ls", bad), 10);
    EXPECT_TRUE(script.shown.empty());
    const auto errors = messages(capture, ORU_LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Exception! Format specifier was: %ls");
}

// The answer given at once is Cancel if the style has it, otherwise No, otherwise OK. With wxOK |
// wxCANCEL | wxICON_EXCLAMATION the caller gets wxCANCEL, and the later box has wxOK |
// wxICON_EXCLAMATION.
TEST(oruMessage, OffTheGuiThreadTheCallerGetsTheDecliningAnswerAndTheBoxComesLater)
{
    const struct {
        long style;
        int answer;
    } cases[] = {{wxOK, wxOK}, {wxYES_NO, wxNO}, {wxOK | wxCANCEL | wxICON_EXCLAMATION, wxCANCEL},
                 {wxYES_NO | wxCANCEL, wxCANCEL}};
    for (const auto& c : cases) {
        oruMessageScript script;
        oruLogCapture capture;
        // Only the script's report changes; the test stays on one thread, and the box waits until
        // runPosted runs the job.
        script.guiThread = false;
        EXPECT_EQ(oruMessage(c.style, "from %s", "audio"), c.answer);
        EXPECT_TRUE(script.shown.empty());
        EXPECT_FALSE(oruMessageIsOpen());
        const auto status = messages(capture, ORU_LOG_STATUS);
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status[0], "\"from audio\"");  // logged at once
        script.answers = {wxID_OK};
        script.runPosted();
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].text, "from audio");
        // Only an OK button: the caller has its answer already. The icon stays.
        EXPECT_EQ(script.shown[0].style & (wxYES | wxNO | wxCANCEL | wxOK), wxOK);
        EXPECT_EQ(script.shown[0].style & ~long(wxYES | wxNO | wxCANCEL | wxOK),
                  oruMessageEffectiveStyle(c.style) & ~long(wxYES | wxNO | wxCANCEL | wxOK));
        EXPECT_EQ(messages(capture, ORU_LOG_STATUS).back(), "(User clicks OK)");
    }
}

TEST(oruMessage, WithoutARunnerNothingBlocks)
{
    // Precondition: no script is alive here. The answers are then the same declining ones as off
    // the GUI thread.
    ASSERT_EQ(oruMessageGetRunner(), nullptr);
    EXPECT_EQ(oruMessage(wxYES_NO, "nobody to ask"), wxNO);
    EXPECT_EQ(oruMessage(wxOK, "nobody to tell"), wxOK);
    EXPECT_FALSE(oruMessageIsOpen());
}

TEST(oruMessage, PercentSignsInArgumentsAreNoDirectives)
{
    oruMessageScript script;
    // The argument itself holds %s and %d. Were the finished text used as a format again, they
    // would read arguments that do not exist.
    oruMessage(wxOK, "%s", "100%s done %d");
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, "100%s done %d");
}

TEST(oruMessage, NoticeLogsAtOnceAndPostsTheBoxEvenOnTheGuiThread)
{
    // oruMessage shows its box directly on the GUI thread, but oruNotice queues it there too, so
    // both passes expect the same.
    for (const bool onGuiThread : {true, false}) {
        SCOPED_TRACE(onGuiThread);
        oruMessageScript script;
        oruLogCapture capture;
        script.guiThread = onGuiThread;
        oruNotice(wxOK, "Could not load file %s", "/x/y.wav");
        EXPECT_TRUE(script.shown.empty()) << "no box while the caller waits";
        const auto status = messages(capture, ORU_LOG_STATUS);
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0], "\"Could not load file /x/y.wav\"");
        ASSERT_EQ(script.posted.size(), 1u);
        script.runPosted();
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].text, "Could not load file /x/y.wav");
        EXPECT_EQ(script.shown[0].style, wxOK | wxICON_INFORMATION);
    }
    ASSERT_EQ(oruMessageGetRunner(), nullptr);
    oruNotice(wxOK | wxICON_HAND, "nobody to tell");  // returns without a runner
}
