// The editor's work under a host's traffic is bounded by what the GUI thread does, not by what
// the host sends: rebuild requests coalesce (one queued at most, built from the chain as it is
// when it runs), one asynchronous rebuild runs per idle turn of the host at most, and a panel's
// reflections coalesce the same way; new panels are built within a budget per turn. Counted, not timed; how long an idle takes is measured in
// bench/vst/bench_OstranaVstEditorIdle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "oruEditorTestBench.h"
#include "oruPushButton.h"

namespace {

class RefreshCoalescing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        b.skin.writeBackground("test_gain", 128, 120, 40, 40);
        for (int i = 0; i < 3; ++i) b.engine->append("test_gain");
        ASSERT_NE(b.open(), nullptr);
        b.settle();
    }

    // One idle turn of the host: the engine's idle, then the GUI thread's queue, once.
    void idleTurn()
    {
        b.engine->OnEditorIdle();
        wxTheApp->ProcessPendingEvents();
    }

    oruEditorTestBench b{4};
};

// Many requests from a host thread before the GUI thread's next turn: one rebuild, and each
// panel shows its module once.
TEST_F(RefreshCoalescing, RequestsBeforeATurnMakeOneRebuildAndOneReflection)
{
    const int rebuilds = b.gui->rebuildCount();
    std::vector<int> refreshes;
    for (int k = 0; k < 3; ++k) refreshes.push_back(b.panel(k)->refreshes);
    std::thread host([&] {
        for (int i = 0; i < 200; ++i) {
            oruServices().requestModuleRefresh(b.gui);
            oruChainLocker lock(*b.engine->getChainLock());
            for (auto* module : b.engine->getModuleChain()) module->refreshGUI();
        }
    });
    host.join();
    EXPECT_EQ(b.gui->queuedRebuilds(), 1);
    EXPECT_TRUE(b.gui->isFrozen() || b.gui->rebuildPending());
    idleTurn();
    idleTurn();
    EXPECT_EQ(b.gui->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(b.gui->queuedRebuilds(), 0);
    EXPECT_FALSE(b.gui->rebuildPending());
    EXPECT_FALSE(b.gui->isFrozen());
    // Each rebuild reflects every panel once (setUpPanel of a panel in place does not), and each
    // panel's 200 requests make one reflection.
    for (int k = 0; k < 3; ++k) EXPECT_LE(b.panel(k)->refreshes - refreshes[size_t(k)], 2) << "panel " << k;
}

// A host thread edits the chain and asks for rebuilds back to back while the GUI thread idles a
// number of turns: never more than one rebuild queued, at most one rebuild per turn, and the
// stack shows the chain as it is once the host stops.
TEST_F(RefreshCoalescing, BackToBackEditsRebuildAtMostOncePerTurn)
{
    constexpr int kTurns = 150;
    const int passType = b.engine->core("test_pass");
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::atomic<int> mostQueued{0};
    std::thread host([&] {
        while (!stop.load()) {
            b.engine->insertModuleLast(passType);
            II_miscCoreAccess* last = nullptr;
            {
                oruChainLocker lock(*b.engine->getChainLock());
                last = b.engine->getModuleChain().back();
                for (auto* module : b.engine->getModuleChain()) module->refreshGUI();
            }
            b.engine->deleteModule(last);
            oruServices().requestModuleRefresh(b.gui);
            int seen = b.gui->queuedRebuilds();
            for (int most = mostQueued.load(); seen > most && !mostQueued.compare_exchange_weak(most, seen);) {
            }
            edits.fetch_add(1);
        }
    });
    const int rebuilds = b.gui->rebuildCount();
    int turns = 0;
    int mostPerTurn = 0;
    // The turns, and at least as many edits as turns: the host really was at it throughout. The
    // deadline only ends a run whose host thread is stuck.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (; (turns < kTurns || edits.load() < kTurns) && std::chrono::steady_clock::now() < deadline; ++turns) {
        const int before = b.gui->rebuildCount();
        idleTurn();
        mostPerTurn = std::max(mostPerTurn, b.gui->rebuildCount() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    host.join();
    EXPECT_GE(edits.load(), kTurns) << "the host thread made too few edits within the deadline";
    EXPECT_LE(mostQueued.load(), 1);
    EXPECT_LE(mostPerTurn, 1);
    EXPECT_LE(b.gui->rebuildCount() - rebuilds, turns);
    EXPECT_GT(b.gui->rebuildCount() - rebuilds, 0);
    // Quiet again: two turns bring the stack up to date.
    idleTurn();
    idleTurn();
    EXPECT_FALSE(b.gui->rebuildPending());
    EXPECT_FALSE(b.gui->isFrozen());
    ASSERT_EQ(b.engine->getModuleCount(), 3);
    EXPECT_EQ(oruTestPanel::live, 3);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(b.panel(k)->IsShown()) << "panel " << k;
}

// Every module panel the editor shows belongs to a module of the chain, and they stand in chain
// order; a panel not yet set up has no window. Answers the number of panels set up.
int checkStack(oruEditorTestBench& b)
{
    int built = 0;
    int lastY = -1000000;
    for (int k = 0; k < b.engine->getModuleCount(); ++k) {
        oruModulePanel* panel = b.engine->getGUI(k, b.gui);
        if (!panel) continue;
        if (!panel->isSetUp()) {
            EXPECT_EQ(panel->GetHandle(), nullptr) << "panel " << k << " has a window before it is set up";
            continue;
        }
        ++built;
        EXPECT_GT(panel->GetPosition().y, lastY) << "panel " << k << " out of chain order";
        lastY = panel->GetPosition().y;
    }
    std::vector<II_miscCoreAccess*> chain;
    {
        oruChainLocker lock(*b.engine->getChainLock());
        for (auto* module : b.engine->getModuleChain()) chain.push_back(module);
    }
    for (wxWindow* child : b.gui->GetChildren()) {
        auto* panel = dynamic_cast<oruModulePanel*>(child);
        if (!panel || !panel->IsShown() || panel->getCore() == nullptr) continue;
        EXPECT_NE(std::find(chain.begin(), chain.end(), panel->getCore()), chain.end()) << "a shown panel has no module in the chain";
    }
    return built;
}

// A host thread's request that rides on a rebuild the GUI thread queued itself (the window is
// frozen already) posts a freeze that reaches the GUI thread after that rebuild has thawed the
// window: the editor must not stay frozen, showing nothing, until some later rebuild.
TEST_F(RefreshCoalescing, AHostRequestRidingOnAQueuedRebuildLeavesTheEditorThawed)
{
    const int rebuilds = b.gui->rebuildCount();
    b.gui->refreshModuleConfiguration(false);  // frozen here and now; the rebuild queued
    ASSERT_TRUE(b.gui->isFrozen());
    std::thread host([&] { oruServices().requestModuleRefresh(b.gui); });
    host.join();
    EXPECT_EQ(b.gui->queuedRebuilds(), 1);
    for (int turn = 0; turn < 3; ++turn) idleTurn();
    EXPECT_EQ(b.gui->rebuildCount(), rebuilds + 1);
    EXPECT_FALSE(b.gui->rebuildPending());
    EXPECT_FALSE(b.gui->isFrozen()) << "the editor stayed frozen with no rebuild to come";
}

// A host thread adds N modules: their panels are built at most kOruPanelsPerTurn per idle turn,
// the stack is whole after N turns, and at every turn it shows only panels of modules in the
// chain, in chain order. Also for a chain the host replaces while panels are still unbuilt.
TEST_F(RefreshCoalescing, NewPanelsAreBuiltWithinABudgetPerTurn)
{
    constexpr int kNew = 5;
    const int gainType = b.engine->core("test_gain");
    std::thread host([&] {
        for (int i = 0; i < kNew; ++i) b.engine->insertModuleLast(gainType);
        oruServices().requestModuleRefresh(b.gui);
    });
    host.join();
    ASSERT_EQ(checkStack(b), 3);
    int turns = 0;
    for (; b.gui->rebuildPending() && turns < 4 * kNew; ++turns) {
        const int before = checkStack(b);
        idleTurn();
        EXPECT_LE(b.gui->panelsBuiltLastTurn(), kOruPanelsPerTurn) << "turn " << turns;
        EXPECT_LE(checkStack(b) - before, kOruPanelsPerTurn) << "turn " << turns;
    }
    EXPECT_EQ(turns, (kNew + kOruPanelsPerTurn - 1) / kOruPanelsPerTurn);
    EXPECT_EQ(checkStack(b), 3 + kNew);
    EXPECT_FALSE(b.gui->stackIncomplete());
    EXPECT_FALSE(b.gui->isFrozen());

    // Half built, the host removes some of the new modules and adds others: the stack stays
    // consistent and ends whole, the removed panels destroyed.
    std::thread more([&] {
        for (int i = 0; i < kNew; ++i) b.engine->insertModuleLast(gainType);
        oruServices().requestModuleRefresh(b.gui);
    });
    more.join();
    idleTurn();
    idleTurn();
    ASSERT_TRUE(b.gui->stackIncomplete());
    std::thread removal([&] {
        for (int i = 0; i < 3; ++i) {
            II_miscCoreAccess* last = nullptr;
            {
                oruChainLocker lock(*b.engine->getChainLock());
                last = b.engine->getModuleChain().back();
            }
            b.engine->deleteModule(last);
        }
        b.engine->insertModuleLast(gainType);
        oruServices().requestModuleRefresh(b.gui);
    });
    removal.join();
    for (turns = 0; (b.gui->rebuildPending() || b.gui->retiredPanelCount() > 0) && turns < 4 * kNew; ++turns) {
        idleTurn();
        EXPECT_LE(b.gui->panelsBuiltLastTurn(), kOruPanelsPerTurn) << "turn " << turns;
        checkStack(b);
    }
    const int modules = 3 + kNew + kNew - 3 + 1;
    ASSERT_EQ(b.engine->getModuleCount(), modules);
    EXPECT_EQ(checkStack(b), modules);
    EXPECT_EQ(b.gui->retiredPanelCount(), 0u);
    EXPECT_EQ(oruTestPanel::live, modules);
}

// Panels a host thread adds to an editor whose view holds them all: an idle turn sets up and
// shows panels only within its budget of controls (one panel's work whatever its size when the
// turn does nothing else), a panel set up in an idle turn stays hidden until a later one (its
// set-up and its first paint never share a turn), and the stack ends whole and shown.
TEST(RefreshCoalescingBudget, AnIdleTurnSetsUpAndShowsPanelsWithinItsControls)
{
    ORU_REQUIRE_DISPLAY();
    oruTestPanel::styles().clear();
    oruEditorTestBench b{16};
    b.skin.writeBackground("test_gain", 128, 120, 40, 40);
    b.engine->append("test_gain");
    ASSERT_NE(b.open(), nullptr);
    b.settle();
    auto idleTurn = [&b] {
        b.engine->OnEditorIdle();
        wxTheApp->ProcessPendingEvents();
    };
    idleTurn();  // the host idles the editor from here on
    constexpr int kNew = 5;
    const int gainType = b.engine->core("test_gain");
    std::thread host([&] {
        for (int i = 0; i < kNew; ++i) b.engine->insertModuleLast(gainType);
        oruServices().requestModuleRefresh(b.gui);
    });
    host.join();
    const int view = b.gui->rows() * kOruRowHeight;
    int turns = 0;
    int setUpTurns = 0;
    for (; (b.gui->rebuildPending() || b.gui->panelsWaitingToShow() > 0) && turns < 4 * kNew; ++turns) {
        std::vector<bool> wasSetUp, wasShown;
        for (int k = 0; k < b.engine->getModuleCount(); ++k) {
            wasSetUp.push_back(b.panel(k)->isSetUp());
            wasShown.push_back(b.panel(k)->isSetUp() && b.panel(k)->IsShown());
        }
        idleTurn();
        int controls = 0;
        int panelsWorked = 0;
        bool setUpNow = false;
        for (int k = 0; k < b.engine->getModuleCount(); ++k) {
            oruTestPanel* panel = b.panel(k);
            const bool setUp = !wasSetUp[size_t(k)] && panel->isSetUp();
            const bool firstShown = wasSetUp[size_t(k)] && !wasShown[size_t(k)] && panel->IsShown();
            if (setUp) {
                setUpNow = true;
                ASSERT_LT(panel->GetRect().GetTop(), view) << "panel " << k << " below the view";
                EXPECT_FALSE(panel->IsShown()) << "panel " << k << " set up and shown in turn " << turns;
            }
            if (setUp || firstShown) {
                controls += oruGenericGUI::controlsOf(panel);
                ++panelsWorked;
            }
        }
        setUpTurns += setUpNow ? 1 : 0;
        EXPECT_EQ(b.gui->controlsThisTurn(), controls) << "turn " << turns;
        if (panelsWorked > 1) {
            EXPECT_LE(controls, kOruControlsPerTurn) << "turn " << turns;
        }
    }
    EXPECT_EQ(setUpTurns, kNew) << "one panel set up per turn";
    ASSERT_EQ(b.engine->getModuleCount(), 1 + kNew);
    // A turn that shows the panel set up at the last one sets up the next beside it only
    // while both fit its controls; otherwise the two take turns.
    const bool sharedTurns = 2 * oruGenericGUI::controlsOf(b.panel(1)) <= kOruControlsPerTurn;
    EXPECT_EQ(turns, sharedTurns ? kNew + 1 : 2 * kNew) << "the last panel set up appears at the turn after";
    EXPECT_EQ(checkStack(b), 1 + kNew);
    for (int k = 0; k < b.engine->getModuleCount(); ++k) EXPECT_TRUE(b.panel(k)->IsShown()) << "panel " << k;
    EXPECT_FALSE(b.gui->isFrozen());
}

// A host thread asks every panel of a long chain to show its module, many times over, and
// every value moved: an idle turn reflects panels only while its budget of controls lasts (the
// controls whose repaint a reflection asks for), the rest wait for the next turns, oldest first,
// each panel reflects once with its newest state, and none is lost.
TEST(RefreshCoalescingBudget, ReflectionsOfALongChainSpreadOverIdleTurns)
{
    ORU_REQUIRE_DISPLAY();
    oruTestPanel::styles().clear();
    struct RepaintGuard {
        RepaintGuard() { oruTestPanel::repaintOnRefresh() = true; }
        ~RepaintGuard() { oruTestPanel::repaintOnRefresh() = false; }
    } repaint;
    oruEditorTestBench b{16};
    b.skin.writeBackground("test_gain", 64, 120, 40, 40);
    constexpr int kModules = 12;
    for (int i = 0; i < kModules; ++i) b.engine->append("test_gain");
    ASSERT_NE(b.open(), nullptr);
    b.settle();
    auto idleTurn = [&b] {
        b.engine->OnEditorIdle();
        wxTheApp->ProcessPendingEvents();
    };
    for (int turns = 0; turns < 8 * kModules && (turns == 0 || b.gui->rebuildPending() || b.gui->panelsWaitingToShow() > 0 ||
                                                 b.gui->reflectionsWaiting() > 0);
         ++turns)
        idleTurn();
    ASSERT_FALSE(b.gui->rebuildPending());
    ASSERT_EQ(b.gui->panelsWaitingToShow(), 0u);
    ASSERT_EQ(b.gui->reflectionsWaiting(), 0u);
    ASSERT_EQ(b.engine->getModuleCount(), kModules);
    std::vector<int> start;
    int mostControls = 0;
    for (int k = 0; k < kModules; ++k) {
        start.push_back(b.panel(k)->refreshes);
        mostControls = std::max(mostControls, oruGenericGUI::controlsOf(b.panel(k)));
    }
    ASSERT_GT(kModules * (mostControls - 1), kOruControlsPerTurn) << "the chain's reflections fit one turn";
    std::thread host([&] {
        for (int i = 0; i < 50; ++i) {
            oruChainLocker lock(*b.engine->getChainLock());
            for (auto* module : b.engine->getModuleChain()) module->refreshGUI();
        }
    });
    host.join();
    std::vector<int> done(size_t(kModules), 0);
    int turns = 0;
    int reflectedTurns = 0;
    for (; turns < 4 * kModules; ++turns) {
        idleTurn();
        int reflectedNow = 0;
        for (int k = 0; k < kModules; ++k) {
            const int now = b.panel(k)->refreshes - start[size_t(k)];
            EXPECT_LE(now - done[size_t(k)], 1) << "panel " << k << " reflected twice in turn " << turns;
            reflectedNow += now - done[size_t(k)];
            done[size_t(k)] = now;
        }
        if (reflectedNow > 0) ++reflectedTurns;
        // A reflection starts only while the budget lasts: the turn ends within one more.
        EXPECT_LT(b.gui->controlsThisTurn(), kOruControlsPerTurn + mostControls) << "turn " << turns;
        if (b.gui->reflectionsWaiting() == 0 && std::all_of(done.begin(), done.end(), [](int n) { return n > 0; })) break;
    }
    EXPECT_GT(reflectedTurns, 1) << "every reflection ran in one turn";
    for (int k = 0; k < kModules; ++k) EXPECT_EQ(done[size_t(k)], 1) << "panel " << k;
    EXPECT_EQ(b.gui->reflectionsWaiting(), 0u);
}

// One idle turn of the host: the engine's idle, then the GUI thread's queue, once.
void hostIdleTurn(oruEditorTestBench& b)
{
    b.engine->OnEditorIdle();
    wxTheApp->ProcessPendingEvents();
}

// A panel with more controls than an idle turn's budget, set up for a host thread's insertion:
// the turns before it appears compose its controls' images, each within the budget, and it
// appears with every image made (its first paint only copies them); controls without their
// bitmaps, which compose nothing, hold nothing up.
TEST(RefreshCoalescingBudget, AWaitingPanelsImagesAreComposedInTheTurnsBeforeItAppears)
{
    ORU_REQUIRE_DISPLAY();
    oruTestPanel::styles().clear();
    oruEditorTestBench b{16, OSTRANA_SKIN_DIR};
    b.skin.writeBackground("test_gain", 128, 120, 40, 40);
    ASSERT_NE(b.open(), nullptr);
    b.settle();
    hostIdleTurn(b);  // the host idles the editor from here on
    std::thread host([&] {
        b.engine->append("test_gain");
        oruServices().requestModuleRefresh(b.gui);
    });
    host.join();
    for (int turns = 0; turns < 8 && !(b.panel(0) && b.panel(0)->isSetUp()); ++turns) hostIdleTurn(b);
    oruTestPanel* fresh = b.panel(0);
    ASSERT_TRUE(fresh && fresh->isSetUp());
    ASSERT_FALSE(fresh->IsShown()) << "set up and shown in one turn";
    constexpr int kTurnsOfControls = 3;
    std::vector<oruControl*> pictured;
    for (int i = 0; i < kTurnsOfControls * kOruControlsPerTurn + 2; ++i) {
        auto* button = new oruPushButton(fresh, wxID_ANY, wxPoint(20 * (i % 36), 60 + 20 * (i / 36)), wxSize(16, 16), 0,
                                         wxDefaultValidator, "control");
        if (i < 2) continue;  // no skin: nothing to compose from
        button->setSkinDir("skins");
        button->setType(192);
        ASSERT_TRUE(button->m_bitmapsLoaded) << "the skin has no button pictures";
        pictured.push_back(button);
    }
    auto toCompose = [&pictured] {
        return std::count_if(pictured.begin(), pictured.end(), [](oruControl* c) { return c->m_dirty || !c->m_image; });
    };
    int turns = 0;
    int composingTurns = 0;
    for (; !fresh->IsShown() && turns < 4 * kTurnsOfControls; ++turns) {
        const auto before = toCompose();
        hostIdleTurn(b);
        EXPECT_LE(b.gui->controlsThisTurn(), kOruControlsPerTurn) << "turn " << turns;
        composingTurns += toCompose() < before ? 1 : 0;
        if (fresh->IsShown()) {
            EXPECT_EQ(toCompose(), 0) << "it appeared with images still to compose";
        }
    }
    ASSERT_TRUE(fresh->IsShown()) << "the panel never appeared";
    EXPECT_GE(composingTurns, kTurnsOfControls) << "more images composed in a turn than its budget";
    EXPECT_EQ(checkStack(b), 1);
}

// A host thread removes most of a long chain at once: the idle turns destroy the retired panels
// within their budget of controls (one whatever its size when the turn does nothing else), over
// more than one turn, and every one of them goes.
TEST(RefreshCoalescingBudget, RetiredPanelsOfALongChainGoWithinTheTurnsBudget)
{
    ORU_REQUIRE_DISPLAY();
    oruTestPanel::styles().clear();
    oruEditorTestBench b{16};
    b.skin.writeBackground("test_gain", 64, 120, 40, 40);
    constexpr int kModules = 12;
    for (int i = 0; i < kModules; ++i) b.engine->append("test_gain");
    ASSERT_NE(b.open(), nullptr);
    b.settle();
    auto idleTurn = [&b] {
        b.engine->OnEditorIdle();
        wxTheApp->ProcessPendingEvents();
    };
    for (int turns = 0; turns < 8 * kModules && (turns == 0 || b.gui->rebuildPending() || b.gui->panelsWaitingToShow() > 0);
         ++turns)
        idleTurn();
    ASSERT_EQ(b.gui->panelsWaitingToShow(), 0u);
    const int mostControls = oruGenericGUI::controlsOf(b.panel(0));
    ASSERT_GT((kModules - 1) * mostControls, 2 * kOruControlsPerTurn) << "the removals fit two turns";
    std::thread host([&] {
        while (b.engine->getModuleCount() > 1) b.engine->deleteModule(b.engine->at(0));
    });
    host.join();
    ASSERT_EQ(b.gui->retiredPanelCount(), size_t(kModules - 1));
    int turns = 0;
    for (; b.gui->retiredPanelCount() > 0 && turns < 4 * kModules; ++turns) {
        const size_t before = b.gui->retiredPanelCount();
        idleTurn();
        EXPECT_LT(b.gui->retiredPanelCount(), before) << "turn " << turns;
        EXPECT_LE(b.gui->controlsThisTurn(), std::max(kOruControlsPerTurn, mostControls)) << "turn " << turns;
    }
    EXPECT_GT(turns, 2) << "every retired panel went in one or two turns";
    EXPECT_EQ(b.gui->retiredPanelCount(), 0u);
    EXPECT_EQ(oruTestPanel::live, 1);
    EXPECT_EQ(checkStack(b), 1);
}

// A fresh editor whose view holds more new panels than one turn shows (a panel's first paint
// composes all its controls): the host's idle turns show them a batch at a time, top down, until
// every panel is shown; a panel below the view is shown at once (it paints nothing).
TEST_F(RefreshCoalescing, AFreshEditorsPanelsInViewAppearABatchPerIdleTurn)
{
    b.engine->OnDestroyGUI();
    b.settle();
    for (int i = 0; i < 6; ++i) b.engine->append("test_gain");
    ASSERT_NE(b.open(), nullptr);
    const int view = b.gui->rows() * kOruRowHeight;
    auto inView = [view](wxWindow* panel) { return panel->GetRect().GetBottom() >= 0 && panel->GetRect().GetTop() < view; };
    int shownInView = b.gui->getChainHeader() && b.gui->getChainHeader()->IsShown() ? 1 : 0;
    for (int k = 0; k < b.engine->getModuleCount(); ++k) {
        oruModulePanel* panel = b.panel(k);
        ASSERT_NE(panel, nullptr);
        if (!inView(panel)) EXPECT_TRUE(panel->IsShown()) << "panel " << k << " below the view waits";
        else shownInView += panel->IsShown() ? 1 : 0;
    }
    EXPECT_LE(shownInView, kOruPanelsShownPerTurn);
    const size_t waiting = b.gui->panelsWaitingToShow();
    ASSERT_GT(waiting, 0u) << "the view holds no more panels than one turn shows";
    size_t turns = 0;
    for (; b.gui->panelsWaitingToShow() > 0 && turns < 4 * waiting; ++turns) {
        const size_t before = b.gui->panelsWaitingToShow();
        idleTurn();
        EXPECT_LT(b.gui->panelsWaitingToShow(), before) << "turn " << turns;
        EXPECT_LE(before - b.gui->panelsWaitingToShow(), size_t(kOruPanelsShownPerTurn)) << "turn " << turns;
    }
    EXPECT_EQ(turns, (waiting + kOruPanelsShownPerTurn - 1) / kOruPanelsShownPerTurn);
    for (int k = 0; k < b.engine->getModuleCount(); ++k) EXPECT_TRUE(b.panel(k)->IsShown()) << "panel " << k;
    // Scrolling shows at once whatever still waits (the user asked to see it).
    b.engine->OnDestroyGUI();
    b.settle();
    ASSERT_NE(b.open(), nullptr);
    ASSERT_GT(b.gui->panelsWaitingToShow(), 0u);
    b.gui->scrollByWheel(-1);
    EXPECT_EQ(b.gui->panelsWaitingToShow(), 0u);
}

// Without idle turns from a host (a host that runs the loop alone), every queued request still
// rebuilds, coalesced.
TEST_F(RefreshCoalescing, WithoutIdleTurnsEachQueuedRequestRebuilds)
{
    const int rebuilds = b.gui->rebuildCount();
    for (int round = 0; round < 3; ++round) {
        std::thread host([&] {
            for (int i = 0; i < 50; ++i) oruServices().requestModuleRefresh(b.gui);
        });
        host.join();
        wxTheApp->ProcessPendingEvents();
    }
    EXPECT_EQ(b.gui->rebuildCount(), rebuilds + 3);
    EXPECT_FALSE(b.gui->isFrozen());
}

}  // namespace
