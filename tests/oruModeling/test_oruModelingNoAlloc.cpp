// The per-sample steps of the primitives run on the audio thread: they must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "orucDiode.h"
#include "orucDiodeGate.h"
#include "orucGenfilter.h"
#include "orucPowerSupply.h"
#include "orucPresence.h"
#include "orucReverbchannel.h"
#include "orucSignalIO.h"
#include "orucSignalSplit.h"
#include "orucSimpleCompressor.h"
#include "orucTonestack.h"
#include "orucTransformer.h"
#include "orucTube3.h"
#include "orucVibrato.h"
#include "oruAllocationCounter.h"
#include "oruPrecision.h"

namespace {

// Supplies the typed tests with the size n that oruPrecisionOf pairs with the sample type T. A
// type added to oruSampleTypes therefore needs an oruPrecisionOf with an n.
template <typename T>
class NoAllocTest : public ::testing::Test {
protected:
    static constexpr int n = oruPrecisionOf<T>::n;
};
TYPED_TEST_SUITE(NoAllocTest, oruSampleTypes);

TYPED_TEST(NoAllocTest, PerSampleStepsAndSettersDoNotAllocate)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    orucGenfilter<T, n> filter;
    orucVibrato<T, n> vibrato;
    orucReverbchannel<T, n> channel;
    orucTube3<T, n> tube;
    orucVibratoSettings settings = {};
    settings.rateHz = 1.2f;
    settings.depth = 3.0f;
    vibrato.configure(T(192000), settings);
    channel.m_modulator.configure(T(192000), settings);
    channel.setup(T(192000), T(2), T(1));
    orucTubeSettings record;
    orucTube3<T, n>::loadTubeDefaults(1, record);
    tube.recompute(192000.0f, record);

    // The baseline is taken after construction, configuration and the tube's recompute, so those
    // may allocate; the setters and sample steps in the loop below may not.
    const long before = oruScopedAllocationCount::total();
    T sink = T(0);
    // Covers 300 blocks of 64 samples, 19200 steps in all. The setters run once per block, so new
    // values reach objects whose state is already in motion.
    for (int block = 0; block < 300; ++block) {
        filter.setFrequency(T(200 + block));
        filter.setGainDB(T(block % 7));
        // Feedback cycles through 0 to 0.89 and so stays below 1; block 95, for instance, gives
        // 0.05.
        channel.setFeedback(T(0.01) * T(block % 90));
        vibrato.setDepth(T(block % 11));
        for (int i = 0; i < 64; ++i) {
            // The phase counts samples across blocks: block 1 starts at 0.64 rad, one step after
            // block 0's last 0.63, so the sine has no jump at block edges.
            const T x = T(std::sin(0.01 * (block * 64 + i)));
            sink += filter.processSample(x, 0) + filter.processFirstOrder(x, 1);
            sink += vibrato.process(x, i & 1);
            sink += channel.process(x);
            sink += tube.table.lookup(x * T(3), i & 1);
            sink += tube.couplingFilter.processFirstOrder(x, 0) + tube.outputLowPass.processSample(x, 1);
        }
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - before, 0);
    // A NaN or infinity in one addend cannot be cancelled by later sums, so checking the total at
    // the end covers the whole run.
    EXPECT_TRUE(std::isfinite(sink));
}

