// The zero-latency partitioned convolution against a direct convolution computed here in
// double: impulse lengths around the direct head and the level boundaries up to nearly four
// seconds of taps (several partitions of the largest block), block patterns from single
// samples to random splits, two channels with their own impulses, an impulse response, mono
// then stereo, a long run, and no allocation while processing. Both precisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "orucPartitionedFir.h"
#include "oruSpectralKernels.h"

namespace {

template <typename P>
class PartitionedFirTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    using Fir = orucPartitionedFir<T, P::n>;
    // Largest error of an output relative to the output's peak, set by measurement (float
    // at most 3e-7, double at most 6e-14 up to 44100 taps) with room for other processors.
    static constexpr double kTolerance = P::n == 0 ? 1e-6 : 1e-12;

    static std::vector<T> noise(size_t count, uint32_t seed)
    {
        std::vector<T> x(count);
        uint32_t s = 12345u + seed * 7919u;
        for (T& v : x) {
            s = s * 1664525u + 1013904223u;
            v = T(0.5) * T(int32_t(s >> 8) - (1 << 23)) / T(1 << 23);
        }
        return x;
    }
    static std::unique_ptr<Fir> make(const std::vector<T> taps[2])
    {
        const T* const impulse[2] = {taps[0].data(), taps[1].data()};
        return std::make_unique<Fir>(impulse, int(taps[0].size()));
    }
    // Runs `x` through channel c in blocks of the given lengths, cycled.
    static void run(Fir& fir, std::vector<T>& x, int c, const std::vector<int>& blocks)
    {
        for (size_t start = 0, b = 0; start < x.size(); ++b) {
            const size_t count = std::min(size_t(blocks[b % blocks.size()]), x.size() - start);
            fir.process(x.data() + start, int(count), c);
            start += count;
        }
    }
    static double direct(const std::vector<T>& taps, const std::vector<T>& x, size_t i)
    {
        double acc = 0;
        for (size_t k = 0; k < taps.size() && k <= i; ++k) acc += double(taps[k]) * double(x[i - k]);
        return acc;
    }
    // Largest |y − direct| / peak over the samples `at`.
    static double error(const std::vector<T>& taps, const std::vector<T>& x, const std::vector<T>& y,
                        const std::vector<size_t>& at)
    {
        double peak = 0, worst = 0;
        for (T v : y) peak = std::max(peak, std::abs(double(v)));
        for (size_t i : at) worst = std::max(worst, std::abs(double(y[i]) - direct(taps, x, i)));
        return worst / std::max(peak, 1e-30);
    }
};

TYPED_TEST_SUITE(PartitionedFirTest, oruPrecisions);

TYPED_TEST(PartitionedFirTest, EqualsTheDirectConvolutionForEveryLengthAndBlockSplit)
{
    using T = typename TestFixture::T;
    std::vector<int> randomSplit;
    for (uint32_t s = 7, i = 0; i < 64; ++i) {
        s = s * 1664525u + 1013904223u;
        randomSplit.push_back(1 + int((s >> 8) % 700));
    }
    const std::vector<std::vector<int>> patterns = {{1}, {7}, {64}, {1000}, randomSplit};
    for (int length : {1, 7, 64, 65, 512, 513, 1023, 1024, 1025, 2049, 4097, 8193, 8820, 44100, 170000}) {
        SCOPED_TRACE(length);
        const std::vector<T> taps[2] = {this->noise(size_t(length), 1), this->noise(size_t(length), 2)};
        const size_t frames = size_t(length) + 9000;
        const std::vector<T> x[2] = {this->noise(frames, 3), this->noise(frames, 4)};
        std::vector<size_t> at;  // every early sample, then a spread, then the end
        for (size_t i = 0; i < frames; i += i < 700 ? 1 : (i + 300 < frames ? 41 : 1)) at.push_back(i);
        std::vector<T> first[2];
        for (const std::vector<int>& blocks : patterns) {
            auto fir = this->make(taps);
            for (int c = 0; c < 2; ++c) {
                std::vector<T> y = x[c];
                this->run(*fir, y, c, blocks);
                if (first[c].empty()) {
                    const double e = this->error(taps[c], x[c], y, at);
                    EXPECT_LE(e, this->kTolerance) << "channel " << c;
                    first[c] = y;
                } else {
                    ASSERT_EQ(y, first[c]) << "channel " << c << ", blocks of " << blocks.front();
                }
            }
        }
    }
}

