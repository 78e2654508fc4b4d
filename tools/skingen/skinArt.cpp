#include "skinArt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "skinDraw.h"
#include "skinFiles.h"
#include "skinFont.h"
#include "skinPanels.h"
#include "skinXrc.h"

namespace skingen {

// ---------------------------------------------------------------------------------------
// Manifest.

std::string ManifestEntry::option(const std::string& key, const std::string& fallback) const
{
    for (const auto& [k, v] : options)
        if (k == key) return v;
    return fallback;
}

int ManifestEntry::intOption(const std::string& key, int fallback) const
{
    const std::string v = option(key);
    if (v.empty()) return fallback;
    try {
        return std::stoi(v);
    } catch (...) {
        return fallback;
    }
}

namespace {

bool parseColour(const std::string& token, oruColour& colour)
{
    if (token.size() != 7 || token[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = token[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    colour = oruColour(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
    return true;
}

}  // namespace

bool parseManifest(const std::string& text, std::vector<ManifestEntry>& entries, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t i = 0;
        std::vector<std::string> tokens;
        std::vector<bool> quoted;
        while (i < line.size()) {
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                ++i;
                continue;
            }
            if (line[i] == '#' && tokens.empty()) break;  // comment line
            if (line[i] == '"') {
                const size_t end = line.find('"', i + 1);
                if (end == std::string::npos) {
                    error = "line " + std::to_string(number) + ": unterminated text";
                    return false;
                }
                tokens.push_back(line.substr(i + 1, end - i - 1));
                quoted.push_back(true);
                i = end + 1;
                continue;
            }
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            tokens.push_back(line.substr(i, end - i));
            quoted.push_back(false);
            i = end;
        }
        if (tokens.empty()) continue;
        ManifestEntry e;
        e.line = number;
        if (tokens.size() < 4 || quoted[0] || quoted[1]) {
            error = "line " + std::to_string(number) + ": needs kind, name, width and height";
            return false;
        }
        e.kind = tokens[0];
        e.name = tokens[1];
        try {
            e.width = std::stoi(tokens[2]);
            e.height = std::stoi(tokens[3]);
        } catch (...) {
            error = "line " + std::to_string(number) + ": width and height must be numbers";
            return false;
        }
        if (e.width <= 0 || e.height <= 0 || e.width > 4096 || e.height > 4096) {
            error = "line " + std::to_string(number) + ": size out of range";
            return false;
        }
        int colours = 0;
        for (size_t t = 4; t < tokens.size(); ++t) {
            if (quoted[t]) {
                e.texts.push_back(tokens[t]);
            } else if (tokens[t][0] == '#') {
                oruColour c;
                if (!parseColour(tokens[t], c) || colours > 1) {
                    error = "line " + std::to_string(number) + ": bad colour " + tokens[t];
                    return false;
                }
                (colours++ == 0 ? e.colour : e.accent) = c;
            } else if (const size_t eq = tokens[t].find('='); eq != std::string::npos) {
                e.options.emplace_back(tokens[t].substr(0, eq), tokens[t].substr(eq + 1));
            } else {
                error = "line " + std::to_string(number) + ": unexpected " + tokens[t];
                return false;
            }
        }
        entries.push_back(std::move(e));
    }
    return true;
}

bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries, std::string& error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    return parseManifest(text.str(), entries, error);
}

float stripAngle(int k, int n) { return n > 1 ? float(k) / float(n - 1) * 4.71225f : 0.0f; }

// ---------------------------------------------------------------------------------------
// Drawing helpers (shared with the panel faces, skinDraw.h).

const oruColour kInk{226, 232, 238};     // label text on dark panels
const oruColour kShadow{10, 14, 20};     // text shadow
const oruColour kBlack{0, 0, 0};

Bitmap make(int w, int h) { return std::make_shared<oruBitmap>(w, h); }

uint8_t clampByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

oruColour shade(oruColour c, float d)
{
    return {clampByte(float(c.Red()) + d), clampByte(float(c.Green()) + d), clampByte(float(c.Blue()) + d)};
}

void put(oruBitmap& b, int x, int y, oruColour c, uint8_t alpha) { b.setPixel(x, y, c.Red(), c.Green(), c.Blue(), alpha); }

// A vertical gradient from top + lift to bottom − lift with grain, opaque.
void brushed(oruBitmap& b, oruColour base, float lift, float grain, const std::string& seed)
{
    Noise noise(seed);
    const int w = b.GetWidth(), h = b.GetHeight();
    for (int y = 0; y < h; ++y) {
        const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
        const float d = lift * (1.0f - 2.0f * t);
        for (int x = 0; x < w; ++x) put(b, x, y, shade(base, d + grain * (noise.unit() - 0.5f)), 255);
    }
}

// Coverage of a pixel by a disc: 1 inside, 0 outside, linear over one pixel at the edge.
float discCover(float dx, float dy, float r) { return std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f); }

// Blends a colour into a pixel with weight a (0..1); alpha becomes "over".
void blendPixel(oruBitmap& b, int x, int y, oruColour c, float a)
{
    if (x < 0 || y < 0 || x >= b.GetWidth() || y >= b.GetHeight() || a <= 0.0f) return;
    uint8_t* p = b.rowPointer(y) + 4 * x;
    const float da = float(p[3]) / 255.0f;
    const float oa = a + da * (1.0f - a);
    const float src[3] = {float(c.Blue()), float(c.Green()), float(c.Red())};
    for (int ch = 0; ch < 3; ++ch)
        p[ch] = oa > 0.0f ? clampByte((src[ch] * a + float(p[ch]) * da * (1.0f - a)) / oa) : 0;
    p[3] = clampByte(oa * 255.0f + 0.5f);
}

// A shaded disc: lit from the top left, `relief` the brightness step across it.
void disc(oruBitmap& b, float cx, float cy, float r, oruColour c, float relief, float opacity)
{
    const int x0 = std::max(0, int(cx - r - 1)), x1 = std::min(b.GetWidth() - 1, int(cx + r + 1));
    const int y0 = std::max(0, int(cy - r - 1)), y1 = std::min(b.GetHeight() - 1, int(cy + r + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float cover = discCover(dx, dy, r);
            if (cover <= 0.0f) continue;
            const float light = -(dx + dy) / (2.0f * r);  // +0.7 top left .. −0.7 bottom right
            blendPixel(b, x, y, shade(c, relief * light), cover * opacity);
        }
}

// A ring between radii r0 and r1.
void ring(oruBitmap& b, float cx, float cy, float r0, float r1, oruColour c, float opacity)
{
    const int x0 = std::max(0, int(cx - r1 - 1)), x1 = std::min(b.GetWidth() - 1, int(cx + r1 + 1));
    const int y0 = std::max(0, int(cy - r1 - 1)), y1 = std::min(b.GetHeight() - 1, int(cy + r1 + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
            const float cover = discCover(dx, dy, r1) * (1.0f - discCover(dx, dy, r0));
            blendPixel(b, x, y, c, cover * opacity);
        }
}

// A thick anti-aliased segment.
void segment(oruBitmap& b, float x0, float y0, float x1, float y1, float halfWidth, oruColour c, float opacity)
{
    const int bx0 = std::max(0, int(std::min(x0, x1) - halfWidth - 1)), bx1 = std::min(b.GetWidth() - 1, int(std::max(x0, x1) + halfWidth + 1));
    const int by0 = std::max(0, int(std::min(y0, y1) - halfWidth - 1)), by1 = std::min(b.GetHeight() - 1, int(std::max(y0, y1) + halfWidth + 1));
    const float vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x) {
            const float px = float(x) + 0.5f - x0, py = float(y) + 0.5f - y0;
            const float t = len2 > 0.0f ? std::clamp((px * vx + py * vy) / len2, 0.0f, 1.0f) : 0.0f;
            const float dx = px - t * vx, dy = py - t * vy;
            blendPixel(b, x, y, c, discCover(dx, dy, halfWidth) * opacity);
        }
}

// A rounded rectangle filled with a vertical gradient.
void roundRect(oruBitmap& b, float x, float y, float w, float h, float r, oruColour c, float lift, float opacity)
{
    for (int py = std::max(0, int(y)); py < std::min(b.GetHeight(), int(y + h + 1)); ++py)
        for (int px = std::max(0, int(x)); px < std::min(b.GetWidth(), int(x + w + 1)); ++px) {
            const float cx = std::clamp(float(px) + 0.5f, x + r, x + w - r);
            const float cy = std::clamp(float(py) + 0.5f, y + r, y + h - r);
            const float cover = discCover(float(px) + 0.5f - cx, float(py) + 0.5f - cy, r);
            const float t = h > 1 ? (float(py) - y) / h : 0.0f;
            blendPixel(b, px, py, shade(c, lift * (1.0f - 2.0f * t)), cover * opacity);
        }
}

// Direction of a knob's pointer at angle a (0 = the minimum, lower left; turning clockwise).
void pointerDirection(float a, float& dx, float& dy)
{
    const float bx = -0.70710678f, by = 0.70710678f;  // lower left, y down
    const float c = std::cos(a), s = std::sin(a);
    dx = bx * c - by * s;
    dy = bx * s + by * c;
}

void screw(oruBitmap& b, float cx, float cy, oruColour panel)
{
    disc(b, cx, cy, 4.0f, shade(panel, 40), 60);
    segment(b, cx - 2.5f, cy - 2.5f, cx + 2.5f, cy + 2.5f, 0.7f, shade(panel, -40), 1.0f);
}

namespace {

// A panel: brushed face, bevel, screws in the corners, the title at the top left.
Bitmap panel(const ManifestEntry& e, const std::string& title, bool screws)
{
    Bitmap b = make(e.width, e.height);
    brushed(*b, e.colour, 14.0f, 8.0f, e.kind + e.name);
    b->drawBevelFrame({0, 0, e.width, e.height + 1}, e.colour, false);
    if (screws && e.width > 40 && e.height > 30) {
        screw(*b, 8, 8, e.colour);
        screw(*b, float(e.width - 9), 8, e.colour);
        screw(*b, 8, float(e.height - 9), e.colour);
        screw(*b, float(e.width - 9), float(e.height - 9), e.colour);
    }
    if (!title.empty()) drawText(*b, 20, 6, title, kInk, 2, kShadow);
    return b;
}

// ---------------------------------------------------------------------------------------
// Families. Each adds its files to `out`.

struct Out {
    std::vector<Asset>& assets;
    const ManifestEntry& e;
    const std::map<std::string, PanelLayout>& layouts;  // the XRC panels with their control lines
    void image(const std::string& path, Format f, const std::string& role, Bitmap pixels, int frames = 0)
    {
        Asset a;
        a.path = path;
        a.format = f;
        a.entry = &e;
        a.role = role;
        a.pixels = std::move(pixels);
        a.frames = frames;
        assets.push_back(std::move(a));
    }
    void text(const std::string& path, const std::string& role, const std::string& content)
    {
        Asset a;
        a.path = path;
        a.format = Format::Text;
        a.entry = &e;
        a.role = role;
        a.text = content;
        assets.push_back(std::move(a));
    }
};

std::string folderOf(const ManifestEntry& e, const std::string& fallback)
{
    const std::string in = e.option("in");
    return in.empty() ? fallback : in;
}

std::string title(const ManifestEntry& e) { return e.texts.empty() ? std::string() : e.texts[0]; }

// Knob layers at displayed size s: the turning cap at 2s, its shadow, the fixed overlay, the
// back plate with its scale, and the pointer's light at minimum and maximum.
struct KnobLayers {
    Bitmap rotate, shadow, overlay, back, handleMin, handleMax;
};

KnobLayers knobLayers(const ManifestEntry& e, int s)
{
    KnobLayers k;
    const float c = float(s) / 2.0f;
    const float capR = float(s) * 0.36f;  // cap radius at displayed size
    // Cap, drawn at twice the size: knurled rim, pointer line.
    k.rotate = make(2 * s, 2 * s);
    {
        oruBitmap& b = *k.rotate;
        const float c2 = float(s), r2 = 2.0f * capR;
        disc(b, c2, c2, r2, e.colour, 50);
        for (int y = 0; y < 2 * s; ++y)
            for (int x = 0; x < 2 * s; ++x) {
                const float dx = float(x) + 0.5f - c2, dy = float(y) + 0.5f - c2;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < r2 * 0.78f || d > r2) continue;
                const float ridge = std::sin(std::atan2(dy, dx) * 28.0f);
                uint8_t* p = b.rowPointer(y) + 4 * x;
                for (int ch = 0; ch < 3; ++ch) p[ch] = clampByte(float(p[ch]) + 22.0f * ridge);
            }
        disc(b, c2, c2, r2 * 0.72f, shade(e.colour, 12), -30);
        float dx, dy;
        pointerDirection(0.0f, dx, dy);
        segment(b, c2 + dx * r2 * 0.25f, c2 + dy * r2 * 0.25f, c2 + dx * r2 * 0.92f, c2 + dy * r2 * 0.92f,
                std::max(1.5f, float(s) / 20.0f), e.accent, 1.0f);
    }
    k.shadow = make(s, s);
    disc(*k.shadow, c, c, capR + 1.0f, kBlack, 0, 0.45f);
    k.overlay = make(s, s);
    {
        // A soft gloss on the upper left of the cap and a thin dark rim.
        oruBitmap& b = *k.overlay;
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const float dx = float(x) + 0.5f - c, dy = float(y) + 0.5f - c;
                const float cover = discCover(dx, dy, capR * 0.9f);
                const float g = std::clamp(-(dx + dy) / (2.0f * capR), 0.0f, 1.0f);
                if (cover > 0.0f && g > 0.0f) put(b, x, y, {255, 255, 255}, clampByte(cover * g * 70.0f));
            }
        ring(b, c, c, capR - 0.8f, capR + 0.6f, kBlack, 0.6f);
    }
    k.back = make(s, s);
    {
        oruBitmap& b = *k.back;
        disc(b, c, c, float(s) * 0.49f, shade(e.colour, -28), -20);
        ring(b, c, c, float(s) * 0.47f, float(s) * 0.49f, shade(e.colour, -60), 1.0f);
        for (int t = 0; t <= 10; ++t) {
            float dx, dy;
            pointerDirection(stripAngle(t, 11), dx, dy);
            const float r0 = float(s) * (t % 5 == 0 ? 0.38f : 0.41f), r1 = float(s) * 0.46f;
            segment(b, c + dx * r0, c + dy * r0, c + dx * r1, c + dy * r1, std::max(0.5f, float(s) / 64.0f), kInk, 0.85f);
        }
    }
    // The pointer's light: a small dot just outside the cap, inside the plate's circle.
    for (int end = 0; end < 2; ++end) {
        Bitmap h = make(s, s);
        float dx, dy;
        pointerDirection(end == 0 ? 0.0f : 4.71225f, dx, dy);
        disc(*h, c + dx * float(s) * 0.415f, c + dy * float(s) * 0.415f, std::max(1.2f, float(s) / 24.0f), e.accent, 40);
        (end == 0 ? k.handleMin : k.handleMax) = h;
    }
    return k;
}

// Frames of a film strip: the back plate, then the cap composed over it at each angle. A knob
// of size s in frames of side `side` (at least s) sits at the top centre of its frame, so the
// rows below it stay free for the control's label.
Bitmap knobStrip(const KnobLayers& k, int s, int frames, int side)
{
    Bitmap strip = make(side, side * frames);
    oruBitmap frame(s, s);
    for (int f = 0; f < frames; ++f) {
        frame.copyPixelsFrom(k.back.get());
        frame.composeLayers(k.rotate.get(), k.overlay.get(), k.shadow.get(), stripAngle(f, frames), 1.0f);
        strip->pasteAt(&frame, (side - s) / 2, f * side, s, s);
    }
    return strip;
}

void knob(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    // room=<rows> keeps that many rows under the knob free in its film strip's frames.
    const int side = e.width;
    const int s = side - std::clamp(e.intOption("room", 0), 0, side / 2);
    const KnobLayers k = knobLayers(e, s);
    if (e.option("layers", "yes") == "yes") {
        out.image(dir + "knob_rotate_" + e.name + ".png", Format::Png, "rotate", k.rotate);
        out.image(dir + "knob_rotateshadow_" + e.name + ".png", Format::Png, "shadow", k.shadow);
        out.image(dir + "knob_overlay_" + e.name + ".png", Format::Png, "overlay", k.overlay);
        out.image(dir + "knob_back_" + e.name + ".png", Format::Png, "back", k.back);
        out.image(dir + "knob_handle_min_" + e.name + ".png", Format::Png, "handle", k.handleMin);
        out.image(dir + "knob_handle_max_" + e.name + ".png", Format::Png, "handle", k.handleMax);
    }
    const int frames = e.intOption("frames", 0);
    if (frames > 1) {
        out.image(dir + "filmstrip_" + e.name + ".ogb", Format::Ogb, "strip", knobStrip(k, s, frames, side), frames);
        // The strip's background: a soft socket the knob sits in. The control darkens it towards
        // the panel's edges, which is what gives a row of film-strip knobs its depth.
        Bitmap back = make(side, side);
        const float c = float(s) / 2.0f, cx = float(side) / 2.0f;
        disc(*back, cx, c + float(s) * 0.02f, float(s) * 0.5f, kBlack, 0, 0.35f);
        ring(*back, cx, c, float(s) * 0.44f, float(s) * 0.5f, shade(e.colour, 30), 0.25f);
        out.image(dir + "filmstrip_" + e.name + "_b.png", Format::Png, "strip background", back);
    }
}

// A push button face; `on` lights its lamp and label.
Bitmap buttonFace(const ManifestEntry& e, int w, int h, bool on, int scale)
{
    Bitmap b = make(w, h);
    const float r = std::min(float(w), float(h)) * 0.22f;
    roundRect(*b, 0.5f, 0.5f, float(w) - 1.0f, float(h) - 1.0f, r, shade(e.colour, -45), 0);
    roundRect(*b, 1.5f, 1.5f, float(w) - 3.0f, float(h) - 3.0f, r - 1, on ? shade(e.colour, 20) : e.colour, 16);
    const std::string label = title(e);
    const int textScale = std::max(1, scale);
    const int lamp = std::max(2, h / 8);
    if (label.empty() || w < h * 2) {
        disc(*b, float(w) / 2.0f, float(h) / 2.0f, float(std::min(w, h)) * 0.22f, on ? e.accent : shade(e.accent, -150), 40);
    } else {
        disc(*b, float(lamp * 2 + 2), float(h) / 2.0f, float(lamp), on ? e.accent : shade(e.accent, -150), 40);
        const int tx = lamp * 4 + 2 + (w - lamp * 4 - 2) / 2;
        drawTextCentred(*b, tx, (h - kGlyphHeight * textScale) / 2, label, on ? kInk : shade(kInk, -90), textScale);
    }
    return b;
}

void pushbutton(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    out.image(dir + "pushbutton_on_" + e.name + ".png", Format::Png, "on", buttonFace(e, e.width, e.height, true, 1));
    out.image(dir + "pushbutton_off_" + e.name + ".png", Format::Png, "off", buttonFace(e, e.width, e.height, false, 1));
}

// Perspective faces are drawn at four times the button's size.
void perspective(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    out.image(dir + "perspectivebutton_on_" + e.name + ".png", Format::Png, "on", buttonFace(e, 4 * e.width, 4 * e.height, true, 4));
    out.image(dir + "perspectivebutton_off_" + e.name + ".png", Format::Png, "off", buttonFace(e, 4 * e.width, 4 * e.height, false, 4));
}

// Slider: the handle at the top of the range (top) and at the bottom (bottom), one size, which
// the slider cross-fades by its position; it shades its groove itself. "_h_" names for
// horizontal sliders.
void slider(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    const bool horizontal = e.option("orientation") == "horizontal";
    const int w = e.width, h = e.height;
    const int tw = horizontal ? std::max(8, h * 2 / 3) : w, th = horizontal ? h : std::max(8, w * 2 / 3);
    auto handle = [&](int accentShade) {
        Bitmap thumb = make(tw, th);
        roundRect(*thumb, 0.5f, 0.5f, float(tw) - 1, float(th) - 1, 3, e.colour, 24);
        const auto accent = shade(e.accent, accentShade);
        if (horizontal)
            segment(*thumb, float(tw) / 2, 3, float(tw) / 2, float(th) - 3, 1.0f, accent, 1);
        else
            segment(*thumb, 3, float(th) / 2, float(tw) - 3, float(th) / 2, 1.0f, accent, 1);
        return thumb;
    };
    const std::string stem = dir + "slider_" + e.name + (horizontal ? "_h" : "");
    out.image(stem + "_top.png", Format::Png, "top", handle(0));
    out.image(stem + "_bottom.png", Format::Png, "bottom", handle(-90));
}

// Progress bar: the empty and the full picture, one size.
void progress(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    for (int full = 0; full < 2; ++full) {
        Bitmap b = make(e.width, e.height);
        if (e.option("shape") == "lamp") {
            // A round lamp: its glass dark, or lit with a bright centre.
            const float c = float(e.width) / 2.0f, radius = float(std::min(e.width, e.height)) / 2.0f - 1.0f;
            disc(*b, c, float(e.height) / 2.0f, radius, shade(e.colour, -20), 0);
            disc(*b, c, float(e.height) / 2.0f, radius - 1.5f, full ? e.accent : shade(e.accent, -170), 30);
            out.image(dir + (full ? "progress_max_" : "progress_min_") + e.name + ".png", Format::Png, full ? "max" : "min", b);
            continue;
        }
        b->fillColour(shade(e.colour, -50), true);
        for (int x = 2; x + 3 <= e.width - 2; x += 5)
            b->fillRect(full ? e.accent : shade(e.accent, -160), {x, 2, 3, e.height - 4});
        b->drawBevelFrame({0, 0, e.width, e.height + 1}, e.colour, true);
        out.image(dir + (full ? "progress_max_" : "progress_min_") + e.name + ".png", Format::Png, full ? "max" : "min", b);
    }
}

// Text display: an LCD field and its highlighted form, one size.
void textdisplay(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    for (int lit = 0; lit < 2; ++lit) {
        Bitmap b = make(e.width, e.height);
        roundRect(*b, 0.5f, 0.5f, float(e.width) - 1, float(e.height) - 1, 3, lit ? shade(e.colour, 25) : e.colour, -6);
        b->drawBevelFrame({0, 0, e.width, e.height + 1}, e.colour, true);
        out.image(dir + (lit ? "textdisplay_highlight_" : "textdisplay_background_") + e.name + ".png", Format::Png,
                  lit ? "highlight" : "background", b);
    }
}

// Graph: the plot field with its grid, the cursor marker, a glass overlay and three icons.
void graph(Out& out)
{
    const ManifestEntry& e = out.e;
    const std::string dir = folderOf(e, "resources/images") + "/";
    Bitmap field = make(e.width, e.height);
    brushed(*field, e.colour, 6, 4, "graph" + e.name);
    for (int x = 0; x < e.width; x += e.width / 10) field->fillRect(shade(e.colour, 18), {x, 0, 1, e.height});
    for (int y = 0; y < e.height; y += e.height / 8) field->fillRect(shade(e.colour, 18), {0, y, e.width, 1});
    out.image(dir + "graph_highlight_" + e.name + ".jpg", Format::Jpeg, "highlight", field);
    Bitmap circle = make(11, 11);
    circle->fillColour(e.colour, true);
    ring(*circle, 5.5f, 5.5f, 3.0f, 5.0f, e.accent, 1);
    out.image(dir + "graph_circle_" + e.name + ".jpg", Format::Jpeg, "circle", circle);
    Bitmap glass = make(e.width, e.height);
    for (int y = 0; y < e.height / 3; ++y)
        for (int x = 0; x < e.width; ++x) put(*glass, x, y, {255, 255, 255}, uint8_t(24 - 24 * y / std::max(1, e.height / 3)));
    out.image(dir + "graph_overlay_" + e.name + ".png", Format::Png, "overlay", glass);
    const char* suffix[3] = {"", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        Bitmap icon = make(16, 16);
        roundRect(*icon, 0.5f, 0.5f, 15, 15, 3, shade(e.colour, 30), 10);
        if (i == 0)
            for (int r = 0; r < 3; ++r) icon->fillRect(kInk, {4, 4 + 3 * r, 8, 1});
        else
            for (int r = 0; r < 4; ++r) {
                const int x0 = i == 1 ? 9 - r : 6 + r;
                icon->fillRect(kInk, {x0, 8 - r, 1, 2 * r + 1});
            }
        out.image(dir + "graph_icon_" + e.name + suffix[i] + ".png", Format::Png, "icon", icon);
    }
}

// A module panel's background: panel, title, and for the amplifier family the recessed
// strip at y 58 that holds its button group.
void background(Out& out)
{
    const ManifestEntry& e = out.e;
    if (Bitmap face = paintPanelFace(e, out.layouts)) {
        out.image(folderOf(e, "skins") + "/" + e.name + "_background.jpg", Format::Jpeg, "background", face);
        return;
    }
    Bitmap b = panel(e, title(e), true);
    if (e.option("group") == "yes" && e.height >= 115) {
        b->fillRect(shade(e.colour, -22), {12, 58, e.width - 24, 52});
        b->drawBevelFrame({12, 58, e.width - 24, 53}, e.colour, true);
    }
    out.image(folderOf(e, "skins") + "/" + e.name + "_background.jpg", Format::Jpeg, "background", b);
}

// The editor's message box: the box's text is black and its buttons' captions white, both
// drawn over this one picture, which the box puts bottom edge on bottom edge. So the picture is
// a light sheet for the text above a dark band (`band=` pixels, at twice the box's size) where
// the buttons stand, parted by a line in the accent colour.
void messageBox(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = panel(e, "", true);
    oruColour paper{212, 216, 222};
    parseColour(e.option("paper", "#d4d8de"), paper);
    const int band = std::clamp(e.intOption("band", 84), 0, e.height);
    Noise noise("messagebox-paper");
    for (int y = 6; y < e.height - band; ++y)
        for (int x = 6; x < e.width - 6; ++x) put(*b, x, y, shade(paper, 4.0f * (noise.unit() - 0.5f)), 255);
    b->fillRect(e.accent, {6, e.height - band, e.width - 12, 2});
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Jpeg, "messagebox", b);
}

