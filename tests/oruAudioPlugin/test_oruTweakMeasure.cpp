// The frequency-response measurement on modules whose answer is known exactly: what it reads
// for identity, gains, a one-sample delay and silence, the order in which it reaches the
// module, and what it refuses to measure. Both precisions of module core.
#include "oruTweakMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "orucGenfilter.h"
#include "orucTube3.h"

namespace {

// A module of known behaviour that logs how the measurement reaches it.
template <typename T, int n>
class ProbeModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;

    // Each kind is a fixed per-sample rule, so the expected curves can be worked out by hand.
    // Opposite answers the input on the left and its negative on the right, so the two channels
    // cancel when they are added.
    enum class Kind { Gain, Delay, Silence, NotFinite, Echo, Opposite, Square, Cubic };
    Kind kind = Kind::Gain;
    // Read by Gain and Echo alone; the other kinds ignore it.
    float gain = 1.0f;  // Echo: the tap three samples back
    float rate = 44100.0f;
    // When false, the measurements must turn the module down before they touch it.
    bool prepared = true;
    // The order log that the tests compare as a whole. A processFloat entry carries its frame and
    // channel counts, so a wrong block size or channel count fails the same comparison as a wrong
    // order.
    std::vector<std::string> calls;
    // Gathered over all channels and blocks since the module was built and not reset, so a test
    // that checks a level needs a fresh module.
    float inputPeak = 0.0f;  // the largest |input| seen

    // Not logged, which lets a test for an unprepared module demand an empty call list.
    bool isPrepared() override { return prepared; }
    float getSampleRate() override
    {
        calls.push_back("getSampleRate");
        return rate;
    }
    void doSkipProcessing() override { calls.push_back("doSkipProcessing"); }
    // A measurement fades the engine's output out before it holds the audio back.
    void fadeOutAndSkipProcessing() override { calls.push_back("fadeOutAndSkipProcessing"); }
    void dontSkipProcessing() override { calls.push_back("dontSkipProcessing"); }
    void lock() override { calls.push_back("lock"); }
    void unlock() override { calls.push_back("unlock"); }
    // Works in place, one channel after the other. The delay state is kept per channel and
    // survives from one call to the next, so an answer may run across a block border.
    void processFloat(float** channels, int count, int channelCount) override
    {
        calls.push_back("processFloat " + std::to_string(count) + " " + std::to_string(channelCount));
        for (int c = 0; c < channelCount; ++c)
            for (int i = 0; i < count; ++i) {
                // Copied first because the switch overwrites the slot, while the peak and the
                // delay state need the input and not the output.
                const float in = channels[c][i];
                inputPeak = std::max(inputPeak, std::fabs(in));
                switch (kind) {
                case Kind::Gain: channels[c][i] = in * gain; break;
                case Kind::Delay: channels[c][i] = m_last[c]; break;
                case Kind::Silence: channels[c][i] = 0.0f; break;
                // Zero input passes unchanged, so an impulse yields one bad sample in each channel
                // that carries it, while a sine yields one at almost every frame.
                case Kind::NotFinite: channels[c][i] = in != 0.0f ? NAN : in; break;
                // Slot 2 still holds the input of three samples ago, as the shift below comes
                // after the switch. An impulse of 1 with gain 0.5 therefore gives 1, 0, 0, 0.5.
                case Kind::Echo: channels[c][i] = in + gain * m_history[c][2]; break;
                case Kind::Opposite: channels[c][i] = c == 0 ? in : -in; break;
                case Kind::Square: channels[c][i] = in + 0.1f * in * in; break;
                case Kind::Cubic: channels[c][i] = in - 0.1f * in * in * in; break;
                }
                m_last[c] = in;
                // Shifted from the oldest slot to the newest; the other way round, the newest
                // input would be copied into all three slots.
                m_history[c][2] = m_history[c][1];
                m_history[c][1] = m_history[c][0];
                m_history[c][0] = in;
            }
    }

private:
    // Both state arrays have room for two channels, so processFloat must not be called with more.
    // The measurements below use one or two.
    float m_last[2] = {0.0f, 0.0f};
    float m_history[2][3] = {};  // the last three inputs, newest first
};

