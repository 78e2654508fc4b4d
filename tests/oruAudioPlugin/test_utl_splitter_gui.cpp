// The splitter and merge panels under a display, in the product editor on the generated skin:
// the two splitter strips of a parallel section, and the merge panel on a merge module that
// holds the four parameters it drives (no product module has that role).
#include "utl_splitter_gui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <wx/xrc/xmlres.h>

#include "oruEditorTestBench.h"
#include "oruPushButton.h"
#include "oruStaticText.h"

namespace {

// A merge module with the merge panel's parameters: pans (230, 231), blend (141), invert (19).
class MergeWithParameters : public oruTestMergeModule<float, 0> {
public:
    using oruTestMergeModule<float, 0>::oruTestMergeModule;
    // Answers true only for the four ids handled here. The three knob ids take the float argument,
    // the invert id takes the bool, and the int is ignored.
    bool OnSetParameter(int id, float f, int, bool b) override
    {
        switch (id) {
            case oruCode(oruStockId::PanChainA): panA = f; return true;
            case oruCode(oruStockId::PanChainB): panB = f; return true;
            case oruCode(oruStockId::DryWetMix): blend = f; return true;
            case oruCode(oruStockId::EnableOrDisableFeature1): invert = b; return true;
            default: return false;
        }
    }
    bool OnGetParameter(int id, float* f, int*, bool* b) override
    {
        switch (id) {
            case oruCode(oruStockId::PanChainA): *f = panA; return true;
            case oruCode(oruStockId::PanChainB): *f = panB; return true;
            case oruCode(oruStockId::DryWetMix): *f = blend; return true;
            case oruCode(oruStockId::EnableOrDisableFeature1): *b = invert; return true;
            default: return false;
        }
    }
    // The start values differ from each other and from 50, so a swapped pan or a blend that was
    // not read from the module shows up in the tests.
    float panA = 0.25f, panB = 0.75f, blend = 30.0f;
    bool invert = false;
};

// Records what the panels report to the host.
class ReportingEngine : public oruEditorTestEngine {
public:
    bool sendAutomationFloat(int id, float value) override
    {
        reports.push_back({id, value});
        return true;
    }
    // Stored as 1 or 0 in the same list as the floats, so one list keeps the order of both kinds
    // of report.
    bool sendAutomationBool(int id, bool value) override
    {
        reports.push_back({id, value ? 1.0f : 0.0f});
        return true;
    }
    struct Report {
        int id;
        float value;
    };
    std::vector<Report> reports;
};

class SplitterPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the rest of the set-up opens a window. If set-up ends here, bench is
        // still null and the reset in TearDown does nothing.
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
        // The generated skin's resource file, with the splitter panels in it.
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc",
                                        (bench->skin.root() + "/skins/OstranaTarn.xrc").ToStdString());
        // The skin link has to exist before the editor opens and loads its skin. A fatal failure
        // in SetUp keeps the test body from running on a half-built bench.
        ASSERT_TRUE(bench->open());
        ASSERT_TRUE(bench->gui->skinLoaded());
    }
    // Closes the editor while the module and the engine still exist. Left to the member
    // destructors, merge and reporting would go first, and a panel still open would hold pointers
    // to freed objects.
    void TearDown() override { bench.reset(); }

    // A merge panel on a merge module of its own, set up inside the editor.
    utl_splitter_merge_gui* makeMergePanel()
    {
        // The engine is created first because the module is given a pointer to it. Call this once
        // per test: a second call would replace the engine and module that the first panel still
        // points to.
        reporting = std::make_unique<ReportingEngine>();
        reporting->postCtor(-1, -1);
        merge = std::make_unique<MergeWithParameters>(reporting.get());
        const int position[2] = {0, 64};
        auto* panel = new utl_splitter_merge_gui(bench->gui, merge.get(), reporting.get(), position);
        panel->setUpPanel();
        return panel;
    }
    // Imitates a drag: the knob gets its value first, then the panel handles a scroll event at
    // once. The event holds only a whole number, 62 for 62.8, so the fraction can reach the module
    // only through the knob.
    void turn(utl_splitter_merge_gui* panel, oruControl* knob, float value)
    {
        knob->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), static_cast<int>(value));
        event.SetEventObject(knob);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    // Sends just the click, handled before this returns. It does not flip a toggle button, so a
    // test sets that state itself beforehand.
    void press(utl_splitter_merge_gui* panel, const char* xrcId)
    {
        wxCommandEvent event(wxEVT_BUTTON, XRCID(xrcId));
        panel->GetEventHandler()->ProcessEvent(event);
    }

    std::unique_ptr<oruEditorTestBench> bench;
    std::unique_ptr<ReportingEngine> reporting;
    std::unique_ptr<MergeWithParameters> merge;
};

