#include "oruBitmapGui.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

std::unique_ptr<oruBitmap> oruLoadBitmap(const wxString& path)
{
    if (path.empty() || !wxFileName::FileExists(path)) return nullptr;
    wxImage image;
    {
        wxLogNull quiet;  // a picture that does not load is the caller's to report
        if (!image.LoadFile(path, wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
    }
    auto bitmap = std::make_unique<oruBitmap>(image.GetWidth(), image.GetHeight());
    if (!bitmap->IsOk() || bitmap->GetWidth() != image.GetWidth()) return nullptr;
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    for (int y = 0; y < image.GetHeight(); ++y) {
        uint8_t* row = bitmap->rowPointer(y);
        for (int x = 0; x < image.GetWidth(); ++x) {
            const size_t i = size_t(y) * size_t(image.GetWidth()) + size_t(x);
            row[4 * x + 0] = rgb[3 * i + 2];
            row[4 * x + 1] = rgb[3 * i + 1];
            row[4 * x + 2] = rgb[3 * i + 0];
            row[4 * x + 3] = alpha ? alpha[i] : 255;
        }
    }
    return bitmap;
}

wxBitmap oruBitmapToWxBitmap(const oruBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return wxNullBitmap;
    const int w = bitmap.GetWidth();
    const int h = bitmap.GetHeight();
    wxImage image(w, h, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.rowPointer(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            rgb[3 * i + 0] = row[4 * x + 2];
            rgb[3 * i + 1] = row[4 * x + 1];
            rgb[3 * i + 2] = row[4 * x + 0];
            alpha[i] = row[4 * x + 3];
        }
    }
    return wxBitmap(image, 32);
}

void oruAddImageHandlers()
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
}
