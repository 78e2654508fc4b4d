#pragma once
// The wx side of message boxes (library oruMessageGui): the dialog runner and the Shift
// key query of the trace log.
#include <wx/debug.h>

#include "oruMessage.h"

class oruMessageGuiRunner : public oruMessageRunner {
public:
    int showModal(const wxString& text, const wxString& caption, long style) override;
    bool destroyIfTopLevel(wxWindow* window) override;
    bool isGuiThread() override;
    // Needs the application object; without one the job is dropped (and logged).
    void callOnGuiThread(std::function<void()> job) override;
};

// GUI thread, once wx is up: installs the wx runner and the Shift query. Off the GUI thread
// the query answers what the GUI thread saw last (GTK must not be asked from other threads).
void oruMessageGuiInstall();

// The Shift query itself.
bool oruMessageGuiShiftHeld();

// Sends wx's assertion failures to the trace log at BUG level instead of a modal box (a box
// would stop a host's message loop, and the user cannot act on it). Any thread. Returns the
// handler it replaced, so that a guest can put it back.
wxAssertHandler_t oruInstallWxAssertLogging();
