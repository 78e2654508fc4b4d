#include <gtest/gtest.h>

#include "oruTextFile.h"
#include "textTestFiles.h"

#include <wx/strconv.h>

#include <climits>
#include <functional>
#include <vector>

namespace {

// Reference encoder: wx's own converters, independent of the class under test.
std::string refEncode(const std::wstring& text, oruTextFileEncoding enc)
{
    static wxMBConvUTF16BE u16be;
    static wxMBConvUTF16LE u16le;
    static wxMBConvUTF32BE u32be;
    static wxMBConvUTF32LE u32le;
    static wxCSConv latin1("ISO-8859-1");
    const wxMBConv* conv = nullptr;
    switch (enc) {
    case ORU_TEXT_ANSI: conv = &latin1; break;
    case ORU_TEXT_UTF8: conv = &wxConvUTF8; break;
    case ORU_TEXT_UTF16BE: conv = &u16be; break;
    case ORU_TEXT_UTF16LE: conv = &u16le; break;
    case ORU_TEXT_UTF32BE: conv = &u32be; break;
    case ORU_TEXT_UTF32LE: conv = &u32le; break;
    }
    const size_t n = conv->FromWChar(nullptr, 0, text.data(), text.size());
    EXPECT_NE(n, wxCONV_FAILED);
    std::string out(n, '\0');
    conv->FromWChar(out.data(), n, text.data(), text.size());
    return out;
}

const std::string kMark[6] = {"", "\xEF\xBB\xBF", "\xFE\xFF", "\xFF\xFE",
                              std::string("\x00\x00\xFE\xFF", 4), std::string("\xFF\xFE\x00\x00", 4)};

std::vector<std::string> lines(const oruTextFile& f)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < f.GetLineCount(); ++i) out.push_back(f.GetLine(i).ToStdString());
    return out;
}

}  // namespace

TEST(oruTextFileDetect, FirstBytesChooseEncodingAndMark)
{
    struct Case {
        std::string bytes;
        oruTextFileEncoding enc;
        size_t mark;
    } cases[] = {
        {std::string("\x00\x00\xFE\xFF\x00\x00\x00\x41", 8), ORU_TEXT_UTF32BE, 4},
        {std::string("\xFF\xFE\x00\x00\x41\x00\x00\x00", 8), ORU_TEXT_UTF32LE, 4},
        {std::string("\xFF\xFE\x41\x00", 4), ORU_TEXT_UTF16LE, 2},
        {std::string("\xFE\xFF\x00\x41", 4), ORU_TEXT_UTF16BE, 2},
        {std::string("\x00\x41\x00\x42", 4), ORU_TEXT_UTF16BE, 0},
        {std::string("\x41\x00\x42\x00", 4), ORU_TEXT_UTF16LE, 0},
        {"\xEF\xBB\xBF" "a", ORU_TEXT_UTF8, 3},
        {"a = 1", ORU_TEXT_ANSI, 0},
        {"", ORU_TEXT_ANSI, 0},
        // An empty UTF-16 LE file is only its mark; it must not turn into UTF-32.
        {std::string("\xFF\xFE", 2), ORU_TEXT_UTF16LE, 2},
    };
    for (const Case& c : cases) {
        size_t mark = 99;
        EXPECT_EQ(oruTextFile::detectEncoding(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                              c.bytes.size(), mark),
                  c.enc)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(mark, c.mark) << testing::PrintToString(c.bytes);
    }
}

