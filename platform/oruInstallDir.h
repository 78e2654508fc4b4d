#pragma once
// Where the program's installation directory comes from on Linux, which has no registry
// value for it. Sources, in order:
//   1. the environment variable OSTRANA_INSTALL_DIR;
//   2. the first line of the per-user setting file $XDG_CONFIG_HOME/ostrana/installdir
//      (~/.config/ostrana/installdir);
//   3. the resources next to the running program or plug-in: the first of its directory and
//      up to four parents that holds a "skins" folder, or a "share/ostrana" folder with skins
//      (a build tree runs without set-up; an installation in P has the program in P/bin, the
//      plug-in in P/lib/vst and the resources in P/share/ostrana);
//   4. the per-user data directory, when it holds skins (a user's own installation, whatever
//      VST folder the plug-in was copied to);
//   5. none: the caller falls back to the per-user data directory.
#include <wx/string.h>

enum class oruInstallDirSource { Environment, SettingFile, NextToModule, UserData, None };

struct oruInstallDirLookup {
    wxString path;               // empty for None
    oruInstallDirSource source;
};

// Name of the environment variable of source 1.
extern const char* const ORU_INSTALL_DIR_ENV;

// Looks the installation directory up; `moduleDirectory` is the directory of the running
// program or plug-in file.
oruInstallDirLookup oruFindInstallationDir(const wxString& moduleDirectory);

// Text naming a source, for the log.
const char* oruInstallDirSourceName(oruInstallDirSource source);

// The per-user setting file of source 2.
wxString oruInstallDirSettingFile();

// The platform's per-user folder for configuration: $XDG_CONFIG_HOME, else ~/.config.
wxString oruUserConfigRoot();

// The per-user folder for the program's data: $XDG_DATA_HOME/ostrana, else
// ~/.local/share/ostrana. Not created here.
wxString oruUserDataDir();

// Full path of the running program file, or of the plug-in when this code lives in one.
wxString oruGetModuleFilePath();
