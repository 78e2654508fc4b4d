/*
 * Edits a string the caller owns through a small dialog. The constructor copies the target's text
 * into the field, and Enter, "Done" and Escape all arrive at OnEnter, which lets assimilate write
 * the text back and then ends the dialog. Two pieces of state decide whether anything is written:
 * the field's m_escaped flag and m_target, where null means the string stays untouched. The target
 * must stay alive until one of these paths has dropped the pointer.
 */
#include "oruDropDown.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include "oruLog.h"

// clang-format off
wxBEGIN_EVENT_TABLE(oruDropDownTextCtrl, wxTextCtrl)
    EVT_CHAR(oruDropDownTextCtrl::OnChar)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(oruDropDownEditable, wxDialog)
    EVT_TEXT_ENTER(XRCID("IDS_TEXTEDIT"), oruDropDownEditable::OnEnter)
    EVT_LEFT_DOWN(oruDropDownEditable::OnMouseClick)
    EVT_BUTTON(XRCID("IDS_PRESS_OK"), oruDropDownEditable::OnButtonOk)
    EVT_BUTTON(XRCID("IDS_PRESS_CANCEL"), oruDropDownEditable::OnButtonCancel)
wxEND_EVENT_TABLE()
// clang-format on

void oruDropDownTextCtrl::OnChar(wxKeyEvent& event)
{
    // Cleared on each key, so an Escape followed by more typing no longer blocks the write.
    m_escaped = false;
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    m_escaped = true;
    wxCommandEvent enter(wxEVT_TEXT_ENTER, GetId());
    enter.SetEventObject(this);
    enter.SetString(GetValue());
    // ProcessEvent runs OnEnter before it returns, so m_escaped has to be set before this call.
    GetEventHandler()->ProcessEvent(enter);
}

oruDropDownEditable::oruDropDownEditable(wxWindow* parent, const wxPoint& screenPosition, int width, wxString* target)
    : wxDialog(parent, wxID_ANY, wxEmptyString, screenPosition, wxDefaultSize, 0, "dialog"),
      m_screenPosition(screenPosition),
      m_target(target)
{
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(sizer);
    const wxString label = target ? *target : wxString();
    m_textCtrl = new oruDropDownTextCtrl(this, XRCID("IDS_TEXTEDIT"), label, wxDefaultPosition, wxSize(width, -1),
                                         wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
    m_textCtrl->m_escaped = false;
    m_textCtrl->ChangeValue(label);
    sizer->Add(m_textCtrl, 0, wxALIGN_CENTER_VERTICAL, 5);
    auto* done = new wxButton(this, XRCID("IDS_PRESS_OK"), "Done", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    done->SetDefault();
    sizer->Add(done, 0, wxALIGN_CENTER_VERTICAL, 5);
    sizer->SetSizeHints(this);
    Move(screenPosition);
    Bind(wxEVT_SHOW, &oruDropDownEditable::OnShow, this);
}

void oruDropDownEditable::OnShow(wxShowEvent& event)
{
    // The toolkit centres a modal dialog on its parent when it shows it: put it back on the
    // drop-down.
    if (event.IsShown()) {
        Move(m_screenPosition);
        // The second move runs from the event loop, so it also undoes a centring that happens
        // after this handler.
        CallAfter([this] { Move(m_screenPosition); });
    }
    event.Skip();
}

// EndModal is valid only for a modal dialog; otherwise just the return code is set. The code is 1
// on every path, cancelling included, so it does not tell a caller whether the text was written.
void oruDropDownEditable::endDialog()
{
    if (IsModal())
        EndModal(1);
    else
        SetReturnCode(1);
}

void oruDropDownEditable::assimilate()
{
    ORU_FUNCTION_SCOPE();
    if (!m_textCtrl->m_escaped && m_target) {
        ORU_LOG(ORU_LOG_STATUS, "Fetching string value");
        *m_target = m_textCtrl->GetValue();
    }
    m_target = nullptr;
}

void oruDropDownEditable::OnEnter(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    assimilate();
    endDialog();
}

void oruDropDownEditable::OnButtonOk(wxCommandEvent& event)
{
    ORU_FUNCTION_SCOPE();
    OnEnter(event);
}

void oruDropDownEditable::OnButtonCancel(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    m_target = nullptr;
    endDialog();
}

void oruDropDownEditable::OnMouseClick(wxMouseEvent& event)
{
    ORU_FUNCTION_SCOPE();
    const wxSize client = GetClientSize();
    const wxPoint p = event.GetPosition();
    // Dropping the target makes a later "Done" or Enter close the dialog without writing.
    m_target = nullptr;
    if (p.x < 0 || p.y < 0 || p.x > client.x || p.y > client.y) {
        ORU_LOG(ORU_LOG_STATUS, "Clicks outside area");
        endDialog();
    }
}
