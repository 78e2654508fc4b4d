// The reverb convolver's impulse loading: reading the file, trimming, conversion, level,
// partitioning, and every way a file can fail (one posted box, the previous impulse kept,
// no hang).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

#include "impulseTestSupport.h"
#include "orucConvolver.h"
#include "orucFFTConvolver.h"
#include "orucPreparedImpulseCache.h"
#include "oruPrecision.h"

namespace {

const float kStartThreshold = 0.024801338f;  // e^(−32/8.656) in single precision
const double kTargetRms = 0.0017398195;      // e^(−55/8.656)

template <typename T>
class ImpulseLoading : public ::testing::Test {
public:
    static constexpr int p = oruPrecisionOf<T>::n;
    using Conv = orucFFTConvolver<T, p, 7, 128>;  // B = 64
    static constexpr int N = 128;
    static constexpr int B = 64;
    static double tolerance() { return std::is_same_v<T, float> ? 1e-5 : 1e-10; }

    // The installed impulse of channel c back in the time domain: the inverse of each
    // partition (N · partition samples) without the 22050 / rate scale.
    static std::vector<double> installed(Conv& conv, int c, float targetRate)
    {
        std::vector<double> h;
        std::vector<T> spectrum(N), out(N);
        for (int k = 0; k < conv.getPartitionCount(); ++k) {
            std::memcpy(spectrum.data(), conv.getPartition(c, k), sizeof(T) * N);
            conv.getFFT().inverse(spectrum.data(), out.data());
            for (int j = 0; j < B; ++j) h.push_back(double(out[j]) * targetRate / 22050.0);
        }
        return h;
    }

    static double rms(const std::vector<double>& h, int n)
    {
        double s = 0;
        for (int i = 0; i < n; ++i) s += h[i] * h[i];
        return std::sqrt(s / n);
    }

    static orucImpulseSettings settingsFor(const std::string& path, bool halfRate = false)
    {
        orucImpulseSettings s{};
        std::strncpy(s.name, path.c_str(), sizeof(s.name) - 1);
        s.inBaseDir = false;
        s.halfRate = halfRate;
        s.mix = 5.0f;
        return s;
    }
};
TYPED_TEST_SUITE(ImpulseLoading, oruSampleTypes);

}  // namespace

TYPED_TEST(ImpulseLoading, SilentLeftStaysSilentAndRightReachesTheTargetRms)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    std::vector<T> stereo;
    for (int i = 0; i < 300; ++i) {
        stereo.push_back(T(0));
        stereo.push_back(T(i >= 10 && i < 200 ? 0.5 * std::sin(0.1 * i) + 0.3 : 0.0));
    }
    int frames = 300;
    LoadWitness witness;
    ASSERT_TRUE(conv.prepareImpulse(stereo.data(), frames, 2, 44100, 44100));
    EXPECT_EQ(frames, 190);  // trimmed to samples 10 … 199, same rate
    EXPECT_TRUE(witness.logged(ORU_LOG_VERBOSE, "Triming impulse file to 190 samples"));
    const auto left = TestFixture::installed(conv, 0, 44100);
    const auto right = TestFixture::installed(conv, 1, 44100);
    for (double x : left) ASSERT_EQ(x, 0.0);
    EXPECT_NEAR(TestFixture::rms(right, frames), kTargetRms, kTargetRms * 1e-5);
    EXPECT_EQ(conv.getPartitionCount(), 190 / 64 + 1);
}

TYPED_TEST(ImpulseLoading, NothingAboveTheStartThresholdIsUsedAsItCame)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    // The largest sample equals the threshold exactly, so it does not count.
    std::vector<T> mono(100, T(0.01));
    mono[40] = T(kStartThreshold);
    mono[41] = T(-kStartThreshold);
    int frames = 100;
    LoadWitness witness;
    ASSERT_TRUE(conv.prepareImpulse(mono.data(), frames, 1, 48000, 44100));
    EXPECT_EQ(frames, 100) << "no trimming and no conversion although the rates differ";
    EXPECT_FALSE(witness.logged(ORU_LOG_VERBOSE, "Triming"));
    const auto h = TestFixture::installed(conv, 1, 44100);
    for (int i = 0; i < 100; ++i) ASSERT_NEAR(h[i], double(mono[i]), TestFixture::tolerance()) << i;
}

