/*
 * Draws a caption on a canvas of twice the control's size, shrinks it back into m_image and posts
 * a button event on a left press. setLabel marks the control for composition; OnDoComposeBitmap
 * chooses the font size, draws the text and records m_textHalfWidth, from which OnPaintControl
 * derives the frame's width. The mouse and focus handlers just request repaints, and three flags
 * (hovering, focus, suppress) decide whether a frame appears.
 */
#include "oruStaticText.h"

#include <wx/dc.h>

#include "oruBitmapGui.h"
#include "oruCaptionLayout.h"
#include "oruMemoryDC.h"
#include "oruPushButton.h"
#include "oruPushButtonRules.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruStaticText, oruControl);

static_assert(kOruAutoIdLowest <= wxID_AUTO_LOWEST && kOruAutoIdHighest == wxID_AUTO_HIGHEST,
              "the caption's id rule must take every automatic id of the toolkit");

oruStaticText::oruStaticText() = default;

oruStaticText::oruStaticText(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                             const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style, validator, name)
{
}

void oruStaticText::setLabel(const wxString& text)
{
    m_label = text;
    m_bitmapsLoaded = true;
    m_dirty = true;
    refreshControl(false);
}

void oruStaticText::setAdditionalID(const wxString& name)
{
    // Unlike the numeric setter, this replaces an id that is already set.
    if (!name.empty()) m_additionalId = wxXmlResource::GetXRCID(name);
}

void oruStaticText::SetAdditionalID_int(int32_t v) { m_additionalId = oruCaptionIdFromNumber(m_additionalId, v); }

bool oruStaticText::OnDoComposeBitmap()
{
    if (!m_image) return false;
    std::unique_ptr<oruBitmap> background;
    // The copy must be taken before the text is drawn, since the blend at the end needs the image
    // without it.
    if (m_opacity != 1.0f) background.reset(m_image->clone());
    oruBitmap canvas(2 * m_width, 2 * m_height);
    canvas.growDoubleFrom(m_image.get());
    oruMemoryDC dc;
    if (dc.selectBitmap(&canvas)) {
        // The measuring callback leaves the last font it tried selected. The search stops at the
        // size it returns, so DrawText below uses the right font without setting it again.
        const oruCaptionFit fit = oruCaptionChooseSize(
            oruCaptionSizesTried(m_height, m_textMarginY), m_shrinkToFit, m_width, m_height,
            [&](int32_t size, int32_t& tw, int32_t& th) {
                dc.SetFont(m_fonts->getFont(size, false));
                wxCoord w = 0, h = 0;
                dc.GetTextExtent(m_label, &w, &h);
                tw = int32_t(w);
                th = int32_t(h);
            });
        m_fontSize = fit.size;
        // Halving turns doubled-canvas pixels into control pixels: a text measured 120 wide takes
        // 60 in the control.
        m_textHalfWidth = fit.textWidth / 2;
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(GetForegroundColour());
        const oruCaptionOrigin at =
            oruCaptionTextOrigin(m_width, m_textMarginY, m_textOffsetX, m_leftAligned, fit.textWidth);
        dc.DrawText(m_label, at.x, at.y);
        dc.deselect();
    }
    m_image->shrinkHalfFrom(&canvas);
    // With m_opacity 0.75 the untouched background is laid on top at 0.25, which leaves the text
    // at three quarters strength.
    if (background) m_image->drawBitmap(background.get(), 0, 0, 1.0f - m_opacity);
    m_image->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
    return true;
}

void oruStaticText::OnLDownControl(wxMouseEvent&)
{
    wxWindow* parent = GetParent();
    if (!oruCaptionIdIsSet(m_additionalId) || !parent) return;
    // QueueEvent takes ownership of the event and delivers it later, so the parent's handler does
    // not run inside this mouse handler.
    parent->GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, m_additionalId));
}

// ---- Hovering square.

void oruStaticText::OnMotionControl(wxMouseEvent&)
{
    if (m_hoveringSquare) Refresh(true);
}

void oruStaticText::OnLeaveControl(wxMouseEvent&)
{
    if (m_hoveringSquare) Refresh(true);
}

void oruStaticText::OnLostFocusControl(wxFocusEvent&)
{
    if (!m_hoveringSquare && !m_focusFrame) return;
    // The flag keeps the next paint from drawing the focus frame even if HasFocus still answers
    // true.
    m_suppressSquare = true;
    Refresh(true);
}

void oruStaticText::showFocusFrame()
{
    // A second call must not bind the focus handler again.
    if (m_focusFrame) return;
    m_focusFrame = true;
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh(false);
        // Skip lets the toolkit's own focus handling see the event too.
        event.Skip();
    });
}

void oruStaticText::OnPaintControl(wxDC& dc)
{
    // For left-aligned text the frame follows the text: a half width of 60 gives a frame 68 wide.
    const int frameWidth = m_leftAligned ? m_textHalfWidth + 8 : m_width;
    if (m_focusFrame && !m_suppressSquare && HasFocus() && IsEnabled() && m_image) {
        // The frame is inverted into a copy, so m_image stays unframed and the frame can vanish
        // without a new composition.
        oruBitmap framed(*m_image);
        oruInvertDottedFrame(framed, frameWidth, m_height);
        dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(framed), 0, 0, false);
        return;
    }
    oruPaintHoveringFrame(*this, dc, m_hoveringSquare, m_suppressSquare, frameWidth);
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruStaticTextXmlHandler, oruControlXmlHandler);

bool oruStaticTextXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruStaticText"); }

wxObject* oruStaticTextXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(text, oruStaticText);
    createControlWindow(text);
    if (HasParam("SETLABEL")) text->setLabel(GetText("SETLABEL"));
    if (HasParam("setAdditionalID")) text->setAdditionalID(GetParamValue("setAdditionalID").Strip(wxString::both));
    // Read after the named id, so the number counts just when the name has set none.
    if (HasParam("SetAdditionalID_int")) text->SetAdditionalID_int(int32_t(GetLong("SetAdditionalID_int", 0)));
    readControlProperties(text, {"oruToolTip"});
    SetupWindow(text);
    text->adaptToNotebookBackground();
    return text;
}
