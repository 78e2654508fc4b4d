// The skinned context menu under an X server: labels, layout, choosing with press and
// release, submenus, closing by the timer and by a click elsewhere, and targets that go away.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include "oruBitmap.h"
#include "oruGuiTest.h"
#include "oruPopupMenu.h"

namespace {

// The cases cover each rule for turning an item's text into its label: a tab cuts off the rest, a
// single ampersand vanishes, and a doubled one leaves one behind. "&File\tCtrl+F" so becomes
// "File", while a text that starts with the tab leaves an empty label.
TEST(oruPopupMenuLabel, AmpersandsAndAcceleratorsAreNotShown)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"&File\tCtrl+F", "File"}, {"a&&b", "a&b"}, {"Save &As...", "Save As..."},
        {"plain", "plain"},        {"tail&", "tail"}, {"\tonly accel", ""},
        {"x&\ty", "x"},            {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(oruPopupMenu::displayLabel(c.text), c.shown) << c.text;
}

// Ids of the items made by showMenu(). They all differ, so the ids collected in `chosen` tell
// exactly which item was delivered; kSub belongs to the item that opens the submenu and can itself
// be chosen.
enum : int { kFile = 101, kAmp = 102, kSub = 103, kLast = 104, kInner = 201 };

class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "oruPopupMenu test", wxPoint(100, 100), wxSize(500, 400));
        target = new wxPanel(frame, wxID_ANY);
        // Records the id of each menu command that reaches the panel, so the tests can check both
        // which item was delivered and how often.
        target->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { chosen.push_back(e.GetId()); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return target->IsShownOnScreen(); });
        oruGuiTest::moveTo(target, {60, 60});  // the menu opens under the real pointer
        oruGuiTest::pump(50);
    }
    // Destroying a top-level window is deferred in wxWidgets, so events are pumped before the
    // popup windows are counted. A test may end with its menu still open; the count must reach
    // zero all the same. `frame` is still null if SetUp ended early.
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(50);
        EXPECT_EQ(oruPopupMenu::openWindows(), 0);
    }
    // File / a&b / separator / Sub > Inner / Last
    oruPopupMenu* showMenu()
    {
        auto* menu = new wxMenu;
        menu->Append(kFile, "&File\tCtrl+F");
        menu->Append(kAmp, "a&&b");
        menu->AppendSeparator();
        // Appending the submenu hands it to the parent wxMenu, which deletes it together with
        // itself.
        auto* sub = new wxMenu;
        sub->Append(kInner, "Inner");
        menu->Append(kSub, "Sub", sub);
        menu->Append(kLast, "Last");
        oruPopupMenu::show(target, menu);
        return oruPopupMenu::latestRoot();
    }
    // Hands a synthetic mouse event straight to the window's handler, in that window's own
    // coordinates. ProcessEvent runs synchronously, so the direct effects can be checked on
    // return, while queued commands still need the event loop. The real pointer does not move.
    static void send(wxWindow* window, wxEventType type, int x, int y)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, y));
        e.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(e);
    }
    // The motion has to come first: a press on a row the pointer has not been seen over chooses
    // nothing, as APressBeforeAnyMotionChoosesNothing checks.
    static void click(wxWindow* window, int x, int y)
    {
        send(window, wxEVT_MOTION, x, y);
        send(window, wxEVT_LEFT_DOWN, x, y);
        send(window, wxEVT_LEFT_UP, x, y);
    }
    // Both conditions are needed, because a chain that is closing can be hidden while its windows
    // still exist. Tests wait for this after a close instead of checking it at once.
    bool chainGone() { return oruPopupMenu::latestRoot() == nullptr && oruPopupMenu::openWindows() == 0; }

    wxFrame* frame = nullptr;
    // Child of `frame`. Tests that delete it set it to null, so that no dangling pointer stays
    // behind in the fixture.
    wxPanel* target = nullptr;
    std::vector<int> chosen;
};

TEST_F(MenuFixture, RowsAreLaidOutFromTheItemsWithRoomForTheArrow)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    std::vector<int> heights;
    for (const wxRect& r : root->itemRects()) heights.push_back(r.height);
    // Text rows are 26 pixels high and the separator 2. The rows therefore start at y = 0, 26, 52,
    // 54 and 80, and the mouse positions in the other tests rely on these numbers.
    EXPECT_EQ(heights, (std::vector<int>{26, 26, 2, 26, 26}));
    EXPECT_EQ(root->itemRects()[3].y, 54);
    // Only used to measure text, so its size does not matter, but its font size has to agree with
    // the menu's for the widths to match.
    oruBitmap scratch(1, 1);
    scratch.fontSize = 14;
    int widest = 0, arrow = 0;
    for (const char* label : {"File", "a&b", "Sub", "Last"}) {
        int w = 0;
        scratch.getTextWidth(label, &w, nullptr);
        widest = std::max(widest, w);
    }
    scratch.getTextWidth(">", &arrow, nullptr);
    // The width is the widest label as displayed, plus the arrow, plus 12 pixels. The height is
    // the sum of the rows: 4 x 26 + 2 = 106.
    EXPECT_EQ(root->GetSize(), wxSize(widest + arrow + 12, 106));
    root->closeChain();
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
}