TEST(oruTextFileCodec, DecodeEncodeRoundTripsEvenInvalidBytes)
{
    struct Case {
        std::string bytes;
        oruTextFileEncoding enc;
    } cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB8", ORU_TEXT_UTF8},
        {"bad \xFF\xC3 lead \xE0\x80\x80 overlong \xED\xA0\x80 surrogate", ORU_TEXT_UTF8},
        {std::string("\x3D\xD8\x3B\xDF\x00\xD8\x41\x00", 8), ORU_TEXT_UTF16LE},  // pair, lone high
        {std::string("\xD8\x3D\xDF\x3B\xDC\x00", 6), ORU_TEXT_UTF16BE},          // pair, lone low
        {std::string("\x00\x01\xF3\xB8\x00\x11\x00\x00", 8), ORU_TEXT_UTF32BE},  // beyond U+10FFFF
        {"\xE9t\xE9 \xFF", ORU_TEXT_ANSI},
    };
    for (const Case& c : cases) {
        const std::wstring text = oruTextFile::decodeText(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.enc);
        std::string back;
        ASSERT_TRUE(oruTextFile::encodeText(text, c.enc, back));
        EXPECT_EQ(back, c.bytes) << testing::PrintToString(c.bytes);
    }
    // Valid text decodes to the characters a reference decoder finds.
    const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x8E\xB8";
    EXPECT_EQ(oruTextFile::decodeText(reinterpret_cast<const unsigned char*>(utf8.data()),
                                      utf8.size(), ORU_TEXT_UTF8),
              std::wstring(L"caf\u00e9 \U0001F3B8"));
    std::string latin;
    EXPECT_FALSE(oruTextFile::encodeText(L"\u20ac", ORU_TEXT_ANSI, latin));
}

// Every encoding, with and without mark, through each kind of edit: the file is written
// back in the encoding it was read in, every untouched line (comments, non-ASCII text,
// terminators, the last line without terminator) stays byte for byte.
struct EditCase {
    const char* name;
    std::function<bool(oruTextFile&)> edit;
    std::wstring after;
};

TEST(oruTextFileEdit, EncodingsTimesEdits)
{
    const std::wstring before =
        L"[options]\r\na = 1\r\n; caf\u00e9 comment\nb = 2\n[two]\r\nk = x";
    const std::vector<EditCase> edits = {
        {"set existing key", [](oruTextFile& f) { return f.setValue("options", "b", "3"); },
         L"[options]\r\nb = 3\r\na = 1\r\n; caf\u00e9 comment\n[two]\r\nk = x"},
        {"set new key", [](oruTextFile& f) { return f.setValue("OPTIONS", "c", L"\u00fc"); },
         L"[options]\r\nc = \u00fc\r\na = 1\r\n; caf\u00e9 comment\nb = 2\n[two]\r\nk = x"},
        {"set new section", [](oruTextFile& f) { return f.setValue("three", "z", "9"); },
         L"[options]\r\na = 1\r\n; caf\u00e9 comment\nb = 2\n[two]\r\nk = x\r\n[three]\r\nz = 9\r\n"},
        {"replace and remove",
         [](oruTextFile& f) { return f.replaceValue("a", "5") && f.removeKey("k") && f.Write(); },
         L"[options]\r\na = 5\r\n; caf\u00e9 comment\nb = 2\n[two]\r\n"},
        {"append", [](oruTextFile& f) { return f.appendKeyValue("n", "v") && f.Write(); },
         L"[options]\r\na = 1\r\n; caf\u00e9 comment\nb = 2\n[two]\r\nk = x\r\nn = v\r\n"},
    };
    struct Form {
        oruTextFileEncoding enc;
        bool withMark;
    } forms[] = {
        {ORU_TEXT_ANSI, false},    {ORU_TEXT_UTF8, true},     {ORU_TEXT_UTF16BE, true},
        {ORU_TEXT_UTF16BE, false}, {ORU_TEXT_UTF16LE, true},  {ORU_TEXT_UTF16LE, false},
        {ORU_TEXT_UTF32BE, true},  {ORU_TEXT_UTF32LE, true},
    };
    TempFolder dir;
    for (const Form& form : forms) {
        for (const EditCase& e : edits) {
            SCOPED_TRACE(testing::Message() << "encoding " << form.enc << (form.withMark ? " +mark " : " ")
                                            << e.name);
            const std::string path = dir.file("t.ini");
            writeBytes(path, (form.withMark ? kMark[form.enc] : "") + refEncode(before, form.enc));
            oruTextFile f;
            ASSERT_TRUE(f.Open(path));
            EXPECT_EQ(f.getEncoding(), form.enc);
            EXPECT_EQ(f.getValue("b", "?"), "2");
            EXPECT_EQ(f.GetLine(2), wxString(L"; caf\u00e9 comment"));
            ASSERT_TRUE(e.edit(f));
            // Written back with the encoding's mark, also when the file had none.
            EXPECT_EQ(readBytes(path), kMark[form.enc] + refEncode(e.after, form.enc));
            oruTextFile again;
            ASSERT_TRUE(again.Open(path));
            EXPECT_EQ(again.getEncoding(), form.enc);
        }
    }
}

