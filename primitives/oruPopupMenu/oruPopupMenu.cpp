/*
 * Shows a wxMenu as a chain of self-drawn popup windows and turns a press and release on one row
 * into a queued menu command. show makes a root, and create measures, draws, places and shows one
 * level; motion then records the pointer and opens or closes the next level through openSubmenu.
 * Each window points to the root, whose closing flag stops mouse handling in the whole chain, and
 * walks along m_child from the root find the open windows. Closing starts at the root and runs
 * downwards.
 */
#include "oruPopupMenu.h"

#include <algorithm>
#include <memory>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "oruBitmapGui.h"
#include "oruLog.h"

namespace {
oruPopupMenu::Runner& runner()
{
    static oruPopupMenu::Runner r;
    return r;
}

constexpr int kFontSize = 14;      // glyph cell height of the menu text
constexpr int kRowHeight = 26;     // normal, check and radio rows
constexpr int kSeparatorHeight = 2;
constexpr int kTextInset = 6;      // label's left edge and top inside its row
constexpr int kArrowInset = 12;    // submenu arrow's right edge from the window's right edge

oruPopupMenu* s_latestRoot = nullptr;  // root shown last, while alive
int s_openWindows = 0;                 // menu windows alive

int rowHeight(const wxMenuItem* item)
{
    return item->IsSeparator() ? kSeparatorHeight : kRowHeight;
}

void prepareLevelImage(oruBitmap& image, int width, int height, wxSystemColour fill, wxSystemColour text)
{
    image.create(width, height);
    image.fillRows(wxSystemSettings::GetColour(fill), 0, 0, 10000, 10000, 1.0f);
    image.fontSize = kFontSize;
    image.fontBold = false;
    image.textColour = wxSystemSettings::GetColour(text);
}
}  // namespace

// Closes a chain when a button goes down in any window of the program outside it: the
// popups never hold the focus, so a click elsewhere does not reach them otherwise.
class oruPopupMenu::ClickFilter : public wxEventFilter {
public:
    explicit ClickFilter(oruPopupMenu* root) : m_root(root) {}
    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        // The closing test comes first: a hidden chain still has its filter until it is destroyed,
        // and later presses must not close it again.
        if (!m_root->closing() && (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) &&
            !m_root->ownsWindow(event.GetEventObject()))
            m_root->closeChain();
        // Event_Skip lets the press go on to the window it was meant for.
        return Event_Skip;
    }

private:
    oruPopupMenu* m_root;  // the chain's root; the filter lives no longer than it
};

wxBEGIN_EVENT_TABLE(oruPopupMenu, wxPopupWindow)
    EVT_MOTION(oruPopupMenu::OnMotion)
    EVT_LEFT_DOWN(oruPopupMenu::OnMouseDown)
    EVT_RIGHT_DOWN(oruPopupMenu::OnMouseDown)
    EVT_LEFT_UP(oruPopupMenu::OnMouseUp)
    EVT_RIGHT_UP(oruPopupMenu::OnMouseUp)
    EVT_CLOSE(oruPopupMenu::OnClose)
    EVT_TIMER(kOruPopupMenuTimerId, oruPopupMenu::OnTimer)
    EVT_PAINT(oruPopupMenu::OnPaint)
    EVT_ERASE_BACKGROUND(oruPopupMenu::OnEraseBackground)
wxEND_EVENT_TABLE()

void oruPopupMenu::show(wxWindow* window, wxMenu* menu)
{
    if (runner()) {
        runner()(window, menu);
        return;
    }
    if (!menu) return;
    if (!window) {
        ORU_LOG(ORU_LOG_BUG, "Popup menu without a window");
        delete menu;
        return;
    }
    auto* root = new oruPopupMenu;
    if (!root->create(window, window, nullptr, menu)) delete root;  // deletes the menu too
}

void oruPopupMenu::showNative(wxWindow* window, wxMenu* menu)
{
    std::unique_ptr<wxMenu> owned(menu);
    if (window && menu) window->PopupMenu(menu);
}

void oruPopupMenu::setRunnerForTesting(Runner r) { runner() = std::move(r); }

// Example: "&Save && quit\tCtrl+S" gives "Save & quit"; an ampersand at the very end, or right
// before the tab, is dropped.
wxString oruPopupMenu::displayLabel(const wxString& itemText)
{
    wxString label;
    for (size_t i = 0; i < itemText.length(); ++i) {
        const wxUniChar c = itemText[i];
        if (c == '\t') break;
        if (c == '&') {
            if (++i >= itemText.length()) break;
            if (itemText[i] == '\t') break;
            label += itemText[i];
            continue;
        }
        label += c;
    }
    return label;
}

oruPopupMenu::oruPopupMenu()
{
    ORU_FUNCTION_SCOPE();
    ++s_openWindows;
}

