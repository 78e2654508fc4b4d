#pragma once
// Where the controls ask the outside world: which modifier keys are held, where the pointer
// is on screen, what time it is, and the timers they start. The defaults ask the GUI
// library; tests install their own to drive a control without real input (and must restore
// the defaults, oruUiProviders::restoreDefaults, when they end). GUI thread only.
#include <cstdint>
#include <functional>

#include <wx/defs.h>
#include <wx/gdicmn.h>

class wxEvtHandler;
class wxTimer;

struct oruUiProviders {
    std::function<bool(wxKeyCode)> keyHeld;                  // wxGetKeyState
    std::function<wxPoint()> pointerPosition;                // wxGetMousePosition, screen pixels
    std::function<int64_t()> nowMilliseconds;                // a steady clock
    std::function<wxTimer*(wxEvtHandler* owner, int id)> makeTimer;  // new wxTimer(owner, id)

    static oruUiProviders& current();  // the installed set
    static void restoreDefaults();     // the GUI library's own, and the Ctrl query of the value model
};
