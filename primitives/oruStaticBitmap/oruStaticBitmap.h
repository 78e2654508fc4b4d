#pragma once
// oruStaticBitmap: one picture file of the skin shown at its own size over the control's
// background (module logos, circuit pictures). BITMAP_PATH holds the picture's path relative
// to the data root, extension included; Type only lets the base's reload run.
//
// A held picture is kept until releaseBitmap or a type change: to show another file, release
// first. setBitmapFile answers false for a missing file and then holds nothing, so a caller
// can fall back to another picture with a second call. HSL modifiers change the held picture
// in place (given twice, applied twice). GUI thread only.
#include <memory>

#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruControlXmlHandler.h"

class oruStaticBitmap : public oruControl {
public:
    oruStaticBitmap();
    oruStaticBitmap(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                    const wxString& name = wxControlNameStr);
    ~oruStaticBitmap() override;

    // Shows the picture at `path` (under the data root) unless one is held. False when the
    // file does not exist: the 1 × 1 placeholder is released again.
    bool setBitmapFile(const wxString& path);
    void releaseBitmap() { m_picture.reset(); }

    void OnApplyHSL() override;
    bool OnLoadBitmaps() override;
    bool OnTypeChanged(int32_t type) override;
    bool OnDoComposeBitmap() override;

    std::unique_ptr<oruBitmap> m_picture;  // the picture shown

private:
    wxString fullPath() const;

    wxDECLARE_DYNAMIC_CLASS(oruStaticBitmap);
};

class oruStaticBitmapXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruStaticBitmapXmlHandler);
};
