// The module panel's mouse and module menu on the real engine with the test module types and
// their panels: grab margins, splitter panels, the face menu's states, real (XTest) drags with
// the feedback grabbed from the screen mid-drag, drops and deletes reaching the engine, a lost
// capture, a rebuild during a drag, and the menu's chain edits through the module chooser.
#include <gtest/gtest.h>

#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chooseModuleDialog.h"
#include "oruEditorIds.h"
#include "oruEditorTestBench.h"
#include "oruLogCapture.h"
#include "oruPopupMenu.h"

namespace {

// The face menu as the real skin has it (check marks on the two channel items).
constexpr const char* kMenuXrc = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxMenu" name="IDS_POPUP_ON_MODULE_FACE">
    <object class="wxMenuItem" name="IDS_LOAD_PRESET"><label>Load</label></object>
    <object class="wxMenuItem" name="IDS_SAVE_PRESET"><label>Save</label></object>
    <object class="wxMenuItem" name="IDS_TWEAK"><label>Tweak</label></object>
    <object class="wxMenuItem" name="IDS_FORCE_MONO"><label>Mono</label><checkable>1</checkable></object>
    <object class="wxMenuItem" name="IDS_FORCE_STEREO"><label>Stereo</label><checkable>1</checkable></object>
    <object class="wxMenuItem" name="IDS_DELETE_MODULE"><label>Delete</label></object>
  </object>
</resource>
)";

struct MenuState {
    bool shown = false;
    bool monoChecked = false, stereoChecked = false;
    bool monoEnabled = false, stereoEnabled = false, tweakEnabled = false, loadEnabled = false, saveEnabled = false;
};

class PanelMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        for (const char* type : {"test_gain", "test_pass", "utl_splitter_merge"}) oruTestPanel::styles()[type] = {};
        b = std::make_unique<oruEditorTestBench>(8, OSTRANA_BUILD_SKINS);
        b->skin.writeBackground("test_gain", 128, 120, 40, 40);
        b->skin.writeBackground("test_pass", 128, 40, 120, 40);
        const std::string menuFile = std::string(b->skin.root().utf8_str()) + "/menu.xrc";
        std::ofstream(menuFile) << kMenuXrc;
        wxXmlResource::Get()->Load(wxString::FromUTF8(menuFile));
        oruPopupMenu::setRunnerForTesting([this](wxWindow*, wxMenu* menu) {
            menuState.shown = true;
            const auto item = [menu](const char* name) { return menu->FindItem(XRCID(name)); };
            menuState.monoChecked = item("IDS_FORCE_MONO")->IsChecked();
            menuState.stereoChecked = item("IDS_FORCE_STEREO")->IsChecked();
            menuState.monoEnabled = item("IDS_FORCE_MONO")->IsEnabled();
            menuState.stereoEnabled = item("IDS_FORCE_STEREO")->IsEnabled();
            menuState.tweakEnabled = item("IDS_TWEAK")->IsEnabled();
            menuState.loadEnabled = item("IDS_LOAD_PRESET")->IsEnabled();
            menuState.saveEnabled = item("IDS_SAVE_PRESET")->IsEnabled();
            delete menu;
        });
    }
    void TearDown() override
    {
        oruPopupMenu::setRunnerForTesting({});
        chooseModuleDialog::setModalRunnerForTesting({});
        wxXmlResource::Get()->Unload(b ? b->skin.root() + "/menu.xrc" : wxString());
        b.reset();
        oruTestPanel::styles().clear();
    }
    // Opens the editor on a chain of the named types.
    void open(std::initializer_list<const char*> types)
    {
        for (const char* type : types) b->engine->append(type);
        ASSERT_NE(b->open(), nullptr);
        b->settle();
    }
    // A synthetic press or release at a panel point.
    static void mouse(wxWindow* panel, wxEventType type, int x, int y)
    {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    wxWindow* overlay() const { return b->gui->FindWindow("dragOverlay"); }
    // The chain as letters by module identity.
    std::string order(const std::vector<II_miscCoreAccess*>& named, const char* letters)
    {
        std::string out;
        for (int i = 0; i < b->engine->getModuleCount(); ++i)
            for (size_t k = 0; k < named.size(); ++k)
                if (b->engine->at(i) == named[k]) out += letters[k];
        return out;
    }
    std::vector<II_miscCoreAccess*> chain()
    {
        std::vector<II_miscCoreAccess*> out;
        for (int i = 0; i < b->engine->getModuleCount(); ++i) out.push_back(b->engine->at(i));
        return out;
    }
    // A real press in a panel's left margin, then motion to a point of another window.
    void pressAt(wxWindow* panel, wxPoint at)
    {
        oruGuiTest::moveTo(panel, at);
        sim.MouseDown();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return overlay() != nullptr; })) << "the press started no drag";
    }
    // Moves the pointer in six steps, each handled by the editor before the next, as a hand
    // moves it. The toolkit takes pointer motion as hints and drops a hint the server made
    // before the program's latest pointer query as stale; a move sent on another connection
    // can land in the server just before such a query (the toolkit's own, at idle) and be
    // lost, leaving the drag where the step before left it. Each step is sent on the program's
    // own connection and waited for there, so it is newer than any query the program made.
    void moveInSteps(wxWindow* window, wxPoint to)
    {
        const wxPoint start = wxGetMousePosition();
        const wxPoint end = window->ClientToScreen(to);
        for (int step = 1; step <= 6; ++step) {
            const wxPoint at = start + (end - start) * step / 6;
            if (at == motions.last) continue;
            Display* display = wxGetX11Display();
            XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
            XSync(display, False);
            ASSERT_TRUE(oruGuiTest::waitUntil([&] { return motions.last == at; }))
                << "no motion at " << at.x << "," << at.y << " reached the editor; the last was at "
                << motions.last.x << "," << motions.last.y;
        }
        oruGuiTest::pump(30);
    }
    void release()
    {
        sim.MouseUp();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return overlay() == nullptr; })) << "the release ended no drag";
        b->settle();
    }

    // The screen position of the last pointer motion a window of this program handled.
    struct MotionWatch : wxEventFilter {
        MotionWatch() { wxEvtHandler::AddFilter(this); }
        ~MotionWatch() override { wxEvtHandler::RemoveFilter(this); }
        int FilterEvent(wxEvent& event) override
        {
            if (event.GetEventType() == wxEVT_MOTION)
                if (auto* window = wxDynamicCast(event.GetEventObject(), wxWindow))
                    last = window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
            return Event_Skip;
        }
        wxPoint last{-1, -1};
    };

    std::unique_ptr<oruEditorTestBench> b;
    MenuState menuState;
    wxUIActionSimulator sim;
    MotionWatch motions;
};

