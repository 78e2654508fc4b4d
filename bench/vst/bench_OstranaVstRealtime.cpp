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
//  - BM_AudioThreadUnderLoad/<case>: 2 000 blocks of 64 frames with no other work (the
//    reference), then 10 000 blocks under one load, as a host's threads bring it: 1 MIDI
//    program changes every 50 ms (effProcessEvents on the audio thread), 2 program chunks
//    loaded back to back, 3 a program chunk every 100 ms (a cabinet switch
//    stands in here: the run's installation holds no impulse files, so no impulse is read), 4 every parameter set (and read back) every block on the audio thread, 5 both 2
//    and 4. Counters: the longest block without and with the load and their ratio, blocks
//    played muted (exact zeros out of a 440 Hz tone), blocks played quiet (a peak below 10 %
//    of the median block peak without load: a load that fades in from silence makes them),
//    and what the audio thread allocated, opened and waited for (locks found held by another
//    thread).
// The two runs against a host thread play their blocks at the stream's pace and a real-time
// priority, as a host's audio thread does (counter audio_thread_realtime: 1 when the system granted it), so that a
// busy machine's other work cannot stretch a measured wait.
// The shared object is OSTRANA_BENCH_VST_SO when set (another build to compare against),
// else this tree's OstranaVst.so.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruFormatWrapper.h"
#include "oruRealtimePriority.h"
#include "orucGenericNative.h"
#include "oruVst2Host.h"

namespace {

const char* pluginPath()
{
    const char* chosen = std::getenv("OSTRANA_BENCH_VST_SO");
    return chosen && *chosen ? chosen : OSTRANA_VST_SO;
}

// An installation folder of this run with one bank of four saved programs; removed at exit.
void useInstallationWithPrograms()
{
    struct Folder {
        Folder()
        {
            char name[] = "/tmp/ostrana-bench-rt-XXXXXX";
            if (const char* made = mkdtemp(name)) path = made;
            setenv("OSTRANA_INSTALL_DIR", path.c_str(), 1);
            std::filesystem::create_directories(path + "/banks");  // as an installation has it
            oruFormatWrapperLive wrapper;
            wrapper.selectEngine();
            II_miscNativeAccess* engine = wrapper.m_pActiveEngine;
            engine->newBank();  // the factory bank takes no saves
            const int bank = engine->getCurrentBank();
            // Programs with a chain a guitarist would play, so that loading one does real work.
            for (const char* type : {"ped_screamer", "amp_tavrelCorvane", "convolver", "reverb_2"})
                engine->insertModuleLast(engine->getModuleCoreIndex(type));
            for (int program = 0; program < 4; ++program)
                engine->savePresetToBank(wxString::Format("bench %d", program), bank, "", program);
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
    auto* engine = dynamic_cast<orucGenericNative<float, 0>*>(wrapper.m_pActiveEngine);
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

// A host's audio thread under one kind of load; see the list at the top of the file.
void BM_AudioThreadUnderLoad(benchmark::State& state)
{
    constexpr int kFrames = 64;
    constexpr int kReferenceBlocks = 2000;
    constexpr int kBlocks = 10000;
    const int load = int(state.range(0));
    oruVst2Module* module = plugin();
    if (!module) return state.SkipWithError("the plug-in did not load");
    oruVst2Instance host(settings48k(kFrames));
    if (!host.start(module->entry())) return state.SkipWithError("the plug-in made no instance");
    AEffect* effect = host.effect();
    ProgramChange changes[2] = {ProgramChange(0), ProgramChange(1)};
    effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[0].list, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first program is in
    const std::vector<uint8_t> chunk = host.getChunk(true);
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
    double longestReference = 0.0, longestLoaded = 0.0;
    long muted = 0, quiet = 0, allocations = 0, opens = 0, waits = 0;
    bool realtime = false;
    std::vector<float> referencePeaks;
    referencePeaks.reserve(kReferenceBlocks);
    float steadyPeak = 0.0f;
    for (auto _ : state) {
        std::atomic<bool> loading{false}, stop{false};
        std::thread hostThread([&] {
            while (!stop.load()) {
                if (!loading.load() || (load != 2 && load != 3 && load != 5)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
                if (load == 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        oruScopedRealtimePriority audioThread;
        realtime = audioThread.active();
        oruBlockClock clock(kFrames, 48000.0);
        int64_t frame = 0;
        for (int b = 0; b < kReferenceBlocks + kBlocks; ++b) {
            const bool loaded = b >= kReferenceBlocks;
            if (b == kReferenceBlocks) {
                std::vector<float> sorted = referencePeaks;
                std::sort(sorted.begin(), sorted.end());
                steadyPeak = sorted.empty() ? 0.0f : sorted[sorted.size() / 2];
                loading.store(true);
            }
            for (int i = 0; i < kFrames; ++i, ++frame)
                in[0][size_t(i)] = in[1][size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(frame) / 48000.0));
            clock.waitForNextBlock();
            oruAudioThreadScope audio;
            const long a0 = oruAudioThreadScope::allocations(), o0 = oruAudioThreadScope::opens(),
                       w0 = oruAudioThreadScope::waits();
            const auto t0 = std::chrono::steady_clock::now();
            if (loaded && load == 1 && b % 38 == 0)  // 38 blocks of 64 frames at 48 kHz: about 50 ms
                effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[(b / 38) % 2].list, 0.0f);
            if (loaded && (load == 4 || load == 5)) {
                const float value = float(b % 11) / 10.0f;
                for (int32_t p = 0; p < params; ++p) effect->setParameter(effect, p, value);
                for (int32_t p = 0; p < params; ++p) benchmark::DoNotOptimize(effect->getParameter(effect, p));
            }
            effect->processReplacing(effect, inputs, outputs, kFrames);
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            float peak = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (float x : out[c]) peak = std::max(peak, std::fabs(x));
            if (!loaded) {
                longestReference = std::max(longestReference, us);
                if (referencePeaks.size() < referencePeaks.capacity()) referencePeaks.push_back(peak);
                continue;
            }
            allocations += oruAudioThreadScope::allocations() - a0;
            opens += oruAudioThreadScope::opens() - o0;
            waits += oruAudioThreadScope::waits() - w0;
            longestLoaded = std::max(longestLoaded, us);
            if (peak == 0.0f) ++muted;
            if (peak < 0.1f * steadyPeak) ++quiet;
        }
        stop.store(true);
        hostThread.join();
    }
    state.counters["longest_block_reference_us"] = longestReference;
    state.counters["longest_block_loaded_us"] = longestLoaded;
    state.counters["longest_ratio"] = longestReference > 0.0 ? longestLoaded / longestReference : 0.0;
    state.counters["muted_blocks"] = double(muted);
    state.counters["quiet_blocks"] = double(quiet);
    state.counters["audio_allocations"] = double(allocations);
    state.counters["audio_file_opens"] = double(opens);
    state.counters["audio_lock_waits"] = double(waits);
    state.counters["audio_thread_realtime"] = realtime ? 1.0 : 0.0;
}
BENCHMARK(BM_AudioThreadUnderLoad)->DenseRange(1, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
