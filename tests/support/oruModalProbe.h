#pragma once
// A modal dialog hook for tests that look at a dialog from inside its modal loop: registered
// for its life before the GUI harness's own hook, it counts the dialogs shown, hands each to
// `onEnter` and answers wxID_CANCEL, so the dialog closes at once. GUI thread.
#include <functional>

#include <wx/dialog.h>
#include <wx/modalhook.h>

class oruModalProbe : public wxModalDialogHook {
public:
    oruModalProbe() { Register(); }
    ~oruModalProbe() override { Unregister(); }
    std::function<void(wxDialog*)> onEnter;
    int entered = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++entered;
        if (onEnter) onEnter(dialog);
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};
