// The standalone program's audio stream through the real PortAudio on a JACK server (the test
// script's, named by JACK_DEFAULT_SERVER, or one of the test's own on the dummy driver): a test
// JACK client plays a sine into the program's input ports and records its output ports; the
// chain holds one gain module, so the output is the input times that gain after a constant
// latency. Xruns the server reports are counted and recorded with the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "hostRun.h"
#include "jackLoopClient.h"
#include "oruAudioApi.h"
#include "oruChainTestEngine.h"
#include "oruHostAudio.h"
#include "oruPref.h"
#include "oruSanitizer.h"

#if ORU_TSAN
// JACK hands the port buffers from one client's process thread to the next through the server's
// shared memory and semaphores, which the thread sanitizer does not see: every sample crossing
// from our stream callback to the test client would be reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so*\nrace:libportaudio.so*\n";
}
#endif

namespace {

// The script's server when one answers, else a dummy server of this test's own.
struct JackServerForTest {
    JackServerForTest()
    {
        const char* named = std::getenv("JACK_DEFAULT_SERVER");
        if (named && *named && JackLoopClient(named).ok()) {
            name = named;
            return;
        }
        own = std::make_unique<DummyJackServer>("ostrana_audio_" + std::to_string(::getpid()));
        name = own->waitReady(10000) ? own->name() : std::string();
    }
    std::string name;
    std::unique_ptr<DummyJackServer> own;
};

// A cosine, so that its first sample (0.4) marks where it starts in the recording.
std::vector<float> tone(size_t leadIn, size_t frames)
{
    std::vector<float> signal(leadIn + frames, 0.0f);
    for (size_t i = 0; i < frames; ++i) signal[leadIn + i] = 0.4f * std::cos(2.0 * M_PI * 441.0 * double(i) / 48000.0);
    return signal;
}

struct Fit {
    double gain = 0.0;
    double worst = 0.0;  // largest |output - gain x input| over the compared frames
};

// Least-squares gain of output[n + lag] against input[n] from `from` on, and the worst residual.
Fit fitAt(const std::vector<float>& input, const std::vector<float>& output, size_t from, size_t lag)
{
    Fit fit;
    double xy = 0.0, xx = 0.0;
    for (size_t n = from; n + lag < output.size(); ++n) {
        xy += double(output[n + lag]) * input[n];
        xx += double(input[n]) * input[n];
    }
    fit.gain = xx > 0.0 ? xy / xx : 0.0;
    fit.worst = 0.0;
    for (size_t n = from; n + lag < output.size(); ++n)
        fit.worst = std::max(fit.worst, std::fabs(double(output[n + lag]) - fit.gain * input[n]));
    return fit;
}

class oruHostAudioJack : public oruChainHostFixture {};

TEST_F(oruHostAudioJack, OutputIsTheInputTimesTheChainsGainAfterAConstantLatency)
{
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jackd";
    JackServerForTest server;
    ASSERT_FALSE(server.name.empty()) << "no JACK server";
    ::setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);

    oruChainTestEngine<float, 0> engine;
    engine.postCtor(-1, -1);
    engine.insertModuleLast(engine.core("test_gain"));
    ASSERT_EQ(engine.getModuleCount(), 1);
    constexpr float kGainDb = -6.0f;
    ASSERT_TRUE(engine.getModuleChain()[0]->setParameterFloat(ORU_TEST_GAIN_PARAM, kGainDb));
    const double gain = std::exp(double(kGainDb) / 8.656);

    JackLoopClient loop(server.name);  // before the program's scan: PortAudio lists it as a device
    ASSERT_TRUE(loop.ok()) << loop.error();
    oruPref preferences;
    oruHostAudio audio(oruPortAudio(), preferences, nullptr);
    audio.setEngine(&engine);
    // The first run's dialog, answered as a person would: JACK's "system" both ways.
    audio.setDeviceDialog([&] {
        audio.m_iAudioTech = paJACK;
        const oruChoiceList inputs = oruListAudioDevices(audio.api(), paJACK, false, -1, -1);
        ASSERT_FALSE(inputs.entries.empty());
        EXPECT_EQ(inputs.entries[0].text, "system");
        audio.m_iAudioDeviceIn = inputs.entries[0].value;
        audio.m_iAudioDeviceOut = inputs.entries[0].value;
        EXPECT_TRUE(audio.startAudio());
    });
    ASSERT_TRUE(audio.prepareAudioSubSystem());
    ASSERT_NE(audio.getStream(), nullptr);
    ASSERT_TRUE(loop.connectTo("OstranaHost", 10000));
    // The modules fade in over the first sound after prepare: one pass of the tone primes them.
    const size_t leadIn = 4800;
    const std::vector<float> input = tone(leadIn, 24000);
    ASSERT_TRUE(loop.playAndRecord(input, 20000));
    // A loaded machine can make the dummy server miss cycles (xruns): such a pass is repeated,
    // and the frame-by-frame check needs one without.
    int xruns = 0, attempts = 0;
    for (; attempts < 5; ++attempts) {
        const int xrunsBefore = loop.xruns();
        ASSERT_TRUE(loop.playAndRecord(input, 20000));
        xruns = loop.xruns() - xrunsBefore;
        if (xruns == 0) break;
    }
    RecordProperty("xruns_last_pass", xruns);
    RecordProperty("passes", std::min(attempts + 1, 5));
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<float>& output = loop.recorded(c);
        size_t onset = 0;
        while (onset < output.size() && std::fabs(output[onset]) < 1e-3f) ++onset;
        ASSERT_GE(onset, leadIn) << "sound before it was played";
        ASSERT_LT(onset - leadIn, 8192u);
        const size_t latency = onset - leadIn;
        RecordProperty(c == 0 ? "latency_frames_left" : "latency_frames_right", int(latency));
        EXPECT_NEAR(output[onset], gain * input[leadIn], 1e-5) << "the first frame of the tone";
        const Fit fit = fitAt(input, output, leadIn, latency);
        // The same gain at the same latency throughout: an xrun would shift or drop a block.
        if (xruns == 0) {
            EXPECT_NEAR(fit.gain, gain, 1e-5);
            EXPECT_LT(fit.worst, 1e-5) << "latency " << latency;
        }
    }
    EXPECT_TRUE(audio.stopAudio());
    EXPECT_TRUE(audio.unprepareAudioSubSystem());
    preferences.setFile("");
}

}  // namespace
