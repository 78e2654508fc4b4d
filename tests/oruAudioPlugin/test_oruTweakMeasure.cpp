// The frequency-response measurement on modules whose answer is known exactly: what it reads
// for identity, gains, a one-sample delay and silence, the order in which it reaches the
// module, and what it refuses to measure. Both precisions of module core.
#include "oruTweakMeasure.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "oruFileSizeLimit.h"
#include "oruLogCapture.h"
#include "oruReadOnlyDir.h"
#include "oruTempDir.h"
#include "orummFileHandling.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"

namespace {

// A module of known behaviour that logs how the measurement reaches it.
template <typename T, int n>
class ProbeModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;

    enum class Kind { Gain, Delay, Silence, NotFinite, Echo, Opposite };
    Kind kind = Kind::Gain;
    float gain = 1.0f;  // Echo: the tap three samples back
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
                case Kind::Echo: channels[c][i] = in + gain * m_history[c][2]; break;
                case Kind::Opposite: channels[c][i] = c == 0 ? in : -in; break;
                }
                m_last[c] = in;
                m_history[c][2] = m_history[c][1];
                m_history[c][1] = m_history[c][0];
                m_history[c][0] = in;
            }
    }

private:
    float m_last[2] = {0.0f, 0.0f};
    float m_history[2][3] = {};  // the last three inputs, newest first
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

// ---- The impulse-response view: the frequency response brought down to a 0 dB peak.

TYPED_TEST(FrequencyResponse, TheImpulseViewBringsAPeakAboveZeroDownAndKeepsALowerLevel)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    for (const auto& [gain, level, shift] : std::vector<std::tuple<float, float, float>>{
             {2.0f, 0.0f, -5.99988f}, {0.5f, -5.99988f, 0.0f}, {1.0f, 0.0f, 0.0f}}) {
        ProbeModule<T, n> module(&engine);
        module.gain = gain;
        const oruImpulseResponseView view = oruMeasureImpulseResponseView(module);
        ASSERT_EQ(view.db.size(), 4096u) << gain;
        EXPECT_NEAR(view.shiftDb, shift, 1e-4f) << gain;
        for (size_t k = 0; k < view.db.size(); ++k) ASSERT_NEAR(view.db[k], level, 1e-4f) << gain << " bin " << k;
    }
    ProbeModule<T, n> silent(&engine);
    silent.kind = ProbeModule<T, n>::Kind::Silence;
    const oruImpulseResponseView view = oruMeasureImpulseResponseView(silent);
    ASSERT_EQ(view.db.size(), 4096u);
    EXPECT_EQ(view.db[0], -FLT_MAX);
    EXPECT_EQ(view.shiftDb, 0.0f);
}

// ---- The impulse-response capture for export.

TEST(ImpulseCapture, TheTrimThresholdIsMinus48DbOnTheSystemsScale)
{
    EXPECT_NEAR(oruImpulseTrimThreshold(), 0.0039058f, 5e-8f);
}

template <typename P>
class ImpulseCapture : public ::testing::Test {};
TYPED_TEST_SUITE(ImpulseCapture, oruPrecisions);

TYPED_TEST(ImpulseCapture, NormalisesAndTrimsWhatTheModuleAnswers)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Module = ProbeModule<T, n>;
    oruTestEngine<T, n> engine;
    struct Case {
        const char* name;
        typename Module::Kind kind;
        float gain;
        std::vector<float> frames;  // left = right, after normalising and trimming
    };
    const std::vector<Case> cases = {
        {"identity", Module::Kind::Gain, 1.0f, {1.0f}},
        {"gain 0.3", Module::Kind::Gain, 0.3f, {1.0f}},
        {"gain -2", Module::Kind::Gain, -2.0f, {-1.0f}},
        {"echo 0.5", Module::Kind::Echo, 0.5f, {1.0f, 0.0f, 0.0f, 0.5f}},
        {"echo just above the threshold", Module::Kind::Echo, 0.0040f, {1.0f, 0.0f, 0.0f, 0.0040f}},
        {"echo just below the threshold", Module::Kind::Echo, 0.0038f, {1.0f}},
        {"left against right", Module::Kind::Opposite, 1.0f, {}},
        {"silence", Module::Kind::Silence, 1.0f, {}},
    };
    for (const Case& c : cases) {
        Module module(&engine);
        module.kind = c.kind;
        module.gain = c.gain;
        const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
        const int frames = capture.frames;
        EXPECT_TRUE(capture.measured) << c.name;
        ASSERT_EQ(frames, int(c.frames.size())) << c.name;
        ASSERT_EQ(capture.samples.size(), c.frames.size() * 2) << c.name;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_NEAR(capture.samples[2 * i], c.frames[i], 1e-6f) << c.name << " frame " << i;
            EXPECT_NEAR(capture.samples[2 * i + 1], c.frames[i], 1e-6f) << c.name << " frame " << i;
        }
    }
}

TYPED_TEST(ImpulseCapture, RunsWholeSecondsOfBlocksUnderOneLockAndResumesBeforeUnlocking)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    for (const auto& [rate, blocks] :
         std::vector<std::pair<float, int>>{{44100.0f, 44}, {48000.0f, 47}, {176400.0f, 173}, {1024.0f, 1}}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
        EXPECT_EQ(capture.blocks, blocks) << rate;
        EXPECT_EQ(capture.sampleRate, int(rate)) << rate;
        std::vector<std::string> expected = {"getSampleRate", "doSkipProcessing", "lock"};
        for (int i = 0; i < 2 * blocks; ++i) expected.push_back("processFloat 1024 2");
        expected.push_back("dontSkipProcessing");
        expected.push_back("unlock");
        EXPECT_EQ(module.calls, expected) << rate;
    }
}