// An empty fixture: it only carries the precision type, from which each test takes its sample type
// and the number n for the engine and module templates.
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
        // The decibel scale here gives a doubling 5.99988 dB, where 20 log10(2) would give 6.0206.
        // Amplitude is exp(dB / 8.656), and 8.656 x ln 2 = 5.99988. The tolerance of 1e-4 tells
        // the two scales apart.
        float db;         // every bin
        float tolerance;
    };
    for (const Case& c : std::vector<Case>{{"identity", Module::Kind::Gain, 1.0f, 0.0f, 1e-4f},
                                           {"gain 2", Module::Kind::Gain, 2.0f, 5.99988f, 1e-4f},
                                           {"gain 0.5", Module::Kind::Gain, 0.5f, -5.99988f, 1e-4f},
                                           {"inverted", Module::Kind::Gain, -1.0f, 0.0f, 1e-4f}}) {
        // A fresh module for each case, so that no call log, peak or delay state passes from one
        // case to the next.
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
        // The axis ends hang on the peak, but on no less than 0 dB: one above it and 64 below.
        // Gain 2 gives 6.99988 and -58.00012; gain 0.5 peaks below zero and gets 1 and -64.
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
    // A delay of one sample turns bin k by -2 pi k / 8192. Bin 1024 gives -pi / 4 = -0.785398, and
    // bin 4095 gives -pi x 4095 / 4096 = -3.14083.
    EXPECT_NEAR(r.phase[1024], -0.785398f, 1e-4f);
    EXPECT_NEAR(r.phase[4095], -3.14083f, 1e-4f);  // unwrapped past -pi/2: a wrong FFT sign gives +
    EXPECT_NEAR(r.db[1024], 0.0f, 1e-3f);
    // The phase falls steadily with the bin number, so the lowest value is the last one.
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
        // A bin without energy has no logarithm; it reads the lowest finite float, so that later
        // arithmetic and drawing meet no infinity.
        ASSERT_EQ(r.db[k], -FLT_MAX) << k;
        ASSERT_EQ(r.phase[k], 1.5707963f) << k;
    }
    // The axis limits do not follow the curve down to -FLT_MAX. The peak counts as at least 0 dB,
    // which leaves -64 and 1, while the phase axis ends one above the curve: 1.5707963 + 1.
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
    // The whole life of one measurement. The output is faded out before the lock is taken, and
    // processing resumes after the lock is given back. The impulse capture further down keeps
    // another order, so the two expectations must not be merged.
    std::vector<std::string> expected = {"fadeOutAndSkipProcessing", "getSampleRate", "lock"};
    // The block count and size stay at ten blocks of 1024 frames even at this higher rate.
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
        // An unprepared module is turned down before any logged call, so there is nothing to undo.
        EXPECT_TRUE(module.calls.empty());
    }
    // A rate of 999 is below the accepted range, and NaN has to be caught as well although it
    // fails every ordered comparison.
    for (float rate : {0.0f, 999.0f, NAN}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        EXPECT_TRUE(oruMeasureFrequencyResponse(module).empty()) << rate;
        // The rate is asked for after the fade-out, so a refused rate must still resume the
        // engine, or the audio would stay held back. The lock is not taken on this path.
        EXPECT_EQ(module.calls, (std::vector<std::string>{"fadeOutAndSkipProcessing", "getSampleRate",
                                                          "dontSkipProcessing"}))
            << rate;
    }
    // Output that is not finite counts as 0: the curves stay finite.
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::NotFinite;
    // Has to exist before the measurement runs, since its rows are searched for the warning
    // afterwards.
    oruLogCapture log;
    const oruFrequencyResponse r = oruMeasureFrequencyResponse(module);
    // The impulse has a single non-zero sample, and the count is 1 although the module runs with
    // two channels. The capture test expects 2 from the same kind of module.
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
        // The shift is minus the peak when the peak is above 0 dB, and 0 otherwise. Gain 2 peaks
        // at 5.99988 and is moved down onto 0; gain 0.5 stays at -5.99988, so a quiet module still
        // looks quiet.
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
    // Silence must pass through without a shift: its peak is the lowest float, and subtracting
    // that from the curve would lift every bin to 0 dB.
    EXPECT_EQ(view.db[0], -FLT_MAX);
    EXPECT_EQ(view.shiftDb, 0.0f);
}

// ---- The impulse-response capture for export.

TEST(ImpulseCapture, TheTrimThresholdIsMinus48DbOnTheSystemsScale)
{
    // exp(-48 / 8.656) = 0.0039058. The tolerance is tight enough to reject both 2^-8 = 0.00390625
    // and the usual 10^(-48 / 20) = 0.00398.
    EXPECT_NEAR(oruImpulseTrimThreshold(), 0.0039058f, 5e-8f);
}

