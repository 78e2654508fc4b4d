#pragma once
// The engine's chain lock: a re-entrant mutex whose holder inherits the priority of the
// audio thread waiting for it. The audio thread takes it for each block with a bounded wait;
// while it waits, a holder that the scheduler had set aside (a loader, the MIDI worker, an
// editor) runs at the audio thread's priority until it lets go, so a short hold stays short
// even when the machine is busy.
//
// Holders keep it briefly: under it the chain is read or pointers are exchanged; building,
// allocating, formatting and logging happen before or after.
//
// For measurement, a lock can record how long each place in the source held it
// (`recordHolds`): the table is written while the lock is held, so it needs no lock of its
// own; switched off, an enter or a leave costs one test of a flag more.
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <errno.h>

#include "oruSanitizer.h"

// A place in the source that takes the lock: the caller's, filled in by the default argument
// (the compilers' own builtins: clang 14's standard library has no std::source_location).
struct oruChainLockPlace {
    const char* file = nullptr;
    uint32_t line = 0;
};

// How long one place in the source held the lock, longest and in all.
struct oruChainLockHold {
    const char* file = nullptr;
    uint32_t line = 0;
    int64_t longestNs = 0;
    int64_t totalNs = 0;
    int64_t count = 0;
};

class oruChainLock {
public:
    oruChainLock()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~oruChainLock() { pthread_mutex_destroy(&m_mutex); }
    oruChainLock(const oruChainLock&) = delete;
    oruChainLock& operator=(const oruChainLock&) = delete;

