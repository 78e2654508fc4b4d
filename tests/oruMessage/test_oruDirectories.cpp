/*
 * Tests how the program settles its directories: where an installation is looked for, how paths
 * are joined onto it, and where the changeable state ends up. The three values given to
 * oruSetDirectories (installation, data root, module) are process-wide, so the plain cases that
 * set them clear them again at the end, and the fixture clears them around its own cases. Fixture
 * cases build small trees under a temporary root, point HOME and the other variables at them, and
 * then run the lookup. Message boxes and log rows are collected by oruMessageScript and
 * oruLogCapture and checked as text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "oruDirectories.h"
#include "oruInstallDir.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruReadOnlyDir.h"
#include "oruTempDir.h"
#include "oruRowParser.h"

namespace {

// Runs each case with a private HOME / XDG tree and no installation-directory variable,
// restoring the environment and the directories afterwards.
class oruDirectoriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_temp.path();
        // Saving has to come before the setenv and unsetenv calls below, or TearDown would put
        // back the test's own values. The text is copied because the pointer from getenv may not
        // survive a later change of the environment.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", ORU_INSTALL_DIR_ENV}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? std::string(value) : std::string(), value != nullptr});
        }
        setenv("HOME", (m_root + "/home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv(ORU_INSTALL_DIR_ENV);
        wxMkdir(m_root + "/home");
        // Clears what an earlier case left in the process-wide directories; with all three empty,
        // the next read has to look them up again.
        oruSetDirectories("", "", "");
    }
    void TearDown() override
    {
        // A variable that was unset is removed rather than set to an empty string, since other
        // code in the process may tell the two apart.
        for (const auto& s : m_saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        oruSetDirectories("", "", "");
    }
    // Creates the folder with all its missing parents and returns its full path. Asking for the
    // same folder twice is fine, as some cases do.
    wxString dir(const std::string& relative) const
    {
        const wxString path(m_root + "/" + relative);
        wxFileName::Mkdir(path, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return path;
    }

    struct Saved {
        const char* name;
        std::string value;
        // Tells an unset variable from one set to an empty string; value is empty in both cases.
        bool set;
    };
    std::vector<Saved> m_saved;
    oruTempDir m_temp{"oruDirs"};
    std::string m_root;
};

}  // namespace

TEST(oruDirectoriesPaths, StripLastPathComponent)
{
    // The cut is at the last separator of either kind, and the separator goes too. A trailing one
    // is itself the last, so "/usr/lib/" loses only the slash, while "/x" has its only separator
    // at the front and becomes empty, as does a name with none.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\b.exe", "C:\\a"}, {"C:\\a\\", "C:\\a"}, {"/usr/lib/x.so", "/usr/lib"},
        {"/usr/lib/", "/usr/lib"}, {"noseparator", ""},   {"", ""},
        {"/x", ""},                {"mixed/a\\b", "mixed/a"},
    };
    for (const auto& c : cases) {
        wxString path(c.in);
        stripLastPathComponent(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

TEST(oruDirectoriesPaths, MakeInstallationPathJoinsAndStoresTheDataRoot)
{
    // The join puts in a "/" only when the relative part does not start with a separator: "skins"
    // gives "D:\App/skins", but "\banks" keeps its own backslash. A separator at the end of the
    // base or of the relative part is dropped.
    const struct {
        const char* base;
        const char* relative;
        const char* result;
    } cases[] = {
        {"D:\\App", "skins", "D:\\App/skins"},  {"D:\\App", "/skins/", "D:\\App/skins"},
        {"D:\\App\\", "", "D:\\App"},           {"D:\\App", "", "D:\\App"},
        {"/opt/ostrana/", "", "/opt/ostrana"},  {"/opt/ostrana", "\\banks", "/opt/ostrana\\banks"},
        {"/opt/ostrana", "a/b/", "/opt/ostrana/a/b"},
    };
    for (const auto& c : cases) {
        // The data root starts as "before", so the check below proves that the join replaced it.
        oruSetDirectories(c.base, "before", "");
        EXPECT_EQ(makeInstallationPath(c.relative), c.result) << c.base << " + " << c.relative;
        EXPECT_EQ(oruGetDataRoot(), c.result);
        EXPECT_EQ(oruGetInstallationDirectory(), c.base);  // kept exactly as found
    }
    // This case has no fixture to clean up after it, and the last table entry would otherwise stay
    // set for the cases that follow.
    oruSetDirectories("", "", "");
}

TEST(oruDirectoriesPaths, EmptyBaseJoinsToNothingAndChangesNothing)
{
    // With no installation directory there is nothing to join to. The result must be empty rather
    // than "/skins", which would point at the root of the file system, and the data root must not
    // be overwritten with it.
    oruSetDirectories("", "/kept/root", "");
    EXPECT_EQ(makeInstallationPath("skins"), "");
    EXPECT_EQ(makeInstallationPath("/skins/"), "");
    EXPECT_EQ(makeInstallationPath(""), "");
    EXPECT_EQ(oruGetDataRoot(), "/kept/root");
    EXPECT_EQ(makeModulePath("x"), "");
    oruSetDirectories("", "/kept/root", "/mod/dir");
    EXPECT_EQ(makeModulePath("x"), "/mod/dir/x");
    EXPECT_EQ(makeModulePath("/x/"), "/mod/dir/x");
    EXPECT_EQ(oruGetDataRoot(), "/kept/root");  // the module path never sets the data root
    oruSetDirectories("", "", "");
}

TEST_F(oruDirectoriesTest, UserConfigPathFollowsXdg)
{
    // XDG_CONFIG_HOME was unset by SetUp, so the path falls back to .config under HOME.
    EXPECT_EQ(makeUserConfigPath("ostrana"), wxString(m_root + "/home/.config/ostrana"));
    // Both the variable and the name carry a trailing slash here, and neither may show up in the
    // result as a doubled or trailing one.
    setenv("XDG_CONFIG_HOME", (m_root + "/cfg/").c_str(), 1);
    EXPECT_EQ(makeUserConfigPath("ostrana/"), wxString(m_root + "/cfg/ostrana"));
    EXPECT_EQ(oruGetUserConfigPath(), wxString(m_root + "/cfg/ostrana"));
}

TEST_F(oruDirectoriesTest, ModuleDirectoryIsTheTestProgramsFolder)
{
    char exe[4096];
    // readlink does not terminate what it writes, so one byte of the buffer is held back for the
    // zero stored below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    wxString expected(exe);
    expected = expected.BeforeLast('/');
    EXPECT_EQ(getModuleDirectory(), expected);
    EXPECT_EQ(oruGetModuleDirectory(), expected);
}

TEST_F(oruDirectoriesTest, SourcesAreTriedInOrder)
{
    // The sources are added from the weakest to the strongest, so each new one has to win over
    // those already in place; afterwards they are taken away again.
    const wxString fromEnv = dir("env");
    const wxString fromFile = dir("file");
    // The skins folder that marks the resources is two levels above the program, in tree, so the
    // search has to climb past build to find it.
    const wxString program = dir("tree/build/bin");
    dir("tree/skins");
    const wxString settingFile = wxString(m_root) + "/home/.config/ostrana/installdir";
    dir("home/.config/ostrana");

    // Nothing set: the resources above the program.
    EXPECT_EQ(oruFindInstallationDir(program).path, wxString(m_root + "/tree"));
    EXPECT_EQ(oruFindInstallationDir(program).source, oruInstallDirSource::NextToModule);
    // The per-user setting file (first line, blanks trimmed) comes before that.
    {
        FILE* f = fopen(settingFile.utf8_str(), "w");
        ASSERT_NE(f, nullptr);
        // The cast is needed because a variadic function would get the conversion's buffer object
        // instead of a character pointer. The blanks and the second line check what the reader
        // leaves out.
        fprintf(f, "  %s  \nignored\n", (const char*)fromFile.utf8_str());
        fclose(f);
    }
    EXPECT_EQ(oruFindInstallationDir(program).path, fromFile);
    EXPECT_EQ(oruFindInstallationDir(program).source, oruInstallDirSource::SettingFile);
    // The environment variable comes first of all.
    setenv(ORU_INSTALL_DIR_ENV, fromEnv.utf8_str(), 1);
    EXPECT_EQ(oruFindInstallationDir(program).path, fromEnv);
    EXPECT_EQ(oruFindInstallationDir(program).source, oruInstallDirSource::Environment);
    // An empty variable counts as not set.
    setenv(ORU_INSTALL_DIR_ENV, "", 1);
    EXPECT_EQ(oruFindInstallationDir(program).source, oruInstallDirSource::SettingFile);
    // No source at all.
    unsetenv(ORU_INSTALL_DIR_ENV);
    // With the variable alone removed, the setting file would still answer the next lookup.
    remove(settingFile.utf8_str());
    EXPECT_EQ(oruFindInstallationDir(dir("elsewhere")).source, oruInstallDirSource::None);
    EXPECT_EQ(oruFindInstallationDir(dir("elsewhere")).path, "");
}

// An installation in a prefix P: the program in P/bin, the plug-in in P/lib/vst, the resources
// in P/share/ostrana. A plug-in copied anywhere else finds a user's own installation in the
// per-user data directory.
TEST_F(oruDirectoriesTest, InstalledResourcesAreFoundFromBinLibVstAndThePerUserFolder)
{
    // Only the skins folder is created; it is enough for share/ostrana to be taken for an
    // installation.
    dir("prefix/share/ostrana/skins");
    const wxString share(m_root + "/prefix/share/ostrana");
    // The prefix is one level above bin but two above lib/vst, and both must lead to the same
    // share folder.
    for (const char* module : {"prefix/bin", "prefix/lib/vst"}) {
        const oruInstallDirLookup found = oruFindInstallationDir(dir(module));
        EXPECT_EQ(found.path, share) << module;
        EXPECT_EQ(found.source, oruInstallDirSource::NextToModule) << module;
    }
    // The module lies under HOME, yet the per-user data folder does not exist so far, so the first
    // lookup finds nothing. Creating it with skins inside changes the answer to UserData.
    const wxString copied = dir("home/.vst");
    EXPECT_EQ(oruFindInstallationDir(copied).source, oruInstallDirSource::None);
    dir("home/.local/share/ostrana/skins");
    const oruInstallDirLookup user = oruFindInstallationDir(copied);
    EXPECT_EQ(user.path, wxString(m_root + "/home/.local/share/ostrana"));
    EXPECT_EQ(user.source, oruInstallDirSource::UserData);
    // Resources beside the module still come first.
    EXPECT_EQ(oruFindInstallationDir(dir("prefix/lib/vst")).path, share);
}

TEST_F(oruDirectoriesTest, WritableInstallationKeepsTheStateItself)
{
    const wxString inst = dir("inst");
    oruSetDirectories(inst, inst, "");
    EXPECT_EQ(oruSettleDataRoot(), inst);
    // The per-user folder must not even be created when the installation can hold the state.
    EXPECT_FALSE(wxDirExists(m_root + "/home/.local/share/ostrana"));
}

// A read-only installation: the state goes to the per-user folder, which gets the installation's
// defaults it lacks and keeps what it has; the installation stays as it was.
TEST_F(oruDirectoriesTest, ReadOnlyInstallationKeepsTheStateInThePerUserFolder)
{
    const std::string inst = m_root + "/inst";
    dir("inst/banks");
    dir("inst/skins");
    // ASSERT_NE leaves only this lambda, which must therefore return nothing; the case itself goes
    // on after a failure.
    auto put = [](const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
    };
    // A file that cannot be opened reads as empty text, which differs from all the contents
    // expected below.
    auto read = [](const std::string& path) {
        std::string text;
        if (FILE* f = fopen(path.c_str(), "r")) {
            char buffer[256];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            fclose(f);
        }
        return text;
    };
    put(inst + "/options.ini", "[options]\nqualitymode = 1\n");
    put(inst + "/performance.ini", "installed performance");
    put(inst + "/banks/1.bank", "installed bank");
    const std::string user = m_root + "/home/.local/share/ostrana";
    dir("home/.local/share/ostrana");
    // The only file the user already has, with a text unlike the installed one, so that
    // overwriting it would be noticed.
    put(user + "/performance.ini", "the user's own");

    // The files have to be in place before the folders are locked. Locking banks as well means
    // that a copy which took over the folder's modes would fail the permission checks below.
    oruReadOnlyDir readOnlyBanks(inst + "/banks");
    oruReadOnlyDir readOnly(inst);
    if (!readOnly.ok())
        GTEST_SKIP() << "this file system cannot make a folder read-only for this process";
    oruLogCapture capture;
    oruSetDirectories(wxString(inst), wxString(inst), "");
    EXPECT_EQ(oruSettleDataRoot(), wxString(user));
    EXPECT_EQ(oruGetDataRoot(), wxString(user));
    EXPECT_EQ(oruGetInstallationDirectory(), wxString(inst));  // resources are read from there
    EXPECT_EQ(read(user + "/options.ini"), "[options]\nqualitymode = 1\n");
    EXPECT_EQ(read(user + "/banks/1.bank"), "installed bank");
    EXPECT_EQ(read(user + "/performance.ini"), "the user's own");
    // The copies are the user's to change, whatever the installation's modes were.
    for (const char* copy : {"/options.ini", "/banks", "/banks/1.bank"}) {
        const auto perms = std::filesystem::status(user + copy).permissions();
        EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none) << copy;
    }
    // Skins are resources and are still read from the installation, so they are not copied with
    // the state.
    EXPECT_FALSE(wxDirExists(user + "/skins"));
    bool said = false;
    for (const auto& row : capture.rows()) {
        auto r = oruParseRow(row.text);
        if (r && r->message.find("is not writable: settings, banks and logs are kept in " + user) != std::string::npos)
            said = true;
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(read(inst + "/performance.ini"), "installed performance");

    // The second start changes nothing the user has.
    put(user + "/options.ini", "[options]\nqualitymode = 0\n");
    // Starts again with the installation as data root, as a new process would. The user's
    // options.ini now says 0 and the installed one 1, so a second copy would bring back the 1.
    oruSetDirectories(wxString(inst), wxString(inst), "");
    EXPECT_EQ(oruSettleDataRoot(), wxString(user));
    EXPECT_EQ(read(user + "/options.ini"), "[options]\nqualitymode = 0\n");
}

TEST_F(oruDirectoriesTest, NoSourceFallsBackToThePerUserDirectoryAndLogsIt)
{
    oruMessageScript script;
    oruLogCapture capture;
    // The module folder is empty and has no resources above it, so only the per-user fallback is
    // left.
    oruSetDirectories("", "", dir("nowhere"));
    const wxString expected = wxString(m_root) + "/home/.local/share/ostrana";
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), expected);
    EXPECT_TRUE(wxDirExists(expected));
    EXPECT_EQ(makeInstallationPath(""), expected);
    // The key has the company first and the product second, the reverse of the argument order
    // above.
    EXPECT_EQ(oruGetInstallationKey(), "SOFTWARE\\Tavrel Electronics\\Ostrana Lumr");
    EXPECT_TRUE(script.shown.empty());  // the directory exists: nothing to tell the user
    bool warned = false;
    for (const auto& row : capture.rows()) {
        auto r = oruParseRow(row.text);
        // A row that does not parse ends the case here, before the empty optional is dereferenced.
        ASSERT_TRUE(r);
        if (r->label == "Warning" && r->message.find(std::string(expected.utf8_str())) != std::string::npos)
            warned = true;
    }
    EXPECT_TRUE(warned);

    // XDG_DATA_HOME moves it.
    setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    // Clears the directory found in the first half, so that the second call starts from nothing
    // under the new variable.
    oruSetDirectories("", "", dir("nowhere"));
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), wxString(m_root + "/data/ostrana"));
}

TEST_F(oruDirectoriesTest, AMissingGivenDirectoryIsKeptAndReported)
{
    oruMessageScript script;
    // The trailing slash is deliberate: the lookup result and the message keep it, while the
    // joined path at the end has lost it.
    const std::string missing = m_root + "/not/there/";
    setenv(ORU_INSTALL_DIR_ENV, missing.c_str(), 1);
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), wxString(missing));
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].style, long(wxOK | wxICON_HAND));
    EXPECT_EQ(script.shown[0].text,
              "Could not find directory \"" + missing + "\"\nOstrana Lumr may not be installed properly.");
    EXPECT_EQ(makeInstallationPath(""), wxString(m_root + "/not/there"));
}

TEST_F(oruDirectoriesTest, UnsetDirectoriesAreEstablishedOnFirstRead)
{
    // Nothing calls getInstallationDirectory here: reading the data root while the directories are
    // empty has to trigger the lookup. The data root comes out without the slash, the installation
    // directory with it.
    setenv(ORU_INSTALL_DIR_ENV, (m_root + "/inst/").c_str(), 1);
    dir("inst");
    EXPECT_EQ(oruGetDataRoot(), wxString(m_root + "/inst"));
    EXPECT_EQ(oruGetInstallationDirectory(), wxString(m_root + "/inst/"));
}

TEST_F(oruDirectoriesTest, AReadOnlyInstallationDirectoryIsLogged)
{
    const wxString readOnly = dir("ro");
    oruReadOnlyDir locked(std::string(readOnly.utf8_str()));
    if (!locked.ok())
        GTEST_SKIP() << "this file system cannot make a folder read-only for this process";
    setenv(ORU_INSTALL_DIR_ENV, readOnly.utf8_str(), 1);
    oruMessageScript script;
    oruLogCapture capture;
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), readOnly);
    // A folder that exists but cannot be written is only worth a log row; the message box is for
    // one that is missing.
    EXPECT_TRUE(script.shown.empty());
    bool warned = false;
    for (const auto& row : capture.rows()) {
        auto r = oruParseRow(row.text);
        if (r && r->label == "Warning" && r->message.find("is not writable") != std::string::npos)
            warned = true;
    }
    EXPECT_TRUE(warned);
}
