#pragma once
// What the engine needs of the MIDI map dialog (autoParamMidiMap): the seam through which it
// shows the dialog without including a GUI header. The GUI library's dialog derives from it;
// the editor services create it.
class II_miscNativeAccess;

class II_oruMidiMapDialog {
public:
    virtual ~II_oruMidiMapDialog() = default;
    // GUI thread: lists the engine's map (module -1, parameter -1) or waits at once to
    // learn for the given pair.
    virtual void populate(II_miscNativeAccess* engine, int module, int parameter) = 0;
    // GUI thread: shows the dialog modally until it closes.
    virtual int showModal() = 0;
    // GUI thread: destroys the dialog; the pointer is dead afterwards.
    virtual void destroy() = 0;
    // The thread that called OnMidiIn, under the engine's chain lock: 1 when the dialog was
    // waiting and took the message as the learned pair, 0 otherwise.
    virtual int OnMidiMessage(int status, int a, int b) = 0;
};
