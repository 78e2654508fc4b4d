/*
 * Lays out a dialog for a microphone in front of a speaker and moves values between a settings
 * record and four controls. The controls work on copies: set converts the record's fields into
 * what the list and sliders show, and apply converts them back. No event entry reacts to the list
 * or the sliders, so the record stays untouched until the button or the close box runs apply.
 * Create has to build the controls before set is given a record, because set uses their pointers
 * unchecked.
 */
#include "TweakModuleMiking.h"

#include <iterator>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "oruCircuitEditorRules.h"
#include "oruCrackers.h"
#include "oruEditorSliderRow.h"
#include "oruSlider.h"
#include "orucMikeSettings.h"

namespace {

const wxSize kSliderSize(128, 16);

}  // namespace

// The wxWidgets class information makes an object through the default constructor, which builds no
// window; such an object needs Create before set.
wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleMiking, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleMiking, wxDialog)
    EVT_CLOSE(TweakModuleMiking::OnCloseWindow)
    EVT_BUTTON(TweakModuleMiking::kApplyId, TweakModuleMiking::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleMiking::TweakModuleMiking() = default;

TweakModuleMiking::TweakModuleMiking(wxWindow* parent, wxWindowID id, const wxString& caption,
                                     const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleMiking::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                               const wxSize& size, long style)
{
    // Cleared before the lambda can run CreateControls, which fills these pointers; clearing them
    // afterwards would lose the new controls.
    m_pModel = nullptr;
    m_pDistance = m_pCone = m_pAngle = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleMiking::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* box = new wxStaticBox(this, wxID_ANY, _("Microphone setup"));
    auto* boxSizer = new wxStaticBoxSizer(box, wxHORIZONTAL);
    column->Add(boxSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    boxSizer->Add(grid, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The grid has two columns filled row by row, so each caption has to be added just before its
    // control.
    grid->Add(oruEditorText(this, "Microphone model"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Entry 0 is no model; entry k is model index k - 1.
    const char* const models[] = {
        "None",          "SX57",          "MDX421 U",         "MDX441 Normal",         "MDX441 6dB Bass cut",
        "MDX441 9dB Bass cut", "MDX441 12dB Bass cut", "MDX441 18dB Bass cut", "UX87 Omni", "UX87 Cardioid",
        "UX87 Figure 8", "UX87 Omni Bass cut", "UX87 Cardioid Bass cut", "UX87 Figure 8 Bass cut", "KMX84",
        "X414 Omni",     "X414 Cardioid", "X414 Omni 75 Hz cut", "X414 Cardioid 75 Hz cut", "X414 Omni 150 Hz cut",
        "X414 Cardioid 150 Hz cut",
    };
    // Ties the texts to the model count at compile time: the 21 entries here are "None" plus 20
    // models. Only the length is checked, so the order must be kept by hand; "KMX84" is entry 14
    // and therefore model index 13.
    static_assert(std::size(models) == kOrucMikeModelCount + 1);
    wxArrayString entries;
    for (const char* model : models) entries.Add(wxGetTranslation(model));
    m_pModel = new wxChoice(this, kModelListId, wxDefaultPosition, wxSize(128, -1), entries, 0, wxDefaultValidator,
                            "choice");
    grid->Add(m_pModel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const char* const captions[] = {"Distance from speaker", "Distance from cone", "Angle"};
    // Ranges are in display units, lower end first. With the distance factor of 5, the slider's 25
    // inches stand for a stored 5.0 and its 0.05 for 0.01; the cone's 100 stands for 1.0.
    const oruEditorSliderRow rows[] = {
        {kDistanceId, "Distance:", 0.05f, 25.0f, 3.0f, "%.02f\"", "The distance from speaker out to the mike."},
        {kConeId, "Cone", 0.0f, 100.0f, -1.0f, "Edge",
         "The mike position between the cone and speaker edge.\nWhen run in stereo, a second virtual mike is used "
         "for stereo effect."},
        {kAngleId, "Radians:", 0.0f, 6.28f, -1.0f, "%.02f radians",
         "When run in stereo, this parameter represents the angle between two virtual mikes."},
    };
    // Addresses of the member pointers, so that one loop can fill all three. Captions, rows and
    // slots are paired by index: reordering one array alone would put a slider under the wrong
    // caption or into the wrong member.
    oruSlider** slots[] = {&m_pDistance, &m_pCone, &m_pAngle};
    for (size_t i = 0; i < std::size(rows); ++i) {
        grid->Add(oruEditorText(this, captions[i]), 0, wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALL, 5);
        *slots[i] = oruEditorRowSlider(this, rows[i], kSliderSize, 1, 1.0f);
        grid->Add(*slots[i], 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    wxButton* apply = oruEditorDoneButton(this, kApplyId, "Apply");
    column->Add(apply, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TweakModuleMiking::set(orucMikeSettings* settings)
{
    // Stored even when null, which turns a later apply into a no-op.
    m_pSettings = settings;
    if (!settings) return;
    oruSelectOrNone(m_pModel, oruMikeListEntry(settings->hasModel.get(), settings->modelIndex.get()));
    m_pDistance->setValue(oruMikeDistanceToSlider(oruCheckFloat(settings->distance.raw())));
    m_pCone->setValue(oruMikeConeToSlider(oruCheckFloat(settings->conePosition.raw())));
    // The angle skips the conversion that distance and cone need, as record and slider both hold
    // radians.
    m_pAngle->setValue(oruCheckFloat(settings->angleRadians.raw()));
}

bool TweakModuleMiking::apply()
{
    if (!m_pSettings) return true;
    // The locals start with the stored values because oruMikeStoreListEntry may leave them alone.
    // With a stored index of 40 and no selection in the list, 40 is written back unchanged instead
    // of being replaced by a list position.
    int32_t hasModel = m_pSettings->hasModel.get(), modelIndex = m_pSettings->modelIndex.get();
    oruMikeStoreListEntry(m_pModel->GetSelection(), hasModel, modelIndex);
    m_pSettings->modelIndex = modelIndex;
    m_pSettings->hasModel = hasModel;
    // Reads back in display units and undoes the conversion made in set, so the two pairs of
    // conversion functions must stay inverse to each other.
    m_pSettings->distance = oruMikeDistanceFromSlider(m_pDistance->displayValue());
    m_pSettings->conePosition = oruMikeConeFromSlider(m_pCone->displayValue());
    m_pSettings->angleRadians = m_pAngle->displayValue();
    return true;
}

void TweakModuleMiking::OnCloseWindow(wxCloseEvent& event)
{
    // The close box stores the values too, so this dialog offers no way to discard a change.
    oruEditorClose(event, [this] { apply(); });
}

void TweakModuleMiking::OnDoneClick(wxCommandEvent&)
{
    oruEditorDone(this, 0, [this] { apply(); });
}
