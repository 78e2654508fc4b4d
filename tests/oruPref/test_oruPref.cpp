// The preferences store: the byte layout of preferences.dat, the store's lookups and ranges,
// damaged files, and writes that must never destroy the last good file.
#include "oruPref.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "oruFileSizeLimit.h"
#include "oruLogCapture.h"
#include "oruTempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as an empty vector, so a comparison with expected bytes fails
// instead of crashing.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is closed on return, so the bytes are in the file
// before the code under test opens it.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// True if the text occurs anywhere within a captured row, so callers need only a fragment of the
// message.
bool logged(oruLogCapture& log, const std::string& text)
{
    for (const oruLogCapture::Row& row : log.rows())
        if (row.text.find(text) != std::string::npos) return true;
    return false;
}

// Any failure of stat counts as absent, and a directory would count as present.
bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the lowest byte first, over bytes that must already exist in the buffer. 1692 is 0x069C
// and becomes 9C 06 00 00. The cast to unsigned makes negative values come out in two's
// complement, so -1 gives four FF bytes.
void putLe(Bytes& b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Text goes highest byte first, unlike the integers: 'x' becomes 00 00 00 78. No terminator is
// written, so a field relies on its buffer being zero-filled, and writing into a used field
// changes only the characters covered.
void putUtf32Be(Bytes& b, size_t at, const std::u32string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        for (int k = 0; k < 4; ++k) b[at + 4 * i + k] = uint8_t(uint32_t(text[i]) >> (24 - 8 * k));
}

// A file image written by hand from the documented layout (not by the code under test).
Bytes header(const char* magic = "qlmpref", int32_t version = 6)
{
    // At most seven magic bytes are copied, so byte 7 stays zero, and the version follows at
    // offset 8.
    Bytes b(12, 0);
    for (int i = 0; i < 7 && magic[i]; ++i) b[size_t(i)] = uint8_t(magic[i]);
    putLe(b, 8, version);
    return b;
}

// Builds a record of 1692 bytes: its own size at 0, the name from 4, type 1 at 1544, the storage
// class at 1548, then value, minimum and maximum from 1680 up to the end. The default range is all
// of int32_t, so nothing is clamped unless a caller narrows it.
Bytes intRecord(const std::u32string& name, int32_t value, int32_t storageClass = 1,
                int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX)
{
    Bytes r(1692, 0);
    putLe(r, 0, 1692);
    putUtf32Be(r, 4, name);
    putLe(r, 1544, 1);
    putLe(r, 1548, storageClass);
    putLe(r, 1680, value);
    putLe(r, 1684, minimum);
    putLe(r, 1688, maximum);
    return r;
}

// Shares the integer record's layout up to offset 1680 but has type 7. The value fills the rest,
// 3728 - 1680 = 2048 bytes, which is 512 characters of four bytes each.
Bytes stringRecord(const std::u32string& name, const std::u32string& value, int32_t storageClass = 1)
{
    Bytes r(3728, 0);
    putLe(r, 0, 3728);
    putUtf32Be(r, 4, name);
    putLe(r, 1544, 7);
    putLe(r, 1548, storageClass);
    putUtf32Be(r, 1680, value);
    return r;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// m_dir has to be declared before m_path, because members are initialised in that order and the
// path is built from the directory.
class oruPrefFile : public ::testing::Test {
protected:
    oruTempDir m_dir{"oruPref"};
    std::string m_path = m_dir.path() + "/preferences.dat";
};

TEST_F(oruPrefFile, OneIntegerEntryIsWrittenByteForByte)
{
    {
        // The inner scope destroys the store before the file is read, so the comparison also
        // covers anything its destructor writes.
        oruPref pref;
        pref.setFile(m_path);
        EXPECT_TRUE(pref.setInt("x", 5));
        ASSERT_TRUE(pref.save());
    }
    const Bytes file = readFile(m_path);
    ASSERT_EQ(file.size(), 12u + 1692u);
    EXPECT_EQ(file, concat({header(), intRecord(U"x", 5)}));
    // The spots a reader of a hex dump checks first.
    EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 16), (Bytes{0x9C, 0x06, 0x00, 0x00}));
    // File offset 16 is the start of the name field: 12 header bytes plus the 4 bytes of the
    // record's size.
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 20), (Bytes{0x00, 0x00, 0x00, 0x78}));
}

