// The silence that opening the editor causes: the engine mutes its output from the start of
// effEditOpen until the editor is built, so the open's wall time bounds the gap. Measured with a
// chain of 16 test gain modules in OstranaVstTest.so, inside the test host's plain X window (needs
// a display), against one 256-frame block of the same chain in the same run: the ratio is the
// gap in blocks. The engine has no editor of its own yet, so this is the stand-in editor's gap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"
#include "oruVst2Host.h"
#include "oruVst2HostWindow.h"

namespace {

constexpr int kModules = 16;
constexpr int kFrames = 256;

// A program of kModules test gain modules, written by an engine of this process.
std::vector<uint8_t> chainProgram()
{
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* engine = wrapper.activeEngine();
    oruRegisterTestModules(*engine->getModuleCoreList());
    for (int i = 0; i < kModules; ++i)
        engine->insertModuleLast(engine->getModuleCoreIndex("test_gain"));
    void* data = nullptr;
    int size = 0;
    std::vector<uint8_t> bytes;
    if (engine->getPreset(&data, &size))
        bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    wrapper.deleteEngines();
    return bytes;
}

// One plug-in instance running the chain; null with a message when it cannot start.
struct Setup {
    std::unique_ptr<oruVst2Module> module;
    std::unique_ptr<oruVst2Instance> host;
};

bool start(Setup& setup, benchmark::State& state)
{
    std::string error;
    setup.module = oruVst2Module::load(OSTRANA_VST_TEST_SO, error);
    if (!setup.module) {
        state.SkipWithError(error.c_str());
        return false;
    }
    static const std::vector<uint8_t> program = chainProgram();
    setup.host = std::make_unique<oruVst2Instance>();
    if (program.empty() || !setup.host->start(setup.module->entry())) {
        state.SkipWithError("the plug-in did not start with the chain");
        return false;
    }
    setup.host->setChunk(program.data(), static_cast<intptr_t>(program.size()), true);
    // The chain is in: the plug-in hands back a chunk as large as the one it was given.
    if (setup.host->getChunk(true).size() != program.size()) {
        state.SkipWithError("the plug-in did not take the chain");
        return false;
    }
    return true;
}

void BM_ChainBlock(benchmark::State& state)
{
    Setup setup;
    if (!start(setup, state))
        return;
    const std::vector<std::vector<float>> in(2, std::vector<float>(kFrames, 0.25f));
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.host->process(in, kFrames));
    setup.host->close();
}

void BM_EditorOpenGap(benchmark::State& state)
{
    if (getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs an X display");
        return;
    }
    Setup setup;
    if (!start(setup, state))
        return;
    oruVst2HostWindow window;
    int width = 0;
    int height = 0;
    if (!window.ok() || !oruVst2HostWindow::editorSize(*setup.host, width, height) || !window.create(width, height)) {
        state.SkipWithError("no host window");
        return;
    }
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const intptr_t opened = window.openEditor(*setup.host);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (opened != 1) {
            state.SkipWithError("effEditOpen answered 0");
            break;
        }
        state.PauseTiming();
        window.pump(*setup.host, 30);
        setup.host->dispatch(effEditClose);
        window.pump(*setup.host, 30);
        state.ResumeTiming();
    }
    setup.host->close();
}

}  // namespace

BENCHMARK(BM_ChainBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorOpenGap)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);
