// Skin image loading, the ".ogb" stream, the shared bitmap cache and the wxImage bridge.
// Needs wx's image classes but no display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <fstream>
#include <random>

#include <jpeglib.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include "oruBitmapGui.h"
#include "oruLogCapture.h"
#include "oruOgbFormat.h"
#include "oruTempDir.h"
#include "skinFiles.h"

namespace {

class WxImages : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_init = std::make_unique<wxInitializer>();
        wxInitAllImageHandlers();
    }
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<wxInitializer> m_init;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxImages);

// A 5 × 3 picture with every channel different and alpha from 0 to 255.
oruBitmap testPicture()
{
    oruBitmap b(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.setPixel(x, y, uint8_t(40 * x + y), uint8_t(200 - 30 * y), uint8_t(17 * x * y), uint8_t(x * 63 + y));
    return b;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool samePixels(const oruBitmap& a, const oruBitmap& b) { return skingen::pixelHash(a) == skingen::pixelHash(b); }

int countRows(oruLogCapture& log, oruLogLevel level, const std::string& text)
{
    int n = 0;
    for (const auto& row : log.rows()) n += row.level == level && row.text.find(text) != std::string::npos;
    return n;
}

class Loader : public ::testing::Test {
protected:
    oruTempDir m_dir{"oruBitmapGui"};
    std::string at(const std::string& name) const { return m_dir.path() + "/" + name; }
};

}  // namespace

// The extension after the last "." decides; "ogb" in any case is a packed strip.
TEST_F(Loader, ExtensionChoosesTheReader)
{
    const oruBitmap picture = testPicture();
    struct Case {
        const char* name;
        bool ogbBytes;  // the file holds an ".ogb" (else a PNG)
        bool loads;
    };
    const Case cases[] = {
        {"a.ogb", true, true},       {"b.OGB", true, true},       {"c.Ogb", true, true},
        {"d.ogb.png", false, true},  {"noext", false, true},      {"e.png", false, true},
        {"f.png", true, false},
        {"dotted.dir.x/..ogb", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(std::filesystem::path(at(c.name)).parent_path());
        writeFile(at(c.name), c.ogbBytes ? skingen::encodeOgb(picture) : skingen::encodePng(picture));
        const auto loaded = oruLoadBitmap(wxString::FromUTF8(at(c.name)));
        ASSERT_EQ(loaded != nullptr, c.loads);
        if (c.loads) {
            EXPECT_TRUE(samePixels(*loaded, picture));
        }
    }
}

TEST_F(Loader, LogsOneVerboseRowPerImage)
{
    oruLogCapture log;
    writeFile(at("ok.png"), skingen::encodePng(testPicture()));
    EXPECT_NE(oruLoadBitmap(wxString::FromUTF8(at("ok.png"))), nullptr);
    EXPECT_EQ(oruLoadBitmap(wxString::FromUTF8(at("missing.png"))), nullptr);
    EXPECT_EQ(countRows(log, ORU_LOG_VERBOSE, "ok.png: 5 x 3 pixels. Loaded ok."), 1);
    EXPECT_EQ(countRows(log, ORU_LOG_VERBOSE, "missing.png:  Failed loading."), 1);
}

// Skin paths built from a BITMAP_PATH written with '\' still find their file.
TEST_F(Loader, BackslashesAreSeparators)
{
    std::filesystem::create_directories(at("resources/images"));
    writeFile(at("resources/images/knob.png"), skingen::encodePng(testPicture()));
    EXPECT_NE(oruLoadBitmap(wxString::FromUTF8(m_dir.path() + "\\resources\\images/knob.png")), nullptr);
    EXPECT_EQ(oruNormaliseSkinPath("a\\b\\c.png"), "a/b/c.png");
}

// A header that announces a huge image is refused before anything is decoded.
TEST_F(Loader, RefusesImagesAboveTheSideLimit)
{
    std::vector<uint8_t> png = skingen::encodePng(testPicture());
    const uint32_t huge = 100000;
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(huge >> (24 - 8 * i));
        png[20 + i] = uint8_t(huge >> (24 - 8 * i));
    }
    writeFile(at("huge.png"), png);
    std::vector<uint8_t> ogb = png;
    std::copy_n(kOruOgbSignature, 3, ogb.begin() + 1);
    writeFile(at("huge.ogb"), ogb);
    oruLogCapture log;
    EXPECT_EQ(oruLoadBitmap(wxString::FromUTF8(at("huge.png"))), nullptr);
    EXPECT_EQ(oruLoadBitmap(wxString::FromUTF8(at("huge.ogb"))), nullptr);
    EXPECT_EQ(countRows(log, ORU_LOG_ERROR, "100000 x 100000 pixels is larger than 16384 a side"), 2);
}

// The stream turns "OGB" into "PNG" only in bytes a read from position 0 delivered.
TEST_F(Loader, OgbStreamPatchesOnlyBytesReadFromTheStart)
{
    writeFile(at("s.ogb"), skingen::encodeOgb(testPicture()));
    {
        oruPngToOgbStreamer stream(wxString::FromUTF8(at("s.ogb")));
        unsigned char buffer[8];
        std::memset(buffer, 0xEE, sizeof buffer);
        stream.Read(buffer, 2);  // a 2-byte read: byte 1 patched, nothing behind it touched
        EXPECT_EQ(stream.LastRead(), 2u);
        EXPECT_EQ(buffer[0], 0x89);
        EXPECT_EQ(buffer[1], 'P');
        EXPECT_EQ(buffer[2], 0xEE);
        stream.Read(buffer, 2);  // starts at position 2: passed through
        EXPECT_EQ(buffer[0], 'G');
        EXPECT_EQ(buffer[1], 'B');
        stream.SeekI(1);
        stream.Read(buffer, 3);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "OGB");
        stream.SeekI(0);
        stream.Read(buffer, 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 1, 3), "PNG");
    }
    // The raw read itself, on a 2-byte file: byte 1 patched, nothing behind the data touched.
    struct RawRead : oruPngToOgbStreamer {
        using oruPngToOgbStreamer::oruPngToOgbStreamer;
        size_t raw(void* buffer, size_t size) { return OnSysRead(buffer, size); }
    };
    writeFile(at("two.ogb"), {0x89, 'O'});
    RawRead shortFile(wxString::FromUTF8(at("two.ogb")));
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(shortFile.raw(buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 0x89);
    EXPECT_EQ(buffer[1], 'P');
    for (int i = 2; i < 8; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
    EXPECT_EQ(shortFile.raw(buffer, 8), 0u);
    EXPECT_EQ(shortFile.GetLastError(), wxSTREAM_EOF);
    oruPngToOgbStreamer missing(wxString::FromUTF8(at("none.ogb")));
    EXPECT_FALSE(missing.IsOk());
}

// Truncated, tiny and damaged files load as nothing and never read or write out of bounds
// (the sanitized tree runs this too).
TEST_F(Loader, DamagedFilesFailCleanly)
{
    const std::vector<uint8_t> good = skingen::encodeOgb(testPicture());
    std::mt19937 random(32);
    int loaded = 0;
    for (size_t length = 0; length < good.size(); length += (length < 16 ? 1 : 7)) {
        writeFile(at("t.ogb"), std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(length)));
        loaded += oruLoadBitmap(wxString::FromUTF8(at("t.ogb"))) != nullptr;
    }
    EXPECT_EQ(loaded, 0) << "a cut file must not load";
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int flips = 0; flips < 3; ++flips) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        writeFile(at(round % 2 ? "m.ogb" : "m.png"), bytes);
        const auto b = oruLoadBitmap(wxString::FromUTF8(at(round % 2 ? "m.ogb" : "m.png")));
        if (b) {
            EXPECT_LE(b->GetWidth(), kOruMaxImageSide);
            EXPECT_LE(b->GetHeight(), kOruMaxImageSide);
        }
    }
}

