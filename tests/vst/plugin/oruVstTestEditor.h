#pragma once
// What the editor tests and the test plug-in's stand-in editor agree on. The stand-in shows while
// the engine builds no editor of its own: a solid panel with a button that automates a parameter,
// a button that opens a modal dialog, and a text field. It reports to the host through
// audioMasterVendorSpecific with the indices below (the host's test hook answers them).
#include <cstdint>

namespace oruVstTestEditor {

constexpr uint32_t kColour = 0x20A040;  // the panel, 0xRRGGBB

// Control rectangles inside the editor: x, y, width, height.
struct Box {
    int x, y, w, h;
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
};
constexpr Box kSetButton{10, 10, 120, 40};     // click: automates kParameter to kValue
constexpr Box kDialogButton{10, 60, 120, 40};  // click: opens the modal dialog
constexpr Box kTextField{10, 110, 200, 34};    // typing: each change is reported

constexpr int32_t kParameter = 0;
constexpr float kValue = 0.75f;

// audioMasterVendorSpecific indices ('O' 'T' and a letter).
constexpr int32_t kModalOpen = 0x4F544D;    // the modal dialog is up; it ends when the call returns
constexpr int32_t kTextChanged = 0x4F5454;  // ptr: the field's text (UTF-8, terminated)
constexpr int32_t kOffThread = 0x4F5446;    // value: an event processed off the GUI thread
constexpr int32_t kPainted = 0x4F5450;      // the stand-in panel was painted
constexpr int32_t kWrapperErased = 0x4F5445;  // the window the editor sits in was sent an erase

}  // namespace oruVstTestEditor
