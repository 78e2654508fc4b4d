/*
 * Shows a cabinet's speaker type and speaker count as two choice lists and writes them back when
 * the dialog is left. Create builds the lists through CreateControls, set then stores the two
 * pointers and turns the stored values into list positions, and apply makes the opposite
 * conversion. Done and the close box both hand apply to the shared editor helpers, so the record
 * and the type index stay untouched while the user is still choosing.
 */
#include "TweakModuleSpeakers.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruCircuitEditorRules.h"
#include "orucSpeakerSettings.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleSpeakers, wxDialog);

// The two lists have no entries here: a selection stays in its control until apply reads it.
wxBEGIN_EVENT_TABLE(TweakModuleSpeakers, wxDialog)
    EVT_CLOSE(TweakModuleSpeakers::OnCloseWindow)
    EVT_BUTTON(TweakModuleSpeakers::kDoneId, TweakModuleSpeakers::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleSpeakers::TweakModuleSpeakers() = default;

TweakModuleSpeakers::TweakModuleSpeakers(wxWindow* parent, wxWindowID id, const wxString& caption,
                                         const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleSpeakers::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                                 const wxSize& size, long style)
{
    // Cleared before any control exists, because apply tests these pointers before it reads a
    // selection.
    m_pType = m_pCount = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleSpeakers::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    grid->Add(oruEditorText(this, "Speaker type"), 0, wxALIGN_RIGHT | wxALIGN_BOTTOM | wxALL, 5);
    // The order matters: apply stores the list position itself as the type, so "Tinker Light 12\""
    // is stored as 2. Moving an entry would change the meaning of types already stored.
    const wxString types[kOrucSpeakerTypeCount] = {
        "None",
        "Red Tinker 12\"",
        "Tinker Light 12\"",
        "Jensn P12R Vintage 12\"",
        "Heavenly Green 12\"",
        "Heavenly Vintage 12\"",
        "Heavenly Blue 12\"",
        "Jensn C15N Vintage 15\"",
        "Jensn Mod10-35 10\"",
    };
    m_pType = new wxChoice(this, kTypeListId, wxDefaultPosition, wxDefaultSize, kOrucSpeakerTypeCount, types, 0,
                           wxDefaultValidator, "choice");
    grid->Add(m_pType, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(oruEditorText(this, "Speakers in cabinet"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pCount = new wxChoice(this, kCountListId, wxDefaultPosition, wxSize(128, -1), 0, nullptr, 0,
                            wxDefaultValidator, "choice");
    grid->Add(m_pCount, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The spacer fills the label column, which puts the Done button under the lists.
    grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // List position 0, 1, 2 stands for 1, 2, 4 speakers.
    m_pCount->Append("1 speaker");
    m_pCount->Append("2 speakers");
    m_pCount->Append("4 speakers");
}

void TweakModuleSpeakers::set(orucSpeakerSettings* settings, int32_t* typeIndex)
{
    m_pSettings = settings;
    m_pTypeIndex = typeIndex;
    // Position -1 leaves a list without a selection; a null pointer leads to it as well.
    oruSelectOrNone(m_pCount, settings ? oruSpeakerCountListPosition(settings->speakerCount.get()) : -1);
    oruSelectOrNone(m_pType, typeIndex ? oruSpeakerTypeListPosition(*typeIndex) : -1);
}

bool TweakModuleSpeakers::apply()
{
    // The stored count goes along as the fallback for a list without a selection. Position 2, for
    // example, becomes 4 speakers.
    if (m_pSettings && m_pCount)
        m_pSettings->speakerCount =
            oruSpeakerCountFromListPosition(m_pCount->GetSelection(), m_pSettings->speakerCount.get());
    if (m_pTypeIndex && m_pType) {
        // GetSelection gives wxNOT_FOUND, which is -1, when nothing is selected; the range test
        // turns any position outside the list into the same -1.
        const int selection = m_pType->GetSelection();
        *m_pTypeIndex = selection >= 0 && selection < int(m_pType->GetCount()) ? selection : -1;
    }
    return true;
}

void TweakModuleSpeakers::OnCloseWindow(wxCloseEvent& event)
{
    oruEditorClose(event, [this] { apply(); });
}

void TweakModuleSpeakers::OnDoneClick(wxCommandEvent&)
{
    oruEditorDone(this, 0, [this] { apply(); });
}
