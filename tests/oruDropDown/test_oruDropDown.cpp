// The drop-down list under an X server: items and the caller's selection, the step buttons
// at both ends with their icons, the dead columns between the buttons, the label ellipsis,
// labels that are never formats, the expanded list opened, scrolled and answered with real
// clicks and wheel turns, a choice that outlives its item, the item editor (Enter, a case
// change, Escape), the file mode through the real file selector, and the resource handler.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "oruDropDown.h"
#include "oruFileSelector.h"
#include "oruGuiTest.h"
#include "oruSkinTestRoot.h"
#include "oruWorkDeadline.h"
#include "oruXrcTestResource.h"

namespace fs = std::filesystem;

namespace {

// The click points in the tests derive from this size: kW - 24 = 176 falls on the button that
// opens the list, kW - 8 = 192 on the step buttons, and kH / 2 = 10 is where the upper step button
// ends.
constexpr int kW = 200, kH = 20;

// Turns the real wheel (XTest buttons 4 and 5) `notches` times toward the user (positive)
// or away from him (negative).
void turnWheel(int notches)
{
    // The events go out on a connection of their own, so the toolkit's connection sees them some
    // time later, like a real device. Callers therefore wait for the effect with waitUntil instead
    // of checking straight after the call.
    Display* display = XOpenDisplay(nullptr);
    // Without a display nothing is sent and nothing is reported; the caller notices when its wait
    // runs out.
    if (!display) return;
    const unsigned button = notches > 0 ? 5 : 4;
    // A notch is one press and one release of the button. Zero notches send nothing.
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
    }
    XFlush(display);
    XCloseDisplay(display);
}

// The tolerance is below 40 per channel, wide enough for slight blending of an icon yet narrow
// enough to tell the icons from the background: (30, 30, 40) misses (250, 0, 0) by 220 in red.
bool near(const oruColour& c, int r, int g, int b)
{
    return std::abs(int(c.Red()) - r) < 40 && std::abs(int(c.Green()) - g) < 40 && std::abs(int(c.Blue()) - b) < 40;
}

