// The audio road on its own, without an engine around it: the steps' contracts the engine
// relies on when it calls them in order (the bounded chain-lock enter and a missed block,
// the crossfade's start and end, the chain levels' range), in both precisions.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "oruPrecision.h"
#include "orucAudioRoad.h"
#include "oruRoadPeer.h"

namespace {

template <typename P>
class orucAudioRoadTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    static constexpr int kFrames = 64;

    orucAudioRoadTest()
    {
        road.sizeBuffers(kFrames);
        road.setBlockChannels(2);
    }

    orucAudioRoad<T, n> road;
};
TYPED_TEST_SUITE(orucAudioRoadTest, oruPrecisions);

TYPED_TEST(orucAudioRoadTest, ChainLockEnteredOnceWhenFreeAndCountedWhenHeldElsewhere)
{
    using T = typename TypeParam::Sample;
    orucChain<T, TypeParam::n> chain;  // the road reads it through its reading view
    oruChainLock& lock = chain.lock();
    using Entry = typename orucAudioRoad<T, TypeParam::n>::ChainEntry;
    // Free: taken at once, nothing counted; the caller holds it (and lets it go once).
    ASSERT_EQ(this->road.enterChainLock(chain.reading()), Entry::Held);
    lock.Leave();
    EXPECT_EQ(this->road.busyChainBlocks(), 0);
    EXPECT_EQ(this->road.longestChainWaitNs(), 0);

    // Held by another thread for the whole block: not taken, one busy block, a wait recorded.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        oruChainLocker locker(lock);
        held = true;
        while (!release.load()) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();
    orucAudioRoadPeer<T, TypeParam::n> peer(this->road);
    peer.outputRamp() = T(1);
    const int length = this->road.enterBlock(this->kFrames);
    this->road.addNoise(length);
    const Entry entered = this->road.enterChainLock(chain.reading());
    release = true;
    holder.join();
    ASSERT_EQ(entered, Entry::Missed);
    this->road.missBlock(this->kFrames);
    EXPECT_EQ(this->road.busyChainBlocks(), 1);
    EXPECT_GT(this->road.longestChainWaitNs(), 0);
    // The missed block is silence, and the output climbs back from silence on the fast ramp.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < this->kFrames; ++i) ASSERT_EQ(this->road.block(c)[i], T(0));
    EXPECT_EQ(peer.outputRamp(), T(0));
    EXPECT_TRUE(peer.fastRamp());

    // Held by another thread to read: the block plays beside it at once, without the lock and
    // without a wait; counted as such, not as busy.
    release = false;
    held = false;
    std::thread reader([&] {
        oruChainReader locker(lock);
        held = true;
        while (!release.load()) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();
    EXPECT_EQ(this->road.enterChainLock(chain.reading()), Entry::Beside);
    EXPECT_TRUE(lock.blockBeside());
    lock.LeaveBeside();
    release = true;
    reader.join();
    EXPECT_EQ(this->road.busyChainBlocks(), 1);
    EXPECT_EQ(this->road.besideChainBlocks(), 1);

    this->road.resetChainWaitStatistics();
    EXPECT_EQ(this->road.busyChainBlocks(), 0);
    EXPECT_EQ(this->road.besideChainBlocks(), 0);
    EXPECT_EQ(this->road.longestChainWaitNs(), 0);
}

TYPED_TEST(orucAudioRoadTest, CrossfadeStartsOnlyFromAChainAndEndsForTheLoader)
{
    using Module = typename orucAudioRoad<typename TypeParam::Sample, TypeParam::n>::Module;
    std::vector<Module*> none;
    // Nothing to fade from: no crossfade, the loader has its chain back at once.
    EXPECT_FALSE(this->road.startCrossfade(&none, 48000.0f));
    EXPECT_FALSE(this->road.startCrossfade(nullptr, 48000.0f));
    EXPECT_TRUE(this->road.crossfadeOver());

    // A replaced chain (its modules never run here) is held until the crossfade ends.
    std::vector<Module*> replaced{nullptr};
    ASSERT_TRUE(this->road.startCrossfade(&replaced, 48000.0f));
    EXPECT_FALSE(this->road.crossfadeOver());
    EXPECT_TRUE(this->road.fadingChainIs(&replaced));
    // A second load right after lets the first replaced chain go at once.
    std::vector<Module*> second{nullptr};
    ASSERT_TRUE(this->road.startCrossfade(&second, 48000.0f));
    EXPECT_FALSE(this->road.fadingChainIs(&replaced));
    this->road.endCrossfade();
    EXPECT_TRUE(this->road.crossfadeOver());
    EXPECT_FALSE(this->road.fadingChainIs(&second));
}

TYPED_TEST(orucAudioRoadTest, ChainLevelsHeldToTheirRangeAndSilenceKept)
{
    using T = typename TypeParam::Sample;
    struct Case {
        float db;          // asked for
        float expectDb;    // kept
        double gain;       // its linear gain (exp(dB / 8.656))
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0},
        {12.0f, 12.0f, std::exp(12.0 / 8.656)},
        {80.0f, 32.0f, std::exp(32.0 / 8.656)},
        {-60.0f, -32.0f, std::exp(-32.0 / 8.656)},
        {-FLT_MAX, -FLT_MAX, 0.0},  // minus infinity: silence
        {-std::numeric_limits<float>::infinity(), -FLT_MAX, 0.0},
    };
    for (const Case& c : cases) {
        for (const bool input : {true, false}) {
            this->road.setLevelDb(input, c.db);
            EXPECT_EQ(float(this->road.levelDb(input)), c.expectDb) << c.db;
            const T gain = orucAudioRoadPeer<T, TypeParam::n>(this->road).gain(input);
            EXPECT_NEAR(double(gain), c.gain, c.gain * 1e-5) << c.db;
        }
    }
}

}  // namespace
