#pragma once
// reverb_2_gui: the panel of the reverb reverb_2: five knobs (length, wet level, pre-delay,
// modulation, damping; reported to the host) and three character buttons, each opening the
// filter band editor on one of the reverb's character filters (nothing on the panel shows
// them, so nothing is refreshed after).
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class reverb_2_gui : public oruBoundPanel {
public:
    reverb_2_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};
