#pragma once
// autoParamMidiMap: the modal dialog in which the user assigns MIDI messages to the engine's
// mappable parameters by learning them from incoming messages.
//
// List mode (opened for module -1 and parameter -1) shows the engine's parameter map, one row
// per entry ("#", "Module name", "Parameter name", "MIDI mapping" when the engine hosts several
// modules, else the last two); selecting a row waits for the next MIDI message and stores its
// message kind and first data byte in that entry; "Clear" removes the row's assignment, "Cancel"
// stops waiting. Single mode (opened for one module and parameter) shows only the prompt and
// "Done", waits at once, and ends with 1 after the first message.
//
// A learned assignment answers to its message kind on every channel: the channel bits of a
// channel message are cleared and data byte A is kept to seven bits. Real-time bytes (0xF8 to
// 0xFF: clock, active sensing, ...) and bytes below 0x80 are never learned, so a running clock
// cannot take the place of the controller the user moves.
//
// Threads: everything runs on the GUI thread except OnMidiMessage, which the engine calls on
// the MIDI-delivering thread (the standalone's poll timer, a plug-in host's thread) under its
// chain lock. The only state both sides touch is the waiting token, taken and cleared in one
// atomic step; the learned pair travels to the GUI thread inside the posted "APPLY_MIDI_MAP"
// command, which names the learning it belongs to, so a message taken for a learning the user
// has since cancelled or moved to another row changes nothing.
#include <atomic>

#include <wx/dialog.h>

#include "II_miscNativeAccess.h"
#include "II_oruMidiMapDialog.h"

class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class autoParamMidiMap : public wxDialog, public II_oruMidiMapDialog {
public:
    autoParamMidiMap();
    autoParamMidiMap(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // --- II_oruMidiMapDialog ---
    // GUI thread, once before showModal: fills the dialog from the engine's map (list mode for
    // module -1 and parameter -1), or waits at once for that one pair (single mode).
    void populate(II_miscNativeAccess* engine, int module, int parameter) override;
    int showModal() override { return ShowModal(); }
    void destroy() override { Destroy(); }
    // MIDI-delivering thread, under the engine's chain lock: 1 when the dialog was waiting and
    // took the message (posted for the GUI thread to apply), 0 otherwise.
    int OnMidiMessage(int status, int a, int b) override;

    // The text of an assignment: "CC (7)", "Note On (60)", "" for none, ...
    static wxString getMappingText(int status, int byteA);
    // The assignment a message is learned as (status kind, data byte A), or false for a byte
    // that is never learned (a real-time message, or no status byte at all).
    static bool learnedPair(int status, int byteA, int* learnedStatus, int* learnedByteA);

    // GUI thread: a row of the list becomes the one being learned (also a selection in the list).
    void startLearning(int row);
    // GUI thread: no row is learned any more ("Cancel").
    void stopLearning();

    // For tests and the engine's caller: the state as the GUI thread sees it.
    bool isWaitingForMidi() const { return m_waitingForMidi.load() != 0; }
    int getSelectedRow() const { return m_iSelectedRow; }
    bool isListMode() const { return m_pList != nullptr; }
    wxListCtrl* getList() const { return m_pList; }
    wxStaticText* getStatusText() const { return m_pStatusText; }
    wxButton* getClearButton() const { return m_pClearButton; }
    wxButton* getCancelButton() const { return m_pCancelButton; }
    // The column that shows the mapping text: 3 with the module columns, else 1.
    int mappingColumn() const { return m_bModuleColumns ? 3 : 1; }

private:
    void CreateControls();
    void insertColumns();
    void fillRows();
    void OnListItemSelected(wxListEvent& event);
    void OnClearClick(wxCommandEvent& event);
    void OnCancelClick(wxCommandEvent& event);
    void OnApplyMapping(wxCommandEvent& event);
    // Writes (status, byte A) into the map for the current target and shows it; the caller
    // names the learning the pair belongs to.
    void applyMapping(int status, int byteA, int learning);

    II_miscNativeAccess* m_pNative = nullptr;  // engine whose map is edited, not owned
    int m_iLearnedStatus = -1;                 // status of the last applied pair, -1 none (GUI thread)
    int m_iLearnedByteA = -1;                  // data byte A of that pair, -1 any (GUI thread)
    std::atomic<int> m_waitingForMidi{0};      // number of the learning that waits, 0 none (shared)
    int m_iLearning = 0;                       // number of the current learning, counts up (GUI thread)
    int m_iSelectedRow = -1;                   // list row being learned, -1 none
    int m_iModuleFilter = -1;                  // module index opened for, -1 all
    int m_iParameterFilter = -1;               // stock parameter id opened for, -1 all
    bool m_bModuleColumns = false;             // the four-column form
    wxListCtrl* m_pList = nullptr;             // the map (child window; null in single mode)
    wxStaticText* m_pStatusText = nullptr;     // the prompt (child window)
    wxButton* m_pClearButton = nullptr;        // "Clear" (child window; null in single mode)
    wxButton* m_pCancelButton = nullptr;       // "Cancel" (child window; null in single mode)

    wxDECLARE_DYNAMIC_CLASS(autoParamMidiMap);
    wxDECLARE_EVENT_TABLE();
};
