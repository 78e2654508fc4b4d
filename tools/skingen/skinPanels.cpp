/*
 * Paints the background pictures of the module panels and of the tuner's two displays.
 * paintPanelFace chooses a look, whose function paints the body and hands back the bitmap with the
 * face and ink colours that suit it. markControl then goes over the panel's controls and paints
 * marks and labels in those colours, so the body has to be finished first. Positions come from
 * controlRect, which the resource writer uses too, and that keeps the painted marks around the
 * real windows. The tuner pictures work from their manifest entry alone and share nothing but the
 * drawing helpers.
 */
#include "skinPanels.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "skinFont.h"

namespace skingen {
namespace {

// In radians. Knob dots and selector positions both multiply a 0 to 1 fraction by it before
// calling pointerDirection, so they stay on one arc.
constexpr float kSweep = 4.71225f;  // a knob's pointer turns 270 degrees

// Empty items are dropped and blanks are kept: "A,,B" gives two items, "A, B" gives "A" and " B".
// Empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

float toFloat(const std::string& text, float fallback)
{
    if (text.empty()) return fallback;
    try {
        // stof reads a leading number and ignores what follows, so "10dB" gives 10. It throws when
        // there is no number or the value is out of range, and both cases end in the fallback.
        return std::stof(text);
    } catch (...) {
        return fallback;
    }
}

// How a look writes its labels.
struct Ink {
    oruColour text;
    oruColour shadow;  // not IsOk(): no shadow
};

// --- textures ---

// Vinyl covering: dark, with a fine pebble grain.
void tolex(oruBitmap& b, oruColour base, const std::string& seed)
{
    brushed(b, base, 4.0f, 10.0f, seed);
    Noise noise("pebbles" + seed);
    const int w = b.GetWidth(), h = b.GetHeight();
    // One pebble for each nine pixels on average; positions may repeat. A bitmap with no area runs
    // no pass, so the modulo below never divides by zero.
    for (int i = 0; i < w * h / 9; ++i) {
        const int x = int(noise.next() % unsigned(w)), y = int(noise.next() % unsigned(h));
        blendPixel(b, x, y, shade(base, noise.unit() < 0.5f ? -22.0f : 16.0f), 0.7f);
    }
}

// Woven grille cloth over a rectangle.
void grille(oruBitmap& b, const oruRect& r, oruColour cloth, const std::string& seed)
{
    Noise noise("cloth" + seed);
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            // Two crossing sets of diagonal bands, two pixels wide, add up to -15, -3, 3 or 15
            // before the noise. The 4096 keeps x - y positive: integer division rounds toward
            // zero, so without it the differences -1, 0 and 1 would share one band three pixels
            // wide.
            const float weave = (((x + y) / 2) % 2 ? 9.0f : -9.0f) + (((x - y + 4096) / 2) % 2 ? 6.0f : -6.0f);
            put(b, x, y, shade(cloth, weave + 6.0f * (noise.unit() - 0.5f)), 255);
        }
    // The height passed is one more than the matching width term (+3 beside +2). The other frame
    // calls in these painters do the same, so keep the pattern when adding one.
    b.drawBevelFrame({r.x - 1, r.y - 1, r.width + 2, r.height + 3}, shade(cloth, -30), true);
}

// Brushed metal streaked along x over a rectangle, with a raised edge.
void brushedPlate(oruBitmap& b, const oruRect& r, oruColour metal, const std::string& seed)
{
    Noise noise("plate" + seed);
    // One offset per row, held along the whole row, is what makes the streaks run along x. The max
    // keeps a negative height from turning into a huge size_t; the row loop then simply does not
    // run.
    std::vector<float> streak(size_t(std::max(1, r.height)));
    for (float& s : streak) s = 8.0f * (noise.unit() - 0.5f);
    for (int y = r.y; y < r.y + r.height; ++y) {
        // Runs from 0 at the top row to 1 at the bottom, which shades the plate from +10 to -10.
        // With five rows the middle one gets t = 0.5 and no shift. A single row takes 0 to avoid
        // dividing by zero.
        const float t = r.height > 1 ? float(y - r.y) / float(r.height - 1) : 0.0f;
        for (int x = r.x; x < r.x + r.width; ++x)
            put(b, x, y, shade(metal, 10.0f * (1.0f - 2.0f * t) + streak[size_t(y - r.y)] + 3.0f * (noise.unit() - 0.5f)),
                255);
    }
    b.drawBevelFrame({r.x, r.y, r.width, r.height + 1}, metal, false);
}

void recess(oruBitmap& b, const oruRect& r, oruColour base)
{
    b.fillRect(shade(base, -30), r);
    b.drawBevelFrame({r.x, r.y, r.width, r.height + 1}, base, true);
}

// --- labels and marks ---

void label(oruBitmap& b, const ManifestEntry& c, const oruRect& r, const Ink& ink)
{
    if (c.texts.empty() || c.texts[0].empty()) return;
    const std::string& text = c.texts[0];
    const std::string at = c.option("at", "above");
    const std::string kind = c.option("kind");
    // Above a knob the label clears its ring of scale dots.
    const bool dotted =
        kind == "ampknob" || kind == "pedalknob" || kind == "rackknob" || kind == "ampstrip" || kind == "levelknob";
    const int width = textWidth(text, 1);
    // Starts from the position above the control, centred; the tests below replace it. An unknown
    // at= value therefore ends up above. For r.x = 100, a width of 40 and a text 20 wide, x is
    // 110.
    int x = r.x + r.width / 2 - width / 2, y = r.y - kGlyphHeight - (dotted ? 9 : 4);
    if (at == "none") return;
    if (at == "below") y = r.y + r.height + 4;
    if (at == "left" || at == "right") {
        y = r.y + (r.height - kGlyphHeight) / 2;
        x = at == "left" ? r.x - 6 - width : r.x + r.width + 6;
    }
    drawText(b, x, y, text, ink.text, 1, ink.shadow);
}

// Scale dots around a knob, 0 to 10 over its 270 degrees.
void knobDots(oruBitmap& b, const oruRect& r, const Ink& ink)
{
    const float cx = float(r.x) + float(r.width) / 2.0f, cy = float(r.y) + float(r.height) / 2.0f;
    // Taken from the width alone, so the rectangle should be square for the dots to surround the
    // knob evenly. The 9 pixel gap in label() leaves room for this ring.
    const float radius = float(r.width) / 2.0f + 4.0f;
    for (int t = 0; t <= 10; ++t) {
        float dx, dy;
        pointerDirection(float(t) / 10.0f * kSweep, dx, dy);
        // Dots 0, 5 and 10 are larger, marking both ends and the middle of the sweep.
        disc(b, cx + dx * radius, cy + dy * radius, t % 5 == 0 ? 1.5f : 1.0f, ink.text, 0);
    }
}

// The selector's positions ("positions=A,B,C"): a dot and a name at the middle of each step.
void selectorPositions(oruBitmap& b, const ManifestEntry& c, const oruRect& r, const Ink& ink)
{
    const std::vector<std::string> names = splitList(c.option("positions"));
    const float cx = float(r.x) + float(r.width) / 2.0f, cy = float(r.y) + float(r.height) / 2.0f;
    const float radius = float(r.width) / 2.0f + 4.0f;
    const int steps = int(names.size());
    // With no names the loop is skipped, so the division by steps is never reached with zero.
    for (int k = 0; k < steps; ++k) {
        float dx, dy;
        // The half step puts each name in the middle of its share of the sweep. Three names land
        // at 1/6, 1/2 and 5/6, that is 45, 135 and 225 degrees from the start.
        pointerDirection((float(k) + 0.5f) / float(steps) * kSweep, dx, dy);
        disc(b, cx + dx * radius, cy + dy * radius, 1.8f, ink.text, 0);
        const float tx = cx + dx * (radius + 6.0f), ty = cy + dy * (radius + 6.0f);
        const int w = textWidth(names[size_t(k)], 1);
        // The text is centred on its point first, then moved so that it grows away from the knob:
        // it ends at the point on the left, starts there on the right and stands above it at the
        // top. Otherwise a long name would run over the dots.
        int x = int(tx) - w / 2, y = int(ty) - kGlyphHeight / 2;
        if (dx < -0.5f) x = int(tx) - w;
        if (dx > 0.5f) x = int(tx);
        if (dy < -0.5f) y = int(ty) - kGlyphHeight;
        drawText(b, x, y, names[size_t(k)], ink.text, 1, ink.shadow);
    }
}

// Tick marks with numbers along a slider (left side, top = max) or under a meter.
void scaleMarks(oruBitmap& b, const ManifestEntry& c, const oruRect& r, const Ink& ink, bool vertical)
{
    const std::vector<std::string> marks = splitList(c.option("scale"));
    if (marks.empty()) return;
    // The scale's own limits win over the control's range, which serves when they are absent;
    // without either the scale runs from 0 to 1.
    const float lo = toFloat(c.option("scalemin", c.option("min")), 0.0f);
    const float hi = toFloat(c.option("scalemax", c.option("max")), 1.0f);
    for (const std::string& mark : marks) {
        // A mark that is not a number counts as lo and so sits at the low end. Equal limits would
        // divide by zero, so then each mark goes there too.
        const float t = hi != lo ? (toFloat(mark, lo) - lo) / (hi - lo) : 0.0f;
        const int w = textWidth(mark, 1);
        if (vertical) {
            // The handle travels between half its height from either end.
            const int y = r.y + 5 + int((1.0f - t) * float(r.height - 10));
            // The top is the maximum, hence 1 - t. For a height of 120 and t = 0.25 the tick is at
            // 5 + int(0.75 * 110) = 87 pixels below the top.
            b.fillRect(ink.text, {r.x - 6, y, 4, 1});
            drawText(b, r.x - 9 - w, y - kGlyphHeight / 2, mark, ink.text, 1, ink.shadow);
        } else {
            // Width minus one puts t = 1 on the meter's last pixel column, not one past it.
            const int x = r.x + int(t * float(r.width - 1));
            b.fillRect(ink.text, {x, r.y + r.height + 2, 1, 4});
            // The clamp lets a number overhang an end by its own width at most, even for a mark
            // outside the scale.
            drawText(b, std::clamp(x - w / 2, r.x - w, r.x + r.width), r.y + r.height + 8, mark, ink.text, 1, ink.shadow);
        }
    }
}

// Reaches four pixels beyond the control on each side. The control's window covers the middle, so
// what remains visible is the border.
void bezel(oruBitmap& b, const oruRect& r, oruColour base)
{
    roundRect(b, float(r.x - 4), float(r.y - 4), float(r.width + 8), float(r.height + 8), 4, shade(base, -40), -6);
    b.drawBevelFrame({r.x - 2, r.y - 2, r.width + 4, r.height + 5}, shade(base, -10), true);
}

// Captions and boxes have no window and return early, complete with their text. Other kinds get
// the mark of their kind, if there is one here, and then their label.
void markControl(oruBitmap& b, const ManifestEntry& c, const Ink& ink, oruColour face)
{
    const std::string kind = c.option("kind");
    const oruRect r = controlRect(c);
    if (kind == "caption") {
        if (!c.texts.empty()) drawText(b, r.x, r.y, c.texts[0], ink.text, c.intOption("scale", 1), ink.shadow);
        return;
    }
    if (kind == "box") {
        b.drawBevelFrame({r.x, r.y, r.width, r.height + 1}, shade(face, -12), true);
        b.drawBevelFrame({r.x + 1, r.y + 1, r.width - 2, r.height - 1}, shade(face, 8), false);
        if (!c.texts.empty()) {
            const int w = textWidth(c.texts[0], 1);
            // Paints over the frame's top edge so that the line breaks behind the title, with
            // three pixels free on either side of the text. It has to follow both frames and
            // precede the text.
            b.fillRect(face, {r.x + 8, r.y - 3, w + 6, kGlyphHeight + 1});
            drawText(b, r.x + 11, r.y - 3, c.texts[0], ink.text, 1, ink.shadow);
        }
        return;
    }
    // The film strip holds knob and name in one window. At the default width of 56 the knob is the
    // 44 pixel square inset by 6, and the dots go around that square.
    if (kind == "ampstrip") knobDots(b, {r.x + 6, r.y, r.width - 12, r.width - 12}, ink);  // the knob above its label
    else if (kind == "ampknob" || kind == "pedalknob" || kind == "rackknob" || kind == "levelknob") knobDots(b, r, ink);
    else if (kind == "selector") selectorPositions(b, c, r, ink);
    else if (kind == "eqslider") scaleMarks(b, c, r, ink, true);
    else if (kind == "meter" || kind == "grmeter") scaleMarks(b, c, r, ink, false), bezel(b, r, face);
    else if (kind == "dial" || kind == "strobe" || kind == "filelist" || kind == "levelmeter") bezel(b, r, face);
    else if (kind == "switch" || kind == "choice" || kind == "action" || kind == "smallaction")
        roundRect(b, float(r.x - 2), float(r.y - 2), float(r.width + 4), float(r.height + 4), 3, shade(face, -45), -6);
    // A "label" control shows its text in its own window, written by writeControlLine, so painting
    // it here would show it twice.
    if (kind != "label") label(b, c, r, ink);
}

// --- looks ---

struct Face {
    Bitmap b;
    oruColour face;  // where the controls sit
    Ink ink;
};

// The button group's recess: below the title on the amplifier family, at the top otherwise.
oruRect groupRecess(const ManifestEntry& e) { return e.option("group") == "yes" ? oruRect{668, 52, 46, 62} : oruRect{668, 1, 46, 60}; }

// Gives the smallest y among the controls, or the fallback when none is higher. Captions and boxes
// are skipped so that one placed above the controls does not pull the plate up.
int topOfControls(const PanelLayout& layout, int fallback)
{
    int top = fallback;
    for (const ManifestEntry* c : layout.controls) {
        if (c->option("kind") == "caption" || c->option("kind") == "box") continue;
        top = std::min(top, controlRect(*c).y);
    }
    return top;
}

Face ampFace(const ManifestEntry& e, const PanelLayout& layout)
{
    const int w = e.width, h = e.height;
    Face f{make(w, h), {}, {}};
    oruBitmap& b = *f.b;
    tolex(b, shade(e.colour, -52), e.name);
    b.drawFrame({5, 5, w - 10, h - 9}, shade(e.accent, -20));  // piping
    // The 24 pixels leave space for labels above the top row. With the highest control at y 120
    // the plate starts at 96 and the cloth, 78 high from y 12, ends at 90. Without controls the
    // plate is a 12 pixel strip.
    const int plateTop = topOfControls(layout, h) - 24;
    const oruRect cloth{12, 12, 646, std::max(8, plateTop - 18)};
    grille(b, cloth, shade(e.colour, 10), e.name);
    const std::string title = e.texts.empty() ? std::string() : e.texts[0];
    // The large size needs 40 pixels to spare in the cloth's width and a cloth at least 30 high;
    // otherwise the title drops to scale 2.
    const int scale = textWidth(title, 3) < cloth.width - 40 && cloth.height >= 30 ? 3 : 2;
    // The name on a small plate in the middle of the cloth.
    const int tw = textWidth(title, scale), th = kGlyphHeight * scale;
    roundRect(b, float(cloth.x + cloth.width / 2 - tw / 2 - 12), float(cloth.y + cloth.height / 2 - th / 2 - 7),
              float(tw + 24), float(th + 14), 5, shade(e.colour, -40), 10);
    drawTextCentred(b, cloth.x + cloth.width / 2, cloth.y + cloth.height / 2 - th / 2, title, e.accent, scale, kShadow);
    f.face = oruColour(200, 186, 150);
    brushedPlate(b, {12, plateTop, 646, h - plateTop - 12}, f.face, e.name);
    for (int x : {22, 648}) {
        screw(b, float(x), float(plateTop + 9), f.face);
        screw(b, float(x), float(h - 21), f.face);
    }
    recess(b, groupRecess(e), shade(e.colour, -52));
    // The default colour is not IsOk(), so the dark text on this light plate is drawn without a
    // shadow.
    f.ink = {oruColour(40, 30, 18), oruColour()};
    return f;
}

Face cabFace(const ManifestEntry& e, const PanelLayout& layout)
{
    const int w = e.width, h = e.height;
    Face f{make(w, h), {}, {}};
    oruBitmap& b = *f.b;
    tolex(b, shade(e.colour, -48), e.name);
    b.drawFrame({5, 5, w - 10, h - 9}, shade(e.accent, -60));
    const oruRect cloth{12, 12, 160, h - 24};
    grille(b, cloth, shade(e.colour, 8), e.name);
    // The speaker behind the cloth: a cone and its dust cap.
    const float cx = float(cloth.x + cloth.width / 2), cy = float(cloth.y + cloth.height / 2);
    // Follows the smaller side of the cloth so the cone fits at any panel height: a panel 200 high
    // has a cloth of 160 by 176 and a radius of 67.2.
    const float radius = float(std::min(cloth.width, cloth.height)) * 0.42f;
    ring(b, cx, cy, radius - 3.0f, radius, shade(e.colour, -40), 0.8f);
    ring(b, cx, cy, radius * 0.55f, radius * 0.58f, shade(e.colour, -30), 0.5f);
    disc(b, cx, cy, radius * 0.22f, shade(e.colour, -20), 30, 0.8f);
    (void)layout;
    f.face = shade(e.colour, 18);
    brushedPlate(b, {178, 12, 480, h - 24}, f.face, e.name);
    const std::string title = e.texts.empty() ? std::string() : e.texts[0];
    // Aligned to the right: the title ends at x 646, 12 pixels inside the plate's edge at 658.
    drawText(b, 646 - textWidth(title, 2), h - 30, title, e.accent, 2, kShadow);
    recess(b, groupRecess(e), shade(e.colour, -48));
    f.ink = {kInk, kShadow};
    return f;
}

Face pedalFace(const ManifestEntry& e, const PanelLayout& layout)
{
    const int w = e.width, h = e.height;
    Face f{make(w, h), e.colour, {kInk, kShadow}};
    oruBitmap& b = *f.b;
    brushed(b, oruColour(30, 32, 36), 4.0f, 6.0f, "floor" + e.name);
    (void)layout;
    // The enclosure: its shadow, its painted body, a lighter rim.
    roundRect(b, 10, 9, 654, float(h - 13), 14, kBlack, 0, 0.5f);
    // This body and the next one differ by two pixels on each side, and the part left showing is
    // the rim. The order shadow, rim, body matters because each covers most of the one before.
    roundRect(b, 8, 6, 654, float(h - 13), 14, shade(e.colour, 28), 0);
    roundRect(b, 10, 8, 650, float(h - 17), 12, e.colour, 18);
    for (float x : {22.0f, 650.0f})
        for (float y : {20.0f, float(h - 22)}) screw(b, x, y, e.colour);
    const std::string title = e.texts.empty() ? std::string() : e.texts[0];
    drawText(b, 36, 14, title, e.accent, 2, kShadow);
    // A thin accent line under the name, the pedal's stripe.
    b.fillRect(e.accent, {36, 32, std::max(40, textWidth(title, 2)), 2});
    // In the floor's colour, not the pedal's, because the recess lies to the right of the
    // enclosure, which ends at x 662.
    recess(b, groupRecess(e), oruColour(30, 32, 36));
    return f;
}

Face rackFace(const ManifestEntry& e, const PanelLayout& layout)
{
    const int w = e.width, h = e.height;
    Face f{make(w, h), e.colour, {kInk, kShadow}};
    oruBitmap& b = *f.b;
    (void)layout;
    brushedPlate(b, {0, 0, w, h}, e.colour, e.name);
    // Rack ears with their slots, set off from the front by a groove.
    for (int x0 : {0, w - 30}) {
        // Adding x0 to the seed gives the two ears different streaks. They go over the full front
        // painted just before.
        brushedPlate(b, {x0, 0, 30, h}, shade(e.colour, -14), e.name + std::to_string(x0));
        for (int y0 : {12, h - 22}) roundRect(b, float(x0 + 7), float(y0), 16, 10, 5, oruColour(12, 12, 14), 0);
    }
    const std::string title = e.texts.empty() ? std::string() : e.texts[0];
    drawText(b, 42, 10, title, e.accent, 2, kShadow);
    // A dark line directly above a light one reads as an engraved groove.
    b.fillRect(shade(e.colour, -25), {42, 28, 610, 1});
    b.fillRect(shade(e.colour, 20), {42, 29, 610, 1});
    if (e.option("group") != "none") recess(b, groupRecess(e), e.colour);  // none: no module button group
    return f;
}

}  // namespace

