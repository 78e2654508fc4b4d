// What a host's audio thread meets in the plug-in, through the entry points only:
//  - BM_ProcessEventsProgramChange: the time of one effProcessEvents carrying a MIDI program
//    change (programs 0..3 of a bank saved beforehand);
//  - BM_AudioThreadWhileHostLoads: 10 000 blocks of 64 frames at 48 kHz while a host thread
//    sets program chunks and reads them back without pause; counters: the longest block
//    (the audio thread's longest wait included), and what the audio thread allocated (operator
//    new and malloc) and opened;
//  - BM_EngineChainWaitWhileHostLoads: the same against this tree's engine in-process, where
//    the engine itself reports the audio thread's longest chain-lock wait and the blocks that
//    found the lock held past its limit and played muted;
//  - BM_AudioThreadUnderLoad/<case>: five runs, each of 2 000 blocks of 64 frames with no
//    other work (the reference) and then 2 000 blocks under one load, as a host's threads bring
//    it: 1 MIDI program changes every 50 ms (effProcessEvents on the audio thread), 2 program
//    chunks loaded back to back, 3 a cabinet switch every 100 ms (chunks of two programs that
//    differ only in their cabinet, each a generated impulse of 100 000 taps), 4 every parameter
//    set (and read back) every block on the audio thread, 5 both 2 and 4. Counters: the
//    longest block without and with the load (medians over the runs) and the median, lowest
//    and highest of the runs' ratios; the ratios of the 99th percentile and of the median
//    block; blocks played muted (exact zeros out of a 440 Hz tone), blocks played quiet (a
//    peak below 10 % of the median block peak without load: a load that fades in from
//    silence makes them); what the audio thread allocated, opened, waited for (locks found
//    held by another thread), the threads it woke (system calls) and the page faults it took
//    (under load and in the reference).
//  - BM_KnobSweep/<engine>/<sweep>/<frames>: a chain of every module type with every mappable
//    parameter mapped to a controller (the cabinet's two impulse switches among them, whose
//    reload the audio thread hands to the cabinet's loader thread), loaded by chunk; blocks of
//    <frames> frames at 48 kHz (at the stream's pace, 3 000 of 64 frames, as many seconds of
//    larger ones, at least 400) as they are, then as many each
//    led by one effProcessEvents that sets every mapped parameter (sweep 0) or the next one in
//    turn (sweep 1) (engine 0 single, 1 double precision). Counters: the longest and the median
//    block unswept and swept, the block period, the longest blocks as a share of it, the
//    longest extra time a block took for its values (the longest swept block less the unswept
//    median), the unswept and the swept blocks over half the period, what the audio thread allocated and
//    opened; half_period_check: where the unswept chain's median block takes less than a tenth
//    of the period, 1 when no swept block took more than half of it and 0 when one did; -1
//    where the unswept chain already takes a tenth or more (the bound does not apply). The
//    same figures of the audio thread's CPU time carry the suffix _cpu (a crowded machine's
//    preemptions left out). With this tree's plug-in, the apply itself: the time the top of
//    each block spent handing the values it took to the modules (host automation, the mapped
//    controllers' ring, the batch's closing recomputes), timed by the engine's own probe
//    (watchValueApply; off in the product) and read right after the block: apply_longest_us,
//    apply_p999_us, apply_median_us, apply_over_100us (blocks whose apply took longer),
//    applied_blocks (blocks that applied at all: one beside another thread's hold leaves its
//    values for the next), and the same of the unswept blocks (unswept_apply_*). The apply's
//    figures are wall time, a preemption on a crowded core included; the same figures with the
//    suffix _cpu are the audio thread's own CPU time in the apply (its work), and with the
//    suffix _unswitched the wall time of the applies in which the system did not switch the
//    thread off its core, whose count apply_switched gives. Blocks led by the same event list
//    (every 1024th) apply the same values (with every controller a block, to the same state:
//    every switch toggles in every block): apply_same_events_spread_cpu is
//    the median over the lists of their longest apply's CPU time over their shortest, and
//    apply_longest_same_events_shortest_us_cpu the shortest apply among the blocks that
//    carried the longest apply's list (what its values cost when the block met no other
//    hindrance).
//    The machine's own spread beside them: after each swept block (outside its times) the
//    same fixed arithmetic in registers (about 20 us), whose CPU time's median, longest, longest
//    over median and count over 4x the median are reference_work_*_cpu: what the machine alone
//    makes of the same work from block to block, to hold the apply's spread against.
//    OSTRANA_BENCH_TRACE set prints the longest applies with their blocks (with one controller
//    a block, the pairs mapped to it; the shortest and median apply of the blocks led by the
//    same list, and the CPU time of the block before), and for the loads above the longest
//    blocks of each kind with what the audio thread met in them; OSTRANA_BENCH_HOLDS set (this tree's plug-in only)
//    prints how long each place in the engine held the chain lock under the load.
//  - BM_ColdApply/<engine>/<flush>: the same chain and mapping as BM_KnobSweep through the
//    plug-in (this tree's only: the engine's apply probe), 400 blocks of 64 frames as fast as
//    they run, each led by an event list that moves every controller; with flush 1 a 64 MB
//    buffer is written through in quarters before the four blocks without values ahead of each
//    such block, so that its apply finds little of what it reads in any cache but what the
//    chain's own processing brought back (what a block meets after heavy blocks or beside other
//    processes), with flush 0 the same warm. Counters: the apply's median, 90th percentile and longest
//    (wall; median and 90th percentile of CPU time with the suffix _cpu).
//  - BM_ParameterApply/<engine>: this tree's engine in-process, a chain of one module of each
//    type in turn, each of its mappable parameters on its own (the module alone, so that the
//    rest of a chain does not hide a setter's cost in its own spread): for each, five rounds of
//    16 blocks of 64 frames at 48 kHz with no value and 16 blocks each led by a new value of
//    that parameter (a MIDI controller, applied at the top of the block), as fast as they run.
//    A parameter's apply cost is its swept blocks less the median unswept block of its rounds:
//    the median and the 90th percentile, in microseconds. Then the same rounds with every
//    mappable parameter of the module moved in each block (a row of id -1 per module): what one
//    block's values cost that module. Prints the ten parameters and the ten modules of highest
//    90th percentile (module, id, median, 90th percentile, longest); counters: the highest of each, the
//    parameters measured. Then each parameter's setter alone: the same number of values handed
//    to the module's setter directly between blocks (as the engine's map hands a controller's
//    value: scaled, rounded or toggled; the chain lock taken as outside a block), each call
//    timed; its median and longest call join the rows, the ten longest calls are printed, and
//    the highest of each are counters (highest_setter_median_us, highest_setter_longest_us);
//    OSTRANA_BENCH_TRACE set prints every parameter's setter.
// The runs against a host thread play their blocks at the stream's pace and a real-time
// priority, as a host's audio thread does (counter audio_thread_realtime: 1 when the system
// granted it), so that a busy machine's other work cannot stretch a measured wait.
// The shared object is OSTRANA_BENCH_VST_SO when set (another build to compare against),
// else this tree's OstranaVst.so.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruEdition.h"
#include "oruFormatWrapper.h"
#include "oruRealtimePriority.h"
#include "irSynth.h"
#include "orucGenericNative.h"
#include "oruParameterSweep.h"
#include "oruVst2Host.h"
#include "oruVSTWrapper.h"

