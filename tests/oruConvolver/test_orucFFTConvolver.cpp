// The partitioned convolver against direct time-domain convolution, and the entry points'
// contracts: sizes, mixing, fade-in, reset, switching, channel-count changes, loading,
// missing impulses and allocation-free processing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <type_traits>
#include <vector>

#include "oruAllocationCounter.h"
#include "oruPrecision.h"
#include "orucFFTConvolver.h"
#include "orucSingleFFTConvolver.h"

namespace {

// Checks the partitioned FFT convolver against a plain time-domain sum and against itself through
// its different entry points. Typed tests cover the size exponents 7 to 14 in float and double,
// and a second fixture with B = 64 examines state: fifos, fade gains, channel counts and
// partitions. Most signals come from seeded generators, so two convolvers can be fed the same
// data. The usual order is loadImpulse for the settings, installImpulse for the taps, then
// setActive. processChannel and processBlock answer after 2B samples, and processSample after 3B,
// with a fade-in.
template <typename T_, int p_, int L_>
struct Size {
    using T = T_;
    static constexpr int p = p_;
    static constexpr int L = L_;
    static constexpr int N = 1 << L_;
    static constexpr int B = N / 2;
    using Conv = orucFFTConvolver<T_, p_, L_, (1 << L_)>;
};

// Base figure for the rounding error at a single output. The caller multiplies it by the square
// root of the impulse length and by the size exponent.
template <typename T>
double tolerance()
{
    return std::is_same_v<T, float> ? 4e-6 : 1e-14;
}

// The same length and seed give the same signal again, which lets separate convolvers or passes
// share an input. Different seeds keep two channels distinguishable.
std::vector<double> randomSignal(int length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(length);
    for (double& x : v) x = dist(rng);
    return v;
}

template <typename T>
std::vector<T> as(const std::vector<double>& v)
{
    // Rounding to T happens once, here. The reference and the convolver then start from the same
    // operands, and the measured error is the convolver's own.
    return std::vector<T>(v.begin(), v.end());
}

// y[t] = Σ h[j]·x[t − delay − j], computed in long double from the T-rounded operands.
template <typename T>
std::vector<double> directConvolution(const std::vector<T>& x, const std::vector<T>& h, int delay)
{
    std::vector<double> y(x.size(), 0.0);
    for (std::size_t t = 0; t < x.size(); ++t) {
        long double acc = 0;
        // The subtraction is done in a signed type because t − delay is negative during the
        // latency; an unsigned result would wrap. With delay 128, t = 127 gives last = −1 and an
        // empty sum, and t = 130 gives last = 2, so h[0..2] meets x[2..0].
        const long last = static_cast<long>(t) - delay;
        for (long j = 0; j < static_cast<long>(h.size()) && j <= last; ++j)
            acc += static_cast<long double>(h[j]) * x[last - j];
        y[t] = static_cast<double>(acc);
    }
    return y;
}

// Block lengths: the fixed pattern, repeated, or random ones up to 3B.
std::vector<int> blockPattern(bool random, int total, int B, unsigned seed)
{
    // One round adds up to 120 samples, which is no multiple of a partition, so block ends keep
    // drifting against partition ends. The lengths include blocks far shorter than B.
    static const int fixed[] = {1, 7, 8, 9, 3, 20, 5, 8, 8, 51};
    std::mt19937 rng(seed);
    // Zero is a possible length, so empty blocks occur, and a block of up to 3B can complete
    // several partitions in one call.
    std::uniform_int_distribution<int> dist(0, 3 * B);
    std::vector<int> blocks;
    int sum = 0;
    for (int i = 0; sum < total; ++i) {
        int n = random ? dist(rng) : fixed[i % 10];
        // Cutting the last block makes the lengths add up to exactly total, which lets callers
        // advance through a buffer of that size without a bounds check.
        n = std::min(n, total - sum);
        blocks.push_back(n);
        sum += n;
    }
    return blocks;
}

template <typename S>
class ConvolverSizes : public ::testing::Test {};

// Both precisions crossed with every size exponent 7 … 14, so not the kit's oruPrecisions.
using AllSizes = ::testing::Types<Size<float, 0, 7>, Size<float, 0, 8>, Size<float, 0, 9>, Size<float, 0, 10>,
                                  Size<float, 0, 11>, Size<float, 0, 12>, Size<float, 0, 13>, Size<float, 0, 14>,
                                  Size<double, 1, 7>, Size<double, 1, 8>, Size<double, 1, 9>, Size<double, 1, 10>,
                                  Size<double, 1, 11>, Size<double, 1, 12>, Size<double, 1, 13>, Size<double, 1, 14>>;
TYPED_TEST_SUITE(ConvolverSizes, AllSizes);

TYPED_TEST(ConvolverSizes, EqualsDirectConvolutionDelayedByTwoPartitionsForAnyBlockSplit)
{
    using S = TypeParam;
    using T = typename S::T;
    const int B = S::B;
    // Partitions of each impulse length: whole blocks of B plus one.
    for (const auto& [irLength, partitions] : {std::pair{1, 1}, std::pair{B - 1, 1}, std::pair{B, 2}, std::pair{2 * B, 3}, std::pair{2 * B + 17, 3}}) {
        SCOPED_TRACE(irLength);
        // The two channels get different impulses and different inputs, so taps or histories
        // swapped between channels would show up as large errors.
        const std::vector<T> h0 = as<T>(randomSignal(irLength, 11 + irLength));
        const std::vector<T> h1 = as<T>(randomSignal(irLength, 23 + irLength));
        // The first 2B samples cover the latency and irLength lets the whole impulse come into
        // play; the last 2B keep the convolver running beyond that for further partitions.
        const int total = 2 * B + irLength + 2 * B;
        const std::vector<T> x0 = as<T>(randomSignal(total, 5));
        const std::vector<T> x1 = as<T>(randomSignal(total, 6));
        const std::vector<double> ref0 = directConvolution(x0, h0, 2 * B);
        const std::vector<double> ref1 = directConvolution(x1, h1, 2 * B);
        // Rounding errors add up roughly with the square root of the number of taps and with the
        // number of FFT stages. For float, L = 7 and 64 taps the bound is 4e-6 × 8 × 7 = 2.24e-4.
        const double bound = tolerance<T>() * std::sqrt(double(irLength)) * S::L;

        for (bool random : {false, true}) {
            SCOPED_TRACE(random ? "random blocks" : "fixed blocks");
            auto conv = std::make_unique<typename S::Conv>();
            const T* irs[2] = {h0.data(), h1.data()};
            conv->installImpulse(irs, 2, irLength, 22050.0f);  // rate factor 1
            ASSERT_EQ(conv->getPartitionCount(), partitions);
            std::vector<T> y0 = x0, y1 = x1;
            int pos = 0;
            for (int n : blockPattern(random, total, B, 99)) {
                // The channels take turns block by block and both calls state a count of 2. A
                // changed count would restart the channels and break the reference.
                conv->processChannel(y0.data() + pos, n, 0, 2);
                conv->processChannel(y1.data() + pos, n, 1, 2);
                pos += n;
            }
            double err = 0;
            for (int t = 0; t < total; ++t) {
                err = std::max(err, std::fabs(double(y0[t]) - ref0[t]));
                err = std::max(err, std::fabs(double(y1[t]) - ref1[t]));
            }
            EXPECT_LE(err, bound);
        }
    }
}

TYPED_TEST(ConvolverSizes, FactoryBuildsThisSizeAndProcessBlockDelaysByN)
{
    using S = TypeParam;
    using T = typename S::T;
    std::unique_ptr<II_fftconv<T, S::p>> conv(createFFTConvolver<T, S::p>(S::L));
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->log2Size, S::L);
    EXPECT_FALSE(conv->active);
    const T one = 1;
    const T* ir[1] = {&one};
    conv->installImpulse(ir, 1, 1, 22050.0f);
    // Mix 10 means wet 1 and dry 0, so the undelayed input does not appear in the output and a
    // single peak per channel remains.
    conv->setMix(10.0f);
    std::vector<T> a(S::N + 8, T(0)), b(S::N + 8, T(0));
    // The impulse at index 3 has to come out at N + 3, inside the N + 8 samples of the block. The
    // second channel carries −0.5, which tells the channels apart although one mono impulse serves
    // both.
    a[3] = 1;
    b[3] = -0.5;
    T* channels[2] = {a.data(), b.data()};
    conv->processBlock(channels, S::N + 8, 2);
    for (int t = 0; t < S::N + 8; ++t) {
        const double ea = (t == S::N + 3) ? 1.0 : 0.0;
        EXPECT_NEAR(double(a[t]), ea, 1e-5) << t;
        EXPECT_NEAR(double(b[t]), -0.5 * ea, 1e-5) << t;
    }
}

