#pragma once
// An installation for the plug-in tests that play the factory programs: the process's own folder
// (oruVstInstallDir.h) with the build's impulses and reverbs and the factory bank, the engine
// chosen through options.ini, the chunk of a factory program read out of a fresh instance, and
// a fixture over both engines that holds the shipped plug-in (OSTRANA_VST_SO).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstInstallDir.h"

// Lays out the installation once per process (OSTRANA_BUILD_ROOT, OSTRANA_FACTORY_BANK).
inline void oruVstUseFactoryInstall()
{
    namespace fs = std::filesystem;
    const std::string& folder = oruVstUseFreshInstallDir();
    if (fs::exists(folder + "/factory/factory.bank")) return;
    fs::create_directory_symlink(std::string(OSTRANA_BUILD_ROOT) + "/impulses", folder + "/impulses");
    fs::create_directory_symlink(std::string(OSTRANA_BUILD_ROOT) + "/reverbs", folder + "/reverbs");
    fs::create_directories(folder + "/factory");
    fs::copy_file(OSTRANA_FACTORY_BANK, folder + "/factory/factory.bank");
}

// The engine the next instance selects: the double one (the quality mode) or the float one.
inline void oruVstChooseEngine(bool doublePrecision)
{
    std::ofstream(oruVstUseFreshInstallDir() + "/options.ini")
        << "[options]\nqualitymode = " << (doublePrecision ? "true" : "false") << "\n";
}

// The chunk of factory program `program`, read out of a fresh instance started with `settings`.
inline std::vector<uint8_t> oruVstFactoryProgramChunk(oruVst2EntryProc entry, const oruVst2Instance::Settings& settings,
                                                      int program)
{
    oruVst2Instance host(settings);
    EXPECT_TRUE(host.start(entry));
    if (program != 0) host.dispatch(effSetProgram, 0, program);
    std::vector<uint8_t> chunk = host.getChunk(true);
    host.close();
    return chunk;
}

// Parameter: the double engine. The plug-in is loaded once per process and stays mapped.
class oruVstFactoryTest : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite()
    {
        oruVstUseFactoryInstall();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
    }
    void SetUp() override { oruVstChooseEngine(GetParam()); }

    // A host at `rateHz` with blocks of `block` frames.
    static oruVst2Instance::Settings hostSettings(float rateHz, int32_t block)
    {
        oruVst2Instance::Settings s;
        s.sampleRate = rateHz;
        s.blockSize = block;
        return s;
    }

    static inline oruVst2Module* s_module = nullptr;
};
