/*
 * Holds a text file as a list of lines and writes it back in the encoding and with the line ends
 * it was read with. wxTextFile's Open, Create and Write call the overrides here: OnOpen readies
 * the file, OnRead decodes the bytes and splits them into lines, and OnWrite joins, encodes and
 * replaces the file. m_encoding carries the encoding from reading to writing, and m_unreadable
 * makes OnWrite refuse after a failed read. The key and section methods work on the lines in
 * memory; setValue is the one among them that also saves.
 */
#include "oruTextFile.h"

#include "oruBankFileIo.h"

#include "oruLog.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <climits>
#include <vector>

namespace {

// Files this class handles are a few lines long; anything far larger is not one of ours
// and is refused rather than pulled into memory.
constexpr wxFileOffset kMaxTextFileBytes = 64 * 1024 * 1024;
// No line of ours comes near this (a key, " = " and a path or a number); a file with a longer
// one is refused, since every key lookup would walk through it again.
constexpr size_t kMaxTextLineChars = 64 * 1024;

// Bytes that are invalid in a UTF-8 file travel as the lone surrogates U+DC80..U+DCFF
// and are written back as the same bytes, so a rewrite never alters text it could not
// decode.
constexpr uint32_t kByteEscapeBase = 0xDC00;

const char* logText(const wxString& s) { return s.utf8_str(); }

// The caller makes sure that two bytes are there. The bytes 41 00 give 0x0041 as little-endian and
// 0x4100 as big-endian.
uint32_t readUnit16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
}

uint32_t readUnit32(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// Keeps the low 16 bits of u; a larger code point must be split into surrogates by the caller.
void putUnit16(std::string& out, uint32_t u, bool bigEndian)
{
    const char hi = char((u >> 8) & 0xFF), lo = char(u & 0xFF);
    if (bigEndian) { out += hi; out += lo; } else { out += lo; out += hi; }
}

void putUnit32(std::string& out, uint32_t u, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        // Big-endian shifts by 24, 16, 8, 0 and little-endian by 0, 8, 16, 24.
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out += char((u >> shift) & 0xFF);
    }
}

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the bytes there are not one.
size_t validUtf8Sequence(const unsigned char* p, size_t left, uint32_t& cp)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) { cp = b0; return 1; }
    size_t n;
    uint32_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3; cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        if (b0 == 0xED) hi = 0x9F;       // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4; cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data counts as invalid; testing this first keeps the
    // loop inside the buffer.
    if (left < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        const unsigned char b = p[i];
        // The narrowed range applies to the second byte alone; later ones may be anything from 80
        // to BF.
        const uint32_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        // E2 82 AC builds up as 0x2, 0x82 and finally 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return n;
}

void putUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c >= kByteEscapeBase + 0x80 && c <= kByteEscapeBase + 0xFF) {
        // This case must come before the three-byte one, which would otherwise write the escape as
        // three bytes. U+DCE9 goes out as the single byte E9 it came from.
        out += char(c - kByteEscapeBase);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += "\xEF\xBF\xBD";  // no UTF-8 form exists: replacement character
    }
}

wxString trimmed(const wxString& s)
{
    wxString t(s);
    t.Trim(true).Trim(false);
    return t;
}

const wchar_t* kCrLf = L"\r\n";

}  // namespace

// Until a file is read or setEncoding is called, the handle writes ISO-8859-1. It starts as not
// unreadable, so a handle that never read anything may write.
oruTextFile::oruTextFile() : m_encoding(ORU_TEXT_ANSI), m_unreadable(false) {}

oruTextFile::oruTextFile(const wxString& fileName)
    : wxTextFile(fileName), m_encoding(ORU_TEXT_ANSI), m_unreadable(false) {}

oruTextFile::~oruTextFile()
{
    if (m_readFile.IsOpened()) m_readFile.Close();
}

// ---------------------------------------------------------------------------------
// Encoding

const char* oruTextFile::byteOrderMark(oruTextFileEncoding encoding, size_t& length)
{
    // The length is handed back separately because the UTF-32 marks contain zero bytes, which
    // would end a C string early.
    switch (encoding) {
    case ORU_TEXT_UTF8: length = 3; return "\xEF\xBB\xBF";
    case ORU_TEXT_UTF16BE: length = 2; return "\xFE\xFF";
    case ORU_TEXT_UTF16LE: length = 2; return "\xFF\xFE";
    case ORU_TEXT_UTF32BE: length = 4; return "\x00\x00\xFE\xFF";
    case ORU_TEXT_UTF32LE: length = 4; return "\xFF\xFE\x00\x00";
    default: length = 0; return "";
    }
}

