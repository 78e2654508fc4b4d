// The chain lock: re-entrant, a bounded try that waits for a holder who lets go and gives up
// on one who does not, holds recorded by place, a holder that inherits the priority of the
// thread waiting for it, a lock that never goes to a thread before it runs, and holds made at
// the blocks' priority; blocks that play beside holds to read and never beside holds to change.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "oruChainLock.h"

namespace {

// Whether `lock` can be taken by another thread right now (to read: the probe never waits for
// a block beside a hold).
bool freeForAnotherThread(oruChainLock& lock)
{
    bool taken = false;
    std::thread probe([&] {
        taken = lock.TryEnterToRead();
        if (taken) lock.Leave();
    });
    probe.join();
    return taken;
}

TEST(oruChainLock, IsReEntrantAndFreeOnlyAfterTheLastLeave)
{
    oruChainLock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());
    EXPECT_TRUE(lock.TryEnterFor(std::chrono::microseconds(40)));
    EXPECT_FALSE(freeForAnotherThread(lock));
    lock.Leave();
    lock.Leave();
    EXPECT_FALSE(freeForAnotherThread(lock));
    lock.Leave();
    EXPECT_TRUE(freeForAnotherThread(lock));
}

// Whether a block may play beside the holds in force: beside holds to read only, whatever
// their nesting; never while a hold to change is in force, nested or not.
TEST(oruChainLock, ABlockPlaysBesideHoldsToReadOnly)
{
    struct Case {
        const char* name;
        bool holds[3];  // nested holds, outermost first: true to change, false to read
        int depth;
        bool beside;
    };
    const Case cases[] = {
        {"none", {}, 0, true},
        {"read", {false}, 1, true},
        {"change", {true}, 1, false},
        {"read in read", {false, false}, 2, true},
        {"read in change", {true, false}, 2, false},
        {"change in read", {false, true}, 2, false},
        {"read in change in read", {false, true, false}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oruChainLock lock;
        for (int i = 0; i < c.depth; ++i) c.holds[i] ? lock.Enter() : lock.EnterToRead();
        const bool beside = lock.EnterBeside();
        EXPECT_EQ(beside, c.beside);
        EXPECT_EQ(lock.blockBeside(), c.beside);
        if (beside) lock.LeaveBeside();
        // Let go from the innermost out: after each leave, what is left decides.
        for (int i = c.depth - 1; i >= 0; --i) {
            lock.Leave();
            bool change = false;
            for (int k = 0; k < i; ++k) change = change || c.holds[k];
            const bool after = lock.EnterBeside();
            EXPECT_EQ(after, !change) << "with " << i << " holds left";
            if (after) lock.LeaveBeside();
        }
        EXPECT_TRUE(freeForAnotherThread(lock));
    }
    // TryEnter holds to change, TryEnterToRead to read.
    oruChainLock lock;
    ASSERT_TRUE(lock.TryEnterToRead());
    EXPECT_TRUE(lock.EnterBeside());
    lock.LeaveBeside();
    ASSERT_TRUE(lock.TryEnter());
    EXPECT_FALSE(lock.EnterBeside());
    lock.Leave();
    lock.Leave();
}

// A hold to change that comes while a block plays beside a hold to read begins only once that
// block has ended: the two never overlap.
TEST(oruChainLock, AHoldToChangeWaitsForTheBlockBesideAHoldToRead)
{
    oruChainLock lock;
    std::atomic<bool> reading{false}, letGo{false}, changing{false};
    std::thread reader([&] {
        oruChainReader hold(lock);
        reading = true;
        while (!letGo.load()) std::this_thread::yield();
    });
    while (!reading.load()) std::this_thread::yield();
    ASSERT_FALSE(lock.TryEnter());
    ASSERT_TRUE(lock.EnterBeside());  // the block begins beside the reader
    letGo = true;
    reader.join();
    std::thread changer([&] {
        oruChainLocker hold(lock);
        changing = true;
    });
    // The changer owns the mutex (another thread cannot take it) but its hold has not begun.
    while (freeForAnotherThread(lock)) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // room for a wrong early start to show
    EXPECT_FALSE(changing.load()) << "a hold to change began during a block beside a hold to read";
    lock.LeaveBeside();  // the block ends
    changer.join();
    EXPECT_TRUE(changing.load());
    // Now a change is no longer held: the next block takes the lock itself.
    ASSERT_TRUE(lock.TryEnter());
    lock.Leave();
}

TEST(oruChainLock, TheBoundedTryWaitsForAHolderThatLetsGoAndGivesUpOnOneThatDoesNot)
{
    oruChainLock lock;
    std::atomic<bool> held{false}, trying{false};
    std::thread holder([&] {
        lock.Enter();
        held = true;
        while (!trying.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.Leave();
    });
    while (!held.load()) std::this_thread::yield();
    trying = true;
    // Let go some 5 ms into a wait of at most 10 s: taken once it is free.
    EXPECT_TRUE(lock.TryEnterFor(std::chrono::seconds(10)));
    lock.Leave();
    holder.join();

    lock.Enter();
    bool taken = true;
    std::thread waiter([&] { taken = lock.TryEnterFor(std::chrono::microseconds(40)); });
    waiter.join();
    EXPECT_FALSE(taken);
    lock.Leave();
}

TEST(oruChainLock, RecordsTheLongestHoldOfEachPlace)
{
    oruChainLock lock;
    auto hold = [&lock](int ms) {
        oruChainLocker locker(lock);
        lock.Enter();  // within the locker's hold: not a place of its own
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        lock.Leave();
    };
    // The places of this file, longest first.
    auto holdsHere = [&lock] {
        std::vector<oruChainLockHold> here;
        for (const oruChainLockHold& hold : lock.holds())
            if (std::strstr(hold.file, "test_oruChainLock.cpp")) here.push_back(hold);
        return here;
    };
    hold(1);  // not recording yet
    lock.recordHolds(true);
    for (int ms : {1, 3, 1}) hold(ms);
    if (lock.TryEnter()) lock.Leave();
    std::vector<oruChainLockHold> holds = holdsHere();
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].count, 3);
    EXPECT_GE(holds[0].longestNs, 3000000);
    EXPECT_GE(holds[0].totalNs, 5000000);
    EXPECT_EQ(holds[1].count, 1);
    EXPECT_LT(holds[1].longestNs, 1000000);
    EXPECT_NE(holds[0].line, holds[1].line);
    lock.recordHolds(false);
    hold(1);
    holds = holdsHere();
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].count, 3);
}

