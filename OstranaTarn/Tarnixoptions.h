#pragma once
// Tarnixoptions: the modal options dialog of the chain header. It edits the settings every
// instance shares through options.ini (section "options"):
//
//   "unit_height"       editor height in module rows, 0 = stretch to the screen   (int, 0)
//   "enable automation" 1 = this system's edit gestures reach the host            (int, 1)
//   "auto select cabs"  a new amplifier loads its default cabinet                 (bool, true)
//   "qualitymode"       false real-time (32 bit), true mix-down (64 bit, 4 x)     (bool, false)
//   "log once"          create the session log at the next start                  (bool, false)
//
// The dialog keeps a working copy loaded by setPlugin, changed by its controls and written
// through the engine's options operations only by "Done"; every other way of closing writes
// nothing. Keys it does not edit (such as "log") keep their values. After writing, every key
// is read back: a key that did not reach the file is logged as an error and the user is told
// (the log-once notice otherwise).
//
// Opened from a module panel of an editor (the chain header), the dialog is on that editor's
// modal-window stack from the end of its construction to its destruction; any other parent
// leaves it off the stack.
//
// Threads: GUI thread only.
#include <wx/dialog.h>

#include "oruGenericGUI.h"

class II_miscNativeAccess;
class oruSlider;
class wxCheckBox;
class wxRadioButton;

class Tarnixoptions : public wxDialog {
public:
    // Window ids of the controls.
    enum : int {
        ID_AUTO_STRETCH = 10136,
        ID_MODULE_HEIGHT = 10135,
        ID_ENABLE_AUTOMATION = 10141,
        ID_LOG_ONCE = 10010,
        ID_DEFAULT_CABINET = 10007,
        ID_REAL_TIME = 10008,
        ID_MIX_DOWN = 10009,
        ID_DONE = 10134,
    };

    Tarnixoptions();
    Tarnixoptions(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                  long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // Loads the working copy from options.ini through `engine` and shows it. Once, before
    // the dialog is shown.
    void setPlugin(II_miscNativeAccess* engine);
    // Sets every control from the working copy.
    void refreshControls();
    // Takes the working copy from the controls, writes it and checks what reached the file.
    void assimilateOptions();

    // The working copy, for the chain header's tests.
    int getUnitHeight() const { return m_iUnitHeight; }
    bool getEnableAutomation() const { return m_bEnableAutomation; }
    bool getAutoSelectCabs() const { return m_bAutoSelectCabs; }
    bool getQualityMode() const { return m_bQualityMode; }
    bool getLogOnce() const { return m_bLogOnce; }

private:
    void init();
    void CreateControls();
    // The module-height slider's value as a row count: whole rows 2..16 in integer mode (the
    // slider's INTEGER_LOCKED or Ctrl held), else the value truncated.
    int sliderRows() const;
    // Reads back every key after "Done"; false (and an error row per key) when one differs.
    bool verifyWritten();

    void OnAutoStretch(wxCommandEvent& event);
    void OnEnableAutomation(wxCommandEvent& event);
    void OnLogOnce(wxCommandEvent& event);
    void OnDefaultCabinet(wxCommandEvent& event);
    void OnRealTime(wxCommandEvent& event);
    void OnMixDown(wxCommandEvent& event);
    void OnDone(wxCommandEvent& event);

    II_miscNativeAccess* m_pPlugin = nullptr;  // engine whose options operations are used, not owned
    int m_iUnitHeight = 0;                     // editor height in module rows; 0 = automatic
    bool m_bEnableAutomation = true;           // automation gestures reach the host
    bool m_bAutoSelectCabs = true;             // new amplifiers load their default cabinet
    bool m_bQualityMode = false;               // false real-time engine, true mix-down engine
    bool m_bLogOnce = false;                   // session log at the next start

    wxCheckBox* m_pAutoStretch = nullptr;      // "Auto stretch height" (child window)
    oruSlider* m_pModuleHeight = nullptr;      // "Module height", 2..16 rows (child window)
    wxCheckBox* m_pEnableAutomation = nullptr; // "Enable automation" (child window)
    wxCheckBox* m_pLogOnce = nullptr;          // "Create log file at next start up" (child window)
    wxCheckBox* m_pDefaultCabinet = nullptr;   // "Load default cabinet" (child window)
    wxRadioButton* m_pRealTime = nullptr;      // real-time quality (child window)
    wxRadioButton* m_pMixDown = nullptr;       // mix-down quality (child window)
    autoModalWindow<Tarnixoptions> m_modal;    // last: leaves the modal stack first

    wxDECLARE_DYNAMIC_CLASS(Tarnixoptions);
    wxDECLARE_EVENT_TABLE();
};
