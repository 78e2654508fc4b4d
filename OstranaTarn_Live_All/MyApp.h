#pragma once
// The standalone program's application object: it owns the engine wrapper and the preferences
// store, builds the engine, the main window and the editor at start, and keeps the engine's state
// across runs in live_preset.dat. Also the panel the editor is built into.
//
// GUI thread only.
#include <cstdint>
#include <vector>

#include <wx/app.h>
#include <wx/panel.h>

#include "oruFormatWrapper.h"
#include "oruPref.h"

class mainFrame;

// The panel that holds the engine's editor: its best size stays the size it was created with,
// so sizers never grow or shrink it, and it paints no background under the editor.
class wxPanelDiscrete : public wxPanel {
public:
    wxPanelDiscrete(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size, long style,
                    const wxString& name);

protected:
    wxSize DoGetBestSize() const override { return m_bestSize; }

private:
    void OnEraseBackground(wxEraseEvent&) {}
    wxSize m_bestSize;  // pixels, the editor's size
};

class MyApp : public wxApp {
public:
    MyApp();
    ~MyApp() override;

    bool OnInit() override;
    int OnExit() override;

    oruFormatWrapperLive& getEngines() { return m_engines; }
    oruPref& getPreferences() { return m_preferences; }
    mainFrame* getMainFrame() { return m_pMainFrame; }

private:
    oruFormatWrapperLive m_engines;
    oruPref m_preferences;
    mainFrame* m_pMainFrame = nullptr;  // owned by wx; gone before OnExit
};

// The process-wide application object, null before MyApp::OnInit.
MyApp* oruGetHostApp();

// The state files of the standalone program, both in the data root.
wxString oruLivePresetPath();
wxString oruPreferencesPath();
// live_preset.dat: at most this many bytes are read.
constexpr size_t kLivePresetMaxBytes = 16u << 20;
// Reads the whole live preset (empty when missing, unreadable or too large; the reason is logged).
std::vector<uint8_t> oruReadLivePreset(const wxString& path);
// Replaces the live preset safely (temporary file, checked writes, rename); false keeps the old one.
bool oruWriteLivePreset(const wxString& path, const void* data, size_t size);
