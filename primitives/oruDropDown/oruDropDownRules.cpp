/*
 * These functions answer questions for a drop-down list by plain computation: what label text
 * fits, how file paths compare, and which rows of a long list to show. The path functions share
 * two helpers, one comparing whole strings and one splitting at separators. The geometry object
 * fixes its row counts when built; its methods take a first row and pass what they compute through
 * clampFirstRow, so a caller keeps the scroll position itself and feeds it back in.
 */
#include "oruDropDownRules.h"

#include <wx/filename.h>

#include <algorithm>
#include <numeric>

namespace {

// Only case and separator kind are levelled. Doubled or trailing separators still count, so "a//b"
// and "a/b" differ here although components() splits both alike.
wxString normalised(const wxString& path)
{
    wxString out = path;
    out.Replace("/", "\\");
    return out.Lower();
}

// The components of a path, empty ones (doubled or trailing separators) left out.
std::vector<wxString> components(const wxString& path)
{
    std::vector<wxString> out;
    wxString part;
    for (wxUniChar c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(part);
    return out;
}

}  // namespace

wxString oruDropDownEllipsis(const wxString& text, int32_t width, bool editable,
                             const std::function<int32_t(const wxString&)>& measure)
{
    const size_t n = text.length();
    // Starting at n + 1 makes the first pass see i == n, the whole text, and the test before the
    // decrement ends the loop after i == 0 without wrapping the unsigned index. For "Preset" the
    // second pass tries "Prese..." when editable, otherwise "...reset".
    for (size_t i = n + 1; i-- > 0;) {
        wxString candidate;
        if (i == n)
            candidate = text;
        else if (editable)
            candidate = text.Left(i) + "...";
        else
            candidate = "..." + text.Right(i);
        if (measure(candidate) <= width) return candidate;
    }
    return "...";
}

bool oruDropDownSamePath(const wxString& a, const wxString& b) { return normalised(a) == normalised(b); }

std::optional<wxString> oruDropDownRelativePath(const wxString& path, const wxString& folder)
{
    const std::vector<wxString> p = components(path), f = components(folder);
    // The folder itself is not inside itself, so equal component counts give nothing, as does a
    // folder made only of separators.
    if (f.empty() || p.size() <= f.size()) return std::nullopt;
    for (size_t i = 0; i < f.size(); ++i)
        if (p[i].CmpNoCase(f[i]) != 0) return std::nullopt;
    // An absolute folder only contains absolute paths (and a relative one relative paths).
    const bool pathAbsolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    // components() drops a leading separator, so "/a/b" and "a/b" have passed the loop above as
    // equal; only this comparison tells them apart.
    const bool folderAbsolute = !folder.empty() && (folder[0] == '/' || folder[0] == '\\');
    if (pathAbsolute != folderAbsolute) return std::nullopt;
    wxString relative;
    for (size_t i = f.size(); i < p.size(); ++i) {
        // A ".." after the matching folder part could lead back out of it, as in "skins/../other"
        // for the folder "skins", so the lexical match would prove nothing.
        if (p[i] == ".." || p[i] == ".") return std::nullopt;
        if (!relative.empty()) relative += wxFileName::GetPathSeparator();
        relative += p[i];
    }
    return relative;
}

wxString oruDropDownFolder(const wxString& folder)
{
    // The early return also keeps Last() below from being called on an empty string.
    if (folder.empty()) return folder;
    wxString out = folder;
    const wxUniChar separator = wxFileName::GetPathSeparator();
    if (separator == '/') out.Replace("\\", "/");
    if (out.Last() != '/' && out.Last() != '\\') out += separator;
    return out;
}

// The initialisers build on one another in the order the members are declared, so that order must
// stay. Twenty rows give 15 visible, scrolling on and a bar of 12; a negative count becomes 0.
oruExpandedGeometry::oruExpandedGeometry(int32_t rows)
    : rowCount(std::max<int32_t>(rows, 0)),
      visibleRows(std::min(rowCount, kOruExpandedMaxRows)),
      scrolling(visibleRows != rowCount),
      scrollBarWidth(scrolling ? kOruExpandedScrollBar : 0)
{
}

int32_t oruExpandedGeometry::clampFirstRow(int32_t first) const
{
    if (first <= 0) return 0;
    return std::min(first, rowCount - visibleRows);
}

int32_t oruExpandedGeometry::firstRowFor(int32_t currentRow) const
{
    // With 15 visible rows the current one gets 7 above it: row 20 of 40 gives 13. Near either end
    // the clamp wins.
    return clampFirstRow(currentRow - visibleRows / 2);
}

int32_t oruExpandedGeometry::afterWheel(int32_t first, int32_t rotation, int32_t delta) const
{
    if (delta == 0) return clampFirstRow(first);
    // Turning by one positive notch (120 / 120) gives -1, one row up. The cast cuts toward zero,
    // so half a notch moves nothing and its remainder is not kept.
    const int32_t step = static_cast<int32_t>(-static_cast<float>(rotation) / static_cast<float>(delta));
    return clampFirstRow(first + step);
}

int32_t oruExpandedGeometry::whileDragging(int32_t startRow, int32_t dy) const
{
    if (visibleRows == 0) return 0;
    // The track is 16 pixels a visible row and stands for all rows: 30 rows with 15 visible give
    // 30 / 240 = 0.125, so dragging 16 pixels moves two rows.
    const float rowsPerPixel = static_cast<float>(rowCount) / (16.0f * static_cast<float>(visibleRows));
    return clampFirstRow(static_cast<int32_t>(rowsPerPixel * static_cast<float>(dy) + static_cast<float>(startRow)));
}

void oruExpandedGeometry::thumb(int32_t first, int32_t& offset, int32_t& size) const
{
    const int32_t track = visibleRows * kOruExpandedRowHeight;
    if (rowCount == 0) {
        offset = size = 0;
        return;
    }
    const float count = static_cast<float>(rowCount);
    offset = static_cast<int32_t>(static_cast<float>(first) / count * static_cast<float>(track));
    size = static_cast<int32_t>(static_cast<float>(track) * (static_cast<float>(visibleRows) / count));
    // Twenty rows give a 240-pixel track and a 180-pixel thumb, so first = 5 lands at 60 and just
    // reaches the end. A larger first is held there.
    if (offset + size > track) offset = track - size;
}

std::vector<int32_t> oruDropDownOrderByValue(const std::vector<int32_t>& values)
{
    std::vector<int32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort moves positions and leaves the values alone: {3, 1, 3} gives {1, 0, 2}, the stable
    // sort keeping 0 before 2.
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return values[size_t(a)] < values[size_t(b)]; });
    return order;
}
