#pragma once
// The MIDI device dialog: the user picks the MIDI input device from PortMidi's input devices;
// the pick is written at once to the main window's variable (no cancel, no "off" entry).
//
// GUI thread only.
#include <cstdint>

#include <wx/dialog.h>

class oruMidiApi;
class wxChoice;

class Mididevices : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(Mididevices);

public:
    static constexpr int kId = 10000;
    static constexpr int kIdDevice = 10002;
    static constexpr int kIdDone = 10004;

    Mididevices() = default;
    Mididevices(wxWindow* parent, wxWindowID id = kId, const wxString& title = "MIDI devices",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(300, -1),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id = kId, const wxString& title = "MIDI devices",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(300, -1),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Binds the dialog to the device variable (PortMidi index, -1 none) and fills the list.
    void setup(oruMidiApi& api, int32_t* device);

    void OnDevice(wxCommandEvent& event);
    void OnDone(wxCommandEvent& event);

private:
    int32_t* m_pDevice = nullptr;
    wxChoice* m_device = nullptr;
};
