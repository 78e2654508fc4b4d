// The module panels: the tuner's display tick at the skin's real picture sizes (the drawing
// alone, and the panel's whole tick with its immediate repaint), beside a plain copy of the two
// pictures as the reference; and how long the audio thread waits for the chain lock while every
// panel timer of a 16-module chain (one module of each type, the editor open) runs, beside the
// same chain with the editor closed; and the editor's idle CPU on the GUI thread with the chain
// header's meters running, beside the same editor with its meter timer stopped; and opening the
// editor on the chain of every type, both engines, warm (BM_EditorOpen16Types_*) and as the first
// open of a process (BM_EditorOpen16TypesCold_*, a child process per open): the time until the
// view is painted whole, and (all_windows_ms) until every panel below it has its window too,
// with the toolkit windows the editor had when its view showed whole (windows_in_view).
// Needs an X server (DISPLAY).
//
//   DISPLAY=:N build/dev/bench/OstranaTarn/bench_modulePanels
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>

#include <time.h>
#include <unistd.h>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "TarnixGUI.h"
#include "chainHeaderPanel.h"
#include "TarnixNative_lumr.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruGuiBenchMain.h"
#include "oruStaticBitmap.h"
#include "oruTestPanels.h"
#include "oruWxEditorServices.h"
#include "utl_tuner_gui.h"
#include "utl_tuner_gui_display.h"

