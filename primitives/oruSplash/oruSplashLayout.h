#pragma once
// What the splash window computes, as plain functions: the text colour picked from the picture,
// the wrapping of added text, the font markers of a line and the timer's decisions. The window
// (oruSplash.h) draws and times with them. Any thread; no GUI library calls.
#include <functional>
#include <vector>

#include <wx/string.h>

#include "oruColour.h"

// The colour of the text drawn over the picture: the average of 8 samples on a diagonal below
// and right of the centre, shifted so a bright picture gets dark text and a dark one light text.
// `pixel` answers the picture's colour at a point inside it.
oruColour oruSplashTextColour(int width, int height, const std::function<oruColour(int x, int y)>& pixel);

// The top of the picture's plain field at its bottom, where the text lines go so that they never
// cover the logo: the row below the lowest row (above a two-pixel frame) holding a pixel that
// differs from the field's colour (the bottom-left corner inside the frame) by more than a
// JPEG's noise, plus a small gap; 0 for a plain picture.
int oruSplashTextTop(int width, int height, const std::function<oruColour(int x, int y)>& pixel);

// The characters a wrapped line may hold for a picture `width` pixels wide and an average
// character width of `charWidth` pixels.
int oruSplashWrapLimit(int width, float charWidth);
// Splits `text` into lines of at most `limit` characters, cutting at the last blank of each
// piece (the blank begins the next line); a rest shorter than limit + 10 stays whole. Every
// line takes at least one character.
std::vector<wxString> oruSplashWrap(const wxString& text, int limit);

// A line's look: "(BOLD)" makes it bold; the point size is 12, plus 1 for "(+1)", plus 2 for
// "(+2)", minus 1 for "(-1)", minus 2 for "(-2)"; every marker is removed from the text drawn.
struct oruSplashLineStyle {
    wxString text;       // without markers
    int pointSize = 12;  // points
    bool bold = false;
};
oruSplashLineStyle oruSplashStyleLine(const wxString& line);

// One timer tick: what the window must do now. `showParentDelayMs` becomes -1 once the parent
// was shown; `closing` is set once the close delay has passed (strictly).
struct oruSplashTickActions {
    bool showParent = false;
    bool close = false;
};
oruSplashTickActions oruSplashTick(long elapsedMs, int& showParentDelayMs, int closeDelayMs, bool& closing);
