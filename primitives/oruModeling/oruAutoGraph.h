#pragma once
// oruAutoGraph: a small modal window holding one oruGraph, showing one or two curves over a
// common x range. showCurves makes, fills, runs and destroys such a window in one call (the
// tube editor's frequency response); the transfer analysis builds one itself, sets the graph's
// axes and markers and adds its curve.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class oruGraph;
class wxCloseEvent;

class oruAutoGraph : public wxDialog {
public:
    static constexpr int kGraphId = 10001;
    static constexpr float kMargin = 0.1f;  // share of the data's span added above and below

    oruAutoGraph();
    oruAutoGraph(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                 const wxSize& size = kOruEditorRequestedSize, long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = kOruEditorStyle);
    void CreateControls();

    // Forwards to the graph: kind 0 or 1 a marker at (x, y) on that axis set, -1 a text line only.
    void addMarker(float x, float y, const wxString& text, bool refreshNow, int kind);

    // Shows `first` (axis set 0, black) and, when not null, `second` (axis set 1, red, with its
    // scale drawn in red) over xFrom .. xTo, each framed 10 % beyond its data, in a modal window
    // with `caption`; returns when the window is closed. Unless keyCode is 13 (Enter) the window
    // opens only while that key and Ctrl are both held. A null parent means the active window.
    // The double form converts to single precision (a null first curve shows zeros).
    static void showCurves(wxWindow* parent, const double* first, int count, float xFrom, float xTo, int keyCode,
                           const double* second, float alinearityX, const wxString& firstUnit,
                           const wxString& secondUnit, const wxString& xUnit, const wxString& caption);
    static void showCurves(wxWindow* parent, const float* first, int count, float xFrom, float xTo, int keyCode,
                           const float* second, float alinearityX, const wxString& firstUnit,
                           const wxString& secondUnit, const wxString& xUnit, const wxString& caption);

    // The key state the gate reads (wxGetKeyState by default); tests replace it.
    static bool (*keyState)(int keyCode);

    oruGraph* graph = nullptr;  // child of the window; null until CreateControls

private:
    void OnCloseWindow(wxCloseEvent& event);

    wxDECLARE_DYNAMIC_CLASS(oruAutoGraph);
    wxDECLARE_EVENT_TABLE();
};
