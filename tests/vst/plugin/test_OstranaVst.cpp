// The shipped plug-in, OstranaVst.so, loaded and driven by the test host as a host would: its
// exports, its effect record, audio through processReplacing, chunks, a bounded random sweep over
// its entry points, and several host threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstSignal.h"
#include "oruVstLeakSuppressions.h"

namespace {

constexpr int32_t kUniqueId = 0x3935356B;
constexpr int32_t kVendorSelector = 0x19742009;

class OstranaVst : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No options file and no skins of the machine's: the float engine, hermetic.
        oruVstUseFreshInstallDir();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
    }
    // The object stays mapped (nodelete); the handle is dropped at exit.
    static oruVst2Module* s_module;
};
oruVst2Module* OstranaVst::s_module = nullptr;

TEST_F(OstranaVst, ExportsOnlyTheTwoEntryPointsAtOneAddress)
{
    void* main = s_module->symbol("main");
    void* pluginMain = s_module->symbol("VSTPluginMain");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, pluginMain);
    for (const char* hidden : {"oruVstCreateEffect", "oruVstStartGui", "oruLog", "oruCreateEditionEngine"})
        EXPECT_EQ(s_module->symbol(hidden), nullptr) << hidden;
}

TEST_F(OstranaVst, HostOfVersionZeroGetsNothing)
{
    oruVst2Instance::Settings old;
    old.hostVersion = 0;
    oruVst2Instance host(old);
    EXPECT_FALSE(host.instantiate(s_module->entry()));
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
}

TEST_F(OstranaVst, EffectRecordThroughBothEntryNames)
{
    for (const char* name : {"VSTPluginMain", "main"}) {
        oruVst2Instance host;
        ASSERT_TRUE(host.start(reinterpret_cast<oruVst2EntryProc>(s_module->symbol(name)))) << name;
        const AEffect* e = host.effect();
        EXPECT_EQ(e->flags, 0x31) << name;
        EXPECT_EQ(e->uniqueID, kUniqueId);
        EXPECT_EQ(e->numPrograms, 128);
        EXPECT_EQ(e->numInputs, 2);
        EXPECT_EQ(e->numOutputs, 2);
        EXPECT_EQ(e->initialDelay, 0);
        EXPECT_EQ(e->version, 1);
        EXPECT_GE(e->numParams, 0);
        EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);
        EXPECT_EQ(host.countCalls(audioMasterWantMidi), 1);
        // A parent that is no window of the display is refused (and without a display there is no editor).
        int window = 0;
        EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, &window), 0);
        host.dispatch(effEditClose);
        host.close();
    }
}

// Hosts ask before they route MIDI to a plug-in; the program and controller changes need it.
TEST_F(OstranaVst, TellsTheHostItTakesMidi)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    for (const char* query : {"receiveVstEvents", "receiveVstMidiEvent"})
        EXPECT_EQ(host.dispatch(effCanDo, 0, 0, const_cast<char*>(query)), 1) << query;
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), 0);
    host.close();
}

