#include "orucReverbchannel.h"
#include "orucGenfilterPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <type_traits>
#include <vector>

#include "oruDenormalModes.h"
#include "oruPrecision.h"
#include "oruSanitizer.h"
#include "oruThreadCpuClock.h"

namespace {

template <typename T>
class ReverbTest : public ::testing::Test {
protected:
    static constexpr int n = oruPrecisionOf<T>::n;
    using Zine = orucZine<256, T, n>;
    using Delayline = orucDelayline<T, n>;
    using Allpass = orucAllpass<T, n>;
    using Diffint = orucDiffint<T, n>;
    using Vibrato = orucVibrato<T, n>;
    using Channel = orucReverbchannel<T, n>;

    static orucVibratoSettings vibratoSettings(float rate, float depth)
    {
        orucVibratoSettings s = {};
        s.rateHz = rate;
        s.depth = depth;
        return s;
    }
    // A sample's bits, for comparisons that tell -0 from +0.
    static auto bits(T v) { return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v); }
    static std::vector<T> impulseResponse(Channel& c, int length)
    {
        std::vector<T> out(length);
        for (int i = 0; i < length; ++i)
            out[i] = c.process(i == 0 ? T(1) : T(0));
        return out;
    }
};
TYPED_TEST_SUITE(ReverbTest, oruSampleTypes);

TYPED_TEST(ReverbTest, SineTable)
{
    using T = TypeParam;
    typename TestFixture::Zine z;
    EXPECT_EQ(z.table[0], T(0));
    EXPECT_NEAR(double(z.table[64]), 1.0, 1e-6);
    EXPECT_NEAR(double(z.table[192]), -1.0, 1e-6);
    EXPECT_NEAR(double(z.table[10]), std::sin(10 * double(0.024543693f)), 1e-6);
    z.fill(T(0.5), T(0.5));
    for (T v : z.table) {
        EXPECT_GE(v, T(0));
        EXPECT_LE(v, T(1));
    }
    // A refill (a depth knob's) gives the entries a sine taken on the spot gives, bit for bit.
    const T step = T(0.024543693f);
    z.fill(T(3.7), T(-1.25));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(z.table[i], T(-1.25) + T(3.7) * std::sin(T(i) * step)) << i;
    z.fill(T(1), T(0));
    EXPECT_NEAR(double(z.table[64]), 1.0, 1e-6);
}

