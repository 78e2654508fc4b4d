#pragma once
// The engine frame with every product hook stubbed, for programs that only need a host for
// their modules (the rate, the chain lock, parameter calls): benchmarks and fuzz harnesses.
// Its callers own the modules they put in its chain; engines that build their chain as the
// product's does (and let the engine frame delete it) take the protected constructor.
// No test framework needed.
#include "orucGenericNative.h"

template <typename T, int n>
class oruStubEngine : public orucGenericNative<T, n> {
public:
    explicit oruStubEngine(float streamRateHz = 44100.0f) : oruStubEngine(nullptr, streamRateHz, false) {}
    ~oruStubEngine() override
    {
        if (!m_ownsChain) this->m_chain.modulesToChange().clear();  // callers own their modules
    }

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

protected:
    oruStubEngine(oruFormatWrapper* host, float streamRateHz, bool ownsChain)
        : orucGenericNative<T, n>(host), m_ownsChain(ownsChain)
    {
        this->m_stream.storeStreamRate(streamRateHz);
    }

private:
    bool m_ownsChain;
};
