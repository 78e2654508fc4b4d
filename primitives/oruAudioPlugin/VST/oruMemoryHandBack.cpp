#include "oruMemoryHandBack.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "oruThread.h"

namespace oruMemoryHandBack {
namespace {

struct Worker {
    std::mutex lock;
    std::condition_variable wake;   // the worker's: stop, or the interval has passed
    std::condition_variable done;   // the waiters': a hand-back was made, or the worker stopped
    std::thread thread;
    int editors = 0;                // editors that joined and did not leave
    uint64_t generation = 0;        // a worker runs while this is the one it was started with
    uint64_t count = 0;             // hand-backs made
};

Worker& worker()
{
    // Never destroyed: a host may unload the plug-in with its process still running, and the
    // worker has ended with the last editor by then.
    static Worker* w = new Worker;
    return *w;
}

void run(Worker& w, uint64_t generation, std::chrono::milliseconds interval)
{
    oruNameCurrentThread("ostrana-trim");
    std::unique_lock<std::mutex> guard(w.lock);
    auto stopped = [&w, generation] { return w.generation != generation; };
    while (!stopped()) {
        if (w.wake.wait_for(guard, interval, stopped)) break;
        guard.unlock();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        guard.lock();
        ++w.count;
        w.done.notify_all();
    }
}

}  // namespace

void join(std::chrono::milliseconds interval)
{
    Worker& w = worker();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.editors++ > 0) return;
#if defined(__GLIBC__)
    // The allocator raises its threshold for mapping a block of its own to the size of every
    // mapped block freed, up to 32 MB: a program load's big buffers then come from the loading
    // thread's arena instead, and each load leaves that arena larger and more fragmented than
    // a hand-back can undo. Set once, the threshold stays where it is, and a freed big block
    // goes back to the system with its free.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlock));
#endif
    // A worker that a leave on another thread still joins has seen its generation end.
    const uint64_t generation = w.generation;
    w.thread = std::thread([&w, generation, interval] { run(w, generation, interval); });
}

void leave()
{
    Worker& w = worker();
    std::thread ending;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        if (w.editors == 0 || --w.editors > 0) return;
        ++w.generation;
        ending.swap(w.thread);
        w.wake.notify_all();
        w.done.notify_all();
    }
    if (ending.joinable()) ending.join();
}

bool running()
{
    Worker& w = worker();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.thread.joinable();
}

uint64_t handBacks()
{
    Worker& w = worker();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.count;
}

uint64_t waitForMore(uint64_t count)
{
    Worker& w = worker();
    std::unique_lock<std::mutex> guard(w.lock);
    w.done.wait(guard, [&w, count] { return w.count > count || !w.thread.joinable(); });
    return w.count;
}

}  // namespace oruMemoryHandBack
