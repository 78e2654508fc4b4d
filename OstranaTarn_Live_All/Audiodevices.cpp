/*
 * Lets the user pick the audio technology, devices and sample rate in a modal dialog that writes
 * each choice straight into the caller's variables. Create builds the controls, and setup must
 * follow before the dialog is used, since the handlers work through the pointers it stores; those
 * variables and the API object have to outlive that use. A choice refills the lists that depend on
 * it: the technology renews devices and rates, the input renews the outputs, the output renews the
 * rates. Closing the dialog therefore has nothing left to save.
 */
#include "Audiodevices.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "oruHostAudio.h"

// Lets wxWidgets make the object by class name through a default constructor; Create then has to
// be called separately.
wxIMPLEMENT_DYNAMIC_CLASS(Audiodevices, wxDialog);

namespace {

// Fills a choice from a list; its selection as the list says (none for -1).
void fillChoice(wxChoice* choice, const oruChoiceList& list)
{
    // The entry's value travels in the client data pointer itself, so nothing is allocated or
    // freed for it.
    choice->Clear();
    for (const oruChoiceEntry& entry : list.entries)
        choice->Append(entry.text, reinterpret_cast<void*>(static_cast<intptr_t>(entry.value)));
    // A selection outside the list is ignored, which leaves the cleared choice without one.
    if (list.selected >= 0 && size_t(list.selected) < list.entries.size()) choice->SetSelection(list.selected);
}

}  // namespace

// Undoes fillChoice's cast; going through intptr_t brings a negative value such as -1 back
// unchanged. On false the caller's value keeps its old content.
bool oruSelectedChoiceValue(const wxChoice* choice, int32_t& value)
{
    const int selected = choice ? choice->GetSelection() : wxNOT_FOUND;
    if (selected == wxNOT_FOUND || unsigned(selected) >= choice->GetCount()) return false;
    value = int32_t(reinterpret_cast<intptr_t>(choice->GetClientData(unsigned(selected))));
    return true;
}

Audiodevices::Audiodevices(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                           const wxSize& size, long style)
{
    Create(parent, id, title, position, size, style);
}

