/*
 * Turns sample arrays into a composed picture in two layers, a cached background and curve points
 * cached per curve, with markers and the rubber band drawn on top. Setters store values and mark
 * the background stale, and setCurve copies samples, recomputes the scales' data extents and asks
 * for a refresh. OnDoComposeBitmap then does the work, rebuilding just the caches that were
 * invalidated. The mouse handlers keep two band corners and, on release, turn them into zoom
 * limits on both scales, after which points and background are rebuilt. Ranges, warps and the
 * waveform mode shape the cached points, so they belong before the curves in the call order.
 */
#include "oruGraph.h"

#include <algorithm>
#include <cmath>

#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruLog.h"
#include "oruPopupMenu.h"

namespace {
const oruColour kBlack(0, 0, 0);

// Must name the same resource id as the EVT_MENU entry below, or the menu command would not reach
// OnZoomOutFull.
int zoomOutFullId() { return wxXmlResource::GetXRCID("IDS_ZOOM_OUT_FULL"); }
}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(oruGraph, oruControl);

// clang-format off
wxBEGIN_EVENT_TABLE(oruGraph, oruControl)
    EVT_MENU(XRCID("IDS_ZOOM_OUT_FULL"), oruGraph::OnZoomOutFull)
    EVT_SIZE(oruGraph::OnSize)
wxEND_EVENT_TABLE()
// clang-format on

oruGraph::oruGraph() { setDefaults(); }

oruGraph::oruGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                   const wxValidator& validator, const wxString& name)
    : oruControl(parent, id, pos, size, style, validator, name)
{
    setDefaults();
}

oruGraph::~oruGraph() = default;

// Shared by both constructors; the remaining fields start from their initialisers in the class.
void oruGraph::setDefaults()
{
    // Requests a first composition even if no setter is called.
    m_dirty = true;
    for (Marker& m : m_markers) m.text.clear();
}

// Guards the index before it is used on the fixed-size array, which does no checking of its own.
bool oruGraph::validCurve(int curve) const
{
    if (curve >= 0 && curve < kOruGraphCurves) return true;
    ORU_LOG(ORU_LOG_BUG, "Graph curve %d out of range", curve);
    return false;
}

bool oruGraph::validScale(int scale) const
{
    if (scale == 0 || scale == 1) return true;
    ORU_LOG(ORU_LOG_BUG, "Graph scale %d out of range", scale);
    return false;
}

// ---- Curves and markers.

void oruGraph::beginCurve(int count, int curve, wxColour colour, int scale)
{
    // The indices were checked by setCurve, so they are used directly here.
    Curve& c = m_curves[size_t(curve)];
    // Sized to count before copying, because setCurve writes through the existing elements.
    c.samples.assign(size_t(count), 0.0f);
    c.held = true;
    c.shown = true;
    c.scale = scale;
    c.colour = colour;
    // New samples make the old pixel points wrong, whatever their number.
    c.points.clear();
    c.pointsBuilt = false;
}

void oruGraph::endCurve(int refreshMode)
{
    // Extents must be current before the refresh, since a y range without usable limits is taken
    // from them while the points are built.
    updateDataExtents();
    refreshGraph(refreshMode);
}

void oruGraph::setCurve(const float* samples, int count, int refreshMode, int curve, wxColour colour, int scale)
{
    setCurve(samples, nullptr, count, refreshMode, curve, colour, scale);
}

void oruGraph::setCurve(const double* samples, int count, int refreshMode, int curve, wxColour colour, int scale)
{
    setCurve(nullptr, samples, count, refreshMode, curve, colour, scale);
}

void oruGraph::setCurve(const float* samplesF, const double* samplesD, int count, int refreshMode, int curve,
                        wxColour colour, int scale)
{
    if (!validCurve(curve) || !validScale(scale)) return;
    // Hiding still goes through endCurve, so a hidden curve stops contributing to its scale's data
    // extent.
    if ((!samplesF && !samplesD) || count <= 0) {
        // A count of 0 is an accepted way to hide a curve; a negative one hides it too but is
        // logged.
        if (count < 0) ORU_LOG(ORU_LOG_BUG, "Graph curve with %d samples", count);
        m_curves[size_t(curve)].shown = false;
        endCurve(refreshMode);
        return;
    }
    beginCurve(count, curve, colour, scale);
    std::vector<float>& s = m_curves[size_t(curve)].samples;
    if (samplesF) std::copy(samplesF, samplesF + count, s.begin());
    // Doubles are narrowed one by one to the float storage used for drawing.
    if (samplesD)
        for (int k = 0; k < count; ++k) s[size_t(k)] = float(samplesD[k]);
    endCurve(refreshMode);
}

