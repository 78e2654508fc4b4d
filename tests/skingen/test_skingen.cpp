// The generated skin: two runs give the same pixels, equal to the checked-in hash list; every
// family obeys its size rule; the files in the build folder hold exactly the generated pixels
// (JPEG within a small tolerance); the ".ogb" writer and reader agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <cstring>
#include <sstream>

#include "oruOgbFormat.h"
#include "skinArt.h"
#include "skinFiles.h"
#include "skinPanels.h"

using namespace skingen;

namespace {

// Read once for the shared assets and again by the two-run test, so both runs start from the same
// text.
const std::string kManifest = std::string(OSTRANA_SKIN_SOURCE) + "/skin.manifest";

// An asset refers back to its manifest entry (the tests read a.entry->kind), so entries must not
// grow, shrink or move once the assets have been generated from it.
struct Generated {
    std::vector<ManifestEntry> entries;
    std::vector<Asset> assets;
};

// The manifest's assets, made once for the whole program (entries must outlive assets).
const Generated& generated()
{
    // The static is filled on the first call and deliberately stays allocated, so references and
    // pointers into it hold until the program ends. The EXPECTs run during that first call, so a
    // bad manifest is reported under whichever test asked first, and later tests then work on
    // whatever was made up to that point.
    static const Generated* g = [] {
        auto* out = new Generated;
        std::string error;
        EXPECT_TRUE(readManifest(kManifest, out->entries, error)) << error;
        EXPECT_TRUE(generateAssets(out->entries, out->assets, error)) << error;
        return out;
    }();
    return *g;
}

// Looks an asset up by its exact path, folder included, and gives null if the manifest makes no
// such file. The pointer leads into the shared assets, so it stays valid across tests.
const Asset* find(const std::string& path)
{
    for (const Asset& a : generated().assets)
        if (a.path == path) return &a;
    return nullptr;
}

// Largest per-channel difference and the mean absolute difference of two bitmaps of one size.
void difference(const oruBitmap& a, const oruBitmap& b, int& largest, double& mean)
{
    // Pixels are four bytes each and the first three are compared, so alpha does not count. Both
    // bitmaps must have the same non-zero size, because b is read at a's coordinates and the sum
    // is divided by the area. Example: in a 2 x 1 bitmap with one channel off by 12, largest is 12
    // and mean is 12 / 6 = 2.
    largest = 0;
    double sum = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(a.rowPointer(y)[4 * x + c]) - int(b.rowPointer(y)[4 * x + c]));
                largest = std::max(largest, d);
                sum += d;
            }
    mean = sum / (3.0 * a.GetWidth() * a.GetHeight());
}

}  // namespace

// The shared assets count as the first run, and a second one is made here from a freshly read
// manifest. Comparing the two catches output that depends on memory, order or unseeded randomness;
// comparing with the list catches a change in the drawing code that is repeatable but unintended.
TEST(SkinGen, TwoRunsGiveTheCheckedInPixels)
{
    std::map<std::string, std::string> listed;
    std::ifstream file(std::string(OSTRANA_SKIN_SOURCE) + "/skin.hashes");
    ASSERT_TRUE(file) << "skin/skin.hashes missing";
    std::string line;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with '#' carry no hash. They must be skipped, or they
        // would add entries to listed and upset the count at the end.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string path, hash;
        // The row is split at white space, so a path in the list cannot contain a space; anything
        // after the hash is ignored.
        row >> path >> hash;
        listed[path] = hash;
    }
    std::vector<ManifestEntry> entries;
    std::vector<Asset> second;
    std::string error;
    ASSERT_TRUE(readManifest(kManifest, entries, error) && generateAssets(entries, second, error)) << error;
    // The loop pairs the two runs by index, so equal length is needed before it starts.
    ASSERT_EQ(second.size(), generated().assets.size());
    size_t images = 0;
    for (size_t i = 0; i < second.size(); ++i) {
        const Asset& a = generated().assets[i];
        ASSERT_EQ(a.path, second[i].path);
        // Assets without pixels are text files. They are compared directly, have no line in the
        // hash list and so are left out of the image count.
        if (!a.pixels) {
            EXPECT_EQ(a.text, second[i].text) << a.path;
            continue;
        }
        ++images;
        const std::string hash = pixelHash(*a.pixels);
        EXPECT_EQ(hash, pixelHash(*second[i].pixels)) << a.path << " differs between two runs";
        const auto it = listed.find(a.path);
        ASSERT_NE(it, listed.end()) << a.path << " is not in skin/skin.hashes";
        EXPECT_EQ(hash, it->second) << a.path << " differs from skin/skin.hashes";
    }
    // The loop has shown that each image made is listed. With distinct paths, equal counts then
    // mean the list holds nothing more: 40 images against 41 listed rows would reveal one stale
    // row.
    EXPECT_EQ(images, listed.size()) << "skin/skin.hashes lists images the manifest no longer makes";
}

