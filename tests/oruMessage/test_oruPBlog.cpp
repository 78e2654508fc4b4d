/*
 * Writes real session logs into a temporary directory and checks the HTML byte for byte or by
 * pattern. The fixture's start() enables logging and makes an oruPBlog the active target; stop()
 * takes it out again and deletes it, which writes the closing text. The file is then read back,
 * cut into head, system report, rows and closing, and the rows are parsed. The enabled state, the
 * active target and the wx log level are global, so SetUp and TearDown reset or restore them
 * around each fixture test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <wx/filefn.h>
#include <wx/log.h>

#include "oruLog.h"
#include "oruTempDir.h"
#include "oruPBlog.h"
#include "oruRowParser.h"

namespace {

const char* const kHead =
    "<html>\n<head>\n<title>dxWidgets session log</title>\n<style type=\"text/css\">"
    "td { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n"
    "pre { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt }\n"
    ".small_white { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #ffffff }\n"
    ".small_black { font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 7pt; color: #000000 }\n"
    "</style>\n</head>\n<body>\n";

const char* const kClosing =
    "</td></tr></table><br>The log file was closed properly because this very line was written in the "
    "destructor.<br><br></body>\n</html>\n";

const char* const kTableOpen =
    "<table border=\"1\" style=\"border-collapse: collapse\" cellpadding=\"0\" cellspacing=\"0\" "
    "bordercolor=\"#111111\" width=\"1150\"><tr><td>";

// Pattern for the text that replaces THIS_OF_PBLOG. The address differs from run to run, so rows
// holding it are matched by regex, not by equality.
const std::string kSelf = "PBLog this: 0x[0-9a-f]{8}";

std::string readFile(const std::string& path)
{
    std::string bytes;
    FILE* f = fopen(path.c_str(), "rb");
    // The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
    // string.
    if (!f)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

// Splits the rows part of a session log into rows (each ends with two line feeds after
// "</tr></table>").
std::vector<std::string> splitRows(const std::string& rows)
{
    std::vector<std::string> out;
    const std::string end = "</tr></table>\n\n";
    size_t start = 0;
    // Each row keeps its 15-character end marker: with the marker found at 100, the row runs up to
    // 115 and the next search starts there.
    for (size_t at; (at = rows.find(end, start)) != std::string::npos; start = at + end.size())
        out.push_back(rows.substr(start, at + end.size() - start));
    EXPECT_EQ(start, rows.size()) << "trailing text: " << rows.substr(start);
    return out;
}

class oruPBlogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_temp.path();
        m_path = m_dir + "/Session.htm";
        oruLogResetForTesting();
        oruPBlogResetCreatedForTesting();
        m_level = wxLog::GetLogLevel();
    }
    void TearDown() override
    {
        // Comes before logging is switched off, so the log is closed while still enabled. It does
        // nothing if the test has called stop() itself.
        stop();
        oruLogSetEnabled(false);
        wxLog::SetLogLevel(m_level);
        wxLog::SetVerbose(false);
    }
    // What the session-logging switch does when logging goes on.
    void start()
    {
        // Must precede the constructor: an oruPBlog made while logging is off removes the old file
        // and writes none.
        oruLogSetEnabled(true);
        m_log = new oruPBlog("dxWidgets", wxString(m_path));
        m_previous = oruLogSetActiveTarget(m_log);
    }
    // What wx does at shut-down: clear the target, then delete it.
    void stop()
    {
        if (!m_log)
            return;
        // The target goes back first; deleting the log while it is active would leave wx with a
        // dangling pointer.
        oruLogSetActiveTarget(m_previous);
        delete m_log;
        m_log = nullptr;
    }

    oruTempDir m_temp{"oruPBlog"};
    std::string m_dir, m_path;
    oruPBlog* m_log = nullptr;
    wxLog* m_previous = nullptr;
    wxLogLevel m_level = 0;
};

}  // namespace

TEST_F(oruPBlogTest, FileHasHeadReportRowsOfTwoThreadsAndClosing)
{
    {
        FILE* f = fopen(m_path.c_str(), "w");
        fputs("an earlier run", f);
        fclose(f);
    }
    start();
    EXPECT_TRUE(oruPBlogCreated());
    EXPECT_TRUE(oruLogIsActive());
    ORU_LOG(ORU_LOG_STATUS, "main thread row");
    // The join before the next main-thread row fixes the order: one main row, three from the
    // worker (enter, warning, leave), one main row, five in all.
    std::thread([] {
        ORU_SCOPE("worker");
        ORU_LOG(ORU_LOG_WARNING, "worker row");
    }).join();
    ORU_LOG(ORU_LOG_TEXTDUMP, "text with THIS_OF_PBLOG inside");
    stop();

    const std::string file = readFile(m_path);
    ASSERT_EQ(file.find(kHead), 0u) << file.substr(0, 400);
    EXPECT_EQ(file.find("an earlier run"), std::string::npos);
    const size_t tableAt = file.find(kTableOpen);
    ASSERT_NE(tableAt, std::string::npos);
    const std::string report = file.substr(strlen(kHead), tableAt - strlen(kHead));
    // The sizes and byte order are literal, so the test fits only a 64-bit little-endian platform
    // with a 4-byte wchar_t; the system name, versions and processor class may vary.
    const std::regex reportPattern(
        "Sizeof wxLongLong = 8<br>Sizeof wxLongLong_t = 8<br>wxLongLongFmtSpec in = l+<br>"
        "Sizeof long = 8<br>_INTEGRAL_MAX_BITS = 64<br>Sizeof wxChar = [0-9]<br>Sizeof wchar_t = 4<br>"
        "Architecture is Little Endian\\.<br>Os is: [^<]+<br>Platform is: #[0-9]+ \\([0-9a-f]+\\.[0-9a-f]+\\)<br>"
        "wxWidgets 3\\.[0-9.]+<br>Processor: (pentium_4_sse3|generic)<br><br>");
    EXPECT_TRUE(std::regex_match(report, reportPattern)) << report;

    ASSERT_GE(file.size(), strlen(kClosing));
    EXPECT_EQ(file.substr(file.size() - strlen(kClosing)), kClosing);
    const size_t rowsAt = tableAt + strlen(kTableOpen);
    // The rows lie between the opening table tag and the closing text; either left in would spoil
    // the first row or count as trailing text.
    const auto rows = splitRows(file.substr(rowsAt, file.size() - strlen(kClosing) - rowsAt));
    ASSERT_EQ(rows.size(), 5u);
    std::vector<oruParsedRow> parsed;
    for (const auto& row : rows) {
        auto r = oruParseRow(row, kSelf);
        ASSERT_TRUE(r) << row;
        parsed.push_back(*r);
    }
    EXPECT_EQ(parsed[0].message, "main thread row");
    EXPECT_EQ(parsed[1].message, "-> Entering scope \"worker\"");
    EXPECT_EQ(parsed[2].message, "worker row");
    EXPECT_EQ(parsed[3].message, "<- Leaving scope \"worker\"");
    // Placeholders inside the message are replaced too.
    EXPECT_TRUE(std::regex_match(parsed[4].message, std::regex("text with " + kSelf + " inside")))
        << parsed[4].message;
    // Two threads, two colours; the worker's rows are indented.
    EXPECT_EQ(parsed[0].threadColour, "ffffffff");
    EXPECT_EQ(parsed[4].threadColour, "ffffffff");
    EXPECT_NE(parsed[2].threadColour, parsed[0].threadColour);
    EXPECT_EQ(parsed[2].slot, 1);
    EXPECT_EQ(parsed[2].width, 21);
    EXPECT_NE(parsed[2].threadId, parsed[0].threadId);
    // Every row names the same log object.
    std::set<std::string> selves;
    for (const auto& r : parsed)
        selves.insert(r.tail);
    EXPECT_EQ(selves.size(), 1u);
}

TEST_F(oruPBlogTest, WxErrorsBecomeRowsOfUnknownOrigin)
{
    start();
    wxLogError("disk %s", "full");
    stop();
    const std::string file = readFile(m_path);
    // The outer table has border="1", so the first border="0" is where the first row begins.
    const size_t at = file.find("<table border=\"0\"");
    ASSERT_NE(at, std::string::npos);
    const auto rows = splitRows(file.substr(at, file.size() - strlen(kClosing) - at));
    ASSERT_EQ(rows.size(), 1u);
    auto r = oruParseRow(rows[0], kSelf);
    ASSERT_TRUE(r) << rows[0];
    EXPECT_EQ(r->label, "wxError");
    EXPECT_EQ(r->rowColour, "aa7777");
    EXPECT_EQ(r->timeClass, " class=\"small_white\"");
    EXPECT_EQ(r->file, "Unknown");
    EXPECT_EQ(r->line, 0);
    EXPECT_EQ(r->message, "disk full");
}

TEST_F(oruPBlogTest, ACrashedRunEndsWithItsLastRow)
{
    start();
    ORU_LOG(ORU_LOG_INFO, "last words");
    // No destructor: the file must be complete up to here.
    const std::string file = readFile(m_path);
    // The log is still open while the file is read through a second handle, so the row has to be
    // flushed as it is written. The file ends with the row's marker, without the closing text.
    const std::string tail = "last words</a></td>\n</tr></table>\n\n";
    ASSERT_GE(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
}

TEST_F(oruPBlogTest, WithLoggingOffTheOldFileGoesAndNoneIsMade)
{
    {
        FILE* f = fopen(m_path.c_str(), "w");
        fputs("old", f);
        fclose(f);
    }
    ASSERT_FALSE(oruLogIsEnabled());
    {
        oruPBlog log("dxWidgets", wxString(m_path));
        // The flag tells that a log object was made, not that a file exists. The inner scope ends
        // before the file check, so the destructor is covered as well.
        EXPECT_TRUE(oruPBlogCreated());
        EXPECT_EQ(log.getPath(), wxString(m_path));
    }
    EXPECT_FALSE(wxFileExists(m_path));
}

TEST_F(oruPBlogTest, PathIsMadeAbsolute)
{
    const wxString cwd = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(m_dir));
    // The directory "sub" is not created here, so the ".." has to be resolved on the text of the
    // path alone.
    oruPBlog log("dxWidgets", "sub/../Session.htm");
    // Going back before the check shows that the path was fixed at construction; resolved now, it
    // would point into the old directory.
    wxSetWorkingDirectory(cwd);
    EXPECT_EQ(log.getPath(), wxString(m_path));
}

// The cases tell the families apart: for GenuineIntel, family 6 needs either of the two feature
// flags, while family 15 needs the first. So (false, true) gives pentium_4_sse3 for 6 but generic
// for 15. Family 5 and the other vendor get generic even with both flags set.
TEST(oruPBlogProcessor, ClassFromVendorFamilyAndFeatures)
{
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 6, true, true), "pentium_4_sse3");
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 6, false, true), "pentium_4_sse3");
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 15, true, false), "pentium_4_sse3");
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 15, false, true), "generic");
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 6, false, false), "generic");
    EXPECT_STREQ(oruPBlogProcessorClass("GenuineIntel", 5, true, true), "generic");
    EXPECT_STREQ(oruPBlogProcessorClass("AuthenticAMD", 15, true, true), "generic");
}