TYPED_TEST(ImpulseLoading, PartitionCountAndScale)
{
    using T = TypeParam;
    const struct {
        int n;
        int partitions;
    } cases[] = {{256, 5}, {255, 4}, {64, 2}, {1, 1}};
    for (const auto& c : cases) {
        typename TestFixture::Conv conv;
        std::vector<T> mono(c.n, T(0.5));
        int frames = c.n;
        ASSERT_TRUE(conv.prepareImpulse(mono.data(), frames, 1, 44100, 44100));
        EXPECT_EQ(frames, c.n);
        EXPECT_EQ(conv.getPartitionCount(), c.partitions) << c.n;
    }
    // One sample of 1: not converted (three samples or fewer), levelled to the target RMS, and
    // scaled by 22050/44100 · 1/N — for L = 9 at 44100 Hz 1/1024 — so every bin of the first
    // partition is target/1024.
    orucFFTConvolver<T, TestFixture::p, 9, 512> big;
    const T one[1] = {T(1)};
    int frames = 1;
    ASSERT_TRUE(big.prepareImpulse(one, frames, 1, 8000, 44100));
    EXPECT_EQ(frames, 1);
    EXPECT_NEAR(double(big.getPartition(0, 0)[0]), kTargetRms / 1024, kTargetRms / 1024 * 1e-6);
    EXPECT_NEAR(double(big.getPartition(1, 0)[1]), kTargetRms / 1024, kTargetRms / 1024 * 1e-6);
}

TYPED_TEST(ImpulseLoading, ConversionFollowsTheTargetRate)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    std::vector<T> mono(1000, T(0.25));
    int frames = 1000;
    ASSERT_TRUE(conv.prepareImpulse(mono.data(), frames, 1, 22050, 44100));
    EXPECT_EQ(frames, 2000);
    EXPECT_EQ(conv.getPartitionCount(), 2000 / 64 + 1);
}

