#pragma once
// pre_tavrelCorvane_gui: the panel of the preamplifier pre_tavrelCorvane: the channel, bright
// and boost switches and seven knobs (two gains, bass, middle, treble, output, reverb), with
// the amplifier's channel rules. The module keeps a first gain and a tone stack per channel,
// so the channel switch's refresh also shows the other channel's values.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class pre_tavrelCorvane_gui : public oruAmpFamilyPanel {
public:
    pre_tavrelCorvane_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                          const int position[2]);

protected:
    void afterRefresh() override { applyCorvaneChannelRules(); }
};