// An empty fixture again, with a name of its own so that the capture tests form a separate suite
// for both precisions.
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
        // Normalising divides by the largest magnitude and keeps the sign, so gain -2 gives -1.
        // The energy rule compares squares: 0.0011 squared is 1.21e-6 of the main peak's energy
        // and the tail stays, while 0.0009 squared is 8.1e-7 and it goes. The left against right
        // case ends empty because the channels cancel when combined.
        std::vector<float> frames;  // left = right, after normalising and trimming
    };
    const std::vector<Case> cases = {
        {"identity", Module::Kind::Gain, 1.0f, {1.0f}},
        {"gain 0.3", Module::Kind::Gain, 0.3f, {1.0f}},
        {"gain -2", Module::Kind::Gain, -2.0f, {-1.0f}},
        {"echo 0.5", Module::Kind::Echo, 0.5f, {1.0f, 0.0f, 0.0f, 0.5f}},
        {"echo just above the threshold", Module::Kind::Echo, 0.0040f, {1.0f, 0.0f, 0.0f, 0.0040f}},
        // Below the threshold a tail stays while it holds a millionth of the energy or more.
        {"echo just below the threshold", Module::Kind::Echo, 0.0038f, {1.0f, 0.0f, 0.0f, 0.0038f}},
        {"echo holding just over a millionth", Module::Kind::Echo, 0.0011f, {1.0f, 0.0f, 0.0f, 0.0011f}},
        {"echo holding just under a millionth", Module::Kind::Echo, 0.0009f, {1.0f}},
        {"left against right", Module::Kind::Opposite, 1.0f, {}},
        {"silence", Module::Kind::Silence, 1.0f, {}},
    };
    for (const Case& c : cases) {
        Module module(&engine);
        module.kind = c.kind;
        module.gain = c.gain;
        // The input is the same for every case, so any difference in the frames comes from the
        // module's rule alone.
        const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
        const int frames = capture.frames;
        // Holds for the two empty cases as well: a silent module counts as measured with 0 frames,
        // which differs from a module that could not be captured.
        EXPECT_TRUE(capture.measured) << c.name;
        // The impulse has the view's level, where the modules answer linearly, not full scale.
        EXPECT_FLOAT_EQ(module.inputPeak, 0.01f) << c.name;
        ASSERT_EQ(frames, int(c.frames.size())) << c.name;
        // Samples are interleaved, left then right, so there are two for each frame. The size is
        // asserted first because the loop below indexes up to it.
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
        // The block count is the rate divided by 1024, rounded up: 44100 / 1024 = 43.07 gives 44,
        // 48000 / 1024 = 46.9 gives 47, and a rate of exactly 1024 gives 1 with no spare block.
        EXPECT_EQ(capture.blocks, blocks) << rate;
        EXPECT_EQ(capture.sampleRate, int(rate)) << rate;
        // Unlike the frequency response, the capture asks for the rate before it fades out, and it
        // resumes the engine while it still holds the lock.
        std::vector<std::string> expected = {"getSampleRate", "fadeOutAndSkipProcessing", "lock"};
        // The module is run for twice the reported block count, 88 calls at 44.1 kHz, all under
        // the same lock.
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
    // The last rate is far too high: a capture buffer grows with the rate, so there has to be an
    // upper limit besides the lower one.
    for (float rate : {0.0f, 999.0f, NAN, 1e9f}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
        EXPECT_FALSE(capture.measured) << rate;
        EXPECT_EQ(capture.frames, 0) << rate;
        // Because the rate is checked before the fade-out, a refusal here needs no resume call.
        EXPECT_EQ(module.calls, std::vector<std::string>{"getSampleRate"}) << rate;  // the engine never held back
    }
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::NotFinite;
    oruLogCapture log;
    const oruImpulseCapture capture = oruCaptureImpulseResponse(module);
    EXPECT_TRUE(capture.measured);
    // One replaced sample in each of the two channels, where the impulse meets the module.
    EXPECT_EQ(capture.nonFiniteSamples, 2);
    EXPECT_EQ(capture.frames, 0);  // nothing but the replaced samples: silence
    bool warned = false;
    for (const auto& row : log.rows()) warned |= row.text.find("not finite") != std::string::npos;
    EXPECT_TRUE(warned);
}

// ---- The WAV file.

std::vector<unsigned char> fileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector and no error, so callers compare sizes or
    // contents.
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    // The bytes are widened to unsigned before shifting; a top byte of 128 or more would otherwise
    // reach the sign bit of an int. The index is not checked, so callers assert the file's size
    // first.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<unsigned char>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

oruImpulseCapture echoCapture(float rate)
{
    // The engine and module live only for this call; the result is returned by value. It has four
    // frames, 1, 0, 0, 0.5, which the file tests rely on.
    oruTestEngine<float, 0> engine;
    ProbeModule<float, 0> module(&engine);
    module.kind = ProbeModule<float, 0>::Kind::Echo;
    module.gain = 0.5f;
    module.rate = rate;
    return oruCaptureImpulseResponse(module);
}

size_t filesIn(const std::string& folder)
{
    // Counts every entry directly in the folder, whatever its name, so a leftover temporary file
    // shows up without the test knowing what it is called.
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
        // Both rates write to the same path, so the second round also checks that an existing file
        // is replaced and not added to.
        const std::string path = dir.path() + "/echo.wav";
        ASSERT_EQ(oruWriteImpulseResponse(path, capture), oruIrWriteResult::Written) << rate;
        const std::vector<unsigned char> b = fileBytes(path);
        // A header of 44 bytes and 4 frames of 8 bytes, two 4-byte floats each, make 76. The RIFF
        // size field leaves out its first 8 bytes and reads 68.
        ASSERT_EQ(b.size(), 44u + 4 * 8) << rate;
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(le32(b, 4), 36u + 4 * 8);
        EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), 3);  // IEEE float
        EXPECT_EQ(le16(b, 22), 2);  // stereo
        EXPECT_EQ(le32(b, 24), uint32_t(rate));
        // Bytes per second: the rate times the 8 bytes of a stereo float frame.
        EXPECT_EQ(le32(b, 28), uint32_t(rate) * 8);
        EXPECT_EQ(le16(b, 32), 8);
        EXPECT_EQ(le16(b, 34), 32);
        EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
        EXPECT_EQ(le32(b, 40), 4u * 8);
        const float expected[4] = {1.0f, 0.0f, 0.0f, 0.5f};
        for (int i = 0; i < 8; ++i) {
            float value;
            // Copied out byte by byte, since reading a float through a cast pointer into a byte
            // buffer would break the aliasing rules.
            std::memcpy(&value, b.data() + 44 + 4 * i, 4);
            EXPECT_FLOAT_EQ(value, expected[i / 2]) << rate << " sample " << i;
        }
        EXPECT_EQ(filesIn(dir.path()), 1u) << "no temporary file stays behind";
    }
    // A module that gives nothing above the threshold writes an empty data chunk.
    oruImpulseCapture silent = echoCapture(44100.0f);
    // The frame count and the samples are emptied together so that they agree. The capture still
    // counts as measured, which is why a file is written here but not for a default capture.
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
    // The reference that every failed write below is compared with, byte for byte.
    const std::vector<unsigned char> before = fileBytes(path);
    oruImpulseCapture big = echoCapture(44100.0f);
    // 20000 frames of 8 bytes are far more than the 4096 allowed below, so the write has to fail
    // partway.
    big.frames = 20000;  // 160 kB of samples
    big.samples.assign(size_t(big.frames) * 2, 0.25f);
    {
        oruLogCapture log;
        // Declared outside the inner block so that it outlives the size limit, which must be gone
        // before the test goes on with its checks and later writes.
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
        // Where the folder cannot be made read-only, as for a user whom permissions do not bind,
        // this part is left out instead of failing.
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
    // Missing parent folders are not created; that counts as a file that cannot be created.
    EXPECT_EQ(oruWriteImpulseResponse(dir.path() + "/no/such/folder/x.wav", echoCapture(44100.0f)),
              oruIrWriteResult::CannotCreate);
    // Nothing measured: nothing written.
    EXPECT_EQ(oruWriteImpulseResponse(path, oruImpulseCapture()), oruIrWriteResult::WriteFailed);
    // An unmeasured capture must be turned down before the old file is touched.
    EXPECT_EQ(fileBytes(path), before);
}

