#include "oruGlyphAtlas.h"

#include <algorithm>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include "oruFontBunch.h"
#include "oruMemoryDC.h"

namespace {

// An atlas under way on a thread of its own.
struct AtlasJob {
    int size = 0;
    bool bold = false;
    oruGlyphAtlas atlas;
    std::unique_ptr<oruBitmap> pixels;  // written by the thread; read after the join
    std::thread worker;
};

struct AtlasList {
    std::deque<oruGlyphAtlas> atlases;             // in the order they were made
    std::deque<std::unique_ptr<oruBitmap>> pixels;  // their bitmaps
    std::unique_ptr<oruFontBunch> fonts;            // the default GUI face
    std::list<AtlasJob> jobs;                       // under way
};

AtlasList& atlasList()
{
    static AtlasList* list = new AtlasList;  // lives to the end: fonts outlive wx's own teardown
    return *list;
}

// At the process's end, or when the plug-in's library is unloaded (a host that scans plug-ins
// may unload it right after the start that began the atlases), no atlas thread runs on: they
// are waited for, without the GUI library.
struct JobsWaitedForAtTheEnd {
    ~JobsWaitedForAtTheEnd()
    {
        for (AtlasJob& job : atlasList().jobs)
            if (job.worker.joinable()) job.worker.join();
    }
} g_jobsWaitedFor;

constexpr int kGap = 2;  // white columns between glyphs

}  // namespace

namespace {

// The glyphs' text: byte c is the Latin-1 character c, as the GUI library's string and in UTF-8.
// Threads building an atlas aside read only the UTF-8 copies: a library string converts into a
// cache of its own, which two threads must not fill at once.
struct GlyphTexts {
    GlyphTexts()
    {
        for (int c = 0; c < 256; ++c) {
            text[c] = wxString(wxUniChar(c));
            const wxScopedCharBuffer converted = text[c].utf8_str();
            utf8[c].assign(converted.data(), converted.length());
        }
    }
    wxString text[256];
    std::string utf8[256];
};

// Made on the GUI thread before any atlas is built aside, and never destroyed: a thread still
// building at the process's end reads it while the static objects go.
const GlyphTexts& glyphTexts()
{
    static const GlyphTexts& texts = *new GlyphTexts;
    return texts;
}

// The white atlas bitmap for glyphs of these widths; the atlas's places set. Null when the
// bitmap cannot be made.
std::unique_ptr<oruBitmap> makeAtlasBitmap(oruGlyphAtlas& atlas, const int widths[256], int size, bool bold)
{
    int total = 0;
    for (int c = 0; c < 256; ++c) total += widths[c] + kGap;
    // As wide as the glyphs need (a fixed 768 × size would pass the bitmap's side limit from
    // about size 43 on), three cells high so ink below the cell is drawn but never used.
    auto pixels = std::make_unique<oruBitmap>(std::max(total, 1), 3 * size);
    if (!pixels->IsOk()) return nullptr;
    pixels->fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    atlas.size = size;
    atlas.bold = bold;
    int x = 0;
    for (int c = 0; c < 256; ++c) {
        atlas.glyphs[c] = {x, widths[c]};
        x += widths[c] + kGap;
    }
    return pixels;
}

std::unique_ptr<oruBitmap> finishAtlas(oruGlyphAtlas& atlas, std::unique_ptr<oruBitmap> pixels)
{
    pixels->makeGlyphMask();
    atlas.atlas = pixels.get();
    return pixels;
}

// The cairo context a memory DC draws with; null when it has none.
cairo_t* cairoOf(wxDC& dc)
{
    wxGraphicsContext* context = dc.GetGraphicsContext();
    return context ? static_cast<cairo_t*>(context->GetNativeContext()) : nullptr;
}

// The glyphs the library draws otherwise than one line of text (a line break is laid out as
// lines of their own; NUL is no text for the layout): measured by the library's calls, not drawn.
constexpr int kSpecialGlyphs[] = {0, '\n', '\r'};
int specialIndex(int c)
{
    for (int k = 0; k < 3; ++k)
        if (kSpecialGlyphs[k] == c) return k;
    return -1;
}

}  // namespace

// What an atlas is built from, taken from the GUI library on the GUI thread: the font's
// description and the font options of the library's drawing context. A build from it needs
// no more of the library and runs on any thread, one text layout per glyph that is measured
// and then drawn as it was laid out (the library's own text calls make, and shape, a layout
// per call, twice per glyph).
struct oruGlyphAtlasRecipe {
    int size = 0;
    bool bold = false;
    PangoFontDescription* font = nullptr;
    cairo_font_options_t* options = nullptr;
    int specialWidths[3] = {0, 0, 0};

