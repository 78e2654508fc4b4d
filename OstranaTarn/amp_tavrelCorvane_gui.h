#pragma once
// amp_tavrelCorvane_gui: the panel of the two-channel amplifier amp_tavrelCorvane: the channel
// switch (pressed: lead, released: clean), the bright switch of the clean channel, volume and
// gain boost of the lead channel, and nine knobs (two gains, bass, middle, treble, resonance,
// presence, output, reverb). The channel decides which controls can be used, so every refresh
// applies the channel rules, and the channel switch refreshes at once.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class amp_tavrelCorvane_gui : public oruAmpFamilyPanel {
public:
    amp_tavrelCorvane_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                          const int position[2]);

protected:
    void afterRefresh() override { applyCorvaneChannelRules(); }
};
