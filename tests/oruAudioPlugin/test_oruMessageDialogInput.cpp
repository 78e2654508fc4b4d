// The editor's message box answered as a person answers it: real clicks on its buttons and
// real keys (XTest). Each press ends the box with its button's answer, the box leaves the
// modal stack, the panels take input again and the next box answers too.
#include <gtest/gtest.h>

#include "oruEditorTestBench.h"
#include "oruQuestionBoxDriver.h"
#include "oruStaticText.h"

namespace {

using Step = oruQuestionBoxDriver::Step;

oruMessageDialog* skinnedBox(wxDialog& box) { return dynamic_cast<oruMessageDialog*>(&box); }

// The box's button with this caption.
std::function<wxWindow*(wxDialog&)> button(const wxString& caption)
{
    return [caption](wxDialog& box) -> wxWindow* {
        if (oruMessageDialog* m = skinnedBox(box))
            for (oruStaticText* b : m->buttons())
                if (b->m_label == caption) return b;
        return nullptr;
    };
}

// A key once the box has given the keyboard focus to one of its buttons (a person sees the box
// and then presses).
bool buttonFocused(wxDialog& box)
{
    oruMessageDialog* m = skinnedBox(box);
    if (!m) return false;
    for (oruStaticText* b : m->buttons())
        if (b == wxWindow::FindFocus()) return true;
    return false;
}
Step key(int code, int modifiers = wxMOD_NONE) { return oruQuestionBoxDriver::key(code, modifiers, &buttonFocused); }
Step click(const wxString& caption) { return oruQuestionBoxDriver::clickOn(button(caption)); }
Step focusOn(const wxString& caption)
{
    return oruQuestionBoxDriver::waitFor([caption](wxDialog& box) {
        wxWindow* b = button(caption)(box);
        return b && b == wxWindow::FindFocus();
    });
}

class MessageBoxInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        b = std::make_unique<oruEditorTestBench>(4);
        b->skin.writeBackground("test_gain", 128, 120, 40, 40);
        b->engine->append("test_gain");
        ASSERT_NE(b->open(), nullptr);
        oruGuiTest::waitUntil([&] { return b->gui->IsShownOnScreen(); });
    }
    void TearDown() override
    {
        oruGuiTest::dialogAnswers.clear();
        b.reset();
    }

    // Shows a box of `style` and plays `steps` on it; the answer the box ended with.
    int answer(long style, std::deque<Step> steps, const char* what)
    {
        oruQuestionBoxDriver person(std::move(steps));
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        const int result = b->gui->oruMessage(style, "%s", what);
        EXPECT_FALSE(person.hung()) << what << ": the box did not answer";
        EXPECT_TRUE(person.finished()) << what;
        EXPECT_EQ(oruQuestionBoxDriver::shownModalDialog(), nullptr) << what << ": the box is still there";
        EXPECT_EQ(b->gui->modalStackDepth(), 0u) << what;
        EXPECT_TRUE(b->panel(0)->IsThisEnabled()) << what;
        return result;
    }

    std::unique_ptr<oruEditorTestBench> b;
};

}  // namespace

