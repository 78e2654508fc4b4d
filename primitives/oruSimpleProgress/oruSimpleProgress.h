#pragma once
// oruSimpleProgress: the base's value shown as a bar made of two skin pictures of one size,
// "progress_min_<Type>.png" (the look at the minimum) and "progress_max_<Type>.png" (at the
// maximum). The boundary moves with the (warped) position with a sub-pixel mixed column or
// row; a square pair is cross-faded as a whole. The orientation follows the minimum picture
// (oruProgressDraw.h). Display only: the owner sets the value with setValue.
//
// The pictures are loaded once, when Type and BITMAP_PATH are known, and kept. GUI thread only.
#include <memory>

#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruControlXmlHandler.h"
#include "oruProgressDraw.h"

class oruSimpleProgress : public oruControl {
public:
    oruSimpleProgress();
    oruSimpleProgress(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0,
                      const wxValidator& validator = wxDefaultValidator, const wxString& name = wxControlNameStr);
    ~oruSimpleProgress() override;

    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    std::unique_ptr<oruBitmap> m_minImage;  // the look at the minimum
    std::unique_ptr<oruBitmap> m_maxImage;  // the look at the maximum
    int32_t m_length = 1;                   // bar length, pixels: the minimum picture's larger side
    bool m_vertical = false;                // the minimum picture is taller than wide
    bool m_square = false;                  // the minimum picture is square

private:
    wxDECLARE_DYNAMIC_CLASS(oruSimpleProgress);
};

class oruSimpleProgressXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruSimpleProgressXmlHandler);
};
