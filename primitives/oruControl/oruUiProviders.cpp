/*
 * Holds one replaceable set of input, clock and timer functions, and counts whether the user is
 * working a control. The value model's Ctrl question arrives at ctrlFromProviders, which reads the
 * installed set and, for the default key query, those counts.
 */
#include "oruUiProviders.h"

#include <algorithm>
#include <chrono>

#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "oruControlValue.h"

namespace {
// A count rather than a flag, so a handler nested in another does not end the outer one's scope.
int g_inputScopes = 0;    // pointer handlers of controls running now
int g_pressedControls = 0;  // controls pressed and not yet released

bool systemKeyHeld(wxKeyCode key) { return wxGetKeyState(key); }

oruUiProviders defaults()
{
    oruUiProviders p;
    p.keyHeld = &systemKeyHeld;
    p.pointerPosition = [] { return wxGetMousePosition(); };
    p.nowMilliseconds = [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    p.makeTimer = [](wxEvtHandler* owner, int id) { return new wxTimer(owner, id); };
    return p;
}

bool ctrlFromProviders()
{
    const auto& query = oruUiProviders::current().keyHeld;
    if (!query) return false;
    // The system is asked only while the user works a control (see the header).
    const auto* target = query.target<bool (*)(wxKeyCode)>();
    // target() is null when keyHeld wraps another kind of callable, so an installed query skips
    // this test.
    if (target && *target == &systemKeyHeld && !oruUiProviders::userInputActive()) return false;
    return query(WXK_CONTROL);
}
}  // namespace

oruUiProviders& oruUiProviders::current()
{
    // The first call also registers the Ctrl query, once.
    static oruUiProviders p = [] {
        oruControlValue::setCtrlKeyQuery(&ctrlFromProviders);
        return defaults();
    }();
    return p;
}

void oruUiProviders::restoreDefaults()
{
    // Assigns into the same object, so references from current() stay valid.
    current() = defaults();
    oruControlValue::setCtrlKeyQuery(&ctrlFromProviders);
}

oruUiProviders::InputScope::InputScope() { ++g_inputScopes; }

oruUiProviders::InputScope::~InputScope() { --g_inputScopes; }

// Clamped at 0: a stray release at 0 leaves 0, and the next press still counts 1.
void oruUiProviders::notePress(bool pressed) { g_pressedControls = std::max(0, g_pressedControls + (pressed ? 1 : -1)); }

bool oruUiProviders::userInputActive() { return g_inputScopes > 0 || g_pressedControls > 0; }
