// The plug-in's test build, OstranaVstTest.so (the shipped code plus the test-only module types),
// driven by the test host: a program chunk with a gain module goes in through setChunk, the host
// automates the gain, and the audio, the chunks and the automation switch are checked from
// outside. A second part drives the plug-in object in-process with its real engine, to make the
// engine report a change of its own to the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruTestModules.h"
#include "oruVSTWrapper.h"
#include "oruVst2Host.h"
#include "oruVstGainProgram.h"
#include "oruVstInstallDir.h"
#include "oruVstSignal.h"
#include "oruVstLeakSuppressions.h"

namespace {

constexpr int32_t kVendorSelector = 0x19742009;

// Gain of the test module at `db` on its own level scale: exp(dB / 8.656).
double gainAt(double db)
{
    return std::exp(db / 8.656);
}

class OstranaVstTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        oruVstUseFreshInstallDir();
        std::string error;
        s_module = oruVst2Module::load(OSTRANA_VST_TEST_SO, error).release();
        ASSERT_NE(s_module, nullptr) << error;
        s_program = new std::vector<uint8_t>(oruVstGainProgram());
    }

    // An instance running the gain program.
    void startWithGain(oruVst2Instance& host)
    {
        ASSERT_TRUE(host.start(s_module->entry()));
        ASSERT_FALSE(s_program->empty());
        host.setChunk(s_program->data(), static_cast<intptr_t>(s_program->size()), true);
    }

    // The host's index of the gain module's level, found by the name the plug-in reports.
    static int32_t levelIndex(oruVst2Instance& host)
    {
        for (int32_t i = 0; i < host.effect()->numParams; ++i)
            if (host.text(effGetParamName, i, kVstMaxParamStrLen).text == "Ped Out")
                return i;
        return -1;
    }

    static oruVst2Module* s_module;          // stays mapped (nodelete)
    static std::vector<uint8_t>* s_program;  // the gain program's chunk
};
oruVst2Module* OstranaVstTest::s_module = nullptr;
std::vector<uint8_t>* OstranaVstTest::s_program = nullptr;

TEST_F(OstranaVstTest, HostAutomatesTheGainAtEveryBlockLength)
{
    for (int32_t block : {1, 7, 64, 333, 4096}) {
        oruVst2Instance host;
        startWithGain(host);
        const int32_t index = levelIndex(host);
        ASSERT_GE(index, 0) << "the gain level is not among the automatable parameters";
        // [0, 1] covers -32 .. 32 dB: 0.4375 is -4 dB.
        host.setParameter(index, 0.4375f);
        EXPECT_NEAR(host.getParameter(index), 0.4375f, 1e-6);
        EXPECT_LT(oruVstRunSine(host, block, std::max(kOruVstRun, 4 * block), kOruVstSettle, gainAt(-4.0)), 1e-4) << "block " << block;
        // A value from the host is never reported back to it.
        for (const auto& g : host.gestures())
            EXPECT_NE(g.kind, oruVst2Gesture::Automate);
    }
}

TEST_F(OstranaVstTest, ChunkRoundTripKeepsTheProgramAndTheSound)
{
    oruVst2Instance a;
    startWithGain(a);
    const int32_t index = levelIndex(a);
    ASSERT_GE(index, 0);
    a.setParameter(index, 0.75f);  // +16 dB
    const std::vector<uint8_t> chunk = a.getChunk(true);
    ASSERT_FALSE(chunk.empty());

    oruVst2Instance b;
    ASSERT_TRUE(b.start(s_module->entry()));
    EXPECT_EQ(b.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), false), 0);
    EXPECT_EQ(b.getChunk(true), chunk);
    EXPECT_NEAR(b.getParameter(index), 0.75f, 1e-6);
    EXPECT_LT(oruVstRunSine(a, 256, kOruVstRun, kOruVstSettle, gainAt(16.0)), 1e-3);
    EXPECT_LT(oruVstRunSine(b, 256, kOruVstRun, kOruVstSettle, gainAt(16.0)), 1e-3);
}

TEST_F(OstranaVstTest, WrappedAsRtasStopsAutomationInEveryInstance)
{
    oruVst2Instance x, y;
    startWithGain(x);
    startWithGain(y);
    const int32_t index = levelIndex(y);
    ASSERT_GE(index, 0);
    y.setParameter(index, 0.4375f);
    EXPECT_EQ(x.dispatch(effVendorSpecific, kVendorSelector, 5), 0);
    y.setParameter(index, 0.9f);  // ignored now: the gain stays at -4 dB
    EXPECT_LT(oruVstRunSine(y, 512, kOruVstRun, kOruVstSettle, gainAt(-4.0)), 1e-4);
}

