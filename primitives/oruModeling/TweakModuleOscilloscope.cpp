/*
 * Measures a sine going through a module or a tube stage and draws input and output over time. The
 * frequency, level and period choices live in globals, which the list handlers update and set
 * reads. set is the centre: it remembers its module and stage, measures through measureLive, keeps
 * the trace and hands it to plotTrace; "Refresh" calls it again with the remembered pair. The
 * graph must exist by then, so Create comes first.
 */
#include "TweakModuleOscilloscope.h"

#include <wx/choice.h>

#include "II_miscCoreAccess.h"
#include "TweakModuleFrequencyResponse.h"
#include "oruGraph.h"

// In hertz, decibels and whole periods. The starting values cover 4 / 300 s, about 13.3 ms of
// signal.
float g_fOscFrequency = 300.0f;
float g_fOscLevel = 0.0f;
float g_fOscPeriods = 4.0f;

namespace oruTweakTool {

void plotTrace(oruGraph* graph, const oruScopeTrace& trace, wxColour outputAxis, wxColour inputAxis)
{
    graph->setWaveform(true);  // both halves at every length, however many samples a column covers
    graph->setXUnit("ms", 0);
    graph->setYUnit("V", 0);
    graph->setYUnit("V", 1);
    // Both axis sets receive the same pair after safeRange has seen it, so a moment in time lies
    // at the same horizontal place on both curves.
    float xLow = 0.0f, xHigh = trace.durationMs;
    safeRange(xLow, xHigh);
    graph->setXRange(xLow, xHigh, 0);
    graph->setXRange(xLow, xHigh, 1);  // the input curve spreads over its own axis set's range
    // Each curve is scaled by its own peak: an output of 100 V peak gets +-150 V while an input of
    // 1 V gets +-1.5 V. Equal heights on the screen therefore do not mean equal voltages.
    graph->setYRange(trace.outputLow(), trace.outputHigh(), 0);
    graph->setYRange(trace.inputLow(), trace.inputHigh(), 1);
    // The legend texts are markers, and this function runs again on each refresh; without
    // clearing, they would pile up.
    graph->clearMarkers();
    graph->addMarker(0.0f, 0.0f, "Output (Red)", false, -1);
    graph->addMarker(0.0f, 0.0f, "Input (Blue)", false, -1);
    graph->setScaleColour(outputAxis, 0);
    graph->setScaleColour(inputAxis, 1);
    // One count serves both curves, so the two buffers must be equally long. At zero, null
    // pointers are passed, which hides the curves of an earlier measurement.
    const int frames = trace.frames();
    graph->setCurve(frames ? trace.output.data() : nullptr, frames, 0, 0, wxColour(128, 33, 33), 0);
    graph->setCurve(frames ? trace.input.data() : nullptr, frames, 1, 1, wxColour(66, 66, 192), 1);
}

oruScopeTrace measureLive(wxWindow* dialog, II_miscCoreAccess* core, orucTube3<float, 0>* tube,
                          const std::function<oruScopeTrace(II_miscCoreAccess&)>& onModule,
                          const std::function<oruScopeTrace(float, orucTube3<float, 0>&)>& onStage)
{
    oruScopeTrace trace;
    if (!tube) {
        // If the module is gone the callback does not run, and the trace goes back as constructed,
        // that is empty.
        withLiveCore(dialog, core, [&](II_miscCoreAccess& live) { trace = onModule(live); });
        return trace;
    }
    float rate = 0.0f;
    // The rate leaves the callback as a plain number, so the stage can run without the live core.
    // The result is tested because the rate would still be 0 for a module that is gone, and
    // onStage must not see that.
    if (withLiveCore(dialog, core, [&](II_miscCoreAccess& live) { rate = live.getSampleRate(); }))
        trace = onStage(rate, *tube);
    return trace;
}

}  // namespace oruTweakTool

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleOscilloscope, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleOscilloscope, wxDialog)
    EVT_CHOICE(TweakModuleOscilloscope::kFrequencyId, TweakModuleOscilloscope::OnFrequencySelected)
    EVT_CHOICE(TweakModuleOscilloscope::kLevelId, TweakModuleOscilloscope::OnLevelSelected)
    EVT_CHOICE(TweakModuleOscilloscope::kPeriodsId, TweakModuleOscilloscope::OnPeriodsSelected)
    EVT_BUTTON(kTweakRefreshId, TweakModuleOscilloscope::OnRefreshClick)
