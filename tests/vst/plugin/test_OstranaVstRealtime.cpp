// The plug-in's test build driven the way a host drives it, through its entry points only:
// processReplacing and effProcessEvents on an audio thread, effSetChunk, effSetSampleRate and
// effGetChunk on a host thread. On the audio thread nothing may allocate (operator new and
// malloc are both counted) and no file may be opened, from the very first block on.
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"
#include "oruVSTWrapper.h"
#include "orucGenericNative.h"
#include "oruVst2Host.h"
#include "oruVstGainProgram.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruAllocationCounter.h"
#include "oruLogCapture.h"
#include "oruRealtimePriority.h"
#include "oruTestEngine.h"
#include "oruStockIds.h"
#include "oruWorkDeadline.h"

namespace {

// A fixed event list of MIDI messages, made before the audio thread needs it.
struct MidiList {
    explicit MidiList(std::vector<std::array<unsigned char, 3>> messages)
    {
        events.resize(messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            VstMidiEvent& e = events[i];
            std::memset(&e, 0, sizeof e);
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            for (int b = 0; b < 3; ++b) e.midiData[b] = static_cast<char>(messages[i][size_t(b)]);
        }
        storage.assign((sizeof(VstEvents) + events.size() * sizeof(VstEvent*)) / sizeof(uint64_t) + 1, 0);
        VstEvents* list = get();
        list->numEvents = static_cast<int32_t>(events.size());
        VstEvent** pointers = reinterpret_cast<VstEvent**>(reinterpret_cast<char*>(list) + offsetof(VstEvents, events));
        for (size_t i = 0; i < events.size(); ++i) pointers[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<VstMidiEvent> events;
    std::vector<uint64_t> storage;  // 8-byte aligned
};

// Picks the engine the next instance starts with: the options file of installation `dir`
// with "qualitymode" set to `qualityMode` ("true": the double engine).
void chooseEngine(const std::string& dir, const char* qualityMode)
{
    if (std::FILE* options = std::fopen((dir + "/options.ini").c_str(), "wb")) {
        std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", qualityMode);
        std::fclose(options);
    }
}

// What the audio thread did in the calls `run` made for it: allocations, file opens, locks
// found held by another thread and threads it woke.
struct AudioThreadTally {
    template <typename Body>
    void run(Body&& body)
    {
        oruAudioThreadScope audio;
        const long a = oruAudioThreadScope::allocations(), o = oruAudioThreadScope::opens(),
                   w = oruAudioThreadScope::waits(), k = oruAudioThreadScope::wakes();
        body();
        allocations += oruAudioThreadScope::allocations() - a;
        opens += oruAudioThreadScope::opens() - o;
        waits += oruAudioThreadScope::waits() - w;
        wakes += oruAudioThreadScope::wakes() - k;
    }
    // None of these; waits only where this build counts them (not under a sanitizer).
    void expectNone() const
    {
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(opens, 0);
        EXPECT_EQ(wakes, 0);
        if (oruAudioThreadScope::countsWaits()) {
            EXPECT_EQ(waits, 0);
        }
    }
    long allocations = 0, opens = 0, waits = 0, wakes = 0;
};

constexpr int32_t kLargestBlock = 512;
constexpr int32_t kLongest = 4097;  // longer than announced: the adapter splits it

class OstranaVstRealtime : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        oruVstUseFreshInstallDir();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_TEST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
        s_program = new std::vector<uint8_t>(oruVstGainProgram());
    }