namespace {

const char* pluginPath()
{
    const char* chosen = std::getenv("OSTRANA_BENCH_VST_SO");
    return chosen && *chosen ? chosen : OSTRANA_VST_SO;
}

// A cabinet of 100 000 taps at 48 kHz (the longest impulse the cabinet reads): a generated
// cabinet response followed by a slowly decaying seeded tail that no trim cuts short.
std::vector<float> longCabinet(uint64_t seed)
{
    constexpr size_t kTaps = 100000;
    std::vector<float> taps = irMakeCabinet(irCabinetShape{.seed = seed});
    float peak = 0.0f;
    for (float x : taps) peak = std::max(peak, std::fabs(x));
    for (float& x : taps) x /= peak > 0.0f ? peak : 1.0f;
    irRandom noise(seed ^ 0x7A11ull);
    const size_t head = taps.size();
    taps.resize(kTaps);
    for (size_t i = head; i < kTaps; ++i)
        taps[i] = float(0.5 * std::exp(-1.6 * double(i) / double(kTaps)) * noise.uniform());
    return taps;
}

// An installation folder of this run, holding the project's generated impulses and one bank
// of four saved programs (0 and 1 with the default cabinet, 2 and 3 with long cabinets A and
// B); removed at exit.
void useInstallationWithPrograms()
{
    struct Folder {
        Folder()
        {
            char name[] = "/tmp/ostrana-bench-rt-XXXXXX";
            if (const char* made = mkdtemp(name)) path = made;
            setenv("OSTRANA_INSTALL_DIR", path.c_str(), 1);
            std::filesystem::create_directories(path + "/banks");  // as an installation has it
            std::filesystem::create_directories(path + "/impulses/Bench");
            std::error_code copied;
            for (const char* folder : {"impulses", "reverbs"})
                std::filesystem::copy(std::filesystem::path(OSTRANA_BENCH_IMPULSES) / folder, path + "/" + folder,
                                      std::filesystem::copy_options::recursive, copied);
            oruFormatWrapperLive wrapper;
            wrapper.selectEngine();
            II_miscNativeAccess* engine = wrapper.activeEngine();
            engine->newBank();  // the factory bank takes no saves
            const int bank = engine->getCurrentBank();
            const char* cabinets[2] = {"Bench/Long cabinet A.wav", "Bench/Long cabinet B.wav"};
            for (int k = 0; k < 2; ++k)
                irWriteWav24(path + "/impulses/" + cabinets[k], longCabinet(0xCAB1u + uint64_t(k)), 1, 48000);
            // Programs 4 and 5: a chain of all 16 types, in two orders (the program-change roads).
            const std::vector<std::string> allTypes = {
                "fx_gr8",  "reverb_2",     "amp_tavrelCorvane", "amp_tavrelBrimstar", "pre_tavrelCorvane", "power_tavrelCorvane",
                "power_01", "convolver",   "ped_screamer",      "compressor_simple",  "chorus",            "wah",
                "fx_03",   "delay2",       "utl_tuner",         "utl_levels"};
            for (int order = 0; order < 2; ++order) {
                engine->setPreset(nullptr, 0, false);  // the empty program
                for (size_t k = 0; k < allTypes.size(); ++k)
                    engine->insertModuleLast(
                        engine->getModuleCoreIndex(allTypes[order == 0 ? k : allTypes.size() - 1 - k].c_str()));
                engine->savePresetToBank(wxString::Format("bench all types %d", order), bank, "", 4 + order);
            }
            // Programs with a chain a guitarist would play, so that loading one does real work.
            engine->setPreset(nullptr, 0, false);
            for (const char* type : {"ped_screamer", "amp_tavrelCorvane", "convolver", "reverb_2"})
                engine->insertModuleLast(engine->getModuleCoreIndex(type));
            for (int program = 0; program < 4; ++program) {
                if (program >= 2) {
                    II_miscCoreAccess* cabinet = engine->findModuleByTypeName("convolver");
                    if (cabinet) {
                        cabinet->setParameterBool(118, true);  // the name is in the impulse folder
                        cabinet->setParameterText(116, cabinets[program - 2]);
                    }
                }
                engine->savePresetToBank(wxString::Format("bench %d", program), bank, "", program);
            }
            wrapper.deleteEngines();
        }
        ~Folder()
        {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static Folder folder;
}

oruVst2Module* plugin()
{
    static std::unique_ptr<oruVst2Module> module = [] {
        useInstallationWithPrograms();
        std::string error;
        return oruVst2Module::load(pluginPath(), error);
    }();
    return module.get();
}

struct ProgramChange {
    explicit ProgramChange(int program)
    {
        std::memset(&event, 0, sizeof event);
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        event.midiData[0] = char(0xC0);
        event.midiData[1] = char(program);
        std::memset(&list, 0, sizeof list);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&event);
    }
    VstMidiEvent event;
    VstEvents list;
};

oruVst2Instance::Settings settings48k(int32_t blockSize)
{
    oruVst2Instance::Settings s;
    s.sampleRate = 48000.0f;
    s.blockSize = blockSize;
    return s;
}

void BM_ProcessEventsProgramChange(benchmark::State& state)
{
    oruVst2Module* module = plugin();
    if (!module) return state.SkipWithError("the plug-in did not load");
    oruVst2Instance host(settings48k(64));
    if (!host.start(module->entry())) return state.SkipWithError("the plug-in made no instance");
    ProgramChange changes[4] = {ProgramChange(0), ProgramChange(1), ProgramChange(2), ProgramChange(3)};
    AEffect* effect = host.effect();
    int next = 0;
    long allocations = 0, opens = 0;
    for (auto _ : state) {
        {
            oruAudioThreadScope audio;
            const long a0 = oruAudioThreadScope::allocations(), o0 = oruAudioThreadScope::opens();
            benchmark::DoNotOptimize(effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[next].list, 0.0f));
            allocations += oruAudioThreadScope::allocations() - a0;
            opens += oruAudioThreadScope::opens() - o0;
        }
        next = (next + 1) % 4;
        // Time for the loads a change hands off, outside the measured call.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
    }
    state.counters["allocations_per_call"] = double(allocations) / double(state.iterations());
    state.counters["file_opens_per_call"] = double(opens) / double(state.iterations());
    state.counters["program_after"] = double(effect->dispatcher(effect, effGetProgram, 0, 0, nullptr, 0.0f));
}
BENCHMARK(BM_ProcessEventsProgramChange)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_AudioThreadWhileHostLoads(benchmark::State& state)
{
    constexpr int kFrames = 64;
    constexpr int kBlocks = 10000;
    oruVst2Module* module = plugin();
    if (!module) return state.SkipWithError("the plug-in did not load");
    oruVst2Instance host(settings48k(kFrames));
    if (!host.start(module->entry())) return state.SkipWithError("the plug-in made no instance");
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].resize(kFrames);
        for (int i = 0; i < kFrames; ++i) in[c][size_t(i)] = 0.5f * std::sin(0.05f * float(i));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    AEffect* effect = host.effect();
    const std::vector<uint8_t> chunk = host.getChunk(true);
    double longestUs = 0.0;
    long allocations = 0, opens = 0;
    bool realtime = false;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread hostThread([&] {
            while (!stop.load()) {
                host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
                (void)host.getChunk(true);
            }
        });
        oruScopedRealtimePriority audioThread;
        realtime = audioThread.active();
        effect->processReplacing(effect, inputs, outputs, 16);  // one short block first
        oruBlockClock clock(kFrames, 48000.0);
        for (int b = 0; b < kBlocks; ++b) {
            clock.waitForNextBlock();
            oruAudioThreadScope audio;
            const long a0 = oruAudioThreadScope::allocations(), o0 = oruAudioThreadScope::opens();
            const auto t0 = std::chrono::steady_clock::now();
            effect->processReplacing(effect, inputs, outputs, kFrames);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            allocations += oruAudioThreadScope::allocations() - a0;
            opens += oruAudioThreadScope::opens() - o0;
            longestUs = std::max(longestUs, us);
        }
        stop.store(true);
        hostThread.join();
    }
    state.counters["longest_block_us"] = longestUs;
    state.counters["audio_allocations"] = double(allocations);
    state.counters["audio_file_opens"] = double(opens);
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
}
BENCHMARK(BM_AudioThreadWhileHostLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EngineChainWaitWhileHostLoads(benchmark::State& state)
{
    constexpr int kFrames = 64;
    constexpr int kBlocks = 10000;
    plugin();  // the installation folder
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    auto* engine = dynamic_cast<orucGenericNative<float, 0>*>(wrapper.activeEngine());
    if (!engine) return state.SkipWithError("the float engine was not selected");
    engine->setExternalSampleRate(48000.0f);
    engine->setMaxBlockSize(kFrames);
    engine->OnStartStream();
    void* data = nullptr;
    int size = 0;
    engine->getPreset(&data, &size);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    delete[] static_cast<char*>(data);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kFrames, 0.25f);
        out[c].assign(kFrames, 0.0f);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    bool realtime = false;
    for (auto _ : state) {
        engine->resetChainWaitStatistics();
        std::atomic<bool> stop{false};
        std::thread hostThread([&] {
            while (!stop.load()) {
                engine->setPreset(chunk.data(), int(chunk.size()), false);
                void* copy = nullptr;
                int bytes = 0;
                engine->getPreset(&copy, &bytes);
                delete[] static_cast<char*>(copy);
            }
        });
        {
            oruScopedRealtimePriority audioThread;
            realtime = audioThread.active();
            oruBlockClock clock(kFrames, 48000.0);
            for (int b = 0; b < kBlocks; ++b) {
                clock.waitForNextBlock();
                engine->processPlanar(inputs, outputs, kFrames);
            }
        }
        stop.store(true);
        hostThread.join();
    }
    state.counters["longest_chain_wait_us"] = double(engine->getLongestChainWaitNs()) / 1000.0;
    state.counters["muted_busy_blocks"] = double(engine->getBusyChainBlocks());
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
    wrapper.deleteEngines();
}
BENCHMARK(BM_EngineChainWaitWhileHostLoads)->Iterations(1)->Unit(benchmark::kMillisecond);

