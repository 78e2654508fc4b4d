// The module conformance suite on the test-only module types, as every module issue
// instantiates it for its own types.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oruLogCapture.h"
#include "oruModuleConformance.h"
#include "oruModuleRegistry.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"
#include "orucModuleCore.h"

ORU_MODULE_CONFORMANCE(TestGain, "test_gain", test_gain_register, 0.0);
ORU_MODULE_CONFORMANCE(TestPass, "test_pass", test_pass_register, 0.0);
ORU_MODULE_CONFORMANCE(TestRunaway, "test_runaway", test_runaway_register, 0.0);

// A module that turns non-finite on finite input (test_runaway: loud input makes its state
// NaN), through the engine's block entry, with a second one after it: the block the first
// went non-finite in plays as silence, the second never sees a NaN (it would keep it too), the
// sound comes back to its level once the first has faded in again, and the clearing is logged
// once, off the audio thread.
template <typename P>
class oruRunawayInTheEngine : public ::testing::Test {};
TYPED_TEST_SUITE(oruRunawayInTheEngine, Precisions);

TYPED_TEST(oruRunawayInTheEngine, TheBlockPlaysSilenceAndTheSoundComesBack)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    // The engine's output ramp after a start takes 20 000 frames: the blocks measured lie past it.
    constexpr int kBlock = 256, kBlocks = 200, kLoudBlock = 120, kMeasured = 20;
    oruTestEngine<T, n> engine;
    engine.setStreamRate(44100.0f);
    engine.setMaxBlockSize(kBlock);
    std::vector<MODULE_CORE_INFO> cores;
    test_runaway_register(cores);
    std::vector<std::unique_ptr<orucModuleCore<T, n>>> modules;
    for (int k = 0; k < 2; ++k) {
        if constexpr (n == 0) modules.emplace_back(cores[0].pCreateFloat(&engine));
        else modules.emplace_back(cores[0].pCreateDouble(&engine));
        modules.back()->resetChannelMode();
        engine.getModuleChain().push_back(modules.back().get());
    }
    ASSERT_TRUE(engine.prepareProcessing());

    // A quiet sine; in the loud block eight samples of 4 in its middle.
    std::vector<float> in[2], out[2];
    for (int ch = 0; ch < 2; ++ch) {
        in[ch].resize(size_t(kBlocks * kBlock));
        for (size_t i = 0; i < in[ch].size(); ++i) in[ch][i] = 0.3f * std::sin(0.031f * float(i) + float(ch));
        for (int i = 100; i < 108; ++i) in[ch][size_t(kLoudBlock * kBlock + i)] = 4.0f;
        out[ch].assign(in[ch].size(), 0.0f);
    }
    oruLogCapture log;
    double before = 0.0, after = 0.0;
    for (int b = 0; b < kBlocks; ++b) {
        float* ins[2] = {in[0].data() + b * kBlock, in[1].data() + b * kBlock};
        float* outs[2] = {out[0].data() + b * kBlock, out[1].data() + b * kBlock};
        engine.processPlanar(ins, outs, kBlock);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i) {
                const float s = outs[ch][i];
                ASSERT_TRUE(std::isfinite(s)) << "block " << b << ", channel " << ch << ", frame " << i;
                // Silence from the first module; the second's own memory dies away within a few samples.
                if (b == kLoudBlock && n == 0 && i >= 32) {
                    EXPECT_LT(std::fabs(s), 1e-6f) << "frame " << i;
                }
                if (b >= kLoudBlock - kMeasured && b < kLoudBlock) before += std::fabs(double(s));
                if (b >= kBlocks - kMeasured) after += std::fabs(double(s));
            }
        if (b == kLoudBlock + 1) {
            EXPECT_GT(std::fabs(outs[0][kBlock - 1]), 0.0f) << "fading in again";
        }
    }
    EXPECT_TRUE(log.rows().empty()) << "logged on the audio thread";
    EXPECT_EQ(engine.getNonFiniteModuleBlocks(), 1);
    ASSERT_GT(before, 0.0);
    EXPECT_NEAR(after / before, 1.0, 0.05) << "the sound is not back at its level";

    engine.OnStopStream();
    const std::vector<std::string> errors = oruRowMessages(log, ORU_LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "1 module blocks went non-finite (NaN or infinite) and were played as silence; the module's state "
              "was cleared each time (last: test_runaway)");
    EXPECT_EQ(engine.getNonFiniteModuleBlocks(), 0);
    engine.unprepareProcessing();
    engine.getModuleChain().clear();
}
