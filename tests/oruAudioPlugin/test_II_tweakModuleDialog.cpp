// A module describes its circuit to the tweak dialog through II_tweakModuleDialog: the test
// kit's recorder keeps the items in call order with the fields the dialog stores, and a
// second build of the board gives the same record.
#include <gtest/gtest.h>

#include "orucGenfilter.h"
#include "orucTubeSettings.h"
#include "oruPrecision.h"
#include "oruTestEngine.h"
#include "oruTestModules.h"
#include "oruTweakRecorder.h"

namespace {

// A hand-written two-stage module: a tube stage with an arrow, then a filter band and a
// gain symbol; the feedback loop in the top row; one band for the filter editor.
template <typename T, int n>
class DescribedModule : public oruTestGainModule<T, n> {
public:
    using oruTestGainModule<T, n>::oruTestGainModule;
    void describeComponents(II_tweakModuleDialog* dialog) override
    {
        dialog->addTube(&m_tube, "V1A", nullptr, 0, 3);
        dialog->addImage("tweak_arrow_right.png", "", -1, -1);
        ++dialog->stage();
        dialog->addGenfilter(&m_bandSettings, &m_band, 1, "Bright", 0x20002);
        dialog->addImage("tweak_gain.png", "Gain", -1, -1);
        dialog->addNFB(&m_feedback);
        ++dialog->stage();
    }
    void setupFilterEditor(II_tweakModuleGenfilter* editor, int index) override
    {
        if (index == 0) editor->set(&m_bandSettings, &m_band, 1, 0x20002);
    }

    orucTubeSettings m_tube{};
    orucFilterSettings m_bandSettings{};
    orucGenfilter<T, n> m_band;
    float m_feedback = 0.25f;
};

template <typename P>
class TweakRecorder : public ::testing::Test {};
TYPED_TEST_SUITE(TweakRecorder, oruPrecisions);

TYPED_TEST(TweakRecorder, RecordsAModulesItemsInOrderAndTheSameOnASecondBuild)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    DescribedModule<T, n> module(&engine);
    II_miscCoreAccess& access = module;

    oruTweakRecorder first;
    first.stage() = 1;  // the board's input picture took stage 0
    access.describeComponents(&first);
    const oruTweakKind filterKind = n == 0 ? oruTweakKind::GenfilterFloat : oruTweakKind::GenfilterDouble;
    ASSERT_EQ(first.items.size(), 5u);
    const oruTweakItem& tube = first.items[0];
    EXPECT_EQ(tube.kind, oruTweakKind::Tube);
    EXPECT_EQ(tube.settings, &module.m_tube);
    EXPECT_EQ(tube.caption, "V1A");
    EXPECT_EQ(tube.stage, 1);
    EXPECT_EQ(tube.options, 3);
    EXPECT_EQ(tube.count, 1);
    EXPECT_EQ(first.items[1].kind, oruTweakKind::Image);
    EXPECT_EQ(first.items[1].stage, 1);
    const oruTweakItem& band = first.items[2];
    EXPECT_EQ(band.kind, filterKind);
    EXPECT_EQ(band.component, &module.m_band);
    EXPECT_EQ(band.stage, 2);
    EXPECT_EQ(band.options, 0x20002);
    EXPECT_EQ(first.items[3].caption, "Gain");
    const oruTweakItem& nfb = first.items[4];
    EXPECT_EQ(nfb.kind, oruTweakKind::NFB);
    EXPECT_EQ(nfb.settings, &module.m_feedback);
    EXPECT_EQ(nfb.caption, "Feedback loop (NFB)");
    EXPECT_EQ(nfb.stage, -1);  // top row
    EXPECT_EQ(first.stage(), 3);
    EXPECT_EQ(first.imageNames(), (std::vector<std::string>{"tweak_arrow_right.png", "tweak_gain.png"}));

    oruTweakRecorder second;
    second.stage() = 1;
    access.describeComponents(&second);
    EXPECT_EQ(second.items, first.items);

    oruFilterEditorRecorder editor;
    access.setupFilterEditor(&editor, 1);  // no such band: nothing bound
    access.setupFilterEditor(&editor, 0);
    ASSERT_EQ(editor.bindings.size(), 1u);
    EXPECT_EQ(editor.bindings[0].filter, &module.m_band);
    EXPECT_EQ(editor.bindings[0].doublePrecision, n == 1);
}

TYPED_TEST(TweakRecorder, TheCoreDescribesNothing)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    oruTestEngine<T, n> engine;
    oruTestGainModule<T, n> module(&engine);
    oruTweakRecorder board;
    module.describeComponents(&board);
    EXPECT_TRUE(board.items.empty());
    EXPECT_EQ(board.stage(), 0);
}

}  // namespace
