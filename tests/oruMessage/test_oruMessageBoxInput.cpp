// The foundation message box (the toolkit's own dialog through the GUI runner) answered as a
// person answers it: a real click on each button and the keys Return, Escape and Space
// (XTest). Each style the program uses ends with the answer of the button pressed; Escape on
// a box without Cancel declines (No on Yes/No, OK on OK alone), never 0 and never Yes.
#include <gtest/gtest.h>

#include <wx/frame.h>

#include "oruMessage.h"
#include "oruMessageGui.h"
#include "oruNativeBox.h"

namespace {

using Step = oruQuestionBoxDriver::Step;

class NativeBoxInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        m_previous = oruMessageSetRunner(&m_runner);
        // The program's window behind the boxes (the pointer simulation scales by it).
        m_frame = new wxFrame(nullptr, wxID_ANY, "behind the box", wxPoint(0, 0), wxSize(300, 200));
        m_frame->Show();
    }
    void TearDown() override
    {
        if (m_frame) m_frame->Destroy();
        oruGuiTest::pump(20);
        oruMessageSetRunner(m_previous);
        oruGuiTest::dialogAnswers.clear();
    }
    int answer(long style, std::deque<Step> steps, const char* what)
    {
        oruNativeBoxWatch watch;
        oruQuestionBoxDriver person(std::move(steps));
        person.find = [&watch] { return watch.open(); };
        person.endHung = &oruNativeBox::endHung;
        oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
        const int result = oruMessage(style, "%s", what);
        person.expectAnswered(what);
        EXPECT_EQ(watch.shown, 1) << what;
        EXPECT_FALSE(oruMessageIsOpen()) << what;
        return result;
    }

private:
    oruMessageGuiRunner m_runner;
    oruMessageRunner* m_previous = nullptr;
    wxFrame* m_frame = nullptr;
};

Step key(int code) { return oruQuestionBoxDriver::key(code, wxMOD_NONE, &oruNativeBox::focused); }

}  // namespace

TEST_F(NativeBoxInput, EveryStyleTheProgramUsesAnswersClicksAndKeys)
{
    struct Case {
        const char* what;
        long style;
        std::deque<Step> steps;
        int expected;
    };
    const long okError = wxOK | wxICON_HAND, okInfo = wxOK | wxICON_INFORMATION;
    const long okCancel = wxOK | wxCANCEL | wxICON_EXCLAMATION, yesNoError = wxYES_NO | wxICON_HAND;
    const std::vector<Case> cases = {
        {"OK clicked", wxOK, {oruNativeBox::click("OK")}, wxOK},
        {"Return on OK", wxOK, {key(WXK_RETURN)}, wxOK},
        {"Escape on OK", okError, {key(WXK_ESCAPE)}, wxOK},
        {"Space on OK", okInfo, {key(WXK_SPACE)}, wxOK},
        {"Cancel clicked", okCancel, {oruNativeBox::click("Cancel")}, wxCANCEL},
        {"OK clicked on OK/Cancel", okCancel, {oruNativeBox::click("OK")}, wxOK},
        {"Escape on OK/Cancel", okCancel, {key(WXK_ESCAPE)}, wxCANCEL},
        {"Yes clicked", wxYES_NO, {oruNativeBox::click("Yes")}, wxYES},
        {"No clicked", wxYES_NO, {oruNativeBox::click("No")}, wxNO},
        {"Return on Yes/No", wxYES_NO, {key(WXK_RETURN)}, wxYES},
        {"Escape on Yes/No", wxYES_NO, {key(WXK_ESCAPE)}, wxNO},
        {"Escape on Yes/No with the error icon", yesNoError, {key(WXK_ESCAPE)}, wxNO},
        {"No clicked with the error icon", yesNoError, {oruNativeBox::click("No")}, wxNO},
    };
    for (const Case& c : cases) EXPECT_EQ(answer(c.style, c.steps, c.what), c.expected) << c.what;
}
