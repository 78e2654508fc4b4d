#pragma once
// oruGraph: the measurement tools' plot. Up to eight curves of equally spaced samples
// against two independent scales (scale 0 on the left, scale 1 on the right, each with its
// own x and y range, units, x warp and colour), a grid with engineering labels (scale 0's x
// grid; each scale's y grid when it has a y unit), up to twelve text markers at the top
// right, a rubber-band zoom on both scales with a "Zoom out full" context menu, and a tip that
// reads the value under the cursor, curve 0's value there and, for a "dB" plot, the band
// within 3 dB around it. The arithmetic is oruGraphScale.h.
//
// Drawing: grid, labels, frame and the skin's highlight are drawn into a background cache
// only when a setter, a zoom or a resize made them stale; each curve's points are built once
// per change of its samples, the size or the zoom, at most one point per pixel column. The
// setters change fields only: callers set ranges, units and warps, then the curves, then
// refreshGraph (or a refresh mode on the last setCurve). The rubber band is drawn into the
// composed image (inverting a device context is not available everywhere).
//
// Curve (0..7) and scale (0..1) indices are checked; a bad one is logged and ignored.
// GUI thread only.
#include <array>
#include <vector>

#include <wx/colour.h>
#include <wx/xrc/xmlres.h>

#include "oruControl.h"
#include "oruControlXmlHandler.h"
#include "oruGraphScale.h"

inline constexpr int kOruGraphCurves = 8;
inline constexpr int kOruGraphMarkers = 12;

class oruGraph : public oruControl {
public:
    oruGraph();
    oruGraph(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0, const wxValidator& validator = wxDefaultValidator,
             const wxString& name = wxControlNameStr);
    ~oruGraph() override;

    // Copies `count` samples into `curve` on `scale` and shows it; null samples or a count of
    // 0 hide the curve and keep its samples. Then refreshGraph(refreshMode).
    void setCurve(const float* samples, int count, int refreshMode, int curve, wxColour colour, int scale);
    void setCurve(const double* samples, int count, int refreshMode, int curve, wxColour colour, int scale);
    // samplesF is copied, then samplesD written over it; either may be null.
    void setCurve(const float* samplesF, const double* samplesD, int count, int refreshMode, int curve,
                  wxColour colour, int scale);
    // 0: nothing; 1: recompose and repaint now; other: at the next paint.
    void refreshGraph(int mode);
    // Into the first free slot (empty text); dropped when all 12 hold a text. scale 0 or 1
    // draws a point and a line to the text; another scale shows the text alone.
    void addMarker(float x, float y, const wxString& text, bool refresh, int scale);
    void clearMarkers();  // no repaint
    void setXRange(float min, float max, int scale);
    void setYRange(float min, float max, int scale);
    void setXUnit(const wxString& unit, int scale);
    void setYUnit(const wxString& unit, int scale);
    void setXLinearity(float factor, int scale);
    void setYLinearity(float factor, int scale);
    void setScaleColour(wxColour colour, int scale);  // every curve of the scale in it
    void setXLimits(float min, float max);            // columns outside get no point
    // The curves are waveforms: a pixel column that covers several samples draws from their
    // lowest to their highest, so both halves show however long the curve (otherwise a column
    // shows its first sample, or its largest while marker 0 holds a text).
    void setWaveform(bool waveform);

    // The tip text for the pointer at client (x, y); empty outside scale 0's plot area or
    // without samples in curve 0.
    wxString readout(int x, int y) const;
    // Engineering notation through a value format ("%.2f" when empty): 1500 → "1.50k".
    static wxString formatSI(float x, const wxString& format = wxString());
    // Around sample s of curve 0, the x values where it has fallen by `drop` (−1 when not).
    bool findBandwidth(int s, float drop, int curve, float& lo, float& hi) const;

    const oruGraphScale& scale(int i) const { return m_scales[size_t(i & 1)]; }
    const std::vector<oruPointF>& curvePoints(int curve) const { return m_curves[size_t(curve)].points; }
    const wxString& markerText(int slot) const { return m_markers[size_t(slot)].text; }
    wxRect rubberBand() const;  // empty when no band shows

    // ---- Hooks.
    void OnPaintControl(wxDC& dc) override;
    void OnLDownControl(wxMouseEvent& event) override;
    void OnRightClickControl(wxMouseEvent& event) override;
    void OnLUpControl(wxMouseEvent& event) override;
    void OnMotionControl(wxMouseEvent& event) override;
    bool handlesRightClick() override { return true; }
    bool OnLoadBitmaps() override;
    bool OnDoComposeBitmap() override;

private:
    struct Curve {
        std::vector<float> samples;     // equally spaced over the scale's full x range
        bool held = false;              // samples were given once
        wxColour colour;                // own colour
        int scale = 0;
        bool shown = false;
        std::vector<oruPointF> points;  // pixel cache relative to the plot area
        bool pointsBuilt = false;
    };
    struct Marker {
        float x = 0.0f, y = 0.0f;
        wxString text;  // empty: free slot
        int scale = 0;
    };
    struct Sides {
        wxString xUnit, yUnit;  // only scale 0's x unit shows; an empty y unit hides the y grid
        wxColour colour{0, 0, 0};
        bool colourOn = false;
    };

    void setDefaults();
    bool validCurve(int curve) const;
    bool validScale(int scale) const;
    void beginCurve(int count, int curve, wxColour colour, int scale);
    void endCurve(int refreshMode);
    void updateDataExtents();
    void dropPoints();
    void drawBackground();
    void drawRubberBand();
    void OnZoomOutFull(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);

    std::unique_ptr<oruBitmap> m_background;  // grid, labels and frame
    std::unique_ptr<oruBitmap> m_highlight;   // skin's highlight scaled to the control
    std::unique_ptr<oruBitmap> m_marker;      // picture on each marker point
    bool m_backgroundDirty = true;
    wxColour m_backgroundColour{215, 215, 210};
    std::array<Marker, kOruGraphMarkers> m_markers;
    std::array<oruGraphScale, 2> m_scales;
    std::array<Sides, 2> m_sides;
    std::array<Curve, kOruGraphCurves> m_curves;
    float m_xLimitMin = -1000000.0f, m_xLimitMax = 1000000.0f;
    bool m_waveform = false;  // see setWaveform
    int m_bandStartX = 0, m_bandX = 0, m_bandStartY = 0, m_bandY = 0;  // rubber band, client pixels

    wxDECLARE_DYNAMIC_CLASS(oruGraph);
    wxDECLARE_EVENT_TABLE();
};

class oruGraphXmlHandler : public oruControlXmlHandler {
public:
    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;

private:
    wxDECLARE_DYNAMIC_CLASS(oruGraphXmlHandler);
};