TEST(oruTextFileEdit, AnsiFileKeepsItsBytesOverRepeatedWrites)
{
    // Latin-1 text (and UTF-8 without mark, which reads as ANSI) must not grow a byte
    // per non-ASCII character on every write.
    TempFolder dir;
    const std::string path = dir.file("a.ini");
    const std::string original = "[options]\r\nname = Caf\xE9\r\nutf = \xC3\xA9\r\n";
    writeBytes(path, original);
    for (int round = 0; round < 3; ++round) {
        oruTextFile f;
        ASSERT_TRUE(f.Open(path));
        EXPECT_EQ(f.getEncoding(), ORU_TEXT_ANSI);
        EXPECT_EQ(f.getValue("name", ""), wxString(L"Caf\u00e9"));
        ASSERT_TRUE(f.setValue("options", "name", f.getValue("name", "")));
        EXPECT_EQ(readBytes(path), original);
    }
    // A character ISO-8859-1 cannot hold switches the file to UTF-8 with mark, keeping all.
    oruTextFile f;
    ASSERT_TRUE(f.Open(path));
    ASSERT_TRUE(f.setValue("options", "cur", L"\u20ac"));
    oruTextFile back;
    ASSERT_TRUE(back.Open(path));
    EXPECT_EQ(back.getEncoding(), ORU_TEXT_UTF8);
    EXPECT_EQ(back.getValue("cur", ""), wxString(L"\u20ac"));
    EXPECT_EQ(back.getValue("name", ""), wxString(L"Caf\u00e9"));
    EXPECT_EQ(back.getValue("utf", ""), wxString(L"\u00c3\u00a9"));
}

TEST(oruTextFileEdit, LineTerminatorsAndOddCharactersSurvive)
{
    TempFolder dir;
    const std::string path = dir.file("t.ini");
    // Lone CR, LF, CR LF, a NUL inside a comment, a character beyond the BMP.
    static const wchar_t raw[] = L"x = 1\r; a\0b\n[s]\r\ng = \U0001F3B8\n";
    const std::wstring text(raw, sizeof raw / sizeof raw[0] - 1);
    writeBytes(path, kMark[ORU_TEXT_UTF16LE] + refEncode(text, ORU_TEXT_UTF16LE));
    oruTextFile f;
    ASSERT_TRUE(f.Open(path));
    ASSERT_EQ(f.GetLineCount(), 4u);
    EXPECT_EQ(f.GetLineType(0), wxTextFileType_Mac);
    EXPECT_EQ(f.GetLineType(1), wxTextFileType_Unix);
    EXPECT_EQ(f.GetLineType(2), wxTextFileType_Dos);
    EXPECT_EQ(f.GetLine(1).length(), 5u);  // the NUL stays inside the line
    EXPECT_EQ(f.getValue("g", ""), wxString(L"\U0001F3B8"));
    ASSERT_TRUE(f.Write());
    EXPECT_EQ(readBytes(path), kMark[ORU_TEXT_UTF16LE] + refEncode(text, ORU_TEXT_UTF16LE));
}

TEST(oruTextFileEdit, EmptyFileGetsSectionAndKeyInPlainText)
{
    TempFolder dir;
    const std::string path = dir.file("e.ini");
    writeBytes(path, "");
    oruTextFile f;
    ASSERT_TRUE(f.Open(path));
    EXPECT_EQ(f.getEncoding(), ORU_TEXT_ANSI);
    EXPECT_EQ(f.GetLineCount(), 0u);
    ASSERT_TRUE(f.setValue("options", "log", "false"));
    EXPECT_EQ(readBytes(path), "[options]\r\nlog = false\r\n");
}