TEST_F(oruPrefFile, SaveThenLoadGivesBackEveryFieldAndOrder)
{
    oruPref first;
    first.setFile(m_path);
    first.setString("audio configuration md5", "abc=");
    first.setInt("audio samplerate", 48000);
    // The value is 7, the range 0 to 10 and the storage class 2. The texts and the 42 have no
    // lookup in this test, so only the byte comparison at the end checks them.
    EXPECT_TRUE(first.defineInt("ranged", "t1", "t2", 7, 42, 0, 10, 2, "t3"));
    first.setInt("audio device in", -1);
    ASSERT_TRUE(first.save());

    // Constructing the store with a path loads the file right away, with no call to load().
    oruPref second(wxString::FromUTF8(m_path.c_str()));
    EXPECT_EQ(second.getEntryCount(), 4u);
    EXPECT_EQ(second.getString("audio configuration md5", ""), "abc=");
    EXPECT_EQ(second.getInt("audio samplerate", 0), 48000);
    EXPECT_EQ(second.getInt("ranged", 0), 7);
    EXPECT_EQ(second.getInt("audio device in", 0), -1);
    // Encoding the loaded entries again also proves that their order survived, since the records
    // are compared byte for byte.
    EXPECT_EQ(second.toBytes(), readFile(m_path));  // the auxiliary fields came back too
}

TEST(oruPref, MissingNamesAnswerTheDefaultAndCreateNothing)
{
    oruPref pref;
    EXPECT_EQ(pref.getInt("audio tech", 3), 3);
    EXPECT_EQ(pref.getString("audio configuration md5", "none"), "none");
    EXPECT_EQ(pref.getEntryCount(), 0u);
    // A store that encodes to the bare header holds no entry, so the lookups above did not add one
    // for the default they returned.
    EXPECT_EQ(pref.toBytes(), header());
}

TEST(oruPref, RangesClampStoredValues)
{
    oruPref pref;
    pref.setInt("x", 5);
    EXPECT_EQ(pref.getInt("x", 0), 5);

    EXPECT_TRUE(pref.defineInt("r", "", "", 3, 0, 0, 10, 1, ""));
    pref.setInt("r", 20);
    EXPECT_EQ(pref.getInt("r", 0), 10);
    pref.setInt("r", -4);
    // The different default of 99 shows that the 0 is the stored value, clamped from -4, and not
    // the fallback.
    EXPECT_EQ(pref.getInt("r", 99), 0);

    // Redefining narrows the range, clamps the old value and ignores the new value argument.
    pref.setInt("r", 9);
    // False means the entry already existed. Its value of 9 is clamped to the new maximum of 5;
    // had the argument 1 been taken instead, the result would be 2.
    EXPECT_FALSE(pref.defineInt("r", "", "", 1, 0, 2, 5, 1, ""));
    EXPECT_EQ(pref.getInt("r", 0), 5);
    EXPECT_EQ(pref.getEntryCount(), 2u);
}

TEST(oruPref, TextsAreCutToTheirFields)
{
    oruPref pref;
    pref.setString("long", wxString('v', 600));
    // The field holds 512 characters and the last one stays free for the terminating zero, so 511
    // of the 600 remain.
    EXPECT_EQ(pref.getString("long", ""), wxString('v', 511));

    const wxString longName('n', 70);
    pref.setInt(longName, 1);
    pref.setInt(longName, 2);
    pref.setInt(longName, 3);
    // Each setInt looks for all 70 characters, finds only names cut to 63 and adds another entry:
    // three of these plus "long" make four.
    EXPECT_EQ(pref.getEntryCount(), 4u);  // the full name never matches the stored 63 characters
    // The cut name matches all three entries, and the first one added, with the value 1, answers.
    EXPECT_EQ(pref.getInt(wxString('n', 63), 0), 1);
    EXPECT_EQ(pref.getInt(longName, -7), -7);
}

