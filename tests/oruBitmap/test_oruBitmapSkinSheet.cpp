// Every image of the generated skin through the real loader, shown on sheets in a window under
// an X server, grabbed back with XGetImage and compared pixel by pixel with what was loaded;
// what was loaded is compared with the generator's own pixels (PNG and ".ogb" exactly, JPEG
// within the encoder's loss). The grabs are kept as PNG files for a person to look at.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "oruBitmapGui.h"
#include "oruWxTestEnvironment.h"
#include "skinArt.h"
#include "skinFiles.h"

namespace {

constexpr int kPageWidth = 1200;
constexpr int kPageHeight = 900;
constexpr int kGap = 4;
const oruColour kSheetColour{128, 128, 128};

struct Placed {
    const skingen::Asset* asset;
    std::unique_ptr<oruBitmap> loaded;
    int page = 0, x = 0, y = 0;
};

// The mapped window whose title is `title`, searched from the root.
Window findWindow(Display* display, Window window, const char* title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = std::string(name) == title;
        XFree(name);
        if (match) return window;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = findWindow(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// The window's pixels as an opaque bitmap; null when it cannot be read.
std::unique_ptr<oruBitmap> grab(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    auto out = std::make_unique<oruBitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out->setPixel(x, y, uint8_t((p & image->red_mask) >> 16), uint8_t((p & image->green_mask) >> 8),
                          uint8_t(p & image->blue_mask), 255);
        }
    XDestroyImage(image);
    return out;
}

class SheetPanel : public wxPanel {
public:
    SheetPanel(wxWindow* parent, const wxBitmap& sheet) : wxPanel(parent, wxID_ANY), m_sheet(sheet)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.DrawBitmap(m_sheet, 0, 0, false);
        });
    }

private:
    wxBitmap m_sheet;
};