TEST_F(OstranaVst, TwoInstancesProcessIndependently)
{
    oruVst2Instance a, b;
    ASSERT_TRUE(a.start(s_module->entry()));
    ASSERT_TRUE(b.start(s_module->entry()));
    ASSERT_NE(a.effect(), b.effect());
    ASSERT_NE(a.effect()->object, b.effect()->object);
    EXPECT_LT(oruVstRunSine(a, 512, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
    EXPECT_LT(oruVstRunSine(b, 256, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
    a.close();
    EXPECT_LT(oruVstRunSine(b, 64, 4096, 0, 1.0), 1e-3) << "closing one instance disturbs the other";
}

// An empty chain passes the sine through at every block length a host may use.
TEST_F(OstranaVst, SineThroughEveryBlockLength)
{
    for (int32_t block : {1, 2, 7, 64, 333, 1024, 4096}) {
        oruVst2Instance host;
        ASSERT_TRUE(host.start(s_module->entry()));
        const int32_t frames = std::max(block * 4, kOruVstRun);
        EXPECT_LT(oruVstRunSine(host, block, frames - frames % block, kOruVstSettle, 1.0), 1e-3) << "block " << block;
    }
}

// Hosts often process in place: the output arrays are the input arrays.
TEST_F(OstranaVst, InPlaceBuffers)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    oruVstRunSine(host, 512, kOruVstRun, 0, 1.0);
    std::vector<std::vector<float>> buffers = oruVstSine(512, kOruVstRun);
    const std::vector<std::vector<float>> expected = buffers;
    float* channels[2] = {buffers[0].data(), buffers[1].data()};
    host.effect()->processReplacing(host.effect(), channels, channels, 512);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 512; ++i)
            ASSERT_NEAR(buffers[c][i], expected[c][i], 1e-3) << "channel " << c << " sample " << i;
}

// What a host may send that no engine can run: a rate far beyond any hardware is refused at
// once and the audio goes on at the last rate; NaN and infinite input samples play as silence
// and leave nothing behind, also across effMainsChanged off and on.
TEST_F(OstranaVst, HostileRateAndNonFiniteInputLeaveTheAudioWorking)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    for (float rate : {1e9f, 768001.0f, 7999.0f, -1.0f})
        host.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    EXPECT_LT(oruVstRunSine(host, 256, kOruVstRun, kOruVstSettle, 1.0), 1e-3);

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    auto bad = oruVstSine(256, 0);
    bad[0][10] = nan;
    bad[1][200] = inf;
    bad[0][255] = -inf;
    const auto out = host.process(bad, 256);
    ASSERT_EQ(out.size(), 2u);
    for (int c = 0; c < 2; ++c)
        for (float v : out[size_t(c)]) ASSERT_TRUE(std::isfinite(v)) << "channel " << c;
    EXPECT_LT(oruVstRunSine(host, 256, 4096, 0, 1.0), 1e-3) << "after the bad block";
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);
    EXPECT_LT(oruVstRunSine(host, 256, 4096, 0, 1.0), 1e-3) << "after effMainsChanged off and on";
}

TEST_F(OstranaVst, ChunkRoundTripGivesEqualBytesAndEqualAudio)
{
    oruVst2Instance a;
    ASSERT_TRUE(a.start(s_module->entry()));
    const std::vector<uint8_t> chunk = a.getChunk(true);
    if (chunk.empty())
        GTEST_SKIP() << "the engine writes no program chunk yet";
    oruVst2Instance b;
    ASSERT_TRUE(b.start(s_module->entry()));
    EXPECT_EQ(b.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true), 0);
    EXPECT_EQ(b.getChunk(true), chunk);
    EXPECT_EQ(b.getChunk(false), chunk) << "a bank request is answered with the program";
    // Past both start-up ramps the two instances sound the same.
    oruVstRunSine(a, 4096, kOruVstRun, 0, 1.0);
    oruVstRunSine(b, 4096, kOruVstRun, 0, 1.0);
    const auto outA = a.process(oruVstSine(4096, kOruVstRun), 4096);
    const auto outB = b.process(oruVstSine(4096, kOruVstRun), 4096);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4096; ++i)
            ASSERT_NEAR(outA[c][i], outB[c][i], 1e-4) << "channel " << c << " sample " << i;
}

