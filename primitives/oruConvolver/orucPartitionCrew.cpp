#include "orucPartitionCrew.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <thread>

namespace {

// How long a waiting helper polls the crew's state before it sleeps: a sleeping thread is
// woken only some tens of microseconds after the job is handed out, a polling one at once.
// The loading thread usually hands out the job within this time.
constexpr auto kPollTime = std::chrono::microseconds(300);

}  // namespace

template <typename T>
std::shared_ptr<orucPartitionCrew<T>> orucPartitionCrew<T>::hire(FFTReal<T>& fft, int parts, int allowed)
{
    const int helpers = std::clamp(parts / kPartitionsPerThread, 1, std::max(allowed, 1)) - 1;
    if (helpers < 1) return nullptr;
    std::shared_ptr<orucPartitionCrew> crew;
    try {
        crew = std::make_shared<orucPartitionCrew>();
        while (static_cast<int>(crew->tools.size()) < helpers) crew->tools.push_back(std::make_unique<Tools>(fft));
    } catch (const std::bad_alloc&) {
        // Fewer helpers: those with work arrays, or none.
        if (!crew) return nullptr;
    }
    // The tools are complete before the first helper starts: helpers only read the list. The
    // loading thread starts the first helper only, which starts the others (a start costs its
    // caller some microseconds).
    crew->start(0);
    return crew;
}

template <typename T>
bool orucPartitionCrew<T>::start(std::size_t i)
{
    // Counted before the thread exists, so that the count never reaches 0 while a start is
    // under way (helper 0 starts the others before it finishes itself).
    running.fetch_add(1, std::memory_order_acq_rel);
    try {
        std::thread([self = this->shared_from_this(), i] { self->help(i); }).detach();
        return true;
    } catch (const std::exception&) {
        // No thread to be had (std::system_error) or no room for its start (std::bad_alloc):
        // those started so far and the loading thread do the work.
        leave();
        return false;
    }
}

template <typename T>
orucPartitionCrew<T>::Tools::Tools(FFTReal<T>& fft) : work(fft)
{
    frame.allocate(static_cast<int>(fft.get_length()));  // zeros: the padding is never written
}

template <typename T>
void orucPartitionCrew<T>::leave()
{
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) running.notify_all();
}

template <typename T>
void orucPartitionCrew<T>::finish(orucPartitionCrew* crew)
{
    if (!crew) return;
    int waiting = kWaiting;
    if (crew->state.compare_exchange_strong(waiting, kDismissed, std::memory_order_acq_rel)) crew->state.notify_all();
    for (int left = crew->running.load(std::memory_order_acquire); left > 0;
         left = crew->running.load(std::memory_order_acquire))
        crew->running.wait(left, std::memory_order_acquire);
}

template <typename T>
void orucPartitionCrew<T>::build(orucPartitionCrew* crew, Job& job, T* frame)
{
    if (!crew) {
        std::fill(frame + job.half, frame + 2 * job.half, T(0));
        job.buildRun(0, job.parts, frame, nullptr);
        return;
    }
    crew->job = &job;
    crew->parts = job.parts;
    crew->state.store(kWorking, std::memory_order_release);
    crew->state.notify_all();
    std::fill(frame + job.half, frame + 2 * job.half, T(0));
    crew->runs(frame, nullptr);
    // Every run taken by a helper is complete once the count is.
    for (int done = crew->doneParts.load(std::memory_order_acquire); done < crew->parts;
         done = crew->doneParts.load(std::memory_order_acquire))
        crew->doneParts.wait(done, std::memory_order_acquire);
}

template <typename T>
void orucPartitionCrew<T>::help(std::size_t i)
{
    struct Leave {
        orucPartitionCrew* crew;
        ~Leave() { crew->leave(); }
    } leave{this};
    if (i == 0) {
        std::size_t next = 1;
        while (next < tools.size() && start(next)) ++next;
    }
    const auto pollEnd = std::chrono::steady_clock::now() + kPollTime;
    // Polling yields, so that on a busy machine it never keeps the loading thread off a core.
    while (state.load(std::memory_order_acquire) == kWaiting && std::chrono::steady_clock::now() < pollEnd)
        std::this_thread::yield();
    state.wait(kWaiting, std::memory_order_acquire);
    if (state.load(std::memory_order_acquire) != kWorking) return;
    Tools& own = *tools[i];
    runs(own.frame.samples(), &own.work);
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

template class orucPartitionCrew<float>;
template class orucPartitionCrew<double>;

