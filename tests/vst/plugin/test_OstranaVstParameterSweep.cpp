// The shipped plug-in through its entry points only, with a chain of every module type whose
// every mappable parameter is mapped to a MIDI controller (loaded by effSetChunk; the chunk is
// made by this tree's engine in-process): every block of 64 frames is led by an
// effProcessEvents that moves every controller, and processReplacing plays it. On the audio
// thread nothing allocates (operator new and malloc) and no file is opened, and every output
// sample is finite. Both engines. The cabinet's impulse switches are swept too: the audio thread
// only records their reload, which the cabinet's loader thread reads and swaps in. What a block
// costs under this sweep is measured in the bench (bench_OstranaVstRealtime, BM_KnobSweep).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruParameterSweep.h"
#include "oruVst2Host.h"
#include "oruVstInstallDir.h"

namespace {

constexpr int kFrames = 64;

TEST(OstranaVstParameterSweep, EveryMappedParameterMovedEveryBlockAllocatesNothingOnTheAudioThread)
{
    const std::string dir = oruVstUseFreshInstallDir();
    std::string error;
    std::unique_ptr<oruVst2Module> module = oruVst2Module::load(OSTRANA_VST_SO, error);
    ASSERT_NE(module, nullptr) << error;
    int mapped = 0;
    const std::vector<uint8_t> chunk = oruEveryParameterMappedChunk(&mapped);
    ASSERT_FALSE(chunk.empty());
    ASSERT_GT(mapped, 100);
    const std::vector<std::unique_ptr<oruVstEventList>> lists = oruSweepEventLists(64, true);
    for (const char* qualityMode : {"false", "true"}) {
        SCOPED_TRACE(std::string("qualitymode ") + qualityMode);
        if (std::FILE* options = std::fopen((dir + "/options.ini").c_str(), "wb")) {
            std::fprintf(options, "[options]\r\nqualitymode = %s\r\n", qualityMode);
            std::fclose(options);
        }
        oruVst2Instance::Settings settings;
        settings.sampleRate = 48000.0f;
        settings.blockSize = kFrames;
        oruVst2Instance host(settings);
        ASSERT_TRUE(host.start(module->entry()));
        host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
        EXPECT_EQ(host.getChunk(true).size(), chunk.size()) << "the chain was not loaded";
        std::vector<float> in[2], out[2];
        for (int c = 0; c < 2; ++c) in[c].assign(kFrames, 0.0f), out[c].assign(kFrames, 0.0f);
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        AEffect* effect = host.effect();
        long sample = 0;
        int notFinite = 0;
        auto block = [&](VstEvents* events) {
            for (int i = 0; i < kFrames; ++i, ++sample) in[0][size_t(i)] = in[1][size_t(i)] = 0.3f * std::sin(0.0577f * float(sample));
            if (events) effect->dispatcher(effect, effProcessEvents, 0, 0, events, 0.0f);
            effect->processReplacing(effect, inputs, outputs, kFrames);
            for (const std::vector<float>& channel : out)
                for (float x : channel) notFinite += std::isfinite(x) ? 0 : 1;
        };
        // The chunk's chain is built aside and swapped in at a block boundary: blocks are played
        // (a pause after each, as a host's stream leaves) until the chain changes what passes,
        // then 200 more for its fades.
        auto shaped = [&] {
            for (int i = 0; i < kFrames; ++i)
                if (std::fabs(out[0][size_t(i)] - in[0][size_t(i)]) > 1e-3f) return true;
            return false;
        };
        int waited = 0;
        for (; waited < 20000; ++waited) {
            block(nullptr);
            if (shaped()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_LT(waited, 20000) << "the chain never came in";
        for (int b = 0; b < 200; ++b) block(nullptr);
        const long allocations = oruAudioThreadScope::allocations(), opens = oruAudioThreadScope::opens();
        {
            oruAudioThreadScope audio;
            for (int b = 0; b < 1500; ++b) block(lists[size_t(b) % lists.size()]->get());
        }
        EXPECT_EQ(oruAudioThreadScope::allocations() - allocations, 0);
        EXPECT_EQ(oruAudioThreadScope::opens() - opens, 0);
        EXPECT_EQ(notFinite, 0);
        host.close();
    }
}

}  // namespace
