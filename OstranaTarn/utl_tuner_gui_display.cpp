/*
 * Draws one animation step of a needle meter and a strobe strip from a tuner reading. oruTunerTick
 * cleans the reading, measures how far the pitch moved since the previous tick and whether both
 * readings were strong, and passes these to drawNeedle and drawStrobe. Both fade the old picture
 * towards a clean background before painting, so earlier positions leave a short trail. Smoothing,
 * strobe phase and the previous reading live in the caller's state, which must persist between
 * ticks.
 */
#include "utl_tuner_gui_display.h"

#include <cmath>

#include <wx/string.h>

namespace {

// At this scale 50 cents lean the needle 72.5 degrees from upright.
constexpr float kDegreesPerCent = 1.45f;
constexpr float kSteadyStrength = 1.5f;    // a reading above it is trusted
constexpr float kMeterNameJump = 90.0f;    // cents: the meter shows the name below this jump
constexpr float kStrobeNameJump = 50.0f;   // cents: the strobe follows the reading below this jump
// A quarter of the old picture survives one tick and about 6 percent survives two.
constexpr float kFade = 0.75f;             // the clean copy's weight per tick
constexpr float kNeedleInner = 16.0f, kNeedleOuter = 90.0f;  // radii, pixels
constexpr float kTickInner = 84.0f, kTickOuter = 91.0f;      // radii, pixels
constexpr oruColour kTickColour{64, 64, 64};
constexpr oruColour kNeedleColour{0, 0, 0};
constexpr int kBars = 10;
constexpr int kBarSpacing = 60;           // pixels from one bar to the next
constexpr int kBarWidth = 15, kBarTop = 50, kBarBottom = 60;  // a bar covers [x, x + 15) × [50, 60)
constexpr int kStrobeMargin = 3;          // the bars stay off the strip's outer three pixels

// Accepts null, so an absent image or background simply switches off its part of the drawing.
bool hasPixels(const oruBitmap* b) { return b && b->IsOk() && b->GetWidth() > 0 && b->GetHeight() > 0; }

void drawName(oruBitmap& picture, const std::string& name, int x, int y, int size, bool bold, oruColour colour)
{
    if (name.empty()) return;
    picture.fontSize = size;
    picture.fontBold = bold;
    picture.textColour = colour;
    picture.drawText(wxString::FromUTF8(name.c_str()), x, y, 1.0f);
}

void drawNeedle(oruTunerDisplayState& state, const oruTunerReading& reading, const oruTunerImages& images,
                float jump, bool steady, const oruTunerNoteName& nameOf)
{
    oruBitmap& graph = *images.graph;
    if (hasPixels(images.graphBackground)) graph.drawBitmap(images.graphBackground, 0, 0, kFade);
    // A still pitch draws at 0.5, a jump of 10 cents at 0.2, and from about 16.7 cents the needle
    // is not drawn. The negated test turns NaN into 0 too.
    float opacity = 0.5f - 0.03f * jump;
    if (!(opacity > 0.0f)) opacity = 0.0f;
    // Moves a quarter of the way per tick: from 0 towards 20 cents it reaches 5, then 8.75. This
    // runs while the needle is hidden too, so it reappears near the current value.
    state.smoothedCents = 0.25f * reading.cents + 0.75f * state.smoothedCents;
    const int w = graph.GetWidth(), h = graph.GetHeight();
    if (opacity > 0.0f) {
        float x0, y0, x1, y1;
        oruTunerScalePoint(state.smoothedCents, kNeedleInner, w, h, x0, y0);
        oruTunerScalePoint(state.smoothedCents, kNeedleOuter, w, h, x1, y1);
        graph.drawLine(x0, y0, x1, y1, kNeedleColour, opacity);
    }
    if (steady && jump < kMeterNameJump && nameOf)
        drawName(graph, nameOf(reading.note), w / 2 - 7, h - 16, 14, false, kNeedleColour);
}

void drawStrobe(oruTunerDisplayState& state, const oruTunerReading& reading, const oruTunerImages& images,
                float jump, bool steady, const oruTunerNoteName& nameOf)
{
    oruBitmap& strobe = *images.strobe;
    if (hasPixels(images.strobeBackground)) strobe.drawBitmap(images.strobeBackground, 0, 0, kFade);
    oruColour colour = kOruStrobeSteady;
    if (steady && jump < kStrobeNameJump) {
        // A trusted reading moves the bars half a pixel per cent: +10 cents shifts them 5 pixels
        // right per tick, and a pitch in tune holds them still. The values are kept for coasting.
        if (nameOf) drawName(strobe, nameOf(reading.note), 10, 10, 30, true, colour);
        state.strobePhase += 0.5f * reading.cents;
        state.strobeCents = reading.cents;
        state.strobeStrength = reading.strength;
    } else {
        // Coasts at an eighth of the last trusted speed, scaled by its strength: 16 cents at
        // strength 3 give 2 pixels per tick, against 8 while trusted.
        state.strobePhase += ((0.125f * state.strobeCents) * 0.5f * state.strobeStrength) / kSteadyStrength;
        colour = kOruStrobeCoasting;
    }
    // Bars repeat every 60 pixels, so a shift by 60 leaves the pattern unchanged: +5 becomes -55.
    // Keeping the phase at or below zero leaves no gap on the left. A phase that is not finite
    // restarts at 0, as it would otherwise persist.
    if (!(state.strobePhase >= -120.0f)) state.strobePhase += 60.0f;
    if (state.strobePhase > 0.0f) state.strobePhase -= 60.0f;
    if (!std::isfinite(state.strobePhase)) state.strobePhase = 0.0f;
    const int w = strobe.GetWidth(), h = strobe.GetHeight();
    for (int i = 0; i < kBars; ++i) {
        const int x = int(float(kBarSpacing * i) + state.strobePhase);
        strobe.fillRectClipped(colour, x, kBarTop, x + kBarWidth, kBarBottom, kStrobeMargin, kStrobeMargin,
                               w - kStrobeMargin, h - kStrobeMargin);
    }
}

}  // namespace