void oruGraph::updateDataExtents()
{
    // Cleared first because includeData only widens an extent; without this, old peaks would keep
    // the range large after a curve shrinks.
    for (oruGraphScale& s : m_scales) s.hasData = false;
    for (const Curve& c : m_curves)
        if (c.held && c.shown) m_scales[size_t(c.scale)].includeData(c.samples.data(), int(c.samples.size()));
}

void oruGraph::refreshGraph(int mode)
{
    // Mode 0 lets a caller set several curves and pay for one composition at the last of them.
    if (mode == 0) return;
    refreshControl(mode == 1);
}

void oruGraph::addMarker(float x, float y, const wxString& text, bool refresh, int scale)
{
    // Slots fill from 0 upwards and are emptied together, so an empty slot 0 means there are no
    // markers. The composition relies on that when it tests slot 0 alone.
    for (Marker& m : m_markers) {
        // An empty text is what marks a slot free, so a marker added with an empty text does not
        // occupy one.
        if (!m.text.empty()) continue;
        m.text = text;
        m.x = x;
        m.y = y;
        m.scale = scale;
        break;
    }
    if (refresh) refreshControl(true);
}

void oruGraph::clearMarkers()
{
    // Position and scale stay behind, harmless because a slot without text is skipped.
    for (Marker& m : m_markers) m.text.clear();
}

// ---- Setters: fields only.

void oruGraph::setXRange(float min, float max, int scale)
{
    if (!validScale(scale)) return;
    m_scales[size_t(scale)].xMin = min;
    m_scales[size_t(scale)].xMax = max;
    // Grid labels depend on the range. Points already built are not dropped here, so set the range
    // before handing over the curves.
    m_backgroundDirty = true;
}

void oruGraph::setYRange(float min, float max, int scale)
{
    if (!validScale(scale)) return;
    m_scales[size_t(scale)].yMin = min;
    m_scales[size_t(scale)].yMax = max;
    m_backgroundDirty = true;
}

void oruGraph::setXUnit(const wxString& unit, int scale)
{
    if (!validScale(scale)) return;
    m_sides[size_t(scale)].xUnit = unit;
    m_backgroundDirty = true;
}

void oruGraph::setYUnit(const wxString& unit, int scale)
{
    if (!validScale(scale)) return;
    m_sides[size_t(scale)].yUnit = unit;
    m_backgroundDirty = true;
}

void oruGraph::setXLinearity(float factor, int scale)
{
    if (!validScale(scale)) return;
    m_scales[size_t(scale)].xWarp = factor;
    // The warp moves the values printed at the evenly spaced grid lines, hence the new background;
    // as with the ranges, built points are left as they are.
    m_backgroundDirty = true;
}

void oruGraph::setYLinearity(float factor, int scale)
{
    if (!validScale(scale)) return;
    m_scales[size_t(scale)].yWarp = factor;
    m_backgroundDirty = true;
}

void oruGraph::setScaleColour(wxColour colour, int scale)
{
    if (!validScale(scale)) return;
    m_sides[size_t(scale)].colour = colour;
    // A separate flag is needed because black is a legitimate colour and also the default one.
    m_sides[size_t(scale)].colourOn = true;
}

void oruGraph::setXLimits(float min, float max)
{
    // The limits are read when points are next built.
    m_xLimitMin = min;
    m_xLimitMax = max;
}

void oruGraph::setWaveform(bool waveform)
{
    // Returning early keeps the point caches when nothing changes.
    if (waveform == m_waveform) return;
    m_waveform = waveform;
    // Envelope and single-value columns give different points for the same samples, so the cached
    // ones cannot be reused.
    dropPoints();
}

void oruGraph::dropPoints()
{
    for (Curve& c : m_curves) {
        c.points.clear();
        // Kept apart from the vector being empty: a curve with no drawable sample yields no
        // points, and the flag stops it from being rebuilt at each composition.
        c.pointsBuilt = false;
    }
}

// ---- Skin and drawing.