TEST_F(PanelMouse, PressesInTheMarginsStartADragAndSplitterPanelsNeverDrag)
{
    open({"test_gain", "utl_splitter_merge"});
    wxWindow* panel = b->panel(0);
    ASSERT_NE(panel, nullptr);
    const struct {
        wxEventType press, up;
        int x;
        bool drags;
    } cases[] = {
        {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 31, true},   {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 32, false},
        {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 718, false}, {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, 719, true},
        {wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, 10, true},
    };
    for (const auto& c : cases) {
        mouse(panel, c.press, c.x, 20);
        EXPECT_EQ(overlay() != nullptr, c.drags) << c.x;
        EXPECT_EQ(wxWindow::GetCapture() == panel, c.drags) << c.x;
        mouse(panel, c.up, c.x, 20);
        EXPECT_EQ(overlay(), nullptr);
        EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    }
    EXPECT_FALSE(menuState.shown);
    mouse(panel, wxEVT_RIGHT_DOWN, 400, 20);
    EXPECT_TRUE(menuState.shown);
    // The splitter's panel (chain index 1): no drag anywhere, the menu at any x, without the
    // channel items.
    wxWindow* splitter = b->engine->getGUI(1, b->gui);
    ASSERT_NE(splitter, nullptr);
    mouse(splitter, wxEVT_LEFT_DOWN, 10, 10);
    EXPECT_EQ(overlay(), nullptr);
    mouse(splitter, wxEVT_LEFT_UP, 10, 10);
    menuState = {};
    mouse(splitter, wxEVT_RIGHT_DOWN, 10, 10);
    EXPECT_TRUE(menuState.shown);
    EXPECT_FALSE(menuState.monoEnabled);
    EXPECT_FALSE(menuState.stereoEnabled);
    EXPECT_EQ(b->engine->chainNames().size(), 4u);  // nothing moved
}