// The amplifier circuit primitives: per-sample steps, knob setters and redesigns.
TYPED_TEST(NoAllocTest, CircuitPrimitivesDoNotAllocate)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    orucSignalIOSettings ioRecord = {};
    loadSignalIODefaults(ioRecord);
    for (int i = 0; i < 3; ++i) {
        ioRecord.inputBandOn[i] = true;
        ioRecord.outputBandOn[i] = true;
    }
    orucDiodeGateSettings gateRecord = {};
    loadDiodeGateDefaults(gateRecord);
    orucTonestackSettings stackRecord = {};
    stackRecord.type = 19;

    // Without this check, a counter that sees nothing would let the test pass. The operators are
    // called directly because a compiler may drop a matching new and delete expression. The
    // difference stays 1 after the delete, so frees are not subtracted.
    const long allocationsBefore = oruScopedAllocationCount::total();
    void* probe = ::operator new(16);
    ::operator delete(probe);
    ASSERT_EQ(oruScopedAllocationCount::total() - allocationsBefore, 1);  // the counter sees allocations

    orucSignalIO<T, n> io;
    orucDiodeGate<T, n> gate;
    orucTonestack<T, n> parallelStack, splitStack;
    orucSignalSplit<T, n> split;
    orucPresence<T, n> presence;
    // Here the baseline comes before the setup calls, unlike in the previous test, so setup must
    // not allocate either. Construction stays outside the count.
    const long before = oruScopedAllocationCount::total();
    io.setup(192000.0f, ioRecord);
    gate.setup(192000.0f, gateRecord);
    parallelStack.setup(T(192000), stackRecord);
    stackRecord.type = 20;
    splitStack.setup(T(192000), stackRecord);
    split.setup(T(192000), T(1e6), T(270e-12), T(0.5), T(0), false, 0);
    T sink = T(0);
    for (int block = 0; block < 300; ++block) {
        // The knob steps through 0 to 10 and some controls get the opposite end: block 13 gives
        // bass 2, treble 8 and split position 0.2.
        const float knob = float(block % 11);
        parallelStack.setBass(knob);
        splitStack.setTreble(10.0f - knob);
        split.setPosition(T(knob / 10.0f));
        presence.setPresence(knob);
        presence.setResonance(10.0f - knob);
        // Redesigns inside the counted region at blocks 0, 50 and so on to 250, six times, with
        // the level rising from 0.05 to 0.10.
        if (block % 50 == 0) {
            ioRecord.nominalInputLevel = 0.05f + 0.01f * float(block / 50);
            io.computeFilters(ioRecord);
        }
        for (int i = 0; i < 64; ++i) {
            const int c = i & 1;
            const T x = io.processInput(T(std::sin(0.01 * (block * 64 + i))), c);
            T y = gate.processSample(x, x, c);
            y = parallelStack.processSample(y, c) + splitStack.processSample(y, c);
            y = split.processSample(y, c) + presence.processSample(y, c);
            sink += io.processOutput(y, c);
        }
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - before, 0);
    EXPECT_TRUE(std::isfinite(sink));
}

// Setup lies outside the count in this test: the tubes, supply, transformer, compressor and diode
// are prepared first, and the loop then measures the sample steps plus the compressor's
// setDetectorTime.
TYPED_TEST(NoAllocTest, SupplyTransformerCompressorAndDiodeDoNotAllocate)
{
    using T = TypeParam;
    constexpr int n = TestFixture::n;
    orucTube3<T, n> triode, pentode;
    orucTubeSettings triodeRecord, pentodeRecord;
    orucTube3<T, n>::loadTubeDefaults(1, triodeRecord);
    orucTube3<T, n>::loadTubeDefaults(8, pentodeRecord);
    triode.recompute(44100.0f, triodeRecord);
    pentode.recompute(44100.0f, pentodeRecord);
    orucPowerSupplySettings supplyRecord = {};
    loadPowerSupplyDefaults(1, supplyRecord);
    orucPowerSupply<T, n> supply;
    supply.setup(T(44100), supplyRecord);
    orucTransformerSettings transformerRecord = {};
    loadTransformerDefaults(5, transformerRecord);
    orucTransformer<T, n> transformer;
    transformer.setup(T(44100), transformerRecord, false, 0.1f);
    orucCompressorSettings compressorRecord = {};
    compressorRecord.thresholdDb = -48.0f;
    compressorRecord.compression = 15.0f;
    compressorRecord.detectorTimeMs = 250.0f;
    orucSimpleCompressor<T, n> compressor;
    compressor.setup(T(44100), compressorRecord, true);
    orucDiodeParams diodeRecord;
    diodeRecord.setType(1);
    orucDiode<T, n> diode;
    diode.setup(diodeRecord);

    const long before = oruScopedAllocationCount::total();
    T sink = T(0), tap = T(0);
    for (int block = 0; block < 400; ++block) {
        compressor.setDetectorTime(T(50 + block % 200));
        for (int i = 0; i < 64; ++i) {
            const int c = i & 1;
            const T x = T(2 * std::sin(0.01 * (block * 64 + i)));
            const T w = supply.processNode(0, c);
            sink += supply.processNode(1, c) + supply.processNode(2, c) + supply.processNode(3, c);
            const T a = compressor.processSample(x);
            const T b = triode.processFirstStage(a, w, c) + triode.processStage(a, w, c);
            const T y = pentode.processPushPull(b, -b, w * w, c);
            // A quarter of the output goes back to the supply after this sample's nodes were read,
            // so the draw can affect node values from the next sample on at the earliest.
            supply.drawCurrent(T(0.25) * y, c);
            sink += transformer.processSample(y, c, w * w, tap) + diode.clip(x) + supply.getSupplyLevel();
        }
    }
    EXPECT_EQ(oruScopedAllocationCount::total() - before, 0);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
