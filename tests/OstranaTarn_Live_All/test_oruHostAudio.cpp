// The standalone program's audio stream against a scripted PortAudio: device choice, the order
// in which the engine is prepared and the stream opened, failures, and the callback's overload
// guard and channel offsets.
#include "oruHostAudio.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fakeAudioApi.h"
#include "oruFormatWrapper.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruPref.h"
#include "oruTempDir.h"

namespace {

// The engine wrapper as the stream sees it, recording what reaches it.
class RecordingEngine : public oruFormatWrapperLive {
public:
    explicit RecordingEngine(std::vector<std::string>* calls) : m_calls(calls) {}
    void setExternalSampleRate(float rate) override
    {
        m_calls->push_back("setExternalSampleRate");
        rateHz = rate;
    }
    void setChannels(int count) override
    {
        m_calls->push_back("setChannels");
        channels = count;
    }
    bool prepareProcessing() override
    {
        m_calls->push_back("prepareProcessing");
        return true;
    }
    bool unprepareProcessing() override
    {
        m_calls->push_back("unprepareProcessing");
        return true;
    }
    void processPlanar(float** inputs, float** outputs, int count) override
    {
        ++blocks;
        for (int c = 0; c < 3; ++c) {
            lastIn[c] = inputs[c];
            lastOut[c] = outputs[c];
        }
        lastCount = count;
    }
    float rateHz = 0.0f;
    int channels = 0;
    int blocks = 0;
    float* lastIn[3] = {};
    float* lastOut[3] = {};
    int lastCount = 0;

private:
    std::vector<std::string>* m_calls;
};

bool logged(oruLogCapture& log, const std::string& text)
{
    for (const oruLogCapture::Row& row : log.rows())
        if (row.text.find(text) != std::string::npos) return true;
    return false;
}

size_t indexOf(const std::vector<std::string>& calls, const std::string& name)
{
    return size_t(std::find(calls.begin(), calls.end(), name) - calls.begin());
}

class oruHostAudioTest : public ::testing::Test {
protected:
    oruHostAudioTest() : m_engine(&m_api.calls) { m_preferences.setFile(wxString::FromUTF8((m_dir.path() + "/preferences.dat").c_str())); }
    ~oruHostAudioTest() override { m_preferences.setFile(""); }
    std::unique_ptr<oruHostAudio> makeAudio()
    {
        auto audio = std::make_unique<oruHostAudio>(m_api, m_preferences, nullptr);
        audio->setEngine(&m_engine);
        return audio;
    }