// Gives each test a fresh frame, panel and skin folder. The panel is the parent of the drop-downs
// and records the command events that bubble up from them, so a test acts on a control, then
// compares takeEvents() with the list it expects.
class DropDownFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes before any window is created. If set-up ends here, frame stays null, which is
        // why TearDown tests it.
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        // One solid colour per icon lets a single pixel tell which one was drawn: red for the list
        // button, green for Previous, blue for Next.
        root->writeSolid("skins/graph_icon_0.png", 8, 8, wxColour(250, 0, 0));
        root->writeSolid("skins/graph_icon_0b.png", 8, 8, wxColour(0, 250, 0));
        root->writeSolid("skins/graph_icon_0c.png", 8, 8, wxColour(0, 0, 250));
        frame = new wxFrame(nullptr, wxID_ANY, "oruDropDown test", wxPoint(100, 100), wxSize(500, 400));
        panel = new wxPanel(frame, wxID_ANY);
        // Command events propagate from a control to its parent, so binding here catches those of
        // each drop-down on the panel. 'S' marks a selection and 'T' a text change; the id says
        // which control sent it.
        panel->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) { events.push_back({'S', e.GetId()}); });
        panel->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) { events.push_back({'T', e.GetId()}); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return panel->IsShownOnScreen(); });
        // These two belong to the test helpers and outlive a fixture, so leftovers of an earlier
        // test would answer or count this test's dialogs.
        oruGuiTest::dialogAnswers.clear();
        oruGuiTest::dialogsShown = 0;
    }
    void TearDown() override
    {
        // Destroying a frame is deferred to the event loop, so the pump that follows lets it and
        // its children really go. That has to happen before the skin folder is removed and before
        // the fixture captured by the event handlers dies.
        if (frame) frame->Destroy();
        oruGuiTest::pump(30);
        oruGuiTest::dialogAnswers.clear();
        root.reset();
    }
    oruDropDown* make(bool editable = false)
    {
        // The panel owns the control and deletes it with itself. Position and id are the same on
        // each call, so a test that makes two must move one of them.
        auto* d = new oruDropDown(panel, 77, wxPoint(10, 10), wxSize(kW, kH));
        d->SetForegroundColour(wxColour(255, 255, 255));
        d->SetBackgroundColour(wxColour(30, 30, 40));
        d->setEditable(editable);
        d->setSkinDir("skins");
        d->setType(0);
        return d;
    }
    void press(oruDropDown* d, int x, int y)
    {
        // The events are handed straight to the handler, with no real pointer involved. When the
        // press opens a modal dialog, the first ProcessEvent returns after that dialog has ended,
        // and the release follows then.
        wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
        down.m_leftDown = true;
        down.m_x = up.m_x = x;
        down.m_y = up.m_y = y;
        d->GetEventHandler()->ProcessEvent(down);
        d->GetEventHandler()->ProcessEvent(up);
    }
    // A quick pair of clicks as the toolkit delivers it: the second press comes as a double click.
    void doubleClick(oruDropDown* d, int x, int y)
    {
        press(d, x, y);
        wxMouseEvent second(wxEVT_LEFT_DCLICK), up(wxEVT_LEFT_UP);
        second.m_leftDown = true;
        second.m_x = up.m_x = x;
        second.m_y = up.m_y = y;
        d->GetEventHandler()->ProcessEvent(second);
        d->GetEventHandler()->ProcessEvent(up);
    }
    void paint(oruDropDown* d)
    {
        // The label and the image are brought up to date by drawing, so tests call this before
        // they read shownLabel() or m_image.
        d->refreshControl(true);
        oruGuiTest::pump(20);
    }
    std::vector<std::pair<char, int>> takeEvents()
    {
        // Pumping first lets events still in the queue reach the panel. The swap then empties the
        // record, so each call reports what happened since the one before.
        oruGuiTest::pump(30);
        std::vector<std::pair<char, int>> out;
        out.swap(events);
        return out;
    }
    // Runs `step` from a timer while the next modal dialog runs for real.
    void driveModal(std::function<bool()> step, std::function<void()> open)
    {
        // open() blocks inside the dialog's own event loop, where the timer still ticks. Each
        // tick, 60 ms apart, tries the step again until it returns true, so a step may return
        // false while the dialog is not ready.
        wxTimer driver;
        bool done = false;
        driver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // Ticks can still arrive between the step's success and the closing of the dialog; the
            // flag keeps them from acting twice.
            if (!done) done = step();
        });
        driver.Start(60);
        // Queued before open(), since the dialog takes its answer when it is shown; this one makes
        // it run for real instead of being answered at once.
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        open();
        driver.Stop();
        // Fails when no tick completed the step, for example because the dialog never appeared.
        EXPECT_TRUE(done);
    }
    template <class T>
    static T* shownTopLevel()
    {
        // Hidden windows are passed over, as a dialog can exist before it is on the screen. The
        // result is null when there is no match, and the step then waits for the next tick.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* t = dynamic_cast<T*>(w); t && t->IsShownOnScreen()) return t;
        return nullptr;
    }

    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    std::vector<std::pair<char, int>> events;
};

using Events = std::vector<std::pair<char, int>>;

}  // namespace

