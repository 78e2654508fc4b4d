#pragma once
// Takes MIDI messages off the host's audio thread. A VST 2 host delivers events through
// effProcessEvents on its audio thread, but a message may start slow work (a program change
// loads a program from its bank file and rebuilds the chain; with no blocks running a mapped
// controller takes the chain lock; the MIDI map dialog learns under it). Such messages the
// audio thread only records in a bounded ring of plain records; a worker thread of the plug-in
// instance hands them to the engine in the order they came. The new chain a program change
// builds is swapped in as any program load is. (Messages that only set parameters while blocks
// run skip the worker: the engine takes them for its next block, see oruVSTWrapper.)
//
// The audio thread never wakes the worker: waking a thread is a system call, and on a busy
// machine one has held the caller for milliseconds (the kernel may have to wait for the other
// core). The worker looks at the ring every kPollPeriod instead; other threads may still wake
// it at once.
//
// Threads: post() on any thread (wait-free: no lock, no allocation, no system call); wake(),
// flush() and the destructor on a thread other than the audio thread. `deliver` runs on the
// worker.
#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>

#include "oruThread.h"

class oruMidiHandOff {
public:
    using Deliver = std::function<void(unsigned char status, unsigned char a, unsigned char b)>;
    static constexpr uint32_t kCapacity = 1024;  // messages waiting at most; a power of two
    // How long a message posted without a wake waits at most before the worker looks.
    static constexpr std::chrono::milliseconds kPollPeriod{2};
    // The worker's nice value, the program loader's: a program change builds its chain here,
    // tens of milliseconds of work that a host's MIDI can ask for back to back, and the
    // editor's thread, which must come back to the host within its idle, goes first.
    static constexpr int kWorkerNice = 5;

    // Starts the worker; `deliver` is called on it for every message.
    explicit oruMidiHandOff(Deliver deliver) : m_deliver(std::move(deliver))
    {
        for (uint32_t i = 0; i < kCapacity; ++i) m_slots[i].sequence.store(i, std::memory_order_relaxed);
        m_worker = std::thread([this] { run(); });
    }
    // Delivers what is still waiting, then stops the worker.
    ~oruMidiHandOff()
    {
        m_stop.store(true);
        m_wake.release();
        m_worker.join();
    }
    oruMidiHandOff(const oruMidiHandOff&) = delete;
    oruMidiHandOff& operator=(const oruMidiHandOff&) = delete;

    // Any thread: records one message; false (the message is dropped) when the ring is full.
    bool post(unsigned char status, unsigned char a, unsigned char b)
    {
        uint32_t position = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = m_slots[position & (kCapacity - 1)];
            const uint32_t sequence = slot.sequence.load(std::memory_order_acquire);
            const int32_t lead = static_cast<int32_t>(sequence - position);
            if (lead == 0) {
                if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    slot.bytes = {status, a, b};
                    slot.sequence.store(position + 1, std::memory_order_release);
                    m_posted.fetch_add(1, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;  // full
            } else {
                position = m_tail.load(std::memory_order_relaxed);
            }
        }
    }
    // Any thread: whether every message recorded so far has been handed to the engine (the
    // worker is not inside one). A message that overtakes the worker must find it so.
    bool allDelivered() const
    {
        return m_delivered.load(std::memory_order_acquire) == m_posted.load(std::memory_order_acquire);
    }
    // Any thread but the audio thread: has the worker look at once.
    void wake() { m_wake.release(); }

    // Host thread: waits until every message posted before the call has been delivered, at
    // most `timeoutMs`; false when the time ran out.
    bool flush(int timeoutMs = 5000)
    {
        const uint64_t target = m_posted.load(std::memory_order_acquire);
        wake();
        for (int waited = 0; m_delivered.load(std::memory_order_acquire) < target; ++waited) {
            if (waited >= timeoutMs) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    struct Slot {
        std::atomic<uint32_t> sequence{0};
        std::array<unsigned char, 3> bytes{};
    };

    void run()
    {
        oruNameCurrentThread("ostrana-midi");
        oruLowerCurrentThreadPriority(kWorkerNice);
        for (;;) {
            (void)m_wake.try_acquire_for(kPollPeriod);
            drain();
            if (m_stop.load()) {
                drain();
                return;
            }
        }
    }
    void drain()
    {
        for (;;) {
            Slot& slot = m_slots[m_head & (kCapacity - 1)];
            if (slot.sequence.load(std::memory_order_acquire) != m_head + 1) return;
            const std::array<unsigned char, 3> bytes = slot.bytes;
            slot.sequence.store(m_head + kCapacity, std::memory_order_release);
            ++m_head;
            m_deliver(bytes[0], bytes[1], bytes[2]);
            m_delivered.fetch_add(1, std::memory_order_release);
        }
    }

    Deliver m_deliver;                            // hands one message to the engine (worker)
    std::array<Slot, kCapacity> m_slots;         // the ring; a slot's sequence says whose turn it is
    std::atomic<uint32_t> m_tail{0};              // next position to write (producers)
    uint32_t m_head = 0;                          // next position to read (worker only)
    std::atomic<uint64_t> m_posted{0};            // messages recorded
    std::atomic<uint64_t> m_delivered{0};         // messages handed to the engine
    std::atomic<bool> m_stop{false};              // the destructor asks the worker to end
    std::counting_semaphore<> m_wake{0};          // worker's wake-up
    std::thread m_worker;                         // started by the constructor once the ring is ready
};
