#pragma once
// The text side of the module documentation generator (a development tool run by the
// standalone program's "Save snapshots"): where the documentation goes, the catalogue script
// of one module, the source and header of its registration function, and writing them with
// the copy of its logo. The panel picture is taken by the module panel itself
// (oruModulePanel::writeModuleDocs), which calls oruWriteModuleDocFiles for the rest.
//
// Folders: the documentation folder is the installation directory without its last path
// element, + "/docs"; pictures go to its "skins" folder (nothing is written when that folder
// is missing), registration sources to its "registerfiles" folder.
//
// Failures are not reported to the user: a file that cannot be written is left out (logged)
// and the others are still written. Files are written whole (temporary file, then rename).
// Any thread; no GUI.
#include <wx/string.h>

// The documentation folder of an installation directory: "/opt/app" -> "/opt/docs",
// "/opt/app/" -> "/opt/app/docs" (only the trailing separator is the last element then).
wxString oruModuleDocsFolder(const wxString& installationDirectory);

// Text for a double-quoted script string: '\' doubled first, then '"' and '$' escaped.
wxString oruEscapeScriptText(const wxString& text);

// The catalogue script: title and description (escaped here), the small and the large
// picture's file names, the category and the type name. Ends with "?>", no line end.
wxString oruCatalogueScript(const wxString& title, const wxString& description, const wxString& smallImage,
                            const wxString& largeImage, int category, const wxString& typeName);

// The registration source and header of `typeName` (lines end in LF, tabs inside).
wxString oruRegistrationSource(const wxString& typeName, int category);
wxString oruRegistrationHeader(const wxString& typeName);

// Title and description from the module's description file (keys "Module name" and
// "Description"); "Cool!" and "No description available" when missing.
struct oruModuleDescription {
    wxString title;
    wxString description;
};
oruModuleDescription oruReadModuleDescription(const wxString& iniPath);

// What one module's documentation needs besides its picture.
struct oruModuleDocsJob {
    wxString typeName;        // T, the module's type name
    wxString backgroundFile;  // B, the panel background's file name ("chorus_background.jpg")
    int catalogueCategory;    // G, the category the caller gives (registry entry)
    int moduleCategory;       // M, the category the module reports
};

// Writes into the pictures folder of `docsFolder` the logo copy "logo_" + B and the script
// "module_<G>_<T>.php", and into its registration folder "<T>_register.cpp" and ".h".
// `dataRoot` holds skins/<T>_logo.jpg and skins/<T>.ini. False when the pictures folder is
// missing (nothing written).
bool oruWriteModuleDocFiles(const wxString& docsFolder, const wxString& dataRoot, const oruModuleDocsJob& job);

// Writes `text` (UTF-8) as the whole file at `path`; false (logged) when it cannot.
bool oruWriteWholeTextFile(const wxString& path, const wxString& text);
