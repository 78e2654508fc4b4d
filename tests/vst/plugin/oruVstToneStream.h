#pragma once
// Audio for the program-change tests: a steady tone played into a plug-in on a thread of its own,
// one block every block period as a host's audio thread plays them (and at its priority), the RMS of every block's left
// output kept, and MIDI program changes handed over before a block.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "oruRealtimePriority.h"
#include "oruVst2Host.h"

namespace oruVstTone {

constexpr float kRateHz = 48000.0f;
constexpr int32_t kBlock = 256;
constexpr double kBlockSeconds = double(kBlock) / kRateHz;

// A steady tone with a few harmonics, at a player's level.
inline std::vector<std::vector<float>> tone(int64_t start)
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

// Audio on a thread of its own, one block every block period (later blocks catch up).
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
        // At the priority a host's audio thread has: whether a block goes silent while a load or
        // the editor holds the chain lock then depends on the plug-in, not on what else the
        // machine runs (the lock's holder runs at this thread's priority while it holds it).
        oruScopedRealtimePriority audioPriority;
        audioPriority.sayIfRefused("the tone stream's audio thread");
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

inline double mean(const std::vector<double>& v)
{
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

// Of a run of block levels, the blocks of digital silence and those below `floor`.
struct Drops {
    int silent = 0;
    int low = 0;
};
inline Drops drops(const std::vector<double>& levels, double floor)
{
    Drops d;
    for (double level : levels) {
        d.silent += level == 0.0 ? 1 : 0;
        d.low += level < floor ? 1 : 0;
    }
    return d;
}

}  // namespace oruVstTone
