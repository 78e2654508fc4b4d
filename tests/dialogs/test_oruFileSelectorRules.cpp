// The file selector's rules on temporary folder trees, without a display: which entries are
// listed, the description line, hidden-extension labels and their way back, the type-ahead
// filter, plain names, the default extension and confinement to the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "oruFileSelectorRules.h"
#include "oruTempDir.h"

namespace fs = std::filesystem;

namespace {

// Checks the selector's free functions one at a time, with tables of names, hand-built listings
// and real folders. They form a chain that the random test at the end runs as a whole:
// oruReadFolder collects folders and files, oruFileRows turns them into labelled rows, and
// oruChosenFileName leads a label back to its file name. oruFolderUp and oruIsInsideRoot are
// checked beside it for the way between folders. The tests share no state; those that need a disk
// make their own temporary folder.
wxArrayString list(std::initializer_list<const char*> items)
{
    wxArrayString out;
    for (const char* item : items) out.Add(wxString::FromUTF8(item));
    return out;
}

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

wxString wx(const fs::path& path) { return wxString::FromUTF8(path.string()); }

}  // namespace

// A name matches when it ends in a dot plus one of the extensions, ignoring case; the extension
// may be given with or without its dot. Only the end counts, so "a.amp.txt" is no "amp" file,
// while ".wav" matches with nothing before the dot. An empty list lets every name through.
TEST(FileSelectorRules, ExtensionMatchTable)
{
    struct Case {
        std::vector<const char*> extensions;
        const char* name;
        bool listed;
    } cases[] = {
        {{"BANK"}, "x.Bank", true},
        {{".wav"}, "a.WAV", true},
        {{"wav"}, "wav", false},       // the whole name is the extension without its dot
        {{"wav"}, "a.ewav", false},    // another extension that ends alike
        {{"wav"}, ".wav", true},
        {{"wav", "ewav"}, "a.ewav", true},
        {{}, "anything.at.all", true},
        {{"amp"}, "a.amp.txt", false},
    };
    for (const Case& c : cases) {
        wxArrayString extensions;
        for (const char* e : c.extensions) extensions.Add(e);
        EXPECT_EQ(oruMatchesExtension(c.name, extensions), c.listed) << c.name;
    }
}

TEST(FileSelectorRules, DescriptionLine)
{
    EXPECT_EQ(oruFileSelectorDescription(list({"wav", "ewav"}), false), "Displaying files of type: *.wav, *.ewav");
    EXPECT_EQ(oruFileSelectorDescription(list({"bank", ".wav"}), false), "Displaying files of type: *.bank, *.wav");
    EXPECT_EQ(oruFileSelectorDescription(list({}), false), "Displaying files of all types.");
    EXPECT_EQ(oruFileSelectorDescription(list({"amp"}), true), "Displaying files.");
    // Of several extensions the first is the one hidden, and it comes back with exactly one
    // leading dot however it was given.
    EXPECT_EQ(oruHiddenExtension(list({"amp", "x"}), true), ".amp");
    EXPECT_EQ(oruHiddenExtension(list({".amp"}), true), ".amp");
    EXPECT_EQ(oruHiddenExtension(list({"amp"}), false), "");
    EXPECT_EQ(oruHiddenExtension(list({}), true), "");
}

TEST(FileSelectorRules, HiddenExtensionLabelsAndTheirWayBack)
{
    // Each ".amp" in the name becomes two spaces and each pair of spaces becomes ".amp" again:
    // "a.amp.amp" turns into "a" with four spaces and back. A name without the extension passes
    // unchanged both ways.
    struct Case {
        const char* file;
        const char* label;
    } cases[] = {{"preset.amp", "preset  "}, {"a.amp.amp", "a    "}, {"plain", "plain"}};
    for (const Case& c : cases) {
        EXPECT_EQ(oruFileLabel(c.file, ".amp"), c.label);
        EXPECT_EQ(oruChosenFileName(c.label, ".amp"), c.file);
    }
    // Without a hidden extension two spaces are part of the name.
    EXPECT_EQ(oruFileLabel("two  spaces", ""), "two  spaces");
    EXPECT_EQ(oruChosenFileName("two  spaces", ""), "two  spaces");
}