TYPED_TEST(ImpulseLoading, AShorterSecondLoadShrinksAndStartsFromSilence)
{
    using T = TypeParam;
    typename TestFixture::Conv conv, fresh;
    std::vector<T> longOne(1000), shortOne(100);
    for (int i = 0; i < 1000; ++i) longOne[i] = T(std::cos(0.05 * i) * std::exp(-0.003 * i));
    for (int i = 0; i < 100; ++i) shortOne[i] = T(std::sin(0.2 * i + 0.5));
    int frames = 1000;
    ASSERT_TRUE(conv.prepareImpulse(longOne.data(), frames, 1, 44100, 44100));
    std::vector<T> noise(640);  // whole partitions: the input FIFO is empty afterwards
    for (int i = 0; i < 640; ++i) noise[i] = T(std::sin(1.3 * i) * 0.7);
    T* ch[2] = {noise.data(), noise.data()};
    conv.processBlock(ch, 640, 1);

    frames = 100;
    ASSERT_TRUE(conv.prepareImpulse(shortOne.data(), frames, 1, 44100, 44100));
    frames = 100;
    ASSERT_TRUE(fresh.prepareImpulse(shortOne.data(), frames, 1, 44100, 44100));
    EXPECT_EQ(conv.getPartitionCount(), 2);
    // The input history holds nothing of the earlier signal: once the output FIFO has handed
    // out what was pending (3B samples and one partition of overlap), both give the same.
    const int B = TestFixture::B;
    std::vector<T> a(1200), b(1200);
    for (int i = 0; i < 1200; ++i) a[i] = b[i] = T(std::cos(0.7 * i));
    conv.processChannel(a.data(), 1200, 0, 1);
    fresh.processChannel(b.data(), 1200, 0, 1);
    for (int i = 4 * B; i < 1200; ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TYPED_TEST(ImpulseLoading, ReloadsReusingOldStoresMatchAFreshLoad)
{
    using T = TypeParam;
    const auto impulse = [](int n, double w) {
        std::vector<T> h(n);
        for (int i = 0; i < n; ++i) h[i] = T(std::cos(w * i) * std::exp(-2.0 * i / n));
        return h;
    };
    const std::vector<T> a = impulse(1000, 0.05), b = impulse(100, 0.3), c = impulse(900, 0.11);
    typename TestFixture::Conv conv;
    std::vector<T> noise(640);
    for (int i = 0; i < 640; ++i) noise[i] = T(std::sin(2.1 * i));
    // long, short, long again (into the stores the first long load left), and once more
    for (const std::vector<T>* h : {&a, &b, &c, &a}) {
        int frames = int(h->size());
        ASSERT_TRUE(conv.prepareImpulse(h->data(), frames, 1, 44100, 44100));
        typename TestFixture::Conv fresh;
        frames = int(h->size());
        ASSERT_TRUE(fresh.prepareImpulse(h->data(), frames, 1, 44100, 44100));
        ASSERT_EQ(conv.getPartitionCount(), fresh.getPartitionCount());
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < conv.getPartitionCount(); ++k)
                for (int j = 0; j < TestFixture::N; ++j)
                    ASSERT_EQ(conv.getPartition(ch, k)[j], fresh.getPartition(ch, k)[j]) << k << " " << j;
        std::vector<T> x = noise;
        conv.processChannel(x.data(), 640, 0, 1);  // leaves history behind for the next load
    }
}

// Helper threads build the partitions of long impulses; the partitions are the very ones the
// loading thread alone builds, on every path a load takes (levelled, converted, as it came,
// handed in, read from a file), for lengths that give two to eight threads and a short last
// run, and again when a load reuses the stores of the one before.
TYPED_TEST(ImpulseLoading, HelperThreadsBuildTheSamePartitionsAsTheLoadingThreadAlone)
{
    using T = TypeParam;
    using Conv = typename TestFixture::Conv;  // B = 64
    const auto sameBits = [](Conv& a, Conv& b) {
        if (a.getPartitionCount() != b.getPartitionCount()) return false;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < a.getPartitionCount(); ++k)
                if (std::memcmp(a.getPartition(c, k), b.getPartition(c, k), sizeof(T) * TestFixture::N) != 0) return false;
        return true;
    };
    const auto stereo = [](int frames, double w) {
        std::vector<T> x(2 * std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            const double decay = 0.9 * std::exp(-4.0 * i / frames);
            x[2 * std::size_t(i)] = T(decay * std::cos(w * i));
            x[2 * std::size_t(i) + 1] = T(decay * std::sin(1.7 * w * i + 0.3));
        }
        return x;
    };
    LoadWitness witness;
    Conv serial, threaded;
    serial.setLoadThreads(1);
    threaded.setLoadThreads(Conv::kDefaultLoadThreads);
    ASSERT_EQ(serial.getLoadThreads(), 1);
    ASSERT_EQ(threaded.getLoadThreads(), 8);
    // 2 000 … 64 001 frames: 32 … 1 001 partitions of 64.
    for (const int frames : {2000, 4500, 8190, 10000, 20013, 64001, 20013}) {
        const std::vector<T> x = stereo(frames, 0.01 + frames * 1e-7);
        for (const float fileRate : {44100.0f, 32000.0f}) {
            int a = frames, b = frames;
            ASSERT_TRUE(serial.prepareImpulse(x.data(), a, 2, fileRate, 44100));
            ASSERT_TRUE(threaded.prepareImpulse(x.data(), b, 2, fileRate, 44100));
            EXPECT_EQ(a, b);
            EXPECT_TRUE(sameBits(serial, threaded)) << frames << " frames at " << fileRate << " Hz";
        }
        // Nothing above the start threshold: used as it came.
        std::vector<T> quiet(x);
        for (T& v : quiet) v *= T(0.02);
        int a = frames, b = frames;
        ASSERT_TRUE(serial.prepareImpulse(quiet.data(), a, 2, 44100, 44100));
        ASSERT_TRUE(threaded.prepareImpulse(quiet.data(), b, 2, 44100, 44100));
        EXPECT_TRUE(sameBits(serial, threaded)) << frames << " frames as they came";

        std::vector<T> left(std::size_t(frames), T(0)), right(std::size_t(frames), T(0));
        for (int i = 0; i < frames; ++i) {
            left[std::size_t(i)] = x[2 * std::size_t(i)];
            right[std::size_t(i)] = x[2 * std::size_t(i) + 1];
        }
        const T* channels[2] = {left.data(), right.data()};
        serial.installImpulse(channels, 2, frames, 48000);
        threaded.installImpulse(channels, 2, frames, 48000);
        EXPECT_TRUE(sameBits(serial, threaded)) << frames << " frames handed in";

        std::vector<float> file(x.begin(), x.end());
        const std::string path = witness.write("ir" + std::to_string(frames) + ".wav", floatWav(file, 2, 44100));
        serial.loadImpulse(44100, TestFixture::settingsFor(path), "");
        threaded.loadImpulse(44100, TestFixture::settingsFor(path), "");
        EXPECT_TRUE(sameBits(serial, threaded)) << frames << " frames from a file";
    }
    EXPECT_TRUE(witness.boxes().empty());
}