// Runs the events for `ms` milliseconds and at least as many rounds as a quiet machine runs
// in that time, the last after the time is up.
void pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int round = 0;; ++round) {
        const bool last = round >= ms / 10 && std::chrono::steady_clock::now() >= end;
        wxTheApp->Yield(true);
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(oruBitmapSkinSheet, EverySkinImageLoadsAndShowsAsGenerated)
{
    REQUIRE_GUI();
    std::vector<skingen::ManifestEntry> entries;
    std::vector<skingen::Asset> assets;
    std::string error;
    ASSERT_TRUE(skingen::readManifest(OSTRANA_SKIN_MANIFEST, entries, error) &&
                skingen::generateAssets(entries, assets, error))
        << error;

    // Load every image of the build's skin through the real loader and check it against the
    // generator's pixels.
    std::vector<Placed> placed;
    for (const skingen::Asset& a : assets) {
        if (!a.pixels) continue;
        SCOPED_TRACE(a.path);
        auto loaded = oruLoadBitmap(wxString::FromUTF8(std::string(OSTRANA_BUILD_ROOT) + "/" + a.path));
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(loaded->GetWidth(), a.pixels->GetWidth());
        ASSERT_EQ(loaded->GetHeight(), a.pixels->GetHeight());
        if (a.format == skingen::Format::Jpeg) {
            double sum = 0;
            for (int y = 0; y < loaded->GetHeight(); ++y)
                for (int x = 0; x < 4 * loaded->GetWidth(); ++x)
                    if (x % 4 != 3) sum += std::abs(int(loaded->rowPointer(y)[x]) - int(a.pixels->rowPointer(y)[x]));
            EXPECT_LT(sum / (3.0 * loaded->GetWidth() * loaded->GetHeight()), 6.0);
        } else if (a.format == skingen::Format::Ico) {
            // The icon keeps alpha and, where a pixel shows, its colour.
            int differing = 0;
            for (int y = 0; y < loaded->GetHeight(); ++y)
                for (int x = 0; x < loaded->GetWidth(); ++x) {
                    const uint8_t* l = loaded->rowPointer(y) + 4 * x;
                    const uint8_t* g = a.pixels->rowPointer(y) + 4 * x;
                    if (l[3] != g[3] || (g[3] > 0 && (l[0] != g[0] || l[1] != g[1] || l[2] != g[2]))) {
                        if (differing++ < 3)
                            ADD_FAILURE() << x << "," << y << " loaded " << int(l[0]) << " " << int(l[1]) << " " << int(l[2]) << " " << int(l[3])
                                          << " made " << int(g[0]) << " " << int(g[1]) << " " << int(g[2]) << " " << int(g[3]);
                    }
                }
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_EQ(skingen::pixelHash(*loaded), skingen::pixelHash(*a.pixels));
        }
        placed.push_back({&a, std::move(loaded)});
    }

    // Shelf packing onto pages; an image larger than a page is shown cut to the page.
    int page = 0, x = kGap, y = kGap, shelf = 0;
    for (Placed& p : placed) {
        const int w = std::min(p.loaded->GetWidth(), kPageWidth - 2 * kGap);
        const int h = std::min(p.loaded->GetHeight(), kPageHeight - 2 * kGap);
        if (x + w + kGap > kPageWidth) {
            x = kGap;
            y += shelf + kGap;
            shelf = 0;
        }
        if (y + h + kGap > kPageHeight) {
            ++page;
            x = kGap;
            y = kGap;
            shelf = 0;
        }
        p.page = page;
        p.x = x;
        p.y = y;
        x += w + kGap;
        shelf = std::max(shelf, h);
    }

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Windows of other tests come and go while the tree is walked; a window gone between the
    // listing and the question is no error of this test (Xlib's default handler would exit).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string artefacts = std::string(OSTRANA_BUILD_ROOT) + "/tests/oruBitmap/artefacts";
    std::filesystem::create_directories(artefacts);
    for (int pageIndex = 0; pageIndex <= page; ++pageIndex) {
        SCOPED_TRACE("page " + std::to_string(pageIndex));
        // The sheet: grey, each image blended over it by its alpha at its place.
        oruBitmap sheet(kPageWidth, kPageHeight);
        sheet.fillColour(kSheetColour, true);
        for (const Placed& p : placed)
            if (p.page == pageIndex) sheet.drawBitmap(p.loaded.get(), p.x, p.y, 1.0f);
        wxImage image;
        oruBitmapToImage(sheet, image);
        image.ClearAlpha();
        const std::string title = "Skin sheet " + std::to_string(pageIndex);
        auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE);
        new SheetPanel(frame, wxBitmap(image, 24));
        frame->SetClientSize(kPageWidth, kPageHeight);
        frame->Show();
        frame->Raise();
        pump(300);
        frame->Refresh();
        frame->Update();
        pump(200);
        const Window window = findWindow(display, DefaultRootWindow(display), title.c_str());
        ASSERT_NE(window, 0u);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
        ASSERT_GE(attributes.width, kPageWidth);
        ASSERT_GE(attributes.height, kPageHeight);
        // The panel fills the client area, which starts at the frame window's origin here. A
        // window of another test that passes over the sheet spoils a grab: raise and grab again.
        std::unique_ptr<oruBitmap> grabbed;
        int differing = -1;
        for (int attempt = 0; attempt < 3 && differing != 0; ++attempt) {
            if (attempt > 0) {
                frame->Raise();
                frame->Refresh();
                pump(300);
            }
            grabbed = grab(display, window, kPageWidth, kPageHeight);
            ASSERT_NE(grabbed, nullptr);
            differing = 0;
            for (int yy = 0; yy < kPageHeight; ++yy)
                for (int xx = 0; xx < kPageWidth; ++xx) {
                    const uint8_t* p = sheet.rowPointer(yy) + 4 * xx;
                    const uint8_t* q = grabbed->rowPointer(yy) + 4 * xx;
                    differing += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
                }
        }
        skingen::writePng(artefacts + "/skin_sheet_" + std::to_string(pageIndex) + ".png", *grabbed);
        EXPECT_EQ(differing, 0) << "pixels that the window shows differently from the loaded images";
        frame->Destroy();
        pump(50);
    }
    XCloseDisplay(display);
}
