/*
 * Runs the header strip: XRC control events go through the event table to small handlers, which
 * pass the work to the engine and then, where the program or bank lists may have changed, refill
 * them. OnCreatePanelAndControls loads the layout first, then binds the controls, drops those the
 * engine does not support, fills the lists and starts the meter timer. A control the skin lacks
 * stays a null pointer, so code that uses one tests it first. The lists hold no state of their
 * own: refreshDropDowns rebuilds them from the preset manager and selects what the engine reports
 * as current. The timer's tick also drives the normalise countdowns, which end by releasing the
 * button and so running its click handler.
 */
#include "chainHeaderPanel.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uilocale.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "Tarnixoptions.h"
#include "oruControl.h"
#include "oruDirectories.h"
#include "oruGenericGUI.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruPresetManager.h"
#include "oruPushButton.h"
#include "orucStockParameter.h"

// clang-format off
wxBEGIN_EVENT_TABLE(chainHeaderPanel, oruModulePanel)
    EVT_TIMER(chainHeaderPanel::kMeterTimerId, chainHeaderPanel::OnTimer)
    EVT_COMMAND_SCROLL(XRCID("IDS_INPUT_LEVEL"), chainHeaderPanel::OnInputLevel)
    EVT_COMMAND_SCROLL(XRCID("IDS_OUTPUT_LEVEL"), chainHeaderPanel::OnOutputLevel)
    EVT_BUTTON(XRCID("IDS_NORMALIZE_INPUT"), chainHeaderPanel::OnNormaliseInput)
    EVT_BUTTON(XRCID("IDS_NORMALIZE_OUTPUT"), chainHeaderPanel::OnNormaliseOutput)
    EVT_COMBOBOX(XRCID("IDS_DROPDOWN_PROGRAMS"), chainHeaderPanel::OnProgramSelected)
    EVT_COMBOBOX(XRCID("IDS_DROPDOWN_BANKS"), chainHeaderPanel::OnBankSelected)
    EVT_TEXT(XRCID("IDS_DROPDOWN_PROGRAMS"), chainHeaderPanel::OnSaveProgram)
    EVT_TEXT(XRCID("IDS_DROPDOWN_BANKS"), chainHeaderPanel::OnSaveBank)
    EVT_BUTTON(XRCID("IDS_SAVE_PROGRAM"), chainHeaderPanel::OnSaveProgram)
    EVT_BUTTON(XRCID("IDS_NEW_PROGRAM"), chainHeaderPanel::OnNewProgram)
    EVT_BUTTON(XRCID("IDS_DELETE_PROGRAM"), chainHeaderPanel::OnDeleteProgram)
    EVT_BUTTON(XRCID("IDS_CLEAR_PRESET"), chainHeaderPanel::OnClearPreset)
    EVT_BUTTON(XRCID("IDS_EXPORT_PROGRAM"), chainHeaderPanel::OnExportProgram)
    EVT_BUTTON(XRCID("IDS_IMPORT_PROGRAM"), chainHeaderPanel::OnImportProgram)
    EVT_BUTTON(XRCID("IDS_SAVE_BANK"), chainHeaderPanel::OnSaveBank)
    EVT_BUTTON(XRCID("IDS_NEW_BANK"), chainHeaderPanel::OnNewBank)
    EVT_BUTTON(XRCID("IDS_DELETE_BANK"), chainHeaderPanel::OnDeleteBank)
    EVT_BUTTON(XRCID("IDS_EXPORT_BANK"), chainHeaderPanel::OnExportBank)
    EVT_BUTTON(XRCID("IDS_IMPORT_BANK"), chainHeaderPanel::OnImportBank)
    EVT_BUTTON(XRCID("IDS_HELP_FILE"), chainHeaderPanel::OnHelpFile)
    EVT_BUTTON(XRCID("IDS_ABOUT"), chainHeaderPanel::OnAbout)
    EVT_BUTTON(XRCID("IDS_OPTIONS"), chainHeaderPanel::OnButtonOptions)
    EVT_MENU(XRCID("IDS_REFRESH_PROGRAM_LISTS"), chainHeaderPanel::OnRefreshLists)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// Process-wide and shared by the header panels. The function-local static is built on first use,
// so installing a binder during static initialisation elsewhere does not depend on the order of
// source files.
oruChainHeaderListBinder& listBinder()
{
    static oruChainHeaderListBinder binder;
    return binder;
}

std::function<wxString()>& languageQuery()
{
    static std::function<wxString()> query;
    return query;
}

