#pragma once
// TweakModulePowerSupply: the modal editor of a module's power supply record: a template list
// (the six supply types) and four sliders bound in place to the drain, the charge speed, the
// filter tap capacitor and the influence of a voltage drop. Opening the editor brings the
// record into the slider ranges; a capacitor below 1 uF becomes 15, a missing influence stamp
// becomes the stamp with influence 0.25. Choosing a template writes its values and shows them.
// While the supply is ideal (type 0) the sliders are off. The module takes the record when the
// tweak dialog rebuilds it after the editor has closed.
//
// Threads: GUI thread.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class oruSlider;
class wxChoice;
struct orucPowerSupplySettings;

class TweakModulePowerSupply : public wxDialog {
public:
    TweakModulePowerSupply() { Init(); }
    TweakModulePowerSupply(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                           long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    void Init();
    void CreateControls();

    // Binds the record and shows it (also the refresh after a template was chosen).
    void set(orucPowerSupplySettings* settings);

    // The controls, for tests.
    wxChoice* templateList() const { return m_pTemplateChoice; }
    oruSlider* drainSlider() const { return m_pDrainSlider; }
    oruSlider* chargeSpeedSlider() const { return m_pChargeSpeedSlider; }
    oruSlider* filterTapSlider() const { return m_pFilterTapSlider; }
    oruSlider* influenceSlider() const { return m_pInfluenceSlider; }
    orucPowerSupplySettings* settings() const { return m_pSettings; }

    static constexpr int kTemplateId = 10119;
    static constexpr int kDrainId = 10000;
    static constexpr int kChargeSpeedId = 10001;
    static constexpr int kFilterTapId = 10002;
    static constexpr int kInfluenceId = 10003;
    static constexpr int kApplyId = 10027;

private:
    void OnTemplateSelected(wxCommandEvent& event);
    void OnApplyClick(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    orucPowerSupplySettings* m_pSettings = nullptr;  // the module's record; not owned
    wxChoice* m_pTemplateChoice = nullptr;           // controls: children of the dialog
    oruSlider* m_pDrainSlider = nullptr;
    oruSlider* m_pChargeSpeedSlider = nullptr;
    oruSlider* m_pFilterTapSlider = nullptr;
    oruSlider* m_pInfluenceSlider = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModulePowerSupply);
    wxDECLARE_EVENT_TABLE();
};
