#pragma once
// What both film-strip controls share: the strip (one tall skin image of frames one under
// another, shared through the bitmap cache), a private background under the frames with its
// family fallback, the depth effect that darkens controls away from their panel's centre, the
// frame selection with its cross-fade, and the label rendered at twice its size and reduced.
//
// Skin names under <data root>/<BITMAP_PATH>/: filmstrip_<Type>.png, else filmstrip_<Type>.ogb;
// the background filmstrip_<Type>_b.png, ..._b.ogb, then the family's filmstrip_<F>_b.png and
// ..._b.ogb, where F is AlternativeDecorationType (or Type when that is negative) with its last
// digit made "x" (12 → "1x", 7 → "x"), so types differing in the last digit share one.
//
// The depth factor is applied to an untouched copy of the background each time, so repeated
// compositions do not darken it further. Nothing here reads or writes outside a bitmap: a strip
// shorter than one frame has no frames and draws nothing. GUI thread only.
#include <boost/shared_ptr.hpp>

#include <cstdint>

#include <wx/string.h>

#include "oruBitmap.h"
#include "oruBitmapGui.h"

class oruControl;
class oruControlValue;

struct oruFilmStripImages {
    oruSharedBitmapRef strip;                         // the frames, from the shared cache
    boost::shared_ptr<oruBitmap> backgroundOriginal;  // background as loaded; never changed
    boost::shared_ptr<oruBitmap> background;          // the original × the depth factor
    int32_t frameCount = 0;                           // frames in the strip; 0: none

    // Loads the strip and the background once (false when the strip is held already or none
    // was found).
    bool load(const wxString& skinDir, int32_t type, int32_t alternativeType);
    // background := backgroundOriginal with red, green and blue × factor.
    void applyDepth(float factor);
    // The background and then the frames of `value`, each frameWidth × frameHeight, at (0, y).
    void drawBackgroundAndFrames(oruBitmap& target, const oruControlValue& value, int32_t y, int32_t frameWidth,
                                 int32_t frameHeight, float opacity) const;
};

// "1x" for 12, "x" for 7, "10x" for 105: the number's last digit made "x".
wxString oruFilmStripFamilyName(int32_t number);

// 1 − |horizontalPercent − 50| × effect / 50.
float oruFilmStripDepthFactor(float horizontalPercent, float effect);

// The two frames shown for a control's value and the weight of the first.
struct oruFilmStripFrames {
    int32_t first = -1, second = -1;  // frame indices; −1 when there are no frames
    float firstWeight = 1.0f;         // the second has 1 − firstWeight
};
oruFilmStripFrames oruSelectFilmStripFrames(const oruControlValue& value, int32_t frameCount);

// Cross-fades the selected frames (frameWidth × frameHeight at (0, i × frameHeight) of the
// strip) onto `target` at (0, y), clipped to the strip.
void oruDrawFilmStripFrames(oruBitmap& target, const oruBitmap& strip, const oruFilmStripFrames& frames, int32_t y,
                            int32_t frameWidth, int32_t frameHeight, float opacity);

// A label `text` of `width` × `labelSize` over the rows of `backdrop` from `sy`, drawn at twice
// the size in the control's normal font (2 × labelSize, stepping down to fit; sizes kept within
// 1..127), in the control's foreground colour × depthFactor, reduced and made opaque. Null
// when labelSize < 1 or the width is 0.
boost::shared_ptr<oruBitmap> oruRenderFilmStripLabel(oruControl& control, const oruBitmap& backdrop,
                                                     const wxString& text, int32_t width, int32_t labelSize,
                                                     int32_t sy, float depthFactor);
