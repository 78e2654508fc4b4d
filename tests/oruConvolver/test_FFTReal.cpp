// FFTReal against a naive DFT in long double, every power-of-two length up to 16384, both
// directions and both precisions; plus the sign convention of the packed layout.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "FFTReal.h"
#include "oruFftWisdom.h"
#include "oruPrecision.h"

namespace {

using Real = long double;

// Naive DFT in the packed layout: f[k] = Re X(k), f[N/2+k] = −Im X(k).
// cos and sin of 2πi/N for i = 0 … N−1.
struct Twiddles {
    std::vector<Real> cosTable, sinTable;
    explicit Twiddles(long n) : cosTable(n), sinTable(n)
    {
        const Real w = 2 * std::acos(Real(-1)) / n;
        for (long i = 0; i < n; ++i) {
            cosTable[i] = std::cos(w * i);
            sinTable[i] = std::sin(w * i);
        }
    }
};

std::vector<Real> naivePacked(const std::vector<Real>& x)
{
    const long n = static_cast<long>(x.size());
    const Twiddles tw(n);
    const std::vector<Real>& cosTable = tw.cosTable;
    const std::vector<Real>& sinTable = tw.sinTable;
    std::vector<Real> f(n);
    for (long k = 0; k <= n / 2; ++k) {
        Real re = 0, im = 0;
        for (long i = 0; i < n; ++i) {
            const long idx = (i * k) % n;
            re += x[i] * cosTable[idx];
            im -= x[i] * sinTable[idx];
        }
        f[k] = re;
        if (k > 0 && k < n / 2) f[n / 2 + k] = -im;
    }
    return f;
}

// Naive unscaled inverse from the packed layout: x[i] = Σ_k X(k) e^(+j2πki/N).
std::vector<Real> naiveInverse(const std::vector<Real>& f)
{
    const long n = static_cast<long>(f.size());
    const long half = n / 2;
    const Twiddles tw(n);
    const std::vector<Real>& cosTable = tw.cosTable;
    const std::vector<Real>& sinTable = tw.sinTable;
    std::vector<Real> x(n);
    for (long i = 0; i < n; ++i) {
        Real acc = f[0] + f[half] * ((i % 2) ? -1 : 1);
        for (long k = 1; k < half; ++k) {
            const long idx = (i * k) % n;
            const Real re = f[k], im = -f[half + k];
            acc += 2 * (re * cosTable[idx] - im * sinTable[idx]);
        }
        x[i] = acc;
    }
    return x;
}

// Largest deviation of `got` from `ref`, relative to the largest magnitude of `ref`.
template <typename T>
Real relativeError(const std::vector<Real>& ref, const std::vector<T>& got)
{
    Real peak = 0, err = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        peak = std::max(peak, std::fabs(ref[i]));
        err = std::max(err, std::fabs(ref[i] - Real(got[i])));
    }
    return err / peak;
}

template <typename T>
constexpr Real tolerance()
{
    return std::is_same_v<T, float> ? Real(2e-6) : Real(1e-14);
}

template <typename T>
class FFTRealTest : public ::testing::Test {};
TYPED_TEST_SUITE(FFTRealTest, oruSampleTypes);

TYPED_TEST(FFTRealTest, ForwardAndInverseMatchNaiveDftAtEveryLength)
{
    using T = TypeParam;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (long n = 4; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        FFTReal<T> fft(n);
        ASSERT_EQ(fft.get_length(), n);

        std::vector<T> x(n), f(n), back(n);
        std::vector<Real> xr(n);
        for (long i = 0; i < n; ++i) xr[i] = x[i] = static_cast<T>(dist(rng));
        const std::vector<T> xCopy = x;
        fft.forward(x.data(), f.data());
        EXPECT_EQ(x, xCopy) << "forward changed its input";

        const std::vector<Real> ref = naivePacked(xr);
        EXPECT_LE(relativeError(ref, f), tolerance<T>() * std::log2(Real(n)));

        // Inverse of an independent spectrum: the naive one rounded to T.
        std::vector<T> spectrum(n);
        std::vector<Real> spectrumR(n);
        for (long i = 0; i < n; ++i) spectrumR[i] = spectrum[i] = static_cast<T>(ref[i]);
        const std::vector<T> spectrumCopy = spectrum;
        fft.inverse(spectrum.data(), back.data());
        EXPECT_EQ(spectrum, spectrumCopy) << "inverse changed its input";
        const std::vector<Real> refBack = naiveInverse(spectrumR);
        EXPECT_LE(relativeError(refBack, back), tolerance<T>() * std::log2(Real(n)));
        // Unscaled round trip: N times the input.
        for (long i = 0; i < n; ++i)
            EXPECT_NEAR(Real(back[i]), n * xr[i], 8 * tolerance<T>() * n * std::log2(Real(n)));
    }
}

