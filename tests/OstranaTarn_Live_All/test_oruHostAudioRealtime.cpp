// The stream callback on the audio thread: through the real engine (empty chain) it allocates
// nothing, whatever the block lengths up to the largest one seen, overloaded blocks included,
// in stereo and with one channel chosen alone.
#include "oruHostAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "fakeAudioApi.h"
#include "oruAllocationCounter.h"
#include "oruFormatWrapper.h"
#include "oruTempDir.h"

namespace {

TEST(oruHostAudioRealtime, CallbackThroughTheEngineAllocatesNothing)
{
    oruTempDir root("hostRealtime");
    ::setenv("OSTRANA_INSTALL_DIR", root.path().c_str(), 1);
    oruFormatWrapperLive engines;
    engines.selectEngine();
    ASSERT_NE(engines.activeEngine(), nullptr);
    ASSERT_TRUE(oruPrepareEngineForStream(engines, 48000.0f, 2, 512));

    FakeAudioApi api;
    audioCallbackRecord record;
    record.pEngine = &engines;
    record.pApi = &api;
    record.iProcessChannels = 2;
    record.iPaInputChannels = 2;
    record.iPaOutputChannels = 2;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(512, 0.0f);
        out[c].assign(512, 0.0f);
        for (int i = 0; i < 512; ++i) in[c][size_t(i)] = 0.25f * std::sin(0.05f * float(i));
    }
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const auto block = [&](unsigned long frames) {
        return audioStreamCallback(inputs, outputs, frames, nullptr, 0, &record);
    };
    block(512);  // the first block at the largest length: the engine sizes its work buffers

    // The counter sees an allocation at all.
    const long probe = oruScopedAllocationCount::total();
    int* volatile seen = new int(1);  // volatile: the pair may not be elided
    delete seen;
    ASSERT_EQ(oruScopedAllocationCount::total() - probe, 1);

    const long before = oruScopedAllocationCount::total();
    const unsigned long lengths[] = {512, 64, 1, 7, 256, 333, 512};
    for (int i = 0; i < 400; ++i) {
        api.cpuLoad = (i % 50 == 49) ? 0.97 : 0.4;
        EXPECT_EQ(block(lengths[i % 7]), paContinue);
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - before, 0);
    EXPECT_EQ(record.iZeroedBlocks.load(), 8);

    // One channel chosen alone: the engine runs mono on the stream's second channel.
    engines.unprepareProcessing();
    ASSERT_TRUE(oruPrepareEngineForStream(engines, 48000.0f, 1, 512));
    record.iProcessChannels = 1;
    block(512);
    const long monoBefore = oruScopedAllocationCount::total();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(block(lengths[i % 7]), paContinue);
    EXPECT_EQ(oruScopedAllocationCount::total() - monoBefore, 0);

    // One input channel with two outputs: the real engine sends the tone to both sides.
    engines.unprepareProcessing();
    ASSERT_TRUE(oruPrepareEngineForStream(engines, 48000.0f, 2, 512));
    record.iProcessChannels = 2;
    record.iInputChannels = 1;
    record.iPaInputChannels = 1;
    api.cpuLoad = 0.4;
    for (int i = 0; i < 20; ++i) block(512);
    const auto energy = [](const std::vector<float>& v) {
        double sum = 0.0;
        for (float x : v) sum += double(x) * x;
        return sum;
    };
    EXPECT_GT(energy(out[0]), 1.0);
    EXPECT_GT(energy(out[1]), 1.0);
    engines.unprepareProcessing();
    engines.deleteEngines();
}

}  // namespace