oruPopupMenu::~oruPopupMenu()
{
    ORU_FUNCTION_SCOPE();
    m_closeTimer.Stop();
    if (m_clickFilter) {
        // Unregistered before it is deleted, since the toolkit would otherwise go on calling a
        // dead filter.
        wxEvtHandler::RemoveFilter(m_clickFilter);
        delete m_clickFilter;
    }
    if (s_latestRoot == this) s_latestRoot = nullptr;
    // create sets m_root before anything can fail, so a submenu window that failed does not delete
    // a menu its parent menu owns.
    if (m_root == this) delete m_menu;  // submenus go with their parent menu
    --s_openWindows;
}

bool oruPopupMenu::create(wxWindow* parent, wxWindow* target, oruPopupMenu* root, wxMenu* menu)
{
    m_menu = menu;
    m_root = root ? root : this;
    m_target = target;
    if (!wxPopupWindow::Create(parent, wxBORDER_NONE)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not create the popup menu window");
        return false;
    }
    SetBackgroundStyle(wxBG_STYLE_PAINT);

    // Measure.
    oruBitmap scratch(1, 1);
    scratch.fontSize = kFontSize;
    scratch.fontBold = false;
    int maxWidth = 0, totalHeight = 0;
    bool hasSubmenus = false;
    const wxMenuItemList& items = menu->GetMenuItems();
    for (const wxMenuItem* item : items) {
        int w = 0;
        scratch.getTextWidth(displayLabel(item->GetItemLabel()), &w, nullptr);
        maxWidth = std::max(maxWidth, w);
        totalHeight += rowHeight(item);
        hasSubmenus = hasSubmenus || item->IsSubMenu();
    }
    int arrowWidth = 0;
    scratch.getTextWidth(">", &arrowWidth, nullptr);
    if (hasSubmenus) maxWidth += arrowWidth;
    // Example: labels up to 80 wide, an arrow of 8 and at least one submenu give 80 + 8 + 12 =
    // 100; two rows with a separator between them give a height of 26 + 2 + 26 = 54.
    const int width = maxWidth + 2 * kTextInset;
    const int height = totalHeight;

    // Draw both pictures once; hovering only copies from them.
    if (height > 0) {
        prepareLevelImage(m_image, width, height, wxSYS_COLOUR_MENU, wxSYS_COLOUR_MENUTEXT);
        m_image.drawBorder(oruColour(0, 0, 0));
        prepareLevelImage(m_highlightImage, width, height, wxSYS_COLOUR_HIGHLIGHT, wxSYS_COLOUR_HIGHLIGHTTEXT);
    }
    int y = 0;
    for (const wxMenuItem* item : items) {
        const int h = rowHeight(item);
        if (height > 0) {
            const wxString label = displayLabel(item->GetItemLabel());
            for (oruBitmap* image : {&m_image, &m_highlightImage}) {
                image->drawText(label, kTextInset, y + kTextInset, 1.0f);
                if (item->IsSubMenu())
                    image->drawText(">", width - kArrowInset - arrowWidth, y + h / 2 - kFontSize / 2, 1.0f);
                if (item->IsSeparator())
                    image->drawBevelFrame(oruRect{3, y + 1, width - 5, 2}, oruColour(128, 128, 128), true);
            }
        }
        // Separators get a rectangle as well, which keeps an index in m_itemRects equal to the
        // index in the menu's item list; OnMouseUp and openSubmenu rely on that.
        m_itemRects.emplace_back(0, y, width, h);
        y += h;
    }
    if (height > 0) {
        m_imageBridge = oruBitmapToOpaqueWxBitmap(m_image);
        m_highlightBridge = oruBitmapToOpaqueWxBitmap(m_highlightImage);
    }

    // Place: the pointer 2 pixels inside the left edge and 6 below the top; a submenu to the
    // right of the level that opened it.
    wxPoint p = wxGetMousePosition();
    // Example: a parent level at screen x 300 and 100 wide puts the submenu at 400 − 2 = 398, an
    // overlap of two pixels that leaves no gap between the levels for the pointer to fall into.
    if (m_root != this) p.x = parent->ClientToScreen(wxPoint(0, 0)).x + parent->GetSize().x;
    // A window is at least one pixel high; an empty level has no rows to hit anyway.
    SetSize(p.x - 2, p.y - 6, width, std::max(height, 1));

    if (m_root == this) {
        m_closeTimer.SetOwner(this, kOruPopupMenuTimerId);
        m_closeTimer.Stop();
        m_closeTimer.Start(500, wxTIMER_CONTINUOUS);
        m_clickFilter = new ClickFilter(this);
        wxEvtHandler::AddFilter(m_clickFilter);
        s_latestRoot = this;
    }
    Show();
    Raise();
    return true;
}

// Right and bottom edges are exclusive, so touching rows never share a pixel: with rows at y 0 and
// 26, y = 25 is row 0 and y = 26 is row 1. The start value (−1, −1) of m_pointer hits nothing.
int oruPopupMenu::rowAt(const wxPoint& point) const
{
    for (size_t i = 0; i < m_itemRects.size(); ++i) {
        const wxRect& r = m_itemRects[i];
        if (r.height > 2 && r.x <= point.x && r.y <= point.y && point.x - r.x < r.width && point.y - r.y < r.height)
            return int(i);
    }
    return -1;
}

