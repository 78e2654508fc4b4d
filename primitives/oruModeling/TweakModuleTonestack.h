#pragma once
// TweakModuleTonestack: the modal editor that chooses the tone stack circuit of one tone stack
// of an amplifier: one list with the tone stack table's names, each entry carrying its type id.
// The choice is written into the record's type id only when the dialog is left ("Done", Enter
// or the close box). A record whose id no row carries (21, or an id of a newer version) opens
// with nothing selected, and leaving without a choice keeps that id, so that merely opening
// the editor never rewrites the program. The tweak dialog re-prepares the module afterwards.
//
// GUI thread only.
#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

struct orucTonestackSettings;

class TweakModuleTonestack : public wxDialog {
public:
    static constexpr int kListId = 10086;
    static constexpr int kDoneId = 10027;

    TweakModuleTonestack();
    TweakModuleTonestack(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = wxString(),
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                         long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = wxString(),
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Fills the list and selects the record's type (the record is not owned and outlives the
    // dialog). Called once.
    void set(orucTonestackSettings* settings);
    // Writes the selected entry's type id into the record; with nothing selected it keeps the id.
    void storeSelection();

    wxChoice* list() const { return m_pList; }

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucTonestackSettings* m_pSettings = nullptr;  // the module's record; not owned
    wxStaticText* m_pCaption = nullptr;            // children of the dialog
    wxChoice* m_pList = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleTonestack);
    wxDECLARE_EVENT_TABLE();
};
