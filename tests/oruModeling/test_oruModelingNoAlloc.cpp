// The per-sample steps of the primitives run on the audio thread: they must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "orucDiode.h"
#include "orucGenfilter.h"
#include "orucPowerSupply.h"
#include "orucReverbchannel.h"
#include "orucSimpleCompressor.h"
#include "orucTransformer.h"
#include "orucTube3.h"
#include "orucVibrato.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

template <typename T>
class NoAllocTest : public ::testing::Test {
protected:
    static constexpr int n = std::is_same_v<T, float> ? 0 : 1;
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(NoAllocTest, SampleTypes);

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

    const long before = g_allocations.load();
    T sink = T(0);
    for (int block = 0; block < 300; ++block) {
        filter.setFrequency(T(200 + block));
        filter.setGainDB(T(block % 7));
        channel.setFeedback(T(0.01) * T(block % 90));
        vibrato.setDepth(T(block % 11));
        for (int i = 0; i < 64; ++i) {
            const T x = T(std::sin(0.01 * (block * 64 + i)));
            sink += filter.processSample(x, 0) + filter.processFirstOrder(x, 1);
            sink += vibrato.process(x, i & 1);
            sink += channel.process(x);
            sink += tube.table.lookup(x * T(3), i & 1);
            sink += tube.couplingFilter.processFirstOrder(x, 0) + tube.outputLowPass.processSample(x, 1);
        }
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_TRUE(std::isfinite(sink));
}

TYPED_TEST(NoAllocTest, CircuitPrimitiveStepsDoNotAllocate)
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

    const long before = g_allocations.load();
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
            supply.drawCurrent(T(0.25) * y, c);
            sink += transformer.processSample(y, c, w * w, tap) + diode.clip(x) + supply.getSupplyLevel();
        }
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
