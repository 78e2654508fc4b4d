// oruControl: the paint cycle, the owner background, blendLayers and multi-line text.
#include <cairo.h>

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/tokenzr.h>

#include <algorithm>

#include "oruBitmapGui.h"
#include "oruControl.h"
#include "oruLog.h"

// Blue, green, red and a fourth byte a pixel is cairo's RGB24 in a little-endian word, so the
// pixels need no copy: the bridge through a wxImage, a pixbuf and a cairo surface made anew at
// every paint was most of a control's paint.
bool oruControl::paintOpaque(wxDC& dc, const oruBitmap& image)
{
    wxGraphicsContext* context = dc.GetGraphicsContext();
    return paintOpaque(context ? static_cast<cairo_t*>(context->GetNativeContext()) : nullptr, image);
}

bool oruControl::paintOpaque(cairo_t* cr, const oruBitmap& image)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const int w = image.GetWidth(), h = image.GetHeight();
    // Rows padded beyond cairo's own stride are fine (a bitmap 750 pixels wide has 3 008-byte
    // rows, cairo's least is 3 000): cairo reads any stride of whole pixels that holds a row.
    const ptrdiff_t stride = image.strideBytes();
    if (!cr || stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w) || stride % 4 != 0) return false;
    // Only read: the surface is a source.
    auto* pixels = const_cast<uint8_t*>(image.rowPointer(0));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, w, h, int(image.strideBytes()));
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_save(cr);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_surface_destroy(surface);
    return ok;
#else
    (void)cr;
    (void)image;
    return false;
#endif
}

cairo_t* oruControl::paintContext(wxWindow* window)
{
#ifdef __WXGTK3__
    return window->GTKPaintContext();
#else
    (void)window;
    return nullptr;
#endif
}

bool oruControl::prepareImage()
{
    if (m_useOwnerBackground && !m_backgroundCopy && m_ownerBackground && *m_ownerBackground &&
        (*m_ownerBackground)->IsOk())
        copyOwnerBackground();
    if (m_image && !m_dirty) return false;
    composeImage();
    return true;
}

void oruControl::OnPaint(wxPaintEvent&)
{
    prepareImage();
    const bool drawable = m_image && m_image->IsOk() && m_image->GetWidth() > 0;
    // The composed image alone goes straight to the toolkit's paint context: a wxPaintDC costs
    // more to make (fonts, pens and brushes of a graphics context) than the copy itself.
    if (drawable && !paintsOverImage() && paintOpaque(paintContext(this), *m_image)) return;
    wxPaintDC dc(this);
    if (drawable) {
        // Opaque: an image with alpha would be blended with what the window shows.
        if (!paintOpaque(dc, *m_image)) dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*m_image), 0, 0, false);
        OnPaintControl(dc);
    }
}

void oruControl::composeImage()
{
    if (m_width == 0 || m_height == 0) {
        ORU_FUNCTION_SCOPE();
        const wxSize size = GetSize();
        m_width = size.x;
        m_height = size.y;
    }
    if (m_width <= 0 || m_height <= 0 || !m_bitmapsLoaded) {
        m_dirty = true;
        return;
    }
    m_opacity = IsEnabled() ? 1.0f : 0.33f;
    reloadBitmaps();
    if (!m_image) {
        ORU_FUNCTION_SCOPE();
        m_image.reset(new oruBitmap(m_width, m_height));
    }
    OnDrawBackground();
    OnDoComposeBitmap();
    overlayBackground();
    m_dirty = false;
    m_positionChanged = false;
    m_composedSize = GetSize();
    m_composedAt = GetPosition();
}

bool oruControl::OnDrawBackground()
{
    if (!m_image) return false;
    if (m_ownerBackground && *m_ownerBackground && (*m_ownerBackground)->IsOk()) {
        const wxPoint at = GetPosition();
        m_image->copyRegion(m_ownerBackground->get(), 0, 0, m_image->GetWidth(), m_image->GetHeight(), at.x, at.y);
        return true;
    }
    m_image->fillColour(GetBackgroundColour(), true);
    return true;
}

void oruControl::copyOwnerBackground()
{
    if (!m_ownerBackground || !*m_ownerBackground) return;
    m_backgroundCopy.reset(new oruBitmap(m_width, m_height));
    const wxPoint at = GetPosition();
    m_backgroundCopy->copyRegion(m_ownerBackground->get(), 0, 0, m_backgroundCopy->GetWidth(),
                                 m_backgroundCopy->GetHeight(), at.x, at.y);
    m_backgroundCopy->adjustSaturationContrast(m_backgroundSaturation, m_backgroundContrast);
}

void oruControl::overlayBackground()
{
    if (m_backgroundCopy && m_image) m_image->overlayFrom(m_backgroundCopy.get());
}

void oruControl::blendLayers(boost::shared_ptr<oruBitmap> background, boost::shared_ptr<oruBitmap> layerA,
                             boost::shared_ptr<oruBitmap> layerB, int32_t x, int32_t y, int32_t width,
                             int32_t height, float mix, float opacity)
{
    if (!background || !background->IsOk()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not access raw data of bitmap pBackground");
        return;
    }
    if (!layerA || !layerA->IsOk()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not access raw data of bitmap pA");
        return;
    }
    if (!layerB || !layerB->IsOk()) {
        ORU_LOG(ORU_LOG_ERROR, "Could not access raw data of bitmap pB");
        return;
    }
    // Clipped to the background (a pointer rectangle may reach past it) and to both layers.
    const int j0 = std::max(0, -x), i0 = std::max(0, -y);
    const int j1 = std::min({width, background->GetWidth() - x, layerA->GetWidth(), layerB->GetWidth()});
    const int i1 = std::min({height, background->GetHeight() - y, layerA->GetHeight(), layerB->GetHeight()});
    const float rest = 1.0f - mix;
    for (int i = i0; i < i1; ++i) {
        const uint8_t* a = layerA->rowPointer(i);
        const uint8_t* b = layerB->rowPointer(i);
        uint8_t* d = background->rowPointer(y + i);
        for (int j = j0; j < j1; ++j) {
            const uint8_t* pa = a + 4 * j;
            const uint8_t* pb = b + 4 * j;
            uint8_t* pd = d + 4 * (x + j);
            const float w = (float(pa[3]) * mix + float(pb[3]) * rest) / 255.0f;
            for (int k = 0; k < 3; ++k) {
                float c = (float(pa[k]) * mix + float(pb[k]) * rest) * w + (1.0f - w) * float(pd[k]);
                if (opacity != 1.0f) c = c * opacity + float(pd[k]) * (1.0f - opacity);
                pd[k] = !(c > 0.0f) ? 0 : (c >= 255.0f ? 255 : uint8_t(int(c)));
            }
        }
    }
}

void oruControl::drawMultilineText(wxDC& dc, const wxString& text, int32_t x, int32_t y, int32_t step)
{
    // Drawn as plain text: no part of it names a picture or anything else.
    if (text.Find('\n') == wxNOT_FOUND) {
        dc.DrawText(text, x, y);
        return;
    }
    wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens()) {
        dc.DrawText(lines.GetNextToken(), x, y);
        y += step;
    }
}
