#pragma once
// The editor services of the wx GUI: what the engine asks of the editor, answered with real
// windows. Entries whose windows do not exist in this build yet stay with the base class, which
// reports the first call of each as missing.
//
// Threads: install on the GUI thread once wx runs, before the first engine opens an editor.
#include "oruEditorServices.h"

class oruWxEditorServices : public oruEditorServices {
public:
    // GUI thread: the splash window as the about box.
    bool presentAbout(wxWindow* parent, const std::vector<wxString>& lines) override;
    // Any thread: the system's vertical scroll bar width.
    int getScrollbarWidth() override;
    // Any thread: the primary screen's height; 0 (unknown) off the GUI thread, where GTK must
    // not be asked.
    int getPrimaryScreenHeight() override;
    // GUI thread: the MIDI map dialog (autoParamMidiMap) with the default dialog style.
    II_oruMidiMapDialog* createMidiMapDialog(wxWindow* parent, int id, const char* title, int width,
                                             int height) override;
};

// GUI thread: installs the process's one wx services object (later calls keep it).
void oruInstallWxEditorServices();
