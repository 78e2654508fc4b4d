// A fresh engine plays the same input to the same output, bit for bit, in every run of the
// program: the product engine of each precision with the five-module rig (overdrive, Corvane
// amplifier, cabinet, delay, reverb) is made in two fresh processes, each at a different
// address, and their output files must match. The runs are processes of this program started
// on its own disabled case, which writes the output to the file the environment names.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engineChunkHarness.h"

extern char** environ;

namespace {

const char* const kRig[] = {"ped_screamer", "amp_tavrelCorvane", "convolver", "delay2", "reverb_2"};
constexpr int kFrames = 256;
constexpr int kBlocks = 160;  // past the first places where the old address-seeded noise showed

// One run: the engine built inside `storage` at `offset` (the place decides nothing any more),
// the rig inserted, a stereo sine played; answers the left and right outputs, block after block.
template <typename T, int n>
std::vector<float> playRig(size_t offset)
{
    using Engine = TarnixNative_lumr<T, n>;
    engineChunkUseOwnDataRoot();
    std::vector<unsigned char> storage(sizeof(Engine) + offset + alignof(Engine) + 64);
    void* place = storage.data() + offset;
    size_t room = storage.size() - offset;
    place = std::align(alignof(Engine), sizeof(Engine), place, room);
    Engine* engine = new (place) Engine(nullptr);
    engine->postCtor(-1, -1);
    engine->setExternalSampleRate(48000.0f);
    engine->setMaxBlockSize(kFrames);
    engine->prepareProcessing();
    engine->clearPreset();
    const auto& types = *engine->getModuleCoreList();
    for (const char* name : kRig)
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i].sName == wxString(name)) engine->insertModuleLast(int(i));
    std::vector<float> in[2], out[2], all;
    for (int c = 0; c < 2; ++c) {
        out[c].resize(kFrames);
        for (int i = 0; i < kFrames; ++i) in[c].push_back(0.3f * std::sin(0.05f * float(i) * float(c + 1)));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    all.push_back(float(engine->getModuleCount()));
    for (int b = 0; b < kBlocks; ++b) {
        engine->processPlanar(inputs, outputs, kFrames);
        for (int c = 0; c < 2; ++c) all.insert(all.end(), out[c].begin(), out[c].end());
    }
    engine->~Engine();
    return all;
}

// Starts this program on the disabled case for one precision and place; answers what it wrote.
std::vector<float> runInFreshProcess(int precision, size_t offset, const std::string& file)
{
    std::remove(file.c_str());
    const std::string env[] = {"OSTRANA_REPEAT_OUT=" + file, "OSTRANA_REPEAT_PRECISION=" + std::to_string(precision),
                               "OSTRANA_REPEAT_OFFSET=" + std::to_string(offset)};
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OSTRANA_REPEAT_", 15) != 0) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=engineRepeatable.DISABLED_OneRunWritesItsOutput",
                alsoDisabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "could not start a second run of this program";
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed, status " << status;
    std::ifstream stream(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

}  // namespace

// The run itself, started only by the case below.
TEST(engineRepeatable, DISABLED_OneRunWritesItsOutput)
{
    const char* file = std::getenv("OSTRANA_REPEAT_OUT");
    ASSERT_NE(file, nullptr) << "started by engineRepeatable.TwoRunsOfAFreshEngineAreBitIdentical only";
    const size_t offset = std::strtoul(std::getenv("OSTRANA_REPEAT_OFFSET"), nullptr, 10);
    const std::vector<float> out = std::atoi(std::getenv("OSTRANA_REPEAT_PRECISION")) ? playRig<double, 1>(offset)
                                                                                       : playRig<float, 0>(offset);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 4));
}

TEST(engineRepeatable, TwoRunsOfAFreshEngineAreBitIdentical)
{
    const std::string folder = ::testing::TempDir();
    for (int precision = 0; precision < 2; ++precision) {
        SCOPED_TRACE(precision ? "double engine" : "float engine");
        const std::string stem = folder + "engineRepeatable" + std::to_string(::getpid()) + "_" + std::to_string(precision);
        const std::vector<float> first = runInFreshProcess(precision, 0, stem + "_a");
        const std::vector<float> second = runInFreshProcess(precision, 4096 + 64 * 3, stem + "_b");
        ASSERT_EQ(first.size(), size_t(1 + kBlocks * 2 * kFrames));
        EXPECT_EQ(first[0], float(std::size(kRig))) << "every module of the rig is in the chain";
        ASSERT_EQ(second.size(), first.size());
        size_t differing = 0, firstAt = 0;
        for (size_t i = 0; i < first.size(); ++i)
            if (std::memcmp(&first[i], &second[i], sizeof(float)) != 0 && differing++ == 0) firstAt = i;
        EXPECT_EQ(differing, 0u) << "first difference at output value " << firstAt << ": " << first[firstAt] << " against "
                                 << second[firstAt];
        std::remove((stem + "_a").c_str());
        std::remove((stem + "_b").c_str());
    }
}