// Decides from the first four bytes, and the order of the tests matters: the UTF-32 LE mark FF FE
// 00 00 begins with the UTF-16 LE mark, so the four-byte marks are tried first.
oruTextFileEncoding oruTextFile::detectEncoding(const unsigned char* bytes, size_t length,
                                                size_t& markLength)
{
    unsigned char b[4] = {0, 0, 0, 0};  // bytes beyond the end count as 0
    for (size_t i = 0; i < 4 && i < length; ++i) b[i] = bytes[i];
    markLength = 0;
    // A four-byte mark needs four real bytes: FF FE alone is an empty UTF-16 LE file,
    // not a UTF-32 one, and must be written back as UTF-16.
    if (length >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF32BE");
        markLength = 4;
        return ORU_TEXT_UTF32BE;
    }
    if (length >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF32LE");
        markLength = 4;
        return ORU_TEXT_UTF32LE;
    }
    if (b[0] == 0xFE && b[1] == 0xFF) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF16BE");
        markLength = 2;
        return ORU_TEXT_UTF16BE;
    }
    // Without a mark, two characters below U+0100 give the encoding away: 00 5B 00 6F reads as
    // "[o". markLength stays 0 here, so these bytes are decoded as text and not skipped.
    if (b[0] == 0x00 && b[1] != 0x00 && b[2] == 0x00 && b[3] != 0x00) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF16BE (no header!)");
        return ORU_TEXT_UTF16BE;
    }
    if (b[0] == 0xFF && b[1] == 0xFE) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF16LE");
        markLength = 2;
        return ORU_TEXT_UTF16LE;
    }
    // The mirrored case, 5B 00 6F 00. It has to follow the mark tests, which take precedence over
    // this guess.
    if (b[0] != 0x00 && b[1] == 0x00 && b[2] != 0x00 && b[3] == 0x00) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF16LE (no header!)");
        return ORU_TEXT_UTF16LE;
    }
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        ORU_LOG(ORU_LOG_VERBOSE, "File is aparently UTF8");
        markLength = 3;
        return ORU_TEXT_UTF8;
    }
    ORU_LOG(ORU_LOG_VERBOSE, "File is aparently ANSI");
    // UTF-8 without a mark ends up here too. Its bytes C3 A9 then read as two characters, and
    // encodeText turns them back into the same two bytes.
    return ORU_TEXT_ANSI;
}

// Turns the bytes after the mark into one wchar_t per code point, which needs a wchar_t of 32
// bits. Nothing makes it fail: bytes that are not valid UTF-8 are escaped, unpaired surrogates are
// kept, and an incomplete last unit is dropped with a warning.
std::wstring oruTextFile::decodeText(const unsigned char* bytes, size_t length,
                                     oruTextFileEncoding encoding)
{
    std::wstring text;
    // Enough in every encoding, since a character takes at least one byte.
    text.reserve(length);
    switch (encoding) {
    case ORU_TEXT_UTF8:
        for (size_t i = 0; i < length;) {
            uint32_t cp;
            const size_t n = validUtf8Sequence(bytes + i, length - i, cp);
            if (n == 0) {
                // A lone E9 becomes U+DCE9. Scanning goes on at the very next byte, so a valid
                // sequence right behind a bad byte is still found.
                text += wchar_t(kByteEscapeBase + bytes[i]);
                ++i;
            } else {
                text += wchar_t(cp);
                i += n;
            }
        }
        break;
    case ORU_TEXT_UTF16BE:
    case ORU_TEXT_UTF16LE: {
        const bool be = encoding == ORU_TEXT_UTF16BE;
        size_t i = 0;
        for (; i + 2 <= length; i += 2) {
            const uint32_t u = readUnit16(bytes + i, be);
            // The length test makes sure that a complete second unit exists before it is read.
            if (u >= 0xD800 && u <= 0xDBFF && i + 4 <= length) {
                const uint32_t v = readUnit16(bytes + i + 2, be);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    text += wchar_t(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    // Together with the loop's own step this passes all four bytes of the pair.
                    i += 2;
                    continue;
                }
            }
            text += wchar_t(u);  // unpaired surrogates are kept as they are
        }
        if (i < length)
            ORU_LOG(ORU_LOG_WARNING, "Text file ends with %d stray byte(s); they are ignored",
                    int(length - i));
        break;
    }
    case ORU_TEXT_UTF32BE:
    case ORU_TEXT_UTF32LE: {
        const bool be = encoding == ORU_TEXT_UTF32BE;
        size_t i = 0;
        // The values are not checked; encodeText's UTF-32 branch writes them back just as
        // unchecked, so odd ones survive a rewrite.
        for (; i + 4 <= length; i += 4) text += wchar_t(readUnit32(bytes + i, be));
        if (i < length)
            ORU_LOG(ORU_LOG_WARNING, "Text file ends with %d stray byte(s); they are ignored",
                    int(length - i));
        break;
    }
    default:  // ANSI: ISO-8859-1, every byte is its own code point
        for (size_t i = 0; i < length; ++i) text += wchar_t(bytes[i]);
        break;
    }
    return text;
}

