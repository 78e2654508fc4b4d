#pragma once
// Each test process gets an installation folder of its own (tests run in parallel, and the engine
// keeps its bank database, logs and options there): empty, so the engine finds no options (the
// float engine) and nothing of the machine's, except the build's skin for tests that open the
// editor (OSTRANA_SKIN_DIR): skins/ and the controls' pictures in resources/ beside it, laid out
// as an installation has them. Removed when the process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string& oruVstUseFreshInstallDir()
{
    struct Folder {
        Folder()
        {
            path = (std::filesystem::temp_directory_path() / ("ostrana_vst_" + std::to_string(getpid()))).string();
            std::filesystem::remove_all(path);
            std::filesystem::create_directories(path);
#ifdef OSTRANA_SKIN_DIR
            // The editor's skin, read-only like an installation's.
            std::filesystem::create_directory_symlink(OSTRANA_SKIN_DIR, path + "/skins");
            const std::filesystem::path resources = std::filesystem::path(OSTRANA_SKIN_DIR).parent_path() / "resources";
            std::filesystem::create_directory_symlink(resources, path + "/resources");
#endif
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static Folder folder;
    setenv("OSTRANA_INSTALL_DIR", folder.path.c_str(), 1);
    return folder.path;
}
