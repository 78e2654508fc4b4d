// The editor's modal-window stack and its skinned message box: panels disabled across nested
// dialogs, the guard that outlives its editor, the buttons each style gets, the answers, the
// text's lines on the double-size canvas, the 2:1 face with its bevel and the length limit;
// and the box answered as a person answers it, with real clicks on its buttons and real keys
// (XTest): each press ends it with its button's answer, it leaves the modal stack, the panels
// take input again and the next box answers too.
#include <gtest/gtest.h>

#include <wx/image.h>

#include "oruEditorTestBench.h"
#include "oruLogCapture.h"
#include "oruQuestionBoxDriver.h"
#include "oruStaticText.h"

namespace {

int countRows(oruLogCapture& capture, const std::string& text)
{
    int count = 0;
    for (const auto& row : capture.rows()) count += row.text.find(text) != std::string::npos;
    return count;
}

class ModalStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        oruTestPanel::styles().clear();
        b = std::make_unique<oruEditorTestBench>(4);
        b->skin.writeBackground("test_gain", 128, 120, 40, 40);
        b->engine->append("test_gain");
        b->engine->append("test_gain");
        ASSERT_NE(b->open(), nullptr);
    }
    void TearDown() override { b.reset(); }

    bool panelsEnabled(bool enabled)
    {
        for (int k = 0; k < b->engine->getModuleCount(); ++k)
            if (b->panel(k)->IsThisEnabled() != enabled) return false;
        return true;
    }

    std::unique_ptr<oruEditorTestBench> b;
};

}  // namespace

TEST_F(ModalStack, NestedDialogsKeepPanelsDisabledUntilBothAreGoneInEitherOrder)
{
    wxWindow* first = b->frame;
    wxWindow* second = b->gui;
    for (bool firstOut : {true, false}) {
        b->gui->storeModalWindowOnStack(first);
        EXPECT_TRUE(panelsEnabled(false));
        EXPECT_FALSE(isForeignWindowInputEnabled());
        b->gui->storeModalWindowOnStack(second);
        b->gui->removeModalWindowOnStack(firstOut ? first : second);
        EXPECT_TRUE(panelsEnabled(false)) << firstOut;
        EXPECT_FALSE(isForeignWindowInputEnabled());
        b->gui->removeModalWindowOnStack(firstOut ? second : first);
        EXPECT_TRUE(panelsEnabled(true)) << firstOut;
        EXPECT_TRUE(isForeignWindowInputEnabled());
        EXPECT_EQ(b->gui->modalStackDepth(), 0u);
    }
}

TEST_F(ModalStack, AWindowPushedTwiceNeedsTwoRemovalsAndAnUnknownOneChangesNothing)
{
    oruLogCapture capture;
    b->gui->storeModalWindowOnStack(b->frame);
    b->gui->storeModalWindowOnStack(b->frame);
    b->gui->removeModalWindowOnStack(b->gui);  // not on the stack
    EXPECT_EQ(b->gui->modalStackDepth(), 2u);
    b->gui->removeModalWindowOnStack(b->frame);
    EXPECT_TRUE(panelsEnabled(false));
    b->gui->removeModalWindowOnStack(b->frame);
    EXPECT_TRUE(panelsEnabled(true));
    EXPECT_EQ(countRows(capture, "A modal dialog is now closed."), 3);
    EXPECT_EQ(countRows(capture, "A modal dialog is now opened."), 2);
}

TEST_F(ModalStack, AGuardOutlivingItsEditorLeavesTheGoneEditorAlone)
{
    auto guard = std::make_unique<autoModalWindow<wxWindow>>();
    guard->set(b->frame, b->gui);
    EXPECT_EQ(b->gui->modalStackDepth(), 1u);
    b->engine->OnDestroyGUI();  // the host closed the editor while the dialog ran
    b->gui = nullptr;
    EXPECT_TRUE(guard->m_guiAlive.expired());
    guard.reset();  // reaches nothing of the destroyed editor
    // A guard whose editor lives removes its dialog.
    ASSERT_NE(b->open(), nullptr);
    {
        autoModalWindow<wxWindow> live;
        live.set(b->frame, b->gui);
        EXPECT_EQ(b->gui->modalStackDepth(), 1u);
    }
    EXPECT_EQ(b->gui->modalStackDepth(), 0u);
}