TYPED_TEST(ImpulseCapture, WhatCannotBeCapturedIsNotAndNonFiniteOutputCountsAsSilence)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    {
        ProbeModule<T, n> module(&engine);
        module.prepared = false;
        EXPECT_FALSE(oruCaptureImpulseResponse(module).measured);
        EXPECT_TRUE(module.calls.empty());
    }
    for (float rate : {0.0f, 999.0f, NAN, 1e9f}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
        EXPECT_FALSE(capture.measured) << rate;
        EXPECT_EQ(capture.frames, 0) << rate;
        EXPECT_EQ(module.calls, std::vector<std::string>{"getSampleRate"}) << rate;  // the engine never held back
    }
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::NotFinite;
    oruLogCapture log;
    const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
    EXPECT_TRUE(capture.measured);
    EXPECT_EQ(capture.nonFiniteSamples, 2);
    EXPECT_EQ(capture.frames, 0);  // nothing but the replaced samples: silence
    bool warned = false;
    for (const auto& row : log.rows()) warned |= row.text.find("not finite") != std::string::npos;
    EXPECT_TRUE(warned);
}

// ---- The WAV file.

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

oruImpulseCapture echoCapture(float rate)
{
    oruTestEngine<float, 0> engine;
    ProbeModule<float, 0> module(&engine);
    module.kind = ProbeModule<float, 0>::Kind::Echo;
    module.gain = 0.5f;
    module.rate = rate;
    return oruCaptureImpulseResponse(module);
}

size_t filesIn(const std::string& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

TEST(ImpulseResponseFile, IsAStereoFloatWaveOfTheCaptureAtTheModulesRate)
{
    oruTempDir dir("ir_file_");
    for (float rate : {44100.0f, 176400.0f}) {
        const oruImpulseCapture capture = echoCapture(rate);
        ASSERT_EQ(capture.frames, 4);
        const std::string path = dir.path() + "/echo.wav";
        ASSERT_EQ(oruWriteImpulseResponse(path, capture), oruIrWriteResult::Written) << rate;
        const std::vector<unsigned char> b = fileBytes(path);
        ASSERT_EQ(b.size(), 44u + 4 * 8) << rate;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(le32(b, 4), 36u + 4 * 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), 3);  // IEEE float
        EXPECT_EQ(le16(b, 22), 2);  // stereo
        EXPECT_EQ(le32(b, 24), uint32_t(rate));
        EXPECT_EQ(le32(b, 28), uint32_t(rate) * 8);
        EXPECT_EQ(le16(b, 32), 8);
        EXPECT_EQ(le16(b, 34), 32);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), 4u * 8);
        const float expected[4] = {1.0f, 0.0f, 0.0f, 0.5f};
        for (int i = 0; i < 8; ++i) {
            float value;
            std::memcpy(&value, b.data() + 44 + 4 * i, 4);
            EXPECT_FLOAT_EQ(value, expected[i / 2]) << rate << " sample " << i;
        }
        EXPECT_EQ(filesIn(dir.path()), 1u) << "no temporary file stays behind";
    }
    // A module that gives nothing above the threshold writes an empty data chunk.
    oruImpulseCapture silent = echoCapture(44100.0f);
    silent.frames = 0;
    silent.samples.clear();
    ASSERT_EQ(oruWriteImpulseResponse(dir.path() + "/silent.wav", silent), oruIrWriteResult::Written);
    const std::vector<unsigned char> b = fileBytes(dir.path() + "/silent.wav");
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(le32(b, 40), 0u);
}

TEST(ImpulseResponseFile, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    oruTempDir dir("ir_fail_");
    const std::string path = dir.path() + "/kept.wav";
    {
        std::ofstream old(path, std::ios::binary);
        old << "the file that was there";
    }
    const std::vector<unsigned char> before = fileBytes(path);
    oruImpulseCapture big = echoCapture(44100.0f);
    big.frames = 20000;  // 160 kB of samples
    big.samples.assign(size_t(big.frames) * 2, 0.25f);
    {
        oruLogCapture log;
        oruIrWriteResult result;
        {
            FileSizeLimit limit(4096);  // as a disk that fills up after 4 kB
            result = oruWriteImpulseResponse(path, big);
        }
        EXPECT_EQ(result, oruIrWriteResult::WriteFailed);
        bool said = false;
        for (const auto& row : log.rows())
            said |= row.level == ORU_LOG_ERROR && row.text.find("Could not write the impulse response") != std::string::npos;
        EXPECT_TRUE(said);
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(filesIn(dir.path()), 1u) << "the partial file is removed";

    // A folder that takes no file: nothing can be created, the old file stays.
    {
        oruReadOnlyDir readOnly(dir.path());
        if (readOnly.ok()) {
            const oruImpulseCapture capture = echoCapture(44100.0f);
            oruLogCapture log;
            EXPECT_EQ(oruWriteImpulseResponse(path, capture), oruIrWriteResult::CannotCreate);
            bool said = false;
            for (const auto& row : log.rows()) said |= row.level == ORU_LOG_ERROR;
            EXPECT_TRUE(said);
        }
    }
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(oruWriteImpulseResponse(dir.path() + "/no/such/folder/x.wav", echoCapture(44100.0f)),
              oruIrWriteResult::CannotCreate);
    // Nothing measured: nothing written.
    EXPECT_EQ(oruWriteImpulseResponse(path, oruImpulseCapture()), oruIrWriteResult::WriteFailed);
    EXPECT_EQ(fileBytes(path), before);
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
