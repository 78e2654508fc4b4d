// A contact sheet of reference scenes, drawn without a display and written as a PNG for a
// person to look at (its path is printed): each blend, an HSL sweep, lines and frames, a
// knob composed at five angles, and the scaling routines. The test reads the PNG back and
// checks it against the pixels, and checks the pixels against the hash of the sheet that
// was looked at and approved. When a change alters the sheet on purpose, look at the new
// PNG and take its hash from the failure message.
#include <gtest/gtest.h>

#include <png.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "oruBitmap.h"
#include "oruBitmapTestKit.h"

using namespace oruBitmapTest;

namespace {

constexpr int kTile = 64;
constexpr int kColumns = 5;
constexpr int kRows = 5;
constexpr uint64_t kApprovedHash = 9381521014998846343ull;  // the reviewed sheet

// Squares of 8 pixels: (0, 0) gives 140, and (8, 0) gives 1 + 0, which is odd, so 200. The ground
// is opaque, so blends drawn on it show their transparency.
void checker(oruBitmap& bm)
{
    for (int y = 0; y < bm.GetHeight(); ++y)
        for (int x = 0; x < bm.GetWidth(); ++x) {
            const uint8_t v = ((x / 8 + y / 8) % 2) ? 200 : 140;
            put(bm, x, y, {v, v, v, 255});
        }
}

// A disc of varied colour with a soft edge on transparency, of side n.
oruBitmap disc(int n, uint8_t tint)
{
    oruBitmap bm(n, n);
    const float c = n / 2.0f, r = c * 0.85f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The half pixel measures from the pixel's centre, which keeps the disc symmetric for
            // an even n.
            const float d = std::hypot(x - c + 0.5f, y - c + 0.5f);
            // The edge fades over two pixels. Just inside it the factor is at most 2, giving 254,
            // at d = r it is 127, and at r + 1 it reaches 0, so the value never leaves the byte
            // range.
            const uint8_t a = d < r - 1 ? 255 : (d < r + 1 ? uint8_t((r + 1 - d) * 127) : 0);
            // For n = 64 both ramps fit a byte, ending at 66 and 252. For n = 128 they wrap modulo
            // 256, for instance 4 × 64 becomes 0, and the approved hash includes the resulting
            // colour jumps.
            put(bm, x, y, {uint8_t(255 - 3 * y), tint, uint8_t(4 * x), a});
        }
    return bm;
}

struct Sheet {
    oruBitmap bm{kColumns * kTile, kRows * kTile};
    // Column 2, row 1 lands at (128, 64). Tiles are kTile square and do not overlap, so the scenes
    // can be placed in any order.
    void place(const oruBitmap& tile, int column, int row) { bm.copyRegion(&tile, column * kTile, row * kTile, kTile, kTile, 0, 0); }
};

oruBitmap background()
{
    oruBitmap t(kTile, kTile);
    checker(t);
    return t;
}

void blends(Sheet& s)
{
    // The discs differ only in green, and 48 pixels placed at 8 leave an equal margin of 8 on each
    // side of the tile.
    const oruBitmap a = disc(48, 40), b = disc(48, 220);
    for (int i = 0; i < 5; ++i) {
        oruBitmap t = background();
        switch (i) {
        case 0: t.drawBitmap(&a, 8, 8, 0.8f); break;
        case 1: t.drawBitmapFaded(&a, 8, 8, 0.6f); break;
        case 2: t.drawBitmapAdd(&a, 8, 8, 0.7f); break;
        case 3: t.crossfadeRegion(&a, &b, 0.5f, 8, 8, 48, 48, 0, 0, 1.0f); break;
        default: t.blendTintedRegion(&a, oruColour(90, 0, 0), 8, 8, 48, 48, 0, 0, 1.0f); break;
        }
        s.place(t, i, 0);
    }
}

void hslSweep(Sheet& s)
{
    for (int i = 0; i < 5; ++i) {
        oruBitmap t(kTile, kTile);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) put(t, x, y, {uint8_t(40 + y), uint8_t(2 * x), uint8_t(200 - y), 255});
        // The first tile gets 0 for the first two arguments and the last gets 0.8 and 0.4, while
        // the other two stay fixed along the row.
        t.applyHSL(0.2f * float(i), 0.1f * float(i), 0.0f, 1.0f);
        s.place(t, i, 1);
    }
}