TEST_F(OstranaVst, GarbageChunkChangesNothing)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    const std::vector<uint8_t> before = host.getChunk(true);
    const uint8_t garbage[] = {'N', 'O', 'P', 'E', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
    EXPECT_EQ(host.setChunk(garbage, sizeof garbage, true), 0);
    EXPECT_EQ(host.setChunk(garbage, 3, true), 0);
    EXPECT_EQ(host.getChunk(true), before);
    EXPECT_LT(oruVstRunSine(host, 256, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
}

// ---- Bounded random sweeps (ASan/UBSan builds make them sharp) ----

constexpr size_t kHostBuffer = 4096;
constexpr size_t kGuard = 256;
constexpr unsigned char kGuardByte = 0x5A;

TEST_F(OstranaVst, RandomOpcodeSweep)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    std::mt19937 rng(20091974);
    const int32_t opcodes[] = {effOpen, effSetProgram, effGetProgram, effSetProgramName, effGetProgramName,
                               effGetParamLabel, effGetParamDisplay, effGetParamName, effSetSampleRate,
                               effSetBlockSize, effMainsChanged, effEditGetRect, effEditOpen, effEditClose,
                               effEditIdle, effGetChunk, effSetChunk, effCanBeAutomated,
                               effGetProgramNameIndexed, effGetPlugCategory, effGetEffectName,
                               effGetVendorString, effGetProductString, effGetVendorVersion, effVendorSpecific,
                               effCanDo, effGetTailSize, effGetVstVersion, 9, 16, 30, 70, 255, -1};
    const float opts[] = {0.0f, -1.0f, 12.9f, -3.7f, 44100.0f, 96000.0f, 1e9f, -1e30f, NAN, INFINITY, -INFINITY};
    const intptr_t values[] = {0, 1, 2, 3, 4, 5, 6, 24, 127, 128, -1, 4096, INT32_MAX, intptr_t{1} << 40};
    const int32_t indexes[] = {0, 1, 32, 33, 127, 128, -1, kVendorSelector, INT32_MIN};
    std::vector<unsigned char> buffer(kHostBuffer + kGuard);
    auto pick = [&](const auto& table) { return table[rng() % std::size(table)]; };
    for (int round = 0; round < 6000; ++round) {
        const int32_t opcode = pick(opcodes);
        const int32_t index = pick(indexes);
        intptr_t value = pick(values);
        const float opt = pick(opts);
        // The host's buffer: random bytes, a terminator inside it, a guard band behind it.
        for (size_t i = 0; i < kHostBuffer; ++i)
            buffer[i] = static_cast<unsigned char>(rng());
        buffer[kHostBuffer - 1] = 0;
        memset(buffer.data() + kHostBuffer, kGuardByte, kGuard);
        const bool withPtr = rng() % 4 != 0;
        if (opcode == effSetChunk && withPtr)
            value = static_cast<intptr_t>(rng() % kHostBuffer);  // a host never claims more than it gives
        host.dispatch(opcode, index, value, withPtr ? buffer.data() : nullptr, opt);
        for (size_t i = kHostBuffer; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kGuardByte) << "opcode " << opcode << " wrote past the host's buffer";
        if (round % 16 == 0) {
            host.setParameter(static_cast<int32_t>(rng() % 40) - 2, pick(opts));
            (void)host.getParameter(static_cast<int32_t>(rng() % 40) - 2);
            const auto out = host.process(oruVstSine(64, round), 64);
            ASSERT_EQ(out.size(), 2u);
        }
    }
    for (const auto& g : host.gestures()) {
        if (g.kind == oruVst2Gesture::Automate) {
            ASSERT_TRUE(g.value >= 0.0f && g.value <= 1.0f) << g.value;
        }
    }
}

TEST_F(OstranaVst, RandomEventLists)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    std::mt19937 rng(1974);
    for (int round = 0; round < 500; ++round) {
        const size_t count = rng() % 20;
        std::vector<VstMidiEvent> events(count);
        std::vector<VstEvent*> pointers(count);
        for (size_t i = 0; i < count; ++i) {
            unsigned char* raw = reinterpret_cast<unsigned char*>(&events[i]);
            for (size_t b = 0; b < sizeof(VstMidiEvent); ++b)
                raw[b] = static_cast<unsigned char>(rng());
            // Mostly MIDI, with odd sizes; the rest other kinds, whose payload must not be read.
            events[i].type = rng() % 4 ? kVstMidiType : static_cast<int32_t>(rng() % 8);
            if (events[i].type == kVstSysExType)
                events[i].type = 2;
            pointers[i] = rng() % 8 ? reinterpret_cast<VstEvent*>(&events[i]) : nullptr;
        }
        std::vector<uint64_t> storage(2 + count + 1);
        VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(count);
        if (count > 0)
            memcpy(reinterpret_cast<char*>(list) + offsetof(VstEvents, events), pointers.data(),
                   count * sizeof(VstEvent*));
        EXPECT_EQ(host.sendEvents(list), 1);
        host.process(oruVstSine(32, round), 32);
    }
    for (const auto& g : host.gestures()) {
        if (g.kind == oruVst2Gesture::Automate) {
            ASSERT_TRUE(g.value >= 0.0f && g.value <= 1.0f) << g.value;
        }
    }
}

// ---- Host threads at once (a TSan build checks the sharing) ----

TEST_F(OstranaVst, AudioThreadWhileTheHostControls)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<float> in0(128, 0.1f), in1(128, -0.1f), out0(128), out1(128);
        float* inputs[2] = {in0.data(), in1.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        while (!stop.load()) {
            host.effect()->processReplacing(host.effect(), inputs, outputs, 128);
            ++blocks;
        }
    });
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    note.midiData[0] = char(0xB0);
    note.midiData[1] = 7;
    note.midiData[2] = 100;
    std::vector<uint64_t> storage(4);
    VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = 1;
    list->events[0] = reinterpret_cast<VstEvent*>(&note);
    for (int round = 0; round < 200; ++round) {
        host.setParameter(round % 8, float(round % 10) / 10.0f);
        const std::vector<uint8_t> chunk = host.getChunk(true);
        if (!chunk.empty())
            host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
        host.dispatch(effSetProgram, 0, round % 3);
        host.sendEvents(list);
        (void)host.getParameter(round % 8);
    }
    while (blocks.load() < 10)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), 10);
    // Programs and chunks set while blocks ran are built and taken in by the plug-in's loader,
    // the last of them perhaps after these calls returned: the host's stop and start of the
    // stream lets them land before the sound is checked (a load fades the output in).
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);
    EXPECT_LT(oruVstRunSine(host, 256, kOruVstRun, kOruVstSettle, 1.0), 1e-3);
}

