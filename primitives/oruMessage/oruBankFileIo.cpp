/*
 * Replaces files as a whole: the data goes to a uniquely named temporary beside the target, is
 * synced, and is then renamed over it, so an interrupted save leaves the old file in place. Saving
 * and removing both refuse read-only files and sync the folder afterwards. Temporaries left by an
 * earlier run are recognized by name and age and can be swept from a folder.
 */
#include "oruBankFileIo.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "oruLog.h"

namespace {

std::string nativePath(const wxString& path)
{
    return std::string(path.fn_str());
}

// Writes all bytes, resuming after interruptions and partial writes.
bool writeAll(int fd, const uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Counts as a failure, since retrying without progress could loop forever.
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/bank" the substr below would give an empty name instead of the root.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a finished rename durable; a failure here does not undo the rename, so it is
// not reported.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Wall-clock time this library was loaded: the start of the process, or of the plug-in.
const std::time_t g_loadTime = std::time(nullptr);

// "<name>.tmp<digits>_<digits>": the name oruWriteFileAtomically gives its temporaries.
bool isTemporaryName(const std::string& name)
{
    // The last ".tmp" counts, as the target's own name may contain one. "bank.tmp12_3" passes;
    // "bank.tmp_3", "bank.tmp12_" and "bank.tmp1_2_3" do not.
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0) return false;
    const std::size_t underscore = name.find('_', tmp + 4);
    if (underscore == std::string::npos || underscore == tmp + 4 || underscore + 1 == name.size()) return false;
    for (std::size_t i = tmp + 4; i < name.size(); ++i)
        if (i != underscore && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

int oruRemoveStaleTemporaries(const wxString& folder)
{
    const std::string dir = nativePath(folder);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        const std::string path = dir + "/" + name;
        struct stat st;
        // A file modified since loading may belong to a save still running in this process, so it
        // stays; so does one from the same second. lstat makes symbolic links fail the
        // regular-file test.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= g_loadTime) continue;
        if (::unlink(path.c_str()) == 0) {
            ++removed;
            ORU_LOG(ORU_LOG_WARNING, "Removed %s, left behind by an interrupted save", path.c_str());
        }
    }
    ::closedir(listing);
    return removed;
}

bool oruIsFileReadOnly(const wxString& path)
{
    const std::string p = nativePath(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
    // Checked apart from access, which grants root writing even without any write bit. A missing
    // file is not read-only, so a first save can proceed.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::access(p.c_str(), W_OK) != 0;
}

oruFileWriteResult oruWriteFileAtomically(const wxString& path, const uint8_t* data, std::size_t size)
{
    const std::string target = nativePath(path);
    // rename needs write permission on the folder, not on the target, so it would replace a
    // read-only file.
    if (oruIsFileReadOnly(path)) return oruFileWriteResult::ReadOnly;

    struct stat old;
    const bool hadOld = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // A name of our own in the same folder, so the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // Another name is tried only when this one exists, for example left by an earlier process with
    // the same id. The counter separates saves within one process.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return oruFileWriteResult::CreateFailed;

    // The mode given to open is reduced by the umask; this restores the replaced file's
    // permissions.
    if (hadOld) ::fchmod(fd, old.st_mode & 07777);
    // Without the sync before the rename, a power loss could leave the target's name on incomplete
    // data.
    const bool written = writeAll(fd, data, size) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return written ? oruFileWriteResult::CloseFailed : oruFileWriteResult::WriteFailed;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return oruFileWriteResult::RenameFailed;
    }
    syncFolder(folderOf(target));
    return oruFileWriteResult::Ok;
}

bool oruRemoveFileChecked(const wxString& path)
{
    const std::string p = nativePath(path);
    struct stat st;
    // A file that is already gone counts as removed. lstat also finds a dangling link, which is
    // then unlinked itself.
    if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (oruIsFileReadOnly(path)) return false;
    if (::unlink(p.c_str()) != 0) return false;
    syncFolder(folderOf(p));
    return true;
}

const char* oruFileWriteResultText(oruFileWriteResult result)
{
    switch (result) {
    case oruFileWriteResult::Ok: return "no error";
    case oruFileWriteResult::ReadOnly: return "the file is read-only";
    case oruFileWriteResult::CreateFailed: return "a new file could not be created in its folder";
    case oruFileWriteResult::WriteFailed: return "writing failed (the disk may be full)";
    case oruFileWriteResult::CloseFailed: return "the file could not be closed";
    case oruFileWriteResult::RenameFailed: return "the new file could not replace the old one";
    }
    return "unknown error";
}
