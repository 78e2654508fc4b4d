#pragma once
// The stand-in base of an editor not built yet: a small modal dialog of its own class name that
// shows what it was bound to and records every binding (class name, caption, style and the set
// operation's arguments), so the tweak dialog's dispatch can be checked end to end. Every item
// kind now opens its real dialog (each in the file named after its class), so no stand-in
// derives from it and the record of bindings stays empty.
//
// Threads: GUI thread.
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "II_tweakModuleDialog.h"

class II_miscCoreAccess;

// One binding of an editor: what its set operation was given.
struct oruTweakEditorBinding {
    std::string className;           // the editor's class
    wxString caption;                // its caption
    long style = 0;                  // its window style
    std::vector<const void*> targets;  // the pointer arguments in order
    std::vector<int> numbers;          // the whole-number arguments in order
};

// The editors' common part: created like every dialog of the editor (events blocked, name
// "dialog", fitted to its contents, centred) with a line of text and a "Done" button.
class oruTweakEditorDialog : public wxDialog {
public:
    oruTweakEditorDialog() = default;
    oruTweakEditorDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position,
                         const wxSize& size, long style);

    // Every binding since the last clear, oldest first, across all editors.
    static std::vector<oruTweakEditorBinding>& bindings();

protected:
    void record(std::vector<const void*> targets, std::vector<int> numbers = {});

private:
    wxWindow* m_pText = nullptr;  // what the editor is bound to; a child
};
