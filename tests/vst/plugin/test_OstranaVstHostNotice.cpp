// The host hears of every program change: the plug-in object with its real engine, driven by the
// test host, sends audioMasterUpdateDisplay once after each road (the host's chunk and program
// calls, a MIDI program change, the editor's program list and bank list, a save), so a host's
// generic controls read the new program's values; and a chunk names the program it was taken
// at, so a reloaded session reports that program (effGetProgram, effGetProgramName).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "oruFormatWrapper.h"
#include "oruVSTWrapper.h"
#include "oruVst2Host.h"
#include "oruVstInstallDir.h"
#include "oruVstLeakSuppressions.h"
#include "oruStockIds.h"
#include "orucProgramChunk.h"

namespace {

oruVSTWrapper* pluginOf(oruVst2Instance& host)
{
    return static_cast<oruVSTWrapper*>(oruVst2Effect::fromAeffect(host.effect()));
}

AEffect* realEntry(audioMasterCallback host)
{
    return oruVst2PluginEntry(host, oruVstCreateEffect);
}

// A MIDI program change to `program` through effProcessEvents, delivered to the engine.
void sendProgramChange(oruVst2Instance& host, int program)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(0xC0);
    event.midiData[1] = static_cast<char>(program);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&event);
    host.sendEvents(&list);
    ASSERT_TRUE(pluginOf(host)->flushMidi()) << "the MIDI program change did not reach the engine";
}

std::string programName(oruVst2Instance& host)
{
    return host.text(effGetProgramName, 0, kVstMaxProgNameLen).text;
}

class VstHostNotice : public ::testing::Test {
protected:
    void SetUp() override
    {
        oruVstUseFreshInstallDir();
        ASSERT_TRUE(host.start(&realEntry));
        engine = pluginOf(host)->engine();
        ASSERT_NE(engine, nullptr);
    }
    // UpdateDisplay calls the host received while `road` ran.
    template <typename Road>
    int noticesOf(Road road)
    {
        const int before = host.countCalls(audioMasterUpdateDisplay);
        road();
        return host.countCalls(audioMasterUpdateDisplay) - before;
    }

    oruVst2Instance host;
    II_miscNativeAccess* engine = nullptr;
};

}  // namespace

TEST_F(VstHostNotice, EveryRoadOfAProgramChangeTellsTheHostOnce)
{
    // A user bank with two programs of one module at two output levels (what the editor's
    // "new bank" and "save program" do).
    int bank = -1;
    EXPECT_EQ(noticesOf([&] { bank = engine->newBank(); }), 1) << "new bank";
    ASSERT_GE(bank, 0);
    engine->insertModuleLast(engine->getModuleCoreIndex("utl_levels"));
    ASSERT_EQ(engine->getModuleCount(), 1);
    engine->setChainParameterFloat(oruCode(oruStockId::OutputLevel), -6.0f);
    EXPECT_EQ(noticesOf([&] { EXPECT_EQ(engine->savePresetToBank("", bank, "Quiet", 0), 0); }), 1) << "save";
    engine->setChainParameterFloat(oruCode(oruStockId::OutputLevel), 3.0f);
    EXPECT_EQ(noticesOf([&] { EXPECT_EQ(engine->savePresetToBank("", bank, "Loud", 1), 1); }), 1) << "save";
    ASSERT_EQ(host.dispatch(effGetProgram), 1);

    struct Road {
        const char* what;
        int program;  // the program the road selects
        std::function<void(int)> run;
    };
    const Road roads[] = {
        {"the host's setProgram", 0, [&](int p) { host.dispatch(effSetProgram, 0, p); }},
        {"a MIDI program change", 1, [&](int p) { sendProgramChange(host, p); }},
        {"the editor's program list", 0, [&](int p) { engine->setProgram(p); }},
        {"the editor's bank list", -1, [&](int) { EXPECT_TRUE(engine->selectBank(bank)); }},
    };
    for (const Road& road : roads) {
        EXPECT_EQ(noticesOf([&] { road.run(road.program); }), 1) << road.what;
        if (road.program >= 0) {
            EXPECT_EQ(host.dispatch(effGetProgram), road.program) << road.what;
            EXPECT_EQ(programName(host), road.program == 0 ? "Quiet" : "Loud") << road.what;
            float level = 0.0f;
            EXPECT_TRUE(engine->getChainParameterFloat(oruCode(oruStockId::OutputLevel), &level));
            EXPECT_EQ(level, road.program == 0 ? -6.0f : 3.0f) << road.what;
        }
    }
    // The host's chunk, the road a session reload takes.
    const std::vector<uint8_t> chunk = host.getChunk(true);
    EXPECT_EQ(noticesOf([&] { host.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true); }), 1)
        << "the host's setChunk";
    // Nothing else reached the host as a change of the parameters: no automation was sent.
    for (const auto& gesture : host.gestures()) EXPECT_NE(gesture.kind, oruVst2Gesture::Automate);
}