TEST_F(PanelMouse, TheFaceMenuShowsTheChannelModeAndTheButtonMask)
{
    oruTestPanel::styles()["test_pass"].mask = 43;
    open({"test_gain", "test_pass"});
    b->engine->at(0)->setChannelMode(2);
    mouse(b->panel(0), wxEVT_RIGHT_DOWN, 400, 20);
    EXPECT_TRUE(menuState.stereoChecked);
    EXPECT_FALSE(menuState.monoChecked);
    EXPECT_TRUE(menuState.monoEnabled);
    EXPECT_TRUE(menuState.tweakEnabled);
    menuState = {};
    mouse(b->panel(1), wxEVT_RIGHT_DOWN, 400, 20);
    EXPECT_FALSE(menuState.tweakEnabled);
    EXPECT_TRUE(menuState.loadEnabled);
    EXPECT_TRUE(menuState.saveEnabled);
}

TEST_F(PanelMouse, ARealDragShowsTheGhostAndMarkerAndMovesTheModule)
{
    open({"test_gain", "test_pass", "test_gain"});
    const std::vector<II_miscCoreAccess*> abc = chain();
    // A (red) grabbed at its left margin and dragged down over B (green).
    pressAt(b->panel(0), wxPoint(10, 10));
    ASSERT_NE(overlay(), nullptr);
    moveInSteps(b->panel(1), wxPoint(10, 70));  // the ghost's top: B's top + 60
    const int ghostTop = b->panel(1)->GetPosition().y + 60;
    std::unique_ptr<oruBitmap> grab = oruGuiTest::grabWindow(b->gui);
    ASSERT_TRUE(grab);
    oruGuiTest::saveArtefact(*grab, "panel_drag_move_here");
    uint8_t r, g, bl, a;
    // The ghost at 0.66 over B, away from the marker and the frame: 0.66 red + 0.34 green.
    grab->getPixel(200, ghostTop + 30, r, g, bl, a);
    EXPECT_NEAR(r, 0.66 * 120 + 0.34 * 40, 6);
    EXPECT_NEAR(g, 0.66 * 40 + 0.34 * 120, 6);
    // The move-here marker centred on the ghost (750 x 12, at ghost + 64 - 6).
    grab->getPixel(375, ghostTop + 64, r, g, bl, a);
    EXPECT_GT(std::abs(int(r) - int(0.66 * 120 + 0.34 * 40)) + std::abs(int(g) - int(0.66 * 40 + 0.34 * 120)), 30);
    // Below the ghost the editor is untouched: C's own red.
    grab->getPixel(200, ghostTop + 140, r, g, bl, a);
    EXPECT_NEAR(r, 120, 6);
    EXPECT_NEAR(g, 40, 6);
    // Released over C: A lands behind it (A, B, C -> B, C, A).
    moveInSteps(b->panel(2), wxPoint(10, 40));
    release();
    EXPECT_EQ(order(abc, "ABC"), "BCA");
}

TEST_F(PanelMouse, DraggingElevenPixelsBeyondTheSideDeletesTenDoNot)
{
    open({"test_gain", "test_pass"});
    II_miscCoreAccess* a = b->engine->at(0);
    pressAt(b->panel(0), wxPoint(740, 10));
    moveInSteps(b->panel(0), wxPoint(761, 50));
    const int ghostTop = b->panel(0)->GetPosition().y + 40;
    std::unique_ptr<oruBitmap> grab = oruGuiTest::grabWindow(b->gui);
    ASSERT_TRUE(grab);
    oruGuiTest::saveArtefact(*grab, "panel_drag_delete");
    // The red cross: both diagonals cross row ghost + 40 near x 236 and x 513, redder than
    // the ghost beside them.
    uint8_t r, g, bl, al;
    grab->getPixel(375, ghostTop + 40, r, g, bl, al);
    const int ghost = int(r) - int(g);
    for (int centre : {236, 513}) {
        int reddest = -255;
        for (int x = centre - 6; x <= centre + 6; ++x) {
            grab->getPixel(x, ghostTop + 40, r, g, bl, al);
            reddest = std::max(reddest, int(r) - int(g));
        }
        EXPECT_GT(reddest, ghost + 40) << centre;
    }
    // The delete marker at the ghost's centre differs from the ghost.
    grab->getPixel(375, ghostTop + 64, r, g, bl, al);
    EXPECT_GT(std::abs(int(r) - int(g) - ghost), 30);
    // Back to 10 pixels beyond the side: no delete on release.
    moveInSteps(b->panel(0), wxPoint(760, 50));
    release();
    EXPECT_EQ(b->engine->getModuleCount(), 2);
    EXPECT_EQ(b->engine->at(0), a);
    // Eleven pixels beyond: the release deletes the module. The press is away from the last
    // one: a press where the last was, within the toolkit's double-click time, is a double click
    // and starts no drag.
    pressAt(b->panel(0), wxPoint(740, 30));
    moveInSteps(b->panel(0), wxPoint(761, 50));
    release();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_pass"}));
}

