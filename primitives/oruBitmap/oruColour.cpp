// Colour functions and the skins' HSL model.
#include "oruColour.h"

#include <algorithm>
#include <cmath>

#include "oruBitmapPixels.h"

using oruPixel::toByte;
using oruPixel::unit;

// t is the share of a, so t = 1 gives a and t = 0 gives b: 200 and 100 at t = 0.25 give 125. t
// itself is not limited, only the resulting channels are.
oruColour oruMixColours(oruColour a, oruColour b, float t)
{
    const float rest = 1.0f - t;
    return oruColour(toByte(float(a.Red()) * t + float(b.Red()) * rest),
                     toByte(float(a.Green()) * t + float(b.Green()) * rest),
                     toByte(float(a.Blue()) * t + float(b.Blue()) * rest));
}

// A negative k darkens. Each channel is limited on its own, so 250 + 20 * 0.5 ends at 255.
oruColour oruColourAddScaled(oruColour a, oruColour b, float k)
{
    return oruColour(toByte(float(a.Red()) + float(b.Red()) * k), toByte(float(a.Green()) + float(b.Green()) * k),
                     toByte(float(a.Blue()) + float(b.Blue()) * k));
}

// Gives h, s and l in 0..1. Saturation is (max - min) / max, and lightness is max / (1 + s), so
// pure red has l = 0.5 and white l = 1.
void oruColourToHSL(oruColour colour, float& h, float& s, float& l)
{
    const float r = float(colour.Red()) / 255.0f, g = float(colour.Green()) / 255.0f,
                b = float(colour.Blue()) / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Black is settled first, as the saturation below divides by the maximum.
    if (mx == 0.0f) {
        h = 0.0f;
        s = 1.0f;
        l = 0.0f;
        return;
    }
    s = (mx - mn) / mx;
    // A grey has no spread to divide by, so its hue is set to 0.
    if (s == 0.0f) {
        h = 0.0f;
        l = mx;
        return;
    }
    const float d = mx - mn;
    const float rd = (mx - r) / d, gd = (mx - g) / d, bd = (mx - b) / d;
    // The largest channel picks a third of the colour circle and the smallest picks the half of
    // it, in sixths. Pure green gives 1 + 1 = 2, so h = 1/3; pure red gives 5 + 1 = 6, so h = 1
    // and not 0.
    if (r == mx) {
        h = g != mn ? 1.0f - gd : 5.0f + bd;
    } else if (g == mx) {
        h = b != mn ? 3.0f - bd : 1.0f + rd;
    } else {
        h = r != mn ? 5.0f - rd : 3.0f + gd;
    }
    h = h / 6.0f;
    l = mx / (1.0f + s);
}

oruColour oruColourFromHSL(float h, float s, float l, float scale)
{
    if (!std::isfinite(h)) return oruColour(0, 0, 0);
    // Whole units off in one step: subtracting one at a time never ends where h − 1 == h.
    if (h > 1.0f) h = h - std::ceil(h - 1.0f);
    // Brings a negative hue up by whole turns: -0.25 - (-1) = 0.75.
    if (h < 0.0f) h = h - std::floor(h);
    h = std::clamp(h, 0.0f, 1.0f);
    const float x = h * 6.0f;
    // h = 1 gives k = 6 with f = 0, which the default case turns into the same colour as hue 0.
    const int k = std::clamp(int(x), 0, 6);
    const float f = x - float(k);
    s = unit(s);
    l = unit(l);
    // Undoes the division by 1 + s in oruColourToHSL. v can reach 2 when l and s are both 1;
    // toByte then limits the channels.
    const float v = l * (1.0f + s);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    float rgb[3];
    switch (k) {
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    case 5: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
    default: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;  // 0 and 6
    }
    return oruColour(toByte(rgb[0] * 255.0f * scale), toByte(rgb[1] * 255.0f * scale),
                     toByte(rgb[2] * 255.0f * scale));
}

// The sum may leave 0..1, since oruColourFromHSL wraps it: 0.9 + 0.3 becomes 0.2.
oruColour oruColourAddHue(oruColour colour, float d)
{
    float h, s, l;
    oruColourToHSL(colour, h, s, l);
    return oruColourFromHSL(h + d, s, l, 1.0f);
}

// The sum is limited to 0..1. Lightness is held, so the largest channel, l * (1 + s), rises with
// saturation; a grey has hue 0 and therefore turns reddish.
oruColour oruColourAddSaturation(oruColour colour, float d)
{
    float h, s, l;
    oruColourToHSL(colour, h, s, l);
    return oruColourFromHSL(h, s + d, l, 1.0f);
}

// Hue and saturation are held, and the new lightness is limited to 0..1 in oruColourFromHSL.
oruColour oruColourAddLightness(oruColour colour, float d)
{
    float h, s, l;
    oruColourToHSL(colour, h, s, l);
    return oruColourFromHSL(h, s, l + d, 1.0f);
}
