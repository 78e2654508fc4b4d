// The effect module frame on a minimal module: the allocator's answer when the constructor
// runs out of memory.
#include "oruEffectModule.h"

#include <gtest/gtest.h>

#include <new>

#include "oruTestEngine.h"

namespace {

struct SmallBlock {
    int32_t words[4];
};

// A module whose constructor fails to get its buffers.
template <typename T, int n>
class HungryModule : public oruEffectModule<T, n, SmallBlock> {
public:
    explicit HungryModule(II_miscNativeAccess* host) : oruEffectModule<T, n, SmallBlock>(host)
    {
        throw std::bad_alloc();
    }
    const char* getTypeName() override { return "hungry"; }
    int getCategory() override { return 6; }

protected:
    void writeDefaults(SmallBlock&) override {}
    int cleanBlock(SmallBlock&) override { return 0; }
};

TEST(oruEffectModule, AllocatorAnswersNullWhenTheConstructorRunsOutOfMemory)
{
    std::vector<MODULE_CORE_INFO> cores;
    REGISTER_CORE("hungry", HungryModule, 6);
    oruTestEngine<float, 0> single;
    oruTestEngine<double, 1> twice;
    EXPECT_EQ(cores[0].pCreateFloat(&single), nullptr);
    EXPECT_EQ(cores[0].pCreateDouble(&twice), nullptr);
}

}  // namespace