namespace {
// Runs one section edit on lines held in memory (the file lands in a temp folder).
std::vector<std::string> afterSet(const std::string& content, const char* section, const char* key,
                                  const char* value)
{
    TempFolder dir;
    writeBytes(dir.file("s.ini"), content);
    oruTextFile f;
    EXPECT_TRUE(f.Open(dir.file("s.ini")));
    EXPECT_TRUE(f.setValue(section, key, value));
    oruTextFile back;
    EXPECT_TRUE(back.Open(dir.file("s.ini")));
    return lines(back);
}
}  // namespace

TEST(oruTextFileSections, SetValueCases)
{
    using L = std::vector<std::string>;
    EXPECT_EQ(afterSet("[options]\na = 1\nb = 2\n", "options", "b", "3"), (L{"[options]", "b = 3", "a = 1"}));
    EXPECT_EQ(afterSet("[one]\nk = 1\n[two]\nk = 2\n", "two", "k", "3"),
              (L{"[one]", "k = 1", "[two]", "k = 3"}));
    // The search for the older line stops at the next section line.
    EXPECT_EQ(afterSet("[one]\na = 1\n[two]\nk = 2\n", "one", "k", "3"),
              (L{"[one]", "k = 3", "a = 1", "[two]", "k = 2"}));
    EXPECT_EQ(afterSet("[OPTIONS]\na = 1\n", "options", "a", "2"), (L{"[OPTIONS]", "a = 2"}));
    // A header with a leading space is not the section: a second header is appended.
    EXPECT_EQ(afterSet(" [options]\na = 1\n", "options", "a", "2"),
              (L{" [options]", "a = 1", "[options]", "a = 2"}));
    // Lines with an empty value or key are no key lines and stay.
    EXPECT_EQ(afterSet("[options]\na =\n= 1\n", "options", "a", "2"),
              (L{"[options]", "a = 2", "a =", "= 1"}));
    // A last line without terminator does not run into the appended section.
    EXPECT_EQ(afterSet("x = 1", "options", "a", "2"), (L{"x = 1", "[options]", "a = 2"}));
    EXPECT_EQ(afterSet("[options]", "options", "a", "2"), (L{"[options]", "a = 2"}));
}

TEST(oruTextFileSections, LookupCases)
{
    TempFolder dir;
    writeBytes(dir.file("l.ini"),
               "top = 0\n[one]\nk = 1\nempty =\n[two]\n  k  =  2  \npath = a=b\nq = \" quoted \"\n"
               "n = -12abc\nbig = 99999999999\nsmall = -99999999999\nword = x1\n");
    oruTextFile f;
    ASSERT_TRUE(f.Open(dir.file("l.ini")));
    EXPECT_EQ(f.getValue("k", "d"), "1");
    EXPECT_EQ(f.getValue("top", "d"), "0");
    EXPECT_EQ(f.getValue("empty", "d"), "d");
    EXPECT_EQ(f.getValue("K", "d"), "d");  // keys compare with letter case
    EXPECT_EQ(f.getValue("path", "d"), "a=b");
    EXPECT_EQ(f.findKey("top"), 0);
    EXPECT_EQ(f.findKey("missing"), -1);

    wxString v;
    EXPECT_TRUE(f.getValueInSection("two", "k", v, false));
    EXPECT_EQ(v, "2");
    EXPECT_TRUE(f.getValueInSection("TWO", "q", v, false));
    EXPECT_EQ(v, "\" quoted \"");
    EXPECT_TRUE(f.getValueInSection("two", "q", v, true));
    EXPECT_EQ(v, " quoted ");
    EXPECT_FALSE(f.getValueInSection("one", "path", v, false));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(f.getValueInSection("one", "top", v, false));  // above every section
    EXPECT_TRUE(f.getValueInSection("", "top", v, false));
    EXPECT_EQ(v, "0");

    int n = 0;
    EXPECT_TRUE(f.getInt("n", n));
    EXPECT_EQ(n, -12);
    EXPECT_TRUE(f.getInt("big", n));
    EXPECT_EQ(n, INT_MAX);
    EXPECT_TRUE(f.getInt("small", n));
    EXPECT_EQ(n, INT_MIN);
    EXPECT_FALSE(f.getInt("word", n));
    EXPECT_FALSE(f.getInt("missing", n));

    EXPECT_FALSE(f.appendKeyValue("a=b", "c"));
    EXPECT_FALSE(f.removeKey("missing"));
    EXPECT_FALSE(f.replaceValue("missing", "1"));
    const size_t count = f.GetLineCount();
    EXPECT_TRUE(f.appendKeyValue("new", "1"));
    EXPECT_EQ(f.GetLineCount(), count + 1);
    EXPECT_TRUE(f.getText().StartsWith("top = 0\r\n[one]\r\nk = 1\r\n"));
    EXPECT_TRUE(f.getText().EndsWith("new = 1\r\n"));
}

