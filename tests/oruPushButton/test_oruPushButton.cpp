// The push button under an X server: radio groups, momentary release, setState and
// setValuePointer, double clicks, faces from files (kept while the files don't change), the
// resource handler, and the hovering square in the grabbed pixels.
#include <gtest/gtest.h>

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "oruGuiTest.h"
#include "oruPushButton.h"
#include "oruSkinTestRoot.h"
#include "oruXrcTestResource.h"
#include "oruUiProviders.h"

namespace {

struct GestureCounter : oruControlCallback {
    int begins = 0, ends = 0;
    void OnBeginEdit() override { ++begins; }
    void OnEndEdit() override { ++ends; }
    void OnMotion() override {}
};

class PushButtonFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        root = std::make_unique<oruSkinTestRoot>();
        root->writeSolid("skins/pushbutton_on_1.png", 30, 20, wxColour(240, 200, 40));
        root->writeSolid("skins/pushbutton_off_1.png", 30, 20, wxColour(40, 60, 90));
        frame = new wxFrame(nullptr, wxID_ANY, "oruPushButton test", wxPoint(100, 100), wxSize(400, 300));
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(200, 300));
        other = new wxPanel(frame, wxID_ANY, wxPoint(200, 0), wxSize(200, 300));
        panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { events.push_back(e.GetId()); });
        other->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { events.push_back(e.GetId()); });
        frame->Show();
        oruGuiTest::waitUntil([&] { return panel->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        if (frame) frame->Destroy();
        oruGuiTest::pump(20);
        root.reset();
    }
    oruPushButton* make(wxWindow* parent, int id, wxPoint at, int group, bool sticky = true)
    {
        auto* b = new oruPushButton(parent, id, at, wxSize(30, 20));
        b->Group = group;
        b->STICKY = sticky;
        b->setSkinDir("skins");
        b->setType(1);
        b->m_editCallback = &gestures;
        return b;
    }
    void press(oruPushButton* b)
    {
        wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
        down.m_leftDown = true;
        b->GetEventHandler()->ProcessEvent(down);
        b->GetEventHandler()->ProcessEvent(up);
    }
    std::vector<int> takeEvents()
    {
        oruGuiTest::pump(30);
        std::vector<int> e;
        e.swap(events);
        return e;
    }

    std::unique_ptr<oruSkinTestRoot> root;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxPanel* other = nullptr;
    GestureCounter gestures;
    std::vector<int> events;
    oruGuiTest::ProviderGuard providers;
};

TEST_F(PushButtonFixture, RadioGroupAmongTheParentsChildren)
{
    oruPushButton* b1 = make(panel, 101, {0, 0}, 2);
    oruPushButton* b2 = make(panel, 102, {0, 30}, 2);
    oruPushButton* b3 = make(panel, 103, {0, 60}, 2);
    oruPushButton* loose = make(panel, 104, {0, 90}, 0);
    oruPushButton* far = make(other, 201, {0, 0}, 2);
    bool switch1 = false;
    b1->setValuePointer(&switch1);
    b1->setState(true, false);
    loose->setState(true, false);
    far->setState(true, false);
    EXPECT_TRUE(switch1);
    EXPECT_TRUE(takeEvents().empty());

    press(b3);
    EXPECT_FALSE(b1->getState());
    EXPECT_FALSE(switch1);
    EXPECT_FALSE(b2->getState());
    EXPECT_TRUE(b3->getState());
    EXPECT_EQ(takeEvents(), std::vector<int>{103});
    EXPECT_TRUE(loose->getState());
    EXPECT_TRUE(far->getState());

    press(b3);  // pressed again: the group may have none on
    EXPECT_FALSE(b1->getState());
    EXPECT_FALSE(b2->getState());
    EXPECT_FALSE(b3->getState());
    EXPECT_EQ(takeEvents(), std::vector<int>{103});
    EXPECT_TRUE(loose->getState());
    EXPECT_TRUE(far->getState());
}

// A class derived from the push button takes part in its group.
class DerivedButton : public oruPushButton {
public:
    using oruPushButton::oruPushButton;
};

TEST_F(PushButtonFixture, DerivedClassesJoinTheGroup)
{
    auto* derived = new DerivedButton(panel, 110, wxPoint(50, 0), wxSize(30, 20));
    derived->Group = 3;
    derived->setState(true, false);
    oruPushButton* b = make(panel, 111, {0, 0}, 3);
    press(b);
    EXPECT_FALSE(derived->getState());
    EXPECT_TRUE(b->getState());
}

