// oruControl: the mouse, focus, timer, size and move handlers, the value tip and the
// MIDI-learn menu.
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

#include "oruControl.h"
#include "oruControlShared.h"
#include "oruLog.h"
#include "oruMemoryDC.h"
#include "oruPopupMenu.h"
#include "oruSafeFormat.h"
#include "oruTipWindow.h"
#include "oruUiProviders.h"

// clang-format off
wxBEGIN_EVENT_TABLE(oruControl, wxControl)
    EVT_PAINT(oruControl::OnPaint)
    EVT_ERASE_BACKGROUND(oruControl::OnEraseBackground)
    EVT_ENTER_WINDOW(oruControl::OnEnterWindow)
    EVT_MOTION(oruControl::OnMotion)
    EVT_LEAVE_WINDOW(oruControl::OnLeaveWindow)
    EVT_LEFT_DOWN(oruControl::OnLDown)
    EVT_LEFT_UP(oruControl::OnLUp)
    EVT_LEFT_DCLICK(oruControl::OnDoubleClick)
    EVT_KILL_FOCUS(oruControl::OnLostFocus)
    EVT_TIMER(kOruControlTimerId, oruControl::OnTimerLButUp)
    EVT_RIGHT_DOWN(oruControl::OnRightDown)
    EVT_MOUSEWHEEL(oruControl::OnMouseWheel)
    EVT_SIZE(oruControl::OnSize)
    EVT_MOVE(oruControl::OnMove)
    EVT_MOUSE_CAPTURE_LOST(oruControl::OnCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

void oruControl::setPressed(bool pressed)
{
    // Repeated calls with the same state stop here, so notePress hears changes alone and its press
    // and release calls stay paired.
    if (pressed == m_pressed) return;
    m_pressed = pressed;
    oruUiProviders::notePress(pressed);
}

void oruControl::releaseCapture()
{
    // Releases whichever window holds the capture, which need not be this control. During
    // OnCaptureLost m_captureMouse is false, so nothing is released.
    if (!m_captureMouse) return;
    if (wxWindow* holder = wxWindow::GetCapture()) holder->ReleaseMouse();
}

void oruControl::OnLDown(wxMouseEvent& event)
{
    ORU_FUNCTION_SCOPE();
    oruUiProviders::InputScope input;
    // A press still open is finished first: OnLostFocus leads to OnLUp, which gives the earlier
    // OnBeginEdit its OnEndEdit before a new edit starts.
    if (m_pressed) {
        wxFocusEvent none;
        OnLostFocus(none);
    }
    SetFocus();
    setPressed(true);
    // Opens the edit before the hook runs, so a value changed in OnLDownControl already falls
    // between OnBeginEdit and OnEndEdit.
    if (m_editCallback) m_editCallback->OnBeginEdit();
    OnLDownControl(event);
    if (m_captureMouse && !HasCapture()) CaptureMouse();
}

// The common end of a press: lost focus, lost capture, the timer and a motion without the button
// also call it, with an empty event. The m_pressed test lets the first of them through and turns
// later ones away, so OnEndEdit comes once a press.
void oruControl::OnLUp(wxMouseEvent& event)
{
    ORU_FUNCTION_SCOPE();
    oruUiProviders::InputScope input;
    if (!m_pressed) {
        ORU_LOG(ORU_LOG_VERBOSE, "Mouse was not clicked");
        return;
    }
    // Cleared first: a hook or the capture release may end up here again (capture lost).
    setPressed(false);
    OnLUpControl(event);
    if (m_editCallback) m_editCallback->OnEndEdit();
    releaseCapture();
    // Uses the stored pointer position, since the empty events of the other callers carry no real
    // one. The edges count as inside: with m_width 40, x = 40 keeps the tip and x = 41 closes it.
    const bool inside = m_mousePos.x >= 0 && m_mousePos.y >= 0 && m_mousePos.x <= m_width && m_mousePos.y <= m_height;
    if (!inside) closeTipWindow();
}

void oruControl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the pointer mid-drag: the drag ends here, once.
    if (!m_pressed) return;
    // m_captureMouse is a lasting setting of the control, so it is put back after OnLUp; left
    // false, the next press would not capture the mouse.
    const bool capture = m_captureMouse;
    m_captureMouse = false;  // the capture is gone already; nothing to release
    wxMouseEvent none;
    OnLUp(none);
    m_captureMouse = capture;
}