template <typename T>
class Convolver : public ::testing::Test {
protected:
    static constexpr int p = oruPrecisionOf<T>::n;
    using Conv = orucFFTConvolver<T, p, 7, 128>;  // B = 64
    static constexpr int B = 64;

    // Installs a one-tap impulse of value 1. At 22050 Hz the rate factor is 1, so the convolver
    // becomes a pure delay and expected outputs can be read straight from the input.
    static void installDelta(Conv& conv, int channels = 1)
    {
        const T one = 1;
        const T* ir[2] = {&one, &one};
        conv.installImpulse(ir, channels, 1, 22050.0f);
    }

    // A unit impulse, full wet mix, switched on.
    static void startDelta(Conv& conv)
    {
        installDelta(conv);
        conv.setMix(10.0f);
        conv.setActive(true);
    }
};
TYPED_TEST_SUITE(Convolver, oruSampleTypes);

TYPED_TEST(Convolver, FactoryMapsOutOfRangeSizesToSeven)
{
    using T = TypeParam;
    constexpr int p = TestFixture::p;
    // Sizes that are too large do not go to the nearest valid one: 15 and 20 give 7, not 14.
    const int asked[] = {7, 6, 15, -1, 0, 20, 8, 9, 10, 11, 12, 13, 14};
    const int built[] = {7, 7, 7, 7, 7, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int i = 0; i < 13; ++i) {
        std::unique_ptr<II_fftconv<T, p>> conv(createFFTConvolver<T, p>(asked[i]));
        ASSERT_TRUE(conv);
        EXPECT_EQ(conv->log2Size, built[i]) << asked[i];
    }
}

TYPED_TEST(Convolver, OutOfMemoryDuringConstructionGivesNoConvolver)
{
    using T = TypeParam;
    II_fftconv<T, TestFixture::p>* conv = nullptr;
    {
        // The failing allocator lives only in this inner scope, so the test framework can allocate
        // again when the result is checked. The factory has to turn the failure into a null
        // pointer, since an escaping exception would fail the test.
        oruFailingNew failing;
        conv = createFFTConvolver<T, TestFixture::p>(9);
    }
    EXPECT_EQ(conv, nullptr);
}

TYPED_TEST(Convolver, FreshObjectIsInactiveEmptyAndSafeWithoutImpulse)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    EXPECT_EQ(conv.getChannelCount(), 0);
    EXPECT_EQ(conv.getPartitionCount(), 0);
    EXPECT_FALSE(conv.active);
    // The convolver is still inactive here. The sample must not be stored either, so the write
    // position stays at 0.
    EXPECT_EQ(conv.processSample(T(0.7), 0, 2), T(0));
    EXPECT_EQ(conv.getSamplePos(0), 0);

    // Switched on without any impulse: still silent, nothing written, nothing changed.
    conv.setActive(true);
    // The 192 calls alternate between two channels, 96 each. That is more than one partition of
    // 64, so a partition boundary would have been crossed if samples were being collected.
    for (int i = 0; i < 3 * TestFixture::B; ++i) EXPECT_EQ(conv.processSample(T(0.5), i % 2, 2), T(0));
    EXPECT_EQ(conv.getFadeGain(0), T(0));
    EXPECT_EQ(conv.getChannelCount(), 0);

    // processBlock without an impulse passes the input at the fresh dry gain of 1.
    std::vector<T> a = {T(0.25), T(-0.5), T(1)};
    T* ch[1] = {a.data()};
    // The two entries differ without an impulse: processSample answers with silence, while
    // processBlock leaves the dry signal in place.
    conv.processBlock(ch, 3, 1);
    EXPECT_EQ(a[0], T(0.25));
    EXPECT_EQ(a[1], T(-0.5));
    EXPECT_EQ(a[2], T(1));
}

