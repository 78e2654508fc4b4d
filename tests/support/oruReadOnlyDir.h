#pragma once
// Makes a folder and the files directly in it read-only for the test process, root included:
// mode 0555/0444, and for root the immutable attribute too (root ignores permission bits). Undone
// when the object goes, so the folder can be removed. ok() says whether the folder really is
// read-only now (a file system without the attribute, or a process without the right, is not).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class oruReadOnlyDir {
public:
    explicit oruReadOnlyDir(const std::string& folder)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                m_paths.push_back(entry.path().string());
        m_paths.push_back(folder);  // the folder last: its own entries first
        for (const std::string& path : m_paths) {
            const bool isDir = std::filesystem::is_directory(path);
            chmod(path.c_str(), isDir ? 0555 : 0444);
            if (geteuid() == 0)
                setImmutable(path, true);
        }
        m_ok = access(folder.c_str(), W_OK) != 0;
    }
    ~oruReadOnlyDir()
    {
        for (const std::string& path : m_paths) {
            if (geteuid() == 0)
                setImmutable(path, false);
            chmod(path.c_str(), std::filesystem::is_directory(path) ? 0755 : 0644);
        }
    }
    oruReadOnlyDir(const oruReadOnlyDir&) = delete;
    oruReadOnlyDir& operator=(const oruReadOnlyDir&) = delete;

    bool ok() const { return m_ok; }

private:
    static bool setImmutable(const std::string& path, bool on)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return done;
    }

    std::vector<std::string> m_paths;
    bool m_ok = false;
};