// The reverse of decodeText, without the mark. False comes from the ISO-8859-1 branch alone, at
// the first character above 0xFF; `out` then holds just the part before it and must not be used.
bool oruTextFile::encodeText(const std::wstring& text, oruTextFileEncoding encoding,
                             std::string& out)
{
    out.clear();
    out.reserve(text.size() * 2);
    switch (encoding) {
    case ORU_TEXT_UTF8:
        for (wchar_t c : text) putUtf8(out, uint32_t(c));
        return true;
    case ORU_TEXT_UTF16BE:
    case ORU_TEXT_UTF16LE: {
        const bool be = encoding == ORU_TEXT_UTF16BE;
        for (wchar_t wc : text) {
            const uint32_t c = uint32_t(wc);
            if (c < 0x10000) {
                // Unpaired surrogates also take this way and are written as the single units they
                // were read from.
                putUnit16(out, c, be);
            } else if (c <= 0x10FFFF) {
                // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the
                // lower ten bits 0x200 give DE00.
                putUnit16(out, 0xD800 + ((c - 0x10000) >> 10), be);
                putUnit16(out, 0xDC00 + ((c - 0x10000) & 0x3FF), be);
            } else {
                putUnit16(out, 0xFFFD, be);
            }
        }
        return true;
    }
    case ORU_TEXT_UTF32BE:
    case ORU_TEXT_UTF32LE: {
        const bool be = encoding == ORU_TEXT_UTF32BE;
        for (wchar_t c : text) putUnit32(out, uint32_t(c), be);
        return true;
    }
    default:
        for (wchar_t wc : text) {
            const uint32_t c = uint32_t(wc);
            if (c > 0xFF) return false;
            out += char(c);
        }
        return true;
    }
}

// ---------------------------------------------------------------------------------
// Reading and writing the file

bool oruTextFile::OnExists() const
{
    return wxFileExists(m_strBufferName);
}

bool oruTextFile::OnOpen(const wxString& name, wxTextBufferOpenMode openMode)
{
    if (m_readFile.IsOpened()) m_readFile.Close();
    if (openMode == WriteAccess) {
        // Creating an empty file: nothing that was there is in memory, nothing is lost.
        const bool ok = m_readFile.Create(name, true, wxS_DEFAULT);
        if (ok) m_unreadable = false;
        return ok;
    }
    // Lines of an earlier read must not remain visible when this open fails.
    Clear();
    // A folder of that name does not count as "nothing there": it goes on to the open below, and
    // the failure there or in OnRead leaves the handle refusing to write.
    if (!wxFileExists(name) && !wxDirExists(name)) {
        m_unreadable = false;  // nothing there yet: writing creates it
        return false;
    }
    wxLogNull quiet;  // the caller decides how to report a file it could not read
    if (!m_readFile.Open(name, wxFile::read)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not read %s", logText(name));
        m_unreadable = true;
        return false;
    }
    return true;
}

bool oruTextFile::OnClose()
{
    if (m_readFile.IsOpened()) m_readFile.Close();
    return true;
}