TYPED_TEST(Convolver, LoadImpulseSetsUpTwoChannelsAndCleanedMix)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    struct Case {
        float mix;
        float wet;
    };
    // Wet is a tenth of the mix and dry is 1 − wet, without clamping: 12 gives wet 1.2 and dry
    // −0.2. NaN and infinity are replaced by the equivalent of mix 0.5, and a denormal becomes 0.
    const Case cases[] = {{5.0f, 0.5f}, {10.0f, 1.0f}, {12.0f, 1.2f}, {-1.0f, -0.1f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.05f},
                          {std::numeric_limits<float>::infinity(), 0.05f},
                          {std::numeric_limits<float>::denorm_min(), 0.0f}};
    for (const Case& c : cases) {
        typename TestFixture::Conv conv;
        orucImpulseSettings settings;
        // This has to come before the field assignments, which it would otherwise overwrite. It
        // also gives any padding bytes a known value for the memcmp below.
        std::memset(&settings, 'x', sizeof(settings));  // no terminating zero in the name
        settings.inBaseDir = true;
        settings.halfRate = false;
        settings.mix = c.mix;
        conv.loadImpulse(44100.0f, settings, "/nowhere/reverbs/");
        EXPECT_FLOAT_EQ(conv.getWet(), c.wet) << c.mix;
        EXPECT_FLOAT_EQ(conv.getDry(), 1.0f - c.wet) << c.mix;
        EXPECT_EQ(conv.getChannelCount(), 2);
        EXPECT_EQ(std::memcmp(&conv.getImpulseSettings(), &settings, sizeof(settings)), 0) << "settings copied whole";
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(conv.getInputFifo(ch).count(), 0);
            // An ASSERT, because the loop after it reads 3B samples from this fifo. Those waiting
            // zeros are part of the state a freshly loaded convolver starts from.
            ASSERT_EQ(conv.getOutputFifo(ch).count(), 3 * B);
            for (int i = 0; i < 3 * B; ++i) EXPECT_EQ(conv.getOutputFifo(ch).samples()[i], T(0));
            EXPECT_EQ(conv.getFadeGain(ch), T(0));
        }
        const orucSampleBuffer<T>& mask = conv.getPartitionMask();
        ASSERT_GE(mask.capacity(), 2 * B);
        for (int i = 0; i < 2 * B; ++i) EXPECT_EQ(mask[i], i < B ? T(1) : T(0));
    }
}

TYPED_TEST(Convolver, SecondLoadKeepsFifosAndFadeGains)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    orucImpulseSettings settings{};
    settings.mix = 10.0f;
    conv.loadImpulse(44100.0f, settings, "");
    TestFixture::installDelta(conv, 1);
    conv.setActive(true);
    // Ten single samples and then a block of five stay below B = 64, so no partition completes and
    // the second load meets a convolver with work half collected.
    for (int i = 0; i < 10; ++i) conv.processSample(T(1), 0, 2);
    std::vector<T> a(5, T(1));
    // Both channel pointers name one buffer, so the channels overwrite each other's samples. That
    // does no harm here because only counts, gains and mix values are read afterwards.
    T* ch[2] = {a.data(), a.data()};
    conv.processBlock(ch, 5, 2);
    const int inCount = conv.getInputFifo(0).count();
    const T fade = conv.getFadeGain(0);
    settings.mix = 2.0f;
    conv.loadImpulse(48000.0f, settings, "");
    EXPECT_EQ(conv.getInputFifo(0).count(), inCount);
    EXPECT_EQ(conv.getFadeGain(0), fade);
    EXPECT_FLOAT_EQ(conv.getWet(), 0.2f);
    EXPECT_EQ(conv.getPartitionCount(), 1) << "a load that reads no file keeps the impulse";
}

TYPED_TEST(Convolver, ProcessSampleDelaysThreePartitionsAndFadesIn)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    orucImpulseSettings settings{};
    settings.mix = 10.0f;
    conv.loadImpulse(22050.0f, settings, "");  // two channels set up, as owners do
    TestFixture::installDelta(conv);
    conv.setActive(true);
    // Independent fade sequence: +0.001 per call, summed in double, stored in T, capped at 1.
    std::vector<double> factor;
    T g = 0;
    for (int i = 0; i < 1100; ++i) {
        // The cap is tested before the addition. A g just below 1 can therefore yield one factor
        // slightly above 1, and the following step settles at exactly 1.
        if (g >= T(1)) {
            g = T(1);
        } else {
            // Adding in double and rounding to T at every step matters for float: the rounding of
            // each stored value feeds the next one, so i × 0.001 would drift away from this
            // sequence.
            g = static_cast<T>(static_cast<double>(g) + 0.001);
        }
        factor.push_back(double(g));
    }
    const int total = 3 * B + 1100;
    const std::vector<T> x = as<T>(randomSignal(total, 8));
    for (int t = 0; t < total; ++t) {
        const T y = conv.processSample(x[t], 0, 2);
        // The fade counts from the first sample that emerges, not from the first call. At t = 192
        // the output is x[0] × 0.001, and at t = 193 it is x[1] × 0.002.
        const double expected = t < 3 * B ? 0.0 : double(x[t - 3 * B]) * factor[t - 3 * B];
        ASSERT_NEAR(double(y), expected, 1e-5) << t;
    }
    EXPECT_NEAR(factor[0], 0.001, 1e-9);
    EXPECT_NEAR(factor[1], 0.002, 1e-9);
    // About a thousand steps reach 1, but rounding decides exactly which one, so the check looks
    // well past that point.
    EXPECT_EQ(factor[1050], 1.0);
}

// The run of samples gives what one processSample call per sample gives, bit for bit, on
// blocks of every length 1..513 on both channels: through the fade-in, a change of channel
// count (which fades in again) and a stretch switched off.
TYPED_TEST(Convolver, ProcessSamplesEqualsProcessSampleForEveryLength)
{
    using T = TypeParam;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    typename TestFixture::Conv single, run;
    // With B = 64, 150 taps need 150 / 64 + 1 = 3 partitions, so earlier input blocks contribute
    // to the output as well as the newest one.
    const std::vector<T> ir = as<T>(randomSignal(150, 3));
    const T* irs[2] = {ir.data(), ir.data()};
    for (auto* conv : {&single, &run}) {
        orucImpulseSettings settings{};
        settings.mix = 7.0f;
        conv->loadImpulse(22050.0f, settings, "");
        conv->installImpulse(irs, 2, 150, 22050.0f);
        conv->setActive(true);
    }
    unsigned seed = 11;
    for (int length = 1; length <= 513; ++length) {
        // The count goes from 2 to 1 at length 200 and back to 2 at length 260, so both directions
        // of the change are covered.
        const int channels = length >= 200 && length < 260 ? 1 : 2;
        const bool on = length < 300 || length >= 320;
        // Writing the flag directly is different from setActive(false), which resets. Here
        // histories and gains have to survive the silent stretch and continue unchanged at length
        // 320.
        single.active = run.active = on;
        for (int c = 0; c < channels; ++c) {
            const std::vector<T> x = as<T>(randomSignal(length, seed++));
            std::vector<T> y = x;
            run.processSamples(y.data(), length, c, channels);
            for (int i = 0; i < length; ++i) {
                // The two convolvers share no state, so it does not matter that run has finished
                // the whole block before single begins. Any difference in stored state would carry
                // into later blocks.
                const T expected = single.processSample(x[size_t(i)], c, channels);
                ASSERT_EQ(std::bit_cast<Bits>(y[size_t(i)]), std::bit_cast<Bits>(expected))
                    << "length " << length << " channel " << c << " sample " << i;
            }
        }
    }
    // The channel change at length 260 restarts the fade. Lengths 260 to 299 alone bring 11180
    // samples per channel, far more than the roughly one thousand steps a full fade needs.
    EXPECT_EQ(run.getFadeGain(0), T(1));
}