void filler(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    brushed(*b, e.colour, 6, 6, e.name);
    b->fillRect(shade(e.colour, -25), {0, e.height / 2, e.width, 1});
    b->fillRect(shade(e.colour, 15), {0, e.height / 2 + 1, e.width, 1});
    if (!title(e).empty()) drawTextCentred(*b, e.width / 2, e.height / 2 - 16, title(e), shade(kInk, -60), 1);
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Jpeg, "filler", b);
}

// The drag marker: a glowing bar with arrows at both ends, transparent around it.
void marker(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    const float cy = float(e.height) / 2.0f;
    segment(*b, 6, cy, float(e.width) - 6, cy, float(e.height) / 4.0f, e.accent, 0.9f);
    for (int side = 0; side < 2; ++side) {
        const float x = side ? float(e.width) - 2 : 2, d = side ? -float(e.height) / 2 : float(e.height) / 2;
        segment(*b, x, 1, x + d, cy, 1.0f, e.accent, 1.0f);
        segment(*b, x, float(e.height) - 1, x + d, cy, 1.0f, e.accent, 1.0f);
    }
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Png, "marker", b);
}

// A module's logo for the chooser: a plate with the short name; "no" gives no_logo.jpg.
void logo(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    brushed(*b, e.colour, 20, 6, "logo" + e.name);
    b->drawBevelFrame({0, 0, e.width, e.height + 1}, e.colour, false);
    const std::string t = title(e);
    const int scale = textWidth(t, 2) <= e.width - 12 ? 2 : 1;
    drawTextCentred(*b, e.width / 2, (e.height - kGlyphHeight * scale) / 2, t, e.accent, scale, kShadow);
    out.image(folderOf(e, "skins") + "/" + e.name + "_logo.jpg", Format::Jpeg, "logo", b);
}

