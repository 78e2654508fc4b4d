#pragma once
// power_tavrelCorvane_gui: the panel of the Corvane power amplifier: resonance, presence and
// output knobs, with the amplifier family's lower button group.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class power_tavrelCorvane_gui : public oruAmpFamilyPanel {
public:
    power_tavrelCorvane_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                            const int position[2]);
};
