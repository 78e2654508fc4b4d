#pragma once
// Sectioned key = value text file (options.ini, performance.ini, the skin's module
// description files). The whole file is held in memory as lines; the encoding is
// detected from the first bytes when the file is read, and the file is written back in
// that same encoding with its byte-order mark, so editing one key never changes the
// encoding or any other line of the file.
//
// Not thread-safe: one object is used by one thread at a time. Two objects on one file
// do not see each other's edits; the last write of the whole file wins.
#include <wx/file.h>
#include <wx/string.h>
#include <wx/textfile.h>

#include <cstddef>
#include <string>

// The six encodings a file may be read in. The values are stable (callers store them).
enum oruTextFileEncoding : int {
    ORU_TEXT_ANSI = 0,      // 8-bit text, read and written as ISO-8859-1, no mark
    ORU_TEXT_UTF8 = 1,      // EF BB BF
    ORU_TEXT_UTF16BE = 2,   // FE FF
    ORU_TEXT_UTF16LE = 3,   // FF FE
    ORU_TEXT_UTF32BE = 4,   // 00 00 FE FF
    ORU_TEXT_UTF32LE = 5,   // FF FE 00 00
};

class oruTextFile : public wxTextFile {
public:
    oruTextFile();
    explicit oruTextFile(const wxString& fileName);
    ~oruTextFile() override;

    // Encoding the file was read in, or the one it will be written in. Set it before
    // creating a file that does not exist yet to choose its encoding.
    oruTextFileEncoding getEncoding() const { return m_encoding; }
    void setEncoding(oruTextFileEncoding encoding) { m_encoding = encoding; }

    // True when the named file exists but its lines could not be read: writing the
    // object back would replace the file's content by whatever is in memory, so
    // writes are refused until a read succeeds.
    bool isUnreadable() const { return m_unreadable; }

    // Value of the first key line of the whole file (any section) whose key equals `key`
    // (letter case counts), or `def`.
    wxString getValue(const wxString& key, const wxString& def) const;

    // Puts "key = value" directly below the section line (appending the section when it
    // is missing), removes the first older line of the key within that section and
    // writes the whole file at once. Returns whether the file reached the disk; the
    // lines in memory keep the change either way.
    bool setValue(const wxString& section, const wxString& key, const wxString& value);

    // Value of the first key line inside `section` (an empty name means the whole
    // file). With `stripQuotes` one leading and one trailing double quote are removed.
    bool getValueInSection(const wxString& section, const wxString& key, wxString& value,
                           bool stripQuotes) const;

    // Index of the first key line with that key in the whole file, or -1.
    int findKey(const wxString& key) const;
    // Removes that line; false when there is none. Memory only.
    bool removeKey(const wxString& key);
    // Replaces that line in place by "key = value"; false when there is none. Memory only.
    bool replaceValue(const wxString& key, const wxString& value);
    // Reads getValue(key, "") as a decimal integer (optional sign, saturating at the
    // int range); false when the value is empty or does not start with a number.
    bool getInt(const wxString& key, int& result) const;
    // Appends "key = value" at the end; refuses a key holding '='. Memory only.
    bool appendKeyValue(const wxString& key, const wxString& value);
    // All lines, each followed by CR LF.
    wxString getText() const;

    // Splits a line into key and value (both trimmed); false when it is no key line.
    static bool parseKeyLine(const wxString& line, wxString& key, wxString& value);
    // True for a line that, stripped of white space, starts with '[' and ends with ']'.
    static bool isSectionLine(const wxString& line);

    // Byte-level codec, exposed for tests and for callers that hold bytes in memory.
    // Detection returns the encoding and the length of its byte-order mark (0 when the
    // encoding was inferred from zero bytes or is ANSI).
    static oruTextFileEncoding detectEncoding(const unsigned char* bytes, size_t length,
                                              size_t& markLength);
    // Decodes without ever failing: bytes that are invalid in the encoding are carried
    // as code points that encodeText turns back into the same bytes.
    static std::wstring decodeText(const unsigned char* bytes, size_t length,
                                   oruTextFileEncoding encoding);
    // Encodes `text` (without mark). False when a character cannot be written in the
    // encoding (only ANSI has such characters: code points above U+00FF).
    static bool encodeText(const std::wstring& text, oruTextFileEncoding encoding,
                           std::string& out);
    static const char* byteOrderMark(oruTextFileEncoding encoding, size_t& length);

protected:
    bool OnExists() const override;
    bool OnOpen(const wxString& name, wxTextBufferOpenMode openMode) override;
    bool OnClose() override;
    bool OnRead(const wxMBConv& conv) override;
    bool OnWrite(wxTextFileType typeNew, const wxMBConv& conv) override;

private:
    wxFile m_readFile;                 // open only between OnOpen and OnClose
    oruTextFileEncoding m_encoding;    // as read, or as chosen for a new file
    bool m_unreadable;                 // file exists but its lines are not in memory
};