wxEND_EVENT_TABLE()

TweakModuleOscilloscope::TweakModuleOscilloscope() = default;

TweakModuleOscilloscope::TweakModuleOscilloscope(wxWindow* parent, wxWindowID id, const wxString& caption,
                                                 const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleOscilloscope::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& position, const wxSize& size, long style)
{
    m_pFrequencyChoice = m_pLevelChoice = m_pPeriodsChoice = nullptr;
    m_pGraph = nullptr;
    // The helper hands back the dialog as a plain wxDialog; the cast is valid because it is this
    // same object that was passed in.
    oruTweakTool::create(this, parent, id, caption, position, size, style,
                         [](wxDialog* d) { static_cast<TweakModuleOscilloscope*>(d)->CreateControls(); });
    return true;
}

void TweakModuleOscilloscope::CreateControls()
{
    // The lists open on the globals, so a new dialog starts with the choices made in the previous
    // one.
    m_pFrequencyChoice =
        oruTweakTool::makeChoice(this, kFrequencyId, oruTweakTool::frequencyEntries(), g_fOscFrequency);
    m_pLevelChoice = oruTweakTool::makeChoice(this, kLevelId, oruTweakTool::scopeLevelEntries(), g_fOscLevel);
    m_pPeriodsChoice = oruTweakTool::makeChoice(
        this, kPeriodsId,
        {{"1 period", 1}, {"2 periods", 2}, {"3 periods", 3}, {"4 periods", 4}, {"5 periods", 5}, {"6 periods", 6},
         {"7 periods", 7}, {"8 periods", 8}, {"9 periods", 9}, {"10 periods", 10}},
        g_fOscPeriods);
    wxChoice* const lists[3] = {m_pFrequencyChoice, m_pLevelChoice, m_pPeriodsChoice};
    m_pGraph = oruTweakTool::buildListsAndGraph(this, lists, true);
    m_pTube = nullptr;
}

void* TweakModuleOscilloscope::set(II_miscCoreAccess* core, orucTube3<float, 0>* tube)
{
    m_pCore = core;
    m_pTube = tube;
    // Copied once, so one measurement works with one consistent set of choices.
    const oruScopeSettings settings{g_fOscFrequency, g_fOscLevel, g_fOscPeriods};
    // The old trace is replaced in any case; an empty result then blanks the graph through
    // plotTrace instead of leaving outdated curves on show.
    m_trace = oruTweakTool::measureLive(
        this, core, tube, [&](II_miscCoreAccess& live) { return oruMeasureOscilloscope(live, nullptr, settings); },
        [&](float rate, orucTube3<float, 0>& stage) { return oruMeasureOscilloscope(rate, stage, settings); });
    oruTweakTool::plotTrace(m_pGraph, m_trace, wxColour(128, 66, 66), wxColour(92, 92, 192));
    return nullptr;
}

void TweakModuleOscilloscope::OnFrequencySelected(wxCommandEvent&)
{
    // Updates the global alone, so the graph still shows the former frequency until set runs
    // again.
    oruTweakTool::choiceValue(m_pFrequencyChoice, g_fOscFrequency);
}

void TweakModuleOscilloscope::OnLevelSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pLevelChoice, g_fOscLevel);
}

void TweakModuleOscilloscope::OnPeriodsSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pPeriodsChoice, g_fOscPeriods);
}

// Whether the module is still in the chain is checked anew in measureLive, so the remembered
// pointer may have gone stale since the dialog opened.
void TweakModuleOscilloscope::OnRefreshClick(wxCommandEvent&) { set(m_pCore, m_pTube); }
