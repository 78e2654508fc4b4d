#pragma once
// A fresh data root for one skin test: a temporary folder with a "skins" folder in it, set
// as the process's data root (the old root comes back when the object goes), and opaque PNG
// pictures written into it. GUI thread (image handlers).
#include <gtest/gtest.h>

#include <wx/image.h>

#include <filesystem>
#include <string>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruTempDir.h"

class oruSkinTestRoot {
public:
    oruSkinTestRoot() : m_oldRoot(oruGetDataRoot())
    {
        oruAddImageHandlers();
        oruSetDataRoot(wxString::FromUTF8(m_dir.path()));
        std::filesystem::create_directories(m_dir.path() + "/skins");
    }
    ~oruSkinTestRoot() { oruSetDataRoot(m_oldRoot); }
    oruSkinTestRoot(const oruSkinTestRoot&) = delete;
    oruSkinTestRoot& operator=(const oruSkinTestRoot&) = delete;

    const std::string& path() const { return m_dir.path(); }

    // An opaque w × h PNG at `relative` (under the root) whose pixel (x, y) is colour(x, y).
    template <class F>
    void writePng(const std::string& relative, int w, int h, F colour) const
    {
        wxImage image(w, h);
        image.SetAlpha();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const wxColour c = colour(x, y);
                image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
                image.SetAlpha(x, y, 255);
            }
        EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path() + "/" + relative), wxBITMAP_TYPE_PNG)) << relative;
    }
    void writeSolid(const std::string& relative, int w, int h, const wxColour& colour) const
    {
        writePng(relative, w, h, [&](int, int) { return colour; });
    }

private:
    oruTempDir m_dir{"ostrana_skin"};
    wxString m_oldRoot;
};