// The pair entry gives each channel what processSamples on channel 0 and then on channel 1
// gives, bit for bit, on stretches of every length 1..513: for the plain convolver and the
// reverb's (for double samples the one around a single-precision convolver), at full and half
// rate, with channels whose partitions differ or are equal, an impulse long enough for the tail
// or short; through the fade-in, a reset and a new impulse (which fade in again), a stretch
// switched off, channels a few samples apart in their blocks (after one ran alone) and a stretch
// in one channel (a change of channel count).
TYPED_TEST(Convolver, ProcessSamplesPairEqualsTheChannelsOneAfterTheOther)
{
    using T = TypeParam;
    using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    using Conv = II_fftconv<T, TestFixture::p>;
    using Make = Conv* (*)(int);
    struct Case {
        const char* name;
        Make make;
        bool halfRate;
        bool equalChannels;
        int length;
    };
    // Reaches 4173 samples beyond the start of the tail, so the cases using it need the tail as
    // well as the front partitions. The short case, with 700 taps, stays without it.
    const int kTailed = orucFFTConvolver<T, TestFixture::p, 9, 512>::kTailStart + 4096 + 77;
    const Case cases[] = {{"plain, tail", &createFFTConvolver<T, TestFixture::p>, false, false, kTailed},
                          {"reverb, half rate, tail", &createReverbConvolver<T, TestFixture::p>, true, false, kTailed},
                          {"reverb, half rate, equal channels", &createReverbConvolver<T, TestFixture::p>, true, true, kTailed},
                          {"plain, half rate, short", &createFFTConvolver<T, TestFixture::p>, true, false, 700}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<T> h0 = as<T>(randomSignal(test.length, 61)), h1 = as<T>(randomSignal(test.length, 62));
        // Equal channels are made by passing the same pointer twice, so the partitions of both
        // channels come from identical taps.
        const T* irs[2] = {h0.data(), test.equalChannels ? h0.data() : h1.data()};
        std::unique_ptr<Conv> byChannel(test.make(9)), byPair(test.make(9));
        ASSERT_TRUE(byChannel && byPair);
        // Used at the start and again at length 140. loadImpulse sets mix and half rate,
        // installImpulse then supplies the taps, and both convolvers receive exactly the same
        // calls.
        const auto load = [&] {
            orucImpulseSettings settings{};
            settings.mix = 10.0f;
            settings.halfRate = test.halfRate;
            for (Conv* conv : {byChannel.get(), byPair.get()}) {
                conv->loadImpulse(44100.0f, settings, "");
                conv->installImpulse(irs, 2, test.length, 22050.0f);
                conv->setActive(true);
            }
        };
        load();
        unsigned seed = 100;
        // Two silent convolvers would also match bit for bit, so the summed energy proves that the
        // comparison was made on real output.
        double energy = 0;
        std::vector<T> expected[2], actual[2];
        for (int length = 1; length <= 513; ++length) {
            if (length == 60) {
                byChannel->reset();
                byPair->reset();
            }
            if (length == 140) load();
            const bool on = length < 200 || length >= 210;
            byChannel->active = byPair->active = on;
            // At length 250 channel 1 gets five samples of its own and runs ahead. At length 300
            // channel 0 gets its five, and both channels have again received the same number of
            // samples.
            if (length == 250 || length == 300) {
                // One channel alone for a few samples: the two are then that far apart.
                const int c = length == 250 ? 1 : 0;
                std::vector<T> a = as<T>(randomSignal(5, seed++)), b = a;
                byChannel->processSamples(a.data(), 5, c, 2);
                byPair->processSamples(b.data(), 5, c, 2);
                for (int i = 0; i < 5; ++i) ASSERT_EQ(std::bit_cast<Bits>(a[size_t(i)]), std::bit_cast<Bits>(b[size_t(i)]));
            }
            if (length == 400) {
                // A stretch in one channel: the next block in two changes the channel count back.
                std::vector<T> a = as<T>(randomSignal(300, seed++)), b = a;
                byChannel->processSamples(a.data(), 300, 0, 1);
                byPair->processSamples(b.data(), 300, 0, 1);
            }
            for (int c = 0; c < 2; ++c) {
                expected[c] = as<T>(randomSignal(length, seed++));
                actual[c] = expected[c];
                // Channel 0 is finished before channel 1 starts. This sequence defines the result
                // that the pair call has to reproduce, even when it handles both channels
                // together.
                byChannel->processSamples(expected[c].data(), length, c, 2);
            }
            T* const both[2] = {actual[0].data(), actual[1].data()};
            byPair->processSamplesPair(both, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i) {
                    ASSERT_EQ(std::bit_cast<Bits>(actual[c][size_t(i)]), std::bit_cast<Bits>(expected[c][size_t(i)]))
                        << "length " << length << " channel " << c << " sample " << i;
                    energy += double(actual[c][size_t(i)]) * double(actual[c][size_t(i)]);
                }
        }
        EXPECT_GT(energy, 1.0) << "the convolvers sounded";
    }

    // Without an impulse, or switched off, both channels stay silent.
    std::unique_ptr<Conv> empty(createReverbConvolver<T, TestFixture::p>(9));
    ASSERT_TRUE(empty);
    for (bool on : {true, false}) {
        empty->active = on;
        std::vector<T> x[2] = {std::vector<T>(300, T(0.5)), std::vector<T>(300, T(-0.5))};
        T* const both[2] = {x[0].data(), x[1].data()};
        empty->processSamplesPair(both, 300);
        for (int c = 0; c < 2; ++c)
            for (T v : x[c]) ASSERT_EQ(v, T(0));
    }
}

