#pragma once
// TweakModuleTransformer: the modal editor of an amplifier's output transformer. Five sliders
// are bound in place to the transformer record (matching, primary high-pass, secondary
// low-pass, direct contribution, flux leakage), so every movement is in the record at once;
// the matching slider names the matching in one word ("(Matched) 0.50"). Opening fills in a
// missing flux leakage and a missing matching coefficient (derived from the older matching
// integer) and clamps every field into its slider's range. The tweak dialog re-prepares the
// module after the editor closes.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

struct orucTransformerSettings;
class oruSlider;
class wxScrollEvent;

class TweakModuleTransformer : public wxDialog {
public:
    static constexpr int kMatchingId = 10003;
    static constexpr int kPrimaryHighPassId = 10001;
    static constexpr int kSecondaryLowPassId = 10000;
    static constexpr int kDirectContributionId = 10002;
    static constexpr int kFluxLeakageId = 10004;
    static constexpr int kDoneId = 10027;

    TweakModuleTransformer();
    TweakModuleTransformer(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Audio transformer",
                           const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                           long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Audio transformer",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Binds the editor to the record (not owned; it outlives the dialog). Called once.
    void set(orucTransformerSettings* settings);
    // The matching slider's value format from its current value, repainted at once.
    void updateMatchingLabel();

    oruSlider* matchingSlider() const { return m_pMatching; }
    oruSlider* primaryHighPassSlider() const { return m_pPrimaryHighPass; }
    oruSlider* secondaryLowPassSlider() const { return m_pSecondaryLowPass; }
    oruSlider* directContributionSlider() const { return m_pDirectContribution; }
    oruSlider* fluxLeakageSlider() const { return m_pFluxLeakage; }

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnMatchingScroll(wxScrollEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucTransformerSettings* m_pSettings = nullptr;  // the module's record; not owned
    oruSlider* m_pMatching = nullptr;                // children of the dialog
    oruSlider* m_pPrimaryHighPass = nullptr;
    oruSlider* m_pSecondaryLowPass = nullptr;
    oruSlider* m_pDirectContribution = nullptr;
    oruSlider* m_pFluxLeakage = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleTransformer);
    wxDECLARE_EVENT_TABLE();
};
