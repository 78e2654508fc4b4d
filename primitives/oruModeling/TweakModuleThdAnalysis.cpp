/*
 * Measures the harmonic distortion of a module and draws the resulting spectrum with its markers.
 * The choice handlers only update the process-wide settings; set copies these into one settings
 * value, runs the measurement through the live-core helper and rebuilds the graph from m_analysis.
 * Refresh calls set again with the stored module, so one path serves both the first view and each
 * later one. The controls must have been created before set, which uses the graph without a null
 * test.
 */
#include "TweakModuleThdAnalysis.h"

#include <wx/choice.h>

#include "TweakModuleFrequencyResponse.h"
#include "oruGraph.h"

float g_fThdFrequency = 150.0f;
float g_fThdLevel = 0.0f;
int g_iThdHarmonics = 6;

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleThdAnalysis, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleThdAnalysis, wxDialog)
    EVT_CHOICE(TweakModuleThdAnalysis::kFrequencyId, TweakModuleThdAnalysis::OnFrequencySelected)
    EVT_CHOICE(TweakModuleThdAnalysis::kLevelId, TweakModuleThdAnalysis::OnLevelSelected)
    EVT_CHOICE(TweakModuleThdAnalysis::kHarmonicsId, TweakModuleThdAnalysis::OnHarmonicsSelected)
    EVT_BUTTON(kTweakRefreshId, TweakModuleThdAnalysis::OnRefreshClick)
wxEND_EVENT_TABLE()

TweakModuleThdAnalysis::TweakModuleThdAnalysis() = default;

TweakModuleThdAnalysis::TweakModuleThdAnalysis(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleThdAnalysis::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                    const wxPoint& position, const wxSize& size, long style)
{
    // No control exists until CreateControls runs, so the pointers start out null here.
    m_pFrequencyChoice = m_pLevelChoice = m_pHarmonicsChoice = nullptr;
    m_pGraph = nullptr;
    // The lambda captures nothing and gets the dialog back as a wxDialog pointer; the cast is
    // valid because the object passed in is this class.
    oruTweakTool::create(this, parent, id, caption, position, size, style,
                         [](wxDialog* d) { static_cast<TweakModuleThdAnalysis*>(d)->CreateControls(); });
    return true;
}

void TweakModuleThdAnalysis::CreateControls()
{
    // Each list is built with its current global value, so a newly opened dialog starts from the
    // last choices.
    m_pFrequencyChoice =
        oruTweakTool::makeChoice(this, kFrequencyId, oruTweakTool::frequencyEntries(), g_fThdFrequency);
    m_pLevelChoice = oruTweakTool::makeChoice(this, kLevelId,
                                              {{"-64 dB", -64}, {"-48 dB", -48}, {"-16 dB", -16}, {"-8 dB", -8},
                                               {"-3 dB", -3}, {"0 dB", 0}, {"3 dB", 3}, {"8 dB", 8},
                                               {"16 dB", 16}, {"48 dB", 48}, {"64 dB", 64}},
                                              g_fThdLevel);
    // The harmonic count is an int, but the list helper is given a float, as for the other two
    // lists; counts from 1 to 12 convert exactly.
    m_pHarmonicsChoice = oruTweakTool::makeChoice(
        this, kHarmonicsId,
        {{"1 harmonic", 1}, {"2 harmonics", 2}, {"3 harmonics", 3}, {"4 harmonics", 4}, {"5 harmonics", 5},
         {"6 harmonics", 6}, {"7 harmonics", 7}, {"8 harmonics", 8}, {"9 harmonics", 9}, {"10 harmonics", 10},
         {"11 harmonics", 11}, {"12 harmonics", 12}},
        float(g_iThdHarmonics));
    wxChoice* const lists[3] = {m_pFrequencyChoice, m_pLevelChoice, m_pHarmonicsChoice};
    m_pGraph = oruTweakTool::buildListsAndGraph(this, lists, false);
}

int TweakModuleThdAnalysis::set(II_miscCoreAccess* core)
{
    m_pCore = core;
    // Reset first: if the helper does not run the measurement, no result of an earlier run remains
    // to be drawn.
    m_analysis = oruThdAnalysis();
    const oruThdSettings settings{g_fThdFrequency, g_fThdLevel, g_iThdHarmonics};
    oruTweakTool::withLiveCore(this, core, [&](II_miscCoreAccess& live) {
        m_analysis = oruMeasureHarmonicDistortion(live, settings);
    });
    oruGraph* graph = m_pGraph;
    graph->setXUnit("Hz", 0);
    graph->setYUnit("dB", 0);
    graph->setYRange(-124.0f, 0.0f, 0);
    // The axis ends at half the sample rate, the highest frequency a spectrum can show: 48000 Hz
    // gives 24000 Hz.
    float xLow = 0.0f, xHigh = m_analysis.sampleRate * 0.5f;
    oruTweakTool::safeRange(xLow, xHigh);
    graph->setXRange(xLow, xHigh, 0);
    graph->setXLinearity(m_analysis.alinearityX, 0);
    // Markers are added one by one below, so those of the previous run must go first. Doing it
    // before the empty test clears them from an empty view too.
    graph->clearMarkers();
    if (m_analysis.empty()) {  // nothing measured: an empty view
        // A null pointer with length 0 replaces the previous curve; the cast gives the bare null
        // its element type.
        graph->setCurve(static_cast<const float*>(nullptr), 0, 1, 0, wxColour(0, 0, 0), 0);
        return 0;
    }
    for (const oruThdMarker& marker : m_analysis.markers)
        graph->addMarker(marker.xHz, marker.levelDb, wxString::FromUTF8(marker.text.c_str()), false, 0);
    graph->setCurve(m_analysis.levels.data(), int(m_analysis.levels.size()), 1, 0, wxColour(0, 0, 0), 0);
    return 0;
}

void TweakModuleThdAnalysis::OnFrequencySelected(wxCommandEvent&)
{
    // Changes the setting for the next measurement only; the graph keeps showing the previous one.
    oruTweakTool::choiceValue(m_pFrequencyChoice, g_fThdFrequency);
}

void TweakModuleThdAnalysis::OnLevelSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pLevelChoice, g_fThdLevel);
}

void TweakModuleThdAnalysis::OnHarmonicsSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pHarmonicsChoice, g_iThdHarmonics);
}

void TweakModuleThdAnalysis::OnRefreshClick(wxCommandEvent&) { set(m_pCore); }
