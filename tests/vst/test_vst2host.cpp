// The test host against real shared objects: a third-party Linux VST 2 plug-in proves the host,
// then the host drives our gain test plug-in through its exported entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"

namespace {

// Must match the test plug-in (tests/vst/gainplugin/oruVst2GainPlugin.h).
constexpr int32_t kGestureIndex = 0x47747374;
constexpr int32_t kQueryIndex = 0x47717279;
constexpr int32_t kGainUniqueId = 0x4F675473;  // "OgTs"

// Channel 0 is 440 Hz and channel 1 is 550 Hz, so swapped channels show up. start continues the
// wave across blocks: pass the number of frames already sent. Equal arguments give equal samples,
// which the exact comparisons below depend on.
std::vector<std::vector<float>> sine(int32_t channels, int32_t frames, int32_t start = 0)
{
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < frames; ++i)
            in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * (start + i) / 44100.0));
    return in;
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. On failure
// the result is null, so callers must ASSERT on it before use.
std::unique_ptr<oruVst2Module> loadOrFail(const std::string& path)
{
    std::string error;
    auto module = oruVst2Module::load(path, error);
    EXPECT_TRUE(module) << error;
    return module;
}

// ---- A third-party plug-in proves the host ----

struct ThirdParty {
    const char* file;
    const char* name;
    int32_t inputs;
    int32_t outputs;
};

class Vst2HostThirdParty : public ::testing::TestWithParam<ThirdParty> {};

TEST_P(Vst2HostThirdParty, NameChannelsAndOneBlock)
{
    const ThirdParty& p = GetParam();
    auto module = loadOrFail(std::string(OSTRANA_DPF_VST_DIR) + "/" + p.file);
    ASSERT_TRUE(module);
    // Declared after the module and therefore destroyed first, while the plug-in's code is still
    // loaded.
    oruVst2Instance host;
    ASSERT_TRUE(host.start(module->entry()));

    oruVst2TextAnswer name = host.text(effGetEffectName, 0, kVstMaxEffectNameLen);
    EXPECT_TRUE(name.guardIntact);
    EXPECT_EQ(name.text, p.name);
    EXPECT_EQ(host.effect()->numInputs, p.inputs);
    EXPECT_EQ(host.effect()->numOutputs, p.outputs);
    ASSERT_NE(host.effect()->flags & effFlagsCanReplacing, 0);

    auto out = host.process(sine(p.inputs, 512), 512);
    ASSERT_EQ(out.size(), static_cast<size_t>(p.outputs));
    // The input has a mean square of about 0.125, which over 512 frames is about 64 per channel
    // and 128 for both. The limit of 1 leaves ample room for what an equaliser or a panner takes
    // away.
    double energy = 0.0;
    for (const auto& channel : out)
        for (float s : channel) {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_NE(s, -1234.5f) << "a sample the plug-in never wrote";
            energy += double(s) * s;
        }
    EXPECT_GT(energy, 1.0) << "a sine at half scale went in; something must come out";
    host.close();
    // After close the host holds no record any more, so effect() must not be dereferenced.
    EXPECT_EQ(host.effect(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Dpf, Vst2HostThirdParty,
                         ::testing::Values(ThirdParty{"3BandEQ-vst.so", "3 Band EQ", 2, 2},
                                           ThirdParty{"PingPongPan-vst.so", "Ping Pong Pan", 2, 2}));

TEST(Vst2HostLoad, MissingFileAndNonPluginAreReported)
{
    std::string error;
    EXPECT_FALSE(oruVst2Module::load("/nonexistent/plugin.so", error));
    EXPECT_NE(error.find("cannot load"), std::string::npos);
    error.clear();
    // The maths library loads without trouble but has no plug-in entry point, so this reaches the
    // second kind of error, after the load itself has worked.
    EXPECT_FALSE(oruVst2Module::load("libm.so.6", error));
    EXPECT_NE(error.find("exports neither"), std::string::npos);
}

TEST(Vst2HostGestures, CheckerFindsEveryFault)
{
    using G = oruVst2Gesture;
    // All rows share one thread id, so a row can fail only for its order, index or value.
    const auto id = std::this_thread::get_id();
    // The value is used in Automate rows only; the 0 in BeginEdit and EndEdit rows is a filler. An
    // empty list is valid, since no edit was left open.
    const struct {
        std::vector<G> gestures;
        bool ok;
    } cases[] = {
        {{{G::BeginEdit, 1, 0, id}, {G::Automate, 1, 0.5f, id}, {G::EndEdit, 1, 0, id}}, true},
        {{}, true},
        {{{G::Automate, 1, 0.5f, id}}, false},                                                 // no begin
        {{{G::BeginEdit, 2, 0, id}, {G::Automate, 1, 0.5f, id}, {G::EndEdit, 2, 0, id}}, false},  // other index
        {{{G::BeginEdit, 1, 0, id}, {G::Automate, 1, 1.5f, id}, {G::EndEdit, 1, 0, id}}, false},  // range
        {{{G::BeginEdit, 1, 0, id}, {G::Automate, 1, std::nanf(""), id}, {G::EndEdit, 1, 0, id}}, false},
        {{{G::BeginEdit, 1, 0, id}}, false},                                                   // never ended
        {{{G::EndEdit, 1, 0, id}}, false},
    };
    // checkGestures answers with a description of the fault, and an empty string means there is
    // none.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(oruVst2Instance::checkGestures(cases[i].gestures).empty(), cases[i].ok) << "case " << i;
}

// ---- Our gain test plug-in as a shared object ----

class Vst2HostGain : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = loadOrFail(OSTRANA_GAINTEST_SO);
        ASSERT_TRUE(module);
        ASSERT_TRUE(host.start(module->entry()));
        // Start-up calls are dropped, so counts in the tests begin at zero. A test about start-up
        // needs an instance of its own.
        host.clearRecord();
    }
    // Asks the test plug-in about itself: 0 gives the number of MIDI events received, 1 the last
    // MIDI message packed into one number, and 2 the number of live plug-in objects.
    intptr_t query(intptr_t what) { return host.dispatch(effVendorSpecific, kQueryIndex, what); }

    // Must stay declared before host. Members are destroyed in reverse order, so the effect goes
    // while the library holding its code is still loaded.
    std::unique_ptr<oruVst2Module> module;
    oruVst2Instance host;
};

