/*
 * This film-strip knob carries a label at the top and another at the bottom, and its frames need
 * not be square. It derives from oruKnob directly and shares the strip, depth and label code
 * through m_images and the free functions. Loading settles the frame size and count; composition
 * renders labels that are out of date, blends them into m_image and then paints background and
 * frames over them. One dirty flag serves both labels, so changing either renders both again.
 */
#include "oruFilmStripControl2.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruFilmStripControl2, oruKnob);

oruFilmStripControl2::oruFilmStripControl2(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxValidator& validator, const wxString& name)
    : oruKnob(parent, id, pos, size, style | wxBORDER_NONE, validator, name)
{
}

void oruFilmStripControl2::setTopLabel(const wxString& text)
{
    TopLabel = text;
    m_labelsDirty = true;
    refreshControl(false);
}

void oruFilmStripControl2::setBottomLabel(const wxString& text)
{
    BottomLabel = text;
    m_labelsDirty = true;
    refreshControl(false);
}

bool oruFilmStripControl2::OnLoadBitmaps()
{
    if (!m_images.load(BITMAP_PATH, Type, AlternativeDecorationType)) return false;
    // The background sets the frame size when there is one: 60 × 40 over a strip 400 high gives 10
    // frames, whereas a strip 60 wide without a background is cut into squares, giving 6. The
    // original is measured because the darkened copy is not made until applyDepth below.
    if (m_images.backgroundOriginal) {
        m_width = m_images.backgroundOriginal->GetWidth();
        m_height = m_images.backgroundOriginal->GetHeight();
    } else {
        m_width = m_height = m_images.strip->GetWidth();
    }
    m_images.frameCount = m_height > 0 ? m_images.strip->GetHeight() / m_height : 0;
    InvalidateBestSize();
    m_images.applyDepth(depthFactor());
    return true;
}

bool oruFilmStripControl2::OnDoComposeBitmap()
{
    const float b = depthFactor();
    if (m_positionChanged) m_images.applyDepth(b);
    // A positive offset moves the label down and a negative one up: height 60, LabelSize 10 and
    // offset -2 give row 48. Should the sum be negative, the renderer reads its backdrop from row
    // 0.
    const int32_t bottomRow = m_image->GetHeight() - LabelSize + bottomlabeloffsety;
    if (m_labelsDirty || m_positionChanged) {
        m_labelsDirty = false;
        // Both labels are rendered before either is blended, so neither picks up the other in its
        // backdrop when they overlap.
        m_topLabelBitmap = TopLabel.empty()
                               ? nullptr
                               : oruRenderFilmStripLabel(*this, *m_image, TopLabel, m_width, LabelSize, toplabeloffsety, b);
        m_bottomLabelBitmap = BottomLabel.empty()
                                  ? nullptr
                                  : oruRenderFilmStripLabel(*this, *m_image, BottomLabel, m_width, LabelSize, bottomRow, b);
    }
    if (m_topLabelBitmap)
        m_image->blendRegion(m_topLabelBitmap.get(), 0, toplabeloffsety, m_topLabelBitmap->GetWidth(),
                             m_topLabelBitmap->GetHeight(), 0, 0, m_opacity);
    if (m_bottomLabelBitmap)
        m_image->blendRegion(m_bottomLabelBitmap.get(), 0,
                             m_image->GetHeight() - m_bottomLabelBitmap->GetHeight() + bottomlabeloffsety,
                             m_bottomLabelBitmap->GetWidth(), m_bottomLabelBitmap->GetHeight(), 0, 0, m_opacity);
    // Painting this last puts the background and frames on top of the labels.
    m_images.drawBackgroundAndFrames(*m_image, *this, INTERNAL_Y_OFFSET, m_width, m_height, m_opacity);
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruFilmStripControl2XmlHandler, oruFilmStripControlXmlHandler);

// The class name is matched exactly, so the parent handler's own test does not accept these nodes
// and this override is needed.
bool oruFilmStripControl2XmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruFilmStripControl2"); }

wxObject* oruFilmStripControl2XmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(strip, oruFilmStripControl2)
    createControlWindow(strip);
    readRangeAndDefault(strip);
    // The parent handler's readSkin is a template, which is why it accepts a control that is not
    // an oruFilmStripControl. It relies on AlternativeDecorationType and setColorDepthEffect
    // existing here under the same names.
    readSkin(strip);
    if (HasParam("TopLabel")) strip->setTopLabel(GetText("TopLabel"));
    if (HasParam("BottomLabel")) strip->setBottomLabel(GetText("BottomLabel"));
    if (HasParam("LabelSize")) strip->LabelSize = int32_t(GetLong("LabelSize", 10));
    readControlProperties(strip, {"MOVEMENT_WEIGHT"});
    if (HasParam("INTERNAL_Y_OFFSET")) strip->INTERNAL_Y_OFFSET = int32_t(GetLong("INTERNAL_Y_OFFSET", 0));
    // Offsets missing from the resource leave the control's own values in place.
    if (HasParam("toplabeloffsety")) strip->toplabeloffsety = int32_t(GetLong("toplabeloffsety", 0));
    if (HasParam("bottomlabeloffsety")) strip->bottomlabeloffsety = int32_t(GetLong("bottomlabeloffsety", 0));
    SetupWindow(strip);
    strip->adaptToNotebookBackground();
    return strip;
}
