// Host automation, chunk loads, MIDI and audio blocks at once, as a plug-in host drives
// them from different threads. Meaningful above all in the thread-sanitizer build
// (-DOSTRANA_SANITIZE=thread), where any unguarded access between them is reported; in
// every build the engine must come out whole and processing unmuted.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oruChunkTestSupport.h"

template <typename P>
class oruProgramConcurrencyTest : public SandboxTest {
protected:
    using Engine = ChunkEngine<typename P::Sample, P::n>;
};
TYPED_TEST_SUITE(oruProgramConcurrencyTest, Precisions);

// An audio thread playing blocks of 64 frames back to back until `stop`, counting them.
template <typename Engine>
std::thread runBlocks(Engine& engine, std::atomic<bool>& stop, std::atomic<int>& blocks)
{
    return std::thread([&engine, &stop, &blocks] {
        std::vector<float> left(64, 0.25f), right(64, -0.25f), outL(64), outR(64);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        while (!stop) {
            engine.processPlanar(in, out, 64);
            ++blocks;
        }
    });
}

TYPED_TEST(oruProgramConcurrencyTest, AutomationWhileChunksLoadAndBlocksRun)
{
    RecordingHost host;
    typename TestFixture::Engine engine(&host);
    engine.add("chunk_gain");
    engine.add("chunk_amp");
    engine.updateMappableParameter(1, 23, 0xB0, 7);
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(engine.getPreset(&data, &size));
    const std::vector<unsigned char> chunk(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    delete[] static_cast<unsigned char*>(data);
    engine.setExternalSampleRate(44100.0f);
    engine.prepareProcessing();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, loads{0}, automations{0};
    std::thread audio = runBlocks(engine, stop, blocks);
    std::thread automation([&] {
        int k = 0;
        while (!stop) {
            engine.setHostAutomationFloat_0_1(17, static_cast<float>(k % 11) / 10.0f);
            engine.getHostAutomationFloat_0_1_Now(17);
            engine.setHostAutomationFloat_0_1(2, 0.5f);
            engine.OnMidiIn(0xB0, 7, k % 128);
            ++k;
            ++automations;
        }
    });
    std::thread loader([&] {
        // Start loading only once the other two threads run, so the loads really overlap them
        // however the scheduler orders the threads' start.
        while (blocks.load() == 0 || automations.load() == 0) std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
            EXPECT_TRUE(engine.setPreset(chunk.data(), static_cast<int>(chunk.size()), false));
            void* again = nullptr;
            int againSize = 0;
            EXPECT_TRUE(engine.getPreset(&again, &againSize));
            delete[] static_cast<unsigned char*>(again);
            ++loads;
        }
        stop = true;
    });
    loader.join();
    automation.join();
    audio.join();
    engine.waitForLoads();  // the last load may still be on the loader

    EXPECT_EQ(loads.load(), 40);
    EXPECT_GT(automations.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(engine.getSkipCount(), 0);
    ASSERT_EQ(engine.chain().size(), 2u);
    EXPECT_STREQ(engine.at(1)->getTypeName(), "chunk_amp");
}

// While blocks run, a load hands its new chain to the program store's loader, which offers it
// to the audio thread, which exchanges it at the start of a block: once the loads settled each
// load's own chain is in place, blocks never stop, and the chain is not exchanged under a lock
// the loading thread holds.
TYPED_TEST(oruProgramConcurrencyTest, LoadsWhileBlocksRunAreTakenInByTheAudioThread)
{
    RecordingHost host;
    typename TestFixture::Engine engine(&host);
    auto chunkOf = [&engine] {
        void* data = nullptr;
        int size = 0;
        EXPECT_TRUE(engine.getPreset(&data, &size));
        std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        delete[] static_cast<unsigned char*>(data);
        return bytes;
    };
    engine.add("chunk_gain");
    engine.add("chunk_amp");
    const std::vector<unsigned char> two = chunkOf();
    engine.setPreset(nullptr, 0, false);
    engine.add("chunk_amp");
    const std::vector<unsigned char> one = chunkOf();
    engine.setExternalSampleRate(44100.0f);
    engine.prepareProcessing();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio = runBlocks(engine, stop, blocks);
    while (blocks.load() < 2) std::this_thread::yield();
    int adopted = 0;
    for (int i = 0; i < 20; ++i) {
        const std::vector<unsigned char>& chunk = i % 2 == 0 ? two : one;
        EXPECT_TRUE(engine.setPreset(chunk.data(), static_cast<int>(chunk.size()), false));
        engine.waitForLoads();
        adopted += engine.adoptedByAudioThread() ? 1 : 0;
        ASSERT_EQ(engine.chain().size(), i % 2 == 0 ? 2u : 1u) << "load " << i;
        EXPECT_STREQ(engine.chain().back()->getTypeName(), "chunk_amp");
    }
    stop = true;
    audio.join();
    // A load whose offer found no block within its patience (a stalled audio thread) is
    // exchanged under the lock instead; with blocks running back to back, the audio thread
    // takes them.
    EXPECT_GT(adopted, 0);
    EXPECT_EQ(engine.getSkipCount(), 0);
}

// The automation option is read again on the GUI thread (options dialog, editor size)
// while a host thread sets and reads parameters.
TYPED_TEST(oruProgramConcurrencyTest, OptionReadWhileTheHostAutomates)
{
    RecordingHost host;
    typename TestFixture::Engine engine(&host);
    engine.add("chunk_amp");
    std::atomic<bool> stop{false};
    std::atomic<int> automations{0};
    std::thread automation([&] {
        while (!stop) {
            engine.setHostAutomationFloat_0_1(17, 0.5f);
            engine.getHostAutomationFloat_0_1_Now(17);
            ++automations;
        }
    });
    while (automations.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 20; ++i) engine.loadOptions();
    stop = true;
    automation.join();
    EXPECT_TRUE(engine.isAutomationEnabled());
    EXPECT_GT(automations.load(), 0);
}