// One block of the audio thread as the trace keeps it.
// One measured block of the audio thread.
struct BlockRecord {
    int run = 0;
    int index = 0;                 // within its segment
    bool loaded = false;
    double us = 0.0;               // the whole block: events, parameters and processReplacing
    double beforeProcessUs = 0.0;  // its events and parameters
    int64_t startNs = 0;
    long minorFaults = 0, involuntarySwitches = 0;
    long wakes = 0;  // threads it woke
};

int64_t steadyNs()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

rusage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// A host's audio thread under one kind of load; see the list at the top of the file.
void BM_AudioThreadUnderLoad(benchmark::State& state)
{
    constexpr int kFrames = 64;
    constexpr int kRuns = 5;
    constexpr int kSegmentBlocks = 2000;   // per run: this many blocks without the load, then as many under it
    constexpr int kSettleBlocks = 225;     // about 300 ms between a loaded segment and the next reference
    constexpr int kBlocksPer50Ms = 38;     // 38 blocks of 64 frames at 48 kHz
    const int load = int(state.range(0));
    const bool hostLoads = load == 2 || load == 3 || load == 5;
    oruVst2Module* module = plugin();
    if (!module) return state.SkipWithError("the plug-in did not load");
    oruVst2Instance host(settings48k(kFrames));
    if (!host.start(module->entry())) return state.SkipWithError("the plug-in made no instance");
    AEffect* effect = host.effect();
    ProgramChange changes[4] = {ProgramChange(0), ProgramChange(1), ProgramChange(2), ProgramChange(3)};
    // The chunks the host thread loads: the playing program's own chunk, or for the cabinet
    // switch the two programs that differ only in their long cabinet.
    auto chunkOf = [&](int program) {
        effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[program].list, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(load == 3 ? 1500 : 300));  // the program is in
        return host.getChunk(true);
    };
    std::vector<uint8_t> chunks[2];
    if (load == 3) {
        chunks[1] = chunkOf(3);
        chunks[0] = chunkOf(2);
    } else {
        chunks[0] = chunks[1] = chunkOf(0);
    }
    const int32_t params = effect->numParams;
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].resize(kFrames);
        inputs[c] = in[c].data();
        outputs[c] = out[c].data();
    }
    const bool trace = std::getenv("OSTRANA_BENCH_TRACE") != nullptr;
    oruChainLock* holds = nullptr;
    if (std::getenv("OSTRANA_BENCH_HOLDS") && pluginPath() == std::string(OSTRANA_VST_SO)) {
        holds = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(effect))->engine()->getChainLock();
        holds->recordHolds(true);
    }
    std::vector<BlockRecord> records;
    records.reserve(size_t(2 * kRuns * kSegmentBlocks));
    std::vector<std::pair<int64_t, int64_t>> loads;  // the host thread's loads: start and end
    loads.reserve(100000);
    std::vector<double> referenceLongest, loadedLongest, ratios, referenceBlocks, loadedBlocks;
    referenceBlocks.reserve(size_t(kRuns * kSegmentBlocks));
    loadedBlocks.reserve(size_t(kRuns * kSegmentBlocks));
    long muted = 0, quiet = 0, allocations = 0, opens = 0, waits = 0, wakes = 0, loadedFaults = 0, referenceFaults = 0;
    bool realtime = false;
    float steadyPeak = 0.0f;
    for (auto _ : state) {
        std::atomic<bool> loading{false}, idle{true}, stop{false};
        std::thread hostThread([&] {
            int next = 0;
            auto due = std::chrono::steady_clock::now();
            while (!stop.load()) {
                if (!loading.load() || !hostLoads) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    due = std::chrono::steady_clock::now();
                    continue;
                }
                if (load == 3) {  // a switch every 100 ms, the next at once when one took longer
                    std::this_thread::sleep_until(due);
                    due += std::chrono::milliseconds(100);
                    if (!loading.load()) continue;
                }
                idle.store(false);
                const int64_t start = steadyNs();
                host.setChunk(chunks[next].data(), static_cast<intptr_t>(chunks[next].size()), true);
                if (loads.size() < loads.capacity()) loads.emplace_back(start, steadyNs());
                idle.store(true);
                next ^= 1;
            }
        });
        oruScopedRealtimePriority audioThread;
        realtime = audioThread.active();
        oruBlockClock clock(kFrames, 48000.0);
        int64_t frame = 0;
        // One block at the stream's pace; measured unless `record` is null.
        auto play = [&](bool loaded, int b, BlockRecord* record) {
            for (int i = 0; i < kFrames; ++i, ++frame)
                in[0][size_t(i)] = in[1][size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
            clock.waitForNextBlock();
            oruAudioThreadScope audio;
            const long a0 = oruAudioThreadScope::allocations(), o0 = oruAudioThreadScope::opens(),
                       w0 = oruAudioThreadScope::waits(), k0 = oruAudioThreadScope::wakes();
            const rusage u0 = threadUsage();
            const auto t0 = std::chrono::steady_clock::now();
            if (loaded && load == 1 && b % kBlocksPer50Ms == 0)
                effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[(b / kBlocksPer50Ms) % 2].list, 0.0f);
            if (loaded && (load == 4 || load == 5)) {
                const float value = float(b % 11) / 10.0f;
                for (int32_t p = 0; p < params; ++p) effect->setParameter(effect, p, value);
                for (int32_t p = 0; p < params; ++p) benchmark::DoNotOptimize(effect->getParameter(effect, p));
            }
            const auto tp = std::chrono::steady_clock::now();
            effect->processReplacing(effect, inputs, outputs, kFrames);
            const auto t1 = std::chrono::steady_clock::now();
            const rusage u1 = threadUsage();
            if (!record) return 0.0f;
            *record = BlockRecord{0,
                                  b,
                                  loaded,
                                  std::chrono::duration<double, std::micro>(t1 - t0).count(),
                                  std::chrono::duration<double, std::micro>(tp - t0).count(),
                                  t0.time_since_epoch().count(),
                                  u1.ru_minflt - u0.ru_minflt,
                                  u1.ru_nivcsw - u0.ru_nivcsw,
                                  oruAudioThreadScope::wakes() - k0};
            if (loaded) {
                allocations += oruAudioThreadScope::allocations() - a0;
                opens += oruAudioThreadScope::opens() - o0;
                waits += oruAudioThreadScope::waits() - w0;
                wakes += oruAudioThreadScope::wakes() - k0;
            }
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (float x : out[c]) peak = std::max(peak, std::fabs(x));
            return peak;
        };
        for (int run = 0; run < kRuns; ++run) {
            // Between runs the load has stopped and every load it began is over.
            for (int b = 0; b < kSettleBlocks || !idle.load(); ++b) play(false, b, nullptr);
            double longest[2] = {0.0, 0.0};
            std::vector<float> peaks;
            peaks.reserve(size_t(kSegmentBlocks));
            for (int part = 0; part < 2; ++part) {
                const bool loaded = part == 1;
                if (loaded && run == 0) steadyPeak = float(median(std::vector<double>(peaks.begin(), peaks.end())));
                loading.store(loaded);
                for (int b = 0; b < kSegmentBlocks; ++b) {
                    BlockRecord record;
                    const float peak = play(loaded, b, &record);
                    record.run = run;
                    records.push_back(record);
                    longest[part] = std::max(longest[part], record.us);
                    (loaded ? loadedBlocks : referenceBlocks).push_back(record.us);
                    (loaded ? loadedFaults : referenceFaults) += record.minorFaults;
                    if (!loaded) {
                        peaks.push_back(peak);
                        continue;
                    }
                    if (peak == 0.0f) ++muted;
                    if (peak < 0.1f * steadyPeak) ++quiet;
                }
            }
            loading.store(false);
            referenceLongest.push_back(longest[0]);
            loadedLongest.push_back(longest[1]);
            ratios.push_back(longest[0] > 0.0 ? longest[1] / longest[0] : 0.0);
        }
        stop.store(true);
        hostThread.join();
    }
    if (trace) {
        // The longest blocks of each kind, with what the audio thread met in them and where the
        // host thread's load stood.
        for (int part = 0; part < 2; ++part) {
            std::vector<BlockRecord> sorted;
            for (const BlockRecord& r : records)
                if (r.loaded == (part == 1)) sorted.push_back(r);
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.us > b.us; });
            std::fprintf(stderr, "case %d, %s: median %.1f us, longest:\n", load, part ? "under load" : "without load",
                         sorted.empty() ? 0.0 : sorted[sorted.size() / 2].us);
            for (size_t i = 0; i < std::min<size_t>(12, sorted.size()); ++i) {
                const BlockRecord& r = sorted[i];
                double since = -1.0, until = -1.0;
                for (const auto& [start, end] : loads)
                    if (start <= r.startNs) {
                        since = double(r.startNs - start) / 1e3;
                        until = double(end - r.startNs) / 1e3;
                    }
                std::fprintf(stderr,
                             "  run %d block %4d %8.1f us (%6.1f before processReplacing) page faults %ld "
                             "preempted %ld wakes %ld; host load began %.0f us before, ends %.0f us after\n",
                             r.run, r.index, r.us, r.beforeProcessUs, r.minorFaults, r.involuntarySwitches, r.wakes, since,
                             until);
            }
        }
    }
    if (holds) {
        // Holds of every thread but the audio thread's own block entry (which records none).
        std::fprintf(stderr, "case %d, chain lock holds by place:\n", load);
        for (const oruChainLockHold& hold : holds->holds())
            std::fprintf(stderr, "  %9.1f us longest %8.2f us mean %7lld holds  %s:%u\n", double(hold.longestNs) / 1e3,
                         double(hold.totalNs) / 1e3 / double(hold.count), static_cast<long long>(hold.count), hold.file,
                         hold.line);
    }
    state.counters["longest_block_reference_us"] = median(referenceLongest);
    state.counters["longest_block_loaded_us"] = median(loadedLongest);
    state.counters["longest_ratio"] = median(ratios);
    state.counters["longest_ratio_lowest"] = ratios.empty() ? 0.0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["longest_ratio_highest"] = ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end());
    const double p99 = percentile(referenceBlocks, 0.99);
    state.counters["p99_ratio"] = p99 > 0.0 ? percentile(loadedBlocks, 0.99) / p99 : 0.0;
    state.counters["median_ratio"] = median(referenceBlocks) > 0.0 ? median(loadedBlocks) / median(referenceBlocks) : 0.0;
    state.counters["host_loads"] = double(loads.size());
    state.counters["muted_blocks"] = double(muted);
    state.counters["quiet_blocks"] = double(quiet);
    state.counters["audio_allocations"] = double(allocations);
    state.counters["audio_file_opens"] = double(opens);
    state.counters["audio_lock_waits"] = double(waits);
    state.counters["audio_thread_wakes"] = double(wakes);
    state.counters["audio_page_faults"] = double(loadedFaults);
    state.counters["audio_page_faults_reference"] = double(referenceFaults);
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
}
BENCHMARK(BM_AudioThreadUnderLoad)->DenseRange(1, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

// The engine's probe of the values' apply at the top of a block, reached through the instance
// (this tree's plug-in only; null engines elsewhere): the audio thread reads its own block's
// figure right after the block.
struct ApplyProbe {
    explicit ApplyProbe(AEffect* effect)
    {
        if (pluginPath() != std::string(OSTRANA_VST_SO)) return;
        II_miscNativeAccess* engine = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(effect))->engine();
        single = dynamic_cast<orucGenericNative<float, 0>*>(engine);
        twice = dynamic_cast<orucGenericNative<double, 1>*>(engine);
        watch(true);
    }
    ~ApplyProbe() { watch(false); }
    ApplyProbe(const ApplyProbe&) = delete;
    ApplyProbe& operator=(const ApplyProbe&) = delete;
    bool available() const { return single || twice; }
    void watch(bool on)
    {
        if (single) single->watchValueApply(on);
        if (twice) twice->watchValueApply(on);
    }
    int64_t applies() const { return single ? single->watchedValueApplies() : twice ? twice->watchedValueApplies() : 0; }
    double lastUs() const { return double(single ? single->lastValueApplyNs() : twice ? twice->lastValueApplyNs() : 0) / 1e3; }
    double lastCpuUs() const
    {
        return double(single ? single->lastValueApplyCpuNs() : twice ? twice->lastValueApplyCpuNs() : 0) / 1e3;
    }
    int64_t lastSwitches() const
    {
        return single ? single->lastValueApplySwitches() : twice ? twice->lastValueApplySwitches() : 0;
    }
    orucGenericNative<float, 0>* single = nullptr;
    orucGenericNative<double, 1>* twice = nullptr;
};

