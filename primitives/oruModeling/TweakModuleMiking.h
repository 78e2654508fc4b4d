#pragma once
// TweakModuleMiking: the modal editor of a microphone placed in front of a speaker: the
// modelled microphone (or none), its distance, its place between cone and edge and the angle
// between the two virtual microphones in stereo. Its controls are not bound: set only shows the
// record (converted: distance x 5 in inches, cone position x 100), and apply writes all five
// fields back, on "Apply" and on the close box alike. A model index the list cannot show
// opens as no selection, and applying with no selection leaves the model fields as they are.
// The tweak dialog then shows the picture of the model and re-prepares the module.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

struct orucMikeSettings;

class TweakModuleMiking : public wxDialog {
public:
    static constexpr int kModelListId = 10025;
    static constexpr int kDistanceId = 10040;
    static constexpr int kConeId = 10001;
    static constexpr int kAngleId = 10000;
    static constexpr int kApplyId = 10027;

    TweakModuleMiking();
    TweakModuleMiking(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Microphone",
                      const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                      long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Microphone",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Shows the record (not owned; it outlives the dialog); writes nothing. Called once.
    void set(orucMikeSettings* settings);
    // Writes the controls' values into the record; true.
    bool apply();

    wxChoice* modelList() const { return m_pModel; }
    oruSlider* distanceSlider() const { return m_pDistance; }
    oruSlider* coneSlider() const { return m_pCone; }
    oruSlider* angleSlider() const { return m_pAngle; }

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucMikeSettings* m_pSettings = nullptr;  // the module's record; not owned
    wxChoice* m_pModel = nullptr;             // children of the dialog
    oruSlider* m_pDistance = nullptr;
    oruSlider* m_pCone = nullptr;
    oruSlider* m_pAngle = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleMiking);
    wxDECLARE_EVENT_TABLE();
};
