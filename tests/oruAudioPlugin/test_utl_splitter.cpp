/*
 * Checks the two splitter modules, utl_splitter_a and utl_splitter_b, against a test engine, with
 * the suite instantiated for the entries of Precisions. The tests follow a preset record through
 * its life: defaults, raw data in, the serialised block out and back in, and the values that
 * prepare passes to the parameter setters. Others cover identity, audio that must pass unchanged,
 * and the editor panels. Splitters come from the fixture's make, which resets the channel mode
 * before use; the prepare test builds its own recording subclass and repeats that step by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "oruTestEngine.h"
#include "utl_splitter.h"

namespace {

// A splitter that reports what its prepare hands to its own parameter setters.
template <typename Base>
class ListeningSplitter : public Base {
public:
    using Base::Base;
    struct Call {
        int id;
        float f;
        bool b;
    };
    // Records the call and returns false without forwarding to Base, so the base handler never
    // runs for these calls. The unnamed int argument is dropped.
    bool OnSetParameter(int id, float f, int, bool b) override
    {
        calls.push_back({id, f, b});
        return false;
    }
    std::vector<Call> calls;
};

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble in
// a raw block. Four bytes must be readable at p.
float floatAt(const unsigned char* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int32_t wordAt(const unsigned char* p)
{
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

}  // namespace

// P supplies the sample type and the number n, and both must match the engine that the modules are
// built on.
template <typename P>
class utl_splitterTest : public ::testing::Test {
protected:
    using T = typename P::Sample;
    static constexpr int n = P::n;
    using A = utl_splitter_a<T, n>;
    using B = utl_splitter_b<T, n>;

    template <typename S>
    static std::unique_ptr<S> make(oruTestEngine<T, n>& engine)
    {
        auto s = std::make_unique<S>(&engine);
        s->resetChannelMode();
        return s;
    }
    // Modules get a raw pointer to this engine. They are locals of the test bodies, so they are
    // destroyed before it.
    oruTestEngine<T, n> engine;
};
TYPED_TEST_SUITE(utl_splitterTest, Precisions);

TYPED_TEST(utl_splitterTest, Identity)
{
    auto a = this->template make<typename TestFixture::A>(this->engine);
    auto b = this->template make<typename TestFixture::B>(this->engine);
    EXPECT_STREQ(a->getTypeName(), "utl_splitter_a");
    EXPECT_STREQ(b->getTypeName(), "utl_splitter_b");
    EXPECT_EQ(a->getCategory(), 6);
    EXPECT_EQ(b->getCategory(), 6);
    EXPECT_EQ(a->getChainRole(), 1);
    EXPECT_EQ(b->getChainRole(), 2);
    EXPECT_EQ(a->getChannelMode(), 2);
    EXPECT_EQ(a->getPresetDataSize(), 80);
    // Format 10 is 88 bytes: an 8-byte header plus the 80 bytes of preset data. Format 11 takes 36
    // more.
    EXPECT_EQ(b->getPresetSize(10), 88);
    EXPECT_EQ(b->getPresetSize(11), 124);
}

TYPED_TEST(utl_splitterTest, NewSplitterPresetBlock)
{
    auto b = this->template make<typename TestFixture::B>(this->engine);
    // The caller owns the returned array, and the unique_ptr releases it with delete[].
    std::unique_ptr<unsigned char[]> block(b->getPreset(10));
    EXPECT_EQ(wordAt(&block[0]), 2006);
    EXPECT_EQ(wordAt(&block[4]), 0);
    EXPECT_EQ(floatAt(&block[8]), 50.0f);
    EXPECT_EQ(floatAt(&block[12]), 50.0f);
    EXPECT_EQ(floatAt(&block[16]), 50.0f);
    EXPECT_EQ(wordAt(&block[20]), 0);
    // Data starts at offset 8, so three floats and the switch word end at 24; the remaining 64
    // bytes up to 88 must be zero.
    for (int i = 24; i < 88; ++i) ASSERT_EQ(block[i], 0) << i;
}

TYPED_TEST(utl_splitterTest, DefaultsRestoreMixPansAndSwitchButNotTheReservedBytes)
{
    auto a = this->template make<typename TestFixture::A>(this->engine);
    utl_splitter_preset other;
    // The fill has to come before the assignments, which it would otherwise overwrite. It leaves
    // 0xAB in the reserved bytes as a marker.
    std::memset(&other, 0xAB, sizeof other);
    other.fMixPercent = 10.0f;
    other.fPanAPercent = 20.0f;
    other.fPanBPercent = 30.0f;
    other.bFeature1 = true;
    EXPECT_EQ(a->setPresetData(&other, 80), 1);
    EXPECT_EQ(a->presetData().fPanBPercent.get(), 30.0f);
    EXPECT_TRUE(a->presetData().bFeature1.isOn());
    // A null pointer with size 0 asks for the defaults and still reports success.
    EXPECT_EQ(a->setPresetData(nullptr, 0), 1);
    EXPECT_EQ(a->presetData().fMixPercent.get(), 50.0f);
    EXPECT_EQ(a->presetData().fPanAPercent.get(), 50.0f);
    EXPECT_EQ(a->presetData().fPanBPercent.get(), 50.0f);
    EXPECT_EQ(a->presetData().bFeature1.raw(), 0);
    EXPECT_EQ(a->presetData().reserved[0], 0xAB);

    // Round trip through the module core in format 11.
    a->setPresetData(&other, 80);
    std::unique_ptr<unsigned char[]> block(a->getPreset(11));
    // Going back to defaults first means the 10.0 read below can only have come from the block.
    a->setPresetData(nullptr, 0);
    EXPECT_EQ(a->setPreset(block.get(), 124, 11), 1);
    EXPECT_EQ(a->presetData().fMixPercent.get(), 10.0f);
}

TYPED_TEST(utl_splitterTest, OversizedDataIsCutToTheRecord)
{
    auto a = this->template make<typename TestFixture::A>(this->engine);
    std::vector<unsigned char> big(200, 0);
    const float mix = 12.0f;
    // Mix is the first field of the record, so it sits at offset 0 of the 200 bytes, of which 80
    // fit.
    std::memcpy(big.data(), &mix, 4);
    EXPECT_EQ(a->setPresetData(big.data(), static_cast<int>(big.size())), 1);
    EXPECT_EQ(a->presetData().fMixPercent.get(), 12.0f);
}

TYPED_TEST(utl_splitterTest, SplittersKnowNoParameterAndLeaveTheSignalAlone)
{
    auto a = this->template make<typename TestFixture::A>(this->engine);
    // A marker value: a refused read must leave the output variable untouched.
    float v = -7.0f;
    EXPECT_FALSE(a->getParameterFloat(oruCode(oruStockId::DryWetMix), &v));
    EXPECT_EQ(v, -7.0f);
    EXPECT_FALSE(a->setParameterFloat(oruCode(oruStockId::PanChainA), 10.0f));
    EXPECT_EQ(a->presetData().fPanAPercent.get(), 50.0f);

    float l[5] = {0.1f, -0.2f, 0.3f, 1e-30f, 4.0f}, r[5] = {1, 2, 3, 4, 5};
    const float l0[5] = {0.1f, -0.2f, 0.3f, 1e-30f, 4.0f}, r0[5] = {1, 2, 3, 4, 5};
    float* ch[2] = {l, r};
    a->processFloat(ch, 5, 2);
    // Comparing bytes demands bit-exact samples, which a tolerance would not; even 1e-30f has to
    // survive.
    EXPECT_EQ(std::memcmp(l, l0, sizeof l), 0);
    EXPECT_EQ(std::memcmp(r, r0, sizeof r), 0);
}

TYPED_TEST(utl_splitterTest, PrepareHandsTheCleanedValuesToTheSetters)
{
    using T = typename TestFixture::T;
    constexpr int n = TestFixture::n;
    ListeningSplitter<utl_splitter_b<T, n>> s(&this->engine);
    s.resetChannelMode();
    utl_splitter_preset p;
    std::memset(&p, 0, sizeof p);
    p.fMixPercent = 75.0f;
    p.fPanAPercent = std::numeric_limits<float>::quiet_NaN();  // non-finite reads 0.5
    p.fPanBPercent = std::numeric_limits<float>::denorm_min(); // denormal reads 0
    p.bFeature1 = true;
    s.setPresetData(&p, 80);
    // The capture must exist before prepare runs, or the trace row searched for below would be
    // missed.
    oruLogCapture capture;
    s.prepare();
    // The order is fixed too: both pans, then mix, then the switch. NaN arrives as 0.5 and the
    // denormal as 0, while 75 passes unchanged.
    ASSERT_EQ(s.calls.size(), 4u);
    EXPECT_EQ(s.calls[0].id, 230);
    EXPECT_EQ(s.calls[0].f, 0.5f);
    EXPECT_EQ(s.calls[1].id, 231);
    EXPECT_EQ(s.calls[1].f, 0.0f);
    EXPECT_EQ(s.calls[2].id, 141);
    EXPECT_EQ(s.calls[2].f, 75.0f);
    EXPECT_EQ(s.calls[3].id, 19);
    EXPECT_TRUE(s.calls[3].b);
    // The module under test derives from utl_splitter_b, yet the trace names utl_splitter_a, whose
    // OnPrepare does the work for both.
    const std::string scope = n == 0 ? "utl_splitter_a<float, 0>::OnPrepare" : "utl_splitter_a<double, 1>::OnPrepare";
    bool traced = false;
    for (const std::string& m : oruRowMessages(capture, ORU_LOG_VERBOSE)) traced = traced || m.find(scope) != std::string::npos;
    EXPECT_TRUE(traced);
    // The stored values are unchanged: they only travel with the preset block.
    EXPECT_TRUE(std::isnan(s.presetData().fPanAPercent.raw()));
    s.unprepare();
}

TYPED_TEST(utl_splitterTest, PanelsComeFromTheEditorMarkedForTheirPath)
{
    auto a = this->template make<typename TestFixture::A>(this->engine);
    auto b = this->template make<typename TestFixture::B>(this->engine);
    const int position[2] = {0, 0};
    EXPECT_EQ(a->getGUI(nullptr, position), nullptr);  // no editor, no panel
    {
        oruFakeEditorLink editor;
        // This module was already asked for a panel without an editor, so its GUI state is cleared
        // before the second request; b has not been asked yet.
        a->clearGUI();
        EXPECT_NE(a->getGUI(nullptr, position), nullptr);
        EXPECT_NE(b->getGUI(nullptr, position), nullptr);
        ASSERT_EQ(editor.splitterPanels.size(), 2u);
        EXPECT_FALSE(editor.splitterPanels[0].pathB);
        EXPECT_TRUE(editor.splitterPanels[1].pathB);
        EXPECT_EQ(editor.splitterPanels[1].module, static_cast<II_miscCoreAccess*>(b.get()));
        EXPECT_EQ(editor.splitterPanels[1].engine, static_cast<II_miscNativeAccess*>(&this->engine));
        // Panels are destroyed while the fake editor is still in scope.
        a->destroyGUI();
        b->destroyGUI();
    }
}