// The engine's parameter map as "module id, " names by MIDI controller number (empty for
// another build's plug-in).
template <typename Engine>
std::vector<std::string> enginePairsByController(Engine& engine)
{
    std::vector<std::string> names(128);
    const std::vector<typename Engine::Module*>& chain = engine.getModuleChain();
    for (const orucParamMapEntry& entry : *engine.getParamMap()) {
        if (entry.iMidiData < 0 || entry.iMidiData > 127) continue;
        const bool inChain = entry.iModuleIndex >= 0 && size_t(entry.iModuleIndex) < chain.size();
        names[size_t(entry.iMidiData)] += std::string(inChain ? chain[size_t(entry.iModuleIndex)]->getTypeName() : "chain") +
                                          " " + std::to_string(entry.iParameterId) + ", ";
    }
    return names;
}
std::vector<std::string> pairsByController(const ApplyProbe& probe)
{
    return probe.single ? enginePairsByController(*probe.single) : probe.twice ? enginePairsByController(*probe.twice)
                                                                         : std::vector<std::string>(128);
}

// A plug-in instance of `frames`-frame blocks at 48 kHz on the engine state.range(0) names (1
// double precision), playing the sweep's chain (oruEveryParameterMappedChunk: its size in
// `chunkBytes`, its mapped pairs in `mapped`); null, the benchmark skipped, when the plug-in did
// not load, no chunk was made or the plug-in made no instance.
std::unique_ptr<oruVst2Instance> sweepInstance(benchmark::State& state, int frames, size_t* chunkBytes, int* mapped)
{
    oruVst2Module* module = plugin();
    if (!module) {
        state.SkipWithError("the plug-in did not load");
        return nullptr;
    }
    const std::vector<uint8_t> chunk = oruEveryParameterMappedChunk(mapped);
    if (chunk.empty()) {
        state.SkipWithError("no chunk was made");
        return nullptr;
    }
    *chunkBytes = chunk.size();
    // The engine the instance starts with: the installation's options.
    if (std::FILE* options = std::fopen((std::string(std::getenv("OSTRANA_INSTALL_DIR")) + "/options.ini").c_str(), "wb")) {
        std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", state.range(0) == 1 ? "true" : "false");
        std::fclose(options);
    }
    auto host = std::make_unique<oruVst2Instance>(settings48k(frames));
    if (!host->start(module->entry())) {
        state.SkipWithError("the plug-in made no instance");
        return nullptr;
    }
    host->setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
    return host;
}