std::function<bool(const wxString&)>& documentOpener()
{
    static std::function<bool(const wxString&)> opener;
    return opener;
}

// The system's language without a wxLocale: a locale object would change the numeric locale
// of the whole process, a plug-in's host included, for as long as it lives.
wxString systemLanguage()
{
    // An installed query wins over the system's own answer; an empty std::function tests false and
    // falls through.
    if (languageQuery()) return languageQuery()();
    return wxUILocale::GetLanguageCanonicalName(wxUILocale::GetSystemLanguage());
}

const char* text(const wxString& s) { return s.utf8_str(); }

// Null both when the skin has no control of that name and when the control is of another class,
// since dynamic_cast on a null or unrelated pointer gives null.
template <typename W>
W* childOf(wxWindow* panel, const char* xrcId)
{
    return dynamic_cast<W*>(panel->FindWindow(XRCID(xrcId)));
}

// The controls removed for an engine without banks. A bank control added to the layout needs its
// name here too, or it stays visible with such an engine.
const char* const kBankControls[] = {"IDS_IMPORT_BANK", "IDS_EXPORT_BANK", "IDS_DELETE_BANK", "IDS_NEW_BANK",
                                     "IDS_SAVE_BANK", "IDS_DROPDOWN_BANKS"};

}  // namespace

// The new binder counts for panels created afterwards: bindControls reads it once, and existing
// panels keep the lists they already have. The previous binder is handed back so that a caller can
// put it back.
oruChainHeaderListBinder oruSetChainHeaderListBinder(oruChainHeaderListBinder binder)
{
    oruChainHeaderListBinder previous = std::move(listBinder());
    listBinder() = std::move(binder);
    return previous;
}

// Creates no controls: the control pointers and the timer stay null until OnCreatePanelAndControls
// has run.
chainHeaderPanel::chainHeaderPanel(oruGenericGUI* gui, II_miscNativeAccess* engine, const wxPoint& position)
    : oruModulePanel(gui, nullptr, engine, position)
{
}

// The timer names this panel as its event handler, so it is stopped and deleted before the panel
// goes. The control pointers are not deleted here, because the window tree owns those children.
chainHeaderPanel::~chainHeaderPanel()
{
    if (m_pMeterTimer) m_pMeterTimer->Stop();
    delete m_pMeterTimer;
}

void chainHeaderPanel::setLanguageQuery(std::function<wxString()> query) { languageQuery() = std::move(query); }

void chainHeaderPanel::setDocumentOpener(std::function<bool(const wxString&)> opener)
{
    documentOpener() = std::move(opener);
}

wxString chainHeaderPanel::getBackgroundFileName()
{
    const wxString name = "chainHeader_background.jpg";
    // The test uses the full path under the data root, but the bare file name is what is returned.
    return wxFileExists(oruGetDataRoot() + "/skins/" + name) ? name : wxString();
}

bool chainHeaderPanel::OnCreatePanelAndControls()
{
    // The result is kept for the end rather than tested here: when the layout cannot be loaded,
    // the lookups find nothing, the pointers stay null and the remaining steps still run.
    const bool loaded = wxXmlResource::Get()->LoadPanel(this, getParentGUI(), "IDS_CHAINHEADERPANEL");
    bindControls();
    II_miscNativeAccess* engine = getEngine();
    // Without an engine the bank controls stay; they go only when an engine says that it has no
    // banks.
    if (engine && !engine->hasBanks()) {
        for (const char* id : kBankControls)
            if (wxWindow* control = FindWindow(XRCID(id))) control->Destroy();
        // The list adapter may hold a plain pointer to the drop-down just destroyed, so it must go
        // as well. A null m_pBanks then makes the save and new-program handlers return early.
        m_pBanks.reset();
    }
    if (oruControl* options = childOf<oruControl>(this, "IDS_OPTIONS")) {
        const bool mixDown = engine && engine->isDoublePrecision();
        options->setType(mixDown ? 96 : 88);
        options->setTipText(mixDown ? "Program options.\n\nCurrent processing engine: Mix down quality\n(CPU usage may "
                                      "be too great for Live usage.)"
                                    : "Program options.\n\nCurrent processing engine: Real-time",
                            false);
    }
    // The lamp also goes when there is no engine. Destroying a child window deletes it at once, so
    // the pointer is cleared for tick, which tests it every 100 ms.
    if (m_pLimiterLamp && !(engine && engine->getOutputLimiter())) {
        m_pLimiterLamp->Destroy();
        m_pLimiterLamp = nullptr;
    }
    // Has to follow bindControls and the removal of the bank controls, since it fills whichever
    // lists are left.
    refreshDropDowns();
    m_pMeterTimer = new wxTimer(this, kMeterTimerId);
    m_pMeterTimer->Start(100);
    // Without the skin's panel the window is made after this step, by the panel base.
    if (GetHandle()) {
        Layout();
        SetFocus();
    }
    return loaded;
}