// The delete cross follows the pointer: dragged out past the side and back over the chain, the
// release moves the module; also when the release is the first event back over the chain.
TEST_F(PanelMouse, BackOverTheChainTheReleaseMovesInsteadOfDeleting)
{
    open({"test_gain", "test_pass"});
    const std::vector<II_miscCoreAccess*> ab = chain();
    pressAt(b->panel(0), wxPoint(740, 10));
    moveInSteps(b->panel(0), wxPoint(761, 50));  // the cross shows
    moveInSteps(b->panel(1), wxPoint(400, 40));  // back over B
    release();
    EXPECT_EQ(order(ab, "AB"), "BA");

    wxWindow* panel = b->panel(1);  // A's panel, now second
    mouse(panel, wxEVT_LEFT_DOWN, 740, 10);
    wxMouseEvent motion(wxEVT_MOTION);
    motion.m_x = 761;
    motion.m_y = 40;
    panel->GetEventHandler()->ProcessEvent(motion);
    mouse(panel, wxEVT_LEFT_UP, 400, 40 - 128);  // over B, no motion on the way
    b->settle();
    EXPECT_EQ(order(ab, "AB"), "AB");
}

TEST_F(PanelMouse, ALostCaptureEndsTheDragAndTheReleaseChangesNothing)
{
    open({"test_gain", "test_pass"});
    wxWindow* panel = b->panel(0);
    mouse(panel, wxEVT_LEFT_DOWN, 10, 10);
    ASSERT_NE(overlay(), nullptr);
    wxMouseCaptureLostEvent lost(panel->GetId());  // the window manager took the pointer
    lost.SetEventObject(panel);
    panel->GetEventHandler()->ProcessEvent(lost);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    mouse(panel, wxEVT_LEFT_UP, 10, 200);
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_gain", "test_pass"}));
}

TEST_F(PanelMouse, ARebuildDuringTheDragDropsOnThePanelUnderThePointerNow)
{
    open({"test_gain", "test_pass", "test_pass"});
    const std::vector<II_miscCoreAccess*> abc = chain();
    wxWindow* panel = b->panel(0);
    mouse(panel, wxEVT_LEFT_DOWN, 10, 10);
    wxMouseEvent motion(wxEVT_MOTION);
    motion.m_x = 10;
    motion.m_y = 10 + 128 + 20;  // over B
    panel->GetEventHandler()->ProcessEvent(motion);
    // B goes (a host program change): its panel is destroyed and the stack rebuilt.
    b->engine->deleteModule(abc[1]);
    b->settle();
    // Released at the same height, now over C.
    mouse(panel, wxEVT_LEFT_UP, 10, 10 + 128 + 20);
    b->settle();
    EXPECT_EQ(order(abc, "ABC"), "CA");
}

