#pragma once
// Modal message boxes that log their text and the user's answer.
// The dialog itself comes from a runner: oruMessageGui installs the wx one; tests
// install a scripted one. Without a runner no box can be shown (see oruMessage).
#include <functional>

#include <wx/defs.h>
#include <wx/string.h>

class wxWindow;

// Answers (wx's button bits): wxYES 2, wxOK 4, wxNO 8, wxCANCEL 16; 0 when the dialog
// ended another way; 10 when the message could not be formatted (no box shown).
enum : int { ORU_MESSAGE_FORMAT_FAILED = 10 };

// What shows the boxes. All calls except isGuiThread and callOnGuiThread come on the GUI
// thread.
class oruMessageRunner {
public:
    virtual ~oruMessageRunner() = default;
    // Shows a modal box without parent; returns the dialog's result id (wxID_OK, wxID_CANCEL,
    // wxID_YES, wxID_NO or anything else).
    virtual int showModal(const wxString& text, const wxString& caption, long style) = 0;
    // When `window` is still one of the application's top-level windows, hides and destroys it
    // and returns true; otherwise touches nothing and returns false.
    virtual bool destroyIfTopLevel(wxWindow* window) = 0;
    // Any thread.
    virtual bool isGuiThread() = 0;
    // Any thread: runs `job` later on the GUI thread.
    virtual void callOnGuiThread(std::function<void()> job) = 0;
};

// Installs the runner (null: none) and returns the previous one. The caller keeps ownership.
oruMessageRunner* oruMessageSetRunner(oruMessageRunner* runner);
oruMessageRunner* oruMessageGetRunner();

// Any thread. Formats the message (at most 1023 characters), logs it, shows the box and
// returns the answer. A box without a Cancel button that is left with Escape or closed
// answers the declining one below (No, or OK), not Cancel.
// On a thread other than the GUI thread no dialog may open: the text is logged at once,
// the box is shown later on the GUI thread with an OK button only (its answer goes to the
// log), and the caller gets the answer that declines: wxCANCEL when the style offers Cancel,
// else wxNO when it offers Yes/No, else wxOK.
// Without a runner the text is logged (and printed to stderr) and the answer is the same
// declining one.
int oruMessage(long style, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Any thread, also the GUI thread; never blocks. Formats the message like oruMessage, logs
// it at once and always posts the box (OK only) to the GUI thread through the runner, so a
// caller holding a lock the GUI thread may wait for (the chain lock) never waits for the
// user. Without a runner the text is logged and printed to stderr.
void oruNotice(long style, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The style the box is shown with: the information icon is added when none of the error,
// question and warning icons is set.
long oruMessageEffectiveStyle(long style);

// The answer a caller gets when no box can be shown to it now.
int oruMessageDecliningAnswer(long style);

// True while at least one box is showing.
bool oruMessageIsOpen();

// Registers the window (or none) that the next box hides and destroys before it shows.
void oruMessageSetAllergicWindow(wxWindow* window);

// Caption of every box; "No Title" until engine selection sets the product name.
void oruMessageSetCaption(const wxString& caption);
wxString oruMessageGetCaption();