void chainHeaderPanel::bindControls()
{
    m_pInputKnob = childOf<oruControl>(this, "IDS_INPUT_LEVEL");
    m_pOutputKnob = childOf<oruControl>(this, "IDS_OUTPUT_LEVEL");
    m_pNormaliseInput = childOf<oruPushButton>(this, "IDS_NORMALIZE_INPUT");
    m_pNormaliseOutput = childOf<oruPushButton>(this, "IDS_NORMALIZE_OUTPUT");
    m_pInputMeter = childOf<oruControl>(this, "IDS_PROGRESS_INPUT");
    m_pOutputMeter = childOf<oruControl>(this, "IDS_PROGRESS_OUTPUT");
    m_pLimiterLamp = childOf<oruControl>(this, "IDS_LIMIT_LAMP");
    m_pConverterMeter = childOf<oruControl>(this, "IDS_PROGRESS_DAC");
    const oruChainHeaderListBinder& binder = listBinder();
    wxWindow* programs = FindWindow(XRCID("IDS_DROPDOWN_PROGRAMS"));
    wxWindow* banks = FindWindow(XRCID("IDS_DROPDOWN_BANKS"));
    // An empty binder or one that refuses the window both leave the list null, which the handlers
    // treat as an absent control.
    m_pPrograms = programs && binder ? binder(programs) : nullptr;
    m_pBanks = banks && binder ? binder(banks) : nullptr;
}

// A level that cannot be read leaves its knob where it stands, so the shared variable is never
// shown with the other side's value.
void chainHeaderPanel::OnRefreshFromCore()
{
    float level = 0.0f;
    if (m_pInputKnob && getParameterFloat(oruCode(oruStockId::InputLevel), level)) m_pInputKnob->setValue(level);
    if (m_pOutputKnob && getParameterFloat(oruCode(oruStockId::OutputLevel), level)) m_pOutputKnob->setValue(level);
}

// --- Meters and normalising ---

void chainHeaderPanel::OnTimer(wxTimerEvent& /*event*/)
{
    tick();
}

// Without an engine the countdowns stand still along with the meters.
void chainHeaderPanel::tick()
{
    II_miscNativeAccess* engine = getEngine();
    if (!engine) return;
    // Silence arrives as the lowest float and shows as each control's minimum.
    if (m_pInputMeter) m_pInputMeter->setValue(engine->getInputLevelDb());
    if (m_pOutputMeter) m_pOutputMeter->setValue(engine->getOutputLevelDb());
    if (m_pConverterMeter) m_pConverterMeter->setValue(engine->getInputPeakDb());
    if (m_pLimiterLamp) m_pLimiterLamp->setValue(engine->getFlushedValue());
    countDown(m_pNormaliseInput, m_iInputCountdown);
    countDown(m_pNormaliseOutput, m_iOutputCountdown);
}

// The countdown is the member itself, passed by reference. A click sets it to 50; ticks 1 to 50
// take it down to 0, and tick 51 finds 0 and releases the button. The release runs normalise,
// which sets the same member to -1, so the step below must cope with a value changed under it.
void chainHeaderPanel::countDown(oruPushButton* button, int& countdown)
{
    // A click's release, so the button's own handler switches the automatic level off.
    if (countdown == 0 && button) button->setState(false, true);
    // The floor keeps an idle countdown at -1: max(-1 - 1, -1) is -1 again. Without it the value
    // would sink further on each tick.
    countdown = std::max(countdown - 1, -1);
}

void chainHeaderPanel::levelFromKnob(oruControl* knob, int id, oruPushButton* normalise)
{
    if (!knob) return;
    // Mirrored for a reversed skin range; whole dB within the range in integer mode.
    setParameterFloat(id, knob->displayValue(), false);
    // Releasing with a notification goes through normalise, which switches the automatic level off
    // and sets the countdown to -1. A button that is already up is left alone, so an ordinary knob
    // turn does not run that handler.
    if (normalise && normalise->getState()) normalise->setState(false, true);
}