TEST_F(VstHostNotice, AReloadedSessionShowsTheProgramItWasSavedAt)
{
    const int bank = engine->newBank();
    ASSERT_GE(bank, 0);
    engine->insertModuleLast(engine->getModuleCoreIndex("utl_levels"));
    engine->setChainParameterFloat(oruCode(oruStockId::OutputLevel), -6.0f);
    ASSERT_EQ(engine->savePresetToBank("", bank, "Quiet", 0), 0);
    engine->setChainParameterFloat(oruCode(oruStockId::OutputLevel), 3.0f);
    ASSERT_EQ(engine->savePresetToBank("", bank, "Loud", 1), 1);
    host.dispatch(effSetProgram, 0, 1);
    // Edited after selecting: the session keeps the edit.
    engine->setChainParameterFloat(oruCode(oruStockId::OutputLevel), 4.5f);
    const std::vector<uint8_t> session = host.getChunk(true);
    int32_t namedBank = -1, namedProgram = -1;
    ASSERT_TRUE(orucProgramChunk::namedProgram(session.data(), int64_t(session.size()), &namedBank, &namedProgram));
    EXPECT_EQ(namedBank, bank);
    EXPECT_EQ(namedProgram, 1);

    // The session reopened: a fresh instance at the first bank's first program gets the chunk.
    oruVst2Instance reopened;
    ASSERT_TRUE(reopened.start(&realEntry));
    II_miscNativeAccess* fresh = pluginOf(reopened)->engine();
    ASSERT_TRUE(fresh->selectBank(bank));
    fresh->setProgram(0);
    reopened.setChunk(session.data(), static_cast<intptr_t>(session.size()), true);
    EXPECT_EQ(reopened.dispatch(effGetProgram), 1);
    EXPECT_EQ(programName(reopened), "Loud");
    float level = 0.0f;
    EXPECT_TRUE(fresh->getChainParameterFloat(oruCode(oruStockId::OutputLevel), &level));
    EXPECT_EQ(level, 4.5f) << "the chunk's own sound, not the stored program's";
    EXPECT_EQ(reopened.getChunk(true), session);
    // The host's program call that follows the chunk at a session load changes nothing.
    reopened.dispatch(effSetProgram, 0, 1);
    EXPECT_TRUE(fresh->getChainParameterFloat(oruCode(oruStockId::OutputLevel), &level));
    EXPECT_EQ(level, 4.5f);

    // A chunk that names no program (written before chunks named theirs), or a bank that is
    // not here, leaves no program current, as before.
    std::vector<uint8_t> unnamed = session;
    orucProgramChunk::stampProgram(unnamed.data(), int64_t(unnamed.size()), -1, -1);
    reopened.setChunk(unnamed.data(), static_cast<intptr_t>(unnamed.size()), true);
    EXPECT_EQ(reopened.dispatch(effGetProgram), -1);
    std::vector<uint8_t> elsewhere = session;
    orucProgramChunk::stampProgram(elsewhere.data(), int64_t(elsewhere.size()), 250, 1);
    reopened.setChunk(elsewhere.data(), static_cast<intptr_t>(elsewhere.size()), true);
    EXPECT_EQ(reopened.dispatch(effGetProgram), -1);
    EXPECT_EQ(fresh->getCurrentBank(), bank);
}
