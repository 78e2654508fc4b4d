// Program changes without silence, through the shipped plug-in's entry points while audio
// streams on a thread of its own, paced as a host's: by every road a host has (a MIDI program
// change, effSetProgram, effSetChunk), in both engines, from a program into itself, into a louder
// and into a quieter one. No block after the change is digital silence, none falls below a tenth
// of the quieter program's steady level, and a fresh instance's first note after its program
// came in is heard at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstToneStream.h"
#include "oruVstFactoryInstall.h"
#include "oruVstLeakSuppressions.h"

namespace {

using namespace oruVstTone;

class OstranaVstProgramChange : public oruVstFactoryTest {
protected:
    static oruVst2Instance::Settings settings() { return hostSettings(kRateHz, kBlock); }
    static std::vector<uint8_t> programChunk(int program)
    {
        return oruVstFactoryProgramChunk(s_module->entry(), settings(), program);
    }
};

enum class Road { Midi, SetProgram, SetChunk };

TEST_P(OstranaVstProgramChange, NoRoadGoesSilent)
{
    // Two programs of the factory bank whose steady levels differ: the clean amplifier and the
    // crunch one.
    const int programs[2] = {0, 1};
    const std::vector<uint8_t> chunks[2] = {programChunk(programs[0]), programChunk(programs[1])};
    struct Change {
        int from, to;  // indices into programs
    };
    const Change changes[] = {{0, 0}, {0, 1}, {1, 0}};
    const int64_t settle = int64_t(0.8 / kBlockSeconds);   // a program at its steady level
    // Blocks measured after a change returned: the load prerolls its chain off the calling thread
    // (up to 0.6 s of audio, dearer in the double engine) before the blocks take it in.
    const int64_t after = int64_t(2.5 / kBlockSeconds);
    const int64_t steady = int64_t(0.2 / kBlockSeconds);   // blocks a steady level is taken over
    for (const Road road : {Road::Midi, Road::SetProgram, Road::SetChunk}) {
        const char* roadName = road == Road::Midi ? "MIDI program change" : road == Road::SetProgram ? "effSetProgram"
                                                                                                      : "effSetChunk";
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(roadName) + ", program " + std::to_string(programs[change.from]) + " into " +
                         std::to_string(programs[change.to]));
            oruVst2Instance host(settings());
            ASSERT_TRUE(host.start(s_module->entry()));
            if (change.from != 0) host.dispatch(effSetProgram, 0, programs[change.from]);
            Stream stream(host);
            stream.start();
            ASSERT_TRUE(stream.waitBlocks(settle));
            const int64_t called = stream.played();
            switch (road) {
            case Road::Midi:
                stream.sendProgramChange(programs[change.to]);
                break;
            case Road::SetProgram:  // into itself the plug-in does nothing, as a host expects
                host.dispatch(effSetProgram, 0, programs[change.to]);
                break;
            case Road::SetChunk:
                host.setChunk(chunks[change.to].data(), intptr_t(chunks[change.to].size()), true);
                break;
            }
            ASSERT_TRUE(stream.waitBlocks(after + (road == Road::Midi ? int64_t(0.5 / kBlockSeconds) : 0)));
            stream.stop();
            const int64_t end = stream.played();
            const double before = mean(stream.levels(called - steady, called));
            const double now = mean(stream.levels(end - steady, end));
            ASSERT_GT(before, 1e-3);
            ASSERT_GT(now, 1e-3);
            const double floor = 0.1 * std::min(before, now);
            const Drops d = drops(stream.levels(called, end), floor);
            EXPECT_EQ(d.silent, 0) << "blocks of digital silence";
            EXPECT_EQ(d.low, 0) << "blocks below a tenth of the quieter program (" << floor << ")";
            host.close();
        }
    }
}

// A fresh instance's first note after its program came in is heard at once: the amplifier's
// supply is charged and its fade-ins are over before the first block.
TEST_P(OstranaVstProgramChange, TheFirstNoteAfterALoadIsHeard)
{
    const std::vector<uint8_t> chunk = programChunk(0);
    oruVst2Instance host(settings());
    ASSERT_TRUE(host.start(s_module->entry()));
    host.setChunk(chunk.data(), intptr_t(chunk.size()), true);
    Stream stream(host);
    stream.start();
    ASSERT_TRUE(stream.waitBlocks(int64_t(0.8 / kBlockSeconds)));
    stream.stop();
    const int64_t end = stream.played();
    const double steadyLevel = mean(stream.levels(end - int64_t(0.2 / kBlockSeconds), end));
    ASSERT_GT(steadyLevel, 1e-3);
    const std::vector<double> first = stream.levels(1, int64_t(0.3 / kBlockSeconds));
    for (size_t b = 0; b < first.size(); ++b)
        EXPECT_GE(first[b], 0.1 * steadyLevel) << "block " << b + 1 << " after the load";
    host.close();
}

INSTANTIATE_TEST_SUITE_P(BothEngines, OstranaVstProgramChange, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "double" : "float"; });

}  // namespace