TEST_F(MenuFixture, AnEmptyMenuHasNoRows)
{
    oruPopupMenu::show(target, new wxMenu);
    oruPopupMenu* root = oruPopupMenu::latestRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->itemRects().empty());
    // With no label and no arrow to make room for, only the fixed 12 pixels of the width remain.
    EXPECT_EQ(root->GetSize().x, 12);
    click(root, 3, 0);
    oruGuiTest::pump(20);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, PressAndReleaseOnOneItemQueueOneCommandAndCloseTheChain)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    // y = 30 lies in the second row, which covers 26 to 51.
    click(root, 10, 30);  // a&b
    EXPECT_TRUE(chosen.empty()) << "queued, not processed at once";
    // The chain is marked as closing and hidden within the release itself, before the command is
    // delivered and before the windows are gone.
    EXPECT_TRUE(root->closing());
    EXPECT_FALSE(root->IsShown());
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_EQ(chosen, (std::vector<int>{kAmp}));
}

TEST_F(MenuFixture, WhatIsNotAChoiceKeepsTheMenuOpen)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    // Press on one item, release on another.
    send(root, wxEVT_MOTION, 10, 5);
    // The press at y = 5 is on File and the release at y = 85 is on Last, so neither of them may
    // be chosen.
    send(root, wxEVT_LEFT_DOWN, 10, 5);
    send(root, wxEVT_MOTION, 10, 85);
    send(root, wxEVT_LEFT_UP, 10, 85);
    // The separator, with both buttons.
    click(root, 10, 53);
    // y = 53 is inside the separator, which covers only 52 and 53.
    send(root, wxEVT_RIGHT_DOWN, 10, 53);
    send(root, wxEVT_RIGHT_UP, 10, 53);
    // Outside every row.
    click(root, 10, 500);
    // Gives a wrongly queued command time to arrive; without it the check for an empty `chosen`
    // would prove nothing.
    oruGuiTest::pump(50);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(oruPopupMenu::latestRoot(), root);
    EXPECT_FALSE(root->closing());
    root->closeChain();
}

TEST_F(MenuFixture, APressBeforeAnyMotionChoosesNothing)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    // The position is well inside File, so only the missing motion event can keep this click from
    // choosing it.
    send(root, wxEVT_LEFT_DOWN, 10, 5);
    send(root, wxEVT_LEFT_UP, 10, 5);
    oruGuiTest::pump(20);
    EXPECT_TRUE(chosen.empty());
    // The right button chooses as well once the pointer has been seen.
    send(root, wxEVT_MOTION, 10, 5);
    send(root, wxEVT_RIGHT_DOWN, 10, 5);
    send(root, wxEVT_RIGHT_UP, 10, 5);
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_EQ(chosen, (std::vector<int>{kFile}));
}

TEST_F(MenuFixture, ASubmenuOpensWithoutClosingTheChainAndItsItemCanBeChosen)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    send(root, wxEVT_MOTION, 10, 60);  // Sub
    // The submenu is there as soon as the motion event has been handled, with no wait for a timer.
    oruPopupMenu* sub = root->child();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->root(), root);
    // The submenu overlaps the right edge of its parent by 2 pixels, so there is no gap for the
    // pointer to cross between the two.
    EXPECT_EQ(sub->GetScreenPosition().x, root->GetScreenPosition().x + root->GetSize().x - 2);
    oruGuiTest::pump(200);  // the submenu showing must not close anything
    EXPECT_FALSE(root->closing());
    EXPECT_EQ(root->child(), sub);
    // Back over the same row keeps it; a plain row closes it.
    send(root, wxEVT_MOTION, 12, 62);
    EXPECT_EQ(root->child(), sub);
    click(sub, 10, 10);  // Inner
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_EQ(chosen, (std::vector<int>{kInner}));
}

