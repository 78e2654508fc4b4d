#pragma once
// oruPopupMenu: the one way the program shows a context menu (the controls' MIDI-learn menu,
// the graph's zoom menu, the panels' face menu). It never uses the platform's native menu:
// each menu level is a borderless popup window drawn once into two bitmaps (normal and
// highlighted, bitmap text of 14 pixels, rows of 26 pixels, separators of 2); hovering copies
// the highlighted row over the normal picture, resting on an item with a submenu opens it to
// the right. The windows of one open menu form a chain: the root and at most one open
// submenu window per level, each the child of the window above.
//
// Choosing: a press and a release on the same row (left or right button) queue a menu
// command event (wxEVT_MENU, the item's id) to the window that asked, then close the chain.
// Rows are hit-tested with the pointer position of the last motion event, so a press before
// any motion chooses nothing. Separators are never chosen; an item with a submenu can be.
//
// Closing: after a choice, on a button press anywhere else in the program, and at a tick of
// the root's 500 ms timer (id 501) that finds the pointer outside every window of the chain.
// Popups never get the keyboard focus on every platform (GTK), so focus is not used at all.
// Windows close by hiding at once and being destroyed later from the event loop, never
// inside their own handlers. The target is held weakly: a target destroyed while the menu is
// open gets nothing.
//
// show takes over the menu (the root deletes it, submenus with it). GUI thread only.
#include <functional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/popupwin.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "oruBitmap.h"

class wxMenu;
class wxWindow;

// Timer id of the root's close timer.
inline constexpr int kOruPopupMenuTimerId = 501;

class oruPopupMenu : public wxPopupWindow {
public:
    // Shows `menu` at the pointer for `window`, which receives the chosen item's command;
    // owns and deletes the menu. Every call starts a chain of its own.
    static void show(wxWindow* window, wxMenu* menu);
    // The toolkit's popup menu on `window` at the pointer; deletes the menu when it returns.
    static void showNative(wxWindow* window, wxMenu* menu);

    // What show does instead, while set: the runner gets the window and the menu and owns the
    // menu. An empty function restores the real show.
    using Runner = std::function<void(wxWindow*, wxMenu*)>;
    static void setRunnerForTesting(Runner runner);

    // The text a menu item shows: ampersands removed with the character after each kept (a
    // doubled one shows one), everything from the first tab on (the accelerator) cut.
    static wxString displayLabel(const wxString& itemText);

    oruPopupMenu();
    ~oruPopupMenu() override;

    // Creates the window as a child of `parent` and lays out, draws, places and shows one
    // level of `menu`. `root`: the chain's root, null to start a new chain.
    bool create(wxWindow* parent, wxWindow* target, oruPopupMenu* root, wxMenu* menu);
    // Opens the submenu of item `index` (closing another one of this level); a plain item,
    // or an index out of range, closes the open one.
    void openSubmenu(int index);
    // The pointer lies inside the root or an open submenu window down the chain.
    bool isPointerOverChain() const;
    // Closes every window of the chain (hidden now, destroyed from the event loop).
    void closeChain();

    // State, for the owner of a chain and for tests.
    static oruPopupMenu* latestRoot();  // root of the chain shown last while it is open, else null
    static int openWindows();           // menu windows alive, over all chains
    oruPopupMenu* child() const { return m_child; }
    oruPopupMenu* root() const { return m_root; }
    const std::vector<wxRect>& itemRects() const { return m_itemRects; }
    bool closing() const { return m_root->m_closing; }

private:
    void OnMotion(wxMouseEvent& event);
    void OnMouseDown(wxMouseEvent& event);
    void OnMouseUp(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    int rowAt(const wxPoint& point) const;  // row under point (more than 2 pixels high), or -1
    void closeSubmenu();
    bool ownsWindow(const wxObject* object) const;  // a window of this chain

    class ClickFilter;

    wxMenu* m_menu = nullptr;             // the level's menu; owned by the root only
    std::vector<wxRect> m_itemRects;      // one row per item, window pixels, separators included
    wxTimer m_closeTimer;                 // root only: 500 ms, repeating
    oruBitmap m_image;                    // the level drawn normally
    oruBitmap m_highlightImage;           // the level drawn highlighted
    wxBitmap m_imageBridge;               // m_image as the device context wants it
    wxBitmap m_highlightBridge;           // m_highlightImage likewise
    wxWeakRef<wxWindow> m_target;         // receives the chosen command; not owned
    wxPoint m_pointer{-1, -1};            // last motion position, window pixels
    oruPopupMenu* m_child = nullptr;      // open submenu window, or null
    int m_openItem = -1;                  // item whose submenu is open
    oruPopupMenu* m_root = this;          // root of the chain
    int m_pressedItem = -1;               // row under the pointer at the last press
    bool m_closing = false;               // root: the chain is closing
    ClickFilter* m_clickFilter = nullptr; // root: closes the chain on a press elsewhere

    wxDECLARE_EVENT_TABLE();
};
