#pragma once
// TweakModuleTubeV2: the modal editor of one modelled tube stage. It edits the stage's
// orucTubeSettings record in place (every slider is bound to one field and writes it at once):
// which tube it is, how it is wired (plate follower, push-pull, single ended, with a picture of
// the wiring), its component values and a set of non-physical tweaks. It shows two figures of
// the stage's last recompute (the cathode bypass corner and the Miller frequency), rebuilds the
// running stage on "Apply" with the engine's processing skipped and the chain lock held, and
// offers the analyses of the stage alone: frequency response ("Bode..."), transfer curve,
// transient and sine-wave response, and the tube internals dialog.
//
// Several control ids are shared by controls of different kinds (the character list and the
// plate load slider, the class slider and "Sine wave...", the headroom slider and "Plate
// follower", "Only load internals" and the bias adjust slider, the cathode resistor and bias
// voltage sliders): events are routed by their type and id.
//
// GUI thread only.
#include <functional>
#include <string>

#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class II_miscCoreAccess;
class II_orucTube;
class oruSlider;
class oruStaticBitmap;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;
struct orucTubeSettings;

class TweakModuleTubeV2 : public wxDialog {
public:
    enum : int {
        kTrebleBoostId = 10000,
        kCouplingId = 10001,
        kPlateLoadId = 10002,       // also the character list
        kCharacterId = 10002,
        kVppId = 10003,
        kClassId = 10004,           // also "Sine wave..."
        kSineId = 10004,
        kCathodeResistorId = 10005, // also the bias voltage slider
        kBiasVoltId = 10005,
        kTubeTypeId = 10008,
        kSingleEndedId = 10011,
        kCathodeCapCheckId = 10013,
        kHeadroomId = 10016,        // also "Plate follower"
        kPlateFollowerId = 10016,
        kCathodeCapId = 10017,
        kApplyId = 10018,
        kPushPullId = 10019,
        kOnlyInternalsId = 10021,   // also the bias adjust slider
        kBiasAdjustId = 10021,
        kGridResistorId = 10025,
        kBiasShiftId = 10026,
        kTransientId = 10027,
        kEditInternalsId = 10028,
        kDoneId = 10030,
        kTransferId = 10031,
        kAttenuationId = 10032,
        kClipLimitId = 10033,
        kClipSoftnessId = 10034,
        kDynamicBiasId = 10035,
        kBodeId = 10115,
        kPictureId = 10118,
        kBiasVoltCheckId = 10124,
        kDisableId = 10125,
        kFeedbackId = 10128,
    };

    TweakModuleTubeV2();
    TweakModuleTubeV2(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = kOruEditorRequestedSize, long style = kOruAnalysisStyle);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = kOruEditorRequestedSize, long style = kOruAnalysisStyle);
    void CreateControls();

    // Binds the record, the module that owns the stage, the running stage, the number of
    // instances "Apply" recomputes and the flags (bit 0: the stage has a plate-to-grid feedback
    // path). None is owned; all outlive the dialog. Called once, before the modal run.
    void set(orucTubeSettings* settings, II_miscCoreAccess* core, II_orucTube* tube, int instanceCount, int flags);
    // Shows the record in every control and binds the sliders to their fields.
    void refresh();
    void showBypassReadout(bool valid);
    void showMillerReadout(bool valid);
    // Copies the character list's selection into the record; nothing when none is selected.
    void storeCharacter();

    // The texts of the two figures for a frequency f (and gain g): "??" when not valid, "N/A"
    // for a negative or non-finite frequency, "> 20 kHz" above 20000 Hz.
    static wxString bypassText(bool valid, float hz, float gainDb);
    static wxString millerText(bool valid, float hz);

    // Whether Shift is held (wxGetKeyState by default): "Bode..." then measures a plate follower
    // through the first-stage path. Tests replace it.
    static bool (*shiftState)();
    // How "Bode..." shows each probe's curves (oruAutoGraph::showCurves by default). Tests
    // replace it.
    using CurvePresenter = std::function<void(wxWindow* parent, const double* gain, int count, float xFrom, float xTo,
                                              int keyCode, const double* phase, float alinearityX,
                                              const wxString& gainUnit, const wxString& phaseUnit,
                                              const wxString& xUnit, const wxString& caption)>;
    static CurvePresenter& presenter();

    // What set was given.
    orucTubeSettings* settings() const { return m_settings; }
    II_miscCoreAccess* core() const { return m_core; }
    II_orucTube* tube() const { return m_tube; }
    int instanceCount() const { return m_instanceCount; }
    int flags() const { return m_flags; }

    // Controls, for tests and the analyses.
    wxChoice* tubeTypeChoice() const { return m_tubeTypeChoice; }
    wxCheckBox* onlyInternalsCheck() const { return m_onlyInternalsCheck; }
    wxChoice* characterChoice() const { return m_characterChoice; }
    wxRadioButton* plateFollowerRadio() const { return m_plateFollowerRadio; }
    wxRadioButton* pushPullRadio() const { return m_pushPullRadio; }
    wxRadioButton* singleEndedRadio() const { return m_singleEndedRadio; }
    oruSlider* plateLoadSlider() const { return m_plateLoadSlider; }
    oruSlider* feedbackSlider() const { return m_plateGridFeedbackSlider; }
    oruSlider* cathodeResistorSlider() const { return m_cathodeResistorSlider; }
    oruSlider* cathodeCapSlider() const { return m_cathodeCapSlider; }
    oruSlider* gridResistorSlider() const { return m_gridResistorSlider; }
    oruSlider* biasVoltSlider() const { return m_biasVoltSlider; }
    oruSlider* classSlider() const { return m_biasClassSlider; }
    oruSlider* trebleBoostSlider() const { return m_trebleBoostSlider; }
    wxCheckBox* cathodeCapCheck() const { return m_cathodeCapCheck; }
    wxCheckBox* biasVoltCheck() const { return m_biasVoltCheck; }
    wxCheckBox* disableCheck() const { return m_disableCheck; }
    wxButton* applyButton() const { return m_applyButton; }
    wxButton* bodeButton() const { return m_bodeButton; }
    wxButton* transferButton() const { return m_transferButton; }
    wxButton* transientButton() const { return m_transientButton; }
    wxButton* sineButton() const { return m_sineButton; }
    oruStaticBitmap* topologyPicture() const { return m_topologyPicture; }
    wxStaticText* bypassLine() const { return m_bypassText; }
    wxStaticText* millerLine() const { return m_millerText; }

