// Module settings files are saved like every other file of the program: a save killed at any
// point leaves the previous file whole, saves running at once (two processes, two threads
// each) each finish whole without clashing, and the temporaries a killed save left behind are
// swept by the next save into that folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "oruModulePanel.h"
#include "oruTempDir.h"

namespace {

// Save `count` of writer `series`: a head naming both and the length, then bytes that depend
// on all three, so a file holding parts of two saves, or a cut one, shows it. Lengths vary
// around the size of an amplifier's block.
std::vector<unsigned char> saveBytes(int series, int count)
{
    const int32_t size = 2400 + (count % 7) * 160;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    const int32_t head[3] = {series, count, size};
    std::memcpy(bytes.data(), head, sizeof head);
    for (size_t i = sizeof head; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(series * 31 + count * 7 + static_cast<int>(i));
    return bytes;
}

struct Stored {
    bool whole = false;
    int series = -1;
    int count = -1;
};

Stored storedSave(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Stored s;
    if (bytes.size() < 12) return s;
    int32_t head[3];
    std::memcpy(head, bytes.data(), sizeof head);
    s.series = head[0];
    s.count = head[1];
    s.whole = head[1] >= 0 && saveBytes(head[0], head[1]) == bytes;
    return s;
}

bool save(const std::string& path, int series, int count)
{
    const std::vector<unsigned char> bytes = saveBytes(series, count);
    return oruModulePanel::writeSettingsFile(wxString::FromUTF8(path), bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::string> temporariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            names.push_back(entry.path().string());
    return names;
}

// Exit status of a saving process that has ended (-1 when it did not exit normally), or -2
// while it still runs.
int exitStatus(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(ModuleSettingsFileSaves, AKillAtAnyPointLeavesThePreviousSaveOrTheNewOneWhole)
{
    oruTempDir dir("ostrana_modulesave_");
    const std::string path = dir.path() + "/live.amp_tavrelCorvane";
    ASSERT_TRUE(save(path, 1, 0));
    std::mt19937 random(73008u);
    int lastReported = 0;
    int roundsWithLeftovers = 0;
    for (int round = 0; round < 40; ++round) {
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The writer: saves rising numbers and reports each finished one, until killed.
            close(report[0]);
            for (int count = lastReported + 1;; ++count) {
                if (!save(path, 1, count)) _exit(3);
                if (write(report[1], &count, sizeof count) != static_cast<ssize_t>(sizeof count)) _exit(4);
            }
        }
        close(report[1]);
        // The kill point: after 0 to 3 finished saves, then 0 to 400 000 turns of a busy loop
        // (from before the next save opens its temporary to past its rename).
        const int saves = static_cast<int>(random() % 4);
        int reported = lastReported;
        for (int i = 0; i < saves; ++i) ASSERT_EQ(read(report[0], &reported, sizeof reported), static_cast<ssize_t>(sizeof reported));
        const unsigned spins = random() % 400000u;
        volatile unsigned turns = 0;
        while (turns < spins) turns = turns + 1u;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // On a busy machine the writer may have finished more saves while the loop spun: the
        // last one it reported before the kill is the one to compare with.
        for (int later = 0; read(report[0], &later, sizeof later) == static_cast<ssize_t>(sizeof later);) reported = later;
        close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped by itself (a save failed)";
        const Stored stored = storedSave(path);
        ASSERT_TRUE(stored.whole) << "round " << round << ": the file holds no whole save";
        // The last save reported, or the one after it when the kill came after its rename.
        ASSERT_TRUE(stored.count == reported || stored.count == reported + 1)
            << "round " << round << ": holds save " << stored.count << ", the writer had reported " << reported;
        lastReported = stored.count;
        roundsWithLeftovers += !temporariesIn(dir.path()).empty();
    }
    EXPECT_GT(lastReported, 40);  // saves did get through

    // What the kills left behind is the temporaries of cut saves, and nothing else of ours.
    // Aged as they would be for the next process, the next save into the folder sweeps them.
    const std::vector<std::string> leftovers = temporariesIn(dir.path());
    for (const std::string& name : leftovers) {
        struct utimbuf old{1000000000, 1000000000};  // 2001
        ASSERT_EQ(utime(name.c_str(), &old), 0);
    }
    ASSERT_TRUE(save(path, 1, lastReported + 1));
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << leftovers.size() << " temporaries were left, and stayed";
    EXPECT_TRUE(storedSave(path).whole);
    // Kills in the middle of a save did happen (a temporary was left at least once).
    EXPECT_GT(roundsWithLeftovers, 0);
}

TEST(ModuleSettingsFileSaves, SavesAtOnceEachFinishWholeWithoutClashing)
{
    oruTempDir dir("ostrana_modulesave_");
    const std::string path = dir.path() + "/live.delay";
    ASSERT_TRUE(save(path, 0, 0));
    constexpr int kSavesPerThread = 40;
    // Two processes with two threads each save to the same name: series 1..4.
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            bool allSaved[2] = {true, true};
            std::thread threads[2];
            for (int t = 0; t < 2; ++t)
                threads[t] = std::thread([&, t] {
                    for (int count = 0; count < kSavesPerThread; ++count)
                        allSaved[t] = save(path, 1 + 2 * p + t, count) && allSaved[t];
                });
            for (std::thread& thread : threads) thread.join();
            _exit(allSaved[0] && allSaved[1] ? 0 : 5);
        }
    }
    // Meanwhile every read finds one whole save. The processes are waited for in any case, so
    // none outlives a failed case.
    int results[2] = {-2, -2};
    int brokenRead = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (int reads = 0; results[0] == -2 || results[1] == -2; ++reads) {
        if (brokenRead < 0 && !storedSave(path).whole) brokenRead = reads;
        for (int p = 0; p < 2; ++p)
            if (results[p] == -2) results[p] = exitStatus(children[p]);
        if (std::chrono::steady_clock::now() > deadline || brokenRead >= 0) {
            for (int p = 0; p < 2; ++p)
                if (results[p] == -2) kill(children[p], SIGKILL), waitpid(children[p], nullptr, 0);
            ASSERT_LT(brokenRead, 0) << "read " << brokenRead << " found no whole save";
            FAIL() << "the saving processes did not finish within three minutes";
        }
    }
    EXPECT_EQ(results[0], 0) << "a save of the first process failed";
    EXPECT_EQ(results[1], 0) << "a save of the second process failed";
    const Stored last = storedSave(path);
    EXPECT_TRUE(last.whole);
    EXPECT_GE(last.series, 1);
    EXPECT_EQ(last.count, kSavesPerThread - 1);
    EXPECT_TRUE(temporariesIn(dir.path()).empty()) << "a finished save left its temporary";
}

TEST(ModuleSettingsFileSaves, ASaveSweepsStaleTemporariesAndLeavesAYoungOne)
{
    oruTempDir dir("ostrana_modulesave_");
    const std::string folder = dir.path();
    auto make = [&](const std::string& name, bool old) {
        std::ofstream(folder + "/" + name) << "x";
        if (old) {
            struct utimbuf times{1000000000, 1000000000};
            utime((folder + "/" + name).c_str(), &times);
        }
    };
    make("live.chorus.tmp4242_0", true);     // a save a kill cut short in an earlier process
    make("other.wah.tmp17_3", true);         // another module's, the same
    make("live.chorus.tmp4242_1", false);    // a save running right now in another process
    make("notes.txt", true);                 // the user's own file
    ASSERT_TRUE(save(folder + "/live.chorus", 2, 5));
    EXPECT_FALSE(std::filesystem::exists(folder + "/live.chorus.tmp4242_0"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/other.wah.tmp17_3"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/live.chorus.tmp4242_1"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
    EXPECT_TRUE(storedSave(folder + "/live.chorus").whole);
    // A save that cannot be made leaves the file that was there as it was.
    std::filesystem::permissions(folder + "/live.chorus", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read);
    EXPECT_FALSE(save(folder + "/live.chorus", 2, 6));
    const Stored kept = storedSave(folder + "/live.chorus");
    EXPECT_TRUE(kept.whole);
    EXPECT_EQ(kept.count, 5);
}
