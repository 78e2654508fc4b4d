// Driver of bench/callgrind_scrub.sh: stereo blocks through a float or double engine whose
// chain is empty or the five-module rig (overdrive, Corvane amplifier, cabinet, delay, reverb;
// default settings, 48 kHz). After a warm-up past the start ramps, `measuredBlocks` runs the
// counted blocks; the script reads the instructions inside it and inside the block entry's
// non-finite scrub.
//   callgrind_rig float|double empty|rig <frames per block> <blocks>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>  // the shared test engine names its typed-test list

#include "amp_tavrelCorvane.h"
#include "convolver.h"
#include "delay.h"
#include "oruTestEngine.h"
#include "ped_screamer.h"
#include "reverb_2.h"

namespace {

template <typename Engine>
__attribute__((noinline)) void measuredBlocks(Engine& engine, float** inputs, float** outputs, int frames, int blocks)
{
    for (int b = 0; b < blocks; ++b) engine.processPlanar(inputs, outputs, frames);
}

template <typename T, int n>
int run(bool rig, int frames, int blocks)
{
    oruTestEngine<T, n> engine;
    engine.setStreamRate(48000.0f);
    engine.setMaxBlockSize(frames);
    std::vector<orucModuleCore<T, n>*> modules;
    if (rig) {
        std::vector<MODULE_CORE_INFO> cores;
        for (auto registration : {ped_screamer_register, amp_tavrelCorvane_register, convolver_register, delay2_register,
                                  reverb_2_register})
            registration(cores);
        for (const MODULE_CORE_INFO& info : cores) {
            orucModuleCore<T, n>* module = nullptr;
            if constexpr (n == 0) module = info.pCreateFloat(&engine);
            else module = info.pCreateDouble(&engine);
            module->resetChannelMode();
            modules.push_back(module);
        }
        engine.getModuleChain().assign(modules.begin(), modules.end());
    }
    engine.prepareProcessing();
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        out[c].resize(size_t(frames));
        for (int i = 0; i < frames; ++i) in[c].push_back(0.3f * std::sin(0.05f * float(i) * float(c + 1)));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int warm = 0; warm < 30000 / frames + 1; ++warm) engine.processPlanar(inputs, outputs, frames);
    measuredBlocks(engine, inputs, outputs, frames, blocks);
    engine.unprepareProcessing();
    engine.getModuleChain().clear();
    for (auto* module : modules) delete module;
    return std::isfinite(out[0][0]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s float|double empty|rig <frames per block> <blocks>\n", argv[0]);
        return 2;
    }
    const bool rig = std::strcmp(argv[2], "rig") == 0;
    const int frames = std::atoi(argv[3]), blocks = std::atoi(argv[4]);
    if (frames <= 0 || blocks <= 0) return 2;
    if (std::strcmp(argv[1], "float") == 0) return run<float, 0>(rig, frames, blocks);
    if (std::strcmp(argv[1], "double") == 0) return run<double, 1>(rig, frames, blocks);
    return 2;
}