TEST(SkinGen, PixelHashIsSha256OfSizeAndRgba)
{
    // SHA-256 of the empty string and of "abc" (FIPS 180-2 examples).
    EXPECT_EQ(sha256Hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(sha256Hex(abc, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    oruBitmap one(1, 1);
    one.setPixel(0, 0, 1, 2, 3, 4);
    // The bytes that are hashed: width 1 and height 1, each as four bytes with the high byte
    // first, then the pixel's R, G, B and A. Including the size keeps bitmaps apart that hold the
    // same pixel bytes in a different shape, such as 2 x 3 and 3 x 2.
    const uint8_t bytes[] = {0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 4};
    EXPECT_EQ(pixelHash(one), sha256Hex(bytes, sizeof bytes));
}

// The size rules of the skin, checked on what the generator made.
TEST(SkinGen, EveryFamilyObeysItsSizeRule)
{
    // Index by path for the lookups below. The pointers lead into the shared assets, which are not
    // changed after they are made.
    std::map<std::string, const Asset*> byPath;
    for (const Asset& a : generated().assets) {
        // emplace refuses a key that is already there, so its flag turns false when two manifest
        // lines produce the same path and one file would overwrite the other.
        EXPECT_TRUE(byPath.emplace(a.path, &a).second) << a.path << " made twice";
        if (a.pixels) {
            EXPECT_TRUE(a.pixels->IsOk()) << a.path;
            EXPECT_LE(std::max(a.pixels->GetWidth(), a.pixels->GetHeight()), 16384) << a.path;
        }
    }
    // Gives false both for a path that was not made and for a text asset, and leaves w and h
    // untouched then. Callers wrap it in ASSERT_TRUE so that the numbers of an earlier picture are
    // not checked by mistake.
    auto size = [&](const std::string& path, int& w, int& h) {
        const auto it = byPath.find(path);
        if (it == byPath.end() || !it->second->pixels) return false;
        w = it->second->pixels->GetWidth();
        h = it->second->pixels->GetHeight();
        return true;
    };
    int w = 0, h = 0, w2 = 0, h2 = 0;
    for (const ManifestEntry& e : generated().entries) {
        // The folder is the line's in= option if given; otherwise control pictures go to
        // resources/images and the remaining kinds to skins. This has to agree with where the
        // generator puts them, or the lookups below fail.
        const std::string dir = e.option("in", e.kind == "knob" || e.kind == "pushbutton" || e.kind == "perspective" ||
                                                       e.kind == "slider" || e.kind == "progress" ||
                                                       e.kind == "textdisplay" || e.kind == "graph"
                                                   ? "resources/images"
                                                   : "skins") + "/";
        SCOPED_TRACE("manifest line " + std::to_string(e.line));
        if (e.kind == "knob") {
            const int s = e.width;
            EXPECT_EQ(e.width, e.height);
            // A knob has its layered pictures unless the line turns them off with layers=; it can
            // still have a film strip. For a 48 x 48 knob the rotating layer must be 96 x 96,
            // while the other layers need at least 48 x 48.
            if (e.option("layers", "yes") == "yes") {
                ASSERT_TRUE(size(dir + "knob_rotate_" + e.name + ".png", w, h));
                EXPECT_EQ(w, 2 * s);
                EXPECT_EQ(h, 2 * s);
                for (const char* layer : {"overlay", "rotateshadow", "back", "handle_min", "handle_max"}) {
                    ASSERT_TRUE(size(dir + "knob_" + layer + "_" + e.name + ".png", w, h)) << layer;
                    EXPECT_GE(w, s) << layer;
                    EXPECT_GE(h, s) << layer;
                }
                // The pointer's lights lie inside the knob's circle.
                for (const char* end : {"min", "max"}) {
                    // Indexing the map would insert a null pointer for a missing path, but the
                    // loop above has already asserted that both handle pictures exist.
                    const oruBitmap& b = *byPath[dir + "knob_handle_" + end + "_" + e.name + ".png"]->pixels;
                    bool any = false;
                    for (int y = 0; y < b.GetHeight(); ++y)
                        for (int x = 0; x < b.GetWidth(); ++x)
                            if (b.rowPointer(y)[4 * x + 3] > 0) {
                                // Counts a pixel as lit if its alpha is above zero, and measures
                                // from the pixel's centre, hence the 0.5. With s = 48, pixel (0,
                                // 23) gives 23.5² + 0.5² = 552.5, within 24² = 576, while the
                                // corner (0, 0) gives 1104.5 and fails.
                                any = true;
                                const float dx = float(x) + 0.5f - s / 2.0f, dy = float(y) + 0.5f - s / 2.0f;
                                EXPECT_LE(dx * dx + dy * dy, (s / 2.0f) * (s / 2.0f)) << end << " at " << x << "," << y;
                            }
                    // A fully transparent picture would pass the circle check without testing
                    // anything, so at least one visible pixel is required.
                    EXPECT_TRUE(any) << end;
                }
            }
            const int frames = e.intOption("frames", 0);
            // Frames are stacked downwards, so the strip is one frame wide and frames * s high.
            // Together with the 16384 limit above this bounds the count: at s = 48, 341 frames
            // make 16368 rows and still fit, 342 make 16416 and do not.
            if (frames > 1) {
                // A missing path yields a null pointer here, which the assertion after it reports.
                const Asset* strip = byPath[dir + "filmstrip_" + e.name + ".ogb"];
                ASSERT_NE(strip, nullptr);
                EXPECT_EQ(strip->frames, frames);
                EXPECT_EQ(strip->pixels->GetWidth(), s);
                EXPECT_EQ(strip->pixels->GetHeight(), frames * s);
                // The background sits under one frame: the frame's size.
                const Asset* background = byPath[dir + "filmstrip_" + e.name + "_b.png"];
                ASSERT_NE(background, nullptr);
                EXPECT_EQ(background->pixels->GetWidth(), s);
                EXPECT_EQ(background->pixels->GetHeight(), s);
            }
        } else if (e.kind == "pushbutton" || e.kind == "perspective" || e.kind == "progress" ||
                   e.kind == "textdisplay") {
            // The two pictures of each two-state kind. They must have equal size because they
            // stand for the same control in two states. A kind added to the condition of this
            // branch needs a row here too, or pairs.at throws.
            const std::map<std::string, std::pair<std::string, std::string>> pairs = {
                {"pushbutton", {"pushbutton_on_", "pushbutton_off_"}},
                {"perspective", {"perspectivebutton_on_", "perspectivebutton_off_"}},
                {"progress", {"progress_min_", "progress_max_"}},
                {"textdisplay", {"textdisplay_background_", "textdisplay_highlight_"}}};
            const auto& [a, b] = pairs.at(e.kind);
            ASSERT_TRUE(size(dir + a + e.name + ".png", w, h));
            ASSERT_TRUE(size(dir + b + e.name + ".png", w2, h2));
            EXPECT_EQ(w, w2);
            EXPECT_EQ(h, h2);
            // Perspective buttons are drawn at four times the manifest size in both directions: a
            // 40 x 20 line gives 160 x 80 pictures.
            const int factor = e.kind == "perspective" ? 4 : 1;
            EXPECT_EQ(w, factor * e.width);
            EXPECT_EQ(h, factor * e.height);
        } else if (e.kind == "slider") {
            // A horizontal slider has "_h" in its file names, so it can share a Type number with a
            // vertical one. The manifest size is that of the whole slider, which is why the
            // handles are checked against it as an upper bound.
            const std::string stem = dir + "slider_" + e.name + (e.option("orientation") == "horizontal" ? "_h" : "");
            // Two handles of one size, cross-faded along the slider.
            ASSERT_TRUE(size(stem + "_bottom.png", w, h));
            ASSERT_TRUE(size(stem + "_top.png", w2, h2));
            EXPECT_EQ(w2, w);
            EXPECT_EQ(h2, h);
            EXPECT_LE(w2, e.width);
            EXPECT_LE(h2, e.height);
        } else if (e.kind == "background") {
            ASSERT_TRUE(size(dir + e.name + "_background.jpg", w, h));
            EXPECT_EQ(w, 750);
            // rfind with position 0 tests for a prefix, so this picks the amplifier, preamplifier
            // and matching power panels by the start of their names.
            if (e.name.rfind("amp_", 0) == 0 || e.name.rfind("pre_", 0) == 0 || e.name.rfind("power_tavrel", 0) == 0) {
                EXPECT_GE(h, 115) << e.name << ": the button group sits at y 58";
            }
        } else if (e.kind == "filler") {
            ASSERT_TRUE(size(dir + e.name, w, h));
            EXPECT_EQ(w, 750);
            EXPECT_EQ(h, 64);
        } else if (e.kind == "messagebox") {
            ASSERT_TRUE(size(dir + e.name, w, h));
            EXPECT_GE(w, 1400);
            EXPECT_GE(h, 500);
        } else if (e.kind == "board") {
            ASSERT_TRUE(size(dir + e.name, w, h));
            EXPECT_EQ(w, 750);
            EXPECT_EQ(h, 402);
        } else if (e.kind == "graph") {
            ASSERT_TRUE(size(dir + "graph_highlight_" + e.name + ".jpg", w, h));
            EXPECT_GE(w, 190);
            EXPECT_GE(h, 100);
        }
    }
    // 21 backgrounds, 16 logos, 16 description files and the no-logo picture.
    int backgrounds = 0, logos = 0, inis = 0;
    // Each comparison adds 0 or 1. The totals are fixed numbers, so adding or removing a
    // background, logo or description in the manifest means changing them here as well.
    for (const Asset& a : generated().assets) {
        backgrounds += a.entry->kind == "background";
        logos += a.role == "logo";
        inis += a.role == "ini";
    }
    EXPECT_EQ(backgrounds, 21);
    // The no-logo picture has the logo role too, which makes 16 + 1.
    EXPECT_EQ(logos, 17);
    EXPECT_EQ(inis, 16);
    EXPECT_NE(byPath.count("skins/no_logo.jpg"), 0u);
    EXPECT_NE(byPath.count("skins/comp_simple_background.jpg"), 0u);
    EXPECT_EQ(byPath.count("skins/filmstrip_100.png"), 0u) << "perspective buttons are plain push buttons";
}

// The standalone program's start-up test reads the splash's field colour left of its text.
TEST(SkinGen, SplashKeepsItsSizeAndFieldColour)
{
    const Asset* splash = find("skins/splash.jpg");
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->pixels->GetWidth(), 500);
    EXPECT_EQ(splash->pixels->GetHeight(), 330);
    uint8_t r, g, b, a;
    // These are the generator's own pixels, before JPEG encoding, so the colour can be compared
    // exactly.
    splash->pixels->getPixel(10, 150, r, g, b, a);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(g, 60);
    EXPECT_EQ(b, 90);
    const Asset* icon = find("skins/live.ico");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->format, Format::Ico);
    EXPECT_EQ(icon->pixels->GetWidth(), 32);
}

// The build folder holds what the generator made: PNG and ".ogb" exactly, JPEG within the
// encoder's loss; the module parameter folder exists.
TEST(SkinGen, BuildFolderHoldsTheGeneratedPixels)
{
    const std::string root = OSTRANA_BUILD_ROOT;
    EXPECT_TRUE(std::filesystem::is_directory(root + "/moduleparams"));
    // is_symlink looks at the link itself, whereas the regular-file test below follows links.
    // Without this check a skins folder linked to some other place would pass for the generated
    // one.
    EXPECT_FALSE(std::filesystem::is_symlink(root + "/skins"));
    for (const Asset& a : generated().assets) {
        const std::string path = root + "/" + a.path;
        SCOPED_TRACE(a.path);
        ASSERT_TRUE(std::filesystem::is_regular_file(path));
        std::unique_ptr<oruBitmap> read;
        // Icons and text files are checked for existence and no further; their continue moves on
        // to the next asset, past the comparisons after the switch.
        switch (a.format) {
        case Format::Png: read = readPng(path); break;
        case Format::Ogb: read = readOgb(path); break;
        case Format::Jpeg: read = readJpeg(path); break;
        case Format::Ico:
        case Format::Text: continue;
        }
        ASSERT_NE(read, nullptr);
        // Equal size must be settled before difference() runs, since it reads both bitmaps at the
        // same coordinates.
        ASSERT_EQ(read->GetWidth(), a.pixels->GetWidth());
        ASSERT_EQ(read->GetHeight(), a.pixels->GetHeight());
        if (a.format == Format::Jpeg) {
            int largest;
            double mean;
            difference(*read, *a.pixels, largest, mean);
            // The mean catches a wrong picture or a general colour shift, the largest value a
            // local fault that the mean would hide. In a 100 x 100 picture one channel value off
            // by 200 moves the mean by less than 0.01 but fails the second check.
            EXPECT_LT(mean, 6.0);  // an 11 x 11 marker ring loses most
            EXPECT_LT(largest, 96);
        } else {
            // The hash covers size and alpha as well as colour, so these formats must come back
            // without any loss.
            EXPECT_EQ(pixelHash(*read), pixelHash(*a.pixels));
        }
    }
}

// An ".ogb" file: PNG bytes 0 and 4..7, "OGB" at 1..3, disguised colours, alpha kept.
TEST(SkinGen, OgbFileLayout)
{
    // Two differing pixels are set; the first has four distinct values, so swapped channels or a
    // changed alpha would show.
    oruBitmap b(3, 2);
    b.setPixel(0, 0, 10, 20, 30, 40);
    b.setPixel(2, 1, 255, 0, 128, 255);
    // The same bitmap is encoded both ways, so the PNG supplies the expected signature bytes.
    const std::vector<uint8_t> ogb = encodeOgb(b), png = encodePng(b);
    // Guards the index and iterator accesses below, which reach up to byte 7.
    ASSERT_GE(ogb.size(), 8u);
    EXPECT_EQ(ogb[0], png[0]);
    EXPECT_EQ(std::string(ogb.begin() + 1, ogb.begin() + 4), "OGB");
    EXPECT_TRUE(std::equal(ogb.begin() + 4, ogb.begin() + 8, png.begin() + 4));
    // Decoded as a plain PNG (signature mended) the colours are disguised and alpha is kept.
    const std::string path = testing::TempDir() + "/layout.png";
    std::vector<uint8_t> mended = ogb;
    std::copy_n("PNG", 3, mended.begin() + 1);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before readPng opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mended.data()), std::streamsize(mended.size()));
    const auto plain = readPng(path);
    ASSERT_NE(plain, nullptr);
    uint8_t r, g, bl, a;
    plain->getPixel(0, 0, r, g, bl, a);
    // The mask is indexed from the other end: red uses element 2 and blue element 0. XOR undoes
    // itself, so applying the same mask byte to the disguised value gives back 10.
    EXPECT_EQ(r, 10 ^ kOruOgbMask[2]);
    EXPECT_EQ(g, 20 ^ kOruOgbMask[1]);
    EXPECT_EQ(bl, 30 ^ kOruOgbMask[0]);
    EXPECT_EQ(a, 40);
}

