#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>

#include "oruDirectories.h"
#include "oruInstallDir.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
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
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", ORU_INSTALL_DIR_ENV}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? std::string(value) : std::string(), value != nullptr});
        }
        setenv("HOME", (m_root + "/home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv(ORU_INSTALL_DIR_ENV);
        wxMkdir(m_root + "/home");
        oruSetDirectories("", "", "");
    }
    void TearDown() override
    {
        for (const auto& s : m_saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
        oruSetDirectories("", "", "");
    }
    wxString dir(const std::string& relative) const
    {
        const wxString path(m_root + "/" + relative);
        wxFileName::Mkdir(path, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        return path;
    }

    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> m_saved;
    oruTempDir m_temp{"oruDirs"};
    std::string m_root;
};

}  // namespace

TEST(oruDirectoriesPaths, StripLastPathComponent)
{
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
        oruSetDirectories(c.base, "before", "");
        EXPECT_EQ(makeInstallationPath(c.relative), c.result) << c.base << " + " << c.relative;
        EXPECT_EQ(oruGetDataRoot(), c.result);
        EXPECT_EQ(oruGetInstallationDirectory(), c.base);  // kept exactly as found
    }
    oruSetDirectories("", "", "");
}

TEST(oruDirectoriesPaths, EmptyBaseJoinsToNothingAndChangesNothing)
{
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
    EXPECT_EQ(makeUserConfigPath("ostrana"), wxString(m_root + "/home/.config/ostrana"));
    setenv("XDG_CONFIG_HOME", (m_root + "/cfg/").c_str(), 1);
    EXPECT_EQ(makeUserConfigPath("ostrana/"), wxString(m_root + "/cfg/ostrana"));
    EXPECT_EQ(oruGetUserConfigPath(), wxString(m_root + "/cfg/ostrana"));
}

TEST_F(oruDirectoriesTest, ModuleDirectoryIsTheTestProgramsFolder)
{
    char exe[4096];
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
    const wxString fromEnv = dir("env");
    const wxString fromFile = dir("file");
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
    remove(settingFile.utf8_str());
    EXPECT_EQ(oruFindInstallationDir(dir("elsewhere")).source, oruInstallDirSource::None);
    EXPECT_EQ(oruFindInstallationDir(dir("elsewhere")).path, "");
}

TEST_F(oruDirectoriesTest, NoSourceFallsBackToThePerUserDirectoryAndLogsIt)
{
    oruMessageScript script;
    oruLogCapture capture;
    oruSetDirectories("", "", dir("nowhere"));
    const wxString expected = wxString(m_root) + "/home/.local/share/ostrana";
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), expected);
    EXPECT_TRUE(wxDirExists(expected));
    EXPECT_EQ(makeInstallationPath(""), expected);
    EXPECT_EQ(oruGetInstallationKey(), "SOFTWARE\\Tavrel Electronics\\Ostrana Lumr");
    EXPECT_TRUE(script.shown.empty());  // the directory exists: nothing to tell the user
    bool warned = false;
    for (const auto& row : capture.rows()) {
        auto r = oruParseRow(row.text);
        ASSERT_TRUE(r);
        if (r->label == "Warning" && r->message.find(std::string(expected.utf8_str())) != std::string::npos)
            warned = true;
    }
    EXPECT_TRUE(warned);

    // XDG_DATA_HOME moves it.
    setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    oruSetDirectories("", "", dir("nowhere"));
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), wxString(m_root + "/data/ostrana"));
}

TEST_F(oruDirectoriesTest, AMissingGivenDirectoryIsKeptAndReported)
{
    oruMessageScript script;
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
    setenv(ORU_INSTALL_DIR_ENV, (m_root + "/inst/").c_str(), 1);
    dir("inst");
    EXPECT_EQ(oruGetDataRoot(), wxString(m_root + "/inst"));
    EXPECT_EQ(oruGetInstallationDirectory(), wxString(m_root + "/inst/"));
}

TEST_F(oruDirectoriesTest, AReadOnlyInstallationDirectoryIsLogged)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere: permissions cannot make a folder read-only";
    const wxString readOnly = dir("ro");
    ASSERT_EQ(chmod(readOnly.utf8_str(), 0555), 0);
    setenv(ORU_INSTALL_DIR_ENV, readOnly.utf8_str(), 1);
    oruMessageScript script;
    oruLogCapture capture;
    EXPECT_EQ(getInstallationDirectory("Ostrana Lumr", "Tavrel Electronics"), readOnly);
    EXPECT_TRUE(script.shown.empty());
    bool warned = false;
    for (const auto& row : capture.rows()) {
        auto r = oruParseRow(row.text);
        if (r && r->label == "Warning" && r->message.find("is not writable") != std::string::npos)
            warned = true;
    }
    EXPECT_TRUE(warned);
    chmod(readOnly.utf8_str(), 0755);
}
