// The amplifier frame on the four amplifier types: what the preparation makes of the block's
// tube records.
#include "oruAmpModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "amp_tavrelBrimstar.h"
#include "amp_tavrelCorvane.h"
#include "oruTestEngine.h"
#include "power_tavrelCorvane.h"
#include "pre_tavrelCorvane.h"

namespace {

template <typename P>
class AmpFrameTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;

    // The first record the module runs is spoiled (no stage can be built from it) and the supply
    // is set to a factor of 1 - 0.5 / 2; after the preparation every record the module runs holds
    // that factor, the spoiled one its default otherwise, and the records before `firstTube`
    // are as they were.
    template <template <typename, int> class Module>
    void expectSpoiledRecordRepairedOnTheSupply(int firstTube)
    {
        auto fresh = std::make_unique<Module<T, n>>(&engine);
        SCOPED_TRACE(fresh->getTypeName());
        auto m = std::make_unique<Module<T, n>>(&engine);
        auto& p = m->preset();
        p.powerSupply.influence = 0.5f;
        std::memset(static_cast<void*>(&p.tube[firstTube]), 0xFF, sizeof(orucTubeSettings));
        for (int place = 0; place < firstTube; ++place)
            p.tube[place].sagSupplyRatio = 0.5f;  // no preparation of this module writes it
        m->prepare();
        const int records = int(std::size(p.tube));
        for (int place = 0; place < records; ++place)
            EXPECT_FLOAT_EQ(p.tube[place].sagSupplyRatio.get(), place < firstTube ? 0.5f : 0.75f) << "tube " << place;
        orucTubeSettings expected = fresh->preset().tube[firstTube];
        expected.sagSupplyRatio = 0.75f;
        EXPECT_EQ(std::memcmp(&p.tube[firstTube], &expected, sizeof expected), 0) << "the default on the supply";
    }

    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(AmpFrameTest, Precisions);

TYPED_TEST(AmpFrameTest, ARecordReplacedAtPreparationRunsOnTheSupplyToo)
{
    this->engine.setStreamRate(44100.0f);
    this->engine.setMaxBlockSize(512);
    this->template expectSpoiledRecordRepairedOnTheSupply<amp_tavrelCorvane>(0);
    this->template expectSpoiledRecordRepairedOnTheSupply<amp_tavrelBrimstar>(0);
    this->template expectSpoiledRecordRepairedOnTheSupply<pre_tavrelCorvane>(0);
    this->template expectSpoiledRecordRepairedOnTheSupply<power_tavrelCorvane>(power_tavrelCorvane<float, 0>::kFirstTube);
}

}  // namespace