// The level counts every sample of each channel once and each channel on its own, whatever
// the length (a short tail after the vector steps, chunk edges, several chunks measured by
// helper threads) and layout (interleaved stereo, mono, converted channels). The last frame is
// the loudest, so a tail left out shows; a NaN in one channel spoils only that channel's level.
TYPED_TEST(ImpulseLoading, TheLevelCountsEverySampleOfEachChannelOnce)
{
    using T = TypeParam;
    using Conv = typename TestFixture::Conv;
    for (const int frames : {1, 2, 31, 33, 2047, 2049, 5000, 70001}) {
        std::vector<T> stereo(2 * std::size_t(frames)), mono(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            stereo[2 * std::size_t(i)] = T(0.1 * std::sin(0.37 * i) + 0.05);
            stereo[2 * std::size_t(i) + 1] = T(0.01 * std::cos(0.11 * i));
            mono[std::size_t(i)] = T(0.2 * std::sin(0.05 * i));
        }
        stereo[2 * std::size_t(frames) - 2] = T(0.9);
        stereo[2 * std::size_t(frames) - 1] = T(-0.8);
        mono[std::size_t(frames) - 1] = T(0.7);
        for (const int threads : {1, Conv::kDefaultLoadThreads}) {
            for (const float fileRate : {44100.0f, 32000.0f}) {
                for (const int channels : {2, 1}) {
                    Conv conv;
                    conv.setLoadThreads(threads);
                    int n = frames;
                    ASSERT_TRUE(conv.prepareImpulse(channels == 2 ? stereo.data() : mono.data(), n, channels, fileRate, 44100));
                    for (int c = 0; c < 2; ++c)
                        EXPECT_NEAR(TestFixture::rms(TestFixture::installed(conv, c, 44100), n), kTargetRms, kTargetRms * 1e-5)
                            << frames << " frames, " << channels << " channel(s) at " << fileRate << " Hz, channel " << c
                            << ", " << threads << " thread(s)";
                }
            }
            std::vector<T> spoilt(stereo);
            spoilt[2 * std::size_t(frames / 2) + 1] = std::numeric_limits<T>::quiet_NaN();
            Conv conv;
            conv.setLoadThreads(threads);
            int n = frames;
            ASSERT_TRUE(conv.prepareImpulse(spoilt.data(), n, 2, 44100, 44100));
            EXPECT_NEAR(TestFixture::rms(TestFixture::installed(conv, 0, 44100), n), kTargetRms, kTargetRms * 1e-5)
                << frames << " frames, NaN in the other channel";
        }
    }
}

// The trim finds the first frame above the start threshold and the last above the end
// threshold wherever they lie, also right at either side of a long stretch of silence (the
// scans pass silence in runs of frames); values below the end threshold and NaN never count.
TYPED_TEST(ImpulseLoading, TrimFindsBothEdgesAcrossLongSilence)
{
    using T = TypeParam;
    const struct {
        int frames, channels, loudChannel, first, last;
    } cases[] = {
        {1000, 2, 1, 0, 999},   {1000, 2, 0, 255, 256},  {1000, 2, 1, 256, 767}, {1000, 2, 1, 257, 768},
        {5000, 2, 0, 4095, 4095}, {5000, 2, 1, 1, 4998}, {600, 1, 0, 511, 512},  {600, 1, 0, 0, 0},
        {3000, 1, 0, 2047, 2999},
    };
    for (const auto& c : cases) {
        std::vector<T> samples(std::size_t(c.frames) * c.channels, T(1e-5));
        const auto at = [&](int i) -> T& { return samples[std::size_t(i) * c.channels + c.loudChannel]; };
        for (int i = c.first; i <= c.last; ++i) at(i) = T(1e-3);  // between the thresholds
        at(c.first) = T(0.5);
        if (c.last > c.first) at(c.last) = T(1e-4);
        if (c.first > 0) at(c.first - 1) = std::numeric_limits<T>::quiet_NaN();
        if (c.last + 1 < c.frames) at(c.last + 1) = std::numeric_limits<T>::quiet_NaN();
        typename TestFixture::Conv conv;
        int frames = c.frames;
        ASSERT_TRUE(conv.prepareImpulse(samples.data(), frames, c.channels, 44100, 44100));
        EXPECT_EQ(frames, c.last + 1 - c.first) << c.frames << " " << c.first << " " << c.last;
    }
}

// Non-finite values read as 0 wherever they lie in the file (the reader tests it in runs of
// values); every other value is read as it is.
TEST(oruImpulseFileRead, NonFiniteValuesBecomeZeroAndTheRestStays)
{
    LoadWitness witness;
    std::vector<float> samples(5000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(0.01f * float(i)) + 1e-3f;
    const std::size_t bad[] = {0, 1023, 1024, 1025, 2047, 4096, 4999};
    for (std::size_t i = 0; i < std::size(bad); ++i)
        samples[bad[i]] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                          : i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                       : -std::numeric_limits<float>::infinity();
    const std::string path = witness.write("nonfinite.wav", floatWav(samples, 2, 44100));
    oruImpulseFile file;
    ASSERT_EQ(oruReadImpulseFile(path, 1000000, file), oruImpulseReadStatus::Loaded);
    ASSERT_EQ(file.frames, 2500);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const bool isBad = std::find(std::begin(bad), std::end(bad), i) != std::end(bad);
        ASSERT_EQ(file.samples[i], isBad ? 0.0f : samples[i]) << i;
    }
}

