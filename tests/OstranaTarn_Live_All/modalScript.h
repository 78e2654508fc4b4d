#pragma once
// Answers the program's modal wx dialogs in tests: each ShowModal hands the dialog to `onEnter`,
// which drives its controls as a person would and returns the code ShowModal then returns
// without showing the dialog. Also the event a person's pick in a choice sends.
#include <functional>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

class ModalScript : public wxModalDialogHook {
public:
    ModalScript() { Register(); }
    ~ModalScript() override { Unregister(); }

    std::function<int(wxDialog*)> onEnter;  // none: the dialog is closed at once with 0
    int entered = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        ++entered;
        return onEnter ? onEnter(dialog) : 0;
    }
    void Exit(wxDialog*) override {}
};

inline wxChoice* choiceOf(wxWindow* dialog, int id)
{
    return wxDynamicCast(dialog->FindWindow(id), wxChoice);
}

// Selects entry `index` of the choice `id` and sends the choice event, as a click would.
inline void pick(wxWindow* dialog, int id, int index)
{
    wxChoice* choice = choiceOf(dialog, id);
    choice->SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, id);
    event.SetEventObject(choice);
    event.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(event);
}