TYPED_TEST(ReverbTest, DelayLine)
{
    using T = TypeParam;
    typename TestFixture::Delayline neg(-5);
    EXPECT_EQ(neg.m_length, 5);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(neg.process(T(i + 1)), i < 5 ? T(0) : T(i - 4));
    typename TestFixture::Delayline zero(0);
    EXPECT_EQ(zero.process(T(0.75)), T(0.75));
    typename TestFixture::Delayline one(1);
    one.process(T(2));
    EXPECT_EQ(one.process(T(3)), T(2));

    // Taps inside a longer line; 0 gives the full length; out-of-range values wrap.
    typename TestFixture::Delayline line(10);
    struct Case {
        int request, delay;
    };
    for (const Case c : {Case{3, 3}, Case{10, 10}, Case{0, 10}, Case{13, 3}, Case{-7, 3}}) {
        line.setLength(10);
        line.setDelay(c.request);
        int arrival = -1;
        for (int i = 0; i < 12 && arrival < 0; ++i)
            if (line.process(i == 0 ? T(1) : T(0)) != T(0))
                arrival = i;
        EXPECT_EQ(arrival, c.delay) << c.request;
    }

    // A line without length ignores the tap request instead of spinning forever (the bound is
    // on this thread's CPU time: a busy machine's waits for a core are not in it).
    typename TestFixture::Delayline empty;
    const auto start = oruThreadCpuClock::now();
    empty.setDelay(5);
    empty.setDelay(-5);
    EXPECT_LT(oruThreadCpuClock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(empty.process(T(0.5)), T(0.5));
}

TYPED_TEST(ReverbTest, AllpassElement)
{
    using T = TypeParam;
    typename TestFixture::Allpass a(T(100));
    EXPECT_EQ(a.m_size, 140);
    EXPECT_EQ(a.delay(), 130);
    EXPECT_EQ(a.m_g, T(0.5));
    EXPECT_EQ(a.m_g2, T(0.25));

    a.setDelay(100);
    for (int i = 0; i <= 300; ++i) {
        const T y = a.processComb(i == 0 ? T(1) : T(0));
        const T expected = i == 100 ? T(1) : i == 200 ? T(0.5) : i == 300 ? T(0.25) : T(0);
        EXPECT_EQ(y, expected) << i;
    }

    typename TestFixture::Allpass pure(T(50));
    pure.setDelay(20);
    pure.setGain(T(0));
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(pure.processAllpass(i == 0 ? T(1) : T(0)), i == 20 ? T(1) : T(0)) << i;

    typename TestFixture::Allpass diffuser(T(50));
    diffuser.setDelay(20);
    EXPECT_EQ(diffuser.processAllpass(T(1)), T(-0.5));
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(diffuser.processAllpass(T(0)), T(0));
    EXPECT_EQ(diffuser.processAllpass(T(0)), T(0.5625));

    // Requests beyond the history keep the positions inside it.
    diffuser.setDelay(5000);
    EXPECT_GE(diffuser.m_inRead, 0);
    EXPECT_LT(diffuser.m_inRead, diffuser.m_size);
    diffuser.setDelay(-5000);
    EXPECT_GE(diffuser.m_outRead, 0);
    EXPECT_LT(diffuser.m_outRead, diffuser.m_size);
}

// The elements against their recursions written out over kept inputs and outputs, on random
// input: y[k] = x[k-d] + g*y[k-d] and y[k] = -g*x[k] + (1 - g^2)*(x[k-d] + g*y[k-d]), with the
// same denormal flush, bit for bit; before the first d samples the past is silent.
TYPED_TEST(ReverbTest, AllpassElementFollowsItsRecursions)
{
    using T = TypeParam;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto flush = [](T v) { return oruFlushDenormal(v); };
    for (const bool comb : {true, false}) {
        for (const int delay : {1, 3, 64, 130}) {
            typename TestFixture::Allpass element(T(100));
            element.setDelay(delay);
            const T g = T(0.83);
            element.setGain(g);
            const int length = 4 * 130 + 17;
            std::vector<T> x(length), y(length);
            for (int k = 0; k < length; ++k) {
                x[k] = T(uniform(random));
                const T pastX = k >= delay ? x[k - delay] : T(0);
                const T pastY = k >= delay ? y[k - delay] : T(0);
                const T inner = g * pastY + pastX;
                y[k] = comb ? flush(inner) : flush(-g * x[k] + (T(1) - g * g) * inner);
                const T got = comb ? element.processComb(x[k]) : element.processAllpass(x[k]);
                ASSERT_EQ(got, y[k]) << "comb " << comb << " delay " << delay << " sample " << k;
            }
        }
    }
}

TYPED_TEST(ReverbTest, DifferentiatorIntegrator)
{
    using T = TypeParam;
    typename TestFixture::Diffint d;
    d.setup(T(44100), T(20), T(30000));
    EXPECT_EQ(d.differentiate(T(1), 0), T(1));
    EXPECT_EQ(d.differentiate(T(1), 0), T(0));
    EXPECT_EQ(d.differentiate(T(1), 0), T(0));
    EXPECT_EQ(d.differentiate(T(1), 1), T(1));  // rows are independent
    T y = T(0);
    for (int i = 0; i < 200000; ++i)
        y = d.integrate(T(1), 0);
    EXPECT_NEAR(double(y), 0.9997 / 0.0003, 1.0);
    EXPECT_NEAR(double(d.m_lowPass.m_frequencyHz), 0.49 * 44100, 0.01);
    EXPECT_EQ(d.m_highPass.m_type, 5);

    d.setup(T(88200), T(20), T(1000));
    EXPECT_EQ(d.m_integral[0], T(0));
    EXPECT_NEAR(double(d.m_leak), std::pow(0.9997, 0.5), 1e-7);
    EXPECT_NEAR(double(d.m_secondDecay), std::pow(0.999, 0.5), 1e-7);
    EXPECT_EQ(d.m_leak, d.m_leakCopy);
    EXPECT_EQ(d.differentiate(T(1), 0), T(2));
    EXPECT_EQ(d.integrate(T(1), 1), d.m_leak * T(0.5));
}

TYPED_TEST(ReverbTest, ModulatedDelay)
{
    using T = TypeParam;
    typename TestFixture::Vibrato v;
    EXPECT_EQ(v.process(T(1), 0), T(0));  // not configured: silence, no read
    v.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.0f));
    EXPECT_EQ(v.m_length, 1102);
    EXPECT_NEAR(double(v.m_phaseIncrement), 256 * 1.2 / 44100, 1e-7);
    EXPECT_EQ(v.m_restartTag, 0);

    // Depth 0: the two low-passes alone, no delay.
    orucGenfilter<T, TestFixture::n> in, out;
    in.setupLP(T(44100), T(0.375 * 44100), T(0.7));
    out.setupLP(T(44100), T(0.375 * 44100), T(0.7));
    for (int i = 0; i < 50; ++i) {
        const T x = i == 0 ? T(1) : T(0);
        EXPECT_NEAR(double(v.process(x, 0)), double(out.processSample(in.processSample(x, 0), 0)), 1e-6) << i;
    }

    v.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.5f));
    EXPECT_NEAR(double(v.m_depthFactor), 0.01875, 1e-6);
    v.setDepth(T(1000));
    EXPECT_EQ(v.m_depthFactor, T(1));

    // Both rows alike after configure; restart(0.5) puts row 1 a quarter period ahead.
    v.configure(T(48000), TestFixture::vibratoSettings(2.0f, 20.0f));
    for (int i = 0; i < 3000; ++i) {
        const T x = T(std::sin(i * 0.05));
        EXPECT_EQ(v.process(x, 0), v.process(x, 1)) << i;
    }
    v.restart(T(0.5));
    EXPECT_EQ(v.m_phase[0], T(0));
    EXPECT_EQ(v.m_phase[1], T(64));

    // A second configure empties the lines.
    for (int i = 0; i < 500; ++i)
        v.process(T(1), 0);
    v.configure(T(48000), TestFixture::vibratoSettings(2.0f, 20.0f));
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(v.process(T(0), 0), T(0)) << i;
}

// A negative or non-finite depth would read outside the line; a huge rate would spin the
// phase wrap. Both are held in range, and the output stays finite.
TYPED_TEST(ReverbTest, ModulatedDelayHoldsBadDepthAndRate)
{
    using T = TypeParam;
    typename TestFixture::Vibrato v;
    v.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.0f));
    for (T depth : {T(-50), std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                    -std::numeric_limits<T>::infinity()}) {
        v.setDepth(depth);
        EXPECT_GE(v.m_depthFactor, T(0)) << depth;
        EXPECT_LE(v.m_depthFactor, T(1)) << depth;
    }
    v.setDepth(T(-50));
    EXPECT_EQ(v.m_depthFactor, T(0));
    v.configure(T(44100), TestFixture::vibratoSettings(-20.0f, 10.0f));  // 0.5 * rate + 1 < 0
    EXPECT_GE(v.m_depthFactor, T(0));
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(std::isfinite(v.process(T(std::sin(i * 0.1)), i & 1)));

    const auto start = oruThreadCpuClock::now();
    v.configure(T(44100), TestFixture::vibratoSettings(3.0e38f, 10.0f));
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(std::isfinite(v.process(T(0.5), 0)));
        ASSERT_GE(v.m_phase[0], T(0));
        ASSERT_LT(v.m_phase[0], T(256));
    }
    EXPECT_LT(oruThreadCpuClock::now() - start, std::chrono::seconds(2));
}