TEST_F(Loader, StreamFormDecodesAndLogs)
{
    writeFile(at("s.png"), skingen::encodePng(testPicture()));
    oruLogCapture log;
    wxFileInputStream good(wxString::FromUTF8(at("s.png")));
    const auto b = oruLoadBitmap(good, wxBITMAP_TYPE_PNG);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(samePixels(*b, testPicture()));
    wxFileInputStream bad(wxString::FromUTF8(at("s.png")));
    EXPECT_EQ(oruLoadBitmap(bad, wxBITMAP_TYPE_JPEG), nullptr);
    EXPECT_EQ(countRows(log, ORU_LOG_VERBOSE, "Image stream: 5 x 3 pixels. Loaded ok."), 1);
    EXPECT_EQ(countRows(log, ORU_LOG_VERBOSE, "Image stream:  Failed loading."), 1);
}

// ---- The wxImage bridge.

TEST(oruBitmapImageBridge, MaskColourBecomesTransparent)
{
    wxImage image(3, 1);
    image.SetRGB(0, 0, 10, 20, 30);
    image.SetRGB(1, 0, 255, 0, 255);
    image.SetRGB(2, 0, 255, 0, 254);
    image.SetMaskColour(255, 0, 255);
    oruBitmap b;
    ASSERT_TRUE(oruBitmapSetFromImage(b, image));
    uint8_t r, g, bl, a;
    b.getPixel(0, 0, r, g, bl, a);
    EXPECT_EQ(a, 255);
    EXPECT_EQ(r, 10);
    b.getPixel(1, 0, r, g, bl, a);
    EXPECT_EQ(a, 0);
    b.getPixel(2, 0, r, g, bl, a);
    EXPECT_EQ(a, 255);
}

