// Host automation at every sample, as a host's audio thread sends it: every automatable
// parameter of a chain holding one module of every type, swept across its whole range in
// both directions, allocates nothing on that thread, in both engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engineChunkHarness.h"
#include "oruAllocationCounter.h"

namespace {

template <typename T>
class automationRealtime : public ::testing::Test {};
using Engines = ::testing::Types<engineChunkFuzzEngine<float, 0>, engineChunkFuzzEngine<double, 1>>;
TYPED_TEST_SUITE(automationRealtime, Engines);

TYPED_TEST(automationRealtime, EverySampleAutomationAllocatesNothingOnTheAudioThread)
{
    engineChunkUseOwnDataRoot();
    TypeParam fuzz;
    auto& engine = fuzz.engine();
    const int types = static_cast<int>(engine.getModuleCoreList()->size());
    for (int i = 0; i < types; ++i) engine.insertModuleLast(i);
    ASSERT_EQ(engine.getModuleCount(), types);
    const int parameters = engine.getNumAutomatableParameters();
    ASSERT_GT(parameters, 0);
    constexpr int kSteps = 4000;  // values per parameter and direction
    // Once over everything, off the audio thread: a first set may build what the chain keeps.
    for (int a = 0; a < parameters; ++a)
        for (int k = 0; k <= kSteps; k += 97) engine.setHostAutomationFloat_0_1(a, float(k) / kSteps);
    std::vector<std::string> allocating;
    for (int a = 0; a < parameters; ++a) {
        const long before = oruAudioThreadScope::allocations();
        {
            oruAudioThreadScope audio;
            for (int k = 0; k <= kSteps; ++k) engine.setHostAutomationFloat_0_1(a, float(k) / kSteps);
            for (int k = kSteps; k >= 0; --k) engine.setHostAutomationFloat_0_1(a, float(k) / kSteps);
        }
        if (oruAudioThreadScope::allocations() != before)
            allocating.push_back(std::to_string(a) + " (" + std::string(engine.getAutomatableParameterName(a).utf8_str()) +
                                 "): " + std::to_string(oruAudioThreadScope::allocations() - before));
    }
    std::string list;
    for (const std::string& s : allocating) list += "\n  " + s;
    EXPECT_TRUE(allocating.empty()) << "automatable parameters whose sweep allocates:" << list;
}

}  // namespace
