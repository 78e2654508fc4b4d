#pragma once
// The push button's decisions that need no window: the faces made from an off picture alone,
// the radio-group rule over a parent's children, and the folder part of the face file names.
// Headless (pixel library only), so they are tested without a display. Any thread, one
// bitmap at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oruBitmap.h"

// Faces made from the off picture alone (w × h): a soft black shadow (box blur 2, colour
// black, alpha × 0.25) at (2, 2) under each; the picture at (0, 0) on the off face and at
// (1, 1) on the pressed face. What moves past the right or bottom edge is clipped. False (and
// both faces untouched) when `off` is invalid.
struct oruDerivedFaces {
    std::unique_ptr<oruBitmap> on, off;
};
bool oruDeriveFacesFromOff(const oruBitmap& off, oruDerivedFaces& faces);

// One child of the button's parent as the group rule sees it.
struct oruGroupMember {
    bool isPushButton = false;  // an oruPushButton or a class derived from it
    int32_t group = 0;          // its Group
    bool on = false;            // its state
};
// Indices of the siblings the rule switches off when the button at `self` (in the same
// list) is on: push buttons of the same positive group that are on. Empty when the button's
// group is 0 or less or it is off.
std::vector<size_t> oruGroupSwitchOff(const std::vector<oruGroupMember>& children, size_t self);

// The face file name: "<root>/<folder>/pushbutton_<on|off>_<type>.png"; a folder "@" means
// the data root itself.
std::string oruPushButtonFaceName(const std::string& root, const std::string& folder, bool on, int32_t type);

// The hovering frame: every other pixel of the border of the image's top-left width × height
// rectangle inverted (RGB := 255 − RGB, alpha kept), clipped to the image. Inverting the
// composed pixels shows on any background, where a toolkit's XOR pen may not invert.
void oruInvertDottedFrame(oruBitmap& image, int width, int height);
