#pragma once
// Tubeinternalproperties: the modal dialog of a tube stage's internals: the constants of its
// plate-current model (mu, ex, kg1, kp, kvb), bound in place and clamped into their sliders'
// ranges when it opens, and the grid-plate capacitance, shown in picofarads (0.1 .. 10) and
// written in farads only when its slider moves (a stored value outside the range survives
// until then). The tube stage editor opens it; "Done" and the close box end it with 0.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

struct orucTubeSettings;

class Tubeinternalproperties : public wxDialog {
public:
    static constexpr int kDialogId = 10029;
    static constexpr int kMuId = 10000;
    static constexpr int kExId = 10002;
    static constexpr int kKg1Id = 10001;
    static constexpr int kKpId = 10003;
    static constexpr int kKvbId = 10004;
    static constexpr int kCapacitanceId = 10005;
    static constexpr int kDoneId = 10030;

    Tubeinternalproperties();
    Tubeinternalproperties(wxWindow* parent, wxWindowID id = kDialogId,
                           const wxString& caption = _("Tube internal properties"),
                           const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                           long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = kDialogId, const wxString& caption = _("Tube internal properties"),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Binds the record (not owned; it outlives the dialog). Called once.
    void set(orucTubeSettings* settings);

    oruSlider* muSlider() const { return m_pMu; }
    oruSlider* exSlider() const { return m_pEx; }
    oruSlider* kg1Slider() const { return m_pKg1; }
    oruSlider* kpSlider() const { return m_pKp; }
    oruSlider* kvbSlider() const { return m_pKvb; }
    oruSlider* capacitanceSlider() const { return m_pCapacitance; }

private:
    void Init();
    void OnCloseWindow(wxCloseEvent& event);
    void OnCapacitanceScroll(wxScrollEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucTubeSettings* m_pSettings = nullptr;  // the stage's record; not owned
    oruSlider* m_pMu = nullptr;               // children of the dialog, in display order
    oruSlider* m_pEx = nullptr;
    oruSlider* m_pKg1 = nullptr;
    oruSlider* m_pKp = nullptr;
    oruSlider* m_pKvb = nullptr;
    oruSlider* m_pCapacitance = nullptr;

    wxDECLARE_DYNAMIC_CLASS(Tubeinternalproperties);
    wxDECLARE_EVENT_TABLE();
};
