#pragma once
// The skin's own pixel font: 5 × 7 glyphs on a 6-pixel advance, drawn at an integer scale.
// Upper-case letters, digits and a little punctuation; lower case is drawn as upper case and
// any other character as a blank. Defined here so the generator needs no system font.
#include <string>

#include "oruBitmap.h"

namespace skingen {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;

// Width in pixels of `text` at `scale` (the last glyph's trailing gap not counted).
int textWidth(const std::string& text, int scale);
// Draws `text` with its top-left corner at (x, y), opaque pixels of `colour` (alpha 255);
// pixels outside the bitmap are skipped. With a shadow colour, a one-scale-unit shadow is
// drawn below and right first.
void drawText(oruBitmap& bitmap, int x, int y, const std::string& text, oruColour colour, int scale,
              oruColour shadow = oruColour());
// Centred horizontally on `centreX`.
void drawTextCentred(oruBitmap& bitmap, int centreX, int y, const std::string& text, oruColour colour, int scale,
                     oruColour shadow = oruColour());

}  // namespace skingen
