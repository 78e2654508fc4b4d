#pragma once
// TweakModuleTransient: how a module or a single tube stage answers a decaying tone burst
// (oruMeasureTransient): a quarter of the analysed window of silence, then a sine that starts
// at the chosen peak and halves its amplitude every transient length. Output in red on the left
// axis, input in blue on the right one, as the oscilloscope draws them, with axis colours of
// its own. The tweak dialog opens it on the live module (the engine's audio held back
// meanwhile); the tube editor on a stage of its own. The four choices are kept for the life of
// the process, apart from the oscilloscope's; choosing alone measures nothing, "Refresh" does.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruTweakMeasure.h"

class II_miscCoreAccess;
class oruGraph;
class wxChoice;

// The last choices of the transient tool; 300 Hz, 0 dB, 100 ms and 1000 ms at first; never
// saved.
extern float g_fTrFrequency;
extern float g_fTrPeakVolume;
extern float g_fTrTransientLength;
extern float g_fTrAnalysisLength;

class TweakModuleTransient : public wxDialog {
public:
    enum : int { kFrequencyId = 10035, kPeakVolumeId = 10036, kTransientLengthId = 10038, kAnalysisLengthId = 10081 };

    TweakModuleTransient();
    TweakModuleTransient(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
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
    wxChoice* peakVolumeChoice() const { return m_pPeakVolumeChoice; }
    wxChoice* transientLengthChoice() const { return m_pTransientLengthChoice; }
    wxChoice* analysisLengthChoice() const { return m_pAnalysisLengthChoice; }
    const oruScopeTrace& trace() const { return m_trace; }

    void OnFrequencySelected(wxCommandEvent& event);
    void OnPeakVolumeSelected(wxCommandEvent& event);
    void OnTransientLengthSelected(wxCommandEvent& event);
    void OnAnalysisLengthSelected(wxCommandEvent& event);
    void OnRefreshClick(wxCommandEvent& event);

private:
    void Init();

    II_miscCoreAccess* m_pCore = nullptr;            // not owned
    orucTube3<float, 0>* m_pTube = nullptr;          // not owned; the caller keeps it alive
    wxChoice* m_pFrequencyChoice = nullptr;          // children
    wxChoice* m_pPeakVolumeChoice = nullptr;
    wxChoice* m_pTransientLengthChoice = nullptr;
    wxChoice* m_pAnalysisLengthChoice = nullptr;
    oruGraph* m_pGraph = nullptr;
    oruScopeTrace m_trace;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleTransient);
    wxDECLARE_EVENT_TABLE();
};