bool oruGraph::OnLoadBitmaps()
{
    // The highlight already loaded means there is nothing new to report.
    if (m_highlight) return false;
    const wxString root = oruGetDataRoot();
    const wxString highlightPath = wxString::Format("%s/%s/graph_highlight_%d.jpg", root, BITMAP_PATH, int(Type));
    if (wxFileExists(highlightPath)) {
        oruAddImageHandlers();
        wxImage image(highlightPath, wxBITMAP_TYPE_ANY);
        const wxSize size = GetSize();
        // A control without an area cannot hold a scaled picture, so the highlight is left out.
        if (image.IsOk() && size.x > 0 && size.y > 0) {
            image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
            auto highlight = std::make_unique<oruBitmap>();
            // Only a successful conversion is handed to m_highlight; otherwise the pointer stays
            // null and drawing goes on without a highlight.
            if (oruBitmapSetFromImage(*highlight, image)) {
                highlight->setAlpha(1.0f);
                m_highlight = std::move(highlight);
            }
        }
    }
    const wxString markerPath = wxString::Format("%s/%s/graph_circle_%d.jpg", root, BITMAP_PATH, int(Type));
    if (wxFileExists(markerPath)) m_marker = oruLoadBitmap(markerPath);
    if (m_highlight) {
        // The plot takes its size from the scaled highlight so that the two cover each other
        // exactly.
        m_width = m_highlight->GetWidth();
        m_height = m_highlight->GetHeight();
    }
    return true;
}

void oruGraph::drawBackground()
{
    oruBitmap& b = *m_background;
    const oruColour background(m_backgroundColour);
    // The grid is a mix of background and black, so it follows the background colour instead of
    // being fixed.
    const oruColour grid = oruMixColours(kBlack, background, 0.15f);
    const oruColour axis = oruMixColours(background, kBlack, 0.5f);
    // A scale's own colour wins for its labels and axis; without one they use the neutral axis
    // colour.
    auto labelColour = [&](int i) { return m_sides[size_t(i)].colourOn ? oruColour(m_sides[size_t(i)].colour) : axis; };
    const int width = m_width, height = m_height;

    b.fillRows(background, 0, 0, 10000, 10000, 1.0f);
    b.fontSize = 12;
    b.fontBold = false;
    int w = 0, h = 0;
    for (int i = 0; i < 2; ++i) {
        const oruGraphScale& s = m_scales[size_t(i)];
        b.textColour = labelColour(i);
        // The y unit switches a whole side on: without it the scale gets neither grid nor labels,
        // though its curves are still drawn.
        if (m_sides[size_t(i)].yUnit.empty()) continue;
        const int H = s.plotHeight(height);
        if (H <= 0 || s.plotWidth(width) <= 0) continue;
        b.getTextWidth(m_sides[size_t(i)].yUnit, &w, &h);
        // Right-aligned 2 pixels before the left margin for scale 0, or 2 pixels from the
        // control's right edge for scale 1.
        b.drawText(m_sides[size_t(i)].yUnit, i == 0 ? s.hMargin - w - 2 : width - w - 2, 2, 1.0f);
        const std::vector<float> values = oruGraphYGridValues(s, height);
        // A positive height gives at least two values, so the divisor is at least 1.
        const float step = float(H) / float(values.size() - 1);
        // Ticks are 3 pixels long and lie outside the plot: they end at the left edge for scale 0
        // and start at the right edge for scale 1.
        const int tick = i == 0 ? s.hMargin - 3 : width - s.hMargin;
        for (size_t k = 0; k < values.size(); ++k) {
            // Values run from the top down, so k = 0 is the highest value, at vMargin.
            const float y = float(s.vMargin) + float(k) * step;
            b.drawLine(float(s.hMargin), y, float(width - s.hMargin), y, grid, 1.0f);
            b.drawLine(float(tick), y, float(tick + 3), y, labelColour(i), 1.0f);
            const wxString text = oruGraphAxisLabel(values[k], m_sides[size_t(i)].yUnit.utf8_string(), true);
            b.getTextWidth(text, &w, &h);
            // Subtracting the text height puts the bottom of the label on its grid line.
            b.drawText(text, i == 0 ? s.hMargin - w - 2 : width - s.hMargin + 4,
                       int(float(s.vMargin - h) + float(k) * step), 1.0f);
        }
    }
    const oruGraphScale& s0 = m_scales[0];
    const int W = s0.plotWidth(width);
    if (W > 0 && s0.plotHeight(height) > 0) {
        // Lines are evenly spaced in pixels; a warp shows up in the values printed beneath them,
        // not in the spacing.
        const std::vector<float> values = oruGraphXGridValues(s0, width);
        const float step = float(W) / float(values.size() - 1);
        b.textColour = axis;
        for (size_t k = 0; k < values.size(); ++k) {
            const float x = float(s0.hMargin) + float(k) * step;
            b.drawLine(x, float(s0.vMargin), x, float(height - s0.vMargin + 5), grid, 1.0f);
            b.drawLine(x, float(height - s0.vMargin), x, float(height - s0.vMargin + 5), axis, 1.0f);
            const wxString text = oruGraphAxisLabel(values[k], m_sides[0].xUnit.utf8_string(), false);
            b.getTextWidth(text, &w, &h);
            // Centred on its line with a shift of 3 pixels: a label 30 wide starts 12 pixels left
            // of the line.
            b.drawText(text, int(float(3 - w / 2 + s0.hMargin) + float(k) * step), height - s0.vMargin + 5, 1.0f);
        }
        b.getTextWidth(m_sides[0].xUnit, &w, &h);
        b.drawText(m_sides[0].xUnit, width - w - 2, height - s0.vMargin + 5, 1.0f);
        // Axes come after the grid so that its paler lines do not cover them.
        for (int i = 0; i < 2; ++i) {
            const oruGraphScale& s = m_scales[size_t(i)];
            b.drawLine(float(s.hMargin), float(height - s.vMargin), float(width - s.hMargin),
                       float(height - s.vMargin), axis, 1.0f);
            if (m_sides[size_t(i)].yUnit.empty()) continue;
            const float a = float(i == 0 ? s.hMargin : width - s.hMargin);
            b.drawLine(a, float(height - s.vMargin), a, float(s.vMargin), labelColour(i), 1.0f);
        }
    }
    b.drawBevelFrame(oruRect{0, 0, width, height}, background, true);
    // Added last and faintly, at an eighth of its strength, so it lies over grid and labels as
    // well as the plain background.
    if (m_highlight) b.drawBitmapAdd(m_highlight.get(), 0, 0, 0.125f);
}

