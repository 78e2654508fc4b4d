// The panels of modules that leave the chain on a host thread: each is cut off from its module
// at once and destroyed exactly once on the GUI thread, while its editor exists, whichever
// comes first after the removal: the GUI thread's next turn, or the editor's close (then a
// reopen builds panels anew). A panel made for a module but not yet placed in the stack goes
// with its editor too. Run again under AddressSanitizer, where a panel destroyed twice or used
// after its destruction fails at once.
#include <gtest/gtest.h>

#include <thread>

#include "oruEditorTestBench.h"

namespace {

// An editor with three test modules, set up; this thread is the GUI thread.
class RetiredPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        b.skin.writeBackground("test_gain", 128, 120, 40, 40);
        for (int i = 0; i < 3; ++i) b.engine->append("test_gain");
        ASSERT_NE(b.open(), nullptr);
        b.settle();
        ASSERT_EQ(oruTestPanel::live, 3);
    }

    // Runs `job` on a thread of its own, to its end.
    static void onHostThread(const std::function<void()>& job)
    {
        std::thread host(job);
        host.join();
    }

    // Closes the editor on the GUI thread without letting its queue run first.
    void closeEditor()
    {
        b.engine->OnDestroyGUI();
        b.gui = nullptr;
    }

    // Every module of the chain has a panel of the open editor, with the module behind it.
    void expectOnePanelPerModule()
    {
        ASSERT_NE(b.gui, nullptr);
        EXPECT_EQ(oruTestPanel::live, b.engine->getModuleCount());
        EXPECT_EQ(b.gui->modulePanelCount(), static_cast<size_t>(b.engine->getModuleCount()));
        for (int k = 0; k < b.engine->getModuleCount(); ++k) {
            oruTestPanel* panel = b.panel(k);
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->getParentGUI(), b.gui);
            EXPECT_EQ(panel->getCore(), b.engine->at(k));
            EXPECT_TRUE(panel->GetHandle()) << "panel " << k << " not placed";
        }
    }

    oruEditorTestBench b{4};
};

enum class Next { guiTurn, closeThenTurn, closeReopen };

class RetiredPanelsNext : public RetiredPanels, public ::testing::WithParamInterface<Next> {};

TEST_P(RetiredPanelsNext, ARemovedModulesPanelGoesOnceOnTheGuiThread)
{
    oruTestPanel* leaving = b.panel(0);
    II_miscCoreAccess* module = b.engine->at(0);
    onHostThread([&] { b.engine->deleteModule(module); });
    // Cut off at once, still a window: the host thread touched no window.
    EXPECT_EQ(leaving->getCore(), nullptr);
    EXPECT_EQ(b.gui->retiredPanelCount(), 1u);
    EXPECT_EQ(oruTestPanel::live, 3);

    switch (GetParam()) {
    case Next::guiTurn:
        oruGuiTest::pump(30);
        EXPECT_EQ(b.gui->retiredPanelCount(), 0u);
        expectOnePanelPerModule();
        break;
    case Next::closeThenTurn:
        closeEditor();
        EXPECT_EQ(oruTestPanel::live, 0) << "a panel outlived its editor";
        oruGuiTest::pump(30);  // the retirement's job finds nothing left to do
        EXPECT_EQ(oruTestPanel::live, 0);
        break;
    case Next::closeReopen:
        closeEditor();
        ASSERT_NE(b.open(), nullptr);
        b.settle();
        expectOnePanelPerModule();
        break;
    }
    EXPECT_EQ(b.engine->getModuleCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(AfterTheRemoval, RetiredPanelsNext,
                         ::testing::Values(Next::guiTurn, Next::closeThenTurn, Next::closeReopen),
                         [](const auto& info) {
                             switch (info.param) {
                             case Next::guiTurn: return "GuiTurn";
                             case Next::closeThenTurn: return "CloseThenTurn";
                             case Next::closeReopen: return "CloseReopen";
                             }
                             return "";
                         });

// A module added on a host thread gets its panel made on the GUI thread before the rebuild that
// places it (here by asking for it); the editor closes before that rebuild. The panel goes with
// the editor and the module forgets it: the reopened editor makes and places its own.
TEST_F(RetiredPanels, APanelNotYetPlacedGoesWithItsEditor)
{
    onHostThread([&] { b.engine->append("test_gain"); });
    oruTestPanel* unplaced = b.panel(3);
    ASSERT_NE(unplaced, nullptr);
    EXPECT_FALSE(unplaced->GetHandle());
    EXPECT_EQ(oruTestPanel::live, 4);
    closeEditor();
    EXPECT_EQ(oruTestPanel::live, 0);
    ASSERT_NE(b.open(), nullptr);
    b.settle();
    expectOnePanelPerModule();
}

// Many removals before the GUI thread's next turn all wait for it; an editor closed meanwhile
// takes them along, and the reopened one has none of them.
TEST_F(RetiredPanels, RemovalsBeforeATurnWaitForItAndNoneOutlivesAClose)
{
    onHostThread([&] {
        for (int i = 0; i < 4; ++i) b.engine->append("test_gain");
    });
    b.settle();
    ASSERT_EQ(oruTestPanel::live, 7);
    onHostThread([&] {
        while (b.engine->getModuleCount() > 1) b.engine->deleteModule(b.engine->at(0));
    });
    EXPECT_EQ(b.gui->retiredPanelCount(), 6u);
    closeEditor();
    EXPECT_EQ(oruTestPanel::live, 0);
    ASSERT_NE(b.open(), nullptr);
    onHostThread([&] { b.engine->deleteModule(b.engine->at(0)); });
    oruGuiTest::pump(30);
    EXPECT_EQ(oruTestPanel::live, 0);
    EXPECT_EQ(b.gui->retiredPanelCount(), 0u);
    EXPECT_EQ(b.engine->getModuleCount(), 0);
}

}  // namespace
