// A save of options.ini killed at any moment leaves the old file or the new one, never none
// and never a mix; temporaries such a kill leaves behind are removed by the next process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "oruBankFileIo.h"
#include "oruOptions.h"
#include "oruTextFile.h"
#include "textTestFiles.h"

namespace {

// What the writer's save number `count` stores: the number and a padding that depends on it,
// so a file that holds part of one save and part of another shows it.
std::string saveText(int count)
{
    return std::to_string(count) + "-" + std::string(size_t(200 + count % 50), char('a' + count % 26));
}

void save(const std::string& path, int count)
{
    oruTextFile* f = oruOpenOptionsAt(path, true);
    oruSetOptionString(f, "save", saveText(count));
    oruCloseOptions(f);
}

// The save number the file holds, -1 when it holds no whole save.
int storedSave(const std::string& path)
{
    oruTextFile* f = oruOpenOptionsAt(path, false);
    const std::string text = oruGetOptionString(f, "save", "").ToStdString();
    oruCloseOptions(f);
    const int count = std::atoi(text.c_str());
    return text == saveText(count) ? count : -1;
}

TEST(oruTextFileKill, AKilledSaveLeavesTheOldOrTheNewFile)
{
    TempFolder dir;
    const std::string path = dir.file("options.ini");
    save(path, 0);
    std::mt19937 rng(15);
    int lastSeen = 0;
    // 25 kills at random moments, and more (bounded) until a save has got through: on a busy
    // disk one save with its syncs can outlast several kill intervals.
    for (int round = 0; round < 25 || (lastSeen == 0 && round < 400); ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer: saves rising numbers as fast as it can until it is killed.
            for (int count = lastSeen + 1;; ++count) save(path, count);
        }
        usleep(1000 + rng() % 20000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(std::filesystem::exists(path)) << "round " << round << ": the kill left no options.ini";
        const int count = storedSave(path);
        ASSERT_GE(count, lastSeen) << "round " << round << ": the file holds no whole save, or an older one";
        lastSeen = count;
    }
    EXPECT_GT(lastSeen, 0);  // the writers did get saves through
}

TEST(oruTextFileKill, StaleTemporariesAreRemovedAndYoungOnesStay)
{
    TempFolder dir;
    auto make = [&](const std::string& name, bool old) {
        writeBytes(dir.file(name), "x");
        if (old) {
            struct utimbuf times{1000000000, 1000000000};  // 2001
            utime(dir.file(name).c_str(), &times);
        }
    };
    make("options.ini.tmp4242_0", true);     // left by a killed save
    make("7.bank.tmp17_3", true);            // the same for a bank
    make("options.ini.tmp4242_1", false);    // a save running right now elsewhere
    make("options.ini", true);               // real files are never touched
    make("notes.tmp", true);
    make("a.tmpx_1", true);
    EXPECT_EQ(oruRemoveStaleTemporaries(dir.path()), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("options.ini.tmp4242_0")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("7.bank.tmp17_3")));
    for (const char* kept : {"options.ini.tmp4242_1", "options.ini", "notes.tmp", "a.tmpx_1"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(kept))) << kept;
    EXPECT_EQ(oruRemoveStaleTemporaries(dir.file("missing")), 0);
}

}  // namespace