    oruTempDir m_dir{"oruHostAudio"};
    oruLogCapture m_log;
    oruMessageScript m_boxes;
    FakeAudioApi m_api = FakeAudioApi::jackMachine();
    RecordingEngine m_engine;
    oruPref m_preferences;
};

TEST_F(oruHostAudioTest, OpensTheJackDevicesWhenTheDefaultApiHasNone)
{
    auto audio = makeAudio();
    ASSERT_TRUE(audio->prepareAudioSubSystem());
    EXPECT_EQ(m_api.jackName, "OstranaHost");
    EXPECT_LT(indexOf(m_api.calls, "setJackClientName"), indexOf(m_api.calls, "initialize"));
    ASSERT_TRUE(audio->startAudio());
    EXPECT_EQ(m_api.lastSetup.inputDevice, 0);
    EXPECT_EQ(m_api.lastSetup.outputDevice, 0);
    EXPECT_EQ(m_api.lastSetup.inputChannels, 2);
    EXPECT_EQ(m_api.lastSetup.outputChannels, 2);
    EXPECT_EQ(m_api.lastSetup.sampleRate, 48000.0);  // nothing stored: the device's own rate
    EXPECT_EQ(m_engine.rateHz, 48000.0f);
    EXPECT_EQ(m_engine.channels, 2);
    // The engine knows the stream's format before the stream exists.
    EXPECT_LT(indexOf(m_api.calls, "prepareProcessing"), indexOf(m_api.calls, "openStream"));
    EXPECT_LT(indexOf(m_api.calls, "openStream"), indexOf(m_api.calls, "startStream"));
    EXPECT_NE(audio->getStream(), nullptr);
    EXPECT_EQ(audio->getCallbackRecord().pStream, audio->getStream());
    EXPECT_EQ(audio->getCallbackRecord().iProcessChannels, 2);
    EXPECT_TRUE(wxFileName::FileExists(m_preferences.getFile()));  // saved once the stream runs

    // A second start changes nothing.
    EXPECT_TRUE(audio->startAudio());
    EXPECT_EQ(m_api.openStreams, 1);

    EXPECT_TRUE(audio->stopAudio());
    EXPECT_EQ(audio->getStream(), nullptr);
    EXPECT_EQ(audio->getCallbackRecord().pStream, nullptr);
    EXPECT_EQ(m_api.openStreams, 0);
    EXPECT_LT(indexOf(m_api.calls, "stopStream"), indexOf(m_api.calls, "closeStream"));
    EXPECT_LT(indexOf(m_api.calls, "closeStream"), indexOf(m_api.calls, "unprepareProcessing"));
    EXPECT_TRUE(audio->unprepareAudioSubSystem());
    EXPECT_EQ(m_api.calls.back(), "terminate");
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(oruHostAudioTest, AStoredRateWins)
{
    m_preferences.setInt("audio samplerate", 44100);
    auto audio = makeAudio();
    audio->prepareAudioSubSystem();
    ASSERT_TRUE(audio->startAudio());
    EXPECT_EQ(m_api.lastSetup.sampleRate, 44100.0);
}

TEST_F(oruHostAudioTest, WithoutDevicesItRunsSilentAndSaysWhyWithoutABox)
{
    m_api.hostApis[1].defaultInputDevice = paNoDevice;
    m_api.hostApis[1].defaultOutputDevice = paNoDevice;
    auto audio = makeAudio();
    ASSERT_TRUE(audio->prepareAudioSubSystem());
    EXPECT_FALSE(audio->startAudio());
    EXPECT_EQ(audio->getStream(), nullptr);
    EXPECT_EQ(indexOf(m_api.calls, "openStream"), m_api.calls.size());
    EXPECT_TRUE(logged(m_log, "No audio input and output device found"));
    EXPECT_TRUE(m_boxes.shown.empty());
    EXPECT_FALSE(audio->stopAudio());
    EXPECT_TRUE(logged(m_log, "No audio stream"));
}

TEST_F(oruHostAudioTest, WithoutPreparationStopAndReleaseOnlyWarn)
{
    auto audio = makeAudio();
    EXPECT_FALSE(audio->stopAudio());
    EXPECT_TRUE(logged(m_log, "Audio not prepared"));
    EXPECT_TRUE(audio->unprepareAudioSubSystem());
    EXPECT_TRUE(logged(m_log, "Audio not prepared."));
    EXPECT_TRUE(m_api.calls.empty());
}

TEST_F(oruHostAudioTest, FailuresLeaveNoStream)
{
    struct Case {
        const char* name;
        PaError FakeAudioApi::*error;
        const char* row;
    };
    const Case cases[] = {
        {"open", &FakeAudioApi::openError, "Pa_OpenStream returns fake error -9997"},
        {"start", &FakeAudioApi::startError, "Pa_StartStream returns fake error -9997"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioApi api = FakeAudioApi::jackMachine();
        api.*(c.error) = paInvalidSampleRate;
        oruHostAudio audio(api, m_preferences, nullptr);
        audio.setEngine(&m_engine);
        m_boxes.shown.clear();
        audio.prepareAudioSubSystem();
        EXPECT_FALSE(audio.startAudio());
        EXPECT_EQ(audio.getStream(), nullptr);
        EXPECT_EQ(audio.getCallbackRecord().pStream, nullptr);
        EXPECT_EQ(api.openStreams, 0);
        EXPECT_TRUE(logged(m_log, c.row));
        EXPECT_EQ(m_boxes.shown.size(), 1u);
    }
    FakeAudioApi broken = FakeAudioApi::jackMachine();
    broken.initError = paInternalError;
    oruHostAudio audio(broken, m_preferences, nullptr);
    m_boxes.shown.clear();
    EXPECT_FALSE(audio.prepareAudioSubSystem());
    EXPECT_TRUE(logged(m_log, "Audio could not initialize! fake error"));
    EXPECT_EQ(m_boxes.shown.size(), 1u);
}

TEST(oruHostAudio, ChannelSelectionCodes)
{
    const struct {
        int code;
        int count;
        int first;
        int second;
    } cases[] = {{0, 2, 0, 1}, {0xFFFF, 2, 0, 1}, {1, 1, 0, -1}, {2, 1, 1, -1}, {3, 2, 0, 1},
                 {4, 1, 2, -1}, {5, 1, 3, -1}, {6, 2, 2, 3}, {-1, 0, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        int channels[2] = {-1, -1};
        EXPECT_EQ(decodeChannelSelection(c.code, channels), c.count);
        EXPECT_EQ(channels[0], c.first);
        EXPECT_EQ(channels[1], c.second);
    }
    EXPECT_EQ(decodeChannelSelection(0, nullptr), 0);
}

// The callback on a stream of four channels each way processing the last two.
struct CallbackFixture {
    std::vector<std::string> calls;
    RecordingEngine engine{&calls};
    FakeAudioApi api;
    audioCallbackRecord record;
    float in[4][8] = {};
    float out[4][8];
    const float* inputs[4] = {in[0], in[1], in[2], in[3]};
    float* outputs[4] = {out[0], out[1], out[2], out[3]};
    CallbackFixture()
    {
        for (auto& channel : out) std::fill(std::begin(channel), std::end(channel), 0.5f);
        record.pEngine = &engine;
        record.pApi = &api;
        record.iProcessChannels = 2;
        record.iPaInputChannels = 4;
        record.iPaOutputChannels = 4;
    }
    int run() { return audioStreamCallback(inputs, outputs, 8, nullptr, 0, &record); }
};

TEST(oruHostAudio, CallbackAtNinetyFivePercentRunsTheEngineOnTheLastChannels)
{
    CallbackFixture f;
    f.api.cpuLoad = 0.95;
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.engine.blocks, 1);
    EXPECT_EQ(f.engine.lastCount, 8);
    EXPECT_EQ(f.engine.lastIn[0], f.in[2]);
    EXPECT_EQ(f.engine.lastIn[1], f.in[3]);
    EXPECT_EQ(f.engine.lastOut[0], f.out[2]);
    EXPECT_EQ(f.engine.lastOut[1], f.out[3]);
    EXPECT_EQ(f.engine.lastIn[2], nullptr);
    EXPECT_EQ(f.record.iZeroedBlocks.load(), 0);
}

TEST(oruHostAudio, CallbackAboveNinetyFivePercentSilencesTheProcessChannels)
{
    CallbackFixture f;
    f.api.cpuLoad = 0.96;
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.engine.blocks, 0);
    for (int c = 0; c < 4; ++c)
        for (float s : f.out[c]) EXPECT_EQ(s, c < 2 ? 0.5f : 0.0f) << "channel " << c;
    EXPECT_EQ(f.record.iZeroedBlocks.load(), 1);
}

}  // namespace
