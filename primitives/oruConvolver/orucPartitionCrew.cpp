#include "orucPartitionCrew.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <unistd.h>

#include "oruThread.h"

namespace {

// How long a helper polls after the crew's phase last changed before it sleeps: a sleeping
// thread is woken only some tens of microseconds after the job is handed out, a polling one at
// once. The loading thread usually hands out the job within this time, and the next load of a
// program change usually starts within it.
constexpr auto kPollTime = std::chrono::microseconds(300);

}  // namespace

template <typename T>
orucPartitionCrew<T>& orucPartitionCrew<T>::process()
{
    static orucPartitionCrew crew;
    return crew;
}

template <typename T>
orucPartitionCrew<T>::Tools::Tools(FFTReal<T>& fft) : work(fft)
{
    frame.allocate(static_cast<int>(fft.get_length()));  // zeros: the padding is never written
}

template <typename T>
orucPartitionCrew<T>* orucPartitionCrew<T>::hire(FFTReal<T>& fft, int parts, int allowed)
{
    const int threads = std::clamp(allowed, 1, kMaxHelpers + 1);
    const int wanted = std::clamp(parts / kPartitionsPerThread, 1, threads) - 1;
    if (wanted < 1) return nullptr;
    orucPartitionCrew& crew = process();
    if (crew.held.exchange(true, std::memory_order_acquire)) return nullptr;  // another load has it
    const int ready = crew.equip(fft, wanted);
    if (ready < 1) {
        crew.held.store(false, std::memory_order_release);
        return nullptr;
    }
    crew.helpers = ready;
    crew.setPhase(kWaiting);
    return &crew;
}

template <typename T>
int orucPartitionCrew<T>::equip(FFTReal<T>& fft, int wanted)
{
    // A forked child has the parent's records but none of its threads: they are let go
    // without a word to the system (joining or detaching them would name threads that do not
    // exist), and the child starts its own.
    if (!threads.empty() && owner != static_cast<long>(::getpid())) {
        for (auto& thread : threads) (void)thread.release();
        threads.clear();
    }
    // No helper is inside a job here (the last finish waited for that), so the work arrays
    // can be replaced.
    if (toolsLength != fft.get_length()) {
        tools.clear();
        toolsLength = fft.get_length();
    }
    try {
        tools.reserve(kMaxHelpers);
        threads.reserve(kMaxHelpers);  // so that adding a started thread cannot throw
        while (static_cast<int>(tools.size()) < wanted) tools.push_back(std::make_unique<Tools>(fft));
        while (static_cast<int>(threads.size()) < wanted) {
            const int i = static_cast<int>(threads.size());
            threads.push_back(std::make_unique<std::thread>([this, i] { help(i); }));
            owner = static_cast<long>(::getpid());
        }
    } catch (const std::exception&) {
        // No room for work arrays (std::bad_alloc) or no thread to be had (std::system_error):
        // those equipped so far and the loading thread do the work.
    }
    return std::min({wanted, static_cast<int>(tools.size()), static_cast<int>(threads.size())});
}

template <typename T>
void orucPartitionCrew<T>::setPhase(uint32_t state)
{
    // Only the load holding the crew (or the destructor) writes the phase. Every change counts
    // up, so that a helper never takes a phase it has seen for a new one.
    const uint32_t changes = (phase.load(std::memory_order_relaxed) >> 2) + 1;
    phase.store((changes << 2) | state, std::memory_order_seq_cst);
    phase.notify_all();
}

template <typename T>
void orucPartitionCrew<T>::waitOutside()
{
    for (int left = inside.load(std::memory_order_seq_cst); left > 0; left = inside.load(std::memory_order_seq_cst))
        inside.wait(left, std::memory_order_seq_cst);
}

template <typename T>
void orucPartitionCrew<T>::finish(orucPartitionCrew* crew)
{
    if (!crew) return;
    crew->setPhase(kIdle);
    crew->waitOutside();
    crew->held.store(false, std::memory_order_release);
}

template <typename T>
void orucPartitionCrew<T>::build(orucPartitionCrew* crew, Job& job, T* frame)
{
    std::fill(frame + job.half, frame + 2 * job.half, T(0));
    if (!crew) {
        job.buildRun(0, job.parts, frame, nullptr);
        return;
    }
    crew->job = &job;
    crew->parts = job.parts;
    crew->nextRun.store(0, std::memory_order_relaxed);
    crew->doneParts.store(0, std::memory_order_relaxed);
    crew->setPhase(kWorking);
    crew->runs(frame, nullptr);
    // Every run taken by a helper is complete once the count is.
    for (int done = crew->doneParts.load(std::memory_order_acquire); done < crew->parts;
         done = crew->doneParts.load(std::memory_order_acquire))
        crew->doneParts.wait(done, std::memory_order_acquire);
    // After the phase turns back to waiting no helper enters this job; those inside leave at
    // once (every run is taken). Then the next job may reuse the counters.
    crew->setPhase(kWaiting);
    crew->waitOutside();
}

template <typename T>
void orucPartitionCrew<T>::help(int i)
{
    oruNameCurrentThread("ostrana-crew");
    uint32_t served = 0;  // the change count of the job this helper last took part in
    uint32_t lastSeen = phase.load(std::memory_order_acquire) + 1;  // differs: poll from the start
    auto pollEnd = std::chrono::steady_clock::now();
    for (;;) {
        const uint32_t seen = phase.load(std::memory_order_acquire);
        const uint32_t state = seen & 3u;
        if (state == kStopping) return;
        if (state == kWorking && (seen >> 2) != served) {
            served = seen >> 2;
            // Counted inside before the phase is checked again, while the loading thread changes
            // the phase before it counts those inside: either this helper sees the job ended,
            // or the loading thread waits for it.
            inside.fetch_add(1, std::memory_order_seq_cst);
            if (phase.load(std::memory_order_seq_cst) == seen && i < helpers) {
                Tools& own = *tools[static_cast<std::size_t>(i)];
                runs(own.frame.samples(), &own.work);
            }
            if (inside.fetch_sub(1, std::memory_order_seq_cst) == 1) inside.notify_all();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (seen != lastSeen) {
            lastSeen = seen;
            pollEnd = now + kPollTime;
        }
        if (now < pollEnd) {
            // Polling yields, so that on a busy machine it never keeps the loading thread off a core.
            std::this_thread::yield();
            continue;
        }
        phase.wait(seen, std::memory_order_acquire);
    }
}

template <typename T>
void orucPartitionCrew<T>::runs(T* frame, typename FFTReal<T>::Workspace* work)
{
    for (int first = nextRun.fetch_add(kRun, std::memory_order_relaxed); first < parts;
         first = nextRun.fetch_add(kRun, std::memory_order_relaxed)) {
        const int last = std::min(parts, first + kRun);
        job->buildRun(first, last, frame, work);
        // Release: whoever sees the count complete sees the spectra.
        if (doneParts.fetch_add(last - first, std::memory_order_acq_rel) + (last - first) == parts)
            doneParts.notify_all();
    }
}

template <typename T>
int orucPartitionCrew<T>::helperThreads()
{
    return static_cast<int>(process().threads.size());
}

template <typename T>
orucPartitionCrew<T>::~orucPartitionCrew()
{
    if (owner != static_cast<long>(::getpid())) {
        for (auto& thread : threads) (void)thread.release();  // a forked child's records
        return;
    }
    setPhase(kStopping);
    for (auto& thread : threads) thread->join();
}

template class orucPartitionCrew<float>;
template class orucPartitionCrew<double>;
