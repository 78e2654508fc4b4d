// The 4x resampler's low-pass cascade against a reference copy of the serial form it
// replaced (sample by sample, one section after the other): the same output to 1e-12
// relative over ten seconds of sweep and noise at every supported rate, mono and stereo,
// in blocks of 1, 64 and 4096; any block split gives identical samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "oruPrecision.h"
#include "oruRoadTestSupport.h"
#include "orucLowpass8Section.h"

namespace {

// The serial section as the engine ran it before the cascade, kept here verbatim.
struct ReferenceSection {
    double x[9] = {};
    double y[9] = {};
    double process(double input)
    {
        for (int k = 0; k < 8; ++k) {
            x[k] = x[k + 1];
            y[k] = y[k + 1];
        }
        x[8] = input / 9266.871417;
        const double feedForward =
            ((x[0] + x[8]) + 8.0 * (x[1] + x[7])) + ((28.0 * (x[2] + x[6]) + 56.0 * (x[3] + x[5])) + 70.0 * x[4]);
        const double olderFeedback = ((-0.0155076153 * y[0] + 0.1863424777 * y[1]) + (-1.0016965796 * y[2] + 3.1560252607 * y[3])) +
                                     ((-6.4001540603 * y[4] + 8.5998150648 * y[5]) - 7.5362341101 * y[6]);
        y[8] = (feedForward + olderFeedback) + 3.9837842732 * y[7];
        return y[8];
    }
};

// The serial 4x up- and down-sampler of one channel: linear interpolation, two sections,
// (the chain), two sections, the mean of each four.
struct ReferenceResampler {
    double last = 0.0;
    ReferenceSection up[2], down[2];