bool oruGraph::OnDoComposeBitmap()
{
    if (!m_image) return true;
    // A new size needs a new bitmap; a stale background of the right size is redrawn in place.
    if (!m_background || m_background->GetWidth() != m_width || m_background->GetHeight() != m_height) {
        m_background = std::make_unique<oruBitmap>(m_width, m_height);
        drawBackground();
    } else if (m_backgroundDirty) {
        drawBackground();
    }
    m_backgroundDirty = false;
    // Starting from a clean copy removes the previous curves, markers and band without redrawing
    // the grid.
    m_image->copyPixelsFrom(m_background.get());

    // Waveform mode takes precedence over markers. The mode is used only when a curve's points are
    // built, so cached points keep the mode they were built with.
    const oruGraphColumns columns = m_waveform                   ? oruGraphColumns::Envelope
                                    : !m_markers[0].text.empty() ? oruGraphColumns::Peak
                                                                 : oruGraphColumns::Sample;
    // A waveform's envelopes cover each other: scale 0's curves (the measured output) go last, on top.
    for (int step = 0; step < 2; ++step) {
        const int i = m_waveform ? 1 - step : step;
        const oruGraphScale& s = m_scales[size_t(i)];
        // Counting down leaves the lowest-numbered curve of a scale on top, so curve 0 is not
        // hidden by the others on its scale.
        for (int k = kOruGraphCurves - 1; k >= 0; --k) {
            Curve& c = m_curves[size_t(k)];
            if (!c.held || c.scale != i || !c.shown) continue;
            if (!c.pointsBuilt) {
                c.points = oruGraphBuildPoints(c.samples.data(), int(c.samples.size()), s, m_width, m_height,
                                               columns, m_xLimitMin, m_xLimitMax);
                c.pointsBuilt = true;
            }
            if (c.points.empty()) continue;
            // A colour set for the scale overrides the one given with the curve.
            const oruColour colour = m_sides[size_t(i)].colourOn ? oruColour(m_sides[size_t(i)].colour) : oruColour(c.colour);
            // Points are relative to the plot area, so the scale's margins are added here as the
            // offset.
            m_image->drawPolyline(int(c.points.size()), c.points.data(), colour, 0.5f, s.hMargin, s.vMargin);
        }
    }

    m_image->fontSize = 11;
    m_image->fontBold = false;
    if (!m_markers[0].text.empty()) {
        int w = 0, h = 0;
        for (int i = 0; i < 2; ++i) {
            const oruGraphScale& s = m_scales[size_t(i)];
            const int W = s.plotWidth(m_width), H = s.plotHeight(m_height);
            // Half background, half scale colour, so the connecting lines stay weaker than the
            // curves.
            const oruColour line = oruMixColours(oruColour(m_backgroundColour), oruColour(m_sides[size_t(i)].colour), 0.5f);
            for (size_t j = 0; j < m_markers.size(); ++j) {
                const Marker& m = m_markers[j];
                if (m.text.empty() || m.scale != i || W <= 0 || H <= 0) continue;
                const float fx = float(s.hMargin) + s.xToPixel(m.x, W);
                const float fy = float(s.vMargin) + s.yToPixel(m.y, H);
                // A warped scale can give NaN for a value below the view, because the logarithm
                // has no result there.
                if (!std::isfinite(fx) || !std::isfinite(fy)) continue;
                // Clamped while still float, since converting a float outside the int range is
                // undefined.
                const int px = int(std::clamp(fx, -1e6f, 1e6f)), py = int(std::clamp(fy, -1e6f, 1e6f));
                if (m_marker)
                    m_image->drawBitmap(m_marker.get(), px - m_marker->GetWidth() / 2, py - m_marker->GetHeight() / 2, 1.0f);
                m_image->getTextWidth(m.text, &w, &h);
                // Ends 5 pixels left of the text at about half its height. Texts are 14 pixels
                // apart: slot 2 starts at y = 33.
                m_image->drawLine(float(px), float(py), float(m_width - w - 10), float(h / 2 + 14 * int(j) + 5), line,
                                  0.5f);
            }
            for (size_t j = 0; j < m_markers.size(); ++j) {
                if (m_markers[j].text.empty()) continue;
                m_image->getTextWidth(m_markers[j].text, &w, &h);
                m_image->drawText(m_markers[j].text, m_width - w - 5, 14 * int(j) + 5, 1.0f);
            }
        }
    }
    // Comes last because inversion works on the finished pixels beneath it.
    drawRubberBand();
    return true;
}

