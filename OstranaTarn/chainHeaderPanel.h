#pragma once
// chainHeaderPanel: the strip at the top of the editor with the chain-wide controls: the
// input and output level knobs (chain parameters 202 and 28, dB) with their normalise buttons,
// three level meters and the limiter lamp, the program and bank drop-downs with their buttons,
// and the help, about and options buttons. A module panel without a module: every parameter
// it sets is a chain parameter of its engine, and no knob turn is reported to the host.
//
// Normalise: a click on a normalise button resets that side's peak and switches the engine's
// automatic level on; the button releases itself on the 51st meter tick after the click (about
// 5 s), or at once when the user turns that side's knob or clicks it again.
//
// The drop-downs are reached through II_chainHeaderList, which the drop-down's own library
// provides for its windows (oruSetChainHeaderListBinder); a skin control it cannot bind counts
// as absent. "No selection" is never read as program or bank 0.
//
// Threads: GUI thread, except refreshDropDowns, which any thread may call (off the GUI thread
// it posts itself there). The meter timer (id 101, every 100 ms) reads the engine's levels
// without its chain lock.
#include <functional>
#include <memory>

#include "oruModulePanel.h"

class oruControl;
class oruPushButton;
class wxScrollEvent;
class wxTimer;
class wxTimerEvent;

// What the header asks of one of its drop-down lists.
class II_chainHeaderList {
public:
    virtual ~II_chainHeaderList() = default;
    virtual void clearItems() = 0;
    // Appends an item without redrawing the list for it.
    virtual void addItem(const wxString& label, int value) = 0;
    // Selects the item of that value; none is selected when no item has it.
    virtual void selectByValue(int value) = 0;
    virtual bool hasSelection() = 0;
    virtual wxString selectedLabel() = 0;
    virtual int selectedValue() = 0;
    // Lets the user rename the selected item; a changed name comes back as the list's
    // text-changed command (wxEVT_TEXT with the list's id).
    virtual void openEditDialog() = 0;
};
// Binds a skin control as a list; null when the control is not one. Selections arrive as
// wxEVT_COMBOBOX commands with the control's id.
using oruChainHeaderListBinder = std::function<std::unique_ptr<II_chainHeaderList>(wxWindow* control)>;
// GUI thread: installs the binder (empty: no control is a list) and returns the previous one.
oruChainHeaderListBinder oruSetChainHeaderListBinder(oruChainHeaderListBinder binder);
// GUI thread: the skin's drop-downs (oruDropDown) become the header's lists.
void oruInstallChainHeaderDropDowns();

class chainHeaderPanel : public oruModulePanel {
public:
    // Window id of the options dialog and of the meter timer.
    enum : int { kOptionsDialogId = 10133, kMeterTimerId = 101, kNormaliseTicks = 50 };

    chainHeaderPanel(oruGenericGUI* gui, II_miscNativeAccess* engine, const wxPoint& position);
    ~chainHeaderPanel() override;

    int getButtonMask() override { return 0; }
    // "chainHeader_background.jpg"; none when the skin lacks it, so the header holds its row as
    // the empty panel without a box about a missing picture (hosts show none).
    wxString getBackgroundFileName() override;
    bool OnCreatePanelAndControls() override;
    void OnRefreshFromCore() override;

    // Refills both lists from the bank database and selects the engine's current program and
    // bank. Any thread.
    void refreshDropDowns();
    // One meter tick: meters, lamp and the normalise countdowns.
    void tick();

    // --- The user guide ---
    // "_esp" for a Spanish, "_fr" for a French canonical language code, else empty.
    static wxString userGuideSuffix(const wxString& canonicalLanguage);
    // The localised guide under the data root when it exists, else the plain one.
    static wxString userGuidePath(const wxString& dataRoot, const wxString& name, const wxString& canonicalLanguage);
    // The system's language ("es_ES"), read without changing the process's locale; tests
    // replace it. Empty function: the system's.
    static void setLanguageQuery(std::function<wxString()> query);
    // Opens a document with the program the desktop associates with it (no shell); false
    // when none could be started. Tests replace it. Empty function: the desktop's.
    static void setDocumentOpener(std::function<bool(const wxString&)> opener);

