// After its first block of the longest size the engine's audio road allocates nothing:
// counted through replaced global allocation functions over hundreds of blocks with
// paths, levels, limiter, skip brackets and level changes in between; and the
// values that wait for it in the engine's ring reach the module they name and no other.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "oruAllocationCounter.h"
#include "oruModuleRegistry.h"
#include "oruRoadTestSupport.h"

namespace {
// Allocations so far, through the test kit's counter (ostrana_alloccounter).
long allocationsSoFar() { return oruScopedAllocationCount::total(); }
}  // namespace

template <typename P>
class orucGenericNativeRoadRealtimeTest : public ::testing::Test {};
TYPED_TEST_SUITE(orucGenericNativeRoadRealtimeTest, Precisions);

TYPED_TEST(orucGenericNativeRoadRealtimeTest, BlockEntryAllocatesNothingAfterWarmUp)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    {
        const long before = allocationsSoFar();
        ::operator delete(::operator new(8));  // the counter sees allocations at all
        ASSERT_EQ(allocationsSoFar() - before, 1);
    }
    oruRoadEngine<T, n> engine;
    oruRoadPathChain<T, n> chain(engine, T(0.5), 1, T(0.7), T(1.2));
    auto &onA = chain.onA, &onB = chain.onB, &after = chain.after;
    auto& merge = chain.merge;
    onA.calls.reserve(4096);
    onB.calls.reserve(4096);
    merge.calls.reserve(4096);
    after.calls.reserve(4096);
    engine.setOutputLimiter(true);
    engine.setInputAutoLevel(true);
    engine.setOutputPeakFollow(true);

    const int longest = 512;
    std::vector<float> left(longest), right(longest), interleaved(2 * longest);
    auto fill = [&](int block) {
        for (int i = 0; i < longest; ++i) {
            left[i] = 0.9f * float(((i + block) % 50) - 25) / 25.0f;
            right[i] = -left[i];
        }
        for (int i = 0; i < longest; ++i) interleaved[2 * i] = interleaved[2 * i + 1] = left[i];
    };
    fill(0);
    float* in[2] = {left.data(), right.data()};
    engine.processPlanar(in, in, longest);  // warm-up: sizes every buffer
    engine.processInterleaved(interleaved.data(), longest, 2);

    const long before = allocationsSoFar();
    for (int block = 0; block < 400; ++block) {
        fill(block);
        const int count = 1 + (block * 37) % longest;
        if (block % 50 == 10) engine.doSkipProcessing(block % 100 == 10, false);
        if (block % 50 == 12) engine.dontSkipProcessing();
        if (block % 20 == 5) engine.setChainParameterFloat(oruCode(oruStockId::OutputLevel), float(block % 7) - 3.0f);
        if (block % 40 == 7) engine.resetOutputPeak();
        engine.setMono(block % 90 > 80);
        if (block % 3 == 0) engine.processInterleaved(interleaved.data(), count, 2);
        else if (block % 3 == 1) engine.processPlanar(in, in, count);
        else {
            float* mono[2] = {left.data(), nullptr};
            engine.processPlanar(mono, mono, count);
        }
        (void)engine.getOutputLevelDb();
        (void)engine.getFlushedValue();
    }
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_GT(after.calls.size(), 100u);
    EXPECT_GT(merge.calls.size(), 100u);
}

// With an editor open, the auto-levels move the gains on the audio thread, which only flags
// them: the blocks allocate nothing even though the editor link records every post (a post
// from the audio thread would show as an allocation), and the GUI thread's idle reflects.
TYPED_TEST(orucGenericNativeRoadRealtimeTest, AutoLevelsWithAnEditorOnlyFlagTheGuiThread)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Link : oruFakeEditorLink {
        oruModulePanel* getChainHeaderPanel(oruGenericGUI*) override { return fakePanel(3); }
    } link;
    oruRoadEngine<T, n> engine;
    engine.setGUI(reinterpret_cast<oruGenericGUI*>(0x40));
    engine.setInputAutoLevel(true);
    engine.setOutputPeakFollow(true);
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    engine.processPlanar(io, io, 32);  // one short warm-up block
    const long before = allocationsSoFar();
    for (int block = 0; block < 600; ++block) {
        for (int i = 0; i < 256; ++i) left[size_t(i)] = right[size_t(i)] = 0.02f * float((i + block) % 17 - 8);
        engine.processPlanar(io, io, 256);
    }
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_TRUE(link.reflected.empty());
    engine.OnEditorIdle();
    ASSERT_EQ(link.reflected.size(), 1u);
    EXPECT_EQ(link.reflected[0], oruFakeEditorLink::fakePanel(3));
    engine.setGUI(nullptr);
}

