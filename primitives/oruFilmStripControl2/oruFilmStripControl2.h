#pragma once
// oruFilmStripControl2: a film-strip control with a label above and one below the frames, each
// with its own vertical offset, whose frames are as large as its background (the strip's width
// square without one). Loading, frame selection, depth effect and label rendering are those of
// oruFilmStrip.h; for the mouse it is an oruKnob. GUI thread only.
#include "oruFilmStrip.h"
#include "oruFilmStripControl.h"
#include "oruKnob.h"

class oruFilmStripControl2 : public oruKnob {
public:
    oruFilmStripControl2() = default;
    oruFilmStripControl2(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = 0,
                         const wxValidator& validator = wxDefaultValidator, const wxString& name = wxControlNameStr);

    void setColorDepthEffect(float x) { ColorDepthEffect = oruFilmStripControl::limitDepthEffect(x); }
    void setTopLabel(const wxString& text);
    void setBottomLabel(const wxString& text);
    float depthFactor() const { return oruFilmStripDepthFactor(m_horizontalPercent, ColorDepthEffect); }

    void OnBackgroundChanged() override { m_labelsDirty = true; }
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    oruFilmStripImages m_images;                       // strip, background and frame count
    boost::shared_ptr<oruBitmap> m_topLabelBitmap;     // rendered top label
    boost::shared_ptr<oruBitmap> m_bottomLabelBitmap;  // rendered bottom label
    wxString TopLabel;                                 // empty: none
    wxString BottomLabel;                              // empty: none
    int32_t LabelSize = 10;                            // height of each label, pixels
    bool m_labelsDirty = true;                         // render both at the next composition
    int32_t AlternativeDecorationType = -1;            // background family; negative: Type
    float ColorDepthEffect = 0.0f;                     // depth effect strength, 0..1
    int32_t INTERNAL_Y_OFFSET = 0;                     // rows above the background and frames
    int32_t toplabeloffsety = 0;                       // top label's rows below the top edge
    int32_t bottomlabeloffsety = 0;                    // bottom label's offset from the bottom edge

private:
    wxDECLARE_DYNAMIC_CLASS(oruFilmStripControl2);
};

// "oruFilmStripControl2" resources.
class oruFilmStripControl2XmlHandler : public oruFilmStripControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruFilmStripControl2XmlHandler);
};