TYPED_TEST(Convolver, InactiveProcessSampleChangesNothingButProcessBlockStillConvolves)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    TestFixture::startDelta(conv);
    // Five samples bring the write position to 5, a value that is neither the start nor a
    // partition boundary, so any later movement is visible.
    for (int i = 0; i < 5; ++i) conv.processSample(T(1), 0, 1);
    conv.active = false;
    const T fade = conv.getFadeGain(0);
    // 192 calls would have completed three partitions if they counted; the unchanged position
    // shows that inactive calls store nothing.
    for (int i = 0; i < 3 * B; ++i) EXPECT_EQ(conv.processSample(T(1), 0, 1), T(0));
    EXPECT_EQ(conv.getFadeGain(0), fade);
    EXPECT_EQ(conv.getSamplePos(0), 5);

    typename TestFixture::Conv blockConv;
    TestFixture::installDelta(blockConv);
    blockConv.setMix(10.0f);
    // The buffer ends exactly at index 2B, where the delayed unit sample has to arrive. It comes
    // out at full height, so processBlock applies no fade-in here, although the convolver was
    // never switched on.
    std::vector<T> a(2 * B + 1, T(0));
    a[0] = 1;
    T* ch[1] = {a.data()};
    blockConv.processBlock(ch, 2 * B + 1, 1);
    EXPECT_NEAR(double(a[2 * B]), 1.0, 1e-6);
}

TYPED_TEST(Convolver, MixSetsWetAndDryInSinglePrecision)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    struct Case {
        float mix, wet, dry;
    };
    for (const Case& c : {Case{10.0f, 1.0f, 0.0f}, Case{0.0f, 0.0f, 1.0f}, Case{5.0f, 0.5f, 0.5f}}) {
        typename TestFixture::Conv conv;
        TestFixture::installDelta(conv);
        conv.setMix(c.mix);
        EXPECT_EQ(conv.getWet(), c.wet);
        EXPECT_EQ(conv.getDry(), c.dry);
        // Values that single precision cannot hold show the float rounding of the mix.
        const std::vector<T> x = as<T>(randomSignal(4 * B, 3));
        std::vector<T> y = x;
        T* ch[1] = {y.data()};
        conv.processBlock(ch, 4 * B, 1);
        for (int t = 0; t < 4 * B; ++t) {
            const float delayed = t >= 2 * B ? float(x[t - 2 * B]) : 0.0f;
            // The expected value is formed in float even for double samples, since wet and dry
            // mixing rounds to single precision.
            const float expected = c.wet * delayed + c.dry * float(x[t]);
            EXPECT_NEAR(double(y[t]), double(expected), 2e-6) << t;
        }
        if (c.mix == 0.0f) {
            // With wet 0 nothing is added to the dry signal, so the comparison can be exact: the
            // output is the input rounded once to float, and for double samples that is usually
            // not the input itself.
            for (int t = 0; t < 4 * B; ++t) EXPECT_EQ(y[t], T(float(x[t])));
        }
    }
}

TYPED_TEST(Convolver, ResetSilencesHistoryButKeepsLatency)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    // 197 taps take four partitions, so without a clean reset input from before it would go on
    // sounding for several blocks afterwards.
    const int irLength = 3 * B + 5;
    const std::vector<T> h = as<T>(randomSignal(irLength, 41));
    const int total = 12 * B;
    // The reset comes at sample 333, which is 13 samples into a partition. A partly filled input
    // block therefore has to be cleared without shifting the later output.
    const int resetAt = 5 * B + 13;
    const std::vector<T> x = as<T>(randomSignal(total, 42));
    std::vector<T> xAfter = x;
    // A reset must act as if everything before it had been silence, so the reference is the
    // convolution of the input with that part set to zero, at the same delay of 2B.
    std::fill(xAfter.begin(), xAfter.begin() + resetAt, T(0));
    const std::vector<double> ref = directConvolution(xAfter, h, 2 * B);

    typename TestFixture::Conv conv;
    const T* ir[1] = {h.data()};
    conv.installImpulse(ir, 1, irLength, 22050.0f);
    std::vector<T> y = x;
    conv.processChannel(y.data(), resetAt, 0, 1);
    conv.reset();
    EXPECT_EQ(conv.getFadeGain(0), T(0));
    int pos = resetAt;
    for (int n : blockPattern(true, total - resetAt, B, 7)) {
        conv.processChannel(y.data() + pos, n, 0, 1);
        pos += n;
    }
    for (int t = resetAt; t < total; ++t) EXPECT_NEAR(double(y[t]), ref[t], 1e-4) << t;
}

// An impulse long enough for the tail: the front's partitions and the tail's together are the
// direct convolution delayed by 2B, in both channels, for a random split of the input and
// across a reset (which empties the tail's history too).
TYPED_TEST(Convolver, LongImpulseRunsThroughTheTailAndEqualsDirectConvolution)
{
    using T = TypeParam;
    using Conv = orucFFTConvolver<T, TestFixture::p, 9, 512>;  // the amplifiers' reverb size
    const int B = Conv::kB;
    // Long enough for the impulse to run well past the start of the tail and to end within a
    // partition instead of on its boundary.
    const int irLength = Conv::kTailStart + 2 * 4096 + 333;
    const std::vector<T> h[2] = {as<T>(randomSignal(irLength, 51)), as<T>(randomSignal(irLength, 52))};
    // With B = 256 the reset at sample 9017 falls 57 samples into the 36th partition, so it hits
    // the convolver in the middle of collecting a block.
    const int total = irLength + 4 * B, resetAt = 9000 + 17;
    auto conv = std::make_unique<Conv>();
    const T* ir[2] = {h[0].data(), h[1].data()};
    conv->installImpulse(ir, 2, irLength, 22050.0f);
    ASSERT_TRUE(conv->hasTail());
    EXPECT_EQ(conv->getFrontPartitionCount(), Conv::kFrontPartitions);
    // The total is counted in partitions of B as if there were no split, while the front count
    // stops at its fixed limit.
    EXPECT_EQ(conv->getPartitionCount(), irLength / B + 1);
    std::vector<T> x[2], y[2];
    for (int c = 0; c < 2; ++c) {
        x[c] = as<T>(randomSignal(total, 53 + unsigned(c)));
        y[c] = x[c];
    }
    int pos = 0;
    for (int n : blockPattern(true, total, B, 54)) {
        // True for exactly one block, the one that contains sample resetAt. An empty block at that
        // position fails the second condition, so the reset cannot happen twice.
        if (pos <= resetAt && resetAt < pos + n) {
            // Both channels have to reach resetAt before the reset, because it clears both.
            // Resetting between them would leave one channel with input the reference no longer
            // counts.
            for (int c = 0; c < 2; ++c) conv->processChannel(y[c].data() + pos, resetAt - pos, c, 2);
            conv->reset();
            for (int c = 0; c < 2; ++c) conv->processChannel(y[c].data() + resetAt, pos + n - resetAt, c, 2);
        } else {
            for (int c = 0; c < 2; ++c) conv->processChannel(y[c].data() + pos, n, c, 2);
        }
        pos += n;
    }
    const double bound = (std::is_same_v<T, float> ? 4e-6 : 1e-14) * std::sqrt(double(irLength)) * 9;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // Two references are needed. Up to resetAt the output follows the original input; from
        // there on it follows the input whose earlier part is zero, so no tail of the old sound
        // may remain.
        std::vector<T> before(x[c].begin(), x[c].begin() + resetAt), after = x[c];
        std::fill(after.begin(), after.begin() + resetAt, T(0));
        const std::vector<double> refBefore = directConvolution(before, h[c], 2 * B);
        const std::vector<double> refAfter = directConvolution(after, h[c], 2 * B);
        double errBefore = 0, errAfter = 0;
        for (int t = 0; t < resetAt; ++t) errBefore = std::max(errBefore, std::fabs(double(y[c][t]) - refBefore[t]));
        for (int t = resetAt; t < total; ++t) errAfter = std::max(errAfter, std::fabs(double(y[c][t]) - refAfter[t]));
        EXPECT_LE(errBefore, bound);
        EXPECT_LE(errAfter, bound);
    }
}

