#pragma once
// The product's engine: the editor size, the about window's texts, the user guide's name
// and the hooks on top of the generic engine. Abstract: the edition class supplies names,
// chunk magics and the module registry. The editor and the tweak dialog arrive with the
// plug-in GUI frame; until then the engine opens neither. The scroll bar width, the about
// window, the tweak dialog and the program list refill come from the editor services. The
// engine follows the parameter map's checks (a chain edit, a program of the bank) as the map's
// listener, wired as it is built, and refills the editor's lists after each.
#include <vector>

#include "orucGenericNative.h"

template <typename T, int n>
class TarnixNative : public orucGenericNative<T, n>, private orucMapCheckListener {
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
    // After a bank was selected, and after the map was verified (mapChecked): the open
    // editor's program and bank lists are refilled on the GUI thread (posted when called on a
    // host thread).
    void OnBankSelected() override;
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

private:
    // The map checked itself (orucMapCheckListener): the lists as after a bank selection.
    void mapChecked() override { OnBankSelected(); }
};

extern template class TarnixNative<float, 0>;
extern template class TarnixNative<double, 1>;