TEST(FileSelectorRules, ReadsFoldersFirstAndOnlyMatchingFiles)
{
    oruTempDir dir("selrules");
    const fs::path root = dir.path();
    fs::create_directory(root / "sub");
    fs::create_directory(root / "sub.wav");  // a folder is a folder whatever its name
    fs::create_directory(root / ".hidden");
    touch(root / "a.WAV");
    touch(root / "wav");
    touch(root / "b.ewav");
    // Ends in ".wav" and would match, but names with a leading dot are left out, as the folder
    // ".hidden" is.
    touch(root / ".secret.wav");
    const oruFolderListing listing = oruReadFolder(wx(root), list({"wav"}));
    std::vector<wxString> folders(listing.folders.begin(), listing.folders.end());
    std::vector<wxString> files(listing.files.begin(), listing.files.end());
    // Sorted here because the order in which the folder is read is not part of the check.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<wxString>{"sub", "sub.wav"}));
    EXPECT_EQ(files, (std::vector<wxString>{"a.WAV"}));

    const oruFolderListing all = oruReadFolder(wx(root), list({}));
    // Without extensions "a.WAV", "wav" and "b.ewav" are listed; ".secret.wav" stays out even
    // then.
    EXPECT_EQ(all.files.size(), 3u);
    // A folder that does not exist gives an empty listing rather than an error.
    EXPECT_TRUE(oruReadFolder(wx(root / "missing"), list({})).files.empty());
}

TEST(FileSelectorRules, FilterKeepsFoldersAndMarksMatchingFiles)
{
    oruFolderListing listing;
    listing.folders = list({"zz"});
    listing.files = list({"xAByz.wav", "cab.wav", "none.wav", "preset.amp"});
    const std::vector<oruFileRow> all = oruFileRows(listing, "", "");
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].icon, kOruIconFolder);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].icon, kOruIconFile);

    const std::vector<oruFileRow> ab = oruFileRows(listing, "ab", "");
    // The folder "zz" does not contain "ab" and is kept all the same; of the four files
    // "xAByz.wav" and "cab.wav" contain it, ignoring case.
    ASSERT_EQ(ab.size(), 3u);
    EXPECT_EQ(ab[0].label, "zz");
    EXPECT_EQ(ab[0].icon, kOruIconFolder);
    EXPECT_EQ(ab[1].label, "xAByz.wav");
    EXPECT_EQ(ab[1].icon, kOruIconFilteredFile);
    EXPECT_EQ(ab[2].label, "cab.wav");
    EXPECT_EQ(ab[2].icon, kOruIconFilteredFile);

    const std::vector<oruFileRow> hidden = oruFileRows(listing, "PRE", ".amp");
    // The folder and "preset.amp", which "PRE" finds in spite of the case; its label still has the
    // extension replaced by two spaces.
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[1].label, "preset  ");
}

TEST(FileSelectorRules, PlainNamesAndDefaultExtension)
{
    // The backslash is refused like the slash, on every platform.
    for (const char* bad : {"", ".", "..", "../x", "/abs/x", "a/b", "a\\b"}) EXPECT_FALSE(oruIsPlainFileName(bad)) << bad;
    // Two dots inside a name are fine, as "a..b" is one name and not a step up.
    for (const char* good : {"take1", "a..b", "two  spaces", "ü ñ.wav"})
        EXPECT_TRUE(oruIsPlainFileName(wxString::FromUTF8(good))) << good;

    EXPECT_EQ(oruWithDefaultExtension("take1", "wav"), "take1.wav");
    EXPECT_EQ(oruWithDefaultExtension("take1", ".wav"), "take1.wav");
    // An extension already there in another case is kept as typed and not added twice.
    EXPECT_EQ(oruWithDefaultExtension("take1.WAV", "wav"), "take1.WAV");
    // A dot in the name does not count as having the extension: "a.b" still gets ".bank".
    EXPECT_EQ(oruWithDefaultExtension("a.b", "bank"), "a.b.bank");
    EXPECT_EQ(oruWithDefaultExtension("take1", ""), "take1");
}

