/*
 * Edits five transformer values with sliders that are bound straight to the fields of the module's
 * record. Create builds the sliders, then set repairs unusable leakage and matching values, binds
 * each slider to its field and refreshes the matching label. Because the fields are bound in
 * place, closing and Done have nothing to write back. The matching slider alone has a scroll
 * handler, since the format of its text depends on its value.
 */
#include "TweakModuleTransformer.h"

#include <cmath>

#include <iterator>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruCircuitEditorRules.h"
#include "oruCrackers.h"
#include "oruEditorSliderRow.h"
#include "oruSlider.h"
#include "orucTransformer.h"

namespace {

// A flux leakage stored as 0 (or garbage that is not a number) means the transformer's own.
constexpr float kDefaultFluxLeakage = 0.0003f;
const wxSize kSliderSize(175, 16);

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTransformer, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleTransformer, wxDialog)
    EVT_CLOSE(TweakModuleTransformer::OnCloseWindow)
    EVT_COMMAND_SCROLL(TweakModuleTransformer::kMatchingId, TweakModuleTransformer::OnMatchingScroll)
    EVT_BUTTON(TweakModuleTransformer::kDoneId, TweakModuleTransformer::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleTransformer::TweakModuleTransformer() = default;

TweakModuleTransformer::TweakModuleTransformer(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleTransformer::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                    const wxPoint& position, const wxSize& size, long style)
{
    // updateMatchingLabel relies on null meaning that the slider does not exist yet.
    m_pMatching = m_pPrimaryHighPass = m_pSecondaryLowPass = m_pDirectContribution = m_pFluxLeakage = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleTransformer::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    const oruEditorSliderRow rows[] = {
        {kMatchingId, "Matching", 0.01f, 1.0f, -1.0f, "%.2f", "Select a \"dimension\" to match this particular amp."},
        {kPrimaryHighPassId, "Primary High Pass", 5.0f, 100.0f, 3.0f, "%.2f",
         "The primary winding of the transformer will yield this high pass response."},
        {kSecondaryLowPassId, "Secondary Low Pass", 3000.0f, 30000.0f, 3.0f, "%.2f",
         "The Secondary winding of the transformer will yield this low pass response."},
        {kDirectContributionId, "Direct Contribution", 0.001f, 0.25f, 6.0f, "%.3f",
         "The direct amount of magnetic flux, not going through the core."},
        {kFluxLeakageId, "Flux leakage", 0.0001f, 0.1f, 8.0f, "%.5f",
         "A smaller leakage yields a fuller but more saturated sound."},
    };
    // Runs parallel to rows: slot i receives the slider made from row i, so both arrays must keep
    // the same order. The loop takes its length from rows, so a row added without a slot would
    // read past the end of this array.
    oruSlider** slots[] = {&m_pMatching, &m_pPrimaryHighPass, &m_pSecondaryLowPass, &m_pDirectContribution,
                           &m_pFluxLeakage};
    for (size_t i = 0; i < std::size(rows); ++i) {
        *slots[i] = oruEditorRowSlider(this, rows[i], kSliderSize, 1, 1.0f);
        // The spacer takes the left cell, so each slider lands in the right, growing cell.
        grid->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        grid->Add(*slots[i], 0, wxGROW | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    grid->Add(oruEditorText(this, " "), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void TweakModuleTransformer::set(orucTransformerSettings* settings)
{
    m_pSettings = settings;
    // Without a record there is no field to repair or to bind.
    if (!settings) return;
    const float leakage = settings->fluxLeakage.raw();
    // The NaN test is needed because NaN compares unequal to everything, 0 included. A stored 0
    // becomes 0.0003, which lies inside the slider's range of 0.0001 to 0.1.
    if (leakage == 0.0f || std::isnan(leakage)) settings->fluxLeakage = kDefaultFluxLeakage;
    // Written as "not greater than 0" so that a NaN would be caught along with 0 and negative
    // numbers. A matching of 0.5 stays; one of -1 is replaced by the default for the record's size
    // class.
    if (!(oruCheckFloat(settings->matching.raw()) > 0.0f))
        settings->matching = oruTransformerDefaultMatching(settings->sizeClass.get());
    // Binding comes after the repairs, so the sliders start from usable numbers. They get the
    // addresses of the stored fields, so the record must outlive the dialog.
    oruControl::bindFloat(m_pPrimaryHighPass, &settings->primaryHighPass.stored);
    oruControl::bindFloat(m_pSecondaryLowPass, &settings->secondaryLowPass.stored);
    oruControl::bindFloat(m_pDirectContribution, &settings->directContribution.stored);
    oruControl::bindFloat(m_pMatching, &settings->matching.stored);
    oruControl::bindFloat(m_pFluxLeakage, &settings->fluxLeakage.stored);
    // Needs the binding above, because the label is worked out from the value the slider displays.
    updateMatchingLabel();
}

void TweakModuleTransformer::updateMatchingLabel()
{
    if (!m_pMatching) return;
    // The value selects the printf format, and the refresh then redraws the slider with it. This
    // has to be repeated on each scroll, as a new value may call for another format.
    m_pMatching->setValuePrintf(wxString::FromUTF8(oruTransformerMatchingFormat(m_pMatching->displayValue())));
    m_pMatching->refreshControl(true);
}

// No store step is passed, unlike in editors whose lists are read on leaving: the record already
// holds the slider values.
void TweakModuleTransformer::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }

void TweakModuleTransformer::OnMatchingScroll(wxScrollEvent&) { updateMatchingLabel(); }

void TweakModuleTransformer::OnDoneClick(wxCommandEvent&) { oruEditorDone(this, 0); }
