#pragma once
// Where the controls ask the outside world: which modifier keys are held, where the pointer
// is on screen, what time it is, and the timers they start. The defaults ask the GUI
// library; tests install their own to drive a control without real input (and must restore
// the defaults, oruUiProviders::restoreDefaults, when they end). GUI thread only.
//
// The system's key state is a round trip to the display server. The value model asks for
// Ctrl at every value change and every knob paint; with the default query that question goes
// to the system only while the user works a control (a control pressed, or one of its pointer
// handlers running): values the program sets and paints between gestures count Ctrl as not
// held. An installed query is asked every time.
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

    // The user works a control while one of these lives (its pointer handlers), or while a
    // control is pressed (notePress).
    class InputScope {
    public:
        InputScope();
        ~InputScope();
        InputScope(const InputScope&) = delete;
        InputScope& operator=(const InputScope&) = delete;
    };
    static void notePress(bool pressed);  // a control's press began (true) or ended (false)
    static bool userInputActive();
};