// Owners reload at every preparation. The same file for the same rate keeps the installed
// partitions (no conversion, no transforms) and starts them afresh; another rate or other
// samples give a new installation, each as a fresh convolver would have it.
TYPED_TEST(ImpulseLoading, ReloadingTheSameFileKeepsThePartitionsAndStartsAfresh)
{
    using T = TypeParam;
    using Conv = typename TestFixture::Conv;
    LoadWitness witness;
    const auto writeImpulse = [&](double w) {
        std::vector<float> samples(2 * 700);
        for (int i = 0; i < 700; ++i) {
            samples[2 * i] = float(std::cos(w * i) * std::exp(-3.0 * i / 700));
            samples[2 * i + 1] = float(std::sin(w * i + 0.2) * std::exp(-3.0 * i / 700));
        }
        return witness.write("ir.wav", floatWav(samples, 2, 44100));
    };
    // Whole partitions, so that no input waits in a FIFO across a load; what the output FIFO
    // still holds (3B samples and one partition of overlap) is skipped.
    const auto run = [](Conv& conv) {
        std::vector<T> x(896);
        for (int i = 0; i < 896; ++i) x[i] = T(std::sin(0.37 * i));
        conv.processChannel(x.data(), 896, 1, 2);
        return std::vector<T>(x.begin() + 4 * TestFixture::B, x.end());
    };
    const auto sameAs = [&](Conv& conv, const std::string& path, float rate) {
        Conv fresh;
        fresh.loadImpulse(rate, TestFixture::settingsFor(path), "");
        if (conv.getPartitionCount() != fresh.getPartitionCount()) return false;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < conv.getPartitionCount(); ++k)
                if (std::memcmp(conv.getPartition(c, k), fresh.getPartition(c, k), sizeof(T) * TestFixture::N) != 0)
                    return false;
        return run(conv) == run(fresh);
    };

    const std::string path = writeImpulse(0.05);
    Conv conv;
    conv.loadImpulse(44100, TestFixture::settingsFor(path), "");
    const T* partitions = conv.getPartition(0, 0);
    run(conv);  // leaves history behind
    conv.loadImpulse(44100, TestFixture::settingsFor(path), "");
    EXPECT_EQ(conv.getPartition(0, 0), partitions) << "kept";
    EXPECT_EQ(conv.getSamplePos(1), 0);
    EXPECT_TRUE(sameAs(conv, path, 44100));

    conv.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_NE(conv.getPartition(0, 0), partitions) << "converted for the new rate";
    EXPECT_TRUE(sameAs(conv, path, 48000));

    writeImpulse(0.3);
    conv.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_TRUE(sameAs(conv, path, 48000)) << "the file's new samples";

    // An impulse installed by hand replaces the file's: the next load installs the file again.
    std::vector<T> hand(300, T(0.1));
    const T* channels[2] = {hand.data(), hand.data()};
    conv.installImpulse(channels, 2, 300, 48000);
    conv.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_TRUE(sameAs(conv, path, 48000));
    EXPECT_TRUE(witness.boxes().empty());
}

TYPED_TEST(ImpulseLoading, LoadReadsAFileAndCutsItAtAMillionFrames)
{
    using T = TypeParam;
    LoadWitness witness;
    std::vector<float> samples(1500000, 0.5f);
    const std::string path = witness.write("long.wav", floatWav(samples, 1, 44100));
    orucFFTConvolver<T, TestFixture::p, 14, 16384> conv;
    conv.loadImpulse(44100, TestFixture::settingsFor(path), "");
    EXPECT_TRUE(witness.logged(ORU_LOG_VERBOSE, "Loading impulse file with 1000000 impulses."));
    EXPECT_EQ(conv.getPartitionCount(), 1000000 / 8192 + 1);
    EXPECT_TRUE(witness.boxes().empty());
}

TYPED_TEST(ImpulseLoading, BaseDirectoryHalfRateAndNonFiniteSamples)
{
    LoadWitness witness;
    // NaN and infinity read as 0: the impulse keeps its level and every value is finite.
    std::vector<float> samples(400, 0.0f);
    for (int i = 0; i < 200; ++i) samples[2 * i] = samples[2 * i + 1] = 0.5f * std::cos(0.3f * i);
    samples[50] = std::numeric_limits<float>::quiet_NaN();
    samples[51] = std::numeric_limits<float>::infinity();
    witness.write("ir.wav", floatWav(samples, 2, 22050));
    typename TestFixture::Conv conv;
    orucImpulseSettings s = TestFixture::settingsFor("ir.wav", true);
    s.inBaseDir = true;
    conv.loadImpulse(88200, s, witness.folder() + "/");
    EXPECT_TRUE(witness.boxes().empty());
    // Half of 88200 is 44100: twice the file's rate.
    const auto h = TestFixture::installed(conv, 0, 44100);
    ASSERT_GT(conv.getPartitionCount(), 6);
    for (double x : h) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(TestFixture::rms(h, 390), kTargetRms * 0.9);
}

