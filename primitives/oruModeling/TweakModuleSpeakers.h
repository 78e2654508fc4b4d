#pragma once
// TweakModuleSpeakers: the modal editor of a cabinet's speakers: the speaker model (a type
// index kept outside the record) and the number of speakers (the record's count, 1, 2 or 4).
// The two lists are not bound: "Done" and the close box both write the selections back. A
// stored value the lists cannot show opens as no selection; leaving without a count keeps the
// stored count, leaving without a type stores -1. The tweak dialog then shows the picture for
// the new count and re-prepares the module.
//
// GUI thread only.
#include <cstdint>

#include <wx/dialog.h>

#include "oruEditorSkeleton.h"

struct orucSpeakerSettings;

class TweakModuleSpeakers : public wxDialog {
public:
    static constexpr int kTypeListId = 10081;
    static constexpr int kCountListId = 10025;
    static constexpr int kDoneId = 10027;

    TweakModuleSpeakers();
    TweakModuleSpeakers(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Speakers",
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                        long style = kOruEditorStyle);
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& caption = "Speakers",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = kOruEditorRequestedSize,
                long style = kOruEditorStyle);
    void CreateControls();

    // Binds the editor to the record and the type index (neither owned; both outlive the
    // dialog; either may be null, and is then neither shown nor written). Called once.
    void set(orucSpeakerSettings* settings, int32_t* typeIndex);
    // Writes the two selections back; true.
    bool apply();

    wxChoice* typeList() const { return m_pType; }
    wxChoice* countList() const { return m_pCount; }

private:
    void OnCloseWindow(wxCloseEvent& event);
    void OnDoneClick(wxCommandEvent& event);

    orucSpeakerSettings* m_pSettings = nullptr;  // the module's record; not owned
    int32_t* m_pTypeIndex = nullptr;             // the module's speaker type; not owned
    wxChoice* m_pType = nullptr;                 // children of the dialog
    wxChoice* m_pCount = nullptr;

    wxDECLARE_DYNAMIC_CLASS(TweakModuleSpeakers);
    wxDECLARE_EVENT_TABLE();
};
