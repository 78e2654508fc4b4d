#pragma once
// A test-only JACK client: plays a known signal into another client's input ports and records
// that client's output ports, frame-aligned with what it played, so a test can read the other
// client's gain and latency.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <jack/jack.h>

class JackLoopClient {
public:
    explicit JackLoopClient(const std::string& serverName);
    ~JackLoopClient();
    JackLoopClient(const JackLoopClient&) = delete;
    JackLoopClient& operator=(const JackLoopClient&) = delete;

    bool ok() const { return m_client != nullptr; }
    // Why the client did not come up (empty when it did).
    const std::string& error() const { return m_error; }
    int sampleRate() const;
    // Waits up to `timeoutMs` for `clientName`'s audio ports, then connects our two outputs to its
    // first two inputs and its first two outputs to our two inputs.
    bool connectTo(const std::string& clientName, int timeoutMs);
    // Plays `signal` (the same on both channels) and records as many frames; waits until done.
    bool playAndRecord(const std::vector<float>& signal, int timeoutMs);
    const std::vector<float>& recorded(int channel) const { return m_recorded[channel]; }
    // Frames of `signal` played so far by the running playAndRecord.
    size_t played() const { return m_position.load(std::memory_order_acquire); }
    // Frames the server has run this client for, signal or not.
    uint64_t frames() const { return m_frames.load(std::memory_order_acquire); }
    // Waits until the server has run this client for `count` more frames (false when it stops
    // before the deadline).
    bool waitFrames(uint64_t count);
    int xruns() const { return m_xruns.load(); }

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);

    jack_client_t* m_client = nullptr;
    std::string m_error;
    jack_port_t* m_play[2] = {nullptr, nullptr};
    jack_port_t* m_record[2] = {nullptr, nullptr};
    const std::vector<float>* m_signal = nullptr;  // set while armed
    std::vector<float> m_recorded[2];
    std::atomic<bool> m_armed{false};
    std::atomic<size_t> m_position{0};
    std::atomic<int> m_xruns{0};
    std::atomic<uint64_t> m_frames{0};
};