TYPED_TEST(Convolver, SetActiveFalseResetsAndTrueOnlySetsTheFlag)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    TestFixture::startDelta(conv);
    // 74 samples complete one partition and leave ten in the next, so the reset below has finished
    // as well as unfinished work to clear.
    for (int i = 0; i < B + 10; ++i) conv.processSample(T(1), 0, 1);
    const T fade = conv.getFadeGain(0);
    conv.setActive(true);
    EXPECT_EQ(conv.getFadeGain(0), fade);
    conv.setActive(false);
    EXPECT_FALSE(conv.active);
    EXPECT_EQ(conv.getFadeGain(0), T(0));
    const oruFifo<T>& out = conv.getOutputFifo(0);
    // Whatever still waits in the output fifo would be heard after switching on again, so it has
    // to be silent.
    for (int i = 0; i < out.count(); ++i) EXPECT_EQ(out.samples()[i], T(0));
    // Back on: silent until the new input arrives, then fading in from 0.001.
    conv.setActive(true);
    for (int i = 0; i < 3 * B; ++i) {
        const T y = conv.processSample(T(1), 0, 1);
        if (i < 2 * B) {
            EXPECT_EQ(y, T(0)) << i;
        }
    }
}

TYPED_TEST(Convolver, ChannelCountChanges)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    TestFixture::installDelta(conv);  // one partition: the history holds only the newest block
    const int total = 20 * B;
    const std::vector<T> x = as<T>(randomSignal(total, 77));
    std::vector<T> y0 = x, y1 = x;

    // First call with one channel primes both channels and keeps the count at 1.
    conv.processChannel(y0.data(), 3 * B + 7, 0, 1);
    EXPECT_EQ(conv.getChannelCount(), 1);
    EXPECT_EQ(conv.getOutputFifo(1).count(), 3 * B);
    int pos = 3 * B + 7;
    // 1 → 2: both channels restart from 3B zeros at this point.
    const int restart = pos;
    for (int i = 0; i < 4; ++i, pos += 37) {
        conv.processChannel(y0.data() + pos, 37, 0, 2);
        // Channel 1 starts with the input at the restart point. Both channels are given the same
        // signal, so one reference covers them.
        conv.processChannel(y1.data() + pos, 37, 1, 2);
    }
    EXPECT_EQ(conv.getChannelCount(), 2);
    // 2 → 1: channel 0 keeps its timing without a gap.
    for (; pos + 29 <= total; pos += 29) conv.processChannel(y0.data() + pos, 29, 0, 1);
    EXPECT_EQ(conv.getChannelCount(), 1);

    for (int t = 0; t < pos; ++t) {
        double expected;
        if (t < restart) {
            expected = t >= 2 * B ? double(x[t - 2 * B]) : 0.0;
        } else {
            // After the restart nothing from before it may be heard: zeros run up to restart + 2B,
            // and from there the ordinary delay holds. The same formula covers the later change
            // back to one channel, which must not add another gap.
            expected = (t - 2 * B >= restart) ? double(x[t - 2 * B]) : 0.0;
        }
        EXPECT_NEAR(double(y0[t]), expected, 1e-5) << t;
    }
    // Channel 1 received 4 × 37 = 148 samples. The first 128 have to be zero and the remaining 20
    // show the delayed input.
    for (int t = restart; t < restart + 4 * 37; ++t) {
        const double expected = (t - 2 * B >= restart) ? double(x[t - 2 * B]) : 0.0;
        EXPECT_NEAR(double(y1[t]), expected, 1e-5) << t;
    }
}

TYPED_TEST(Convolver, InstallImpulseRefusesBadRateAndKeepsThePreviousImpulse)
{
    using T = TypeParam;
    typename TestFixture::Conv conv;
    TestFixture::installDelta(conv);
    const std::vector<T> h(1000, T(0.1));
    const T* ir[1] = {h.data()};
    // A refused install has to leave everything as it was. These 1000 taps would need 16
    // partitions, so a count that stays at 1 shows that the old impulse is still there.
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        conv.installImpulse(ir, 1, 1000, rate);
        EXPECT_EQ(conv.getPartitionCount(), 1);
    }
    conv.installImpulse(ir, 1, -5, 44100.0f);
    EXPECT_EQ(conv.getPartitionCount(), 1);
    // The partition scale carries the rate factor 22050 / rate and 1/N.
    conv.installImpulse(ir, 1, 1000, 44100.0f);
    EXPECT_EQ(conv.getPartitionCount(), 1000 / TestFixture::B + 1);
    // Entry 0 is the DC value, the sum of the partition's taps. With 64 taps of 0.1, the rate
    // factor 0.5 and 1/128 this gives 6.4 × 0.5 / 128 = 0.025.
    EXPECT_NEAR(double(conv.getPartition(0, 0)[0]), 0.1 * TestFixture::B * 0.5 / 128, 1e-6);
}