void ini(Out& out)
{
    const ManifestEntry& e = out.e;
    std::string text = "Module name = " + (e.texts.size() > 0 ? e.texts[0] : e.name) + "\n";
    text += "Description = " + (e.texts.size() > 1 ? e.texts[1] : std::string("No description available")) + "\n";
    out.text(folderOf(e, "skins") + "/" + e.name + ".ini", "ini", text);
}

// A dark circuit board with traces and pads on a fixed-seed layout.
void board(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    brushed(*b, e.colour, 8, 6, e.name);
    Noise noise("traces" + e.name);
    for (int i = 0; i < 90; ++i) {
        float x = float(noise.next() % unsigned(e.width)), y = float(noise.next() % unsigned(e.height));
        for (int leg = 0; leg < 3; ++leg) {
            const float len = 10.0f + noise.unit() * 60.0f;
            const bool across = noise.next() & 1;
            const float nx = across ? x + (noise.next() & 1 ? len : -len) : x, ny = across ? y : y + (noise.next() & 1 ? len : -len);
            segment(*b, x, y, nx, ny, 1.0f, shade(e.colour, 45), 0.8f);
            x = nx;
            y = ny;
        }
        disc(*b, x, y, 2.5f, e.accent, 30);
    }
    if (!title(e).empty()) drawText(*b, 10, 10, title(e), kInk, 2, kShadow);
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Jpeg, "board", b);
}