namespace {

std::unique_ptr<oruEditorTestSkin> g_skin;
wxFrame* g_frame = nullptr;

// Runs the GUI thread's events for about `ms` milliseconds.
void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_ptr<oruBitmap> skinPicture(const char* name)
{
    return oruLoadBitmap(oruGetDataRoot() + "/skins/" + name, wxBITMAP_TYPE_ANY);
}

// --- the tuner's tick ---

struct TunerPictures {
    TunerPictures()
        : graphBackground(skinPicture("tuner_dial.png")), strobeBackground(skinPicture("tuner_strobe.png"))
    {
        oruTunerDrawScale(*graphBackground);
        graph = std::make_unique<oruBitmap>(*graphBackground);
        strobe = std::make_unique<oruBitmap>(*strobeBackground);
    }
    oruTunerImages images() { return {graph.get(), graphBackground.get(), strobe.get(), strobeBackground.get()}; }
    std::unique_ptr<oruBitmap> graphBackground, strobeBackground, graph, strobe;
};

void BM_TunerDraw(benchmark::State& state)
{
    TunerPictures p;
    oruTunerDisplayState display;
    const oruTunerNoteName name = [](int) { return std::string("A# 4"); };
    int tick = 0;
    for (auto _ : state) {
        // A steady, slightly sharp reading: needle, both names and moving bars are drawn.
        oruTunerTick(display, {49, 7.0f + 0.1f * float(tick++ % 10), 5.0f}, p.images(), name);
        benchmark::DoNotOptimize(p.graph->rowPointer(0));
    }
    state.counters["width"] = p.graph->GetWidth();
    state.counters["strobe_width"] = p.strobe->GetWidth();
}
BENCHMARK(BM_TunerDraw)->Unit(benchmark::kMicrosecond);

// The reference: copying both clean pictures over the shown ones.
void BM_TunerDraw_CopyReference(benchmark::State& state)
{
    TunerPictures p;
    for (auto _ : state) {
        p.graph->copyPixelsFrom(p.graphBackground.get());
        p.strobe->copyPixelsFrom(p.strobeBackground.get());
        benchmark::DoNotOptimize(p.graph->rowPointer(0));
    }
}
BENCHMARK(BM_TunerDraw_CopyReference)->Unit(benchmark::kMicrosecond);

// A stand-in tuner with a steady reading, for the panel's whole tick.
class SteadyTuner : public II_miscCoreAccess {
public:
    const char* getTypeName() override { return "utl_tuner"; }
    int getCategory() override { return 6; }
    int getChainRole() override { return 0; }
    bool isActive() override { return true; }
    void setEnabled(bool) override {}
    bool setParameterText(int, const wxString&) override { return false; }
    bool setParameterBool(int, bool) override { return true; }
    bool setParameterInt(int, int) override { return true; }
    bool setParameterFloat(int, float) override { return true; }
    bool getParameterText(int, wxString* out) override
    {
        *out = "A# 4";
        return false;
    }
    bool getParameterBool(int, bool* out) override { return *out = false; }
    bool getParameterInt(int, int* out) override
    {
        *out = 49;
        return false;
    }
    bool getParameterFloat(int id, float* out) override
    {
        *out = id == kOruTunerCents ? 7.0f : id == kOruTunerStrength ? 5.0f : 440.0f;
        return false;
    }
    int getPresetSize(int) override { return 0; }
    unsigned char* getPreset(int) override { return nullptr; }
    int resetPreset() override { return 1; }
    int setPreset(const void*, int, int) override { return 0; }
    void prepare() override {}
    void unprepare() override {}
    bool isPrepared() override { return true; }
    void clearGUI() override {}
    int getChannelMode() override { return 2; }
    void setChannelMode(int) override {}
    void describeComponents(II_tweakModuleDialog*) override {}
    void setupFilterEditor(II_tweakModuleGenfilter*, int) override {}
    float getSampleRate() override { return 48000.0f; }
    void doSkipProcessing() override {}
    void dontSkipProcessing() override {}
    void lock() override {}
    void unlock() override {}
    void processFloat(float**, int, int) override {}
    void processDouble(double**, int, int) override {}
    wxString getDefaultCabinetPath() override { return {}; }
    void loadDefaultCabinet(const wxString&) override {}
    void refreshGUI() override {}
};

void BM_TunerPanelTick(benchmark::State& state)
{
    TarnixNative_lumr<float, 0> engine(nullptr);
    engine.postCtor(-1, -1);
    oruGenericGUI* gui = engine.createGUI(g_frame);
    SteadyTuner tuner;
    const int position[2] = {0, 140};
    auto* panel = new utl_tuner_gui(gui, &tuner, &engine, position);
    panel->setUpPanel();
    panel->Raise();
    pump(200);  // composed pictures
    wxTimerEvent tick(*panel->timer());
    for (auto _ : state) panel->OnTimer(tick);  // draws, repaints both displays at once, re-arms
    panel->Destroy();
    engine.OnDestroyGUI();
}
BENCHMARK(BM_TunerPanelTick)->Unit(benchmark::kMicrosecond);

// --- the audio thread's wait for the chain lock while the panels' timers run ---

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;

// Plays blocks at the stream's pace; before each block it takes the chain lock as the block
// entry does and keeps how long that took.
class PacedAudio {
public:
    // With swell the tone's level rises and falls (0.7 Hz), so the meters change at every tick.
    explicit PacedAudio(TarnixNative_lumr<float, 0>& engine, bool swell = false)
        : m_engine(engine), m_swell(swell), m_thread([this] { run(); })
    {
    }
    ~PacedAudio() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::vector<double> waitsUs;  // one per block; read after stop

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        std::vector<float> in(2 * kBlock), out(2 * kBlock);
        float* ins[2] = {in.data(), in.data() + kBlock};
        float* outs[2] = {out.data(), out.data() + kBlock};
        const auto period = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate));
        auto next = clock::now();
        long sample = 0;
        while (!m_stop) {
            const float seconds = float(sample) / float(kRate);
            const float level = m_swell ? 0.3f * (0.55f + 0.45f * std::sin(2.0f * 3.14159265f * 0.7f * seconds)) : 0.3f;
            for (int i = 0; i < kBlock; ++i, ++sample)
                ins[0][i] = ins[1][i] = level * std::sin(2.0f * 3.14159265f * 110.0f * float(sample) / float(kRate));
            const auto asked = clock::now();
            m_engine.getChainLock()->Enter();
            const auto got = clock::now();
            m_engine.getChainLock()->Leave();
            waitsUs.push_back(std::chrono::duration<double, std::micro>(got - asked).count());
            m_engine.processPlanar(ins, outs, kBlock);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    TarnixNative_lumr<float, 0>& m_engine;
    const bool m_swell;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const char* const kEveryType[] = {"fx_gr8", "reverb_2", "amp_tavrelCorvane", "amp_tavrelBrimstar",
                                  "pre_tavrelCorvane", "power_tavrelCorvane", "power_01", "convolver",
                                  "ped_screamer", "compressor_simple", "chorus", "wah",
                                  "fx_03", "delay2", "utl_tuner", "utl_levels"};

void chainLockWait(benchmark::State& state, bool editorOpen)
{
    TarnixNative_lumr<float, 0> engine(nullptr);
    engine.postCtor(-1, -1);
    engine.setExternalSampleRate(float(kRate));
    engine.setMaxBlockSize(kBlock);
    for (const char* type : kEveryType) engine.insertModuleLast(engine.getModuleCoreIndex(type));
    oruGenericGUI* gui = editorOpen ? engine.createGUI(g_frame) : nullptr;
    pump(300);
    engine.prepareProcessing();
    std::vector<double> waits;
    for (auto _ : state) {
        PacedAudio audio(engine);
        pump(3000);  // the panels' timers (tuner, compressor, levels, header meters) run meanwhile
        audio.stop();
        waits.insert(waits.end(), audio.waitsUs.begin(), audio.waitsUs.end());
    }
    std::sort(waits.begin(), waits.end());
    state.counters["modules"] = engine.getModuleCount();
    state.counters["panels"] = gui ? engine.getModuleCount() : 0;
    state.counters["blocks"] = double(waits.size());
    state.counters["wait_max_us"] = waits.empty() ? 0.0 : waits.back();
    state.counters["wait_p99_us"] = waits.empty() ? 0.0 : waits[size_t(0.99 * double(waits.size() - 1))];
    state.counters["wait_mean_us"] = waits.empty() ? 0.0 : std::accumulate(waits.begin(), waits.end(), 0.0) / double(waits.size());
    state.counters["block_us"] = 1e6 * kBlock / kRate;
    if (gui) engine.OnDestroyGUI();
    engine.unprepareProcessing();
}

void BM_ChainLockWait_PanelTimers16(benchmark::State& state) { chainLockWait(state, true); }
BENCHMARK(BM_ChainLockWait_PanelTimers16)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ChainLockWait_EditorClosedReference(benchmark::State& state) { chainLockWait(state, false); }
BENCHMARK(BM_ChainLockWait_EditorClosedReference)->Unit(benchmark::kMillisecond)->Iterations(2);

// --- opening the editor on a chain of every module type ---

// The engine of the opening benchmarks: one module of each type.
template <typename T, int n>
struct EveryTypeEngine {
    EveryTypeEngine() : engine(nullptr)
    {
        engine.postCtor(-1, -1);
        engine.setExternalSampleRate(float(kRate));
        engine.setMaxBlockSize(kBlock);
        for (const char* type : kEveryType) engine.insertModuleLast(engine.getModuleCoreIndex(type));
    }
    TarnixNative_lumr<T, n> engine;
};

// CPU time of the calling thread, milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

bool g_editorOpened = false;  // an editor was opened in this process

// The windows that have had a paint event since it was installed.
class PaintWatch : public wxEventFilter {
public:
    PaintWatch() { wxEvtHandler::AddFilter(this); }
    ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT) painted.insert(event.GetEventObject());
        return Event_Skip;
    }
    bool hasPainted(const wxWindow* window) const { return painted.count(const_cast<wxWindow*>(window)) > 0; }
    std::set<wxObject*> painted;
};

