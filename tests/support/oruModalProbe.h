#pragma once
// A modal dialog hook for tests that look at a dialog from inside its modal loop: registered
// for its life before the GUI harness's own hook, it counts the dialogs shown, hands each to
// `onEnter` and answers `answer`: wxID_CANCEL (the dialog closes at once), or wxID_NONE, which
// passes the dialog on to the harness's hook (whose answer kShowModal runs the loop for real,
// for an `onEnter` that schedules what ends it). GUI thread.
#include <functional>

#include <wx/dialog.h>
#include <wx/modalhook.h>

class oruModalProbe : public wxModalDialogHook {
public:
    oruModalProbe() { Register(); }
    ~oruModalProbe() override { Unregister(); }
    std::function<void(wxDialog*)> onEnter;
    int entered = 0;
    int answer = wxID_CANCEL;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++entered;
        if (onEnter) onEnter(dialog);
        return answer;
    }
    void Exit(wxDialog*) override {}
};