// About 20 us of dependent multiply-adds in registers: the same work every call, touching no
// memory, so that what its time varies by is the machine's, not the code's.
__attribute__((noinline)) void fixedArithmetic()
{
    static volatile double sink = 0.0;
    double x = 1.0001, y = 0.5;
    for (int i = 0; i < 12000; ++i) {
        y = y * x + 1e-9;
        x = x * 0.999999 + 1e-7;
    }
    sink = sink + y;
}

void BM_KnobSweep(benchmark::State& state)
{
    const int kFrames = int(state.range(2));
    const int kBlocks = std::max(400, 3000 * 64 / kFrames);
    const double kPeriodUs = 1e6 * kFrames / 48000.0;
    int mapped = 0;
    size_t chunkBytes = 0;
    const std::unique_ptr<oruVst2Instance> instance = sweepInstance(state, kFrames, &chunkBytes, &mapped);
    if (!instance) return;
    oruVst2Instance& host = *instance;
    // What the plug-in hands back: the chain it loaded, about the size of the chunk.
    const double loadedBytes = double(host.getChunk(true).size());
    const std::vector<unsigned char> numbers = oruSweepControllers();
    const bool all = state.range(1) == 0;
    const std::vector<std::unique_ptr<oruVstEventList>> lists = oruSweepEventLists(1024, all);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].resize(kFrames);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    AEffect* effect = host.effect();
    std::vector<double> unswept, swept;
    std::vector<double> unsweptCpu, sweptCpu;
    // The apply at the top of each block (-1 for a block that applied nothing: it played beside
    // another thread's hold, or muted): its wall time, the audio thread's CPU time in it, and
    // whether the system switched the thread off its core meanwhile.
    struct Apply {
        double us = -1.0;
        double cpuUs = -1.0;
        bool switched = false;
    };
    std::vector<Apply> unsweptApply, sweptApply;
    // The machine's own spread, measured in the same run: after each swept block (outside its
    // times) the same fixed arithmetic, registers only, about as long as a median apply of
    // every controller; its CPU time carries whatever kept the thread from running it.
    std::vector<double> referenceCpu;
    referenceCpu.reserve(size_t(kBlocks));
    for (std::vector<double>* record : {&unswept, &swept, &unsweptCpu, &sweptCpu}) record->reserve(size_t(kBlocks));
    for (std::vector<Apply>* record : {&unsweptApply, &sweptApply})
        record->reserve(size_t(kBlocks));  // the records' room is made here, not on the audio thread
    ApplyProbe probe(effect);
    const std::vector<std::string> names = pairsByController(probe);
    long allocations = 0, opens = 0, unsweptAllocations = 0;
    bool realtime = false;
    for (auto _ : state) {
        oruScopedRealtimePriority audioThread;
        realtime = audioThread.active();
        long sample = 0;
        // At the stream's pace, as a host plays: each block's events reach the plug-in through
        // effProcessEvents just before the block, on the audio thread, as a host delivers them,
        // and the plug-in applies them at the start of that block (a program change would go
        // through its MIDI worker).
        oruBlockClock clock(kFrames, 48000.0);
        // A block's wall time; its CPU time (what the audio thread itself spent, without the
        // time a crowded machine kept it off a core) goes to `cpu`.
        auto block = [&](VstEvents* events, std::vector<double>& cpu, std::vector<Apply>* apply) {
            clock.waitForNextBlock();
            const int64_t applied = probe.applies();
            for (int i = 0; i < kFrames; ++i, ++sample) in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * std::sin(0.0577f * float(sample));
            timespec c0, c1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            const auto t0 = std::chrono::steady_clock::now();
            if (events) effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
            effect->processReplacing(effect, inputs, outputs, kFrames);
            const auto t1 = std::chrono::steady_clock::now();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            if (cpu.size() < cpu.capacity())
                cpu.push_back(double(c1.tv_sec - c0.tv_sec) * 1e6 + double(c1.tv_nsec - c0.tv_nsec) / 1e3);
            if (apply && apply->size() < apply->capacity())
                apply->push_back(probe.applies() != applied ? Apply{probe.lastUs(), probe.lastCpuUs(), probe.lastSwitches() > 0}
                                                            : Apply{});
            if (apply == &sweptApply && referenceCpu.size() < referenceCpu.capacity()) {
                timespec r0, r1;
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &r0);
                fixedArithmetic();
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &r1);
                referenceCpu.push_back(double(r1.tv_sec - r0.tv_sec) * 1e6 + double(r1.tv_nsec - r0.tv_nsec) / 1e3);
            }
            return std::chrono::duration<double, std::micro>(t1 - t0).count();
        };
        std::vector<double> warm;
        for (int b = 0; b < std::max(40, 400 * 64 / kFrames); ++b) block(nullptr, warm, nullptr);  // the stream's fades and first builds
        oruAudioThreadScope audio;
        const long u0 = oruAudioThreadScope::allocations();
        for (int b = 0; b < kBlocks; ++b) unswept.push_back(block(nullptr, unsweptCpu, &unsweptApply));
        unsweptAllocations += oruAudioThreadScope::allocations() - u0;
        const long a0 = oruAudioThreadScope::allocations(), o0 = oruAudioThreadScope::opens();
        for (int b = 0; b < kBlocks; ++b) swept.push_back(block(lists[size_t(b) % lists.size()]->get(), sweptCpu, &sweptApply));
        allocations += oruAudioThreadScope::allocations() - a0;
        opens += oruAudioThreadScope::opens() - o0;
    }
    const double unsweptLongest = *std::max_element(unswept.begin(), unswept.end());
    const double sweptLongest = *std::max_element(swept.begin(), swept.end());
    state.counters["frames"] = double(kFrames);
    // The bound, on wall and on CPU time.
    for (const bool onCpu : {false, true}) {
        const std::vector<double>& reference = onCpu ? unsweptCpu : unswept;
        const std::vector<double>& moved = onCpu ? sweptCpu : swept;
        const auto overHalfOf = [&](const std::vector<double>& blocks) {
            return double(std::count_if(blocks.begin(), blocks.end(), [&](double us) { return us > 0.5 * kPeriodUs; }));
        };
        const double overHalf = overHalfOf(moved);
        const bool bounded = median(reference) < 0.1 * kPeriodUs;
        const std::string suffix = onCpu ? "_cpu" : "";
        state.counters["unswept_median_of_period" + suffix] = median(reference) / kPeriodUs;
        state.counters["unswept_blocks_over_half_period" + suffix] = overHalfOf(reference);
        state.counters["swept_blocks_over_half_period" + suffix] = overHalf;
        state.counters["half_period_check" + suffix] = bounded ? (overHalf == 0.0 ? 1.0 : 0.0) : -1.0;
    }
    state.counters["unswept_longest_cpu_us"] = *std::max_element(unsweptCpu.begin(), unsweptCpu.end());
    state.counters["unswept_median_cpu_us"] = median(unsweptCpu);
    state.counters["swept_longest_cpu_us"] = *std::max_element(sweptCpu.begin(), sweptCpu.end());
    state.counters["swept_median_cpu_us"] = median(sweptCpu);
    state.counters["period_us"] = kPeriodUs;
    state.counters["unswept_longest_us"] = unsweptLongest;
    state.counters["unswept_median_us"] = median(unswept);
    state.counters["swept_longest_us"] = sweptLongest;
    state.counters["swept_median_us"] = median(swept);
    state.counters["unswept_longest_of_period"] = unsweptLongest / kPeriodUs;
    state.counters["swept_longest_of_period"] = sweptLongest / kPeriodUs;
    state.counters["longest_extra_us"] = sweptLongest - median(unswept);
    state.counters["controllers_per_block"] = all ? double(numbers.size()) : 1.0;
    state.counters["mapped_parameters"] = double(mapped);
    state.counters["chunk_bytes"] = double(chunkBytes);
    state.counters["loaded_chunk_bytes"] = loadedBytes;
    state.counters["audio_allocations"] = double(allocations);
    state.counters["audio_allocations_unswept"] = double(unsweptAllocations);
    state.counters["audio_file_opens"] = double(opens);
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
    if (!referenceCpu.empty()) {
        const double referenceMedian = median(referenceCpu);
        const double referenceLongest = *std::max_element(referenceCpu.begin(), referenceCpu.end());
        state.counters["reference_work_median_us_cpu"] = referenceMedian;
        state.counters["reference_work_longest_us_cpu"] = referenceLongest;
        state.counters["reference_work_longest_of_median_cpu"] = referenceMedian > 0.0 ? referenceLongest / referenceMedian : 0.0;
        state.counters["reference_work_over_4x_median_cpu"] = double(std::count_if(
            referenceCpu.begin(), referenceCpu.end(), [&](double us) { return us > 4.0 * referenceMedian; }));
    }
    if (!probe.available()) return;
    // The apply itself: what the top of a block spent handing the values it took to the modules.
    // Its wall time (a preemption on a crowded core included), the audio thread's own CPU time
    // in it (_cpu), and the wall time of the applies the system did not switch away from
    // (_unswitched), with the count of those it did (switched_applies).
    for (const bool moved : {false, true}) {
        const std::vector<Apply>& all = moved ? sweptApply : unsweptApply;
        std::vector<double> applied, appliedCpu, unswitched;
        for (const Apply& a : all) {
            if (a.us < 0.0) continue;
            applied.push_back(a.us);
            appliedCpu.push_back(a.cpuUs);
            if (!a.switched) unswitched.push_back(a.us);
        }
        const std::string prefix = moved ? "apply_" : "unswept_apply_";
        for (const auto& [suffix, figures] : {std::pair<std::string, const std::vector<double>*>{"", &applied},
                                              {"_cpu", &appliedCpu},
                                              {"_unswitched", &unswitched}}) {
            state.counters[prefix + "longest_us" + suffix] =
                figures->empty() ? 0.0 : *std::max_element(figures->begin(), figures->end());
            state.counters[prefix + "p999_us" + suffix] = percentile(*figures, 0.999);
            state.counters[prefix + "median_us" + suffix] = median(*figures);
            state.counters[prefix + "over_100us" + suffix] =
                double(std::count_if(figures->begin(), figures->end(), [](double us) { return us > 100.0; }));
        }
        state.counters[prefix + "switched"] = double(applied.size() - unswitched.size());
        if (moved) state.counters["applied_blocks"] = double(applied.size());
    }
    // The applies of the blocks led by each event list, by CPU time, shortest first.
    std::vector<std::vector<double>> sameEvents(lists.size());
    for (size_t b = 0; b < sweptApply.size(); ++b)
        if (sweptApply[b].cpuUs >= 0.0) sameEvents[b % lists.size()].push_back(sweptApply[b].cpuUs);
    std::vector<double> spreads;
    for (std::vector<double>& applies : sameEvents) {
        std::sort(applies.begin(), applies.end());
        if (applies.size() > 1 && applies.front() > 0.0) spreads.push_back(applies.back() / applies.front());
    }
    state.counters["apply_same_events_spread_cpu"] = median(spreads);
    size_t longestCpu = 0;
    for (size_t b = 0; b < sweptApply.size(); ++b)
        if (sweptApply[b].cpuUs > sweptApply[longestCpu].cpuUs) longestCpu = b;
    if (!sweptApply.empty())
        state.counters["apply_longest_same_events_shortest_us_cpu"] = sameEvents[longestCpu % lists.size()].front();
    if (std::getenv("OSTRANA_BENCH_TRACE")) {
        // The longest applies with the controllers their block moved and the pairs mapped to them.
        std::vector<size_t> order(sweptApply.size());
        for (size_t b = 0; b < order.size(); ++b) order[b] = b;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sweptApply[a].us > sweptApply[b].us; });
        std::fprintf(stderr, "engine %s, %s, %d frames: the longest applies\n", state.range(0) == 1 ? "double" : "float",
                     all ? "every controller a block" : "one controller a block", kFrames);
        for (size_t k = 0; k < std::min<size_t>(12, order.size()); ++k) {
            const size_t b = order[k];
            const unsigned char moved = numbers[(b % lists.size()) % numbers.size()];
            const std::vector<double>& same = sameEvents[b % lists.size()];
            std::fprintf(stderr,
                         "  block %5zu apply %8.1f us (CPU %8.1f us%s), block %8.1f us; same events: shortest %6.1f, "
                         "median %6.1f us CPU of %zu; block before %8.1f us CPU%s%s\n",
                         b, sweptApply[b].us, sweptApply[b].cpuUs, sweptApply[b].switched ? ", switched" : "", swept[b],
                         same.empty() ? 0.0 : same.front(), median(same), same.size(), b > 0 ? sweptCpu[b - 1] : 0.0,
                         all ? "" : "; controller moved: ", all ? "" : names[moved].c_str());
        }
    }
}
BENCHMARK(BM_KnobSweep)->ArgsProduct({{0, 1}, {0, 1}, {64, 256, 1024}})->Iterations(1)->Unit(benchmark::kMillisecond);