// Keeps the X server's own pointer and focus traffic away from one window while a test holds a
// synthetic press: the real pointer is not pressed, so a motion, leave, focus or capture event
// reaching the button would rightly end the press before its timer does.
class OutsideInputShield : public wxEventFilter {
public:
    explicit OutsideInputShield(wxWindow* shielded) : m_shielded(shielded) { wxEvtHandler::AddFilter(this); }
    ~OutsideInputShield() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        const bool outside = type == wxEVT_MOTION || type == wxEVT_LEAVE_WINDOW || type == wxEVT_ENTER_WINDOW ||
                             type == wxEVT_KILL_FOCUS || type == wxEVT_MOUSE_CAPTURE_LOST || type == wxEVT_LEFT_UP;
        return outside && event.GetEventObject() == m_shielded ? Event_Ignore : Event_Skip;
    }

private:
    wxWindow* m_shielded;
};

TEST_F(PushButtonFixture, MomentaryButtonIsOnForAtMostTheReleaseDelay)
{
    oruPushButton* b = make(panel, 120, {0, 0}, 0, false);
    bool bound = false;
    b->setValuePointer(&bound);
    auto shield = std::make_unique<OutsideInputShield>(b);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.m_leftDown = true;
    down.SetEventObject(b);
    wxStopWatch clock;
    b->GetEventHandler()->ProcessEvent(down);  // held: no release comes
    EXPECT_TRUE(b->getState());
    EXPECT_TRUE(bound);
    EXPECT_EQ(takeEvents(), std::vector<int>{120});
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !b->getState(); }, 3000));
    EXPECT_GE(clock.Time(), 450);
    EXPECT_FALSE(bound);
    EXPECT_EQ(gestures.ends, 1);
    oruGuiTest::pump(200);
    shield.reset();
    wxMouseEvent up(wxEVT_LEFT_UP);
    b->GetEventHandler()->ProcessEvent(up);  // the real release, much later
    EXPECT_FALSE(b->getState());
    EXPECT_TRUE(takeEvents().empty());
    b->setState(true, true);  // a momentary button is never switched on from the program
    EXPECT_FALSE(b->getState());
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PushButtonFixture, SetStateSilentAndNotifying)
{
    oruPushButton* b = make(panel, 130, {0, 0}, 0);
    bool bound = false;
    b->setValuePointer(&bound);
    b->setState(true, false);
    EXPECT_TRUE(b->getState());
    EXPECT_TRUE(bound);
    EXPECT_TRUE(takeEvents().empty());
    oruGuiTest::pump(50);  // painted
    EXPECT_FALSE(b->m_dirty);
    b->setState(true, false);  // the same again: nothing at all
    EXPECT_FALSE(b->m_dirty);
    EXPECT_EQ(gestures.begins, 0);

    b->setState(false, true);
    EXPECT_FALSE(b->getState());
    EXPECT_FALSE(bound);
    EXPECT_EQ(takeEvents(), std::vector<int>{130});
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(PushButtonFixture, ValuePointerDrivesTheState)
{
    oruPushButton* sticky = make(panel, 140, {0, 0}, 4);
    oruPushButton* sibling = make(panel, 141, {0, 30}, 4);
    sibling->setState(true, false);
    bool on = true;
    sticky->setValuePointer(&on);
    EXPECT_TRUE(sticky->getState());
    EXPECT_FALSE(sibling->getState());  // the group rule ran

    oruPushButton* momentary = make(panel, 142, {0, 60}, 0, false);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    momentary->GetEventHandler()->ProcessEvent(down);
    ASSERT_TRUE(momentary->getState());
    bool held = true;
    momentary->setValuePointer(&held);
    EXPECT_FALSE(momentary->getState());
    EXPECT_FALSE(held);
    EXPECT_TRUE(takeEvents() == std::vector<int>{142});
}

TEST_F(PushButtonFixture, DoubleClickTogglesTwice)
{
    oruPushButton* b = make(panel, 150, {0, 0}, 0);
    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP), dclick(wxEVT_LEFT_DCLICK);
    b->GetEventHandler()->ProcessEvent(down);
    b->GetEventHandler()->ProcessEvent(up);
    b->GetEventHandler()->ProcessEvent(dclick);
    b->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(b->getState());
    EXPECT_EQ(takeEvents(), (std::vector<int>{150, 150}));
}

