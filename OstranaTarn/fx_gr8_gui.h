#pragma once
// fx_gr8_gui: the panel of the eight-band graphic equaliser fx_gr8. Per band a gain slider
// (dB, reported to the host; its tip shows the gain and the band's frequency), a reset button
// (the gain back to 0 dB) and a tweak button that opens the filter band editor on the band.
// The frequency is only read here; the editor changes it.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class fx_gr8_gui : public oruBoundPanel {
public:
    fx_gr8_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);

    static constexpr int kBands = 8;
    // Gain and frequency stock ids of band k (0..7).
    static int gainId(int band);
    static int frequencyId(int band);

protected:
    void OnKnob(const oruPanelBinding& binding, oruControl& knob) override;
    void afterRefresh() override;

private:
    // The slider's tip from its gain and the band's frequency as the module reports it
    // (shown at once when its tip shows, or when `showNow`).
    void showTip(int band, float gainDb, bool showNow);
};