bool Audiodevices::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                          const wxSize& size, long style)
{
    // Command events from these controls stop at the dialog instead of travelling on to the parent
    // window.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, position, size, style)) return false;
    CreateControls();
    // The size hints need the sizer that CreateControls installs, so this cannot move above it.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void Audiodevices::CreateControls()
{
    // The dialog owns the sizer and the child windows and deletes them with itself, so the member
    // pointers must not be freed.
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    m_notice = new wxStaticText(this, kIdNotice, "");
    column->Add(m_notice, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, "Driver technology"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_technology = new wxChoice(this, kIdTechnology, wxDefaultPosition, wxSize(250, -1));
    column->Add(m_technology, 0, wxEXPAND | wxALL, 5);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 2, 0, 0);
    grid->Add(5, 5, 0, wxALIGN_CENTER | wxALL, 5);
    column->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, "Input device"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_input = new wxChoice(this, kIdInput);
    column->Add(m_input, 0, wxEXPAND | wxALL, 5);
    column->Add(new wxStaticText(this, wxID_STATIC, "Output device"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    m_output = new wxChoice(this, kIdOutput);
    column->Add(m_output, 0, wxEXPAND | wxALL, 5);
    column->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxBoxSizer* rateRow = new wxBoxSizer(wxHORIZONTAL);
    rateRow->Add(new wxStaticText(this, wxID_STATIC, "Samplerate"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_sampleRate = new wxChoice(this, kIdSampleRate);
    m_sampleRate->SetToolTip("Please select one of the standard sample rates.");
    m_sampleRate->SetHelpText("Please select one of the standard sample rates.");
    rateRow->Add(m_sampleRate, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(rateRow, 0, wxALIGN_RIGHT | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    m_controlPanel = new wxButton(this, kIdControlPanel, "Control panel...");
    buttons->Add(m_controlPanel, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, kIdDone, "Done"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    column->Add(buttons, 0, wxEXPAND | wxALL, 5);

    // All four choices send the same event type, so the id routes each to its handler. Filling a
    // list from code sends no such event, so refresh does not call back into the handlers.
    Bind(wxEVT_CHOICE, &Audiodevices::OnTechnology, this, kIdTechnology);
    Bind(wxEVT_CHOICE, &Audiodevices::OnInputDevice, this, kIdInput);
    Bind(wxEVT_CHOICE, &Audiodevices::OnOutputDevice, this, kIdOutput);
    Bind(wxEVT_CHOICE, &Audiodevices::OnSampleRate, this, kIdSampleRate);
    Bind(wxEVT_BUTTON, &Audiodevices::OnControlPanel, this, kIdControlPanel);
    Bind(wxEVT_BUTTON, &Audiodevices::OnDone, this, kIdDone);
}

void Audiodevices::setup(oruAudioApi& api, int32_t* technology, int32_t* input, int32_t* output, int32_t* sampleRate,
                         int32_t* bufferMultiplier, const wxString& notice)
{
    m_api = &api;
    m_pTechnology = technology;
    m_pInput = input;
    m_pOutput = output;
    m_pSampleRate = sampleRate;
    m_pBufferMultiplier = bufferMultiplier;
    // The technology list has to be filled before refresh, because fillDeviceList leaves the
    // device lists empty while it has no selection.
    fillChoice(m_technology, oruListTechnologies(api, *m_pTechnology));
    m_notice->SetLabel(notice);
    Layout();
    Fit();
    refresh();
}

void Audiodevices::refresh()
{
    // The order matters: the output list is built with the stored input, and the rates with the
    // stored output.
    fillDeviceList(false);
    fillDeviceList(true);
    // Only an ASIO driver has a control panel, and this build has none.
    m_controlPanel->Enable(*m_pTechnology == paASIO);
    fillSampleRates();
}

// Refills one device list and writes the outcome back through the caller's pointer, so the stored
// device can change without a click.
void Audiodevices::fillDeviceList(bool output)
{
    wxChoice* choice = output ? m_output : m_input;
    int32_t* variable = output ? m_pOutput : m_pInput;
    choice->Clear();
    // No technology selected: the list stays empty and the choice keeps its value.
    if (m_technology->GetSelection() == wxNOT_FOUND) return;
    const oruChoiceList list = oruListAudioDevices(*m_api, *m_pTechnology, output, *variable, *m_pInput);
    fillChoice(choice, list);
    // An empty list stores "no device" rather than device 0.
    *variable = oruChoiceValue(list);
}

void Audiodevices::fillSampleRates()
{
    // The rate the stream will really run at: under JACK the server's, which no choice here
    // changes (the stored choice stays for the other technologies).
    const int32_t actual = oruActualStreamRate(*m_api, *m_pTechnology, *m_pOutput, *m_pSampleRate);
    oruChoiceList list = oruListSampleRates(actual);
    if (list.selected < 0 && actual != *m_pSampleRate) {
        // Taken before the push, the old size is the index of the new entry. A rate of 44056 would
        // appear as 44.056, and the zero padding turns 22050 into 22.050.
        list.selected = int(list.entries.size());
        list.entries.push_back({wxString::Format("%d.%03d", int(actual / 1000), int(actual % 1000)), actual});
    }
    fillChoice(m_sampleRate, list);
    const bool serverRate = *m_pTechnology == paJACK;
    // While disabled, the choice cannot overwrite the stored rate with the server's.
    m_sampleRate->Enable(!serverRate);
    m_sampleRate->SetToolTip(serverRate ? "The JACK server sets the rate: change it in the server's settings."
                                        : "Please select one of the standard sample rates.");
}

void Audiodevices::OnTechnology(wxCommandEvent&)
{
    if (oruSelectedChoiceValue(m_technology, *m_pTechnology)) refresh();
}

void Audiodevices::OnInputDevice(wxCommandEvent&)
{
    if (oruSelectedChoiceValue(m_input, *m_pInput)) fillDeviceList(true);
}

void Audiodevices::OnOutputDevice(wxCommandEvent&)
{
    if (oruSelectedChoiceValue(m_output, *m_pOutput)) fillSampleRates();
}

void Audiodevices::OnSampleRate(wxCommandEvent&)
{
    // Without a selection the stored rate stays as it was, so the result needs no check.
    oruSelectedChoiceValue(m_sampleRate, *m_pSampleRate);
}

void Audiodevices::OnControlPanel(wxCommandEvent&)
{
    // The button is enabled only for ASIO, which PortAudio offers on Windows alone.
}

void Audiodevices::OnDone(wxCommandEvent&)
{
    EndModal(0);
}
