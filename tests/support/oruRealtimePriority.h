#pragma once
// Runs the calling thread the way a host runs its audio thread: first-in-first-out real-time
// scheduling above every ordinary thread, so that the machine's other work cannot preempt it
// in the middle of a measured wait (a preempted spin would report the time the thread did not
// run, not the time the lock was held). Restores the old policy when it goes out of scope.
// Without the privilege (no root, no rtprio limit) the thread stays as it was and active()
// says so; benchmarks report that beside their figures.
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

class oruScopedRealtimePriority {
public:
    explicit oruScopedRealtimePriority(int priority = 70) : m_thread(pthread_self())
    {
        if (pthread_getschedparam(m_thread, &m_oldPolicy, &m_oldParam) != 0) return;
        sched_param param{};
        param.sched_priority = priority;
        m_refusal = pthread_setschedparam(m_thread, SCHED_FIFO, &param);
        m_active = m_refusal == 0;
    }
    ~oruScopedRealtimePriority()
    {
        if (m_active) pthread_setschedparam(m_thread, m_oldPolicy, &m_oldParam);
    }
    oruScopedRealtimePriority(const oruScopedRealtimePriority&) = delete;
    oruScopedRealtimePriority& operator=(const oruScopedRealtimePriority&) = delete;

    bool active() const { return m_active; }
    // Where the system refused the priority, says so on the test's output, naming `what` then
    // ran at ordinary priority; nothing where it was granted.
    void sayIfRefused(const char* what) const
    {
        if (m_active) return;
        std::printf("note: real-time priority (SCHED_FIFO) refused: %s; %s ran at ordinary priority, where the "
                    "machine's other work may preempt it\n",
                    m_refusal != 0 ? std::strerror(m_refusal) : "no scheduling parameters", what);
    }

private:
    pthread_t m_thread;
    int m_oldPolicy = SCHED_OTHER;
    sched_param m_oldParam{};
    bool m_active = false;
    int m_refusal = 0;
};

// Starts blocks at the pace of a sound card's clock: each block one period after the one before,
// and a late block at once. A host's audio thread sleeps between its blocks; a loop that played
// them back to back would hold the chain lock far more often than any host does and starve the
// threads that wait for it.
class oruBlockClock {
public:
    oruBlockClock(int frames, double rateHz)
        : m_period(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(double(frames) / rateHz))),
          m_next(std::chrono::steady_clock::now())
    {
    }
    // Waits for the next block's start.
    void waitForNextBlock()
    {
        m_next += m_period;
        const auto now = std::chrono::steady_clock::now();
        if (m_next > now)
            std::this_thread::sleep_until(m_next);
        else
            m_next = now;
    }

private:
    std::chrono::steady_clock::duration m_period;
    std::chrono::steady_clock::time_point m_next;
};
