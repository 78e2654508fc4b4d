/*
 * Runs a two-channel JACK client whose process callback plays a signal and stores what arrives in
 * the same cycle at the same index, so a delay in the recording is the round trip's delay. The
 * constructor opens, registers and activates; connectTo then wires the ports, and playAndRecord
 * arms the callback and waits. The test thread and JACK's thread share the signal pointer, the
 * recording and a few atomics: m_armed hands the buffers to the callback, m_position reports
 * progress, and m_frames shows that cycles have passed.
 */
#include "jackLoopClient.h"

#include <cstring>
#include <mutex>

#include "hostRun.h"
#include "oruWorkDeadline.h"

namespace {

// What the JACK library said while a loop client came up: the program's PortAudio silences it.
std::mutex g_jackSaidLock;
// Shared by every loop client of the process, as JACK's error handler is process-wide; each
// constructor empties it first, so m_error quotes only its own start.
std::string g_jackSaid;
void keepJackError(const char* message)
{
    std::lock_guard<std::mutex> hold(g_jackSaidLock);
    g_jackSaid += message;
    g_jackSaid += "\n";
}

}  // namespace

JackLoopClient::JackLoopClient(const std::string& serverName)
{
    {
        std::lock_guard<std::mutex> hold(g_jackSaidLock);
        g_jackSaid.clear();
    }
    jack_set_error_function(&keepJackError);
    jack_status_t status;
    // JackNoStartServer makes the open fail rather than launch a server; JackServerName makes JACK
    // read the extra serverName argument.
    m_client = jack_client_open(jackClientName("ostrana_loop").c_str(), jack_options_t(JackNoStartServer | JackServerName),
                                &status, serverName.c_str());
    if (m_client) {
        for (int c = 0; c < 2; ++c) {
            const std::string n = std::to_string(c + 1);
            m_play[c] =
                jack_port_register(m_client, ("play_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            m_record[c] =
                jack_port_register(m_client, ("rec_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            if (!m_play[c] || !m_record[c]) m_error = "a port did not register. ";
        }
        // Callbacks are set before jack_activate, as JACK takes them only from an inactive client.
        jack_set_process_callback(m_client, &JackLoopClient::process, this);
        jack_set_xrun_callback(m_client, &JackLoopClient::xrun, this);
        if (const int activated = jack_activate(m_client); activated != 0)
            m_error += "jack_activate returned " + std::to_string(activated) + ".";
        // Closing here keeps ok() and error() in step: a client that came up only in part counts
        // as none.
        if (!m_error.empty()) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    } else {
        m_error = "jack_client_open failed with status " + std::to_string(unsigned(status)) + ".";
    }
    if (!m_error.empty()) {
        std::lock_guard<std::mutex> hold(g_jackSaidLock);
        m_error += " JACK said:\n" + g_jackSaid;
    }
}

JackLoopClient::~JackLoopClient()
{
    if (m_client) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
    }
}

int JackLoopClient::sampleRate() const
{
    return m_client ? int(jack_get_sample_rate(m_client)) : 0;
}

int JackLoopClient::xrun(void* self)
{
    static_cast<JackLoopClient*>(self)->m_xruns.fetch_add(1);
    return 0;
}

int JackLoopClient::process(jack_nframes_t frames, void* selfPointer)
{
    JackLoopClient* self = static_cast<JackLoopClient*>(selfPointer);
    float* out[2];
    const float* in[2];
    for (int c = 0; c < 2; ++c) {
        out[c] = static_cast<float*>(jack_port_get_buffer(self->m_play[c], frames));
        in[c] = static_cast<const float*>(jack_port_get_buffer(self->m_record[c], frames));
        // Silence first: a cycle that is not armed, or the tail after the signal's end, would
        // otherwise send whatever the buffer held.
        std::memset(out[c], 0, sizeof(float) * frames);
    }
    struct Counted {  // on every way out, after this cycle's reads of the signal
        std::atomic<uint64_t>& frames;
        jack_nframes_t count;
        ~Counted() { frames.fetch_add(count, std::memory_order_release); }
    } counted{self->m_frames, frames};
    if (!self->m_armed.load(std::memory_order_acquire)) return 0;
    const std::vector<float>& signal = *self->m_signal;
    size_t position = self->m_position.load(std::memory_order_relaxed);
    // With 256-frame cycles, a signal of 24000 frames fills 93 cycles (23808 frames); the 94th
    // plays the last 192 and leaves 64 silent.
    for (jack_nframes_t i = 0; i < frames && position < signal.size(); ++i, ++position)
        for (int c = 0; c < 2; ++c) {
            out[c][i] = signal[position];
            self->m_recorded[c][position] = in[c][i];
        }
    // Release pairs with the acquire in playAndRecord: whoever sees the new position also sees the
    // samples recorded up to it.
    self->m_position.store(position, std::memory_order_release);
    return 0;
}

bool JackLoopClient::connectTo(const std::string& clientName, int timeoutMs)
{
    if (!m_client) return false;
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        const char** inputs = jack_get_ports(m_client, (clientName + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        const char** outputs =
            jack_get_ports(m_client, (clientName + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        bool done = false;
        // The lists end with a null pointer, so entry 1 may be read only once entry 0 is known to
        // be set.
        if (inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1]) {
            done = true;
            for (int c = 0; c < 2; ++c) {
                done &= jack_connect(m_client, jack_port_name(m_play[c]), inputs[c]) == 0;
                done &= jack_connect(m_client, outputs[c], jack_port_name(m_record[c])) == 0;
            }
        }
        if (inputs) jack_free(inputs);
        if (outputs) jack_free(outputs);
        if (done) return true;
        sleepMs(100);
    }
    return false;
}

bool JackLoopClient::playAndRecord(const std::vector<float>& signal, int timeoutMs)
{
    // Sized before arming, so the callback never allocates; frames not reached before a timeout
    // stay 0.
    for (int c = 0; c < 2; ++c) m_recorded[c].assign(signal.size(), 0.0f);
    m_signal = &signal;
    m_position.store(0);
    // Stored last, with release: a callback that sees the flag also sees the signal, the sized
    // buffers and position 0.
    m_armed.store(true, std::memory_order_release);
    bool done = false;
    for (int waited = 0; waited < timeoutMs && !done; waited += 20) {
        sleepMs(20);
        done = m_position.load(std::memory_order_acquire) >= signal.size();
    }
    m_armed.store(false, std::memory_order_release);
    // Two cycles more: the one running as the flag went has ended, the next saw the flag.
    waitFrames(2 * uint64_t(jack_get_buffer_size(m_client)));
    m_signal = nullptr;
    return done;
}

bool JackLoopClient::waitFrames(uint64_t count)
{
    if (!m_client) return false;
    // m_frames grows by whole cycles, so the wait can overshoot: 48000 more frames take 188 cycles
    // of 256, which is 48128.
    const uint64_t until = m_frames.load(std::memory_order_acquire) + count;
    oruWorkDeadline work;
    while (work.wants(m_frames.load(std::memory_order_acquire) < until)) sleepMs(5);
    return work.met();
}
