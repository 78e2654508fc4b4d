#pragma once
// oruDropDown: the skinned selection control. One line shows the selected item's label; a
// strip 32 pixels wide at the right end holds "All items..." (W − 32 < x < W − 16: the
// expanded item list, or in file mode the file selector) and, in the rightmost 16 pixels,
// "Previous" (upper half) and "Next" (lower half), which step without wrapping. Every item
// has a label, an integer value and an extra text (in file mode the file's path relative to
// the folder). An editable drop-down shows the selected value in a square at its left and
// lets the user rename the selected item (oruDropDownEditable, a modal dialog).
//
// Notifications, always posted to the parent (never processed inside the drop-down's own
// handlers): wxEVT_COMBOBOX after a step, a choice in the expanded list (100 ms after the
// click, on timer 502) or a file choice; wxEVT_TEXT after the user changed the selected
// label. The caller's own operations (addItem, clear, the select... calls, setText) post
// nothing.
//
// Labels are shown as written: they are never used as printf formats (tips included).
// A choice in the expanded list is remembered by the item's index, not its position, so a
// list refilled in between selects that item where it now is, or nothing when it is gone.
// The expanded list holds its owner weakly.
//
// Skin: "graph_overlay_<Type>.png" (scaled over the whole control) and the icons
// "graph_icon_<Type>.png", "graph_icon_<Type>b.png" (Previous) and "graph_icon_<Type>c.png"
// (Next) in BITMAP_PATH under the data root; missing pictures are simply not drawn.
//
// GUI thread only.
#include <wx/dialog.h>
#include <wx/popupwin.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "oruControl.h"
#include "oruControlXmlHandler.h"
#include "oruDropDownRules.h"

class oruDropDownExpanded2;

// Timer ids.
inline constexpr int kOruDropDownSelectTimerId = 502;
inline constexpr int kOruExpandedCloseTimerId = 501;

struct oruDropDownItem {
    int32_t index = 0;  // the drop-down's item counter when the item was added
    wxString label;     // shown; the edit dialog changes it in place
    int32_t value = 0;  // the caller's number (a program or bank number)
    wxString extra;     // the caller's text; in file mode the path relative to the folder
};

class oruDropDown : public oruControl {
public:
    oruDropDown();
    oruDropDown(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = wxControlNameStr);
    ~oruDropDown() override;

    // ---- Items. addItem answers the new item's index; with refresh it selects the new item.
    int32_t addItem(const wxString& label, const wxString& extra, int32_t value, bool refresh);
    int32_t addItem(const wxString& label, int32_t value, bool refresh);
    bool clear();  // the counter of indices keeps counting

    // ---- Selection by the caller (no event). True when an item is selected.
    bool selectByValue(int32_t value);
    bool selectByIndex(int32_t index);
    bool selectByLabel(const wxString& label);
    bool selectByPath(const wxString& path);  // case ignored, '/' and '\' alike
    bool setText(const wxString& text);       // no selection, this text shown instead

    int32_t getSelectedValue() const;     // 0 when none
    wxString getSelectedLabel() const;    // empty when none
    wxString getSelectedExtra() const;    // empty when none
    int32_t getSelectedPosition() const { return m_selected; }
    const std::vector<oruDropDownItem>& items() const { return m_items; }

    // File mode: the root folder of the impulse files ('\' becomes '/' here). Empty: list mode.
    void setFolder(const wxString& folder);
    const wxString& folder() const { return m_folder; }
    void setEditable(bool editable);
    void setExtra(bool extra);
    bool isEditable() const { return Editable; }
    bool isExtra() const { return Extra; }
    // Lets the user rename the selected item (editable drop-downs only); posts wxEVT_TEXT when
    // the label changed.
    void openEditDialog();

    // The open expanded list, or null.
    oruDropDownExpanded2* popup() const { return m_popup; }
    // The text the label zone shows now (after the ellipsis), for callers and tests.
    wxString shownLabel() const { return m_shownLabel; }
    // Called by the expanded list: the item at `position` was chosen.
    void chooseFromList(int32_t position);

    wxString m_lastDirectory;  // folder the file selector showed last
    wxString m_chosenPath;     // full path of the file chosen last

    // oruControl hooks.
    void OnLDownControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent& event) override;
    void OnDoubleClickControl(wxMouseEvent& event) override;
    void OnApplyHSL() override;
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

private:
    friend class oruDropDownExpanded2;
    void initDropDown();
    void select(int32_t position, bool clearTip);
    bool selectWhere(const std::function<bool(const oruDropDownItem&)>& match);
    void postEvent(wxEventType type);
    void openFileSelector();
    int32_t positionOfIndex(int32_t index) const;
    void OnSelectedItem(wxCommandEvent& event);
    void OnTimerSelectedItem(wxTimerEvent& event);

    std::unique_ptr<oruBitmap> m_overlay;       // drawn over the whole control
    std::unique_ptr<oruBitmap> m_listIcon;      // "All items..."
    std::unique_ptr<oruBitmap> m_previousIcon;  // "Previous"
    std::unique_ptr<oruBitmap> m_nextIcon;      // "Next"
    oruDropDownExpanded2* m_popup = nullptr;    // the open expanded list; it clears this when it goes
    int32_t m_textHeight = 0;                   // glyph height of the label text; 0: not measured
    int32_t m_textLeft = 0;                     // left edge of the label zone (H when editable)
    int32_t m_textWidth = 0;                    // pixels available to the label
    int32_t m_textX = 0;                        // x of the label text
    wxString m_freeText;                        // shown while nothing is selected
    wxTimer m_selectTimer;                      // 100 ms from a choice in the list to its selection
    int32_t m_itemCounter = 0;                  // index of the next item; never lowered
    int32_t m_selected = -1;                    // position of the selected item; -1: none
    int32_t m_chosenIndex = -1;                 // index (not position) of the item chosen in the list
    bool Editable = false;                      // the selected label can be edited
    bool Extra = false;                         // the expanded list shows values, sorted by value
    bool m_listPressed = false;                 // "All items..." drawn pressed
    bool m_previousPressed = false;             // "Previous" drawn pressed
    bool m_nextPressed = false;                 // "Next" drawn pressed
    std::vector<oruDropDownItem> m_items;       // in the order added
    wxString m_folder;                          // file mode's root folder; empty: list mode
    wxString m_shownLabel;                      // the label text drawn last

    wxDECLARE_DYNAMIC_CLASS(oruDropDown);
    wxDECLARE_EVENT_TABLE();
};