TEST_F(PushButtonFixture, ADragOutKeepsTheStickyPress)
{
    oruPushButton* b = make(panel, 155, {0, 0}, 0);
    wxMouseEvent down(wxEVT_LEFT_DOWN), drag(wxEVT_MOTION), up(wxEVT_LEFT_UP);
    down.m_leftDown = drag.m_leftDown = true;
    drag.SetPosition(wxPoint(150, 150));
    b->GetEventHandler()->ProcessEvent(down);
    b->GetEventHandler()->ProcessEvent(drag);
    up.SetPosition(wxPoint(150, 150));
    b->GetEventHandler()->ProcessEvent(up);
    EXPECT_TRUE(b->getState());
    EXPECT_EQ(takeEvents(), std::vector<int>{155});
}

TEST_F(PushButtonFixture, FacesFromFilesAndTheirFallbacks)
{
    // Both faces: the on face's size. "@": the data root itself.
    root->writeSolid("pushbutton_on_3.png", 24, 12, *wxRED);
    root->writeSolid("pushbutton_off_3.png", 24, 12, *wxBLUE);
    auto* atRoot = new oruPushButton(panel, wxID_ANY);
    atRoot->setSkinDir("@");
    atRoot->setType(3);
    EXPECT_EQ(atRoot->m_width, 24);
    EXPECT_EQ(atRoot->m_height, 12);

    // Only the off face (40 × 20): both faces made from it.
    root->writeSolid("skins/pushbutton_off_5.png", 40, 20, *wxGREEN);
    auto* offOnly = new oruPushButton(panel, wxID_ANY);
    offOnly->setSkinDir("skins");
    offOnly->setType(5);
    ASSERT_TRUE(offOnly->m_onImage && offOnly->m_offImage);
    EXPECT_EQ(offOnly->m_width, 40);
    EXPECT_EQ(offOnly->m_height, 20);
    uint8_t r, g, b, a;
    offOnly->m_onImage->getPixel(0, 0, r, g, b, a);
    EXPECT_EQ(a, 0);  // the pressed picture starts one pixel lower right
    offOnly->m_offImage->getPixel(0, 0, r, g, b, a);
    EXPECT_EQ(a, 255);

    // Only the on face: 1 × 1, nothing shown.
    root->writeSolid("skins/pushbutton_on_6.png", 40, 20, *wxGREEN);
    auto* onOnly = new oruPushButton(panel, wxID_ANY);
    onOnly->setSkinDir("skins");
    onOnly->setType(6);
    EXPECT_EQ(onOnly->m_width, 1);
    EXPECT_EQ(onOnly->m_height, 1);
}

TEST_F(PushButtonFixture, DecodedFacesAreKeptWhileTheFilesDontChange)
{
    oruPushButton* b1 = make(panel, 160, {0, 0}, 5);
    oruPushButton* b2 = make(panel, 161, {0, 30}, 5);
    oruGuiTest::pump(50);
    const int decodes = b1->faceDecodes();
    const int makings = b1->faceMakings();
    EXPECT_EQ(decodes, 1);
    for (int i = 0; i < 4; ++i) {
        press(i % 2 ? b1 : b2);  // every press recomposes both siblings
        oruGuiTest::pump(20);
    }
    EXPECT_EQ(b1->faceDecodes(), decodes);
    EXPECT_EQ(b1->faceMakings(), makings);  // the faces made once stand for every composition
    auto before = oruGuiTest::grabWindow(b1);
    ASSERT_TRUE(before);
    uint8_t r, g, b, a;
    before->getPixel(10, 10, r, g, b, a);
    EXPECT_EQ(r, 240);  // b1 was pressed last: its on face, (240, 200, 40)

    // A new file (a new modification time) is decoded again at the next composition.
    const std::string offPath = root->path() + "/skins/pushbutton_off_1.png";
    root->writeSolid("skins/pushbutton_off_1.png", 30, 20, wxColour(200, 30, 30));
    std::filesystem::last_write_time(offPath, std::filesystem::last_write_time(offPath) + std::chrono::seconds(5));
    b1->setState(false, false);
    b1->m_dirty = true;
    b1->Refresh();
    oruGuiTest::pump(50);
    EXPECT_EQ(b1->faceDecodes(), decodes + 1);
    EXPECT_EQ(b1->faceMakings(), makings + 1);
    auto after = oruGuiTest::grabWindow(b1);
    ASSERT_TRUE(after);
    after->getPixel(10, 10, r, g, b, a);
    EXPECT_NEAR(r, 200, 2);
    EXPECT_NEAR(g, 30, 2);
}

