#pragma once
// The audio device dialog: the user picks the technology (a PortAudio host API), the input and
// the output device (whole device, stereo pair or single channel where the technology offers
// channel choices) and the sample rate. Every pick is written at once to the main window's
// variables the dialog was set up with; there is no cancel. The lists come from the audio
// stream's list functions (oruHostAudio.h); every entry carries its value as client data.
//
// GUI thread only; shown modally while no audio stream runs.
#include <cstdint>

#include <wx/dialog.h>

class oruAudioApi;
class wxButton;
class wxChoice;
class wxStaticText;

class Audiodevices : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(Audiodevices);

public:
    static constexpr int kId = 10000;
    static constexpr int kIdTechnology = 10001;
    static constexpr int kIdInput = 10002;
    static constexpr int kIdOutput = 10003;
    static constexpr int kIdDone = 10004;
    static constexpr int kIdControlPanel = 10005;
    static constexpr int kIdNotice = 10006;
    static constexpr int kIdSampleRate = 10007;

    Audiodevices() = default;
    Audiodevices(wxWindow* parent, wxWindowID id = kId, const wxString& title = "Audio devices",
                 const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(300, 16),
                 long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    bool Create(wxWindow* parent, wxWindowID id = kId, const wxString& title = "Audio devices",
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(300, 16),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Binds the dialog to the main window's variables (none may be null) and fills it.
    void setup(oruAudioApi& api, int32_t* technology, int32_t* input, int32_t* output, int32_t* sampleRate,
               int32_t* bufferMultiplier, const wxString& notice);
    void refresh();
    void fillDeviceList(bool output);
    void fillSampleRates();

    void OnTechnology(wxCommandEvent& event);
    void OnInputDevice(wxCommandEvent& event);
    void OnOutputDevice(wxCommandEvent& event);
    void OnSampleRate(wxCommandEvent& event);
    void OnControlPanel(wxCommandEvent& event);
    void OnDone(wxCommandEvent& event);

private:
    oruAudioApi* m_api = nullptr;
    int32_t* m_pTechnology = nullptr;        // PortAudio host API type id
    int32_t* m_pInput = nullptr;             // device choice value, -1 none
    int32_t* m_pOutput = nullptr;
    int32_t* m_pSampleRate = nullptr;        // Hz
    int32_t* m_pBufferMultiplier = nullptr;  // passed through unchanged
    wxStaticText* m_notice = nullptr;
    wxChoice* m_technology = nullptr;
    wxChoice* m_input = nullptr;
    wxChoice* m_output = nullptr;
    wxChoice* m_sampleRate = nullptr;
    wxButton* m_controlPanel = nullptr;
};

// The value a choice's selected entry carries; false when nothing is selected.
bool oruSelectedChoiceValue(const wxChoice* choice, int32_t& value);
