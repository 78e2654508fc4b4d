/*
 * Loads a push button's two faces and composes its picture from a film strip frame with a reduced
 * face on top. OnLoadBitmaps must run before composition, because it supplies the full-size faces
 * and the button size that the thumbnails and their shift are derived from. Each composition reads
 * the button's position anew to pick strip frames, while the thumbnails keep the shift of the
 * composition that made them. The resource handler at the end builds such buttons from XRC nodes.
 */
#include "oruPerspectiveButton.h"

#include "oruDirectories.h"
#include "oruPerspectiveRules.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruPerspectiveButton, oruPushButton);

namespace {

std::unique_ptr<oruBitmap> loadIfPresent(const wxString& path)
{
    if (!wxFileExists(path)) return nullptr;
    std::unique_ptr<oruBitmap> b = oruLoadBitmap(path);
    // The explicit move is needed because a local used inside a conditional expression is not
    // moved implicitly.
    return b && b->IsOk() ? std::move(b) : nullptr;
}

}  // namespace

oruPerspectiveButton::oruPerspectiveButton() = default;

oruPerspectiveButton::oruPerspectiveButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                           long style, const wxValidator& validator, const wxString& name)
    : oruPushButton(parent, id, pos, size, style, validator, name)
{
}

oruPerspectiveButton::~oruPerspectiveButton() = default;

bool oruPerspectiveButton::OnLoadBitmaps()
{
    // A second call keeps the faces and size already held.
    if (m_onImage || m_offImage) return false;
    const wxString folder = oruGetDataRoot() + "/" + BITMAP_PATH + "/";
    const wxString onPath = folder + wxString::Format("perspectivebutton_on_%d.png", int(Type));
    const wxString offPath = folder + wxString::Format("perspectivebutton_off_%d.png", int(Type));
    m_onImage = loadIfPresent(onPath);
    m_offImage = loadIfPresent(offPath);
    // A single missing face is replaced by a second load of the other file, since each pointer
    // owns its own bitmap.
    if (!m_onImage && m_offImage) m_onImage = loadIfPresent(offPath);
    if (!m_offImage && m_onImage) m_offImage = loadIfPresent(onPath);
    if (m_onImage && m_offImage) {
        // The size comes from the on face alone: 256 x 128 gives a 64 x 32 button.
        m_width = m_onImage->GetWidth() / 4;
        m_height = m_onImage->GetHeight() / 4;
        return true;
    }
    // With neither file present, these 1 x 1 faces are too narrow for makeThumb, so composition
    // draws no face.
    m_onImage = std::make_unique<oruBitmap>(1, 1);
    m_offImage = std::make_unique<oruBitmap>(1, 1);
    m_width = m_height = 1;
    return true;
}

float oruPerspectiveButton::position() const
{
    const wxWindow* parent = GetParent();
    return oruPerspectivePosition(GetPosition().x, parent ? parent->GetSize().x : 0);
}

boost::shared_ptr<oruBitmap> oruPerspectiveButton::makeThumb(const oruBitmap* face, int32_t shift)
{
    if (!face || face->GetWidth() <= 4) return {};
    // The shift is applied at full size, so 8 pixels here become 2 in the thumbnail.
    oruBitmap moved(face->GetWidth(), face->GetHeight());
    moved.drawBitmap(face, shift, 0, 1.0f);
    oruBitmap half(face->GetWidth() / 2, face->GetHeight() / 2);
    half.shrinkHalfFrom(&moved);
    boost::shared_ptr<oruBitmap> thumb(new oruBitmap(half.GetWidth() / 2, half.GetHeight() / 2));
    thumb->shrinkHalfFrom(&half);
    return thumb;
}

bool oruPerspectiveButton::OnDoComposeBitmap()
{
    const float at = position();
    if (!m_strip && ShapeID != -1) {
        const wxString path = oruGetDataRoot() + "/" + BITMAP_PATH + "/" + wxString::Format("filmstrip_%d.png", int(ShapeID));
        if (wxFileExists(path)) m_strip.load(path);
    }
    if (!m_onThumb) m_onThumb = makeThumb(m_onImage.get(), oruPerspectiveShift(m_width, at));
    if (!m_offThumb) m_offThumb = makeThumb(m_offImage.get(), 0);
    if (m_strip && m_image) {
        // Frames are squares stacked downwards: in a strip 64 wide, frame 3 starts at y = 192.
        const int32_t side = m_strip->GetWidth();
        const oruPerspectiveFrames f = oruPerspectiveFrameChoice(side, m_strip->GetHeight(), at, m_state);
        m_image->crossfadeTwoRegions(m_strip.get(), m_strip.get(), f.weight, 0, 0, side, side, 0, f.first * side, 0,
                                     f.second * side, m_opacity);
    }
    const boost::shared_ptr<oruBitmap>& face = m_state ? m_onThumb : m_offThumb;
    if (face && m_image) m_image->drawBitmap(face.get(), 0, 0, m_opacity);
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruPerspectiveButtonXmlHandler, oruPushButtonXmlHandler);

bool oruPerspectiveButtonXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruPerspectiveButton"); }

wxObject* oruPerspectiveButtonXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(button, oruPerspectiveButton);
    createControlWindow(button);
    readPushButtonProperties(button);
    // Without the parameter ShapeID stays -1 and no strip is loaded; a value that is not a number
    // gives 0.
    if (HasParam("ShapeID")) button->ShapeID = int32_t(GetLong("ShapeID", 0));
    SetupWindow(button);
    button->adaptToNotebookBackground();
    return button;
}