private:
    void Init();
    void bind(oruSlider* slider, float* field);

    void OnCloseWindow(wxCloseEvent& event);
    void OnTubeTypeSelected(wxCommandEvent& event);
    void OnEditInternalsClick(wxCommandEvent& event);
    void OnPlateFollowerSelected(wxCommandEvent& event);
    void OnPushPullSelected(wxCommandEvent& event);
    void OnSingleEndedSelected(wxCommandEvent& event);
    void OnPlateLoadScroll(wxScrollEvent& event);
    void OnCathodeResistorScroll(wxScrollEvent& event);
    void OnCathodeCapScroll(wxScrollEvent& event);
    void OnGridResistorScroll(wxScrollEvent& event);
    void OnCathodeCapCheckClick(wxCommandEvent& event);
    void OnBiasVoltCheckClick(wxCommandEvent& event);
    void OnSineWaveClick(wxCommandEvent& event);
    void OnTransientClick(wxCommandEvent& event);
    void OnTransferClick(wxCommandEvent& event);
    void OnBodeClick(wxCommandEvent& event);
    void OnApplyClick(wxCommandEvent& event);
    void OnDoneClick(wxCommandEvent& event);
    void OnDisableCircuitClick(wxCommandEvent& event);

    orucTubeSettings* m_settings = nullptr;  // the record edited in place; not owned
    II_orucTube* m_tube = nullptr;           // the running stage; not owned
    int m_instanceCount = 0;                 // instances "Apply" recomputes
    II_miscCoreAccess* m_core = nullptr;     // the module owning the stage; not owned
    int m_flags = 0;                         // bit 0: plate-to-grid feedback path

    // Children of the dialog.
    wxChoice* m_tubeTypeChoice = nullptr;
    wxCheckBox* m_onlyInternalsCheck = nullptr;
    wxChoice* m_characterChoice = nullptr;
    wxRadioButton* m_plateFollowerRadio = nullptr;
    wxRadioButton* m_pushPullRadio = nullptr;
    wxRadioButton* m_singleEndedRadio = nullptr;
    oruSlider* m_vppSlider = nullptr;
    oruSlider* m_plateLoadSlider = nullptr;
    oruSlider* m_attenuationSlider = nullptr;
    oruSlider* m_plateGridFeedbackSlider = nullptr;
    oruSlider* m_cathodeResistorSlider = nullptr;
    oruSlider* m_cathodeCapSlider = nullptr;
    oruSlider* m_gridResistorSlider = nullptr;
    oruSlider* m_couplingSlider = nullptr;
    oruSlider* m_biasClassSlider = nullptr;
    oruSlider* m_biasVoltSlider = nullptr;
    wxCheckBox* m_cathodeCapCheck = nullptr;
    wxCheckBox* m_biasVoltCheck = nullptr;
    wxButton* m_sineButton = nullptr;
    wxButton* m_transientButton = nullptr;
    wxButton* m_transferButton = nullptr;
    wxButton* m_bodeButton = nullptr;
    oruSlider* m_clipLimitSlider = nullptr;
    oruSlider* m_clipSoftnessSlider = nullptr;
    oruSlider* m_dynamicBiasSlider = nullptr;
    oruSlider* m_biasShiftSlider = nullptr;
    oruSlider* m_trebleBoostSlider = nullptr;
    oruSlider* m_biasAdjustSlider = nullptr;
    oruSlider* m_headroomSlider = nullptr;
    oruStaticBitmap* m_topologyPicture = nullptr;
    wxStaticText* m_bypassText = nullptr;
    wxStaticText* m_millerText = nullptr;
    wxButton* m_applyButton = nullptr;
    wxCheckBox* m_disableCheck = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleTubeV2);
    wxDECLARE_EVENT_TABLE();
};