// A tube configuration picture: one, two or four tube outlines with their name.
void tubes(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = panel(e, "", false);
    const int count = e.intOption("tubes", 1);
    for (int i = 0; i < count; ++i) {
        const float cx = float(e.width) * (float(i) + 0.5f) / float(count), top = float(e.height) * 0.2f;
        const float w = std::min(float(e.width) / float(count) * 0.5f, float(e.height) * 0.3f);
        roundRect(*b, cx - w / 2, top, w, float(e.height) * 0.55f, w / 2, shade(e.colour, 35), 10, 0.9f);
        disc(*b, cx, top + float(e.height) * 0.3f, w * 0.2f, e.accent, 30);
    }
    if (!title(e).empty()) drawTextCentred(*b, e.width / 2, e.height - 14, title(e), kInk, 1);
    b->drawBorder(kBlack);
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Jpeg, "tubes", b);
}

// An icon: a rounded plate with a short label (file icons and the tweak dialog's pictures).
void icon(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    const std::string shape = e.option("shape", "plate");
    if (shape == "folder") {
        roundRect(*b, 0.5f, 1.5f, float(e.width) * 0.5f, float(e.height) * 0.4f, 2, e.accent, 10);
        roundRect(*b, 0.5f, float(e.height) * 0.25f, float(e.width) - 1, float(e.height) * 0.7f, 2, e.accent, 20);
    } else if (shape == "file") {
        roundRect(*b, float(e.width) * 0.2f, 0.5f, float(e.width) * 0.6f, float(e.height) - 1, 1, e.colour, 10);
        for (int r = 0; r < 3; ++r) b->fillRect(e.accent, {int(float(e.width) * 0.3f), 4 + 3 * r, int(float(e.width) * 0.4f), 1});
    } else {
        roundRect(*b, 0.5f, 0.5f, float(e.width) - 1, float(e.height) - 1, float(std::min(e.width, e.height)) * 0.15f, e.colour, 18);
        const std::string t = title(e);
        const int scale = textWidth(t, 2) <= e.width - 6 ? 2 : 1;
        if (!t.empty()) drawTextCentred(*b, e.width / 2, (e.height - kGlyphHeight * scale) / 2, t, e.accent, scale, kShadow);
    }
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Png, "icon", b);
}

