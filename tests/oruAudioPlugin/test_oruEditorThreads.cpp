// The editor's entry points for other threads under load: host threads post reflects and
// rebuilds and delete and insert modules while the GUI thread rebuilds and scrolls. Nothing
// window-touching runs off the GUI thread (the bench makes that a failure), and afterwards
// every module has exactly one panel, stacked in chain order. Run again under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "oruEditorTestBench.h"
#include "oruWorkDeadline.h"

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

    // Each host thread posts a number of times and then stops on its own: under a sanitizer one
    // rebuild can take longer than the posts that arrive meanwhile, and the GUI thread would then
    // never get out of its event queue to tell them. The GUI thread rebuilds and scrolls until
    // they are all done and it has had its own rounds. The counts are what a quiet machine does
    // in about a second and a half.
    constexpr int kReflects = 400, kRefreshes = 40, kEdits = 60, kGuiRounds = 60;
    oruWorkDeadline work;
    std::atomic<bool> stop{false};
    std::atomic<int> reflected{0}, refreshed{0}, rounds{0};
    const auto posting = [&](const std::atomic<int>& done, int count) { return !stop && done.load() < count && !work.passed(); };
    std::thread reflects([&] {
        while (posting(reflected, kReflects)) {
            {
                oruChainLocker lock(*engine->getChainLock());
                for (auto* module : engine->getModuleChain()) module->refreshGUI();
            }
            ++reflected;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread refreshes([&] {
        while (posting(refreshed, kRefreshes)) {
            oruServices().requestModuleRefresh(gui);
            ++refreshed;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread edits([&] {
        while (posting(rounds, kEdits)) {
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
    int guiRounds = 0;
    while (work.wants(guiRounds < kGuiRounds || reflected.load() < kReflects || refreshed.load() < kRefreshes ||
                      rounds.load() < kEdits)) {
        gui->refreshModuleConfiguration(true);
        gui->scrollByWheel(-120);
        oruGuiTest::pump(5);
        gui->scrollByWheel(+120);
        ++guiRounds;
    }
    stop = true;
    reflects.join();
    refreshes.join();
    edits.join();
    b.settle();
    oruGuiTest::pump(100);

    EXPECT_TRUE(work.met()) << work.late("the host threads' posts and the GUI thread's rounds") << ": " << reflected.load()
                            << " reflects, " << refreshed.load() << " refreshes, " << rounds.load() << " edits, "
                            << guiRounds << " GUI rounds";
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