void chainHeaderPanel::OnInputLevel(wxScrollEvent& /*event*/)
{
    levelFromKnob(m_pInputKnob, oruCode(oruStockId::InputLevel), m_pNormaliseInput);
}

void chainHeaderPanel::OnOutputLevel(wxScrollEvent& /*event*/)
{
    levelFromKnob(m_pOutputKnob, oruCode(oruStockId::OutputLevel), m_pNormaliseOutput);
}

// Runs for a user's click and for the releases made by countDown and levelFromKnob alike, so the
// button's present state decides the direction. The peak is reset before the automatic level is
// switched on, so levels from before the click do not count.
void chainHeaderPanel::normalise(oruPushButton* button, int& countdown, bool input)
{
    II_miscNativeAccess* engine = getEngine();
    if (!button || !engine) return;
    const bool on = button->getState();
    if (on) {
        if (input) engine->resetInputPeak();
        else engine->resetOutputPeak();
        countdown = kNormaliseTicks;
    } else {
        countdown = -1;
    }
    if (input) engine->setInputAutoLevel(on);
    else engine->setOutputPeakFollow(on);
}

void chainHeaderPanel::OnNormaliseInput(wxCommandEvent& /*event*/)
{
    normalise(m_pNormaliseInput, m_iInputCountdown, true);
}

void chainHeaderPanel::OnNormaliseOutput(wxCommandEvent& /*event*/)
{
    normalise(m_pNormaliseOutput, m_iOutputCountdown, false);
}

// --- Programs and banks ---

void chainHeaderPanel::refreshDropDowns()
{
    // Off the GUI thread the work is only queued: the caller must not expect the lists to be
    // filled on return.
    if (!wxIsMainThread()) {
        CallAfter([this] { refreshDropDowns(); });
        return;
    }
    II_miscNativeAccess* engine = getEngine();
    if (!engine) return;
    oruPresetManager* banks = engine->getPresetManager();
    // Read once, so that the programs listed and the bank selected below belong together even if
    // the engine changes bank meanwhile.
    const int bank = engine->getCurrentBank();
    if (m_pPrograms) {
        // Cleared before the preset manager is tested, so that without a manager the list ends up
        // empty rather than stale.
        m_pPrograms->clearItems();
        if (banks)
            for (const oruPresetNameEntry& entry : banks->getCachedPresetNames(bank))
                m_pPrograms->addItem(entry.strName, entry.iSlot);
    }
    if (m_pBanks) {
        m_pBanks->clearItems();
        if (banks)
            for (const oruBankNameEntry& entry : banks->getCachedBankNames()) m_pBanks->addItem(entry.strName, entry.iBankID);
    }
    // Selection comes after filling because it searches the items present. If the current program
    // is not among them, nothing is selected, and hasSelection keeps the handlers from using a
    // value.
    if (m_pPrograms) m_pPrograms->selectByValue(engine->getCurrentProgramId());
    if (m_pBanks) m_pBanks->selectByValue(bank);
}

void chainHeaderPanel::OnRefreshLists(wxCommandEvent& /*event*/)
{
    refreshDropDowns();
}

void chainHeaderPanel::OnProgramSelected(wxCommandEvent& /*event*/)
{
    // The value is the slot number that refreshDropDowns stored with the item, not the item's
    // position in the list.
    if (m_pPrograms && m_pPrograms->hasSelection() && getEngine()) getEngine()->setProgram(m_pPrograms->selectedValue());
}

void chainHeaderPanel::OnBankSelected(wxCommandEvent& /*event*/)
{
    if (m_pBanks && m_pBanks->hasSelection() && getEngine()) getEngine()->selectBank(m_pBanks->selectedValue());
}

// The labels carry the names and the values say where to write, so a name edited in the drop-down
// is stored by the same call that saves the chain. Both are read before the refresh, which throws
// the edited items away. Callers check the engine and both lists first.
void chainHeaderPanel::saveSelected()
{
    getEngine()->savePresetToBank(m_pBanks->selectedLabel(), m_pBanks->selectedValue(), m_pPrograms->selectedLabel(),
                                  m_pPrograms->selectedValue());
    refreshDropDowns();
}

