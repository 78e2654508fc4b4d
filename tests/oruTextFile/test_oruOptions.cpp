/*
 * Checks the option calls from opening a file to the bytes left on disk. A handle comes from an
 * open call, passes through the typed get and set calls and ends in oruCloseOptions(); the result
 * is then read as raw bytes or through a new handle. Most tests work on an options.ini in a folder
 * of their own, while the last one moves the process-wide data root and has to put it back.
 */
#include <gtest/gtest.h>

#include "oruDirectories.h"
#include "oruOptions.h"
#include "oruTextFile.h"
#include "textTestFiles.h"

#include <climits>
#include <filesystem>

namespace {

class oruOptions : public testing::Test {
protected:
    std::string path() const { return m_dir.file("options.ini"); }
    // The caller passes the handle to oruCloseOptions() when done.
    oruTextFile* open(bool forWriting) { return oruOpenOptionsAt(path(), forWriting); }
    void store(const std::string& content) { writeBytes(path(), content); }

private:
    TempFolder m_dir;
};

}  // namespace

TEST_F(oruOptions, MissingFileGivesDefaultsAndCreatesNothing)
{
    oruTextFile* f = open(false);
    // A missing file still yields a handle, and its reads give the defaults.
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(oruGetOptionBool(f, "auto select cabs", true));
    EXPECT_FALSE(oruGetOptionBool(f, "log", false));
    EXPECT_EQ(oruGetOptionInt(f, "enable automation", 1), 1);
    EXPECT_EQ(oruGetOptionString(f, "x", "d"), "d");
    oruCloseOptions(f);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(oruOptions, WriteOnMissingFileCreatesUtf16WithMark)
{
    oruTextFile* f = open(true);
    EXPECT_TRUE(oruSetOptionBool(f, "log once", false));
    oruCloseOptions(f);
    const std::string le = std::string("\xFF\xFE", 2) +
                           std::string("[\0o\0p\0t\0i\0o\0n\0s\0]\0\r\0\n\0", 22) +
                           std::string("l\0o\0g\0 \0o\0n\0c\0e\0 \0=\0 \0f\0a\0l\0s\0e\0\r\0\n\0", 36);
    EXPECT_EQ(readBytes(path()), le);
}

TEST_F(oruOptions, ValueFormsRead)
{
    store("[options]\nt1 = TRUE\nt2 = Yes\nt3 = oN\nf1 = 1\nf2 = enabled\nnan = nan\n"
          "neg = -2\nlead = 07\nmixed = 12abc\nhuge = 99999999999999999999\nempty =\n");
    oruTextFile* f = open(false);
    for (const char* k : {"t1", "t2", "t3"}) EXPECT_TRUE(oruGetOptionBool(f, k, false)) << k;
    // A value that is present but not a known word for true reads as false, even against a default
    // of true.
    for (const char* k : {"f1", "f2"}) EXPECT_FALSE(oruGetOptionBool(f, k, true)) << k;
    // The word nan counts as no value for a bool or an int, so the default comes back; as a string
    // it is returned unchanged.
    EXPECT_TRUE(oruGetOptionBool(f, "nan", true));
    EXPECT_FALSE(oruGetOptionBool(f, "nan", false));
    EXPECT_EQ(oruGetOptionInt(f, "nan", 42), 42);
    EXPECT_EQ(oruGetOptionString(f, "nan", "d"), "nan");
    // Negative numbers read as 0, leading digits are enough, and too large a number stops at
    // INT_MAX.
    EXPECT_EQ(oruGetOptionInt(f, "neg", 5), 0);
    EXPECT_EQ(oruGetOptionInt(f, "lead", 5), 7);
    EXPECT_EQ(oruGetOptionInt(f, "mixed", 5), 12);
    EXPECT_EQ(oruGetOptionInt(f, "huge", 5), INT_MAX);
    EXPECT_EQ(oruGetOptionInt(f, "empty", 5), 5);
    // A text without digits gives 0 and not the default, unlike the empty value above.
    EXPECT_EQ(oruGetOptionInt(f, "t1", 5), 0);
    oruCloseOptions(f);
}

TEST_F(oruOptions, SetKeepsOtherLinesEncodingAndOrder)
{
    // UTF-32 BE file with unknown keys, another section and a key above the section.
    const std::string ascii =
        "qualitymode = stale\r\n[options]\r\nunit_height = 3\r\nx = keep\r\nqualitymode = false\r\n"
        "[other]\r\ny = 1\r\n";
    std::string be("\x00\x00\xFE\xFF", 4);
    // Each ASCII character becomes four bytes, high byte first: '[' turns into 00 00 00 5B.
    for (char c : ascii) be += std::string("\0\0\0", 3) + c;
    store(be);
    oruTextFile* f = open(true);
    EXPECT_EQ(f->getEncoding(), ORU_TEXT_UTF32BE);
    // Each set call puts its line right under the section header and removes the older one. The
    // key set last therefore comes first in the list expected below.
    EXPECT_TRUE(oruSetOptionInt(f, "unit_height", -5));
    EXPECT_TRUE(oruSetOptionBool(f, "qualitymode", true));
    oruCloseOptions(f);

    f = open(false);
    EXPECT_EQ(f->getEncoding(), ORU_TEXT_UTF32BE);
    const char* expected[] = {"qualitymode = stale", "[options]", "qualitymode = true",
                              "unit_height = -5", "x = keep", "[other]", "y = 1"};
    ASSERT_EQ(f->GetLineCount(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(f->GetLine(i), expected[i]) << i;
    // The line above the section still wins every read.
    EXPECT_FALSE(oruGetOptionBool(f, "qualitymode", true));
    // The file keeps -5 as written; only the read turns it into 0.
    EXPECT_EQ(oruGetOptionInt(f, "unit_height", 9), 0);
    oruCloseOptions(f);
}

TEST_F(oruOptions, UnreadableFileIsNotReplacedByAnEmptyList)
{
    std::filesystem::create_directory(path());  // exists, cannot be read as a file
    oruTextFile* f = open(true);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(oruSetOptionBool(f, "log", true));
    oruCloseOptions(f);
    EXPECT_TRUE(std::filesystem::is_directory(path()));

    std::filesystem::remove(path());
    store("[options]\r\nkeep = 1\r\n");
    // Growing the file leaves its first bytes in place, so the 21 bytes of the two lines can be
    // compared afterwards.
    std::filesystem::resize_file(path(), 80u << 20);  // too large to be ours: refused
    f = open(true);
    EXPECT_FALSE(oruSetOptionInt(f, "unit_height", 2));
    oruCloseOptions(f);
    EXPECT_EQ(std::filesystem::file_size(path()), 80u << 20);
    EXPECT_EQ(readBytes(path()).substr(0, 21), "[options]\r\nkeep = 1\r\n");
}

TEST_F(oruOptions, NullHandleIsHarmless)
{
    EXPECT_FALSE(oruSetOptionString(nullptr, "a", "b"));
    EXPECT_EQ(oruGetOptionInt(nullptr, "a", 3), 3);
    EXPECT_TRUE(oruGetOptionBool(nullptr, "a", true));
    oruCloseOptions(nullptr);
}

TEST_F(oruOptions, EveryReadSeesTheFileAsItIsNow)
{
    oruTextFile* writer = open(true);
    EXPECT_TRUE(oruSetOptionInt(writer, "unit_height", 4));
    // The writer is still open, so this read shows that a set call reaches the disk without
    // waiting for the close.
    oruTextFile* reader = open(false);
    EXPECT_EQ(oruGetOptionInt(reader, "unit_height", 0), 4);
    oruCloseOptions(reader);
    store("[options]\r\nunit_height = 6\r\n");  // edited by hand meanwhile
    reader = open(false);
    EXPECT_EQ(oruGetOptionInt(reader, "unit_height", 0), 6);
    oruCloseOptions(reader);
    oruCloseOptions(writer);
}

// A suite name of its own, since googletest does not allow TEST and TEST_F to share one.
TEST(oruOptionsDataRoot, PathAndOneCallHelpersUseTheDataRoot)
{
    TempFolder dir;
    // Saved for the last line of the test. The checks here are all EXPECT, which do not leave the
    // test on a failure, so the old root is restored even then.
    const wxString before = oruGetDataRoot();
    oruSetDataRoot(dir.path());
    EXPECT_EQ(oruGetOptionsPath(), wxString(dir.path() + "/options.ini"));
    EXPECT_TRUE(oruReadOptionBool("auto select cabs", true));
    EXPECT_FALSE(std::filesystem::exists(dir.file("options.ini")));
    EXPECT_TRUE(oruWriteOptionBool("log once", true));
    EXPECT_TRUE(oruReadOptionBool("log once", false));
    EXPECT_TRUE(oruWriteOptionBool("log once", false));
    EXPECT_FALSE(oruReadOptionBool("log once", true));
    oruTextFile* f = oruOpenOptions(false);
    EXPECT_EQ(f->getEncoding(), ORU_TEXT_UTF16LE);
    // The header and one key line: the second write replaced the first instead of adding to it.
    EXPECT_EQ(f->GetLineCount(), 2u);
    oruCloseOptions(f);
    oruSetDataRoot(before);
}