// Covers two stages. parseManifest rejects lines that are malformed, while a well-formed line of
// an unknown kind passes it and is refused by generateAssets.
TEST(SkinGen, ManifestErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"knob 1 48\n", "line 1"},
        {"# c\nknob 1 x 48\n", "line 2"},
        {"knob 1 48 48 #12345\n", "bad colour"},
        {"knob 1 48 48 \"open\n", "unterminated"},
        {"knob 1 0 48\n", "size out of range"},
        {"knob 1 48 48 stray\n", "unexpected"},
    };
    for (const Case& c : cases) {
        std::vector<ManifestEntry> entries;
        std::string error;
        EXPECT_FALSE(parseManifest(c.text, entries, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave " << error;
    }
    std::vector<ManifestEntry> entries;
    std::vector<Asset> assets;
    std::string error;
    ASSERT_TRUE(parseManifest("teapot 1 4 4\n", entries, error));
    EXPECT_FALSE(generateAssets(entries, assets, error));
    EXPECT_NE(error.find("unknown kind teapot"), std::string::npos);
}

// ---- The resource file.

namespace {

// An absent resource file gives an empty text, not a crash; the tests then fail on missing names
// or on their own check for emptiness.
std::string generatedXrc()
{
    const Asset* xrc = find("skins/OstranaTarn.xrc");
    return xrc ? xrc->text : std::string();
}

// Every name="..." of the resource file.
std::set<std::string> xrcNames()
{
    std::set<std::string> names;
    const std::string text = generatedXrc();
    // 6 is the length of name=" with its quote. For name="IDS_P" found at 0 the closing quote is
    // at 11, so five characters from position 6 are taken. Repeated names collapse into one in the
    // set.
    for (size_t at = text.find("name=\""); at != std::string::npos; at = text.find("name=\"", at + 1)) {
        const size_t end = text.find('"', at + 6);
        names.insert(text.substr(at + 6, end - at - 6));
    }
    return names;
}

// Reads two numbers around a separator, relying on atoi stopping at the first character that is
// not a digit: at the 4 of "40,60</size>" it returns 40 and sets second to 60. The separator must
// occur after at, or second is read from the start of the text.
int intAfter(const std::string& text, size_t at, char separator, int& second)
{
    const size_t comma = text.find(separator, at);
    second = std::atoi(text.c_str() + comma + 1);
    return std::atoi(text.c_str() + at);
}

}  // namespace

// Checks presence and nothing about layout: the fixed panels by full name, the module panels built
// as IDS_<type>_GUI, and at least one control of each class.
TEST(SkinXrc, HoldsThePanelsTheMenuAndAGallery)
{
    const std::set<std::string> names = xrcNames();
    std::vector<std::string> wanted = {"IDS_EMPTYPANEL", "IDS_CHAINHEADERPANEL", "IDS_UTL_SPLITTER_GUI",
                                       "IDS_UTL_SPLITTER_MERGE_GUI", "IDS_POPUP_ON_MODULE_FACE", "IDS_GALLERY"};
    for (const char* type : {"FX_GR8", "REVERB_2", "AMP_TAVRELCORVANE", "AMP_TAVRELBRIMSTAR", "PRE_TAVRELCORVANE",
                             "POWER_TAVRELCORVANE", "POWER_01", "CONVOLVER", "PED_SCREAMER", "COMPRESSOR_SIMPLE",
                             "CHORUS", "WAH", "FX_03", "DELAY", "UTL_TUNER", "UTL_LEVELS"})
        wanted.push_back(std::string("IDS_") + type + "_GUI");
    for (const std::string& name : wanted) EXPECT_EQ(names.count(name), 1u) << name;
    const std::string text = generatedXrc();
    for (const char* cls : {"oruKnob", "oruFilmStripControl", "oruFilmStripControl2", "oruPushButton",
                            "oruPerspectiveButton", "oruSlider", "oruSimpleProgress", "oruDropDown", "oruTextDisplay",
                            "oruStaticText", "oruStaticBitmap", "oruGraph"})
        EXPECT_NE(text.find(std::string("class=\"") + cls + "\""), std::string::npos) << cls;
}

// Every control lies inside its panel, and every Type a control names has the pictures that
// control cannot do without, in the folder its BITMAP_PATH names (alternatives split by '|').
TEST(SkinXrc, ControlsFitTheirPanelsAndFindTheirPictures)
{
    // Each string in a list is a picture the class must have; within a string, one of the
    // alternatives is enough. %d stands for the control's Type. Classes missing from this table
    // are checked for their place but not for pictures.
    const std::map<std::string, std::vector<std::string>> needed = {
        {"oruKnob", {"knob_back_%d.png", "knob_rotate_%d.png", "knob_overlay_%d.png"}},
        {"oruFilmStripControl", {"filmstrip_%d.png|filmstrip_%d.ogb"}},
        {"oruFilmStripControl2", {"filmstrip_%d.png|filmstrip_%d.ogb"}},
        {"oruPushButton", {"pushbutton_off_%d.png"}},
        {"oruPerspectiveButton", {"perspectivebutton_on_%d.png", "perspectivebutton_off_%d.png"}},
        {"oruSlider", {"slider_%d_top.png|slider_%d_h_top.png", "slider_%d_bottom.png|slider_%d_h_bottom.png"}},
        {"oruSimpleProgress", {"progress_min_%d.png", "progress_max_%d.png"}},
        {"oruTextDisplay", {"textdisplay_background_%d.png"}},
        {"oruGraph", {"graph_highlight_%d.jpg"}}};
    // Tries the alternatives in turn. For Type 5, "slider_%d_top.png|slider_%d_h_top.png" looks
    // for slider_5_top.png and then slider_5_h_top.png. Each alternative must contain one %d,
    // because replace throws when it is not found.
    const auto hasPicture = [](const std::string& folder, const std::string& alternatives, int type) {
        std::istringstream names(alternatives);
        std::string name;
        while (std::getline(names, name, '|')) {
            name.replace(name.find("%d"), 2, std::to_string(type));
            if (find(folder + "/" + name)) return true;
        }
        return false;
    };
    const std::string text = generatedXrc();
    ASSERT_FALSE(text.empty());
    int panelW = 0, panelH = 0;
    std::string panel;
    std::istringstream lines(text);
    std::string line, cls;
    int x = 0, y = 0, w = 0, h = 0, type = -1;
    // A line-by-line scan, not an XML parser. It depends on how the generator writes the file: a
    // panel's size on the line after its opening tag, and within a control the position, size,
    // Type and BITMAP_PATH on separate lines in that order. A line takes one branch, so joining
    // two of these elements would hide the second.
    while (std::getline(lines, line)) {
        if (line.find("class=\"wxPanel\"") != std::string::npos) {
            panel = line;
            std::getline(lines, line);
            panelW = intAfter(line, line.find("<size>") + 6, ',', panelH);
            continue;
        }
        // 15 is the length of the text up to and including the opening quote, so the class name
        // starts there. Type goes back to -1 so that a control without one does not inherit the
        // number of the control before it.
        if (const size_t at = line.find("<object class=\"oru"); at != std::string::npos) {
            cls = line.substr(at + 15, line.find('"', at + 15) - at - 15);
            type = -1;
        } else if (const size_t p = line.find("<pos>"); p != std::string::npos) {
            x = intAfter(line, p + 5, ',', y);
        } else if (const size_t s = line.find("<size>"); s != std::string::npos && !cls.empty()) {
            // Uses the x and y of the position line read just before. A control 40 wide at x = 710
            // ends at 750 and still fits a panel 750 wide; at 711 it fails.
            w = intAfter(line, s + 6, ',', h);
            EXPECT_LE(x + w, panelW) << panel << " " << cls;
            EXPECT_LE(y + h, panelH) << panel << " " << cls;
        } else if (const size_t t = line.find("<Type>"); t != std::string::npos) {
            type = std::atoi(line.c_str() + t + 6);
        } else if (const size_t b = line.find("<BITMAP_PATH>"); b != std::string::npos && type >= 0) {
            const std::string folder = line.substr(b + 13, line.find("</BITMAP_PATH>") - b - 13);
            const auto it = needed.find(cls);
            if (it != needed.end()) {
                for (const std::string& picture : it->second) {
                    EXPECT_TRUE(hasPicture(folder, picture, type))
                        << cls << " Type " << type << " has no " << folder << "/" << picture;
                }
            }
            // The control is finished here. With cls empty, a later size line is not taken for
            // this control.
            cls.clear();
        }
    }
}

// A scan of the program's sources: every resource id it names is in the resource file or on
// the short list of ids made in code, and every skin file it names is generated.
TEST(SkinXrc, EverythingTheSourcesNameIsInTheSkin)
{
    std::set<std::string> codeOnly;
    {
        std::ifstream file(std::string(OSTRANA_SOURCE_ROOT) + "/tests/skingen/code_only_ids.txt");
        std::string line;
        while (std::getline(file, line))
            if (!line.empty() && line[0] != '#') codeOnly.insert(line);
        // An unreadable list also ends up empty, so this reports it directly and not as a row of
        // unknown ids.
        ASSERT_FALSE(codeOnly.empty());
    }
    std::set<std::string> made;
    for (const Asset& a : generated().assets) made.insert(a.path);
    // Files the program looks for but our skin leaves out on purpose: the resource file's
    // fallback name, and the picture whose presence switches panels to film-strip buttons.
    const std::set<std::string> optional = {"skins/skin.xrc", "skins/filmstrip_100.png"};
    const std::set<std::string> names = xrcNames();
    int scanned = 0;
    for (const char* folder : {"primitives", "OstranaTarn", "OstranaTarn_Live_All", "OstranaTarn_Vst", "platform"}) {
        const std::filesystem::path root = std::filesystem::path(OSTRANA_SOURCE_ROOT) / folder;
        // A source folder that does not exist is passed over; the file count at the end keeps the
        // test from succeeding with nearly nothing scanned.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
            const std::string ext = f.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream file(f.path());
            std::stringstream content;
            content << file.rdbuf();
            const std::string text = content.str();
            ++scanned;
            // "IDS_..." ids.
            for (size_t at = text.find("\"IDS_"); at != std::string::npos; at = text.find("\"IDS_", at + 1)) {
                const size_t end = text.find('"', at + 1);
                const std::string id = text.substr(at + 1, end - at - 1);
                // Strings with other characters, such as a format like "IDS_%s_GUI", are not
                // complete ids and cannot be looked up.
                if (id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos) continue;
                EXPECT_TRUE(names.count(id) || codeOnly.count(id)) << id << " named in " << f.path();
            }
            // "/skins/<file>" names without a format.
            for (size_t at = text.find("/skins/"); at != std::string::npos; at = text.find("/skins/", at + 1)) {
                // The name runs to the next quote, blank or line end, and the leading slash is
                // dropped to match asset paths: "/skins/splash.jpg" becomes "skins/splash.jpg".
                // Names with a format or without a dot, such as a bare folder, are skipped.
                const size_t end = text.find_first_of("\"' \n", at);
                const std::string file = text.substr(at + 1, end - at - 1);
                if (file.find('%') != std::string::npos || file.find('.') == std::string::npos) continue;
                EXPECT_TRUE(made.count(file) || optional.count(file)) << file << " named in " << f.path();
            }
        }
    }
    EXPECT_GT(scanned, 50);
}

