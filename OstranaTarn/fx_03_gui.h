#pragma once
// fx_03_gui: the panel of the sweep effect fx_03: from and to frequency, LFO rate, feedback,
// depth, colouring and stereo knobs, and the sweep shape buttons sine and ramp (reported to
// the host).
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class fx_03_gui : public oruBoundPanel {
public:
    fx_03_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};

// The sweep's shape (switch: true sine, false ramp; not in the stock catalogue).
inline constexpr int kOruSweepSine = 185;