TYPED_TEST(ImpulseLoading, AFailedLoadReportsOnceAndKeepsThePreviousImpulse)
{
    using T = TypeParam;
    LoadWitness witness;
    const Bytes goodData = floatWav(std::vector<float>(300, 0.3f), 1, 44100);
    const std::string good = witness.write("good.wav", goodData);
    Bytes shortData = goodData;
    shortData.resize(shortData.size() - 100);
    const std::string fifo = witness.folder() + "/fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = witness.folder() + "/sub";
    std::filesystem::create_directory(dir);
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const struct {
        const char* what;
        std::string path;
        float engineRate;
        oruLogLevel level;
        const char* row;  // the row the failure leaves (null: the box alone)
    } cases[] = {
        {"missing", witness.folder() + "/none.wav", 44100, ORU_LOG_ERROR, "Could not open file"},
        {"directory", dir, 44100, ORU_LOG_ERROR, "Could not open file"},
        {"three channels", witness.write("three.wav", floatWav(std::vector<float>(30, 0.3f), 3, 44100)), 44100, 0,
         nullptr},
        {"short data", witness.write("short.wav", shortData), 44100, ORU_LOG_VERBOSE, "No impulse file loaded."},
        {"not RIFF", witness.write("text.wav", Bytes("just some text, not a sound file")), 44100, ORU_LOG_WARNING,
         "is not a riff file..."},
        {"rate 0", witness.write("rate0.wav", floatWav(std::vector<float>(300, 0.3f), 1, 0)), 44100,
         ORU_LOG_VERBOSE, "No impulse file loaded."},
        {"rate 1 at 192 kHz", witness.write("rate1.wav", floatWav(std::vector<float>(300, 0.3f), 1, 1)), 192000,
         ORU_LOG_ERROR, "cannot be converted"},
        {"NaN engine rate", good, nan, ORU_LOG_ERROR, "Impulse refused"},
        {"FIFO", fifo, 44100, ORU_LOG_ERROR, "Could not open file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        typename TestFixture::Conv conv;
        conv.loadImpulse(44100, TestFixture::settingsFor(good), "");
        ASSERT_EQ(conv.getPartitionCount(), 300 / 64 + 1);
        const std::vector<T> before(conv.getPartition(0, 0), conv.getPartition(0, 0) + TestFixture::N);
        LoadWitness after;
        const orucImpulseSettings s = TestFixture::settingsFor(c.path);
        auto load = std::async(std::launch::async, [&] { conv.loadImpulse(c.engineRate, s, ""); });
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Unblock a reader stuck on the FIFO before failing, so the test can end.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            load.wait();
            FAIL() << "the load hung";
        }
        if (c.row) {
            EXPECT_TRUE(after.logged(c.level, c.row));
        }
        const auto boxes = after.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Could not load file " + c.path);
        ASSERT_EQ(conv.getPartitionCount(), 300 / 64 + 1);
        EXPECT_EQ(std::vector<T>(conv.getPartition(0, 0), conv.getPartition(0, 0) + TestFixture::N), before);
    }
}

// The WAV fuzz target's seed files, each cut at every length and with every byte inverted,
// through both loaders: no load shows more than one box, and whatever is installed is finite.
TYPED_TEST(ImpulseLoading, FuzzSeedsThroughBothLoaders)
{
    using T = TypeParam;
    std::vector<Bytes> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(OSTRANA_WAV_SEEDS)) {
        const Bytes seed = readBytes(entry.path().string());
        for (std::size_t cut = 0; cut <= seed.size(); ++cut) inputs.push_back(seed.substr(0, cut));
        for (std::size_t i = 0; i < seed.size(); ++i) {
            Bytes flipped = seed;
            flipped[i] = char(~flipped[i]);
            inputs.push_back(flipped);
        }
    }
    ASSERT_GT(inputs.size(), 500u);
    LoadWitness witness;
    const std::string path = witness.folder() + "/fuzz.wav";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        writeBytes(path, inputs[i]);
        typename TestFixture::Conv conv;
        conv.loadImpulse(44100, TestFixture::settingsFor(path), "");
        const std::size_t afterReverb = witness.boxes().size();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < conv.getPartitionCount(); ++k)
                for (int j = 0; j < TestFixture::N; ++j) ASSERT_TRUE(std::isfinite(conv.getPartition(c, k)[j])) << i;
        const orucConvolver<T, TestFixture::p> reader(path, 48000, -32);
        const std::size_t afterReader = witness.boxes().size();
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < reader.m_iLength; ++k) ASSERT_TRUE(std::isfinite(reader.m_pTaps[c][k])) << i;
        // At most one box each; a reader that reports a failure is empty (an impulse
        // converted to nothing leaves it empty without a failure).
        ASSERT_LE(afterReverb, 1u) << i;
        ASSERT_LE(afterReader - afterReverb, 1u) << i;
        ASSERT_TRUE(afterReader == afterReverb || reader.isEmpty()) << i;
        witness.script.shown.clear();
    }
}