// Runs `body` on a thread of its own at real-time priority `priority` on CPU `cpu`; false when
// the system does not grant that.
template <typename Body>
bool startRealtime(std::thread& thread, int cpu, int priority, Body body)
{
    std::atomic<int> state{0};  // 1 running at its priority, 2 refused
    thread = std::thread([&state, cpu, priority, body] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_param param{};
        param.sched_priority = priority;
        if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0 ||
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            state = 2;
            return;
        }
        state = 1;
        body();
    });
    while (state.load() == 0) std::this_thread::yield();
    if (state.load() == 2) {
        thread.join();
        return false;
    }
    return true;
}

// Two of the CPUs this process may use: `shared`, for the threads a test starts, and another
// that the calling thread keeps to for the object's life; ok is false with one CPU only.
struct TwoCpus {
    TwoCpus()
    {
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        while (shared < CPU_SETSIZE && !CPU_ISSET(shared, &allowed)) ++shared;
        int other = shared + 1;
        while (other < CPU_SETSIZE && !CPU_ISSET(other, &allowed)) ++other;
        if (other >= CPU_SETSIZE) return;
        cpu_set_t mine;
        CPU_ZERO(&mine);
        CPU_SET(other, &mine);
        ok = sched_setaffinity(0, sizeof mine, &mine) == 0;
    }
    ~TwoCpus()
    {
        if (ok) sched_setaffinity(0, sizeof allowed, &allowed);
    }
    TwoCpus(const TwoCpus&) = delete;
    TwoCpus& operator=(const TwoCpus&) = delete;
    cpu_set_t allowed{};
    int shared = 0;
    bool ok = false;
};

// The classic inversion on one CPU: a low thread holds the lock, a middle one keeps the CPU
// busy, a high one (the audio thread) asks for the lock. The holder runs at the high
// thread's priority and lets go before the middle thread is done; a plain mutex leaves the
// high thread waiting until the middle one stops (it gives up once it has done the holder's
// work under the lock 1500 times over after the high one asked: some seconds, on a CPU that
// real-time priority keeps for these threads however busy the machine is).
TEST(oruChainLock, TheHolderRunsAtThePriorityOfTheThreadWaitingForIt)
{
    // The three on one CPU, this thread (which starts them) on another.
    const TwoCpus cpus;
    if (!cpus.ok) GTEST_SKIP() << "one CPU only";
    const int cpu = cpus.shared;
    constexpr int kHeldWork = 2000000;  // the holder's steps under the lock
    oruChainLock lock;
    std::atomic<bool> held{false}, busy{false}, asking{false}, highGotIt{false}, middleGaveUp{false};
    std::thread low, middle, high;
    if (!startRealtime(low, cpu, 10, [&] {
            lock.Enter();
            held = true;
            while (!asking.load()) std::this_thread::yield();  // the others are ready
            // Some work under the lock: it can only finish if this thread gets the CPU.
            std::atomic<int> work{0};
            for (int i = 0; i < kHeldWork; ++i) work.fetch_add(1, std::memory_order_relaxed);
            lock.Leave();
        }))
        GTEST_SKIP() << "real-time priority not granted";
    while (!held.load()) std::this_thread::yield();
    ASSERT_TRUE(startRealtime(middle, cpu, 20, [&] {
        busy = true;
        while (!asking.load()) {
        }
        std::atomic<int64_t> work{0};
        while (!highGotIt.load() && work.fetch_add(1, std::memory_order_relaxed) < 1500 * int64_t(kHeldWork)) {
        }
        middleGaveUp = !highGotIt.load();
    }));
    while (!busy.load()) std::this_thread::yield();
    ASSERT_TRUE(startRealtime(high, cpu, 30, [&] {
        asking = true;
        // As the audio thread takes it: waiting inside the lock, which is what lends the holder
        // this thread's priority.
        highGotIt = lock.TryEnterFor(std::chrono::seconds(10));
        if (!highGotIt) return;
        lock.Leave();
    }));
    high.join();
    middle.join();
    low.join();
    EXPECT_TRUE(highGotIt.load());
    EXPECT_FALSE(middleGaveUp.load()) << "the holder waited behind the middle thread";
}

