/*
 * Draws a linear slider from two handle pictures and turns mouse drags into values and scroll
 * events. Composition calls layoutTrack first; the track rectangle it stores, with the handle size
 * from OnLoadBitmaps, is what the pixel conversions and getHandleRect work from, so hit tests use
 * the layout of the last composition. A drag runs from pixel to warped position, to plain
 * position, to value. Changing orientation or type drops the pictures so that the next load picks
 * other files.
 */
#include "oruSlider.h"

#include <algorithm>
#include <cmath>
#include <climits>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruLog.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruSlider, oruControl);

oruSlider::oruSlider() { ValuePrintf = "%.02f %s"; }

oruSlider::oruSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                     const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style | wxBORDER_NONE, validator, name)
{
    ValuePrintf = "%.02f %s";
}

void oruSlider::setVertical(bool vertical)
{
    // The order matters: the file names depend on IsVertical, and OnLoadBitmaps refuses to load
    // while both pictures are held, so they are dropped before the reload.
    IsVertical = vertical;
    OnTypeChanged(vertical);
    reloadBitmaps();
}

bool oruSlider::OnTypeChanged(int32_t)
{
    m_topImage.reset();
    m_bottomImage.reset();
    return true;
}

void oruSlider::solidifyAlpha(oruBitmap* bitmap)
{
    if (!bitmap || !bitmap->IsOk()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not access raw data of bitmap");
        return;
    }
    uint8_t r, g, b, a;
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        for (int x = 0; x < bitmap->GetWidth(); ++x) {
            bitmap->getPixel(x, y, r, g, b, a);
            if (a != 0) {
                ORU_LOG(ORU_LOG_STATUS, "Bitmap has alpha, leaving alpha channel untouced");
                return;
            }
        }
    ORU_LOG(ORU_LOG_STATUS, "Bitmap has no alpha, solidifying alpha channel");
    bitmap->setAlpha(1.0f);
}

bool oruSlider::OnLoadBitmaps()
{
    if (m_topImage && m_bottomImage) return false;
    const char* top = IsVertical ? "%s/%s/slider_%d_top.png" : "%s/%s/slider_%d_h_top.png";
    const char* bottom = IsVertical ? "%s/%s/slider_%d_bottom.png" : "%s/%s/slider_%d_h_bottom.png";
    m_topImage = oruLoadBitmap(wxString::Format(top, oruGetDataRoot(), BITMAP_PATH, int(Type)));
    m_bottomImage = oruLoadBitmap(wxString::Format(bottom, oruGetDataRoot(), BITMAP_PATH, int(Type)));
    m_handleWidth = m_topImage ? m_topImage->GetWidth() : 0;
    m_handleHeight = m_topImage ? m_topImage->GetHeight() : 0;
    solidifyAlpha(m_topImage.get());
    solidifyAlpha(m_bottomImage.get());
    // wxWidgets caches the best size, which depends on the handle size just read.
    InvalidateBestSize();
    return true;
}

void oruSlider::OnApplyHSL()
{
    if (!m_topImage || !m_bottomImage) return;
    m_topImage->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
    m_bottomImage->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
}

wxSize oruSlider::DoGetBestSize() const { return preferredSize(); }

wxSize oruSlider::preferredSize() const
{
    // The length along the track stays as the window has it. A horizontal slider with a 20-pixel
    // handle and a label gets height 32.
    wxSize size = GetSize();
    if (IsVertical)
        size.x = m_handleWidth;
    else
        size.y = m_handleHeight + (Label.empty() ? 0 : 12);
    return size;
}

void oruSlider::layoutTrack()
{
    m_trackX = 0;
    m_trackY = 0;
    if (IsVertical) {
        m_trackWidth = m_handleWidth;
        m_trackHeight = m_height;
        // The value takes 12 pixels above the track and the label 12 below: height 124 leaves a
        // track of 100 starting at 12.
        if (!Label.empty()) {
            m_trackY = 12;
            m_trackHeight = m_height - 24;
        }
    } else {
        m_trackWidth = m_width;
        m_trackHeight = m_handleHeight;
        if (!Label.empty()) m_trackY = 12;
    }
}

