#pragma once
// Test doubles shared by the processing-core tests: an engine built on the real engine
// frame (its skip count, chain lock and sample rates) with the product hooks filled in,
// a fake editor link that records panel traffic, and helpers on captured log rows.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "oruEditorLink.h"
#include "oruLogCapture.h"
#include "oruRowParser.h"
#include "orucGenericNative.h"

template <typename T, int N>
struct Precision {
    using Sample = T;
    static constexpr int n = N;
};
using Precisions = ::testing::Types<Precision<float, 0>, Precision<double, 1>>;

template <typename T, int n>
class oruTestEngine : public orucGenericNative<T, n> {
public:
    oruTestEngine() : orucGenericNative<T, n>(nullptr) {}
    ~oruTestEngine() override { this->m_modules.clear(); }  // tests own their modules

    wxSize getGUISize() override { return wxSize(0, 0); }
    wxString getCopyrightsText() override { return wxString(); }
    wxString getCreditsText() override { return wxString(); }
    wxString getUserGuideName() override { return wxString(); }
    void OnOpenAbout(wxWindow*) override {}
    wxString getProgramFileType() override { return wxString(); }
    oruGenericGUI* OnCreateGUI(wxWindow*) override { return nullptr; }
    void OnDestroyGUI() override {}
    void OnRefreshGUI() override {}
    const char* getChunkMagic() override { return "TEST"; }
    bool acceptChunkMagic(const char*) override { return false; }
    void LoadModuleCoreCategories() override {}
    void LoadModuleCoreList() override {}

    void setStreamRate(float rate) { this->m_fStreamSampleRate = rate; }
    // True when another thread cannot take the chain lock right now.
    bool chainLockHeldElsewhere()
    {
        std::atomic<bool> taken{false};
        std::thread probe([&] {
            if (this->m_chainLock.TryEnter()) {
                taken = true;
                this->m_chainLock.Leave();
            }
        });
        probe.join();
        return !taken;
    }
};

// Records what the module core asks of the editor.
class oruFakeEditorLink : public II_oruEditorLink {
public:
    oruFakeEditorLink() { m_previous = oruSetEditorLink(this); }
    ~oruFakeEditorLink() override { oruSetEditorLink(m_previous); }

    void reflectPanelAsync(oruModulePanel* panel) override { reflected.push_back(panel); }
    void destroyPanel(oruModulePanel* panel) override { destroyed.push_back(panel); }
    oruModulePanel* createSplitterPanel(wxWindow* parent, II_miscCoreAccess* module, II_miscNativeAccess* engine,
                                        const int position[2], bool pathB) override
    {
        splitterPanels.push_back({parent, module, engine, position[0], position[1], pathB});
        return fakePanel(static_cast<int>(splitterPanels.size()));
    }

    static oruModulePanel* fakePanel(int k) { return reinterpret_cast<oruModulePanel*>(static_cast<uintptr_t>(0x1000 * k)); }

    struct SplitterPanel {
        wxWindow* parent;
        II_miscCoreAccess* module;
        II_miscNativeAccess* engine;
        int x, y;
        bool pathB;
    };
    std::vector<oruModulePanel*> reflected;
    std::vector<oruModulePanel*> destroyed;
    std::vector<SplitterPanel> splitterPanels;

private:
    II_oruEditorLink* m_previous = nullptr;
};

// Messages of the captured rows at `level`, in order.
inline std::vector<std::string> oruRowMessages(oruLogCapture& capture, oruLogLevel level)
{
    std::vector<std::string> out;
    for (const auto& row : capture.rows()) {
        if (row.level != level) continue;
        auto parsed = oruParseRow(row.text);
        if (parsed) out.push_back(parsed->message);
    }
    return out;
}
