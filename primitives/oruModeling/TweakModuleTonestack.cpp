/*
 * Lets the user pick a tone stack by name and stores the type id that belongs to the name. Create
 * builds an empty list, set fills it from the tone stack table and selects the record's current
 * type, and storeSelection reads the id back from the selected entry. That last step runs only
 * through the close and Done handlers.
 */
#include "TweakModuleTonestack.h"

#include <cstdint>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruTonestackTable.h"
#include "orucTonestack.h"

wxIMPLEMENT_DYNAMIC_CLASS(TweakModuleTonestack, wxDialog);

wxBEGIN_EVENT_TABLE(TweakModuleTonestack, wxDialog)
    EVT_CLOSE(TweakModuleTonestack::OnCloseWindow)
    EVT_BUTTON(TweakModuleTonestack::kDoneId, TweakModuleTonestack::OnDoneClick)
wxEND_EVENT_TABLE()

TweakModuleTonestack::TweakModuleTonestack() = default;

TweakModuleTonestack::TweakModuleTonestack(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& position, const wxSize& size, long style)
{
    Create(parent, id, caption, position, size, style);
}

bool TweakModuleTonestack::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                  const wxPoint& position, const wxSize& size, long style)
{
    m_pCaption = nullptr;
    m_pList = nullptr;
    return oruEditorCreate(this, parent, id, caption, position, size, style, [this] { CreateControls(); });
}

void TweakModuleTonestack::CreateControls()
{
    wxBoxSizer* column = oruEditorBeginControls(this);
    auto* grid = new wxFlexGridSizer(2, 2, 0, 0);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_pCaption = oruEditorText(this, "Tonestack");
    grid->Add(m_pCaption, 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_pList = oruEditorChoice(
        this, kListId, 150,
        "A \"tonestack\" is a set of tone controls, usually bass, mid and treble.\nMany amp manufacturers use a "
        "standard set of controls with the\nsame behaviour. Each set has a unique tone, and adds to the \noverall "
        "tone of the amp.");
    grid->Add(m_pList, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // An empty cell under the caption, so that the Done button lands in the list's column.
    grid->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    grid->Add(oruEditorDoneButton(this, kDoneId), 0, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void TweakModuleTonestack::set(orucTonestackSettings* settings)
{
    m_pSettings = settings;
    if (!m_pList) return;
    // Rows are appended without clearing the list, so a second call would show each name twice.
    // The id itself is packed into the client data pointer: it points to nothing, must not be
    // dereferenced and needs no freeing.
    for (int row = 0; row < oruGetTonestackCount(); ++row)
        m_pList->Append(oruTonestackTable[row].name, reinterpret_cast<void*>(intptr_t(oruTonestackTable[row].id)));
    // The width can only be fitted now, since the list was created before its names were known.
    oruFitChoiceToEntries(m_pList);
    // Selection goes by table position, not by id; the two agree with the list because the rows
    // were appended in table order.
    oruSelectOrNone(m_pList, settings ? oruTonestackPositionOfId(settings->type.get()) : -1);
}

void TweakModuleTonestack::storeSelection()
{
    if (!m_pSettings) return;
    // The current id is passed as the fallback, so without a selection the record gets its own
    // value back.
    m_pSettings->type = int32_t(oruSelectedClientData(m_pList, m_pSettings->type.get()));
}

void TweakModuleTonestack::OnCloseWindow(wxCloseEvent& event)
{
    oruEditorClose(event, [this] { storeSelection(); });
}

void TweakModuleTonestack::OnDoneClick(wxCommandEvent&)
{
    oruEditorDone(this, 0, [this] { storeSelection(); });
}
