// The audio-thread paths of the processing core never allocate once their buffers are
// sized: counted through replaced global allocation functions.
#include <gtest/gtest.h>

#include "oruAllocationCounter.h"
#include "oruFormatWrapper.h"
#include "oruTestEngine.h"
#include "orucHalfbandFilter.h"
#include "utl_splitter.h"

namespace {
// The test kit's counter (ostrana_alloccounter replaces the allocation functions).
class Counting : public oruScopedAllocationCount {
public:
    long count() const { return allocations(); }
};
}  // namespace

template <typename P>
class oruAudioPluginRealtimeTest : public ::testing::Test {};
TYPED_TEST_SUITE(oruAudioPluginRealtimeTest, Precisions);

TYPED_TEST(oruAudioPluginRealtimeTest, BlockPathsAllocateNothing)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    {
        Counting probe;  // the counter sees allocations at all
        ::operator delete(::operator new(8));  // a call, not an expression the compiler may drop
        ASSERT_EQ(probe.count(), 1);
    }
    oruTestEngine<T, n> engine;
    utl_splitter_a<T, n> module(&engine);
    module.resetChannelMode();
    module.prepare();
    orucHalfbandFilter<T, n> filter;
    filter.design(12, 0);
    orucSampleBuffer<T> buffers[2];
    buffers[0].grow(512);
    buffers[1].grow(512);
    float left[512] = {}, right[512] = {};
    float* channels[2] = {left, right};
    module.processFloat(channels, 512, 2);  // sizes the work buffers

    Counting counting;
    for (int block = 0; block < 300; ++block) {
        const int count = 1 + (block * 37) % 512;
        for (int i = 0; i < count; ++i) buffers[0][i] = filter.processSample(T(i & 7) - T(3.5), block & 1);
        module.setRamp(buffers, count, 2, true);
        module.process(buffers, count, 2);
        module.setRamp(buffers, count, 2, false);
        module.processFloat(channels, count, 2);
        module.setParameterFloat(oruCode(oruStockId::DryWetMix), 10.0f);
        module.setParameterBool(oruCode(oruStockId::EnableOrDisableModule), (block & 3) != 0);
        buffers[0].grow(count);
    }
    EXPECT_EQ(counting.count(), 0);
    module.unprepare();
}

TEST(oruAudioPluginRealtime, WrapperBlocksAllocateNothing)
{
    oruFormatWrapperLive w;
    w.adoptEngine(0, new oruTestEngine<float, 0>());
    w.adoptEngine(128, new oruTestEngine<double, 1>());
    float in[2][64] = {}, out[2][64] = {};
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    // Each engine sizes its block buffers on its first block of a length.
    w.engineAt(0)->processPlanar(inputs, outputs, 64);
    w.engineAt(128)->processPlanar(inputs, outputs, 64);
    Counting counting;
    for (int precision : {0, 1}) {
        w.selectEngine(0, precision);
        for (int block = 0; block < 100; ++block) w.processPlanar(inputs, outputs, 64);
    }
    EXPECT_EQ(counting.count(), 0);
}
