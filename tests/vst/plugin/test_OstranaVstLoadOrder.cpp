// One sound per program, through the shipped plug-in's entry points: a program of the factory
// bank is brought into an instance by every order a host uses (the chunk before the host's rate
// and block set-up or after it, into an instance that played another program, after a rate
// change and back, after a chunk read-out and load of the same program, by program number), and
// each instance then renders the same input. Every render must equal the first, in both engines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "oruVst2Host.h"
#include "oruVstFactoryInstall.h"
#include "oruVstLeakSuppressions.h"

namespace {

constexpr float kRateHz = 48000.0f;
constexpr int32_t kBlock = 512;
constexpr int32_t kRenderFrames = 144 * kBlock;  // 1.5 s
// The output ramps in after a stream start and a load crossfades; compared from here on.
constexpr int32_t kCompareFrom = 64 * kBlock;

using Signal = std::vector<std::vector<float>>;

// A guitar-like input: a plucked note every quarter second (decaying harmonics), a little
// different on the right channel, at a player's level.
Signal pluckedInput(int32_t frames, int32_t start)
{
    Signal in(2, std::vector<float>(size_t(frames)));
    const double notes[] = {110.0, 146.8, 196.0, 164.8, 220.0, 130.8};
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) {
            const double t = double(start + i) / kRateHz;
            const int note = int(t / 0.25);
            const double since = t - 0.25 * note;
            const double f = notes[note % 6] * (c == 0 ? 1.0 : 1.003);
            double s = 0.0;
            for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * M_PI * f * h * since) / h;
            in[size_t(c)][size_t(i)] = float(0.25 * s * std::exp(-since * 6.0));
        }
    return in;
}

// Renders `frames` of the input into `host`, both channels one after the other.
std::vector<float> render(oruVst2Instance& host, int32_t frames)
{
    std::vector<float> out;
    out.reserve(size_t(2 * frames));
    std::vector<float> right;
    for (int32_t done = 0; done < frames; done += kBlock) {
        const Signal result = host.process(pluckedInput(kBlock, done), kBlock);
        if (result.size() != 2) return {};
        out.insert(out.end(), result[0].begin(), result[0].end());
        right.insert(right.end(), result[1].begin(), result[1].end());
    }
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

// Residual of `b` against `a` over the compared frames of both channels, dB (-inf: identical).
double residualDb(const std::vector<float>& a, const std::vector<float>& b)
{
    double signal = 0.0, difference = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int32_t i = kCompareFrom; i < kRenderFrames; ++i) {
            const size_t k = size_t(c * kRenderFrames + i);
            signal += double(a[k]) * a[k];
            difference += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
        }
    if (difference == 0.0) return -INFINITY;
    return 10.0 * std::log10(difference / std::max(signal, 1e-30));
}

class OstranaVstLoadOrder : public oruVstFactoryTest {
protected:
    static oruVst2Instance::Settings settings() { return hostSettings(kRateHz, kBlock); }
    static std::vector<uint8_t> programChunk(int program)
    {
        return oruVstFactoryProgramChunk(s_module->entry(), settings(), program);
    }
};

struct LoadOrder {
    const char* name;
    // Brings `chunk` (program `program` of the factory bank) into a new instance; `other` is
    // another program's chunk.
    std::function<void(oruVst2Instance&, oruVst2EntryProc, const std::vector<uint8_t>& chunk,
                       const std::vector<uint8_t>& other, int program)>
        load;
};

void setChunk(oruVst2Instance& host, const std::vector<uint8_t>& chunk)
{
    host.setChunk(chunk.data(), intptr_t(chunk.size()), true);
}

// A started instance plays `chunk` for `blocks` blocks, and the host stops the stream.
void playThenStop(oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk, int32_t blocks)
{
    ASSERT_TRUE(host.start(entry));
    setChunk(host, chunk);
    render(host, blocks * kBlock);
    host.dispatch(effMainsChanged, 0, 0);
}

