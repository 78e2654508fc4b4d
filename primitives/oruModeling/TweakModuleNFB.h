#pragma once
// TweakModuleNFB: the modal editor of an amplifier's negative-feedback coefficient: its
// magnitude on a slider (0 .. 10) and its sign on the "Inverted" check box (checked: negative,
// the feedback turns positive). The slider is not bound: the coefficient is written by apply on
// every slider movement, every click of the box and on "Done" (which ends the dialog with 1);
// closing through the frame writes nothing more, so a stored value outside the slider's range
// survives until the user acts. The tweak dialog re-prepares the module afterwards.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

class II_miscCoreAccess;
class wxCheckBox;

class TweakModuleNFB : public wxDialog {
public:
    static constexpr int kCoefficientId = 10001;
    static constexpr int kInvertedId = 10110;
    static constexpr int kDoneId = 10027;

    TweakModuleNFB();
    TweakModuleNFB(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Feedback loop (NFB)",
                   const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                   long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Feedback loop (NFB)",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Shows the coefficient (not owned; it outlives the dialog); writes nothing. The module's
    // core, which the tweak dialog hands over too, is not needed: the tweak dialog itself
    // re-prepares the module. Called once.
    void set(float* coefficient, II_miscCoreAccess* core = nullptr);
    // Writes the coefficient from the slider and the box and answers it.
    float apply();

    oruSlider* coefficientSlider() const { return m_pCoefficient; }
    wxCheckBox* invertedBox() const { return m_pInverted; }

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnCoefficientScroll(wxScrollEvent& event);
    void OnInvertedClick(wxCommandEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    float* m_pValue = nullptr;             // the module's coefficient; not owned
    oruSlider* m_pCoefficient = nullptr;   // children of the dialog
    wxCheckBox* m_pInverted = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleNFB);
    wxDECLARE_EVENT_TABLE();
};