Bitmap paintPanelFace(const ManifestEntry& e, const std::map<std::string, PanelLayout>& layouts)
{
    const std::string look = e.option("look");
    if (look.empty()) return nullptr;
    // Static, so the reference below stays valid, and without controls, so a background whose
    // panel is not found still gets its body but no marks.
    static const PanelLayout none;
    const auto it = layouts.find(e.option("panel"));
    const PanelLayout& layout = it == layouts.end() ? none : it->second;
    // A look that is none of the first three is painted as a rack.
    Face f = look == "amp"     ? ampFace(e, layout)
             : look == "cab"   ? cabFace(e, layout)
             : look == "pedal" ? pedalFace(e, layout)
                               : rackFace(e, layout);
    const std::vector<std::string> omitted = splitList(e.option("omit"));
    // Omitted controls get neither mark nor label, but ampFace has already counted them when
    // placing its plate.
    for (const ManifestEntry* c : layout.controls)
        if (std::find(omitted.begin(), omitted.end(), c->name) == omitted.end()) markControl(*f.b, *c, f.ink, f.face);
    return f.b;
}

Bitmap tunerDialFace(const ManifestEntry& e)
{
    const int w = e.width, h = e.height;
    Bitmap b = make(w, h);
    roundRect(*b, 0.5f, 0.5f, float(w) - 1, float(h) - 1, 6, e.colour, 10);
    // Cent numbers inside the tick ring (the panel draws the ticks at radii 84 to 91).
    const float px = float(w / 2), py = float(h - 5);
    for (int cents : {-50, -25, 0, 25, 50}) {
        // The needle's angle: 1.45 degrees per cent, with -90 pointing up because y grows
        // downward. At +50 cents it is -17.5 degrees, which puts the number about 69 pixels right
        // of the pivot and 22 above it.
        const double angle = (double(cents) * 1.45 - 90.0) * 3.14159265 / 180.0;
        const float x = px + 72.0f * float(std::cos(angle)), y = py + 72.0f * float(std::sin(angle));
        const std::string text = cents > 0 ? "+" + std::to_string(cents) : std::to_string(cents);
        drawTextCentred(*b, int(x), int(y) - kGlyphHeight / 2, text, shade(e.accent, 40), 1);
    }
    // In tune: a green wedge at the top.
    segment(*b, px - 4, 3, px + 4, 3, 1.2f, oruColour(40, 160, 60), 1);
    // With the line above it, these two sides close a triangle whose tip points down at the pivot.
    segment(*b, px - 4, 3, px, 10, 1.2f, oruColour(40, 160, 60), 1);
    segment(*b, px + 4, 3, px, 10, 1.2f, oruColour(40, 160, 60), 1);
    disc(*b, px, py, 4, shade(e.accent, 30), 20);
    drawText(*b, 8, h - 12, "FLAT", shade(e.accent, 60), 1);
    drawText(*b, w - 8 - textWidth("SHARP", 1), h - 12, "SHARP", shade(e.accent, 60), 1);
    b->drawBevelFrame({0, 0, w, h + 1}, e.colour, true);
    return b;
}

Bitmap tunerStrobeFace(const ManifestEntry& e)
{
    const int w = e.width, h = e.height;
    Bitmap b = make(w, h);
    brushed(*b, e.colour, 3.0f, 4.0f, e.name);
    // The bars' track and a centre mark.
    b->fillRect(shade(e.colour, 14), {3, 49, w - 6, 1});
    b->fillRect(shade(e.colour, 14), {3, 60, w - 6, 1});
    // Covers rows 44 to 65 and so crosses both track lines. These rows are constants that do not
    // follow h; the strobe kind is 70 high by default.
    b->fillRect(shade(e.accent, -120), {w / 2, 44, 1, 22});
    b->drawBevelFrame({0, 0, w, h + 1}, e.colour, true);
    return b;
}

}  // namespace skingen
