/*
 * Paints lines of text between a background picture and an overlay, from a cached composition.
 * OnPaint calls compose when m_composedImage is null, and setText and OnSize reset that pointer to
 * ask for a rebuild. compose stacks background, text and highlight in this order. setType reads
 * m_bitmapPath, so the folder has to be set before the type.
 */
#include "oruTextDisplay.h"

#include <wx/dcclient.h>

#include <algorithm>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMemoryDC.h"

wxIMPLEMENT_DYNAMIC_CLASS(oruTextDisplay, wxControl);

// clang-format off
wxBEGIN_EVENT_TABLE(oruTextDisplay, wxControl)
    EVT_PAINT(oruTextDisplay::OnPaint)
    EVT_ERASE_BACKGROUND(oruTextDisplay::OnEraseBackground)
    EVT_SIZE(oruTextDisplay::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

oruTextDisplay::oruTextDisplay() : m_fonts(std::make_unique<oruFontBunch>(wxString())) { m_lines[0] = "Welcome..."; }

oruTextDisplay::oruTextDisplay(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                               const wxValidator& validator, const wxString& name)
    : wxControl(parent, id, pos, size, style | wxBORDER_NONE, validator, name),
      m_fonts(std::make_unique<oruFontBunch>(wxString()))
{
    m_lines[0] = "Welcome...";
}

oruTextDisplay::~oruTextDisplay() = default;

void oruTextDisplay::setType(int type)
{
    ORU_FUNCTION_SCOPE();
    m_type = type;
    wxString folder = m_bitmapPath.empty() ? wxString("resources/images") : m_bitmapPath;
    // One trailing separator is dropped because the path below adds its own: "skins/a/" and
    // "skins/a" both lead to "skins/a/textdisplay_background_2.png" for type 2.
    if (folder.EndsWith("/"))
        folder.RemoveLast();
    else if (folder.EndsWith("\\"))
        folder.RemoveLast();
    const wxString base = oruGetDataRoot() + "/" + folder + "/";
    auto load = [&](const char* kind, std::unique_ptr<oruBitmap>& into) {
        const wxString path = base + wxString::Format("textdisplay_%s_%d.png", kind, type);
        // A file that is missing or cannot be decoded leaves the picture loaded earlier in place.
        if (!wxFileExists(path)) return;
        if (std::unique_ptr<oruBitmap> b = oruLoadBitmap(path)) into = std::move(b);
    };
    load("highlight", m_highlightImage);
    load("background", m_backgroundImage);
}

void oruTextDisplay::setText(const wxString& text, int line)
{
    if (line < 0 || line >= kLines) return;
    m_lines[size_t(line)] = text;
    m_composedImage.reset();
    Refresh(true);
}

// compose indexes m_lines up to this count, so the limit keeps it inside the array. Code that
// writes m_rowCount directly must keep the same range.
void oruTextDisplay::setRowCount(int rows) { m_rowCount = std::clamp(rows, 0, kLines); }

wxSize oruTextDisplay::DoGetBestSize() const
{
    if (m_backgroundImage && m_backgroundImage->GetWidth() > 0)
        return wxSize(m_backgroundImage->GetWidth(), m_backgroundImage->GetHeight());
    // Without a picture the present size counts as the best one.
    return GetSize();
}

void oruTextDisplay::compose()
{
    if (m_backgroundImage && m_backgroundImage->GetWidth() > 0 && m_backgroundImage->GetHeight() > 0) {
        const int w = m_backgroundImage->GetWidth(), h = m_backgroundImage->GetHeight();
        m_composedImage = std::make_unique<oruBitmap>(w, h);
        // The background is copied because the text and the overlay are drawn into the result;
        // m_backgroundImage must stay unmarked for the next rebuild.
        m_composedImage->copyRegionFromSmaller(m_backgroundImage.get(), 0, 0, w, h, 0, 0);
    } else {
        // No picture: the text on the window's own background.
        const wxSize size = GetSize();
        // A window without any extent yet still gets a 1 × 1 bitmap to draw into.
        m_composedImage = std::make_unique<oruBitmap>(std::max(size.x, 1), std::max(size.y, 1));
        m_composedImage->fillColour(GetBackgroundColour(), true);
    }
    oruMemoryDC dc;
    if (dc.selectBitmap(m_composedImage.get())) {
        dc.SetFont(m_fonts->getFont(11, false));
        // Rows start at y = 5, 16, 27 and so on; the eighth starts at 82.
        for (int i = 0; i < m_rowCount; ++i) dc.DrawText(m_lines[size_t(i)], 5, 5 + 11 * i);
        dc.deselect();
    }
    // Drawn once the text is finished and the bitmap is deselected, so the overlay lies above the
    // text.
    if (m_highlightImage) m_composedImage->drawBitmap(m_highlightImage.get(), 0, 0, 1.0f);
}

void oruTextDisplay::OnPaint(wxPaintEvent&)
{
    // wxWidgets requires a wxPaintDC in a paint handler, whatever is drawn with it.
    wxPaintDC dc(this);
    if (!m_composedImage) compose();
    dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*m_composedImage), 0, 0, false);
}

void oruTextDisplay::OnSize(wxSizeEvent& event)
{
    m_composedImage.reset();
    // Skip passes the resize on to the base class's handling.
    event.Skip();
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruTextDisplayXmlHandler, wxXmlResourceHandler);

bool oruTextDisplayXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruTextDisplay"); }

wxObject* oruTextDisplayXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(display, oruTextDisplay);
    // The instance comes from the default constructor, which makes no window; Create does that,
    // and SetupWindow below needs it.
    display->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), wxDefaultValidator, "control");
    // Raw text: a label read would turn "_" into mnemonic marks.
    if (HasParam("BITMAP_PATH")) display->m_bitmapPath = wxGetTranslation(GetParamValue("BITMAP_PATH").Strip(wxString::both));
    // Must follow BITMAP_PATH: setType looks for the pictures at once, in the folder known at that
    // moment.
    if (HasParam("TYPE")) display->setType(int(GetLong("TYPE", 0)));
    if (HasParam("ROWS")) display->setRowCount(int(GetLong("ROWS", 1)));
    SetupWindow(display);
    return display;
}