TEST(oruPref, AnEntryOfAnotherTypeIsPassedOverAndReported)
{
    // The capture has to exist before the lookup that logs the message.
    oruLogCapture log;
    oruPref pref;
    pref.setString("a", "text");
    EXPECT_EQ(pref.getInt("a", 7), 7);
    EXPECT_TRUE(logged(log, "Requested preference had wrong type"));
    pref.setInt("a", 4);  // a second entry of the same name, integer this time
    EXPECT_EQ(pref.getEntryCount(), 2u);
    // Lookups go by name and type together, so both entries called "a" stay reachable.
    EXPECT_EQ(pref.getInt("a", 0), 4);
    EXPECT_EQ(pref.getString("a", ""), "text");
}

TEST(oruPref, ClassSixIsKeptInMemoryButNeverWritten)
{
    oruPref pref;
    pref.defineInt("transient", "", "", 1, 0, INT32_MIN, INT32_MAX, 6, "");
    pref.setInt("kept", 2);
    EXPECT_EQ(pref.getInt("transient", 0), 1);
    // The class 6 entry was added first, yet "kept" follows the header directly: the skipped entry
    // leaves no gap in the file.
    EXPECT_EQ(pref.toBytes(), concat({header(), intRecord(U"kept", 2)}));
}

// Damaged and foreign files: what load answers and which entries remain.
struct LoadCase {
    const char* name;
    Bytes file;
    // What load() returns. It is true even where the header is refused, so only the entries tell a
    // refused file from an accepted one.
    bool answer;
    std::vector<std::pair<const char*, int>> expected;  // entries after the load, by name and value
};

TEST_F(oruPrefFile, DamagedFilesKeepWhatCanBeKept)
{
    const Bytes good = concat({header(), intRecord(U"a", 1), intRecord(U"b", 2)});
    Bytes badSize = concat({header(), intRecord(U"a", 1), intRecord(U"b", 2)});
    // Overwrites the size word of the second record, which starts after the header and one integer
    // record. 1000 is the size of neither kind of record.
    putLe(badSize, 12 + 1692, 1000);
    Bytes shortString = concat({header(), intRecord(U"a", 1), stringRecord(U"s", U"v")});
    putLe(shortString, 12 + 1692, 1692);  // a string entry in an integer-sized record
    shortString.resize(12 + 1692 + 1692);
    // A refused header leaves the entries from before the load, here "old". Once the header is
    // accepted they are replaced, and reading keeps the records up to the first damaged one. A
    // record of class 6 is not damage: it is dropped and reading goes on behind it.
    const std::vector<LoadCase> cases = {
        {"good", good, true, {{"a", 1}, {"b", 2}}},
        {"version 5", concat({header("qlmpref", 5), intRecord(U"a", 1)}), true, {{"old", 9}}},
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11), true, {{"old", 9}}},  // version's top byte missing
        {"wrong magic", concat({header("qlmprex"), intRecord(U"a", 1)}), true, {{"old", 9}}},
        {"header only", header(), true, {}},
        {"cut mid-record", Bytes(good.begin(), good.end() - 100), true, {{"a", 1}}},
        {"cut in a size word", Bytes(good.begin(), good.begin() + 12 + 1692 + 2), true, {{"a", 1}}},
        {"bad record size", badSize, true, {{"a", 1}}},
        {"string in a short record", shortString, true, {{"a", 1}}},
        {"class 6 dropped", concat({header(), intRecord(U"t", 3, 6), intRecord(U"b", 2)}), true, {{"b", 2}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_path, c.file);
        oruPref pref;
        // A marker that shows whether the load replaced the earlier entries or left them alone.
        pref.setInt("old", 9);
        pref.setFile(wxString::FromUTF8(m_path.c_str()));
        EXPECT_EQ(pref.load(), c.answer);
        ASSERT_EQ(pref.getEntryCount(), c.expected.size());
        // The default is a value that no case expects, so a missing name cannot pass as found.
        for (const auto& [name, value] : c.expected) EXPECT_EQ(pref.getInt(name, -12345), value) << name;
        pref.setFile("");  // no save at destruction
    }
}

