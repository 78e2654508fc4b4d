#pragma once
// Helper threads that build the transformed partitions of one impulse installation together
// with the loading thread.
//
// The process keeps one crew per sample type. Its helpers are started the first time a load
// wants them and then stay, parked on a futex between loads: a thread's start costs the
// loading thread tens of microseconds and comes 0.1–0.3 ms late on a busy machine, about as
// long as a one-second impulse takes to build. A parked helper costs nothing; after a load it
// polls for a short while first, since loads come in bursts (every module of a program).
//
// A load hires the crew as soon as it knows how many partitions it will build, before it
// converts the rate: the helpers wake and wait while the loading thread works. build() hands
// them each job (the level's chunks, then the partitions); they and the loading thread take
// runs of kRun pieces in turn until none is left. Every partition depends only on the impulse,
// and every thread runs the same FFT plan on the same frame, so the spectra are the same to
// the bit whichever thread makes them, and the same as the loading thread alone makes them.
//
// One load holds the crew at a time; a load that finds it held (another plug-in instance
// loading at the same moment) builds on its own thread. The job, its samples, its spectra and
// the FFT object are reached only through a run taken; build() returns only once every run
// taken is complete, and the load lets go of the crew only once no helper is inside its job:
// nothing of a load runs behind it, and a helper allocates nothing once started.
//
// Failure is never the load's: a helper that cannot be started, or whose work arrays cannot
// be allocated, leaves its share to the others, and the loading thread builds whatever is
// left. Nothing is logged.
//
// Threads: hire, build and finish run on the loading thread (never the audio thread); hire
// allocates, and starts threads the first time they are wanted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "FFTReal.h"
#include "orucSampleBuffer.h"

template <typename T>
class orucPartitionCrew {
public:
    static constexpr int kRun = 8;  // partitions a thread takes at a time
    // Partitions each thread must have for a helper to be woken: waking a parked helper costs
    // the loading thread some microseconds, and a sleeping one runs its first partitions
    // some tens of microseconds later.
    static constexpr int kPartitionsPerThread = 16;
    static constexpr int kMaxHelpers = 7;  // besides the loading thread

    // Work of `parts` independent pieces, taken in runs of kRun. For the partitions of an
    // installation buildRun builds partitions first … last − 1 of both channels, with `frame`
    // (N values whose last B are zero) as its work frame and `work` as its FFT arrays (null: the
    // FFT object's own, the loading thread's). A job that transforms nothing has `half` 0 and
    // leaves the frames alone.
    struct Job {
        int parts = 0;  // P, or the pieces of another job
        int half = 0;   // B, or 0
        virtual void buildRun(int first, int last, T* frame, typename FFTReal<T>::Workspace* work) = 0;

    protected:
        ~Job() = default;
    };

    // Wakes the crew's helpers for `parts` partitions transformed through `fft`: at most
    // `allowed` − 1 of them and one per kPartitionsPerThread partitions beyond the first
    // kPartitionsPerThread (none below twice that, where waking one costs more than it saves).
    // Null when no helper is to be had, or another load holds the crew. A crew hired must be
    // let go through finish (orucCrewHandle does).
    static orucPartitionCrew* hire(FFTReal<T>& fft, int parts, int allowed);

    // Builds every piece of `job` on the calling thread and the crew's helpers (a null crew:
    // the calling thread alone), and returns once no helper is inside it. `frame` is the
    // calling thread's N values (null for a job with `half` 0). A hire may build several jobs.
    static void build(orucPartitionCrew* crew, Job& job, T* frame);

    // Ends the hire: a helper that has not come for the job never does, and it returns once no
    // helper is inside the job (a null crew: nothing).
    static void finish(orucPartitionCrew* crew);

    // Helper threads running (parked or at work), for tests.
    static int helperThreads();

    ~orucPartitionCrew();

private:
    struct Tools {
        typename FFTReal<T>::Workspace work;
        orucSampleBuffer<T> frame;  // N values, the last B zero
        explicit Tools(FFTReal<T>& fft);
    };
    // The low two bits of `phase`; the bits above count its changes.
    enum : uint32_t { kIdle = 0, kWaiting = 1, kWorking = 2, kStopping = 3 };

    orucPartitionCrew() = default;
    static orucPartitionCrew& process();
    // Gives the first `wanted` helpers work arrays for `fft`'s length and a thread; the count
    // of helpers that have both.
    int equip(FFTReal<T>& fft, int wanted);
    void help(int i);
    // Takes runs until none is left.
    void runs(T* frame, typename FFTReal<T>::Workspace* work);
    void setPhase(uint32_t state);
    // Returns once no helper is inside a job.
    void waitOutside();

    std::vector<std::unique_ptr<Tools>> tools;  // one per helper started; replaced only while no helper is inside
    std::vector<std::unique_ptr<std::thread>> threads;  // one per helper started
    long toolsLength = 0;                       // the FFT length the tools serve
    long owner = 0;                             // process id that started the threads (a forked child has none)
    int helpers = 0;                            // helpers taking part in the current hire
    Job* job = nullptr;                         // set before the phase turns to kWorking
    int parts = 0;                              // the job's P
    std::atomic<bool> held{false};              // a load holds the crew
    std::atomic<uint32_t> phase{kIdle};         // changes · 4 + kIdle / kWaiting / kWorking / kStopping
    std::atomic<int> inside{0};                 // helpers inside the current job
    std::atomic<int> nextRun{0};                // first partition of the next run to be taken
    std::atomic<int> doneParts{0};              // partitions built so far
};

// The loading thread's hold on a crew: when it goes, the hire ends (finish).
template <typename T>
class orucCrewHandle {
public:
    explicit orucCrewHandle(orucPartitionCrew<T>* crew) : crew(crew) {}
    ~orucCrewHandle() { orucPartitionCrew<T>::finish(crew); }
    orucCrewHandle(const orucCrewHandle&) = delete;
    orucCrewHandle& operator=(const orucCrewHandle&) = delete;
    orucPartitionCrew<T>* get() const { return crew; }

private:
    orucPartitionCrew<T>* crew;
};