TEST(FftWindow, IsAHannWindowOverNMinusOne)
{
    const orucFftWindow window(8192);
    const auto& w = window.values();
    ASSERT_EQ(w.size(), 8192u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[8191], 0.0f, 1e-7f);
    // Dividing by N - 1 = 8191 puts the true peak between samples 4095 and 4096, so this value is
    // just under 1, by about 4e-8.
    EXPECT_NEAR(w[4096], 1.0f, 1e-7f);
    // Tells the two usual forms apart: division by 8191 gives about 0.500096 here, division by
    // 8192 would give exactly 0.5.
    EXPECT_NEAR(w[2048], 0.5f - 0.5f * float(std::cos(2.0 * M_PI * 2048.0 / 8191.0)), 1e-7f);
}


// ---- Harmonic distortion analysis.

std::vector<std::string> processCalls(int settle, int test, int trail, int channels)
{
    // Builds the same text that ProbeModule::processFloat logs; the two formats have to change
    // together.
    const auto call = [&](int frames) { return "processFloat " + std::to_string(frames) + " " + std::to_string(channels); };
    // The sequence shared by the distortion and scope measurements: a settling run, the test
    // signal and a trailing run, all under one lock.
    return {"fadeOutAndSkipProcessing", "getSampleRate", "lock", call(settle), call(test), call(trail), "unlock",
            "dontSkipProcessing"};
}

bool warnedNotFinite(oruLogCapture& log)
{
    bool warned = false;
    // Both the level and the text must match in the same row, so the phrase logged at another
    // level does not count.
    for (const auto& row : log.rows())
        warned |= row.level == ORU_LOG_WARNING && row.text.find("not finite") != std::string::npos;
    return warned;
}

template <typename P>
class HarmonicDistortion : public ::testing::Test {};
TYPED_TEST_SUITE(HarmonicDistortion, oruPrecisions);

// A fake rate of 40960 Hz puts 1000 Hz and its harmonics on exact bins (bin 200, 400, 600).
TYPED_TEST(HarmonicDistortion, MarksTheHarmonicsOfKnownCurvesWithTheirTexts)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Module = ProbeModule<T, n>;
    oruTestEngine<T, n> engine;
    struct Case {
        const char* name;
        typename Module::Kind kind;
        float rate;
        oruThdSettings settings;
        // Only the listed markers are required; weak extra ones are allowed up to mostMarkers.
        std::vector<std::pair<float, std::string>> markers;  // x (Hz) and text of markers that must be there
        size_t mostMarkers;
    };
    // The texts follow from the curves. With x = sin, 0.1x^2 has a second harmonic of 0.05, and
    // 8.656 x ln 0.05 = -25.9 dB. For x - 0.1x^3 the fundamental shrinks to 0.925 and the third
    // harmonic is 0.025, so the ratio is 0.027 and the level -31.3 dB. At 5000 Hz only 5, 10, 15
    // and 20 kHz lie below half of 44.1 kHz, hence at most 4 markers.
    const std::vector<Case> cases = {
        {"x + 0.1x^2", Module::Kind::Square, 40960.0f, {1000.0f, 0.0f, 2},
         {{1000.0f, "Fundamental (1000 Hz) 0.0 dB"}, {2000.0f, "2nd, even, (2000 Hz) -25.9 dB"}}, 2},
        {"x - 0.1x^3", Module::Kind::Cubic, 40960.0f, {1000.0f, 0.0f, 3},
         {{1000.0f, "Fundamental (1000 Hz) 0.0 dB"}, {3000.0f, "3rd, odd,  (3000 Hz) -31.3 dB"}}, 3},
        {"silence", Module::Kind::Silence, 40960.0f, {1000.0f, 0.0f, 12}, {}, 0},
        {"identity at 5000 Hz", Module::Kind::Gain, 44100.0f, {5000.0f, 0.0f, 12},
         {{5000.0f, "Fundamental (5000 Hz) 0.0 dB"}}, 4},
    };
    for (const Case& c : cases) {
        Module module(&engine);
        module.kind = c.kind;
        module.rate = c.rate;
        const oruThdAnalysis a = oruMeasureHarmonicDistortion(module, c.settings);
        ASSERT_EQ(a.levels.size(), 4096u) << c.name;
        EXPECT_EQ(module.calls, processCalls(1024, 8192, 1024, 2)) << c.name;
        EXPECT_LE(a.markers.size(), c.mostMarkers) << c.name;
        for (const auto& [x, text] : c.markers) {
            // Points into the analysis' own list, which stays unchanged while the pointer is in
            // use.
            const oruThdMarker* found = nullptr;
            for (const oruThdMarker& m : a.markers)
                if (m.xHz == x) found = &m;
            ASSERT_NE(found, nullptr) << c.name << " " << text;
            EXPECT_EQ(found->text, text) << c.name;
        }
        if (c.kind == Module::Kind::Silence) {
            for (size_t k = 0; k < a.levels.size(); ++k) ASSERT_EQ(a.levels[k], -FLT_MAX) << k;
        } else {
            // Levels are relative to the strongest bin, so the maximum is exactly 0 however loud
            // the module answers.
            EXPECT_EQ(*std::max_element(a.levels.begin(), a.levels.end()), 0.0f) << c.name;
        }
    }
}

