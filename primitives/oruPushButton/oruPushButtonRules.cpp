/*
 * Works out a push button's faces, file names, group changes and hover frame from bitmaps and
 * plain values, with no state kept between calls. The button derives its faces here when only the
 * off file decodes. It also passes its parent's children through the group rule, and inverts the
 * frame in a copy of the composed image.
 */
#include "oruPushButtonRules.h"

#include <algorithm>

bool oruDeriveFacesFromOff(const oruBitmap& off, oruDerivedFaces& faces)
{
    if (!off.IsOk() || off.GetWidth() <= 0 || off.GetHeight() <= 0) return false;
    const int w = off.GetWidth(), h = off.GetHeight();
    oruBitmap shadow(w, h);
    shadow.blurFrom(&off, 2);
    shadow.fillColour(oruColour(0, 0, 0), false);
    shadow.scaleAlpha(0.25f);
    auto make = [&](int offset) {
        auto face = std::make_unique<oruBitmap>(w, h);
        face->clear();
        // The shadow goes down first so the picture covers it. It stays put in both faces, so the
        // pressed picture, moved by 1, sits closer to it.
        face->drawBitmap(&shadow, 2, 2, 1.0f);
        face->drawBitmap(&off, offset, offset, 1.0f);
        return face;
    };
    faces.off = make(0);
    faces.on = make(1);
    return true;
}

std::vector<size_t> oruGroupSwitchOff(const std::vector<oruGroupMember>& children, size_t self)
{
    std::vector<size_t> result;
    if (self >= children.size()) return result;
    const oruGroupMember& me = children[self];
    // An off button yields nothing, which ends updateGroup's recursion into the siblings it has
    // just switched off.
    if (me.group <= 0 || !me.on) return result;
    for (size_t i = 0; i < children.size(); ++i) {
        const oruGroupMember& c = children[i];
        if (i != self && c.isPushButton && c.group == me.group && c.on) result.push_back(i);
    }
    return result;
}

std::string oruPushButtonFaceName(const std::string& root, const std::string& folder, bool on, int32_t type)
{
    std::string part = folder + "/";
    if (part == "@/") part.clear();
    return root + "/" + part + (on ? "pushbutton_on_" : "pushbutton_off_") + std::to_string(type) + ".png";
}

void oruInvertDottedFrame(oruBitmap& image, int width, int height)
{
    const int w = std::min(width, image.GetWidth()), h = std::min(height, image.GetHeight());
    auto invert = [&](int x, int y) {
        uint8_t r, g, b, a;
        image.getPixel(x, y, r, g, b, a);
        image.setPixel(x, y, uint8_t(255 - r), uint8_t(255 - g), uint8_t(255 - b), a);
    };
    // One dot every other pixel along the border, corners once.
    for (int x = 0; x < w; x += 2) {
        invert(x, 0);
        // Inverting a pixel twice would restore it, so a one-row image skips this pass and the
        // side loop leaves out both end rows.
        if (h > 1) invert(x, h - 1);
    }
    for (int y = 2; y < h - 1; y += 2) {
        invert(0, y);
        if (w > 1) invert(w - 1, y);
    }
}
