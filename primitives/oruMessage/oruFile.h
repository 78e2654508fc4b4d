#pragma once
// File opening with the program's open kinds and a user-facing explanation of failures.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <wx/file.h>
#include <wx/string.h>

// Open kinds of the second constructor. Any other value opens for reading.
enum oruFileOpenKind : int {
    ORU_FILE_READ = 0,
    ORU_FILE_WRITE = 1,            // create or truncate
    ORU_FILE_READ_WRITE = 2,       // the file must exist
    ORU_FILE_APPEND = 3,           // append when it exists, else as write
    ORU_FILE_WRITE_EXCL = 4,       // create, fail when it exists
    ORU_FILE_CREATE_READ_WRITE = 5 // create or truncate, then reopen for reading and writing
};

// Growable byte buffer with a write position; owned storage is 32-byte aligned.
class oruByteBuffer {
public:
    oruByteBuffer() = default;
    ~oruByteBuffer();
    oruByteBuffer(const oruByteBuffer&) = delete;
    oruByteBuffer& operator=(const oruByteBuffer&) = delete;

    // Makes room for `bytes` bytes in total, keeping what is there.
    bool reserve(size_t bytes);
    void append(const void* data, size_t count);
    void clear() { m_position = 0; }

    uint8_t* data() { return m_data; }
    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_position; }
    size_t capacity() const { return m_capacity; }
    void setSize(size_t position) { m_position = position <= m_capacity ? position : m_capacity; }

private:
    uint8_t* m_data = nullptr;
    size_t m_capacity = 0;
    size_t m_position = 0;
};

class oruFile : public wxFile {
public:
    oruFile() = default;
    // Opens with wx's own mode (read, write, read_write, write_append, write_excl).
    oruFile(const wxString& path, wxFile::OpenMode mode);
    // `kind` is an oruFileOpenKind; any other value opens for reading.
    oruFile(const wxString& path, int kind);
    virtual ~oruFile();

    // Reads up to `count` bytes; the number read, 0 on error.
    int read(void* buffer, size_t count);

    // The whole file from its start in a new buffer, its size in `length`. When fewer bytes
    // arrive than the file's length (it shrank, a read failed), null and length 0.
    std::unique_ptr<uint8_t[]> readAll(size_t& length);

    // count 0 reads nothing; count -1 reads the rest of the file in 1024-byte pieces;
    // any other count reads up to that many bytes and appends them when all came or
    // `acceptShort` is set. Returns the number of bytes read.
    int readIntoBuffer(oruByteBuffer& buffer, int count, bool acceptShort);

    // Writes the buffer's bytes, first its length as 32-bit little-endian when `withLength`.
    // Returns the number of bytes written.
    int writeBuffer(const oruByteBuffer& buffer, bool withLength);

protected:
    // Runs in readAll between taking the file's length and reading (a seam for tests that
    // change the file there).
    virtual void readAllLengthTaken(wxFileOffset /*length*/) {}
};

// Length of the file at `path`, 0 when it cannot be opened for reading.
wxFileOffset oruGetFileSize(const wxString& path);

// The explanation oruFileReportOpenError shows for `path` (with the path filled in).
wxString oruFileOpenErrorText(const wxString& path);

// Shows the user why the file at `path` cannot be opened (OK box with error icon).
void oruFileReportOpenError(const wxString& path);
