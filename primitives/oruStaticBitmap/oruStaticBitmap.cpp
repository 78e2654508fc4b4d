/*
 * Loads one picture file and lays it over the control's composed image. setBitmapFile stores the
 * path and starts the base's reload; OnLoadBitmaps then fills m_picture and takes the control's
 * size from it, OnApplyHSL tints it and OnDoComposeBitmap draws it into m_image. A picture already
 * held stops a new load, so switching files takes a release first.
 */
#include "oruStaticBitmap.h"

#include "oruBitmapGui.h"
#include "oruDirectories.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruStaticBitmap, oruControl);

oruStaticBitmap::oruStaticBitmap() = default;

oruStaticBitmap::oruStaticBitmap(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                                 const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style, validator, name)
{
}

oruStaticBitmap::~oruStaticBitmap() = default;

wxString oruStaticBitmap::fullPath() const { return oruGetDataRoot() + "/" + BITMAP_PATH; }

bool oruStaticBitmap::setBitmapFile(const wxString& path)
{
    BITMAP_PATH = path;
    Type = 1;
    reloadBitmaps();
    // The test follows the reload because loading a missing file leaves a placeholder in
    // m_picture, which would block the load of a second path.
    if (wxFileExists(fullPath())) return true;
    // A missing file: hold nothing, so the caller's fallback picture can load.
    m_picture.reset();
    return false;
}

bool oruStaticBitmap::OnLoadBitmaps()
{
    if (m_picture) return false;
    const wxString path = fullPath();
    if (!wxFileExists(path)) {
        m_picture = std::make_unique<oruBitmap>(1, 1);  // transparent placeholder
    } else {
        m_picture = oruLoadBitmap(path);
        // m_picture must not stay null here: its size is read just below. setBitmapFile still
        // answers true for such a file, since it tests existence and not decoding.
        if (!m_picture) m_picture = std::make_unique<oruBitmap>();  // undecodable: 0 × 0
    }
    m_width = m_picture->GetWidth();
    m_height = m_picture->GetHeight();
    return true;
}

bool oruStaticBitmap::OnTypeChanged(int32_t)
{
    // Without this the held picture would make OnLoadBitmaps return early.
    m_picture.reset();
    return true;
}

void oruStaticBitmap::OnApplyHSL()
{
    if (m_picture) m_picture->applyHSL(m_hue, m_saturation, m_lightness, 1.0f);
}

bool oruStaticBitmap::OnDoComposeBitmap()
{
    if (m_picture && m_image) m_image->drawBitmap(m_picture.get(), 0, 0, m_opacity);
    return true;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruStaticBitmapXmlHandler, oruControlXmlHandler);

bool oruStaticBitmapXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruStaticBitmap"); }

wxObject* oruStaticBitmapXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(picture, oruStaticBitmap);
    createControlWindow(picture);
    readControlProperties(picture, {"oruToolTip"});
    // Read raw: a label read would turn the "_" of file names into mnemonic marks.
    if (HasParam("BitmapFile")) picture->setBitmapFile(GetParamValue("BitmapFile").Strip(wxString::both));
    // The modifiers come after the file because OnApplyHSL does nothing while no picture is held.
    readControlProperties(picture, {"HSL_MODIFIERS"});
    SetupWindow(picture);
    // A picture keeps its own background colour, also on a notebook page.
    return picture;
}