// The largest lengths, where a full naive DFT takes too long: every 257th bin against its
// own direct sum, and the scaled round trip.
TYPED_TEST(FFTRealTest, LargestLengthsMatchDirectBinsAndRoundTrip)
{
    using T = TypeParam;
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (long n : {32768L, 65536L}) {
        SCOPED_TRACE(n);
        FFTReal<T> fft(n);
        std::vector<T> x(n), f(n), back(n);
        for (T& v : x) v = static_cast<T>(dist(rng));
        fft.forward(x.data(), f.data());
        Real largest = 0, worst = 0;
        for (long k = 0; k <= n / 2; k += (k + 257 > n / 2 && k != n / 2) ? n / 2 - k : 257) {
            Real re = 0, im = 0;
            for (long i = 0; i < n; ++i) {
                const Real phase = 2 * Real(M_PI) * Real((k * i) % n) / Real(n);
                re += Real(x[i]) * std::cos(phase);
                im -= Real(x[i]) * std::sin(phase);
            }
            largest = std::max(largest, std::sqrt(re * re + im * im));
            worst = std::max(worst, std::fabs(Real(f[k]) - re));
            if (k > 0 && k < n / 2) worst = std::max(worst, std::fabs(Real(f[n / 2 + k]) + im));
        }
        EXPECT_LE(worst, 4 * tolerance<T>() * std::log2(Real(n)) * std::sqrt(Real(n)) * 2) << largest;
        fft.inverse(f.data(), back.data());
        fft.rescale(back.data());
        for (long i = 0; i < n; ++i) ASSERT_NEAR(double(back[i]), double(x[i]), double(16 * tolerance<T>() * std::log2(Real(n)))) << i;
    }
}

TYPED_TEST(FFTRealTest, PackedLayoutSignsForCosineAndSine)
{
    using T = TypeParam;
    const long n = 256;
    const long bin = 5;
    FFTReal<T> fft(n);
    std::vector<T> x(n), f(n);
    const double w = 2 * M_PI * bin / n;
    // cos + sin at bin 5: X(5) = N/2 − j·N/2, so f[5] = +N/2 and f[N/2+5] = +N/2.
    for (long i = 0; i < n; ++i) x[i] = static_cast<T>(std::cos(w * i) + 0.25 + 0.5 * ((i % 2) ? -1 : 1) + std::sin(w * i));
    fft.forward(x.data(), f.data());
    const T tol = std::is_same_v<T, float> ? T(1e-3) : T(1e-9);
    EXPECT_NEAR(f[0], 0.25 * n, tol);      // DC
    EXPECT_NEAR(f[n / 2], 0.5 * n, tol);   // Nyquist
    EXPECT_NEAR(f[bin], n / 2.0, tol);
    EXPECT_NEAR(f[n / 2 + bin], n / 2.0, tol);
    for (long k = 1; k < n / 2; ++k) {
        if (k == bin) continue;
        EXPECT_NEAR(f[k], 0, tol);
        EXPECT_NEAR(f[n / 2 + k], 0, tol);
    }
}

TYPED_TEST(FFTRealTest, UnalignedArraysGiveTheSameResult)
{
    using T = TypeParam;
    const long n = 512;
    FFTReal<T> fft(n);
    std::vector<T> storage(3 * n + 8), aligned(n), spectrum(n), timeA(n);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (long i = 0; i < n; ++i) aligned[i] = static_cast<T>(dist(rng));
    T* in = storage.data() + 1;          // deliberately off any vector alignment
    T* out = storage.data() + n + 3;
    T* back = storage.data() + 2 * n + 5;
    std::copy(aligned.begin(), aligned.end(), in);
    fft.forward(aligned.data(), spectrum.data());
    fft.forward(in, out);
    for (long i = 0; i < n; ++i) EXPECT_EQ(out[i], spectrum[i]);
    fft.inverse(spectrum.data(), timeA.data());
    fft.inverse(out, back);
    for (long i = 0; i < n; ++i) EXPECT_EQ(back[i], timeA[i]);
    fft.rescale(back);
    for (long i = 0; i < n; ++i) EXPECT_NEAR(back[i], aligned[i], (std::is_same_v<T, float> ? 1e-5 : 1e-13));
}

TEST(FFTRealLength, RefusesLengthsThatAreNotPowersOfTwo)
{
    for (long bad : {0L, 1L, 2L, 3L, 100L, 384L, -128L})
        EXPECT_THROW(FFTReal<float> fft(bad), std::invalid_argument) << bad;
}

// A host that plans with the same FFTW library on a thread of its own, outside our planner
// lock, while we plan under it: both must get working plans (FFTW's planner is process-wide
// state; the lock's first use installs FFTW's own planner hook, which orders the two).
TEST(FFTRealPlanner, PlansMadeOutsideOurLockMeanwhileStillWork)
{
    constexpr int kPlans = 300;
    auto planAndCheck = [](int round, bool underOurLock) {
        const int n = 3 * (8 << (round % 6));  // lengths no FFTReal plans: a foreign caller's
        std::vector<double> in(n), out(n);
        std::unique_lock<std::mutex> ours(oruFftPlannerLock(), std::defer_lock);
        if (underOurLock) ours.lock();
        fftw_plan plan = fftw_plan_r2r_1d(n, in.data(), out.data(), FFTW_R2HC, FFTW_ESTIMATE);
        if (underOurLock) ours.unlock();
        if (!plan) return false;
        for (int i = 0; i < n; ++i) in[i] = i == 1 ? 1.0 : 0.0;
        fftw_execute(plan);
        // An impulse at 1: bin 1's real part is cos(2 pi / n).
        const bool right = std::fabs(out[1] - std::cos(2 * std::acos(-1.0) / n)) < 1e-12;
        if (underOurLock) ours.lock();
        fftw_destroy_plan(plan);
        return right;
    };
    int foreignWrong = 0, oursWrong = 0;
    std::thread host([&] {
        for (int r = 0; r < kPlans; ++r) foreignWrong += !planAndCheck(r, false);
    });
    for (int r = 0; r < kPlans; ++r) oursWrong += !planAndCheck(r + 3, true);
    host.join();
    EXPECT_EQ(foreignWrong, 0);
    EXPECT_EQ(oursWrong, 0);
}

} // namespace