// The block forms run several samples side by side; every delay (the short ones where a run
// reads what it has just written, none, the whole history), every block length 1..513 and
// inputs with -0 and denormal-sized values give the per-sample steps' values bit for bit.
TYPED_TEST(ReverbTest, ElementBlocksEqualSampleSteps)
{
    using T = TypeParam;
    using Allpass = typename TestFixture::Allpass;
    std::mt19937 random(52);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto input = [&](int i) {
        if (i % 17 == 3) return T(-0.0);
        if (i % 23 == 5) return std::numeric_limits<T>::denorm_min() * T(3);
        return T(uniform(random));
    };
    const auto bits = [](T v) { return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v); };
    // A comb also in halves: its outputs first, then its inputs, in pieces no longer than the
    // inputs it holds back. The halves and the all-pass also without their own flushes, under
    // the processor's denormal modes.
    enum Kind { kComb, kCombInHalves, kAllpass, kCombInHalvesUnflushed, kAllpassUnflushed };
    for (const int delay : {0, 1, 2, 3, 4, 5, 7, 30, 129, 140}) {
        for (const Kind kind : {kComb, kCombInHalves, kAllpass, kCombInHalvesUnflushed, kAllpassUnflushed}) {
            const bool comb = kind != kAllpass && kind != kAllpassUnflushed;
            const bool halves = kind == kCombInHalves || kind == kCombInHalvesUnflushed;
            const bool unflushed = kind == kCombInHalvesUnflushed || kind == kAllpassUnflushed;
            Allpass stepped(T(100)), blocked(T(100));
            stepped.setDelay(delay);
            blocked.setDelay(delay);
            stepped.setGain(T(0.7));
            blocked.setGain(T(0.7));
            for (int length = 1; length <= 513; ++length) {
                std::vector<T> x(length), sum(length), expected(length);
                for (int i = 0; i < length; ++i) {
                    x[i] = input(i);
                    sum[i] = T(uniform(random));
                    expected[i] = comb ? sum[i] + stepped.processComb(x[i]) : stepped.processAllpass(x[i]);
                }
                if (kind == kComb)
                    blocked.processCombBlock(x.data(), sum.data(), length);
                else if (kind == kAllpass)
                    blocked.processAllpassBlock(x.data(), length);
                if (kind == kAllpassUnflushed) {
                    const oruDenormalsOffScope denormals;
                    blocked.template processAllpassBlock<false>(x.data(), length);
                }
                for (int i = 0, piece = 0; halves && i < length; i += piece) {
                    piece = std::min(length - i, int(blocked.inputLag()));
                    if (unflushed) {
                        const oruDenormalsOffScope denormals;
                        blocked.template combOutputsBlock<false>(sum.data() + i, piece);
                    } else {
                        blocked.combOutputsBlock(sum.data() + i, piece);
                    }
                    blocked.combInputsBlock(x.data() + i, piece);
                }
                const std::vector<T>& got = comb ? sum : x;
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(bits(got[i]), bits(expected[i]))
                        << "delay " << delay << " kind " << kind << " length " << length << " sample " << i;
            }
            EXPECT_EQ(blocked.m_inWrite, stepped.m_inWrite);
            EXPECT_EQ(blocked.m_inRead, stepped.m_inRead);
            EXPECT_EQ(blocked.m_outWrite, stepped.m_outWrite);
            EXPECT_EQ(blocked.m_outRead, stepped.m_outRead);
        }
    }
    EXPECT_EQ(Allpass(T(100)).inputLag(), 130);  // trunc(100 + 30) behind, as built

    // Delay lines, without length up to longer than some blocks: block against sample steps.
    for (const int lineLength : {0, 1, 5, 64, 129}) {
        typename TestFixture::Delayline stepped(lineLength), blocked(lineLength);
        for (int length = 1; length <= 513; ++length) {
            std::vector<T> x(length), expected(length), got(length);
            for (int i = 0; i < length; ++i) {
                x[i] = input(i);
                expected[i] = stepped.process(x[i]);
            }
            blocked.processBlock(x.data(), got.data(), length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(bits(got[i]), bits(expected[i])) << "line " << lineLength << " length " << length << " sample " << i;
        }
        EXPECT_EQ(blocked.m_read, stepped.m_read);
        EXPECT_EQ(blocked.m_write, stepped.m_write);
    }

    // The whole channel: process against processBlock over blocks of every length.
    typename TestFixture::Channel stepped, blocked, idle;
    stepped.setup(T(48000), T(0.8), T(1));
    blocked.setup(T(48000), T(0.8), T(1));
    for (int length = 1; length <= 513; ++length) {
        std::vector<T> x(length), expected(length);
        for (int i = 0; i < length; ++i) {
            x[i] = input(i);
            expected[i] = stepped.process(x[i]);
        }
        blocked.processBlock(x.data(), length);
        for (int i = 0; i < length; ++i)
            ASSERT_EQ(bits(x[i]), bits(expected[i])) << "channel, length " << length << " sample " << i;
    }
    std::vector<T> silent(70, T(1));
    idle.processBlock(silent.data(), 70);  // not set up: silence, as process gives
    for (T v : silent)
        EXPECT_EQ(v, T(0));
}

