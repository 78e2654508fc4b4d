#pragma once
// The engine frame with every product hook stubbed, for programs that only need a host for
// their modules (the rate, the chain lock, parameter calls): benchmarks and fuzz harnesses.
// No test framework needed.
#include "orucGenericNative.h"

template <typename T, int n>
class oruStubEngine : public orucGenericNative<T, n> {
public:
    explicit oruStubEngine(float streamRateHz = 44100.0f) : orucGenericNative<T, n>(nullptr)
    {
        this->m_fStreamSampleRate = streamRateHz;
    }
    ~oruStubEngine() override { this->m_modules.clear(); }  // callers own their modules

    wxSize getGUISize() override { return wxSize(0, 0); }
    wxString getCopyrightsText() override { return wxString(); }
    wxString getCreditsText() override { return wxString(); }
    wxString getUserGuideName() override { return wxString(); }
    void OnOpenAbout(wxWindow*) override {}
    wxString getProgramFileType() override { return wxString(); }
    oruGenericGUI* OnCreateGUI(wxWindow*) override { return nullptr; }
    void OnDestroyGUI() override {}
    void OnRefreshGUI() override {}
    const char* getChunkMagic() override { return "STUB"; }
    bool acceptChunkMagic(const char*) override { return false; }
    void LoadModuleCoreCategories() override {}
    void LoadModuleCoreList() override {}
};