// The apply of a block that moves every controller, each block found with cold caches: before
// it, this thread writes a line of every 64 bytes of a 64 MB buffer (flush 1), which leaves
// none of the apply's data or code in any cache level, or nothing (flush 0: the warm
// reference in the same run). Blocks as fast as they run, every controller a block.
void BM_ColdApply(benchmark::State& state)
{
    constexpr int kFrames = 64, kBlocks = 400;
    int mapped = 0;
    size_t chunkBytes = 0;
    const std::unique_ptr<oruVst2Instance> instance = sweepInstance(state, kFrames, &chunkBytes, &mapped);
    if (!instance) return;
    oruVst2Instance& host = *instance;
    const std::vector<std::unique_ptr<oruVstEventList>> lists = oruSweepEventLists(64, true);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) in[c].assign(kFrames, 0.0f), out[c].assign(kFrames, 0.0f);
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    AEffect* effect = host.effect();
    ApplyProbe probe(effect);
    if (!probe.available()) return state.SkipWithError("the apply probe needs this tree's plug-in");
    std::vector<unsigned char> flush(size_t(64) << 20, 0);
    const bool cold = state.range(1) == 1;
    std::vector<double> wall, cpu;
    wall.reserve(kBlocks);
    cpu.reserve(kBlocks);
    long sample = 0;
    for (auto _ : state) {
        oruScopedRealtimePriority audioThread;
        auto block = [&](VstEvents* events) {
            for (int i = 0; i < kFrames; ++i, ++sample) in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * std::sin(0.0577f * float(sample));
            if (events) effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
            effect->processReplacing(effect, inputs, outputs, kFrames);
        };
        for (int b = 0; b < 400; ++b) block(nullptr);  // the stream's fades and first builds
        for (int b = 0; b < kBlocks; ++b) {
            // A quarter of the buffer before each of four blocks: blocks keep running meanwhile
            // (a longer pause would make the plug-in hand the values to its MIDI worker).
            for (size_t quarter = 0; quarter < 4; ++quarter) {
                if (cold)
                    for (size_t k = quarter * flush.size() / 4; k < (quarter + 1) * flush.size() / 4; k += 64)
                        flush[k] = static_cast<unsigned char>(flush[k] + 1);
                block(nullptr);
            }
            const int64_t applied = probe.applies();
            block(lists[size_t(b) % lists.size()]->get());
            if (probe.applies() == applied) continue;
            wall.push_back(probe.lastUs());
            cpu.push_back(probe.lastCpuUs());
        }
    }
    benchmark::DoNotOptimize(flush.data());
    if (wall.empty()) return state.SkipWithError("no block applied its values");
    state.counters["applied_blocks"] = double(wall.size());
    state.counters["controllers_per_block"] = double(oruSweepControllers().size());
    state.counters["apply_median_us"] = median(wall);
    state.counters["apply_p90_us"] = percentile(wall, 0.9);
    state.counters["apply_longest_us"] = *std::max_element(wall.begin(), wall.end());
    state.counters["apply_median_us_cpu"] = median(cpu);
    state.counters["apply_p90_us_cpu"] = percentile(cpu, 0.9);
}
BENCHMARK(BM_ColdApply)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

// One parameter's cost as BM_ParameterApply measures it.
struct ApplyCost {
    std::string module;
    int id = 0;
    double medianUs = 0.0;
    double p90Us = 0.0;
    double longestUs = 0.0;
    double setterMedianUs = 0.0;   // the setter's own time, called directly between blocks
    double setterLongestUs = 0.0;
};