    // Takes the lock, however long that takes, without queueing in it: tries, and sleeps
    // briefly between tries. A priority-inheriting mutex hands itself over to its first
    // waiter when the holder lets go, so a thread asleep in it would own the lock before the
    // scheduler got round to running it, and the block after would wait for that. Only the
    // audio thread waits inside the lock (TryEnterFor), where that hand-over is what it needs.
    void Enter(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
    {
        if (holdsOfThisThread().depth == 0) raiseForHold();
        if (pthread_mutex_trylock(&m_mutex) != 0) {
            timespec pause{0, 10000};  // 10 us, doubling to 200 us
            do {
                nanosleep(&pause, nullptr);
                pause.tv_nsec = std::min(pause.tv_nsec * 2, 200000L);
            } while (pthread_mutex_trylock(&m_mutex) != 0);
        }
        ++holdsOfThisThread().depth;
        entered(where);
    }
    bool TryEnter(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
    {
        if (pthread_mutex_trylock(&m_mutex) != 0) return false;
        ++holdsOfThisThread().depth;
        entered(where);
        return true;
    }
    void Leave()
    {
        if (m_bRecording) leaving();
        pthread_mutex_unlock(&m_mutex);
        ThreadHolds& mine = holdsOfThisThread();
        if (--mine.depth == 0 && mine.raised) {
            pthread_setschedparam(pthread_self(), mine.policy, &mine.param);
            mine.raised = false;
        }
    }

    // The system's id of the thread that plays the blocks, 0 when none plays. Threads that
    // take the lock with Enter hold it at that thread's real-time priority, as it stands at
    // the time, where the system lets them, so that ordinary work (a build, another program)
    // never sets a short hold aside while a block waits for it: inheriting the waiter's
    // priority only helps once the waiting thread has gone to sleep, and waking it again can
    // take longer than its wait.
    void setBlocksThread(pid_t thread) { m_iBlocksThread.store(thread, std::memory_order_relaxed); }

    // Takes the lock if it is free or becomes free within `limit`; meanwhile the holder runs
    // at the caller's priority.
    bool TryEnterFor(std::chrono::nanoseconds limit, oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
    {
        if (TryEnter(where)) return true;
#if ORU_TSAN
        // The thread sanitizer follows timed locks on the wall clock only.
        const clockid_t clock = CLOCK_REALTIME;
#else
        const clockid_t clock = CLOCK_MONOTONIC;
#endif
        timespec deadline{};
        clock_gettime(clock, &deadline);
        const int64_t ns = int64_t(deadline.tv_nsec) + limit.count();
        deadline.tv_sec += time_t(ns / 1000000000);
        deadline.tv_nsec = long(ns % 1000000000);
        int result;
        do {
#if ORU_TSAN
            result = pthread_mutex_timedlock(&m_mutex, &deadline);
#else
            result = pthread_mutex_clocklock(&m_mutex, clock, &deadline);
#endif
        } while (result == EINTR);
        if (result != 0) return false;
        ++holdsOfThisThread().depth;
        entered(where);
        return true;
    }

    // --- Measurement (tests and benchmarks) ---
    // Starts (clearing what was recorded) or stops recording how long each place held the
    // lock, from its first enter to its last leave. Called without holding the lock.
    void recordHolds(bool on)
    {
        Enter();
        if (on) {
            if (!m_holds) m_holds = std::make_unique<std::vector<oruChainLockHold>>();
            m_holds->clear();
            m_holds->reserve(kRecordedPlaces);
            m_iDepth = 1;  // this hold, left below
            m_where = {__FILE__, __LINE__};
            m_start = std::chrono::steady_clock::now();
        }
        m_bRecording = on;
        Leave();
    }
    // What was recorded, longest hold first.
    std::vector<oruChainLockHold> holds()
    {
        Enter();
        std::vector<oruChainLockHold> copy = m_holds ? *m_holds : std::vector<oruChainLockHold>();
        Leave();
        std::sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.longestNs > b.longestNs; });
        return copy;
    }

private:
    static constexpr size_t kRecordedPlaces = 256;

    // The calling thread's holds of any chain lock, and the priority it had before the first.
    struct ThreadHolds {
        int depth = 0;
        bool raised = false;
        int policy = SCHED_OTHER;
        sched_param param{};
    };
    static ThreadHolds& holdsOfThisThread()
    {
        static thread_local ThreadHolds holds;
        return holds;
    }
    // Before the first hold of a thread below the blocks' thread's real-time priority: lifted
    // to it; once the system has refused that, never tried again.
    void raiseForHold()
    {
        static std::atomic<bool> s_refused{false};
        const pid_t blocks = m_iBlocksThread.load(std::memory_order_relaxed);
        if (blocks <= 0 || s_refused.load(std::memory_order_relaxed)) return;
        sched_param theirs{};
        const int policy = sched_getscheduler(blocks);
        if ((policy != SCHED_FIFO && policy != SCHED_RR) || sched_getparam(blocks, &theirs) != 0) return;
        const int priority = theirs.sched_priority;
        ThreadHolds& mine = holdsOfThisThread();
        if (pthread_getschedparam(pthread_self(), &mine.policy, &mine.param) != 0) return;
        if ((mine.policy == SCHED_FIFO || mine.policy == SCHED_RR) && mine.param.sched_priority >= priority) return;
        sched_param lifted{};
        lifted.sched_priority = priority;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &lifted) != 0) {
            s_refused.store(true, std::memory_order_relaxed);
            return;
        }
        mine.raised = true;
    }

    // Both under the lock.
    void entered(const oruChainLockPlace& where)
    {
        if (!m_bRecording || m_iDepth++ > 0) return;
        m_where = where;
        m_start = std::chrono::steady_clock::now();
    }
    void leaving()
    {
        if (--m_iDepth > 0) return;
        const int64_t ns = (std::chrono::steady_clock::now() - m_start).count();
        for (oruChainLockHold& hold : *m_holds)
            if (hold.line == m_where.line && hold.file == m_where.file) {
                hold.longestNs = std::max(hold.longestNs, ns);
                hold.totalNs += ns;
                ++hold.count;
                return;
            }
        if (m_holds->size() < kRecordedPlaces) m_holds->push_back({m_where.file, m_where.line, ns, ns, 1});
    }

    pthread_mutex_t m_mutex;
    std::atomic<pid_t> m_iBlocksThread{0};
    // Written under the lock only.
    bool m_bRecording = false;
    int m_iDepth = 0;
    oruChainLockPlace m_where;
    std::chrono::steady_clock::time_point m_start{};
    std::unique_ptr<std::vector<oruChainLockHold>> m_holds;
};

// Holds the chain lock for its scope (recorded as the place that made it).
class oruChainLocker {
public:
    explicit oruChainLocker(oruChainLock& lock, oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
        : m_lock(lock)
    {
        m_lock.Enter(where);
    }
    ~oruChainLocker() { m_lock.Leave(); }
    oruChainLocker(const oruChainLocker&) = delete;
    oruChainLocker& operator=(const oruChainLocker&) = delete;

private:
    oruChainLock& m_lock;
};
