// What the plug-in shell adds to a block, blocks of 64 and 256 frames at 44.1 kHz, three ways in
// one run: the engine's processPlanar called directly; processReplacing of the plug-in object
// linked into this program (the adapter's own cost); processReplacing through the loaded
// OstranaVst.so (adapter plus the engine as built into the shared object). Compare the lines of
// one run: their ratios are the costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruVst2Host.h"
#include "oruVSTWrapper.h"

namespace {

struct Block {
    explicit Block(int frames) : in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames))
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                in[c][i] = 0.5f * static_cast<float>(std::sin(0.0627 * (c + 1) * i));
        inputs[0] = in[0].data();
        inputs[1] = in[1].data();
        outputs[0] = out[0].data();
        outputs[1] = out[1].data();
    }
    std::vector<std::vector<float>> in, out;
    float* inputs[2];
    float* outputs[2];
};

void setRealTimeCounter(benchmark::State& state, int frames)
{
    // Multiple of real time: seconds of audio per second of processing.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 44100.0, benchmark::Counter::kIsRate);
}

// An empty installation folder: no options file (the float engine), nothing of the machine's.
// Removed when the program ends.
void useEmptyInstallation()
{
    struct Folder {
        Folder()
        {
            char name[] = "/tmp/ostrana-bench-XXXXXX";
            if (const char* made = mkdtemp(name))
                path = made;
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static Folder folder;
    setenv("OSTRANA_INSTALL_DIR", folder.path.empty() ? "/nonexistent" : folder.path.c_str(), 1);
}

// Blocks through the effect record's processReplacing, as a host calls it.
void processThroughHost(benchmark::State& state, oruVst2Instance& host, int frames)
{
    Block block(frames);
    AEffect* effect = host.effect();
    for (auto _ : state) {
        effect->processReplacing(effect, block.inputs, block.outputs, frames);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    setRealTimeCounter(state, frames);
}

void BM_ThroughPlugin(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    useEmptyInstallation();
    std::string error;
    static std::unique_ptr<oruVst2Module> module = oruVst2Module::load(OSTRANA_VST_SO, error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    oruVst2Instance host;
    if (!host.start(module->entry())) {
        state.SkipWithError("the plug-in made no instance");
        return;
    }
    processThroughHost(state, host, frames);
}

void BM_EngineDirect(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    useEmptyInstallation();
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* engine = wrapper.activeEngine();
    // The calls the plug-in makes on the way to its first block, and nothing else.
    engine->setChannels(engine->getChannelCount());
    engine->setExternalSampleRate(44100.0f);
    engine->OnStartStream();
    Block block(frames);
    for (auto _ : state) {
        engine->processPlanar(block.inputs, block.outputs, frames);
        benchmark::DoNotOptimize(block.out[0].data());
    }
    setRealTimeCounter(state, frames);
    wrapper.deleteEngines();
}

// The plug-in object in this program, driven through its effect record like a host drives it.
void BM_ShellInProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    useEmptyInstallation();
    oruVst2Instance host;
    if (!host.start([](audioMasterCallback h) { return oruVst2PluginEntry(h, oruVstCreateEffect); })) {
        state.SkipWithError("no instance");
        return;
    }
    processThroughHost(state, host, frames);
}
BENCHMARK(BM_ShellInProcess)->Arg(64)->Arg(256);
BENCHMARK(BM_EngineDirect)->Arg(64)->Arg(256);
BENCHMARK(BM_ThroughPlugin)->Arg(64)->Arg(256);

}  // namespace
