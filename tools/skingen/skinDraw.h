#pragma once
// The skin generator's drawing helpers, shared by the asset families (skinArt.cpp) and the
// module panels' faces (skinPanels.cpp): grain, discs, rings, segments, rounded rectangles and
// screws, anti-aliased by coverage; colours shaded by a step. Deterministic: the noise comes
// from a generator seeded from a name.
#include <cstdint>
#include <memory>
#include <string>

#include "oruBitmap.h"

namespace skingen {

using Bitmap = std::shared_ptr<oruBitmap>;

extern const oruColour kInk;     // label text on dark panels
extern const oruColour kShadow;  // text shadow
extern const oruColour kBlack;

// Deterministic noise: a 32-bit xorshift seeded from the asset's name.
class Noise {
public:
    explicit Noise(const std::string& seed)
    {
        for (char c : seed) m_state = (m_state ^ uint8_t(c)) * 16777619u;
        if (m_state == 0) m_state = 1;
    }
    uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    float unit() { return float(next() % 10000u) / 10000.0f; }  // 0..1

private:
    uint32_t m_state = 2166136261u;
};

Bitmap make(int w, int h);
uint8_t clampByte(float v);
// Each channel moved by d, limited to 0..255.
oruColour shade(oruColour c, float d);
void put(oruBitmap& b, int x, int y, oruColour c, uint8_t alpha);
// A vertical gradient from top + lift to bottom − lift with grain, opaque.
void brushed(oruBitmap& b, oruColour base, float lift, float grain, const std::string& seed);
// Coverage of a pixel by a disc: 1 inside, 0 outside, linear over one pixel at the edge.
float discCover(float dx, float dy, float r);
// Blends a colour into a pixel with weight a (0..1); alpha becomes "over".
void blendPixel(oruBitmap& b, int x, int y, oruColour c, float a);
// A shaded disc: lit from the top left, `relief` the brightness step across it.
void disc(oruBitmap& b, float cx, float cy, float r, oruColour c, float relief, float opacity = 1.0f);
// A ring between radii r0 and r1.
void ring(oruBitmap& b, float cx, float cy, float r0, float r1, oruColour c, float opacity);
// A thick anti-aliased segment.
void segment(oruBitmap& b, float x0, float y0, float x1, float y1, float halfWidth, oruColour c, float opacity);
// A rounded rectangle filled with a vertical gradient.
void roundRect(oruBitmap& b, float x, float y, float w, float h, float r, oruColour c, float lift,
               float opacity = 1.0f);
// Direction of a knob's pointer at angle a (0 = the minimum, lower left; turning clockwise).
void pointerDirection(float a, float& dx, float& dy);
void screw(oruBitmap& b, float cx, float cy, oruColour panel);

}  // namespace skingen