// Whether every window in the editor's view, panels and their controls, has painted once: the
// editor shows its view whole. Nothing waits for a turn to appear.
bool viewPaintedWhole(oruGenericGUI* gui, const PaintWatch& watch)
{
    if (gui->rebuildPending() || gui->panelsWaitingToShow() > 0 || gui->isFrozen()) return false;
    const wxRect view(0, 0, kOruPanelWidth, gui->rows() * kOruRowHeight);
    for (wxWindow* panel : gui->GetChildren()) {
        if (!panel->GetHandle() || !panel->IsShown() || !panel->GetRect().Intersects(view)) continue;
        if (!dynamic_cast<oruModulePanel*>(panel)) continue;
        if (!watch.hasPainted(panel)) return false;
        for (wxWindow* control : panel->GetChildren()) {
            const wxRect area(control->GetRect().GetPosition() + panel->GetPosition(), control->GetSize());
            if (control->IsShown() && area.Intersects(view) && !watch.hasPainted(control)) return false;
        }
    }
    return true;
}

// The toolkit windows made under `window` (it not counted).
int windowsUnder(const wxWindow* window)
{
    int count = 0;
    for (const wxWindow* child : window->GetChildren())
        if (child->GetHandle()) count += 1 + windowsUnder(child);
    return count;
}

