#pragma once
// The tuner panel's two displays as one drawing function of (state, reading, images), without
// a window: the needle meter (a needle swinging over a scale of ±50 cents, leaving a fading
// trail, the note's name under it once the reading is steady) and the strobe strip (ten red
// bars drifting right when the note is sharp and left when it is flat, coasting dimmer after
// the signal stops).
//
// Scale geometry, shared by the ticks and the needle: in a picture of width W and height H the
// pivot is (W / 2, H − 5); a reading of c cents lies at (c × 1.45 − 90) degrees, 0 cents
// straight up, turned into radians with 3.1415 for pi; a point at radius r lies at
// x = r cos(angle) + W / 2, y = r sin(angle) − 5 + H.
//
// Names are bitmap text (oruBitmap's glyph atlas, installed by the GUI part); without an
// atlas they are not drawn. Threads: the caller's (the GUI thread); nothing allocates except
// the name the caller hands in.
#include <functional>
#include <string>

#include "oruBitmap.h"

// What the panel keeps between two ticks.
struct oruTunerDisplayState {
    int lastNote = -1;           // note index of the previous tick
    float lastCents = 0.0f;      // cents of the previous tick
    float lastStrength = 0.0f;   // detection strength of the previous tick
    float strobeCents = 0.0f;    // cents of the last tick steady enough for the strobe
    float strobeStrength = 0.0f; // strength of that tick
    float strobePhase = 0.0f;    // horizontal offset of the strobe bars, pixels
    float smoothedCents = 0.0f;  // the needle's position, cents
};

// One reading of the tuner module (each 0 when the module does not answer).
struct oruTunerReading {
    int note = 0;           // nearest note, 0..95
    float cents = 0.0f;     // deviation from it, positive when sharp
    float strength = 0.0f;  // detection strength; above 1.5 the reading is trusted
};

// The pictures drawn into (null: that display is not drawn) and their clean copies.
struct oruTunerImages {
    oruBitmap* graph = nullptr;                   // the needle meter's shown picture
    const oruBitmap* graphBackground = nullptr;   // its clean copy with the scale ticks
    oruBitmap* strobe = nullptr;                  // the strobe strip's shown picture
    const oruBitmap* strobeBackground = nullptr;  // its clean copy
};

// The name of a note index; asked only when a name is drawn.
using oruTunerNoteName = std::function<std::string(int note)>;

// The x and y of the point at `radius` for `cents` in a picture of width x height.
void oruTunerScalePoint(float cents, float radius, int width, int height, float& x, float& y);
// Draws the scale ticks into the needle meter's clean copy: every ten cents from −50 to +50
// but 0, from radius 84 to 91, grey (64, 64, 64) at half strength.
void oruTunerDrawScale(oruBitmap& background);
// One display tick: fades both pictures towards their clean copies, draws the needle, the
// strobe bars and, for a steady reading, the note's name, then keeps the reading in `state`.
void oruTunerTick(oruTunerDisplayState& state, const oruTunerReading& reading, const oruTunerImages& images,
                  const oruTunerNoteName& nameOf);

// The strobe bars' colours: steady, and coasting after the signal stopped.
inline constexpr oruColour kOruStrobeSteady{255, 66, 66};
inline constexpr oruColour kOruStrobeCoasting{150, 70, 70};
