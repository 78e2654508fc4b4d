#pragma once
// TarnelGUI: the product's editor, the one the engine opens for both deliverables. On top of
// the generic editor it registers the skin's resource handlers and loads the skin (both once
// per process), loads the two filler images, creates the window with its scroll bar, makes the
// chain header and answers the engine's repaint request.
//
// A skin that cannot be loaded is remembered and reported once the window exists, posted to
// the GUI thread's queue: the editor is built under the engine's chain lock, and a modal box
// there would stall the audio thread until the user answers.
//
// Threads: GUI thread.
#include "oruGenericGUI.h"

class TarnelGUI : public oruGenericGUI {
public:
    TarnelGUI(II_miscNativeAccess* engine, wxWindow* parent);
    ~TarnelGUI() override;

    bool OnCreatePanel() override;
    void OnRefreshGUI() override;
    bool OnFileDropped(const wxString& fileName) override;
    oruModulePanel* createChainHeader(const wxPoint& position) override;

    void OnSize(wxSizeEvent& event);
    void OnMove(wxMoveEvent& event);
    void OnScroll(wxScrollEvent& event);

    // Whether the skin's resource file loaded (false: the editor shows its message).
    bool skinLoaded() const { return m_bSkinLoaded; }

    // Registers the skin's resource handlers into the global resource object, once per
    // process. The library's own panel handler is never among them.
    static void addResourceHandlers();
    // Loads "/skins/OstranaTarn.xrc", else "/skins/skin.xrc", under the data root; loaded
    // again only when the data root changed. Answers whether a file is loaded.
    static bool loadSkinResources();

private:
    bool m_bSkinLoaded = false;  // the skin's resource file is loaded

    wxDECLARE_EVENT_TABLE();
};

// GUI thread: the engine's editors are TarnelGUIs from now on (installs the editor factory), and
// every module type of the product gets its panel (oruRegisterStockPanels).
void oruInstallTarnelGUI();