    oruGlyphAtlasRecipe() = default;
    ~oruGlyphAtlasRecipe()
    {
        if (font) pango_font_description_free(font);
        if (options) cairo_font_options_destroy(options);
    }
    oruGlyphAtlasRecipe(const oruGlyphAtlasRecipe&) = delete;
    oruGlyphAtlasRecipe& operator=(const oruGlyphAtlasRecipe&) = delete;
};

namespace {

// GUI thread. False when the library's context has no cairo context to take the options from.
bool takeRecipe(oruGlyphAtlasRecipe& recipe, oruFontBunch& fonts, int size, bool bold)
{
    const wxFont& font = fonts.getFont(size, bold);
    oruBitmap probe(1, 1);
    oruMemoryDC dc;
    if (!font.IsOk() || !font.GetNativeFontInfo() || !dc.selectBitmap(&probe)) return false;
    cairo_t* cr = cairoOf(dc);
    if (!cr) return false;
    dc.SetFont(font);
    recipe.size = size;
    recipe.bold = bold;
    recipe.font = pango_font_description_copy(font.GetNativeFontInfo()->description);
    recipe.options = cairo_font_options_create();
    cairo_get_font_options(cr, recipe.options);
    for (int k = 0; k < 3; ++k) {
        wxCoord w = 0;
        dc.GetTextExtent(glyphTexts().text[kSpecialGlyphs[k]], &w, nullptr);
        recipe.specialWidths[k] = std::max(0, int(w));
    }
    return true;
}

// Any thread.
std::unique_ptr<oruBitmap> buildFromRecipe(oruGlyphAtlas& atlas, const oruGlyphAtlasRecipe& recipe)
{
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* measuring = cairo_create(probe);
    cairo_set_font_options(measuring, recipe.options);
    // A font map of its own: nothing of the text library's font and shaping state is shared with
    // the GUI thread, which keeps drawing text while an atlas is built aside.
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fontMap);
    pango_cairo_update_context(measuring, context);
    PangoLayout* layouts[256] = {};
    int widths[256];
    for (int c = 0; c < 256; ++c) {
        const int special = specialIndex(c);
        if (special >= 0) {
            widths[c] = recipe.specialWidths[special];
            continue;
        }
        layouts[c] = pango_layout_new(context);
        pango_layout_set_font_description(layouts[c], recipe.font);
        const std::string& utf8 = glyphTexts().utf8[c];
        pango_layout_set_text(layouts[c], utf8.data(), int(utf8.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layouts[c], &w, &h);
        widths[c] = std::max(0, w);
    }
    std::unique_ptr<oruBitmap> pixels = makeAtlasBitmap(atlas, widths, recipe.size, recipe.bold);
    cairo_surface_t* surface = nullptr;
    if (pixels) {
        surface = cairo_image_surface_create_for_data(pixels->rowPointer(0), CAIRO_FORMAT_RGB24, pixels->GetWidth(),
                                                      pixels->GetHeight(), int(pixels->strideBytes()));
        if (pixels->strideBytes() < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pixels->GetWidth()) ||
            pixels->strideBytes() % 4 != 0 || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            pixels.reset();
    }
    if (pixels) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_font_options(cr, recipe.options);
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        pango_cairo_update_context(cr, context);  // the same options and matrix: the layouts stay
        for (int c = 0; c < 256; ++c) {
            if (!layouts[c]) continue;
            cairo_move_to(cr, atlas.glyphs[c].x, 0);
            pango_cairo_show_layout(cr, layouts[c]);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    if (surface) cairo_surface_destroy(surface);
    for (PangoLayout* layout : layouts)
        if (layout) g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(fontMap);
    cairo_destroy(measuring);
    cairo_surface_destroy(probe);
    if (!pixels) return nullptr;
    return finishAtlas(atlas, std::move(pixels));
}

}  // namespace

std::unique_ptr<oruBitmap> oruBuildGlyphAtlas(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold)
{
    oruGlyphAtlasRecipe recipe;
    if (!takeRecipe(recipe, fonts, size, bold)) return oruBuildGlyphAtlasOneByOne(atlas, fonts, size, bold);
    return buildFromRecipe(atlas, recipe);
}

std::unique_ptr<oruBitmap> oruBuildGlyphAtlasAside(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold)
{
    oruGlyphAtlasRecipe recipe;
    if (!takeRecipe(recipe, fonts, size, bold)) return oruBuildGlyphAtlasOneByOne(atlas, fonts, size, bold);
    std::unique_ptr<oruBitmap> pixels;
    std::thread([&] { pixels = buildFromRecipe(atlas, recipe); }).join();
    return pixels;
}

std::unique_ptr<oruBitmap> oruBuildGlyphAtlasOneByOne(oruGlyphAtlas& atlas, oruFontBunch& fonts, int size, bool bold)
{
    const GlyphTexts& glyphs = glyphTexts();
    oruMemoryDC dc;
    dc.SetFont(fonts.getFont(size, bold));
    int widths[256];
    for (int c = 0; c < 256; ++c) {
        wxCoord w = 0, h = 0;
        dc.GetTextExtent(glyphs.text[c], &w, &h);
        widths[c] = std::max(0, int(w));
    }
    std::unique_ptr<oruBitmap> pixels = makeAtlasBitmap(atlas, widths, size, bold);
    if (!pixels) return nullptr;
    if (dc.selectBitmap(pixels.get())) {
        dc.SetFont(fonts.getFont(size, bold));
        dc.SetTextForeground(*wxBLACK);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        for (int c = 0; c < 256; ++c) dc.DrawText(glyphs.text[c], atlas.glyphs[c].x, 0);
        dc.deselect();
    }
    return finishAtlas(atlas, std::move(pixels));
}

namespace {

int clampedSize(int size) { return std::min(size, oruFontBunch::kSizes - 1); }

AtlasList& listWithFonts()
{
    AtlasList& list = atlasList();
    if (!list.fonts) list.fonts = std::make_unique<oruFontBunch>(wxString());
    return list;
}

const oruGlyphAtlas* keep(AtlasList& list, const oruGlyphAtlas& atlas, std::unique_ptr<oruBitmap> pixels)
{
    if (!pixels) return nullptr;
    list.pixels.push_back(std::move(pixels));
    list.atlases.push_back(atlas);
    return &list.atlases.back();
}

}  // namespace

const oruGlyphAtlas* oruGetGlyphAtlas(int size, bool bold)
{
    if (size <= 0) return nullptr;
    size = clampedSize(size);
    AtlasList& list = listWithFonts();
    for (const oruGlyphAtlas& a : list.atlases)
        if (a.size == size && a.bold == bold) return &a;
    for (auto job = list.jobs.begin(); job != list.jobs.end(); ++job) {
        if (job->size != size || job->bold != bold) continue;
        job->worker.join();
        oruGlyphAtlas atlas = job->atlas;
        std::unique_ptr<oruBitmap> pixels = std::move(job->pixels);
        list.jobs.erase(job);
        if (pixels) {
            atlas.atlas = pixels.get();
            return keep(list, atlas, std::move(pixels));
        }
        break;  // the thread could not make it: made here
    }
    oruGlyphAtlas atlas;
    std::unique_ptr<oruBitmap> pixels = oruBuildGlyphAtlas(atlas, *list.fonts, size, bold);
    return keep(list, atlas, std::move(pixels));
}

void oruPrepareGlyphAtlases(const std::vector<std::pair<int, bool>>& atlases)
{
    AtlasList& list = listWithFonts();
    for (auto [size, bold] : atlases) {
        if (size <= 0) continue;
        size = clampedSize(size);
        const auto same = [size = size, bold = bold](const auto& a) { return a.size == size && a.bold == bold; };
        if (std::any_of(list.atlases.begin(), list.atlases.end(), same) || std::any_of(list.jobs.begin(), list.jobs.end(), same))
            continue;
        auto recipe = std::make_shared<oruGlyphAtlasRecipe>();
        if (!takeRecipe(*recipe, *list.fonts, size, bold)) continue;  // made on first use
        AtlasJob& job = list.jobs.emplace_back();
        job.size = size;
        job.bold = bold;
        job.worker = std::thread([&job, recipe] { job.pixels = buildFromRecipe(job.atlas, *recipe); });
    }
}

void oruFinishGlyphAtlases()
{
    AtlasList& list = atlasList();
    while (!list.jobs.empty()) {
        const AtlasJob& job = list.jobs.front();
        oruGetGlyphAtlas(job.size, job.bold);  // joins it and keeps the atlas
    }
}

void oruInstallGlyphAtlas() { oruSetGlyphAtlasProvider(&oruGetGlyphAtlas); }
