// The FFT plan cache: a missing file is silent; an empty, truncated, garbage or foreign one
// is ignored with one log line and leaves the transforms correct; a written cache brings
// measured plans back after FFTW forgot them; two processes writing at once leave a
// readable file and no temporary ones; the planner thread fills the cache the environment
// named when it was started, and reads no environment variable itself.
#include <gtest/gtest.h>

#include <fftw3.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FFTReal.h"
#include "oruFftWisdom.h"

// Every read of the environment in this program comes here (the libraries' own reads inside
// the C library excepted), so a test can see which thread reads it. A program's GUI toolkit
// writes environment variables while it starts, and a read on another thread at that moment
// can crash: the planner thread, which runs from the program's first instant, must read none.
extern "C" char** environ;
namespace {
std::atomic<bool> g_watchEnvironment{false};
std::atomic<int> g_readsOffTheWatchedThread{0};
pthread_t g_watchedThread;
}  // namespace

extern "C" char* getenv(const char* name) noexcept
{
    if (g_watchEnvironment.load() && !pthread_equal(pthread_self(), g_watchedThread))
        g_readsOffTheWatchedThread.fetch_add(1);
    const std::size_t length = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}

namespace {

int g_logLines = 0;
void countLine(const char*) { ++g_logLines; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A forward and inverse transform of noise against a direct DFT of the same input.
void expectTransformsCorrect(long n)
{
    FFTReal<double> fft(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<double> x(static_cast<size_t>(n)), f(x.size()), back(x.size());
    for (double& v : x) v = dist(rng);
    fft.forward(x.data(), f.data());
    for (long k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (long i = 0; i < n; ++i) {
            re += x[size_t(i)] * std::cos(2 * M_PI * double(k * i) / double(n));
            im -= x[size_t(i)] * std::sin(2 * M_PI * double(k * i) / double(n));
        }
        ASSERT_NEAR(f[size_t(k)], re, 1e-9) << k;
        if (k > 0 && k < n / 2) {
            ASSERT_NEAR(f[size_t(n / 2 + k)], -im, 1e-9) << k;
        }
    }
    fft.inverse(f.data(), back.data());
    fft.rescale(back.data());
    for (long i = 0; i < n; ++i) ASSERT_NEAR(back[size_t(i)], x[size_t(i)], 1e-12);
}

class oruFftWisdomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("ostrana-wisdom-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "fftw-wisdom").string();
        g_logLines = 0;
        oruFftWisdomSetLog(countLine);
    }
    void TearDown() override
    {
        oruFftWisdomSetLog(nullptr);
        std::filesystem::remove_all(folder);
    }
    // A good cache file's text, holding measured plans of length 64 in both precisions.
    std::string goodCache()
    {
        oruFftMeasure(int(sizeof(float)), 64);
        oruFftMeasure(int(sizeof(double)), 64);
        EXPECT_TRUE(oruFftWisdomSave(path));
        return readFile(path);
    }
    std::filesystem::path folder;
    std::string path;
};

TEST_F(oruFftWisdomTest, AMissingFileIsSilent)
{
    EXPECT_FALSE(oruFftWisdomLoad(path));
    EXPECT_EQ(g_logLines, 0);
    expectTransformsCorrect(64);
}

TEST_F(oruFftWisdomTest, UnusableFilesAreIgnoredWithOneLogLine)
{
    const std::string good = goodCache();
    ASSERT_GT(good.size(), 40u);
    std::string foreign = good;
    foreign.replace(foreign.find("fftw-3"), 6, "fftw-9");  // another FFTW version's wisdom
    std::string damaged = good;
    damaged.replace(damaged.find("(fftw"), 5, "(xxxx");     // lengths fit, the wisdom does not parse
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"garbage", std::string("\x7f" "ELF\x02\x01\x01 not a cache at all\n\n\n", 30)},
        {"foreign", foreign},
        {"damaged wisdom", damaged},
    };
    for (const auto& c : cases) {
        writeFile(path, c.text);
        g_logLines = 0;
        EXPECT_FALSE(oruFftWisdomLoad(path)) << c.name;
        EXPECT_EQ(g_logLines, 1) << c.name;
        expectTransformsCorrect(64);
        expectTransformsCorrect(128);
    }
}

TEST_F(oruFftWisdomTest, ACachedPlanComesBackAfterFftwForgotIt)
{
    goodCache();
    fftwf_forget_wisdom();
    fftw_forget_wisdom();
    EXPECT_TRUE(oruFftWisdomLoad(path));
    EXPECT_EQ(g_logLines, 0);
    // Measuring finds the wisdom there already: it came from the file.
    EXPECT_FALSE(oruFftMeasure(int(sizeof(float)), 64));
    EXPECT_FALSE(oruFftMeasure(int(sizeof(double)), 64));
    fftw_forget_wisdom();
    EXPECT_TRUE(oruFftMeasure(int(sizeof(double)), 64));  // and without it, it measures
    expectTransformsCorrect(64);
}

TEST_F(oruFftWisdomTest, TwoProcessesWritingAtOnceLeaveAReadableFile)
{
    goodCache();
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool ok = true;
            for (int i = 0; i < 40; ++i) ok = oruFftWisdomSave(path) && ok;
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(oruFftWisdomLoad(path));
    EXPECT_EQ(g_logLines, 0);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);  // no temporary file left behind
}

// The planner thread starts before the program's GUI toolkit, whose start-up writes
// environment variables: the cache's place is read by the start, on the starting thread.
// A child process starts the planner (once per process, and its measuring would hold up the
// other tests) on an unusable cache, whose log line shows the planner has used the place it
// was given, and ends there.
TEST_F(oruFftWisdomTest, ThePlannerUsesTheCacheNamedAtItsStartAndReadsNoEnvironment)
{
    std::filesystem::create_directories(folder / "ostrana");
    writeFile((folder / "ostrana" / "fftw-wisdom").string(), "not a cache\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static std::atomic<bool> logged{false};
        static std::string line;
        oruFftWisdomSetLog([](const char* text) {
            line = text;
            logged = true;
            logged.notify_all();
        });
        if (setenv("XDG_CACHE_HOME", folder.c_str(), 1) != 0) _exit(10);
        g_watchedThread = pthread_self();
        g_watchEnvironment = true;
        oruFftPlannerStart();
        logged.wait(false);
        g_watchEnvironment = false;
        if (g_readsOffTheWatchedThread.load() != 0) _exit(11);
        if (line.find((folder / "ostrana" / "fftw-wisdom").string()) == std::string::npos) _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 11: the planner thread read the environment; 12: it used another cache than the one named.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(oruFftWisdomTest, AnUnwritableFolderFailsWithALogLine)
{
    const std::string blocked = (folder / "file").string();
    writeFile(blocked, "x");
    EXPECT_FALSE(oruFftWisdomSave(blocked + "/sub/fftw-wisdom"));
    EXPECT_EQ(g_logLines, 1);
}

}  // namespace
