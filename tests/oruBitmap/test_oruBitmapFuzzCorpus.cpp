// The fuzz harness in the ordinary tree: many seeded random inputs through the same
// references, so clipping faults show up even where clang's fuzzer is missing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "oruBitmapFuzzHarness.h"

TEST(oruBitmapFuzzCorpus, RandomInputsMatchTheReferences)
{
    std::mt19937 rng(20261217);
    std::vector<uint8_t> input;
    for (int run = 0; run < 30000; ++run) {
        input.resize(size_t(rng() % 96));
        for (uint8_t& b : input) b = uint8_t(rng());
        ASSERT_EQ(oruBitmapFuzzOne(input.data(), input.size()), "") << "input " << run;
    }
}