// The modulated delay's block form and the filter steps over two channels side by side give
// the per-sample steps' values bit for bit on every block length 1..513, both rows/channels,
// with -0 and denormal-sized inputs so the lane flush is exercised.
TYPED_TEST(ReverbTest, VibratoBlocksAndFilterPairsEqualSampleSteps)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    const auto bits = [](T v) { return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v); };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto input = [&](int block, int i) {
        if (block % 5 == 4) return std::numeric_limits<T>::denorm_min() * T(i % 7);  // flushes from a cleared history
        if (i % 13 == 2) return T(-0.0);
        return T(uniform(random));
    };

    typename TestFixture::Vibrato stepped, blocked;
    stepped.configure(T(48000), TestFixture::vibratoSettings(2.5f, 4.0f));
    blocked.configure(T(48000), TestFixture::vibratoSettings(2.5f, 4.0f));
    for (int length = 1; length <= 513; ++length) {
        for (int row = 0; row < 2; ++row) {
            std::vector<T> x(length), expected(length);
            for (int i = 0; i < length; ++i) {
                x[i] = input(length, i);
                expected[i] = stepped.process(x[i], row);
            }
            blocked.processBlock(x.data(), length, row);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(bits(x[i]), bits(expected[i])) << "vibrato row " << row << " length " << length << " sample " << i;
        }
    }

    orucGenfilter<T, n> steppedFilters[3], pairedFilters[3];
    for (orucGenfilter<T, n>* f : {steppedFilters, pairedFilters}) {
        f[0].setupEQ(T(48000), T(700), T(6), T(0.7));
        f[1].setupLowShelf(T(48000), T(120), T(-4), T(0.8));
        f[2].setupLP(T(48000), T(9000), T(0.9));
    }
    orucGenfilter<T, n>* const cascade[3] = {&pairedFilters[0], &pairedFilters[1], &pairedFilters[2]};
    orucGenfilter<T, n> unflushedFilters[3];
    unflushedFilters[0].setupEQ(T(48000), T(700), T(6), T(0.7));
    unflushedFilters[1].setupLowShelf(T(48000), T(120), T(-4), T(0.8));
    unflushedFilters[2].setupLP(T(48000), T(9000), T(0.9));
    orucCascadeLane<T, n> unflushedLanes[3][2];
    for (int k = 0; k < 3; ++k) {
        unflushedLanes[k][0] = {&unflushedFilters[k], 0};
        unflushedLanes[k][1] = {&unflushedFilters[k], 1};
    }
    for (int length = 1; length <= 513; ++length) {
        if (length % 5 == 4)
            for (orucGenfilter<T, n>* f : {steppedFilters, pairedFilters, unflushedFilters})
                for (int k = 0; k < 3; ++k) f[k].clearHistory();
        std::vector<T> a(length), b(length), expectedA(length), expectedB(length);
        for (int i = 0; i < length; ++i) {
            a[i] = input(length, i);
            b[i] = input(length, i);
            T u = a[i], v = b[i];
            for (orucGenfilter<T, n>& f : steppedFilters) {
                u = f.processSample(u, 0);
                v = f.processSample(v, 1);
            }
            expectedA[i] = u;
            expectedB[i] = v;
        }
        std::vector<T> pair(2 * size_t(length));
        for (int i = 0; i < length; ++i) {
            pair[2 * i] = a[i];
            pair[2 * i + 1] = b[i];
        }
        orucSecondOrderCascadePair(cascade, a.data(), b.data(), length);
        // The same steps without their own flushes, under the processor's denormal modes, on
        // the two roads interleaved (their own filters, from the same histories).
        {
            const oruDenormalsOffScope denormals;
            orucSecondOrderLanesStaggered<2, T, n, 3, false>(unflushedLanes, pair.data(), length);
        }
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(bits(a[i]), bits(expectedA[i])) << "channel 0, length " << length << " sample " << i;
            ASSERT_EQ(bits(b[i]), bits(expectedB[i])) << "channel 1, length " << length << " sample " << i;
            ASSERT_EQ(bits(pair[2 * i]), bits(expectedA[i])) << "unflushed channel 0, length " << length << " sample " << i;
            ASSERT_EQ(bits(pair[2 * i + 1]), bits(expectedB[i])) << "unflushed channel 1, length " << length << " sample " << i;
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(bits(pairedFilters[k].m_history[c].y1), bits(steppedFilters[k].m_history[c].y1));
            EXPECT_EQ(bits(pairedFilters[k].m_history[c].y2), bits(steppedFilters[k].m_history[c].y2));
            EXPECT_EQ(bits(pairedFilters[k].m_history[c].x1), bits(steppedFilters[k].m_history[c].x1));
            EXPECT_EQ(bits(pairedFilters[k].m_history[c].x2), bits(steppedFilters[k].m_history[c].x2));
        }
}

// A staggered pass with a step of the caller's between two filter steps gives what the first
// filter over the block, then that step over the block, then the other filters give, bit for
// bit: every block length 1..129, both lanes, the step reading the sample's index.
TYPED_TEST(ReverbTest, StaggeredPassWithAHookEqualsTheStepsInTurn)
{
    using T = TypeParam;
    using Filter = orucGenfilter<T, TestFixture::n>;
    using Lane = orucCascadeLane<T, TestFixture::n>;
    Filter stepped[3], passed[3];
    for (Filter* f : {stepped, passed}) {
        f[0].setupLP(T(48000), T(5000), T(0.8));
        f[1].setupEQ(T(48000), T(1500), T(-5), T(1.2));
        f[2].setupHP(T(48000), T(90), T(0.7));
    }
    Lane lanes[3][2];
    for (int k = 0; k < 3; ++k) {
        lanes[k][0] = {&passed[k], 0};
        lanes[k][1] = {&passed[k], 1};
    }
    const auto between = [](T v, int i, int lane) { return v * T(0.5) + T(0.001) * T(i % 7 + lane); };
    std::mt19937 random(23);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int length = 1; length <= 129; ++length) {
        std::vector<T> pair(2 * size_t(length)), expected(2 * size_t(length));
        for (T& v : pair) v = T(uniform(random));
        for (int lane = 0; lane < 2; ++lane) {
            for (int i = 0; i < length; ++i) expected[2 * i + lane] = stepped[0].processSample(pair[2 * i + lane], lane);
            for (int i = 0; i < length; ++i) expected[2 * i + lane] = between(expected[2 * i + lane], i, lane);
            for (int k = 1; k < 3; ++k)
                for (int i = 0; i < length; ++i)
                    expected[2 * i + lane] = stepped[k].processSample(expected[2 * i + lane], lane);
        }
        int next = 0;  // the hook's samples come in order
        orucSecondOrderLanesStaggered<2, T, TestFixture::n, 3, true, 1>(lanes, pair.data(), length, [&](int i, T* v) {
            ASSERT_EQ(i, next++);
            for (int lane = 0; lane < 2; ++lane) v[lane] = between(v[lane], i, lane);
        });
        ASSERT_EQ(next, length);
        for (int i = 0; i < 2 * length; ++i)
            ASSERT_EQ(TestFixture::bits(pair[size_t(i)]), TestFixture::bits(expected[size_t(i)])) << "length " << length << " value " << i;
    }
}

