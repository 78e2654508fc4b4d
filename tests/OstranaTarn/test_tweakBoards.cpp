// The tweak dialog on the real modules of both engines with the real skin: every module that
// describes its circuit gets a board whose pictures all exist and have their places, a click
// on each of its circuit items rebuilds the module and it still plays, its frequency response
// is measured at the module's own rate, and one board is kept as a picture for a person.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "oruModalProbe.h"
#include "oruPrecision.h"
#include "oruTweakMeasure.h"
#include "oruTweakRig.h"
#include "tweakModuleDialog.h"

namespace {

const char* const kDescribedTypes[] = {"power_01",           "amp_tavrelCorvane", "amp_tavrelBrimstar",
                                       "pre_tavrelCorvane",  "power_tavrelCorvane", "reverb_2",
                                       "chorus",             "fx_03",             "delay2"};

template <typename P>
class TweakBoards : public oruTweakRealSkinTest<P> {};

TYPED_TEST_SUITE(TweakBoards, oruPrecisions);

TYPED_TEST(TweakBoards, EveryDescribedModuleGetsACompleteBoardAndRebuildsAfterAnEdit)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (const char* type : kDescribedTypes) {
        SCOPED_TRACE(type);
        oruTweakRig<T, n> rig(type);
        ASSERT_NE(rig.panel(), nullptr);
        tweakModuleDialog dialog(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition, wxSize(400, 300),
                                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        const oruBitmap& board = dialog.board();
        EXPECT_EQ(board.GetWidth(), kTweakBoardWidth);
        EXPECT_EQ(board.GetHeight(), kTweakBoardHeight);
        const auto& items = dialog.items();
        for (const TweakItem& item : items) {
            if (item.kind == int32_t(oruTweakKind::Image) && item.caption &&
                wxString(item.caption) == "No editable components...")
                ADD_FAILURE() << "the module describes no part";
            EXPECT_NE(item.picture, nullptr) << "kind " << item.kind << " " << (item.caption ? item.caption : "");
            EXPECT_NE(item.x, -1) << item.kind;  // every item has its place
            EXPECT_NE(item.y, -1) << item.kind;
        }
        // The frequency response of the live module, at the module's own rate.
        II_miscCoreAccess* core = rig.panel()->getCore();
        ASSERT_NE(core, nullptr);
        const oruFrequencyResponse response = oruMeasureFrequencyResponse(*core);
        ASSERT_EQ(response.db.size(), 4096u);
        EXPECT_EQ(response.sampleRate, n == 1 ? 4 * 44100.0f : 44100.0f);
        EXPECT_EQ(response.nonFiniteSamples, 0);
        for (size_t k = 0; k < response.db.size(); ++k) {
            ASSERT_FALSE(std::isnan(response.db[k])) << k;
            ASSERT_TRUE(std::isfinite(response.phase[k])) << k;
        }
        // Every editor once, each answered at once; the module rebuilds and still plays.
        oruModalProbe probe;
        for (size_t i = 0; i < items.size(); ++i) dialog.openItem(int(i));
        EXPECT_GT(probe.entered, 5);
        const float peak = rig.play();
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);
        if (n == 1 && std::string(type) == "amp_tavrelCorvane") {
            dialog.Show();
            oruGuiTest::pump(100);
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i].kind == int32_t(oruTweakKind::Tube)) {
                    oruGuiTest::moveTo(&dialog, dialog.boardOrigin() + wxPoint(items[i].x, items[i].y));
                    break;
                }
            oruGuiTest::pump(200);
            if (auto shot = oruGuiTest::grabWindow(&dialog)) oruGuiTest::saveArtefact(*shot, "tweak_board_corvane");
            dialog.Hide();
        }
    }
}

}  // namespace