TEST_F(PushButtonFixture, HslModifiersApplyOnceWhateverTheCompositions)
{
    oruPushButton* b = make(panel, 170, {0, 0}, 0);
    b->setHSLModifiers("0 0 0.2");
    oruGuiTest::pump(50);
    auto first = oruGuiTest::grabWindow(b);
    for (int i = 0; i < 3; ++i) {
        b->m_dirty = true;
        b->Refresh();
        oruGuiTest::pump(30);
    }
    auto again = oruGuiTest::grabWindow(b);
    ASSERT_TRUE(first && again);
    uint8_t r0, g0, b0, a0, r1, g1, b1, a1;
    first->getPixel(10, 10, r0, g0, b0, a0);
    again->getPixel(10, 10, r1, g1, b1, a1);
    EXPECT_EQ(r0, r1);
    EXPECT_EQ(b0, b1);
    EXPECT_GT(int(b0), 90);  // lighter than the file's (40, 60, 90)

    // New modifiers: the next composition shows them, once, as a button made with them does.
    b->setHSLModifiers("0 0 0.4");
    b->m_dirty = true;
    b->Refresh();
    oruPushButton* fresh = make(panel, 171, {0, 40}, 0);
    fresh->setHSLModifiers("0 0 0.4");
    oruGuiTest::pump(50);
    auto changed = oruGuiTest::grabWindow(b);
    auto made = oruGuiTest::grabWindow(fresh);
    ASSERT_TRUE(changed && made);
    uint8_t r2, g2, b2, a2, r3, g3, b3, a3;
    changed->getPixel(10, 10, r2, g2, b2, a2);
    made->getPixel(10, 10, r3, g3, b3, a3);
    EXPECT_GT(int(b2), int(b1));
    EXPECT_EQ(wxColour(r2, g2, b2), wxColour(r3, g3, b3));
}

// Buttons of the same files and modifiers share the decoding one of them made and the faces
// its HSL pass made of it, and show what a button that made them itself shows; other
// modifiers make faces of their own from the same decoding.
TEST_F(PushButtonFixture, IdenticalButtonsShareTheDecodingAndTheFaces)
{
    const long long passes = oruPushButton::faceHslPasses();
    std::vector<oruPushButton*> alike;
    for (int k = 0; k < 4; ++k) {
        alike.push_back(make(panel, 190 + k, {0, 25 * k}, 0));
        alike.back()->setHSLModifiers("0.1 0 0.2");
    }
    oruPushButton* lighter = make(panel, 195, {0, 110}, 0);
    lighter->setHSLModifiers("0.1 0 0.3");
    oruGuiTest::pump(50);
    int decodes = lighter->faceDecodes();
    for (oruPushButton* b : alike) decodes += b->faceDecodes();
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(oruPushButton::faceHslPasses() - passes, 2);  // one per set of modifiers

    // What a lone button of its own decoding shows (faces kept nowhere, made at every composition).
    oruPushButton* lone = new oruPushButton(other, 196, wxPoint(0, 0), wxSize(30, 20));
    lone->m_keepFaces = false;
    lone->setSkinDir("skins");
    lone->setType(1);
    lone->setHSLModifiers("0.1 0 0.2");
    press(alike[2]);  // one of them on, its face shared too
    lone->setState(true, false);
    oruGuiTest::pump(50);
    const auto expected = oruGuiTest::grabWindow(lone);
    const auto shown = oruGuiTest::grabWindow(alike[2]);
    ASSERT_TRUE(expected && shown);
    for (const wxPoint at : {wxPoint(3, 3), wxPoint(15, 10), wxPoint(27, 17)}) {
        uint8_t r0, g0, b0, a0, r1, g1, b1, a1;
        expected->getPixel(at.x, at.y, r0, g0, b0, a0);
        shown->getPixel(at.x, at.y, r1, g1, b1, a1);
        EXPECT_EQ(wxColour(r0, g0, b0), wxColour(r1, g1, b1)) << at.x << "," << at.y;
    }
    EXPECT_EQ(oruPushButton::faceHslPasses() - passes, 2 + lone->faceMakings());
}