// The start-up picture: a flat field with a lighter band at the top and the name in the
// middle; the left margin stays the plain field colour.
void splash(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    b->fillColour(e.colour, true);
    // The logo keeps to the upper part: the program writes its start-up lines into the plain
    // field below it (oruSplash finds where the field begins).
    b->fillRect(e.accent, {0, 14, e.width, 30});
    const std::string t = title(e);
    drawTextCentred(*b, e.width / 2, 54, t, kInk, 5, kShadow);
    if (e.texts.size() > 1) drawTextCentred(*b, e.width / 2, 98, e.texts[1], shade(kInk, -40), 2);
    // A row of knob-like discs under the name.
    for (int i = 0; i < 5; ++i) disc(*b, float(e.width) / 2 + float(i - 2) * 32, 128, 8, shade(e.accent, -30), 50);
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Jpeg, "splash", b);
}

void programIcon(Out& out)
{
    const ManifestEntry& e = out.e;
    Bitmap b = make(e.width, e.height);
    const float c = float(e.width) / 2.0f;
    disc(*b, c, c, c - 0.5f, e.colour, 40);
    ring(*b, c, c, c * 0.55f, c * 0.75f, e.accent, 1);
    segment(*b, c, c, c - c * 0.5f, c + c * 0.5f, 1.5f, kInk, 1);
    out.image(folderOf(e, "skins") + "/" + e.name, Format::Ico, "icon", b);
}

