#pragma once
// What every circuit editor dialog shares: the two-step creation, the controls built in code
// and set up in one order, the binding of sliders to record fields, the choice-list access that
// never hands wx an index it would assert on, how "Done" and the close box end the dialog, and
// how an editor runs a batch of recomputation of the module's running objects under the
// engine's chain lock.
//
// An editor is a wxDialog subclass with run-time class information and a static event table.
// Its Create runs oruEditorCreate; its CreateControls starts with oruEditorBeginControls and
// builds its controls with the factories below; its set binds the controls to one settings
// record in place (oruControl::bindFloat), so every edit is in the module's preset block at once
// and there is no cancel. "Done" and the close box leave the record in the same state.
//
// GUI thread only.
#include <functional>

#include <wx/dialog.h>

class II_miscCoreAccess;
class oruSlider;
class wxBoxSizer;
class wxButton;
class wxChoice;
class wxCloseEvent;
class wxStaticText;

// The styles the callers pass: circuit editors, and the analysis windows.
inline constexpr long kOruEditorStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;
inline constexpr long kOruAnalysisStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
// The size every caller asks for; the dialog opens at its controls' minimum size instead.
inline const wxSize kOruEditorRequestedSize(400, 300);

// The second creation step of an editor: command events stay in the dialog (the extra style
// is replaced by wxWS_EX_BLOCK_EVENTS), the native dialog is made with the window name
// "dialog", `createControls` builds the controls, the sizer (if any) sets the size hints (the
// dialog takes its sizer's minimum size, which becomes its minimum) and the dialog is centred
// unless `centre` is false. Returns true.
bool oruEditorCreate(wxDialog* dialog, wxWindow* parent, wxWindowID id, const wxString& caption,
                     const wxPoint& position, const wxSize& size, long style,
                     const std::function<void()>& createControls, bool centre = true);

// The vertical box sizer an editor's CreateControls starts with, made the dialog's sizer (an
// earlier sizer is deleted; automatic layout on).
wxBoxSizer* oruEditorBeginControls(wxDialog* dialog);

// A slider's set-up, in the order it is applied after creation: warp (negative: linear), skin
// type, skin folder "skins", the value (stored only, the bounds are not known yet), horizontal
// or vertical, label, maximum, minimum, value format. Labels and formats are not translated.
struct oruEditorSliderSetup {
    float warp = -1.0f;     // fLog
    int type = 0;           // skin slider set
    float value = 0.0f;     // value before any binding
    bool vertical = false;  // IsVertical
    const char* label = "";
    float max = 1.0f;
    float min = 0.0f;
    const char* format = "%.02f";
};
// An oruSlider child of `parent`: the default position, `size`, style wxNO_BORDER, the default
// validator, window name "control", then `setup` in its order. A horizontal slider keeps the
// width asked for and gets at least the height its skin needs for the handle and the label
// line (its minimum size too).
oruSlider* oruEditorSlider(wxWindow* parent, wxWindowID id, const wxSize& size, const oruEditorSliderSetup& setup);

// A static text with id wxID_STATIC and the translated label.
wxStaticText* oruEditorText(wxWindow* parent, const wxString& label);
// A choice list: default position, `width` and the default height, no items, style 0, window
// name "choice"; with a translated tool tip when `toolTip` is not empty.
wxChoice* oruEditorChoice(wxWindow* parent, wxWindowID id, int width = 150, const wxString& toolTip = wxString());
// After a choice list was filled: widens it to its longest entry when the width it was made with
// is too narrow for it, and lets its dialog take the new size (nothing is cut to "...").
void oruFitChoiceToEntries(wxChoice* choice);
// The "Done" button (translated label, window name "button"), made the dialog's default button.
wxButton* oruEditorDoneButton(wxDialog* dialog, wxWindowID id, const wxString& label = wxString());

// Selects entry `index` when the list has it, and clears the selection otherwise (wx asserts on
// an index beyond the list).
void oruSelectOrNone(wxChoice* choice, int index);
// The client data of the selected entry as a whole number, or `none` when nothing is selected
// (wx asserts on reading the client data of wxNOT_FOUND).
intptr_t oruSelectedClientData(const wxChoice* choice, intptr_t none);

// "Done": the store step (if any), then the end of the modal loop with `code`.
void oruEditorDone(wxDialog* dialog, int code, const std::function<void()>& store = {});
// The close box or the system menu: the store step (if any), then the event is skipped, so the
// standard processing ends the modal loop with wxID_CANCEL.
void oruEditorClose(wxCloseEvent& event, const std::function<void()>& store = {});

// How an editor reaches the module whose running objects it recomputes (filter coefficients):
// runs `batch` under the engine's chain lock while the module is still in the chain, and
// answers whether it ran. The batch must be short: a block that finds the lock held plays muted.
using oruEditorCoreLock = std::function<bool(const std::function<void()>& batch)>;
// The lock of a module core: its lock() and unlock() around the batch. A null core gives an
// empty function (see oruEditorRunLocked).
oruEditorCoreLock oruEditorLockOf(II_miscCoreAccess* core);
// Runs `batch` through `lock`; without a lock (an editor bound to objects no chain runs, as in
// tests) it runs the batch directly. Answers whether the batch ran.
bool oruEditorRunLocked(const oruEditorCoreLock& lock, const std::function<void()>& batch);