    // --- State for tests ---
    int inputCountdown() const { return m_iInputCountdown; }
    int outputCountdown() const { return m_iOutputCountdown; }
    II_chainHeaderList* programList() const { return m_pPrograms.get(); }
    II_chainHeaderList* bankList() const { return m_pBanks.get(); }
    oruControl* inputKnob() const { return m_pInputKnob; }
    oruControl* outputKnob() const { return m_pOutputKnob; }
    oruPushButton* normaliseInputButton() const { return m_pNormaliseInput; }
    oruPushButton* normaliseOutputButton() const { return m_pNormaliseOutput; }
    oruControl* limiterLamp() const { return m_pLimiterLamp; }
    oruControl* inputMeter() const { return m_pInputMeter; }
    oruControl* outputMeter() const { return m_pOutputMeter; }
    oruControl* converterMeter() const { return m_pConverterMeter; }
    wxTimer* meterTimer() const { return m_pMeterTimer; }

    // --- Event handlers (the class's table; tests call some directly) ---
    void OnTimer(wxTimerEvent& event);
    void OnInputLevel(wxScrollEvent& event);
    void OnOutputLevel(wxScrollEvent& event);
    void OnNormaliseInput(wxCommandEvent& event);
    void OnNormaliseOutput(wxCommandEvent& event);
    void OnProgramSelected(wxCommandEvent& event);
    void OnBankSelected(wxCommandEvent& event);
    void OnSaveProgram(wxCommandEvent& event);
    void OnNewProgram(wxCommandEvent& event);
    void OnDeleteProgram(wxCommandEvent& event);
    void OnClearPreset(wxCommandEvent& event);
    void OnExportProgram(wxCommandEvent& event);
    void OnImportProgram(wxCommandEvent& event);
    void OnSaveBank(wxCommandEvent& event);
    void OnNewBank(wxCommandEvent& event);
    void OnDeleteBank(wxCommandEvent& event);
    void OnExportBank(wxCommandEvent& event);
    void OnImportBank(wxCommandEvent& event);
    void OnHelpFile(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnButtonOptions(wxCommandEvent& event);
    void OnRefreshLists(wxCommandEvent& event);

private:
    // The level knob's value (whole dB in integer mode) set as chain parameter `id` without a
    // host report; a pressed normalise button of that side is released.
    void levelFromKnob(oruControl* knob, int id, oruPushButton* normalise);
    // A normalise click: peak reset, countdown and the engine's automatic level.
    void normalise(oruPushButton* button, int& countdown, bool input);
    // One side's countdown step: releases the button on 0, then counts down to -1.
    void countDown(oruPushButton* button, int& countdown);
    // Saves the chain into the selected program of the selected bank (both must exist).
    void saveSelected();
    // True when a bank is selected; otherwise offers to make one (and selects it).
    bool offerBank();
    // Moves a dialog over the middle of the editor's top-level window.
    void centreOnEditor(wxWindow& dialog);
    void bindControls();

    oruControl* m_pInputKnob = nullptr;            // "IDS_INPUT_LEVEL" (child window)
    oruControl* m_pOutputKnob = nullptr;           // "IDS_OUTPUT_LEVEL" (child window)
    oruPushButton* m_pNormaliseInput = nullptr;    // "IDS_NORMALIZE_INPUT" (child window)
    oruPushButton* m_pNormaliseOutput = nullptr;   // "IDS_NORMALIZE_OUTPUT" (child window)
    std::unique_ptr<II_chainHeaderList> m_pPrograms;  // "IDS_DROPDOWN_PROGRAMS"; null: absent
    std::unique_ptr<II_chainHeaderList> m_pBanks;     // "IDS_DROPDOWN_BANKS"; null: absent
    oruControl* m_pInputMeter = nullptr;           // "IDS_PROGRESS_INPUT" (child window)
    oruControl* m_pOutputMeter = nullptr;          // "IDS_PROGRESS_OUTPUT" (child window)
    oruControl* m_pLimiterLamp = nullptr;          // "IDS_LIMIT_LAMP"; null: absent (child window)
    oruControl* m_pConverterMeter = nullptr;       // "IDS_PROGRESS_DAC" (child window)
    wxTimer* m_pMeterTimer = nullptr;              // id 101, every 100 ms; owned
    int m_iInputCountdown = -1;                    // ticks until the input button releases; -1 idle
    int m_iOutputCountdown = -1;                   // ticks until the output button releases; -1 idle

    wxDECLARE_EVENT_TABLE();
};