// Leading zeros leave the head or whole levels with nothing to do; what follows them must still
// come out where it belongs, in both channels, also when only one channel's taps start late.
TYPED_TEST(PartitionedFirTest, LeadingZerosSkipTheirWorkAndKeepTheOutput)
{
    using T = typename TestFixture::T;
    const std::vector<int> blocks = {1, 300, 64, 17, 1000};
    for (const auto& [zeros0, zeros1] : {std::pair{64, 64}, std::pair{100, 3000}, std::pair{2048, 2048},
                                         std::pair{8192, 8192}, std::pair{8192 + 77, 9000}, std::pair{8192, 0}}) {
        SCOPED_TRACE(::testing::Message() << zeros0 << " and " << zeros1 << " leading zeros");
        std::vector<T> taps[2] = {this->noise(size_t(zeros0) + 3000, 5), this->noise(size_t(zeros0) + 3000, 6)};
        std::fill(taps[0].begin(), taps[0].begin() + zeros0, T(0));
        std::fill(taps[1].begin(), taps[1].begin() + std::min(zeros1, int(taps[1].size())), T(0));
        const size_t frames = taps[0].size() + 6000;
        auto fir = this->make(taps);
        std::vector<size_t> at;
        for (size_t i = 0; i < frames; i += (i % 97 == 0 ? 1 : 13)) at.push_back(i);
        for (int c = 0; c < 2; ++c) {
            const std::vector<T> x = this->noise(frames, 7 + uint32_t(c));
            std::vector<T> y = x;
            this->run(*fir, y, c, blocks);
            EXPECT_LE(this->error(taps[c], x, y, at), this->kTolerance) << "channel " << c;
            const int zeros = c == 0 ? zeros0 : zeros1;
            if (zeros > 0) {
                EXPECT_EQ(y[size_t(zeros) / 2], T(0)) << "channel " << c << " before its first tap";
            }
        }
    }
}

// Clearing the state forgets every input before it, partial blocks and spread work included:
// what follows is the convolution of the later input alone.
TYPED_TEST(PartitionedFirTest, ClearStateForgetsTheInputBeforeIt)
{
    using T = typename TestFixture::T;
    const std::vector<T> taps[2] = {this->noise(20000, 8), this->noise(20000, 9)};
    auto fir = this->make(taps);
    const size_t frames = 30000, clearAt = 12345;
    std::vector<T> x = this->noise(frames, 10);
    std::vector<T> y = x;
    fir->process(y.data(), int(clearAt), 0);
    fir->clearState();
    std::vector<T> rest(y.begin() + long(clearAt), y.end());
    this->run(*fir, rest, 0, {250, 3, 1000});
    std::fill(x.begin(), x.begin() + long(clearAt), T(0));
    std::copy(rest.begin(), rest.end(), y.begin() + long(clearAt));
    std::fill(y.begin(), y.begin() + long(clearAt), T(0));
    std::vector<size_t> at;
    for (size_t i = clearAt; i < frames; i += 7) at.push_back(i);
    EXPECT_LE(this->error(taps[0], x, y, at), this->kTolerance);
}

// Either channel, also the second one reading the first's partitions when both channels have
// the same impulse.
TYPED_TEST(PartitionedFirTest, AnImpulseComesOutAtOnceAsTheTaps)
{
    using T = typename TestFixture::T;
    for (int length : {64, 300, 8820})
        for (bool same : {false, true})
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(::testing::Message() << length << " taps, channel " << c << (same ? ", one impulse" : ""));
                const std::vector<T> taps[2] = {this->noise(size_t(length), 5), this->noise(size_t(length), same ? 5 : 6)};
                auto fir = this->make(taps);
                std::vector<T> y(size_t(length) + 100, T(0));
                y[0] = T(0.75);
                this->run(*fir, y, c, {64});
                EXPECT_EQ(y[0], T(0.75) * taps[c][0]);  // zero latency: tap 0 times the input
                double worst = 0;
                for (size_t i = 0; i < y.size(); ++i)
                    worst = std::max(worst,
                                     std::abs(double(y[i]) - (i < size_t(length) ? 0.75 * double(taps[c][i]) : 0.0)));
                EXPECT_LE(worst, this->kTolerance);
            }
}

