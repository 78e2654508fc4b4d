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
// and includes no GUI header. The bridge to the GUI library's image type lives in a GUI
// library of its own.
//
// Threads: GUI thread (or any single thread that owns the bitmap); no member takes a lock.
// Members allocate only where they make a bitmap (constructors, create, clone).
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "oruColour.h"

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

    // Bitmap text fields, set by callers before drawing or measuring text.
    oruColour textColour{0, 0, 0};  // colour of bitmap text
    int fontSize = 11;              // pixel height of the glyph cell
    bool fontBold = false;          // bold glyphs

private:
    // Makes the store; false (width = height = 0, no store) when the layout is refused or
    // the memory cannot be had. A stride of 0 picks the default (rows padded to 16 bytes).
    bool makeStore(int width, int height, ptrdiff_t strideBytes);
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
