/*
 * Builds the modal dialog that picks a MIDI input device and puts the pick straight into a
 * variable of the caller. Creation lays out the controls; setup must follow before the dialog is
 * shown, since it supplies the pointer the choice handler writes through and fills the list.
 * Closing the dialog needs no copying back, because the variable already holds the last pick.
 */
#include "Mididevices.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Audiodevices.h"
#include "oruMidiApi.h"

wxIMPLEMENT_DYNAMIC_CLASS(Mididevices, wxDialog);

Mididevices::Mididevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                         const wxSize& size, long style)
{
    Create(parent, id, title, position, size, style);
}

bool Mididevices::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                         const wxSize& size, long style)
{
    // Keeps command events of the dialog's own controls from climbing on to handlers of the parent
    // window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, position, size, style)) return false;
    CreateControls();
    if (GetSizer()) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
    Centre(wxBOTH);
    return true;
}

void Mididevices::CreateControls()
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    column->Add(new wxStaticText(this, wxID_STATIC, "Input device"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_device = new wxChoice(this, kIdDevice, wxDefaultPosition, wxSize(250, -1));
    column->Add(m_device, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    Bind(wxEVT_CHOICE, &Mididevices::OnDevice, this, kIdDevice);
    Bind(wxEVT_BUTTON, &Mididevices::OnDone, this, kIdDone);
}

void Mididevices::setup(oruMidiApi& api, int32_t* device)
{
    m_pDevice = device;
    m_device->Clear();
    const int count = api.countDevices();
    for (int i = 0; i < count; ++i) {
        oruMidiDeviceInfo info;
        if (!api.deviceInfo(i, info) || !info.input) continue;
        // Devices without input are skipped, so list position and device index can differ: with
        // inputs at indexes 1 and 3 the entries are 0 and 1. The index therefore travels as the
        // entry's client data.
        const unsigned entry = unsigned(m_device->Append(info.name, reinterpret_cast<void*>(static_cast<intptr_t>(i))));
        if (i == *m_pDevice) m_device->SetSelection(int(entry));
    }
}

void Mididevices::OnDevice(wxCommandEvent&)
{
    oruSelectedChoiceValue(m_device, *m_pDevice);
}

void Mididevices::OnDone(wxCommandEvent&)
{
    EndModal(0);
}
