// A bank export through the engine with the real file selector installed (the editor
// services of the wx GUI), the name typed with a person's keys: the bank file lands where
// the user pointed, with its extension, and an existing file is only replaced after "Overwrite
// file?" was answered Yes, also when the name was typed without the extension.
#include "bankEngine.h"

#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <deque>
#include <functional>

#include "oruFileSelector.h"
#include "oruGuiTest.h"
#include "oruWxEditorServices.h"

namespace {

bool noShift() { return false; }

// Keys for the selector while it runs modally: each step waits until the dialog is shown
// and its name field has the focus, then sends its keys; a step that answers false is tried
// again at the next tick.
class Typist {
public:
    explicit Typist(std::deque<std::function<bool(wxUIActionSimulator&)>> steps) : m_steps(std::move(steps))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        m_timer.Start(80);
    }
    bool finished() const { return m_steps.empty(); }

private:
    void tick()
    {
        if (m_steps.empty()) return;
        oruFileSelector* shown = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* s = dynamic_cast<oruFileSelector*>(w); s && s->IsShownOnScreen()) shown = s;
        if (!shown) return;
        if (wxWindow::FindFocus() != shown->nameField()) {
            shown->nameField()->SetFocus();
            return;
        }
        wxUIActionSimulator keys;
        if (m_steps.front()(keys)) m_steps.pop_front();
    }
    std::deque<std::function<bool(wxUIActionSimulator&)>> m_steps;
    wxTimer m_timer;
};

class SelectorExport : public BankStore {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        BankStore::SetUp();
        ImageBuilder user;
        user.header(2, 1, U"User").record(0, U"Clean", 12).record(3, U"Lead", 20);
        putBank(0, ImageBuilder().header(2, 0, U"Factory").record(0, U"F", 8).bytes);
        putBank(1, user.bytes);
        take(1);
        home = m_root + "/home";
        std::filesystem::create_directory(home);
        const char* previous = std::getenv("HOME");
        m_previousHome = previous ? previous : "";
        setenv("HOME", home.c_str(), 1);
        m_previousServices = oruInstallEditorServices(&m_services);
        oruLogSetShiftQuery(&noShift);
        engine = std::make_unique<BankEngine<float, 0>>();
        oruGuiTest::dialogAnswers.clear();
        oruGuiTest::dialogsShown = 0;
    }
    void TearDown() override
    {
        engine.reset();
        oruLogSetShiftQuery(nullptr);
        oruInstallEditorServices(m_previousServices);
        setenv("HOME", m_previousHome.c_str(), 1);
        oruGuiTest::dialogAnswers.clear();
        BankStore::TearDown();
    }

    std::unique_ptr<BankEngine<float, 0>> engine;
    std::string home;

private:
    oruWxEditorServices m_services;
    oruEditorServices* m_previousServices = nullptr;
    std::string m_previousHome;
};

}  // namespace

TEST_F(SelectorExport, TheBankFileLandsWhereTheUserPointed)
{
    engine->setCurrent(1, -1);
    Typist typist({[](wxUIActionSimulator& keys) {
        keys.Text("live");
        keys.Char(WXK_RETURN);
        return true;
    }});
    oruGuiTest::dialogAnswers.push_back(oruGuiTest::kShowModal);
    EXPECT_EQ(engine->exportBank(), 1);
    EXPECT_TRUE(typist.finished());
    EXPECT_EQ(fileBytes(home + "/live.bank"), fileBytes(bankPath(1)));
    EXPECT_EQ(oruGuiTest::dialogsShown, 1);  // the selector alone: nothing to overwrite
}

TEST_F(SelectorExport, AnExistingFileIsReplacedOnlyAfterConsent)
{
    engine->setCurrent(1, -1);
    std::ofstream(home + "/take1.bank") << "keep me";
    const std::vector<uint8_t> before = fileBytes(home + "/take1.bank");

    // Typed without the extension: the question is still asked, No keeps the file, Escape
    // closes the selector with nothing chosen.
    Typist refuse({[](wxUIActionSimulator& keys) {
                       keys.Text("take1");
                       keys.Char(WXK_RETURN);
                       return true;
                   },
                   [](wxUIActionSimulator& keys) {
                       if (oruGuiTest::dialogsShown < 2) return false;  // the question comes first
                       keys.Char(WXK_ESCAPE);
                       return true;
                   }});
    oruGuiTest::dialogAnswers = {oruGuiTest::kShowModal, wxID_NO};
    EXPECT_EQ(engine->exportBank(), 1);
    EXPECT_TRUE(refuse.finished());
    EXPECT_EQ(oruGuiTest::dialogsShown, 2);
    EXPECT_EQ(fileBytes(home + "/take1.bank"), before);
    EXPECT_FALSE(std::filesystem::exists(home + "/take1"));

    Typist agree({[](wxUIActionSimulator& keys) {
        keys.Text("take1");
        keys.Char(WXK_RETURN);
        return true;
    }});
    oruGuiTest::dialogAnswers = {oruGuiTest::kShowModal, wxID_YES};
    EXPECT_EQ(engine->exportBank(), 1);
    EXPECT_TRUE(agree.finished());
    EXPECT_EQ(fileBytes(home + "/take1.bank"), fileBytes(bankPath(1)));
}
