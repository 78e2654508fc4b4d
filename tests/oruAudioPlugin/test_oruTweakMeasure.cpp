// The frequency-response measurement on modules whose answer is known exactly: what it reads
// for identity, gains, a one-sample delay and silence, the order in which it reaches the
// module, and what it refuses to measure. Both precisions of module core.
#include "oruTweakMeasure.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "oruLogCapture.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"

namespace {

// A module of known behaviour that logs how the measurement reaches it.
template <typename T, int n>
class ProbeModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;

    enum class Kind { Gain, Delay, Silence, NotFinite };
    Kind kind = Kind::Gain;
    float gain = 1.0f;
    float rate = 44100.0f;
    bool prepared = true;
    std::vector<std::string> calls;

    bool isPrepared() override { return prepared; }
    float getSampleRate() override
    {
        calls.push_back("getSampleRate");
        return rate;
    }
    void doSkipProcessing() override { calls.push_back("doSkipProcessing"); }
    void dontSkipProcessing() override { calls.push_back("dontSkipProcessing"); }
    void lock() override { calls.push_back("lock"); }
    void unlock() override { calls.push_back("unlock"); }
    void processFloat(float** channels, int count, int channelCount) override
    {
        calls.push_back("processFloat " + std::to_string(count) + " " + std::to_string(channelCount));
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) {
                const float in = channels[c][i];
                switch (kind) {
                case Kind::Gain: channels[c][i] = in * gain; break;
                case Kind::Delay: channels[c][i] = m_last[c]; break;
                case Kind::Silence: channels[c][i] = 0.0f; break;
                case Kind::NotFinite: channels[c][i] = in != 0.0f ? NAN : in; break;
                }
                m_last[c] = in;
            }
    }

private:
    float m_last[2] = {0.0f, 0.0f};
};

template <typename P>
class FrequencyResponse : public ::testing::Test {};
TYPED_TEST_SUITE(FrequencyResponse, oruPrecisions);

TYPED_TEST(FrequencyResponse, KnownModulesReadTheirGainAndPhase)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Module = ProbeModule<T, n>;
    oruTestEngine<T, n> engine;
    struct Case {
        const char* name;
        typename Module::Kind kind;
        float gain;
        float db;         // every bin
        float tolerance;
    };
    for (const Case& c : std::vector<Case>{{"identity", Module::Kind::Gain, 1.0f, 0.0f, 1e-4f},
                                           {"gain 2", Module::Kind::Gain, 2.0f, 5.99988f, 1e-4f},
                                           {"gain 0.5", Module::Kind::Gain, 0.5f, -5.99988f, 1e-4f},
                                           {"inverted", Module::Kind::Gain, -1.0f, 0.0f, 1e-4f}}) {
        Module module(&engine);
        module.kind = c.kind;
        module.gain = c.gain;
        const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
        ASSERT_EQ(r.db.size(), 4096u) << c.name;
        ASSERT_EQ(r.phase.size(), 4096u) << c.name;
        for (size_t k = 0; k < r.db.size(); ++k) {
            ASSERT_NEAR(r.db[k], c.db, c.tolerance) << c.name << " bin " << k;
            ASSERT_NEAR(r.phase[k], 0.0f, 1e-4f) << c.name << " bin " << k;  // arctangent: sign not seen
        }
        EXPECT_NEAR(r.dbMax(), std::max(c.db, 0.0f) + 1.0f, 1e-3f) << c.name;
        EXPECT_NEAR(r.dbMin(), std::max(c.db, 0.0f) - 64.0f, 1e-3f) << c.name;
        EXPECT_EQ(r.nonFiniteSamples, 0);
    }
}

TYPED_TEST(FrequencyResponse, AOneSampleDelayTurnsThePhaseTheRightWay)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::Delay;
    const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
    ASSERT_EQ(r.phase.size(), 4096u);
    EXPECT_NEAR(r.phase[1024], -0.785398f, 1e-4f);
    EXPECT_NEAR(r.phase[4095], -3.14083f, 1e-4f);  // unwrapped past -pi/2: a wrong FFT sign gives +
    EXPECT_NEAR(r.db[1024], 0.0f, 1e-3f);
    EXPECT_NEAR(r.lowestPhase, r.phase[4095], 1e-6f);
}

TYPED_TEST(FrequencyResponse, SilenceReadsTheLowestFloatAndAQuarterTurn)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::Silence;
    const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
    ASSERT_EQ(r.db.size(), 4096u);
    for (size_t k = 0; k < r.db.size(); ++k) {
        ASSERT_EQ(r.db[k], -FLT_MAX) << k;
        ASSERT_EQ(r.phase[k], 1.5707963f) << k;
    }
    EXPECT_EQ(r.dbMin(), -64.0f);
    EXPECT_EQ(r.dbMax(), 1.0f);
    EXPECT_FLOAT_EQ(r.phaseMax(), 2.5707963f);
}

TYPED_TEST(FrequencyResponse, TheModuleIsReachedInTheOrderSkipLockProcessUnlockResume)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    ProbeModule<T, n> module(&engine);
    module.rate = 176400.0f;  // the double engine's four times 44.1 kHz
    const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
    std::vector<std::string> expected = {"doSkipProcessing", "getSampleRate", "lock"};
    for (int i = 0; i < 10; ++i) expected.push_back("processFloat 1024 2");
    expected.push_back("unlock");
    expected.push_back("dontSkipProcessing");
    EXPECT_EQ(module.calls, expected);
    EXPECT_EQ(r.sampleRate, 176400.0f);
}

TYPED_TEST(FrequencyResponse, WhatCannotBeMeasuredGivesAnEmptyResultAndLeavesTheEngineRunning)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    {
        ProbeModule<T, n> module(&engine);
        module.prepared = false;
        EXPECT_TRUE(oruMeasureFrequencyResponse(module).empty());
        EXPECT_TRUE(module.calls.empty());
    }
    for (float rate : {0.0f, 999.0f, NAN}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        EXPECT_TRUE(oruMeasureFrequencyResponse(module).empty()) << rate;
        EXPECT_EQ(module.calls, (std::vector<std::string>{"doSkipProcessing", "getSampleRate",
                                                          "dontSkipProcessing"}))
            << rate;
    }
    // Output that is not finite counts as 0: the curves stay finite.
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::NotFinite;
    oruLogCapture log;
    const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
    EXPECT_EQ(r.nonFiniteSamples, 1);
    for (size_t k = 0; k < r.db.size(); ++k) {
        ASSERT_FALSE(std::isnan(r.db[k])) << k;
        ASSERT_TRUE(std::isfinite(r.phase[k])) << k;
    }
    bool warned = false;
    for (const auto& row : log.rows()) warned |= row.text.find("not finite") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST(FftWindow, IsAHannWindowOverNMinusOne)
{
    const orucFftWindow window(8192);
    const auto& w = window.values();
    ASSERT_EQ(w.size(), 8192u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[8191], 0.0f, 1e-7f);
    EXPECT_NEAR(w[4096], 1.0f, 1e-7f);
    EXPECT_NEAR(w[2048], 0.5f - 0.5f * float(std::cos(2.0 * M_PI * 2048.0 / 8191.0)), 1e-7f);
}

}  // namespace