// Opens the editor and answers the wall time until it shows its view whole (its first stack
// built, the rebuilds its opening posted done, every panel and control in view painted),
// milliseconds, and in `cpuMs` the GUI thread's CPU time of it; the editor stays open. The
// host's idle turns come whenever the event loop has nothing to do. `allMs`: the time from the
// start until every module panel has its window and the loop is quiet. `windows`: the toolkit
// windows under the editor when its view showed whole (panels, their controls, the scroll bar).
template <typename T, int n>
double openEditor(TarnixNative_lumr<T, n>& engine, double* cpuMs = nullptr, double* allMs = nullptr,
                  int* windows = nullptr)
{
    PaintWatch watch;
    const double cpu0 = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    oruGenericGUI* gui = engine.createGUI(g_frame);
    while (!viewPaintedWhole(gui, watch)) {
        if (since() > 20000.0) {
            std::fprintf(stderr, "the editor's view was not painted whole within 20 s\n");
            std::exit(1);
        }
        if (wxTheApp->Pending()) wxTheApp->Dispatch();
        else gui->noteIdleTurn();
    }
    g_editorOpened = true;
    if (cpuMs) *cpuMs = threadCpuMs() - cpu0;
    if (windows) *windows = windowsUnder(gui);
    const double openMs = since();
    const auto allWindows = [gui, &engine] {
        for (int k = 0; k < engine.getModuleCount(); ++k)
            if (oruModulePanel* panel = engine.getGUI(k, gui); panel && !panel->GetHandle()) return false;
        return true;
    };
    while (!allWindows() || gui->rebuildPending() || wxTheApp->Pending()) {
        while (wxTheApp->Pending()) wxTheApp->Dispatch();
        gui->noteIdleTurn();
    }
    if (allMs) *allMs = since();
    return openMs;
}

// Wall time of opening the editor and closing it again, on a chain of one module of each
// type, warm: an editor was open before in this process (the glyph atlases and the picture
// cache are as it left them). The cold open is BM_EditorOpen16TypesCold_*.
template <typename T, int n>
void editorOpen16(benchmark::State& state)
{
    EveryTypeEngine<T, n> chain;
    auto& engine = chain.engine;
    if (!g_editorOpened) {
        openEditor(engine);
        engine.OnDestroyGUI();
        pump(20);
    }
    std::vector<double> opens;
    double cpuMs = 0.0, allMs = 0.0;
    int windows = 0;
    for (auto _ : state) {
        double cpu = 0.0, all = 0.0;
        opens.push_back(openEditor(engine, &cpu, &all, &windows));
        state.SetIterationTime(opens.back() / 1000.0);
        cpuMs += cpu;
        allMs += all;
        state.PauseTiming();
        engine.OnDestroyGUI();
        pump(20);
        state.ResumeTiming();
    }
    oruStopPrefetchingPictures();  // see coldOpenChild
    std::sort(opens.begin(), opens.end());
    state.counters["modules"] = engine.getModuleCount();
    state.counters["open_min_ms"] = opens.empty() ? 0.0 : opens.front();
    state.counters["open_max_ms"] = opens.empty() ? 0.0 : opens.back();
    state.counters["open_cpu_ms"] = opens.empty() ? 0.0 : cpuMs / double(opens.size());
    state.counters["all_windows_ms"] = opens.empty() ? 0.0 : allMs / double(opens.size());
    state.counters["windows_in_view"] = windows;
    state.counters["picture_cache_mb"] = double(oruPictureCacheStats().bytes) / double(1 << 20);
}
BENCHMARK_TEMPLATE(editorOpen16, float, 0)->Name("BM_EditorOpen16Types_float")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_TEMPLATE(editorOpen16, double, 1)->Name("BM_EditorOpen16Types_double")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The first open of a process, as a guitarist's first open of the editor: each iteration runs
// this program again as a child that only opens the editor once ("--cold-open=<engine>") and
// prints the time. The child's start-up (the GUI library, the skin folder) is not counted. The
// child opens the editor 100 ms after its start; "AfterStart": its start prepared the opening
// (oruPrepareEditorOpening) as the plug-in's and the host's start do, else only the opening
// itself prepares it.
const char* const kColdOpenFlag = "--cold-open=";

