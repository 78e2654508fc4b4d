#pragma once
// Safe replacement of files on disk, for the bank store and every sectioned text file
// (options.ini, performance.ini).
//
// A bank file holds up to 128 programs, so it is never deleted before its successor is
// complete: the new bytes go to a temporary file in the same folder, every write, the
// flush to disk and the close are checked, and only then is the temporary renamed over
// the old name (atomic on one file system). On any failure the temporary is removed and
// the old file stays exactly as it was.
//
// Read-only files are refused explicitly: on Linux a rename or an unlink replaces a file
// whatever its own mode says (and root may write anything), so the mode bits are tested
// before touching it, the way the user expects a read-only bank to behave.
//
// Any thread; blocking file I/O; no locks of its own.
#include <wx/string.h>

#include <cstddef>
#include <cstdint>

enum class oruFileWriteResult {
    Ok,
    ReadOnly,      // the target exists and is read-only: nothing was touched
    CreateFailed,  // the temporary could not be created (missing folder, no permission)
    WriteFailed,   // a write or the flush failed part way (disk full, file size limit, I/O error)
    CloseFailed,   // closing the temporary reported an error
    RenameFailed,  // the finished temporary could not replace the target
};

// True when a file exists at `path` and may not be written or removed by us: no write bit
// in its mode, or the system denies us write access.
bool oruIsFileReadOnly(const wxString& path);

// Replaces (or creates) the file at `path` with `size` bytes from `data`, atomically.
// The new file keeps the permission bits of the file it replaces.
oruFileWriteResult oruWriteFileAtomically(const wxString& path, const uint8_t* data, std::size_t size);

// Removes the file at `path`; refuses a read-only file. True when no file is left there
// (a missing file counts as removed).
bool oruRemoveFileChecked(const wxString& path);

// Removes the temporaries an interrupted replacement left in `folder` ("<name>.tmp<pid>_<n>")
// that are older than this process, logging each; answers how many went. Files of a
// replacement still running in another process are younger and stay.
int oruRemoveStaleTemporaries(const wxString& folder);

// Short English reason for log rows and messages ("the file is read-only", ...).
const char* oruFileWriteResultText(oruFileWriteResult result);