TYPED_TEST(HarmonicDistortion, DrivesTheModuleAtTheChosenLevelAndDropsBinsOutsideTheBand)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    for (const auto& [db, peak] : std::vector<std::pair<float, float>>{{64.0f, 1625.7f}, {-64.0f, 0.000615f}, {0.0f, 1.0f}}) {
        ProbeModule<T, n> module(&engine);
        module.rate = 40960.0f;
        oruThdAnalysis a = oruMeasureHarmonicDistortion(module, {1000.0f, db, 2});
        // The level becomes an amplitude by exp(dB / 8.656): 64 dB gives 1625.7, -64 dB gives
        // 0.000615 and 0 dB gives 1. The tolerance is relative, as the three peaks lie more than
        // six decades apart.
        EXPECT_NEAR(module.inputPeak, peak, peak * 2e-4f) << db;
        // Identity: the fundamental is the reference; bin 100 (half the fundamental's) and
        // bin 501 (above 2.5 times it) lie 400 dB below the band.
        ASSERT_EQ(a.levels.size(), 4096u);
        // A bin is 40960 / 8192 = 5 Hz wide, so bin 200 is the 1000 Hz test tone, bin 100 is 500
        // Hz and bin 501 is 2505 Hz.
        EXPECT_EQ(a.levels[200], 0.0f) << db;
        EXPECT_LT(a.levels[100], -300.0f) << db;
        EXPECT_LT(a.levels[501], -300.0f) << db;
    }
}

TEST(HarmonicDistortionPieces, TheXWarpFollowsTheTestFrequencyDownToTwo)
{
    // The value is the natural logarithm of half the rate over the test frequency, but at least 2:
    // ln(22050 / 150) = 4.990 and ln(88200 / 150) = 6.3767, while ln(22050 / 5000) = 1.48 is
    // raised to 2.
    EXPECT_NEAR(oruThdAlinearity(44100.0f, 150.0f), 4.990f, 5e-4f);
    EXPECT_EQ(oruThdAlinearity(44100.0f, 5000.0f), 2.0f);
    EXPECT_NEAR(oruThdAlinearity(176400.0f, 150.0f), 6.3767f, 5e-4f);
}

TEST(HarmonicDistortionPieces, MarkerTextsByOrdinal)
{
    // Whole strings are compared, so the spacing counts too: the 3rd has two spaces after "odd,"
    // and the 11th has one. Levels keep one decimal, and 1650.5 Hz is shown as 1650.
    EXPECT_EQ(oruThdMarkerText(1, 150.0f, 0.0f), "Fundamental (150 Hz) 0.0 dB");
    EXPECT_EQ(oruThdMarkerText(2, 300.0f, -25.94f), "2nd, even, (300 Hz) -25.9 dB");
    EXPECT_EQ(oruThdMarkerText(3, 450.0f, -31.26f), "3rd, odd,  (450 Hz) -31.3 dB");
    EXPECT_EQ(oruThdMarkerText(4, 600.0f, -80.0f), "4th, even, (600 Hz) -80.0 dB");
    EXPECT_EQ(oruThdMarkerText(11, 1650.5f, -100.04f), "11th, odd, (1650 Hz) -100.0 dB");
    EXPECT_EQ(oruThdMarkerText(12, 1800.0f, -7.25f), "12th, even, (1800 Hz) -7.2 dB");
}

TYPED_TEST(HarmonicDistortion, WhatCannotBeMeasuredIsNotAndNonFiniteOutputCountsAsSilence)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    for (float rate : {0.0f, 999.0f, NAN, 1e9f}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        EXPECT_TRUE(oruMeasureHarmonicDistortion(module, {}).empty()) << rate;
        // The fade-out comes before the rate here too, so a refusal still has to resume the
        // engine.
        EXPECT_EQ(module.calls, (std::vector<std::string>{"fadeOutAndSkipProcessing", "getSampleRate", "dontSkipProcessing"}))
            << rate;
    }
    ProbeModule<T, n> module(&engine);
    module.kind = ProbeModule<T, n>::Kind::NotFinite;
    oruLogCapture log;
    const oruThdAnalysis a = oruMeasureHarmonicDistortion(module, {});
    // The sine is non-zero at almost all of its 8192 test samples, so almost every answer is
    // replaced.
    EXPECT_GT(a.nonFiniteSamples, 8000);
    EXPECT_TRUE(warnedNotFinite(log));
    // Once the bad samples are zeroed there is no fundamental left to measure against, and so
    // nothing to mark.
    EXPECT_TRUE(a.markers.empty());
    for (float l : a.levels) ASSERT_FALSE(std::isnan(l));
}

// ---- Oscilloscope and transient response.

