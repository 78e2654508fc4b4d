#include "MyApp.h"

#include <wx/filename.h>
#include <wx/sizer.h>

#include "oruBankFileIo.h"
#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruFile.h"
#include "oruHostServices.h"
#include "oruLog.h"
#include "TarnixNative_lumr.h"
#include "mainFrame.h"

namespace {

MyApp* g_app = nullptr;

const char* utf8(const wxString& text)
{
    return static_cast<const char*>(text.utf8_str());
}

}  // namespace

MyApp* oruGetHostApp()
{
    return g_app;
}

namespace {

// A state file in the data root; none without a root, so nothing is ever written at "/".
wxString stateFilePath(const char* name)
{
    const wxString& root = oruGetDataRoot();
    return root.empty() ? wxString() : root + "/" + name;
}

}  // namespace

wxString oruLivePresetPath()
{
    return stateFilePath("live_preset.dat");
}

wxString oruPreferencesPath()
{
    return stateFilePath("preferences.dat");
}

std::vector<uint8_t> oruReadLivePreset(const wxString& path)
{
    std::vector<uint8_t> bytes;
    if (path.empty() || !wxFileName::FileExists(path)) return bytes;
    oruFile file(path, ORU_FILE_READ);
    if (!file.IsOpened()) return bytes;
    const wxFileOffset length = file.Length();
    if (length < 0 || uint64_t(length) > kLivePresetMaxBytes) {
        ORU_LOG(ORU_LOG_ERROR, "Live preset %s is larger than %u bytes: not read", utf8(path),
                unsigned(kLivePresetMaxBytes));
        return bytes;
    }
    size_t size = 0;
    std::unique_ptr<uint8_t[]> data = file.readAll(size);
    if (data) bytes.assign(data.get(), data.get() + size);
    return bytes;
}

bool oruWriteLivePreset(const wxString& path, const void* data, size_t size)
{
    if (path.empty()) {
        ORU_LOG(ORU_LOG_ERROR, "No data folder: the live preset is not saved");
        return false;
    }
    const oruFileWriteResult result = oruWriteFileAtomically(path, static_cast<const uint8_t*>(data), size);
    if (result == oruFileWriteResult::Ok) return true;
    ORU_LOG(ORU_LOG_ERROR, "Live preset %s not saved: %s; the previous file is kept", utf8(path),
            oruFileWriteResultText(result));
    return false;
}

wxPanelDiscrete::wxPanelDiscrete(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                                 long style, const wxString& name)
    : wxPanel(parent, id, position, size, style, name), m_bestSize(size)
{
    Bind(wxEVT_ERASE_BACKGROUND, &wxPanelDiscrete::OnEraseBackground, this);
}

MyApp::MyApp() = default;

MyApp::~MyApp()
{
    g_app = nullptr;  // m_preferences saves as it goes
}

bool MyApp::OnInit()
{
    g_app = this;
    oruInstallHostGuiServices();
    oruAddImageHandlers();
    // The product the engine library builds: handed in before the engine is selected.
    oruInstallEdition(&oruTarnixEdition());
    m_engines.selectEngine();
    // Live playing through speakers: the output limiter guards them (and its lamp shows in
    // the header); a plug-in leaves limiting to its host.
    m_engines.setOutputLimiter(true);
    II_miscNativeAccess* engine = m_engines.activeEngine();

    m_preferences.setFile(oruPreferencesPath());
    m_preferences.load();
    if (engine) {
        engine->setChannels(m_preferences.getInt("audio device channels", 2));
        engine->setExternalSampleRate(float(m_preferences.getInt("audio samplerate", 44100)));
        // The chain of the last run, before the editor is built on it.
        const std::vector<uint8_t> preset = oruReadLivePreset(oruLivePresetPath());
        if (!preset.empty()) engine->setPreset(preset.data(), int(preset.size()), false);
    }
    const wxSize editorSize = engine ? engine->getGUISize() : wxSize(800, 600);
    const wxString title = engine ? engine->getVendorAndProduct() : wxString("OstranaHost");

    m_pMainFrame = new mainFrame(title, m_engines, m_preferences);
    m_pMainFrame->SetClientSize(editorSize);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_pMainFrame->SetSizer(sizer);
    wxPanelDiscrete* panel =
        new wxPanelDiscrete(m_pMainFrame, wxID_ANY, wxPoint(0, 0), editorSize, wxBORDER_NONE | wxCLIP_CHILDREN, "panel");
    sizer->Add(panel, 0, wxEXPAND, 0);
    if (engine) engine->createGUI(panel);
    m_pMainFrame->Fit();
    m_pMainFrame->Layout();
    m_pMainFrame->Centre(wxBOTH);
    return true;
}

int MyApp::OnExit()
{
    m_pMainFrame = nullptr;
    if (II_miscNativeAccess* engine = m_engines.activeEngine()) {
        void* data = nullptr;
        int size = 0;
        if (engine->getPreset(&data, &size) && data && size >= 0)
            oruWriteLivePreset(oruLivePresetPath(), data, size_t(size));
        delete[] static_cast<unsigned char*>(data);  // the engine makes the chunk with new[]
    }
    m_engines.deleteEngines();
    oruStopPrefetchingPictures();  // pictures an editor's close left decoding, before wx's image handlers go
    return wxApp::OnExit();
}