    OstranaVstRealtime() : host(settings()), in(2, std::vector<float>(kLongest)), out(2, std::vector<float>(kLongest))
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < kLongest; ++i) in[size_t(c)][size_t(i)] = 0.5f * std::sin(0.01f * float(i + c));
    }
    static oruVst2Instance::Settings settings()
    {
        oruVst2Instance::Settings s;
        s.sampleRate = 48000.0f;
        s.blockSize = kLargestBlock;
        return s;
    }

    // processReplacing through the record's pointer, as the host's audio thread calls it.
    void block(int32_t frames)
    {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        host.effect()->processReplacing(host.effect(), inputs, outputs, frames);
    }
    void events(MidiList& list) { host.effect()->dispatcher(host.effect(), effProcessEvents, 0, 0, list.get(), 0.0f); }
    // Whether the first `frames` output frames of both channels are all exactly zero.
    bool silentBlock(int32_t frames) const
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                if (out[size_t(c)][size_t(i)] != 0.0f) return false;
        return true;
    }

    // Plays 64-frame blocks on `effect` one `period` apart, as a host's audio thread does, each
    // counted by `tally`, while `more(blocks played)` wants more or until the work deadline:
    // how many played, how many were silent, and whether `more` was satisfied.
    struct Paced {
        int blocks = 0, silent = 0;
        bool met = false;
    };
    template <typename More>
    Paced playPaced(AEffect* effect, std::chrono::microseconds period, AudioThreadTally& tally, More&& more)
    {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        Paced run;
        const auto start = std::chrono::steady_clock::now();
        oruWorkDeadline work;
        while (work.wants(more(run.blocks))) {
            std::this_thread::sleep_until(start + run.blocks * period);
            tally.run([&] { effect->processReplacing(effect, inputs, outputs, 64); });
            run.silent += silentBlock(64) ? 1 : 0;
            ++run.blocks;
        }
        run.met = work.met();
        return run;
    }

    static oruVst2Module* s_module;
    static std::vector<uint8_t>* s_program;
    oruVst2Instance host;
    std::vector<std::vector<float>> in, out;
};
oruVst2Module* OstranaVstRealtime::s_module = nullptr;
std::vector<uint8_t>* OstranaVstRealtime::s_program = nullptr;