// process takes the AVX2 build of its loop where the processor has it: it gives the generic
// build's values bit for bit on random blocks of every length 1..513 (with denormal-sized and
// -0 inputs), both channels, over an impulse long enough for three levels.
TYPED_TEST(PartitionedFirTest, DispatchedAndGenericPathsAgreeForEveryLength)
{
    using T = typename TestFixture::T;
    const std::vector<T> taps[2] = {this->noise(3000, 21), this->noise(3000, 22)};
    auto dispatched = this->make(taps);
    auto generic = this->make(taps);
    uint32_t seed = 40;
    for (int length = 1; length <= 513; ++length) {
        for (int c = 0; c < 2; ++c) {
            std::vector<T> x = this->noise(size_t(length), ++seed);
            if (length % 7 == 3) x[size_t(length / 2)] = T(-0.0);
            if (length % 11 == 5) x[0] = std::numeric_limits<T>::denorm_min();
            std::vector<T> y = x;
            dispatched->process(x.data(), length, c);
            generic->processGeneric(y.data(), length, c);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(std::memcmp(&x[size_t(i)], &y[size_t(i)], sizeof(T)), 0)
                    << "channel " << c << ", length " << length << ", sample " << i << ": " << x[size_t(i)]
                    << " against " << y[size_t(i)];
        }
    }
}

// Both channels in one pass give each channel's values of process bit for bit, on blocks of
// every length 1..513, dispatched and generic, with one impulse for both channels (the heads
// share their taps) or one each, with leading zeros in one channel's head, and after the
// channels' counts parted (a mono block), when the pair runs one channel after the other.
TYPED_TEST(PartitionedFirTest, PairPassEqualsEachChannelAlone)
{
    using T = typename TestFixture::T;
    const std::vector<T> own[2] = {this->noise(3000, 51), this->noise(3000, 52)};
    std::vector<T> late = own[1];
    std::fill(late.begin(), late.begin() + 100, T(0));
    struct Case {
        const char* name;
        std::vector<T> taps[2];
    };
    const Case cases[] = {{"one impulse", {own[0], own[0]}}, {"two impulses", {own[0], own[1]}},
                          {"a silent head", {own[0], late}}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto alone = this->make(test.taps);
        auto paired = this->make(test.taps);
        auto generic = this->make(test.taps);
        uint32_t seed = 60;
        for (int length = 1; length <= 513; ++length) {
            std::vector<T> x[2] = {this->noise(size_t(length), ++seed), this->noise(size_t(length), ++seed)};
            if (length % 11 == 5) x[1][0] = std::numeric_limits<T>::denorm_min();
            std::vector<T> y[2] = {x[0], x[1]}, z[2] = {x[0], x[1]};
            if (length == 300) {  // a mono block parts the counts from here on
                alone->process(x[0].data(), length, 0);
                paired->process(y[0].data(), length, 0);
                generic->processGeneric(z[0].data(), length, 0);
            } else {
                for (int c = 0; c < 2; ++c) alone->process(x[c].data(), length, c);
                T* const pair[2] = {y[0].data(), y[1].data()};
                T* const pairGeneric[2] = {z[0].data(), z[1].data()};
                paired->processPair(pair, length);
                generic->processPairGeneric(pairGeneric, length);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i) {
                    ASSERT_EQ(std::memcmp(&x[c][size_t(i)], &y[c][size_t(i)], sizeof(T)), 0)
                        << "channel " << c << ", length " << length << ", sample " << i;
                    ASSERT_EQ(std::memcmp(&x[c][size_t(i)], &z[c][size_t(i)], sizeof(T)), 0)
                        << "generic, channel " << c << ", length " << length << ", sample " << i;
                }
        }
    }
}