    std::vector<double> upsample(const std::vector<double>& in)
    {
        std::vector<double> out(4 * in.size());
        double a = last;
        for (size_t k = 0; k < in.size(); ++k) {
            const double b = in[k];
            const double m = (a + b) / 2.0;
            out[4 * k] = (a + m) / 2.0;
            out[4 * k + 1] = m;
            out[4 * k + 2] = (b + m) / 2.0;
            out[4 * k + 3] = b;
            a = b;
        }
        if (!in.empty()) last = in.back();
        for (double& s : out) s = up[1].process(up[0].process(s));
        return out;
    }
    std::vector<double> downsample(std::vector<double> in)
    {
        for (double& s : in) s = down[1].process(down[0].process(s));
        std::vector<double> out(in.size() / 4);
        for (size_t j = 0; j < out.size(); ++j) out[j] = (in[4 * j] + in[4 * j + 1] + in[4 * j + 2] + in[4 * j + 3]) * 0.25;
        return out;
    }
};

// Ten seconds at `rate`: a logarithmic sweep from 20 Hz to 0.45 of the rate on channel 0,
// uniform noise on channel 1 (or added to the sweep when there is one channel).
std::vector<std::vector<double>> sweepAndNoise(double rate, int channels)
{
    const size_t length = size_t(10.0 * rate);
    std::vector<std::vector<double>> signal(2, std::vector<double>(length));
    const double f0 = 20.0, f1 = 0.45 * rate, seconds = 10.0;
    const double k = std::log(f1 / f0) / seconds;
    uint32_t seed = 12345u;
    for (size_t i = 0; i < length; ++i) {
        const double t = double(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double sweep = 0.8 * std::sin(2 * M_PI * f0 * (std::exp(k * t) - 1.0) / k);
        signal[0][i] = channels == 2 ? sweep : 0.7 * sweep + 0.2 * noise;
        signal[1][i] = 0.5 * noise;
    }
    return signal;
}

double peakOf(const std::vector<double>& v)
{
    double peak = 0;
    for (double s : v) peak = std::max(peak, std::fabs(s));
    return peak;
}

struct ResamplerCase {
    double rate;
    int channels;
    int block;
};

class orucLowpass8CascadeEngineTest : public ::testing::TestWithParam<ResamplerCase> {};

TEST_P(orucLowpass8CascadeEngineTest, EngineResamplerMatchesTheSerialForm)
{
    const ResamplerCase param = GetParam();
    const auto signal = sweepAndNoise(param.rate, param.channels);
    const size_t length = signal[0].size();
    oruRoadEngine<double, 1> engine;
    engine.setMaxBlockSize(param.block);  // the block buffers are sized at preparation
    engine.setBlockChannels(param.channels);
    ReferenceResampler reference[2];
    double worstUp = 0, worstOut = 0;
    std::vector<double> block[2];
    for (size_t start = 0; start < length; start += size_t(param.block)) {
        const int count = int(std::min(length - start, size_t(param.block)));
        for (int c = 0; c < param.channels; ++c) {
            block[c].assign(signal[c].begin() + long(start), signal[c].begin() + long(start) + count);
            std::copy(block[c].begin(), block[c].end(), engine.blockBuffer(c));
        }
        ASSERT_EQ(engine.upsample(count), 4 * count);
        for (int c = 0; c < param.channels; ++c) {
            const std::vector<double> up = reference[c].upsample(block[c]);
            const double* got = engine.blockBuffer(c);
            for (int i = 0; i < 4 * count; ++i) worstUp = std::max(worstUp, std::fabs(got[i] - up[size_t(i)]));
            block[c] = up;
        }
        engine.downsample(count);
        for (int c = 0; c < param.channels; ++c) {
            const std::vector<double> out = reference[c].downsample(block[c]);
            const double* got = engine.blockBuffer(c);
            for (int i = 0; i < count; ++i) worstOut = std::max(worstOut, std::fabs(got[i] - out[size_t(i)]));
        }
    }
    // The signal's peak scales the tolerance (the filters pass DC at unity).
    const double scale = std::max(peakOf(signal[0]), peakOf(signal[1]));
    ASSERT_GT(scale, 0.1);
    EXPECT_LE(worstUp, 1e-12 * scale);
    EXPECT_LE(worstOut, 1e-12 * scale);
}

// Supported stream rates, both channel counts, the smallest, a typical and the largest block.
INSTANTIATE_TEST_SUITE_P(RatesChannelsBlocks, orucLowpass8CascadeEngineTest,
                         ::testing::Values(ResamplerCase{44100, 2, 64}, ResamplerCase{48000, 2, 64},
                                           ResamplerCase{88200, 2, 64}, ResamplerCase{96000, 2, 64},
                                           ResamplerCase{176400, 2, 64}, ResamplerCase{192000, 2, 64},
                                           ResamplerCase{48000, 1, 64}, ResamplerCase{192000, 1, 64},
                                           ResamplerCase{48000, 2, 1}, ResamplerCase{48000, 1, 1},
                                           ResamplerCase{48000, 2, 4096}, ResamplerCase{44100, 1, 4096}));

// The cascade on its own, in both sample types: the serial sections one after the
// other (samples stored as S in between) give exactly the same samples, whatever the
// block split, and a mono block leaves channel 1's sections untouched.
template <typename S>
class orucLowpass8CascadeTest : public ::testing::Test {};
TYPED_TEST_SUITE(orucLowpass8CascadeTest, oruSampleTypes);

TYPED_TEST(orucLowpass8CascadeTest, AnyBlockSplitEqualsTheSerialSections)
{
    using S = TypeParam;
    const int length = 5000;
    std::vector<S> in[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i) in[c].push_back(S(std::sin(0.013 * i * (c + 1)) + ((i * 7919) % 31 == 0 ? 0.7 : 0.0)));
    // Reference: each section over the whole signal in turn.
    std::vector<S> expected[2] = {in[0], in[1]};
    for (int c = 0; c < 2; ++c) {
        orucLowpass8Section first, second;
        first.processBlock(expected[c].data(), length);
        second.processBlock(expected[c].data(), length);
    }
    const int splits[][6] = {{1, 1, 2, 3, 4993, 0}, {64, 64, 4096, 776, 0, 0}, {5000, 0, 0, 0, 0, 0},
                             {7, 13, 1, 4000, 979, 0}, {8, 9, 15, 16, 17, 4935}};
    for (int channelCount : {1, 2})
        for (const auto& split : splits) {
            orucLowpass8Section sections[2][2];
            std::vector<S> work[2] = {in[0], in[1]};
            int start = 0;
            for (int length : split) {
                if (length == 0) break;
                S* const channels[2] = {work[0].data() + start, work[1].data() + start};
                orucLowpass8Cascade(sections, channels, channelCount, length);
                start += length;
            }
            ASSERT_EQ(start, length);
            for (int c = 0; c < channelCount; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(work[c][size_t(i)], expected[c][size_t(i)]) << channelCount << " channels: " << c << " " << i;
        }
}

// Blocks of every length 1 … 513 one after the other: the ends of a block (where only the
// first or only the second sections run) are the same to the bit at any length.
TYPED_TEST(orucLowpass8CascadeTest, BlocksOfEveryLengthEqualTheSerialSections)
{
    using S = TypeParam;
    const int longest = 513;
    const int length = longest * (longest + 1) / 2;
    std::vector<S> in[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            in[c].push_back(S(std::sin(0.021 * i * (c + 1)) * 0.8 + ((i * 104729) % 37 == 0 ? -0.6 : 0.0)));
    std::vector<S> expected[2] = {in[0], in[1]};
    for (int c = 0; c < 2; ++c) {
        orucLowpass8Section first, second;
        for (int i = 0; i < length; ++i) expected[c][size_t(i)] = S(first.process(double(expected[c][size_t(i)])));
        for (int i = 0; i < length; ++i) expected[c][size_t(i)] = S(second.process(double(expected[c][size_t(i)])));
    }
    for (int channelCount : {1, 2}) {
        orucLowpass8Section sections[2][2];
        std::vector<S> work[2] = {in[0], in[1]};
        int start = 0;
        for (int count = 1; count <= longest; ++count) {
            S* const channels[2] = {work[0].data() + start, work[1].data() + start};
            orucLowpass8Cascade(sections, channels, channelCount, count);
            for (int c = 0; c < channelCount; ++c)
                for (int i = start; i < start + count; ++i)
                    ASSERT_EQ(work[c][size_t(i)], expected[c][size_t(i)])
                        << channelCount << " channels, block of " << count << ": channel " << c << " sample " << i - start;
            start += count;
        }
    }
}

TYPED_TEST(orucLowpass8CascadeTest, MonoBlocksLeaveChannelOneAlone)
{
    using S = TypeParam;
    orucLowpass8Section sections[2][2];
    std::vector<S> left(300, S(0.25)), right(300, S(-0.5));
    S* const channels[2] = {left.data(), right.data()};
    orucLowpass8Cascade(sections, channels, 1, 300);
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(sections[1][s].x[k], 0.0);
            EXPECT_EQ(sections[1][s].y[k], 0.0);
        }
    EXPECT_EQ(right[0], S(-0.5));
    // Channel 0 went through both sections: a constant approaches itself.
    EXPECT_NEAR(double(left[299]), 0.25, 1e-3);
    orucLowpass8Cascade(sections, channels, 2, 0);  // an empty block changes nothing
    EXPECT_EQ(sections[1][0].y[8], 0.0);
}

// The product's sound: an empty double engine at 48 kHz is 1.8 dB down at 10 kHz and
// 8.2 dB down at 20 kHz (interpolation, the two cascades and the averaging together).
TEST(orucLowpass8CascadeEngineResponse, EmptyDoubleEngineLevelsAt48kHz)
{
    for (const auto& [frequency, levelDb] : {std::pair{10000.0, -1.8}, std::pair{20000.0, -8.2}}) {
        oruRoadEngine<double, 1> engine;
        engine.setBlockChannels(0);
        engine.upsample(480);
        engine.setBlockChannels(1);
        std::complex<double> acc(0, 0);
        long t = 0;
        int measured = 0;
        for (int block = 0; block < 100; ++block) {
            double* s = engine.blockBuffer(0);
            for (int i = 0; i < 480; ++i) s[i] = std::cos(2 * M_PI * frequency * double(t + i) / 48000.0);
            engine.upsample(480);
            engine.downsample(480);
            for (int i = 0; i < 480; ++i, ++t)
                if (block >= 50) {
                    acc += s[i] * std::exp(std::complex<double>(0, -2 * M_PI * frequency * double(t) / 48000.0));
                    ++measured;
                }
        }
        const double gainDb = 20 * std::log10(2 * std::abs(acc) / measured);
        EXPECT_NEAR(gainDb, levelDb, 0.1) << frequency;
    }
}

}  // namespace
