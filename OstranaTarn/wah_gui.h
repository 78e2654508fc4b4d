#pragma once
// wah_gui: the panel of the wah pedal: the lower and upper corner (frequency and Q),
// overtones, position and mix knobs, four mode buttons (BPM, MIDI, smart, auto; not reported
// to the host) and three filter buttons (low-, band-, high-pass; reported). The module keeps a
// position per mode, so a mode change shows that mode's position on the position knob.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class wah_gui : public oruBoundPanel {
public:
    wah_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);

protected:
    void OnButton(const oruPanelBinding& binding, wxWindow& button) override;
};

// The wah's mode (int: 0 BPM, 1 MIDI, 2 smart, 3 auto; not in the stock catalogue).
inline constexpr int kOruWahMode = 185;
