#pragma once
// TweakModuleIR: the tweak dialog's "Save as IR..." tool. The view repeats the frequency
// response measurement with the magnitudes moved down to a 0 dB peak when they rise above it
// (oruMeasureImpulseResponseView); "Save!" captures the module's impulse response at the view's
// impulse level (oruCaptureImpulseResponse), asks for a file and writes a stereo 32-bit
// float WAV file (oruWriteImpulseResponse: a temporary file renamed over the target only once
// it is complete, so a failed write leaves any old file as it was).
//
// The module is asked only while it is still in the chain, under the engine's chain lock
// (oruTweakTool::withLiveCore).
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruTweakMeasure.h"

class II_miscCoreAccess;
class oruGraph;
class oruSlider;
class wxScrollEvent;
class wxStaticText;

// The file an impulse response chosen as `path` is written to: a name ending in ".wav" (in any
// case) is kept; any other extension is replaced by ".wav", and a name without one gets it
// ("cab.txt" -> "cab.wav", "cab" -> "cab.wav", "cab.WAV" stays).
wxString oruImpulseResponseFileName(const wxString& path);

class TweakModuleIR : public wxDialog {
public:
    TweakModuleIR();
    TweakModuleIR(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                  const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    // Stores the module and measures the view.
    void set(II_miscCoreAccess* core);
    // Captures the module's impulse response for export: `channels` 2, `frames` those kept;
    // empty (and `frames` 0) when the module cannot be measured.
    oruImpulseCapture captureImpulseResponse(int& frames, int& channels);
    // The save without the file selector: captures and writes to oruImpulseResponseFileName(path),
    // tells the user about a failure, and ends the dialog with 1 on success.
    bool saveTo(const wxString& path);

    // For tests.
    II_miscCoreAccess* core() const { return m_pCore; }
    oruGraph* graph() const { return m_pGraph; }
    oruSlider* slider() const { return m_pSlider; }
    wxStaticText* audioProperties() const { return m_pAudioProperties; }
    const oruImpulseResponseView& view() const { return m_view; }

    void OnSaveClick(wxCommandEvent& event);
    void OnRefreshClick(wxCommandEvent& event);
    void OnAlinearityScroll(wxScrollEvent& event);

private:
    II_miscCoreAccess* m_pCore = nullptr;        // not owned
    wxStaticText* m_pAudioProperties = nullptr;  // child
    oruGraph* m_pGraph = nullptr;                // child
    oruSlider* m_pSlider = nullptr;              // child
    oruImpulseResponseView m_view;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleIR);
    wxDECLARE_EVENT_TABLE();
};
