// The test-only module types: registration records, both allocators, what each type does
// to the signal.
#include <gtest/gtest.h>

#include <cmath>

#include "oruChainTestEngine.h"
#include "oruStockIds.h"
#include "oruTestModules.h"

namespace {

// Each entry of Precisions supplies a Sample type and a number n, and every TYPED_TEST below runs
// once per entry.
template <typename P>
class TestModules : public oruChainHostFixture {};
TYPED_TEST_SUITE(TestModules, Precisions);

// Picks the allocator by n: 0 takes pCreateFloat, anything else pCreateDouble. The choice has to
// be if constexpr, since the branch not taken returns a pointer to another instantiation and would
// not compile. The module gets a null host, and the caller must delete it.
template <typename T, int n>
orucModuleCore<T, n>* create(const MODULE_CORE_INFO& info)
{
    if constexpr (n == 0) return info.pCreateFloat(nullptr);
    else return info.pCreateDouble(nullptr);
}

TEST(TestModulesRegistry, RegistersThreeTypesInOrderWithTheirCategories)
{
    std::vector<MODULE_CORE_INFO> cores;
    oruRegisterTestModules(cores);
    ASSERT_EQ(cores.size(), 3u);
    const char* names[] = {"test_gain", "test_pass", "utl_splitter_merge"};
    const int categories[] = {5, 6, 6};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cores[i].sName, names[i]);
        EXPECT_EQ(cores[i].iCategory, categories[i]);
        EXPECT_TRUE(cores[i].bAvailable);
        EXPECT_NE(cores[i].pCreateFloat, nullptr);
        EXPECT_NE(cores[i].pCreateDouble, nullptr);
    }
}

TYPED_TEST(TestModules, AllocatorsMakeTheNamedTypeWithItsRole)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    std::vector<MODULE_CORE_INFO> cores;
    oruRegisterTestModules(cores);
    // Indexed like cores, so this list depends on the registration order checked above.
    const int roles[] = {oruCode(oruChainRole::Inline), oruCode(oruChainRole::Inline), oruCode(oruChainRole::Merge)};
    for (int i = 0; i < 3; ++i) {
        orucModuleCore<T, n>* module = create<T, n>(cores[i]);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(cores[i].sName, module->getTypeName());
        EXPECT_EQ(module->getChainRole(), roles[i]);
        delete module;
    }
    // Both counts are back at 0 only if deleting through the base pointer ran the derived
    // destructors. The extra parentheses keep the comma in <T, n> from splitting the macro's
    // arguments.
    EXPECT_EQ((oruTestGainModule<T, n>::live.load()), 0);
    EXPECT_EQ((oruTestMergeModule<T, n>::live.load()), 0);
}

TYPED_TEST(TestModules, GainScalesByItsLevelAndAnswersOnlyItsParameter)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    oruTestGainModule<T, n> gain(&engine);
    // Neither 0 nor a level in range, so the 0.0f expected below must have been written by the
    // accepted read.
    float value = 99.0f;
    EXPECT_FALSE(gain.getParameterFloat(ORU_TEST_GAIN_PARAM + 1, &value));
    ASSERT_TRUE(gain.getParameterFloat(ORU_TEST_GAIN_PARAM, &value));
    EXPECT_EQ(value, 0.0f);
    // The factor must be e to within the tolerance below: 10^(8.656/20) is about 2.709 and would
    // already fail at i = 1.
    ASSERT_TRUE(gain.setParameterFloat(ORU_TEST_GAIN_PARAM, 8.656f));  // e times
    orucSampleBuffer<T> buffers[2];
    buffers[0].grow(4);
    buffers[1].grow(4);
    for (int i = 0; i < 4; ++i) buffers[0][i] = buffers[1][i] = static_cast<T>(i);
    gain.process(buffers, 4, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(static_cast<double>(buffers[0][i]), i * std::exp(1.0), 1e-5 * (i + 1));
        EXPECT_NEAR(static_cast<double>(buffers[1][i]), i * std::exp(1.0), 1e-5 * (i + 1));
    }
    // A level beyond the range is held at its end; a non-finite one falls back to 0 dB.
    gain.setParameterFloat(ORU_TEST_GAIN_PARAM, 100.0f);
    EXPECT_EQ(gain.levelDb(), 32.0f);
    // The level stands at 32 here, so reading 0 afterwards shows a reset, not the old level kept.
    gain.setParameterFloat(ORU_TEST_GAIN_PARAM, NAN);
    EXPECT_EQ(gain.levelDb(), 0.0f);
}

TYPED_TEST(TestModules, GainPresetRoundTripsAndRefusesNaN)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruChainTestEngine<T, n> engine;
    oruTestGainModule<T, n> gain(&engine);
    gain.setParameterFloat(ORU_TEST_GAIN_PARAM, -6.0f);
    unsigned char* copy = gain.copyPresetData();
    oruTestGainModule<T, n> other(&engine);
    other.setPresetData(copy, gain.getPresetDataSize());
    // The copy is the caller's to free with delete[]. Freeing it before the level is read means
    // setPresetData must not keep the pointer.
    delete[] copy;
    EXPECT_EQ(other.levelDb(), -6.0f);
    const float bad = NAN;
    other.setPresetData(&bad, sizeof bad);
    EXPECT_EQ(other.levelDb(), 0.0f);
}

TYPED_TEST(TestModules, MergeAddsPathsIntoMain)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestMergeModule<T, n> merge(nullptr);
    orucSampleBuffer<T> a[2], b[2], main[2];
    for (int c = 0; c < 2; ++c) {
        a[c].grow(3);
        b[c].grow(3);
        main[c].grow(3);
        for (int i = 0; i < 3; ++i) {
            a[c][i] = static_cast<T>(i + c);
            b[c][i] = static_cast<T>(10 * i);
            // A leftover that must be overwritten, not added to: at c = 1, i = 2 the result is 3 +
            // 20 = 23, where accumulating would give 16.
            main[c][i] = static_cast<T>(-7);
        }
    }
    merge.merge(a, b, main, 3, 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(main[c][i], static_cast<T>(i + c + 10 * i));
}

}  // namespace
