/*
 * Builds a dialog of six sliders and a Done button and couples them to the record of one tube
 * stage. Five sliders are bound straight to the record's floats, so they need no handler here. The
 * capacitance is shown in another unit, so it is converted when the record is set and again in its
 * scroll handler. The controls must exist before set() is called, because it hands values to them
 * without checking.
 */
#include "Tubeinternalproperties.h"

#include <iterator>

#include <wx/button.h>
#include <wx/sizer.h>

#include "oruCircuitEditorRules.h"
#include "oruCrackers.h"
#include "oruEditorSliderRow.h"
#include "oruSlider.h"
#include "orucTubeSettings.h"

wxIMPLEMENT_DYNAMIC_CLASS(Tubeinternalproperties, wxDialog);

wxBEGIN_EVENT_TABLE(Tubeinternalproperties, wxDialog)
    EVT_CLOSE(Tubeinternalproperties::OnCloseWindow)
    EVT_COMMAND_SCROLL(Tubeinternalproperties::kCapacitanceId, Tubeinternalproperties::OnCapacitanceScroll)
    EVT_BUTTON(Tubeinternalproperties::kDoneId, Tubeinternalproperties::OnDoneClick)
wxEND_EVENT_TABLE()

Tubeinternalproperties::Tubeinternalproperties() { Init(); }

Tubeinternalproperties::Tubeinternalproperties(wxWindow* parent, wxWindowID id, const wxString& caption,
                                               const wxPoint& position, const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, position, size, style);
}

void Tubeinternalproperties::Init()
{
    m_pMu = m_pEx = m_pKg1 = m_pKp = m_pKvb = m_pCapacitance = nullptr;
}

bool Tubeinternalproperties::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                    const wxPoint& position, const wxSize& size, long style)
{
    // CreateControls goes in as a callback because the children need this window as their parent,
    // so they can only be made once it exists.
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void Tubeinternalproperties::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    const oruEditorSliderRow rows[] = {
        {kMuId, "MU", 2.0f, 150.0f, 1.0f, "%.02f", nullptr},
        {kExId, "EX", 1.0f, 3.0f, 3.0f, "%.05f", nullptr},
        {kKg1Id, "KG1", 500.0f, 3000.0f, 3.0f, "%.02f", nullptr},
        {kKpId, "KP", 20.0f, 3000.0f, 5.0f, "%.02f", nullptr},
        {kKvbId, "KVB", 10.0f, 2000.0f, 3.0f, "%.02f", nullptr},
        {kCapacitanceId, "Grid-Plate capacitance", 0.1f, 10.0f, 4.0f, "%.02f pFarad", nullptr},
    };
    // Runs parallel to `rows`: entry i here receives the slider built from row i. A row added or
    // moved in one table must be matched in the other, or a slider lands in the wrong member.
    oruSlider** slots[] = {&m_pMu, &m_pEx, &m_pKg1, &m_pKp, &m_pKvb, &m_pCapacitance};
    for (size_t i = 0; i < std::size(rows); ++i) {
        *slots[i] = oruEditorRowSlider(this, rows[i], wxSize(200, 24), 0, 1.0f);
        column->Add(*slots[i], 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    }
    auto* done = new wxButton(this, kDoneId, _("Done"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                              "button");
    column->Add(done, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void Tubeinternalproperties::set(orucTubeSettings* settings)
{
    m_pSettings = settings;
    // Without a record the sliders stay unbound, and OnCapacitanceScroll returns early.
    if (!settings) return;
    oruControl::bindFloat(m_pMu, &settings->mu.stored);
    oruControl::bindFloat(m_pEx, &settings->ex.stored);
    oruControl::bindFloat(m_pKg1, &settings->kg1.stored);
    oruControl::bindFloat(m_pKp, &settings->kp.stored);
    oruControl::bindFloat(m_pKvb, &settings->kvb.stored);
    m_pCapacitance->setValue(oruCapacitanceToPicofarads(oruCheckFloat(settings->gridPlateF.raw())));
}

void Tubeinternalproperties::OnCapacitanceScroll(wxScrollEvent&)
{
    if (!m_pSettings || !m_pCapacitance) return;
    // The only write to the capacitance: a stored 20 pF, beyond the slider's 10, stays in the
    // record until a scroll replaces it with the displayed value.
    m_pSettings->gridPlateF = oruCapacitanceFromPicofarads(m_pCapacitance->displayValue());
}

void Tubeinternalproperties::OnCloseWindow(wxCloseEvent& event)
{
    // EndModal is valid only while the dialog runs modally; otherwise Skip passes the event on to
    // wx's default close handling.
    if (IsModal()) EndModal(0);
    else event.Skip();
}

void Tubeinternalproperties::OnDoneClick(wxCommandEvent&) { oruEditorDone(this, 0); }
