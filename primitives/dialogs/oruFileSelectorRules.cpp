/*
 * Holds the file chooser's decisions as functions without windows or shared state: what a folder
 * lists, how names are shown and turned back, and where browsing may go. A folder is read into a
 * listing, the listing becomes rows, and a chosen label passes through oruChosenFileName and
 * oruWithDefaultExtension to a real name. oruFileLabel and oruChosenFileName mirror each other and
 * have to change together.
 */
#include "oruFileSelectorRules.h"

#include <wx/dir.h>
#include <wx/filefn.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool endsWithSeparator(const wxString& text)
{
    return !text.empty() && (text.Last() == '/' || text.Last() == '\\');
}

wxString dotted(const wxString& extension)
{
    return extension.StartsWith(".") ? extension : "." + extension;
}

// The path made absolute and canonical as far as it exists, without a trailing separator.
fs::path canonicalOf(const wxString& path)
{
    std::error_code ec;
    fs::path p = fs::path(path.utf8_string());
    // Links and ".." are resolved, so a link leading out of the root is compared by its real
    // place; parts that do not exist are only normalised.
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    if (ec) c = fs::absolute(p, ec).lexically_normal();
    // "/a/b/" ends in an empty component and becomes "/a/b"; the root path itself is kept.
    if (!c.has_filename() && c.has_parent_path() && c != c.root_path()) c = c.parent_path();
    return c;
}

}  // namespace

bool oruMatchesExtension(const wxString& name, const wxArrayString& extensions)
{
    if (extensions.empty()) return true;
    for (const wxString& extension : extensions) {
        const wxString tail = dotted(extension);
        // The dot belongs to the compared tail and case is ignored: "wav" takes "Kick.WAV" but not
        // "kickwav".
        if (name.length() >= tail.length() && name.Right(tail.length()).CmpNoCase(tail) == 0) return true;
    }
    return false;
}

wxString oruFileSelectorDescription(const wxArrayString& extensions, bool hideExtension)
{
    if (hideExtension) return "Displaying files.";
    if (extensions.empty()) return "Displaying files of all types.";
    wxString line = "Displaying files of type: ";
    for (size_t i = 0; i < extensions.size(); ++i) {
        if (i > 0) line += ", ";
        line += extensions[i].StartsWith(".") ? "*" + extensions[i] : "*." + extensions[i];
    }
    return line;
}

wxString oruHiddenExtension(const wxArrayString& extensions, bool hideExtension)
{
    if (!hideExtension || extensions.empty() || extensions[0].empty()) return wxString();
    return dotted(extensions[0]);
}

wxString oruJoinFolder(const wxString& folder, const wxString& name)
{
    return endsWithSeparator(folder) ? folder + name : folder + "/" + name;
}

oruFolderListing oruReadFolder(const wxString& folder, const wxArrayString& extensions)
{
    oruFolderListing listing;
    // A missing folder, or one that cannot be opened below, gives an empty listing instead of an
    // error.
    if (folder.empty() || !wxDirExists(folder)) return listing;
    wxDir dir(folder);
    if (!dir.IsOpened()) return listing;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS); more; more = dir.GetNext(&name)) {
        // Folders are kept whatever their name; the extensions apply to files alone.
        if (wxDirExists(oruJoinFolder(folder, name)))
            listing.folders.Add(name);
        else if (oruMatchesExtension(name, extensions))
            listing.files.Add(name);
    }
    return listing;
}

wxString oruFileLabel(const wxString& file, const wxString& hiddenExtension)
{
    wxString label = file;
    // Replace is case-sensitive: with ".wav" hidden, "a.wav" loses its ending but "a.WAV" is shown
    // in full.
    if (!hiddenExtension.empty()) label.Replace(hiddenExtension, "  ");
    return label;
}

wxString oruChosenFileName(const wxString& labelOrTyped, const wxString& hiddenExtension)
{
    wxString name = labelOrTyped;
    if (!hiddenExtension.empty()) name.Replace("  ", hiddenExtension);
    return name;
}

std::vector<oruFileRow> oruFileRows(const oruFolderListing& listing, const wxString& filter,
                                     const wxString& hiddenExtension)
{
    std::vector<oruFileRow> rows;
    rows.reserve(listing.folders.size() + listing.files.size());
    for (const wxString& folder : listing.folders) rows.push_back({folder, kOruIconFolder});
    const wxString upperFilter = filter.Upper();
    for (const wxString& file : listing.files) {
        // The filter is tested on the real name, not the label, so a hidden extension can still be
        // matched; "ki" finds "Kick.wav".
        if (filter.empty())
            rows.push_back({oruFileLabel(file, hiddenExtension), kOruIconFile});
        else if (file.Upper().Contains(upperFilter))
            rows.push_back({oruFileLabel(file, hiddenExtension), kOruIconFilteredFile});
    }
    return rows;
}

bool oruIsPlainFileName(const wxString& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == wxString::npos;
}

wxString oruWithDefaultExtension(const wxString& name, const wxString& extension)
{
    if (extension.empty() || extension == ".") return name;
    // "take" with "wav" gives "take.wav", "take.WAV" stays as it is, and "take.v2" becomes
    // "take.v2.wav".
    const wxString tail = dotted(extension);
    if (name.length() >= tail.length() && name.Right(tail.length()).CmpNoCase(tail) == 0) return name;
    return name + tail;
}

bool oruIsInsideRoot(const wxString& path, const wxString& root)
{
    if (path.empty() || root.empty()) return false;
    const fs::path p = canonicalOf(path), r = canonicalOf(root);
    auto pi = p.begin();
    // Comparing whole components keeps "/data/ab" out of the root "/data/a", which a text prefix
    // test would let in. The root counts as inside itself.
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // a trailing separator's empty component
        if (pi == p.end() || *pi != *ri) return false;
    }
    return true;
}

wxString oruFolderUp(const wxString& current, const wxString& root)
{
    wxString up = current;
    // Dropping the last character first keeps a trailing separator from being taken as the cut:
    // "/r/a/b/" gives "/r/a", as does "/r/a/b". From the root "/r" the result is empty, hence
    // shorter than the root, and the root is returned.
    if (!up.empty()) up.RemoveLast();
    const size_t cut = up.find_last_of("/\\");
    up = cut == wxString::npos ? wxString() : up.Left(cut);
    if (up.length() < root.length() || !oruIsInsideRoot(up, root)) return root;
    return up;
}

wxString oruFirstFolder(const wxString& root, const wxString& start)
{
    // A start folder inside the root is taken even if it no longer exists; its listing is then
    // empty.
    if (!start.empty() && oruIsInsideRoot(start, root)) return start;
    return root;
}
