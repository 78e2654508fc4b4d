#pragma once
// The engine's chain lock: a re-entrant mutex whose holder inherits the priority of the
// audio thread waiting for it. The audio thread takes it for each block (or plays beside a
// hold to read, below), waiting a bounded time for a hold to change only;
// while it waits, a holder that the scheduler had set aside (a loader, the MIDI worker, an
// editor) runs at the audio thread's priority until it lets go, so a short hold stays short
// even when the machine is busy.
//
// Holders keep it briefly: under it the chain is read or pointers are exchanged; building,
// allocating, formatting and logging happen before or after.
//
// Two kinds of hold. A hold to change (Enter, TryEnter, oruChainLocker) may change what a
// block plays: the chain's order, its modules, the audio road. A hold to read
// (EnterToRead, oruChainReader) changes none of that: it reads the chain, or keeps state no
// block reads outside its own hold (the parameter map, the bank's place, the editor's
// pointers). The block never waits for a hold to read: when the lock is held only to read,
// it plays the chain it has beside the holder (EnterBeside ... LeaveBeside), without taking
// the lock and without any of the work that needs it (a new chain, values waiting for their
// modules), which the next block that gets the lock does. A hold to change begins by waiting
// for such a block to end, so the two never overlap; holders still exclude one another as
// before. A hold to read nested in one to change counts as a change; a hold to change nested
// in one to read waits for a block beside it there and then.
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
    void Enter(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()}) { enter(where, true); }
    // A hold to read (see above): the blocks play on beside it.
    void EnterToRead(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()}) { enter(where, false); }
    bool TryEnter(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
    {
        if (pthread_mutex_trylock(&m_mutex) != 0) return false;
        ++holdsOfThisThread().depth;
        entered(where, true);
        return true;
    }
    bool TryEnterToRead(oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
    {
        if (pthread_mutex_trylock(&m_mutex) != 0) return false;
        ++holdsOfThisThread().depth;
        entered(where, false);
        return true;
    }
    void Leave()
    {
        left();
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
        entered(where, true);
        return true;
    }

    // The audio thread, when TryEnter found the lock held: true when no hold to change is in
    // force, and then, until LeaveBeside, no hold to change begins; the block plays the chain
    // it has without the lock. False: a hold to change is in force (the block waits for it or
    // misses, as before). Waits for nothing.
    bool EnterBeside()
    {
        m_bBlockBeside.store(true, std::memory_order_seq_cst);
        if (!m_bChanging.load(std::memory_order_seq_cst)) {
            holdsOfThisThread().beside = true;
            return true;
        }
        m_bBlockBeside.store(false, std::memory_order_seq_cst);
        return false;
    }
    void LeaveBeside()
    {
        holdsOfThisThread().beside = false;
        m_bBlockBeside.store(false, std::memory_order_seq_cst);
    }
    // Any thread: whether a block plays beside a hold to read this instant (tests).
    bool blockBeside() const { return m_bBlockBeside.load(std::memory_order_acquire); }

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
    static constexpr int kKindBits = 64;  // nesting levels whose kind of hold is kept

    // The calling thread's holds of any chain lock, and the priority it had before the first.
    struct ThreadHolds {
        int depth = 0;
        bool raised = false;
        bool beside = false;  // this thread plays a block beside a hold to read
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

    void enter(const oruChainLockPlace& where, bool change)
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
        entered(where, change);
    }

    // Both under the lock.
    void entered(const oruChainLockPlace& where, bool change)
    {
        // Past the bits kept, every hold counts as a change, entering and leaving alike.
        const int level = m_iOwnerDepth++;
        if (change || level >= kKindBits) {
            if (level < kKindBits) m_iChangeLevels |= uint64_t(1) << level;
            if (m_iChangeDepth++ == 0) {
                m_bChanging.store(true, std::memory_order_seq_cst);
                // A block that began beside a hold to read ends first: one block's chain
                // (unless this is that block's own thread, which must not wait for itself).
                timespec pause{0, 20000};
                while (!holdsOfThisThread().beside && m_bBlockBeside.load(std::memory_order_seq_cst))
                    nanosleep(&pause, nullptr);
            }
        }
        if (!m_bRecording || m_iDepth++ > 0) return;
        m_where = where;
        m_start = std::chrono::steady_clock::now();
    }
    void left()
    {
        const int level = --m_iOwnerDepth;
        const bool change = level >= kKindBits || ((m_iChangeLevels >> level) & 1u) != 0;
        if (!change) return;
        if (level < kKindBits) m_iChangeLevels &= ~(uint64_t(1) << level);
        if (--m_iChangeDepth == 0) m_bChanging.store(false, std::memory_order_seq_cst);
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
    std::atomic<bool> m_bChanging{false};     // the holder holds to change
    std::atomic<bool> m_bBlockBeside{false};  // the audio thread plays a block beside a hold to read
    // Written by the holder only.
    int m_iOwnerDepth = 0;                    // the holder's nested holds
    uint64_t m_iChangeLevels = 0;             // which of them are holds to change
    int m_iChangeDepth = 0;                   // how many of them are
    // Written under the lock only.
    bool m_bRecording = false;
    int m_iDepth = 0;
    oruChainLockPlace m_where;
    std::chrono::steady_clock::time_point m_start{};
    std::unique_ptr<std::vector<oruChainLockHold>> m_holds;
};

// Holds the chain lock for its scope (recorded as the place that made it): to change
// (oruChainLocker) or to read (oruChainReader: blocks play on beside it, see oruChainLock).
template <bool Change>
class oruChainHold {
public:
    explicit oruChainHold(oruChainLock& lock, oruChainLockPlace where = {__builtin_FILE(), __builtin_LINE()})
        : m_lock(lock)
    {
        if constexpr (Change) m_lock.Enter(where);
        else m_lock.EnterToRead(where);
    }
    ~oruChainHold() { m_lock.Leave(); }
    oruChainHold(const oruChainHold&) = delete;
    oruChainHold& operator=(const oruChainHold&) = delete;

private:
    oruChainLock& m_lock;
};
using oruChainLocker = oruChainHold<true>;
using oruChainReader = oruChainHold<false>;
