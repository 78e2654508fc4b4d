/*
 * Shows one finished image in a borderless popup. The constructor and setTip size the window to
 * the image they take over, and OnPaint draws it at the top-left corner.
 */
#include "oruTipWindow.h"

#include <wx/dcclient.h>

#include "oruBitmapGui.h"
#include "oruLog.h"

wxBEGIN_EVENT_TABLE(oruTipWindow, wxPopupWindow)
    EVT_PAINT(oruTipWindow::OnPaint)
    EVT_ERASE_BACKGROUND(oruTipWindow::OnEraseBackground)
wxEND_EVENT_TABLE()

oruTipWindow::oruTipWindow(wxWindow* parent, oruBitmap* image, const wxPoint& position, oruControl* control)
    : wxPopupWindow(parent, wxBORDER_NONE), m_image(image), m_control(control), m_position(position)
{
    ORU_FUNCTION_SCOPE();
    SetSize(position.x, position.y, m_image ? m_image->GetWidth() : 0, m_image ? m_image->GetHeight() : 0);
    // A plain popup: shown without taking the focus and without dismissal handlers.
    Show();
}

oruTipWindow::~oruTipWindow() { ORU_FUNCTION_SCOPE(); }

void oruTipWindow::setTip(oruBitmap* image, const wxPoint& position, bool refresh, oruControl* control)
{
    // `image` must not be the one already held: reset would delete it and keep the dead pointer.
    m_image.reset(image);
    m_control = control;
    m_position = position;
    SetSize(position.x, position.y, m_image ? m_image->GetWidth() : 0, m_image ? m_image->GetHeight() : 0);
    if (refresh) Refresh(false);
}

void oruTipWindow::Close()
{
    ORU_FUNCTION_SCOPE();
    Hide();
    // Nothing may use the object after this call.
    Destroy();
}

void oruTipWindow::OnPaint(wxPaintEvent&)
{
    // Created even when there is nothing to draw, since a paint handler must construct a
    // wxPaintDC.
    wxPaintDC dc(this);
    if (m_image && m_image->IsOk() && m_image->GetWidth() > 0) dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*m_image), 0, 0, false);
}