// A thread that asks for the lock while a block holds it must not come to own it before it
// runs: a priority-inheriting mutex hands itself to its first sleeping waiter when the holder
// lets go, and a waiter the scheduler keeps off its CPU would then hold the next block off.
// Here the asking thread's CPU is kept busy by a real-time thread; the lock, let go, is free
// for the next block at once.
TEST(oruChainLock, AThreadAskingForItOwnsItOnlyOnceItRuns)
{
    const TwoCpus cpus;  // the asking thread on one, this thread on the other
    if (!cpus.ok) GTEST_SKIP() << "one CPU only";
    const int cpu = cpus.shared;

    oruChainLock lock;
    lock.Enter();  // the block's hold
    std::atomic<bool> asking{false}, done{false};
    std::thread asker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        asking = true;
        lock.Enter();
        lock.Leave();
    });
    while (!asking.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside its Enter
    std::thread busy;
    if (!startRealtime(busy, cpu, 20, [&] {
            while (!done.load()) {
            }
        })) {
        lock.Leave();
        asker.join();
        GTEST_SKIP() << "real-time priority not granted";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the busy thread has the CPU
    lock.Leave();
    const bool nextBlockGotIt = lock.TryEnter();
    if (nextBlockGotIt) lock.Leave();
    done = true;
    busy.join();
    asker.join();
    EXPECT_TRUE(nextBlockGotIt) << "the lock went to a thread that was not running";
}

// While the thread that plays the blocks runs at a real-time priority, another thread holds the
// lock at that priority (ordinary work cannot set its short hold aside while a block waits)
// and has its own back when it lets go; a thread already above it keeps its own.
TEST(oruChainLock, AThreadHoldsItAtTheBlocksPriority)
{
    const auto policyOf = [] {
        int policy = -1;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        return std::make_pair(policy, param.sched_priority);
    };
    oruChainLock lock;
    std::atomic<pid_t> blocksThread{0};
    std::atomic<bool> done{false};
    std::thread blocks([&] {  // asleep at real-time priority 30, as an audio thread between blocks
        sched_param param{};
        param.sched_priority = 30;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) blocksThread = pid_t(syscall(SYS_gettid));
        else blocksThread = -1;
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (blocksThread.load() == 0) std::this_thread::yield();
    const bool permitted = blocksThread.load() > 0;
    lock.setBlocksThread(blocksThread.load());
    std::pair<int, int> before, holding, nested, after;
    std::thread ordinary([&] {
        if (!permitted) return;
        before = policyOf();
        lock.Enter();
        holding = policyOf();
        lock.Enter();
        lock.Leave();
        nested = policyOf();
        lock.Leave();
        after = policyOf();
    });
    ordinary.join();
    struct Stop {
        std::atomic<bool>& done;
        std::thread& thread;
        ~Stop()
        {
            done = true;
            thread.join();
        }
    } stop{done, blocks};
    if (!permitted) GTEST_SKIP() << "real-time priority not granted";
    EXPECT_EQ(before, std::make_pair(int(SCHED_OTHER), 0));
    EXPECT_EQ(holding, std::make_pair(int(SCHED_FIFO), 30));
    EXPECT_EQ(nested, std::make_pair(int(SCHED_FIFO), 30)) << "an inner leave gave the priority back";
    EXPECT_EQ(after, before);

    std::pair<int, int> higher;
    std::thread above([&] {
        sched_param param{};
        param.sched_priority = 50;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        lock.Enter();
        higher = policyOf();
        lock.Leave();
    });
    above.join();
    EXPECT_EQ(higher, std::make_pair(int(SCHED_FIFO), 50)) << "a higher thread was lowered";
}

}  // namespace