TEST(FileSelectorRules, UpStaysInsideTheRoot)
{
    oruTempDir dir("selroot");
    const fs::path r = fs::path(dir.path()) / "r";
    fs::create_directories(r / "sub" / "deeper");
    // "rx" begins with the root's own name "r", so a plain comparison of the path's beginning
    // would take it for a child.
    fs::create_directories(fs::path(dir.path()) / "rx");
    const wxString root = wx(r) + "/";
    // Root with a trailing separator, one level below: up twice answers the root both times.
    wxString at = oruFolderUp(wx(r / "sub"), root);
    // The root comes back spelled as it was passed in, with its trailing "/", while the folder
    // "sub" below is answered without one.
    EXPECT_EQ(at, root);
    EXPECT_EQ(oruFolderUp(at, root), root);
    EXPECT_EQ(oruFolderUp(wx(r / "sub" / "deeper"), root), wx(r / "sub"));

    EXPECT_TRUE(oruIsInsideRoot(wx(r / "sub"), root));
    EXPECT_TRUE(oruIsInsideRoot(wx(r), root));
    EXPECT_FALSE(oruIsInsideRoot(wx(fs::path(dir.path()) / "rx"), wx(r)));  // a longer name is no child
    // Begins inside the root as text, but the two steps up end in the root's parent, so the path
    // has to be resolved before it is compared.
    EXPECT_FALSE(oruIsInsideRoot(wx(r / "sub" / ".." / ".."), root));
    EXPECT_FALSE(oruIsInsideRoot("/", root));

    // A start folder outside the root is not listed; an empty one means the root.
    EXPECT_EQ(oruFirstFolder(root, ""), root);
    EXPECT_EQ(oruFirstFolder(root, wx(fs::path(dir.path()) / "rx")), root);
    EXPECT_EQ(oruFirstFolder(root, wx(r / "sub")), wx(r / "sub"));

    // A link inside the root that points out of it is outside.
    fs::create_directory_symlink(fs::path(dir.path()) / "rx", r / "escape");
    // The link's own path lies below the root; its target "rx" decides.
    EXPECT_FALSE(oruIsInsideRoot(wx(r / "escape"), root));
}

// Random trees of awkward names: folders come first, every listed file matches, a label
// leads back to its file, and no walk up leaves the root.
TEST(FileSelectorRules, RandomTrees)
{
    const std::vector<std::string> parts = {"a", "B", "wav", ".wav", ".WAV", " ", "ü", "日本", "amp", ".amp", "x y", "-"};
    // The fixed seed gives the same number sequence in each run, so a failing tree can be produced
    // again. Adding or removing a call to random() changes all trees after it.
    std::mt19937 random(1234);
    for (int tree = 0; tree < 20; ++tree) {
        oruTempDir dir("seltree");
        const fs::path root = dir.path();
        std::vector<fs::path> folders = {root};
        for (int n = 0; n < 30; ++n) {
            std::string name;
            const int pieces = 1 + int(random() % 3);
            for (int p = 0; p < pieces; ++p) name += parts[random() % parts.size()];
            // A leading dot would make the entry hidden and keep it out of the listing, so ".wav"
            // becomes "n.wav".
            if (name == "." || name == ".." || name[0] == '.') name = "n" + name;
            // Any folder made so far can be the parent, so the trees grow to varying depth.
            const fs::path at = folders[random() % folders.size()] / name;
            std::error_code ec;
            if (fs::exists(at, ec)) continue;
            if (random() % 3 == 0) {
                fs::create_directory(at, ec);
                // Only folders that were really created are remembered, as later entries are
                // placed in them and each one is listed below.
                if (!ec) folders.push_back(at);
            } else {
                touch(at);
            }
        }
        const wxArrayString extensions = list({tree % 2 ? "wav" : "amp"});
        // Hiding is on for trees 0, 4, 8 and so on. These are even and therefore use "amp", so
        // ".amp" is the hidden extension; the "wav" trees show full names.
        const wxString hidden = tree % 4 == 0 ? oruHiddenExtension(extensions, true) : wxString();
        for (const fs::path& folder : folders) {
            const oruFolderListing listing = oruReadFolder(wx(folder), extensions);
            const std::vector<oruFileRow> rows = oruFileRows(listing, "", hidden);
            // With an empty filter no entry may be dropped, so there is one row for each folder
            // and file.
            ASSERT_EQ(rows.size(), listing.folders.size() + listing.files.size());
            for (size_t i = 0; i < rows.size(); ++i) {
                // Folders fill the first rows, so the index alone tells which kind a row has to
                // be.
                if (i < listing.folders.size()) {
                    EXPECT_EQ(rows[i].icon, kOruIconFolder);
                    // A folder's label is its real name even while an extension is hidden, so it
                    // is used as a path without being turned back.
                    EXPECT_TRUE(fs::is_directory(folder / rows[i].label.utf8_string()));
                    continue;
                }
                const wxString file = oruChosenFileName(rows[i].label, hidden);
                EXPECT_TRUE(oruMatchesExtension(file, extensions)) << file;
                EXPECT_TRUE(fs::is_regular_file(folder / file.utf8_string())) << file;
            }
            wxString at = wx(folder);
            // One step per level, and steps taken at the root stay there, so any folder up to six
            // levels down has arrived by the end.
            for (int step = 0; step < 6; ++step) {
                at = oruFolderUp(at, wx(root));
                EXPECT_TRUE(oruIsInsideRoot(at, wx(root))) << at;
            }
            EXPECT_EQ(at, wx(root));
        }
    }
}
