#pragma once
// convolver_gui: the panel of the cabinet convolver. The impulse is chosen from a list of every
// impulse file under the installation's impulses folder (encoded files first, folders shown as
// "folder | name"), or loaded from any file with LOAD; two switches (force down-sampling,
// high-resolution impulse), two tone knobs and two speaker stress knobs, whose every movement
// restarts the engine's fades.
//
// A list pick writes "name in the impulse folder" (118) on and then the name (116), which
// loads at once, so the module finds the file where the name points; LOAD writes 118 off and
// the full path. The LOAD dialog opens in the folder of the last file loaded by any cabinet
// panel of the process (the impulses folder at first).
//
// Threads: GUI thread.
#include <functional>

#include "oruBoundPanel.h"

class oruDropDown;

class convolver_gui : public oruBoundPanel {
public:
    convolver_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine, const int position[2]);

    // Fills the list from `folder` (and gives the drop-down the folder for its file mode).
    void fillImpulseList(const wxString& folder);
    // The folder the next LOAD opens in; empty until the first LOAD.
    static wxString& lastLoadFolder();

    // The LOAD dialog: answers the chosen full path, empty when cancelled. The default shows
    // the standard file dialog; tests install their own (an empty function: the default).
    using LoadChooser = std::function<wxString(wxWindow* parent, const wxString& folder)>;
    static LoadChooser setLoadChooser(LoadChooser chooser);

    void OnButtonLoad();
    void OnFileSelected(wxCommandEvent& event);

protected:
    // The folder switch goes first of a file's name, which loads on this thread: it is set
    // here, in order. The impulse switches take the value road like the knobs (on the audio
    // thread the module hands their reload to its loader thread).
    bool setsOnEditorThread(int id) const override;
    void afterCreate() override;
    void OnKnob(const oruPanelBinding& binding, oruControl& knob) override;
    void OnButton(const oruPanelBinding& binding, wxWindow& button) override;
    void refreshBinding(const oruPanelBinding& binding, wxWindow& control) override;

private:
    oruDropDown* files() const;
};

// The cabinet's own parameters (not in the stock catalogue).
enum : int {
    kOruCabinetImpulseName = 116,   // text: the impulse file; setting it loads the file
    kOruCabinetHalfRate = 117,      // switch: force down-sampling
    kOruCabinetInImpulseDir = 118,  // switch: 116 is relative to <installation>/impulses/
    kOruCabinetHiRes = 119,         // switch: high-resolution impulse
};
