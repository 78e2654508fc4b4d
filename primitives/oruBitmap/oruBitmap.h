#pragma once
// oruBitmap: the image every skinned control composes its look in, every skin image is
// loaded into and bitmap text is drawn into.
//
// Pixels: four bytes a pixel in memory order blue, green, red, alpha; alpha straight (not
// premultiplied), 0 transparent, 255 opaque. Pixel (x, y) lies at rowPointer(y) + 4 × x:
// rows are addressed from the top row down through strideBytes(), which may exceed
// 4 × width and may be negative (rows bottom-up in memory). No routine assumes either.
// A new bitmap is zero-filled (transparent black), since routines read the previous pixels.
//
// Validity: a bitmap is valid when it has a pixel store and its raw access is open. A size
// that cannot be made leaves an invalid bitmap of width and height 0. Every pixel routine
// refuses an invalid bitmap (answers false or 0, changes nothing); a valid bitmap of 0 × 0
// (the empty constructor) makes every loop do nothing.
//
// This library is headless: it links the base library only (for the log), needs no display
// and includes no GUI header. Conversion to and from the GUI library's image type belongs
// in a GUI library, not here.
//
// Threads: GUI thread (or any single thread that owns the bitmap); no member takes a lock.
// Members allocate only where they make a bitmap (constructors, create, clone) and for the
// box sums of blurFrom.
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "oruColour.h"

class wxString;
class oruBitmap;

