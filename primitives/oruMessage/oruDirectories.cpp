#include "oruDirectories.h"

#include <mutex>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "oruInstallDir.h"
#include "oruLog.h"
#include "oruMessage.h"

namespace {

struct Directories {
    wxString installation;
    wxString dataRoot;
    wxString module;
    wxString userConfig;
    wxString key;
    wxString lookupRow;  // how the installation directory was found, for the session log
};

Directories& dirs()
{
    static Directories* d = new Directories;
    return *d;
}

std::mutex& fallbackLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool endsWithSeparator(const wxString& path)
{
    return !path.empty() && (path.Last() == '/' || path.Last() == '\\');
}

wxString joinPath(const wxString& base, const wxString& relative)
{
    wxString joined = base;
    if (!relative.empty()) {
        if (relative[0] == '/' || relative[0] == '\\')
            joined += relative;
        else
            joined += "/" + relative;
    }
    if (endsWithSeparator(joined))
        joined.RemoveLast();
    return joined;
}

// The per-user data directory, created when missing.
wxString userDataFallback()
{
    const wxString dir = oruUserDataDir();
    if (!wxDirExists(dir) && !wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        ORU_LOG(ORU_LOG_ERROR, "Could not create directory %s", (const char*)dir.utf8_str());
    return dir;
}

// Looks the installation directory up from the stand-in's sources; falls back to the
// per-user data directory. Never empty.
wxString findInstallationDirectory()
{
    if (dirs().module.empty())
        getModuleDirectory();
    const oruInstallDirLookup found = oruFindInstallationDir(dirs().module);
    if (!found.path.empty()) {
        dirs().lookupRow = wxString::Format("Installation directory %s (from the %s)", found.path,
                                            oruInstallDirSourceName(found.source));
        ORU_LOG(ORU_LOG_STATUS, "%s", (const char*)dirs().lookupRow.utf8_str());
        return found.path;
    }
    const wxString fallback = userDataFallback();
    dirs().lookupRow = wxString::Format("No installation directory found (set %s or write one into %s); using %s",
                                        ORU_INSTALL_DIR_ENV, oruInstallDirSettingFile(), fallback);
    ORU_LOG(ORU_LOG_WARNING, "%s", (const char*)dirs().lookupRow.utf8_str());
    return fallback;
}

void establishQuietly()
{
    std::lock_guard<std::mutex> guard(fallbackLock());
    if (dirs().installation.empty())
        dirs().installation = findInstallationDirectory();
    if (dirs().dataRoot.empty())
        dirs().dataRoot = joinPath(dirs().installation, wxString());
}

}  // namespace

void stripLastPathComponent(wxString& path)
{
    while (!path.empty()) {
        const wxUniChar last = path.Last();
        path.RemoveLast();
        if (last == '/' || last == '\\')
            break;
    }
}

wxString getModuleDirectory()
{
    wxString path = oruGetModuleFilePath();
    stripLastPathComponent(path);
    dirs().module = path;
    return path;
}

wxString getInstallationDirectory(const wxString& product, const wxString& company)
{
    dirs().key = wxString::Format("SOFTWARE\\%s\\%s", company, product);
    const wxString found = findInstallationDirectory();
    dirs().installation = found;
    if (!wxDirExists(found))
        oruMessage(wxOK | wxICON_HAND, "Could not find directory \"%s\"\n%s may not be installed properly.",
                   (const char*)found.utf8_str(), (const char*)product.utf8_str());
    else if (!wxFileName::IsDirWritable(found))
        ORU_LOG(ORU_LOG_WARNING,
                "Installation directory %s is not writable: options, banks and the session log cannot be "
                "saved there (set %s to a writable copy)",
                (const char*)found.utf8_str(), ORU_INSTALL_DIR_ENV);
    return dirs().installation;
}

wxString makeInstallationPath(const wxString& relative)
{
    if (dirs().installation.empty())
        return wxString();
    dirs().dataRoot = joinPath(dirs().installation, relative);
    return dirs().dataRoot;
}

wxString makeModulePath(const wxString& relative)
{
    if (dirs().module.empty())
        return wxString();
    return joinPath(dirs().module, relative);
}

wxString makeUserConfigPath(const wxString& relative)
{
    wxString path = oruUserConfigRoot();
    if (!endsWithSeparator(path))
        path += "/";
    path += relative;
    if (endsWithSeparator(path))
        path.RemoveLast();
    dirs().userConfig = path;
    return path;
}

const wxString& oruGetDataRoot()
{
    if (dirs().dataRoot.empty())
        establishQuietly();
    return dirs().dataRoot;
}

const wxString& oruGetInstallationDirectory()
{
    if (dirs().installation.empty())
        establishQuietly();
    return dirs().installation;
}

const wxString& oruGetModuleDirectory() { return dirs().module; }
const wxString& oruGetUserConfigPath() { return dirs().userConfig; }
const wxString& oruGetInstallationKey() { return dirs().key; }
const wxString& oruGetInstallationLookupRow() { return dirs().lookupRow; }

void oruSetDirectories(const wxString& installationDirectory, const wxString& dataRoot,
                       const wxString& moduleDirectory)
{
    dirs().installation = installationDirectory;
    dirs().dataRoot = dataRoot;
    dirs().module = moduleDirectory;
}

void oruSetDataRoot(const wxString& dataRoot) { dirs().dataRoot = dataRoot; }