TEST_F(OstranaVstRealtime, CountersSeeWhatTheAudioThreadDoes)
{
    oruAudioThreadScope audio;
    const long allocations = oruAudioThreadScope::allocations(), opens = oruAudioThreadScope::opens();
    ::operator delete(::operator new(8));  // a call, not an expression the compiler may drop
    EXPECT_GE(oruAudioThreadScope::allocations() - allocations, 1);
    if (oruScopedAllocationCount::countsMalloc()) {
        const long before = oruAudioThreadScope::allocations();
        // Through a volatile pointer: a malloc freed at once is a pair the compiler may drop.
        void* (*volatile allocate)(size_t) = std::malloc;
        std::free(allocate(16));
        EXPECT_EQ(oruAudioThreadScope::allocations() - before, 1);
    }
    std::FILE* file = std::fopen("/dev/null", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(oruAudioThreadScope::opens() - opens, 1);

    if (oruAudioThreadScope::countsWaits()) {
        // A mutex another thread holds is a wait; one taken at once is none. The holder lets
        // go only once the wait was counted, so the order is certain.
        std::mutex mutex;
        const long waits = oruAudioThreadScope::waits();
        mutex.lock();
        mutex.unlock();
        EXPECT_EQ(oruAudioThreadScope::waits(), waits);
        std::atomic<bool> held{false};
        std::thread holder([&] {
            mutex.lock();
            held.store(true);
            while (oruAudioThreadScope::waits() == waits) std::this_thread::yield();
            mutex.unlock();
        });
        while (!held.load()) std::this_thread::yield();
        mutex.lock();
        mutex.unlock();
        holder.join();
        EXPECT_EQ(oruAudioThreadScope::waits() - waits, 1);

        // A futex wake is a thread woken, whether anyone waited or not; a wait that times out
        // at once is none.
        const long wakes = oruAudioThreadScope::wakes();
        std::atomic<int> word{0};
        std::binary_semaphore semaphore(0);
        EXPECT_FALSE(semaphore.try_acquire());
        EXPECT_EQ(oruAudioThreadScope::wakes(), wakes);
        syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        EXPECT_EQ(oruAudioThreadScope::wakes() - wakes, 1);
    }
}

TEST_F(OstranaVstRealtime, FromTheFirstBlockNothingAllocatesOrOpensAFile)
{
    ASSERT_TRUE(host.start(s_module->entry()));
    host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
    MidiList controls({{0xB0, 7, 100}, {0x90, 60, 100}, {0x80, 60, 0}});
    MidiList programChange({{0xC0, 3, 0}, {0xB0, 1, 64}});

    // A host thread sets chunks and asks for them while the audio runs.
    std::atomic<bool> stop{false};
    std::thread hostThread([&] {
        while (!stop.load()) {
            host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
            (void)host.getChunk(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    long allocations = 0, opens = 0, wakes = 0;
    auto run = [&](auto&& body) {
        oruAudioThreadScope audio;
        const long a = oruAudioThreadScope::allocations(), o = oruAudioThreadScope::opens(),
                   w = oruAudioThreadScope::wakes();
        body();
        allocations += oruAudioThreadScope::allocations() - a;
        opens += oruAudioThreadScope::opens() - o;
        wakes += oruAudioThreadScope::wakes() - w;
    };
    // One short block, then the largest, odd sizes, longer than announced, events between.
    run([&] { block(32); });
    run([&] { block(kLargestBlock); });
    const int32_t sizes[] = {1, 7, kLargestBlock, 4097, 64, 333, 1, kLargestBlock - 1};
    for (int round = 0; round < 200; ++round) {
        run([&] {
            if (round % 5 == 0) events(controls);
            if (round % 40 == 7) events(programChange);
            block(sizes[round % std::size(sizes)]);
        });
        if (round == 100) host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);  // a rate switch between blocks
    }
    stop.store(true);
    hostThread.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(opens, 0);
    // Nor does it wake a thread: the MIDI messages wait for the worker's next look.
    EXPECT_EQ(wakes, 0);
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kLargestBlock - 1; ++i) ASSERT_TRUE(std::isfinite(out[size_t(c)][size_t(i)]));
}

// A program chunk holding one module of every product type.
std::vector<uint8_t> programOfEveryProductType()
{
    return oruVstProgramOf(
        [](II_miscNativeAccess& engine) {
            const int types = static_cast<int>(engine.getModuleCoreList()->size());
            for (int i = 0; i < types; ++i) engine.insertModuleLast(i);
        },
        16);
}

// Host automation at every sample, on the audio thread between its blocks, on a chain of every
// product type: every parameter the plug-in publishes swept across its range over two million
// calls allocates nothing.
TEST_F(OstranaVstRealtime, EverySampleAutomationAllocatesNothing)
{
    ASSERT_TRUE(host.start(s_module->entry()));
    const std::vector<uint8_t> program = programOfEveryProductType();
    host.setChunk(program.data(), static_cast<intptr_t>(program.size()), true);
    ASSERT_EQ(host.getChunk(true).size(), program.size()) << "the plug-in kept the whole chain";
    const int32_t parameters = std::max(1, host.effect()->numParams);
    block(kLargestBlock);
    long allocations = 0;
    {
        oruAudioThreadScope audio;
        const long before = oruAudioThreadScope::allocations();
        for (int32_t call = 0; call < 2'000'000; ++call) {
            host.effect()->setParameter(host.effect(), call % parameters, float(call % 4093) / 4092.0f);
            if (call % (64 * parameters) == 0) block(64);
        }
        allocations = oruAudioThreadScope::allocations() - before;
    }
    EXPECT_EQ(allocations, 0);
}

}  // namespace

namespace {

// An audio thread and a host thread on one instance for a counted stretch, the way a host runs
// them: blocks and MIDI (program and control changes) on one, parameter sets, program
// changes, chunks out and in and sample-rate changes on the other. Run in the TSan tree,
// any race between them fails the test; here it checks the audio stays finite.
TEST_F(OstranaVstRealtime, AudioAndHostThreadsTogether)
{
    ASSERT_TRUE(host.start(s_module->entry()));
    host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
    MidiList midi({{0xC0, 2, 0}, {0xB0, 7, 90}, {0x90, 64, 80}});
    std::atomic<bool> stop{false};
    std::atomic<int> hostRounds{0};
    std::thread hostThread([&] {
        const float rates[] = {44100.0f, 48000.0f};
        for (int round = 0; !stop.load(); ++round) {
            host.setParameter(round % std::max(1, host.effect()->numParams), float(round % 11) / 10.0f);
            (void)host.getParameter(0);
            if (round % 3 == 0) host.dispatch(effSetProgram, 0, round % 4);
            const std::vector<uint8_t> chunk = host.getChunk(true);
            if (!chunk.empty()) host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
            if (round % 10 == 0) host.dispatch(effSetSampleRate, 0, 0, nullptr, rates[(round / 10) % 2]);
            hostRounds.fetch_add(1);
        }
    });
    constexpr int kBlocks = 16000, kRounds = 20;
    oruWorkDeadline work;
    int blocks = 0;
    while (work.wants(blocks < kBlocks || hostRounds.load() < kRounds)) {
        if (blocks % 16 == 0) events(midi);
        block(blocks % 2 ? 64 : kLargestBlock);
        ++blocks;
    }
    stop.store(true);
    hostThread.join();
    EXPECT_TRUE(work.met()) << work.late(std::to_string(kBlocks) + " blocks and " + std::to_string(kRounds) +
                                         " host rounds") << ": " << blocks << " blocks, " << hostRounds.load() << " rounds";
    EXPECT_GT(blocks, 100);
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(out[size_t(c)][size_t(i)]));
}

}  // namespace

namespace {

// The host's audio thread automates every parameter every block (and reads each back) while
// a host thread loads program chunks back to back and a GUI-like thread turns the same
// parameters: the audio thread neither allocates, opens a file nor waits for a lock held
// elsewhere; the audio stays finite.
TEST_F(OstranaVstRealtime, AutomationOnTheAudioThreadNeverWaitsBehindLoads)
{
    const std::string dir = oruVstUseFreshInstallDir();
    for (const char* qualityMode : {"false", "true"}) {
        SCOPED_TRACE(std::string("qualitymode ") + qualityMode);
        chooseEngine(dir, qualityMode);
        oruVst2Instance instance(settings());
        ASSERT_TRUE(instance.start(s_module->entry()));
        instance.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
        const int32_t params = instance.effect()->numParams;
        ASSERT_GT(params, 0);
        std::atomic<bool> stop{false};
        std::atomic<int> loads{0};
        std::thread loader([&] {
            while (!stop.load()) {
                instance.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
                loads.fetch_add(1);
            }
        });
        std::thread gui([&] {
            for (int round = 0; !stop.load(); ++round) {
                instance.setParameter(round % params, float(round % 7) / 6.0f);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        AudioThreadTally tally;
        int blocks = 0;
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        constexpr int kBlocks = 8000, kLoads = 20;
        oruWorkDeadline work;
        while (work.wants(blocks < kBlocks || loads.load() < kLoads)) {
            tally.run([&] {
                const float value = float(blocks % 11) / 10.0f;
                for (int32_t p = 0; p < params; ++p) effect->setParameter(effect, p, value);
                for (int32_t p = 0; p < params; ++p) (void)effect->getParameter(effect, p);
                effect->processReplacing(effect, inputs, outputs, 64);
            });
            ++blocks;
        }
        stop.store(true);
        loader.join();
        gui.join();
        EXPECT_TRUE(work.met()) << work.late(std::to_string(kBlocks) + " blocks and " + std::to_string(kLoads) +
                                             " program loads") << ": " << blocks << " blocks, " << loads.load() << " loads";
        EXPECT_GT(blocks, 100);
        tally.expectNone();
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(out[size_t(c)][size_t(i)]));
        instance.close();
    }
    std::remove((dir + "/options.ini").c_str());
}

}  // namespace

namespace {

AEffect* realEntry(audioMasterCallback host)
{
    return oruVst2PluginEntry(host, oruVstCreateEffect);
}

// One block of 64 frames at 48 kHz: the pace at which a host's audio thread calls.
constexpr std::chrono::microseconds kBlockPeriod{1333};
// The blocks a stream test plays at that pace: some 0.7 s of a stream on a quiet machine.
constexpr int kStretch = 512;
// The program loads a host thread makes meanwhile, at least.
constexpr int kLoads = 20;

// Starts the plug-in object in-process on `instance` with a chain of one test_slowset module
// and answers its active engine; null (and a failure) when that did not work.
II_miscNativeAccess* startWithSlowModule(oruVst2Instance& instance)
{
    if (!instance.start(&realEntry)) {
        ADD_FAILURE() << "the plug-in did not start";
        return nullptr;
    }
    II_miscNativeAccess* engine = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(instance.effect()))->engine();
    test_slowset_register(*engine->getModuleCoreList());
    engine->insertModuleLast(engine->getModuleCoreIndex("test_slowset"));
    EXPECT_EQ(engine->getModuleCount(), 1);
    return engine;
}

// Runs `body(instance, engine)` once for each engine (single precision, then double) on a
// fresh plug-in instance started in-process with a chain of one test_slowset module; the
// instance is closed after. With OSTRANA_CHAIN_HOLDS set, prints how long each place in the
// engine held the chain lock meanwhile (a measuring aid).
template <typename Body>
void eachEngineWithSlowModule(const oruVst2Instance::Settings& settings, Body&& body)
{
    const std::string dir = oruVstUseFreshInstallDir();
    for (const char* qualityMode : {"false", "true"}) {
        SCOPED_TRACE(std::string("qualitymode ") + qualityMode);
        chooseEngine(dir, qualityMode);
        oruVst2Instance instance(settings);
        II_miscNativeAccess* engine = startWithSlowModule(instance);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->isDoublePrecision(), std::strcmp(qualityMode, "true") == 0);
        const bool holds = std::getenv("OSTRANA_CHAIN_HOLDS") != nullptr;
        if (holds) engine->getChainLock()->recordHolds(true);
        body(instance, engine);
        if (holds) {
            std::printf("chain lock holds, %s, engine %s:\n",
                        ::testing::UnitTest::GetInstance()->current_test_info()->name(), qualityMode);
            for (const oruChainLockHold& hold : engine->getChainLock()->holds())
                std::printf("  %8.1f us longest %8.2f us mean %6lld holds  %s:%u\n", double(hold.longestNs) / 1e3,
                            double(hold.totalNs) / 1e3 / double(hold.count), static_cast<long long>(hold.count),
                            hold.file, hold.line);
        }
        instance.close();
    }
    std::remove((dir + "/options.ini").c_str());
}

// The engine's counts of blocks that found the chain lock held past their wait and played
// muted (busy), and of blocks that played their chain beside another thread's hold to read.
struct ChainBlockCounts {
    int64_t busy = -1, beside = -1;
};
ChainBlockCounts chainBlockCounts(II_miscNativeAccess* engine)
{
    auto counts = [](const auto& e) { return ChainBlockCounts{e.getBusyChainBlocks(), e.getBesideChainBlocks()}; };
    if (auto* single = dynamic_cast<orucGenericNative<float, 0>*>(engine)) return counts(*single);
    if (auto* twice = dynamic_cast<orucGenericNative<double, 1>*>(engine)) return counts(*twice);
    ADD_FAILURE() << "not an engine of this program";
    return {};
}
int64_t busyChainBlocks(II_miscNativeAccess* engine)
{
    return chainBlockCounts(engine).busy;
}

// A controller mapped to a parameter whose setter takes 2 ms (a module that redesigns its
// filters for each value), sent through effProcessEvents before every fourth block: no block plays
// muted because another thread held the chain lock for it (before, the thread that took MIDI
// off the audio thread ran the setter under the lock, and blocks went silent), and the
// controller's last value reaches the module. Then the same while a host thread loads the
// program back to back: the audio thread still allocates nothing, opens no file, waits for no
// lock and, at a host's real-time priority, plays no block muted. The plug-in object runs
// in-process, so that its engine can be asked what its audio thread met. Both engines.
TEST_F(OstranaVstRealtime, MappedControllersNeverHoldTheChainLockABlockNeeds)
{
    eachEngineWithSlowModule(settings(), [&](oruVst2Instance& instance, II_miscNativeAccess* engine) {
        engine->updateMappableParameter(0, ORU_TEST_GAIN_PARAM, 0xB0, 7);
        void* data = nullptr;
        int size = 0;
        ASSERT_TRUE(engine->getPreset(&data, &size));
        const std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        delete[] static_cast<char*>(data);

        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        // The lists are made before the audio thread's counting starts: a host owns them.
        std::vector<std::unique_ptr<MidiList>> lists;
        for (int value = 0; value < 128; ++value)
            lists.push_back(std::make_unique<MidiList>(std::vector<std::array<unsigned char, 3>>{
                {0xB0, 7, static_cast<unsigned char>(value)}}));
        // The stream starts and its fades run out before anything is counted.
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);

        for (const bool loading : {false, true}) {
            SCOPED_TRACE(loading ? "while a host thread loads" : "controllers alone");
            const int64_t busyBefore = busyChainBlocks(engine);
            std::atomic<bool> stop{false};
            std::atomic<int> loads{0};
            std::thread loader([&] {
                while (loading && !stop.load()) {
                    instance.setChunk(program.data(), static_cast<intptr_t>(program.size()), true);
                    loads.fetch_add(1);
                }
            });
            AudioThreadTally tally;
            int blocks = 0, silent = 0;
            oruScopedRealtimePriority audioPriority;  // as a host runs its audio thread, where granted
            audioPriority.sayIfRefused("the audio thread");
            const auto start = std::chrono::steady_clock::now();
            oruWorkDeadline work;
            while (work.wants(blocks < kStretch || (loading && loads.load() < kLoads))) {
                std::this_thread::sleep_until(start + blocks * kBlockPeriod);  // at the stream's pace, as a host plays
                tally.run([&] {
                    if (blocks % 4 == 0)
                        effect->dispatcher(effect, effProcessEvents, 0, 0, lists[size_t(blocks / 4 % 128)]->get(), 0.0f);
                    effect->processReplacing(effect, inputs, outputs, 64);
                });
                silent += silentBlock(64) ? 1 : 0;
                ++blocks;
            }
            stop.store(true);
            loader.join();
            EXPECT_TRUE(work.met()) << work.late(std::to_string(kStretch) + " blocks" +
                                                 (loading ? " and " + std::to_string(kLoads) + " program loads" : ""))
                                    << ": " << blocks << " blocks, " << loads.load() << " loads";
            EXPECT_GT(blocks, 100);
            tally.expectNone();
            // The loads hold the chain lock for short exchanges only, at the audio thread's
            // priority: no block is muted, under a sanitizer too. (Among ordinary threads, a
            // loader preempted in its hold is not lifted above the others: there only the
            // blocks without loads are counted.)
            if (!loading || audioPriority.active()) {
                EXPECT_EQ(busyChainBlocks(engine) - busyBefore, 0) << "blocks muted behind a held chain lock";
                EXPECT_EQ(silent, 0) << "blocks played silent";
            }
        }

        // The last value sent arrives at the module with the blocks that follow it (once the
        // plug-in's MIDI worker has taken it off the audio thread).
        effect->dispatcher(effect, effProcessEvents, 0, 0, lists[100]->get(), 0.0f);
        const float expected = -32.0f + 64.0f * (100.0f / 127.0f);
        float value = 0.0f;
        II_miscCoreAccess* module = nullptr;
        oruWorkDeadline arrival;
        do {
            std::this_thread::sleep_for(kBlockPeriod);
            effect->processReplacing(effect, inputs, outputs, 64);
            module = engine->findModuleByTypeName("test_slowset");
            ASSERT_NE(module, nullptr);
            ASSERT_TRUE(module->getParameterFloat(ORU_TEST_GAIN_PARAM, &value));
        } while (arrival.wants(value != expected));
        EXPECT_EQ(value, expected) << arrival.late("the controller's last value at the module");
    });
}

// The editor's thread turns a knob of a module whose setter takes 2 ms while the audio thread
// plays: the value reaches the module at the start of a block, so no block plays muted
// because the editor held the chain lock for the setter, and the audio thread allocates
// nothing and waits for no lock. With no stream the value is set before the call returns, as
// a panel that reads its module back needs.
TEST_F(OstranaVstRealtime, EditorKnobsNeverHoldTheChainLockABlockNeeds)
{
    eachEngineWithSlowModule(settings(), [&](oruVst2Instance& instance, II_miscNativeAccess* engine) {
        // The call a panel makes, through the plug-in's engine interface.
        II_miscNativeAccess* plugin = &static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(instance.effect()))->engines();
        II_miscCoreAccess* module = engine->findModuleByTypeName("test_slowset");
        ASSERT_NE(module, nullptr);
        const uint64_t serial = module->getSerial();
        float value = 0.0f;

        // No stream yet: set at once; a module not in the chain is refused.
        EXPECT_TRUE(plugin->setModuleParameterFromEditor(module, serial, ORU_TEST_GAIN_PARAM, -6.0f));
        ASSERT_TRUE(module->getParameterFloat(ORU_TEST_GAIN_PARAM, &value));
        EXPECT_EQ(value, -6.0f);
        int other = 0;
        EXPECT_FALSE(plugin->setModuleParameterFromEditor(reinterpret_cast<II_miscCoreAccess*>(&other), serial,
                                                          ORU_TEST_GAIN_PARAM, 0.0f));

        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        // The stream starts and its fades run out before anything is counted.
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);

        const int64_t busyBefore = busyChainBlocks(engine);
        std::atomic<bool> stop{false};
        std::atomic<int> turns{0};
        std::thread editor([&] {
            // A knob dragged back and forth, an event every 2 ms.
            while (!stop.load()) {
                const int step = turns.fetch_add(1);
                plugin->setModuleParameterFromEditor(module, serial, ORU_TEST_GAIN_PARAM, -20.0f + float(step % 40));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        AudioThreadTally tally;
        constexpr int kTurns = 20;
        oruScopedRealtimePriority audioPriority;  // as a host runs its audio thread, where granted
        audioPriority.sayIfRefused("the audio thread");
        const auto [blocks, silent, met] =
            playPaced(effect, kBlockPeriod, tally, [&](int played) { return played < kStretch || turns.load() < kTurns; });
        stop.store(true);
        editor.join();
        EXPECT_TRUE(met) << oruWorkDeadline().late(std::to_string(kStretch) + " blocks and " + std::to_string(kTurns) +
                                                   " knob turns")
                         << ": " << blocks << " blocks, " << turns.load() << " turns";
        EXPECT_GT(blocks, 100);
        tally.expectNone();
        EXPECT_EQ(busyChainBlocks(engine) - busyBefore, 0) << "blocks muted behind a held chain lock";
        EXPECT_EQ(silent, 0) << "blocks played silent";

        // The last value turned arrives with the block that follows it.
        EXPECT_TRUE(plugin->setModuleParameterFromEditor(module, serial, ORU_TEST_GAIN_PARAM, 3.0f));
        effect->processReplacing(effect, inputs, outputs, 64);
        ASSERT_TRUE(module->getParameterFloat(ORU_TEST_GAIN_PARAM, &value));
        EXPECT_EQ(value, 3.0f);
    });
}

// Another thread holds the chain lock for 5 ms at a time, on and off, while the audio thread
// plays: held to read, every block plays its chain beside the hold (none muted, none silent,
// no wait, nothing allocated); held to change, blocks that meet a hold are muted, as before.
// The first shows that a slow reader, preempted or not, costs the audio nothing.
TEST_F(OstranaVstRealtime, BlocksPlayBesideAHoldToReadAndOnlyAHoldToChangeMutesThem)
{
    eachEngineWithSlowModule(settings(), [&](oruVst2Instance& instance, II_miscNativeAccess* engine) {
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);
        oruChainLock& lock = *engine->getChainLock();
        for (const bool change : {false, true}) {
            SCOPED_TRACE(change ? "held to change" : "held to read");
            const ChainBlockCounts before = chainBlockCounts(engine);
            std::atomic<bool> stop{false};
            std::atomic<int> holds{0};
            std::thread holder([&] {
                while (!stop.load()) {
                    change ? lock.Enter() : lock.EnterToRead();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    lock.Leave();
                    holds.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            constexpr int kHolds = 20;
            AudioThreadTally tally;
            const auto [blocks, silent, met] =
                playPaced(effect, kBlockPeriod, tally, [&](int played) { return played < kStretch || holds.load() < kHolds; });
            stop.store(true);
            holder.join();
            EXPECT_TRUE(met) << oruWorkDeadline().late(std::to_string(kStretch) + " blocks and " +
                                                       std::to_string(kHolds) + " holds")
                             << ": " << blocks << " blocks, " << holds.load() << " holds";
            const ChainBlockCounts after = chainBlockCounts(engine);
            const int64_t busy = after.busy - before.busy, beside = after.beside - before.beside;
            std::printf("held to %s, engine %s: %lld of %d blocks muted, %lld beside the hold, over %d holds of 5 ms\n",
                        change ? "change" : "read", engine->isDoublePrecision() ? "double" : "single",
                        static_cast<long long>(busy), blocks, static_cast<long long>(beside), holds.load());
            if (!change) {
                tally.expectNone();
                EXPECT_EQ(busy, 0) << "blocks muted behind a hold to read";
                EXPECT_EQ(silent, 0) << "blocks played silent";
                EXPECT_GT(beside, 0) << "no block met a hold to read";
            } else {
                // (The plug-in's own threads may read between two of these holds.)
                EXPECT_GT(busy, 0) << "no block met a hold to change";
                EXPECT_GT(silent, 0) << "the blocks that met a hold to change were heard";
            }
        }
    });
}

// A controller mapped to "Enable or disable module" toggles the module on the audio thread,
// at the start of a block, inside the skip bracket of the switch: the bracket's log rows are
// not written there (a row allocates and takes the log's lock) but at the editor's idle, with
// the same text, in order.
TEST_F(OstranaVstRealtime, MappedEnableSwitchLogsItsSkipRowsOffTheAudioThread)
{
    eachEngineWithSlowModule(settings(), [&](oruVst2Instance& instance, II_miscNativeAccess* engine) {
        engine->updateMappableParameter(0, oruCode(oruStockId::EnableOrDisableModule), 0xB0, 8);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        MidiList toggle(std::vector<std::array<unsigned char, 3>>{{0xB0, 8, 127}});
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);

        oruLogCapture log;
        auto skipRows = [&log] {
            std::vector<std::string> rows;
            for (const std::string& row : oruRowMessages(log, ORU_LOG_VERBOSE))
                if (row.find("SkipProcessing") != std::string::npos) rows.push_back(row);
            return rows;
        };
        II_miscCoreAccess* module = engine->findModuleByTypeName("test_slowset");
        ASSERT_NE(module, nullptr);
        const int toggles = 4;
        AudioThreadTally tally;
        for (int t = 0; t < toggles; ++t) {
            const bool before = module->isActive();
            effect->dispatcher(effect, effProcessEvents, 0, 0, toggle.get(), 0.0f);
            // The message reaches the engine through the plug-in's MIDI worker, then waits
            // for a block: blocks run until the switch has turned.
            oruWorkDeadline turned;
            do {
                std::this_thread::sleep_for(kBlockPeriod);
                tally.run([&] { effect->processReplacing(effect, inputs, outputs, 64); });
            } while (turned.wants(module->isActive() == before));
            ASSERT_NE(module->isActive(), before) << "toggle " << t << ": " << turned.late("the switch to turn");
        }
        tally.expectNone();
        EXPECT_TRUE(skipRows().empty()) << "skip rows written on the audio thread";
        engine->OnEditorIdle();
        std::vector<std::string> expected;
        for (int t = 0; t < toggles; ++t) {
            expected.push_back("doSkipProcessing = 1");
            expected.push_back("dontSkipProcessing = 0");
        }
        EXPECT_EQ(skipRows(), expected);
    });
}

}  // namespace

namespace {

// A host thread switches the sample rate back and forth (effSetSampleRate) while the audio
// thread plays a chain whose preparation takes 2 ms (a module that loads an impulse for the
// new rate): the chain is rebuilt aside and swapped in, so no block plays muted or silent and
// the audio thread allocates nothing, opens no file and waits for no lock; afterwards the
// chain is prepared for the last rate. Both engines.
TEST_F(OstranaVstRealtime, RateChangesPrepareTheChainAsideWithoutMutingABlock)
{
    eachEngineWithSlowModule(settings(), [&](oruVst2Instance& instance, II_miscNativeAccess* engine) {

        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);
        const int64_t busyBefore = busyChainBlocks(engine);

        constexpr int kChanges = 30;
        const float rates[] = {44100.0f, 48000.0f};
        std::atomic<int> changes{0};
        std::thread host([&] {
            for (int k = 0; k < kChanges; ++k) {
                instance.dispatch(effSetSampleRate, 0, 0, nullptr, rates[k % 2]);
                changes.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        AudioThreadTally tally;
        int blocks = 0, silent = 0;
        oruScopedRealtimePriority audioPriority;  // as a host runs its audio thread, where granted
        audioPriority.sayIfRefused("the audio thread");
        const auto start = std::chrono::steady_clock::now();
        while (changes.load() < kChanges) {
            std::this_thread::sleep_until(start + blocks * kBlockPeriod);
            tally.run([&] { effect->processReplacing(effect, inputs, outputs, 64); });
            silent += silentBlock(64) ? 1 : 0;
            ++blocks;
        }
        host.join();
        EXPECT_GT(blocks, kChanges);
        tally.expectNone();
        EXPECT_EQ(busyChainBlocks(engine) - busyBefore, 0) << "blocks muted behind a held chain lock";
        EXPECT_EQ(silent, 0) << "blocks played silent";
        EXPECT_EQ(engine->getStreamSampleRate(), rates[(kChanges - 1) % 2]);
        II_miscCoreAccess* module = engine->findModuleByTypeName("test_slowset");
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(module->isPrepared());
    });
}

// A host that announces a new block size between two blocks, without suspending the plug-in,
// keeps the old size (the engine's block buffers are written outside the chain lock and are
// never reallocated under a running stream); its longer blocks still play, in pieces. Suspended,
// as hosts do it, the plug-in takes the new size. Both engines.
TEST_F(OstranaVstRealtime, ABlockSizeIsTakenWhileSuspendedAndKeptWhileBlocksRun)
{
    const std::string dir = oruVstUseFreshInstallDir();
    for (const char* qualityMode : {"false", "true"}) {
        SCOPED_TRACE(std::string("qualitymode ") + qualityMode);
        chooseEngine(dir, qualityMode);
        oruVst2Instance instance(settings());
        ASSERT_TRUE(instance.start(&realEntry));
        II_miscNativeAccess* engine = static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(instance.effect()))->engine();
        ASSERT_EQ(engine->isDoublePrecision(), std::strcmp(qualityMode, "true") == 0);
        ASSERT_EQ(engine->getMaxBlockSize(), kLargestBlock);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = instance.effect();
        for (int i = 0; i < 400; ++i) effect->processReplacing(effect, inputs, outputs, 64);
        instance.dispatch(effSetBlockSize, 0, 4096, nullptr, 0.0f);
        EXPECT_EQ(engine->getMaxBlockSize(), kLargestBlock);
        effect->processReplacing(effect, inputs, outputs, 4096);
        EXPECT_FALSE(silentBlock(4096));

        instance.dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
        instance.dispatch(effSetBlockSize, 0, 4096, nullptr, 0.0f);
        instance.dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
        EXPECT_EQ(engine->getMaxBlockSize(), 4096);
        for (int i = 0; i < 20; ++i) effect->processReplacing(effect, inputs, outputs, 4096);
        EXPECT_FALSE(silentBlock(4096));
        instance.close();
    }
    std::remove((dir + "/options.ini").c_str());
}

}  // namespace