// Sweeps planned for one to four rows at once give, step by step, what each row's own sweep
// gives, bit for bit: stages at different rates and depths, a line shorter than a plan (its
// write position wraps inside a run), an LFO that wraps every few steps and one that wraps
// within a few runs, run lengths 1 .. kMaxPlan, and each stage's state left as the sweeps leave it.
// With `share`, rows that sweep alike take an earlier row's plan; returns how many rows did,
// over all runs.
template <typename T, int n, int L>
int expectPlannedSweepsEqualSteps(const orucVibratoSettings (&settings)[4], const T (&rates)[4],
                                  const int (&rowOf)[4] = {0, 1, 0, 1}, bool share = false)
{
    const auto bits = [](T v) { return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v); };
    using Vibrato = orucVibrato<T, n>;
    Vibrato planned[4], stepped[4];
    orucVibrato<T, n>* stages[L];
    int rows[L];
    for (int k = 0; k < L; ++k) {
        for (Vibrato* v : {&planned[k], &stepped[k]}) {
            v->configure(rates[k], settings[k]);
            v->restart(T(0.3));
        }
        stages[k] = &planned[k];
        rows[k] = rowOf[k];
    }
    std::mt19937 random(11 + L);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> runLength(1, Vibrato::kMaxPlan);
    typename Vibrato::SweepPlan plans[L];
    int source[L], shared = 0;
    for (int run = 0; run < 120; ++run) {
        const int count = run < int(Vibrato::kMaxPlan) ? run + 1 : runLength(random);
        Vibrato::template planSweeps<L>(stages, rows, count, plans, share ? source : nullptr);
        for (int k = 0; k < L; ++k) {
            if (!share) source[k] = k;
            EXPECT_LE(source[k], k);
            shared += source[k] != k;
        }
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < L; ++k) {
                const T x = T(uniform(random));
                const T expected = stepped[k].sweep(x, rows[k]);
                const T got = plans[source[k]].step(planned[k].m_buffers[rows[k]].samples(), i, x);
                if (bits(got) != bits(expected)) {
                    ADD_FAILURE() << L << " rows, run " << run << " step " << i << " row " << k << ": " << got
                                  << " instead of " << expected;
                    return -1;
                }
            }
    }
    for (int k = 0; k < L; ++k) {
        EXPECT_EQ(planned[k].m_write[rows[k]], stepped[k].m_write[rows[k]]);
        EXPECT_EQ(bits(planned[k].m_phase[rows[k]]), bits(stepped[k].m_phase[rows[k]]));
    }
    return shared;
}

TYPED_TEST(ReverbTest, PlannedSweepsOfSeveralRowsEqualSampleSteps)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    const orucVibratoSettings settings[4] = {
        TestFixture::vibratoSettings(1.2f, 3.0f),      // the reverb's rate
        TestFixture::vibratoSettings(700.0f, 10.0f),   // wraps every few steps
        TestFixture::vibratoSettings(2.5f, 4.0f),      // a short line: its writes wrap inside runs
        TestFixture::vibratoSettings(90.0f, 0.5f),     // wraps within a few runs
    };
    const T rates[4] = {T(192000), T(44100), T(2000), T(48000)};
    expectPlannedSweepsEqualSteps<T, n, 1>(settings, rates);
    expectPlannedSweepsEqualSteps<T, n, 2>(settings, rates);
    expectPlannedSweepsEqualSteps<T, n, 3>(settings, rates);
    expectPlannedSweepsEqualSteps<T, n, 4>(settings, rates);
    // Rows that never sweep alike each keep a plan of their own.
    EXPECT_EQ((expectPlannedSweepsEqualSteps<T, n, 4>(settings, rates, {0, 1, 0, 1}, true)), 0);
}

// Stages of one rate and depth on the same row sweep alike, as delay2's echo stages do: each
// row of the later stage takes the earlier stage's plan, in every run, with the same steps.
TYPED_TEST(ReverbTest, AlikeSweepsShareAPlan)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    for (const orucVibratoSettings alike : {TestFixture::vibratoSettings(1.342f, 1.5f),
                                            TestFixture::vibratoSettings(700.0f, 10.0f)}) {
        const orucVibratoSettings settings[4] = {alike, alike, alike, alike};
        const T rates[4] = {T(48000), T(48000), T(48000), T(48000)};
        EXPECT_EQ((expectPlannedSweepsEqualSteps<T, n, 2>(settings, rates, {0, 0, 1, 1}, true)), 120);
        EXPECT_EQ((expectPlannedSweepsEqualSteps<T, n, 4>(settings, rates, {0, 1, 0, 1}, true)), 2 * 120);
        EXPECT_EQ((expectPlannedSweepsEqualSteps<T, n, 4>(settings, rates, {0, 0, 1, 1}, true)), 2 * 120);
    }
    // A stage of another depth sweeps its own way.
    const orucVibratoSettings settings[4] = {TestFixture::vibratoSettings(1.342f, 1.5f),
                                             TestFixture::vibratoSettings(1.342f, 2.5f),
                                             TestFixture::vibratoSettings(1.342f, 1.5f),
                                             TestFixture::vibratoSettings(1.342f, 1.5f)};
    const T rates[4] = {T(48000), T(48000), T(48000), T(48000)};
    EXPECT_EQ((expectPlannedSweepsEqualSteps<T, n, 3>(settings, rates, {0, 0, 0, 1}, true)), 120);
}

