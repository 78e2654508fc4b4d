#pragma once
// ped_screamer_gui: the panel of the overdrive pedal ped_screamer: drive, tone, volume, bass,
// middle and mix knobs and the germanium switch (diode kind; not reported to the host).
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class ped_screamer_gui : public oruBoundPanel {
public:
    ped_screamer_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);
};

// The pedal's germanium switch (not in the stock catalogue).
inline constexpr int kOruScreamerGermanium = 60;
