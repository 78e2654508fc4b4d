/*
 * Shows a drop-down's items in a scrolling popup and reports the chosen one back to its owner.
 * setup must run first: it creates the window, copies the items into rows and derives size and
 * scroll position from their number. Painting draws a cached image and adds the selection and
 * hover marks on top, while scrolling and thumb changes discard that image through dropImage. A
 * press hands the row's source position to the owner and closes the list; otherwise the one-shot
 * timer closes it once the pointer is outside. Closing goes through OnClose, which unhooks the
 * owner and defers the destruction.
 */
#include "oruDropDown.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/xrc/xmlres.h>

#include "oruBitmapGui.h"
#include "oruLog.h"

// clang-format off
wxBEGIN_EVENT_TABLE(oruDropDownExpanded2, wxPopupWindow)
    EVT_LEAVE_WINDOW(oruDropDownExpanded2::OnLeaveWindow)
    EVT_MOTION(oruDropDownExpanded2::OnMotion)
    EVT_LEFT_UP(oruDropDownExpanded2::OnButtonUp)
    EVT_RIGHT_UP(oruDropDownExpanded2::OnButtonUp)
    EVT_CLOSE(oruDropDownExpanded2::OnClose)
    EVT_TIMER(kOruExpandedCloseTimerId, oruDropDownExpanded2::OnTimer)
    EVT_PAINT(oruDropDownExpanded2::OnPaint)
    EVT_ERASE_BACKGROUND(oruDropDownExpanded2::OnEraseBackground)
    EVT_MOUSEWHEEL(oruDropDownExpanded2::OnMouseWheel)
    EVT_RIGHT_DOWN(oruDropDownExpanded2::OnButtonDown)
    EVT_LEFT_DOWN(oruDropDownExpanded2::OnButtonDown)
    EVT_MOUSE_CAPTURE_LOST(oruDropDownExpanded2::OnCaptureLost)
wxEND_EVENT_TABLE()
// clang-format on

oruDropDownExpanded2::oruDropDownExpanded2()
{
    ORU_FUNCTION_SCOPE();
}

// The capture has to be given back before the window goes. The owner's m_popup is cleared only
// while it still points here, so the link to another list opened since is kept.
oruDropDownExpanded2::~oruDropDownExpanded2()
{
    ORU_FUNCTION_SCOPE();
    m_closeTimer.Stop();
    if (HasCapture()) ReleaseMouse();
    if (m_owner && m_owner->m_popup == this) m_owner->m_popup = nullptr;
}

// Order matters: the rows must be loaded before the geometry, which needs their count, and the
// geometry must exist before the height, first row and row rectangles. When Create fails nothing
// else has been set and the caller gets false.
bool oruDropDownExpanded2::setup(oruDropDown* owner)
{
    if (!Create(owner, wxBORDER_NONE)) return false;
    m_dragging = false;
    m_thumbHover = false;
    m_owner = owner;
    m_extra = owner->Extra;
    m_foreground = owner->GetForegroundColour();
    m_background = owner->GetBackgroundColour();
    loadItems();
    ORU_LOG(ORU_LOG_VERBOSE, "oruDropDown has %d items in the list", int(m_rows.size()));
    m_geometry = oruExpandedGeometry(int32_t(m_rows.size()));
    wxWindow* ownerParent = owner->GetParent();
    // The owner's position is relative to its parent's client area, so the parent converts it to
    // screen coordinates.
    const wxPoint at = ownerParent ? ownerParent->ClientToScreen(owner->GetPosition()) : owner->GetScreenPosition();
    SetSize(at.x, at.y, kOruExpandedWidth, m_geometry.height(), wxSIZE_AUTO);
    m_currentRow = -1;
    // Rows can be sorted, so the selected item is looked up by its source position; its row number
    // may differ from m_selected.
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].sourcePosition == owner->m_selected) {
            m_currentRow = int32_t(r);
            break;
        }
    m_hoverRow = -1;
    m_firstRow = m_geometry.firstRowFor(m_currentRow);
    // An empty rectangle contains no point, so no press can hit the thumb before a render has
    // placed it.
    m_thumbRect = wxRect();
    layoutRows();
    m_closeTimer.SetOwner(this, kOruExpandedCloseTimerId);
    return true;
}

