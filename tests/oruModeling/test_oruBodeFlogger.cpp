// The frequency-response probe recorder: sweep, takes, level adaptation and responses.
#include "oruBodeFlogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FFTReal.h"
#include "oruAllocationCounter.h"
#include "oruPrecision.h"

namespace {

// Samples stored per take and also the FFT length, so a response has N / 2 = 16384 bins.
constexpr int N = 32768;
constexpr int kPass = 8192 + N;  // calls of one take
constexpr int kProbeLine = 959;

template <typename T>
class BodeFloggerTest : public ::testing::Test {
protected:
    using Recorder = oruBodeFlogger<T, oruPrecisionOf<T>::n>;

    // Reference before and a probe after a stage `stage` (y = stage(x)), `passes` samples.
    template <typename Stage>
    static void run(Recorder& recorder, int passes, Stage stage)
    {
        // The reference call has to come first: it overwrites x with the next sweep sample, which
        // the stage then processes. Being first also makes the reference record 0 and the probe
        // record 1, hence response(1, 0) in the tests below.
        for (int i = 0; i < passes; ++i) {
            T x = 0;
            recorder.probe(x, true, -1, "");
            T y = stage(x);
            recorder.probe(y, true, kProbeLine, "");
        }
    }
};
TYPED_TEST_SUITE(BodeFloggerTest, oruSampleTypes);

TEST(BodeFloggerSpectrum, BinsFollowTheUsualSignConvention)
{
    // cos at bin k0: real part N/2, imaginary 0; sin at bin k0: imaginary part -N/2.
    FFTReal<double> fft(N);
    std::vector<double> x(N), f(N);
    const int k0 = 1234;
    for (int wave = 0; wave < 2; ++wave) {
        for (int i = 0; i < N; ++i) {
            // A whole number of periods fits into N samples, so the wave does not leak out of bin
            // k0 and the unused part of that bin is 0.
            const double a = 2.0 * M_PI * k0 * i / N;
            x[size_t(i)] = wave == 0 ? std::cos(a) : std::sin(a);
        }
        fft.forward(x.data(), f.data());
        double re, im;
        oruBodeFlogger<double, 1>::readBin(f.data(), N, k0, re, im);
        EXPECT_NEAR(re, wave == 0 ? N / 2.0 : 0.0, 1e-6) << wave;
        EXPECT_NEAR(im, wave == 0 ? 0.0 : -N / 2.0, 1e-6) << wave;
    }
}

TYPED_TEST(BodeFloggerTest, AReferenceAloneMovesItsLevelHalfWayToOneAfterEachTake)
{
    typename TestFixture::Recorder recorder;
    EXPECT_DOUBLE_EQ(recorder.getSweepAmplitude(), 0.001);
    // Each take halves the distance to 1: (0.001 + 1) / 2 = 0.5005, then (0.5005 + 1) / 2 =
    // 0.75025.
    const double expected[4] = {0.5005, 0.75025, 0.875125, 0.9375625};
    for (double level : expected) {
        for (int i = 0; i < kPass; ++i) {
            TypeParam x = 0;
            recorder.probe(x, true, -1, nullptr);
        }
        EXPECT_NEAR(recorder.getSweepAmplitude(), level, 1e-12);
    }
    EXPECT_EQ(recorder.recordCount(), 1);
    EXPECT_EQ(recorder.record(0).takes, 4);
}

TYPED_TEST(BodeFloggerTest, TheFirstTakeIsASweepAtOneThousandthAfterSilenceThatIsNotRecorded)
{
    using T = TypeParam;
    typename TestFixture::Recorder recorder;
    for (int i = 0; i < 8192; ++i) {
        // Starting from 7 proves that the recorder writes the sample; starting from 0, a call that
        // left x alone would pass too.
        T x = T(7);
        recorder.probe(x, true, -1, "");
        ASSERT_EQ(x, T(0)) << i;  // the pre-roll is silent
    }
    T first = T(7), second = T(7);
    recorder.probe(first, true, -1, "");
    recorder.probe(second, true, -1, "");
    EXPECT_EQ(first, T(0));  // sin(0)
    EXPECT_NEAR(double(second), 0.001 * std::sin(6.283 / 44100.0), 1e-12);
    // Two of the N samples are already taken, so this loop ends on the last one and completes the
    // take.
    for (int i = 2; i < N; ++i) {
        T x = 0;
        recorder.probe(x, true, -1, "");
    }
    const auto& reference = recorder.record(0);
    ASSERT_EQ(reference.takes, 1);
    double peak = 0.0;
    for (int i = 0; i < N; ++i) peak = std::max(peak, std::fabs(double(reference.last.samples()[i])));
    EXPECT_LE(peak, 0.001);
    // The peak comes close to the full 0.001 but does not exceed it: the raised level applies from
    // the next take on.
    EXPECT_GT(peak, 0.00099);
    EXPECT_EQ(reference.last.samples()[1], second);
}

TYPED_TEST(BodeFloggerTest, RecordsAreMadeOncePerLineAndOnlyByEnabledCalls)
{
    using T = TypeParam;
    typename TestFixture::Recorder recorder;
    T x = T(0.25);
    recorder.probe(x, false, 12, "off");
    EXPECT_EQ(recorder.recordCount(), 0);
    EXPECT_EQ(x, T(0.25));
    recorder.probe(x, true, -1, nullptr);
    recorder.probe(x, true, 12, "stage out");
    recorder.probe(x, true, 12, "ignored");
    EXPECT_EQ(recorder.recordCount(), 2);
    EXPECT_EQ(recorder.record(0).displayName(), "Reference");
    EXPECT_EQ(recorder.record(1).displayName(), "Probe at line: 12 (stage out)");
    EXPECT_EQ(recorder.record(1).position, -8192 + 2);
}

TYPED_TEST(BodeFloggerTest, ResponsesOfScaledAndSilentProbes)
{
    using T = TypeParam;
    struct Case {
        const char* name;
        double factor;
        double gainDb;
    };
    // Gains follow 8.656 * ln(ratio), so one half gives -5.999882 and not the -6.0206 of 20 *
    // log10. Silence gives the lowest finite float instead of minus infinity.
    const Case cases[] = {
        {"unity", 1.0, 0.0},
        {"half", 0.5, -5.999882},
        {"silent", 0.0, -3.4028235e38},
    };
    for (const Case& c : cases) {
        typename TestFixture::Recorder recorder;
        TestFixture::run(recorder, kPass, [&](T x) { return T(x * T(c.factor)); });
        const oruBodeResponse r = recorder.response(1, 0);
        ASSERT_TRUE(r.gain && r.phase) << c.name;
        ASSERT_EQ(r.bins, N / 2);
        for (int i = 1; i < N / 2; i += 97) {
            // The relative part of the tolerance serves the huge silent value, the absolute part
            // the unity case, whose expected gain is 0.
            EXPECT_NEAR(r.gain[size_t(i)], c.gainDb, std::fabs(c.gainDb) * 1e-6 + 1e-6) << c.name << " bin " << i;
            if (c.factor > 0.0) {
                EXPECT_NEAR(r.phase[size_t(i)], 0.0, 1e-9) << c.name << " bin " << i;
            }
        }
    }
}

TYPED_TEST(BodeFloggerTest, ADelayedProbeUnwrapsInHalfTurnsWithinTheBound)
{
    using T = TypeParam;
    typename TestFixture::Recorder recorder;
    constexpr int kDelay = 100;
    std::vector<T> line(kDelay, T(0));
    int at = 0;
    TestFixture::run(recorder, kPass, [&](T x) {
        // Reading the slot before overwriting it yields the sample stored kDelay calls earlier.
        const T y = line[size_t(at)];
        line[size_t(at)] = x;
        at = (at + 1) % kDelay;
        return y;
    });
    const oruBodeResponse r = recorder.response(1, 0);
    ASSERT_TRUE(r.phase);
    for (int i = 1; i < N / 2; ++i)
        ASSERT_LE(std::fabs(r.phase[size_t(i)] - r.phase[size_t(i - 1)]), 2.984512877464294) << i;
    // Where the sweep has energy the phase is the delay's, far beyond one turn.
    for (int bin : {200, 1000, 5000}) {
        // At bin 5000 this is -2 pi * 5000 * 100 / 32768, about -95.9 radians or 15.3 turns, so a
        // single wrong half turn would miss by 3.14.
        const double expected = -2.0 * M_PI * bin * kDelay / N;
        // The match is only approximate because the take ends before the last 100 delayed samples
        // arrive.
        EXPECT_NEAR(r.phase[size_t(bin)], expected, 0.05) << bin;
        EXPECT_NEAR(r.gain[size_t(bin)], 0.0, 0.1) << bin;
    }
}

TYPED_TEST(BodeFloggerTest, AResponseOfRecordsThatDoNotExistIsEmpty)
{
    using T = TypeParam;
    typename TestFixture::Recorder recorder;
    TestFixture::run(recorder, 10, [](T x) { return x; });
    // Only records 0 and 1 exist, and each pair has at least one index outside that range.
    for (auto [p, r] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{1, 2}, std::pair{1, -1}, std::pair{1, 7}}) {
        const oruBodeResponse response = recorder.response(p, r);
        EXPECT_EQ(response.gain, nullptr) << p << "," << r;
        EXPECT_EQ(response.phase, nullptr) << p << "," << r;
        EXPECT_EQ(response.bins, 0);
    }
    // Existing records give a response even after 10 calls, long before a take is complete.
    EXPECT_NE(recorder.response(1, 1).gain, nullptr);
}

TYPED_TEST(BodeFloggerTest, ProbingAllocatesOnlyWhenALineIsNew)
{
    using T = TypeParam;
    typename TestFixture::Recorder recorder;
    // This single pass creates both records, so their allocations fall before the counter starts.
    TestFixture::run(recorder, 1, [](T x) { return x; });
    oruScopedAllocationCount count;
    TestFixture::run(recorder, 3 * kPass, [](T x) { return x * T(0.5); });  // take ends included
    EXPECT_EQ(count.allocations(), 0);
}

} // namespace