void editorOpenCold(benchmark::State& state, std::string engineName)
{
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("cannot find this program's path");
        return;
    }
    const std::string command = std::string("'") + self + "' " + kColdOpenFlag + engineName + " 2>/dev/null";
    std::vector<double> opens;
    double cpuMs = 0.0, decodedHere = 0.0, allMs = 0.0, engineMs = 0.0;
    int windows = 0;
    for (auto _ : state) {
        FILE* child = popen(command.c_str(), "r");
        double ms = -1.0, cpu = 0.0, all = 0.0, engine = 0.0;
        long long decoded = 0, prefetched = 0;
        char line[256];
        while (child && std::fgets(line, sizeof line, child))
            if (std::sscanf(line, "cold_open_ms=%lf cpu_ms=%lf decoded=%lld prefetched=%lld all_ms=%lf engine_ms=%lf windows=%d",
                            &ms, &cpu, &decoded, &prefetched, &all, &engine, &windows) == 7)
                break;
        const int status = child ? pclose(child) : -1;
        if (status != 0 || ms < 0.0) {
            state.SkipWithError("the cold-open child failed");
            return;
        }
        opens.push_back(ms);
        cpuMs += cpu;
        allMs += all;
        engineMs += engine;
        decodedHere += double(decoded);
        state.SetIterationTime(ms / 1000.0);
    }
    std::sort(opens.begin(), opens.end());
    // The GUI thread's CPU time of an open, and the pictures it decoded itself (not ahead).
    state.counters["open_cpu_ms"] = opens.empty() ? 0.0 : cpuMs / double(opens.size());
    state.counters["decoded_by_open"] = opens.empty() ? 0.0 : decodedHere / double(opens.size());
    state.counters["all_windows_ms"] = opens.empty() ? 0.0 : allMs / double(opens.size());
    state.counters["windows_in_view"] = windows;
    // The making of the engine just before the open (its start of the editor's preparation
    // included), apart from the open.
    state.counters["engine_ms"] = opens.empty() ? 0.0 : engineMs / double(opens.size());
    state.counters["open_min_ms"] = opens.empty() ? 0.0 : opens.front();
    state.counters["open_max_ms"] = opens.empty() ? 0.0 : opens.back();
}
BENCHMARK_CAPTURE(editorOpenCold, float, "float")->Name("BM_EditorOpen16TypesCold_float")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(editorOpenCold, double, "double")->Name("BM_EditorOpen16TypesCold_double")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(editorOpenCold, floatStarted, "float,started")->Name("BM_EditorOpen16TypesColdAfterStart_float")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(editorOpenCold, doubleStarted, "double,started")->Name("BM_EditorOpen16TypesColdAfterStart_double")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// --- the chain header's meters: the editor's idle cost on the GUI thread ---


// The editor of an empty chain open while paced blocks of a tone that swells and fades play, so
// the meters change at every tick; GUI-thread CPU per second of idle editor, with the header's
// meter timer running or stopped.
void editorIdle(benchmark::State& state, bool metersRunning)
{
    TarnixNative_lumr<float, 0> engine(nullptr);
    engine.postCtor(-1, -1);
    engine.setExternalSampleRate(float(kRate));
    engine.setMaxBlockSize(kBlock);
    engine.setOutputLimiter(true);
    oruGenericGUI* gui = engine.createGUI(g_frame);
    pump(300);
    auto* header = dynamic_cast<chainHeaderPanel*>(gui->getChainHeader());
    if (!header || !header->meterTimer()) {
        state.SkipWithError("the editor has no chain header with a meter timer");
        engine.OnDestroyGUI();
        return;
    }
    if (!metersRunning) header->meterTimer()->Stop();
    engine.prepareProcessing();
    double cpuMs = 0.0, wallMs = 0.0;
    for (auto _ : state) {
        PacedAudio audio(engine, true);
        const double cpu0 = threadCpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        pump(3000);
        cpuMs += threadCpuMs() - cpu0;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        audio.stop();
    }
    state.counters["gui_cpu_ms_per_s"] = wallMs > 0.0 ? 1000.0 * cpuMs / wallMs : 0.0;
    state.counters["meter_timer"] = metersRunning ? 1 : 0;
    engine.OnDestroyGUI();
    engine.unprepareProcessing();
}