TYPED_TEST(Convolver, StereoImpulseKeepsChannelsApartAndMonoFeedsBoth)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    // Different sign and size make a swapped or mixed channel obvious in the output as well as in
    // the spectra.
    const T a = 1, b = -2;
    const T* stereo[2] = {&a, &b};
    conv.installImpulse(stereo, 2, 1, 22050.0f);
    std::vector<T> c0(2 * B + 1, T(0)), c1(2 * B + 1, T(0));
    c0[0] = c1[0] = 1;
    conv.processChannel(c0.data(), 2 * B + 1, 0, 2);
    conv.processChannel(c1.data(), 2 * B + 1, 1, 2);
    EXPECT_NEAR(double(c0[2 * B]), 1.0, 1e-6);
    EXPECT_NEAR(double(c1[2 * B]), -2.0, 1e-6);
    // A unit impulse scaled by 1/N transforms to a flat real spectrum of 1/N.
    for (int k = 0; k < 2 * B; ++k) {
        // The real parts come first, entries 0 to 64 for B = 64, each 1/128 = 0.0078125. The
        // imaginary parts in entries 65 to 127 are 0.
        EXPECT_NEAR(double(conv.getPartition(0, 0)[k]), k <= B ? 1.0 / 128 : 0.0, 1e-9) << k;
        EXPECT_NEAR(double(conv.getPartition(1, 0)[k]), k <= B ? -2.0 / 128 : 0.0, 1e-9) << k;
    }

    const T* mono[1] = {&b};
    // The mono impulse replaces a stereo one, so channel 1 must not keep its former partition.
    // Exact equality is possible because both channels are derived from the same tap.
    conv.installImpulse(mono, 1, 1, 22050.0f);
    for (int k = 0; k < 2 * B; ++k) EXPECT_EQ(conv.getPartition(0, 0)[k], conv.getPartition(1, 0)[k]);
}

TYPED_TEST(Convolver, HalfRateOutputDoesNotDependOnBlockSplit)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    const int irLength = 2 * B + 3;
    const std::vector<T> h = as<T>(randomSignal(irLength, 51));
    // The odd total leaves a last sample without a partner for the halving of the rate, and odd
    // block lengths split such pairs between calls. Which half comes next therefore has to be
    // remembered from one call to the next.
    const int total = 16 * B + 1;
    const std::vector<T> x = as<T>(randomSignal(total, 52));
    orucImpulseSettings settings{};
    settings.halfRate = true;
    settings.mix = 10.0f;

    std::vector<std::vector<T>> outputs;
    for (bool random : {false, true}) {
        typename TestFixture::Conv conv;
        conv.loadImpulse(44100.0f, settings, "");
        const T* ir[1] = {h.data()};
        conv.installImpulse(ir, 1, irLength, 22050.0f);
        std::vector<T> y = x;
        int pos = 0;
        for (int n : blockPattern(random, total, B, 13)) {
            conv.processChannel(y.data() + pos, n, 0, 2);
            pos += n;
        }
        outputs.push_back(y);
    }
    // Exact equality is asked for, not a tolerance: the split into blocks must not change the
    // order in which samples are filtered and transformed.
    for (int t = 0; t < total; ++t) ASSERT_EQ(outputs[0][t], outputs[1][t]) << t;
}

TYPED_TEST(Convolver, HalfRateLatencyAndUnityDcGain)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    orucImpulseSettings settings{};
    settings.halfRate = true;
    conv.loadImpulse(44100.0f, settings, "");
    TestFixture::installDelta(conv);
    // At half rate the 2B samples of latency last 4B = 256 samples at the full rate. The 600 that
    // follow give the rate filters time to settle, so the last output can be compared with 1.
    const int total = 4 * B + 600;
    std::vector<T> y(total, T(1));
    conv.processChannel(y.data(), total, 0, 2);
    for (int t = 0; t < 4 * B; ++t) EXPECT_EQ(y[t], T(0)) << t;
    EXPECT_NEAR(double(y[total - 1]), 1.0, 1e-3);
    // The step's midpoint lies one sample plus the filters' group delay after 4B.
    int crossing = 0;
    while (crossing < total && y[crossing] < T(0.5)) ++crossing;
    // With B = 64 the crossing has to lie between samples 258 and 265. A lower or higher index
    // would mean that the half-rate path had changed its delay.
    EXPECT_GE(crossing, 4 * B + 2);
    EXPECT_LE(crossing, 4 * B + 9);
}

TYPED_TEST(Convolver, ProcessingDoesNotAllocateAfterPreparation)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    typename TestFixture::Conv conv;
    orucImpulseSettings settings{};
    settings.mix = 5.0f;
    conv.loadImpulse(48000.0f, settings, "");
    const std::vector<T> h = as<T>(randomSignal(5 * B, 9));
    const T* ir[1] = {h.data()};
    conv.installImpulse(ir, 1, 5 * B, 48000.0f);
    conv.setActive(true);
    std::vector<T> a(512, T(0.1)), b(512, T(0.2));
    T* ch[2] = {a.data(), b.data()};
    conv.processBlock(ch, 512, 2);  // first blocks of the largest size may size the dry copies

    // Counting starts after the warm-up block. From here on, any allocation in the loop fails the
    // test.
    oruScopedAllocationCount counting;
    for (int block = 0; block < 300; ++block) {
        for (int i = 0; i < 64; ++i) {
            conv.processSample(T(0.3), 0, 2);
            conv.processSample(T(0.3), 1, 2);
        }
        // Block lengths stay below the 512 samples already processed. Every seventh block uses one
        // channel, so the restart on a changed channel count is also held to the rule, like the
        // resets and switching further down.
        conv.processBlock(ch, 1 + block % 512, (block % 7 == 0) ? 1 : 2);
        conv.processSamplesPair(ch, 1 + block % 300);
        conv.setMix(float(block % 10));
        if (block % 50 == 0) conv.reset();
        if (block % 70 == 0) {
            conv.setActive(false);
            conv.setActive(true);
        }
    }
    EXPECT_EQ(counting.allocations(), 0);
}