template <typename P>
class ScopeTools : public ::testing::Test {};
TYPED_TEST_SUITE(ScopeTools, oruPrecisions);

TYPED_TEST(ScopeTools, TestLengthAxesAndCallsFollowTheSettingsAndTheRate)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    struct Case {
        const char* name;
        float rate;
        oruScopeSettings settings;
        int frames;
        float durationMs;
    };
    // Frames are periods x rate / frequency, cut to a whole number. The defaults match 4 periods
    // of 300 Hz: 4 x 44100 / 300 = 588. One period of 5000 Hz is 8.82 samples and becomes 8, and
    // the duration follows the cut count: 8 / 44.1 = 0.1814 ms.
    for (const Case& c : std::vector<Case>{{"defaults", 44100.0f, {}, 588, 13.333333f},
                                           {"double engine", 176400.0f, {}, 2352, 13.333333f},
                                           {"5000 Hz, 1 period", 44100.0f, {5000.0f, 0.0f, 1.0f}, 8, 0.181406f},
                                           {"50 Hz, 10 periods", 44100.0f, {50.0f, 0.0f, 10.0f}, 8820, 200.0f}}) {
        ProbeModule<T, n> module(&engine);
        module.rate = c.rate;
        // The null second argument means that the module itself is measured; a tube stage passed
        // there takes its place, as the last test shows.
        const oruScopeTrace t = oruMeasureOscilloscope(module, nullptr, c.settings);
        EXPECT_EQ(t.frames(), c.frames) << c.name;
        EXPECT_EQ(t.input.size(), size_t(c.frames)) << c.name;
        EXPECT_NEAR(t.durationMs, c.durationMs, 1e-4f) << c.name;
        // The scope runs the module with one channel, where the distortion analysis uses two.
        EXPECT_EQ(module.calls, processCalls(1024, c.frames, 1024, 1)) << c.name;
    }
    // The transient window: N = W * rate / 1000, the same road.
    for (const auto& [rate, window, frames] :
         std::vector<std::tuple<float, float, int>>{{44100.0f, 1000.0f, 44100}, {44100.0f, 10.0f, 441},
                                                    {176400.0f, 5000.0f, 882000}}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        const oruScopeTrace t = oruMeasureTransient(module, nullptr, {300.0f, 0.0f, 100.0f, window});
        EXPECT_EQ(t.frames(), frames) << window;
        EXPECT_NEAR(t.durationMs, window, 1e-3f) << window;
        EXPECT_EQ(module.calls, processCalls(1024, frames, 1024, 1)) << window;
    }
}

TYPED_TEST(ScopeTools, AxesStandAtOneAndAHalfPeaksAndAtOneForSilence)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    using Module = ProbeModule<T, n>;
    oruTestEngine<T, n> engine;
    // A rate with a whole number of samples a quarter period: the sine's peak is sampled.
    for (const auto& [db, amplitude] : std::vector<std::pair<float, float>>{{-24.0f, 0.0625f}, {50.0f, 322.58f}}) {
        Module module(&engine);
        // At 40000 Hz a 1000 Hz period has 40 samples, so the peak falls exactly on the tenth. The
        // amplitudes are exp(-24 / 8.656) = 0.0625 and exp(50 / 8.656) = 322.58.
        module.rate = 40000.0f;
        const oruScopeTrace t = oruMeasureOscilloscope(module, nullptr, {1000.0f, db, 4.0f});
        EXPECT_NEAR(t.inputPeak, amplitude, amplitude * 2e-4f) << db;
        EXPECT_NEAR(module.inputPeak, amplitude, amplitude * 2e-4f) << db;
        EXPECT_FLOAT_EQ(t.inputHigh(), 1.5f * t.inputPeak);
        EXPECT_FLOAT_EQ(t.inputLow(), -1.5f * t.inputPeak);
    }
    {
        Module module(&engine);
        module.gain = 0.5f;
        const oruScopeTrace t = oruMeasureOscilloscope(module, nullptr, {});
        EXPECT_NEAR(t.outputPeak, 0.5f * t.inputPeak, 1e-6f);
        EXPECT_FLOAT_EQ(t.outputHigh(), 1.5f * t.outputPeak);
        EXPECT_FLOAT_EQ(t.outputLow(), -1.5f * t.outputPeak);
        // Compared sample by sample: the output must line up with the input, with the settling and
        // trailing runs left out of the trace.
        for (int i = 0; i < t.frames(); ++i) ASSERT_FLOAT_EQ(t.output[size_t(i)], 0.5f * t.input[size_t(i)]) << i;
    }
    for (auto kind : {Module::Kind::Silence, Module::Kind::NotFinite}) {
        Module module(&engine);
        module.kind = kind;
        oruLogCapture log;
        const oruScopeTrace t = oruMeasureTransient(module, nullptr, {});
        ASSERT_EQ(t.frames(), 44100);
        // One and a half times a peak of 0 would give an axis without height, so a silent trace
        // gets -1 to 1.
        EXPECT_EQ(t.outputLow(), -1.0f);
        EXPECT_EQ(t.outputHigh(), 1.0f);
        for (float v : t.output) ASSERT_EQ(v, 0.0f);
        // An equality of two conditions: bad samples must be reported for the NotFinite module and
        // must not be reported for the silent one.
        EXPECT_EQ(t.nonFiniteSamples > 0, kind == Module::Kind::NotFinite);
        EXPECT_EQ(warnedNotFinite(log), kind == Module::Kind::NotFinite);
    }
    // No input at all (the silence level): both axes at +-1.
    Module module(&engine);
    // The lowest float as a level turns into an amplitude of 0, the reverse of a silent bin
    // reading -FLT_MAX.
    const oruScopeTrace t = oruMeasureOscilloscope(module, nullptr, {300.0f, -FLT_MAX, 4.0f});
    EXPECT_EQ(t.inputPeak, 0.0f);
    EXPECT_EQ(t.inputHigh(), 1.0f);
    EXPECT_EQ(t.outputLow(), -1.0f);
}