// A module panel is as large as its background picture, so the picture fills it exactly.
TEST(SkinXrc, PanelsMatchTheirBackgrounds)
{
    const std::map<std::string, std::string> background = {
        {"IDS_CHAINHEADERPANEL", "chainHeader"},           {"IDS_FX_GR8_GUI", "fx_gr8"},
        {"IDS_REVERB_2_GUI", "reverb_2"},                  {"IDS_AMP_TAVRELCORVANE_GUI", "amp_tavrelCorvane"},
        {"IDS_AMP_TAVRELBRIMSTAR_GUI", "amp_tavrelBrimstar"}, {"IDS_PRE_TAVRELCORVANE_GUI", "pre_tavrelCorvane"},
        {"IDS_POWER_TAVRELCORVANE_GUI", "power_tavrelCorvane"}, {"IDS_POWER_01_GUI", "power_01"},
        {"IDS_CONVOLVER_GUI", "convolver"},                {"IDS_PED_SCREAMER_GUI", "ped_screamer"},
        {"IDS_COMPRESSOR_SIMPLE_GUI", "comp_simple"},      {"IDS_CHORUS_GUI", "chorus"},
        {"IDS_WAH_GUI", "wah"},                            {"IDS_FX_03_GUI", "fx_03"},
        {"IDS_DELAY_GUI", "delay"},                        {"IDS_UTL_TUNER_GUI", "utl_tuner"},
        {"IDS_UTL_LEVELS_GUI", "utl_levels"},              {"IDS_UTL_SPLITTER_GUI", "utl_splitter_a"},
        {"IDS_UTL_SPLITTER_MERGE_GUI", "utl_splitter_merge"}};
    int checked = 0;
    for (const ManifestEntry& e : generated().entries) {
        // Panels outside the table are skipped, so a new module panel is checked once it has a row
        // above.
        if (e.kind != "panel" || !background.count(e.name)) continue;
        const Asset* picture = find("skins/" + background.at(e.name) + "_background.jpg");
        ASSERT_NE(picture, nullptr) << e.name;
        EXPECT_EQ(picture->pixels->GetWidth(), e.width) << e.name;
        EXPECT_EQ(picture->pixels->GetHeight(), e.height) << e.name;
        ++checked;
    }
    // Shows that the table's panels were really met in the manifest; a renamed panel would
    // otherwise drop out unnoticed.
    EXPECT_EQ(checked, int(background.size()));
}

