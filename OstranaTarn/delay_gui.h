#pragma once
// delay_gui and delay2_gui: the panels of the multi-tap delay. Knobs for the delay time (its
// tip shows milliseconds and the tempo in beats per minute), the direct tap, the taps, the
// feedback, the mix and the depth, and a tap-tempo button. Only delay2 is a registered module
// type: its panel (delay2_gui) shares everything of delay_gui but its background, and the
// shared creation removes the second and third tap with their labels for a delay2 module.
//
// The tap button writes the tap parameter; a tap that changes the delay (the second of two
// taps less than a second apart) refreshes the panel at once, which moves the delay knob and
// releases the button. After a first tap the button stays down, waiting for the next.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class delay_gui : public oruBoundPanel {
public:
    delay_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);

protected:
    delay_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2],
              const char* background);
    void afterCreate() override;
    void afterRefresh() override;
    void OnKnob(const oruPanelBinding& binding, oruControl& knob) override;
    void OnButton(const oruPanelBinding& binding, wxWindow& button) override;

private:
    // The delay knob's tip from its own value (whole-number rule included).
    void showDelayTip(bool showNow);
};

class delay2_gui : public delay_gui {
public:
    delay2_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};
