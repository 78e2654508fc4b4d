#pragma once
// oruStaticText: a one-line caption drawn at twice the control's size over its background and
// reduced, which smooths it. The font size follows the control's height and shrinks until the
// text fits (oruCaptionLayout.h). With an additional id a left press posts the button command
// event of the button with that id to the parent (the button itself is not touched); the ids
// that XRCID gives names are negative and count like any other (oruCaptionIdIsSet). An
// optional hovering frame, inverted in the composed pixels. HSL modifiers tint the whole
// image, background included. Inert until its text is set. GUI thread only.
#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruControlXmlHandler.h"

class oruStaticText : public oruControl {
public:
    oruStaticText();
    oruStaticText(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                  const wxString& name = wxControlNameStr);

    void setLabel(const wxString& text);           // makes the control drawable
    void setAdditionalID(const wxString& name);    // the skin's id of that name; empty: nothing
    void SetAdditionalID_int(int32_t v);           // only while no id is set; see oruCaptionIdIsSet
    void setShrinkToFit(bool shrink) { m_shrinkToFit = shrink; }
    // The dotted frame shows also while the caption has the keyboard focus (a caption that is
    // a dialog's button: the user sees which one Space and Return press).
    void showFocusFrame();

    void OnPaintControl(wxDC& dc) override;
    bool paintsOverImage() const override { return true; }  // the text
    void OnLostFocusControl(wxFocusEvent& event) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent& event) override;
    void OnLeaveControl(wxMouseEvent& event) override;
    bool OnDoComposeBitmap() override;

    wxString m_label;                // the caption
    int32_t m_additionalId = -1;     // id a left press announces; −1: none (oruCaptionIdIsSet)
    bool m_hoveringSquare = false;   // dotted frame while hovered
    bool m_focusFrame = false;       // dotted frame while focused (showFocusFrame)
    bool m_suppressSquare = false;   // the next paint draws no frame
    bool m_shrinkToFit = true;       // smaller fonts until the text fits
    int32_t m_textOffsetX = 0;       // centred text moved by this, doubled-canvas pixels
    int32_t m_textMarginY = 0;       // margin above and below, doubled-canvas pixels
    bool m_leftAligned = false;      // from the left instead of centred
    int32_t m_textHalfWidth = 0;     // text width in control pixels, measured at each composition
    int32_t m_fontSize = 0;          // font size of the last composition

private:
    wxDECLARE_DYNAMIC_CLASS(oruStaticText);
};

class oruStaticTextXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruStaticTextXmlHandler);
};