wxRect oruGraph::rubberBand() const
{
    // A band without width or height counts as none, so a plain click or a straight drag neither
    // draws nor zooms.
    if (m_bandStartX == m_bandX || m_bandStartY == m_bandY) return wxRect();
    // Corners are sorted because a drag can go in any direction: from (120, 80) to (40, 30) gives
    // x 40, y 30, width 80, height 50.
    const int left = std::min(m_bandStartX, m_bandX), right = std::max(m_bandStartX, m_bandX);
    const int top = std::min(m_bandStartY, m_bandY), bottom = std::max(m_bandStartY, m_bandY);
    return wxRect(left, top, right - left, bottom - top);
}

// A dotted outline that inverts what lies under it, so it shows over any picture.
void oruGraph::drawRubberBand()
{
    const wxRect r = rubberBand();
    if (r.IsEmpty()) return;
    auto invert = [&](int x, int y) {
        // Bounds are tested before a pixel is touched, as a drag may leave the control. The parity
        // test skips every second pixel, which makes the dots.
        if (x < 0 || y < 0 || x >= m_image->GetWidth() || y >= m_image->GetHeight() || ((x + y) & 1)) return;
        uint8_t red, green, blue, alpha;
        m_image->getPixel(x, y, red, green, blue, alpha);
        m_image->setPixel(x, y, uint8_t(255 - red), uint8_t(255 - green), uint8_t(255 - blue), alpha);
    };
    const int right = r.x + r.width, bottom = r.y + r.height;
    // Clipped to just around the image so that a pointer far outside does not cost a long loop.
    for (int x = std::max(r.x, -1); x <= std::min(right, m_image->GetWidth()); ++x) {
        invert(x, r.y);
        invert(x, bottom);
    }
    // Leaves out both corner rows, already inverted by the loop above; inverting them again would
    // restore the original pixels.
    for (int y = std::max(r.y + 1, -1); y <= std::min(bottom - 1, m_image->GetHeight()); ++y) {
        invert(r.x, y);
        invert(right, y);
    }
}

