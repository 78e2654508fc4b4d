// After its first block of the longest size the engine's audio road allocates nothing:
// counted through replaced global allocation functions over hundreds of blocks with
// paths, levels, limiter, skip brackets, switch fades and level changes in between.
#include <gtest/gtest.h>

#include "oruAllocationCounter.h"
#include "oruRoadTestSupport.h"

namespace {
// Allocations so far, through the test kit's counter (ostrana_alloccounter).
long allocationsSoFar() { return oruScopedAllocationCount::total(); }
}  // namespace

template <typename P>
class orucGenericNativeRoadRealtimeTest : public ::testing::Test {};
TYPED_TEST_SUITE(orucGenericNativeRoadRealtimeTest, Precisions);

TYPED_TEST(orucGenericNativeRoadRealtimeTest, BlockEntryAllocatesNothingAfterWarmUp)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    {
        const long before = allocationsSoFar();
        ::operator delete(::operator new(8));  // the counter sees allocations at all
        ASSERT_EQ(allocationsSoFar() - before, 1);
    }
    oruRoadEngine<T, n> engine;
    oruRoadPathChain<T, n> chain(engine, T(0.5), 1, T(0.7), T(1.2));
    auto &onA = chain.onA, &onB = chain.onB, &after = chain.after;
    auto& merge = chain.merge;
    onA.calls.reserve(4096);
    onB.calls.reserve(4096);
    merge.calls.reserve(4096);
    after.calls.reserve(4096);
    engine.setOutputLimiter(true);
    engine.setInputAutoLevel(true);
    engine.setOutputPeakFollow(true);

    const int longest = 512;
    std::vector<float> left(longest), right(longest), interleaved(2 * longest);
    auto fill = [&](int block) {
        for (int i = 0; i < longest; ++i) {
            left[i] = 0.9f * float(((i + block) % 50) - 25) / 25.0f;
            right[i] = -left[i];
        }
        for (int i = 0; i < longest; ++i) interleaved[2 * i] = interleaved[2 * i + 1] = left[i];
    };
    fill(0);
    float* in[2] = {left.data(), right.data()};
    engine.processPlanar(in, in, longest);  // warm-up: sizes every buffer
    engine.processInterleaved(interleaved.data(), longest, 2);

    const long before = allocationsSoFar();
    for (int block = 0; block < 400; ++block) {
        fill(block);
        const int count = 1 + (block * 37) % longest;
        if (block % 50 == 10) engine.doSkipProcessing(block % 100 == 10, false);
        if (block % 50 == 12) engine.dontSkipProcessing();
        if (block % 30 == 0) engine.setChannelSwitch(block % 60 == 0);
        if (block % 20 == 5) engine.setChainParameterFloat(28, float(block % 7) - 3.0f);
        if (block % 40 == 7) engine.resetOutputPeak();
        engine.setMono(block % 90 > 80);
        if (block % 3 == 0) engine.processInterleaved(interleaved.data(), count, 2);
        else if (block % 3 == 1) engine.processPlanar(in, in, count);
        else {
            float* mono[2] = {left.data(), nullptr};
            engine.processPlanar(mono, mono, count);
        }
        (void)engine.getOutputLevelDb();
        (void)engine.getFlushedValue();
    }
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_GT(after.calls.size(), 100u);
    EXPECT_GT(merge.calls.size(), 100u);
}

// With an editor open, the auto-levels move the gains on the audio thread, which only flags
// them: the blocks allocate nothing even though the editor link records every post (a post
// from the audio thread would show as an allocation), and the GUI thread's idle reflects.
TYPED_TEST(orucGenericNativeRoadRealtimeTest, AutoLevelsWithAnEditorOnlyFlagTheGuiThread)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Link : oruFakeEditorLink {
        oruModulePanel* getChainHeaderPanel(oruGenericGUI*) override { return fakePanel(3); }
    } link;
    oruRoadEngine<T, n> engine;
    engine.setGUI(reinterpret_cast<oruGenericGUI*>(0x40));
    engine.setInputAutoLevel(true);
    engine.setOutputPeakFollow(true);
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    engine.processPlanar(io, io, 32);  // one short warm-up block
    const long before = allocationsSoFar();
    for (int block = 0; block < 600; ++block) {
        for (int i = 0; i < 256; ++i) left[size_t(i)] = right[size_t(i)] = 0.02f * float((i + block) % 17 - 8);
        engine.processPlanar(io, io, 256);
    }
    EXPECT_EQ(allocationsSoFar() - before, 0);
    EXPECT_TRUE(link.reflected.empty());
    engine.OnEditorIdle();
    ASSERT_EQ(link.reflected.size(), 1u);
    EXPECT_EQ(link.reflected[0], oruFakeEditorLink::fakePanel(3));
    engine.setGUI(nullptr);
}