TEST_F(DropDownFixture, ItemsAndTheCallersSelectionPostNothing)
{
    oruDropDown* d = make();
    // addItem returns a running number, not a position: 0, 1, 2 here, and 3 for the first item
    // after the list was emptied.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d->addItem(wxString::Format("p%d", i), i, false), i);
    d->clear();
    EXPECT_EQ(d->addItem("after", 9, false), 3);  // the counter keeps counting after clear

    d->clear();
    d->addItem("zero", 0, false);
    d->addItem("first five", "A\\B.wav", 5, false);
    d->addItem("second five", "c.wav", 5, false);
    // A value of 0 is ambiguous: it is returned with no selection and also for a selected item of
    // value 0, as the check below shows. getSelectedPosition() tells them apart with -1.
    EXPECT_EQ(d->getSelectedValue(), 0);  // none selected
    // Two items share the value 5; the search takes the one added first.
    EXPECT_TRUE(d->selectByValue(5));
    EXPECT_EQ(d->getSelectedLabel(), "first five");
    EXPECT_TRUE(d->selectByValue(0));
    EXPECT_EQ(d->getSelectedValue(), 0);  // a selected item of value 0
    // Paths match regardless of case and of the kind of slash, so "a/b.WAV" finds "A\B.wav".
    // Labels, tested next, must match in case.
    EXPECT_TRUE(d->selectByPath("a/b.WAV"));
    EXPECT_EQ(d->getSelectedExtra(), "A\\B.wav");
    EXPECT_TRUE(d->selectByLabel("second five"));
    EXPECT_FALSE(d->selectByLabel("Second five"));
    // The index here is the number given to addItem, not a place in the list: there are three
    // items, yet 5 finds "first five".
    EXPECT_TRUE(d->selectByIndex(5));
    EXPECT_EQ(d->getSelectedLabel(), "first five");

    // A failed search by value also drops the selection that was there, and the control then draws
    // "-" until a text is set.
    EXPECT_FALSE(d->selectByValue(42));
    EXPECT_EQ(d->getSelectedPosition(), -1);
    paint(d);
    EXPECT_EQ(d->shownLabel(), "-");
    d->setText("free");
    paint(d);
    EXPECT_EQ(d->shownLabel(), "free");

    d->addItem("new", 7, true);  // selects it, silently
    EXPECT_EQ(d->getSelectedLabel(), "new");
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(DropDownFixture, StepButtonsStopAtBothEndsAndShowTheirIcons)
{
    oruDropDown* d = make();
    for (int i = 0; i < 3; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    // Each row starts from its own selection, so the order of rows does not matter. With three
    // items, y 15 steps from 0 to 1 but stays at 2.
    struct Case {
        int selected;
        int y;
        int after;
        size_t events;
    } cases[] = {
        {-1, 15, 0, 1},   // Next with no selection takes the first
        {-1, 5, -1, 0},   // Previous with no selection does nothing
        {0, 15, 1, 1}, {2, 15, 2, 0}, {0, 5, 0, 0}, {2, 5, 1, 1},
        {1, kH / 2, 0, 1},  // the middle row belongs to Previous
    };
    for (const Case& c : cases) {
        // No item has the value -99, so the failed search leaves nothing selected.
        if (c.selected < 0)
            d->selectByValue(-99);
        else
            d->selectByValue(c.selected);
        press(d, kW - 8, c.y);
        EXPECT_EQ(d->getSelectedPosition(), c.after) << c.selected << " y " << c.y;
        // Events(n, ...) is n copies of the same entry, and an empty list for 0: a step that does
        // not move must not post either.
        EXPECT_EQ(takeEvents(), Events(c.events, {'S', 77})) << c.selected << " y " << c.y;
    }
    // A quick pair of clicks steps twice, as two slow clicks do.
    for (int i = 3; i < 5; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    // Five items leave room for two steps from 1 to 3; with three the second click would stop at
    // the end and prove nothing.
    d->selectByValue(1);
    doubleClick(d, kW - 8, 15);
    EXPECT_EQ(d->getSelectedPosition(), 3);
    EXPECT_EQ(takeEvents(), Events(2, {'S', 77}));
    doubleClick(d, kW - 8, 5);
    EXPECT_EQ(d->getSelectedPosition(), 1);
    EXPECT_EQ(takeEvents(), Events(2, {'S', 77}));
    // Back to three items, so that position 2 is the last one again for the icon table.
    d->clear();
    for (int i = 0; i < 3; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    // Icons: "Previous" only above the first, "Next" only below the last; none without a
    // selection, although Next works then.
    struct Icons {
        int selected;
        bool previous, next;
    } icons[] = {{-1, false, false}, {0, false, true}, {1, true, true}, {2, true, false}};
    for (const Icons& c : icons) {
        if (c.selected < 0)
            d->selectByValue(-99);
        else
            d->selectByValue(c.selected);
        paint(d);
        // The pixel checks below dereference the image, so the test must stop here if nothing was
        // drawn.
        ASSERT_TRUE(d->m_image);
        EXPECT_TRUE(near(d->m_image->getPixelColour(kW - 24, kH / 2), 250, 0, 0));
        // The samples sit in the middle of each half, y 5 and y 15, away from the edge between the
        // two icons.
        EXPECT_EQ(near(d->m_image->getPixelColour(kW - 8, kH / 4), 0, 250, 0), c.previous) << c.selected;
        EXPECT_EQ(near(d->m_image->getPixelColour(kW - 8, 3 * kH / 4), 0, 0, 250), c.next) << c.selected;
    }
    d->clear();
    paint(d);
    EXPECT_FALSE(near(d->m_image->getPixelColour(kW - 24, kH / 2), 250, 0, 0));  // no icons on an empty list
}

TEST_F(DropDownFixture, TheColumnsBetweenTheButtonsTriggerNothing)
{
    oruDropDown* d = make();
    for (int i = 0; i < 3; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    // The middle item has a neighbour on both sides, so a stray step in either direction would
    // show.
    d->selectByValue(1);
    // These are x 168, 184 and 200: the left edge of the list button, the column between it and
    // the step buttons, and the right edge, one past the last pixel. Both heights are tried
    // because the step buttons split there.
    for (int x : {kW - 32, kW - 16, kW})
        for (int y : {5, 15}) {
            press(d, x, y);
            EXPECT_EQ(d->getSelectedPosition(), 1) << x;
            EXPECT_EQ(d->popup(), nullptr) << x;
        }
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(DropDownFixture, LongLabelsKeepTheirEndOrTheirBeginning)
{
    const wxString label = "a_very_long_impulse_response_file_name_that_never_fits.wav";
    oruDropDown* plain = make();
    plain->addItem(label, 1, true);
    paint(plain);
    // A plain list drops the beginning, which keeps the end of a file name readable; the editable
    // one below drops the end instead.
    EXPECT_TRUE(plain->shownLabel().StartsWith("...")) << plain->shownLabel();
    EXPECT_TRUE(plain->shownLabel().EndsWith("fits.wav")) << plain->shownLabel();

    oruDropDown* editable = make(true);
    editable->Move(10, 50);
    editable->addItem(label, 1, true);
    paint(editable);
    EXPECT_TRUE(editable->shownLabel().StartsWith("a_very")) << editable->shownLabel();
    EXPECT_TRUE(editable->shownLabel().EndsWith("...")) << editable->shownLabel();
    EXPECT_LT(editable->shownLabel().length(), plain->shownLabel().length());  // the value square takes room
    oruGuiTest::pump(100);
    // The picture is kept for viewing and not compared, so a failed grab does not fail the test.
    if (auto pixels = oruGuiTest::grabWindow(panel)) oruGuiTest::saveArtefact(*pixels, "dropdowns_plain_and_editable");
}

TEST_F(DropDownFixture, LabelsAreShownAsWrittenNeverAsFormats)
{
    oruDropDown* d = make();
    // Used as a format, this text would ask for arguments that nobody passes, and %n would even
    // write through one. It must reach the tip and the label unchanged.
    const wxString label = "100% wet %n%s%d";
    d->addItem(label, 1, true);
    EXPECT_TRUE(d->m_tipIsText);
    EXPECT_EQ(d->m_tipFormat, label);
    // Hovering is a second way to the tip text, so the same checks are repeated after it.
    wxMouseEvent motion(wxEVT_MOTION);
    motion.m_x = 40;
    motion.m_y = 10;
    d->GetEventHandler()->ProcessEvent(motion);
    EXPECT_TRUE(d->m_tipIsText);
    EXPECT_EQ(d->m_tipFormat, label);
    paint(d);
    EXPECT_EQ(d->shownLabel(), label);
    // An open tip would otherwise stay on the screen into the next test.
    oruControl::closeTipWindow();
}

TEST_F(DropDownFixture, ExpandedListOpensScrollsAndAnswersRealClicks)
{
    oruDropDown* d = make();
    for (int i = 0; i < 40; ++i) d->addItem(wxString::Format("Program %02d", i), i, false);
    d->selectByValue(30);
    wxUIActionSimulator mouse;
    oruGuiTest::moveTo(d, {kW - 24, kH / 2});
    mouse.MouseClick();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return d->popup() && d->popup()->IsShownOnScreen(); }));
    oruDropDownExpanded2* list = d->popup();
    // Fifteen rows of 16 pixels plus a margin of 4 above and below give a height of 248; the other
    // 25 of the 40 items need scrolling.
    EXPECT_EQ(list->GetSize(), wxSize(300, 15 * 16 + 8));
    EXPECT_EQ(list->GetScreenPosition(), d->GetScreenPosition());
    // The selected row opens in the middle of the view: 30 less half of 15, rounded down to 7, is
    // 23.
    EXPECT_EQ(list->firstRow(), 23);
    EXPECT_EQ(list->currentRow(), 30);
    list->render();
    // The top of the thumb agrees with 23 of 40 rows over the height of 248: 142.6, cut to 142.
    EXPECT_EQ(list->thumbRect(), wxRect(300 - 12, 142, 12, 91));
    oruGuiTest::pump(100);
    if (auto pixels = oruGuiTest::grabWindow(list)) oruGuiTest::saveArtefact(*pixels, "dropdown_expanded_list");

    // A press before the pointer has been over any row does nothing, not even on the thumb.
    wxMouseEvent early(wxEVT_LEFT_DOWN);
    // The point (294, 150) lies inside the thumb checked above, so a drag would start here if the
    // press were accepted.
    early.m_x = 294;
    early.m_y = 150;
    list->GetEventHandler()->ProcessEvent(early);
    EXPECT_FALSE(list->dragging());

    // y is 44: the margin of 4, two whole rows, and half of the third. Row 2 of the view is item
    // 23 + 2 = 25.
    oruGuiTest::moveTo(list, {100, 4 + 16 * 2 + 8});
    EXPECT_EQ(list->hoverRow(), 25);
    turnWheel(1);  // one notch toward the user: one row down
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return list->firstRow() == 24; }));
    // Far more notches than rows, to show that scrolling stops at the ends: 0 at the top, and 40 -
    // 15 = 25 at the bottom.
    turnWheel(-30);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return list->firstRow() == 0; }));
    turnWheel(40);
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return list->firstRow() == 25; }));

    // The view now starts at 25, so its row 3 is item 28. Waiting for the hover first matters,
    // because a press without a hovered row is ignored.
    oruGuiTest::moveTo(list, {100, 4 + 16 * 3 + 8});
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return list->hoverRow() == 28; }));
    mouse.MouseClick();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return d->popup() == nullptr; }));
    // The list closes before the choice is applied, so the old selection must still be in place at
    // this moment.
    EXPECT_EQ(d->getSelectedPosition(), 30);  // selected 100 ms later
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return d->getSelectedPosition() == 28; }, 1000));
    // One event for the choice; opening and scrolling the list posted none.
    EXPECT_EQ(takeEvents(), Events(1, {'S', 77}));
}