TEST(oruBitmapImageBridge, AlphaKeptColoursUnscaledAndBack)
{
    wxImage image(2, 1);
    image.InitAlpha();
    image.SetRGB(0, 0, 200, 100, 50);
    image.SetAlpha(0, 0, 64);
    image.SetRGB(1, 0, 1, 2, 3);
    image.SetAlpha(1, 0, 0);
    oruBitmap b;
    ASSERT_TRUE(oruBitmapSetFromImage(b, image));
    uint8_t r, g, bl, a;
    b.getPixel(0, 0, r, g, bl, a);
    EXPECT_EQ(std::vector<int>({r, g, bl, a}), std::vector<int>({200, 100, 50, 64}));
    b.getPixel(1, 0, r, g, bl, a);
    EXPECT_EQ(std::vector<int>({r, g, bl, a}), std::vector<int>({1, 2, 3, 0}));
    wxImage back;
    oruBitmapToImage(b, back);
    ASSERT_TRUE(back.HasAlpha());
    EXPECT_EQ(back.GetRed(0, 0), 200);
    EXPECT_EQ(back.GetAlpha(0, 0), 64);
    EXPECT_EQ(back.GetBlue(1, 0), 3);
    EXPECT_EQ(back.GetAlpha(1, 0), 0);
    EXPECT_FALSE(oruBitmapSetFromImage(b, wxImage()));
    EXPECT_EQ(b.GetWidth(), 2) << "a refused image leaves the bitmap";
}

// ---- The shared cache.

class SharedCache : public Loader {
protected:
    void SetUp() override
    {
        for (const char* name : {"A.png", "B.png", "C.png"}) writeFile(at(name), skingen::encodePng(testPicture()));
    }
    wxString path(const char* name) const { return wxString::FromUTF8(at(name)); }
};

TEST_F(SharedCache, SamePathInOtherCaseSharesOneBitmap)
{
    oruLogCapture log;
    const int before = oruSharedBitmapEntries();
    oruBitmap* first = oruGetSharedBitmap(path("A.png"));
    ASSERT_NE(first, nullptr);
    wxString other = path("A.png");
    other.MakeUpper();
    EXPECT_EQ(oruGetSharedBitmap(other), first);
    EXPECT_EQ(oruSharedBitmapEntries(), before + 1);
    EXPECT_EQ(oruSharedBitmapCount(path("A.png")), 2);
    EXPECT_EQ(countRows(log, ORU_LOG_STATUS, "Loading new shared bitmap"), 1);
    EXPECT_EQ(countRows(log, ORU_LOG_STATUS, "Incremented shared bitmap"), 1);
    oruReleaseSharedBitmap(first);
    oruReleaseSharedBitmap(first);
    EXPECT_EQ(countRows(log, ORU_LOG_STATUS, "Decremented shared bitmap"), 2);
    EXPECT_EQ(countRows(log, ORU_LOG_STATUS, "Deleted shared bitmap"), 1);
    EXPECT_EQ(oruSharedBitmapEntries(), before);
}

