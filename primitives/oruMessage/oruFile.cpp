/*
 * Opens files by the program's own kinds, moves bytes between them and an aligned growing buffer,
 * and explains a failed open to the user. Both constructors and oruGetFileSize open through one
 * helper that refuses directories. A constructor reports failure only by leaving the file
 * unopened, so callers test IsOpened() and may then call oruFileReportOpenError, which examines
 * the path anew.
 */
#include "oruFile.h"

#include <cstdlib>
#include <cstring>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "oruLog.h"
#include "oruMessage.h"

namespace {

wxFile::OpenMode modeOfKind(oruFileOpenKind kind)
{
    switch (kind) {
    case ORU_FILE_WRITE:
    case ORU_FILE_CREATE_READ_WRITE: return wxFile::write;
    case ORU_FILE_READ_WRITE: return wxFile::read_write;
    case ORU_FILE_APPEND: return wxFile::write_append;
    case ORU_FILE_WRITE_EXCL: return wxFile::write_excl;
    default: return wxFile::read;
    }
}

// Linux opens a directory for reading like a file; callers expect the open to fail, as it
// does on Windows, and the failure explanation to say why.
bool openFile(wxFile& file, const wxString& path, wxFile::OpenMode mode)
{
    if (!path.empty() && wxDirExists(path)) {
        ORU_LOG(ORU_LOG_ERROR, "can't open file '%s' (it is a directory)", (const char*)path.utf8_str());
        return false;
    }
    return file.Open(path, mode, wxS_DEFAULT);
}

}  // namespace

oruByteBuffer::~oruByteBuffer() { free(m_data); }

// On failure the old block and its contents stay as they were. Growth moves the storage, so
// pointers taken from data() before the call become invalid.
bool oruByteBuffer::reserve(size_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    // aligned_alloc is given a size that is a multiple of the alignment: a request for 33 bytes
    // becomes 64.
    const size_t rounded = (bytes + 31) & ~size_t(31);
    void* grown = aligned_alloc(32, rounded);
    if (!grown)
        return false;
    if (m_data)
        memcpy(grown, m_data, m_position);
    free(m_data);
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = rounded;
    return true;
}

// When memory runs out nothing is appended and only an unchanged size() shows it. `data` must not
// point into this buffer, because reserve may free the old block before the copy.
void oruByteBuffer::append(const void* data, size_t count)
{
    if (count == 0 || !reserve(m_position + count))
        return;
    memcpy(m_data + m_position, data, count);
    m_position += count;
}

oruFile::oruFile(const wxString& path, wxFile::OpenMode mode)
{
    openFile(*this, path, mode);
}

oruFile::oruFile(const wxString& path, int kind)
{
    if (!openFile(*this, path, modeOfKind(static_cast<oruFileOpenKind>(kind))))
        return;
    // wxFile::write opens for writing only. That first open has created or emptied the file, so
    // the read_write open, which needs an existing file, finds it.
    if (kind == ORU_FILE_CREATE_READ_WRITE) {
        Close();
        Open(path, wxFile::read_write, wxS_DEFAULT);
    }
}

oruFile::~oruFile()
{
    if (IsOpened())
        Close();
}

int oruFile::read(void* buffer, size_t count)
{
    const ssize_t got = Read(buffer, count);
    return got == wxInvalidOffset ? 0 : static_cast<int>(got);
}

std::unique_ptr<uint8_t[]> oruFile::readAll(size_t& length)
{
    length = 0;
    if (!IsOpened() || Seek(0) == wxInvalidOffset)
        return nullptr;
    const wxFileOffset size = Length();
    if (size < 0)
        return nullptr;
    readAllLengthTaken(size);
    // An empty file gives a non-null buffer with length 0, which tells it apart from a failure.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size > 0 ? size : 1]);
    size_t total = 0;
    while (total < static_cast<size_t>(size)) {
        const ssize_t got = Read(buffer.get() + total, size - total);
        // A read of 0 bytes before the expected size means the file became shorter; without this
        // test the loop would not end.
        if (got == wxInvalidOffset || got == 0)
            return nullptr;
        total += got;
    }
    length = static_cast<size_t>(size);
    return buffer;
}

int oruFile::readIntoBuffer(oruByteBuffer& buffer, int count, bool acceptShort)
{
    if (count == 0)
        return 0;
    // A piece shorter than 1024 bytes ends the loop: 2500 bytes arrive as 1024, 1024 and 452.
    // Reserving one extra piece lets the storage grow on every second pass only. `acceptShort`
    // plays no part here.
    if (count == -1) {
        int total = 0;
        for (;;) {
            const size_t piece = 1024;
            if (buffer.capacity() < buffer.size() + piece && !buffer.reserve(buffer.size() + piece + 1024))
                return total;
            const int got = read(buffer.data() + buffer.size(), piece);
            buffer.setSize(buffer.size() + got);
            total += got;
            if (got < static_cast<int>(piece))
                return total;
        }
    }
    if (count < 0 || !buffer.reserve(buffer.size() + count))
        return 0;
    const int got = read(buffer.data() + buffer.size(), count);
    // A refused short read leaves the buffer's size alone, yet the file position has moved and the
    // count read is still returned.
    if (got == count || acceptShort)
        buffer.setSize(buffer.size() + got);
    return got;
}

int oruFile::writeBuffer(const oruByteBuffer& buffer, bool withLength)
{
    int written = 0;
    if (withLength) {
        const uint32_t length = static_cast<uint32_t>(buffer.size());
        // Shifting makes the byte order independent of the machine: length 300 is written as 2C 01
        // 00 00, and the call then returns 304.
        const uint8_t bytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                  uint8_t(length >> 24)};
        written += static_cast<int>(Write(bytes, 4));
    }
    if (buffer.size() > 0)
        written += static_cast<int>(Write(buffer.data(), buffer.size()));
    return written;
}

wxFileOffset oruGetFileSize(const wxString& path)
{
    wxLogNull quiet;
    wxFile file;
    if (!openFile(file, path, wxFile::read))
        return 0;
    const wxFileOffset length = file.Length();
    return length < 0 ? 0 : length;
}

wxString oruFileOpenErrorText(const wxString& path)
{
    // Directories are tested first, since wxFileExists is false for them and they would be
    // reported as missing.
    if (wxDirExists(path))
        return wxString::Format("Tried to open file %s\nbut it is really a directory.", path);
    if (!wxFileExists(path))
        return wxString::Format("The file %s\ndoes not seem to exist.", path);
    if (wxFileName::IsFileReadable(path)) {
        wxLogNull quiet;
        wxFile probe;
        // The probe opens for reading only, so a readable file that failed to open for writing
        // ends at the "Unknown error" text.
        if (!probe.Open(path, wxFile::read))
            return wxString::Format("The file %s\ncan't be opened. Please check the file permissions.", path);
        probe.Close();
        return wxString::Format("Unknown error opening file %s", path);
    }
    return wxString::Format("You do not have read permission to the file\n%s", path);
}

void oruFileReportOpenError(const wxString& path)
{
    // The explanation is passed as an argument: a percent sign in a path is no directive.
    oruMessage(wxOK | wxICON_HAND, "%s", oruFileOpenErrorText(path).utf8_str().data());
}
