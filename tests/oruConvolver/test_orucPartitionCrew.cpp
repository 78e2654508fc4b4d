// The partition crew: every partition of a job is built exactly once, whichever threads take
// its runs; short jobs get no helpers; the helpers are the process's, kept between loads; one
// load holds them at a time; nothing of a load runs once it has let go of the crew.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "FFTReal.h"
#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "orucPartitionCrew.h"

namespace {

template <typename T>
class PartitionCrew : public ::testing::Test {};
TYPED_TEST_SUITE(PartitionCrew, oruSampleTypes);

// A job whose partition k is the transform of a frame holding k + 1 at sample k mod B; it
// counts how often each partition was built (each is written by one thread only).
template <typename T>
struct CountingJob final : orucPartitionCrew<T>::Job {
    FFTReal<T>& fft;
    std::vector<int> builds;
    std::vector<T> spectra;

    CountingJob(FFTReal<T>& fft, int parts) : fft(fft), builds(parts), spectra(std::size_t(parts) * fft.get_length())
    {
        this->parts = parts;
        this->half = int(fft.get_length() / 2);
    }

    void buildRun(int first, int last, T* frame, typename FFTReal<T>::Workspace* work) override
    {
        for (int k = first; k < last; ++k) {
            std::fill(frame, frame + this->half, T(0));
            frame[k % this->half] = T(k + 1);
            T* spectrum = spectra.data() + std::size_t(k) * fft.get_length();
            if (work)
                fft.forward(frame, spectrum, *work);
            else
                fft.forward(frame, spectrum);
            ++builds[std::size_t(k)];
        }
    }
};

TYPED_TEST(PartitionCrew, EveryPartitionIsBuiltOnceAndAsTheLoadingThreadAloneBuildsIt)
{
    using T = TypeParam;
    FFTReal<T> fft(128);
    constexpr int kFewest = 2 * orucPartitionCrew<T>::kPartitionsPerThread;  // the fewest that get a helper
    for (int parts : {1, 31, kFewest - 1, kFewest, 200, 1001}) {
        CountingJob<T> alone(fft, parts), crewed(fft, parts);
        std::vector<T> frame(128), crewFrame(128);
        orucPartitionCrew<T>::build(nullptr, alone, frame.data());
        {
            const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(fft, parts, 4)};
            EXPECT_EQ(crew.get() != nullptr, parts >= kFewest) << parts << " partitions: helpers only where they pay";
            orucPartitionCrew<T>::build(crew.get(), crewed, crewFrame.data());
        }
        for (int k = 0; k < parts; ++k) {
            ASSERT_EQ(alone.builds[std::size_t(k)], 1) << k;
            ASSERT_EQ(crewed.builds[std::size_t(k)], 1) << parts << " partitions, " << k;
        }
        EXPECT_EQ(crewed.spectra, alone.spectra) << parts;
    }
}

TYPED_TEST(PartitionCrew, OneThreadAllowedHiresNoHelper)
{
    FFTReal<TypeParam> fft(128);
    EXPECT_EQ(orucPartitionCrew<TypeParam>::hire(fft, 100000, 1), nullptr);
    EXPECT_EQ(orucPartitionCrew<TypeParam>::hire(fft, 100000, 0), nullptr);
}

// A load that ends before its build (a refused impulse) lets the helpers go without a job,
// and later loads work as the first would have, on the same threads. While one load holds the
// crew, another (a second plug-in instance) gets none and builds alone.
TYPED_TEST(PartitionCrew, HelpersStayForTheNextLoadAndServeOneLoadAtATime)
{
    using T = TypeParam;
    FFTReal<T> fft(256);
    constexpr int kAll = orucPartitionCrew<T>::kMaxHelpers + 1;
    for (int i = 0; i < 20; ++i) {
        const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(fft, 1000, kAll)};
        ASSERT_NE(crew.get(), nullptr);
    }
    const int started = orucPartitionCrew<T>::helperThreads();
    EXPECT_EQ(started, orucPartitionCrew<T>::kMaxHelpers);

    FFTReal<T> longer(512);
    for (FFTReal<T>* transform : {&fft, &longer, &fft}) {
        const long n = transform->get_length();
        CountingJob<T> job(*transform, 300), alone(*transform, 300);
        std::vector<T> frame(static_cast<std::size_t>(n)), aloneFrame(static_cast<std::size_t>(n));
        {
            const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(*transform, 300, kAll)};
            ASSERT_NE(crew.get(), nullptr);
            const orucCrewHandle<T> second{orucPartitionCrew<T>::hire(*transform, 300, kAll)};
            EXPECT_EQ(second.get(), nullptr) << "one load at a time";
            orucPartitionCrew<T>::build(second.get(), alone, aloneFrame.data());
            orucPartitionCrew<T>::build(crew.get(), job, frame.data());
        }
        for (int k = 0; k < 300; ++k) ASSERT_EQ(job.builds[std::size_t(k)], 1) << n << ": " << k;
        EXPECT_EQ(job.spectra, alone.spectra) << n;
    }
    EXPECT_EQ(orucPartitionCrew<T>::helperThreads(), started) << "helpers are kept, not started again";
}

// Helpers wake late on a busy machine: a load that let go of its crew before they came would
// leave them working on its job (or a helper allocating) while the audio thread already plays
// the new impulse. Once a crew's handle is gone, nothing of it runs: not helpers that never
// saw a job, not those of a finished build.
TYPED_TEST(PartitionCrew, NothingOfACrewRunsOnceItsHandleIsGone)
{
    using T = TypeParam;
    FFTReal<T> fft(256);
    CountingJob<T> job(fft, 1000);
    std::vector<T> frame(256);
    long after = 0;
    for (int round = 0; round < 40; ++round) {
        {
            const orucCrewHandle<T> crew{orucPartitionCrew<T>::hire(fft, 1000, 4)};
            ASSERT_NE(crew.get(), nullptr);
            if (round % 2) orucPartitionCrew<T>::build(crew.get(), job, frame.data());
        }
        const oruScopedAllocationCount count;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        after += count.allocations();
    }
    EXPECT_EQ(after, 0) << "a helper ran after its load had ended";
}

}  // namespace
