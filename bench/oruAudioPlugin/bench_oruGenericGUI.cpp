// The editor on the real engine with 16 modules (test types, panels 128 pixels high, the
// build's skin): opening it, and how long the audio thread finds the chain lock taken meanwhile
// (every block that finds it taken plays muted); beside it the same opening with the chain
// lock held throughout, as the reference. And one rebuild after an insert into 16 modules.
// Needs an X server (DISPLAY).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <wx/frame.h>

#include "TarnixGUI.h"
#include "oruGuiBenchMain.h"
#include "oruTestModules.h"
#include "oruTestPanels.h"
#include "oruWxEditorServices.h"

namespace {

constexpr int kModules = 16;

std::unique_ptr<oruEditorTestSkin> g_skin;
wxFrame* g_frame = nullptr;

std::unique_ptr<oruEditorTestEngine> makeEngine()
{
    auto engine = std::make_unique<oruEditorTestEngine>();
    engine->rowCount = 16;
    engine->postCtor(-1, -1);
    for (int i = 0; i < kModules; ++i) engine->append("test_gain");
    return engine;
}

// Polls the chain lock from another thread, as the audio thread does, and keeps the longest
// stretch in which it stayed taken.
class LockWatch {
public:
    explicit LockWatch(oruChainLock& lock) : m_lock(lock), m_thread([this] { run(); }) {}
    ~LockWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    double longestMs() const { return m_longestNs.load() / 1e6; }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        clock::time_point heldSince{};
        bool held = false;
        while (!m_stop) {
            const auto now = clock::now();
            if (m_lock.TryEnter()) {
                m_lock.Leave();
                held = false;
            } else if (!held) {
                held = true;
                heldSince = now;
            } else {
                const int64_t span = std::chrono::duration_cast<std::chrono::nanoseconds>(now - heldSince).count();
                if (span > m_longestNs) m_longestNs = span;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    oruChainLock& m_lock;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_longestNs{0};
    std::thread m_thread;
};

void openEditor(benchmark::State& state, bool lockHeldThroughout)
{
    auto engine = makeEngine();
    double longest = 0.0;
    for (auto _ : state) {
        {
            LockWatch watch(*engine->getChainLock());
            if (lockHeldThroughout) {
                oruChainLocker lock(*engine->getChainLock());
                benchmark::DoNotOptimize(engine->createGUI(g_frame));
            } else {
                benchmark::DoNotOptimize(engine->createGUI(g_frame));
            }
            state.PauseTiming();
            longest = std::max(longest, watch.longestMs());
        }
        engine->OnDestroyGUI();
        state.ResumeTiming();
    }
    state.counters["lock_held_ms"] = longest;
    state.counters["block64_ms"] = 64.0 / 44.1;  // one 64-frame block at 44.1 kHz
}

void BM_OpenEditor16(benchmark::State& state) { openEditor(state, false); }
BENCHMARK(BM_OpenEditor16)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenEditor16_LockHeldReference(benchmark::State& state) { openEditor(state, true); }
BENCHMARK(BM_OpenEditor16_LockHeldReference)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RebuildAfterInsert16(benchmark::State& state)
{
    auto engine = makeEngine();
    oruGenericGUI* gui = engine->createGUI(g_frame);
    const int gain = engine->core("test_gain");
    for (auto _ : state) {
        state.PauseTiming();
        engine->insertModuleLast(gain);
        state.ResumeTiming();
        gui->refreshModuleConfiguration(true);
        state.PauseTiming();
        engine->deleteModule(engine->at(engine->getModuleCount() - 1));
        gui->refreshModuleConfiguration(true);
        gui->thaw();
        state.ResumeTiming();
    }
    engine->OnDestroyGUI();
}
BENCHMARK(BM_RebuildAfterInsert16)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    const int result = oruRunGuiBenchmarks(argc, argv, "bench_oruGenericGUI", [] {
        oruSetExtraModuleRegistration(&oruRegisterTestModules);
        oruInstallWxEditorServices();
        oruInstallTarnelGUI();
        oruRegisterTestPanels();
        g_skin = std::make_unique<oruEditorTestSkin>(OSTRANA_SKIN_DIR);
        g_skin->writeBackground("test_gain", 128, 120, 40, 40);
        g_frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(800, 1100));
        g_frame->Show();
    });
    g_skin.reset();
    return result;
}
