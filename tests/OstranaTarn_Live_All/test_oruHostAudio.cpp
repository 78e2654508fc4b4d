// The standalone program's audio stream against a scripted PortAudio: device choice, the order
// in which the engine is prepared and the stream opened, failures, and the callback's overload
// guard and channel offsets.
#include "oruHostAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fakeAudioApi.h"
#include "oruDigest.h"
#include "oruFormatWrapper.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruPref.h"
#include "oruTempDir.h"

namespace {

// The engine wrapper as the stream sees it, recording what reaches it.
class RecordingEngine : public oruFormatWrapperLive {
public:
    // The engine writes into a list it doesn't own. The fixture passes the fake API's own list, so
    // engine calls and PortAudio calls land in one sequence and their order can be compared.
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
        // Preparation succeeds each time here, so the failing starts in these tests come from the
        // choices or from the scripted PortAudio errors.
        return true;
    }
    bool unprepareProcessing() override
    {
        m_calls->push_back("unprepareProcessing");
        return true;
    }
    void processPlanar(float** inputs, float** outputs, int count) override
    {
        // Blocks are counted here and not added to the call list. The pointers are kept rather
        // than the samples, so a test can check exactly which channel buffers reached the engine.
        ++blocks;
        // Three slots are read although the tests process at most two channels. The caller's
        // pointer arrays therefore need at least three entries, and the third one shows what
        // follows the channels in use.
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

// Searches the captured rows for a part of the text, so a row may carry more around it.
bool logged(oruLogCapture& log, const std::string& text)
{
    for (const oruLogCapture::Row& row : log.rows())
        if (row.text.find(text) != std::string::npos) return true;
    return false;
}

// Gives the position of the first call with this name, or calls.size() when there is none. A
// missing name therefore ranks after all recorded ones, and "index < size" answers whether the
// call was made.
size_t indexOf(const std::vector<std::string>& calls, const std::string& name)
{
    return size_t(std::find(calls.begin(), calls.end(), name) - calls.begin());
}

class oruHostAudioTest : public ::testing::Test {
protected:
    // The engine gets the address of m_api.calls, so that list has to stay in place for the life
    // of the fixture. The preferences file lies in the temporary directory, which keeps each
    // test's stored choices apart.
    oruHostAudioTest() : m_engine(&m_api.calls) { m_preferences.setFile(wxString::FromUTF8((m_dir.path() + "/preferences.dat").c_str())); }
    // The file name is cleared before the members are destroyed. The directory is declared first
    // and so goes last, after the preferences object.
    ~oruHostAudioTest() override { m_preferences.setFile(""); }
    std::unique_ptr<oruHostAudio> makeAudio()
    {
        auto audio = std::make_unique<oruHostAudio>(m_api, m_preferences, nullptr);
        audio->setEngine(&m_engine);
        // The dialog is replaced by a counter. The lambda holds the fixture's address, so the
        // returned object must not outlive the test.
        audio->setDeviceDialog([this] { ++m_dialogs; });
        return audio;
    }
    // Stored choices that match this machine: no dialog at preparation.
    void storeChoices(int32_t technology, int32_t input, int32_t output, int32_t rateHz = 48000)
    {
        // The fingerprint is taken from m_api as it is now. Change the devices before calling
        // this, or preparation will see a changed machine.
        m_preferences.setString("audio configuration md5", oruAudioFingerprint(oruAudioConfigurationText(m_api)));
        m_preferences.setInt("audio tech", technology);
        // A device choice packs two numbers: the device index in the low 16 bits and the channel
        // code above them. Plain 0 is device 0 as a whole, 3 << 16 is device 0 with channel code
        // 3, and -1 is no device.
        m_preferences.setInt("audio device in", input);
        m_preferences.setInt("audio device out", output);
        m_preferences.setInt("audio samplerate", rateHz);
    }
    // Storing values leaves no file behind, so the file's existence tells whether the preferences
    // were really saved.
    bool preferencesSaved() const { return wxFileName::FileExists(m_preferences.getFile()); }

    // Declaration order matters: the directory has to outlive the preferences that point into it,
    // and m_api has to outlive the engine that writes to its call list.
    oruTempDir m_dir{"oruHostAudio"};
    oruLogCapture m_log;
    oruMessageScript m_boxes;
    FakeAudioApi m_api = FakeAudioApi::jackMachine();
    RecordingEngine m_engine;
    oruPref m_preferences;
    int m_dialogs = 0;
};

// The lengths sit around MD5's 64-byte block. Padding adds at least one byte and an 8-byte length:
// 55 + 9 = 64 still fits, 56 + 9 = 65 doesn't, and 64 bytes fill a block so that the padding
// stands alone in the next.
TEST(oruDigest, Md5AndBase64MatchThePublishedVectors)
{
    const struct {
        std::string text;
        const char* fingerprint;
    } md5[] = {{"", "1B2M2Y8AsgTpgAmY7PhCfg=="},
               {"abc", "kAFQmDzST7DWlj99KOF/cg=="},
               {std::string(55, 'x'), "BDZEIOJcUS/ZWKcHOKqPcg=="},  // padding still fits the block
               {std::string(56, 'x'), "Zopy1boX8I5i2ryvrW2xSw=="},  // padding needs a second block
               {std::string(64, 'x'), "wbtPgdiSstV5R2gq6yUkVg=="}};
    for (const auto& c : md5) EXPECT_EQ(oruMd5Base64(c.text), c.fingerprint) << c.text.size() << " bytes";
    // The text has 80 bytes, one full block and 16 more, passed as pointer and length. Checking
    // the first and last byte of the digest also fixes the order of its bytes.
    const std::array<uint8_t, 16> digest =
        oruMd5("12345678901234567890123456789012345678901234567890123456789012345678901234567890", 80);
    EXPECT_EQ(digest[0], 0x57);
    EXPECT_EQ(digest[15], 0x7a);
    const struct {
        const char* in;
        const char* out;
    } base64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    // The inputs leave one, two or no bytes over after groups of three, which gives two, one or no
    // "=" at the end.
    for (const auto& c : base64) EXPECT_EQ(oruBase64(c.in, std::strlen(c.in)), c.out) << c.in;
    // Device names count by their UTF-8 bytes.
    EXPECT_EQ(oruAudioFingerprint(wxString::FromUTF8("Fake PortAudiosystemUSB Gitarre \xc3\xa4")), "T82FACR8OAvf38IS3Uf54A==");
}

// One set of preferences serves all the objects in turn, and m_dialogs adds up across them. The
// count must stay at 1 until a device outside JACK appears.
TEST_F(oruHostAudioTest, FingerprintOpensTheDialogOnFirstRunAndWithANoticeWhenTheDevicesChanged)
{
    EXPECT_EQ(oruAudioConfigurationText(m_api), "Fake PortAudiosystem");
    {
        auto first = makeAudio();  // nothing stored: a first run, no notice
        ASSERT_TRUE(first->prepareAudioSubSystem());
        EXPECT_EQ(m_dialogs, 1);
        EXPECT_TRUE(first->m_sAudioNotice.empty());
        EXPECT_EQ(first->m_iAudioTech, paALSA);  // PortAudio's default host API
        // Preparation itself stores the new fingerprint, without waiting for a start. That is why
        // the next object finds a match.
        EXPECT_EQ(m_preferences.getString("audio configuration md5", ""), "Ca3Xv9Egdln5oWO6YaxZow==");
        EXPECT_TRUE(logged(m_log, "MD5 does not match."));
    }
    {
        auto same = makeAudio();
        same->prepareAudioSubSystem();
        EXPECT_EQ(m_dialogs, 1) << "the same hardware opens no dialog";
    }
    // JACK clients (other programs with ports) come and go: not a change of the machine.
    m_api.devices.push_back(FakeAudioApi::device("Ardour", 1, 8, 8));
    m_api.devices.push_back(FakeAudioApi::device("qsynth", 1, 0, 2));
    {
        auto clients = makeAudio();
        clients->prepareAudioSubSystem();
        EXPECT_EQ(m_dialogs, 1) << "JACK clients added";
    }
    // Takes out "Ardour" and moves "qsynth" down to index 1, so device indices shift while the
    // fingerprint text stays the same.
    m_api.devices.erase(m_api.devices.begin() + 1);
    {
        auto fewer = makeAudio();
        fewer->prepareAudioSubSystem();
        EXPECT_EQ(m_dialogs, 1) << "a JACK client gone";
    }
    EXPECT_EQ(oruAudioConfigurationText(m_api), "Fake PortAudiosystem");
    // Only "system" is left, and then a device of host API 0 joins. It is no JACK client, so its
    // name enters the fingerprint text and the dialog opens a second time.
    m_api.devices.resize(1);
    m_api.devices.push_back(FakeAudioApi::device("USB", 0, 2, 2));
    auto changed = makeAudio();
    changed->prepareAudioSubSystem();
    EXPECT_EQ(m_dialogs, 2);
    EXPECT_EQ(changed->m_sAudioNotice,
              "Please select a device for audio input and output.\nThe number of available devices has changed.\n ");
    // Both choices are dropped when the machine has changed, since an old index could now mean
    // another device.
    EXPECT_EQ(changed->m_iAudioDeviceIn, -1);
    EXPECT_EQ(changed->m_iAudioDeviceOut, -1);
}

TEST_F(oruHostAudioTest, AStoredDeviceIndexAtTheDeviceCountCountsAsChanged)
{
    // The fingerprint matches here, so the index check alone has to open the dialog. With one
    // device the only valid index is 0.
    storeChoices(paJACK, 1, 0);  // one device: index 1 is past the end
    auto audio = makeAudio();
    audio->prepareAudioSubSystem();
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(audio->m_iAudioDeviceIn, -1);
}

TEST_F(oruHostAudioTest, StartsOnTheStoredJackChoicesAtTheServersRate)
{
    // The stored rate of 44100 differs from the fake server's 48000 on purpose, so the checks
    // below can tell which of the two is used.
    storeChoices(paJACK, 0, 0, 44100);
    auto audio = makeAudio();
    ASSERT_TRUE(audio->prepareAudioSubSystem());
    EXPECT_EQ(m_dialogs, 0);
    EXPECT_EQ(m_api.jackName, "OstranaHost");
    // PortAudio takes the JACK client name only before it is initialized, so the name has to be
    // set first.
    EXPECT_LT(indexOf(m_api.calls, "setJackClientName"), indexOf(m_api.calls, "initialize"));
    // Preparing must not write the file; a successful start does.
    EXPECT_FALSE(preferencesSaved());
    ASSERT_TRUE(audio->startAudio());
    EXPECT_TRUE(preferencesSaved());
    EXPECT_EQ(m_api.lastSetup.inputDevice, 0);
    EXPECT_EQ(m_api.lastSetup.inputChannels, 2);
    EXPECT_EQ(m_api.lastSetup.outputChannels, 2);
    EXPECT_EQ(m_api.lastSetup.sampleRate, 48000.0);  // the server's rate
    EXPECT_EQ(m_preferences.getInt("audio samplerate", 0), 44100);  // the stored choice stays
    EXPECT_TRUE(logged(m_log, "Starting JACK stream."));
    EXPECT_TRUE(logged(m_log, "The JACK server runs at 48000 Hz"));
    EXPECT_EQ(m_engine.rateHz, 48000.0f);
    // Device 0 as a whole means its first two channels, so the engine is set to stereo.
    EXPECT_EQ(m_engine.channels, 2);
    // The engine knows the stream's format before the stream exists.
    EXPECT_LT(indexOf(m_api.calls, "prepareProcessing"), indexOf(m_api.calls, "openStream"));
    EXPECT_LT(indexOf(m_api.calls, "openStream"), indexOf(m_api.calls, "startStream"));
    EXPECT_EQ(audio->getCallbackRecord().pStream, audio->getStream());

    EXPECT_TRUE(audio->startAudio());  // a second start changes nothing
    // A start while the stream runs reports success but opens no second stream.
    EXPECT_EQ(m_api.openStreams, 1);
    EXPECT_TRUE(audio->stopAudio());
    EXPECT_EQ(audio->getCallbackRecord().pStream, nullptr);
    EXPECT_EQ(m_api.openStreams, 0);
    EXPECT_LT(indexOf(m_api.calls, "stopStream"), indexOf(m_api.calls, "closeStream"));
    // The engine is released only after the stream is closed. In the other order the callback
    // could still call an engine that is no longer prepared.
    EXPECT_LT(indexOf(m_api.calls, "closeStream"), indexOf(m_api.calls, "unprepareProcessing"));
    // With no stream left, a second stop returns false and logs a row, but shows no message box.
    EXPECT_FALSE(audio->stopAudio());
    EXPECT_TRUE(logged(m_log, "No audio stream"));
    EXPECT_TRUE(audio->unprepareAudioSubSystem());
    EXPECT_EQ(m_api.calls.back(), "terminate");
    EXPECT_TRUE(m_boxes.shown.empty());
}

// PortAudio opens channels from the first one up, so a choice further along needs all channels
// below it open too. Code 6, channels 3 + 4, opens 4 and processes 2; code 4, channel 3 alone,
// opens 3 and processes 1.
TEST_F(oruHostAudioTest, ChannelChoicesOpenUpToTheHighestChosenChannel)
{
    m_api.devices[0] = FakeAudioApi::device("system", 1, 4, 4);
    const struct {
        int code;
        int opened;
        int processed;
    } cases[] = {{0, 2, 2}, {3, 2, 2}, {6, 4, 2}, {5, 4, 1}, {4, 3, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The channel code goes into the upper 16 bits and the device index 0 stays below. The
        // devices were replaced before this, so the fingerprint fits the four-channel machine.
        storeChoices(paJACK, c.code << 16, c.code << 16);
        oruHostAudio audio(m_api, m_preferences, nullptr);
        audio.setEngine(&m_engine);
        audio.prepareAudioSubSystem();
        ASSERT_TRUE(audio.startAudio());
        EXPECT_EQ(m_api.lastSetup.inputChannels, c.opened);
        EXPECT_EQ(m_api.lastSetup.outputChannels, c.opened);
        EXPECT_EQ(audio.getCallbackRecord().iProcessChannels, c.processed);
        EXPECT_EQ(m_engine.channels, c.processed);
        audio.unprepareAudioSubSystem();
    }
    // Channel 1 in, channels 1 + 2 out: a stereo engine whose two sides read the one input.
    storeChoices(paJACK, 1 << 16, 3 << 16);
    oruHostAudio audio(m_api, m_preferences, nullptr);
    audio.setEngine(&m_engine);
    audio.prepareAudioSubSystem();
    ASSERT_TRUE(audio.startAudio());
    EXPECT_EQ(m_api.lastSetup.inputChannels, 1);
    EXPECT_EQ(m_api.lastSetup.outputChannels, 2);
    EXPECT_EQ(audio.getCallbackRecord().iProcessChannels, 2);
    EXPECT_EQ(audio.getCallbackRecord().iInputChannels, 1);
    EXPECT_EQ(m_engine.channels, 2);
    audio.unprepareAudioSubSystem();
}

// The first three cases are refused because of the choices themselves, before the engine is
// touched and without a message box. The others fail at a PortAudio call, after the engine was
// prepared, and show one box.
TEST_F(oruHostAudioTest, StartFailuresTable)
{
    struct Case {
        const char* name;
        int32_t technology, input, output;
        // Points to the error field of the fake API that the case sets. Null means no PortAudio
        // error is needed, because the stored choices alone stop the start.
        PaError FakeAudioApi::*error;
        PaError value;
        const char* row;
        size_t boxes;
        bool enginePrepared;
    };
    const Case cases[] = {
        {"no device", paJACK, -1, 0, nullptr, 0, "No devices selected!", 0, false},
        {"count mismatch", paJACK, 3 << 16, 1 << 16, nullptr, 0, "Number of input and output channels do not match!", 0, false},
        {"no channels", 99, 0, 0, nullptr, 0, "No channels selected!", 0, false},
        {"technology missing", paJACK, 0, 0, &FakeAudioApi::lookupError, paHostApiNotFound, "Technology \"JACK\" not available.", 1, true},
        {"look-up error", paJACK, 0, 0, &FakeAudioApi::lookupError, paNotInitialized, "PA: \"fake error -10000\"", 1, true},
        {"open", paJACK, 0, 0, &FakeAudioApi::openError, paInvalidSampleRate, "Pa_OpenStream returns fake error -9997", 1, true},
        {"start", paJACK, 0, 0, &FakeAudioApi::startError, paInvalidSampleRate, "Pa_StartStream returns fake error -9997", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioApi api = FakeAudioApi::jackMachine();
        // Assigning a new machine clears the errors of the case before. The engine's pointer stays
        // good because m_api, and the call list in it, keep their addresses.
        m_api = api;
        storeChoices(c.technology, c.input, c.output);
        oruHostAudio audio(m_api, m_preferences, nullptr);
        audio.setEngine(&m_engine);
        audio.prepareAudioSubSystem();
        // The error is set after preparation, so that step runs on a working API and only
        // startAudio meets the failure.
        if (c.error) m_api.*(c.error) = c.value;
        // Boxes add up over the cases, so the list is emptied to count only those of this start.
        m_boxes.shown.clear();
        m_api.calls.clear();
        EXPECT_FALSE(audio.startAudio());
        EXPECT_EQ(audio.getStream(), nullptr);
        EXPECT_EQ(audio.getCallbackRecord().pStream, nullptr);
        // In the "start" case the stream had already been opened, so a failed start has to close
        // it again as well as clear the pointers.
        EXPECT_EQ(m_api.openStreams, 0);
        // Log rows build up over the whole table. That does no harm because each case looks for a
        // different text.
        EXPECT_TRUE(logged(m_log, c.row));
        EXPECT_EQ(m_boxes.shown.size(), c.boxes);
        EXPECT_EQ(indexOf(m_api.calls, "prepareProcessing") < m_api.calls.size(), c.enginePrepared);
        EXPECT_FALSE(preferencesSaved());
    }
    FakeAudioApi broken = FakeAudioApi::jackMachine();
    broken.initError = paInternalError;
    oruHostAudio audio(broken, m_preferences, nullptr);
    m_boxes.shown.clear();
    // When PortAudio can't be initialized, preparation itself returns false, with one log row and
    // one message box.
    EXPECT_FALSE(audio.prepareAudioSubSystem());
    EXPECT_TRUE(logged(m_log, "Audio could not initialize! fake error"));
    EXPECT_EQ(m_boxes.shown.size(), 1u);
}

TEST_F(oruHostAudioTest, OpenFailureNamesTheDevicesAndEmptyNamesForUnknownIndices)
{
    storeChoices(paJACK, 0, 0);
    auto audio = makeAudio();
    audio->prepareAudioSubSystem();
    m_api.openError = paInvalidDevice;
    ASSERT_FALSE(audio->startAudio());
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    // "2->2" is the number of channels opened for input and output, and ProcessChannels is what
    // the engine handles. The number in brackets is the device index.
    EXPECT_EQ(m_boxes.shown[0].text, "fake error -9996\nInput device = system (0)\nOutput device = system (0)\n"
                                     "Driver mode = JACK\nPortAudioChannels = 2->2\nProcessChannels = 2");
    // An index PortAudio has no information for (the devices went since the choice was made).
    audio->m_iAudioDeviceIn = 7;
    audio->m_iAudioDeviceOut = 9;
    ASSERT_FALSE(audio->startAudio());
    ASSERT_EQ(m_boxes.shown.size(), 2u);
    // The name is left empty but the index is still shown, so the message stays useful when the
    // device can't be looked up.
    EXPECT_EQ(m_boxes.shown[1].text, "fake error -9996\nInput device =  (7)\nOutput device =  (9)\n"
                                     "Driver mode = JACK\nPortAudioChannels = 2->2\nProcessChannels = 2");
    EXPECT_TRUE(logged(m_log, "Device was in: 7, out: 9, apiType: 12"));
}

// Ids on either side of the table, such as -1 and 14, give "Unknown" instead of reading past it.
// Id 13 has an empty name, so callers can't take an empty string to mean an id out of range.
TEST(oruHostAudio, HostApiNamesAreLookedUpWithinTheTable)
{
    const struct {
        int id;
        const char* name;
    } cases[] = {{-1, "Unknown"}, {0, "Unknown"}, {2, "MME"}, {8, "ALSA"}, {12, "JACK"}, {13, ""}, {14, "Unknown"},
                 {1000, "Unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(oruHostApiName(c.id), c.name) << c.id;
}

// Turns the wxString labels into UTF-8 std::string, so a whole list can be compared at once and
// printed when it differs.
std::vector<std::string> texts(const oruChoiceList& list)
{
    std::vector<std::string> out;
    for (const oruChoiceEntry& e : list.entries) out.push_back(std::string(e.text.utf8_str()));
    return out;
}

TEST(oruAudioDeviceLists, WholeDevicesPairsAndSingleChannels)
{
    FakeAudioApi api = FakeAudioApi::channelMachine();
    // Whole device as input: the output list offers devices and pairs; the odd third channel of
    // "three" is in no entry, and the input-only "mic" is not there.
    oruChoiceList out = oruListAudioDevices(api, paJACK, true, 0, 0);
    EXPECT_EQ(texts(out), (std::vector<std::string>{"big", "big (Ch 1 + 2)", "big (Ch 3 + 4)", "big (Ch 5 + 6)",
                                                    "big (Ch 7 + 8)", "three", "three (Ch 1 + 2)"}));
    EXPECT_EQ(out.selected, 0);
    // An entry's value is the device index plus the channel code shifted by 16. Code 6 is the
    // second pair, channels 3 + 4.
    EXPECT_EQ(out.entries[2].value, 0 + (6 << 16));
    EXPECT_EQ(out.entries[6].value, 1 + (3 << 16));
    // Input channel 2 alone (code 4): the output list offers the devices and pairs (the mono
    // input feeds both sides) and the single channels.
    const int32_t input = 0 + (4 << 16);
    out = oruListAudioDevices(api, paJACK, true, 0 + (6 << 16), input);
    ASSERT_EQ(out.entries.size(), 17u);  // 1 + 4 x 3 of "big", 1 + 3 of "three"
    EXPECT_EQ(out.entries[0].text, "big");
    EXPECT_EQ(out.entries[1].text, "big (Ch 1)");
    EXPECT_EQ(out.entries[3].text, "big (Ch 1 + 2)");
    EXPECT_EQ(out.entries[11].text, "big (Ch 8)");
    EXPECT_EQ(out.entries[11].value, 0 + (11 << 16));  // pair 3, second channel
    // Within "big" the position equals the channel code: 0 is the device and each pair adds three
    // entries. Code 6 is therefore entry 6, and entry 11 is the second channel of the last pair.
    EXPECT_EQ(out.entries[out.selected].text, "big (Ch 3 + 4)");
    // The input list offers all three kinds: device, then per pair A, B, A + B.
    oruChoiceList in = oruListAudioDevices(api, paJACK, false, 2, -1);
    EXPECT_EQ(in.entries.size(), 1u + 4 * 3 + 1 + 3);
    EXPECT_EQ(in.entries[1].text, "big (Ch 1)");
    EXPECT_EQ(in.entries[3].text, "big (Ch 1 + 2)");
    EXPECT_EQ(in.entries[in.selected].text, "mic");
    // Another technology's list: its own devices, the first selected in place of a foreign index.
    oruChoiceList alsa = oruListAudioDevices(api, paALSA, false, 2, -1);
    EXPECT_EQ(texts(alsa).front(), "alsa dev");
    // The wanted value 2 is a JACK device and not in this list, so the first ALSA device, index 3,
    // is taken instead.
    EXPECT_EQ(oruChoiceValue(alsa), 3);
    // A technology that is not there, or none: an empty list that stores -1.
    EXPECT_EQ(oruChoiceValue(oruListAudioDevices(api, paDirectSound, false, 2, -1)), -1);
    EXPECT_TRUE(oruListAudioDevices(api, -1, true, 0, 0).entries.empty());
}

TEST(oruAudioDeviceLists, TechnologiesAndRates)
{
    FakeAudioApi api = FakeAudioApi::channelMachine();
    oruChoiceList tech = oruListTechnologies(api, paJACK);
    EXPECT_EQ(texts(tech), (std::vector<std::string>{"ALSA", "JACK"}));
    EXPECT_EQ(tech.selected, 1);
    // An id with no matching host API on this machine selects nothing, rather than falling back to
    // the first entry as the device list does.
    EXPECT_EQ(oruListTechnologies(api, 3).selected, -1);
    EXPECT_EQ(oruListTechnologies(api, 1000).selected, -1);
    oruChoiceList rates = oruListSampleRates(22050);
    EXPECT_EQ(texts(rates), (std::vector<std::string>{"32.000", "44.100", "48.000", "88.200", "96.000"}));
    EXPECT_EQ(rates.selected, -1);  // kept as it is: nothing shown selected
    EXPECT_EQ(oruChoiceValue(oruListSampleRates(88200)), 88200);
}

// The two numbers passed to takeOverloadRow in turn are times in milliseconds. The first report
// comes at once, at 100. At 600 only 500 ms have passed, and 1100 is exactly one second later,
// which is enough.
TEST_F(oruHostAudioTest, TheOverloadRowComesAtMostOnceASecond)
{
    auto audio = makeAudio();
    wxString row;
    EXPECT_FALSE(audio->takeOverloadRow(0, row));  // nothing silenced
    // The record is handed out read-only. The test writes to it in the place of the audio
    // callback, which would count the silenced blocks.
    const_cast<audioCallbackRecord&>(audio->getCallbackRecord()).iZeroedBlocks += 3;
    ASSERT_TRUE(audio->takeOverloadRow(100, row));
    EXPECT_TRUE(row.EndsWith("Zeroed 3 blocks")) << row;
    const_cast<audioCallbackRecord&>(audio->getCallbackRecord()).iZeroedBlocks += 2;
    // A refused call must not lose the count: the 2 blocks wait and come out with the next 4 as 6.
    EXPECT_FALSE(audio->takeOverloadRow(600, row));
    const_cast<audioCallbackRecord&>(audio->getCallbackRecord()).iZeroedBlocks += 4;
    ASSERT_TRUE(audio->takeOverloadRow(1100, row));
    EXPECT_TRUE(row.EndsWith("Zeroed 6 blocks")) << row;
}

// Above 0, codes run in threes per pair: first channel, second channel, both. Code 5 is the second
// entry of the second pair, so channel index 3. Both 0 and 0xFFFF mean the first two channels, and
// -1 means none.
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
        // Presetting -1 makes a slot that no channel fills show up as -1 in the checks.
        int channels[2] = {-1, -1};
        EXPECT_EQ(decodeChannelSelection(c.code, channels), c.count);
        EXPECT_EQ(channels[0], c.first);
        EXPECT_EQ(channels[1], c.second);
    }
    // Without an array to fill, the count is 0, even for a code that otherwise gives two channels.
    EXPECT_EQ(decodeChannelSelection(0, nullptr), 0);
}

// The callback on a stream of four channels each way processing the last two.
struct CallbackFixture {
    // The list must be declared before the engine that holds its address. The pointer tables and
    // the record also point into this struct, so a copy would still refer to the original.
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
        // Outputs start at 0.5 so that a silenced channel, at 0, can be told from one that nobody
        // wrote to.
        for (auto& channel : out) std::fill(std::begin(channel), std::end(channel), 0.5f);
        record.pEngine = &engine;
        record.pApi = &api;
        // Processing 2 of the 4 opened channels puts the offset at 4 - 2 = 2, so indices 2 and 3
        // are used.
        record.iProcessChannels = 2;
        record.iPaInputChannels = 4;
        record.iPaOutputChannels = 4;
    }
    // Calls the callback directly with 8 frames, no time information and no status flags. The
    // record travels as the user data pointer.
    int run() { return audioStreamCallback(inputs, outputs, 8, nullptr, 0, &record); }
};

TEST(oruHostAudio, CallbackAtNinetyFivePercentRunsTheEngineOnTheLastChannels)
{
    CallbackFixture f;
    // Exactly 0.95 still counts as acceptable load; silencing begins only above it.
    f.api.cpuLoad = 0.95;
    EXPECT_EQ(f.run(), 0);
    EXPECT_EQ(f.engine.blocks, 1);
    EXPECT_EQ(f.engine.lastCount, 8);
    EXPECT_EQ(f.engine.lastIn[0], f.in[2]);
    EXPECT_EQ(f.engine.lastIn[1], f.in[3]);
    EXPECT_EQ(f.engine.lastOut[0], f.out[2]);
    EXPECT_EQ(f.engine.lastOut[1], f.out[3]);
    // The entry after the last channel in use is null, not a leftover pointer.
    EXPECT_EQ(f.engine.lastIn[2], nullptr);
    EXPECT_EQ(f.record.iZeroedBlocks.load(), 0);
}

// One input channel chosen with a pair of outputs: the engine reads that channel on both sides,
// so a guitar plugged into one input comes out of both speakers.
TEST(oruHostAudio, AMonoInputFeedsBothSidesOfTheEngine)
{
    CallbackFixture f;
    f.record.iInputChannels = 1;
    f.api.cpuLoad = 0.5;
    EXPECT_EQ(f.run(), 0);
    // Inputs and outputs have offsets of their own. One input of four gives index 4 - 1 = 3, used
    // for both sides, while the two outputs still start at index 2.
    EXPECT_EQ(f.engine.lastIn[0], f.in[3]);
    EXPECT_EQ(f.engine.lastIn[1], f.in[3]);
    EXPECT_EQ(f.engine.lastOut[0], f.out[2]);
    EXPECT_EQ(f.engine.lastOut[1], f.out[3]);
}

TEST(oruHostAudio, CallbackAboveNinetyFivePercentSilencesTheProcessChannels)
{
    CallbackFixture f;
    f.api.cpuLoad = 0.96;
    EXPECT_EQ(f.run(), 0);
    // Under overload the engine is skipped for the whole block. The callback still returns 0, so
    // the stream goes on.
    EXPECT_EQ(f.engine.blocks, 0);
    // Only the process channels, 2 and 3, are set to zero. Channels 0 and 1 keep their 0.5, as
    // they do not belong to the choice.
    for (int c = 0; c < 4; ++c)
        for (float s : f.out[c]) EXPECT_EQ(s, c < 2 ? 0.5f : 0.0f) << "channel " << c;
    // The counter goes up by one per silenced block, whatever the number of channels or frames.
    EXPECT_EQ(f.record.iZeroedBlocks.load(), 1);
}

}  // namespace