// Callers make sure that m_pBanks and the engine exist. Without a parent GUI the question cannot
// be asked and counts as answered with no.
bool chainHeaderPanel::offerBank()
{
    if (m_pBanks->hasSelection()) return true;
    // A program lives in a bank: without one the user is asked, never left with a lit button.
    oruGenericGUI* gui = getParentGUI();
    const int answer =
        gui ? gui->oruMessage(wxYES_NO, "%s", "There is no bank to keep the program in.\nMake a new bank for it now?")
            : int(wxNO);
    if (answer != wxYES) {
        ORU_LOG(ORU_LOG_STATUS, "No bank is selected: the program is not saved");
        return false;
    }
    // The refresh must come before the selection, because the new bank's item does not exist until
    // then. The result is taken from the list and not from the id, so it holds for a bank selected
    // by either step.
    const int bank = getEngine()->newBank();
    refreshDropDowns();
    if (bank >= 0) m_pBanks->selectByValue(bank);
    return m_pBanks->hasSelection();
}

// Serves the save button and also the text event that a rename in the program list sends. With no
// program selected it turns into a new program.
void chainHeaderPanel::OnSaveProgram(wxCommandEvent& event)
{
    if (!m_pBanks || !getEngine()) return;
    if (!m_pPrograms || !m_pPrograms->hasSelection()) {
        OnNewProgram(event);
        return;
    }
    if (!offerBank()) return;
    saveSelected();
}

void chainHeaderPanel::OnNewProgram(wxCommandEvent& /*event*/)
{
    II_miscNativeAccess* engine = getEngine();
    if (!m_pBanks || !engine) return;
    if (!offerBank()) return;
    // The -1 asks for a new slot instead of overwriting one, and the slot used comes back. If that
    // is 7, item 7 is selected and its name opened for editing; a changed name returns as a text
    // event to OnSaveProgram, which saves to slot 7 under that name.
    const int id = engine->savePresetToBank(m_pBanks->selectedLabel(), m_pBanks->selectedValue(), "New program", -1);
    refreshDropDowns();
    if (id >= 0 && m_pPrograms) {
        m_pPrograms->selectByValue(id);
        m_pPrograms->openEditDialog();
    }
}

// Also runs after a rename in the bank list. With a program selected, the bank's new name travels
// with a full save, so the chain's present settings are written into that program as well.
void chainHeaderPanel::OnSaveBank(wxCommandEvent& /*event*/)
{
    II_miscNativeAccess* engine = getEngine();
    if (!m_pBanks || !engine) return;
    if (!m_pBanks->hasSelection()) {
        ORU_LOG(ORU_LOG_WARNING, "No bank is selected: nothing is saved");
        return;
    }
    if (m_pPrograms && m_pPrograms->hasSelection()) {
        saveSelected();
        return;
    }
    // Without a program selected only the bank's name is taken: no program is written.
    if (oruPresetManager* banks = engine->getPresetManager())
        banks->renameBank(m_pBanks->selectedValue(), m_pBanks->selectedLabel());
    refreshDropDowns();
}

void chainHeaderPanel::OnDeleteProgram(wxCommandEvent& /*event*/)
{
    if (!getEngine()) return;
    // The flag is all that separates deleting from clearing: OnClearPreset makes the same call
    // with true. Neither handler asks for confirmation itself.
    getEngine()->deleteProgram(false);
    refreshDropDowns();
}

void chainHeaderPanel::OnClearPreset(wxCommandEvent& /*event*/)
{
    if (!getEngine()) return;
    getEngine()->deleteProgram(true);
    refreshDropDowns();
}

void chainHeaderPanel::OnExportProgram(wxCommandEvent& /*event*/)
{
    if (II_miscNativeAccess* engine = getEngine()) engine->exportProgram(engine->getProgramFileType());
}

void chainHeaderPanel::OnImportProgram(wxCommandEvent& /*event*/)
{
    II_miscNativeAccess* engine = getEngine();
    if (!engine) return;
    const int id = engine->importProgram(engine->getProgramFileType());
    // -1 means that nothing was imported, so the lists and the current program stay as they are.
    // Any other result is loaded as the program at once.
    if (id == -1) return;
    refreshDropDowns();
    engine->setProgram(id);
}

void chainHeaderPanel::OnNewBank(wxCommandEvent& /*event*/)
{
    if (!getEngine()) return;
    getEngine()->newBank();
    refreshDropDowns();
    // Edits whichever bank the refresh has selected; a changed name comes back as a text event to
    // OnSaveBank.
    if (m_pBanks) m_pBanks->openEditDialog();
}

