/*
 * Tests the file class and its helpers against real files in a temporary folder. The cases write
 * known bytes with plain stdio, open them through oruFile and compare what was read, or close the
 * oruFile and read the result back with stdio, so that oruFile is not checked by means of itself.
 * A second group checks the size query and the texts that explain a failed open, including the
 * message box that shows one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <wx/filefn.h>
#include <wx/log.h>

#include "oruFile.h"
#include "oruMessage.h"
#include "oruMessageScript.h"
#include "oruTempDir.h"

namespace {

class oruFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_temp.path();
    }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    // Opening with "wb" replaces earlier content, so a case can call this again to get back to a
    // known state.
    void put(const char* name, const std::string& bytes) const
    {
        FILE* f = fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string get(const char* name) const
    {
        std::string bytes;
        FILE* f = fopen(path(name).c_str(), "rb");
        // A marker instead of empty text keeps a missing file apart from one that was truncated to
        // nothing.
        if (!f)
            return "<missing>";
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            bytes.append(buf, n);
        fclose(f);
        return bytes;
    }

    oruTempDir m_temp{"oruFileTest"};
    std::string m_dir;
    wxLogNull m_quiet;  // wx reports its own "can't open file" for the failing cases
};

// One open kind with what it should do to a file holding "abcdef" and to a path where there is
// none.
struct KindCase {
    oruFileOpenKind kind;
    bool opensExisting;
    const char* existingAfterWrite;  // content after writing "XY" at the start, "" = not writable
    bool opensMissing;
    bool createsMissing;
};

}  // namespace

TEST_F(oruFileTest, EachOpenKindOnExistingAndMissingFiles)
{
    // Writing two bytes at once tells the kinds apart: truncating leaves "XY", opening in place
    // gives "XYcdef", appending gives "abcdefXY", and a kind that cannot write or refuses the file
    // leaves "abcdef". The number 17 is no listed kind and has to behave like a plain read.
    const KindCase cases[] = {
        {ORU_FILE_READ, true, "abcdef", false, false},
        {ORU_FILE_WRITE, true, "XY", true, true},
        {ORU_FILE_READ_WRITE, true, "XYcdef", false, false},
        {ORU_FILE_APPEND, true, "abcdefXY", true, true},
        {ORU_FILE_WRITE_EXCL, false, "abcdef", true, true},
        {ORU_FILE_CREATE_READ_WRITE, true, "XY", true, true},
        {static_cast<oruFileOpenKind>(17), true, "abcdef", false, false},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        put("existing", "abcdef");
        {
            // The inner block closes the file before its content is read back through another
            // handle.
            oruFile file(wxString(path("existing")), c.kind);
            EXPECT_EQ(file.IsOpened(), c.opensExisting);
            if (file.IsOpened())
                file.Write("XY", 2);  // fails quietly on a read-only handle
        }
        EXPECT_EQ(get("existing"), c.existingAfterWrite);

        // An earlier kind may have created this file, which would turn the missing case into an
        // existing one.
        remove(path("missing").c_str());
        {
            oruFile file(wxString(path("missing")), c.kind);
            EXPECT_EQ(file.IsOpened(), c.opensMissing);
        }
        EXPECT_EQ(wxFileExists(path("missing")), c.createsMissing);
    }
}

TEST_F(oruFileTest, KindFiveTruncatesAndCanReadBack)
{
    put("f", "old contents");
    oruFile file(wxString(path("f")), ORU_FILE_CREATE_READ_WRITE);
    ASSERT_TRUE(file.IsOpened());
    EXPECT_EQ(file.Tell(), 0);
    // The file had 12 bytes before the open, so a length of 0 shows that they were cut off.
    EXPECT_EQ(file.Length(), 0);
    file.Write("new", 3);
    // After the write the position is at 3, the end of the file, and a read from there would give
    // nothing.
    file.Seek(0);
    // Zeroed so that the three bytes read are already terminated for the comparison.
    char buf[8] = {};
    EXPECT_EQ(file.read(buf, sizeof(buf)), 3);
    EXPECT_EQ(std::string(buf), "new");
}

TEST_F(oruFileTest, WxModesAndNullPath)
{
    put("f", "x");
    EXPECT_TRUE(oruFile(wxString(path("f")), wxFile::read).IsOpened());
    EXPECT_FALSE(oruFile(wxString(), wxFile::read).IsOpened());
    EXPECT_TRUE(oruFile(wxString(path("f")), 0).IsOpened());  // plain numbers are kinds
    // A number outside the kinds, negative or not, still opens an existing file.
    EXPECT_TRUE(oruFile(wxString(path("f")), -3).IsOpened());
    EXPECT_FALSE(oruFile(wxString(static_cast<const char*>(nullptr)), ORU_FILE_READ).IsOpened());
    // A directory is no file, whatever the kind.
    EXPECT_FALSE(oruFile(wxString(m_dir), wxFile::read).IsOpened());
    // On Linux a plain open for reading succeeds on a directory, so the refusal needs a check of
    // its own.
    EXPECT_FALSE(oruFile(wxString(m_dir), ORU_FILE_READ).IsOpened());
}

TEST_F(oruFileTest, ReadAllGivesTheWholeFile)
{
    // The length is given because the text has a zero byte inside; without it the string would
    // stop after "a".
    put("f", std::string("a\0b\xff", 4));
    oruFile file(wxString(path("f")), ORU_FILE_READ);
    char skip;
    file.read(&skip, 1);  // readAll starts from the beginning all the same
    // Starts with a wrong value to show that readAll sets it.
    size_t length = 99;
    auto data = file.readAll(length);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.get()), 4), std::string("a\0b\xff", 4));
}

namespace {
// Shrinks its file to 100 bytes between taking the length and reading, as another
// process might.
struct ShrinkingFile : oruFile {
    ShrinkingFile(const std::string& path) : oruFile(wxString(path), ORU_FILE_READ), m_path(path) {}
    // Called by readAll once it has the length. Cutting the file through its path leaves the open
    // handle valid but with less to read than was announced.
    void readAllLengthTaken(wxFileOffset) override { EXPECT_EQ(truncate(m_path.c_str(), 100), 0); }
    std::string m_path;
};
}  // namespace

TEST_F(oruFileTest, ReadAllOnAFileThatShrinksGivesNothing)
{
    put("f", std::string(5000, 'z'));
    ShrinkingFile file(path("f"));
    ASSERT_TRUE(file.IsOpened());
    size_t length = 1;
    // 5000 bytes were announced and only 100 are left. The result is nothing with length 0, not a
    // block whose tail was never filled.
    EXPECT_EQ(file.readAll(length), nullptr);
    EXPECT_EQ(length, 0u);
    // Read again, it is a consistent 100-byte file now.
    oruFile again(wxString(path("f")), ORU_FILE_READ);
    EXPECT_NE(again.readAll(length), nullptr);
    EXPECT_EQ(length, 100u);
}

TEST_F(oruFileTest, GetFileSize)
{
    put("f", std::string(1234, 'q'));
    EXPECT_EQ(oruGetFileSize(wxString(path("f"))), 1234);
    // A missing file and a directory both give 0, so callers cannot tell them from an empty file
    // by the size.
    EXPECT_EQ(oruGetFileSize(wxString(path("none"))), 0);
    EXPECT_EQ(oruGetFileSize(wxString(m_dir)), 0);
}

TEST_F(oruFileTest, ReadIntoBufferAndWriteBuffer)
{
    std::string content;
    for (int i = 0; i < 3000; ++i)
        content += char('a' + i % 26);
    put("f", content);
    oruFile in(wxString(path("f")), ORU_FILE_READ);
    oruByteBuffer buffer;
    EXPECT_EQ(in.readIntoBuffer(buffer, 0, false), 0);
    EXPECT_EQ(in.readIntoBuffer(buffer, 10, false), 10);
    // A count of -1 means the rest of the file: 3000 bytes less the 10 already read.
    EXPECT_EQ(in.readIntoBuffer(buffer, -1, false), 2990);
    ASSERT_EQ(buffer.size(), 3000u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % 32, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), 3000), content);
    // A short read is appended only when accepted.
    in.Seek(2995);
    // Only 5 bytes are left after position 2995. The return value reports them even though the
    // buffer stays at 3000.
    EXPECT_EQ(in.readIntoBuffer(buffer, 10, false), 5);
    EXPECT_EQ(buffer.size(), 3000u);
    in.Seek(2995);
    EXPECT_EQ(in.readIntoBuffer(buffer, 10, true), 5);
    EXPECT_EQ(buffer.size(), 3005u);

    oruByteBuffer small;
    small.append("hey", 3);
    {
        oruFile out(wxString(path("out")), ORU_FILE_WRITE);
        // The flag puts a four-byte length before the data, so 4 + 3 = 7 bytes are written;
        // without it there are only the 3.
        EXPECT_EQ(out.writeBuffer(small, true), 7);
        EXPECT_EQ(out.writeBuffer(small, false), 3);
    }
    EXPECT_EQ(get("out"), std::string("\x03\x00\x00\x00heyhey", 10));
}

TEST_F(oruFileTest, OpenErrorExplanations)
{
    put("readable", "x");
    const wxString dir(m_dir);
    EXPECT_EQ(oruFileOpenErrorText(dir), "Tried to open file " + dir + "\nbut it is really a directory.");
    const wxString missing(path("missing"));
    EXPECT_EQ(oruFileOpenErrorText(missing), "The file " + missing + "\ndoes not seem to exist.");
    const wxString readable(path("readable"));
    // The file exists, can be read and is no directory, so none of the known reasons applies.
    EXPECT_EQ(oruFileOpenErrorText(readable), "Unknown error opening file " + readable);
}

TEST_F(oruFileTest, OpenErrorForAFileWithoutReadPermission)
{
    // Permission bits do not hold root back, so the expected text could not come up.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file: permissions cannot make one unreadable";
    put("locked", "x");
    ASSERT_EQ(chmod(path("locked").c_str(), 0), 0);
    const wxString locked(path("locked"));
    EXPECT_EQ(oruFileOpenErrorText(locked), "You do not have read permission to the file\n" + locked);
}

TEST_F(oruFileTest, ReportShowsTheExplanationInAnErrorBox)
{
    oruMessageScript script;
    script.answers = {wxID_OK};
    // The "%s" in the name would be taken for a conversion if the text were used as a format; it
    // has to reach the box unchanged.
    const wxString dir(m_dir + "/100%s");
    ASSERT_TRUE(wxMkdir(dir));
    oruFileReportOpenError(dir);
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].style, long(wxOK | wxICON_HAND));
    EXPECT_EQ(script.shown[0].text, "Tried to open file " + dir + "\nbut it is really a directory.");
}