void oruGraph::OnPaintControl(wxDC&) {}  // the rubber band is part of the composed image

// ---- Mouse, menu, size.

void oruGraph::OnLDownControl(wxMouseEvent& event)
{
    // Both corners start at the pointer, so the band is empty until the pointer has moved both
    // ways.
    m_bandStartX = m_bandX = event.GetX();
    m_bandStartY = m_bandY = event.GetY();
    m_dirty = true;
    Refresh(false);
}

void oruGraph::OnMotionControl(wxMouseEvent& event)
{
    if (m_pressed) {
        m_bandX = event.GetX();
        m_bandY = event.GetY();
        // The band is part of the composed image, so a repaint alone would show the old one.
        m_dirty = true;
        Refresh(false);
    }
    const wxString text = readout(event.GetX(), event.GetY());
    if (text.empty()) {
        // Clears the text as well as closing the window, so no stale reading remains when the
        // pointer leaves the plot.
        setTipText(wxString(), false);
        closeTipWindow();
    } else {
        setTipText(text, true);
    }
}

void oruGraph::OnLUpControl(wxMouseEvent&)
{
    const wxRect r = rubberBand();
    if (r.IsEmpty()) return;
    const int left = r.x, right = r.x + r.width, top = r.y, bottom = r.y + r.height;
    for (oruGraphScale& s : m_scales) {
        const int W = s.plotWidth(m_width), H = s.plotHeight(m_height);
        if (W <= 0 || H <= 0) continue;
        float lo, hi, c, ylo, yhi;
        // The current view is copied before the zoom fields are overwritten, as both views are
        // read from those fields. Zooming again therefore narrows the present view rather than the
        // full range.
        s.xView(lo, hi, c);
        s.yView(ylo, yhi);
        // Pixel rows grow downwards, so the band's bottom gives the minimum. In a view of 0..100
        // over 200 rows, a band from row 50 to row 150 of the plot gives 25..75.
        s.zoomYMin = ylo + (yhi - ylo) * ((float(H) - float(bottom - s.vMargin)) / float(H));
        s.zoomYMax = ylo + (yhi - ylo) * ((float(H) - float(top - s.vMargin)) / float(H));
        // Undoing the warp makes the new limits match the values under the band's edges.
        s.zoomXMin = lo + oruGraphUnwarp(float(left - s.hMargin) / float(W), c) * (hi - lo);
        s.zoomXMax = lo + oruGraphUnwarp(float(right - s.hMargin) / float(W), c) * (hi - lo);
    }
    m_backgroundDirty = true;
    // Equal corners make rubberBand empty, so the band disappears with the next composition.
    m_bandStartX = m_bandX = m_bandStartY = m_bandY = 0;
    dropPoints();
    refreshControl(false);
}

void oruGraph::OnRightClickControl(wxMouseEvent&)
{
    auto* menu = new wxMenu;
    menu->Append(zoomOutFullId(), _("Zoom out full"), wxString());
    oruPopupMenu::show(this, menu);
}

void oruGraph::OnZoomOutFull(wxCommandEvent&)
{
    // Clears the zoom on both scales; the ranges set by the callers are kept and become the view
    // again.
    for (oruGraphScale& s : m_scales) s.zoomXMin = s.zoomXMax = s.zoomYMin = s.zoomYMax = 0.0f;
    m_bandStartX = m_bandX = m_bandStartY = m_bandY = 0;
    m_backgroundDirty = true;
    dropPoints();
    refreshControl(false);
}

void oruGraph::OnSize(wxSizeEvent&)
{
    const wxSize size = GetClientSize();
    m_width = size.x;
    m_height = size.y;
    // Background and image are tied to the old size; dropping them forces both to be made anew.
    m_background.reset();
    m_image.reset();
    dropPoints();
    refreshControl(true);
}

// ---- Read-out.

wxString oruGraph::formatSI(float x, const wxString& format)
{
    return wxString::FromUTF8(oruGraphFormatSI(x, format.empty() ? std::string("%.2f") : format.utf8_string()));
}