TEST_F(SharedCache, MissingFileGivesNullAndNoEntry)
{
    oruLogCapture log;
    const int before = oruSharedBitmapEntries();
    EXPECT_EQ(oruGetSharedBitmap(path("none.png")), nullptr);
    EXPECT_EQ(oruSharedBitmapEntries(), before);
    EXPECT_EQ(countRows(log, ORU_LOG_STATUS, "Loading new shared bitmap"), 1);
    EXPECT_EQ(countRows(log, ORU_LOG_VERBOSE, "none.png:  Failed loading."), 1);
    EXPECT_EQ(countRows(log, ORU_LOG_ERROR, "Loading of shared bitmap failed"), 1);
}

TEST_F(SharedCache, ReleasingNullOrAForeignBitmap)
{
    oruLogCapture log;
    oruReleaseSharedBitmap(nullptr);
    EXPECT_TRUE(log.rows().empty());
    oruBitmap foreign(2, 2);
    oruReleaseSharedBitmap(&foreign);
    EXPECT_EQ(countRows(log, ORU_LOG_ERROR, "Unknown shared bitmap"), 1);
    EXPECT_EQ(foreign.GetWidth(), 2) << "left alone";
}

TEST_F(SharedCache, ReleasingTheMiddleKeepsTheOrderAndRefsRelease)
{
    const int before = oruSharedBitmapEntries();
    oruBitmap* a = oruGetSharedBitmap(path("A.png"));
    oruBitmap* b = oruGetSharedBitmap(path("B.png"));
    oruBitmap* c = oruGetSharedBitmap(path("C.png"));
    oruReleaseSharedBitmap(b);
    EXPECT_EQ(oruSharedBitmapEntries(), before + 2);
    EXPECT_EQ(oruSharedBitmapCount(path("B.png")), 0);
    {
        oruSharedBitmapRef ref;
        ref.load(path("C.png"));
        EXPECT_EQ(ref.get(), c);
        EXPECT_EQ(oruSharedBitmapCount(path("C.png")), 2);
        ref.load(path("A.png"));  // lets C go, holds A
        EXPECT_EQ(oruSharedBitmapCount(path("C.png")), 1);
        EXPECT_EQ(oruSharedBitmapCount(path("A.png")), 2);
    }
    EXPECT_EQ(oruSharedBitmapCount(path("A.png")), 1);
    oruReleaseSharedBitmap(a);
    oruReleaseSharedBitmap(c);
    EXPECT_EQ(oruSharedBitmapEntries(), before);
}

// Two threads asking for one new path load it once.
TEST_F(SharedCache, ConcurrentGetsLoadOnce)
{
    oruBitmap* got[2] = {};
    std::thread t([&] { got[0] = oruGetSharedBitmap(path("A.png")); });
    got[1] = oruGetSharedBitmap(path("A.png"));
    t.join();
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(oruSharedBitmapCount(path("A.png")), 2);
    oruReleaseSharedBitmap(got[0]);
    oruReleaseSharedBitmap(got[1]);
}

// ---- The kept decoded pictures.

namespace {

class PictureCache : public Loader {
protected:
    void SetUp() override { oruClearPictureCache(); }
    void TearDown() override
    {
        oruSetPictureCacheLimit(kOruPictureCacheDefaultLimit);
        oruClearPictureCache();
    }
};

// A 7 × 4 picture of another pattern than testPicture.
oruBitmap otherPicture()
{
    oruBitmap b(7, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) b.setPixel(x, y, uint8_t(255 - 30 * x), uint8_t(11 * y), uint8_t(90 + x), 255);
    return b;
}

}  // namespace

