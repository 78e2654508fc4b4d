#pragma once
// amp_tavrelBrimstar_gui: the panel of the three-channel amplifier amp_tavrelBrimstar (clean,
// crunch, ultra). A three-way selector and three select buttons choose the channel (the module
// keeps at most one of its channel switches 180 ultra, 181 crunch, 182 clean on); the two gain
// knobs are labelled after the channel ("VOLUME" alone on clean, "GAIN" and "VOLUME"
// otherwise) and the second is usable only off the clean channel. Every channel change is
// followed by a refresh, which snaps the selector onto the module's channel and lights the select
// button of that channel (a program load or the host's automation refreshes the same way).
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class amp_tavrelBrimstar_gui : public oruAmpFamilyPanel {
public:
    amp_tavrelBrimstar_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                           const int position[2]);

protected:
    void OnKnob(const oruPanelBinding& binding, oruControl& knob) override;
    void refreshBinding(const oruPanelBinding& binding, wxWindow& control) override;
    void afterRefresh() override;

private:
    // The channel the panel shows (0 clean, 1 crunch, 2 ultra) from the module's switches;
    // -1 while none is on.
    int shownChannel();
};