// One row of the expanded list: an item and where it sits in the drop-down and the window.
struct oruDropDownRow {
    oruDropDownItem item;
    int32_t sourcePosition = 0;  // the item's position in the drop-down
    wxRect rowRect;              // inside the window; width 0: not reachable by the pointer
};

// The borderless popup a drop-down opens with "All items...": rows of 16 pixels, at most 15
// visible, a scroll bar with a draggable thumb, the wheel, the drop-down's selection inverted
// and a dotted frame on the row under the pointer. A press inside chooses the row hovered
// last; it closes itself after a choice, 500 ms after the pointer left, or 100 ms after a
// press outside. Closing hides it at once; it is destroyed from the event loop.
class oruDropDownExpanded2 : public wxPopupWindow {
    friend class oruDropDown;  // cuts m_owner while it is destroyed

public:
    oruDropDownExpanded2();
    ~oruDropDownExpanded2() override;

    // Creates the window under `owner`, reads its items and places it over the owner.
    bool setup(oruDropDown* owner);
    void loadItems();
    bool Destroy() override;

    // State, for the owner and tests.
    const std::vector<oruDropDownRow>& rows() const { return m_rows; }
    int32_t firstRow() const { return m_firstRow; }
    int32_t currentRow() const { return m_currentRow; }
    int32_t hoverRow() const { return m_hoverRow; }
    int32_t visibleRows() const { return m_geometry.visibleRows; }
    const wxRect& thumbRect() const { return m_thumbRect; }
    bool dragging() const { return m_dragging; }
    // Renders the list image now (a paint does it when needed), so the row and thumb
    // rectangles are known.
    void render();

private:
    void dropImage();
    void layoutRows();  // the visible rows' rectangles for m_firstRow
    void close();
    void OnLeaveWindow(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnButtonUp(wxMouseEvent& event);
    void OnButtonDown(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent&) {}
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    wxWeakRef<oruDropDown> m_owner;               // the drop-down that opened the list
    wxTimer m_closeTimer;                         // id 501, one-shot
    std::unique_ptr<oruBitmap> m_listImage;       // rendered rows and scroll bar; null: render again
    std::unique_ptr<oruBitmap> m_gloss;           // 300 x 96
    std::unique_ptr<oruBitmap> m_thumbGlow;       // 24 x 24
    std::unique_ptr<oruBitmap> m_thumbGlowActive; // 32 x 32
    int32_t m_currentRow = -1;                    // row of the owner's selection; -1: none
    int32_t m_hoverRow = -1;                      // row last under the pointer; -1: none
    int32_t m_firstRow = 0;                       // first visible row
    oruExpandedGeometry m_geometry{0};            // visible rows, scrolling, bar width
    wxRect m_thumbRect;                           // the thumb; all 0 before the first render
    bool m_dragging = false;                      // the thumb is being dragged
    bool m_thumbHover = false;                    // the pointer is over the thumb
    int32_t m_dragStartY = 0;                     // pointer y at the drag's start
    int32_t m_dragStartRow = 0;                   // first row at the drag's start
    bool m_extra = false;                         // the owner shows values (label column at 32)
    wxColour m_foreground, m_background;          // the owner's colours
    std::vector<oruDropDownRow> m_rows;           // one per owner item

    wxDECLARE_EVENT_TABLE();
};

// The text field of the item editor: Escape becomes a text-enter command that writes nothing.
class oruDropDownTextCtrl : public wxTextCtrl {
public:
    using wxTextCtrl::wxTextCtrl;
    bool m_escaped = false;  // the last key was Escape

private:
    void OnChar(wxKeyEvent& event);
    wxDECLARE_EVENT_TABLE();
};

// The item editor: one text field as wide as the drop-down and a "Done" button, at the
// drop-down's top-left corner. Enter or "Done" writes the text into the target; Escape, or
// a press on the dialog's own surface first, leaves it unchanged.
class oruDropDownEditable : public wxDialog {
public:
    // Builds the dialog for `target` (not owned), `width` pixels wide at `screenPosition`.
    oruDropDownEditable(wxWindow* parent, const wxPoint& screenPosition, int width, wxString* target);

    oruDropDownTextCtrl* textCtrl() const { return m_textCtrl; }
    // Writes the field's text into the target unless Escape came first; the target is then
    // forgotten either way.
    void assimilate();
    void OnEnter(wxCommandEvent& event);

private:
    void OnMouseClick(wxMouseEvent& event);
    void OnButtonOk(wxCommandEvent& event);
    void OnButtonCancel(wxCommandEvent& event);
    void endDialog();
    void OnShow(wxShowEvent& event);

    wxPoint m_screenPosition;                  // the drop-down's top-left corner on screen
    wxString* m_target = nullptr;              // the label "Done" or Enter overwrites; not owned
    oruDropDownTextCtrl* m_textCtrl = nullptr; // the text field (child window)

    wxDECLARE_EVENT_TABLE();
};

class oruDropDownXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruDropDownXmlHandler);
};
