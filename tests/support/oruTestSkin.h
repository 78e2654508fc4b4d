#pragma once
// A small skin written by a test: PNG pictures in <temp>/skin, with the data root pointed at
// the temp folder for the test's life (restored afterwards). Controls then take
// BITMAP_PATH "skin".
#include <gtest/gtest.h>

#include <string>

#include <wx/filename.h>
#include <wx/image.h>

#include "oruBitmap.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruTempDir.h"

class oruTestSkin {
public:
    oruTestSkin() : m_dir("oruskin"), m_previousRoot(oruGetDataRoot())
    {
        oruAddImageHandlers();
        wxFileName::Mkdir(folder(), wxS_DIR_DEFAULT);
        oruSetDataRoot(wxString(m_dir.path()));
    }
    ~oruTestSkin() { oruSetDataRoot(m_previousRoot); }
    oruTestSkin(const oruTestSkin&) = delete;
    oruTestSkin& operator=(const oruTestSkin&) = delete;

    wxString folder() const { return wxString(m_dir.path()) + "/skin"; }

    // Writes `bitmap` as <folder>/<name> (PNG whatever the extension).
    void write(const std::string& name, const oruBitmap& bitmap) const
    {
        wxImage image;
        oruBitmapToImage(bitmap, image);
        ASSERT_TRUE(image.SaveFile(folder() + "/" + wxString(name), wxBITMAP_TYPE_PNG)) << name;
    }
    // A w × h picture of one colour.
    void solid(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) const
    {
        oruBitmap bitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bitmap.setPixel(x, y, r, g, b, a);
        write(name, bitmap);
    }

private:
    oruTempDir m_dir;
    wxString m_previousRoot;
};