void oruControl::OnMotion(wxMouseEvent& event)
{
    oruUiProviders::InputScope input;
    // Tested before the motion hook, so OnMotionControl is not run as part of a drag whose button
    // is already up.
    if (m_pressed && !event.LeftIsDown()) {
        ORU_LOG(ORU_LOG_BUG, "Missing a mouse up event. Forcing...");
        wxMouseEvent none;
        OnLUp(none);
    }
    m_mousePos = event.GetPosition();
    m_pointerInside = true;
    if (m_editCallback) m_editCallback->OnMotion();
    OnMotionControl(event);
    // Updated after the hook: inside OnMotionControl, m_mousePos minus m_lastMotionPos is still
    // the step since the previous motion, 3 pixels for x going from 10 to 13.
    m_lastMotionPos = m_mousePos;
    updateTip();
}

void oruControl::OnEnterWindow(wxMouseEvent& event)
{
    m_mousePos = event.GetPosition();
    m_pointerInside = true;
}

void oruControl::OnLeaveWindow(wxMouseEvent& event)
{
    m_mousePos = event.GetPosition();
    m_pointerInside = false;
    // During a drag the tip stays although the pointer is outside; OnLUp closes it when the drag
    // ends out there.
    if (!m_pressed) closeTipWindow();
    OnLeaveControl(event);
}

void oruControl::OnLostFocus(wxFocusEvent& event)
{
    ORU_FUNCTION_SCOPE();
    OnLostFocusControl(event);
    wxMouseEvent none;
    // Ends a running drag; without one, OnLUp returns at its m_pressed test.
    OnLUp(none);
    closeTipWindow();
    event.Skip();
}

void oruControl::OnDoubleClick(wxMouseEvent& event)
{
    ORU_FUNCTION_SCOPE();
    oruUiProviders::InputScope input;
    OnDoubleClickControl(event);
}

// wxWidgets reports the second click of a quick pair as a double click instead of a left down.
// Sending a copy with the type changed takes it through OnLDown, with its edit, hook and capture.
void oruControl::pressAgain(const wxMouseEvent& doubleClick)
{
    wxMouseEvent press(doubleClick);
    press.SetEventType(wxEVT_LEFT_DOWN);
    GetEventHandler()->ProcessEvent(press);
}

void oruControl::OnMouseWheel(wxMouseEvent& event)
{
    oruUiProviders::InputScope input;
    // The hook's result tells whether the wheel was used; an unused turn goes on to the parent,
    // which may want to scroll.
    if (!OnMouseWheelControl(event) && GetParent()) GetParent()->GetEventHandler()->ProcessEvent(event);
}

void oruControl::OnTimerLButUp(wxTimerEvent&)
{
    ORU_FUNCTION_SCOPE();
    oruUiProviders::InputScope input;
    // One tick ends the press. The pointer is cleared before OnLUp, so the release hook does not
    // meet a deleted timer.
    delete m_timer;
    m_timer = nullptr;
    wxMouseEvent none;
    OnLUp(none);
}

void oruControl::OnSize(wxSizeEvent& event)
{
    // Compared with the size composeImage recorded, so a size event that changes nothing keeps the
    // finished image.
    if (!m_image || GetSize() != m_composedSize) m_dirty = true;
    event.Skip();
}

void oruControl::OnMove(wxMoveEvent& event)
{
    // The background is cut from the owner's bitmap at the control's position, so a real move
    // makes the image stale even when its size stays the same.
    if (!m_image || GetPosition() != m_composedAt) {
        m_dirty = true;
        m_positionChanged = true;
    }
    const int parentWidth = GetParent() ? GetParent()->GetClientSize().x : 0;
    if (parentWidth > 0) {
        // The control's centre as a percentage of the parent's width: x = 150 and width 100 in a
        // parent 800 wide give 200 * 100 / 800 = 25. A parent without width leaves the earlier
        // figure.
        const float percent = float(event.GetPosition().x + GetSize().x / 2) * 100.0f / float(parentWidth);
        m_horizontalPercent = std::clamp(percent, 0.0f, 100.0f);
    }
    event.Skip();
}

void oruControl::forwardRightClickToParent(wxMouseEvent& event)
{
    wxWindow* parent = GetParent();
    if (!parent) return;
    wxMouseEvent forwarded(event);
    // Translated by way of the screen, because the parent reads positions in its own coordinates:
    // a click at (5, 6) in a control at (30, 40) arrives as (35, 46).
    forwarded.SetPosition(parent->ScreenToClient(ClientToScreen(event.GetPosition())));
    forwarded.SetEventObject(this);
    parent->GetEventHandler()->ProcessEvent(forwarded);
}