TEST(oruPref, InvalidCodeUnitsReadAsReplacementCharacters)
{
    Bytes record = intRecord(U"ab", 1);
    // One surrogate, which is not a character on its own, and the first number beyond the last
    // Unicode code point.
    for (const uint32_t bad : {0xD800u, 0x110000u}) {
        SCOPED_TRACE(bad);
        // Offset 4 is the start of the name, so 4 + 4 is its second character: the 'b' is replaced
        // and the 'a' stays.
        putUtf32Be(record, 4 + 4, std::u32string(1, char32_t(bad)));
        const Bytes file = concat({header(), record});
        oruPref pref;
        ASSERT_TRUE(pref.loadFromBytes(file.data(), file.size()));
        EXPECT_EQ(pref.getInt(wxString("a") + wxUniChar(0xFFFD), 0), 1);
    }
}

TEST_F(oruPrefFile, WithoutPathOrFileNothingIsTouched)
{
    oruPref none;
    EXPECT_FALSE(none.load());
    EXPECT_FALSE(none.save());

    oruLogCapture log;
    // The path is set but the file does not exist, which is reported as a first run and leaves the
    // store empty.
    oruPref missing(wxString::FromUTF8(m_path.c_str()));
    EXPECT_TRUE(logged(log, "First run of program?"));
    EXPECT_EQ(missing.getEntryCount(), 0u);
    missing.setFile("");
    EXPECT_FALSE(fileExists(m_path));
}

TEST_F(oruPrefFile, AnOversizedFileIsNotRead)
{
    const Bytes good = concat({header(), intRecord(U"a", 1)});
    writeFile(m_path, good);
    // Extends the file to one byte over the limit. Its beginning is still a valid bank of entries,
    // so only the size can be the reason for refusing it.
    ASSERT_EQ(::truncate(m_path.c_str(), off_t(oruPrefLayout::kMaxFileBytes) + 1), 0);
    oruPref pref;
    pref.setInt("old", 9);
    pref.setFile(wxString::FromUTF8(m_path.c_str()));
    EXPECT_FALSE(pref.load());
    EXPECT_EQ(pref.getInt("old", 0), 9);
    EXPECT_EQ(pref.getEntryCount(), 1u);
    pref.setFile("");
}

TEST_F(oruPrefFile, AFailedSaveKeepsTheOldFile)
{
    const Bytes old = concat({header(), intRecord(U"old", 1)});
    writeFile(m_path, old);
    oruPref pref;
    pref.setFile(wxString::FromUTF8(m_path.c_str()));
    // Eight string records alone take 8 x 3728 = 29824 bytes, far above the limit set below.
    for (int i = 0; i < 8; ++i) pref.setString(wxString::Format("s%d", i), "value");
    {
        FileSizeLimit fullDisk(4096);  // the new file needs about 30 kB
        EXPECT_FALSE(pref.save());
    }
    EXPECT_EQ(readFile(m_path), old);

    // The folder does not exist, so here the save fails because no file can be created, not
    // because the disk is full.
    pref.setFile(wxString::FromUTF8((m_dir.path() + "/missing/preferences.dat").c_str()));
    EXPECT_FALSE(pref.save());
    // Clearing the path keeps the destructor from trying to save once more.
    pref.setFile("");
}

}  // namespace