void oruTunerScalePoint(float cents, float radius, int width, int height, float& x, float& y)
{
    // Subtracting 90 degrees points 0 cents straight up, because y grows downwards; positive cents
    // lean right. The pivot is at the middle, 5 pixels above the bottom edge: in a 200 by 100
    // picture, radius 90 at 0 cents lands near (100, 5).
    const float degrees = cents * kDegreesPerCent - 90.0f;
    const double angle = double(degrees) * 3.1415 * 2.0 / 360.0;
    x = float(double(radius) * std::cos(angle) + double(width / 2));
    y = float(double(radius) * std::sin(angle) - 5.0 + double(height));
}

void oruTunerDrawScale(oruBitmap& background)
{
    const int w = background.GetWidth(), h = background.GetHeight();
    for (int c = -50; c <= 50; c += 10) {
        // The centre has no tick, leaving five on either side, 14.5 degrees apart.
        if (c == 0) continue;
        float x0, y0, x1, y1;
        oruTunerScalePoint(float(c), kTickInner, w, h, x0, y0);
        oruTunerScalePoint(float(c), kTickOuter, w, h, x1, y1);
        background.drawLine(x0, y0, x1, y1, kTickColour, 0.5f);
    }
}

void oruTunerTick(oruTunerDisplayState& state, const oruTunerReading& given, const oruTunerImages& images,
                  const oruTunerNoteName& nameOf)
{
    // A reading that is not a number counts as none, so the needle never sticks on it.
    oruTunerReading reading = given;
    if (!std::isfinite(reading.cents)) reading.cents = 0.0f;
    if (!std::isfinite(reading.strength)) reading.strength = 0.0f;
    // Note and cents are joined on one scale, so crossing a note boundary is no false jump: note
    // 48 at +45 and note 49 at -45 are 4845 and 4855, just 10 cents apart.
    const float jump = std::fabs((float(reading.note) * 100.0f + reading.cents) -
                                 (float(state.lastNote) * 100.0f + state.lastCents));
    // One strong reading is not enough; a name appears from the second in a row.
    const bool steady = reading.strength > kSteadyStrength && state.lastStrength > kSteadyStrength;
    if (hasPixels(images.graph)) drawNeedle(state, reading, images, jump, steady, nameOf);
    if (hasPixels(images.strobe)) drawStrobe(state, reading, images, jump, steady, nameOf);
    // Stored after the comparison and for weak readings too, so the next jump is measured from the
    // tick just before it.
    state.lastCents = reading.cents;
    state.lastNote = reading.note;
    state.lastStrength = reading.strength;
}
