// The FFT plan cache: a missing file is silent; an empty, truncated, garbage or foreign one
// is ignored with one log line and leaves the transforms correct; a written cache brings
// measured plans back after FFTW forgot them; two processes writing at once leave a
// readable file and no temporary ones.
#include <gtest/gtest.h>

#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FFTReal.h"
#include "oruFftWisdom.h"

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

TEST_F(oruFftWisdomTest, AnUnwritableFolderFailsWithALogLine)
{
    const std::string blocked = (folder / "file").string();
    writeFile(blocked, "x");
    EXPECT_FALSE(oruFftWisdomSave(blocked + "/sub/fftw-wisdom"));
    EXPECT_EQ(g_logLines, 1);
}

}  // namespace