// Two spectral products summed in one pass give the two single passes' sums bit for bit, on
// the build for every x86-64 and, where the processor has it, the AVX2 build.
TYPED_TEST(PartitionedFirTest, SpectralPairPassEqualsTwoSinglePasses)
{
    using T = typename TestFixture::T;
    constexpr int B = 64;
    const std::vector<T> h0 = this->noise(2 * B, 31), x0 = this->noise(2 * B, 32);
    const std::vector<T> h1 = this->noise(2 * B, 33), x1 = this->noise(2 * B, 34);
    const std::vector<T> start = this->noise(2 * B, 35);
    std::vector<T> expected = start;
    oruSpectralKernels::multiplyAccumulateKernel<T, B>(expected.data(), h0.data(), x0.data());
    oruSpectralKernels::multiplyAccumulateKernel<T, B>(expected.data(), h1.data(), x1.data());
    std::vector<T> plain = start, dispatched = start;
    oruSpectralKernels::multiplyAccumulatePairKernel<T, B>(plain.data(), h0.data(), x0.data(), h1.data(), x1.data());
    oruSpectralKernels::multiplyAccumulatePair<T, B>(dispatched.data(), h0.data(), x0.data(), h1.data(), x1.data());
    for (int j = 0; j < 2 * B; ++j) {
        ASSERT_EQ(std::memcmp(&plain[size_t(j)], &expected[size_t(j)], sizeof(T)), 0) << "generic, value " << j;
        ASSERT_EQ(std::memcmp(&dispatched[size_t(j)], &expected[size_t(j)], sizeof(T)), 0) << "dispatched, value " << j;
    }
}

// The kernels of two channels in one pass give each channel the one-channel kernel's values bit
// for bit, with partitions of each channel's own or both reading channel 0's, built for every
// x86-64 and dispatched.
template <typename T, int B, bool Shared>
void expectBothChannelKernelsEqualOneChannelKernels(const std::vector<T> (&h)[2][2], const std::vector<T> (&x)[2][2],
                                                    const std::vector<T> (&start)[2])
{
    namespace k = oruSpectralKernels;
    // Channel c reads partitions p(c, 0) and p(c, 1); its inputs are x[c][0] and x[c][1].
    const auto p = [&h](int c, int term) { return h[Shared ? 0 : c][term].data(); };
    using Sums = std::vector<T>[2];
    const auto check = [&start](const char* name, auto one, auto plain, auto dispatched) {
        Sums expected = {start[0], start[1]}, got = {start[0], start[1]}, sent = {start[0], start[1]};
        for (int c = 0; c < 2; ++c) one(expected[c].data(), c);
        plain(got[0].data(), got[1].data());
        dispatched(sent[0].data(), sent[1].data());
        for (int c = 0; c < 2; ++c)
            for (size_t j = 0; j < 2 * B; ++j) {
                ASSERT_EQ(std::memcmp(&got[c][j], &expected[c][j], sizeof(T)), 0)
                    << name << (Shared ? ", shared" : "") << ", generic, channel " << c << ", value " << j;
                ASSERT_EQ(std::memcmp(&sent[c][j], &expected[c][j], sizeof(T)), 0)
                    << name << (Shared ? ", shared" : "") << ", dispatched, channel " << c << ", value " << j;
            }
    };
    const auto X = [&x](int c, int term) { return x[c][term].data(); };
    check(
        "multiply", [&](T* s, int c) { k::multiplyKernel<T, B>(s, p(c, 0), X(c, 0)); },
        [&](T* s0, T* s1) { k::multiplyBothKernel<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(1, 0), X(1, 0)); },
        [&](T* s0, T* s1) { k::multiplyBoth<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(1, 0), X(1, 0)); });
    check(
        "accumulate", [&](T* s, int c) { k::multiplyAccumulateKernel<T, B>(s, p(c, 0), X(c, 0)); },
        [&](T* s0, T* s1) {
            k::multiplyAccumulateBothKernel<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(1, 0), X(1, 0));
        },
        [&](T* s0, T* s1) { k::multiplyAccumulateBoth<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(1, 0), X(1, 0)); });
    check(
        "two terms",
        [&](T* s, int c) { k::multiplyAccumulatePairKernel<T, B>(s, p(c, 0), X(c, 0), p(c, 1), X(c, 1)); },
        [&](T* s0, T* s1) {
            k::multiplyAccumulatePairBothKernel<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(0, 1), X(0, 1), p(1, 0),
                                                              X(1, 0), p(1, 1), X(1, 1));
        },
        [&](T* s0, T* s1) {
            k::multiplyAccumulatePairBoth<T, B, Shared>(s0, s1, p(0, 0), X(0, 0), p(0, 1), X(0, 1), p(1, 0), X(1, 0),
                                                        p(1, 1), X(1, 1));
        });
}

