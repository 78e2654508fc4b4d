// The shipped plug-in's first start: in an installation that holds the factory bank and a user
// folder with no bank, a new instance starts on the bank's first program (an amplifier and a
// cabinet) and plays a tone that is neither silent nor the dry input, in both engines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstSignal.h"
#include "oruVstLeakSuppressions.h"

namespace {

namespace fs = std::filesystem;

// Output level against the input over the frames after the load's fade-in, in dB; a huge
// negative value when a sample is not finite.
double playedLevelDb(oruVst2Instance& host)
{
    constexpr int32_t kBlock = 512;
    double in = 0, out = 0;
    for (int32_t done = 0; done + kBlock <= 2 * kOruVstRun; done += kBlock) {
        const auto signal = oruVstSine(kBlock, done);
        const auto result = host.process(signal, kBlock);
        if (result.size() != 2) return -1e9;
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kBlock; ++i) {
                const float s = result[c][size_t(i)];
                if (!std::isfinite(s) || s == -1234.5f) return -1e9;
                if (done + i < kOruVstSettle + kOruVstRun / 2) continue;
                in += double(signal[c][size_t(i)]) * signal[c][size_t(i)];
                out += double(s) * s;
            }
    }
    return 10 * std::log10(std::max(out, 1e-30) / in);
}

}  // namespace

TEST(OstranaVstFactoryBank, AFreshInstanceStartsOnTheFirstProgramInBothEngines)
{
    const std::string& folder = oruVstUseFreshInstallDir();
    fs::create_directory_symlink(std::string(OSTRANA_BUILD_ROOT) + "/impulses", folder + "/impulses");
    fs::create_directory_symlink(std::string(OSTRANA_BUILD_ROOT) + "/reverbs", folder + "/reverbs");
    fs::create_directories(folder + "/factory");
    fs::copy_file(OSTRANA_FACTORY_BANK, folder + "/factory/factory.bank");
    ASSERT_FALSE(fs::exists(folder + "/banks"));
    std::string error;
    std::unique_ptr<oruVst2Module> module = oruVst2Module::load(OSTRANA_VST_SO, error);
    ASSERT_NE(module, nullptr) << error;

    for (const bool doublePrecision : {false, true}) {
        SCOPED_TRACE(doublePrecision ? "double engine" : "float engine");
        std::ofstream(folder + "/options.ini") << "[options]\nqualitymode = " << (doublePrecision ? "true" : "false")
                                               << "\n";
        oruVst2Instance host;
        ASSERT_TRUE(host.start(module->entry()));
        EXPECT_EQ(host.effect()->initialDelay, doublePrecision ? 7 : 0) << "not the engine asked for";
        EXPECT_EQ(host.text(effGetProgramName, 0, kVstMaxProgNameLen).text, "Clean Corvane");
        EXPECT_EQ(host.dispatch(effGetProgram), 0);
        const double levelDb = playedLevelDb(host);
        EXPECT_GT(levelDb, -30.0) << "silent, or a sample was not finite";
        EXPECT_GT(oruVstRunSine(host, 512, kOruVstRun, 0, 1.0), 0.05) << "plays the dry input";
        host.close();
    }
    EXPECT_TRUE(fs::exists(folder + "/banks/0.bank"));
}