void oruPopupMenu::OnMotion(wxMouseEvent& event)
{
    if (closing()) return;
    m_pointer = event.GetPosition();
    const int row = rowAt(m_pointer);
    // A separator or a point outside the rows leaves an open submenu as it is; a plain row closes
    // it, through openSubmenu.
    if (row >= 0) openSubmenu(row);
    Refresh(false);
}

void oruPopupMenu::closeSubmenu()
{
    if (!m_child) return;
    m_child->Hide();  // its own open submenus are its children and hide with it
    wxTheApp->ScheduleForDestruction(m_child);
    // Clearing the pointer takes the window out of the chain walks while it waits for destruction.
    m_child = nullptr;
}

void oruPopupMenu::openSubmenu(int index)
{
    // Each motion event over a row comes here, so a submenu that is already open must not be
    // rebuilt.
    if (index == m_openItem) return;
    closeSubmenu();
    m_openItem = -1;
    const wxMenuItemList& items = m_menu->GetMenuItems();
    if (index < 0 || size_t(index) >= items.size()) return;
    wxMenuItem* item = items[size_t(index)];
    if (!item->IsSubMenu()) return;
    m_openItem = index;
    m_child = new oruPopupMenu;
    if (!m_child->create(this, m_target.get(), m_root, item->GetSubMenu())) {
        delete m_child;
        m_child = nullptr;
        // With the index put back, the next motion over the row tries again.
        m_openItem = -1;
    }
}

void oruPopupMenu::OnMouseDown(wxMouseEvent&)
{
    if (closing()) return;
    m_pressedItem = rowAt(m_pointer);
}

void oruPopupMenu::OnMouseUp(wxMouseEvent&)
{
    if (closing()) return;
    const int row = rowAt(m_pointer);
    if (row < 0 || row != m_pressedItem) return;
    const int id = m_menu->GetMenuItems()[size_t(row)]->GetId();
    // Queued, not processed here, so the target's handler runs from the event loop, after this one
    // has returned and the chain is hidden. wxQueueEvent takes over the event.
    if (wxWindow* target = m_target.get()) wxQueueEvent(target, new wxCommandEvent(wxEVT_MENU, id));
    closeChain();
}

bool oruPopupMenu::isPointerOverChain() const
{
    const wxPoint p = wxGetMousePosition();
    for (const oruPopupMenu* w = m_root; w; w = w->m_child)
        if (wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetSize()).Contains(p)) return true;
    return false;
}

bool oruPopupMenu::ownsWindow(const wxObject* object) const
{
    for (const oruPopupMenu* w = m_root; w; w = w->m_child)
        if (object == w) return true;
    return false;
}

void oruPopupMenu::closeChain()
{
    if (m_root->m_closing) return;
    m_root->Close(true);
}

void oruPopupMenu::OnClose(wxCloseEvent&)
{
    ORU_FUNCTION_SCOPE();
    // Set before the submenus are closed, so a mouse handler that runs meanwhile already sees
    // closing(). Each submenu's OnClose closes the next one down.
    m_closing = true;
    if (m_child) m_child->Close(false);
    m_closeTimer.Stop();
    // The click filter may be the caller (a press elsewhere); it goes with the window and
    // ignores everything from now on.
    if (s_latestRoot == this) s_latestRoot = nullptr;
    // Hidden now; destroyed from the event loop once the handler that closed it has returned.
    Hide();
    wxTheApp->ScheduleForDestruction(this);
}

void oruPopupMenu::OnTimer(wxTimerEvent&)
{
    ORU_FUNCTION_SCOPE();
    // The pointer is sampled only at ticks, so a short trip outside between two of them goes
    // unnoticed.
    if (!isPointerOverChain()) closeChain();
}

void oruPopupMenu::OnPaint(wxPaintEvent&)
{
    // The paint context is created even if nothing is drawn, because a wxWidgets paint handler has
    // to create one; an empty level has no bitmaps.
    wxPaintDC dc(this);
    if (!m_imageBridge.IsOk() || !m_highlightBridge.IsOk()) return;
    dc.DrawBitmap(m_imageBridge, 0, 0);
    const int row = rowAt(m_pointer);
    if (row < 0) return;
    // Both pictures share one layout, so the same rectangle is cut out and drawn in place.
    // Example: the row (0, 26, 100, 26) becomes (2, 28, 96, 22), which leaves the border visible.
    const wxRect inner = m_itemRects[size_t(row)].Deflate(2);
    if (inner.width <= 0 || inner.height <= 0) return;
    dc.DrawBitmap(m_highlightBridge.GetSubBitmap(inner), inner.GetTopLeft());
}

int oruPopupMenu::openWindows() { return s_openWindows; }

oruPopupMenu* oruPopupMenu::latestRoot() { return s_latestRoot; }
