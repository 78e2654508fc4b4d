// The standalone program's MIDI input against a scripted PortMidi: the default device, the
// bytes that reach the engine, one drain per tick in arrival order, a lost-events report that the
// next tick survives, a poll that never stops answering, and the open failure; then the real
// PortMidi of this machine.
#include "oruHostMidi.h"

#include <gtest/gtest.h>

#include "fakeMidiApi.h"
#include "oruFormatWrapper.h"
#include "oruLogCapture.h"
#include "oruMessageScript.h"
#include "oruPref.h"

namespace {

// The engine wrapper as MIDI input sees it.
class MidiRecordingEngine : public oruFormatWrapperLive {
public:
    // Wider than the bytes that OnMidiIn takes, so they compare directly with the unsigned
    // constants in the tests.
    struct Message {
        unsigned status, a, b;
    };
    // Stores each call in arrival order and passes nothing on, so the tests need no engine
    // selected behind the wrapper.
    int OnMidiIn(unsigned char status, unsigned char a, unsigned char b) override
    {
        received.push_back({status, a, b});
        return 0;
    }
    std::vector<Message> received;
};

// Matches a part of a row, so callers give just the piece that matters.
bool logged(oruLogCapture& log, const std::string& text)
{
    for (const oruLogCapture::Row& row : log.rows())
        if (row.text.find(text) != std::string::npos) return true;
    return false;
}

class oruHostMidiTest : public ::testing::Test {
protected:
    oruHostMidiTest()
    {
        // A device's id is its index here. Ids 0 and 2 are outputs, so the first input is 1 and a
        // default of plain 0 would show up as wrong.
        m_api.devices = {FakeMidiApi::device("out", false, true), FakeMidiApi::device("A", true, false),
                         FakeMidiApi::device("thru", false, true), FakeMidiApi::device("B", true, true)};
        m_midi.setEngine(&m_engine);
    }
    oruLogCapture m_log;
    oruMessageScript m_boxes;
    FakeMidiApi m_api;
    oruPref m_preferences;
    MidiRecordingEngine m_engine;
    // Declared last: the objects it is given are built before it and destroyed after it.
    oruHostMidi m_midi{m_api, m_preferences};
};

TEST_F(oruHostMidiTest, TheFirstInputIsTheDefaultAndTheStoredChoiceWins)
{
    ASSERT_TRUE(m_midi.prepareMidiSubSystem());
    EXPECT_EQ(m_midi.m_iMidiDevice, 1);
    EXPECT_TRUE(logged(m_log, "Midi device counts: 4"));
    EXPECT_TRUE(logged(m_log, "DEVICE: 3,   B, ALSA, input:YES, output:YES"));
    // Device 0 is in the count of 4 but gets no row of its own, being an output.
    EXPECT_FALSE(logged(m_log, "DEVICE: 0"));
    ASSERT_TRUE(m_midi.startMidi());
    EXPECT_EQ(m_api.openDevice, 1);
    EXPECT_EQ(m_api.openBuffer, 100);
    // Comparing the whole vector checks the order too: the clock starts before the input opens.
    EXPECT_EQ(m_api.calls, (std::vector<std::string>{"startClock", "openInput"}));
    EXPECT_TRUE(m_midi.startMidi());  // already open: nothing more
    EXPECT_EQ(m_api.openStreams, 1);
    EXPECT_TRUE(m_midi.stopMidi());
    EXPECT_FALSE(m_midi.stopMidi());
    EXPECT_EQ(m_api.openStreams, 0);
    m_midi.unprepareMidiSubSystem();
    // The repeated call must not shut the library down twice; the count stays at 1.
    m_midi.unprepareMidiSubSystem();
    EXPECT_EQ(m_api.terminations, 1);

    // 3 differs from the default 1, so the result can come only from the stored value.
    m_preferences.setInt("midi device in", 3);
    oruHostMidi stored(m_api, m_preferences);
    stored.prepareMidiSubSystem();
    EXPECT_EQ(stored.m_iMidiDevice, 3);
}

TEST_F(oruHostMidiTest, OnlyOutputsMeansNoMidi)
{
    // Replaces the fixture's list before preparation, which counts the devices and picks one.
    m_api.devices = {FakeMidiApi::device("out", false, true), FakeMidiApi::device("out2", false, true)};
    m_midi.prepareMidiSubSystem();
    EXPECT_EQ(m_midi.m_iMidiDevice, -1);
    EXPECT_TRUE(logged(m_log, "Midi device counts: 2"));
    EXPECT_TRUE(logged(m_log, "No midi input devices, disabling midi..."));
    EXPECT_FALSE(m_midi.startMidi());
    EXPECT_TRUE(logged(m_log, "No midi device selected. Will not use midi."));
    EXPECT_TRUE(m_api.calls.empty());
}

TEST_F(oruHostMidiTest, EventsReachTheEngineInOrderWithTheirLowBytes)
{
    m_midi.prepareMidiSubSystem();
    ASSERT_TRUE(m_midi.startMidi());
    // The bytes are packed from the low end: 0x92 is the status, 0x3C = 60 the first data byte,
    // 0x64 = 100 the second.
    m_api.queue.push_back({0x00643C92, 5});  // note-on, channel 3, note 60, velocity 100
    // Each event carries its own pair of values, so a lost, swapped or reordered one shows. The
    // last, i = 28, is 0x00541CB0: data 28 and 84, still within MIDI's limit of 127.
    for (int i = 0; i < 29; ++i) m_api.queue.push_back({int32_t(0xB0 | (i << 8) | ((i * 3) << 16)), 6 + i});
    EXPECT_EQ(m_midi.drain(), 30);
    ASSERT_EQ(m_engine.received.size(), 30u);
    EXPECT_EQ(m_engine.received[0].status, 0x92u);
    EXPECT_EQ(m_engine.received[0].a, 60u);
    EXPECT_EQ(m_engine.received[0].b, 100u);
    for (unsigned i = 0; i < 29; ++i) {
        EXPECT_EQ(m_engine.received[i + 1].a, i);
        EXPECT_EQ(m_engine.received[i + 1].b, i * 3);
    }
    EXPECT_EQ(m_midi.drain(), 0);
}

TEST_F(oruHostMidiTest, AnOverflowEndsOneDrainAndTheNextGoesOn)
{
    m_midi.prepareMidiSubSystem();
    ASSERT_TRUE(m_midi.startMidi());
    for (int i = 0; i < 5; ++i) m_api.queue.push_back({0x90 | (i << 8), i});
    // Two events are read, then one read fails. The first drain returns 2 and leaves three queued
    // for the next.
    m_api.readErrorsBefore = 2;
    EXPECT_EQ(m_midi.drain(), 2);
    EXPECT_TRUE(logged(m_log, "MIDI input: fake midi error"));
    EXPECT_EQ(m_midi.drain(), 3);
    ASSERT_EQ(m_engine.received.size(), 5u);
    EXPECT_EQ(m_engine.received[4].a, 4u);
}

TEST_F(oruHostMidiTest, AStuckPollCannotHoldTheGuiThread)
{
    m_midi.prepareMidiSubSystem();
    ASSERT_TRUE(m_midi.startMidi());
    m_api.stuckPoll = true;
    EXPECT_EQ(m_midi.drain(), 0);
    // The drain delivers nothing here, so a limit on delivered events would never be reached; the
    // polls themselves have to be bounded.
    EXPECT_LE(m_api.polls, oruHostMidi::kMaxEventsPerDrain);
    EXPECT_TRUE(m_engine.received.empty());
}

TEST_F(oruHostMidiTest, AFailedOpenNamesTheDeviceOrNothing)
{
    m_midi.prepareMidiSubSystem();
    m_api.openError = pmInvalidDeviceId;
    const struct {
        int device;
        // Id 9 lies past the four devices, so the message has an empty name before the full stop.
        const char* text;
    } cases[] = {{3, "Could not open MIDI device B.\nError code -9999"}, {9, "Could not open MIDI device .\nError code -9999"}};
    for (const auto& c : cases) {
        // Cleared on each pass, so that the size of 1 below counts this pass's box alone.
        m_boxes.shown.clear();
        m_midi.m_iMidiDevice = c.device;
        EXPECT_FALSE(m_midi.startMidi());
        // A stream left set would make the next startMidi take the input as already open.
        EXPECT_EQ(m_midi.getStream(), nullptr);
        ASSERT_EQ(m_boxes.shown.size(), 1u);
        EXPECT_EQ(m_boxes.shown[0].text.utf8_string(), c.text);
    }
}

TEST_F(oruHostMidiTest, StartBeforePreparationOpensNothing)
{
    EXPECT_FALSE(m_midi.startMidi());
    EXPECT_FALSE(m_midi.stopMidi());
    // Not even the clock was started.
    EXPECT_TRUE(m_api.calls.empty());
}

// This machine's PortMidi: without an ALSA sequencer it counts no device, and MIDI stays off.
TEST(oruHostMidiReal, WithoutDevicesTheProgramRunsWithoutMidi)
{
    oruLogCapture log;
    oruPref preferences;
    oruHostMidi midi(oruPortMidi(), preferences);
    // Having no devices is not a failure: preparation still succeeds.
    ASSERT_TRUE(midi.prepareMidiSubSystem());
    if (oruPortMidi().countDevices() > 0) GTEST_SKIP() << "this machine has MIDI devices";
    EXPECT_EQ(midi.m_iMidiDevice, -1);
    EXPECT_TRUE(logged(log, "No midi input devices, disabling midi..."));
    EXPECT_FALSE(midi.startMidi());
    EXPECT_TRUE(midi.unprepareMidiSubSystem());
}

}  // namespace