TYPED_TEST(ScopeTools, WhatCannotBeMeasuredLeavesTheEngineRunning)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    for (float rate : {0.0f, 999.0f, NAN, 1e9f}) {
        ProbeModule<T, n> module(&engine);
        module.rate = rate;
        EXPECT_TRUE(oruMeasureOscilloscope(module, nullptr, {}).empty()) << rate;
        EXPECT_TRUE(oruMeasureTransient(module, nullptr, {}).empty()) << rate;
        const std::vector<std::string> once = {"fadeOutAndSkipProcessing", "getSampleRate", "dontSkipProcessing"};
        // Both measurements ran on the same module, so its log holds the refused sequence twice.
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(module.calls, twice) << rate;
    }
    ProbeModule<T, n> module(&engine);
    module.prepared = false;
    EXPECT_TRUE(oruMeasureOscilloscope(module, nullptr, {}).empty());
    EXPECT_TRUE(module.calls.empty());
}

TEST(TransientBurst, IsAQuarterOfSilenceThenASineHalvingEveryHalfLife)
{
    const std::vector<float> b = oruTransientBurst(44100.0f, {});
    ASSERT_EQ(b.size(), 44100u);
    // A quarter of the one-second window: 44100 / 4 = 11025 samples.
    for (int i = 0; i < 11025; ++i) ASSERT_EQ(b[size_t(i)], 0.0f) << i;
    const auto envelope = [&](int from) {  // the peak over one period (147 samples) from `from`
        float peak = 0.0f;
        for (int i = from; i < from + 147 && i < int(b.size()); ++i) peak = std::max(peak, std::fabs(b[size_t(i)]));
        return peak;
    };
    EXPECT_NEAR(envelope(11025), 1.0f, 0.01f);
    // One half-life of 100 ms is 4410 samples. Starting 73 samples earlier centres the 147-sample
    // search on that point, where the envelope is 0.5.
    EXPECT_NEAR(envelope(11025 + 4410 - 73), 0.5f, 0.01f);
    // The last period lies about 7.5 half-lives after the start, and 2^-7.5 = 0.0055.
    EXPECT_NEAR(envelope(44100 - 147), 0.0055f, 0.0002f);
    // "10 ms": 441 samples, the burst starts at sample 111 (the first at or above 110.25) with
    // phase 0, so 112 is its first sample off zero.
    const std::vector<float> s = oruTransientBurst(44100.0f, {300.0f, 0.0f, 100.0f, 10.0f});
    ASSERT_EQ(s.size(), 441u);
    for (int i = 0; i <= 111; ++i) ASSERT_EQ(s[size_t(i)], 0.0f) << i;
    const float step = 600.0f * 3.1415927f / 44100.0f;
    // The fall for one sample: multiplied 4410 times, it gives one half.
    const float decay = std::exp(std::log(0.5f) / 4410.0f);
    EXPECT_FLOAT_EQ(s[112], decay * std::sin(step));
    // A long half-life in a short window falls by less than one percent.
    const std::vector<float> slow = oruTransientBurst(44100.0f, {300.0f, 0.0f, 1000.0f, 10.0f});
    // The burst runs for about 330 samples while the half-life is 44100, so the envelope ends near
    // 2^(-330 / 44100) = 0.995.
    float last = 0.0f;
    for (size_t i = slow.size() - 147; i < slow.size(); ++i) last = std::max(last, std::fabs(slow[i]));
    EXPECT_GT(last, 0.99f);
    EXPECT_LT(last, 1.0f);
}

// ---- The tube-stage block routine.

struct TubeStage {
    explicit TubeStage(int type, int kind, float rate = 44100.0f)
    {
        // The order matters: the defaults come first so that loading them cannot replace the
        // chosen schematic, and the random source is fixed before recompute, so that two stages
        // built with the same arguments answer alike. The twin comparisons below depend on that.
        orucTube3<float, 0>::loadTubeDefaults(type, settings);
        settings.schematic = kind;
        stage.randomSource = [] { return 1234; };
        stage.recompute(rate, settings);
    }
    orucTubeSettings settings;
    orucTube3<float, 0> stage;
};

std::vector<float> sine(int frames, float amplitude, float frequencyHz, float rate)
{
    std::vector<float> out(static_cast<size_t>(frames));
    // Starts at phase 0, so the first sample is exactly 0.
    for (int i = 0; i < frames; ++i) out[size_t(i)] = amplitude * std::sin(2.0f * 3.1415927f * frequencyHz * float(i) / rate);
    return out;
}

TEST(TubeBlock, AStageOfAnotherKindPassesTheSignal)
{
    TubeStage tube(0, 0);
    // Set on the stage itself, after recompute, to pick a kind that the block routine leaves
    // alone.
    tube.stage.stageSchematic = 1;
    std::vector<float> x = sine(500, 0.3f, 440.0f, 44100.0f);
    const std::vector<float> in = x;
    // A null buffer asks for a settling run of that many samples; there is nothing to write back,
    // and it must not be read.
    processTubeBlock(&tube.stage, nullptr, 44100);
    processTubeBlock(&tube.stage, x.data(), int(x.size()));
    EXPECT_EQ(x, in);
}