TEST_F(Vst2HostGain, ExportsOnlyItsTwoEntryPointsAtOneAddress)
{
    void* vstMain = module->symbol("VSTPluginMain");
    ASSERT_NE(vstMain, nullptr);
    EXPECT_EQ(vstMain, module->symbol("main"));
    EXPECT_STREQ(module->entryName(), "VSTPluginMain");

    // Lists the dynamic symbols the library defines itself, leaving out those it imports. The
    // quotes keep a path with spaces in one piece.
    FILE* nm = popen((std::string("nm -D --defined-only '") + OSTRANA_GAINTEST_SO + "'").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (fgets(line, sizeof line, nm)) {
        // Each width in the sscanf format is one less than its array, which leaves room for the
        // terminator. Lines without all three fields are skipped.
        char address[64], type[8], name[400];
        if (sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            exported.insert(name);
    }
    // Checks that nm itself succeeded, so a failed command is not mistaken for a wrong export
    // list.
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(exported, (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST_F(Vst2HostGain, RecordAndStartUpCalls)
{
    AEffect* e = host.effect();
    EXPECT_EQ(e->uniqueID, kGainUniqueId);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numParams, 2);
    EXPECT_EQ(e->numPrograms, 128);
    // The exact flags word: replacing and chunks, with no editor.
    EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(host.dispatch(effGetVstVersion), 2400);

    // Start-up as the host saw it: the version question came with no effect, the MIDI request with one.
    oruVst2Instance fresh;
    // Uses a new instance because SetUp has already cleared the start-up calls of host, and
    // instantiate rather than start because only the entry call matters here.
    ASSERT_TRUE(fresh.instantiate(module->entry()));
    auto calls = fresh.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_FALSE(calls[0].withEffect);
    EXPECT_EQ(fresh.countCalls(audioMasterWantMidi), 1);
}

TEST_F(Vst2HostGain, HostTooOldGetsNullAndNoObject)
{
    // The fixture's own plug-in is alive and does the counting, so the count is compared with its
    // earlier value and not with zero.
    const intptr_t alive = query(2);
    oruVst2Instance::Settings old;
    old.hostVersion = 0;
    oruVst2Instance tooOld(old);
    EXPECT_FALSE(tooOld.instantiate(module->entry()));
    EXPECT_EQ(query(2), alive);
}

TEST_F(Vst2HostGain, BothEntryNamesMakeIndependentInstances)
{
    auto viaMain = reinterpret_cast<oruVst2EntryProc>(module->symbol("main"));
    oruVst2Instance second;
    ASSERT_TRUE(second.start(viaMain));
    EXPECT_NE(second.effect(), host.effect());
    // Both objects live in the same loaded library, so either instance sees the shared count. It
    // falls back to 1 once the second is closed.
    EXPECT_EQ(query(2), 2);
    second.setParameter(0, 0.25f);
    // 0.5 is the starting value, untouched by the 0.25 sent to the other instance.
    EXPECT_FLOAT_EQ(host.getParameter(0), 0.5f);
    second.close();
    EXPECT_EQ(query(2), 1);
    auto out = host.process(sine(2, 64), 64);
    // The starting value 0.5 means a gain of 1, and multiplying by 1 changes no bits, so exact
    // equality holds.
    EXPECT_EQ(out[0], sine(2, 64)[0]) << "unity gain survives the other instance's close";
}

TEST_F(Vst2HostGain, SetParameterReachesThePluginAndIsNotEchoed)
{
    host.setParameter(0, 0.25f);
    host.setParameter(1, 1.0f);
    EXPECT_FLOAT_EQ(host.getParameter(0), 0.25f);
    EXPECT_FLOAT_EQ(host.getParameter(1), 1.0f);
    EXPECT_EQ(host.countCalls(audioMasterAutomate), 0);
    auto in = sine(2, 256);
    auto out = host.process(in, 256);
    for (size_t i = 0; i < 256; ++i) {
        // The gain is twice the parameter: 0.25 gives 0.5 and 1.0 gives 2.0. Both are powers of
        // two, so these products are exact.
        EXPECT_EQ(out[0][i], in[0][i] * 0.5f);
        EXPECT_EQ(out[1][i], in[1][i] * 2.0f);
    }
}

TEST_F(Vst2HostGain, PluginSideChangesAutomateWithinUnitRangeBetweenEdits)
{
    // Covers values inside the range, beyond both ends, NaN, infinity and the two limits
    // themselves. The table below has the matching results, with NaN becoming 0.
    const float raw[] = {0.3f, 1.7f, -0.4f, std::nanf(""), INFINITY, 0.0f, 1.0f};
    const float expected[] = {0.3f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < std::size(raw); ++i) {
        host.clearRecord();
        EXPECT_EQ(host.dispatch(effVendorSpecific, kGestureIndex, 1, nullptr, raw[i]), 1);
        auto g = host.gestures();
        // One change gives exactly three gestures: begin, automate, end. g[1] is therefore the one
        // that carries the value.
        ASSERT_EQ(g.size(), 3u) << raw[i];
        EXPECT_EQ(oruVst2Instance::checkGestures(g), "");
        EXPECT_EQ(g[1].value, expected[i]) << raw[i];
        EXPECT_EQ(g[1].index, 1);
        // The plug-in keeps the clamped value too, so what it answers and what the host was told
        // agree.
        EXPECT_FLOAT_EQ(host.getParameter(1), expected[i]);
    }
}

TEST_F(Vst2HostGain, ChunkRoundTripGivesEqualBytesAndEqualAudio)
{
    host.setParameter(0, 0.3f);
    host.setParameter(1, 0.8f);
    const std::vector<uint8_t> chunk = host.getChunk(true);
    // Twelve bytes: four at the front that identify the block, then a four-byte float for each of
    // the two parameters.
    ASSERT_EQ(chunk.size(), 12u);
    EXPECT_EQ(host.getChunk(false), chunk) << "a second call gives a fresh block with the same bytes";

    oruVst2Instance fresh;
    ASSERT_TRUE(fresh.start(module->entry()));
    // A new instance has other values, so its chunk must differ first. Otherwise the equality
    // after setChunk would prove nothing.
    EXPECT_NE(fresh.getChunk(true), chunk);
    fresh.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
    EXPECT_EQ(fresh.getChunk(true), chunk);
    auto in = sine(2, 777);
    // 777 frames is an arbitrary odd length; the output is compared sample by sample for exact
    // equality.
    EXPECT_EQ(fresh.process(in, 777), host.process(in, 777));
}

TEST_F(Vst2HostGain, BadChunksAreRefusedAndLoseNothing)
{
    host.setParameter(0, 0.3f);
    const std::vector<uint8_t> before = host.getChunk(true);
    std::vector<uint8_t> badMagic = before;
    // Flips every bit of the first byte, so the identifying bytes can no longer match.
    badMagic[0] ^= 0xFF;
    std::vector<uint8_t> badValue = before;
    const float nan = std::nanf("");
    // Offset 4 is where the first parameter starts, right behind the identifying bytes.
    memcpy(badValue.data() + 4, &nan, 4);
    const struct {
        const void* data;
        intptr_t size;
    } cases[] = {{nullptr, 12}, {before.data(), 0}, {before.data(), -1}, {before.data(), 5},
                 {badMagic.data(), 12}, {badValue.data(), 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(host.setChunk(c.data, c.size, true), 0);
        // Checked after each case, so a chunk that was refused but partly applied would be noticed
        // at once.
        EXPECT_EQ(host.getChunk(true), before);
    }
    void* where = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(host.dispatch(effGetChunk, 1, 0, nullptr), 0);
    EXPECT_EQ(host.dispatch(effGetChunk, 1, 0, &where), 12);
    EXPECT_NE(where, reinterpret_cast<void*>(0x1234));
}

TEST_F(Vst2HostGain, EveryBlockSizeFrom1To4096)
{
    host.setParameter(0, 0.75f);
    host.setParameter(1, 0.125f);
    const float gain[2] = {1.5f, 0.25f};  // 2 v, computed by hand
    // Frames sent so far, passed to sine() so that the wave runs on across block borders. The
    // total is 4096 * 4097 / 2 = 8390656, well within int32_t.
    int32_t position = 0;
    for (int32_t frames = 1; frames <= 4096; ++frames) {
        auto in = sine(2, frames, position);
        auto out = host.process(in, frames);
        ASSERT_EQ(out.size(), 2u);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
                ASSERT_EQ(out[c][i], in[c][i] * gain[c]) << "block " << frames << " channel " << c << " frame " << i;
        position += frames;
    }
}

TEST_F(Vst2HostGain, ProcessEventsRefusesGarbageAndPassesOnlyMidi)
{
    EXPECT_EQ(host.sendEvents(nullptr), 0);
    // Begins with the same fields as VstEvents but has room for four event pointers. It is cast to
    // that type at each call.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[4];
    } list{};
    list.numEvents = -3;
    EXPECT_EQ(host.sendEvents(reinterpret_cast<VstEvents*>(&list)), 0);
    // The count is far larger than the four slots, so a plug-in that trusted it would read far
    // past the list.
    list.numEvents = 1 << 30;
    EXPECT_EQ(host.sendEvents(reinterpret_cast<VstEvents*>(&list)), 0);
    EXPECT_EQ(query(0), 0);

    VstMidiEvent noteOn{};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = sizeof(VstMidiEvent);
    // The cast is needed because 0x91 is above 127 and midiData holds plain char. Where char is
    // signed the stored value is negative, so packing it below has to go through an unsigned byte.
    noteOn.midiData[0] = static_cast<char>(0x91);
    noteOn.midiData[1] = 0x40;
    noteOn.midiData[2] = 0x64;
    char dump[3] = {static_cast<char>(0xF0), 0x7E, static_cast<char>(0xF7)};
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.dumpBytes = 3;
    sysex.sysexDump = dump;
    // The one MIDI event sits behind a system exclusive message and a null entry. Both have to be
    // skipped without ending the walk through the list.
    list.numEvents = 4;
    list.events[0] = reinterpret_cast<VstEvent*>(&sysex);
    list.events[1] = nullptr;
    list.events[2] = reinterpret_cast<VstEvent*>(&noteOn);
    list.events[3] = nullptr;
    EXPECT_EQ(host.sendEvents(reinterpret_cast<VstEvents*>(&list)), 1);
    EXPECT_EQ(query(0), 1);
    // First byte lowest: 0x91, then 0x40 << 8 = 0x4000 and 0x64 << 16 = 0x640000, together
    // 0x644091.
    EXPECT_EQ(query(1), 0x91 | (0x40 << 8) | (0x64 << 16));
}

TEST_F(Vst2HostGain, ChunkBlockStaysValidUntilTheNextCall)
{
    host.setParameter(0, 0.3f);
    void* first = nullptr;
    ASSERT_EQ(host.dispatch(effGetChunk, 1, 0, &first), 12);
    // Copies the bytes, since the block itself may be replaced by the next getChunk.
    const std::vector<uint8_t> snapshot(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + 12);
    host.setParameter(0, 0.9f);
    host.process(sine(2, 128), 128);
    // Parameter 0 has changed from 0.3 to 0.9 and audio has run, yet the old block must still be
    // readable and show 0.3.
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + 12), snapshot)
        << "the block belongs to the host until its next getChunk";
    void* second = nullptr;
    ASSERT_EQ(host.dispatch(effGetChunk, 1, 0, &second), 12);
    host.process(sine(2, 128), 128);
    const std::vector<uint8_t> now(static_cast<uint8_t*>(second), static_cast<uint8_t*>(second) + 12);
    EXPECT_NE(now, snapshot);
    // getChunk here ends the life of the block behind second, which is why its bytes were copied
    // into now beforehand.
    EXPECT_EQ(now, host.getChunk(true));
}

TEST_F(Vst2HostGain, AudioKeepsRunningWhileAnotherThreadChangesState)
{
    constexpr int32_t kFrames = 64;
    // Fetched before the thread starts, so the audio thread works on the record alone and does not
    // touch the host object.
    AEffect* effect = host.effect();
    std::atomic<bool> stop{false};
    // Failures are only counted in the audio thread and judged after the join.
    std::atomic<int32_t> bad{0};
    std::atomic<int32_t> blocks{0};
    std::thread audio([&] {
        std::vector<float> in(2 * kFrames, 0.25f), out(2 * kFrames);
        float* ins[2] = {in.data(), in.data() + kFrames};
        float* outs[2] = {out.data(), out.data() + kFrames};
        // Runs for at least 100 blocks even if the main thread finishes its changes first.
        while (!stop.load() || blocks.load() < 100) {
            effect->processReplacing(effect, ins, outs, kFrames);
            // Written as a negated range test so that NaN, for which both comparisons are false,
            // counts as bad as well.
            for (float s : out)
                if (!(s >= 0.0f && s <= 0.5f))  // 0.25 times a gain within [0, 2]
                    ++bad;
            ++blocks;
        }
    });
    const std::vector<uint8_t> chunk = host.getChunk(true);
    VstMidiEvent noteOn{};
    noteOn.type = kVstMidiType;
    noteOn.byteSize = sizeof noteOn;
    noteOn.midiData[0] = static_cast<char>(0x90);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&noteOn);
    for (int32_t i = 0; i < 300; ++i) {
        host.setParameter(i % 2, static_cast<float>(i % 11) / 10.0f);
        // i % 13 runs from 0 to 12, so the value runs from -0.5 to 1.5 and clamping is exercised
        // at both ends while audio runs.
        host.dispatch(effVendorSpecific, kGestureIndex, (i + 1) % 2, nullptr, static_cast<float>(i % 13) / 6.0f - 0.5f);
        host.getChunk(true);
        host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
        host.dispatch(effSetProgram, 0, i % 128);
        host.sendEvents(&list);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    // One note was sent in each of the 300 rounds. The count below also matches the 300 gesture
    // calls, so setParameter, setChunk and effSetProgram caused no automation.
    EXPECT_EQ(query(0), 300);
    EXPECT_EQ(host.countCalls(audioMasterAutomate), 300) << "only the plug-in's own changes are reported";
    EXPECT_EQ(oruVst2Instance::checkGestures(host.gestures()), "");
}

// A bounded random sweep over the dispatcher and the record's entry points: random opcodes,
// indexes, values and opts, with a null pointer or a zeroed, guard-banded buffer. Nothing may crash
// or write past the buffer, and only values in [0, 1] between edit gestures may reach the host.
TEST_F(Vst2HostGain, RandomCallsNeitherCrashNorOverrunNorAutomateOutsideUnitRange)
{
    constexpr size_t kBufferBytes = 4096;
    constexpr size_t kGuardBytes = 64;
    // A fixed seed repeats the same raw random numbers in each run, so a failing round can be
    // found again.
    std::mt19937 random(20261216);
    // Returns one of its arguments with equal chance, converted to their common type. All
    // arguments are evaluated first, so an anyInt() among them uses up a random number even when
    // it is not chosen.
    auto pick = [&random](auto... choices) {
        const std::remove_cv_t<std::common_type_t<decltype(choices)...>> values[] = {choices...};
        return values[std::uniform_int_distribution<size_t>(0, sizeof...(choices) - 1)(random)];
    };
    auto anyInt = [&random] { return static_cast<int32_t>(random()); };
    const float inf = INFINITY, nan = std::nanf("");
    std::vector<unsigned char> buffer(kBufferBytes + kGuardBytes);
    std::vector<float> audio(2 * 512);
    float* channels[2] = {audio.data(), audio.data() + 512};
    AEffect* e = host.effect();

    for (int32_t round = 0; round < 20000; ++round) {
        memset(buffer.data(), 0, kBufferBytes);
        // A byte pattern behind the usable part; any change to it shows an overrun in that round.
        memset(buffer.data() + kBufferBytes, 0xA5, kGuardBytes);
        const int32_t choice = static_cast<int32_t>(random() % 10);
        if (choice == 0) {
            e->setParameter(e, pick(0, 1, 2, -1, anyInt()), pick(0.5f, -1.0f, 2.0f, nan, inf, -inf));
        } else if (choice == 1) {
            // The same buffers serve as input and output. Each holds 512 frames, so 512 is the
            // largest count that may be offered here.
            e->processReplacing(e, channels, channels, pick(1, 7, 64, 512, 0, -1));
        } else if (choice == 2) {
            host.dispatch(effVendorSpecific, kGestureIndex, pick(0, 1, 2, -1), nullptr, pick(0.4f, 3.0f, -2.0f, nan, inf));
        } else {
            int32_t opcode = static_cast<int32_t>(random() % 80);
            // effClose would delete the plug-in in the middle of the sweep, so it is exchanged for
            // a harmless query.
            if (opcode == effClose)
                opcode = effGetVstVersion;
            const int32_t index = pick(0, 1, 127, 128, -1, anyInt());
            intptr_t value = pick(intptr_t(0), intptr_t(1), intptr_t(-1), intptr_t(12), intptr_t(128),
                                  intptr_t(1) << 40, static_cast<intptr_t>(anyInt()));
            if (opcode == effSetChunk && value > static_cast<intptr_t>(kBufferBytes))
                value = kBufferBytes;  // a host passes at most the bytes it has
            const float opt = pick(0.0f, 12.9f, -3.7f, 48000.0f, nan, inf, -inf);
            host.dispatch(opcode, index, value, pick(true, false) ? buffer.data() : nullptr, opt);
        }
        // Checked in every round, so the message names the call that did the damage.
        for (size_t i = kBufferBytes; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xA5) << "written past the buffer in round " << round;
    }
    for (const oruVst2Gesture& g : host.gestures()) {
        if (g.kind == oruVst2Gesture::Automate) {
            ASSERT_TRUE(g.value >= 0.0f && g.value <= 1.0f) << g.value;
        }
    }
    EXPECT_EQ(oruVst2Instance::checkGestures(host.gestures()), "");
    // Without this the range checks above would pass on an empty record as well.
    EXPECT_GT(host.countCalls(audioMasterAutomate), 0) << "the sweep reached the automation path";
    host.dispatch(effSetChunk, 1, 12, nullptr);
    EXPECT_EQ(host.getChunk(true).size(), 12u) << "still answering";
}

}  // namespace
