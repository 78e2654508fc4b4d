// Driver of bench/callgrind_instructions.sh, callgrind_scrub.sh and callgrind_modules.sh: stereo
// blocks through a float or double engine whose chain is empty, the five-module rig (overdrive,
// Corvane amplifier, cabinet, delay, reverb) or a comma-separated list of module type names (default
// settings, 48 kHz; "<type>@<id>" turns the module's switch <id> on, e.g. convolver@117 the
// cabinet's half rate). After a warm-up past the start ramps, `measuredBlocks` runs the counted
// blocks; the scripts read the instructions inside it.
//   callgrind_rig float|double empty|rig|<type>[@<id>][,...] <frames per block> <blocks>
//   (OSTRANA_RIG_DUMP=<file> also writes the output of as many blocks after the counted ones;
//   OSTRANA_RIG_LOADS=<k> builds and prepares the chain k times, keeping the last: the
//   instructions inside `loadChain` of k = 2 less those of k = 1 are what loading the same
//   program again costs, with the tube rows already built in the process;
//   OSTRANA_RIG_MODE=mono|stereo puts every module in that channel mode instead of its default)
// The thread's CPU time inside `measuredBlocks` prints on the standard output as
// "measured <seconds> s" (bench/cpu_ratios.sh reads it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#include <gtest/gtest.h>  // the shared test engine names its typed-test list

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "chorus.h"
#include "compressor_simple.h"
#include "convolver.h"
#include "delay.h"
#include "fx_03.h"
#include "fx_gr8.h"
#include "oruTestEngine.h"
#include "ped_screamer.h"
#include "power_01.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"
#include "reverb_2.h"
#include "utl_levels.h"
#include "utl_tuner.h"
#include "wah.h"

namespace {

template <typename Engine>
__attribute__((noinline)) void measuredBlocks(Engine& engine, float** inputs, float** outputs, int frames, int blocks)
{
    for (int b = 0; b < blocks; ++b) engine.processPlanar(inputs, outputs, frames);
}

// The chain's module types in order: "rig" is the five-module rig, "empty" none.
std::vector<std::string> chainTypes(const std::string& chain)
{
    if (chain == "empty") return {};
    if (chain == "rig") return {"ped_screamer", "amp_tavrelCorvane", "convolver", "delay2", "reverb_2"};
    std::vector<std::string> types;
    size_t start = 0;
    while (start <= chain.size()) {
        const size_t comma = std::min(chain.find(',', start), chain.size());
        types.push_back(chain.substr(start, comma - start));
        start = comma + 1;
    }
    return types;
}

// Builds the chain's modules, puts them in the engine and prepares it; null entries none.
template <typename T, int n>
__attribute__((noinline)) bool loadChain(oruTestEngine<T, n>& engine, const std::vector<std::string>& types,
                                         std::vector<orucModuleCore<T, n>*>& modules, int mode)
{
    if (!types.empty()) {
        std::vector<MODULE_CORE_INFO> cores;
        for (auto registration :
             {fx_gr8_register, reverb_2_register, amp_tavrelCorvane_register, amp_tavrelBrimstar_register,
              pre_tavrelCorvane_register, power_tavrelCorvane_register, power_01_register, convolver_register,
              ped_screamer_register, compressor_simple_register, chorus_register, wah_register, fx_03_register,
              delay2_register, utl_tuner_register, utl_levels_register})
            registration(cores);
        for (const std::string& item : types) {
            const size_t at = item.find('@');
            const std::string type = item.substr(0, at);
            const auto found = std::find_if(cores.begin(), cores.end(),
                                            [&](const MODULE_CORE_INFO& info) { return info.sName == type; });
            if (found == cores.end()) {
                std::fprintf(stderr, "no module type %s\n", type.c_str());
                return false;
            }
            const MODULE_CORE_INFO& info = *found;
            orucModuleCore<T, n>* module = nullptr;
            if constexpr (n == 0) module = info.pCreateFloat(&engine);
            else module = info.pCreateDouble(&engine);
            module->resetChannelMode();
            if (mode != 0) module->setChannelMode(mode);
            if (at != std::string::npos) module->setParameterBool(std::atoi(item.c_str() + at + 1), true);
            modules.push_back(module);
        }
        engine.getModuleChain().assign(modules.begin(), modules.end());
    }
    engine.prepareProcessing();
    return true;
}

// The thread's CPU time in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

template <typename T, int n>
int run(const std::vector<std::string>& types, int frames, int blocks, int mode)
{
    oruTestEngine<T, n> engine;
    engine.setStreamRate(48000.0f);
    engine.setMaxBlockSize(frames);
    std::vector<orucModuleCore<T, n>*> modules;
    const char* loadsText = std::getenv("OSTRANA_RIG_LOADS");
    const int loads = std::max(1, loadsText ? std::atoi(loadsText) : 1);
    for (int load = 0; load < loads; ++load) {
        if (load > 0) {
            engine.unprepareProcessing();
            engine.getModuleChain().clear();
            for (auto* module : modules) delete module;
            modules.clear();
        }
        if (!loadChain(engine, types, modules, mode))
            return 2;
    }
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        out[c].resize(size_t(frames));
        for (int i = 0; i < frames; ++i) in[c].push_back(0.3f * std::sin(0.05f * float(i) * float(c + 1)));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int warm = 0; warm < 30000 / frames + 1; ++warm) engine.processPlanar(inputs, outputs, frames);
    const double start = threadSeconds();
    measuredBlocks(engine, inputs, outputs, frames, blocks);
    std::printf("measured %.6f s\n", threadSeconds() - start);
    // OSTRANA_RIG_DUMP names a file that receives the raw output (left then right, float) of as
    // many blocks again, outside the counted ones: comparing two builds' files shows whether a
    // change kept the output bit for bit.
    if (const char* dump = std::getenv("OSTRANA_RIG_DUMP")) {
        if (std::FILE* file = std::fopen(dump, "wb")) {
            for (int b = 0; b < blocks; ++b) {
                engine.processPlanar(inputs, outputs, frames);
                for (const std::vector<float>& channel : out) std::fwrite(channel.data(), sizeof(float), channel.size(), file);
            }
            std::fclose(file);
        }
    }
    engine.unprepareProcessing();
    engine.getModuleChain().clear();
    for (auto* module : modules) delete module;
    return std::isfinite(out[0][0]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s float|double empty|rig|<type>[@<id>][,...] <frames per block> <blocks>\n",
                     argv[0]);
        return 2;
    }
    const std::vector<std::string> types = chainTypes(argv[2]);
    const int frames = std::atoi(argv[3]), blocks = std::atoi(argv[4]);
    if (frames <= 0 || blocks <= 0) return 2;
    // 0 keeps every module's default channel mode.
    int mode = 0;
    if (const char* text = std::getenv("OSTRANA_RIG_MODE"); text && *text) {
        if (std::strcmp(text, "mono") == 0) mode = 1;
        else if (std::strcmp(text, "stereo") == 0) mode = 2;
        else {
            std::fprintf(stderr, "OSTRANA_RIG_MODE must be mono or stereo, not %s\n", text);
            return 2;
        }
    }
    if (std::strcmp(argv[1], "float") == 0) return run<float, 0>(types, frames, blocks, mode);
    if (std::strcmp(argv[1], "double") == 0) return run<double, 1>(types, frames, blocks, mode);
    return 2;
}