namespace {
// A module with one float parameter that counts the values it is handed. Its objects live in
// one slot of static memory (one at a time: a second one is out of memory): deleting one and
// making the next puts the new module at the very address of the old one, as an allocator
// that reuses a freed block does.
template <typename T, int n>
class oruKnobProbe : public orucModuleCore<T, n> {
public:
    static constexpr int kParam = oruCode(oruStockId::DistpedalOutputVolume);
    explicit oruKnobProbe(II_miscNativeAccess* host) : orucModuleCore<T, n>(host) {}

    const char* getTypeName() override { return "test_knobprobe"; }
    int getCategory() override { return 5; }
    int setPresetData(const void*, int) override { return 1; }
    int getPresetDataSize() override { return 4; }
    unsigned char* copyPresetData() override { return new unsigned char[4]{}; }
    bool OnSetParameter(int id, float f, int, bool) override
    {
        if (id != kParam) return false;
        value = f;
        ++sets;
        return true;
    }

    float value = 0.0f;
    int sets = 0;

    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        if (size > sizeof(slot) || slotTaken) return nullptr;
        slotTaken = true;
        return slot;
    }
    static void operator delete(void* p) noexcept
    {
        if (p == slot) slotTaken = false;
    }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }

private:
    alignas(64) static inline unsigned char slot[1 << 16];
    static inline bool slotTaken = false;
};

// The probe whose values say whom they are for (the serial of the module turned, as a float):
// it counts the values meant for it and those meant for another module.
template <typename T, int n>
class oruNamedKnobProbe : public oruKnobProbe<T, n> {
public:
    explicit oruNamedKnobProbe(II_miscNativeAccess* host) : oruKnobProbe<T, n>(host) {}
    bool OnSetParameter(int id, float f, int, bool) override
    {
        if (id != oruKnobProbe<T, n>::kParam) return false;
        ++(f == float(this->getSerial()) ? own : foreign);
        return true;
    }
    static inline std::atomic<int> own{0}, foreign{0};
};

// An engine whose registry holds one probe type (module type 0).
template <typename T, int n, template <typename, int> class Probe = oruKnobProbe>
class oruKnobEngine : public oruRoadEngine<T, n> {
public:
    oruKnobEngine()
    {
        this->m_chainEditor.moduleCores().push_back(MODULE_CORE_INFO("test_knobprobe", 5, &oruAllocateModule<Probe, float, 0>,
                                                       &oruAllocateModule<Probe, double, 1>));
    }
    Probe<T, n>* last() { return static_cast<Probe<T, n>*>(this->m_chain.modules().back()); }
};

// The thread that plays the audio thread: runs one block each time it is asked, and the
// asking thread waits for it.
class oruBlockThread {
public:
    explicit oruBlockThread(std::function<void()> block) : m_block(std::move(block)), m_thread([this] { loop(); }) {}
    ~oruBlockThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void runBlock()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int asked = ++m_asked;
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return m_done == asked; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_done != m_asked; });
            if (m_stop) return;
            lock.unlock();
            m_block();
            lock.lock();
            ++m_done;
            m_wake.notify_all();
        }
    }
    std::function<void()> m_block;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_asked = 0, m_done = 0;
    bool m_stop = false;
    std::thread m_thread;
};
}  // namespace