// A bounded random sweep with a module in the chain: host values of every kind, MIDI of every
// status, chunks back and forth and blocks in between. Whatever the engine makes of it, the host
// hears only values in [0, 1], inside edit gestures, and the audio stays finite.
TEST_F(OstranaVstTest, RandomSweepWithAGainProgram)
{
    oruVst2Instance host;
    startWithGain(host);
    std::mt19937 rng(4242);
    const float values[] = {0.0f, 1.0f, 0.5f, -0.5f, 1.5f, 1e-40f, NAN, INFINITY, -INFINITY, 0.4375f};
    for (int round = 0; round < 3000; ++round) {
        switch (rng() % 5) {
        case 0:
            host.setParameter(static_cast<int32_t>(rng() % 40) - 2, values[rng() % std::size(values)]);
            break;
        case 1: {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = rng() % 4 ? 32 : static_cast<int32_t>(rng() % 64);
            for (int b = 0; b < 3; ++b)
                e.midiData[b] = static_cast<char>(rng());
            e.midiData[0] = static_cast<char>(0x80 | (rng() & 0x7F));
            std::vector<uint64_t> storage(4);  // the record: count, reserved, two entries
            VstEvents* list = reinterpret_cast<VstEvents*>(storage.data());
            list->numEvents = 1;
            list->events[0] = reinterpret_cast<VstEvent*>(&e);
            EXPECT_EQ(host.sendEvents(list), 1);
            break;
        }
        case 2: {
            const std::vector<uint8_t> chunk = host.getChunk(rng() % 2 == 0);
            if (!chunk.empty() && rng() % 4 == 0)
                host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
            break;
        }
        case 3:
            (void)host.getParameter(static_cast<int32_t>(rng() % 40) - 2);
            break;
        default: {
            const int32_t frames = 1 + static_cast<int32_t>(rng() % 300);
            const auto out = host.process(oruVstSine(frames, round), frames);
            ASSERT_EQ(out.size(), 2u);
            for (const auto& channel : out)
                for (float sample : channel)
                    ASSERT_TRUE(std::isfinite(sample));
        }
        }
    }
    EXPECT_EQ(oruVst2Instance::checkGestures(host.gestures()), "");
}

// ---- In-process: the plug-in object with its real engine ----

oruVSTWrapper* pluginOf(oruVst2Instance& host)
{
    return static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(host.effect()));
}

AEffect* realEntry(audioMasterCallback host)
{
    return oruVst2PluginEntry(host, oruVstCreateEffect);
}

TEST(VstWrapperRealEngine, EngineChangeReachesTheHostBetweenBeginAndEnd)
{
    oruVstUseFreshInstallDir();
    oruVst2Instance host;
    ASSERT_TRUE(host.start(&realEntry));
    II_miscNativeAccess* engine = pluginOf(host)->engine();
    host.clearRecord();

    // What an editor knob does: a gesture around the changes of the gain level (stock id 236).
    engine->beginParameterEdit();
    EXPECT_TRUE(engine->sendAutomationFloat(ORU_TEST_GAIN_PARAM, 8.0f));
    EXPECT_TRUE(engine->sendAutomationFloat(ORU_TEST_GAIN_PARAM, -40.0f));  // below the range
    EXPECT_TRUE(engine->endParameterEdit());

    const auto gestures = host.gestures();
    EXPECT_EQ(oruVst2Instance::checkGestures(gestures), "");
    std::vector<float> sent;
    for (const auto& g : gestures)
        if (g.kind == oruVst2Gesture::Automate)
            sent.push_back(g.value);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FLOAT_EQ(sent[0], (8.0f + 32.0f) / 64.0f);
    EXPECT_FLOAT_EQ(sent[1], 0.0f);
    ASSERT_GE(gestures.size(), 4u);
    EXPECT_EQ(gestures.front().kind, oruVst2Gesture::BeginEdit);
    EXPECT_EQ(gestures.back().kind, oruVst2Gesture::EndEdit);

    // Once the plug-in learns that it is wrapped, the engine reports nothing more.
    host.dispatch(effVendorSpecific, kVendorSelector, 5);
    host.clearRecord();
    engine->beginParameterEdit();
    engine->sendAutomationFloat(ORU_TEST_GAIN_PARAM, 8.0f);
    engine->endParameterEdit();
    EXPECT_TRUE(host.gestures().empty());
}

// A stream that stops and starts again (effMainsChanged off, on) starts from clean modules: a
// module whose state went non-finite while no block ran through the engine (poisoned here
// directly, as a runaway filter would) plays finite samples again.
TEST(VstWrapperRealEngine, StreamRestartClearsNonFiniteModuleState)
{
    oruVstUseFreshInstallDir();
    oruVst2Instance host;
    ASSERT_TRUE(host.start(&realEntry));
    II_miscNativeAccess* engine = pluginOf(host)->engine();
    test_runaway_register(*engine->getModuleCoreList());
    engine->insertModuleLast(engine->getModuleCoreIndex("test_runaway"));
    II_miscCoreAccess* module = engine->findModuleByTypeName("test_runaway");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(module->isPrepared());

    constexpr int kFrames = 64;
    auto run = [&](float value) {
        std::vector<float> left(kFrames, value), right(kFrames, value);
        float* channels[2] = {left.data(), right.data()};
        module->processFloat(channels, kFrames, 2);
        bool finite = true;
        for (int i = 0; i < kFrames; ++i) finite = finite && std::isfinite(left[size_t(i)]) && std::isfinite(right[size_t(i)]);
        return finite;
    };
    run(4.0f);  // loud input: the module's state turns NaN
    ASSERT_FALSE(run(0.1f)) << "the module did not keep its NaN";
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);
    EXPECT_TRUE(run(0.1f)) << "the restarted stream carries the NaN on";
}

}  // namespace