namespace {

struct Button {
    wxString label;
    int id;
    int x;  // relative to the dialog's width W: x = W / 2 + offset
};

class MessageBox : public ModalStack {
protected:
    // The text buttons of a box of `style`, left to right.
    std::vector<std::pair<oruStaticText*, wxPoint>> buttonsOf(oruMessageDialog& dialog)
    {
        std::vector<std::pair<oruStaticText*, wxPoint>> out;
        for (wxWindow* w : dialog.GetChildren())
            if (auto* text = dynamic_cast<oruStaticText*>(w)) out.push_back({text, text->GetPosition()});
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& c) { return a.second.x < c.second.x; });
        return out;
    }
};

}  // namespace

TEST_F(MessageBox, EachStyleGetsItsButtonsAndIcon)
{
    struct Case {
        long style;
        const char* icon;
        std::vector<Button> buttons;
    };
    const Case cases[] = {
        {wxYES | wxNO, "mb_exclamation", {{"Yes", XRCID("IDS_WXYES"), -90}, {"No", XRCID("IDS_WXNO"), 10}}},
        {wxOK | wxICON_HAND, "mb_error", {{"Ok", XRCID("IDS_WXOK"), -40}}},
        {wxCANCEL, "mb_exclamation", {{"Cancel", XRCID("IDS_WXCANCEL"), -40}}},
        {wxOK | wxYES, "mb_exclamation", {{"Yes", XRCID("IDS_WXYES"), -40}}},
        {wxCANCEL | wxNO, "mb_exclamation", {{"No", XRCID("IDS_WXNO"), -40}}},
        {wxOK | wxICON_QUESTION | wxICON_HAND, "mb_error", {{"Ok", XRCID("IDS_WXOK"), -40}}},
        {wxOK | wxICON_QUESTION, "mb_question", {{"Ok", XRCID("IDS_WXOK"), -40}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oruMessageDialog::iconName(c.style), c.icon) << c.style;
        oruMessageDialog dialog(b->gui, c.style, "Hello");
        EXPECT_EQ(b->gui->modalStackDepth(), 1u);
        const wxSize size = dialog.GetSize();
        const auto buttons = buttonsOf(dialog);
        ASSERT_EQ(buttons.size(), c.buttons.size()) << c.style;
        for (size_t i = 0; i < buttons.size(); ++i) {
            EXPECT_EQ(buttons[i].first->m_label, c.buttons[i].label) << c.style;
            EXPECT_EQ(buttons[i].first->GetId(), c.buttons[i].id) << c.style;
            EXPECT_EQ(buttons[i].second, wxPoint(size.GetWidth() / 2 + c.buttons[i].x, size.GetHeight() - 32)) << c.style;
            EXPECT_EQ(buttons[i].first->GetSize(), wxSize(80, 22));
        }
    }
    EXPECT_EQ(b->gui->modalStackDepth(), 0u);
}

TEST_F(MessageBox, TheAnswerIsReturnedAndLogged)
{
    struct Case {
        long style;
        int answer;
        const char* row;
    };
    const Case cases[] = {{wxYES | wxNO, 8, "(User clicks NO)"},
                          {wxYES | wxNO, 2, "(User clicks YES)"},
                          {wxOK | wxICON_HAND, 4, "(User clicks OK)"},
                          {wxCANCEL, 16, "(User clicks CANCEL)"}};
    for (const Case& c : cases) {
        oruLogCapture capture;
        oruGuiTest::dialogAnswers.push_back(c.answer);
        EXPECT_EQ(b->gui->oruMessage(c.style, "Sure %d?", 3), c.answer);
        EXPECT_EQ(countRows(capture, c.row), 1);
        EXPECT_EQ(countRows(capture, "\"Sure 3?\""), 1);
        EXPECT_EQ(b->gui->modalStackDepth(), 0u);
    }
}

TEST_F(MessageBox, ALongTextIsCutAtItsLimit)
{
    oruLogCapture capture;
    oruGuiTest::dialogAnswers.push_back(4);
    const std::string text(1500, 'x');
    b->gui->oruMessage(wxOK, "%s", text.c_str());
    EXPECT_EQ(countRows(capture, "\"" + std::string(1022, 'x') + "\""), 1);
    EXPECT_EQ(countRows(capture, std::string(1023, 'x')), 0);
}

namespace {

// Rows of the canvas holding a dark pixel (the text is black on the white canvas).
std::vector<int> darkRows(const oruBitmap& canvas)
{
    std::vector<int> rows;
    for (int y = 0; y < canvas.GetHeight(); ++y)
        for (int x = 0; x < canvas.GetWidth(); ++x) {
            uint8_t r, g, bl, a;
            canvas.getPixel(x, y, r, g, bl, a);
            if (r < 100) {
                rows.push_back(y);
                break;
            }
        }
    return rows;
}

}  // namespace

TEST_F(MessageBox, LinesStandAt28PixelStepsOnTheDoubleCanvas)
{
    int icon = 0, width = 0, height = 0;
    std::unique_ptr<oruBitmap> canvas = oruMessageDialog::composeCanvas(wxOK, "a\n\nb", &icon, &width, &height);
    ASSERT_TRUE(canvas && canvas->IsOk());
    EXPECT_EQ(icon, 0);  // no icon file in this skin
    EXPECT_EQ(canvas->GetWidth(), 2 * width);
    const std::vector<int> rows = darkRows(*canvas);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 40);
    EXPECT_LT(rows.front(), 68);
    for (int y : rows) EXPECT_FALSE(y >= 70 && y < 96) << "empty line drawn at " << y;
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](int y) { return y >= 96 && y < 124; }));
}

