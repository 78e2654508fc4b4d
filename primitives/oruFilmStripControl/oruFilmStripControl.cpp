/*
 * A knob is given a film-strip picture here, along with the resource handler that builds it from
 * XRC. Loading derives the control's size and frame count from the strip, and each composition
 * then paints label, background and frames into m_image. Setters only store values and mark the
 * label dirty; the label bitmap is rendered again during composition, when it is dirty or
 * m_positionChanged is set.
 */
#include "oruFilmStripControl.h"

#include <cmath>

wxIMPLEMENT_DYNAMIC_CLASS(oruFilmStripControl, oruKnob);

oruFilmStripControl::oruFilmStripControl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style, const wxValidator& validator, const wxString& name)
    : oruKnob(parent, id, pos, size, style | wxBORDER_NONE, validator, name)
{
}

float oruFilmStripControl::limitDepthEffect(float x)
{
    // The test is negated because a NaN fails every comparison and so is caught together with
    // values above 1.
    if (!(x <= 1.0f)) return 1.0f;
    return x < 0.0f ? 0.0f : x;
}

void oruFilmStripControl::setColorDepthEffect(float x) { ColorDepthEffect = limitDepthEffect(x); }

void oruFilmStripControl::setLabel(const wxString& text)
{
    Label = text;
    m_labelDirty = true;
    refreshControl(false);
}

bool oruFilmStripControl::OnLoadBitmaps()
{
    // On false the size and frame count stay as they were, which is also what happens when the
    // strip is already held.
    if (!m_images.load(BITMAP_PATH, Type, AlternativeDecorationType)) return false;
    const int32_t side = m_images.strip->GetWidth();
    m_width = side;
    m_height = side;
    // A strip 40 wide and 1000 high gives 25 frames; leftover rows are dropped by the division.
    m_images.frameCount = side > 0 ? m_images.strip->GetHeight() / side : 0;
    // wxWidgets caches the best size, so it must be discarded after the dimensions change.
    InvalidateBestSize();
    m_images.applyDepth(depthFactor());
    return true;
}

bool oruFilmStripControl::OnDoComposeBitmap()
{
    const float b = depthFactor();
    // The depth factor follows m_horizontalPercent, so a move calls for a new background as well
    // as a new label.
    if (m_positionChanged) m_images.applyDepth(b);
    const int32_t imageHeight = m_image->GetHeight();
    if (m_labelDirty || m_positionChanged) {
        m_labelDirty = false;
        if (Label.empty())
            m_labelBitmap.reset();
        else
            m_labelBitmap = oruRenderFilmStripLabel(*this, *m_image, Label, m_width, LabelSize,
                                                    m_labelAtBottom ? imageHeight - LabelSize : 0, b);
    }
    if (m_labelBitmap)
        m_image->blendRegion(m_labelBitmap.get(), 0, m_labelAtBottom ? imageHeight - m_labelBitmap->GetHeight() : 0,
                             m_labelBitmap->GetWidth(), m_labelBitmap->GetHeight(), 0, 0, m_opacity);
    // Frames come last and cover the label wherever the two overlap.
    m_images.drawBackgroundAndFrames(*m_image, *this, INTERNAL_Y_OFFSET, m_width, m_height, m_opacity);
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruFilmStripControlXmlHandler, oruKnobXmlHandler);

bool oruFilmStripControlXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruFilmStripControl"); }

wxObject* oruFilmStripControlXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(strip, oruFilmStripControl)
    createControlWindow(strip);
    readRangeAndDefault(strip);
    readSkin(strip);
    if (HasParam("Label")) strip->setLabel(GetText("Label"));
    if (HasParam("LabelSize")) strip->LabelSize = int32_t(GetLong("LabelSize", 10));
    // The resource states the opposite of the member, hence the negation; without the parameter
    // the label stays at the bottom.
    if (HasParam("LabelAtTop")) strip->m_labelAtBottom = !GetBool("LabelAtTop", false);
    readControlProperties(strip, {"MOVEMENT_WEIGHT"});
    if (HasParam("INTERNAL_Y_OFFSET")) strip->INTERNAL_Y_OFFSET = int32_t(GetLong("INTERNAL_Y_OFFSET", 0));
    SetupWindow(strip);
    strip->adaptToNotebookBackground();
    return strip;
}
