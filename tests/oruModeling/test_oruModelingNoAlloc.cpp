// The per-sample steps of the primitives run on the audio thread: they must not allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "orucGenfilter.h"
#include "orucReverbchannel.h"
#include "orucTube3.h"
#include "orucVibrato.h"
#include "oruCountingAllocator.h"

using oruCountingAllocator::g_allocations;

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

}  // namespace
