#pragma once
// TweakModuleOscilloscope: shows, like an oscilloscope, what a module or a single tube stage
// does to a few whole periods of a sine (oruMeasureOscilloscope). The output is drawn in red
// on the left axis, the input in blue on the right one, each axis at 1.5 times its own curve's
// peak (+-1 for a silent curve), against time in milliseconds. The tweak dialog opens it on the
// live module (the engine's audio held back meanwhile); the tube editor on a stage of its own,
// where the engine is only asked for its rate. The three choices are kept for the life of the
// process; choosing alone measures nothing, "Refresh" does.
//
// A module that left the chain (the tweak dialog above no longer holds it) is not measured:
// the view empties and a warning is logged.
//
// Threads: GUI thread.
#include <functional>

#include <wx/colour.h>
#include <wx/dialog.h>

#include "oruTweakMeasure.h"

class II_miscCoreAccess;
class oruGraph;
class wxChoice;

// The last choices of the oscilloscope; 300 Hz, 0 dB and 4 periods at first; never saved.
extern float g_fOscFrequency;
extern float g_fOscLevel;
extern float g_fOscPeriods;

namespace oruTweakTool {
// Shows a trace pair: "ms" against "V" on both axis sets, the output (red) on axis set 0 and the
// input (blue) on axis set 1 with their ranges, the two legend texts, the axes in the colours
// given. Nothing measured: both curves hidden.
void plotTrace(oruGraph* graph, const oruScopeTrace& trace, wxColour outputAxis, wxColour inputAxis);
// Measures as the two trace tools do, only while the module is still in the chain: the module
// itself by `onModule`, or, with a stage, the stage by `onStage` at the module's rate; the
// module is then asked for its rate alone, and the stage runs after the chain lock is let go
// (the engine keeps playing). Empty when the module is gone.
oruScopeTrace measureLive(wxWindow* dialog, II_miscCoreAccess* core, orucTube3<float, 0>* tube,
                          const std::function<oruScopeTrace(II_miscCoreAccess&)>& onModule,
                          const std::function<oruScopeTrace(float, orucTube3<float, 0>&)>& onStage);
}  // namespace oruTweakTool

class TweakModuleOscilloscope : public wxDialog {
public:
    enum : int { kFrequencyId = 10035, kLevelId = 10036, kPeriodsId = 10038 };

    TweakModuleOscilloscope();
    TweakModuleOscilloscope(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                            const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    // Stores the module and the stage (null: the module is measured) and measures; always null.
    void* set(II_miscCoreAccess* core, orucTube3<float, 0>* tube = nullptr);

    // For tests: the module, the stage, the controls and the last measurement.
    II_miscCoreAccess* core() const { return m_pCore; }
    orucTube3<float, 0>* tube() const { return m_pTube; }
    oruGraph* graph() const { return m_pGraph; }
    wxChoice* frequencyChoice() const { return m_pFrequencyChoice; }
    wxChoice* levelChoice() const { return m_pLevelChoice; }
    wxChoice* periodsChoice() const { return m_pPeriodsChoice; }
    const oruScopeTrace& trace() const { return m_trace; }

    void OnFrequencySelected(wxCommandEvent& event);
    void OnLevelSelected(wxCommandEvent& event);
    void OnPeriodsSelected(wxCommandEvent& event);
    void OnRefreshClick(wxCommandEvent& event);

private:
    II_miscCoreAccess* m_pCore = nullptr;      // not owned
    orucTube3<float, 0>* m_pTube = nullptr;    // not owned; the caller keeps it alive
    wxChoice* m_pFrequencyChoice = nullptr;    // children
    wxChoice* m_pLevelChoice = nullptr;
    wxChoice* m_pPeriodsChoice = nullptr;
    oruGraph* m_pGraph = nullptr;
    oruScopeTrace m_trace;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleOscilloscope);
    wxDECLARE_EVENT_TABLE();
};
