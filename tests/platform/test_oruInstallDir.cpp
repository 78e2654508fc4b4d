// The resources next to the program: its own folder and up to four folders above it are
// searched for "skins"; a fifth is not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/filefn.h>

#include "oruInstallDir.h"
#include "oruTempDir.h"

namespace {

// Clears the sources that come before the module's folder for the test's lifetime.
class NoEarlierSource {
public:
    explicit NoEarlierSource(const std::string& emptyConfig)
    {
        save(ORU_INSTALL_DIR_ENV, m_install);
        save("XDG_CONFIG_HOME", m_config);
        save("XDG_DATA_HOME", m_data);
        unsetenv(ORU_INSTALL_DIR_ENV);
        setenv("XDG_CONFIG_HOME", emptyConfig.c_str(), 1);
        setenv("XDG_DATA_HOME", emptyConfig.c_str(), 1);  // no user's installation either
    }
    ~NoEarlierSource()
    {
        restore(ORU_INSTALL_DIR_ENV, m_install);
        restore("XDG_CONFIG_HOME", m_config);
        restore("XDG_DATA_HOME", m_data);
    }

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void save(const char* name, Saved& saved)
    {
        if (const char* value = std::getenv(name)) saved = {true, value};
    }
    static void restore(const char* name, const Saved& saved)
    {
        if (saved.set) setenv(name, saved.value.c_str(), 1);
        else unsetenv(name);
    }
    Saved m_install, m_config, m_data;
};

TEST(oruInstallDir, SkinsAreFoundInTheModulesFolderOrUpToFourAbove)
{
    oruTempDir root("installdir");
    oruTempDir config("installcfg");
    NoEarlierSource clean(config.path());
    const wxString top = wxString(root.path());
    ASSERT_TRUE(wxMkdir(top + "/skins"));
    struct Case {
        int levelsBelow;  // how deep the module's folder sits under the one holding skins
        bool found;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.levelsBelow);
        wxString module = top;
        for (int level = 0; level < c.levelsBelow; ++level) {
            module += wxString::Format("/l%d", level);
            if (!wxDirExists(module)) { ASSERT_TRUE(wxMkdir(module)); }
        }
        const oruInstallDirLookup lookup = oruFindInstallationDir(module);
        if (c.found) {
            EXPECT_EQ(lookup.source, oruInstallDirSource::NextToModule);
            EXPECT_EQ(lookup.path, top);
        } else {
            EXPECT_EQ(lookup.source, oruInstallDirSource::None);
            EXPECT_TRUE(lookup.path.empty());
        }
    }
}

}  // namespace