// Program names are answered from a buffer the engines share: instances on two host threads
// asking at once must each get a whole, terminated name (a TSan build checks the sharing).
TEST_F(OstranaVst, ProgramNamesFromTwoThreads)
{
    oruVst2Instance a, b;
    ASSERT_TRUE(a.start(s_module->entry()));
    ASSERT_TRUE(b.start(s_module->entry()));
    auto ask = [](oruVst2Instance* host, std::atomic<int>* bad) {
        for (int i = 0; i < 2000; ++i) {
            const oruVst2TextAnswer name = host->text(effGetProgramNameIndexed, i % 128, kVstMaxProgNameLen);
            if (!name.terminated || !name.guardIntact || name.result != 1)
                ++*bad;
        }
    };
    std::atomic<int> bad{0};
    std::thread other(ask, &b, &bad);
    ask(&a, &bad);
    other.join();
    EXPECT_EQ(bad.load(), 0);
}

// What a host shows: every automatable parameter has a short name of at most 7 characters and a
// long name (the catalogue's), neither shared with another parameter; a value text and a label
// for every parameter with the first program (an empty chain owns none of them); the category of
// an effect.
TEST_F(OstranaVst, ParametersAHostCanTellApart)
{
    oruVst2Instance host;
    ASSERT_TRUE(host.start(s_module->entry()));
    EXPECT_EQ(host.dispatch(effGetPlugCategory), kPlugCategEffect);
    const int32_t count = host.effect()->numParams;
    ASSERT_EQ(count, 33);
    std::set<std::string> shortNames;
    std::set<std::string> longNames;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = host.text(effGetParamName, i, kVstMaxParamStrLen).text;
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_LE(name.size(), 7u) << i;
        EXPECT_TRUE(shortNames.insert(name).second) << "short name twice: " << name;

        VstParameterProperties properties{};
        ASSERT_EQ(host.dispatch(effGetParameterProperties, i, 0, &properties), 1) << i;
        EXPECT_EQ(std::string(properties.shortLabel), name) << i;
        EXPECT_TRUE(longNames.insert(properties.label).second) << "long name twice: " << properties.label;
        EXPECT_TRUE(properties.flags & kVstParameterSupportsDisplayIndex) << i;
        EXPECT_EQ(properties.displayIndex, i);

        const oruVst2TextAnswer display = host.text(effGetParamDisplay, i, kVstMaxParamStrLen);
        EXPECT_FALSE(display.text.empty()) << "no value text for " << name;
        EXPECT_TRUE(display.terminated && display.guardIntact) << i;
        const oruVst2TextAnswer label = host.text(effGetParamLabel, i, kVstMaxParamStrLen);
        EXPECT_TRUE(label.terminated && label.guardIntact) << i;
    }
    // The catalogue's long names, and what the units and switches look like, at a few places.
    const struct {
        int32_t index;
        const char* longName;
        const char* unit;
        bool isSwitch;
    } expected[] = {
        {0, "Distpedal Gain", "", false},     {1, "Distpedal Gain2", "", false},
        {2, "Distpedal Output volume", "dB", false}, {7, "Distpedal Mix", "%", false},
        {16, "Clean", "", true},              {17, "Power amp drive", "", false},
        {27, "Reverb length", "ms", false},   {32, "Power amp drive 2", "", false},
    };
    for (const auto& e : expected) {
        VstParameterProperties properties{};
        host.dispatch(effGetParameterProperties, e.index, 0, &properties);
        EXPECT_STREQ(properties.label, e.longName);
        EXPECT_EQ(host.text(effGetParamLabel, e.index, kVstMaxParamStrLen).text, e.unit) << e.longName;
        EXPECT_EQ((properties.flags & kVstParameterIsSwitch) != 0, e.isSwitch) << e.longName;
    }
    VstParameterProperties none{};
    EXPECT_EQ(host.dispatch(effGetParameterProperties, count, 0, &none), 0);
    EXPECT_EQ(host.dispatch(effGetParameterProperties, 0, 0, nullptr), 0);
    host.close();
}

}  // namespace