TYPED_TEST(ReverbTest, ChannelTuningAndFeedback)
{
    using T = TypeParam;
    typename TestFixture::Channel c;
    EXPECT_EQ(c.process(T(1)), T(0));  // not set up
    c.setup(T(44100), T(1), T(0));
    const int combs[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpasses[] = {556, 441, 341, 225};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.m_combs[i]->delay(), combs[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.m_allpasses[i]->delay(), allpasses[i]);
    EXPECT_NEAR(double(c.m_feedback), 0.3, 1e-7);
    EXPECT_EQ(c.m_combs[3]->m_g, c.m_feedback);

    c.setup(T(88200), T(1), T(1));
    EXPECT_EQ(c.m_combBase[0], T(2232));
    EXPECT_EQ(c.m_combs[0]->delay(), 2260);  // trunc(2232 + 28.28)
    EXPECT_EQ(c.m_combs[1]->delay(), 2347);  // trunc(2376 - 28.28)
    EXPECT_EQ(c.m_allpasses[0]->delay(), int(1112 + 20 * std::sqrt(2.0)));
    EXPECT_EQ(c.m_allpasses[1]->delay(), int(882 - 20 * std::sqrt(2.0)));

    struct Case {
        T room, feedback;
    };
    for (const Case k : {Case{T(4), T(0.95)}, Case{T(0.1), T(0.05)}, Case{std::numeric_limits<T>::quiet_NaN(), T(0.05)}}) {
        c.setup(T(44100), k.room, T(0));
        EXPECT_EQ(c.m_feedback, k.feedback);
    }
}

// The combs of a channel's signal path, one line of inputs among them, each with its own
// outputs: per sample and in blocks the channel gives its network with the combs written out,
// h[k] = f[k-D] + g*h[k-D] over kept inputs f and outputs h, bit for bit, across feedback
// changes (the gain taken as a comb reads) and delays moved between blocks, to a sample, about
// a run, the whole history.
TYPED_TEST(ReverbTest, ChannelCombsFollowTheirRecursions)
{
    using T = TypeParam;
    using Channel = typename TestFixture::Channel;
    constexpr int kCombs = Channel::kActiveCombs;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const int index : {0, 1}) {
        Channel channel, twin;  // the twin runs the input filter, the sweep and the all-passes
        for (Channel* c : {&channel, &twin}) {
            c->m_modulator.configure(T(176400), TestFixture::vibratoSettings(1.2f, 1.0f));
            c->setup(T(176400), T(2), T(index));
        }
        int delays[kCombs];
        const auto wholeDelay = [&](int i) {
            const int d = channel.m_combs[i]->delay();
            return d == 0 ? int(channel.m_combs[i]->m_size) : d;
        };
        for (int i = 0; i < kCombs; ++i) delays[i] = wholeDelay(i);
        T g = channel.m_feedback;
        std::vector<T> f;
        std::vector<T> h[kCombs];
        const auto expected = [&](T x) {
            const T e = twin.m_inputLowPass.processSample(x, 0);
            f.push_back(twin.m_modulator.process(e, 0));
            const size_t k = f.size() - 1;
            T w = T(0);
            for (int i = 0; i < kCombs; ++i) {
                const size_t d = size_t(delays[i]);
                const T pastF = k >= d ? f[k - d] : T(0), pastH = k >= d ? h[i][k - d] : T(0);
                h[i].push_back(oruFlushDenormal(g * pastH + pastF));
                w += h[i].back();
            }
            for (int a = 0; a < Channel::kActiveAllpasses; ++a) w = twin.m_allpasses[a]->processAllpass(w);
            return w;
        };
        const T gains[] = {T(0.93), T(0.05), T(0.61)};
        for (int block = 0; block < 2 * kCombs * 8; ++block) {
            const int length = 1 + int(random() % 200);
            std::vector<T> x(static_cast<size_t>(length)), want(static_cast<size_t>(length));
            for (int i = 0; i < length; ++i) {
                x[size_t(i)] = block % 7 == 6 ? T(0) : T(uniform(random));
                want[size_t(i)] = expected(x[size_t(i)]);
            }
            if (block % 3 == 2)
                for (T& v : x) v = channel.process(v);
            else
                channel.processBlock(x.data(), length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(TestFixture::bits(x[size_t(i)]), TestFixture::bits(want[size_t(i)]))
                    << "channel " << index << " block " << block << " sample " << i;
            if (block % 4 == 1) {
                g = gains[(block / 4) % 3];
                channel.setFeedback(g);
                twin.setFeedback(g);
            }
            if (block % 2 == 1) {  // each comb in turn gets each of the delays
                const int i = (block / 2) % kCombs;
                const int choices[] = {1, 40, 63, 64, 65, 0, int(channel.m_combs[i]->m_size), 4000};
                channel.m_combs[i]->setDelay(choices[(block / 2 / kCombs) % 8]);
                delays[i] = wholeDelay(i);
                ASSERT_EQ(delays[i], channel.m_combs[i]->inputLag()) << i;
            }
        }
    }
}

// Clearing what is not finite: a NaN that came in on the input sits on the combs' line and in
// their outputs, and the line and every comb on it are cleared; a comb whose own outputs alone
// went bad is cleared alone, the line and the other combs keep their contents.
TYPED_TEST(ReverbTest, ChannelClearsNonFiniteCombState)
{
    using T = TypeParam;
    using Channel = typename TestFixture::Channel;
    const auto finite = [](const T* p, int count) { return std::all_of(p, p + count, [](T v) { return std::isfinite(v); }); };
    const auto silent = [](const T* p, int count) { return std::all_of(p, p + count, [](T v) { return v == T(0); }); };
    Channel c;
    c.m_modulator.configure(T(48000), TestFixture::vibratoSettings(1.2f, 1.0f));
    c.setup(T(48000), T(2), T(1));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const auto run = [&](int count) {
        for (int i = 0; i < count; ++i) c.process(T(noise(random)));
    };
    run(3000);
    auto& bad = *c.m_combs[2];
    bad.m_output[size_t(bad.m_outRead)] = std::numeric_limits<T>::infinity();
    const std::vector<T> line(c.m_combLine.get(), c.m_combLine.get() + c.m_combLineSize);
    const std::vector<T> other(c.m_combs[4]->m_output.get(), c.m_combs[4]->m_output.get() + c.m_combs[4]->m_size);
    c.clearNonFiniteState();
    EXPECT_TRUE(silent(bad.m_output.get(), bad.m_size));
    EXPECT_EQ(std::vector<T>(c.m_combLine.get(), c.m_combLine.get() + c.m_combLineSize), line);
    EXPECT_EQ(std::vector<T>(c.m_combs[4]->m_output.get(), c.m_combs[4]->m_output.get() + c.m_combs[4]->m_size), other);

    c.process(std::numeric_limits<T>::quiet_NaN());
    run(40);
    ASSERT_FALSE(finite(c.m_combLine.get(), c.m_combLineSize));
    c.clearNonFiniteState();
    EXPECT_TRUE(silent(c.m_combLine.get(), c.m_combLineSize));
    for (int i = 0; i < Channel::kActiveCombs; ++i)
        EXPECT_TRUE(silent(c.m_combs[i]->m_output.get(), c.m_combs[i]->m_size)) << i;
    for (int i = 0; i < 6000; ++i) ASSERT_TRUE(std::isfinite(c.process(T(noise(random))))) << i;
}

// A feedback change on a running channel sets the gains alone: every tap stays at its tuned
// delay and the sound goes on as from a channel whose taps were tuned again with the gain.
TYPED_TEST(ReverbTest, FeedbackOnARunningChannelKeepsItsTuning)
{
    using T = TypeParam;
    typename TestFixture::Channel moved, retuned;
    for (auto* c : {&moved, &retuned}) {
        c->m_modulator.configure(T(48000), TestFixture::vibratoSettings(1.2f, 0.3f));
        c->setup(T(48000), T(1.5), T(1));
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<T> block(333);
    const auto run = [&](std::vector<T>& a, std::vector<T>& b) {
        for (T& x : block) x = T(noise(random));
        a = block;
        b = block;
        moved.processBlock(a.data(), int(a.size()));
        retuned.processBlock(b.data(), int(b.size()));
    };
    std::vector<T> a, b;
    for (const T feedback : {T(0.7), T(0.2), T(0.93)}) {
        run(a, b);
        moved.setFeedback(feedback);
        retuned.setFeedback(feedback);
        // The taps placed again from the tuning, as a full retune does.
        const T m = std::sqrt(T(48000) / T(44100));
        T sign = T(1);
        for (int i = 0; i < 12; ++i) {
            auto& element = i < 8 ? *retuned.m_combs[i] : *retuned.m_allpasses[i - 8];
            const T base = i < 8 ? retuned.m_combBase[i] : retuned.m_allpassBase[i - 8];
            element.setDelay(static_cast<int32_t>(retuned.m_spread * sign * m + base));
            sign = -sign;
            auto& kept = i < 8 ? *moved.m_combs[i] : *moved.m_allpasses[i - 8];
            EXPECT_EQ(kept.delay(), element.delay()) << i;
            EXPECT_EQ(kept.m_g, moved.m_feedback) << i;
        }
        run(a, b);
        ASSERT_EQ(a, b) << double(feedback);
    }
}

TYPED_TEST(ReverbTest, ChannelImpulse)
{
    using T = TypeParam;
    typename TestFixture::Channel c;
    c.m_modulator.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.0f));
    c.setup(T(44100), T(2), T(0));
    const std::vector<T> first = TestFixture::impulseResponse(c, 6000);
    for (int i = 0; i < 1116; ++i)
        ASSERT_EQ(first[i], T(0)) << i;
    EXPECT_NE(first[1116], T(0));

    // Combs 6, 7 and all-pass 3 are off the signal path.
    typename TestFixture::Channel d;
    d.m_modulator.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.0f));
    d.setup(T(44100), T(2), T(0));
    d.m_combs[6]->setDelay(300);
    d.m_combs[7]->setDelay(700);
    d.m_allpasses[3]->setDelay(50);
    EXPECT_EQ(TestFixture::impulseResponse(d, 6000), first);

    // A second setup discards the tail.
    c.setup(T(44100), T(2), T(0));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(c.process(T(0)), T(0)) << i;
}