// A load answered from the kept pictures has the pixels a fresh decode has, for each reader, and
// is a copy of its own: changing it changes no later load.
TEST_F(PictureCache, KeptPictureEqualsAFreshDecodeAndIsACopy)
{
    const oruBitmap picture = testPicture();
    for (const char* name : {"k.png", "k.ogb", "k.bmp"}) {
        SCOPED_TRACE(name);
        const std::string file = at(name);
        if (std::string(name).ends_with(".bmp")) {
            wxImage image;
            oruBitmapToImage(picture, image);
            image.ClearAlpha();
            ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_BMP));
        } else {
            writeFile(file, std::string(name).ends_with(".ogb") ? skingen::encodeOgb(picture) : skingen::encodePng(picture));
        }
        const wxString path = wxString::FromUTF8(file);
        const oruPictureCacheState before = oruPictureCacheStats();
        std::unique_ptr<oruBitmap> first = oruLoadBitmap(path);
        ASSERT_NE(first, nullptr);
        first->setPixel(0, 0, 1, 2, 3, 4);  // the caller's copy
        std::unique_ptr<oruBitmap> second = oruLoadBitmap(path);
        std::unique_ptr<oruBitmap> fresh = oruDecodeBitmap(path);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(samePixels(*second, *fresh));
        EXPECT_FALSE(samePixels(*first, *second));
        const oruPictureCacheState after = oruPictureCacheStats();
        EXPECT_EQ(after.decodes - before.decodes, 1);
        EXPECT_EQ(after.hits - before.hits, 1);
    }
    EXPECT_EQ(oruPictureCacheStats().entries, 3);
}

// A picture is kept per name and kind: a load of one file as another kind, or of a file of a
// name that differs only in its last letter, is decoded apart and kept beside it, and each
// later load is answered from its own entry.
TEST_F(PictureCache, KeptPerNameAndKind)
{
    writeFile(at("n1.png"), skingen::encodePng(testPicture()));
    writeFile(at("n2.png"), skingen::encodePng(otherPicture()));
    const wxString first = wxString::FromUTF8(at("n1.png"));
    const wxString second = wxString::FromUTF8(at("n2.png"));
    struct Load {
        const wxString& path;
        wxBitmapType type;
        bool other;  // the pixels of otherPicture
    };
    const Load loads[] = {{first, wxBITMAP_TYPE_ANY, false}, {first, wxBITMAP_TYPE_PNG, false}, {second, wxBITMAP_TYPE_ANY, true}};
    for (int round = 0; round < 2; ++round) {
        for (const Load& load : loads) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << load.path << " as " << int(load.type));
            const oruPictureCacheState before = oruPictureCacheStats();
            std::unique_ptr<oruBitmap> b = oruLoadBitmap(load.path, load.type);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(samePixels(*b, load.other ? otherPicture() : testPicture()));
            const oruPictureCacheState after = oruPictureCacheStats();
            EXPECT_EQ(after.decodes - before.decodes, round == 0 ? 1 : 0);
            EXPECT_EQ(after.hits - before.hits, round == 0 ? 0 : 1);
        }
    }
    EXPECT_EQ(oruPictureCacheStats().entries, 3);
}

namespace {

// A JPEG of `picture` written with the decoder's own library: `components` 1 (grey), 3
// (colour, chroma halved both ways unless `fullChroma`) or 4 (CMYK).
struct JpegKind {
    const char* name;
    int components;
    bool fullChroma;
    bool progressive;
    size_t cutTo;  // bytes kept of the file; 0: all
};

std::vector<uint8_t> encodeJpeg(const oruBitmap& picture, const JpegKind& kind)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(picture.GetWidth());
    info.image_height = JDIMENSION(picture.GetHeight());
    info.input_components = kind.components;
    info.in_color_space = kind.components == 1 ? JCS_GRAYSCALE : kind.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    if (kind.fullChroma)
        for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (kind.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> line(size_t(picture.GetWidth()) * size_t(kind.components));
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const uint8_t* row = picture.rowPointer(y);
        for (int x = 0; x < picture.GetWidth(); ++x)
            for (int c = 0; c < kind.components; ++c) line[size_t(x * kind.components + c)] = row[4 * x + (2 - c % 3)] ^ uint8_t(c == 3 ? 0x5A : 0);
        JSAMPROW rows[1] = {line.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    if (kind.cutTo > 0 && kind.cutTo < bytes.size()) bytes.resize(kind.cutTo);
    return bytes;
}

// A 61 × 37 picture of soft gradients and sharp edges, odd sizes so that the blocks do not fit.
oruBitmap jpegTestPicture()
{
    oruBitmap b(61, 37);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 61; ++x)
            b.setPixel(x, y, uint8_t(4 * x), uint8_t((x / 8 + y / 8) % 2 ? 220 : 30), uint8_t(7 * y + x), 255);
    return b;
}

}  // namespace