const LoadOrder kLoadOrders[] = {
    {"chunk after the rate and block set-up",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk, const std::vector<uint8_t>&,
        int) {
         ASSERT_TRUE(host.start(entry));
         setChunk(host, chunk);
     }},
    {"chunk before the rate and block set-up",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk, const std::vector<uint8_t>&,
        int) {
         ASSERT_TRUE(host.instantiate(entry));
         host.dispatch(effOpen);
         setChunk(host, chunk);
         host.dispatch(effSetSampleRate, 0, 0, nullptr, kRateHz);
         host.dispatch(effSetBlockSize, 0, kBlock);
         host.dispatch(effMainsChanged, 0, 1);
     }},
    {"into an instance that played another program",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk,
        const std::vector<uint8_t>& other, int) {
         playThenStop(host, entry, other, 32);
         setChunk(host, chunk);
         host.dispatch(effMainsChanged, 0, 1);
     }},
    {"after a rate change and back",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk, const std::vector<uint8_t>&,
        int) {
         playThenStop(host, entry, chunk, 16);
         host.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
         host.dispatch(effMainsChanged, 0, 1);
         render(host, 16 * kBlock);
         host.dispatch(effMainsChanged, 0, 0);
         host.dispatch(effSetSampleRate, 0, 0, nullptr, kRateHz);
         host.dispatch(effMainsChanged, 0, 1);
     }},
    {"after a chunk read-out and load of the same program",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>& chunk, const std::vector<uint8_t>&,
        int) {
         playThenStop(host, entry, chunk, 16);
         const std::vector<uint8_t> again = host.getChunk(true);
         setChunk(host, again);
         host.dispatch(effMainsChanged, 0, 1);
     }},
    {"by program number",
     [](oruVst2Instance& host, oruVst2EntryProc entry, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
        int program) {
         ASSERT_TRUE(host.start(entry));
         host.dispatch(effMainsChanged, 0, 0);
         host.dispatch(effSetProgram, 0, program);
         host.dispatch(effMainsChanged, 0, 1);
     }},
};

TEST_P(OstranaVstLoadOrder, EveryLoadOrderRendersTheSameSound)
{
    for (const int program : {0, 3}) {
        SCOPED_TRACE("factory program " + std::to_string(program));
        const std::vector<uint8_t> chunk = programChunk(program);
        const std::vector<uint8_t> other = programChunk(program == 0 ? 5 : 0);
        ASSERT_GT(chunk.size(), 76u);
        std::vector<float> first;
        for (const LoadOrder& order : kLoadOrders) {
            SCOPED_TRACE(order.name);
            oruVst2Instance host(settings());
            order.load(host, s_module->entry(), chunk, other, program);
            const std::vector<float> out = render(host, kRenderFrames);
            host.close();
            ASSERT_EQ(out.size(), size_t(2 * kRenderFrames));
            if (first.empty()) {
                first = out;
                continue;
            }
            const double residual = residualDb(first, out);
            // Not always bit for bit in the double engine: an FFT plan measured in the background
            // replaces the first one while the process runs, and rounds differently (about -150 dB).
            EXPECT_LE(residual, -120.0) << "differs from the first render";
        }
    }
}

// An impulse into the clean amplifier program leaves its built-in reverb's tail, the same
// whatever the host's block length: a block-long meter must not decide that the chain has gone
// quiet while the reverb (behind its convolver's latency) has yet to sound.
TEST_P(OstranaVstLoadOrder, AReverbTailIsTheSameAtEveryBlockLength)
{
    const std::vector<uint8_t> chunk = programChunk(0);
    constexpr int32_t kSettle = 48 * 1024;  // a whole number of blocks of every length below
    constexpr int32_t kTail = 48 * 1024;
    std::vector<float> first;
    for (const int32_t block : {512, 256, 64, 1024}) {
        SCOPED_TRACE("block " + std::to_string(block));
        oruVst2Instance::Settings s = settings();
        s.blockSize = block;
        oruVst2Instance host(s);
        ASSERT_TRUE(host.start(s_module->entry()));
        setChunk(host, chunk);
        const Signal zeros(2, std::vector<float>(size_t(block), 0.0f));
        for (int32_t done = 0; done < kSettle; done += block) host.process(zeros, block);
        std::vector<float> out;
        for (int32_t done = 0; done < kTail; done += block) {
            Signal in = zeros;
            if (done == 0) in[0][0] = in[1][0] = 0.01f;
            const Signal result = host.process(in, block);
            ASSERT_EQ(result.size(), 2u);
            for (int32_t i = 0; i < block; ++i) out.push_back(result[0][size_t(i)]);
        }
        host.close();
        double tail = 0.0;  // 0.3 s to the end
        for (size_t i = size_t(0.3 * kRateHz); i < out.size(); ++i) tail += double(out[i]) * out[i];
        EXPECT_GT(tail, 1e-9) << "no reverb tail";
        if (first.empty()) {
            first = out;
            continue;
        }
        double difference = 0.0, energy = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            difference += (double(out[i]) - first[i]) * (double(out[i]) - first[i]);
            energy += double(first[i]) * first[i];
        }
        EXPECT_LE(difference, energy * 1e-12) << "the output depends on the block length";
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, OstranaVstLoadOrder, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "double" : "float"; });

}  // namespace
