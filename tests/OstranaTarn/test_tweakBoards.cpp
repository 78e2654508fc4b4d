// The tweak dialog on the real modules of both engines with the real skin: every module that
// describes its circuit gets a board whose pictures all exist and have their places, a click
// on each of its circuit items rebuilds the module and it still plays, its frequency response
// is measured at the module's own rate, and one board is kept as a picture for a person. An
// editor open while another thread rebuilds the chain writes into a module kept alive until
// the board closes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "oruModalProbe.h"
#include "oruSlider.h"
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


TYPED_TEST(TweakBoards, AnEditorOpenWhileAnotherThreadRebuildsTheChainWritesIntoAModuleKeptAlive)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    struct Case {
        const char* name;
        std::function<void(oruTweakRigEngine<T, n>&, II_miscCoreAccess*)> rebuild;
    };
    const Case cases[] = {
        {"module replaced", [](auto& engine, II_miscCoreAccess* old) {
             engine.replaceModule(old, engine.getModuleCoreIndex("power_01"));
         }},
        {"program change", [](auto& engine, II_miscCoreAccess*) { engine.setProgram(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oruTweakRig<T, n> rig("power_01");
        ASSERT_NE(rig.panel(), nullptr);
        II_miscCoreAccess* old = rig.panel()->getCore();
        auto dialog = std::make_unique<tweakModuleDialog>(rig.panel(), 10010, "Module Tweak GUI", wxDefaultPosition,
                                                          wxSize(400, 300), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        int supply = -1;
        for (size_t i = 0; i < dialog->items().size(); ++i)
            if (dialog->items()[i].kind == int32_t(oruTweakKind::PowerSupply)) supply = int(i);
        ASSERT_GE(supply, 0);
        oruModalProbe probe;
        int written = 0, editors = 0;
        probe.onEnter = [&](wxDialog* editor) {
            if (editor->GetParent() != dialog.get()) return;  // a message box left by an earlier load
            ++editors;
            // The host's thread rebuilds the chain while the editor is open.
            std::thread host([&] { c.rebuild(rig.engine, old); });
            host.join();
            oruGuiTest::pump(20);  // the old panel goes on this thread
            EXPECT_LT(rig.engine.findModuleIndex(old), 0);
            // Then the user drags every slider of the editor to its end.
            for (wxWindow* child : editor->GetChildren())
                if (auto* slider = dynamic_cast<oruSlider*>(child)) {
                    slider->setValueOnly(slider->fMax);
                    ++written;
                }
        };
        dialog->openItem(supply);
        EXPECT_EQ(editors, 1);
        EXPECT_GT(written, 0);
        EXPECT_EQ(dialog->liveCore(), nullptr);
        // Out of the chain but kept, no longer playing, while the board is open.
        EXPECT_STREQ(old->getTypeName(), "power_01");
        EXPECT_FALSE(old->isPrepared());
        dialog.reset();  // the board's end lets go of the old module
        oruGuiTest::pump(20);
        EXPECT_TRUE(std::isfinite(rig.play()));
    }
}

}  // namespace