// What the engine's map does with a controller value `b` (0..127) of stock id `id` on `module`:
// a float scaled to the catalogue's range, a whole number rounded into it, a switch toggled.
// Answers the call's time in microseconds.
double timedSetter(II_miscCoreAccess* module, int id, int b)
{
    static const std::vector<orucStockParameterDefinition> catalogue = [] {
        int count = 0;
        const oruEdition* edition = oruGetEdition();
        const orucStockParameterDefinition* rows = edition && edition->stockParameters ? edition->stockParameters(&count) : nullptr;
        return rows ? std::vector<orucStockParameterDefinition>(rows, rows + count) : std::vector<orucStockParameterDefinition>{};
    }();
    const auto row = std::find_if(catalogue.begin(), catalogue.end(), [id](const orucStockParameterDefinition& d) { return d.iId == id; });
    const float lo = row == catalogue.end() ? 0.0f : row->fMin, hi = row == catalogue.end() ? 1.0f : row->fMax;
    const int type = row == catalogue.end() ? oruCode(oruParamType::Float) : row->iType;
    const float v = lo + (hi - lo) * (float(b) / 127.0f);
    bool on = false;
    const bool toggles = type == oruCode(oruParamType::Switch) && module->getParameterBool(id, &on);
    const auto t0 = std::chrono::steady_clock::now();
    if (toggles) module->setParameterBool(id, !on);
    else if (type == oruCode(oruParamType::Integer)) module->setParameterInt(id, int(std::floor(std::clamp(v, lo, hi) + 0.5f)));
    else if (type == oruCode(oruParamType::Float)) module->setParameterFloat(id, v);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

template <typename Engine>
std::vector<ApplyCost> measureApplyCosts(Engine& engine)
{
    constexpr int kFrames = 64, kRounds = 5, kRun = 16;
    constexpr unsigned char kController = 20;
    const std::vector<unsigned char> numbers = oruSweepControllers();
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) in[c].assign(kFrames, 0.0f), out[c].assign(kFrames, 0.0f);
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    long sample = 0;
    size_t controllers = 1;  // moved by a block with a value: kController, or the first `controllers` numbers
    auto block = [&](int value) {
        for (int i = 0; i < kFrames; ++i, ++sample) in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * std::sin(0.0577f * float(sample));
        const auto t0 = std::chrono::steady_clock::now();
        if (value >= 0 && controllers == 1) engine.OnMidiIn(0xB0, kController, static_cast<unsigned char>(value));
        else if (value >= 0)
            for (size_t k = 0; k < controllers; ++k)
                engine.OnMidiIn(0xB0, numbers[k], static_cast<unsigned char>((value + int(k) * 13) % 128));
        engine.processPlanar(inputs, outputs, kFrames);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    };
    for (int b = 0; b < 400; ++b) block(-1);  // the stream's fades and first builds
    std::vector<orucParamMapEntry> pairs;
    for (const orucParamMapEntry& entry : *engine.getParamMap()) pairs.push_back(entry);
    std::vector<ApplyCost> costs;
    std::vector<double> unswept, swept;
    unswept.reserve(kRounds * kRun);
    swept.reserve(kRounds * kRun);
    int step = 0;
    auto rounds = [&](const orucParamMapEntry& entry, int id) {
        unswept.clear();
        swept.clear();
        for (int round = 0; round < kRounds; ++round) {
            for (int b = 0; b < kRun; ++b) unswept.push_back(block(-1));
            for (int b = 0; b < kRun; ++b, ++step) swept.push_back(block((step * 37) % 128));
        }
        const double reference = median(unswept);
        ApplyCost cost;
        cost.module = entry.iModuleIndex < 0 ? "chain" : engine.getModuleChain()[size_t(entry.iModuleIndex)]->getTypeName();
        cost.id = id;
        cost.medianUs = median(swept) - reference;
        cost.p90Us = percentile(swept, 0.9) - reference;
        cost.longestUs = *std::max_element(swept.begin(), swept.end()) - reference;
        // The setter alone, as many calls, each followed by a block that plays its value.
        if (id >= 0 && entry.iModuleIndex >= 0) {
            II_miscCoreAccess* owner = engine.getModuleChain()[size_t(entry.iModuleIndex)];
            swept.clear();
            for (int b = 0; b < kRounds * kRun; ++b, ++step) {
                swept.push_back(timedSetter(owner, id, (step * 37) % 128));
                block(-1);
            }
            cost.setterMedianUs = median(swept);
            cost.setterLongestUs = *std::max_element(swept.begin(), swept.end());
        }
        costs.push_back(cost);
    };
    for (const orucParamMapEntry& entry : pairs) {
        engine.updateMappableParameter(entry.iModuleIndex, entry.iParameterId, 0xB0, kController);
        rounds(entry, entry.iParameterId);
        engine.updateMappableParameter(entry.iModuleIndex, entry.iParameterId, -1, -1);
    }
    // Every pair at once, each on a controller of its own (in turn when there are more).
    for (size_t k = 0; k < pairs.size(); ++k)
        engine.updateMappableParameter(pairs[k].iModuleIndex, pairs[k].iParameterId, 0xB0, numbers[k % numbers.size()]);
    controllers = std::min(pairs.size(), numbers.size());
    for (const orucParamMapEntry& entry : pairs)
        if (entry.iModuleIndex >= 0) {
            rounds(entry, -1);
            break;
        }
    controllers = 1;
    for (const orucParamMapEntry& entry : pairs) engine.updateMappableParameter(entry.iModuleIndex, entry.iParameterId, -1, -1);
    return costs;
}

