#pragma once
// Helper threads that build the transformed partitions of one impulse installation together
// with the loading thread.
//
// A crew is hired as soon as a load knows how many partitions it will build, before it
// measures the level (and converts the rate): the helpers start and wait while the loading
// thread works, so their start is off the build's path. build() then hands them the job;
// they and the loading thread take runs of kRun partitions in turn until none is left. Every
// partition depends only on the impulse, and every thread runs the same FFT plan on the same
// frame, so the spectra are the same to the bit whichever thread makes them, and the same
// as the loading thread alone makes them.
//
// Helpers are detached and own the crew jointly with the loading thread. The job, its samples,
// its spectra and the FFT object are reached only through a run taken, and build() returns
// only once every run taken is complete. The load itself ends only once every helper it
// started has finished (the crew's handle waits for them): no thread of a load is left running
// behind it, to be counted against whatever the process does next.
//
// Failure is never the load's: a helper that cannot be started, or whose work arrays cannot
// be allocated, leaves its share to the others, and the loading thread builds whatever is
// left. Nothing is logged.
//
// Threads: hire, build and finish run on the loading thread (never the audio thread); hire
// allocates and starts threads.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "FFTReal.h"
#include "orucSampleBuffer.h"

template <typename T>
class orucPartitionCrew : public std::enable_shared_from_this<orucPartitionCrew<T>> {
public:
    static constexpr int kRun = 8;  // partitions a thread takes at a time
    // Partitions each thread must have for a crew to be hired: a helper's start costs the
    // loading thread some microseconds, and on a busy machine its first run comes some
    // 0.1 ms after it was started, when a short build is nearly done.
    static constexpr int kPartitionsPerThread = 48;

    // The partitions to build: buildRun builds partitions first … last − 1 of both channels,
    // with `frame` (N values whose last B are zero) as its work frame and `work` as its FFT
    // arrays (null: the FFT object's own, the loading thread's).
    struct Job {
        int parts = 0;  // P
        int half = 0;   // B
        virtual void buildRun(int first, int last, T* frame, typename FFTReal<T>::Workspace* work) = 0;

    protected:
        ~Job() = default;
    };

    // Starts the helpers for `parts` partitions transformed through `fft`: at most
    // `allowed` − 1 of them and one per kPartitionsPerThread partitions beyond the first
    // kPartitionsPerThread (none below twice that, where a thread's start costs more than
    // it saves). Null when none is to be had.
    static std::shared_ptr<orucPartitionCrew> hire(FFTReal<T>& fft, int parts, int allowed);

    // Builds every partition of `job` on the calling thread and the crew's helpers (a null
    // crew: the calling thread alone). `frame` is the calling thread's N values.
    static void build(orucPartitionCrew* crew, Job& job, T* frame);

    // Lets helpers that were never handed a job go, then waits until every helper started has
    // finished (a null crew: nothing).
    static void finish(orucPartitionCrew* crew);

private:
    struct Tools {
        typename FFTReal<T>::Workspace work;
        orucSampleBuffer<T> frame;  // N values, the last B zero
        explicit Tools(FFTReal<T>& fft);
    };
    enum { kWaiting, kWorking, kDismissed };

    // Starts helper i; false when no thread is to be had.
    bool start(std::size_t i);
    void help(std::size_t i);
    // A helper finished, or its start failed.
    void leave();
    // Takes runs until none is left.
    void runs(T* frame, typename FFTReal<T>::Workspace* work);

    std::vector<std::unique_ptr<Tools>> tools;  // one per helper, complete before the first starts
    Job* job = nullptr;                         // set before the state turns to kWorking
    int parts = 0;                              // the job's P
    std::atomic<int> state{kWaiting};           // kWaiting → kWorking or kDismissed
    std::atomic<int> nextRun{0};                // first partition of the next run to be taken
    std::atomic<int> doneParts{0};              // partitions built so far
    std::atomic<int> running{0};                // helpers started and not finished
};

// The loading thread's hold on a crew: when it goes, it dismisses helpers still waiting (a load
// that ends before its build) and waits for every helper to finish.
template <typename T>
class orucCrewHandle {
public:
    explicit orucCrewHandle(std::shared_ptr<orucPartitionCrew<T>> crew) : crew(std::move(crew)) {}
    ~orucCrewHandle() { orucPartitionCrew<T>::finish(crew.get()); }
    orucCrewHandle(const orucCrewHandle&) = delete;
    orucCrewHandle& operator=(const orucCrewHandle&) = delete;
    orucPartitionCrew<T>* get() const { return crew.get(); }

private:
    std::shared_ptr<orucPartitionCrew<T>> crew;
};
