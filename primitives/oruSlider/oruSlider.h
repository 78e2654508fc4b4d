#pragma once
// oruSlider: the skinned linear slider. A handle moves along a vertical (default) or horizontal
// track; its picture is the cross-fade of two skin images by the position
// (<data root>/<BITMAP_PATH>/slider_<Type>_top.png and ..._bottom.png, or slider_<Type>_h_top.png
// and ..._h_bottom.png when horizontal); a shaded groove and frame; with a Label, the label and
// the value text (ValuePrintf with the value and Unit, through the safe format) in bitmap text,
// fitted from size 12 down to 10.
//
// Dragging keeps the distance between the pointer and the handle's centre where the handle was
// grabbed; every motion while pressed sets the value and sends a wxEVT_SCROLL_THUMBTRACK event
// through the slider's own handler at once (it travels up to the first parent that handles it).
// GUI thread only.
#include <memory>

#include "oruControl.h"
#include "oruControlXmlHandler.h"

class oruSlider : public oruControl {
public:
    oruSlider();
    oruSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
              const wxString& name = wxControlNameStr);

    void setVertical(bool vertical);
    void setLabel(const wxString& text) { Label = text; }

    // Track layout from the control's size (at every composition).
    void layoutTrack();
    // Handle centre, pixels along the track, for a warped position; and the inverse.
    int32_t positionToPixel(float position) const;
    float pixelToPosition(int32_t pixel) const;
    wxRect getHandleRect() const;
    // The window's size made one handle wide (vertical) or one handle high plus 12 with a
    // label (horizontal); the best size.
    wxSize preferredSize() const;
    // Alpha 255 everywhere when every alpha is 0 (a picture saved without alpha).
    static void solidifyAlpha(oruBitmap* bitmap);

    void OnLDownControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent& event) override;
    void OnApplyHSL() override;
    bool OnLoadBitmaps() override;
    bool OnTypeChanged(int32_t type) override;
    bool OnDoComposeBitmap() override;
    void OnNotifyParent() override;

    int32_t m_trackX = 0, m_trackY = 0;            // track rectangle, client pixels
    int32_t m_trackWidth = 0, m_trackHeight = 0;   // (recomputed at each composition)
    std::unique_ptr<oruBitmap> m_topImage;         // handle at the top of the range
    std::unique_ptr<oruBitmap> m_bottomImage;      // handle at the bottom of the range
    int32_t m_handleWidth = 0, m_handleHeight = 0; // size of the top image
    wxString Label;                                // caption; with it the value text shows
    int32_t m_grabOffset = 0;                      // grab point minus handle centre, pixels
    bool IsVertical = true;                        // orientation
    wxPoint m_pressPos;                            // last left press, client pixels

protected:
    wxSize DoGetBestSize() const override;

private:
    void sendScroll(float value);
    // Bitmap text fitted from size 12 down to 10 into `room` pixels; answers its width.
    int fitText(const wxString& text, int room);

    wxDECLARE_DYNAMIC_CLASS(oruSlider);
};

// "oruSlider" resources.
class oruSliderXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruSliderXmlHandler);
};