TEST(orucImpulseName, StopsAtTheFirstZeroAndNeverLeavesTheField)
{
    orucImpulseSettings s;
    std::memset(&s, 'x', sizeof(s));  // a damaged record: no zero in the name at all
    EXPECT_EQ(orucImpulseName(s), std::string(256, 'x'));
    std::strcpy(s.name, "Amps/Corvane.ewav");
    EXPECT_EQ(orucImpulseName(s), "Amps/Corvane.ewav");
    s.name[0] = '\0';
    EXPECT_EQ(orucImpulseName(s), "");
}

// A second convolver of the same kind loading the same samples for the same rate copies the
// prepared partitions from the process-wide cache: bit for bit what the first one built, with
// the same log row; other samples in the same file, or another rate, are prepared afresh.
TYPED_TEST(ImpulseLoading, AnotherConvolverCopiesThePreparedImpulseOfTheSameSamples)
{
    using T = TypeParam;
    using Conv = typename TestFixture::Conv;
    auto& cache = orucPreparedImpulseCache<T, TestFixture::N>::instance();
    LoadWitness witness;
    const auto writeImpulse = [&](double w) {
        std::vector<float> samples(2 * 900, 0.0f);  // 100 silent frames first: the load trims them
        for (int i = 100; i < 900; ++i) {
            samples[2 * i] = float(std::cos(w * i) * std::exp(-3.0 * (i - 100) / 800));
            samples[2 * i + 1] = float(std::sin(w * i + 0.4) * std::exp(-3.0 * (i - 100) / 800));
        }
        return witness.write("shared.wav", floatWav(samples, 2, 44100));
    };
    const auto trimRows = [&] {
        int rows = 0;
        for (const auto& row : witness.capture.rows())
            if (row.level == ORU_LOG_VERBOSE && row.text.find("Triming impulse file to 800 samples") != std::string::npos) ++rows;
        return rows;
    };
    const auto samePartitions = [](const Conv& a, const Conv& b) {
        if (a.getPartitionCount() != b.getPartitionCount()) return false;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < a.getPartitionCount(); ++k)
                if (std::memcmp(a.getPartition(c, k), b.getPartition(c, k), sizeof(T) * TestFixture::N) != 0) return false;
        return true;
    };
    const auto run = [](Conv& conv) {
        std::vector<T> x(1024);
        for (int i = 0; i < 1024; ++i) x[i] = T(std::sin(0.21 * i) * 0.5);
        conv.processChannel(x.data(), 1024, 0, 2);
        return x;
    };

    const std::string path = writeImpulse(0.07);
    const size_t before = cache.size();
    Conv first;
    first.loadImpulse(48000, TestFixture::settingsFor(path), "");  // converted from 44.1 kHz
    ASSERT_GT(first.getPartitionCount(), 0);
    EXPECT_EQ(cache.size(), before + 1) << "the prepared impulse is kept";
    EXPECT_EQ(trimRows(), 1);

    Conv second;
    second.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_EQ(cache.size(), before + 1) << "copied, not prepared again";
    EXPECT_TRUE(samePartitions(first, second));
    EXPECT_NE(first.getPartition(0, 0), second.getPartition(0, 0)) << "each convolver owns its partitions";
    EXPECT_EQ(run(first), run(second));
    EXPECT_EQ(trimRows(), 2) << "the copy logs what the preparation logged";

    Conv otherRate;
    otherRate.loadImpulse(44100, TestFixture::settingsFor(path), "");
    EXPECT_EQ(cache.size(), before + 2);
    EXPECT_FALSE(samePartitions(first, otherRate));

    writeImpulse(0.3);  // same length, other samples
    Conv rewritten;
    rewritten.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_EQ(cache.size(), before + 3) << "the file's new samples are prepared";
    EXPECT_FALSE(samePartitions(first, rewritten));
    Conv again;
    again.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_TRUE(samePartitions(rewritten, again));
    EXPECT_TRUE(witness.boxes().empty());
}