void linesAndFrames(Sheet& s)
{
    oruBitmap star(kTile, kTile);
    star.fillColour(oruColour(20, 20, 30), true);
    // Twelve spokes, 30 degrees apart. A reach of 30 from the centre at 32 stays between 2 and 62,
    // inside the tile's outer ring of pixels.
    for (int k = 0; k < 12; ++k) {
        const float a = float(k) * std::numbers::pi_v<float> / 6.0f;
        star.drawLine(32.0f, 32.0f, 32.0f + 30.0f * std::cos(a), 32.0f + 30.0f * std::sin(a), oruColour(250, 220, 90), 1.0f);
    }
    s.place(star, 0, 2);

    oruBitmap curve(kTile, kTile);
    curve.fillColour(oruColour(10, 30, 20), true);
    std::vector<oruPointF> pts;
    for (int i = 0; i <= 60; ++i) pts.push_back({2.0f + float(i), 32.0f + 25.0f * std::sin(float(i) * 0.2f)});
    curve.drawPolyline(int(pts.size()), pts.data(), oruColour(90, 250, 120), 1.0f, 0, 0);
    curve.drawVerticalSpan(oruColour(255, 80, 80), 50, 20.0f, 40.0f, 10.0f, 55.0f);
    s.place(curve, 1, 2);

    for (int sunken = 0; sunken < 2; ++sunken) {
        oruBitmap bevel(kTile, kTile);
        bevel.fillColour(oruColour(110, 120, 140), true);
        // The outer and inner frames take opposite states, so each of the two tiles shows both a
        // raised and a sunken bevel.
        bevel.drawBevelFrame(oruRect{4, 4, 56, 56}, oruColour(110, 120, 140), sunken == 1);
        bevel.drawBevelFrame(oruRect{16, 16, 32, 32}, oruColour(110, 120, 140), sunken == 0);
        s.place(bevel, 2 + sunken, 2);
    }
    oruBitmap shaded(kTile, kTile);
    shaded.fillColour(oruColour(128, 128, 128), true);
    // The three shapes nest without touching: the border takes the outer 6 pixels, the frame
    // starts at 10 and the shaded square at 20.
    shaded.embossBorder(6, 60.0f, -60.0f);
    shaded.shadeEdges(oruRect{20, 20, 24, 24}, 50);
    shaded.drawFrame(oruRect{10, 10, 44, 44}, oruColour(0, 0, 0));
    s.place(shaded, 4, 2);
}

void knobs(Sheet& s)
{
    // Layer at twice the size: a disc with a pointer line; overlay: a highlight; shadow: a
    // dark disc.
    auto layer = boost::make_shared<oruBitmap>(disc(2 * kTile, 90));
    for (int y = 8; y < 60; ++y)
        for (int x = 60; x < 68; ++x) put(*layer, x, y, {255, 255, 255, 255});
    auto overlay = boost::make_shared<oruBitmap>(kTile, kTile);
    // The gradient is opaque at the top left corner and fades to nothing 64 pixels away, so the
    // highlight lies off centre.
    overlay->radialGradient(oruColour(255, 255, 255));
    overlay->scaleAlpha(0.35f);
    auto shadow = boost::make_shared<oruBitmap>(disc(kTile, 0));
    shadow->fillColour(oruColour(0, 0, 0), false);
    shadow->scaleAlpha(0.6f);
    for (int i = 0; i < 5; ++i) {
        oruBitmap t = background();
        // The angle runs -2.4, -1.2, 0, 1.2, 2.4, with the unturned knob in the middle. All five
        // tiles use the same three source bitmaps, so a call that altered one would change the
        // tiles after it.
        t.composeLayers(layer, overlay, shadow, -2.4f + 1.2f * float(i), 1.0f);
        s.place(t, i, 3);
    }
}