void BM_ParameterApply(benchmark::State& state)
{
    constexpr int kFrames = 64;
    plugin();  // the installation folder
    if (std::FILE* options = std::fopen((std::string(std::getenv("OSTRANA_INSTALL_DIR")) + "/options.ini").c_str(), "wb")) {
        std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", state.range(0) == 1 ? "true" : "false");
        std::fclose(options);
    }
    oruFormatWrapperLive wrapper;
    wrapper.selectEngine();
    II_miscNativeAccess* native = wrapper.activeEngine();
    auto* single = dynamic_cast<orucGenericNative<float, 0>*>(native);
    auto* twice = dynamic_cast<orucGenericNative<double, 1>*>(native);
    if ((state.range(0) == 1 ? static_cast<void*>(twice) : static_cast<void*>(single)) == nullptr)
        return state.SkipWithError("the engine asked for was not selected");
    native->setExternalSampleRate(48000.0f);
    native->setMaxBlockSize(kFrames);
    const int types = static_cast<int>(native->getModuleCoreList()->size());
    std::vector<ApplyCost> costs;
    for (auto _ : state) {
        oruScopedRealtimePriority audioThread;
        for (int type = 0; type < types; ++type) {
            native->setPreset(nullptr, 0, false);  // the empty program
            native->insertModuleLast(type);
            native->OnStartStream();
            const std::vector<ApplyCost> found = single ? measureApplyCosts(*single) : measureApplyCosts(*twice);
            costs.insert(costs.end(), found.begin(), found.end());
            native->OnStopStream();
        }
    }
    std::sort(costs.begin(), costs.end(), [](const ApplyCost& a, const ApplyCost& b) { return a.p90Us > b.p90Us; });
    double highestMedian = 0.0, highestModuleMedian = 0.0, highestP90 = 0.0, highestModuleP90 = 0.0;
    double highestSetter = 0.0, highestSetterMedian = 0.0;
    int parameters = 0;
    for (const ApplyCost& c : costs) {
        highestSetter = std::max(highestSetter, c.setterLongestUs);
        highestSetterMedian = std::max(highestSetterMedian, c.setterMedianUs);
    }
    for (bool whole : {false, true}) {
        std::printf("%-22s %5s %12s %12s %12s %12s %12s  (engine %s, %s)\n", "module", "id", "median_us", "p90_us",
                    "longest_us", "setter_med", "setter_max", state.range(0) == 1 ? "double" : "single",
                    whole ? "every parameter a block" : "one parameter");
        int shown = 0;
        for (const ApplyCost& c : costs) {
            if ((c.id < 0) != whole) continue;
            if (shown++ < 10)
                std::printf("%-22s %5d %12.1f %12.1f %12.1f %12.2f %12.2f\n", c.module.c_str(), c.id, c.medianUs, c.p90Us,
                            c.longestUs, c.setterMedianUs, c.setterLongestUs);
            (whole ? highestModuleMedian : highestMedian) = std::max(whole ? highestModuleMedian : highestMedian, c.medianUs);
            (whole ? highestModuleP90 : highestP90) = std::max(whole ? highestModuleP90 : highestP90, c.p90Us);
            parameters += whole ? 0 : 1;
        }
    }
    state.counters["highest_median_apply_us"] = highestMedian;
    state.counters["highest_p90_apply_us"] = highestP90;
    state.counters["highest_module_block_median_us"] = highestModuleMedian;
    state.counters["highest_module_block_p90_us"] = highestModuleP90;
    // The costliest setters by their own longest call.
    std::vector<ApplyCost> bySetter;
    for (const ApplyCost& c : costs)
        if (c.id >= 0) bySetter.push_back(c);
    std::sort(bySetter.begin(), bySetter.end(),
              [](const ApplyCost& a, const ApplyCost& b) { return a.setterLongestUs > b.setterLongestUs; });
    std::printf("%-22s %5s %12s %12s  (engine %s, the setter alone, longest first)\n", "module", "id", "setter_med",
                "setter_max", state.range(0) == 1 ? "double" : "single");
    const size_t shownSetters = std::getenv("OSTRANA_BENCH_TRACE") ? bySetter.size() : 10;  // all of them when tracing
    for (size_t k = 0; k < bySetter.size() && k < shownSetters; ++k)
        std::printf("%-22s %5d %12.2f %12.2f\n", bySetter[k].module.c_str(), bySetter[k].id, bySetter[k].setterMedianUs,
                    bySetter[k].setterLongestUs);
    state.counters["parameters"] = double(parameters);
    state.counters["highest_setter_longest_us"] = highestSetter;
    state.counters["highest_setter_median_us"] = highestSetterMedian;
    wrapper.deleteEngines();
}
BENCHMARK(BM_ParameterApply)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The four roads a program change comes by, for the chain of all 16 types (programs 4 and 5 of
// the bench's bank, one into the other and back) while audio streams at 48 kHz in blocks of 256
// on a thread of its own: 0 a MIDI program change (effProcessEvents on the audio thread), 1
// effSetProgram from a host thread, 2 effSetChunk from a host thread, 3 the editor's program list
// (the engine's setProgram on the host's GUI thread, as the list calls it; this tree's plug-in
// only). Second argument: the double engine. Counters per change: the calling thread's CPU and
// wall time (mean and longest), and over the blocks after the changes the silent ones (exact
// zeros) and the quiet ones (a peak below 10 % of the steady peak before the first change).
void BM_ProgramChangeRoad(benchmark::State& state)
{
    constexpr int kFrames = 256;
    constexpr int kChanges = 6;
    constexpr int kBlocksBetween = 250;  // 1.3 s: the change is in and has settled
    const int road = int(state.range(0));
    const bool doubleEngine = state.range(1) != 0;
    oruVst2Module* module = plugin();
    if (!module) return state.SkipWithError("the plug-in did not load");
    if (const char* dir = std::getenv("OSTRANA_INSTALL_DIR"))
        if (std::FILE* options = std::fopen((std::string(dir) + "/options.ini").c_str(), "wb")) {
            std::fprintf(options, "[options]\nqualitymode = %s\n", doubleEngine ? "true" : "false");
            std::fclose(options);
        }
    oruVst2Instance host(settings48k(kFrames));
    if (!host.start(module->entry())) return state.SkipWithError("the plug-in made no instance");
    AEffect* effect = host.effect();
    II_miscNativeAccess* engine = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(effect))->engine();
    std::vector<uint8_t> chunks[2];
    for (int k = 0; k < 2; ++k) {
        host.dispatch(effSetProgram, 0, 5 - k);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        chunks[1 - k] = host.getChunk(true);  // [0] of program 4, [1] of program 5
    }
    ProgramChange midi[2] = {ProgramChange(5), ProgramChange(4)};
    std::vector<double> cpuMs, wallMs;
    long silent = 0, quiet = 0;
    bool realtime = false;
    for (auto _ : state) {
        std::atomic<int> midiChange{-1};
        std::atomic<int64_t> played{0};
        std::atomic<bool> stop{false};
        std::vector<float> peaks;
        peaks.reserve(size_t((kChanges + 2) * kBlocksBetween));
        std::thread audio([&] {
            oruScopedRealtimePriority priority;
            realtime = priority.active();
            std::vector<float> in[2], out[2];
            for (int c = 0; c < 2; ++c) {
                in[c].resize(kFrames);
                out[c].resize(kFrames);
            }
            float* inputs[2] = {in[0].data(), in[1].data()};
            float* outputs[2] = {out[0].data(), out[1].data()};
            oruBlockClock clock(kFrames, 48000.0);
            int64_t frame = 0;
            while (!stop.load()) {
                for (int i = 0; i < kFrames; ++i, ++frame)
                    in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * double(frame) / 48000.0));
                clock.waitForNextBlock();
                const int change = midiChange.exchange(-1);
                if (change >= 0) {
                    timespec c0, c1;
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
                    const auto t0 = std::chrono::steady_clock::now();
                    effect->dispatcher(effect, effProcessEvents, 0, 0, &midi[change].list, 0.0f);
                    const auto t1 = std::chrono::steady_clock::now();
                    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
                    cpuMs.push_back(double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
                    wallMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                }
                effect->processReplacing(effect, inputs, outputs, kFrames);
                float peak = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (float x : out[c]) peak = std::max(peak, std::fabs(x));
                if (peaks.size() < peaks.capacity()) peaks.push_back(peak);
                played.store(played.load() + 1);
            }
        });
        auto waitBlocks = [&](int64_t count) {
            const int64_t target = played.load() + count;
            while (played.load() < target) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        waitBlocks(kBlocksBetween);
        const int64_t firstChange = played.load();
        for (int change = 0; change < kChanges; ++change) {
            const int to = change % 2;  // 0: into program 5, 1: back into program 4
            if (road == 0) {
                midiChange.store(to);
            } else {
                timespec c0, c1;
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
                const auto t0 = std::chrono::steady_clock::now();
                if (road == 1) host.dispatch(effSetProgram, 0, 5 - to);
                else if (road == 2) host.setChunk(chunks[1 - to].data(), intptr_t(chunks[1 - to].size()), true);
                else engine->setProgram(5 - to);
                const auto t1 = std::chrono::steady_clock::now();
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
                cpuMs.push_back(double(c1.tv_sec - c0.tv_sec) * 1e3 + double(c1.tv_nsec - c0.tv_nsec) / 1e6);
                wallMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            waitBlocks(kBlocksBetween);
        }
        stop.store(true);
        audio.join();
        const float steady = float(median(std::vector<double>(peaks.begin() + firstChange / 2, peaks.begin() + firstChange)));
        for (size_t b = size_t(firstChange); b < peaks.size(); ++b) {
            silent += peaks[b] == 0.0f ? 1 : 0;
            quiet += peaks[b] < 0.1f * steady ? 1 : 0;
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0.0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / double(v.size());
    };
    state.counters["caller_cpu_ms_mean"] = mean(cpuMs);
    state.counters["caller_cpu_ms_longest"] = cpuMs.empty() ? 0.0 : *std::max_element(cpuMs.begin(), cpuMs.end());
    state.counters["caller_wall_ms_mean"] = mean(wallMs);
    state.counters["caller_wall_ms_longest"] = wallMs.empty() ? 0.0 : *std::max_element(wallMs.begin(), wallMs.end());
    state.counters["silent_blocks"] = double(silent);
    state.counters["quiet_blocks"] = double(quiet);
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
    state.counters["chain_modules"] = double(engine->getModuleCount());  // 16: the change was real
    state.SetLabel(std::string(road == 0 ? "MIDI" : road == 1 ? "effSetProgram" : road == 2 ? "effSetChunk" : "editor list") +
                   (doubleEngine ? ", double" : ", float"));
}
BENCHMARK(BM_ProgramChangeRoad)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