// Each row holds a copy of its item, so later changes to the owner's items do not show here until
// this runs again. The order vector lists owner positions: sorted by value when the owner shows
// values, otherwise simply 0, 1, 2 and so on.
void oruDropDownExpanded2::loadItems()
{
    m_rows.clear();
    if (!m_owner) return;
    const std::vector<oruDropDownItem>& items = m_owner->m_items;
    std::vector<int32_t> order(items.size());
    if (m_owner->Extra) {
        std::vector<int32_t> values;
        for (const oruDropDownItem& item : items) values.push_back(item.value);
        order = oruDropDownOrderByValue(values);
    } else {
        for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    }
    for (int32_t position : order) m_rows.push_back({items[size_t(position)], position, wxRect()});
}

// Unhooks here as well, so that destroying the list without closing it first leaves the owner no
// dangling pointer.
bool oruDropDownExpanded2::Destroy()
{
    if (m_owner && m_owner->m_popup == this) m_owner->m_popup = nullptr;
    return wxPopupWindow::Destroy();
}

void oruDropDownExpanded2::close()
{
    m_closeTimer.Stop();
    if (HasCapture()) ReleaseMouse();
    // Close(true) sends the close event, which lands in OnClose; the timer is stopped first so it
    // cannot close the list a second time.
    Close(true);
}

void oruDropDownExpanded2::dropImage()
{
    // The rows the pointer can reach follow the scroll position at once, not at the next paint.
    layoutRows();
    m_listImage.reset();
    Refresh(true);
}

void oruDropDownExpanded2::layoutRows()
{
    // All rectangles are emptied first, so rows scrolled out of view can no longer match the
    // pointer. With m_firstRow 3, row 5 gets i = 2 and lies two row heights below the margin.
    for (oruDropDownRow& row : m_rows) row.rowRect = wxRect();
    for (int32_t i = 0; i < m_geometry.visibleRows && m_firstRow + i < int32_t(m_rows.size()); ++i)
        m_rows[size_t(m_firstRow + i)].rowRect =
            wxRect(0, kOruExpandedMargin + kOruExpandedRowHeight * i, kOruExpandedWidth - m_geometry.scrollBarWidth,
                   kOruExpandedRowHeight);
}

