// Program reloads while the host's audio thread runs at ordinary priority on a crowded machine:
// the audio thread, the host's thread and the plug-in's own threads share two processors with
// twice as many threads that never sleep. A reload every 100 ms (effSetChunk from the host's
// thread, or a MIDI program change through effProcessEvents) mutes no block: a block that
// cannot have the new chain yet plays the one it has. Through the shipped plug-in's entry
// points, both engines, counted by blocks and reloads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstFactoryInstall.h"
#include "oruVstLeakSuppressions.h"
#include "oruWorkDeadline.h"

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int32_t kBlock = 64;
// Blocks between two reloads: 100 ms of audio.
constexpr int kBlocksPerReload = int(0.1 * kRateHz / kBlock);
constexpr int kReloads = 24;
// Blocks the stream plays before anything is counted: its start fade runs out.
constexpr int kWarmUpBlocks = 400;

// The processors the calling thread may run on, at most `most` of them.
std::vector<int> allowedProcessors(size_t most)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> found;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return found;
    for (int cpu = 0; cpu < CPU_SETSIZE && found.size() < most; ++cpu)
        if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
    return found;
}

// For its scope: the calling thread (and every thread it starts meanwhile, which inherit it)
// runs on `processors` only, at ordinary priority, beside twice as many threads that spin on
// the same processors at the same priority.
class CrowdedProcessors {
public:
    explicit CrowdedProcessors(const std::vector<int>& processors)
    {
        pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : processors) CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        sched_param ordinary{};
        pthread_getschedparam(pthread_self(), &m_policy, &m_param);
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
        for (size_t i = 0; i < 2 * processors.size(); ++i)
            m_spinners.emplace_back([this] {
                volatile uint64_t work = 0;
                while (!m_stop.load(std::memory_order_relaxed)) work = work + 1;
            });
    }
    ~CrowdedProcessors()
    {
        m_stop.store(true);
        for (std::thread& spinner : m_spinners) spinner.join();
        pthread_setschedparam(pthread_self(), m_policy, &m_param);
        pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
    }
    CrowdedProcessors(const CrowdedProcessors&) = delete;
    CrowdedProcessors& operator=(const CrowdedProcessors&) = delete;

private:
    cpu_set_t m_saved;
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_spinners;
};

// One MIDI program change as a host hands it over.
struct ProgramChange {
    explicit ProgramChange(int program)
    {
        std::memset(&midi, 0, sizeof midi);
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.midiData[0] = char(0xC0);
        midi.midiData[1] = char(program);
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&midi);
    }
    VstMidiEvent midi;
    VstEvents list{};
};

enum class Road { Chunk, Midi };

class OstranaVstNormalPriority : public oruVstFactoryTest {};

TEST_P(OstranaVstNormalPriority, ReloadsOnACrowdedMachineMuteNoBlock)
{
    oruVst2Instance::Settings settings = hostSettings(kRateHz, kBlock);
    const std::vector<uint8_t> chunks[2] = {oruVstFactoryProgramChunk(s_module->entry(), settings, 0),
                                            oruVstFactoryProgramChunk(s_module->entry(), settings, 1)};
    ASSERT_FALSE(chunks[0].empty());
    ASSERT_FALSE(chunks[1].empty());
    const std::vector<int> processors = allowedProcessors(2);
    ASSERT_FALSE(processors.empty());

    std::vector<std::vector<float>> in(2, std::vector<float>(size_t(kBlock))), out = in;
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    ProgramChange changes[2] = {ProgramChange(0), ProgramChange(1)};

    for (const Road road : {Road::Chunk, Road::Midi}) {
        SCOPED_TRACE(road == Road::Chunk ? "effSetChunk from the host's thread" : "MIDI program changes");
        CrowdedProcessors crowd(processors);  // before the plug-in starts: its threads are crowded too
        oruVst2Instance host(settings);
        ASSERT_TRUE(host.start(s_module->entry()));
        AEffect* effect = host.effect();

        std::atomic<bool> stop{false};
        std::atomic<int> chunkReloads{0};
        // The host's thread: a chunk every 100 ms on the chunk road; on both, what a host
        // shows and stores read back every 10 ms meanwhile (the program's chunk, every
        // parameter), as hosts do after a program change.
        std::thread hostThread([&] {
            for (int k = 0; !stop.load(); ++k) {
                if (road == Road::Chunk && k % 10 == 0) {
                    host.setChunk(chunks[k / 10 % 2].data(), static_cast<intptr_t>(chunks[k / 10 % 2].size()), true);
                    chunkReloads.fetch_add(1);
                }
                (void)host.getChunk(true);
                for (int32_t p = 0; p < effect->numParams; ++p) (void)host.getParameter(p);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(kBlock) / kRateHz));
        auto next = std::chrono::steady_clock::now();
        int64_t frame = 0;
        int blocks = 0, counted = 0, muted = 0, midiReloads = 0, firstMuted = -1;
        bool finite = true;
        oruWorkDeadline work;
        auto reloads = [&] { return road == Road::Chunk ? chunkReloads.load() : midiReloads; };
        while (work.wants(counted < kReloads * kBlocksPerReload || reloads() < kReloads)) {
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next > now) std::this_thread::sleep_until(next);
            else next = now;
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i)
                    in[size_t(c)][size_t(i)] = 0.3f * std::sin(float(2 * M_PI * 196.0 * double(frame + i) / kRateHz));
            frame += kBlock;
            const bool warm = blocks >= kWarmUpBlocks;
            if (road == Road::Midi && warm && blocks % kBlocksPerReload == 0) {
                effect->dispatcher(effect, effProcessEvents, 0, 0, &changes[midiReloads % 2].list, 0.0f);
                ++midiReloads;
            }
            effect->processReplacing(effect, inputs, outputs, kBlock);
            ++blocks;
            if (!warm) continue;
            bool silent = true;
            for (int c = 0; c < 2; ++c)
                for (int32_t i = 0; i < kBlock; ++i) {
                    silent = silent && out[size_t(c)][size_t(i)] == 0.0f;
                    finite = finite && std::isfinite(out[size_t(c)][size_t(i)]);
                }
            if (silent && firstMuted < 0) firstMuted = counted;
            muted += silent ? 1 : 0;
            ++counted;
        }
        stop.store(true);
        hostThread.join();
        EXPECT_TRUE(work.met()) << work.late(std::to_string(kReloads * kBlocksPerReload) + " blocks and " +
                                             std::to_string(kReloads) + " reloads")
                                << ": " << counted << " blocks, " << reloads() << " reloads";
        EXPECT_EQ(muted, 0) << "of " << counted << " blocks over " << reloads() << " reloads (the first at block "
                            << firstMuted << ")";
        EXPECT_TRUE(finite);
        std::printf("%s, %s engine: %d muted blocks of %d over %d reloads\n",
                    road == Road::Chunk ? "effSetChunk" : "MIDI program change", GetParam() ? "double" : "single",
                    muted, counted, reloads());
        host.close();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, OstranaVstNormalPriority, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Double" : "Single"; });

}  // namespace
