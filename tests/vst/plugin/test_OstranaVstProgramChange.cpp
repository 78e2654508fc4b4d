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
#include "oruVstFactoryInstall.h"
#include "oruVstLeakSuppressions.h"

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int32_t kBlock = 256;
constexpr double kBlockSeconds = double(kBlock) / kRateHz;

// A steady tone with a few harmonics, at a player's level.
std::vector<std::vector<float>> tone(int64_t start)
{
    std::vector<std::vector<float>> in(2, std::vector<float>(size_t(kBlock)));
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kBlock; ++i) {
            const double t = double(start + i) / kRateHz;
            in[size_t(c)][size_t(i)] = float(0.15 * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 440 * t) +
                                                    0.3 * std::sin(2 * M_PI * 660 * t)));
        }
    return in;
}

// Audio on a thread of its own, one block every block period (later blocks catch up): the RMS of
// every block's left output, and MIDI program changes handed to the plug-in before a block as a
// host's audio thread does.
class Stream {
public:
    explicit Stream(oruVst2Instance& host) : m_host(host) { m_rms.reserve(1 << 16); }
    ~Stream() { stop(); }

    void start()
    {
        m_run = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
    }
    // Blocks played so far; waits (by the blocks, with a generous deadline) until `count` more.
    int64_t played() const { return m_played.load(); }
    bool waitBlocks(int64_t count)
    {
        const int64_t target = m_played.load() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_played.load() < target)
            if (std::chrono::steady_clock::now() > deadline) return false;
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
    void sendProgramChange(int program) { m_programChange.store(program); }
    // Copies of the block levels (only blocks already played are read).
    std::vector<double> levels(int64_t from, int64_t to) const
    {
        return std::vector<double>(m_rms.begin() + from, m_rms.begin() + std::min<int64_t>(to, m_played.load()));
    }

private:
    void run()
    {
        const auto begin = std::chrono::steady_clock::now();
        int64_t frame = 0;
        for (int64_t block = 0; m_run.load(); ++block) {
            std::this_thread::sleep_until(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(block * kBlockSeconds)));
            const int program = m_programChange.exchange(-1);
            if (program >= 0) {
                VstMidiEvent midi{};
                midi.type = kVstMidiType;
                midi.byteSize = sizeof(VstMidiEvent);
                midi.midiData[0] = char(0xC0);
                midi.midiData[1] = char(program);
                VstEvents events{};
                events.numEvents = 1;
                events.events[0] = reinterpret_cast<VstEvent*>(&midi);
                m_host.sendEvents(&events);
            }
            const auto out = m_host.process(tone(frame), kBlock);
            frame += kBlock;
            double sum = 0.0;
            bool silent = true;
            for (float s : out.empty() ? std::vector<float>() : out[0]) {
                sum += double(s) * s;
                silent = silent && s == 0.0f;
            }
            m_rms.push_back(silent ? 0.0 : std::sqrt(sum / kBlock));
            m_played.store(int64_t(m_rms.size()));
        }
    }

    oruVst2Instance& m_host;
    std::thread m_thread;
    std::atomic<bool> m_run{false};
    std::atomic<int> m_programChange{-1};
    std::vector<double> m_rms;  // written by the stream thread only, below m_played
    std::atomic<int64_t> m_played{0};
};

double mean(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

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
    const int64_t after = int64_t(0.6 / kBlockSeconds);    // blocks measured after a change returned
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
            int silent = 0, low = 0;
            for (double level : stream.levels(called, end)) {
                silent += level == 0.0 ? 1 : 0;
                low += level < floor ? 1 : 0;
            }
            EXPECT_EQ(silent, 0) << "blocks of digital silence";
            EXPECT_EQ(low, 0) << "blocks below a tenth of the quieter program (" << floor << ")";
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
