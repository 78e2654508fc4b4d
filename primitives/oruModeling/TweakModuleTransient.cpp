/*
 * Builds a dialog that measures how a module or a tube stage answers a decaying burst, and plots
 * the result. Create lays out four choice lists and a graph; set then stores the pointers, packs
 * four process-wide values into the settings, measures and draws. A choice handler writes its
 * value to one of those globals and stops there, while Refresh calls set again with the stored
 * pointers. set must therefore come after Create, since it draws on the graph made there.
 */
#include "TweakModuleTransient.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "TweakModuleFrequencyResponse.h"
#include "TweakModuleOscilloscope.h"
#include "oruGraph.h"

// CreateControls preselects the lists from these four and set measures with them, so a dialog
// opened later starts where the last one stopped. Lengths are in milliseconds: the entry "1 sec"
// stores 1000.
float g_fTrFrequency = 300.0f;
float g_fTrPeakVolume = 0.0f;
float g_fTrTransientLength = 100.0f;
float g_fTrAnalysisLength = 1000.0f;

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTransient, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleTransient, wxDialog)
    EVT_CHOICE(TweakModuleTransient::kFrequencyId, TweakModuleTransient::OnFrequencySelected)
    EVT_CHOICE(TweakModuleTransient::kPeakVolumeId, TweakModuleTransient::OnPeakVolumeSelected)
    EVT_CHOICE(TweakModuleTransient::kTransientLengthId, TweakModuleTransient::OnTransientLengthSelected)
    EVT_CHOICE(TweakModuleTransient::kAnalysisLengthId, TweakModuleTransient::OnAnalysisLengthSelected)
    EVT_BUTTON(kTweakRefreshId, TweakModuleTransient::OnRefreshClick)
wxEND_EVENT_TABLE()

TweakModuleTransient::TweakModuleTransient() { Init(); }

TweakModuleTransient::TweakModuleTransient(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void TweakModuleTransient::Init()
{
    m_pFrequencyChoice = m_pPeakVolumeChoice = m_pTransientLengthChoice = m_pAnalysisLengthChoice = nullptr;
    m_pGraph = nullptr;
}

bool TweakModuleTransient::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                  const wxPoint& position, const wxSize& size, long style)
{
    // The lambda gets the dialog back as a plain wxDialog; the downcast holds because the object
    // passed in is this one.
    oruTweakTool::create(this, parent, id, caption, position, size, style,
                         [](wxDialog* d) { static_cast<TweakModuleTransient*>(d)->CreateControls(); });
    return true;
}

void TweakModuleTransient::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    column->Add(row, 0, 0, 5);
    // Two rows of five cells, filled in the order of the Add calls: four captions and Done, then
    // four lists and Refresh. An item added in between would shift the lists away from their
    // captions.
    auto* grid = new wxFlexGridSizer(2, 5, 0, 0);
    row->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (const wxString& caption : {_("Burst frequency"), _("Peak volume"), _("Transient length"), _("Analysis length")})
        grid->Add(new wxStaticText(this, wxID_STATIC, caption, wxDefaultPosition, wxDefaultSize, 0, "staticText"), 0,
                  wxALIGN_CENTER, 5);
    // With wxID_CANCEL the standard dialog handling closes the window on a click or on Escape, so
    // the event table needs no entry for this button.
    auto* done = new wxButton(this, wxID_CANCEL, _("Done"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    done->SetDefault();
    grid->Add(done, 0, wxALIGN_CENTER | wxLEFT, 5);
    // Makes a list with the remembered value preselected and puts it straight into the grid, so
    // the calls below must keep the order of the captions.
    const auto list = [&](wxWindowID id, const std::vector<std::pair<const char*, int>>& entries, float remembered) {
        wxChoice* choice = oruTweakTool::makeChoice(this, id, entries, remembered);
        choice->SetMinSize(wxSize(128, -1));
        choice->SetSize(wxSize(128, -1));
        grid->Add(choice, 0, wxALIGN_CENTER | wxALL, 5);
        return choice;
    };
    m_pFrequencyChoice = list(kFrequencyId, oruTweakTool::frequencyEntries(), g_fTrFrequency);
    m_pPeakVolumeChoice = list(kPeakVolumeId, oruTweakTool::scopeLevelEntries(), g_fTrPeakVolume);
    m_pTransientLengthChoice = list(kTransientLengthId,
                                    {{"1 ms", 1}, {"2 ms", 2}, {"5 ms", 5}, {"10 ms", 10}, {"25 ms", 25},
                                     {"50 ms", 50}, {"100 ms", 100}, {"500 ms", 500}, {"1000 ms", 1000}},
                                    g_fTrTransientLength);
    m_pAnalysisLengthChoice = list(kAnalysisLengthId,
                                   {{"10 ms", 10}, {"100 ms", 100}, {"1 sec", 1000}, {"5 sec", 5000}},
                                   g_fTrAnalysisLength);
    grid->Add(new wxButton(this, kTweakRefreshId, _("Refresh"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button"),
              0, wxALIGN_CENTER | wxLEFT, 5);
    m_pGraph = oruTweakTool::makeGraph(this, wxSize(-1, 400));
    m_pGraph->setXLinearity(-1.0f, 0);  // linear time
    column->Add(m_pGraph, 0, wxEXPAND | wxALL, 5);
    m_pTube = nullptr;
}

void* TweakModuleTransient::set(II_miscCoreAccess* core, orucTube3<float, 0>* tube)
{
    m_pCore = core;
    m_pTube = tube;
    // The globals are read afresh on every call, which is how a choice made since the last
    // measurement takes effect on Refresh.
    const oruTransientSettings settings{g_fTrFrequency, g_fTrPeakVolume, g_fTrTransientLength, g_fTrAnalysisLength};
    // Two ways to measure are handed over, one for the live core and one for a stage at a given
    // rate. Both capture the local settings by reference, so they must not be kept after this
    // call.
    m_trace = oruTweakTool::measureLive(
        this, core, tube, [&](II_miscCoreAccess& live) { return oruMeasureTransient(live, nullptr, settings); },
        [&](float rate, orucTube3<float, 0>& stage) { return oruMeasureTransient(rate, stage, settings); });
    oruTweakTool::plotTrace(m_pGraph, m_trace, wxColour(128, 33, 33), wxColour(66, 66, 192));
    return nullptr;
}

void TweakModuleTransient::OnFrequencySelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pFrequencyChoice, g_fTrFrequency);
}

void TweakModuleTransient::OnPeakVolumeSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pPeakVolumeChoice, g_fTrPeakVolume);
}

void TweakModuleTransient::OnTransientLengthSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pTransientLengthChoice, g_fTrTransientLength);
}

void TweakModuleTransient::OnAnalysisLengthSelected(wxCommandEvent&)
{
    oruTweakTool::choiceValue(m_pAnalysisLengthChoice, g_fTrAnalysisLength);
}

void TweakModuleTransient::OnRefreshClick(wxCommandEvent&) { set(m_pCore, m_pTube); }