TYPED_TEST(PartitionedFirTest, SpectralKernelsOfBothChannelsEqualEachChannelAlone)
{
    using T = typename TestFixture::T;
    constexpr int B = 64;
    const std::vector<T> h[2][2] = {{this->noise(2 * B, 41), this->noise(2 * B, 42)},
                                    {this->noise(2 * B, 43), this->noise(2 * B, 44)}};
    const std::vector<T> x[2][2] = {{this->noise(2 * B, 45), this->noise(2 * B, 46)},
                                    {this->noise(2 * B, 47), this->noise(2 * B, 48)}};
    const std::vector<T> start[2] = {this->noise(2 * B, 49), this->noise(2 * B, 50)};
    expectBothChannelKernelsEqualOneChannelKernels<T, B, false>(h, x, start);
    expectBothChannelKernelsEqualOneChannelKernels<T, B, true>(h, x, start);
}

TYPED_TEST(PartitionedFirTest, MonoThenStereoChannelOneStartsFromItsOwnState)
{
    using T = typename TestFixture::T;
    const std::vector<T> taps[2] = {this->noise(5000, 7), this->noise(5000, 8)};
    auto fir = this->make(taps);
    auto alone = this->make(taps);
    std::vector<T> mono = this->noise(6000, 9);
    this->run(*fir, mono, 0, {512});
    std::vector<T> stereo[2] = {this->noise(6000, 10), this->noise(6000, 11)};
    std::vector<T> reference = stereo[1];
    for (size_t start = 0; start < 6000; start += 100) {
        fir->process(stereo[0].data() + start, 100, 0);
        fir->process(stereo[1].data() + start, 100, 1);
    }
    this->run(*alone, reference, 1, {100});
    EXPECT_EQ(stereo[1], reference);
}

TYPED_TEST(PartitionedFirTest, AMinuteOfAudioDoesNotDrift)
{
    using T = typename TestFixture::T;
    const std::vector<T> taps[2] = {this->noise(8820, 12), this->noise(8820, 13)};
    auto fir = this->make(taps);
    const size_t frames = 60 * 48000;
    const std::vector<T> x = this->noise(frames, 14);
    std::vector<T> y = x;
    this->run(*fir, y, 0, {512});
    std::vector<size_t> at;
    for (size_t i = frames - 500; i < frames; ++i) at.push_back(i);
    EXPECT_LE(this->error(taps[0], x, y, at), this->kTolerance);
}

TYPED_TEST(PartitionedFirTest, ProcessingAllocatesNothing)
{
    using T = typename TestFixture::T;
    const std::vector<T> taps[2] = {this->noise(20000, 15), this->noise(20000, 16)};
    auto fir = this->make(taps);
    std::vector<T> x = this->noise(1100, 17);
    oruAudioThreadScope audio;
    const long seen = oruAudioThreadScope::allocations();
    ::operator delete(::operator new(8));  // a call, not an expression the compiler may drop
    ASSERT_GE(oruAudioThreadScope::allocations() - seen, 1);
    const long before = oruAudioThreadScope::allocations();
    for (int b = 0; b < 400; ++b) fir->process(x.data(), 1 + (b * 263) % 1100, b % 2);
    EXPECT_EQ(oruAudioThreadScope::allocations() - before, 0);
}

}  // namespace