// Every module panel's face names each of its controls at its place: painted without that one
// label, the face differs just there (above the control, or where the line's at= puts it).
TEST(SkinPanels, EveryControlIsNamedAtItsPlace)
{
    // The layouts hold pointers to manifest entries, so the entries they were built from must
    // outlive them.
    const std::map<std::string, PanelLayout> layouts = panelLayouts(generated().entries);
    int named = 0;
    for (const ManifestEntry& e : generated().entries) {
        if (e.kind != "background" || e.option("look").empty()) continue;
        SCOPED_TRACE(e.name);
        const auto layout = layouts.find(e.option("panel"));
        ASSERT_NE(layout, layouts.end()) << e.option("panel");
        const Bitmap face = paintPanelFace(e, layouts);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->GetWidth(), layout->second.panel->width);
        EXPECT_EQ(face->GetHeight(), layout->second.panel->height);
        for (const ManifestEntry* control : layout->second.controls) {
            const std::string kind = control->option("kind");
            // Leaves out controls that have no label to look for: those without text, those whose
            // kind is itself a label, box or caption, and those that switch the label off with
            // at=none.
            if (control->texts.empty() || control->texts[0].empty() || kind == "label" || kind == "box" ||
                kind == "caption" || control->option("at") == "none")
                continue;
            // Controls that this background's omit= option names are not expected to have a label
            // on this face.
            if (e.option("omit").find(control->name) != std::string::npos) continue;
            // The same face with this label blanked.
            std::vector<ManifestEntry> copy = generated().entries;
            // The manifest line number identifies the control in the copy. The copy is made afresh
            // for each control, so exactly one label is missing from each comparison, and it stays
            // alive as long as the layouts built from it.
            for (ManifestEntry& c : copy)
                if (c.line == control->line) c.texts[0] = " ";
            const std::map<std::string, PanelLayout> blanked = panelLayouts(copy);
            const Bitmap without = paintPanelFace(e, blanked);
            const oruRect r = controlRect(*control);
            int differing = 0, outside = 0;
            for (int y = 0; y < face->GetHeight(); ++y)
                for (int x = 0; x < face->GetWidth(); ++x) {
                    // Compares the three colour bytes and leaves alpha out.
                    if (std::memcmp(face->rowPointer(y) + 4 * x, without->rowPointer(y) + 4 * x, 3) == 0) continue;
                    // The label may lie up to 70 pixels to either side of the control and 20 above
                    // or below. For a 40 x 40 control at 40,60 that means x from -30 to 149 and y
                    // from 40 to 119.
                    const bool near = x >= r.x - 70 && x < r.x + r.width + 70 && y >= r.y - 20 && y < r.y + r.height + 20;
                    (near ? differing : outside) += 1;
                }
            // More than 10 changed pixels are asked for, so a stray dot does not count as a label.
            // Any change outside the area means that the label is drawn elsewhere or that blanking
            // it moved something else.
            EXPECT_GT(differing, 10) << control->name << " has no label near it";
            EXPECT_EQ(outside, 0) << control->name << "'s label lies away from it";
            ++named;
        }
    }
    // Guards against the filters above skipping so much that the test passes without checking.
    EXPECT_GT(named, 80);
}

