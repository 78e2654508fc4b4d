// The editor's entry points for other threads under load: host threads post reflects and
// rebuilds and delete and insert modules while the GUI thread rebuilds and scrolls. Nothing
// window-touching runs off the GUI thread (the bench makes that a failure), and afterwards
// every module has exactly one panel, stacked in chain order. Run again under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "oruEditorTestBench.h"

TEST(EditorThreads, HostThreadsPostWhileTheGuiThreadRebuildsAndScrolls)
{
    ORU_REQUIRE_DISPLAY();
    oruTestPanel::styles().clear();
    oruEditorTestBench b(4);
    b.skin.writeBackground("test_gain", 128, 120, 40, 40);
    b.skin.writeBackground("test_pass", 128, 40, 120, 40);
    for (int i = 0; i < 4; ++i) b.engine->append(i % 2 ? "test_pass" : "test_gain");
    ASSERT_NE(b.open(), nullptr);
    oruGenericGUI* gui = b.gui;
    oruEditorTestEngine* engine = b.engine.get();
    const int passType = engine->core("test_pass");

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    // The host threads stop posting at the deadline on their own: under a sanitizer one rebuild
    // can take longer than the posts that arrive meanwhile, and the GUI thread would then never
    // get out of its event queue to tell them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const auto posting = [&] { return !stop && std::chrono::steady_clock::now() < end; };
    std::thread reflects([&] {
        while (posting()) {
            {
                oruChainLocker lock(*engine->getChainLock());
                for (auto* module : engine->getModuleChain()) module->refreshGUI();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread refreshes([&] {
        while (posting()) {
            oruServices().requestModuleRefresh(gui);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread edits([&] {
        while (posting()) {
            engine->insertModuleLast(passType);
            II_miscCoreAccess* last = nullptr;
            {
                oruChainLocker lock(*engine->getChainLock());
                last = engine->getModuleChain().back();
            }
            engine->deleteModule(last);
            ++rounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    while (std::chrono::steady_clock::now() < end) {
        gui->refreshModuleConfiguration(true);
        gui->scrollByWheel(-120);
        oruGuiTest::pump(5);
        gui->scrollByWheel(+120);
    }
    stop = true;
    reflects.join();
    refreshes.join();
    edits.join();
    b.settle();
    oruGuiTest::pump(100);

    EXPECT_GT(rounds.load(), 0);
    ASSERT_EQ(engine->getModuleCount(), 4);
    EXPECT_EQ(oruTestPanel::live, 4);
    EXPECT_FALSE(gui->isFrozen());
    int y = gui->getScrollOffset() + gui->getChainHeader()->GetSize().GetHeight();
    for (int k = 0; k < 4; ++k) {
        oruTestPanel* panel = b.panel(k);
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(panel->getCore(), nullptr);
        EXPECT_TRUE(panel->IsShown());
        EXPECT_EQ(panel->GetPosition().y, y) << k;
        y += panel->GetSize().GetHeight();
    }
}
