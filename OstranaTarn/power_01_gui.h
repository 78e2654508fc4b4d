#pragma once
// power_01_gui: the panel of the generic power amplifier power_01: drive and output knobs.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class power_01_gui : public oruBoundPanel {
public:
    power_01_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};