TEST_F(PushButtonFixture, HoveringSquareIsVisibleInvertedAndOnlyWhileHovered)
{
    oruPushButton* b = make(panel, 180, {20, 20}, 0);
    b->HOVERING_SQUARE = true;
    oruGuiTest::pump(50);
    // The frame follows the pointer's own events (a real move), not a query of the pointer:
    // a pointer that only the query would see leaves the button unframed.
    oruUiProviders::current().pointerPosition = [&] { return b->ClientToScreen(wxPoint(5, 5)); };
    b->Refresh();
    oruGuiTest::pump(80);
    auto unmoved = oruGuiTest::grabWindow(b);
    ASSERT_TRUE(unmoved);
    uint8_t r, g, bl, a;
    unmoved->getPixel(0, 0, r, g, bl, a);
    EXPECT_EQ(r, 40);

    oruGuiTest::moveTo(b, wxPoint(5, 5));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return b->m_pointerInside; })) << "no pointer event reached the button";
    b->Refresh();
    oruGuiTest::pump(80);
    auto shown = oruGuiTest::grabWindow(b);
    ASSERT_TRUE(shown);
    shown->getPixel(0, 0, r, g, bl, a);  // the frame: the off face (40, 60, 90) inverted
    EXPECT_EQ(r, 215);
    EXPECT_EQ(g, 195);
    EXPECT_EQ(bl, 165);
    shown->getPixel(10, 10, r, g, bl, a);  // inside: the face
    EXPECT_EQ(r, 40);
    EXPECT_EQ(bl, 90);

    oruGuiTest::moveTo(b, wxPoint(100, 100));  // outside: the leave event takes the frame away
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return !b->m_pointerInside; })) << "no leave event reached the button";
    oruGuiTest::pump(80);
    auto gone = oruGuiTest::grabWindow(b);
    ASSERT_TRUE(gone);
    gone->getPixel(0, 0, r, g, bl, a);
    EXPECT_EQ(r, 40);

    oruGuiTest::moveTo(b, wxPoint(5, 5));
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return b->m_pointerInside; })) << "no pointer event reached the button";
    b->Disable();
    oruGuiTest::pump(80);
    auto disabled = oruGuiTest::grabWindow(b);
    ASSERT_TRUE(disabled);
    uint8_t r2, g2, b2, a2;
    disabled->getPixel(0, 0, r, g, bl, a);
    disabled->getPixel(2, 5, r2, g2, b2, a2);  // a border pixel equals the inner one
    EXPECT_EQ(r, r2);
}

TEST_F(PushButtonFixture, RealClicksOnARadioGroup)
{
    oruPushButton* b1 = make(panel, 190, {10, 10}, 7);
    oruPushButton* b2 = make(panel, 191, {10, 40}, 7);
    oruGuiTest::pump(50);
    wxUIActionSimulator sim;
    oruGuiTest::moveTo(b1, wxPoint(5, 5));
    sim.MouseClick();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return b1->getState(); }));
    oruGuiTest::moveTo(b2, wxPoint(5, 5));
    sim.MouseClick();
    ASSERT_TRUE(oruGuiTest::waitUntil([&] { return b2->getState(); }));
    EXPECT_FALSE(b1->getState());
    EXPECT_EQ(takeEvents(), (std::vector<int>{190, 191}));
}

// ---- Resource handler.

const char* const kXrc = R"(<?xml version="1.0"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_BUTTONS">
    <object class="oruPushButton" name="IDS_FULL">
      <pos>10,12</pos>
      <BITMAP_PATH>skins/</BITMAP_PATH><Type>1</Type><Group>2</Group><oruToolTip>on/off</oruToolTip>
      <STICKY>0</STICKY><HOVERING_SQUARE>1</HOVERING_SQUARE><midiAware>1</midiAware>
    </object>
    <object class="oruPushButton" name="IDS_PLAIN">
      <BITMAP_PATH>@</BITMAP_PATH><Type>9</Type>
    </object>
  </object>
</resource>)";

TEST_F(PushButtonFixture, ResourceHandlerReadsEveryProperty)
{
    oruXrcTestResource xrc(root->path(), kXrc, {new oruPushButtonXmlHandler});
    wxPanel* loaded = xrc.panel(frame, "IDS_BUTTONS");
    ASSERT_NE(loaded, nullptr);
    auto* full = xrc.find<oruPushButton>(loaded, "IDS_FULL");
    auto* plain = xrc.find<oruPushButton>(loaded, "IDS_PLAIN");
    ASSERT_TRUE(full && plain);
    EXPECT_EQ(full->BITMAP_PATH, "skins");
    EXPECT_EQ(full->Type, 1);
    EXPECT_EQ(full->m_width, 30);
    EXPECT_EQ(full->Group, 2);
    EXPECT_EQ(full->m_tipFormat, "on/off");
    EXPECT_FALSE(full->STICKY);
    EXPECT_TRUE(full->HOVERING_SQUARE);
    EXPECT_TRUE(full->midiAware);
    EXPECT_TRUE(plain->STICKY);  // no property: it toggles
    EXPECT_EQ(plain->Group, 0);
    EXPECT_FALSE(plain->HOVERING_SQUARE);
    EXPECT_EQ(plain->m_width, 1);  // no faces in the data root
}

}  // namespace
