#pragma once
// The product's engine: the editor, tweak dialogs, about window, texts and hooks on top of
// the generic engine. Abstract: the edition class supplies names, chunk magics and the
// module registry. The editor parts arrive with the plug-in GUI frame; until then the
// engine opens no editor.
#include "orucGenericNative.h"

template <typename T, int n>
class TarnixNative : public orucGenericNative<T, n> {
public:
    explicit TarnixNative(oruFormatWrapper* host) : orucGenericNative<T, n>(host) {}
    ~TarnixNative() override = default;

    wxSize getGUISize() override;
    wxString getCopyrightsText() override;
    wxString getCreditsText() override;
    wxString getUserGuideName() override;
    void OnOpenAbout(wxWindow* parent) override;
    oruGenericGUI* OnCreateGUI(wxWindow* parent) override;
    void OnDestroyGUI() override;
    void OnRefreshGUI() override;
    bool OnHasModuleChain() override { return true; }
    // The product's registry loaders are the edition's; these are empty.
    void LoadModuleCoreCategories() override {}
    void LoadModuleCoreList() override {}

    // Left to the edition class.
    const char* getProductString() override = 0;
    wxString getProgramFileType() override = 0;
    void OnPostCtor() override = 0;
    const char* getChunkMagic() override = 0;
    bool acceptChunkMagic(const char* magic) override = 0;
};

extern template class TarnixNative<float, 0>;
extern template class TarnixNative<double, 1>;
