#pragma once
// A person at a question box: while the code under test waits in a box's modal loop, a timer
// finds the modal dialog on screen and plays its steps one per tick with real input (XTest
// through wxUIActionSimulator): move the pointer onto a window and click, press a key. A step
// answers true when it is done; false tries it again at the next tick (the pointer still on
// its way, the box not yet focused).
//
// A box that does not end after its steps hangs the program it belongs to; the driver does
// not let it hang the test: after `patienceTicks` ticks with the box still showing once its
// steps are done (or never done), it notes the failure (hung()) and ends the loop itself with
// kHungAnswer, so the test fails with a message instead of waiting for ever.
//
// The test pushes oruGuiTest::kShowModal first so the harness lets the box run for real.
// GUI thread.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "oruGuiTest.h"

class oruQuestionBoxDriver {
public:
    using Step = std::function<bool(wxDialog& box)>;
    static constexpr int kHungAnswer = -77;

    explicit oruQuestionBoxDriver(std::deque<Step> steps, int patienceTicks = 250) // 250 × 40 ms
        : m_steps(std::move(steps)), m_patience(patienceTicks)
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
        m_timer.Start(40);
    }
    ~oruQuestionBoxDriver() { m_timer.Stop(); }

    bool finished() const { return m_steps.empty(); }
    bool hung() const { return m_hung; }
    // Fails the test unless every step was played and the box answered.
    void expectAnswered(const std::string& what) const
    {
        EXPECT_FALSE(m_hung) << what << ": the box did not answer";
        EXPECT_TRUE(finished()) << what << ": not every step was played";
    }
    int boxesSeen() const { return m_boxesSeen; }

    // The modal dialog on screen, or null. A native box that the toolkit shows outside its
    // window list is found by `find` when given.
    static wxDialog* shownModalDialog()
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) return d;
        return nullptr;
    }
    std::function<wxDialog*()> find = &shownModalDialog;
    // Ends a box that did not answer (a native box has its own way).
    std::function<void(wxDialog&)> endHung = [](wxDialog& box) {
        if (box.IsModal()) box.EndModal(kHungAnswer);
    };

    // ---- Steps.

    // Pointer onto the screen point that `where` picks in the box (none yet: try again), then
    // one left click once the pointer is there.
    static Step clickAt(std::function<std::optional<wxPoint>(wxDialog&)> where)
    {
        auto moved = std::make_shared<bool>(false);
        return [=](wxDialog& box) {
            const std::optional<wxPoint> at = where(box);
            if (!at) return false;
            wxUIActionSimulator sim;
            if (!*moved) {
                sim.MouseMove(*at);
                *moved = true;
                return false;
            }
            if (wxGetMousePosition() != *at) return false;
            sim.MouseClick();
            return true;
        };
    }
    // The same on `client` (default: the middle) of the window that `target` picks in the box.
    static Step clickOn(std::function<wxWindow*(wxDialog&)> target, std::function<wxPoint(wxWindow&)> client = {})
    {
        return clickAt([=](wxDialog& box) -> std::optional<wxPoint> {
            wxWindow* w = target(box);
            if (!w || !w->IsShownOnScreen()) return std::nullopt;
            const wxSize size = w->GetClientSize();
            return w->ClientToScreen(client ? client(*w) : wxPoint(size.x / 2, size.y / 2));
        });
    }
    // A key (WXK_ code or character) with modifiers, once `ready` holds for the box.
    static Step key(int keyCode, int modifiers = wxMOD_NONE, std::function<bool(wxDialog&)> ready = {})
    {
        return [=](wxDialog& box) {
            if (ready && !ready(box)) return false;
            wxUIActionSimulator sim;
            sim.Char(keyCode, modifiers);
            return true;
        };
    }
    // Waits until `ready` holds (a focus moved, a frame shows); sends nothing.
    static Step waitFor(std::function<bool(wxDialog&)> ready)
    {
        return [=](wxDialog& box) { return ready(box); };
    }

private:
    void tick()
    {
        wxDialog* box = find ? find() : nullptr;
        if (!box) return;
        if (box != m_lastBox) {
            m_lastBox = box;
            ++m_boxesSeen;
            m_waited = 0;
        }
        if (!m_steps.empty() && m_steps.front()(*box)) {
            m_steps.pop_front();
            m_waited = 0;
            return;
        }
        if (++m_waited < m_patience) return;
        m_hung = true;
        m_steps.clear();
        if (endHung) endHung(*box);
    }

    std::deque<Step> m_steps;
    int m_patience;
    int m_waited = 0;
    int m_boxesSeen = 0;
    bool m_hung = false;
    wxDialog* m_lastBox = nullptr;
    wxTimer m_timer;
};
