#pragma once
// The product's engine: the editor size, the about window's texts, the user guide's name
// and the hooks on top of the generic engine. Abstract: the edition class supplies names,
// chunk magics and the module registry. The editor and the tweak dialog arrive with the
// plug-in GUI frame; until then the engine opens neither.
#include <vector>

#include "orucGenericNative.h"

// Width in pixels of the system's vertical scroll bar, asked by getGUISize. The GUI
// library installs the real query; without one the engine assumes 17 pixels.
typedef int (*oruScrollbarWidthQuery)();
oruScrollbarWidthQuery oruSetScrollbarWidthQuery(oruScrollbarWidthQuery query);

// Shows the about window (the splash window with these lines, closing itself after
// 60 s) for `parent`. Installed by the GUI library; without one the lines are only logged.
typedef void (*oruAboutPresenter)(wxWindow* parent, const std::vector<wxString>& lines);
oruAboutPresenter oruSetAboutPresenter(oruAboutPresenter presenter);

// Refills the chain header's program and bank lists of `editor`. Installed by the GUI
// library; called on the GUI thread only. Null: none. Returns the previous one.
typedef void (*oruProgramListRefresh)(oruGenericGUI* editor);
oruProgramListRefresh oruSetProgramListRefresh(oruProgramListRefresh refresh);

// Shows the tweak dialog of the module behind `parent` (a module panel) modally: window id
// 10010, caption "Module Tweak GUI", 400 x 300, caption, system menu and close box; returns
// when the user closed it. Installed by the GUI library. Null: none.
typedef void (*oruTweakPresenter)(wxWindow* parent);
oruTweakPresenter oruSetTweakPresenter(oruTweakPresenter presenter);

template <typename T, int n>
class TarnixNative : public orucGenericNative<T, n> {
public:
    explicit TarnixNative(oruFormatWrapper* host);
    ~TarnixNative() override;

    wxSize getGUISize() override;
    // One tweak dialog per engine at a time: a second request answers true at once.
    bool openModuleTweak(wxWindow* parent) override;
    wxString getCopyrightsText() override;
    wxString getCreditsText() override;
    wxString getUserGuideName() override;
    void OnOpenAbout(wxWindow* parent) override;
    oruGenericGUI* OnCreateGUI(wxWindow* parent) override;
    void OnDestroyGUI() override;
    void OnRefreshGUI() override;
    bool OnHasModuleChain() override { return true; }
    bool OnIsMultiModule() override { return true; }
    // After a bank was selected, and after the map was verified: the open editor's program
    // and bank lists are refilled on the GUI thread (posted when called on a host thread).
    void OnBankSelected() override;
    void verifyParamMap() override;
    // The product's registry loaders are the edition's; these are empty.
    void LoadModuleCoreCategories() override {}
    void LoadModuleCoreList() override {}

    // The lines of the about window, in order: vendor and product, build date, copyright,
    // a blank line, the GUI library, the DSP precision and binary, the library notices and
    // the credits.
    std::vector<wxString> getAboutLines();

    // Left to the edition class.
    const char* getProductString() override = 0;
    wxString getProgramFileType() override = 0;
    void OnPostCtor() override = 0;
    const char* getChunkMagic() override = 0;
    bool acceptChunkMagic(const char* magic) override = 0;
};

extern template class TarnixNative<float, 0>;
extern template class TarnixNative<double, 1>;