// A control line of an unknown kind names its line; the XRC places each control line's control
// at its position with its range, lock, group and tip.
TEST(SkinXrc, ControlLinesBecomeControlsAtTheirPlaces)
{
    std::vector<ManifestEntry> entries;
    std::string error, xrc;
    ASSERT_TRUE(parseManifest("panel IDS_P 750 140\n"
                              "control IDS_K 40 60 \"GAIN\" \"Gain: %.1f\" kind=pedalknob min=-3 max=7 value=2 whole=yes\n"
                              "control IDS_B 100 60 \"MODE\" kind=choice group=2\n",
                              entries, error))
        << error;
    ASSERT_TRUE(makeXrc(entries, xrc, error)) << error;
    // The size 40,40 does not stand in the control line, which gives a position; it comes from the
    // kind. The tip keeps its %.1f as written, and whole=yes becomes the integer lock.
    for (const char* expected : {"<object class=\"oruKnob\" name=\"IDS_K\">", "<pos>40,60</pos>", "<size>40,40</size>",
                                 "<fMin>-3</fMin><fMax>7</fMax><fValue>2</fValue>", "<INTEGER_LOCKED>1</INTEGER_LOCKED>",
                                 "<oruToolTip>Gain: %.1f</oruToolTip>", "<Group>2</Group>", "<STICKY>1</STICKY>"})
        EXPECT_NE(xrc.find(expected), std::string::npos) << expected;
    entries.clear();
    ASSERT_TRUE(parseManifest("panel IDS_P 750 140\ncontrol IDS_K 40 60 kind=dial2\n", entries, error));
    EXPECT_FALSE(makeXrc(entries, xrc, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
}

// The chain header's buttons: each has a picture pair of its own Type, captioned by its manifest
// line, and no two buttons look alike, off or on.
TEST(SkinXrc, EveryHeaderButtonHasItsOwnCaptionedPictures)
{
    const std::map<std::string, PanelLayout> layouts = panelLayouts(generated().entries);
    const auto header = layouts.find("IDS_CHAINHEADERPANEL");
    ASSERT_NE(header, layouts.end());
    std::map<std::string, std::string> caption;  // Type -> caption of its pushbutton line
    // Lines with an in= option put their pictures in another folder, so they are left out; the
    // pictures below are looked up in resources/images.
    for (const ManifestEntry& e : generated().entries)
        if (e.kind == "pushbutton" && e.option("in").empty() && !e.texts.empty()) caption[e.name] = e.texts[0];
    // Holds the hashes of both states of the buttons together, so an "on" picture equal to another
    // button's "off" picture is caught too.
    std::set<std::string> seen;
    int buttons = 0;
    for (const ManifestEntry* c : header->second.controls) {
        const ControlKind* kind = findControlKind(c->option("kind"));
        if (!kind || std::string(kind->xrcClass) != "oruPushButton") continue;
        SCOPED_TRACE(c->name);
        ++buttons;
        // A type= on the control line takes precedence over the default Type of its kind.
        const std::string type = std::to_string(c->intOption("type", kind->type));
        // Indexing creates an empty caption for a Type without a pushbutton line, so a missing
        // line and an empty text fail alike.
        EXPECT_FALSE(caption[type].empty()) << "Type " << type << " has no caption";
        for (const char* state : {"off", "on"}) {
            const Asset* picture = find("resources/images/pushbutton_" + std::string(state) + "_" + type + ".png");
            ASSERT_NE(picture, nullptr) << type;
            // insert reports false if the hash is already there. The 16 buttons must therefore
            // give 32 different pictures, which also means that two buttons cannot share a Type.
            EXPECT_TRUE(seen.insert(pixelHash(*picture->pixels)).second) << state << " picture of Type " << type;
        }
    }
    EXPECT_EQ(buttons, 16);
}