void oruDropDownExpanded2::render()
{
    const wxSize client = GetClientSize();
    const int w = client.x, h = client.y;
    if (w <= 0 || h <= 0) return;
    const oruColour fg(m_foreground), bg(m_background);
    const oruColour stripe = oruMixColours(fg, bg, 0.1f);
    const oruColour idleThumb = oruMixColours(fg, bg, 0.33f);
    const oruColour activeThumb = oruColourAddSaturation(oruMixColours(fg, bg, 0.4f), 0.05f);
    auto glow = [](std::unique_ptr<oruBitmap>& b, int size, oruColour colour, int height) {
        // The three glow bitmaps are built on the first render and reused by later ones, as they
        // do not depend on size, colours or scroll position.
        if (b) return;
        b = std::make_unique<oruBitmap>(size, height);
        b->radialGradient(colour);
    };
    glow(m_gloss, 300, oruColour(255, 255, 255), 96);
    glow(m_thumbGlow, 24, oruColour(128, 128, 128), 24);
    glow(m_thumbGlowActive, 32, oruColour(96, 96, 96), 32);

    auto image = std::make_unique<oruBitmap>(w, h);
    image->fillRows(bg, 0, 0, 10000, 10000, 1.0f);
    image->shadeEdges({0, 0, w, h}, -96);
    image->fontSize = 12;
    image->fontBold = false;
    image->textColour = fg;
    const int labelX = m_extra ? 32 : 4;
    const int32_t barWidth = m_geometry.scrollBarWidth;
    layoutRows();
    for (int32_t i = 0; i < m_geometry.visibleRows && m_firstRow + i < int32_t(m_rows.size()); ++i) {
        const oruDropDownRow& row = m_rows[size_t(m_firstRow + i)];
        const int y = row.rowRect.y;
        // Parity is taken from the row number, not the screen line, so a striped row keeps its
        // stripe while the list scrolls.
        if ((m_firstRow + i) % 2 == 0)
            image->fillRectClipped(stripe, 1, y, kOruExpandedWidth - barWidth - 2, y + kOruExpandedRowHeight, -1, -1,
                                   -1, -1);
        if (m_extra) {
            image->fontBold = true;
            image->drawText(wxString::Format("%d", int(row.item.value)), 4, y + 2, 1.0f);
            image->fontBold = false;
        }
        image->drawText(row.item.label, labelX, y + 2, 1.0f);
    }
    if (m_geometry.scrolling) {
        const int track = m_geometry.visibleRows * kOruExpandedRowHeight;
        image->fillRectClipped(stripe, w - barWidth, kOruExpandedMargin, w - 1, kOruExpandedMargin + track, -1, -1, -1,
                               -1);
        image->shadeEdges({w - barWidth, kOruExpandedMargin, barWidth, track}, 96);
        int32_t offset = 0, size = 0;
        // The geometry gives offset and size within the track, so the margin is added to get
        // window coordinates. Without scrolling this block is skipped and m_thumbRect stays empty.
        m_geometry.thumb(m_firstRow, offset, size);
        m_thumbRect = wxRect(w - barWidth, kOruExpandedMargin + offset, barWidth, size + 1);
        const bool active = m_dragging || m_thumbHover;
        image->fillRectClipped(active ? activeThumb : idleThumb, m_thumbRect.x, m_thumbRect.y,
                               m_thumbRect.x + m_thumbRect.width - 1, m_thumbRect.y + m_thumbRect.height - 1, -1, -1,
                               -1, -1);
        image->shadeEdges({m_thumbRect.x, m_thumbRect.y, m_thumbRect.width, m_thumbRect.height}, active ? -128 : -64);
        image->addRegion(active ? m_thumbGlowActive.get() : m_thumbGlow.get(), m_thumbRect.x, m_thumbRect.y,
                         m_thumbRect.width - 2, m_thumbRect.height - 2, 0, 0, 1.0f);
    }
    image->drawBitmap(m_gloss.get(), 0, 0, 0.25f);
    m_listImage = std::move(image);
}

void oruDropDownExpanded2::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!m_listImage) render();
    // render gives up on an empty client area and leaves the image null.
    if (!m_listImage) return;
    dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(*m_listImage), 0, 0, false);
    // The marks start 4 pixels left of the labels but never before x = 2: 32 − 4 = 28 with values
    // shown, and max(0, 2) = 2 without.
    const int x0 = std::max((m_extra ? 32 : 4) - 4, 2);
    const int stripWidth = m_listImage->GetWidth() - x0 - m_geometry.scrollBarWidth - 1;
    const auto visible = [&](int32_t row) {
        return row >= m_firstRow && row < m_firstRow + m_geometry.visibleRows && row < int32_t(m_rows.size());
    };
    if (visible(m_currentRow) && stripWidth > 0) {
        const int y = m_rows[size_t(m_currentRow)].rowRect.y;
        // The selected row is copied out of the cached image and inverted on the way to the
        // screen. The cache itself stays unmarked, so a hover change needs a repaint but no new
        // render.
        oruBitmap strip(stripWidth, kOruExpandedRowHeight);
        strip.copyRegion(m_listImage.get(), 0, 0, stripWidth, kOruExpandedRowHeight, x0, y);
        strip.invertColours();
        dc.DrawBitmap(oruBitmapToOpaqueWxBitmap(strip), x0, y, false);
    }
    if (visible(m_hoverRow) && !m_dragging && !m_thumbHover && stripWidth > 0) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(m_foreground, 1, wxPENSTYLE_DOT));
        dc.SetLogicalFunction(wxINVERT);
        dc.DrawRectangle(x0, m_rows[size_t(m_hoverRow)].rowRect.y, stripWidth, kOruExpandedRowHeight);
        dc.SetLogicalFunction(wxCOPY);
    }
}

