/*
 * Shows the options dialog and carries its settings between the controls and the engine's options
 * file. The controls must exist before setPlugin, which reads the file into working members and
 * shows them through refreshControls. The click handlers change a working member and refresh
 * again, so the file stays untouched until Done. assimilateOptions then writes all five options,
 * and verifyWritten reads them back to decide which message the user gets.
 */
#include "Tarnixoptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "II_miscNativeAccess.h"
#include "oruDirectories.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruModulePanel.h"
#include "oruSlider.h"
#include "orucStockParameter.h"

namespace {

const int kBorder = 5;

// The two halves of the notice enclose the data root, which is known only at run time;
// assimilateOptions joins them around it.
const char* const kLogOnceNotice =
    "The next time you start Ostrana, either by restarting your host, inserting Ostrana in a track, or starting "
    "the standalone version, the following log file will be created:\n\n";
const char* const kLogOnceNoticeEnd =
    "Session.htm\n\nPlease email this log file to Tavrel Support if you have been asked to create it.";
const char* const kNotSaved =
    "Could not properly save the options.ini file!\nThis can indicate a file permission problem.\n(Perhaps THIS is "
    "your actual problem?)\n\nPlease try to run the program as an administrator.";

const char* text(const wxString& s) { return s.utf8_str(); }

// A group box with a vertical sizer; its controls are children of the box.
wxStaticBoxSizer* group(wxWindow* parent, const char* caption)
{
    // The static box belongs to its sizer, and the sizer goes with the dialog once it has been
    // added to the layout, so nothing here needs deleting.
    return new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, wxGetTranslation(caption)), wxVERTICAL);
}

// A checkbox of a group, with its tooltip (none for a null tip), border all round.
wxCheckBox* addCheckBox(wxStaticBoxSizer* group, int id, const char* caption, const char* tip)
{
    auto* box = new wxCheckBox(group->GetStaticBox(), id, wxGetTranslation(caption));
    if (tip) box->SetToolTip(wxGetTranslation(tip));
    group->Add(box, 0, wxALL, kBorder);
    return box;
}

}  // namespace

// Creating the class by name needs a default constructor, which is why there is one that leaves
// the window to a later Create call.
wxIMPLEMENT_DYNAMIC_CLASS(Tarnixoptions, wxDialog);

wxBEGIN_EVENT_TABLE(Tarnixoptions, wxDialog)
    EVT_CHECKBOX(Tarnixoptions::ID_AUTO_STRETCH, Tarnixoptions::OnAutoStretch)
    EVT_CHECKBOX(Tarnixoptions::ID_ENABLE_AUTOMATION, Tarnixoptions::OnEnableAutomation)
    EVT_CHECKBOX(Tarnixoptions::ID_LOG_ONCE, Tarnixoptions::OnLogOnce)
    EVT_CHECKBOX(Tarnixoptions::ID_DEFAULT_CABINET, Tarnixoptions::OnDefaultCabinet)
    EVT_RADIOBUTTON(Tarnixoptions::ID_REAL_TIME, Tarnixoptions::OnRealTime)
    EVT_RADIOBUTTON(Tarnixoptions::ID_MIX_DOWN, Tarnixoptions::OnMixDown)
    EVT_BUTTON(Tarnixoptions::ID_DONE, Tarnixoptions::OnDone)
wxEND_EVENT_TABLE()

Tarnixoptions::Tarnixoptions()
{
    init();
}

Tarnixoptions::Tarnixoptions(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // Must precede Create: CreateControls fills these pointers, and clearing them afterwards would
    // lose the controls.
    init();
    Create(parent, id, caption, pos, size, style);
}

void Tarnixoptions::init()
{
    m_pAutoStretch = nullptr;
    m_pModuleHeight = nullptr;
    m_pEnableAutomation = nullptr;
    m_pLogOnce = nullptr;
    m_pDefaultCabinet = nullptr;
    m_pRealTime = nullptr;
    m_pMixDown = nullptr;
}

bool Tarnixoptions::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style)
{
    // Keeps command events of the dialog's controls from climbing to the parent window's handlers.
    // It is added to the extra styles already set and does not replace them.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog")) return false;
    // Fit below works on the sizer that this call installs, so the order is fixed.
    CreateControls();
    // The sizer's hints replace the size the caller asked for.
    GetSizer()->Fit(this);
    // Makes the fitted size the minimum too, so the layout cannot be squeezed smaller. Centring
    // follows because it depends on the final size.
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The cast answers null for a null parent or one of another kind; m_modal is then left unset
    // and the dialog is created all the same.
    if (auto* panel = dynamic_cast<oruModulePanel*>(parent))
        if (oruGenericGUI* gui = panel->getGenericGUI()) m_modal.set(this, gui);
    return true;
}

