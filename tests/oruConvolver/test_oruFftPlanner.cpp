// The planner thread on a fresh cache, in a process of its own (FFTW's wisdom and the shared
// plans are per process): the loads of the FFT users (the cabinet's partitioned convolution, the
// amplifiers' reverb convolver, the tuner) complete without waiting for its measuring, whether
// they come while it prepares the first length (they get the lock before it measures) or while
// it holds the lock measuring one, and give correct output on estimated plans; once it has measured, FFT objects made afterwards run measured plans and
// those made before keep working on theirs; the cache it writes is there and loads.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "FFTReal.h"
#include "II_fftconv.h"
#include "oruFftWisdom.h"
#include "orucPartitionedFir.h"
#include "utl_tuner.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(120);

// The planner hook: counts the lengths prepared and measured, holds the first length prepared
// until the preparing is released and the first one measured until the measuring is.
struct Planner {
    std::mutex lock;
    std::condition_variable changed;
    int prepared = 0;
    std::vector<std::pair<int, long>> measured;  // (sample bytes, length) as the hook saw them
    bool preparingReleased = false, measuringReleased = false;
};
Planner g_planner;

void holdUntilReleased(bool measuring, int sampleBytes, long length)
{
    std::unique_lock<std::mutex> guard(g_planner.lock);
    if (measuring) {
        g_planner.measured.emplace_back(sampleBytes, length);
    } else {
        ++g_planner.prepared;
    }
    g_planner.changed.notify_all();
    g_planner.changed.wait(guard, [measuring] { return measuring ? g_planner.measuringReleased : g_planner.preparingReleased; });
}

void release(bool measuring)
{
    std::lock_guard<std::mutex> guard(g_planner.lock);
    (measuring ? g_planner.measuringReleased : g_planner.preparingReleased) = true;
    g_planner.changed.notify_all();
}

template <typename Condition>
bool waitFor(Condition condition)
{
    std::unique_lock<std::mutex> guard(g_planner.lock);
    return g_planner.changed.wait_for(guard, kDeadline, condition);
}

template <typename T>
std::vector<T> noise(std::size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1, 1);
    std::vector<T> v(count);
    for (T& x : v) x = T(dist(rng));
    return v;
}

// Forward against a direct DFT at a few bins, and the round trip, at `length`.
template <typename T>
void expectTransformCorrect(FFTReal<T>& fft, const char* when)
{
    const long n = fft.get_length();
    const std::vector<T> x = noise<T>(std::size_t(n), 3);
    std::vector<T> f(x.size()), back(x.size());
    fft.forward(x.data(), f.data());
    const double tolerance = (sizeof(T) == sizeof(float) ? 2e-5 : 1e-12) * std::sqrt(double(n)) * 4;
    for (long k : {0L, 1L, 7L, n / 4 + 1, n / 2 - 1, n / 2}) {
        double re = 0, im = 0;
        for (long i = 0; i < n; ++i) {
            const double phase = 2 * M_PI * double((k * i) % n) / double(n);
            re += double(x[std::size_t(i)]) * std::cos(phase);
            im -= double(x[std::size_t(i)]) * std::sin(phase);
        }
        EXPECT_NEAR(double(f[std::size_t(k)]), re, tolerance) << when << ", length " << n << ", bin " << k;
        if (k > 0 && k < n / 2) {
            EXPECT_NEAR(double(f[std::size_t(n / 2 + k)]), -im, tolerance) << when << ", length " << n;
        }
    }
    fft.inverse(f.data(), back.data());
    fft.rescale(back.data());
    double worst = 0;
    for (long i = 0; i < n; ++i) worst = std::max(worst, std::abs(double(back[std::size_t(i)] - x[std::size_t(i)])));
    EXPECT_LT(worst, sizeof(T) == sizeof(float) ? 1e-5 : 1e-13) << when << ", length " << n;
}

// The cabinet's convolution of 9000 taps (all four levels, transforms 128 … 8192) against the
// direct sum, over 12000 samples in blocks of 256.
template <typename T, int n>
void expectCabinetCorrect(const char* when)
{
    constexpr int kTaps = 9000, kSamples = 12000;
    const std::vector<T> h = noise<T>(kTaps, 5), x = noise<T>(kSamples, 6);
    const T* const impulse[2] = {h.data(), h.data()};
    orucPartitionedFir<T, n> fir(impulse, kTaps);
    std::vector<T> y = x;
    for (int at = 0; at < kSamples; at += 256) fir.process(y.data() + at, std::min(256, kSamples - at), 0);
    double worst = 0;
    for (int t = 0; t < kSamples; ++t) {
        double direct = 0;
        for (int m = 0; m <= std::min(t, kTaps - 1); ++m) direct += double(h[std::size_t(m)]) * double(x[std::size_t(t - m)]);
        worst = std::max(worst, std::abs(double(y[std::size_t(t)]) - direct));
    }
    EXPECT_LT(worst, sizeof(T) == sizeof(float) ? 2e-3 : 1e-9) << when;
}

// The amplifiers' reverb convolver (size code 9, the reverb's), fully wet, over a burst of
// noise; its output, to be held against another convolver's.
template <typename T, int n>
std::vector<T> reverbOutput()
{
    std::unique_ptr<II_fftconv<T, n>> reverb(createFFTConvolver<T, n>(9));
    EXPECT_TRUE(reverb);
    if (!reverb) return {};
    const std::vector<T> h = noise<T>(4000, 8);
    const T* channels[1] = {h.data()};
    reverb->installImpulse(channels, 1, int(h.size()), 22050.0f);
    reverb->setMix(10.0f);
    std::vector<T> left = noise<T>(8192, 9), right = left;
    for (int at = 0; at < 8192; at += 512) {
        T* block[2] = {left.data() + at, right.data() + at};
        reverb->processBlock(block, 512, 2);
    }
    return left;
}

