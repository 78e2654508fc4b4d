// The module panel's reach into its module: parameter accessors (the chain's own parameters
// for a panel without module), module settings files (reset, load, save), MIDI learn and
// clear, and the tweak commands.
#include <filesystem>
#include <vector>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "oruBankFileIo.h"
#include "oruControl.h"
#include "oruDirectories.h"
#include "oruEditorServices.h"
#include "oruLog.h"
#include "oruMessage.h"
#include "oruModulePanel.h"
#include "oruPushButton.h"

namespace {

constexpr int kSettingsFormat = 10;     // preset block with the 8-byte header

oruSettingsFileChooser& installedChooser()
{
    static oruSettingsFileChooser chooser;
    return chooser;
}

// The editor services' file selector, set up for one request and run modally.
wxString chooseWithSelector(const oruSettingsFileRequest& request)
{
    std::unique_ptr<II_fileSelector> selector = oruServices().createFileSelector(request.parent);
    if (!selector) return wxString();
    wxArrayString extensions;
    extensions.Add(request.extension);
    if (request.save) selector->setupSave(request.rootFolder, wxString(), extensions, request.caption);
    else selector->setupOpen(request.rootFolder, wxString(), extensions, request.caption);
    selector->runModal();
    return selector->getSelectedPath();
}

wxString chooseSettingsFile(const oruSettingsFileRequest& request)
{
    const oruSettingsFileChooser& chooser = installedChooser();
    return chooser ? chooser(request) : chooseWithSelector(request);
}

}  // namespace

oruSettingsFileChooser oruSetSettingsFileChooser(oruSettingsFileChooser chooser)
{
    oruSettingsFileChooser previous = std::move(installedChooser());
    installedChooser() = std::move(chooser);
    return previous;
}

// --- parameter accessors ---

void oruModulePanel::sendAutomation(int id, int type, double value)
{
    if (!m_pIIPlugin) return;
    if (type == 2) m_pIIPlugin->sendAutomationFloat(id, static_cast<float>(value));
    else if (type == 1) m_pIIPlugin->sendAutomationInt(id, static_cast<int>(value));
    else m_pIIPlugin->sendAutomationBool(id, value != 0.0);
}

void oruModulePanel::setParameterFloat(int id, float value, bool notifyHost)
{
    m_iLastParameterId = id;
    if (!withCore([&](II_miscCoreAccess& core) { core.setParameterFloat(id, value); }) && m_pIIPlugin)
        m_pIIPlugin->setChainParameterFloat(id, value);
    if (notifyHost) sendAutomation(id, 2, value);
}

void oruModulePanel::setParameterFromKnob(int id, float value, bool notifyHost)
{
    // The engine checks that the module is still in its chain before calling it (the same
    // address and serial: a module built since where this one was is not it); a module it
    // does not hold (none with a stream running) is set here as before.
    II_miscCoreAccess* core = getCore();
    if (!m_pIIPlugin || !core || !m_pIIPlugin->setModuleParameterFromEditor(core, m_iCoreSerial, id, value)) {
        setParameterFloat(id, value, notifyHost);
        return;
    }
    m_iLastParameterId = id;
    if (notifyHost) sendAutomation(id, 2, value);
}

bool oruModulePanel::sendValueToModule(int id, int type, int value)
{
    // The knobs' road (setParameterFromKnob): the engine checks that the module is still in
    // its chain; while blocks run the value waits for the audio thread's next block and this
    // thread takes no chain lock.
    II_miscCoreAccess* core = getCore();
    if (setsOnEditorThread(id)) core = nullptr;
    const oruEditorValueRoad road = m_pIIPlugin && core ? m_pIIPlugin->setModuleValueFromEditor(core, m_iCoreSerial, id, type, value)
                                                         : oruEditorValueRoad::Refused;
    m_bValueWaits = road == oruEditorValueRoad::Waits;
    return road != oruEditorValueRoad::Refused;
}

void oruModulePanel::setParameterInt(int id, int value, bool notifyHost)
{
    m_iLastParameterId = id;
    if (!sendValueToModule(id, 1, value) &&
        !withCore([&](II_miscCoreAccess& core) { core.setParameterInt(id, value); }) && m_pIIPlugin)
        m_pIIPlugin->setChainParameterInt(id, value);
    if (notifyHost) sendAutomation(id, 1, value);
}

