// The fuzz harness of the stomp boxes' blocks, bounded: each module's default block with random
// words replaced by NaN, infinities, the largest floats, denormals, negative and huge values or
// random bits, some cut short, run through set, prepare and loud noise. The ordinary tree checks
// that nothing throws or crashes; the sanitizer tree runs it for out-of-bounds access and
// undefined casts (float-cast-overflow included).
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <random>
#include <vector>

#include "oruStubEngine.h"
#include "stompBlockHarness.h"

namespace {

TEST(StompBlock, DamagedBlocksRunThroughSetPrepareAndNoise)
{
    oruStubEngine<float, 0> engine;
    std::mt19937 random(2525);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, 1e-40f, -1.0f, 0.0f,
                              1e9f, 3e9f, 1e30f, -1e30f, 7.0f};
    for (int which = 0; which < 4; ++which) {
        auto reference = stompMake<float, 0>(which, &engine);
        const int blockSize = reference->getPresetDataSize();
        std::unique_ptr<unsigned char[]> defaults(reference->copyPresetData());
        for (int round = 0; round < 120; ++round) {
            std::vector<uint8_t> input(1 + size_t(blockSize));
            input[0] = uint8_t((which << 1) | (round & 1));
            std::memcpy(input.data() + 1, defaults.get(), size_t(blockSize));
            const int damage = 1 + int(random() % 10);
            for (int k = 0; k < damage; ++k) {
                const size_t word = random() % size_t(blockSize / 4);
                if (random() % 3 == 0) {
                    const uint32_t bits = uint32_t(random());
                    std::memcpy(input.data() + 1 + 4 * word, &bits, 4);
                } else {
                    std::memcpy(input.data() + 1 + 4 * word, &specials[random() % std::size(specials)], 4);
                }
            }
            if (round % 10 == 9)
                input.resize(1 + random() % size_t(blockSize));
            ASSERT_NO_THROW(stompFuzzOne(input.data(), input.size())) << which << " round " << round;
        }
    }
}

}  // namespace