TEST_F(PanelMouse, MenuEditsGoThroughTheChooser)
{
    open({"test_gain", "test_pass"});
    std::vector<int> startedOn;
    int answer = -1;
    chooseModuleDialog::setModalRunnerForTesting([&](chooseModuleDialog& dialog) {
        startedOn.push_back(chooseModuleDialog::s_iCurrentCategory);
        if (answer < 0) return;  // closed without a choice
        wxCommandEvent select(wxEVT_BUTTON, 20000 + answer);
        dialog.GetEventHandler()->ProcessEvent(select);
    });
    const int gain = b->engine->core("test_gain");
    const int pass = b->engine->core("test_pass");
    II_miscCoreAccess* second = b->engine->at(1);
    // Replace starts on the module's category (test_pass: 6); closed: nothing happens.
    wxCommandEvent command(wxEVT_MENU, XRCID("IDS_REPLACE_MODULE"));
    b->panel(1)->GetEventHandler()->ProcessEvent(command);
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_gain", "test_pass"}));
    answer = gain;
    b->panel(1)->GetEventHandler()->ProcessEvent(command);
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_gain", "test_gain"}));
    EXPECT_EQ(b->engine->findModuleIndex(second), -1);
    // Insert before and after start on "Amps".
    answer = pass;
    wxCommandEvent before(wxEVT_MENU, XRCID("IDS_INSERT_MODULE_BEFORE"));
    b->panel(0)->GetEventHandler()->ProcessEvent(before);
    b->settle();
    wxCommandEvent after(wxEVT_MENU, XRCID("IDS_INSERT_MODULE_AFTER"));
    b->panel(2)->GetEventHandler()->ProcessEvent(after);
    b->settle();
    EXPECT_EQ(b->engine->chainNames(), (std::vector<std::string>{"test_pass", "test_gain", "test_gain", "test_pass"}));
    // The filler's insert button appends.
    wxCommandEvent last(wxEVT_BUTTON, oruEditorIds::insertModuleLast());
    b->gui->getFiller(0)->GetEventHandler()->ProcessEvent(last);
    b->settle();
    EXPECT_EQ(b->engine->getModuleCount(), 5);
    EXPECT_EQ(startedOn, (std::vector<int>{6, 6, 4, 4, 4}));
    // Delete all, chosen on a module panel, reaches the chain header.
    oruLogCapture capture;
    wxCommandEvent all(wxEVT_MENU, XRCID("IDS_DELETE_ALL_MODULES"));
    b->panel(0)->GetEventHandler()->ProcessEvent(all);
    b->settle();
    EXPECT_EQ(b->engine->getModuleCount(), 0);
    int cleared = 0;
    for (const auto& row : capture.rows()) cleared += row.text.find("Clearing preset...") != std::string::npos;
    EXPECT_EQ(cleared, 1);
}

TEST_F(PanelMouse, AStormOfPostedEditsWithStaleModulesKeepsOnePanelPerModule)
{
    open({"test_gain", "test_pass", "test_gain"});
    std::vector<II_miscCoreAccess*> gone = {b->engine->at(1)};
    b->engine->deleteModule(gone[0]);  // a module the requests below still name
    b->settle();
    const int pass = b->engine->core("test_pass");
    for (int round = 0; round < 20; ++round) {
        II_miscCoreAccess* live = b->engine->at(round % b->engine->getModuleCount());
        const struct {
            int id;
            II_miscCoreAccess* core;
        } requests[] = {
            {oruEditorIds::deleteModuleByCore(), gone[0]},
            {oruEditorIds::insertModuleAfterByCore(), gone[0]},
            {oruEditorIds::replaceModuleByCore(), gone[0]},
            {oruEditorIds::insertModuleAfterByCore(), live},
        };
        for (const auto& r : requests) {
            wxCommandEvent request(wxEVT_MENU, r.id);
            request.SetClientData(r.core);
            request.SetInt(pass);
            b->gui->GetEventHandler()->QueueEvent(request.Clone());
        }
        if (round % 5 == 4) {
            // A module deleted while requests naming it are still queued.
            gone.push_back(live);
            wxCommandEvent request(wxEVT_MENU, oruEditorIds::deleteModuleByCore());
            request.SetClientData(live);
            b->gui->GetEventHandler()->QueueEvent(request.Clone());
        }
    }
    b->settle();
    b->settle();
    // Every module of the chain has exactly one panel in the editor, and no panel names a
    // module outside the chain.
    std::map<II_miscCoreAccess*, int> panels;
    for (wxWindow* child : b->gui->GetChildren())
        if (auto* panel = dynamic_cast<oruModulePanel*>(child); panel && panel->getCore()) ++panels[panel->getCore()];
    EXPECT_EQ(static_cast<int>(panels.size()), b->engine->getModuleCount());
    for (int i = 0; i < b->engine->getModuleCount(); ++i) EXPECT_EQ(panels[b->engine->at(i)], 1) << i;
}

}  // namespace