TEST(TubeBlock, APlateFollowerRunsTheFirstStagePath)
{
    // A stage keeps state between samples, so the expected values need a second, equal stage and
    // cannot come from the one under test.
    TubeStage tube(0, 0), twin(0, 0);
    std::vector<float> x = sine(2000, 0.5f, 300.0f, 44100.0f);
    std::vector<float> expected(x.size());
    // The block routine must match this per-sample call bit for bit, as the comparison below
    // allows no tolerance.
    for (size_t i = 0; i < x.size(); ++i) expected[i] = twin.stage.processFirstStage(x[i], 1.0f, 0);
    processTubeBlock(&tube.stage, x.data(), int(x.size()));
    EXPECT_EQ(x, expected);
}

TEST(TubeBlock, APushPullPairStartsAtZeroAndAnswersANegatedInputNegated)
{
    TubeStage positive(8, 2), negative(8, 2);
    ASSERT_EQ(positive.stage.stageSchematic, 2);
    // The first settling sample is the DC latch's: exactly 0 out.
    std::vector<float> first(1, 0.0f);
    processTubeBlock(&positive.stage, first.data(), 1);
    EXPECT_EQ(first[0], 0.0f);
    // Gives the second stage the same single settling sample as the first, so both start the sine
    // from the same state.
    processTubeBlock(&negative.stage, nullptr, 1);
    std::vector<float> a = sine(4410, 2.0f, 300.0f, 44100.0f);
    std::vector<float> b = a;
    for (float& v : b) v = -v;
    processTubeBlock(&positive.stage, a.data(), int(a.size()));
    processTubeBlock(&negative.stage, b.data(), int(b.size()));
    float peak = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(std::isfinite(a[i])) << i;
        peak = std::max(peak, std::fabs(a[i]));
    }
    // Without this, two silent outputs would pass the mirror check below.
    ASSERT_GT(peak, 0.01f);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], -b[i], peak * 1e-3f) << i;
}

TEST(TubeBlock, ASingleEndedStageIsFollowedByA30HzHighPassAtTheStagesRate)
{
    // The shared high-pass keeps its history from one call to the next (only this test takes
    // the single-ended path): so does the twin's.
    orucGenfilter<float, 0> highPass(1, 44100.0f);
    for (float rate : {44100.0f, 176400.0f}) {
        TubeStage tube(8, 3, rate), twin(8, 3, rate);
        ASSERT_EQ(tube.stage.stageSchematic, 3);
        // Set up again for each rate while the filter object stays, which keeps its history across
        // rates just as the shared filter does.
        highPass.setupHP(rate, 30.0f, 0.5f);
        // The settling call sets the shared high-pass up and runs zeros through both.
        processTubeBlock(&tube.stage, nullptr, 4410);
        // Feeds as many zeros as the settling call above, in the same order through stage and
        // filter, so the twin's state matches before the sine starts.
        for (int i = 0; i < 4410; ++i) highPass.processSample(twin.stage.processPushPull(0.0f, -0.0f, 1.0f, 0), 0);
        std::vector<float> x = sine(3000, 0.5f, 200.0f, rate);
        std::vector<float> expected(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            expected[i] = highPass.processSample(twin.stage.processPushPull(x[i], -x[i], 1.0f, 0), 0);
        processTubeBlock(&tube.stage, x.data(), int(x.size()));
        for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(x[i], expected[i]) << rate << " sample " << i;
        // A step in: what the stage passes of it dies away behind the high-pass.
        std::vector<float> step(size_t(rate), 0.2f);
        processTubeBlock(&tube.stage, step.data(), int(step.size()));
        for (size_t i = 0; i < step.size(); ++i)
            ASSERT_FLOAT_EQ(step[i], highPass.processSample(twin.stage.processPushPull(0.2f, -0.2f, 1.0f, 0), 0)) << i;
        float early = 0.0f;
        // The largest value within the first 10 ms, while the step is still passing; after a
        // second less than 5 percent of it may be left.
        for (size_t i = 0; i < step.size() / 100; ++i) early = std::max(early, std::fabs(step[i]));
        EXPECT_LT(std::fabs(step.back()), 0.05f * early) << rate;
    }
}

TEST(TubeBlock, ATubeMeasurementAsksTheModuleOnlyForItsRate)
{
    oruTestEngine<float, 0> engine;
    ProbeModule<float, 0> module(&engine);
    TubeStage tube(8, 1);  // not a kind of its own: the trace shows the input
    tube.stage.stageSchematic = 1;
    // With a stage given, the module supplies only the rate for the trace length: 588 frames, as
    // in the default scope case.
    const oruScopeTrace scope = oruMeasureOscilloscope(module, &tube.stage, {});
    EXPECT_EQ(scope.output, scope.input);
    EXPECT_EQ(scope.frames(), 588);
    const oruScopeTrace transient = oruMeasureTransient(module, &tube.stage, {300.0f, 0.0f, 100.0f, 10.0f});
    EXPECT_EQ(transient.frames(), 441);
    EXPECT_EQ(transient.output, transient.input);
    // One rate query for each measurement and no fade, lock or processing, since the module's own
    // audio path is not run.
    EXPECT_EQ(module.calls, (std::vector<std::string>{"getSampleRate", "getSampleRate"}));
}

}  // namespace
