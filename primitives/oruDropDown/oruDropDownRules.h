#pragma once
// The drop-down list's rules without a window: the label ellipsis, file-mode path matching,
// and the expanded item list's geometry (visible rows, first row, scroll thumb, wheel and
// drag limits) with its stable order by value. oruDropDown and oruDropDownExpanded2 draw and
// handle the mouse around these.
//
// wx base only; any thread.
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Rows of the expanded list.
inline constexpr int32_t kOruExpandedRowHeight = 16;   // pixels a row
inline constexpr int32_t kOruExpandedMaxRows = 15;     // rows visible at most
inline constexpr int32_t kOruExpandedWidth = 300;      // pixels
inline constexpr int32_t kOruExpandedMargin = 4;       // pixels above the first row (and below the last)
inline constexpr int32_t kOruExpandedScrollBar = 12;   // scroll bar width, pixels, while scrolling

// The text drawn for `text` in `width` pixels, `measure` giving a text's width: the text
// itself when it fits; else, trying ever fewer characters, an editable drop-down's beginning
// followed by "..." and a plain one's "..." followed by its end; "..." when nothing fits.
wxString oruDropDownEllipsis(const wxString& text, int32_t width, bool editable,
                             const std::function<int32_t(const wxString&)>& measure);

// Two file-mode paths name the same item: equal ignoring case, '/' and '\' alike.
bool oruDropDownSamePath(const wxString& a, const wxString& b);

// `path` relative to `folder` when it lies inside it, compared by whole components (ignoring
// case, '/' and '\' alike); nothing otherwise. The result uses the path's own spelling.
std::optional<wxString> oruDropDownRelativePath(const wxString& path, const wxString& folder);

// `folder` with the platform's separator added when it ends in none; '\' read as '/' where
// '/' is the separator. Empty stays empty (the drop-down stays in list mode).
wxString oruDropDownFolder(const wxString& folder);

// The expanded list's scroll state for `rowCount` rows.
struct oruExpandedGeometry {
    int32_t rowCount = 0;
    int32_t visibleRows = 0;    // rows shown: the row count, at most 15
    bool scrolling = false;     // more rows than visible
    int32_t scrollBarWidth = 0; // 12 while scrolling

    explicit oruExpandedGeometry(int32_t rows);
    int32_t height() const { return visibleRows * kOruExpandedRowHeight + 2 * kOruExpandedMargin; }
    // `first` limited to 0 .. rowCount − visibleRows.
    int32_t clampFirstRow(int32_t first) const;
    // The first row that shows `currentRow` near the middle (0 without a current row).
    int32_t firstRowFor(int32_t currentRow) const;
    // The first row after a wheel turn of `rotation` with `delta` a notch.
    int32_t afterWheel(int32_t first, int32_t rotation, int32_t delta) const;
    // The first row while dragging the thumb `dy` pixels from where it was at `startRow`.
    int32_t whileDragging(int32_t startRow, int32_t dy) const;
    // The thumb's top (from the track's top) and height - 1, in pixels, for `first`.
    void thumb(int32_t first, int32_t& offset, int32_t& size) const;
};

// Positions 0..n−1 of `values` in the list's order by value: ascending, equal values in their
// original order.
std::vector<int32_t> oruDropDownOrderByValue(const std::vector<int32_t>& values);
