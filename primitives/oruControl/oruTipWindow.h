#pragma once
// oruTipWindow: the small borderless window beside a control that shows its value tip. It
// shows a finished image and nothing else; the control base composes the image, places it,
// and keeps the one tip of the program (oruControl::updateTip, closeTipWindow). A popup
// window that never takes the focus, so showing it never makes the control lose the focus
// (which would close the tip while it is being made); clicks elsewhere leave it alone.
// GUI thread only.
#include <memory>

#include <wx/popupwin.h>

#include "oruBitmap.h"

class oruControl;

class oruTipWindow : public wxPopupWindow {
public:
    // Takes ownership of `image` (non-null); shows it at `position` (screen pixels).
    oruTipWindow(wxWindow* parent, oruBitmap* image, const wxPoint& position, oruControl* control);
    ~oruTipWindow() override;

    // Drops the image held so far, takes `image`, moves and resizes to it; refresh repaints.
    void setTip(oruBitmap* image, const wxPoint& position, bool refresh, oruControl* control);
    // Hides and destroys the window (the control base does this itself).
    void Close();

    oruControl* control() const { return m_control; }  // whose tip this is; not owned
    const oruBitmap* image() const { return m_image.get(); }
    wxPoint position() const { return m_position; }

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    bool AcceptsFocus() const override { return false; }

    std::unique_ptr<oruBitmap> m_image;  // shown; owned
    oruControl* m_control = nullptr;     // not owned
    wxPoint m_position;                  // top-left, screen pixels

    wxDECLARE_EVENT_TABLE();
};
