#pragma once
// The editors and measurement dialogs the tweak dialog opens for its items, as far as they are
// built: until each gets its own controls, it is a small modal dialog of its own class name
// that shows what it was bound to and records every binding (class name, caption, style and
// the set operation's arguments), so the tweak dialog's dispatch can be checked end to end.
// The generic filter editor is TweakModuleGenfilter (TweakModuleGenfilter.h); the measurement
// tools (frequency response, impulse response, harmonic distortion, oscilloscope, transient
// response) have their own files.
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

#define ORU_TWEAK_EDITOR_BODY(Name)                                                                              \
public:                                                                                                          \
    Name() = default;                                                                                            \
    Name(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& position, const wxSize& size, \
         long style)                                                                                             \
        : oruTweakEditorDialog(parent, id, caption, position, size, style)                                       \
    {                                                                                                            \
    }                                                                                                            \
                                                                                                                 \
private:                                                                                                         \
    wxDECLARE_DYNAMIC_CLASS(Name);                                                                               \
                                                                                                                 \
public:

class TweakModuleCabinetBox : public oruTweakEditorDialog {
    ORU_TWEAK_EDITOR_BODY(TweakModuleCabinetBox)
    void setStruct(orucCabinetBoxSettings* settings) { record({settings}); }
};

class TweakModulePowerSupply : public oruTweakEditorDialog {
    ORU_TWEAK_EDITOR_BODY(TweakModulePowerSupply)
    void set(orucPowerSupplySettings* settings) { record({settings}); }
};

class TweakModuleSignalIO : public oruTweakEditorDialog {
    ORU_TWEAK_EDITOR_BODY(TweakModuleSignalIO)
    void set(orucSignalIOSettings* settings, II_orucSignalIO* signalIO) { record({settings, signalIO}); }
};

#undef ORU_TWEAK_EDITOR_BODY