// Stream rates 44.1, 48 and 96 kHz at 1x and 4x: delay line and modulator sized for the rate;
// for both channels of the pair every tap sits at
// its tuned delay inside its element and the tail stays finite and decays. At 4x 48 kHz and
// above the spread reaches past the usual 40 samples of room.
TYPED_TEST(ReverbTest, ChannelAcrossRates)
{
    using T = TypeParam;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (double stream : {44100.0, 48000.0, 96000.0}) {
        for (int factor : {1, 4}) {
            const double rate = stream * factor;
            // Pre-delay line and modulator sized for the rate.
            typename TestFixture::Delayline preDelay(int(rate * 0.05));
            int arrival = -1;
            for (int i = 0; i <= int(rate * 0.05) && arrival < 0; ++i)
                if (preDelay.process(i == 0 ? T(1) : T(0)) == T(1))
                    arrival = i;
            EXPECT_EQ(arrival, int(rate * 0.05)) << rate;
            typename TestFixture::Vibrato vibrato;
            vibrato.configure(T(rate), TestFixture::vibratoSettings(1.2f, 10.0f));
            EXPECT_EQ(vibrato.m_length, int(T(rate) / T(40))) << rate;
            for (int i = 0; i < int(rate); ++i)
                ASSERT_TRUE(std::isfinite(vibrato.process(T(noise(random)), i & 1)));
            for (int index : {0, 1}) {
                typename TestFixture::Channel c;
                c.m_modulator.configure(T(rate), TestFixture::vibratoSettings(1.2f, 0.5f));
                c.setup(T(rate), T(2.5), T(index));
                const double m = std::sqrt(rate / 44100);
                double sign = 1;
                for (int i = 0; i < 12; ++i) {
                    auto& e = i < 8 ? *c.m_combs[i] : *c.m_allpasses[i - 8];
                    const double base = (i < 8 ? c.kCombTuning[i] : c.kAllpassTuning[i - 8]) * (rate / 44100);
                    const int expected = int(T(20 * index) * T(sign) * T(m) + T(base));
                    EXPECT_EQ(e.delay(), expected) << rate << " element " << i;
                    EXPECT_GE(e.m_inRead, 0);
                    EXPECT_LT(e.m_inRead, e.m_size);
                    EXPECT_GE(e.m_outRead, 0);
                    EXPECT_LT(e.m_outRead, e.m_size);
                    sign = -sign;
                }
                const int length = int(rate * 0.2);
                double energyEarly = 0, energyLate = 0;
                for (int i = 0; i < length; ++i) {
                    const T y = c.process(T(noise(random)));
                    ASSERT_TRUE(std::isfinite(y));
                    energyEarly += double(y) * double(y);
                }
                for (int i = 0; i < 10 * length; ++i) {
                    const T y = c.process(T(0));
                    ASSERT_TRUE(std::isfinite(y));
                    if (i >= 9 * length)
                        energyLate += double(y) * double(y);
                }
                EXPECT_GT(energyEarly, 0) << rate;
                EXPECT_LT(energyLate, energyEarly * 1e-3) << rate;
            }
        }
    }
}

}  // namespace

