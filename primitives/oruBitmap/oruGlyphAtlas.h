#pragma once
// The glyph atlases of bitmap text (oruBitmap::drawText, getTextWidth): per glyph size and
// weight one bitmap with all 256 byte codes drawn once by the GUI library in the system
// default GUI font (byte c is the Latin-1 character c), turned into coverage alpha.
// Built on first use (or ahead, oruPrepareGlyphAtlases), kept until the process ends.
//
// GUI thread only (an atlas built ahead is drawn on a thread of its own, which touches only
// its own job): the list has no lock, and a pointer it answers may move when a later call
// appends an atlas, so use it at once.
#include <memory>
#include <utility>
#include <vector>

#include "oruBitmap.h"

class oruFontBunch;

// The atlas of `size` (pixels; above 127 read as 127) and weight; null for a size ≤ 0.
const oruGlyphAtlas* oruGetGlyphAtlas(int size, bool bold);

// Builds a fresh atlas of `size` (1..127) with the bunch's fonts into `atlas`, outside the
// list; answers the glyph bitmap that `atlas.atlas` points to (null when it cannot be made).
// The atlas is laid out with the font's own text layout on the font options of the GUI
// library's drawing context, one layout per glyph, measured and then drawn as laid out: the
// ink and widths of the library's text calls, which make and shape a layout per call.
std::unique_ptr<oruBitmap> oruBuildGlyphAtlas(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold);
// The same, with the layouts made and drawn on a thread of its own (what oruPrepareGlyphAtlases
// does), waited for.
std::unique_ptr<oruBitmap> oruBuildGlyphAtlasAside(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold);
// The same atlas made with the GUI library's text calls, one measure and one drawing per
// glyph: the reference of the two above, and their way when the context has no cairo context.
std::unique_ptr<oruBitmap> oruBuildGlyphAtlasOneByOne(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold);

// Starts building the atlases of these sizes and weights that are neither made nor under way,
// each on a thread of its own; oruGetGlyphAtlas takes one over when it is asked for, waiting
// for its thread if that has not finished. The font and the drawing options are taken here.
void oruPrepareGlyphAtlases(const std::vector<std::pair<int, bool>>& atlases);
// Waits for the atlases under way and keeps them.
void oruFinishGlyphAtlases();

// Makes oruGetGlyphAtlas the provider of the headless text routines. Idempotent; the control
// base and the GUI test harness call it.
void oruInstallGlyphAtlas();