// A JPEG decodes to the pixels the GUI library's own JPEG reader gives, whatever its kind:
// colour with halved or full chroma, grey, progressive, CMYK, and a file cut short (what the
// decoder makes of the missing rows).
TEST_F(PictureCache, JpegPixelsAreThoseOfTheGuiLibrarysReader)
{
    const JpegKind kinds[] = {
        {"halved.jpg", 3, false, false, 0}, {"full.jpg", 3, true, false, 0}, {"grey.jpg", 1, false, false, 0},
        {"progressive.jpg", 3, false, true, 0}, {"cmyk.jpg", 4, true, false, 0}, {"cut.jpg", 3, true, false, 700},
    };
    const oruBitmap picture = jpegTestPicture();
    for (const JpegKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        writeFile(at(kind.name), encodeJpeg(picture, kind));
        const wxString path = wxString::FromUTF8(at(kind.name));
        wxImage image;
        {
            wxLogNull quiet;
            ASSERT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_JPEG));
        }
        oruBitmap reference;
        ASSERT_TRUE(oruBitmapSetFromImage(reference, image));
        for (const wxBitmapType type : {wxBITMAP_TYPE_ANY, wxBITMAP_TYPE_JPEG}) {
            std::unique_ptr<oruBitmap> decoded = oruDecodeBitmap(path, type);
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(decoded->GetWidth(), 61);
            EXPECT_EQ(decoded->GetHeight(), 37);
            EXPECT_TRUE(samePixels(*decoded, reference));
        }
    }
}

// The load asks the decoder a picture's name promises; a file its name misnames (a PNG called
// .jpg, a JPEG called .png) is still read, by the decoder that takes it, with a fresh decode's
// pixels.
TEST_F(PictureCache, AFileItsNameMisnamesStillLoads)
{
    const oruBitmap picture = testPicture();
    writeFile(at("png.jpg"), skingen::encodePng(picture));
    wxImage image;
    oruBitmapToImage(picture, image);
    image.ClearAlpha();
    ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(at("jpeg.png")), wxBITMAP_TYPE_JPEG));
    writeFile(at("text.png"), {0x6e, 0x6f, 0x74, 0x65});
    for (const char* name : {"png.jpg", "jpeg.png"}) {
        SCOPED_TRACE(name);
        const wxString path = wxString::FromUTF8(at(name));
        std::unique_ptr<oruBitmap> loaded = oruLoadBitmap(path);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetWidth(), picture.GetWidth());
        EXPECT_EQ(loaded->GetHeight(), picture.GetHeight());
        wxImage reference;
        {
            wxLogNull quiet;
            ASSERT_TRUE(reference.LoadFile(path, wxBITMAP_TYPE_ANY));
        }
        oruBitmap expected;
        ASSERT_TRUE(oruBitmapSetFromImage(expected, reference));
        EXPECT_TRUE(samePixels(*loaded, expected));
    }
    EXPECT_TRUE(samePixels(*oruLoadBitmap(wxString::FromUTF8(at("png.jpg"))), picture)) << "lossless as a PNG";
    EXPECT_EQ(oruLoadBitmap(wxString::FromUTF8(at("text.png"))), nullptr) << "no decoder takes it";
}

// A file changed on disk is decoded anew; a file that went is not answered from the cache.
TEST_F(PictureCache, ChangedOrRemovedFileIsNotAnsweredFromTheCache)
{
    const wxString path = wxString::FromUTF8(at("c.png"));
    writeFile(at("c.png"), skingen::encodePng(testPicture()));
    ASSERT_NE(oruLoadBitmap(path), nullptr);
    writeFile(at("c.png"), skingen::encodePng(otherPicture()));
    std::unique_ptr<oruBitmap> changed = oruLoadBitmap(path);
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(samePixels(*changed, otherPicture()));
    // An uncompressed picture rewritten with the same length: only the modification time tells.
    const wxString bmp = wxString::FromUTF8(at("c.bmp"));
    auto writeBmp = [&bmp](const oruBitmap& picture) {
        wxImage image;
        oruBitmapToImage(picture, image);
        image.ClearAlpha();
        return image.SaveFile(bmp, wxBITMAP_TYPE_BMP);
    };
    oruBitmap shifted = testPicture();
    shifted.setPixel(2, 1, 9, 9, 9, 255);
    ASSERT_TRUE(writeBmp(testPicture()));
    ASSERT_NE(oruLoadBitmap(bmp), nullptr);
    const auto stamp = std::filesystem::last_write_time(at("c.bmp"));
    const auto length = std::filesystem::file_size(at("c.bmp"));
    ASSERT_TRUE(writeBmp(shifted));
    ASSERT_EQ(std::filesystem::file_size(at("c.bmp")), length);
    std::filesystem::last_write_time(at("c.bmp"), stamp + std::chrono::seconds(3));
    std::unique_ptr<oruBitmap> touched = oruLoadBitmap(bmp);
    ASSERT_NE(touched, nullptr);
    EXPECT_TRUE(samePixels(*touched, *oruDecodeBitmap(bmp)));
    EXPECT_EQ(touched->rowPointer(1)[4 * 2], 9);
    std::filesystem::remove(at("c.png"));
    EXPECT_EQ(oruLoadBitmap(path), nullptr);
}