// First arrivals of every element on the signal path at 44100 Hz, channel 0 / channel 1 of
// the stereo pair: the spread moves the taps alternately 20 samples later and earlier.
TYPED_TEST(ReverbTest, ChannelFirstArrivalsOfBothChannels)
{
    using T = TypeParam;
    struct Row {
        bool comb;
        int index, channel0, channel1;
    };
    const Row rows[] = {{true, 0, 1116, 1136},  {true, 1, 1188, 1168},  {true, 2, 1277, 1297},
                        {true, 3, 1356, 1336},  {true, 4, 1422, 1442},  {true, 5, 1491, 1471},
                        {false, 0, 556, 576},   {false, 1, 441, 421},   {false, 2, 341, 361}};
    typename TestFixture::Channel channels[2];
    for (int k = 0; k < 2; ++k) {
        channels[k].m_modulator.configure(T(44100), TestFixture::vibratoSettings(1.2f, 0.0f));
        channels[k].setup(T(44100), T(2), T(k));
    }
    for (const Row& r : rows) {
        for (int k = 0; k < 2; ++k) {
            auto& element = r.comb ? *channels[k].m_combs[r.index] : *channels[k].m_allpasses[r.index];
            // An impulse into the element alone comes out after its delay (the all-pass also
            // passes -g at once).
            element.setGain(T(0.5));
            int arrival = -1;
            for (int i = 1; i < 2000 && arrival < 0; ++i) {
                const T y = r.comb ? element.processComb(i == 1 ? T(1) : T(0)) : element.processAllpass(i == 1 ? T(1) : T(0));
                if (i > 1 && y != T(0))
                    arrival = i - 1;
            }
            EXPECT_EQ(arrival, k == 0 ? r.channel0 : r.channel1) << (r.comb ? "comb " : "all-pass ") << r.index;
        }
    }
}

// The LFO of the modulated delay: 256 / step samples make one period (36750 at 1.2 Hz and
// 44100 Hz), after which the phase is back at its start.
TYPED_TEST(ReverbTest, ModulatedDelayPeriod)
{
    using T = TypeParam;
    typename TestFixture::Vibrato v;
    v.configure(T(44100), TestFixture::vibratoSettings(1.2f, 2.0f));
    const double step = 256.0 * 1.2 / 44100.0;
    EXPECT_NEAR(256.0 / step, 36750.0, 1e-6);
    for (int i = 0; i < 36750; ++i) {
        v.process(T(0), 0);
        if (i == 18374) {
            EXPECT_NEAR(double(v.m_phase[0]), 128.0, 0.5);  // half way
        }
    }
    const double back = double(v.m_phase[0]);
    // Float accumulates its rounding; the rate itself is the float 1.2f (4e-8 off 1.2).
    const double tolerance = std::is_same_v<T, float> ? 0.5 : 1e-4;
    EXPECT_LT(std::min(back, 256.0 - back), tolerance);
}

// A line whose storage cannot be had is left without length and passes its input through;
// nothing throws. The address space is narrowed for the request (not under the address or
// thread sanitizer, whose shadow memory needs the whole space and whose allocator ends the
// process on a refused request instead of throwing).
TYPED_TEST(ReverbTest, DelayLineWithoutStorageFallsBackToNone)
{
#if ORU_ASAN || ORU_TSAN
    GTEST_SKIP() << "the sanitizer reserves the address space itself";
#else
    using T = TypeParam;
    typename TestFixture::Delayline line(100);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &previous), 0);
    rlimit narrow = previous;
    narrow.rlim_cur = rlim_t(8) << 30;  // 8 GB: far less than a line of 2^31 samples
    ASSERT_EQ(setrlimit(RLIMIT_AS, &narrow), 0);
    bool built = true;
    EXPECT_NO_THROW(built = line.tryLength(std::numeric_limits<int>::max()));
    setrlimit(RLIMIT_AS, &previous);
    EXPECT_FALSE(built);
    EXPECT_EQ(line.m_length, 0);
    EXPECT_EQ(line.process(T(0.25)), T(0.25));
    EXPECT_TRUE(line.tryLength(-7));
    EXPECT_EQ(line.m_length, 7);
#endif
}