// Convolvers that load one long impulse (long enough for a tail) for the same rate play the
// cache's partitions and tail where they are: one copy between them, and each gives, bit for
// bit, what the convolver that prepared the impulse gives, in blocks of any length. Loading
// another impulse into one of them leaves the others as they were.
TYPED_TEST(ImpulseLoading, ConvolversOfOneLongImpulsePlayItsPartitionsAndTailShared)
{
    using T = TypeParam;
    using Conv = typename TestFixture::Conv;
    LoadWitness witness;
    std::vector<float> samples(2 * 12000);
    uint32_t noise = 12345;
    for (int i = 0; i < 12000; ++i)
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const float white = float(int32_t(noise)) * 0x1p-31f;
            samples[size_t(2 * i + c)] = white * float(std::exp(-(2.0 + c) * i / 12000.0));
        }
    const std::string path = witness.write("long.wav", floatWav(samples, 2, 48000));
    const std::string other = witness.write("short.wav", floatWav(std::vector<float>(2 * 300, 0.25f), 2, 48000));

    // Both channels through `conv` in blocks of 1 … 513 samples: channel 0's output, then channel 1's.
    const auto run = [](Conv& conv, int blocks) {
        std::vector<T> out[2];
        for (int b = 0; b < blocks; ++b) {
            const int count = (37 * b) % 513 + 1;
            for (int c = 0; c < 2; ++c) {
                std::vector<T> x(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) x[size_t(i)] = T(std::sin(0.013 * double(out[c].size() + size_t(i)) + c) * 0.5);
                conv.processChannel(x.data(), count, c, 2);
                out[c].insert(out[c].end(), x.begin(), x.end());
            }
        }
        out[0].insert(out[0].end(), out[1].begin(), out[1].end());
        return out[0];
    };

    Conv first, second, third;
    first.loadImpulse(48000, TestFixture::settingsFor(path), "");
    ASSERT_TRUE(first.hasTail());
    EXPECT_FALSE(first.playsSharedImpulse()) << "prepared here";
    second.loadImpulse(48000, TestFixture::settingsFor(path), "");
    third.loadImpulse(48000, TestFixture::settingsFor(path), "");
    for (const Conv* conv : {&second, &third}) {
        EXPECT_TRUE(conv->playsSharedImpulse());
        EXPECT_TRUE(conv->hasTail());
        EXPECT_EQ(conv->getPartitionCount(), first.getPartitionCount());
    }
    EXPECT_EQ(second.getPartition(1, 0), third.getPartition(1, 0)) << "one copy between them";

    const std::vector<T> expected = run(first, 90);
    EXPECT_NE(std::count(expected.begin(), expected.end(), T(0)), std::ptrdiff_t(expected.size()));
    EXPECT_EQ(run(second, 90), expected);
    EXPECT_EQ(run(third, 90), expected);

    second.loadImpulse(48000, TestFixture::settingsFor(other), "");
    EXPECT_FALSE(second.hasTail());
    EXPECT_FALSE(second.playsSharedImpulse()) << "prepared here";
    EXPECT_EQ(run(third, 40), run(first, 40)) << "the shared impulse plays on as it was";
    Conv fourth;
    fourth.loadImpulse(48000, TestFixture::settingsFor(path), "");
    EXPECT_EQ(run(fourth, 90), expected);
    EXPECT_TRUE(witness.boxes().empty());
}

// The cache holds at most its capacity in bytes, dropping the least recently used impulses; one
// larger than the capacity is not kept at all.
TEST(PreparedImpulseCache, KeepsItsCapacityAndDropsTheLeastRecentlyUsed)
{
    using Cache = orucPreparedImpulseCache<float, 64>;  // an instantiation no convolver uses
    Cache& cache = Cache::instance();
    const auto entry = [](float rate, size_t values) {
        auto e = std::make_shared<orucPreparedImpulse<float>>();
        e->source.reset(new float[4]{0.1f, 0.2f, 0.3f, 0.4f});
        e->frames = 2;
        e->channels = 2;
        e->fileRate = 44100.0f;
        e->targetRate = rate;
        e->parts = 1;
        e->spectra[0].assign(values, 0.5f);
        e->spectra[1].assign(values, 0.25f);
        return e;
    };
    oruImpulseFile file;
    file.samples.reset(new float[4]{0.1f, 0.2f, 0.3f, 0.4f});
    file.frames = 2;
    file.channels = 2;
    file.sampleRateHz = 44100.0f;

    const size_t quarter = Cache::kCapacityBytes / 4 / (2 * sizeof(float));  // values per channel for a quarter
    for (int k = 0; k < 4; ++k) cache.insert(entry(1000.0f + float(k), quarter - 16));
    EXPECT_EQ(cache.size(), 4u);
    ASSERT_TRUE(cache.find(file, 1000.0f)) << "used again: now the most recent";
    cache.insert(entry(2000.0f, quarter));
    EXPECT_LE(cache.bytes(), Cache::kCapacityBytes);
    EXPECT_TRUE(cache.find(file, 1000.0f));
    EXPECT_FALSE(cache.find(file, 1001.0f)) << "the least recently used went";
    EXPECT_TRUE(cache.find(file, 2000.0f));

    cache.insert(entry(3000.0f, Cache::kCapacityBytes / sizeof(float)));
    EXPECT_FALSE(cache.find(file, 3000.0f)) << "larger than the whole cache";
    EXPECT_LE(cache.bytes(), Cache::kCapacityBytes);
}
