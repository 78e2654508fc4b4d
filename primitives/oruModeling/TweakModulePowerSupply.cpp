/*
 * Edits a power supply record in place, with a template list above four sliders. set first repairs
 * values the sliders could not show sensibly, then binds each slider to the address of its field,
 * so moving a slider changes the record without any handler here. Choosing a template overwrites
 * the record and runs set again, which refreshes the sliders and their enabled state. As the
 * sliders hold addresses inside the record, it must outlive the dialog.
 */
#include "TweakModulePowerSupply.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruCrackers.h"
#include "oruEditorRules.h"
#include "oruSlider.h"
#include "orucPowerSupply.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModulePowerSupply, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModulePowerSupply, wxDialog)
    EVT_CLOSE(TweakModulePowerSupply::OnCloseWindow)
    EVT_CHOICE(TweakModulePowerSupply::kTemplateId, TweakModulePowerSupply::OnTemplateSelected)
    EVT_BUTTON(TweakModulePowerSupply::kApplyId, TweakModulePowerSupply::OnApplyClick)
wxEND_EVENT_TABLE()

TweakModulePowerSupply::TweakModulePowerSupply(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& position, const wxSize& size, long style)
{
    // Init has to come first: run after Create, it would wipe the pointers to the controls just
    // built.
    Init();
    Create(parent, id, caption, position, size, style);
}

void TweakModulePowerSupply::Init()
{
    m_pTemplateChoice = nullptr;
    m_pDrainSlider = m_pChargeSpeedSlider = m_pFilterTapSlider = m_pInfluenceSlider = nullptr;
}

bool TweakModulePowerSupply::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                    const wxPoint& position, const wxSize& size, long style)
{
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModulePowerSupply::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    const int textFlags = wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL;
    const int controlFlags = wxGROW | wxALIGN_CENTER_VERTICAL | wxALL;
    // Adds a caption and then its slider, which together fill one row of the two-column grid, and
    // returns the slider for the caller's member.
    auto slider = [&](const char* text, int id, const oruEditorSliderSetup& setup, const char* tip) {
        grid->Add(oruEditorText(this, text), 0, textFlags, 5);
        oruSlider* s = oruEditorSlider(this, id, wxSize(175, 16), setup);
        s->SetToolTip(wxGetTranslation(tip));
        grid->Add(s, 0, controlFlags, 5);
        return s;
    };

    grid->Add(oruEditorText(this, "Template"), 0, textFlags, 5);
    m_pTemplateChoice = oruEditorChoice(this, kTemplateId, -1, "Load a template for the settings below.");
    // The position of a name matters: OnTemplateSelected passes it on as the template number, so
    // the name table and loadPowerSupplyDefaults must agree on the order.
    for (const char* name : g_orucPowerSupplyTypeNames) m_pTemplateChoice->Append(wxGetTranslation(name));
    grid->Add(m_pTemplateChoice, 0, controlFlags, 5);

    // In these setups the upper end comes before the lower one: the drain runs from 0.005 to 0.5.
    m_pDrainSlider = slider("Drain", kDrainId, {5.0f, 1, 1.0f, false, "Time constant", 0.5f, 0.005f, "%.4f"},
                            "This controls how much the amp is draining the powersupply\nof stored charge. (Think of it "
                            "as the \"size\" of the amp compared to the \"size\" of the powersupply.)\n");
    m_pChargeSpeedSlider =
        slider("Charge speed", kChargeSpeedId, {5.0f, 1, 1.0f, false, "Time constant", 0.0008f, 0.00005f, "%.6f"},
               "This controls of quickly the powersupply replenishes its charge.\nIt effectively controls the "
               "\"speed\" response of the power supply.");
    m_pFilterTapSlider =
        slider("Filter tap", kFilterTapId, {3.0f, 1, 1.0f, false, "Capacitor size", 30.0f, 1.0f, "%.2f uF"},
               "Power supply filter tap capacitor. The larger the capacitors,\nthe more stable and slower the power "
               "is distributed to the preamp.");
    // Two spacers, one for each column. A single one would push the "Influence" caption into the
    // control column.
    grid->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(5, 10, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 5);
    m_pInfluenceSlider = slider("Influence", kInfluenceId, {2.0f, 1, 1.0f, false, "Amount", 1.0f, 0.0f, "%.2f "},
                                "This will define how much the system is affected by a voltage drop.");

    // Fills the caption column so that the button lands under the sliders.
    grid->Add(oruEditorText(this, " "), 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(oruEditorDoneButton(this, kApplyId, "Apply"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void TweakModulePowerSupply::set(orucPowerSupplySettings* settings)
{
    m_pSettings = settings;
    // Without controls the record is only remembered; nothing is repaired or bound.
    if (!m_pSettings || !m_pTemplateChoice) return;
    orucPowerSupplySettings& s = *m_pSettings;
    // Done before the binding, since the slider starts at 1 uF: a stored 0.2 is meant to become
    // the default of 15, not the nearest end of the slider.
    if (oruSupplyCapacitorUnusable(oruCheckFloat(s.filterCapacitor.raw()))) s.filterCapacitor = kOruSupplyDefaultCapacitor;
    const int32_t type = s.supplyType.get();
    oruSelectOrNone(m_pTemplateChoice, oruPowerSupplyIndex(type));
    // Taken from the stored type, not from the list, so it also holds when the type has no entry
    // and the list shows no selection.
    const bool enabled = oruSupplySlidersEnabled(type);
    // Pointers to the fields themselves, not copies; binding a local copy would leave the sliders
    // writing to memory that ends with this function.
    const std::pair<oruSlider*, oruParamFloat*> bound[] = {
        {m_pChargeSpeedSlider, &s.chargeSpeed}, {m_pDrainSlider, &s.drain}, {m_pFilterTapSlider, &s.filterCapacitor}};
    for (auto [slider, field] : bound) {
        slider->Enable(enabled);
        oruControl::bindFloat(slider, &field->stored);
    }
    // Must precede the binding below, because it may replace the influence with 0.25 and the
    // slider should pick up that value.
    oruStampSupplyInfluence(s);
    m_pInfluenceSlider->Enable(enabled);
    oruControl::bindFloat(m_pInfluenceSlider, &s.influence.stored);
}

void TweakModulePowerSupply::OnTemplateSelected(wxCommandEvent&)
{
    if (!m_pSettings) return;
    const int selection = m_pTemplateChoice->GetSelection();
    // wxChoice reports -1 for no selection, which is no template number.
    if (selection < 0) return;
    // Overwrites the record behind the sliders' backs, so set has to follow to show the new values
    // and to switch the sliders off or on for the new type.
    loadPowerSupplyDefaults(selection, *m_pSettings);
    set(m_pSettings);
}

// Nothing is left to write here, as the bound sliders have already changed the record; the button
// just ends the dialog with 1.
void TweakModulePowerSupply::OnApplyClick(wxCommandEvent&) { oruEditorDone(this, 1); }

// Closing does not restore the former values, for the same reason.
void TweakModulePowerSupply::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }
