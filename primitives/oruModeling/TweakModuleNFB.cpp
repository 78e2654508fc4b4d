/*
 * Edits one signed float through two controls, a slider for its size and a check box for its sign.
 * set splits the number between them and apply joins them again. Scrolling, clicking the box and
 * "Done" all lead to apply, which reads both controls each time, so the handlers need not know
 * which one changed. Create has to run before set or apply, since both use the control pointers
 * unchecked.
 */
#include "TweakModuleNFB.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruCircuitEditorRules.h"
#include "oruCrackers.h"
#include "oruEditorSliderRow.h"
#include "oruSlider.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleNFB, wxDialog);

// EVT_COMMAND_SCROLL matches every kind of scroll event from the slider, including those sent
// during a drag, so the coefficient follows the thumb before it is released.
wxBEGIN_EVENT_TABLE(TweakModuleNFB, wxDialog)
    EVT_CLOSE(TweakModuleNFB::OnCloseWindow)
    EVT_COMMAND_SCROLL(TweakModuleNFB::kCoefficientId, TweakModuleNFB::OnCoefficientScroll)
    EVT_CHECKBOX(TweakModuleNFB::kInvertedId, TweakModuleNFB::OnInvertedClick)
    EVT_BUTTON(TweakModuleNFB::kDoneId, TweakModuleNFB::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleNFB::TweakModuleNFB() = default;

TweakModuleNFB::TweakModuleNFB(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                               const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleNFB::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                            const wxSize& size, long style)
{
    // Must precede the lambda, which stores the new controls in these same members.
    m_pCoefficient = nullptr;
    m_pInverted = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleNFB::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    // Three columns: a blank, a caption and a control. The " " texts are placeholders that keep
    // the rows aligned; dropping one would shift the cells after it by a column.
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    const int blank = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL;
    const int caption = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;

    grid->Add(oruEditorText(this, " "), 0, blank, 5);
    grid->Add(oruEditorText(this, "Feedback"), 0, caption, 5);
    // The range starts at 0 because the slider carries the magnitude alone; a negative coefficient
    // is expressed by the box below.
    const oruEditorSliderRow row = {
        kCoefficientId, "Coefficient", 0.0f, 10.0f, 5.0f, "%.2f",
        "The coefficient is an adjustment in regard to the actual feedback of the circuit as designed."};
    m_pCoefficient = oruEditorRowSlider(this, row, wxSize(175, 16), 1, 1.0f);
    grid->Add(m_pCoefficient, 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(oruEditorText(this, " "), 0, blank, 5);
    grid->Add(oruEditorText(this, "Inverted"), 0, caption, 5);
    m_pInverted = new wxCheckBox(this, kInvertedId, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "check");
    // SetValue sends no check box event, so neither this call nor the one in set triggers apply.
    m_pInverted->SetValue(false);
    m_pInverted->SetToolTip(
        _("Checking this box actually invertes the phase of the feedback,\nmaking it \"positive\". In small amounts "
          "this will add pleasing distortion\nto the stage, but if going over a certain limit it will cause\n"
          "excessive feedback noise!"));
    grid->Add(m_pInverted, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(oruEditorText(this, " "), 0, blank, 5);
    grid->Add(oruEditorText(this, " "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void TweakModuleNFB::set(float* coefficient, II_miscCoreAccess*)
{
    // Kept even when null: apply then still computes and returns a coefficient but stores nothing.
    m_pValue = coefficient;
    if (!coefficient) return;
    // One checked copy feeds both controls, so they cannot disagree. A stored -2.5 shows as 2.5
    // with the box ticked.
    const float shown = oruCheckFloat(*coefficient);
    m_pCoefficient->setValue(oruFeedbackMagnitude(shown));
    m_pInverted->SetValue(oruFeedbackInverted(shown));
}

float TweakModuleNFB::apply()
{
    // The reverse of set: 2.5 with the box ticked gives -2.5, and without it 2.5.
    const float coefficient = oruFeedbackCoefficient(m_pCoefficient->displayValue(), m_pInverted->GetValue());
    if (m_pValue) *m_pValue = coefficient;
    return coefficient;
}

// No apply is handed over here, but this is not a cancel: what earlier scrolls and clicks wrote
// stays in the module's coefficient.
void TweakModuleNFB::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }

void TweakModuleNFB::OnCoefficientScroll(wxScrollEvent&) { apply(); }

void TweakModuleNFB::OnInvertedClick(wxCommandEvent&) { apply(); }

void TweakModuleNFB::OnDoneClick(wxCommandEvent&)
{
    // Applies even if no control was touched, so a stored value the slider cannot show, such as
    // 14, is replaced by what the slider displays.
    oruEditorDone(this, 1, [this] { apply(); });
}
