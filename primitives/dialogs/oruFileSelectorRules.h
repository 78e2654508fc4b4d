#pragma once
// The file selector's rules without a window: which entries of a folder are listed, how a
// file is labelled when one extension is hidden, how a label or a typed name becomes a file
// name again, and how navigation stays inside the root folder. oruFileSelector (the dialog)
// is a thin shell around these.
//
// Confinement is decided on paths made absolute and canonical (symbolic links and "."/".."
// resolved as far as the path exists), compared component by component: "/r/ab" is not
// inside "/r/a". Typed names are plain names: one with a separator or the names "." and ".."
// are never joined to a folder.
//
// wx base only; any thread; every function allocates its result.
#include <wx/arrstr.h>
#include <wx/string.h>

#include <vector>

// The icons of the list, in the order the image list holds them.
enum oruFileIcon : int { kOruIconFolder = 0, kOruIconFile = 1, kOruIconFilteredFile = 2 };

// One row of the list.
struct oruFileRow {
    wxString label;  // folder name, or file name with the hidden extension shown as two spaces
    int icon = kOruIconFile;
};

// The entries of one folder as the selector keeps them: sub-folders and the matching files,
// names only, in the order the folder reading gave them.
struct oruFolderListing {
    wxArrayString folders;
    wxArrayString files;
};

// True when `name` ends in one of `extensions` (each with or without its leading dot), case
// ignored; every name matches an empty list. A name that is only the extension without its
// dot ("wav" for "wav") does not match.
bool oruMatchesExtension(const wxString& name, const wxArrayString& extensions);

// The line that says which files are shown: "Displaying files." while one extension is
// hidden, else "Displaying files of type: *.a, *.b", or "Displaying files of all types.".
wxString oruFileSelectorDescription(const wxArrayString& extensions, bool hideExtension);

// The hidden extension with its leading dot (".amp"), or empty when none is hidden.
wxString oruHiddenExtension(const wxArrayString& extensions, bool hideExtension);

// `folder` and `name` joined with '/' unless the folder already ends in '/' or '\'.
wxString oruJoinFolder(const wxString& folder, const wxString& name);

// Reads `folder`: sub-folders (hidden entries, "." and ".." left out) and the files that
// match `extensions`. An unreadable folder gives an empty listing.
oruFolderListing oruReadFolder(const wxString& folder, const wxArrayString& extensions);

// A file's label: every occurrence of `hiddenExtension` (when not empty) becomes two spaces.
wxString oruFileLabel(const wxString& file, const wxString& hiddenExtension);
// The file name behind a label or a typed name: every two spaces become `hiddenExtension`
// (when not empty); without a hidden extension the name is kept as it is.
wxString oruChosenFileName(const wxString& labelOrTyped, const wxString& hiddenExtension);

// The rows for `filter`: every folder (icon 0) and then the files, all with icon 1 when the
// filter is empty, else only those whose name contains the filter in any case, with icon 2.
std::vector<oruFileRow> oruFileRows(const oruFolderListing& listing, const wxString& filter,
                                     const wxString& hiddenExtension);

// A name that can be joined to a folder: not empty, no '/' or '\', not "." or "..".
bool oruIsPlainFileName(const wxString& name);

// `name` with ".<extension>" added unless it already ends in it (case ignored); unchanged
// when `extension` (with or without its dot) is empty.
wxString oruWithDefaultExtension(const wxString& name, const wxString& extension);

// True when `path` is `root` or lies below it (canonical paths, whole components).
bool oruIsInsideRoot(const wxString& path, const wxString& root);

// The folder one level above `current`, or `root` when that would leave the root (or
// `current` is not inside it). At the root the root is answered again.
wxString oruFolderUp(const wxString& current, const wxString& root);

// The folder to list first: `start` when it is not empty and inside `root`, else `root`.
wxString oruFirstFolder(const wxString& root, const wxString& start);
