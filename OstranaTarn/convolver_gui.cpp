/*
 * Connects the cabinet panel's controls to the module's parameters through one binding table,
 * leaving the switches and tone knobs to the base panel and handling the impulse list, the load
 * button and the stress knobs itself. After creation the list is filled from the impulses folder,
 * and a refresh reads the stored name back into it. A list pick and a load both end in the same
 * two steps, first the folder switch and then the name, and that order must hold because the name
 * starts the load. The chooser and the last used folder are statics shared by every panel of the
 * process.
 */
#include "convolver_gui.h"

#include <cstring>

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "oruControl.h"
#include "oruDirectories.h"
#include "oruDropDown.h"
#include "oruLog.h"
#include "oruPanelRules.h"

namespace {

constexpr const char* kFiles = "IDS_DROPDOWN_FILES";
constexpr const char* kLoad = "IDS_LOAD";

// In refresh order: the switches, the impulse list, the knobs.
const oruPanelBinding kTable[] = {
    {"IDS_HIRES", kOruCabinetHiRes, oruBindingKind::OnOff, false},
    {"IDS_FORCE_DOWNSAMPLING", kOruCabinetHalfRate, oruBindingKind::OnOff, false},
    {kLoad, -1, oruBindingKind::Action, false},
    {kFiles, kOruCabinetImpulseName, oruBindingKind::Display, false},
    {"IDS_BASS", oruId(oruStockId::BassAdjust), oruBindingKind::Knob, true},
    {"IDS_TREBLE", oruId(oruStockId::TrebleAdjust), oruBindingKind::Knob, true},
    {"IDS_TYPE_A", oruId(oruStockId::StressTypeA), oruBindingKind::Knob, true},
    {"IDS_TYPE_B", oruId(oruStockId::StressTypeB), oruBindingKind::Knob, true},
};

// Holds the installed chooser; an empty function makes OnButtonLoad fall back to showFileDialog.
convolver_gui::LoadChooser& loadChooser()
{
    static convolver_gui::LoadChooser chooser;
    return chooser;
}

wxString showFileDialog(wxWindow* parent, const wxString& folder)
{
    // Files from other systems may carry the extension in capitals.
    wxFileDialog dialog(parent, _("Load impulse files"), folder, wxString(), "Impulse files (*.wav)|*.wav;*.WAV;*.Wav",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

}  // namespace

convolver_gui::convolver_gui(wxWindow* parent, II_miscCoreAccess* core, II_miscNativeAccess* engine,
                             const int position[2])
    : oruBoundPanel(parent, core, engine, position, "IDS_CONVOLVER_GUI", "convolver_background.jpg", kTable)
{
}

// Returns a reference so that OnButtonLoad can write the shared folder through it.
wxString& convolver_gui::lastLoadFolder()
{
    static wxString folder;  // GUI thread only
    return folder;
}

convolver_gui::LoadChooser convolver_gui::setLoadChooser(LoadChooser chooser)
{
    // The moved-from holder has no defined content, so the next line must assign it; the returned
    // chooser lets a caller put the old one back.
    LoadChooser previous = std::move(loadChooser());
    loadChooser() = std::move(chooser);
    return previous;
}

// Null when the panel has no such control, so callers test the result before using it.
oruDropDown* convolver_gui::files() const { return controlAs<oruDropDown>(kFiles); }

void convolver_gui::afterCreate()
{
    if (oruDropDown* list = files()) Bind(wxEVT_COMBOBOX, &convolver_gui::OnFileSelected, this, list->GetId());
    fillImpulseList(oruGetInstallationDirectory() + "/impulses");
    if (auto* load = controlAs<oruControl>(kLoad))
        load->setTipText(_("Load external *.wav IR file. (Only the file name will be stored in preset.)\n"
                           "Please consider copying the file(s) or directory directly into\n\n") +
                             oruGetDataRoot() + wxFileName::GetPathSeparator() + "impulses\n\ninstead of using \"Load\".",
                         false);
}

// Each entry pairs the label shown with the path relative to the folder.
void convolver_gui::fillImpulseList(const wxString& folder)
{
    oruDropDown* list = files();
    if (!list) return;
    list->setFolder(folder);
    for (const oruImpulseEntry& entry : oruListImpulses(std::string(folder.utf8_str())))
        list->addItem(wxString::FromUTF8(entry.label.c_str()), wxString::FromUTF8(entry.relative.c_str()), 0, false);
}

void convolver_gui::refreshBinding(const oruPanelBinding& binding, wxWindow& control)
{
    if (std::strcmp(binding.xrcId, kFiles) != 0) {
        oruBoundPanel::refreshBinding(binding, control);
        return;
    }
    auto* list = dynamic_cast<oruDropDown*>(&control);
    if (!list) return;
    // Starts false, so if the read leaves it untouched the name is shown as plain text instead of
    // being looked up in the list.
    bool inImpulseDir = false;
    wxString name;
    getParameterBool(kOruCabinetInImpulseDir, inImpulseDir);
    getParameterString(kOruCabinetImpulseName, name);
    // Letter case and separators may differ from the list's entry ('\' from other systems).
    if (inImpulseDir) list->selectByPath(name);
    else list->setText(name);
}

bool convolver_gui::setsOnEditorThread(int id) const
{
    // Sent by the slower road, the switch could arrive after the name: picking "a.wav" after
    // loading an outside file would then look for it as a full path.
    return id == kOruCabinetInImpulseDir;
}

void convolver_gui::OnFileSelected(wxCommandEvent&)
{
    oruDropDown* list = files();
    if (!list) return;
    // 118 first: naming the file (116) loads it at once, from where 118 says.
    setParameterBool(kOruCabinetInImpulseDir, true, false);
    setParameterString(kOruCabinetImpulseName, list->getSelectedExtra());
}

void convolver_gui::OnKnob(const oruPanelBinding& binding, oruControl& knob)
{
    sendKnob(binding, knob);
    const bool stress = binding.parameter == oruId(oruStockId::StressTypeA) ||
                        binding.parameter == oruId(oruStockId::StressTypeB);
    // The knob's value has already been sent here, so the fade-in covers the change; without an
    // engine only the value goes out.
    if (stress && getEngine()) {
        // The speaker stage changes abruptly: the engine fades in again from silence.
        getEngine()->doSkipProcessing(false, true);
        getEngine()->dontSkipProcessing();
    }
}

void convolver_gui::OnButton(const oruPanelBinding& binding, wxWindow& button)
{
    if (std::strcmp(binding.xrcId, kLoad) == 0) OnButtonLoad();
    else oruBoundPanel::OnButton(binding, button);
}

void convolver_gui::OnButtonLoad()
{
    // The reference is to a static, so it stays valid even if the panel is destroyed while the
    // dialog is open.
    wxString& folder = lastLoadFolder();
    if (folder.IsEmpty()) folder = oruGetInstallationDirectory() + "/impulses";
    wxWeakRef<convolver_gui> alive(this);
    wxWindow* owner = wxGetTopLevelParent(this);  // the dialog must not die with the panel
    const wxString path = loadChooser() ? loadChooser()(owner, folder) : showFileDialog(owner, folder);
    // The modal dialog runs its own event loop, in which the panel can be destroyed; no member may
    // be touched before this test.
    if (path.IsEmpty() || !alive) return;
    ORU_FUNCTION_SCOPE();
    setParameterBool(kOruCabinetInImpulseDir, false, false);
    setParameterString(kOruCabinetImpulseName, path);
    if (oruDropDown* list = files()) list->setText(path);
    // Reached only after a choice, so a cancelled dialog keeps the earlier folder;
    // "/data/irs/cab.wav" leaves "/data/irs" for the next load.
    folder = wxFileName(path).GetPath();
}