void Tarnixoptions::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The dialog owns this sizer from here on, and the sizers added to it are deleted with it.
    SetSizer(top);
    top->Add(new wxStaticText(this, wxID_STATIC, _("Note: All options are shared among all instances."),
                              wxDefaultPosition, wxDefaultSize, 0),
             0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);

    // Two columns, filled row by row in the order of the Add calls: height and automation first,
    // then log file and amp creation. Moving a group's code moves its cell.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    top->Add(grid, 0, wxEXPAND | wxALL, kBorder);

    wxStaticBoxSizer* height = group(this, "GUI height");
    grid->Add(height, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxRIGHT, kBorder);
    m_pAutoStretch = addCheckBox(height, ID_AUTO_STRETCH, "Auto stretch height",
                                 "If checked, the GUI will always expand in such a way that the most number of "
                                 "modules is visible on screen.");
    m_pModuleHeight = new oruSlider(height->GetStaticBox(), ID_MODULE_HEIGHT, wxDefaultPosition, wxSize(128, 16),
                                    wxNO_BORDER, wxDefaultValidator, "control");
    m_pModuleHeight->midiAware = false;
    m_pModuleHeight->fLog = -1.0f;
    m_pModuleHeight->setVertical(false);
    // The value before the range, so 8 is the value the slider starts with.
    m_pModuleHeight->setValue(8.0f);
    // The range 2 to 16 leaves out 0, which the stored height uses for auto stretch, so no slider
    // position can be mistaken for it.
    m_pModuleHeight->setMin(2.0f);
    m_pModuleHeight->setMax(16.0f);
    m_pModuleHeight->setSkinDir("skins");
    m_pModuleHeight->setType(1);
    m_pModuleHeight->setLabel("Module height");
    m_pModuleHeight->setValuePrintf("%.0f");
    height->Add(m_pModuleHeight, 0, wxEXPAND | wxALL, kBorder);

    wxStaticBoxSizer* automation = group(this, "Automation");
    grid->Add(automation, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    m_pEnableAutomation = addCheckBox(automation, ID_ENABLE_AUTOMATION, "Enable automation",
                                      "If unchecked, disables automation for all plug-ins. Automatable parameters "
                                      "are always exposed, but gestures are ignored if disabled.");

    wxStaticBoxSizer* log = group(this, "One-time log file");
    grid->Add(log, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxRIGHT, kBorder);
    m_pLogOnce = addCheckBox(log, ID_LOG_ONCE, "Create log file at next start up",
                             "This will create a log file the next time one instance of Ostrana is created "
                             "(either in a host, or standalone).");

    wxStaticBoxSizer* amps = group(this, "Amp creation");
    grid->Add(amps, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 0);
    // The null tip means no tooltip is set on this box.
    m_pDefaultCabinet = addCheckBox(amps, ID_DEFAULT_CABINET, "Load default cabinet", nullptr);

    wxStaticBoxSizer* quality = group(this, "Startup quality mode");
    top->Add(quality, 0, wxEXPAND | wxALL, kBorder);
    wxWindow* box = quality->GetStaticBox();
    auto* column = new wxBoxSizer(wxVERTICAL);
    quality->Add(column, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    // Both radio buttons are consecutive children of the same box and so form one group, in which
    // setting one clears the other. refreshControls relies on that.
    m_pRealTime = new wxRadioButton(box, ID_REAL_TIME, _("Real-time (32 bit processing)"), wxDefaultPosition,
                                    wxDefaultSize, 0);
    column->Add(m_pRealTime, 0, wxALL, kBorder);
    m_pMixDown = new wxRadioButton(box, ID_MIX_DOWN, _("Mix down (64 bit processing, 4 x oversampling)"),
                                   wxDefaultPosition, wxDefaultSize, 0);
    column->Add(m_pMixDown, 0, wxALL, kBorder);
    column->Add(new wxStaticText(box, wxID_STATIC,
                                 _("The mix down mode asks for more than 4 times\nthe CPU compared to the real-time "
                                   "mode."),
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE),
                0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxTOP, kBorder);
    column->Add(new wxStaticText(box, wxID_STATIC,
                                 _("Note: The \"Mix down mode\" forces 64 bit processing and\n4x oversampling. The "
                                   "oversampling eliminates aliasing noise,\nand the 64 bit processing enables crisp "
                                   "and clear processing."),
                                 wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE),
                0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    auto* restart = new wxStaticText(box, wxID_STATIC,
                                     _("The changes will take place the\nnext time you restart the host."),
                                     wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE);
    restart->SetForegroundColour(wxColour(90, 29, 30));
    column->Add(restart, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, kBorder);
    // As the default button, Done also answers the Enter key.
    auto* done = new wxButton(this, ID_DONE, _("Done"));
    done->SetDefault();
    buttons->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, kBorder);
}

void Tarnixoptions::setPlugin(II_miscNativeAccess* engine)
{
    ORU_FUNCTION_SCOPE();
    ORU_LOG(ORU_LOG_STATUS, "setPlugin");
    // The engine is borrowed, not owned: the dialog keeps the pointer for saving later and never
    // deletes it.
    m_pPlugin = engine;
    // Without an engine there is nothing to read, and the controls stay as CreateControls left
    // them.
    if (!m_pPlugin) return;
    oruTextFile* file = m_pPlugin->openOptions(false);
    // The last argument is the fallback: a file without this key gives 0, which means auto
    // stretch.
    m_iUnitHeight = m_pPlugin->getOptionInt(file, "unit_height", 0);
    // Stored as a number, and just 1 counts as on: a stored 2 reads as off. The three options
    // below are stored as booleans, so the accessors used here and in assimilateOptions must stay
    // in step.
    m_bEnableAutomation = m_pPlugin->getOptionInt(file, "enable automation", 1) == 1;
    m_bAutoSelectCabs = m_pPlugin->getOptionBool(file, "auto select cabs", true);
    m_bQualityMode = m_pPlugin->getOptionBool(file, "qualitymode", false);
    m_bLogOnce = m_pPlugin->getOptionBool(file, "log once", false);
    m_pPlugin->closeOptions(file);
    // Uses the control pointers unchecked, so Create must have succeeded before setPlugin is
    // called with an engine.
    refreshControls();
}

void Tarnixoptions::refreshControls()
{
    ORU_FUNCTION_SCOPE();
    // Setting a checkbox or radio button from code sends no click event, so these calls do not
    // come back through the handlers that call refreshControls.
    m_pAutoStretch->SetValue(m_iUnitHeight == 0);
    // The slider shows the stored height within its range; the working copy keeps it as stored.
    if (m_iUnitHeight != 0) m_pModuleHeight->setValue(static_cast<float>(m_iUnitHeight));
    // With auto stretch on, the slider is greyed but keeps its last value, which OnAutoStretch
    // picks up when the box is unticked.
    m_pModuleHeight->Enable(m_iUnitHeight != 0);
    const bool automationAllowed = oruIsAutomationEnabled();
    m_pEnableAutomation->Enable(automationAllowed);
    if (!automationAllowed) m_pEnableAutomation->SetToolTip("Automation is disabled.");
    // With automation disallowed the box shows unticked, while m_bEnableAutomation keeps the
    // stored choice. Saving writes the member and not the box, so a stored 1 survives.
    m_pEnableAutomation->SetValue(m_bEnableAutomation && automationAllowed);
    m_pDefaultCabinet->SetValue(m_bAutoSelectCabs);
    // Setting the chosen one clears the other: a radio button cannot be cleared by itself.
    (m_bQualityMode ? m_pMixDown : m_pRealTime)->SetValue(true);
    m_pLogOnce->SetValue(m_bLogOnce);
}

int Tarnixoptions::sliderRows() const
{
    // In integer mode the shown value is already whole and within 2..16.
    return static_cast<int>(m_pModuleHeight->displayValue());
}

void Tarnixoptions::assimilateOptions()
{
    ORU_FUNCTION_SCOPE();
    // The slider has no entry in the event table, so its value is fetched here before saving. The
    // other options are already up to date in their members through the handlers.
    m_iUnitHeight = m_pAutoStretch->GetValue() ? 0 : sliderRows();
    if (!m_pPlugin) return;
    oruTextFile* file = m_pPlugin->openOptions(true);
    m_pPlugin->setOptionInt(file, "unit_height", m_iUnitHeight);
    // Written as 1 or 0 to match the integer read in setPlugin, and compared with the same digits
    // in verifyWritten.
    m_pPlugin->setOptionInt(file, "enable automation", m_bEnableAutomation ? 1 : 0);
    m_pPlugin->setOptionBool(file, "auto select cabs", m_bAutoSelectCabs);
    m_pPlugin->setOptionBool(file, "qualitymode", m_bQualityMode);
    m_pPlugin->setOptionBool(file, "log once", m_bLogOnce);
    // Closed before verifyWritten opens the file again for reading.
    m_pPlugin->closeOptions(file);

    // A failed save takes precedence: the log file notice would promise something the stored
    // options may not bring about.
    if (!verifyWritten()) {
        oruMessage(wxICON_ERROR, "%s", kNotSaved);
    } else if (m_bLogOnce) {
        // The session log is written to the data root, which a read-only installation moves to
        // the per-user folder: the notice names where the file will really be.
        const wxString notice = wxString(kLogOnceNotice) + oruGetDataRoot() + wxString(wxFILE_SEP_PATH) +
                                kLogOnceNoticeEnd;
        oruMessage(wxICON_INFORMATION, "%s", text(notice));
    }
}

bool Tarnixoptions::verifyWritten()
{
    // Each set rewrites the whole file, so one read after the last shows what reached it.
    struct Expected {
        // The value is held as the text expected in the file, so integer and boolean options go
        // through one comparison. Height 8 is expected as 8, automation off as 0 and quality mode
        // on as true.
        const char* key;
        wxString value;
    };
    const Expected expected[] = {
        {"unit_height", wxString::Format("%d", m_iUnitHeight)},
        {"enable automation", m_bEnableAutomation ? "1" : "0"},
        {"auto select cabs", m_bAutoSelectCabs ? "true" : "false"},
        {"qualitymode", m_bQualityMode ? "true" : "false"},
        {"log once", m_bLogOnce ? "true" : "false"},
    };
    // Relies on the caller having checked m_pPlugin; assimilateOptions returns early when it is
    // null.
    oruTextFile* file = m_pPlugin->openOptions(false);
    bool all = true;
    for (const Expected& e : expected) {
        const wxString stored = m_pPlugin->getOptionString(file, e.key, wxString());
        if (stored == e.value) continue;
        ORU_LOG(ORU_LOG_ERROR, "Option \"%s\" was not saved: options.ini holds \"%s\" instead of \"%s\"", e.key,
                text(stored), text(e.value));
        // The loop goes on after a mismatch, so one pass logs each option that did not arrive.
        all = false;
    }
    m_pPlugin->closeOptions(file);
    return all;
}

void Tarnixoptions::OnAutoStretch(wxCommandEvent& /*event*/)
{
    // Ticking stores 0. Unticking takes the slider's rows: in a dialog opened with a stored 0 the
    // slider still has its starting value, so the height becomes 8 and the refresh enables the
    // slider.
    m_iUnitHeight = m_pAutoStretch->GetValue() ? 0 : sliderRows();
    refreshControls();
}

void Tarnixoptions::OnEnableAutomation(wxCommandEvent& /*event*/)
{
    // Reached by a click, which needs the box enabled, so the stored choice cannot change while
    // automation is disallowed.
    m_bEnableAutomation = m_pEnableAutomation->GetValue();
    refreshControls();
}

void Tarnixoptions::OnLogOnce(wxCommandEvent& /*event*/)
{
    m_bLogOnce = m_pLogOnce->GetValue();
    refreshControls();
}

void Tarnixoptions::OnDefaultCabinet(wxCommandEvent& /*event*/)
{
    m_bAutoSelectCabs = m_pDefaultCabinet->GetValue();
    refreshControls();
}

void Tarnixoptions::OnRealTime(wxCommandEvent& /*event*/)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Selecting real time mode");
    // The two radio handlers set opposite values of one flag, and refreshControls then selects the
    // matching button.
    m_bQualityMode = false;
    refreshControls();
}

void Tarnixoptions::OnMixDown(wxCommandEvent& /*event*/)
{
    ORU_LOG(ORU_LOG_VERBOSE, "Selecting mix down mode");
    m_bQualityMode = true;
    refreshControls();
}

void Tarnixoptions::OnDone(wxCommandEvent& /*event*/)
{
    // Saving comes first, while the dialog is still open, so its message appears over it. The
    // dialog closes afterwards even if the save failed.
    assimilateOptions();
    SetReturnCode(0);
    // Ends the modal loop with 0, whatever the outcome of the save, so the caller cannot tell
    // success from failure by this code.
    EndDialog(0);
}
