#pragma once
// Process-wide state of the control base (internal): the shared tip window under its
// recursive lock, and the parked MIDI-learn control.
#include <mutex>

class oruControl;
class oruTipWindow;

namespace oruControlShared {
std::recursive_mutex& tipLock();  // a thread that holds it may take it again
extern oruTipWindow* tipWindow;   // the one tip of the program, or null; under tipLock
extern oruControl* midiLearnControl;  // parked by the MIDI-learn menu; not owned
}  // namespace oruControlShared
