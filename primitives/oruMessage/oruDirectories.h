#pragma once
// The process-wide directories every path is formed from. Engine selection sets them:
// getModuleDirectory(), getInstallationDirectory(product, company), makeInstallationPath(""),
// oruSettleDataRoot().
// The installation directory holds the shipped, read-only resources (skins, impulses, reverbs,
// the user guide): read them from there. The data root holds the writable state (options.ini,
// performance.ini, Session.htm, preferences.dat, live_preset.dat, banks/, moduleparams/): it is
// the installation directory (without a trailing separator) while that is writable, otherwise
// the per-user data directory ($XDG_DATA_HOME/ostrana or ~/.local/share/ostrana), seeded with
// the installation's defaults of that state.
#include <wx/string.h>

// Directory of the running program or plug-in file; also stored as the module directory.
wxString getModuleDirectory();

// Removes characters from the end up to and including the last backslash or slash
// (C:\a\b.exe -> C:\a, C:\a\ -> C:\a, a text without separator -> empty).
void stripLastPathComponent(wxString& path);

// Finds and stores the installation directory (see platform/oruInstallDir.h for the sources).
// A directory that is given but does not exist is kept and the user is told
// ("Could not find directory ..."). When no source gives one, the per-user data directory
// is created and used instead, with a logged warning: no path is ever formed from an empty
// root. `company` and `product` form the stored key text "SOFTWARE\<company>\<product>".
wxString getInstallationDirectory(const wxString& product, const wxString& company);

// Joins the installation directory and `relative` ("/" between them unless `relative` starts
// with a separator), removes one trailing separator, stores the result as the data root and
// returns it. With an empty installation directory returns an empty text and changes nothing.
wxString makeInstallationPath(const wxString& relative);

// The same from the module directory (does not touch the data root).
wxString makeModulePath(const wxString& relative);

// The per-user configuration folder ($XDG_CONFIG_HOME or ~/.config) joined with `relative`,
// without a trailing separator; stored as the user configuration path.
wxString makeUserConfigPath(const wxString& relative);

// Moves the data root to the per-user data directory when it is not writable, and copies there
// the installation's defaults of the writable state that the per-user directory lacks (never
// replacing a file the user has); the log says where the state is kept. Returns the data root.
wxString oruSettleDataRoot();

// Accessors. Read before engine selection set them, the installation directory and data root
// are established then (without any message box), so they are never empty.
const wxString& oruGetDataRoot();
const wxString& oruGetInstallationDirectory();
const wxString& oruGetModuleDirectory();
const wxString& oruGetUserConfigPath();
const wxString& oruGetInstallationKey();
// The row that said how the installation directory was found (empty before the lookup, or when
// the directories were set by hand); the session log repeats it once it is open.
const wxString& oruGetInstallationLookupRow();

// Setting seams for tests and tools: set the texts as given (empty texts included).
void oruSetDirectories(const wxString& installationDirectory, const wxString& dataRoot,
                       const wxString& moduleDirectory);
void oruSetDataRoot(const wxString& dataRoot);