int32_t oruSlider::positionToPixel(float p) const
{
    // The centre travels the track length less one handle, and pixels grow downwards, hence 1 - p.
    // With a 20-pixel handle on a vertical track of 100 starting at 0, position 1 gives 10, 0
    // gives 90 and 0.25 gives 70.
    if (IsVertical)
        return int32_t(float(m_handleHeight / 2) + (1.0f - p) * float(m_trackHeight - m_handleHeight) + float(m_trackY));
    return int32_t(float(m_handleWidth / 2) + p * float(m_trackWidth - m_handleWidth) + float(m_trackX));
}

float oruSlider::pixelToPosition(int32_t u) const
{
    const int32_t travel = IsVertical ? m_trackHeight - m_handleHeight : m_trackWidth - m_handleWidth;
    // A track no longer than the handle has no travel: the handle stays.
    if (travel == 0) return warpPosition(getPosition());
    // Undoes positionToPixel: in the same example pixel 70 gives 1 - 60 / 80 = 0.25. The result is
    // not clamped here, so pixel 100 gives -0.125.
    if (IsVertical) return 1.0f - float(u - m_handleHeight / 2 - m_trackY) / float(travel);
    return float(u - m_handleWidth / 2 - m_trackX) / float(travel);
}

wxRect oruSlider::getHandleRect() const
{
    const int32_t p = positionToPixel(warpPosition(getPosition()));
    if (IsVertical) return wxRect(0, p - m_handleHeight / 2, m_handleWidth + 1, 2 * (m_handleHeight / 2) + 1);
    return wxRect(m_trackX + p - m_handleWidth / 2, m_trackY, 2 * (m_handleWidth / 2) + 1, m_handleHeight + 1);
}

void oruSlider::OnLDownControl(wxMouseEvent& event)
{
    m_pressPos = event.GetPosition();
    if (getHandleRect().Contains(m_pressPos)) {
        const int32_t along = IsVertical ? m_pressPos.y : m_pressPos.x;
        // Without this offset the handle would jump to centre itself on the pointer. Centre 70
        // pressed at 74 stores 4; moving to 54 then puts the centre at 50, position 0.5.
        m_grabOffset = along - positionToPixel(warpPosition(getPosition()));
    }
}

void oruSlider::OnMotionControl(wxMouseEvent& event)
{
    if (!m_pressed) return;
    const int32_t u = (IsVertical ? event.GetPosition().y : event.GetPosition().x) - m_grabOffset;
    // The pixel stands for a warped position, so it is unwarped before the inversion and the
    // mapping to a value.
    const float q = unwarpPosition(pixelToPosition(u));
    const float v = positionToValue(m_inverted ? 1.0f - q : q);
    setValue(v);
    sendScroll(v);
    m_dirty = true;
    refreshControl(false);
}

void oruSlider::sendScroll(float value)
{
    // Truncated towards zero, so 2.9 is sent as 2, and clamped while still a double, because
    // converting an out-of-range double to int is undefined. Handlers that need the fraction must
    // read it from the slider.
    const int position = int(std::clamp(std::trunc(double(value)), double(INT_MIN), double(INT_MAX)));
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, GetId(), position, 0);
    event.SetEventObject(this);
    event.SetInt(position);
    GetEventHandler()->ProcessEvent(event);
}

void oruSlider::OnNotifyParent()
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    const int position = int(std::clamp(std::trunc(double(fValue)), double(INT_MIN), double(INT_MAX)));
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, GetId(), position, 0);
    event.SetEventObject(this);
    event.SetInt(position);
    // Goes straight to the parent's handler, so handlers bound on the slider itself do not see
    // this event.
    parent->GetEventHandler()->ProcessEvent(event);
}