// The kept pixels stay within the limit, the least recently used picture going first; a limit
// of 0 keeps none, and failures are never kept.
TEST_F(PictureCache, StaysWithinItsLimitDroppingTheOldestFirst)
{
    const size_t one = size_t(5 * 3 * 4);
    oruSetPictureCacheLimit(2 * one);
    for (const char* name : {"1.png", "2.png", "3.png"}) writeFile(at(name), skingen::encodePng(testPicture()));
    auto load = [this](const char* name) { return oruLoadBitmap(wxString::FromUTF8(at(name))) != nullptr; };
    ASSERT_TRUE(load("1.png"));
    ASSERT_TRUE(load("2.png"));
    ASSERT_TRUE(load("1.png"));  // 1 is now the newest use
    ASSERT_TRUE(load("3.png"));  // 2 goes
    EXPECT_EQ(oruPictureCacheStats().entries, 2);
    EXPECT_LE(oruPictureCacheStats().bytes, 2 * one);
    const long long decodes = oruPictureCacheStats().decodes;
    ASSERT_TRUE(load("1.png"));
    EXPECT_EQ(oruPictureCacheStats().decodes, decodes) << "the newest pictures are kept";
    ASSERT_TRUE(load("2.png"));
    EXPECT_EQ(oruPictureCacheStats().decodes, decodes + 1) << "the oldest went";
    EXPECT_FALSE(load("missing.png"));
    EXPECT_LE(oruPictureCacheStats().entries, 2);
    oruSetPictureCacheLimit(0);
    EXPECT_EQ(oruPictureCacheStats().entries, 0);
    ASSERT_TRUE(load("1.png"));
    EXPECT_EQ(oruPictureCacheStats().entries, 0);
}

