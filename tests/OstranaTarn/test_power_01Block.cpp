// The fuzz harness of power_01's preset block, bounded: damaged copies of the default block
// (random bytes, NaN, infinities, huge and negative values in random fields, short blocks).
// Whatever the block held, the module keeps tube records a stage can be built from and finite
// knob gains; the sanitizer trees run it for out-of-bounds reads and undefined casts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "power01BlockHarness.h"

namespace {

using Tube = orucTube3<float, 0>;

TEST(Power01Block, DamagedBlocksKeepTheModuleBuildable)
{
    oruStubEngine<float, 0> engine;
    power_01<float, 0> reference(&engine);
    const power_01_preset defaults = reference.preset();
    std::mt19937 random(2101);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, 1e-40f, -1.0f, 0.0f, 1e9f, 12.0f};
    for (int round = 0; round < 160; ++round) {
        std::vector<uint8_t> input(1 + sizeof defaults);
        input[0] = uint8_t(round & 1);
        std::memcpy(input.data() + 1, &defaults, sizeof defaults);
        const int damage = 1 + int(random() % 12);
        for (int k = 0; k < damage; ++k) {
            const size_t word = random() % (sizeof defaults / 4);
            if (random() % 3 == 0) {
                const uint32_t bits = uint32_t(random());
                std::memcpy(input.data() + 1 + 4 * word, &bits, 4);
            } else {
                std::memcpy(input.data() + 1 + 4 * word, &specials[random() % std::size(specials)], 4);
            }
        }
        if (round % 10 == 9)
            input.resize(1 + random() % sizeof defaults);
        power_01_preset after;
        power01FuzzOne(input.data(), input.size(), &after);
        for (const orucTubeSettings* tube : {&after.inputStage, &after.triodeStage, &after.outputStage})
            EXPECT_EQ(Tube::findSettingsFault(*tube), nullptr) << "round " << round;
    }
    // The knob gains stay finite for any stored value.
    for (float v : specials) {
        reference.setParameterFloat(oruCode(oruStockId::PowerAmpDrive), v);
        reference.setParameterFloat(oruCode(oruStockId::PowerampOutputLevel), v);
        EXPECT_TRUE(std::isfinite(reference.driveGain())) << v;
        EXPECT_TRUE(std::isfinite(reference.outputGain())) << v;
    }
}

}  // namespace