int oruSlider::fitText(const wxString& text, int room)
{
    // Each text starts again at 12, and the size found stays set on m_image for the drawText that
    // follows, so measuring and drawing must stay paired. At size 10 the text may still be wider
    // than `room`.
    m_image->fontSize = 12;
    m_image->fontBold = false;
    int width = 0;
    m_image->getTextWidth(text, &width, nullptr);
    while (width > room && m_image->fontSize > 10) {
        --m_image->fontSize;
        m_image->getTextWidth(text, &width, nullptr);
    }
    return width;
}

bool oruSlider::OnDoComposeBitmap()
{
    layoutTrack();
    if (m_trackWidth < m_handleWidth) return false;
    const float o = m_opacity;
    if (IsVertical)
        m_image->shadeEdges({m_trackX + m_trackWidth / 2 - 1, m_trackY + m_handleHeight / 2, 2,
                             m_trackHeight - m_handleHeight},
                            64);
    else
        m_image->shadeEdges({m_trackX + m_handleWidth / 2, m_trackY + m_trackHeight / 2 - 1,
                             m_trackWidth - m_handleWidth, 3},
                            64);
    m_image->shadeEdges({m_trackX + 3, m_trackY + 3, m_trackWidth - 5, m_trackHeight - 5}, 64);
    const float w = warpPosition(getPosition());
    if (m_topImage && m_bottomImage) {
        if (IsVertical) {
            const int32_t travel = m_trackHeight - m_handleHeight;
            // The outer max also holds the offset at 0 when the track is shorter than the handle
            // and `travel` is negative.
            const int32_t offset = std::max(0, std::min(int32_t((1.0f - w) * float(travel)), travel));
            m_image->drawBitmap(m_topImage.get(), m_trackX, m_trackY + offset, o);
            // The bottom picture goes over the top one with the weight that the position lacks to
            // 1: at 0.25 it is 0.75, before opacity.
            m_image->drawBitmap(m_bottomImage.get(), m_trackX, m_trackY + offset, (1.0f - w) * o);
        } else {
            // Refused (nothing drawn) when the two images differ in size.
            m_image->crossfadeRegion(m_topImage.get(), m_bottomImage.get(), w,
                                     int32_t(w * float(m_trackWidth - m_handleWidth)) + m_trackX, m_trackY,
                                     m_topImage->GetWidth(), m_topImage->GetHeight(), 0, 0, o);
        }
    }
    m_image->textColour = GetForegroundColour();
    if (!Label.empty()) {
        const wxString value = formatValueText(externalValue());
        if (IsVertical) {
            int width = fitText(Label, m_handleWidth);
            m_image->drawText(Label, m_handleWidth / 2 - width / 2, m_trackY + m_trackHeight - 1, o);
            width = fitText(value, m_handleWidth);
            m_image->drawText(value, m_handleWidth / 2 - width / 2, m_trackY - 12, o);
        } else {
            m_image->fontSize = 12;
            m_image->fontBold = false;
            m_image->drawText(Label, 3, m_trackY - 12, o);
            int width = 0;
            m_image->getTextWidth(value, &width, nullptr);
            m_image->drawText(value, m_trackX + m_trackWidth - width - 4, m_trackY - 12, o);
        }
    }
    m_dirty = false;
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruSliderXmlHandler, oruControlXmlHandler);

bool oruSliderXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruSlider"); }

wxObject* oruSliderXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(slider, oruSlider)
    createControlWindow(slider);
    readControlProperties(slider, {"midiAware", "fLog"});
    // Goes through setVertical rather than the field, because the choice of pictures depends on
    // the orientation.
    if (HasParam("IsVertical")) slider->setVertical(GetBool("IsVertical", true));
    readControlProperties(slider, {"fMin", "fMax", "fValue", "BITMAP_PATH", "Type"});
    if (HasParam("Label")) slider->setLabel(GetText("Label"));
    readControlProperties(slider, {"ValuePrintf"});
    SetupWindow(slider);
    slider->adaptToNotebookBackground();
    return slider;
}
