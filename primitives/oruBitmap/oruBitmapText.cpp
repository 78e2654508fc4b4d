// Bitmap text: measuring and drawing from a glyph atlas, and the fills that prepare atlases
// and text backgrounds.
#include <wx/string.h>

#include <algorithm>

#include "oruBitmap.h"
#include "oruBitmapPixels.h"

namespace {
// While this is null, text measures 0 wide and drawing it does nothing.
oruGlyphAtlasProvider g_atlasProvider = nullptr;

const oruGlyphAtlas* atlasFor(int size, bool bold)
{
    return (g_atlasProvider && size > 0) ? g_atlasProvider(size, bold) : nullptr;
}

// The text's code points as bytes: 0..255 stay, any other becomes '?'.
template <class F>
void forEachByte(const wxString& text, F f)
{
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUint32 c = wxUint32((*it).GetValue());
        f(uint8_t(c < 256 ? c : '?'));
    }
}
}  // namespace

void oruSetGlyphAtlasProvider(oruGlyphAtlasProvider provider) { g_atlasProvider = provider; }
oruGlyphAtlasProvider oruGetGlyphAtlasProvider() { return g_atlasProvider; }

// Either pointer may be null. The height is the font size even without an atlas, while the width
// is then 0. The width sums the same glyph widths by which drawText advances, so the two agree.
void oruBitmap::getTextWidth(const wxString& text, int* width, int* height) const
{
    if (height) *height = fontSize;
    if (!width) return;
    *width = 0;
    const oruGlyphAtlas* atlas = atlasFor(fontSize, fontBold);
    if (!atlas) return;
    forEachByte(text, [&](uint8_t c) { *width += atlas->glyphs[c].width; });
}

// Each glyph is a column range of the atlas starting at g.x, blended in textColour. Everything
// stays on one line, and a glyph of width 0 is skipped.
void oruBitmap::drawText(const wxString& text, int x, int y, float opacity)
{
    const oruGlyphAtlas* atlas = atlasFor(fontSize, fontBold);
    if (!atlas || !atlas->atlas || !IsOk()) return;
    forEachByte(text, [&](uint8_t c) {
        const oruGlyphAtlas::Glyph& g = atlas->glyphs[c];
        if (g.width > 0) blendTintedRegion(atlas->atlas, textColour, x, y, g.width, atlas->size, g.x, 0, opacity);
        x += g.width;
    });
}

// x1 and y1 are exclusive and may lie beyond the bitmap. Colour 200 at opacity 0.5 over 100 gives
// 100 + 50 = 150; alpha becomes 255 whatever the opacity.
void oruBitmap::fillRows(oruColour colour, int x0, int y0, int x1, int y1, float opacity)
{
    if (!IsOk()) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    const float keep = 1.0f - opacity;
    const float c[3] = {float(colour.Blue()) * opacity, float(colour.Green()) * opacity, float(colour.Red()) * opacity};
    for (int y = y0; y < m_height && y < y1; ++y) {
        if (x0 >= m_width) continue;
        uint8_t* p = rowPointer(y);
        for (int x = x0; x < x1 && x < m_width; ++x) {
            uint8_t* px = p + 4 * x;
            for (int k = 0; k < 3; ++k) px[k] = oruPixel::toByte(c[k] + float(px[k]) * keep);
            px[3] = 255;
        }
    }
}

// Turns dark ink on white into coverage: white becomes alpha 0, black 255, a grey of 100 gives
// 155. Run it once per drawing, since it blackens every pixel and a second run would make them all
// opaque.
void oruBitmap::makeGlyphMask()
{
    if (!IsOk()) return;
    for (int y = 0; y < m_height; ++y) {
        uint8_t* p = rowPointer(y);
        for (int x = 0; x < m_width; ++x, p += 4) {
            // Alpha must be computed before the colours it is read from are cleared.
            p[3] = uint8_t(255 - (p[0] + p[1] + p[2]) / 3);
            p[0] = p[1] = p[2] = 0;
        }
    }
}
