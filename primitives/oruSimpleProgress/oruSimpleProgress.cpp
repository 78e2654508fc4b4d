/*
 * Draws a value as a bar by blending a minimum and a maximum picture, and lets wxWidgets resources
 * create such bars. OnLoadBitmaps fetches the pair once and takes size and shape from the minimum
 * picture; OnDoComposeBitmap relies on that state to paint the bar into m_image. The resource
 * handler at the end builds a control from an XML node and fills in its properties.
 */
#include "oruSimpleProgress.h"

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruLog.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruSimpleProgress, oruControl);

namespace {

// The picture at `path`; an empty (0 × 0) one when it is missing or unreadable.
std::unique_ptr<oruBitmap> loadOrEmpty(const wxString& path)
{
    std::unique_ptr<oruBitmap> b = oruLoadBitmap(path);
    return b ? std::move(b) : std::make_unique<oruBitmap>();
}

}  // namespace

oruSimpleProgress::oruSimpleProgress() = default;

oruSimpleProgress::oruSimpleProgress(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                     long style, const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style, validator, name)
{
}

oruSimpleProgress::~oruSimpleProgress() = default;

bool oruSimpleProgress::OnLoadBitmaps()
{
    // loadOrEmpty does not answer null, so one call sets both pointers even when a file is
    // missing, and the files are not tried again.
    if (m_minImage || m_maxImage) return false;
    const wxString folder = oruGetDataRoot() + "/" + BITMAP_PATH + "/";
    m_minImage = loadOrEmpty(folder + wxString::Format("progress_min_%d.png", int(Type)));
    m_maxImage = loadOrEmpty(folder + wxString::Format("progress_max_%d.png", int(Type)));
    const int w = m_minImage->GetWidth(), h = m_minImage->GetHeight();
    m_vertical = w < h;
    m_square = w == h;
    m_length = std::max(w, h);
    m_width = w;
    m_height = h;
    return true;
}

bool oruSimpleProgress::OnDoComposeBitmap()
{
    if (!m_minImage || !m_maxImage || !m_image) return false;
    std::unique_ptr<oruBitmap> background;
    // The background has to be copied before the bar is drawn over it. At opacity 0.4 the copy
    // goes back on top at 0.6.
    if (m_opacity != 1.0f) {
        ORU_FUNCTION_SCOPE();
        background.reset(m_image->clone());
    }
    // The ends of the range decide which picture leads; the position itself is not flipped.
    const bool maxFirst = oruProgressMaxFirst(fMin, fMax);
    const oruBitmap& first = maxFirst ? *m_maxImage : *m_minImage;
    const oruBitmap& second = maxFirst ? *m_minImage : *m_maxImage;
    float p = getPosition();
    // A negative fLog leaves the position unwarped.
    if (fLog >= 0.0f) p = warpPosition(p);
    const oruProgressShape shape = m_square     ? oruProgressShape::square
                                   : m_vertical ? oruProgressShape::vertical
                                                : oruProgressShape::horizontal;
    oruComposeProgress(*m_image, first, second, p, shape);
    // A disabled bar: the background shows through at 1 − opacity.
    if (background) m_image->drawBitmap(background.get(), 0, 0, 1.0f - m_opacity);
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruSimpleProgressXmlHandler, oruControlXmlHandler);

bool oruSimpleProgressXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruSimpleProgress"); }

wxObject* oruSimpleProgressXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(bar, oruSimpleProgress);
    createControlWindow(bar);
    readControlProperties(bar, {"fLog", "fMin", "fMax", "fValue", "BITMAP_PATH", "Type", "oruToolTip"});
    SetupWindow(bar);
    bar->adaptToNotebookBackground();
    return bar;
}