// Ignores the converter it is given and detects the encoding from the bytes. The whole file is
// read and decoded before the first line is added, so a read error leaves no partial list.
bool oruTextFile::OnRead(const wxMBConv&)
{
    Clear();
    // Each early return below leaves the flag set, and with it OnWrite's refusal; it is cleared at
    // the very end.
    m_unreadable = true;  // until every byte has arrived
    if (!m_readFile.IsOpened()) return false;

    wxLogNull quiet;
    std::vector<unsigned char> bytes;
    const wxFileOffset declared = m_readFile.Length();
    if (declared > kMaxTextFileBytes) {
        ORU_LOG(ORU_LOG_ERROR, "Text file %s is too large (%lld bytes)", logText(m_strBufferName),
                (long long)declared);
        return false;
    }
    unsigned char piece[1024];
    for (;;) {
        const ssize_t n = m_readFile.Read(piece, sizeof piece);
        if (n == wxInvalidOffset || n < 0) {
            ORU_LOG(ORU_LOG_ERROR, "Read error in text file %s", logText(m_strBufferName));
            return false;
        }
        bytes.insert(bytes.end(), piece, piece + n);
        // The length asked for above may be out of date if the file grows meanwhile, so the bytes
        // that really arrive are counted as well.
        if (bytes.size() > size_t(kMaxTextFileBytes)) {
            ORU_LOG(ORU_LOG_ERROR, "Text file %s is too large", logText(m_strBufferName));
            return false;
        }
        // A short piece marks the end: 2500 bytes come as 1024, 1024 and 452. A file of exactly
        // 2048 bytes takes a third read, which returns 0.
        if (size_t(n) < sizeof piece) break;
    }

    unsigned char first[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) first[i] = bytes[i];
    ORU_LOG(ORU_LOG_VERBOSE, "First 4 bytes in file: 0x%02x 0x%02x 0x%02x 0x%02x", first[0],
            first[1], first[2], first[3]);
    size_t mark = 0;
    m_encoding = detectEncoding(bytes.data(), bytes.size(), mark);
    const std::wstring text = decodeText(bytes.data() + mark, bytes.size() - mark, m_encoding);

    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // i - start is the length of the line so far. A terminated line of exactly 65536
        // characters still passes; one more is refused.
        if (i - start > kMaxTextLineChars) {
            ORU_LOG(ORU_LOG_ERROR, "Text file %s is refused: line %zu is longer than %zu characters",
                    logText(m_strBufferName), GetLineCount() + 1, kMaxTextLineChars);
            // Drops the lines added before the long one, so that callers see either the whole file
            // or nothing.
            Clear();
            return false;
        }
        if (text[i] == L'\n') {
            AddLine(wxString(text.data() + start, i - start), wxTextFileType_Unix);
            start = i + 1;
        } else if (text[i] == L'\r') {
            // Looking ahead makes CR LF one line end; otherwise the LF would add an empty line.
            // "a\r\nb\rc" splits into "a" (Dos), "b" (Mac) and "c" (None).
            const bool crlf = i + 1 < text.size() && text[i + 1] == L'\n';
            AddLine(wxString(text.data() + start, i - start),
                    crlf ? wxTextFileType_Dos : wxTextFileType_Mac);
            if (crlf) ++i;
            start = i + 1;
        }
    }
    // Text that ends with a terminator has nothing left here, so "a\n" gives one line and no empty
    // second one.
    if (start < text.size())
        AddLine(wxString(text.data() + start, text.size() - start), wxTextFileType_None);
    m_unreadable = false;
    return true;
}

