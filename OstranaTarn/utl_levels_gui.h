#pragma once
// utl_levels_gui: the panel of the level meter utl_levels: the left and right meters, updated
// ten times a second by a periodic timer (id 100), and the output level knob with its learn
// button: while a learn runs (about five seconds) the panel sets the output level so that the
// loudest peak since the press reaches 0 dB. Pressing the button again or turning the knob
// stops a learn. The timer stops when the module leaves the panel, and each tick first checks
// that the module is still there.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"
#include "oruPanelRules.h"

class wxTimer;
class wxTimerEvent;

class utl_levels_gui : public oruBoundPanel {
public:
    utl_levels_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
    ~utl_levels_gui() override;

    int getButtonMask() override { return 40; }
    void OnCoreDetached() override;
    void OnTimer(wxTimerEvent& event);

    wxTimer* timer() const { return m_pTimer; }
    bool learning() const { return m_learn.running(); }

    static constexpr int kTimerId = 100;
    static constexpr int kTickMs = 100;

protected:
    void afterCreate() override;
    void OnKnob(const oruPanelBinding& binding, oruControl& knob) override;
    void OnButton(const oruPanelBinding& binding, wxWindow& button) override;

private:
    wxTimer* m_pTimer = nullptr;  // the meters' periodic timer; owned
    oruLevelLearn m_learn;        // the learn in progress, if any
};

// The level meter's own parameters (not in the stock catalogue).
enum : int {
    kOruLevelsLeft = 129,       // float: left level, dB
    kOruLevelsRight = 130,      // float: right level, dB
    kOruLevelsPeakReset = 131,  // any write: the peak hold starts again
    kOruLevelsPeakHold = 133,   // float: highest level since the reset, dB
};
