#pragma once
// chorus_gui: the panel of the chorus: delay, mix, feedback, speed, depth, stereo width and
// filter colouring knobs.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class chorus_gui : public oruBoundPanel {
public:
    chorus_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};
