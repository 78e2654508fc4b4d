#pragma once
// A small skin written by a test: PNG pictures in <temp>/skin, with the data root pointed at
// the temp folder for the test's life (restored afterwards). Controls then take
// BITMAP_PATH "skin".
#include <gtest/gtest.h>

#include <string>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include "oruBitmap.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruOgbFormat.h"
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
    // Writes `bitmap` as a packed film strip <folder>/<name>: its colours disguised, the
    // signature bytes 1 to 3 made "OGB".
    void writeOgb(const std::string& name, const oruBitmap& bitmap) const
    {
        oruBitmap disguised(bitmap);
        for (int y = 0; y < disguised.GetHeight(); ++y)
            for (int x = 0; x < disguised.GetWidth(); ++x) {
                uint8_t p[4];
                disguised.getPixel(x, y, p[2], p[1], p[0], p[3]);
                oruOgbTransformPixel(p);
                disguised.setPixel(x, y, p[2], p[1], p[0], p[3]);
            }
        write(name, disguised);
        wxFile file(folder() + "/" + wxString(name), wxFile::read_write);
        ASSERT_TRUE(file.IsOpened());
        file.Seek(1);
        file.Write(kOruOgbSignature, 3);
    }
    // Loads a panel "p" holding `objects` (XRC object elements) under `parent`, from a
    // resource file written into the skin folder; `handlers` are added once per program.
    wxPanel* loadPanel(wxWindow* parent, const std::string& objects) const
    {
        const wxString path = folder() + "/panel.xrc";
        wxFile file(path, wxFile::write);
        EXPECT_TRUE(file.IsOpened());
        file.Write("<?xml version=\"1.0\"?><resource><object class=\"wxPanel\" name=\"p\">" + wxString(objects) +
                   "</object></resource>");
        file.Close();
        if (!wxXmlResource::Get()->Load(path)) return nullptr;
        wxPanel* panel = wxXmlResource::Get()->LoadPanel(parent, "p");
        wxXmlResource::Get()->Unload(path);
        return panel;
    }
    template <class Handler> static void addHandlerOnce()
    {
        static bool added = false;
        if (added) return;
        wxXmlResource::Get()->InitAllHandlers();
        wxXmlResource::Get()->AddHandler(new Handler);
        added = true;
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