void BM_EditorIdle_MetersRunning(benchmark::State& state) { editorIdle(state, true); }
BENCHMARK(BM_EditorIdle_MetersRunning)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_EditorIdle_MetersOffReference(benchmark::State& state) { editorIdle(state, false); }
BENCHMARK(BM_EditorIdle_MetersOffReference)->Unit(benchmark::kMillisecond)->Iterations(2);

// The child keeps the editor open this long after the open (--hold-open-ms=N), for a look at it,
// scrolled to the end of the stack first with --scroll-to-end.
int g_holdOpenMs = 0;
bool g_scrollToEnd = false;

// The child's work, run as its only benchmark (inside the event loop): one open, printed.
void coldOpenChild(benchmark::State& state, const std::string& engineName)
{
    for (auto _ : state) {
        pump(100);  // the frame mapped, as a host's window is before it opens the editor
        double ms = -1.0, cpuMs = 0.0, allMs = 0.0;
        int windows = 0;
        const auto openAndHold = [&](auto& chain) {
            ms = openEditor(chain.engine, &cpuMs, &allMs, &windows);
            if (g_scrollToEnd)
                if (oruGenericGUI* gui = chain.engine.getMainGUI())
                    for (int k = 0; k < 100; ++k) gui->scrollByWheel(-120);
            pump(g_holdOpenMs / 2);
            std::printf("opened\n");
            std::fflush(stdout);
            pump(g_holdOpenMs / 2);
            chain.engine.OnDestroyGUI();
            // An editor's close leaves the pictures under way to their decoding threads; the
            // harness ends wx (and its image handlers) right after the benchmark, so the
            // program waits for them first, as the standalone program does.
            oruStopPrefetchingPictures();
        };
        // The engine made at once before the open, as a host loads the plug-in and opens its
        // editor: its making is timed apart (engine_ms), not in the open.
        double engineMs = 0.0;
        const auto made = [start = std::chrono::steady_clock::now(), &engineMs] {
            engineMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        if (engineName == "float" || engineName == "float,started") {
            EveryTypeEngine<float, 0> chain;
            made();
            openAndHold(chain);
        } else if (engineName == "double" || engineName == "double,started") {
            EveryTypeEngine<double, 1> chain;
            made();
            openAndHold(chain);
        } else {
            state.SkipWithError("unknown engine");
            return;
        }
        const oruPictureCacheState pictures = oruPictureCacheStats();
        std::printf("cold_open_ms=%.3f cpu_ms=%.3f decoded=%lld prefetched=%lld all_ms=%.3f engine_ms=%.3f windows=%d\n",
                    ms, cpuMs, pictures.decodes, pictures.prefetched, allMs, engineMs, windows);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    static std::string coldOpen;
    for (int k = 1; k < argc; ++k)
        if (std::strncmp(argv[k], kColdOpenFlag, std::strlen(kColdOpenFlag)) == 0) coldOpen = argv[k] + std::strlen(kColdOpenFlag);
        else if (std::strncmp(argv[k], "--hold-open-ms=", 15) == 0) g_holdOpenMs = std::atoi(argv[k] + 15);
        else if (std::strcmp(argv[k], "--scroll-to-end") == 0) g_scrollToEnd = true;
    void (*setUp)() = [] {
        oruInstallWxEditorServices();
        oruInstallTarnelGUI();
        g_skin = std::make_unique<oruEditorTestSkin>(OSTRANA_SKIN_DIR, false);
        const std::string root = g_skin->root().ToStdString();
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
        std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
        g_frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(800, 1100));
        g_frame->Show();
        if (coldOpen.find(",started") != std::string::npos) oruPrepareEditorOpening();
    };
    if (!coldOpen.empty()) {
        // The child runs its one open alone.
        benchmark::RegisterBenchmark("ColdOpenChild", coldOpenChild, coldOpen)->Iterations(1);
        static char filter[] = "--benchmark_filter=^ColdOpenChild/";
        char* childArgv[] = {argv[0], filter, nullptr};
        int childArgc = 2;
        const int result = oruRunGuiBenchmarks(childArgc, childArgv, "bench_modulePanels", setUp);
        g_skin.reset();
        return result;
    }
    const int result = oruRunGuiBenchmarks(argc, argv, "bench_modulePanels", setUp);
    g_skin.reset();
    return result;
}
