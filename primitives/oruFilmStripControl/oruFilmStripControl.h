#pragma once
// oruFilmStripControl: a knob whose picture is a frame of a film strip (oruFilmStrip.h),
// cross-faded with its neighbour, over an optional background, with an optional label at the
// bottom (or top) edge. The frames are square, as wide as the strip. For the mouse it is an
// oruKnob: timer, drag, glide, reset, integer snapping and notifications are the knob's.
// GUI thread only.
#include "oruFilmStrip.h"
#include "oruKnob.h"

class oruFilmStripControl : public oruKnob {
public:
    oruFilmStripControl() = default;
    oruFilmStripControl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = 0,
                        const wxValidator& validator = wxDefaultValidator, const wxString& name = wxControlNameStr);

    // ColorDepthEffect := x limited to [0, 1]; a NaN gives 1.
    void setColorDepthEffect(float x);
    static float limitDepthEffect(float x);
    void setLabel(const wxString& text);
    float depthFactor() const { return oruFilmStripDepthFactor(m_horizontalPercent, ColorDepthEffect); }

    void OnBackgroundChanged() override { m_labelDirty = true; }
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

    oruFilmStripImages m_images;                 // strip, background and frame count
    boost::shared_ptr<oruBitmap> m_labelBitmap;  // rendered label, m_width × LabelSize
    wxString Label;                              // label text; empty: none
    int32_t LabelSize = 10;                      // label height, pixels
    bool m_labelDirty = true;                    // render the label at the next composition
    bool m_labelAtBottom = true;                 // at the bottom edge, else the top
    int32_t AlternativeDecorationType = -1;      // background family; negative: Type
    float ColorDepthEffect = 0.0f;               // depth effect strength, 0..1
    int32_t INTERNAL_Y_OFFSET = 0;               // rows above the background and frames

private:
    wxDECLARE_DYNAMIC_CLASS(oruFilmStripControl);
};

// "oruFilmStripControl" resources.
class oruFilmStripControlXmlHandler : public oruKnobXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

protected:
    // BITMAP_PATH, AlternativeDecorationType, ColorDepthEffect (through `limit`) and Type.
    template <class Strip> void readSkin(Strip* control)
    {
        readControlProperties(control, {"BITMAP_PATH"});
        if (HasParam("AlternativeDecorationType"))
            control->AlternativeDecorationType = int32_t(GetLong("AlternativeDecorationType", -1));
        if (HasParam("ColorDepthEffect")) control->setColorDepthEffect(getFloat("ColorDepthEffect"));
        readControlProperties(control, {"Type", "INTEGER_LOCKED", "HSL_MODIFIERS", "oruToolTip", "midiAware"});
    }

private:
    wxDECLARE_DYNAMIC_CLASS(oruFilmStripControlXmlHandler);
};
