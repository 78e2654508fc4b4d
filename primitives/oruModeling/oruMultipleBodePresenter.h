#pragma once
// oruMultipleBodePresenter: the developer's tool for fitting the tube model to a circuit
// simulation. It takes the probes the tube stage's Bode analysis recorded, imports curves from
// the simulator's text export, shows a program probe against a reference probe beside a
// simulator curve (three display modes), lets the user shape three correction filters by hand
// and writes the design out as source text (oruBodeDisplay.h, oruBodeDesign.h do the numbers).
//
// Reached only with the developer switch "debugbuttons" of options.ini: the Bode analysis then
// hands its probes here instead of to its curve windows, and an "Import..." button reads
// simulator exports through a file dialog. Nothing is computed until "Update display!".
//
// The settings it remembers (design, selections, display mode) and the array designs entered
// with "Enter" live for the run of the program, shared by every presenter; nothing is saved.
//
// GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "oruBodeDesign.h"
#include "oruBodeDisplay.h"
#include "oruBodeFlogger.h"
#include "oruSimulatorImport.h"

class oruGraph;
class oruSlider;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxNotebook;
class wxRadioBox;
class wxStaticText;
class wxTextCtrl;

class oruMultipleBodePresenter : public wxDialog {
public:
    enum : int {
        kReferenceId = 10001, kProbe2Id = 10002, kGraphId = 10003, kUpdateId = 10004, kProbe1Id = 10005,
        kSmoothId = 10006, kDisplayModeId = 10011, kNotebookId = 10012, kEnterId = 10031, kImportId = 10036,
    };

    oruMultipleBodePresenter();
    oruMultipleBodePresenter(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                             const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                const wxSize& size, long style);
    void CreateControls();

    // One program probe: `count` samples at `sampleRateHz`; the last probe added decides the
    // length and rate the display uses.
    void addProbeCurve(const double* samples, int count, float sampleRateHz, const std::string& name,
                       const std::string& unit, float upperValue);
    void addProbeCurve(const float* samples, int count, float sampleRateHz, const std::string& name,
                       const std::string& unit, float upperValue);
    // Every record of a Bode recorder (the reference included), its last take each.
    void addRecorderProbes(const oruBodeFlogger<double, 1>& recorder, float sampleRateHz);
    void clearProbeCurves();
    // Reads one simulator export; its curves join the probe 2 list. Answers the import's
    // messages (also logged); empty when all went well.
    std::vector<std::string> importSimulatorText(const std::string& path);

    // "Update display!": stores the settings, writes the one-shot text and draws.
    void updateDisplay();
    // Reads the filter controls into the remembered settings, sets up the design filters and
    // writes the one-shot text.
    void writeOneShotCode();
    // "Enter": appends the remembered design at the typed position and rewrites the array text.
    void storeArrayDesign();
    void writeArrayCode();
    // A design slider's value (whole numbers while integer-locked or with Ctrl held).
    static float snappedSliderValue(const oruSlider* slider);

    // Process-wide state.
    static oruBodeRemembered& remembered();
    static std::vector<oruArrayDesign>& arrayDesigns();

    // For tests and the caller.
    const std::vector<oruProbeCurve>& probeCurves() const { return m_probeCurves; }
    const std::vector<oruSimulatorCurve>& simulatorCurves() const { return m_simulatorCurves; }
    const oruBodeDisplayResult& lastDisplay() const { return m_display; }
    oruGraph* graph() const { return m_graph; }
    wxChoice* referenceChoice() const { return m_referenceChoice; }
    wxChoice* probe1Choice() const { return m_probe1Choice; }
    wxChoice* probe2Choice() const { return m_probe2Choice; }
    wxCheckBox* smoothCheck() const { return m_smoothCheck; }
    wxRadioBox* displayModeRadio() const { return m_displayModeRadio; }
    wxNotebook* filterNotebook() const { return m_filterNotebook; }
    wxChoice* filterTypeChoice(int k) const { return m_filterTypeChoice[k]; }
    oruSlider* frequencySlider(int k) const { return m_frequencySlider[k]; }
    wxCheckBox* integrateCheck(int k) const { return m_integrateCheck[k]; }
    oruSlider* coarseGainSlider() const { return m_coarseGainSlider; }
    oruSlider* fineGainSlider() const { return m_fineGainSlider; }
    oruSlider* filter2QSlider() const { return m_filter2QSlider; }
    wxStaticText* totalGainLabel() const { return m_totalGainLabel; }
    wxTextCtrl* oneShotCodeText() const { return m_oneShotCodeText; }
    wxTextCtrl* arrayCodeText() const { return m_arrayCodeText; }
    wxTextCtrl* arrayPositionText() const { return m_arrayPositionText; }
    wxButton* importButton() const { return m_importButton; }

    void OnCloseWindow(wxCloseEvent& event);
    void OnUpdateDisplay(wxCommandEvent& event);
    void OnDisplayModeSelected(wxCommandEvent& event);
    void OnEnterArrayPosition(wxCommandEvent& event);
    void OnImport(wxCommandEvent& event);

private:
    void Init();
    void drawDisplay();

    int m_pointCount = 0;                           // samples per probe
    float m_sampleRate = 44100.0f;                  // Hz
    std::vector<oruProbeCurve> m_probeCurves;       // in the order added
    std::vector<oruSimulatorCurve> m_simulatorCurves;  // in the order imported
    oruBodeDisplayResult m_display;                 // of the last update
    oruBodeDesignFilters m_designFilters;

    // Children (not owned).
    wxCheckBox* m_smoothCheck = nullptr;
    wxChoice* m_referenceChoice = nullptr;
    wxChoice* m_probe1Choice = nullptr;
    wxChoice* m_probe2Choice = nullptr;
    wxRadioBox* m_displayModeRadio = nullptr;
    wxNotebook* m_filterNotebook = nullptr;
    wxChoice* m_filterTypeChoice[3] = {};
    oruSlider* m_frequencySlider[3] = {};
    wxCheckBox* m_integrateCheck[3] = {};
    oruSlider* m_filter1CoarseDbSlider = nullptr;
    oruSlider* m_filter1FineDbSlider = nullptr;
    wxStaticText* m_totalGainLabel = nullptr;
    oruSlider* m_coarseGainSlider = nullptr;
    oruSlider* m_fineGainSlider = nullptr;
    oruSlider* m_filter2DbSlider = nullptr;
    oruSlider* m_filter2FineDbSlider = nullptr;
    oruSlider* m_filter2QSlider = nullptr;
    oruSlider* m_filter3CoarseDbSlider = nullptr;
    oruSlider* m_filter3FineDbSlider = nullptr;
    wxTextCtrl* m_oneShotCodeText = nullptr;
    wxTextCtrl* m_arrayCodeText = nullptr;
    wxTextCtrl* m_arrayPositionText = nullptr;
    oruGraph* m_graph = nullptr;
    wxButton* m_importButton = nullptr;  // only with "debugbuttons"

    wxDECLARE_DYNAMIC_CLASS(oruMultipleBodePresenter);
    wxDECLARE_EVENT_TABLE();
};

// The developer switch: options.ini "debugbuttons".
bool oruBodePresenterEnabled();
// Shows the presenter modally over `parent` with every probe of `recorder`, then destroys it.
void oruShowBodePresenter(wxWindow* parent, const oruBodeFlogger<double, 1>& recorder);
// For tests: called with the presenter just before its modal run (empty: nothing).
std::function<void(const oruMultipleBodePresenter&)>& oruBodePresenterShown();