void chainHeaderPanel::OnDeleteBank(wxCommandEvent& /*event*/)
{
    II_miscNativeAccess* engine = getEngine();
    oruGenericGUI* gui = getParentGUI();
    // Without a GUI the confirmation cannot be shown, so nothing is deleted.
    if (!engine || !gui) return;
    // No is the default: Return alone never deletes.
    const int answer = gui->oruMessage(wxYES_NO | wxNO_DEFAULT, "%s",
                                       "Do you wish the delete the current bank from disk?\nThis cannot be undone!");
    if (answer != wxYES) return;
    engine->deleteBank();
    refreshDropDowns();
}

void chainHeaderPanel::OnExportBank(wxCommandEvent& /*event*/)
{
    if (getEngine()) getEngine()->exportBank();
}

void chainHeaderPanel::OnImportBank(wxCommandEvent& /*event*/)
{
    if (!getEngine()) return;
    getEngine()->importBank();
    refreshDropDowns();
}

// --- Help, about, options ---

wxString chainHeaderPanel::userGuideSuffix(const wxString& canonicalLanguage)
{
    // Only the start of the code is compared, so regional forms are covered: "es_MX" gives "_esp"
    // and "fr_CA" gives "_fr", while "de_DE" gives no suffix.
    if (canonicalLanguage.StartsWith("es")) return "_esp";
    if (canonicalLanguage.StartsWith("fr")) return "_fr";
    return wxString();
}

wxString chainHeaderPanel::userGuidePath(const wxString& dataRoot, const wxString& name,
                                         const wxString& canonicalLanguage)
{
    const wxString plain = dataRoot + "/" + name;
    const wxString suffix = userGuideSuffix(canonicalLanguage);
    if (suffix.IsEmpty()) return plain;
    wxFileName localised(plain);
    // The suffix goes before the extension: "guide.pdf" with "fr_FR" becomes "guide_fr.pdf". Only
    // this localised file is checked for existence; the plain path is returned unchecked, which is
    // why OnHelpFile tests the result again.
    localised.SetName(localised.GetName() + suffix);
    return localised.FileExists() ? localised.GetFullPath() : plain;
}

// The search order is the localised and then the plain guide under the data root, then the same
// two in the installation directory. A plain guide in the data root therefore wins over a
// localised one in the installation.
void chainHeaderPanel::OnHelpFile(wxCommandEvent& /*event*/)
{
    II_miscNativeAccess* engine = getEngine();
    if (!engine) return;
    const wxString name = engine->getUserGuideName();
    const wxString language = systemLanguage();
    ORU_LOG(ORU_LOG_VERBOSE, "Canonical language code is %s", text(language));
    wxString path = userGuidePath(oruGetDataRoot(), name, language);
    // A per-user data root holds the user's state only: the guide stays in the installation.
    if (!wxFileExists(path) && oruGetInstallationDirectory() != oruGetDataRoot())
        path = userGuidePath(oruGetInstallationDirectory(), name, language);
    // The path goes to the desktop's opener as one argument, never through a shell.
    const bool opened = documentOpener() ? documentOpener()(path) : wxLaunchDefaultApplication(path);
    if (!opened)
        ::oruMessage(wxOK, "%s", text("Could not open the help file: " + name + "\n\nPlease install an appropriate reader."));
}

void chainHeaderPanel::OnAbout(wxCommandEvent& /*event*/)
{
    if (getEngine()) getEngine()->OnOpenAbout(this);
}

void chainHeaderPanel::centreOnEditor(wxWindow& dialog)
{
    // Over the middle of the window the editor lives in, not at the header strip or the
    // screen's edge.
    const wxWindow* top = wxGetTopLevelParent(this);
    if (!top) return;
    const wxRect area = top->GetScreenRect();
    const wxSize size = dialog.GetSize();
    // With the editor at x 100 and 1000 wide, a dialog 400 wide lands at 100 + 600 / 2 = 400. A
    // dialog wider than the editor gives a negative half and hangs over both sides equally: at 300
    // wide, 100 - 50 = 50.
    dialog.Move(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}

void chainHeaderPanel::OnButtonOptions(wxCommandEvent& /*event*/)
{
    ORU_FUNCTION_SCOPE();
    Tarnixoptions dialog(this, kOptionsDialogId, _("Options..."), wxDefaultPosition, wxSize(400, 300),
                         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The engine and the position are set before ShowModal, which returns only once the dialog is
    // closed. Its event loop keeps delivering timer events, so the meters go on moving meanwhile.
    dialog.setPlugin(getEngine());
    centreOnEditor(dialog);
    dialog.ShowModal();
    // Whatever way it was closed: the engine takes the automation switch and the height again.
    if (getEngine()) getEngine()->loadOptions();
}