const std::map<std::string, std::function<void(Out&)>>& families()
{
    static const std::map<std::string, std::function<void(Out&)>> table = {
        {"knob", knob},
        {"pushbutton", pushbutton},
        {"perspective", perspective},
        {"slider", slider},
        {"progress", progress},
        {"textdisplay", textdisplay},
        {"graph", graph},
        {"background", background},
        {"filler", filler},
        {"messagebox", messageBox},
        {"marker", marker},
        {"logo", logo},
        {"ini", ini},
        {"board", board},
        {"tubes", tubes},
        {"icon", icon},
        {"splash", splash},
        {"programicon", programIcon},
        {"tunerdial", [](Out& o) { o.image(folderOf(o.e, "skins") + "/" + o.e.name, Format::Png, "dial", tunerDialFace(o.e)); }},
        {"tunerstrobe", [](Out& o) { o.image(folderOf(o.e, "skins") + "/" + o.e.name, Format::Png, "strobe", tunerStrobeFace(o.e)); }},
    };
    return table;
}

}  // namespace

bool generateAssets(const std::vector<ManifestEntry>& entries, std::vector<Asset>& assets, std::string& error)
{
    const ManifestEntry* firstPanel = nullptr;
    const std::map<std::string, PanelLayout> layouts = panelLayouts(entries);
    for (const ManifestEntry& e : entries) {
        if (isPanelKind(e.kind)) {
            if (!firstPanel) firstPanel = &e;
            continue;
        }
        const auto it = families().find(e.kind);
        if (it == families().end()) {
            error = "line " + std::to_string(e.line) + ": unknown kind " + e.kind;
            return false;
        }
        Out out{assets, e, layouts};
        it->second(out);
    }
    if (firstPanel) {
        Asset xrc;
        xrc.path = "skins/OstranaTarn.xrc";
        xrc.format = Format::Text;
        xrc.entry = firstPanel;
        xrc.role = "xrc";
        if (!makeXrc(entries, xrc.text, error)) return false;
        assets.push_back(std::move(xrc));
    }
    return true;
}

bool writeAsset(const std::string& root, const Asset& a)
{
    const std::string path = root + "/" + a.path;
    switch (a.format) {
    case Format::Png: return writePng(path, *a.pixels);
    case Format::Jpeg: return writeJpeg(path, *a.pixels, 92);
    case Format::Ogb: return writeOgb(path, *a.pixels);
    case Format::Ico: return writeIco(path, *a.pixels);
    case Format::Text: return writeText(path, a.text);
    }
    return false;
}

}  // namespace skingen
