/*
 * Draws one or two sampled curves in a modal graph window. The double-precision showCurves
 * converts its samples to float and passes them to the float form, which checks the key gate,
 * builds the window, frames each curve on its own axis set and blocks until the window is closed.
 * The graph child is created by CreateControls, which Create hands to oruEditorCreate, so the
 * graph can be used only after Create has run.
 */
#include "oruAutoGraph.h"

#include <algorithm>

#include <wx/sizer.h>
#include <wx/utils.h>

#include "oruGraph.h"
#include "orucSampleBuffer.h"

namespace {

// Adapts wxGetKeyState, which takes a wxKeyCode, to the plain int signature of the replaceable
// keyState pointer.
bool systemKeyState(int keyCode) { return wxGetKeyState(wxKeyCode(keyCode)); }

// One axis set framed around `values`: x over from .. to, y 10 % beyond the data.
void frame(oruGraph* graph, const float* values, int count, float from, float to, float warp, const wxString& xUnit,
           const wxString& yUnit, int set)
{
    // With no samples both limits stay 0, because min_element would return the end pointer, which
    // must not be dereferenced.
    float lo = 0.0f, hi = 0.0f;
    if (count > 0) {
        lo = *std::min_element(values, values + count);
        hi = *std::max_element(values, values + count);
    }
    graph->setXUnit(xUnit, set);
    graph->setYUnit(yUnit, set);
    graph->setXRange(from, to, set);
    // Data from -20 to 10 spans 30, so the axis runs from -23 to 13.
    graph->setYRange(lo - oruAutoGraph::kMargin * (hi - lo), hi + oruAutoGraph::kMargin * (hi - lo), set);
    graph->setXLinearity(warp, set);
}

} // namespace

bool (*oruAutoGraph::keyState)(int keyCode) = systemKeyState;

wxIMPLEMENT_DYNAMIC_CLASS(oruAutoGraph, wxDialog);

wxBEGIN_EVENT_TABLE(oruAutoGraph, wxDialog)
    EVT_CLOSE(oruAutoGraph::OnCloseWindow)
wxEND_EVENT_TABLE()

oruAutoGraph::oruAutoGraph() = default;

oruAutoGraph::oruAutoGraph(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                           const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool oruAutoGraph::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                          const wxSize& size, long style)
{
    // Cleared first, so that addMarker does nothing until CreateControls has made the graph.
    graph = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void oruAutoGraph::CreateControls()
{
    auto* sizer = new wxFlexGridSizer(2, 1, 0, 0);
    SetSizer(sizer);
    graph = new oruGraph(this, kGraphId, wxDefaultPosition, wxSize(512, 400), wxNO_BORDER, wxDefaultValidator, "control");
    graph->setXLinearity(-1.0f, 0);
    graph->setYLinearity(-1.0f, 0);
    graph->setType(0);
    graph->setSkinDir("skins");
    sizer->Add(graph, 0, wxGROW | wxALL, 5);
}

void oruAutoGraph::addMarker(float x, float y, const wxString& text, bool refreshNow, int kind)
{
    if (graph) graph->addMarker(x, y, text, refreshNow, kind);
}

void oruAutoGraph::OnCloseWindow(wxCloseEvent& event) { event.Skip(); }

void oruAutoGraph::showCurves(wxWindow* parent, const double* first, int count, float xFrom, float xTo, int keyCode,
                              const double* second, float alinearityX, const wxString& firstUnit,
                              const wxString& secondUnit, const wxString& xUnit, const wxString& caption)
{
    count = std::max(count, 0);
    // Both buffers live until the modal call below returns, so the samples stay valid for as long
    // as the window is open.
    orucSampleBuffer<float> a, b;
    a.allocate(count);  // zeros: a null first curve shows a flat line
    if (first)
        for (int i = 0; i < count; ++i) a.samples()[i] = float(first[i]);
    // A missing second curve is passed on as null rather than as zeros, so no second axis set is
    // framed.
    if (second) {
        b.allocate(count);
        for (int i = 0; i < count; ++i) b.samples()[i] = float(second[i]);
    }
    showCurves(parent, a.samples(), count, xFrom, xTo, keyCode, second ? b.samples() : nullptr, alinearityX,
               firstUnit, secondUnit, xUnit, caption);
}

void oruAutoGraph::showCurves(wxWindow* parent, const float* first, int count, float xFrom, float xTo, int keyCode,
                              const float* second, float alinearityX, const wxString& firstUnit,
                              const wxString& secondUnit, const wxString& xUnit, const wxString& caption)
{
    if (!parent) parent = wxGetActiveWindow();
    // The gate comes before the window is built, so a refused call shows nothing. Enter passes
    // without any key being read.
    if (keyCode != WXK_RETURN && !(keyState(keyCode) && keyState(WXK_CONTROL))) return;
    count = std::max(count, 0);
    oruAutoGraph window(parent, wxID_ANY, caption, wxDefaultPosition, kOruEditorRequestedSize, kOruEditorStyle);
    if (first) {
        frame(window.graph, first, count, xFrom, xTo, alinearityX, xUnit, firstUnit, 0);
        window.graph->setCurve(first, count, 2, 0, wxColour(0, 0, 0), 0);
    }
    // A separate axis set gives this curve its own y scale over the same x range, so a gain and a
    // phase can share the picture.
    if (second) {
        frame(window.graph, second, count, xFrom, xTo, alinearityX, xUnit, secondUnit, 1);
        window.graph->setCurve(second, count, 2, 1, wxColour(170, 50, 50), 1);
        window.graph->setScaleColour(wxColour(160, 80, 80), 1);
    }
    window.ShowModal();
}
