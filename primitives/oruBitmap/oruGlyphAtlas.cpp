#include "oruGlyphAtlas.h"

#include <algorithm>
#include <deque>
#include <memory>

#include "oruFontBunch.h"
#include "oruMemoryDC.h"

namespace {

struct AtlasList {
    std::deque<oruGlyphAtlas> atlases;             // in the order they were made
    std::deque<std::unique_ptr<oruBitmap>> pixels;  // their bitmaps
    std::unique_ptr<oruFontBunch> fonts;            // the default GUI face
};

AtlasList& atlasList()
{
    static AtlasList* list = new AtlasList;  // lives to the end: fonts outlive wx's own teardown
    return *list;
}

constexpr int kGap = 2;  // white columns between glyphs

}  // namespace

std::unique_ptr<oruBitmap> oruBuildGlyphAtlas(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold)
{
    oruMemoryDC dc;
    dc.SetFont(fonts.getFont(size, bold));
    wxString glyphText[256];
    int widths[256];
    int total = 0;
    for (int c = 0; c < 256; ++c) {
        glyphText[c] = wxString(wxUniChar(c));
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(glyphText[c], &w, &h);
        widths[c] = std::max(0, int(w));
        total += widths[c] + kGap;
    }
    // As wide as the glyphs need (a fixed 768 × size would pass the bitmap's side limit from
    // about size 43 on), three cells high so ink below the cell is drawn but never used.
    auto pixels = std::make_unique<oruBitmap>(std::max(total, 1), 3 * size);
    if (!pixels->IsOk()) return nullptr;
    pixels->fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    atlas.size = size;
    atlas.bold = bold;
    if (dc.selectBitmap(pixels.get())) {
        dc.SetFont(fonts.getFont(size, bold));
        dc.SetTextForeground(*wxBLACK);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        int x = 0;
        for (int c = 0; c < 256; ++c) {
            dc.DrawText(glyphText[c], x, 0);
            atlas.glyphs[c] = {x, widths[c]};
            x += widths[c] + kGap;
        }
        dc.deselect();
    }
    pixels->makeGlyphMask();
    atlas.atlas = pixels.get();
    return pixels;
}

const oruGlyphAtlas* oruGetGlyphAtlas(int size, bool bold)
{
    if (size <= 0) return nullptr;
    size = std::min(size, oruFontBunch::kSizes - 1);
    AtlasList& list = atlasList();
    if (!list.fonts) list.fonts = std::make_unique<oruFontBunch>(wxString());
    for (const oruGlyphAtlas& a : list.atlases)
        if (a.size == size && a.bold == bold) return &a;
    oruGlyphAtlas atlas;
    std::unique_ptr<oruBitmap> pixels = oruBuildGlyphAtlas(atlas, *list.fonts, size, bold);
    if (!pixels) return nullptr;
    list.pixels.push_back(std::move(pixels));
    list.atlases.push_back(atlas);
    return &list.atlases.back();
}

void oruInstallGlyphAtlas() { oruSetGlyphAtlasProvider(&oruGetGlyphAtlas); }