// The audio thread's first blocks after an impulse came in take no page fault: the history of
// input spectra is touched where the impulse is installed, not entry by entry as it fills.
TYPED_TEST(Convolver, FirstBlocksAfterAnImpulseTouchNoFreshMemory)
{
    using T = TypeParam;
    const int B = TestFixture::B;
    // RUSAGE_THREAD limits the count to the calling thread, so faults taken by other threads of
    // the process do not disturb the result. Minor faults are those served without disk access, as
    // for memory touched for the first time.
    auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    typename TestFixture::Conv conv;
    // 4 000 partitions: a history of 2 MB (float) or 4 MB (double), hundreds of pages.
    const std::vector<T> h = as<T>(randomSignal(4000 * B, 11));
    const T* ir[2] = {h.data(), h.data()};
    conv.installImpulse(ir, 1, int(h.size()), 22050.0f);
    conv.setMix(10.0f);
    conv.setActive(true);
    std::vector<T> a(size_t(B), T(0.25)), b(size_t(B), T(-0.25));
    T* ch[2] = {a.data(), b.data()};
    conv.processBlock(ch, B, 2);  // the code paths and work buffers once

    // A history the install left untouched faults once per page on the way: 512 pages (float)
    // or 1 024 (double). When the machine runs short of memory the kernel may also drop some
    // of the program's own code pages and fault them back in during these blocks, a few at a
    // time; the bound lies far below the history and well above those.
    const long historyPages = long(2 * 1024 * 1024 / 4096) * long(sizeof(T) / sizeof(float));
    const long before = minorFaults();
    for (int block = 0; block < 600; ++block) conv.processBlock(ch, B, 2);
    const long faults = minorFaults() - before;
    // The limit is 64 faults for float and 128 for double.
    EXPECT_LT(faults, historyPages / 8) << faults << " pages first touched during the blocks";
}

// The double engine's reverb convolver runs the single-precision one inside: fed with samples
// a float holds exactly, every entry gives that convolver's output bit for bit, the switch is
// its own, and an impulse it refuses keeps the one installed.
TEST(ReverbConvolver, DoubleSamplesGiveTheSinglePrecisionConvolversOutput)
{
    std::unique_ptr<II_fftconv<float, 0>> single(createReverbConvolver<float, 0>(9));
    std::unique_ptr<II_fftconv<double, 1>> wide(createReverbConvolver<double, 1>(9));
    ASSERT_TRUE(single && wide);
    // The double parentheses keep the comma in the template arguments from being taken as a
    // separator between macro arguments.
    ASSERT_NE((dynamic_cast<orucSingleFFTConvolver<9, 512>*>(wide.get())), nullptr);
    EXPECT_EQ(wide->log2Size, 9);
    // 785 taps need four partitions of 256, and 1586 samples are enough for all of them to take
    // part in the output.
    const int kB = 256, kTaps = 3 * kB + 17, kSamples = 6 * kB + 50;
    const std::vector<float> h0 = as<float>(randomSignal(kTaps, 41)), h1 = as<float>(randomSignal(kTaps, 42));
    const float* irs[2] = {h0.data(), h1.data()};
    // Every float converts to double exactly, so both convolvers are given the same taps and,
    // further down, the same samples.
    const std::vector<double> w0(h0.begin(), h0.end()), w1(h1.begin(), h1.end());
    const double* wideIrs[2] = {w0.data(), w1.data()};
    const std::vector<float> x = as<float>(randomSignal(kSamples, 43));
    enum Entry { Samples, Sample, Block };
    for (Entry entry : {Samples, Sample, Block}) {
        SCOPED_TRACE(entry);
        // Each round installs the impulse again on the same two objects. They receive matching
        // calls throughout, so whatever a round carries over is the same on both sides.
        single->installImpulse(irs, 2, kTaps, 22050.0f);
        wide->installImpulse(wideIrs, 2, kTaps, 22050.0f);
        single->setMix(7.0f);
        wide->setMix(7.0f);
        single->setActive(true);
        wide->setActive(true);
        std::vector<float> a[2] = {x, x};
        std::vector<double> b[2] = {std::vector<double>(x.begin(), x.end()), std::vector<double>(x.begin(), x.end())};
        int at = 0;
        for (int n : blockPattern(true, kSamples, kB, 7)) {
            for (int c = 0; c < 2; ++c) {
                float* s = a[c].data() + at;
                double* d = b[c].data() + at;
                if (entry == Samples) {
                    single->processSamples(s, n, c, 2);
                    wide->processSamples(d, n, c, 2);
                } else if (entry == Sample) {
                    for (int i = 0; i < n; ++i) {
                        s[i] = single->processSample(s[i], c, 2);
                        d[i] = wide->processSample(d[i], c, 2);
                    }
                }
            }
            // processBlock takes both channels in one call, so it stands outside the channel loop
            // that serves the two other entries.
            if (entry == Block) {
                float* s[2] = {a[0].data() + at, a[1].data() + at};
                double* d[2] = {b[0].data() + at, b[1].data() + at};
                single->processBlock(s, n, 2);
                wide->processBlock(d, n, 2);
            }
            at += n;
        }
        double energy = 0;
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < kSamples; ++t) {
                // Exact equality holds because the wide convolver's result comes from single
                // precision, and widening a float changes nothing. A computation in double would
                // differ in the low bits.
                ASSERT_EQ(b[c][size_t(t)], double(a[c][size_t(t)])) << "channel " << c << " sample " << t;
                energy += b[c][size_t(t)] * b[c][size_t(t)];
            }
        EXPECT_GT(energy, 1.0) << "the convolvers sounded";
    }

    // Off: silence from the per-sample entries, whatever comes in.
    wide->setActive(false);
    std::vector<double> y(100, 0.5);
    wide->processSamples(y.data(), 100, 0, 2);
    for (double v : y) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(wide->processSample(0.5, 1, 2), 0.0);

    // A refused impulse (bad rate) keeps the installed one: a unit impulse still delays by N.
    const double one = 1.0;
    const double* unit[1] = {&one};
    wide->installImpulse(unit, 1, 1, 22050.0f);
    // Only the rate of 0 makes this call invalid. Had it been accepted, the 785 random taps would
    // replace the single peak expected below with noise.
    wide->installImpulse(wideIrs, 2, kTaps, 0.0f);
    wide->setMix(10.0f);
    std::vector<double> left(1024, 0.0), right(1024, 0.0);
    left[3] = 1.0;
    double* both[2] = {left.data(), right.data()};
    wide->processBlock(both, 1024, 2);
    // The unit sample entered at index 3 and N is 512, so the one peak belongs at 515. Installed
    // after switching off, the impulse still sounds because processBlock does not depend on the
    // switch.
    for (int t = 0; t < 1024; ++t) EXPECT_NEAR(left[size_t(t)], t == 512 + 3 ? 1.0 : 0.0, 1e-6) << t;
}

} // namespace
