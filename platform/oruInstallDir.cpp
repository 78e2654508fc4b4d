/*
 * Tries the sources one after another and returns the first that yields a path, tagged with its
 * origin. A path from the environment or the setting file is returned without looking at the disk,
 * while the later candidates must hold a "skins" folder. Nothing is cached, so a changed variable
 * or file shows at the next call.
 */
#include "oruInstallDir.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/textfile.h>
#include <wx/utils.h>

const char* const ORU_INSTALL_DIR_ENV = "OSTRANA_INSTALL_DIR";

namespace {

wxString envValue(const char* name)
{
    const char* value = getenv(name);
    return value ? wxString::FromUTF8(value) : wxString();
}

wxString homeDir()
{
    wxString home = envValue("HOME");
    if (home.empty())
        home = wxGetHomeDir();
    return home;
}

wxString firstLineOf(const wxString& path)
{
    if (!wxFileExists(path))
        return wxString();
    wxTextFile file;
    if (!file.Open(path, wxConvUTF8) || file.GetLineCount() == 0)
        return wxString();
    wxString line = file.GetFirstLine();
    // A line of blanks becomes empty here, so the lookup moves on to the next source.
    line.Trim(true).Trim(false);
    return line;
}

}  // namespace

const char* oruInstallDirSourceName(oruInstallDirSource source)
{
    switch (source) {
    case oruInstallDirSource::Environment: return "environment variable OSTRANA_INSTALL_DIR";
    case oruInstallDirSource::SettingFile: return "per-user setting file";
    case oruInstallDirSource::NextToModule: return "resources next to the program";
    case oruInstallDirSource::UserData: return "per-user data directory";
    default: return "none";
    }
}

wxString oruUserConfigRoot()
{
    const wxString xdg = envValue("XDG_CONFIG_HOME");
    // The XDG rules call for ignoring relative paths, which would otherwise follow the working
    // directory.
    if (!xdg.empty() && xdg.StartsWith("/"))
        return xdg;
    return homeDir() + "/.config";
}

wxString oruUserDataDir()
{
    const wxString xdg = envValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.StartsWith("/"))
        return xdg + "/ostrana";
    return homeDir() + "/.local/share/ostrana";
}

wxString oruInstallDirSettingFile() { return oruUserConfigRoot() + "/ostrana/installdir"; }

wxString oruGetModuleFilePath()
{
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte stays free for the zero stored at exe[n].
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    wxString program;
    if (n > 0) {
        exe[n] = 0;
        program = wxString::FromUTF8(exe);
    }
    // Inside a plug-in the shared object, not the host program, holds the resources.
    Dl_info info;
    // Looking up this function's own address gives the file it was loaded from. realpath makes
    // that comparable with the /proc link, which is already resolved.
    if (dladdr(reinterpret_cast<void*>(&oruGetModuleFilePath), &info) && info.dli_fname &&
        info.dli_fname[0]) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) {
            const wxString module = wxString::FromUTF8(resolved);
            if (module != program)
                return module;
        }
    }
    return program;
}

oruInstallDirLookup oruFindInstallationDir(const wxString& moduleDirectory)
{
    const wxString fromEnv = envValue(ORU_INSTALL_DIR_ENV);
    if (!fromEnv.empty())
        return {fromEnv, oruInstallDirSource::Environment};

    const wxString fromFile = firstLineOf(oruInstallDirSettingFile());
    if (!fromFile.empty())
        return {fromFile, oruInstallDirSource::SettingFile};

    wxString dir = moduleDirectory;
    // From /opt/o/lib/vst the walk tries that folder, then /opt/o/lib, then /opt/o, where
    // share/ostrana/skins matches.
    for (int level = 0; level < 5 && !dir.empty(); ++level) {
        if (wxDirExists(dir + "/skins"))
            return {dir, oruInstallDirSource::NextToModule};
        if (wxDirExists(dir + "/share/ostrana/skins"))
            return {dir + "/share/ostrana", oruInstallDirSource::NextToModule};
        const int cut = dir.Find('/', true);
        // The cut is 0 for "/opt" and negative without a slash, so the walk never climbs to the
        // root.
        if (cut <= 0)
            break;
        dir.Truncate(cut);
    }

    const wxString userData = oruUserDataDir();
    if (wxDirExists(userData + "/skins"))
        return {userData, oruInstallDirSource::UserData};
    return {wxString(), oruInstallDirSource::None};
}
