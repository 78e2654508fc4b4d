// A read-only installation (a system-wide one): saving options and a program into a bank
// succeeds into the user's own folder, the installation stays as it was, and the next start
// reads both back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bankImage.h"
#include "oruDirectories.h"
#include "oruOptions.h"
#include "oruPresetManager.h"
#include "oruReadOnlyDir.h"
#include "oruTempDir.h"

namespace {

namespace fs = std::filesystem;

// Every file under `folder` with its bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder)
{
    // Pairs of path and content compare with ==, so one assertion notices an added, removed or
    // altered file.
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string bytes;
        if (FILE* f = fopen(entry.path().c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
            fclose(f);
        }
        files.emplace_back(entry.path().string(), bytes);
    }
    // The directory iterator promises no order, so two walks of the same tree are comparable only
    // after sorting.
    std::sort(files.begin(), files.end());
    return files;
}

// Sets an environment variable for the lifetime of the object and puts the earlier state back at
// the end of the scope, also when the test returns early.
class Environment {
public:
    Environment(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned. The flag keeps a variable that was set to an empty text apart from one that
        // did not exist.
        if (const char* old = getenv(name)) m_old = old, m_set = true;
        setenv(name, value.c_str(), 1);
    }
    ~Environment()
    {
        if (m_set) setenv(m_name, m_old.c_str(), 1);
        else unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the object; a string literal does.
    const char* m_name;
    std::string m_old;
    bool m_set = false;
};

// A program start: the directories as engine selection sets them.
void start(const std::string& installation)
{
    // The directories come first, because the data root is settled from them.
    oruSetDirectories(wxString(installation), wxString(installation), "");
    oruSettleDataRoot();
}

TEST(ReadOnlyInstallation, OptionsAndBanksAreSavedForTheUserAndReadBack)
{
    // Declared first and therefore destroyed last, after the two read-only guards and the
    // environment variable.
    oruTempDir temp("oruReadOnlyInst");
    const std::string inst = temp.path() + "/share/ostrana";
    fs::create_directories(inst + "/banks");
    {
        FILE* f = fopen((inst + "/options.ini").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("[options]\r\nauto select cabs = true\r\n", f);
        fclose(f);
        const std::vector<uint8_t> bank = ImageBuilder().header().bytes;
        f = fopen((inst + "/banks/0.bank").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bank.data(), 1, bank.size(), f);
        fclose(f);
    }
    Environment data("XDG_DATA_HOME", temp.path() + "/data");
    // The option and bank files have to be in place by now, since nothing can be created in a
    // folder that is read-only.
    oruReadOnlyDir banks(inst + "/banks");
    oruReadOnlyDir readOnly(inst);
    if (!readOnly.ok())
        GTEST_SKIP() << "this file system cannot make a folder read-only for this process";
    const auto installed = snapshot(inst);
    const std::string user = temp.path() + "/data/ostrana";

    start(inst);
    ASSERT_EQ(oruGetDataRoot(), wxString(user));
    // The installed file says true. The later read passes true as its default as well, so an
    // answer of false can only come from the value saved here.
    EXPECT_TRUE(oruWriteOptionBool("auto select cabs", false));
    oruPresetManager* db = createPresetManager(0);
    const std::vector<uint8_t> chunk(10, 7);
    EXPECT_EQ(db->savePresetToBank("", 0, "Kept", -1, chunk.data(), 10), 0);
    // The manager is shared by reference count. Letting go of the last reference makes the next
    // createPresetManager read the banks from disk instead of answering from this instance's
    // cache.
    releasePresetManager(db);
    EXPECT_EQ(snapshot(inst), installed) << "the installation changed";

    start(inst);  // the next start
    EXPECT_FALSE(oruReadOptionBool("auto select cabs", true));
    db = createPresetManager(0);
    EXPECT_EQ(db->getPresetName(0, 0), "Kept");
    releasePresetManager(db);
    EXPECT_EQ(snapshot(inst), installed);

    // The directories are global state, so they are cleared for the tests that run after this one
    // in the same process.
    oruSetDirectories("", "", "");
}

}  // namespace