TEST_F(MessageBox, TheFaceIsTheCanvasHalvedWithARaisedEdge)
{
    // A background smaller than the canvas sits centred on its bottom edge.
    wxImage red(100, 50);
    red.SetRGB(wxRect(0, 0, 100, 50), 220, 20, 20);
    ASSERT_TRUE(red.SaveFile(b->skin.root() + "/skins/mb_background.jpg", wxBITMAP_TYPE_JPEG));
    oruMessageDialog dialog(b->gui, wxOK, "Hello there");
    const oruBitmap* face = dialog.face();
    ASSERT_NE(face, nullptr);
    const int w = face->GetWidth(), h = face->GetHeight();
    EXPECT_EQ(dialog.GetSize(), wxSize(w, h));
    uint8_t r, g, bl, a;
    face->getPixel(w / 2, h - 8, r, g, bl, a);  // inside the background's 25 face rows
    EXPECT_GT(r, 180);
    EXPECT_LT(g, 70);
    // The right edge and the bottom edge are darker than the pixels beside them.
    face->getPixel(w / 2, h - 8, r, g, bl, a);
    const uint8_t inside = r;
    face->getPixel(w - 1, h - 8, r, g, bl, a);
    EXPECT_LT(r, inside);
    face->getPixel(w / 2, h - 2, r, g, bl, a);
    EXPECT_LT(r, inside);
}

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

// The box shown for real and played by a person (XTest).
class MessageBoxInput : public ModalStack {
protected:
    void SetUp() override
    {
        ModalStack::SetUp();
        ASSERT_TRUE(oruGuiTest::waitUntil([&] { return b->gui->IsShownOnScreen(); }, 5000));
    }
    void TearDown() override
    {
        oruGuiTest::dialogAnswers.clear();
        ModalStack::TearDown();
    }
    // Shows a box of `style` and plays `steps` on it; the answer the box ended with.
    int answer(long style, std::deque<Step> steps, const char* what)
    {
        oruQuestionBoxDriver person(std::move(steps));
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        const int result = b->gui->oruMessage(style, "%s", what);
        person.expectAnswered(what);
        EXPECT_EQ(oruQuestionBoxDriver::shownModalDialog(), nullptr) << what << ": the box is still there";
        EXPECT_EQ(b->gui->modalStackDepth(), 0u) << what;
        EXPECT_TRUE(b->panel(0)->IsThisEnabled()) << what;
        return result;
    }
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