TEST_F(MessageBoxInput, EveryButtonAndKeyAnswers)
{
    struct Case {
        const char* what;
        long style;
        std::deque<Step> steps;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Yes clicked", wxYES_NO, {click("Yes")}, wxYES},
        {"No clicked", wxYES_NO, {click("No")}, wxNO},
        {"Return on Yes/No", wxYES_NO, {key(WXK_RETURN)}, wxYES},
        {"keypad Enter on Yes/No", wxYES_NO, {key(WXK_NUMPAD_ENTER)}, wxYES},
        {"Escape on Yes/No", wxYES_NO, {key(WXK_ESCAPE)}, wxNO},
        {"Space on the focused Yes", wxYES_NO, {focusOn("Yes"), key(WXK_SPACE)}, wxYES},
        {"Tab then Space", wxYES_NO, {key(WXK_TAB), focusOn("No"), key(WXK_SPACE)}, wxNO},
        {"Shift+Tab twice then Space", wxYES_NO,
         {key(WXK_TAB, wxMOD_SHIFT), focusOn("No"), key(WXK_TAB, wxMOD_SHIFT), focusOn("Yes"), key(WXK_SPACE)}, wxYES},
        {"Right then Return", wxYES_NO, {key(WXK_RIGHT), focusOn("No"), key(WXK_RETURN)}, wxNO},
        {"Return with No the default", wxYES_NO | wxNO_DEFAULT, {focusOn("No"), key(WXK_RETURN)}, wxNO},
        {"Ok clicked", wxOK | wxICON_HAND, {click("Ok")}, wxOK},
        {"Return on Ok", wxOK, {key(WXK_RETURN)}, wxOK},
        {"Escape on Ok", wxOK, {key(WXK_ESCAPE)}, wxOK},
        {"Space on Ok", wxOK, {key(WXK_SPACE)}, wxOK},
        {"Cancel clicked", wxOK | wxCANCEL, {click("Cancel")}, wxCANCEL},
        {"Escape on Ok/Cancel", wxOK | wxCANCEL, {key(WXK_ESCAPE)}, wxCANCEL},
        {"Return on Ok/Cancel", wxOK | wxCANCEL, {key(WXK_RETURN)}, wxOK},
        {"Escape on Cancel alone", wxCANCEL, {key(WXK_ESCAPE)}, wxCANCEL},
        {"a letter, then No clicked", wxYES_NO, {key('y'), click("No")}, wxNO},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.style, c.steps, c.what), c.expected) << c.what;
}

TEST_F(MessageBoxInput, AButtonHeldDownAsTheBoxEndsLeavesNoCapture)
{
    // The press answers; the release comes after the box has gone.
    auto moved = std::make_shared<bool>(false);
    std::deque<Step> steps = {
        [moved](wxDialog& box) {
            wxWindow* no = button("No")(box);
            if (!no || !no->IsShownOnScreen()) return false;
            const wxPoint at = no->ClientToScreen(wxPoint(20, 10));
            if (!*moved) wxUIActionSimulator().MouseMove(at);
            *moved = true;
            return wxGetMousePosition() == at;
        },
        [](wxDialog&) { return wxUIActionSimulator().MouseDown(); },
    };
    EXPECT_EQ(answer(wxYES_NO, steps, "held No"), wxNO);
    EXPECT_EQ(wxWindow::GetCapture(), nullptr);
    wxUIActionSimulator().MouseUp();
    oruGuiTest::pump(50);
    // The editor answers the next box as before.
    EXPECT_EQ(answer(wxYES_NO, {key(WXK_RETURN)}, "next box"), wxYES);
}

TEST_F(MessageBoxInput, TheFocusedButtonShowsItsFrame)
{
    // The pointer stays off the box, so only the focus draws a frame: Yes's top row is
    // looked at while it has the focus and again after Tab gave it to No.
    oruGuiTest::moveTo(b->frame, wxPoint(2, 2));
    auto topRow = [](wxWindow* w) {
        std::vector<uint32_t> row;
        if (auto pixels = oruGuiTest::grabWindow(w))
            for (int x = 0; x < pixels->GetWidth(); ++x) {
                uint8_t r, g, bl, a;
                pixels->getPixel(x, 0, r, g, bl, a);
                row.push_back(uint32_t(r) << 16 | uint32_t(g) << 8 | bl);
            }
        return row;
    };
    std::vector<uint32_t> focused, unfocused;
    auto grabYes = [&](std::vector<uint32_t>& into) {
        return [&](wxDialog& box) {
            oruGuiTest::pump(80);  // the repaint after the focus moved
            into = topRow(button("Yes")(box));
            return true;
        };
    };
    std::deque<Step> steps = {focusOn("Yes"), grabYes(focused), key(WXK_TAB), focusOn("No"), grabYes(unfocused),
                              key(WXK_ESCAPE)};
    EXPECT_EQ(answer(wxYES_NO, steps, "focus frame"), wxNO);
    ASSERT_EQ(focused.size(), 80u);
    ASSERT_EQ(unfocused.size(), 80u);
    EXPECT_NE(focused, unfocused) << "the focused button looks like the other";
}