void oruModulePanel::setParameterBool(int id, bool value, bool notifyHost)
{
    m_iLastParameterId = id;
    if (!sendValueToModule(id, 4, value ? 1 : 0) &&
        !withCore([&](II_miscCoreAccess& core) { core.setParameterBool(id, value); }) && m_pIIPlugin)
        m_pIIPlugin->setChainParameterBool(id, value);
    if (notifyHost) sendAutomation(id, 4, value ? 1.0 : 0.0);
}

void oruModulePanel::setParameterString(int id, const wxString& value)
{
    m_iLastParameterId = id;
    withCore([&](II_miscCoreAccess& core) { core.setParameterText(id, value); });
}

bool oruModulePanel::getParameterFloat(int id, float& value)
{
    bool known = false;
    if (withCore([&](II_miscCoreAccess& core) { known = core.getParameterFloat(id, &value); })) return known;
    return m_pIIPlugin && m_pIIPlugin->getChainParameterFloat(id, &value);
}

bool oruModulePanel::getParameterInt(int id, int& value)
{
    bool known = false;
    if (withCore([&](II_miscCoreAccess& core) { known = core.getParameterInt(id, &value); })) return known;
    return m_pIIPlugin && m_pIIPlugin->getChainParameterInt(id, &value);
}

bool oruModulePanel::getParameterBool(int id, bool& value)
{
    bool known = false;
    if (withCore([&](II_miscCoreAccess& core) { known = core.getParameterBool(id, &value); })) return known;
    return m_pIIPlugin && m_pIIPlugin->getChainParameterBool(id, &value);
}

void oruModulePanel::getParameterString(int id, wxString& value)
{
    withCore([&](II_miscCoreAccess& core) { core.getParameterText(id, &value); });
}

// --- module settings files ---

void oruModulePanel::OnResetPreset(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    bool active = false;
    int mode = 0;
    const bool done = withCore([&](II_miscCoreAccess& core) {
        core.unprepare();
        core.resetPreset();
        core.prepare();
        active = core.isActive();
        mode = core.getChannelMode();
    });
    if (!done) return;
    if (m_pEnableButton) m_pEnableButton->setState(active, false);
    if (m_pMonoStereoButton) m_pMonoStereoButton->setState(mode == 2, false);
    OnRefreshFromCore();
}

wxString oruModulePanel::settingsFilePath(const wxString& path, const wxString& typeName)
{
    wxFileName name(path);
    name.SetExt(typeName);
    return name.GetFullPath();
}

bool oruModulePanel::loadSettingsFile(const wxString& path)
{
    wxFile file;
    {
        wxLogNull quiet;  // an unreadable file is skipped silently
        if (!wxFileExists(path) || !file.Open(path, wxFile::read)) return false;
    }
    int expected = 0;
    if (!withCore([&expected](II_miscCoreAccess& core) { expected = core.getPresetSize(kSettingsFormat); }))
        return false;
    const wxFileOffset length = file.Length();
    std::vector<unsigned char> block(static_cast<size_t>(expected > 0 ? expected : 0));
    // A short read would hand stale bytes to the module: the count read must be the size too.
    const ssize_t read = length == expected ? file.Read(block.data(), block.size()) : -1;
    if (length != expected || read != static_cast<ssize_t>(expected)) {
        const int found = length == expected ? static_cast<int>(read) : static_cast<int>(length);
        ORU_LOG(ORU_LOG_WARNING, "File length is %d, should be %d", found, expected);
        ::oruMessage(wxOK, "Could not open file:\n%s\n\nParameter file format may have changed.",
                     static_cast<const char*>(path.utf8_str()));
        return false;
    }
    withCore([&block, expected](II_miscCoreAccess& core) {
        core.unprepare();
        core.setPreset(block.data(), expected, kSettingsFormat);
        core.prepare();
    });
    return true;
}

