#pragma once
// compressor_simple_gui: the panel of the compressor compressor_simple: compression,
// threshold, attack and volume knobs, and a bar showing the present gain reduction, updated
// about ten times a second by a one-shot timer that each update re-arms (id 100; the first
// update 50 ms after construction, then 100 ms after the end of each). 24 dB of reduction
// fill the bar; a disabled or unprepared compressor shows it empty.
//
// The timer stops when the module leaves the panel, and each update first checks that the
// module is still there.
//
// Threads: GUI thread.
#include "oruBoundPanel.h"

class wxTimer;
class wxTimerEvent;

class compressor_simple_gui : public oruBoundPanel {
public:
    compressor_simple_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                          const int position[2]);
    ~compressor_simple_gui() override;

    void OnTimer(wxTimerEvent& event);
    void OnCoreDetached() override;
    wxTimer* timer() const { return m_pTimer; }

    static constexpr int kTimerId = 100;

private:
    wxTimer* m_pTimer = nullptr;  // the meter's one-shot timer; owned
    bool m_bInTimer = false;      // an update runs (its repaint may dispatch events)
};

// The compressor's gain reduction in dB (read only; not in the stock catalogue).
inline constexpr int kOruCompressorGainReduction = 120;