void oruDropDownExpanded2::OnMotion(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    const bool overThumb = m_thumbRect.Contains(p);
    if (overThumb != m_thumbHover) {
        m_thumbHover = overThumb;
        dropImage();
    }
    if (m_dragging) {
        // Computed from the row and pointer position at the start of the drag, not from the last
        // motion, so rounding errors do not add up.
        m_firstRow = m_geometry.whileDragging(m_dragStartRow, p.y - m_dragStartY);
        dropImage();
        return;
    }
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].rowRect.Contains(p)) {
            if (int32_t(r) != m_hoverRow) {
                m_hoverRow = int32_t(r);
                Refresh(true);
            }
            break;
        }
}

void oruDropDownExpanded2::OnMouseWheel(wxMouseEvent& event)
{
    m_firstRow = m_geometry.afterWheel(m_firstRow, event.GetWheelRotation(), event.GetWheelDelta());
    dropImage();
}

void oruDropDownExpanded2::OnButtonDown(wxMouseEvent& event)
{
    // Ignores every press until a row has been hovered, which also keeps −1 from being used as an
    // index into m_rows below.
    if (m_hoverRow == -1) return;
    const wxPoint p = event.GetPosition();
    if (m_thumbRect.Contains(p)) {
        m_dragging = true;
        m_dragStartY = p.y;
        m_dragStartRow = m_firstRow;
        // With the capture held, motion and the button release still arrive when the pointer
        // leaves the window during a drag.
        if (!HasCapture()) CaptureMouse();
        return;
    }
    const wxSize client = GetClientSize();
    if (p.x >= 0 && p.y >= 0 && p.x <= client.x && p.y <= client.y) {
        Hide();
        // Translates the row into the owner's position; in a list sorted by value, row 0 may be
        // any item.
        const int32_t position = m_rows[size_t(m_hoverRow)].sourcePosition;
        ORU_LOG(ORU_LOG_VERBOSE, "User selected item %d (%d) from the list", int(m_hoverRow), int(position));
        // The owner may have gone while the list was open: it is held weakly.
        if (m_owner) m_owner->chooseFromList(position);
        close();
        return;
    }
    m_closeTimer.Stop();
    // Closing is left to OnTimer, which checks the pointer again, so the list stays open if the
    // pointer is back inside after 100 ms.
    m_closeTimer.StartOnce(100);
}

void oruDropDownExpanded2::OnButtonUp(wxMouseEvent&)
{
    if (!m_dragging) return;
    m_dragging = false;
    if (HasCapture()) ReleaseMouse();
}

// The capture is already gone here, so only the drag state is reset and ReleaseMouse must not be
// called.
void oruDropDownExpanded2::OnCaptureLost(wxMouseCaptureLostEvent&) { m_dragging = false; }

void oruDropDownExpanded2::OnLeaveWindow(wxMouseEvent&)
{
    // dropImage only requests a repaint, so the flag cleared on the next line is already false
    // when render picks the thumb's colours.
    if (m_thumbHover) dropImage();
    m_thumbHover = false;
    // Leaving the window during a drag is normal and must not start the closing delay.
    if (m_dragging) return;
    m_closeTimer.Stop();
    m_closeTimer.StartOnce(500);
}

// Coming back into the window does not stop the timer, so the pointer's position now decides:
// inside, the list stays open; outside, it closes.
void oruDropDownExpanded2::OnTimer(wxTimerEvent&)
{
    ORU_FUNCTION_SCOPE();
    const wxPoint p = ScreenToClient(wxGetMousePosition());
    const wxSize client = GetClientSize();
    if (p.x < 0 || p.y < 0 || p.x > client.x || p.y > client.y) close();
}

void oruDropDownExpanded2::OnClose(wxCloseEvent&)
{
    ORU_FUNCTION_SCOPE();
    // Unhooked and hidden now; destroyed from the event loop once the handler that closed it
    // has returned, never inside one of its own handlers.
    if (m_owner && m_owner->m_popup == this) m_owner->m_popup = nullptr;
    Hide();
    wxTheApp->ScheduleForDestruction(this);
}