// A rectangle: its last column is x + width − 1, its last row y + height − 1.
struct oruRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The glyphs of one size and weight of bitmap text, in one bitmap (built by the GUI part,
// oruGetGlyphAtlas in oruGlyphAtlas.h): black pixels whose alpha is the glyph's coverage.
struct oruGlyphAtlas {
    struct Glyph {
        int x = 0;      // left column of the glyph in the atlas
        int width = 0;  // advance width, pixels
    };
    int size = 0;               // glyph cell height, pixels (the fontSize it was made for), 1..127
    bool bold = false;          // bold glyphs
    oruBitmap* atlas = nullptr; // the glyph pixels; owned by the atlas list
    Glyph glyphs[256];          // by byte code
};
// Finds or builds the atlas of a size and weight; null when there is none (size ≤ 0, or no
// GUI part installed a provider). The GUI part installs it (oruInstallGlyphAtlas).
using oruGlyphAtlasProvider = const oruGlyphAtlas* (*)(int size, bool bold);
void oruSetGlyphAtlasProvider(oruGlyphAtlasProvider provider);
oruGlyphAtlasProvider oruGetGlyphAtlasProvider();

// A point of a polyline, in pixels.
struct oruPointF {
    float x = 0.0f, y = 0.0f;
};

class oruBitmap {
public:
    static constexpr int kMaxSide = 32767;  // largest width or height a bitmap is made with

    // Valid bitmap of width and height 0 (a one-pixel store underneath): every pixel
    // routine does nothing on it and drawing it onto another bitmap changes nothing.
    oruBitmap();
    // Zero-filled width × height bitmap. A side of 0 or less, or above kMaxSide, or a store
    // that cannot be allocated gives an invalid bitmap of 0 × 0 and the Error row
    // "Could not create bitmap with size %d x %d".
    oruBitmap(int width, int height);
    // As above with an explicit row layout: |strideBytes| ≥ 4 × width and a multiple of 4;
    // a negative stride lays the rows bottom-up in memory as a Windows DIB does. Any other
    // stride fails like a bad size. Lets tests and the image bridge match a foreign layout.
    oruBitmap(int width, int height, ptrdiff_t strideBytes);
    // A copy of the source's size and pixels; an empty pointer or invalid source gives an
    // invalid 0 × 0 bitmap without a row. The pointer is released when the constructor ends.
    explicit oruBitmap(boost::shared_ptr<oruBitmap> source);
    // Same size and pixels as `other`, in a store of its own; text fields start as new.
    oruBitmap(const oruBitmap& other);
    oruBitmap& operator=(const oruBitmap&) = delete;
    virtual ~oruBitmap();

    // Makes a fresh zero-filled store of width × height (the old pixels are dropped) and
    // opens the raw access. Failure leaves width = height = 0, no store, and the Error row.
    void create(int width, int height);
    // Opens the raw access when it is not open, and then sets the text fields to black,
    // 11 and not bold. Does nothing (text fields included) when it is open already.
    void openRawAccess();
    // True when the raw pixel access is open.
    bool hasRawAccess() const { return m_rawOpen; }

    // Copies every pixel of `other`, row by row through each bitmap's own stride. False,
    // changing nothing, when `other` is null, either bitmap is invalid or the sizes differ.
    bool copyPixelsFrom(const oruBitmap* other);
    bool copyPixelsFrom(const oruBitmap& other) { return copyPixelsFrom(&other); }
    // A new bitmap (the caller owns it) of the same size and pixels.
    oruBitmap* clone() const;

    int GetWidth() const { return m_width; }    // pixels; 0 when invalid
    int GetHeight() const { return m_height; }  // pixels; 0 when invalid
    bool IsOk() const { return m_top != nullptr && m_rawOpen; }  // valid (see above)
    int getDepth() const { return 32; }          // bits a pixel, always 32

    // Raw access. rowPointer(y) is the address of row y (0 = top); y must lie in
    // 0..height − 1 of a valid bitmap. strideBytes() is the distance from one row to the
    // next one down.
    uint8_t* rowPointer(int y) { return m_top + ptrdiff_t(y) * m_stride; }
    const uint8_t* rowPointer(int y) const { return m_top + ptrdiff_t(y) * m_stride; }
    ptrdiff_t strideBytes() const { return m_stride; }

    // Single pixels. getPixel, setPixel and addToPixel expect (x, y) inside the bitmap; a
    // pixel outside, or an invalid bitmap, reads as 0 and writes nothing.
    void getPixel(int x, int y, uint8_t& red, uint8_t& green, uint8_t& blue, uint8_t& alpha) const;
    void setPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    // RGB of pixel (x, y) := colour when it lies inside the bitmap; alpha unchanged.
    void setPixelColour(int x, int y, oruColour colour);
    // Colour of pixel (x, y) for radius < 2 (black outside the bitmap); for radius ≥ 2 the
    // average over the square of side 2 × radius + 1 around it, clipped to the bitmap, with
    // weight 1 for the pixel itself and 0.125 for the others (black when none is inside).
    // An invalid bitmap answers (255, 0, 255).
    oruColour getPixelColour(int x, int y, int radius = 0) const;

    // ---- Compositing. Members draw onto this bitmap (the destination) and answer 1 when they
    // ran (also when nothing was left after clipping) or 0 when they refused: a null
    // source, an invalid bitmap, or a size rule of the member. A refusal changes nothing.
    // Regions are clipped to the destination and to the source right of and below the
    // source offset; a negative destination position moves the offset, a negative offset
    // is read as 0. Opacity o and mix m are limited to 0..1; a NaN leaves the destination
    // unchanged. Channel arithmetic: single-precision float, truncated, limited to 0..255;
    // all four bytes of a pixel come from its old values. Alpha "over":
    // A = 255 × (1 − (1 − as) × (1 − ad)).
    //
    // Normal blend: w = o × as; C = Cs × w + Cd × (1 − w); alpha over.
    int drawBitmap(const oruBitmap* src, int x, int y, float o);
    int blendRegion(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o);
    int drawSharedBitmap(boost::shared_ptr<oruBitmap> src, int x, int y, float o);
    // Faded: a' = As × o / 255, w = o × a'; C as normal; A = 255 × (1 − (1 − a') × (1 − ad)).
    int drawBitmapFaded(const oruBitmap* src, int x, int y, float o);
    int blendRegionFaded(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o);
    // Add: w = o × as; C = Cd + Cs × w; alpha over. The contained forms refuse a source
    // wider or taller than this bitmap.
    int drawBitmapAdd(const oruBitmap* src, int x, int y, float o);
    int addRegion(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o);
    int drawBitmapAddContained(const oruBitmap* src, int x, int y, float o);
    int addRegionContained(const oruBitmap* src, int x, int y, int w, int h, int sx, int sy, float o);
    // Cross-fade of two sources of one size (m = 1: srcA alone, m = 0: srcB alone):
    // Mc = m × CA + (1 − m) × CB, am = (m × AA + (1 − m) × AB) / 255, w = am × o;
    // C = Mc × w + Cd × (1 − w), A = 255 × (1 − (1 − ad) × (1 − am)). crossfadeRegion reads
    // w or h = −1 as this bitmap's width or height and refuses a srcA larger than this
    // bitmap or a srcB not of srcA's size; crossfadeTwoRegions reads one rectangle in each
    // source; crossfadeAddRegion adds: C = Cd + Mc × w.
    int crossfadeRegion(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w, int h, int sx,
                        int sy, float o);
    int crossfadeTwoRegions(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w, int h,
                            int sAx, int sAy, int sBx, int sBy, float o);
    int crossfadeAddRegion(const oruBitmap* srcA, const oruBitmap* srcB, float m, int x, int y, int w, int h, int sx,
                           int sy, float o);
    // Tinted (bitmap text): w = as × o; C = Cd × (1 − w) + (T + Cs) × w; alpha over.
    int blendTintedRegion(const oruBitmap* src, oruColour tint, int x, int y, int w, int h, int sx, int sy, float o);

    // Box blur of a source of this bitmap's size: each byte (alpha too) := the integer mean
    // over the n × n pixels from (x − n/2, y − n/2) that lie inside. n ≤ 0 changes nothing.
    int blurFrom(const oruBitmap* src, int n);
    // Area-average resampling of the whole source onto this bitmap; alpha := 255.
    int resampleFrom(const oruBitmap* src);
    // Nearest-neighbour scaling with step 1/zoom (zoom ≤ 0: the step that fits the source).
    int scaleFrom(const oruBitmap* src, float zoom);
    // As scaleFrom, turned a quarter turn counter-clockwise (the source's right edge becomes
    // the top row).
    int scaleRotatedFrom(const oruBitmap* src, float zoom);

    // ---- Colour operations: in place on every pixel, rows top to bottom; nothing on an
    // invalid bitmap. RGB means the red, green and blue bytes.
    void fillColour(oruColour colour, bool opaque);  // RGB := colour; alpha := 255 when opaque
    void clear();                                    // all four bytes := 0
    void setAlpha(float f);                          // alpha := f × 255
    void scaleAlpha(float f);                        // alpha := alpha × f
    // Blends each pixel over `background` by its alpha, then alpha := 255. Logs the
    // background colour (verbose).
    void flattenAlpha(oruColour background);
    void unpremultiply();  // RGB × 255 / alpha where alpha > 0
    void adjustBrightness(float fr, float fg, float fb, float fa);  // each channel × its factor
    bool invertColours();  // RGB := 255 − RGB; false on an invalid bitmap
    // RGB := the colour of (h + dh, s + ds, l + dl) scaled by `scale`; offsets 0 and scale 1
    // move no channel by more than one.
    void applyHSL(float dh, float ds, float dl, float scale);
    void desaturate(float amount);  // saturation × (1 − amount), level kept
    // Saturation × factor (level kept), then RGB := (channel − its image mean) × contrast + 127.
    void adjustSaturationContrast(float saturationFactor, float contrast);
    // RGB += (other's RGB − 127) × other's alpha / 255; nothing unless both are valid and of
    // one size.
    void overlayFrom(const oruBitmap* other);
    // RGB of (x, y) += (colour × f) truncated; (x, y) must lie inside (else nothing).
    void addToPixel(int x, int y, oruColour colour, float f);

    // ---- Region copy, scaling and layer composition. (dx, dy) is the position in this
    // bitmap, (sx, sy) in the source, w × h the region; answers false, changing nothing, for
    // a null source, an invalid bitmap or a size rule of the member, and true otherwise
    // (also when nothing is left after clipping). Regions are clipped to both bitmaps.
    //
    // Copies all four bytes, but only when the clipped region lies wholly inside the source
    // (from the offset); otherwise copies nothing and still answers true.
    bool copyRegion(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy);
    // As copyRegion, clipped to the source; refuses a source wider or taller than this bitmap.
    bool copyRegionFromSmaller(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy);
    // Copies the source's top-left w × h to (dx, dy); a negative position skips into it.
    bool pasteAt(const oruBitmap* src, int dx, int dy, int w, int h);
    // RGB := own × (1 − t) + source × t (t limited to 0..1; NaN leaves the pixels),
    // alpha := the source's; refuses a source larger than this bitmap.
    bool mixRegion(const oruBitmap* src, int dx, int dy, int w, int h, int sx, int sy, float t);
    // RGB := own + (source − 127) × 2, alpha := the source's, the whole source at (dx, dy);
    // refuses a source larger than this bitmap.
    bool overlayRegion(const oruBitmap* src, int dx, int dy);
    // Moves every row's content left by n columns (right for negative n); the columns left
    // behind keep their pixels.
    void shiftColumns(int n);
    // Each source pixel becomes a 2 × 2 block; this bitmap must be exactly twice the source.
    bool growDoubleFrom(const oruBitmap* src);
    bool growDoubleFrom(boost::shared_ptr<oruBitmap> src) { return growDoubleFrom(src.get()); }
    // Each pixel := the mean (sum >> 2) of a 2 × 2 source block; this bitmap must be the
    // source's size halved (an odd last row or column is ignored).
    bool shrinkHalfFrom(const oruBitmap* src);
    bool shrinkHalfFrom(boost::shared_ptr<oruBitmap> src) { return shrinkHalfFrom(src.get()); }
    // As shrinkHalfFrom, but the colour comes only from the most opaque samples of a block.
    bool shrinkHalfOpaqueFrom(const oruBitmap* src);
    // A knob's face: the rotating layer (twice this bitmap's size) turned by `angleRadians`
    // and reduced 2:1 with premultiplied bilinear sampling, under the fixed overlay, over
    // the rotating shadow (displaced by width/16 right and down), at `opacity` (limited to
    // 0..1; NaN changes nothing). Alpha of this bitmap is unchanged. Without a shadow the
    // two-layer form runs. Refuses an overlay or shadow smaller than this bitmap.
    bool composeLayers(boost::shared_ptr<oruBitmap> layer, boost::shared_ptr<oruBitmap> overlay,
                       boost::shared_ptr<oruBitmap> shadow, float angleRadians, float opacity);
    bool composeLayers(const oruBitmap* layer, const oruBitmap* overlay, const oruBitmap* shadow, float angleRadians,
                       float opacity);
    // The source (twice this bitmap's size) turned by `angleRadians`, reduced 2:1 with
    // plain bilinear sampling and blended over this bitmap by its alpha; alpha unchanged.
    bool drawRotatedFrom(const oruBitmap* src, float angleRadians);

    // ---- Drawing primitives: in place, RGB only unless stated; nothing on an invalid bitmap.
    //
    // Anti-aliased line: splats of one pixel's step from (x0, y0); the last carries the
    // remainder of the length. Only positions strictly inside the outermost ring of pixels
    // are drawn. The segment is clipped to the bitmap before stepping, so far points cost
    // nothing; a non-finite point or intensity, or a length of 0, draws nothing.
    void drawLine(float x0, float y0, float x1, float y1, oruColour colour, float intensity);
    // Lines between consecutive points, each moved by the offset; fewer than two points
    // log a warning and draw nothing.
    void drawPolyline(int count, const oruPointF* points, oruColour colour, float intensity, int offsetX, int offsetY);
    // One anti-aliased point over the four pixels around (x, y); needs 0 ≤ x < width − 1 and
    // 0 ≤ y < height − 1 (else nothing).
    void splatPoint(float x, float y, float red, float green, float blue, float intensity);
    // Vertical bar in `column` over rows a..b with soft ends fading out to c and d.
    void drawVerticalSpan(oruColour colour, int column, float a, float b, float c, float d);
    // Solid fill of the rectangle's part inside the bitmap, alpha 255.
    void fillRect(oruColour colour, const oruRect& rect);
    // RGB fill of [x0, x1) × [y0, y1) inside a clip box whose coordinates are −1 when unused
    // (clipX1, clipY1 exclusive).
    void fillRectClipped(oruColour colour, int x0, int y0, int x1, int y1, int clipX0, int clipY0, int clipX1,
                         int clipY1);
    // RGB of the outermost rows and columns.
    void drawBorder(oruColour colour);
    // Frames: top edge on row y, bottom edge on row y + height − 2, left on column x, right on
    // column x + width − 1; drawn top, bottom, left, right.
    void drawFrame(const oruRect& rect, oruColour colour);
    // Frame shaded from base + 64 (top, left) to base − 64 (bottom, right); sunken swaps them.
    void drawBevelFrame(const oruRect& rect, oruColour base, bool sunken);
    // Darkens the top and left edges and lightens the bottom and right ones by `amount`
    // (negative: raised look).
    void shadeEdges(const oruRect& rect, int amount);
    // A border `layers` deep fading inwards: topLeft added on the top and left, bottomRight
    // on the bottom and right.
    void embossBorder(int layers, float topLeft, float bottomRight);
    // RGB := colour; alpha falls from 255 at the top-left pixel to 0 at the distance of the
    // smaller side.
    void radialGradient(oruColour colour);

    // ---- Bitmap text, from the glyph atlas of fontSize and fontBold. A text is read byte by
    // byte through a fixed Latin-1 mapping: code points 0..255 are their own byte, any other
    // becomes '?' (whatever the process's locale). Without an atlas nothing is drawn and the
    // width is 0.
    //
    // width := the sum of the glyphs' advances; height := fontSize. Either may be null.
    void getTextWidth(const wxString& text, int* width, int* height) const;
    // Draws the text with its top-left corner at (x, y): per byte a tinted region blend of the
    // glyph in textColour at `opacity`, then x advances by the glyph's width.
    void drawText(const wxString& text, int x, int y, float opacity);
    // RGB := colour × opacity + RGB × (1 − opacity), alpha := 255, over columns x0..x1 − 1 and
    // rows y0..y1 − 1 inside the bitmap (10000 stands for the far edge). Negative starts
    // are read as 0.
    void fillRows(oruColour colour, int x0, int y0, int x1, int y1, float opacity);
    // Dark-on-white drawing into coverage: alpha := 255 − (R + G + B) / 3, RGB := 0.
    void makeGlyphMask();

    // Bitmap text fields, set by callers before drawing or measuring text.
    oruColour textColour{0, 0, 0};  // colour of bitmap text
    int fontSize = 11;              // pixel height of the glyph cell
    bool fontBold = false;          // bold glyphs

private:
    // Makes the store; false (width = height = 0, no store) when the layout is refused or
    // the memory cannot be had. A stride of 0 picks the default (rows padded to 16 bytes).
    // `zeroed` false leaves the memory as allocated, for a caller that writes all of it.
    bool makeStore(int width, int height, ptrdiff_t strideBytes, bool zeroed = true);
    void makeOrLog(int width, int height, ptrdiff_t strideBytes);
    void copyFrom(const oruBitmap* source);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    std::unique_ptr<uint8_t[]> m_store;  // pixel memory; null when no store could be made
    uint8_t* m_top = nullptr;            // address of the top row inside m_store
    ptrdiff_t m_stride = 0;              // bytes from a row to the row below; may be negative
    int m_width = 0;                     // pixels the routines use
    int m_height = 0;                    // pixels the routines use
    bool m_rawOpen = false;              // raw access open
};