// A knob's value waits in the engine's ring for the audio thread's next block; meanwhile its
// module is deleted and another of the same type is built at the same address. The waiting
// value names the module it was meant for, so the newcomer never takes it; a value turned on
// the newcomer's own panel does reach it with the next block, which allocates nothing. With
// no stream the engine refuses the old module's name at once the same way.
TYPED_TEST(orucGenericNativeRoadRealtimeTest, AKnobValueNeverReachesAModuleBuiltWhereItsModuleWas)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    constexpr int kParam = oruKnobProbe<T, n>::kParam;
    oruKnobEngine<T, n> engine;
    // The largest block a host may announce: a stream counts as running for seconds after
    // its last block, so the values below wait for a block however slowly this machine runs.
    engine.setMaxBlockSize(65536);
    // Deletes the probe at the chain's end and builds another; the new one takes the slot.
    auto rebuild = [&engine](oruKnobProbe<T, n>* old) {
        engine.deleteModule(old);
        engine.insertModuleLast(0);
        return engine.last();
    };

    // No stream: the value is set before the call returns, and only on the module named.
    engine.insertModuleLast(0);
    oruKnobProbe<T, n>* first = engine.last();
    const uint64_t firstSerial = first->getSerial();
    EXPECT_TRUE(engine.setModuleParameterFromEditor(first, firstSerial, kParam, 4.0f));
    EXPECT_EQ(first->value, 4.0f);
    oruKnobProbe<T, n>* second = rebuild(first);
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first)) << "the fixture must reuse the address";
    EXPECT_NE(second->getSerial(), firstSerial);
    EXPECT_FALSE(engine.setModuleParameterFromEditor(second, firstSerial, kParam, 5.0f));
    EXPECT_EQ(second->sets, 0);

    // A stream runs on its own thread.
    std::vector<float> left(64, 0.1f), right(64, 0.1f);
    float* io[2] = {left.data(), right.data()};
    oruBlockThread audio([&] { engine.processPlanar(io, io, 64); });
    audio.runBlock();
    audio.runBlock();

    oruKnobProbe<T, n>* third = rebuild(second);
    ASSERT_EQ(static_cast<void*>(third), static_cast<void*>(second));
    const uint64_t thirdSerial = third->getSerial();
    EXPECT_TRUE(engine.setModuleParameterFromEditor(third, thirdSerial, kParam, 6.0f));
    ASSERT_EQ(third->sets, 0) << "the value must wait for the audio thread's block";
    oruKnobProbe<T, n>* fourth = rebuild(third);
    ASSERT_EQ(static_cast<void*>(fourth), static_cast<void*>(third));
    EXPECT_NE(fourth->getSerial(), thirdSerial);
    // A value for the newcomer, after the stale one: the ring passes neither over the other.
    EXPECT_TRUE(engine.setModuleParameterFromEditor(fourth, fourth->getSerial(), kParam, 7.0f));
    const long before = allocationsSoFar();
    audio.runBlock();
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_EQ(fourth->sets, 1) << "only its own value";
    EXPECT_EQ(fourth->value, 7.0f);

    // A stale value alone: still nothing for the newcomer.
    EXPECT_TRUE(engine.setModuleParameterFromEditor(fourth, thirdSerial, kParam, 8.0f));
    audio.runBlock();
    EXPECT_EQ(fourth->sets, 1);
    EXPECT_EQ(fourth->value, 7.0f);
    // A stale value after the newcomer's own: it does not count as a newer turn of the same
    // knob, so the newcomer's value is not passed over.
    EXPECT_TRUE(engine.setModuleParameterFromEditor(fourth, fourth->getSerial(), kParam, 9.0f));
    EXPECT_TRUE(engine.setModuleParameterFromEditor(fourth, thirdSerial, kParam, 10.0f));
    audio.runBlock();
    EXPECT_EQ(fourth->sets, 2);
    EXPECT_EQ(fourth->value, 9.0f);
    engine.deleteModule(fourth);
}

// The same while everything runs at once: the audio thread plays blocks back to back, an
// editor thread turns the knob of the module it last knew, and a third thread deletes the
// module and builds another in its place, over and over (each at the same address). Many
// values wait in the ring for a module that is gone by the time a block applies them; none
// reaches its successor. Under the thread sanitizer it also checks the ring's hand-over.
TYPED_TEST(orucGenericNativeRoadRealtimeTest, KnobValuesDuringChainEditsReachOnlyTheirModules)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Probe = oruNamedKnobProbe<T, n>;
    Probe::own = 0;
    Probe::foreign = 0;
    oruKnobEngine<T, n, oruNamedKnobProbe> engine;
    // Blocks follow each other closely here; a largest block of 4096 frames keeps the stream
    // counted as running across a gap of some 0.4 s (and each rebuild's preparation small).
    engine.setMaxBlockSize(4096);
    engine.insertModuleLast(0);
    Probe* module = engine.last();
    void* const address = module;
    // What the editor knows: the module's serial, as a panel reads it when it is built.
    std::atomic<uint64_t> shown{module->getSerial()};

    std::vector<float> left(64, 0.1f), right(64, 0.1f);
    float* io[2] = {left.data(), right.data()};
    engine.processPlanar(io, io, 64);  // sizes the buffers before the threads start
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> l(64, 0.1f), r(64, 0.1f);
        float* buffers[2] = {l.data(), r.data()};
        while (!stop.load()) {
            engine.processPlanar(buffers, buffers, 64);
            blocks.fetch_add(1);
        }
    });
    std::thread editor([&] {
        // A few turns per block, as a dragged knob sends them.
        for (int turn = 0; !stop.load(); ++turn) {
            const uint64_t serial = shown.load();
            engine.setModuleParameterFromEditor(static_cast<II_miscCoreAccess*>(static_cast<Probe*>(address)), serial,
                                                oruKnobProbe<T, n>::kParam, float(serial));
            if (turn % 4 == 3) {
                const int seen = blocks.load();
                while (!stop.load() && blocks.load() == seen) std::this_thread::yield();
            }
        }
    });
    int rebuilds = 0;
    for (; rebuilds < 200; ++rebuilds) {
        // Some blocks between two edits, so that values wait and are applied meanwhile.
        const int seen = blocks.load();
        while (blocks.load() < seen + 2) std::this_thread::yield();
        engine.deleteModule(engine.last());
        engine.insertModuleLast(0);
        if (static_cast<void*>(engine.last()) != address) break;  // reported below, once the threads are joined
        shown.store(engine.last()->getSerial());
    }
    const int seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
    stop.store(true);
    audio.join();
    editor.join();
    ASSERT_EQ(rebuilds, 200) << "the fixture must reuse the address";
    EXPECT_EQ(Probe::foreign.load(), 0) << "values reached a module built where theirs was";
    EXPECT_GT(Probe::own.load(), 0);
    engine.deleteModule(engine.last());
}