TEST_F(SplitterPanels, EachSplitterShowsItsPathOnItsBackgroundWithoutButtons)
{
    // One append of the merge name brings in the whole section; both splitters are expected ahead
    // of it in the chain.
    bench->engine->append("utl_splitter_merge");
    bench->settle();
    ASSERT_EQ(bench->engine->chainNames(), (std::vector<std::string>{"utl_splitter_a", "utl_splitter_b", "utl_splitter_merge"}));
    struct Case {
        int index;
        bool pathB;
        const char* background;
        const char* label;
    };
    for (const Case& c : {Case{0, false, "utl_splitter_a_background.jpg", "Signal chain A"},
                          Case{1, true, "utl_splitter_b_background.jpg", "Signal chain B"}}) {
        // Both strips must cast to the same class; isSplitterB() is what tells them apart. The
        // index is the position in the chain checked above.
        auto* panel = dynamic_cast<utl_splitter_a_gui*>(bench->engine->getGUI(c.index, bench->gui));
        ASSERT_NE(panel, nullptr) << c.index;
        EXPECT_EQ(panel->isSplitterB(), c.pathB);
        EXPECT_EQ(panel->getBackgroundFileName(), c.background);
        EXPECT_EQ(panel->getButtonMask(), 0);
        EXPECT_EQ(panel->getButtonGroupPosition(), wxPoint(674, 4));
        EXPECT_EQ(panel->getEnableButton(), nullptr);
        EXPECT_EQ(panel->getTweakButton(), nullptr);
        EXPECT_EQ(panel->getMonoStereoButton(), nullptr);
        auto* label = dynamic_cast<oruStaticText*>(panel->FindWindow(XRCID("IDS_SAY_CHAIN")));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->m_label, c.label);
        EXPECT_EQ(panel->GetSize(), wxSize(750, 80));
    }
    // Kept for a person: the header, both strips and the merge point.
    bench->gui->Refresh();
    // Lets pending paint events run before the grab. A grab that yields nothing just leaves out
    // the picture and does not fail the test.
    oruGuiTest::pump(300);
    if (auto pixels = oruGuiTest::grabWindow(bench->gui)) oruGuiTest::saveArtefact(*pixels, "splitter_panels");
}

TEST_F(SplitterPanels, TheMergeReadoutShowsBothSharesInWholePercent)
{
    struct Case {
        float blend;
        const char* text;
    };
    // The second share is cut to a whole number and the first is the rest to 100: 62.8 gives 62
    // and 38. Rounding would give 37/63, and cutting both shares would give 37/62, which no longer
    // adds up to 100.
    for (const Case& c : {Case{30.0f, "70/30"}, Case{62.8f, "38/62"}, Case{0.0f, "100/0"}, Case{100.0f, "0/100"}})
        EXPECT_EQ(utl_splitter_merge_gui::blendText(c.blend), c.text) << c.blend;

    utl_splitter_merge_gui* panel = makeMergePanel();
    ASSERT_NE(panel->getSayBlend(), nullptr);
    EXPECT_EQ(panel->getSayBlend()->m_label, "70/30");  // set up from the module's blend of 30
    EXPECT_EQ(panel->getPanA()->externalValue(), 0.25f);
    EXPECT_EQ(panel->getPanB()->externalValue(), 0.75f);
    EXPECT_FALSE(panel->getInvert()->getState());
    EXPECT_EQ(panel->getButtonMask(), 0);
    EXPECT_EQ(panel->getEnableButton(), nullptr);
    // Written straight into the module, behind the panel's back, so the new readout and button
    // state can only come from reflectGUI reading the module again.
    merge->blend = 62.8f;
    merge->invert = true;
    panel->reflectGUI(true);
    EXPECT_EQ(panel->getSayBlend()->m_label, "38/62");
    EXPECT_TRUE(panel->getInvert()->getState());
    panel->Destroy();
}

TEST_F(SplitterPanels, ResetAndInvertSetTheModuleWithoutTellingTheHost)
{
    utl_splitter_merge_gui* panel = makeMergePanel();
    press(panel, "IDS_RESET_BLEND");
    EXPECT_EQ(merge->blend, 50.0f);
    EXPECT_EQ(panel->getSayBlend()->m_label, "50/50");
    // The click event carries no state, so the button is switched on first and the handler has to
    // take the new value from it.
    panel->getInvert()->setState(true, false);
    press(panel, "IDS_INVERT");
    EXPECT_TRUE(merge->invert);
    // Covers both presses above, since nothing clears the list in between.
    EXPECT_TRUE(reporting->reports.empty());
    panel->Destroy();
}

TEST_F(SplitterPanels, KnobTurnsSetTheModuleAndTellTheHost)
{
    utl_splitter_merge_gui* panel = makeMergePanel();
    panel->getMix()->setRange(0.0f, 100.0f);  // the blend in percent
    turn(panel, panel->getMix(), 62.8f);
    EXPECT_FLOAT_EQ(merge->blend, 62.8f);
    EXPECT_EQ(panel->getSayBlend()->m_label, "38/62");
    // Integer-locked: whole percent.
    panel->getMix()->INTEGER_LOCKED = true;
    // With the lock on, the value is cut and not rounded: 41.7 becomes 41, not 42.
    turn(panel, panel->getMix(), 41.7f);
    EXPECT_EQ(merge->blend, 41.0f);
    turn(panel, panel->getPanA(), 0.6f);
    EXPECT_FLOAT_EQ(merge->panA, 0.6f);
    turn(panel, panel->getPanB(), 0.1f);
    EXPECT_FLOAT_EQ(merge->panB, 0.1f);
    // Exactly one report for each of the four turns. This has to be an ASSERT, because the lines
    // below index the list.
    ASSERT_EQ(reporting->reports.size(), 4u);
    const int ids[] = {oruCode(oruStockId::DryWetMix), oruCode(oruStockId::DryWetMix), oruCode(oruStockId::PanChainA), oruCode(oruStockId::PanChainB)};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(reporting->reports[k].id, ids[k]) << k;
    // The second turn of the mix knob: the host must get the locked 41, the same value as the
    // module, and not the raw 41.7.
    EXPECT_EQ(reporting->reports[1].value, 41.0f);
    panel->Destroy();
}

}  // namespace