TEST_F(MenuFixture, RestingOnAPlainItemClosesTheSubmenuAndTheSubmenuItemItselfCanBeChosen)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    send(root, wxEVT_MOTION, 10, 60);
    ASSERT_NE(root->child(), nullptr);
    send(root, wxEVT_MOTION, 10, 53);  // the separator leaves it open
    EXPECT_NE(root->child(), nullptr);
    send(root, wxEVT_MOTION, 10, 90);  // Last closes it
    // The link to the child is cleared at once; its window is counted only after the events have
    // been pumped, when the root alone must be left.
    EXPECT_EQ(root->child(), nullptr);
    oruGuiTest::pump(50);
    EXPECT_EQ(oruPopupMenu::openWindows(), 1);
    // The motion in this click lands on Sub again, and the release then sends Sub's own id rather
    // than one from the submenu.
    click(root, 10, 60);  // Sub itself
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_EQ(chosen, (std::vector<int>{kSub}));
}

TEST_F(MenuFixture, ThePointerLeavingTheChainClosesItAtTheNextTick)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    // The real pointer still rests where SetUp put it, so ticks of the timer during this time must
    // not close the menu.
    oruGuiTest::pump(600);
    ASSERT_EQ(oruPopupMenu::latestRoot(), root) << "the pointer is over the menu";
    EXPECT_TRUE(root->isPointerOverChain());
    // This moves the real pointer instead of sending an event, to a spot near the far corner of
    // the frame. The chain notices the pointer's absence at once but closes only later, hence the
    // wait.
    oruGuiTest::moveTo(target, {450, 350});
    EXPECT_FALSE(root->isPointerOverChain());
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }, 1000));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, APressElsewhereInTheProgramClosesTheChain)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    send(root, wxEVT_MOTION, 10, 60);
    ASSERT_NE(root->child(), nullptr);
    send(root->child(), wxEVT_LEFT_DOWN, 5, 5);  // inside the chain: stays
    EXPECT_FALSE(root->closing());
    // The target is a window of the same program but outside the chain. The press is only sent to
    // the panel, yet the root must already be closing when send() returns.
    send(target, wxEVT_LEFT_DOWN, 5, 5);
    EXPECT_TRUE(root->closing());
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, ATargetDestroyedBeforeDeliveryGetsNothing)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    // Nothing pumps events between this click and the deletion, so kFile is still pending when its
    // receiver dies.
    click(root, 10, 5);
    delete target;  // the command is queued to it
    target = nullptr;
    EXPECT_TRUE(oruGuiTest::waitUntil([&] { return chainGone(); }));
    EXPECT_TRUE(chosen.empty());
}

TEST_F(MenuFixture, ATargetDestroyedWhileTheMenuIsOpenTakesTheChainWithIt)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    send(root, wxEVT_MOTION, 10, 60);
    ASSERT_NE(root->child(), nullptr);
    delete target;
    target = nullptr;
    // Checked without pumping: the whole chain, submenu included, has to go while the target is
    // being deleted, not at some later event.
    EXPECT_EQ(oruPopupMenu::latestRoot(), nullptr);
    EXPECT_EQ(oruPopupMenu::openWindows(), 0);
    oruGuiTest::pump(600);  // no timer of a dead root fires
}

TEST_F(MenuFixture, ThePictureShowsTheHoveredRowHighlighted)
{
    oruPopupMenu* root = showMenu();
    ASSERT_NE(root, nullptr);
    send(root, wxEVT_MOTION, 10, 87);  // Last
    // Repaints at once, so that the grabbed picture already shows the new hover state.
    root->Update();
    oruGuiTest::pump(100);
    auto pixels = oruGuiTest::grabWindow(root);
    ASSERT_TRUE(pixels);
    oruGuiTest::saveArtefact(*pixels, "popup_menu_hover");
    uint8_t r, g, b, a;
    pixels->getPixel(0, 0, r, g, b, a);
    EXPECT_EQ(int(r) + g + b, 0) << "black outline";
    // The expected colours come from the system settings, so the test does not depend on one
    // particular theme.
    const wxColour hi = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour menu = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    // Last starts at y = 80 and its highlight is inset by 2 pixels, so (3, 83) is just inside it
    // while (1, 81) below still falls in the margin.
    pixels->getPixel(3, 83, r, g, b, a);  // inside Last's highlight, left of its text
    EXPECT_EQ(wxColour(r, g, b), hi);
    pixels->getPixel(3, 7, r, g, b, a);  // File, not hovered
    EXPECT_EQ(wxColour(r, g, b), menu);
    pixels->getPixel(1, 81, r, g, b, a);  // the 2-pixel margin of the hovered row stays normal
    EXPECT_EQ(wxColour(r, g, b), menu);
    root->closeChain();
}

}  // namespace