TEST_F(DropDownFixture, ExpandedListWithValuesIsSortedStably)
{
    oruDropDown* d = make();
    // With this on, the list is ordered by value rather than by the order of adding.
    d->setExtra(true);
    const int values[] = {5, 2, 5, 1};
    for (int i = 0; i < 4; ++i) d->addItem(wxString::Format("item %d", i), values[i], false);
    d->selectByValue(2);
    press(d, kW - 24, 10);
    ASSERT_NE(d->popup(), nullptr);
    std::vector<int> order;
    for (const oruDropDownRow& row : d->popup()->rows()) order.push_back(row.sourcePosition);
    // The values 5, 2, 5, 1 sort to 1, 2, 5, 5, which are the items 3, 1, 0, 2. The two fives keep
    // the order in which they were added.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ(d->popup()->currentRow(), 1);
    // Fewer than fifteen items shrink the window to fit: 4 rows of 16 plus 8 make 72.
    EXPECT_EQ(d->popup()->GetSize(), wxSize(300, 4 * 16 + 8));
    // The list can be closed from outside; the owner must forget it at once, without waiting for
    // the event loop, or it would keep a dangling pointer.
    d->popup()->Destroy();
    EXPECT_EQ(d->popup(), nullptr);
}

TEST_F(DropDownFixture, AChoiceWhoseItemVanishedSelectsNothing)
{
    oruDropDown* d = make();
    for (int i = 0; i < 5; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    d->chooseFromList(3);
    d->clear();  // a program change refills the list within the 100 ms
    d->addItem("fresh", 9, false);
    // The wait is twice the delay of a choice, so a selection that was going to happen would have
    // happened by now.
    oruGuiTest::pump(200);
    EXPECT_EQ(d->getSelectedPosition(), -1);
    EXPECT_TRUE(takeEvents().empty());

    // An item that is still there is selected where it is now.
    d->chooseFromList(0);
    // The list grows while the choice is under way; the chosen item still exists, so it is
    // selected and posts its event.
    d->addItem("later", 10, false);
    oruGuiTest::pump(200);
    EXPECT_EQ(d->getSelectedLabel(), "fresh");
    EXPECT_EQ(takeEvents(), Events(1, {'S', 77}));
}

TEST_F(DropDownFixture, DestroyingTheOwnerWithItsListOpen)
{
    oruDropDown* d = make();
    for (int i = 0; i < 3; ++i) d->addItem(wxString::Format("p%d", i), i, false);
    press(d, kW - 24, 10);
    ASSERT_NE(d->popup(), nullptr);
    d->chooseFromList(1);  // a choice on its way
    // A child window is deleted right away, while its list is open and its choice is pending. The
    // pump then gives that choice time to come due, which must neither touch the dead control nor
    // post.
    d->Destroy();
    oruGuiTest::pump(200);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(DropDownFixture, ItemEditorWritesOnlyWhatWasConfirmed)
{
    oruDropDown* d = make(true);
    d->addItem("Clean", 1, true);
    paint(d);
    // The rows build on each other, since the label carries over: Escape in the third row must
    // leave the "clean" written by the second.
    struct Case {
        const char* typed;  // null: leave the text
        long key;
        const char* label;
        size_t events;
    } cases[] = {
        {nullptr, WXK_RETURN, "Clean", 0},    // unchanged: no event
        {"clean", WXK_RETURN, "clean", 1},    // a case change is a change
        {"Lead", WXK_ESCAPE, "clean", 0},     // Escape keeps the label
        {"", WXK_RETURN, "", 1},              // an empty text empties the label
    };
    for (const Case& c : cases) {
        // A new one for each dialog, so that a slow earlier row does not use up the time of the
        // next.
        oruWorkDeadline settled;
        driveModal(
            [&] {
                auto* dialog = shownTopLevel<oruDropDownEditable>();
                if (!dialog) return false;
                // The dialog moves itself onto the drop-down once shown, and the X server takes
                // the move (and later the keyboard focus) in its own time: on a busy machine
                // some ticks after the dialog shows.
                if (settled.wants(dialog->GetScreenPosition() != d->GetScreenPosition())) return false;
                EXPECT_EQ(dialog->textCtrl()->GetSize().x, d->GetSize().x);
                EXPECT_EQ(dialog->GetScreenPosition(), d->GetScreenPosition()) << settled.late("the dialog's move");
                if (wxWindow::FindFocus() != dialog->textCtrl()) {
                    // Focus is requested and then checked on a later tick, since keys sent
                    // straight away could go to another window.
                    dialog->textCtrl()->SetFocus();
                    return false;
                }
                if (!dialog->IsActive() && !settled.passed()) return false;  // keys go where the X focus is
                // SetValue replaces the whole text, so an empty string really empties it, while
                // null leaves the label the dialog opened with.
                if (c.typed) dialog->textCtrl()->SetValue(c.typed);
                wxUIActionSimulator keys;
                keys.Char(int(c.key));
                return true;
            },
            [&] { press(d, 60, 10); });  // a press on the label opens the editor
        EXPECT_EQ(d->getSelectedLabel(), c.label) << c.label;
        EXPECT_EQ(takeEvents(), Events(c.events, {'T', 77})) << c.label;
    }
    // Not editable, or nothing selected: no dialog.
    d->setEditable(false);
    // openEditDialog is called directly here, which tests its own checks rather than those of the
    // mouse handling. setText takes the selection away for the second call.
    d->openEditDialog();
    d->setEditable(true);
    d->setText("none");
    d->openEditDialog();
    // One dialog for each of the four rows above, so the two calls just made added none.
    EXPECT_EQ(oruGuiTest::dialogsShown, 4);
}

TEST_F(DropDownFixture, FileModeChoosesThroughTheFileSelector)
{
    const fs::path folder = fs::path(root->path()) / "impulses";
    fs::create_directories(folder / "Sub");
    std::ofstream(folder / "a.wav") << "x";
    // The name on disk differs from the item's "sub\b.wav" in case and slash; the choice must
    // still find the item by its path below the folder.
    std::ofstream(folder / "Sub" / "B.WAV") << "x";
    oruDropDown* d = make();
    d->setFolder(wxString::FromUTF8(folder.string()));
    EXPECT_EQ(d->folder(), wxString::FromUTF8(folder.string()) + "/");
    d->addItem("A", "a.wav", 0, false);
    d->addItem("B", "sub\\b.wav", 1, false);
    // Opens the selector with a press on the list button and runs act on it once. act must itself
    // end the dialog, by a choice or a cancel, or open() would not return.
    auto choose = [&](std::function<void(oruFileSelector&)> act) {
        driveModal(
            [&] {
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* s = dynamic_cast<oruFileSelector*>(w); s && s->IsShownOnScreen()) {
                        act(*s);
                        return true;
                    }
                return false;
            },
            [&] { press(d, kW - 24, 10); });
    };
    choose([](oruFileSelector& s) {
        EXPECT_EQ(s.GetTitle(), "Please pick Impulse Response");
        EXPECT_EQ(s.descriptionText(), "Displaying files of type: *.wav, *.ewav");
        const std::vector<oruFileRow>& rows = s.rows();
        for (long i = 0; i < long(rows.size()); ++i)
            if (rows[size_t(i)].label == "Sub") s.activateRow(i);
        // The name is typed without a folder and so is taken from Sub, which the loop above has
        // just entered.
        s.chooseTyped("B.WAV");
    });
    EXPECT_EQ(d->getSelectedLabel(), "B");
    EXPECT_EQ(d->m_lastDirectory, wxString::FromUTF8((folder / "Sub").string()));
    EXPECT_EQ(takeEvents(), Events(1, {'S', 77}));

    // The next choice starts where the last one ended.
    choose([&](oruFileSelector& s) {
        // The selector is a new one each time, so the folder has to come from what the drop-down
        // remembered.
        EXPECT_EQ(s.currentDirectory(), wxString::FromUTF8((folder / "Sub").string()));
        s.goUp();
        s.chooseTyped("a.wav");
    });
    EXPECT_EQ(d->getSelectedLabel(), "A");
    EXPECT_EQ(takeEvents(), Events(1, {'S', 77}));

    // Cancelled: nothing changes, nothing is posted.
    choose([](oruFileSelector& s) {
        // The cancel button's own event is sent, so the dialog ends the way a click on that button
        // would end it.
        wxCommandEvent cancel(wxEVT_BUTTON, kOruFileSelectorCancelId);
        s.GetEventHandler()->ProcessEvent(cancel);
    });
    EXPECT_EQ(d->getSelectedLabel(), "A");
    EXPECT_TRUE(takeEvents().empty());
}

// The two controls differ on purpose: the first sets each property and ends its path with a slash,
// the second leaves Editable and Extra out to show what applies by default.
const char* const kXrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_LISTS">
    <object class="oruDropDown" name="IDS_PROGRAMS">
      <pos>10,12</pos><size>220,18</size>
      <BITMAP_PATH>skins/</BITMAP_PATH><Type>0</Type><Editable>1</Editable><Extra>1</Extra>
    </object>
    <object class="oruDropDown" name="IDS_FILES">
      <pos>10,40</pos><size>220,18</size>
      <BITMAP_PATH>skins</BITMAP_PATH><Type>0</Type>
    </object>
  </object>
</resource>
)";

TEST_F(DropDownFixture, ResourceHandlerReadsItsProperties)
{
    oruXrcTestResource xrc(root->path(), kXrc, {new oruDropDownXmlHandler});
    // The loaded panel becomes a child of the frame and goes with it in TearDown.
    wxPanel* loaded = xrc.panel(frame, "IDS_LISTS");
    ASSERT_NE(loaded, nullptr);
    auto* programs = xrc.find<oruDropDown>(loaded, "IDS_PROGRAMS");
    auto* files = xrc.find<oruDropDown>(loaded, "IDS_FILES");
    ASSERT_TRUE(programs && files);
    // The resource says "skins/"; the trailing slash is removed on reading.
    EXPECT_EQ(programs->BITMAP_PATH, "skins");
    EXPECT_EQ(programs->Type, 0);
    EXPECT_TRUE(programs->isEditable());
    EXPECT_TRUE(programs->isExtra());
    EXPECT_FALSE(files->isEditable());
    EXPECT_EQ(programs->m_width, 220);
    // The resource names no style, so this flag is added by the code. It lets the control receive
    // keys such as Tab and Enter that dialog navigation would otherwise take.
    EXPECT_TRUE(programs->HasFlag(wxWANTS_CHARS));
}
