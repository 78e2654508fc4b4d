#pragma once
// The glyph atlases of bitmap text (oruBitmap::drawText, getTextWidth): per glyph size and
// weight one bitmap with all 256 byte codes drawn once by the GUI library in the system
// default GUI font (byte c is the Latin-1 character c), turned into coverage alpha.
// Built on first use, kept until the process ends.
//
// GUI thread only: the list has no lock, and a pointer it answers may move when a later
// call appends an atlas, so use it at once.
#include <memory>

#include "oruBitmap.h"

class oruFontBunch;

// The atlas of `size` (pixels; above 127 read as 127) and weight; null for a size ≤ 0.
const oruGlyphAtlas* oruGetGlyphAtlas(int size, bool bold);

// Builds a fresh atlas of `size` (1..127) with the bunch's fonts into `atlas`, outside the
// list; answers the glyph bitmap that `atlas.atlas` points to (null when it cannot be made).
std::unique_ptr<oruBitmap> oruBuildGlyphAtlas(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold);

// Makes oruGetGlyphAtlas the provider of the headless text routines. Idempotent; the control
// base and the GUI test harness call it.
void oruInstallGlyphAtlas();
