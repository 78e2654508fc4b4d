// Writes the plain start-up pictures of the standalone program into a folder: splash.jpg (a
// flat blue-grey field with a lighter band at the top) and live.ico (the same colours, 32 x 32).
// Usage: makePlainSkin <folder>
#include <cstdio>

#include <wx/image.h>
#include <wx/init.h>

namespace {

// The splash's field colour; the start-up test reads it back at a fixed point.
constexpr unsigned char kField[3] = {30, 60, 90};
constexpr unsigned char kBand[3] = {70, 110, 150};

wxImage paint(int width, int height, int bandTop, int bandBottom)
{
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), kField[0], kField[1], kField[2]);
    image.SetRGB(wxRect(0, bandTop, width, bandBottom - bandTop), kBand[0], kBand[1], kBand[2]);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    wxInitializer init;
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);
    const wxString folder = wxString::FromUTF8(argv[1]);
    wxImage splash = paint(500, 330, 24, 72);
    splash.SetOption(wxIMAGE_OPTION_QUALITY, 95);
    const bool ok = splash.SaveFile(folder + "/splash.jpg", wxBITMAP_TYPE_JPEG) &&
                    paint(32, 32, 4, 12).SaveFile(folder + "/live.ico", wxBITMAP_TYPE_ICO);
    return ok ? 0 : 1;
}
