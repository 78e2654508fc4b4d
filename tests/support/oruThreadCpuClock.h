#pragma once
// The CPU time the calling thread has used, as a std::chrono clock. A bound on how long some
// work may take, measured on it, holds on a busy machine: the time the thread waited for a core
// is not in it, only what the work itself cost.
#include <time.h>

#include <chrono>

struct oruThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<oruThreadCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(rep(t.tv_sec) * 1000000000 + t.tv_nsec));
    }
};