// The tuner's detector names the note of 110 Hz (A 2, note 24) after a second of it.
template <typename T, int n>
void expectTunerHearsA2(const char* when)
{
    auto detector = std::make_unique<orucPitchDetector<T, n>>();
    detector->buildNoteTable(440.0);
    detector->reset(T(44100));
    for (long i = 0; i < 44100; ++i) detector->analyse(T(0.5 * std::sin(2 * M_PI * 110.0 * double(i) / 44100.0)));
    EXPECT_EQ(detector->noteIndex(), 24) << when;
}

template <typename T>
void expectPlans(bool measured, const char* when)
{
    for (long length = 128; length <= 16384; length *= 2)
        EXPECT_EQ(FFTReal<T>(length).measured(), measured) << when << ", length " << length << ", " << sizeof(T) << "-byte samples";
}

TEST(oruFftPlanner, LoadsDoNotWaitForTheMeasurerAndLaterObjectsRunItsPlans)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ostrana-planner-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(setenv("XDG_CACHE_HOME", folder.c_str(), 1), 0);
    oruFftSetPlannerHook(holdUntilReleased);

    // From the start on, a watchdog releases the planner thread should a load wait for its
    // measuring, so that the failure shows instead of the test hanging.
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool loadsDone = false, waited = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(doneLock);
        if (!doneChanged.wait_for(guard, kDeadline, [&] { return loadsDone; })) {
            waited = true;
            release(false);
            release(true);
        }
    });
    oruFftPlannerStart();
    // A load that comes while the planner thread prepares the first length, holding the lock:
    // it waits for the lock, and gets it before the thread measures anything.
    ASSERT_TRUE(waitFor([] { return g_planner.prepared > 0; })) << "the planner thread prepared nothing";
    std::thread early([] { expectCabinetCorrect<float, 0>("made while the first length was prepared"); });
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (oruFftObjectsWaitingForPlans() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_GT(oruFftObjectsWaitingForPlans(), 0) << "the early load never waited for the planner lock";
    release(false);
    early.join();
    ASSERT_TRUE(waitFor([] { return !g_planner.measured.empty(); })) << "the planner thread never started measuring";
    // The measurer now holds the planner lock.
    const char* const estimated = "made while a length was measured";
    auto earlyFloat = std::make_unique<FFTReal<float>>(16384);
    auto earlyDouble = std::make_unique<FFTReal<double>>(8192);
    expectCabinetCorrect<float, 0>(estimated);
    expectCabinetCorrect<double, 1>(estimated);
    const std::vector<float> reverbFloatEarly = reverbOutput<float, 0>();
    const std::vector<double> reverbDoubleEarly = reverbOutput<double, 1>();
    expectTunerHearsA2<float, 0>(estimated);
    expectTunerHearsA2<double, 1>(estimated);
    expectPlans<float>(false, estimated);
    expectPlans<double>(false, estimated);
    {
        std::lock_guard<std::mutex> guard(doneLock);
        loadsDone = true;
        doneChanged.notify_all();
    }
    watchdog.join();
    EXPECT_FALSE(waited) << "a load waited for the planner thread's measuring";
    {
        std::lock_guard<std::mutex> guard(g_planner.lock);
        EXPECT_EQ(g_planner.measured.size(), 1u) << "the measurer went on while it was held";
    }

    release(true);
    oruFftPlannerWait();
    oruFftSetPlannerHook(nullptr);
    EXPECT_EQ(g_planner.measured.size(), 16u);  // 128 … 16384, both precisions, each once
    const char* const measured = "made after the measuring";
    expectPlans<float>(true, measured);
    expectPlans<double>(true, measured);
    expectTransformCorrect(*earlyFloat, estimated);
    expectTransformCorrect(*earlyDouble, estimated);
    EXPECT_FALSE(earlyFloat->measured());
    FFTReal<float> lateFloat(16384);
    expectTransformCorrect(lateFloat, measured);
    expectCabinetCorrect<double, 1>(measured);

    // The reverb on estimated plans gives, to rounding, what it gives on measured ones.
    const std::vector<float> reverbFloat = reverbOutput<float, 0>();
    const std::vector<double> reverbDouble = reverbOutput<double, 1>();
    ASSERT_EQ(reverbFloat.size(), reverbFloatEarly.size());
    ASSERT_EQ(reverbDouble.size(), reverbDoubleEarly.size());
    double energy = 0, worstFloat = 0, worstDouble = 0;
    for (std::size_t i = 0; i < reverbFloat.size(); ++i) {
        energy += double(reverbDouble[i]) * double(reverbDouble[i]);
        worstFloat = std::max(worstFloat, double(std::abs(reverbFloat[i] - reverbFloatEarly[i])));
        worstDouble = std::max(worstDouble, std::abs(reverbDouble[i] - reverbDoubleEarly[i]));
    }
    EXPECT_GT(energy, 1.0);  // the reverb sounded
    EXPECT_LT(worstFloat, 1e-3);
    EXPECT_LT(worstDouble, 1e-10);

    // The cache the planner wrote, under the folder named at its start.
    const std::string cache = (folder / "ostrana" / "fftw-wisdom").string();
    EXPECT_TRUE(std::filesystem::exists(cache));
    EXPECT_TRUE(oruFftWisdomLoad(cache));
    std::filesystem::remove_all(folder);
}

}  // namespace