bool oruModulePanel::writeSettingsFile(const wxString& path, const unsigned char* block, int size)
{
    if (size < 0 || (block == nullptr && size > 0)) return false;
    // Temporaries of saves a crash or a kill cut short are older than this process: nobody
    // finishes them, so the folder is swept before it gets a new one.
    oruRemoveStaleTemporaries(wxFileName(path).GetPath());
    // A temporary of its own beside the target, flushed to disk and renamed over it, then the
    // folder flushed: a save cut short leaves the previous file as it was, and two saves at
    // once each finish whole.
    const oruFileWriteResult result = oruWriteFileAtomically(path, block, static_cast<std::size_t>(size));
    if (result == oruFileWriteResult::Ok) return true;
    ORU_LOG(ORU_LOG_WARNING, "Module settings not saved to %s: %s", static_cast<const char*>(path.utf8_str()),
            oruFileWriteResultText(result));
    return false;
}

void oruModulePanel::OnLoadPreset(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    II_miscCoreAccess* core = getCore();
    if (!core) return;
    wxString typeName;
    withCore([&typeName](II_miscCoreAccess& c) { typeName = wxString::FromUTF8(c.getTypeName()); });
    const oruSettingsFileRequest request{this, false, oruGetDataRoot() + "/moduleparams", typeName,
                                         "Load module parameters"};
    const wxString path = chooseSettingsFile(request);
    if (!path.IsEmpty()) {
        ORU_FUNCTION_SCOPE();
        loadSettingsFile(path);
    }
    reflectGUI(true);
}

void oruModulePanel::OnSavePreset(wxCommandEvent&)
{
    ORU_FUNCTION_SCOPE();
    int size = 0;
    std::unique_ptr<unsigned char[]> block;
    wxString typeName;
    // The block as it is now: changes made while the selector is open do not go in.
    const bool taken = withCore([&](II_miscCoreAccess& core) {
        size = core.getPresetSize(kSettingsFormat);
        block.reset(core.getPreset(kSettingsFormat));
        typeName = wxString::FromUTF8(core.getTypeName());
    });
    if (!taken || !block) return;
    // The settings folder is made with the first save (a fresh data root has none).
    std::error_code ignored;
    std::filesystem::create_directories((oruGetDataRoot() + "/moduleparams").utf8_string(), ignored);
    const oruSettingsFileRequest request{this, true, oruGetDataRoot() + "/moduleparams", typeName,
                                         "Save module parameters"};
    const wxString path = chooseSettingsFile(request);
    if (path.IsEmpty()) return;
    ORU_FUNCTION_SCOPE();
    const wxString target = settingsFilePath(path, typeName);
    if (!writeSettingsFile(target, block.get(), size)) {
        ORU_LOG(ORU_LOG_ERROR, "Could not write %d bytes to %s", size, static_cast<const char*>(target.utf8_str()));
        ::oruMessage(wxOK | wxICON_HAND, "Could not save file:\n%s", static_cast<const char*>(target.utf8_str()));
    }
}

// --- tweak, MIDI ---

void oruModulePanel::OnTweakButton(wxCommandEvent&)
{
    // The tweak button springs back at once (it is not sticky), so its click alone opens it.
    if (m_pTweakButton && getCore() && m_pIIPlugin) m_pIIPlugin->openModuleTweak(this);
}

void oruModulePanel::OnTweakMenu(wxCommandEvent&)
{
    if (!(getButtonMask() & kOruButtonTweak) || !getCore() || !m_pIIPlugin) return;
    m_pIIPlugin->openModuleTweak(this);
}

int oruModulePanel::getPickedControlParameter()
{
    oruControl* control = oruControl::takeMidiLearnControl();
    if (!control) return -1;
    m_iLastParameterId = -1;
    control->OnNotifyParent();
    if (m_iLastParameterId != -1) return m_iLastParameterId;
    ::oruMessage(wxOK, "This control cannot be mapped to a midi event.");
    return -1;
}

void oruModulePanel::OnMidiLearn(wxCommandEvent&)
{
    const int id = getPickedControlParameter();
    if (id == -1 || !m_pIIPlugin) return;
    // A panel without module (the chain header) answers -2: the parameter map's chain level.
    const int module = m_pIIPlugin->findModuleIndex(getCore());
    m_pIIPlugin->openMidiMap(this, module, id);
}

void oruModulePanel::OnMidiClear(wxCommandEvent&)
{
    const int id = getPickedControlParameter();
    if (id == -1 || !m_pIIPlugin) return;
    const int module = m_pIIPlugin->findModuleIndex(getCore());
    m_pIIPlugin->updateMappableParameter(module, id, -1, -1);
}
