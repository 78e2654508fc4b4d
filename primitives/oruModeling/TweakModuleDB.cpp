/*
 * Edits one level in dB and keeps arrays of linear gains in step with it. After the controls
 * exist, the caller uses one of the two set() forms; each keeps the array pointers of its own
 * precision, nulls the other pair and ends in bindLevel. From then on each scroll event passes all
 * four pointers to a single helper, where null stands for an absent array.
 */
#include "TweakModuleDB.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "oruCircuitEditorRules.h"
#include "oruEditorSliderRow.h"
#include "oruSlider.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleDB, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleDB, wxDialog)
    EVT_CLOSE(TweakModuleDB::OnCloseWindow)
    EVT_COMMAND_SCROLL(TweakModuleDB::kLevelId, TweakModuleDB::OnLevelScroll)
    EVT_BUTTON(TweakModuleDB::kDoneId, TweakModuleDB::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleDB::TweakModuleDB() = default;

TweakModuleDB::TweakModuleDB(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                             const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleDB::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                           const wxSize& size, long style)
{
    m_pLevel = nullptr;
    // The trailing false keeps the dialog where the caller placed it instead of centring it.
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); },
                           false);
}

void TweakModuleDB::CreateControls()
{
    // Building the controls forgets the arrays, so set() has to come after this; calling it
    // earlier would lose the binding.
    m_pGains = m_pInverseGains = nullptr;
    m_pGainsDouble = m_pInverseGainsDouble = nullptr;
    wxBoxSizer* column = oruEditorBeginControls(this);
    const oruEditorSliderRow row = {kLevelId, "Level", -32.0f, 32.0f, -1.0f, "%.2f dB", nullptr};
    m_pLevel = oruEditorRowSlider(this, row, wxSize(175, 16), 1, 0.0f);
    column->Add(m_pLevel, 0, wxGROW | wxALL, 5);
    column->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void TweakModuleDB::set(float* levelDb, float* gains, float* inverseGains, int count)
{
    m_pGains = gains;
    m_pInverseGains = inverseGains;
    m_pGainsDouble = m_pInverseGainsDouble = nullptr;
    bindLevel(levelDb, count);
}

void TweakModuleDB::set(float* levelDb, double* gains, double* inverseGains, int count)
{
    m_pGains = m_pInverseGains = nullptr;
    m_pGainsDouble = gains;
    m_pInverseGainsDouble = inverseGains;
    bindLevel(levelDb, count);
}

void TweakModuleDB::bindLevel(float* levelDb, int count)
{
    m_pLevelDb = levelDb;
    m_count = count;
    oruControl::bindFloat(m_pLevel, levelDb);
}

void TweakModuleDB::OnCloseWindow(wxCloseEvent& event) { oruEditorClose(event); }

void TweakModuleDB::OnLevelScroll(wxScrollEvent&)
{
    if (!m_pLevel) return;
    // The binding looks after the level itself, so only the arrays are written here, m_count
    // elements each. At 0 dB the gain and its inverse are both 1; as the level rises, one grows
    // while the other shrinks.
    oruWriteLevelGains(m_pLevel->displayValue(), m_count, m_pGains, m_pInverseGains, m_pGainsDouble,
                       m_pInverseGainsDouble);
}

void TweakModuleDB::OnDoneClick(wxCommandEvent&) { oruEditorDone(this, 1); }