TEST(oruTextFileFailures, UnreadableFileIsNeverOverwritten)
{
    TempFolder dir;
    // Far larger than any text file of ours: refused as unreadable, kept as it is.
    const std::string big = dir.file("big.ini");
    std::filesystem::resize_file((writeBytes(big, "[options]\r\n"), big), 100u << 20);
    oruTextFile f;
    EXPECT_FALSE(f.Open(big));
    EXPECT_TRUE(f.isUnreadable());
    EXPECT_EQ(f.getValue("a", "def"), "def");
    EXPECT_FALSE(f.setValue("options", "a", "1"));
    EXPECT_EQ(std::filesystem::file_size(big), 100u << 20);
    EXPECT_EQ(readBytes(big).substr(0, 11), "[options]\r\n");

    // A directory where the file should be is unreadable too, and stays a directory.
    const std::string d = dir.file("dir.ini");
    std::filesystem::create_directory(d);
    oruTextFile g;
    EXPECT_FALSE(g.Open(d));
    EXPECT_FALSE(g.setValue("options", "a", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(d));

    // A missing file is not unreadable: writing creates it.
    oruTextFile h(dir.file("new.ini"));
    EXPECT_FALSE(h.Open(dir.file("new.ini")));
    EXPECT_FALSE(h.isUnreadable());
    EXPECT_EQ(h.getValue("a", "def"), "def");
}

TEST(oruTextFileFailures, OverlongLineRefusesTheFileAndKeepsIt)
{
    TempFolder dir;
    // A line no file of ours holds: refused as unreadable, so every lookup does not walk it
    // again, and never written over. A line just under the limit still reads.
    const std::string longest = "[options]\r\nkey = " + std::string(64 * 1024 - 6, 'x') + "\r\nnext = 2\r\n";
    const std::string overlong = "[options]\r\nkey = " + std::string(10u << 20, 'x') + "\r\nnext = 2\r\n";
    const std::string good = dir.file("good.ini"), bad = dir.file("bad.ini");
    writeBytes(good, longest);
    writeBytes(bad, overlong);
    oruTextFile f;
    EXPECT_TRUE(f.Open(good));
    EXPECT_EQ(f.getValue("next", "def"), "2");
    oruTextFile g;
    EXPECT_FALSE(g.Open(bad));
    EXPECT_TRUE(g.isUnreadable());
    EXPECT_EQ(g.getValue("next", "def"), "def");
    EXPECT_FALSE(g.setValue("options", "next", "3"));
    EXPECT_EQ(readBytes(bad), overlong);
    // The same line last in the file, without a terminator.
    writeBytes(bad, "[options]\r\nkey = " + std::string(70 * 1024, 'y'));
    oruTextFile h;
    EXPECT_FALSE(h.Open(bad));
    EXPECT_TRUE(h.isUnreadable());
}

TEST(oruTextFileFailures, FailedWriteIsReportedAndKeepsMemory)
{
    TempFolder dir;
    oruTextFile f(dir.file("no/such/folder/x.ini"));
    EXPECT_FALSE(f.setValue("options", "a", "1"));
    EXPECT_EQ(f.getValue("a", "d"), "1");  // the lines in memory keep the change
}
