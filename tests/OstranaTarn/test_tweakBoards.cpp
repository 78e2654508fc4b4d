// The tweak dialog on the real modules of both engines with the real skin: every module that
// describes its circuit gets a board whose pictures all exist and have their places, a click
// on each of its circuit items rebuilds the module and it still plays, its frequency response
// is measured at the module's own rate, and one board is kept as a picture for a person.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "TarnixNative_lumr.h"
#include "oruEditorTestBench.h"
#include "oruModalProbe.h"
#include "oruPrecision.h"
#include "oruTweakMeasure.h"
#include "tweakModuleDialog.h"

namespace {

// The product engine with its own module registry and one module of a type in an editor.
template <typename T, int n>
class BoardEngine : public TarnixNative_lumr<T, n> {
public:
    BoardEngine() : TarnixNative_lumr<T, n>(nullptr) {}
    int getModuleHeight() override { return 8; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), 8 * 64); }
};

template <typename T, int n>
struct BoardRig {
    explicit BoardRig(const char* type)
    {
        engine.postCtor(-1, -1);
        engine.setExternalSampleRate(44100.0f);
        engine.setMaxBlockSize(256);
        engine.insertModuleLast(engine.getModuleCoreIndex(type));
        frame = new wxFrame(nullptr, wxID_ANY, type, wxPoint(0, 0), wxSize(800, 560));
        frame->Show();
        gui = engine.createGUI(frame);
        oruGuiTest::pump(50);
        engine.prepareProcessing();
    }
    ~BoardRig()
    {
        frame->Destroy();
        oruGuiTest::pump(20);
    }
    oruModulePanel* panel() { return engine.getGUI(0, gui); }
    // The largest magnitude of a tone over about half a second.
    float play()
    {
        float in[2][256], out[2][256];
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        float peak = 0.0f;
        for (int b = 0; b < 100; ++b) {  // past the fade-in after the rebuilds
            for (int i = 0; i < 256; ++i) in[0][i] = in[1][i] = 0.2f * std::sin(0.05f * float(b * 256 + i));
            engine.processPlanar(ins, outs, 256);
            for (int i = 0; i < 256; ++i) peak = std::max(peak, std::max(std::fabs(out[0][i]), std::fabs(out[1][i])));
        }
        return peak;
    }

    BoardEngine<T, n> engine;
    wxFrame* frame = nullptr;
    oruGenericGUI* gui = nullptr;
};

const char* const kDescribedTypes[] = {"power_01",           "amp_tavrelCorvane", "amp_tavrelBrimstar",
                                       "pre_tavrelCorvane",  "power_tavrelCorvane", "reverb_2",
                                       "chorus",             "fx_03",             "delay2"};

template <typename P>
class TweakBoards : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
        const std::string root = bench->skin.root().ToStdString();
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc",
                                        root + "/skins/OstranaTarn.xrc");
        std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
    }
    void TearDown() override { bench.reset(); }
    std::unique_ptr<oruEditorTestBench> bench;
};

TYPED_TEST_SUITE(TweakBoards, oruPrecisions);

TYPED_TEST(TweakBoards, EveryDescribedModuleGetsACompleteBoardAndRebuildsAfterAnEdit)
{
    using T = typename TypeParam::Sample;
    constexpr int n = TypeParam::n;
    for (const char* type : kDescribedTypes) {
        SCOPED_TRACE(type);
        BoardRig<T, n> rig(type);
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
