#pragma once
// utl_tuner_gui: the panel of the tuner utl_tuner: the reference pitch knob (whole hertz), the
// mute and noise buttons, and two displays animated ten times a second from the tuner's
// readings: the needle meter and the strobe strip (drawn by oruTunerTick). A one-shot timer
// (id 99) re-arms itself after each drawing, every 100 ms while the module is active and every
// second while it is not (nothing is drawn then). The timer stops when the module leaves the
// panel, and each tick first checks that the module is still there.
//
// Threads: GUI thread.
#include <memory>

#include "oruBoundPanel.h"
#include "utl_tuner_gui_display.h"

class oruBitmap;
class wxTimer;
class wxTimerEvent;

class utl_tuner_gui : public oruBoundPanel {
public:
    utl_tuner_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
    ~utl_tuner_gui() override;

    int getButtonMask() override { return 43; }
    void OnCoreDetached() override;
    void OnTimer(wxTimerEvent& event);

    wxTimer* timer() const { return m_pTimer; }
    const oruTunerDisplayState& displayState() const { return m_state; }

    static constexpr int kTimerId = 99;
    static constexpr int kActiveMs = 100, kInactiveMs = 1000;

protected:
    // A note's name is asked for by selecting it first (noteName): the selection is set here.
    bool setsOnEditorThread(int id) const override;
    void afterCreate() override;
    void refreshBinding(const oruPanelBinding& binding, wxWindow& control) override;
    void afterRefresh() override;
    void OnButton(const oruPanelBinding& binding, wxWindow& button) override;

private:
    // The name of a note, asked of the module (select it, then read the text).
    std::string noteName(int note);

    wxTimer* m_pTimer = nullptr;                    // the display's one-shot timer; owned
    std::unique_ptr<oruBitmap> m_pGraphBackground;  // the meter's clean picture with its scale ticks
    std::unique_ptr<oruBitmap> m_pStrobeBackground; // the strobe's clean picture
    oruTunerDisplayState m_state;                   // what the displays keep between ticks
};

// The tuner's own parameters (not in the stock catalogue).
enum : int {
    kOruTunerCents = 175,       // float: deviation from the nearest note, positive when sharp
    kOruTunerNote = 176,        // int: the nearest note, 0..95
    kOruTunerReference = 177,   // float: the reference pitch of A, Hz
    kOruTunerStrength = 204,    // float: detection strength (above 1.5: trusted)
    kOruTunerSelectNote = 251,  // int: selects the note whose name 252 gives next
    kOruTunerNoteName = 252,    // text: the selected note's name
};