// Pictures decoded ahead are the ones loads answer afterwards, without decoding again: every
// picture file of the folders (not of folders inside, not other files), once, with the pixels
// of a fresh decode; one batch at a time, and a stopped batch leaves the rest to the loads.
TEST_F(PictureCache, PicturesDecodedAheadAnswerTheLoads)
{
    const oruBitmap picture = testPicture();
    const char* const pictures[] = {"a.png", "b.PNG", "c.ogb", "d.jpg"};
    for (const char* name : pictures) {
        if (std::string(name).ends_with(".jpg")) {
            wxImage image;
            oruBitmapToImage(picture, image);
            image.ClearAlpha();
            ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(at(name)), wxBITMAP_TYPE_JPEG));
        } else {
            writeFile(at(name), std::string(name).ends_with(".ogb") ? skingen::encodeOgb(picture) : skingen::encodePng(picture));
        }
    }
    writeFile(at("notes.txt"), {0x6e, 0x6f, 0x74, 0x65});
    std::filesystem::create_directories(at("inner"));
    writeFile(at("inner/e.png"), skingen::encodePng(picture));
    const wxString folder = wxString::FromUTF8(m_dir.path());
    EXPECT_FALSE(oruPrefetchPictures({wxString::FromUTF8(at("inner/none"))}, 1, false)) << "no picture there";

    const oruPictureCacheState before = oruPictureCacheStats();
    ASSERT_TRUE(oruPrefetchPictures({folder}, 2, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (oruPictureCacheStats().prefetched - before.prefetched < 4) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the four pictures were not decoded ahead";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    oruStopPrefetchingPictures();  // the batch is through: nothing left to stop
    const oruPictureCacheState ahead = oruPictureCacheStats();
    EXPECT_EQ(ahead.prefetched - before.prefetched, 4);
    EXPECT_EQ(ahead.decodes, before.decodes);
    EXPECT_EQ(ahead.entries, 4);
    for (const char* name : pictures) {
        SCOPED_TRACE(name);
        const wxString path = wxString::FromUTF8(at(name));
        std::unique_ptr<oruBitmap> loaded = oruLoadBitmap(path);
        std::unique_ptr<oruBitmap> fresh = oruDecodeBitmap(path);
        ASSERT_TRUE(loaded && fresh);
        EXPECT_TRUE(samePixels(*loaded, *fresh));
    }
    EXPECT_EQ(oruPictureCacheStats().decodes, before.decodes) << "the loads decoded nothing";
    EXPECT_EQ(oruPictureCacheStats().hits - ahead.hits, 4);

    // A second batch over pictures kept already decodes none of them again; then a batch
    // stopped at once leaves what it did not reach to the loads.
    ASSERT_TRUE(oruPrefetchPictures({folder}, 1, true));
    oruStopPrefetchingPictures();
    EXPECT_EQ(oruPictureCacheStats().prefetched, ahead.prefetched);
    oruClearPictureCache();
    const long long takenBefore = oruPictureCacheStats().taken;
    ASSERT_TRUE(oruPrefetchPictures({folder}, 1, true));
    oruStopPrefetchingPictures();
    const oruPictureCacheState stopped = oruPictureCacheStats();
    EXPECT_LE(stopped.prefetched - ahead.prefetched, stopped.taken - takenBefore)
        << "a stopped batch decodes only the pictures it took before the stop";
    for (const char* name : pictures) ASSERT_NE(oruLoadBitmap(wxString::FromUTF8(at(name))), nullptr) << name;
    EXPECT_EQ(oruPictureCacheStats().decodes - stopped.decodes, 4 - (stopped.prefetched - ahead.prefetched));

    // An editor's close stops a batch without waiting for its threads: they end after the
    // picture under way, a waiting stop joins them, and a new batch starts afterwards.
    oruClearPictureCache();
    const oruPictureCacheState left = oruPictureCacheStats();
    ASSERT_TRUE(oruPrefetchPictures({folder}, 2, true));
    oruStopPrefetchingPictures(false);
    const long long takenAtStop = oruPictureCacheStats().taken;
    oruStopPrefetchingPictures();
    EXPECT_EQ(oruPictureCacheStats().taken, takenAtStop) << "a stopped batch takes no picture after the stop";
    EXPECT_LE(oruPictureCacheStats().prefetched - left.prefetched, takenAtStop - left.taken)
        << "its threads end after the pictures under way";
    EXPECT_TRUE(oruPrefetchPictures({folder}, 1, false)) << "the stopped batch's threads are gone";
    oruStopPrefetchingPictures();
}

// A process that ends while pictures are being decoded ahead (a host that quits right after the
// plug-in's editor closed) ends cleanly: the batch's end at exit waits for the pictures under
// way, and what those decodes use of the GUI library is still there.
TEST_F(PictureCache, AProcessEndingWhileDecodingAheadExitsCleanly)
{
    oruBitmap big(600, 600);
    std::mt19937 noise(7);
    for (int y = 0; y < big.GetHeight(); ++y)
        for (int x = 0; x < big.GetWidth(); ++x)
            big.setPixel(x, y, uint8_t(noise()), uint8_t(noise()), uint8_t(noise()), uint8_t(noise()));
    const std::vector<uint8_t> png = skingen::encodePng(big);
    for (int i = 0; i < 48; ++i) writeFile(at("p" + std::to_string(100 + i) + ".png"), png);
    const wxString folder = wxString::FromUTF8(m_dir.path());
    EXPECT_EXIT(
        {
            oruClearPictureCache();
            const int done = oruPictureCacheStats().prefetched;
            if (!oruPrefetchPictures({folder}, 8, false)) std::_Exit(3);
            // Every thread has decoded a picture, and each is on its next one.
            while (oruPictureCacheStats().prefetched - done < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