bool oruTextFile::OnWrite(wxTextFileType typeNew, const wxMBConv&)
{
    if (m_strBufferName.empty()) {
        ORU_LOG(ORU_LOG_ERROR, "Text file without a name cannot be written");
        return false;
    }
    if (m_unreadable) {
        ORU_LOG(ORU_LOG_ERROR,
                "Not writing %s: the file exists but could not be read, and writing would lose "
                "its content",
                logText(m_strBufferName));
        return false;
    }
    wxFileName fn(m_strBufferName);
    // A relative name is resolved against the current folder at the time of writing.
    if (!fn.IsAbsolute()) fn.MakeAbsolute();
    const wxString path = fn.GetFullPath();

    std::wstring text;
    for (size_t i = 0; i < GetLineCount(); ++i) {
        text += GetLine(i).ToStdWstring();
        // wxTextFileType_None as typeNew means that lines keep their own ends, which is what
        // setValue asks for; another type is applied to every line.
        wxTextFileType type = typeNew != wxTextFileType_None ? typeNew : GetLineType(i);
        // A line that had no terminator because it was last may have lines after it now;
        // without one it would run into the next line.
        if (type == wxTextFileType_None && i + 1 < GetLineCount()) type = wxTextFileType_Dos;
        // For a last line of type None this adds nothing, so a file without a final line end stays
        // that way.
        text += GetEOL(type);
    }
    std::string bytes;
    if (!encodeText(text, m_encoding, bytes)) {
        // Only ISO-8859-1 can fail: keep every character rather than drop some.
        ORU_LOG(ORU_LOG_WARNING,
                "%s holds characters that ISO-8859-1 cannot store; it is written as UTF-8",
                logText(path));
        // The change lasts for later writes of this handle, and the UTF-8 mark added below lets
        // the next read recognise the file.
        m_encoding = ORU_TEXT_UTF8;
        encodeText(text, m_encoding, bytes);
    }

    size_t markLength = 0;
    const char* mark = byteOrderMark(m_encoding, markLength);
    // A UTF-16 file recognised without a mark gets one here; for ISO-8859-1 the length is 0 and
    // nothing is inserted.
    bytes.insert(0, mark, markLength);
    // Temporary in the same folder, every write and the close checked, flushed to disk, then
    // renamed over the old file: an interrupted save leaves the old file or the new one.
    const oruFileWriteResult result =
        oruWriteFileAtomically(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (result == oruFileWriteResult::CreateFailed) {
        wxLogError("can't write buffer '%s' to disk.", m_strBufferName);
        ORU_LOG(ORU_LOG_ERROR, "can't write buffer '%s' to disk.", logText(m_strBufferName));
        return false;
    }
    if (result == oruFileWriteResult::WriteFailed || result == oruFileWriteResult::CloseFailed) {
        ORU_LOG(ORU_LOG_ERROR, "can't write buffer '%s' to disk.", logText(m_strBufferName));
        return false;
    }
    if (result != oruFileWriteResult::Ok) {
        ORU_LOG(ORU_LOG_ERROR, "Could not replace %s by its new version (%s)", logText(path), oruFileWriteResultText(result));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Lines

bool oruTextFile::parseKeyLine(const wxString& line, wxString& key, wxString& value)
{
    // Splits at the first '=', so "path = a=b" gives the value "a=b". On false, key and value may
    // already have been overwritten, so callers use them only on true.
    const size_t eq = line.find('=');
    if (eq == wxString::npos || eq == 0) return false;
    key = trimmed(line.substr(0, eq));
    value = trimmed(line.substr(eq + 1));
    return !key.empty() && !value.empty();
}

bool oruTextFile::isSectionLine(const wxString& line)
{
    const wxString t = trimmed(line);
    // The length test comes first because Last needs a non-empty string. "[]" counts as a section
    // line.
    return t.length() >= 2 && t[0] == '[' && t.Last() == ']';
}

wxString oruTextFile::getValue(const wxString& key, const wxString& def) const
{
    const int i = findKey(key);
    if (i < 0) return def;
    wxString k, v;
    // The result needs no check: findKey chose this line because it parses.
    parseKeyLine(GetLine(size_t(i)), k, v);
    return v;
}

// Looks through the lines of all sections and returns the first match, or -1. Keys are compared
// with letter case. The INT_MAX bound keeps the cast to int valid.
int oruTextFile::findKey(const wxString& key) const
{
    wxString k, v;
    for (size_t i = 0; i < GetLineCount() && i <= size_t(INT_MAX); ++i)
        if (parseKeyLine(GetLine(i), k, v) && k == key) return int(i);
    return -1;
}

bool oruTextFile::setValue(const wxString& section, const wxString& key, const wxString& value)
{
    const wxString header = "[" + section + "]";
    const wxString line = key + " = " + value;
    // h equal to the line count means that the section was not found.
    size_t h = GetLineCount();
    for (size_t i = 0; i < GetLineCount(); ++i) {
        if (GetLine(i).IsSameAs(header, false)) {
            ORU_LOG(ORU_LOG_VERBOSE, "Found section %s", logText(section));
            h = i;
            break;
        }
    }
    if (h < GetLineCount()) {
        // The new line goes directly under the header. With the header at 0 and an old "log =
        // true" at 1, the old line moves to 2, which is why the search below starts at h + 2 and
        // cannot remove the new one.
        InsertLine(line, h + 1, wxTextFileType_Dos);
        wxString k, v;
        for (size_t i = h + 2; i < GetLineCount() && !isSectionLine(GetLine(i)); ++i) {
            if (parseKeyLine(GetLine(i), k, v) && k == key) {
                RemoveLine(i);
                // One removal is enough: a further duplicate stands after the new line, and
                // lookups take the first match.
                break;
            }
        }
    } else {
        ORU_LOG(ORU_LOG_VERBOSE, "Inserting Section %s", logText(header));
        AddLine(header, wxTextFileType_Dos);
        AddLine(line, wxTextFileType_Dos);
    }
    return Write(wxTextFileType_None);
}

// Finds the key's first line within the named section, or anywhere when the section name is empty.
// Section names ignore letter case, keys do not. On false, value is empty.
bool oruTextFile::getValueInSection(const wxString& section, const wxString& key, wxString& value,
                                    bool stripQuotes) const
{
    value.clear();
    const wxString header = "[" + section + "]";
    // With a section name given, lines before the first header do not count.
    bool inside = false;
    wxString k, v;
    for (size_t i = 0; i < GetLineCount(); ++i) {
        const wxString& line = GetLine(i);
        if (!section.empty() && isSectionLine(line)) {
            inside = trimmed(line).IsSameAs(header, false);
            ORU_LOG(ORU_LOG_VERBOSE, inside ? "Found our section %s" : "Found other section %s",
                    logText(section));
            continue;
        }
        if ((inside || section.empty()) && parseKeyLine(line, k, v) && k == key) {
            if (stripQuotes) {
                v = trimmed(v);
                // The quotes are removed independently, at most one at each end. A value that is a
                // single quote becomes empty here, and the test below then finds nothing more to
                // remove.
                if (v.StartsWith("\"")) v.erase(0, 1);
                if (v.EndsWith("\"")) v.RemoveLast();
            }
            value = v;
            return true;
        }
    }
    return false;
}

// Changes the lines in memory; the file follows at the next write.
bool oruTextFile::removeKey(const wxString& key)
{
    const int i = findKey(key);
    if (i < 0) return false;
    RemoveLine(size_t(i));
    return true;
}

bool oruTextFile::replaceValue(const wxString& key, const wxString& value)
{
    const int i = findKey(key);
    if (i < 0) return false;
    RemoveLine(size_t(i));
    // The same index keeps the line's place, and with it its section. The new line gets a CR LF
    // end whatever the old one had.
    InsertLine(key + " = " + value, size_t(i), wxTextFileType_Dos);
    return true;
}

bool oruTextFile::getInt(const wxString& key, int& result) const
{
    // A missing key gives an empty string, which fails the digit test below and leaves result
    // untouched.
    const wxString s = getValue(key, "");
    size_t i = 0;
    bool negative = false;
    // One sign is accepted, and digits are read up to the first other character: "-12x" gives -12,
    // a lone "-" gives false.
    if (i < s.length() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.length() || s[i] < '0' || s[i] > '9') return false;
    long long v = 0;
    for (; i < s.length() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // The limit is one above INT_MAX so that "-2147483648" still reaches INT_MIN; without the
        // minus sign the same digits end as INT_MAX.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, never wrap
    }
    if (negative) v = -v;
    result = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    return true;
}

bool oruTextFile::appendKeyValue(const wxString& key, const wxString& value)
{
    // Reading splits at the first '=': the key "a=b" with value 1 would come back as key "a" with
    // value "b = 1".
    if (key.find('=') != wxString::npos) {
        ORU_LOG(ORU_LOG_BUG, "First string may not include a '=' character.");
        return false;
    }
    // Goes to the end of the list without looking for the key. If an earlier line has it, getValue
    // keeps answering that one.
    AddLine(key + " = " + value, wxTextFileType_Dos);
    return true;
}

wxString oruTextFile::getText() const
{
    wxString all;
    // Every line gets CR LF, the last one included, whatever line ends the file has.
    for (size_t i = 0; i < GetLineCount(); ++i) all << GetLine(i) << kCrLf;
    return all;
}