bool oruGraph::findBandwidth(int s, float drop, int curve, float& lo, float& hi) const
{
    // Set before any check, so a caller that ignores the result still finds -1 for a missing edge.
    lo = hi = -1.0f;
    if (!validCurve(curve)) return false;
    const Curve& c = m_curves[size_t(curve)];
    if (!c.held) return false;
    float xlo, xhi;
    // Samples span the full range, not the zoomed view, so zooming does not change the reported
    // band.
    m_scales[0].fullX(xlo, xhi);
    return oruGraphFindBandwidth(c.samples.data(), int(c.samples.size()), s, drop, xlo, xhi, lo, hi);
}

wxString oruGraph::readout(int x, int y) const
{
    const oruGraphScale& s = m_scales[0];
    const int W = s.plotWidth(m_width), H = s.plotHeight(m_height);
    const int px = x - s.hMargin, py = y - s.vMargin;
    const Curve& c = m_curves[0];
    // Right and bottom limits are exclusive, which also rejects a plot area with no width or
    // height.
    if (px < 0 || px >= W || py < 0 || py >= H || !c.held || c.samples.empty()) return wxString();
    const float xv = s.pixelToX(float(px), W);
    // The pixel is first turned into an x value of the current view, then into an index over the
    // full range. With 1000 samples over 0..20000, x = 5010 gives 250.5, so sample 250.
    const int index = s.sampleIndex(xv, int(c.samples.size()));
    const float g = c.samples[size_t(index)];
    // This is the height under the pointer, whereas g is the curve's own value at that x; the tip
    // shows both.
    const float yv = s.pixelToY(float(py), H);
    // In the unit shown: an engineering prefix only where the unit takes one.
    auto inUnit = [](float v, const wxString& unit) {
        return oruGraphUnitTakesPrefix(unit.utf8_string()) ? formatSI(v, "%.2f") : wxString::Format("%.2f", double(v));
    };
    const wxString X = inUnit(xv, m_sides[0].xUnit), Y = inUnit(yv, m_sides[0].yUnit), V = inUnit(g, m_sides[0].yUnit);
    // Units are plain text joined to the numbers, never a format.
    wxString text = "Cursor position: " + X + m_sides[0].xUnit + " = " + Y + m_sides[0].yUnit;
    text += "\n\nGraph values: " + X + m_sides[0].xUnit + " = " + V + m_sides[0].yUnit;
    if (m_sides[0].yUnit == "dB") {
        float lo, hi;
        // The result is ignored on purpose of the display: a band with one known edge is still
        // shown, with < or > for the other.
        findBandwidth(index, 3.0f, 0, lo, hi);
        if (lo >= 0.0f || hi >= 0.0f) {
            const wxString lower = lo >= 0.0f ? wxString::Format("%.0f", double(lo)) : wxString("<");
            const wxString upper = hi >= 0.0f ? wxString::Format("%.0f", double(hi)) : wxString(">");
            text += "\nBandwidth: " + lower + " - " + upper + " Hz (+/-3dB)";
        }
    }
    return text;
}

// ---- Resource handler.

wxIMPLEMENT_DYNAMIC_CLASS(oruGraphXmlHandler, wxXmlResourceHandler);

// Parameters that are absent leave the control's defaults alone. The window is created first, and
// the settings are then applied to it.
wxObject* oruGraphXmlHandler::DoCreateResource()
{
    XRC_MAKE_INSTANCE(graph, oruGraph);
    createControlWindow(graph);
    if (HasParam("BITMAP_PATH")) {
        wxString dir = GetText("BITMAP_PATH");
        // One trailing separator is removed because OnLoadBitmaps inserts its own slash after the
        // directory.
        if (dir.EndsWith("/"))
            dir.RemoveLast();
        else if (dir.EndsWith("\\"))
            dir.RemoveLast();
        graph->BITMAP_PATH = dir;
        // Has to follow the assignment, as the picture paths are built from BITMAP_PATH.
        graph->reloadBitmaps();
    }
    if (HasParam("TYPE")) graph->setType(int32_t(GetLong("TYPE", 0)));
    // Resources can warp scale 0; scale 1 is left to setXLinearity and setYLinearity.
    if (HasParam("ALINEARITY_X")) graph->setXLinearity(getFloat("ALINEARITY_X"), 0);
    if (HasParam("ALINEARITY_Y")) graph->setYLinearity(getFloat("ALINEARITY_Y"), 0);
    SetupWindow(graph);
    return graph;
}

bool oruGraphXmlHandler::CanHandle(wxXmlNode* node) { return IsOfClass(node, "oruGraph"); }
