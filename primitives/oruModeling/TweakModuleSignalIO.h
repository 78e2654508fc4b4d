#pragma once
// TweakModuleSignalIO: the modal editor of a module's signal input/output block: the nominal
// input level and six shaping bands (three on the way in, three on the way out), each with an
// Enable box, a type list and gain, frequency and Q sliders. Every control is bound in place
// to the block's orucSignalIOSettings record, and every change recomputes the block's filters
// at once (computeFilters), so the change is heard while the dialog is open.
//
// The recomputation runs under the lock given by setCoreLock (the engine's chain lock while
// the module is still in the chain). A type choice writes the type of its own band only.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruEditorRules.h"
#include "oruEditorSkeleton.h"

class II_orucSignalIO;
class oruSlider;
class wxCheckBox;
class wxChoice;
class wxScrollEvent;
struct orucSignalIOSettings;

class TweakModuleSignalIO : public wxDialog {
public:
    TweakModuleSignalIO() { Init(); }
    TweakModuleSignalIO(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                        long style = kOruEditorStyle);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = kOruEditorStyle);
    void Init();
    void CreateControls();

    // The lock computeFilters runs under; set it before set. Without one it runs directly.
    void setCoreLock(oruEditorCoreLock lock) { m_lock = std::move(lock); }
    // Binds the record and the block and shows the record (fields cleaned with a log row per
    // repair, clamped into the slider ranges and written back), then recomputes the filters.
    // Also the refresh every handler runs.
    void set(orucSignalIOSettings* settings, II_orucSignalIO* signalIO);

    // The controls, for tests: band 0..5 (input 1..3, output 1..3).
    struct Band {
        wxCheckBox* enable = nullptr;
        wxChoice* type = nullptr;
        oruSlider* gain = nullptr;
        oruSlider* frequency = nullptr;
        oruSlider* q = nullptr;
    };
    const Band& band(int index) const { return m_bands[index]; }
    oruSlider* inputLevelSlider() const { return m_pInputLevel; }
    orucSignalIOSettings* settings() const { return m_pSettings; }
    II_orucSignalIO* signalIO() const { return m_pSignalIO; }

    static constexpr int kInputLevelId = 10002;
    static constexpr int kDoneId = 10027;
    // Window ids of each band: enable, type, gain, frequency, Q.
    static constexpr int kBandIds[kOruSignalBands][5] = {
        {10034, 10025, 10000, 10128, 10001}, {10003, 10004, 10006, 10005, 10007}, {10008, 10009, 10011, 10010, 10012},
        {10016, 10017, 10019, 10018, 10020}, {10021, 10022, 10024, 10023, 10026}, {10028, 10029, 10031, 10030, 10032},
    };

private:
    void recompute();
    int bandOfId(int id, int column) const;  // -1 when no band has that control

    void OnCloseWindow(wxCloseEvent& event);
    void OnInputLevelScroll(wxScrollEvent& event);
    void OnEnableClick(wxCommandEvent& event);
    void OnBandTypeSelected(wxCommandEvent& event);
    void OnBandSliderScroll(wxScrollEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucSignalIOSettings* m_pSettings = nullptr;  // the module's record; not owned
    II_orucSignalIO* m_pSignalIO = nullptr;       // the module's block; not owned
    oruEditorCoreLock m_lock;
    oruSlider* m_pInputLevel = nullptr;  // controls: children of the dialog
    Band m_bands[kOruSignalBands];

    wxDECLARE_DYNAMIC_CLASS(TweakModuleSignalIO);
    wxDECLARE_EVENT_TABLE();
};
