/*
 * Settles where the program reads its shipped resources and where it keeps its writable state, and
 * holds the answers in one process-wide set of texts. Each step builds on what the one before
 * stored: the module directory feeds the installation lookup, makeInstallationPath forms the data
 * root from the result, and oruSettleDataRoot moves that root to the per-user directory when it is
 * not writable. The accessors for the installation directory and the data root run the same lookup
 * on demand when their text is still empty. They return references into the shared set, so a later
 * setter changes what a holder of such a reference sees.
 */
#include "oruDirectories.h"

#include <filesystem>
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

// Allocated on first use and never destroyed, so paths can still be read while static destructors
// run at exit.
Directories& dirs()
{
    static Directories* d = new Directories;
    return *d;
}

// Not recursive. findInstallationDirectory and chooseDataRoot run while it is held, so they work
// on dirs() directly; an accessor that met an empty text there would try to take the lock a second
// time.
std::mutex& fallbackLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool endsWithSeparator(const wxString& path)
{
    return !path.empty() && (path.Last() == '/' || path.Last() == '\\');
}

// An empty `relative` still gets the trailing separator removed: "/opt/x/" with "" gives "/opt/x",
// and "/opt/x" with "banks/" gives "/opt/x/banks".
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
    // The module directory is an input of the lookup, so it is filled first when nobody has asked
    // for it yet.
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

// The writable state that a per-user data root takes over from the installation directory's
// defaults; the read-only resources (skins, impulses, reverbs, user guide) stay where they are.
const char* const kStateFiles[] = {"options.ini", "performance.ini", "preferences.dat", "live_preset.dat"};
const char* const kStateFolders[] = {"banks", "moduleparams"};

// Works down a whole tree and stops at the first error, which it leaves in `error`. A folder also
// needs the execute bit to be entered, hence owner_all; its bits are added before it is listed,
// since a folder without them could not be read.
void makeOwnerWritable(const std::filesystem::path& path, std::error_code& error)
{
    namespace fs = std::filesystem;
    const fs::perms add = fs::is_directory(path, error) ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(path, add, fs::perm_options::add, error);
    if (error || !fs::is_directory(path, error))
        return;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
        makeOwnerWritable(entry.path(), error);
        if (error)
            return;
    }
}

// Copies what the per-user folder lacks of the installation's defaults; a file the user has is
// never replaced. Returns the number of failures (each logged).
int seedUserState(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    int failures = 0;
    auto copyOne = [&](const fs::path& source, const fs::path& target, fs::copy_options options) {
        std::error_code error;
        // A default that the installation lacks is skipped without counting as a failure. An
        // existing target folder is skipped as a whole: a user's "banks" folder is not merged with
        // the shipped one.
        if (!fs::exists(source, error) || fs::exists(target, error))
            return;
        fs::copy(source, target, options, error);
        if (!error)
            makeOwnerWritable(target, error);  // the installation's read-only modes came along
        if (error) {
            ++failures;
            ORU_LOG(ORU_LOG_ERROR, "Could not copy %s to %s: %s", source.c_str(), target.c_str(),
                    error.message().c_str());
        }
    };
    for (const char* name : kStateFiles)
        copyOne(from / name, to / name, fs::copy_options::none);
    for (const char* name : kStateFolders)
        copyOne(from / name, to / name, fs::copy_options::recursive);
    return failures;
}

// The data root for the writable state: the installation directory while it is writable,
// otherwise the per-user data directory, seeded from the installation's defaults.
wxString chooseDataRoot(const wxString& installationRoot)
{
    if (installationRoot.empty() || wxFileName::IsDirWritable(installationRoot))
        return installationRoot;
    const wxString user = userDataFallback();
    // When the lookup itself fell back to the per-user directory both paths are equal, and there
    // is nothing to seed from.
    if (user == installationRoot)
        return installationRoot;
    const int failures = seedUserState(std::filesystem::path(installationRoot.utf8_string()),
                                       std::filesystem::path(user.utf8_string()));
    ORU_LOG(ORU_LOG_STATUS,
            "The installation directory %s is not writable: settings, banks and logs are kept in %s%s",
            (const char*)installationRoot.utf8_str(), (const char*)user.utf8_str(),
            failures ? " (some defaults could not be copied there)" : "");
    return user;
}

void establishQuietly()
{
    // The texts are tested under the lock, so a second thread that waited here finds them filled
    // and does not repeat the lookup. The installation directory comes first because the data root
    // is formed from it.
    std::lock_guard<std::mutex> guard(fallbackLock());
    if (dirs().installation.empty())
        dirs().installation = findInstallationDirectory();
    if (dirs().dataRoot.empty())
        dirs().dataRoot = chooseDataRoot(joinPath(dirs().installation, wxString()));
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
    // The key is only composed and stored; the lookup below is given nothing but the module
    // directory.
    dirs().key = wxString::Format("SOFTWARE\\%s\\%s", company, product);
    const wxString found = findInstallationDirectory();
    dirs().installation = found;
    if (!wxDirExists(found))
        oruMessage(wxOK | wxICON_HAND, "Could not find directory \"%s\"\n%s may not be installed properly.",
                   (const char*)found.utf8_str(), (const char*)product.utf8_str());
    else if (!wxFileName::IsDirWritable(found))
        ORU_LOG(ORU_LOG_WARNING,
                "Installation directory %s is not writable: options, banks and the session log go to the "
                "per-user data directory %s",
                (const char*)found.utf8_str(), (const char*)oruUserDataDir().utf8_str());
    return dirs().installation;
}

wxString makeInstallationPath(const wxString& relative)
{
    // Without this test an empty root joined with "banks" would give "/banks", a path at the top
    // of the file system.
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

// Copy the text if it must outlast a later change of the data root.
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

// The key, the user configuration path and the lookup row keep their values. An installation
// directory or data root given as empty is looked up again at the next call of its accessor.
void oruSetDirectories(const wxString& installationDirectory, const wxString& dataRoot,
                       const wxString& moduleDirectory)
{
    dirs().installation = installationDirectory;
    dirs().dataRoot = dataRoot;
    dirs().module = moduleDirectory;
}

void oruSetDataRoot(const wxString& dataRoot) { dirs().dataRoot = dataRoot; }

// Call it after makeInstallationPath, which stores the data root afresh and would undo the move. A
// root that is already writable comes back unchanged, so a repeated call does no harm.
wxString oruSettleDataRoot()
{
    std::lock_guard<std::mutex> guard(fallbackLock());
    dirs().dataRoot = chooseDataRoot(dirs().dataRoot);
    return dirs().dataRoot;
}