void scaling(Sheet& s)
{
    const oruBitmap big = disc(2 * kTile, 160);
    oruBitmap blurred = disc(kTile, 160), sharp = disc(kTile, 160);
    // blurFrom refuses a source of another size, so the target is made as a disc of the same side
    // and then overwritten.
    blurred.blurFrom(&sharp, 5);
    oruBitmap t0 = background();
    t0.drawBitmap(&blurred, 0, 0, 1.0f);
    s.place(t0, 0, 4);
    oruBitmap t1(kTile, kTile);
    // From 128 to 64 each pixel is the mean of a 2 × 2 block with alpha 255, so this tile needs no
    // checker behind it.
    t1.resampleFrom(&big);
    s.place(t1, 1, 4);
    oruBitmap t2(kTile, kTile), half(kTile, kTile);
    t2.scaleRotatedFrom(&big, 0.5f);
    s.place(t2, 2, 4);
    oruBitmap t3(kTile, kTile);
    t3.radialGradient(oruColour(250, 150, 30));
    oruBitmap t3b = background();
    t3b.drawBitmap(&t3, 0, 0, 1.0f);
    s.place(t3b, 3, 4);
    half.shrinkHalfOpaqueFrom(&big);
    oruBitmap t4 = background();
    t4.drawBitmap(&half, 0, 0, 1.0f);
    s.place(t4, 4, 4);
}

// Reads rows through rowPointer, top first, and only 4 bytes per pixel, so padding and the
// direction of the stride do not affect the result. Any change to the constants or the byte order
// here also changes the value kApprovedHash must hold.
uint64_t pixelHash(const oruBitmap& bm)
{
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (int y = 0; y < bm.GetHeight(); ++y)
        for (int x = 0; x < 4 * bm.GetWidth(); ++x) {
            h ^= bm.rowPointer(y)[x];
            h *= 1099511628211ull;
        }
    return h;
}

bool writePng(const oruBitmap& bm, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The null checks come first because png_jmpbuf needs a valid png; png_destroy_write_struct
    // accepts pointers that are still null.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, bm.GetWidth(), bm.GetHeight(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(bm.GetWidth()) * 4);
    for (int y = 0; y < bm.GetHeight(); ++y) {
        for (int x = 0; x < bm.GetWidth(); ++x) {
            const Bgra p = get(bm, x, y);
            uint8_t* o = &row[size_t(x) * 4];
            // PNG wants red first, so blue and red change places here, and again in readPng.
            o[0] = p.r, o[1] = p.g, o[2] = p.b, o[3] = p.a;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only on closing, so a failure there counts as a failed
    // write.
    return std::fclose(f) == 0;
}

// Reads an RGBA PNG back into a bitmap (invalid on any failure).
oruBitmap readPng(const char* path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The size constructor is used on purpose: oruBitmap(0, 0) is invalid, while oruBitmap() would
    // pass the caller's IsOk check.
    if (!png_image_begin_read_from_file(&image, path)) return oruBitmap(0, 0);
    // Must stand between the two read calls: the first fills in the file's own format, and
    // PNG_IMAGE_SIZE and the second go by the one set here.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the index y × width + x below relies on.
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return oruBitmap(0, 0);
    oruBitmap bm(int(image.width), int(image.height));
    for (int y = 0; y < bm.GetHeight(); ++y)
        for (int x = 0; x < bm.GetWidth(); ++x) {
            const uint8_t* p = &buf[(size_t(y) * image.width + size_t(x)) * 4];
            put(bm, x, y, {p[2], p[1], p[0], p[3]});
        }
    return bm;
}

}  // namespace

TEST(oruBitmapContactSheet, DrawsWritesAndMatchesTheApprovedSheet)
{
    Sheet sheet;
    blends(sheet);
    hslSweep(sheet);
    linesAndFrames(sheet);
    knobs(sheet);
    scaling(sheet);

    const char* path = OSTRANA_CONTACT_SHEET;
    // Stops the test on failure, since reading back could otherwise pick up a file left by an
    // earlier run.
    ASSERT_TRUE(writePng(sheet.bm, path)) << path;
    std::printf("contact sheet: %s\n", path);
    const oruBitmap back = readPng(path);
    ASSERT_TRUE(back.IsOk());
    EXPECT_TRUE(samePixels(back, sheet.bm));
    // Checked last, when the PNG is already written and its path printed, so a mismatch leaves a
    // sheet to look at.
    EXPECT_EQ(pixelHash(sheet.bm), kApprovedHash) << "look at " << path;
}
