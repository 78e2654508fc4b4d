/*
 * Builds a minimal dialog with a line of text and a Done button, and gives derived editors
 * record(), which adds their arguments to one list shared by all instances and shows a summary in
 * the text.
 */
#include "TweakModuleEditors.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

oruTweakEditorDialog::oruTweakEditorDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& position, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, position, size, style, "dialog");
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_pText = new wxStaticText(this, wxID_ANY, _("Not bound."));
    column->Add(m_pText, 1, wxALL | wxEXPAND, 12);
    // wxID_CANCEL lets wxDialog's own handling end the dialog, so no event table is needed.
    column->Add(new wxButton(this, wxID_CANCEL, _("Done")), 0, wxALL | wxALIGN_RIGHT, 12);
    SetSizer(column);
    column->SetSizeHints(this);
    Centre(wxBOTH);
}

std::vector<oruTweakEditorBinding>& oruTweakEditorDialog::bindings()
{
    static std::vector<oruTweakEditorBinding> recorded;
    return recorded;
}

void oruTweakEditorDialog::record(std::vector<const void*> targets, std::vector<int> numbers)
{
    // GetClassInfo is virtual, but it names a derived editor only if that class declares its own
    // wx class info.
    const wxString name = GetClassInfo() ? wxString(GetClassInfo()->GetClassName()) : wxString();
    bindings().push_back({name.ToStdString(), GetTitle(), GetWindowStyleFlag(), targets, numbers});
    if (m_pText) {
        static_cast<wxStaticText*>(m_pText)->SetLabel(
            wxString::Format(_("%s: bound to %d items of the module."), name, int(targets.size())));
        Layout();
    }
}

