#pragma once
// TweakModuleThdAnalysis: the tweak dialog's harmonic distortion tool. It sends a sine of the
// chosen frequency and level through the live module (oruMeasureHarmonicDistortion: the
// engine's audio is held back meanwhile) and plots the output's spectrum from 0 Hz to half the
// module's rate, relative to its strongest bin, with a marker on the fundamental and on each
// further harmonic up to the chosen count. The three choices are kept for the life of the
// process, across openings and modules; choosing alone measures nothing, "Refresh" does.
//
// A module that left the chain (the tweak dialog above no longer holds it) is not measured:
// the view empties and a warning is logged.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruTweakMeasure.h"

class II_miscCoreAccess;
class oruGraph;
class wxChoice;

// The last choices of the harmonic distortion tool; 150 Hz, 0 dB and 6 harmonics at first;
// never saved.
extern float g_fThdFrequency;
extern float g_fThdLevel;
extern int g_iThdHarmonics;

class TweakModuleThdAnalysis : public wxDialog {
public:
    enum : int { kFrequencyId = 10035, kLevelId = 10036, kHarmonicsId = 10038 };

    TweakModuleThdAnalysis();
    TweakModuleThdAnalysis(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                           const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    // Stores the module and measures it with the current choices; always 0.
    int set(II_miscCoreAccess* core);

    // For tests: the module, the controls and the last measurement.
    II_miscCoreAccess* core() const { return m_pCore; }
    oruGraph* graph() const { return m_pGraph; }
    wxChoice* frequencyChoice() const { return m_pFrequencyChoice; }
    wxChoice* levelChoice() const { return m_pLevelChoice; }
    wxChoice* harmonicsChoice() const { return m_pHarmonicsChoice; }
    const oruThdAnalysis& analysis() const { return m_analysis; }

    void OnFrequencySelected(wxCommandEvent& event);
    void OnLevelSelected(wxCommandEvent& event);
    void OnHarmonicsSelected(wxCommandEvent& event);
    void OnRefreshClick(wxCommandEvent& event);

private:
    II_miscCoreAccess* m_pCore = nullptr;       // not owned
    wxChoice* m_pFrequencyChoice = nullptr;     // children
    wxChoice* m_pLevelChoice = nullptr;
    wxChoice* m_pHarmonicsChoice = nullptr;
    oruGraph* m_pGraph = nullptr;
    oruThdAnalysis m_analysis;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleThdAnalysis);
    wxDECLARE_EVENT_TABLE();
};
