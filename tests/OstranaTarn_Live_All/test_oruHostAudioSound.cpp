// The standalone and the plug-in give one sound: the Corvane amplifier with its built-in reverb,
// loaded as the standalone loads its last program (before the stream is prepared) and played
// through the stream callback in blocks of 256, and loaded as a plug-in host loads it (after its
// rate and block set-up) and played through the engine's block entry in blocks of 512, answer an
// impulse alike, reverb tail included, in both engines.
#include "oruHostAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fakeAudioApi.h"
#include "oruAmpFixture.h"
#include "oruFormatWrapper.h"
#include "oruTempDir.h"

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int kSettleFrames = 24 * 2048;  // whole blocks of both lengths
constexpr int kTailFrames = 24 * 2048;

// The left output of `frames` frames: silence, then (from frame `settle`) a 0.01 impulse.
template <typename Block>
std::vector<float> impulseResponse(int block, Block&& run)
{
    std::vector<float> out;
    std::vector<float> in[2], result[2];
    for (int done = 0; done < kSettleFrames + kTailFrames; done += block) {
        for (int c = 0; c < 2; ++c) {
            in[c].assign(size_t(block), 0.0f);
            result[c].assign(size_t(block), 0.0f);
        }
        if (done == kSettleFrames) in[0][0] = in[1][0] = 0.01f;
        run(in, result, block);
        if (done >= kSettleFrames) out.insert(out.end(), result[0].begin(), result[0].end());
    }
    return out;
}

TEST(oruHostAudioSound, TheStandaloneAndThePluginAnswerAnImpulseAlike)
{
    oruTempDir root("hostSound");
    ::setenv("OSTRANA_INSTALL_DIR", root.path().c_str(), 1);
    oruWriteTestImpulse(wxString(root.path()));
    for (const bool doublePrecision : {false, true}) {
        SCOPED_TRACE(doublePrecision ? "double engine" : "float engine");
        std::ofstream(root.path() + "/options.ini") << "[options]\nqualitymode = " << (doublePrecision ? "true" : "false")
                                                    << "\n";
        // The program: the amplifier with its reverb well up.
        void* chunk = nullptr;
        int size = 0;
        {
            oruFormatWrapperLive maker;
            maker.selectEngine();
            II_miscNativeAccess* engine = maker.activeEngine();
            ASSERT_NE(engine, nullptr);
            engine->insertModuleLast(engine->getModuleCoreIndex("amp_tavrelCorvane"));
            II_miscCoreAccess* amp = engine->findModuleByTypeName("amp_tavrelCorvane");
            ASSERT_NE(amp, nullptr);
            ASSERT_TRUE(amp->setParameterFloat(oruCode(oruStockId::ReverbAmount), 70.0f));
            ASSERT_TRUE(engine->getPreset(&chunk, &size));
        }

        // The standalone: the program first, then the stream's rate and channels, then blocks
        // through the stream callback.
        oruFormatWrapperLive live;
        live.selectEngine();
        ASSERT_TRUE(live.activeEngine()->setPreset(chunk, size, false));
        ASSERT_TRUE(oruPrepareEngineForStream(live, kRateHz, 2, 256));
        FakeAudioApi api;
        audioCallbackRecord record;
        record.pEngine = &live;
        record.pApi = &api;
        record.iProcessChannels = record.iPaInputChannels = record.iPaOutputChannels = 2;
        const std::vector<float> standalone =
            impulseResponse(256, [&](std::vector<float>* in, std::vector<float>* out, int frames) {
                const float* inputs[2] = {in[0].data(), in[1].data()};
                float* outputs[2] = {out[0].data(), out[1].data()};
                audioStreamCallback(inputs, outputs, (unsigned long)frames, nullptr, 0, &record);
            });

        // The plug-in: the host's rate and block set-up and the stream start, then the program,
        // then blocks straight into the engine.
        oruFormatWrapperLive plugin;
        plugin.selectEngine();
        II_miscNativeAccess* engine = plugin.activeEngine();
        engine->setChannels(2);
        engine->setExternalSampleRate(kRateHz);
        engine->setMaxBlockSize(512);
        engine->OnStartStream();
        ASSERT_TRUE(engine->setPreset(chunk, size, false));
        const std::vector<float> hosted =
            impulseResponse(512, [&](std::vector<float>* in, std::vector<float>* out, int frames) {
                float* inputs[2] = {in[0].data(), in[1].data()};
                float* outputs[2] = {out[0].data(), out[1].data()};
                engine->processPlanar(inputs, outputs, frames);
            });
        delete[] static_cast<unsigned char*>(chunk);

        ASSERT_EQ(standalone.size(), hosted.size());
        double tail = 0.0, energy = 0.0, difference = 0.0;
        for (size_t i = 0; i < hosted.size(); ++i) {
            if (i >= size_t(0.3 * kRateHz)) tail += double(hosted[i]) * hosted[i];
            energy += double(hosted[i]) * hosted[i];
            difference += (double(hosted[i]) - standalone[i]) * (double(hosted[i]) - standalone[i]);
        }
        EXPECT_GT(tail, 0.0) << "no reverb tail after 0.3 s";
        EXPECT_LE(difference, energy * 1e-12) << "the standalone and the plug-in differ";
    }
}

}  // namespace