void oruControl::OnRightDown(wxMouseEvent& event)
{
    closeTipWindow();
    oruUiProviders::InputScope input;
    // The menu runs its own loop with the native popup; the owner may destroy this control
    // meanwhile (a panel rebuilt), so the control is looked at again only while it lives.
    wxWeakRef<oruControl> self(this);
    if (!handlesRightClick()) {
        if (m_midiLearnAllowed && midiAware) {
            auto* menu = new wxMenu;
            menu->Append(wxXmlResource::GetXRCID("IDS_ORU_CONTROL_MIDI_LEARN"), _("Midi learn..."), wxString());
            menu->Append(wxXmlResource::GetXRCID("IDS_ORU_CONTROL_MIDI_CLEAR"), _("Midi clear"), wxString());
            // Parked before the menu opens: show runs the menu's loop, and a command chosen there
            // needs the control to be set by then.
            setMidiLearnControl(this);
            oruPopupMenu::show(this, menu);
        } else {
            forwardRightClickToParent(event);
        }
    }
    if (self) OnRightClickControl(event);
}

void oruControl::closeTipWindow()
{
    // The lock has to be recursive, because updateTip calls this method while holding it.
    std::lock_guard<std::recursive_mutex> guard(oruControlShared::tipLock());
    oruTipWindow* tip = oruControlShared::tipWindow;
    if (!tip) return;
    // Cleared before the window is hidden, so code reached from Hide or Destroy finds no tip and
    // cannot take it down twice.
    oruControlShared::tipWindow = nullptr;
    tip->Hide();
    tip->Destroy();
}

oruTipWindow* oruControl::currentTipWindow() { return oruControlShared::tipWindow; }

void oruControl::updateTip()
{
    std::lock_guard<std::recursive_mutex> guard(oruControlShared::tipLock());
    if (m_tipFormat.empty()) {
        closeTipWindow();
        return;
    }
    const wxString text =
        m_tipIsText ? m_tipFormat : wxString::FromUTF8(oruFormatValue(m_tipFormat.utf8_string(), displayValue()));
    // Text can be measured only with a bitmap selected, and the tip's size is not known yet, so a
    // one-pixel bitmap serves for the measuring.
    oruBitmap probe(1, 1);
    oruMemoryDC dc;
    dc.selectBitmap(&probe);
    dc.SetFont(m_fonts->getFont(12, false));
    wxCoord tw = 0, th = 0;
    dc.GetMultiLineTextExtent(text, &tw, &th);
    dc.deselect();
    // Leaves 4 pixels on each side, matching the text origin (4, 4) below: a text of 50 by 24 gets
    // a bitmap of 58 by 32.
    auto image = std::make_unique<oruBitmap>(int(tw) + 8, int(th) + 8);
    image->fillRows(oruColour(255, 255, 255), 0, 0, 10000, 10000, 1.0f);
    image->drawBorder(oruColour(0, 0, 0));
    if (dc.selectBitmap(image.get())) {
        dc.SetFont(m_fonts->getFont(12, false));
        dc.SetTextForeground(*wxBLACK);
        drawMultilineText(dc, text, 4, 4, 12);
        dc.deselect();
    }
    wxPoint position = ClientToScreen(m_mousePos);
    position.x += 25;
    // An existing tip is refilled rather than replaced, which keeps to one tip window. After
    // release() this method no longer owns the bitmap.
    if (oruControlShared::tipWindow)
        oruControlShared::tipWindow->setTip(image.release(), position, true, this);
    else
        oruControlShared::tipWindow = new oruTipWindow(this, image.release(), position, this);
}

void oruControl::adaptToNotebookBackground()
{
    // Walks up to the nearest notebook and stops there, whether or not its theme yields a colour;
    // outer notebooks are not asked.
    for (wxWindow* w = GetParent(); w; w = w->GetParent()) {
        // Tested before the cast: a checked cast of a window that is no notebook is itself a
        // (sanitizer-visible) bad downcast.
        if (!w->IsKindOf(wxCLASSINFO(wxNotebook))) continue;
        auto* notebook = static_cast<wxNotebook*>(w);
        ORU_LOG(ORU_LOG_VERBOSE, "Slider (...)parent is a notebook.");
        const wxColour colour = notebook->GetThemeBackgroundColour();
        if (colour.IsOk()) {
            ORU_LOG(ORU_LOG_VERBOSE, "Adjusting background color");
            SetBackgroundColour(colour);
        }
        return;
    }
}
