#pragma once
// What the module panel tests share: a module stand-in that answers from its own tables and
// records every parameter write, an engine that records what the panels report to the host,
// timers that only record how they were started, and the product editor on the generated
// skin in which panels are made and set up. GUI thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include "oruBoundPanel.h"
#include "oruControl.h"
#include "oruEditorTestBench.h"
#include "oruPushButton.h"
#include "oruUiProviders.h"

// The sixteen registered module types, in registry order.
inline const std::vector<std::string>& oruStockTypes()
{
    static const std::vector<std::string> types = {
        "fx_gr8",    "reverb_2", "amp_tavrelCorvane", "amp_tavrelBrimstar", "pre_tavrelCorvane", "power_tavrelCorvane",
        "power_01",  "convolver", "ped_screamer",     "compressor_simple",  "chorus",            "wah",
        "fx_03",     "delay2",   "utl_tuner",         "utl_levels"};
    return types;
}

// A module that answers reads from its tables and records every write, in order.
class oruRecordingCore : public II_miscCoreAccess {
public:
    explicit oruRecordingCore(std::string type) : m_type(std::move(type)) {}

    struct Write {
        char kind;     // 'f' float, 'i' int, 'b' bool, 't' text
        int id;
        double value;  // floats, ints and bools
        wxString text;
    };
    std::vector<Write> writes;
    std::map<int, float> floats;
    std::map<int, int> ints;
    std::map<int, bool> bools;
    std::map<int, wxString> texts;
    bool active = true;
    int editorBand = -1;  // the band the last filter editor was bound to

    const char* getTypeName() override { return m_type.c_str(); }
    int getCategory() override { return 1; }
    int getChainRole() override { return oruCode(oruChainRole::Inline); }
    bool isActive() override { return active; }
    void setEnabled(bool enabled) override { active = enabled; }
    bool setParameterText(int id, const wxString& text) override
    {
        writes.push_back({'t', id, 0.0, text});
        texts[id] = text;
        return true;
    }
    bool setParameterBool(int id, bool value) override
    {
        writes.push_back({'b', id, value ? 1.0 : 0.0, {}});
        bools[id] = value;
        return true;
    }
    bool setParameterInt(int id, int value) override
    {
        writes.push_back({'i', id, double(value), {}});
        ints[id] = value;
        return true;
    }
    bool setParameterFloat(int id, float value) override
    {
        writes.push_back({'f', id, double(value), {}});
        floats[id] = value;
        return true;
    }
    bool getParameterText(int id, wxString* out) override { return answer(texts, id, out); }
    bool getParameterBool(int id, bool* out) override { return answer(bools, id, out); }
    bool getParameterInt(int id, int* out) override { return answer(ints, id, out); }
    bool getParameterFloat(int id, float* out) override { return answer(floats, id, out); }
    int getPresetSize(int) override { return 0; }
    unsigned char* getPreset(int) override { return nullptr; }
    int resetPreset() override { return 1; }
    int setPreset(const void*, int, int) override { return 0; }
    void prepare() override {}
    void unprepare() override {}
    bool isPrepared() override { return true; }
    void clearGUI() override {}
    int getChannelMode() override { return 2; }
    void setChannelMode(int) override {}
    void describeComponents(II_tweakModuleDialog*) override {}
    void setupFilterEditor(II_tweakModuleGenfilter*, int index) override { editorBand = index; }
    float getSampleRate() override { return 44100.0f; }
    void doSkipProcessing() override {}
    void dontSkipProcessing() override {}
    void lock() override {}
    void unlock() override {}
    void processFloat(float**, int, int) override {}
    void processDouble(double**, int, int) override {}
    wxString getDefaultCabinetPath() override { return {}; }
    void loadDefaultCabinet(const wxString&) override {}
    void refreshGUI() override {}

private:
    template <typename M, typename V>
    static bool answer(const M& table, int id, V* out)
    {
        const auto found = table.find(id);
        if (found == table.end()) return false;
        if (out) *out = found->second;
        return true;
    }
    std::string m_type;
};

// The product engine of the editor tests, recording every value reported to the host and the
// processing restarts.
class oruReportingEngine : public oruEditorTestEngine {
public:
    struct Report {
        int id;
        float value;
    };
    std::vector<Report> reports;
    int restarts = 0;

    bool sendAutomationFloat(int id, float value) override
    {
        reports.push_back({id, value});
        return true;
    }
    bool sendAutomationInt(int id, int value) override
    {
        reports.push_back({id, float(value)});
        return true;
    }
    bool sendAutomationBool(int id, bool value) override
    {
        reports.push_back({id, value ? 1.0f : 0.0f});
        return true;
    }
    void doSkipProcessing(bool fast, bool fromZero) override
    {
        ++restarts;
        oruEditorTestEngine::doSkipProcessing(fast, fromZero);
    }
};

// A timer that never runs: it records how it was started.
class oruRecordingTimer : public wxTimer {
public:
    using wxTimer::wxTimer;
    bool Start(int milliseconds, bool oneShot) override
    {
        starts.push_back({milliseconds, oneShot});
        running = true;
        return true;
    }
    void Stop() override { running = false; }
    struct Started {
        int ms;
        bool oneShot;
    };
    std::vector<Started> starts;
    bool running = false;
};

// The editor bench of eight rows on the generated skin, the product's skin file and the
// resources linked into its data root; not opened yet, so that a test can open it on an engine
// of its own.
class oruSkinBenchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORU_REQUIRE_DISPLAY();
        bench = std::make_unique<oruEditorTestBench>(8, OSTRANA_SKIN_DIR, false);
        const std::string root = bench->skin.root().ToStdString();
        std::filesystem::create_symlink(std::string(OSTRANA_SKIN_DIR) + "/OstranaTarn.xrc", root + "/skins/OstranaTarn.xrc");
        std::filesystem::create_directory_symlink(OSTRANA_RESOURCES_DIR, root + "/resources");
    }
    void TearDown() override { bench.reset(); }

    std::unique_ptr<oruEditorTestBench> bench;
};

// The product editor on the generated skin, with panels made on demand over recording cores.
class oruPanelBench : public oruSkinBenchTest {
protected:
    void SetUp() override
    {
        oruSkinBenchTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(bench->open());
        ASSERT_TRUE(bench->gui->skinLoaded());
        engine = std::make_unique<oruReportingEngine>();
        engine->postCtor(-1, -1);
        oruUiProviders::current().makeTimer = [this](wxEvtHandler* owner, int id) -> wxTimer* {
            auto* timer = new oruRecordingTimer(owner, id);
            timers.push_back(timer);
            return timer;
        };
    }
    void TearDown() override
    {
        for (oruModulePanel* panel : panels) panel->Destroy();
        panels.clear();
        oruUiProviders::restoreDefaults();
        engine.reset();
        oruSkinBenchTest::TearDown();
    }

    // A module stand-in of `type` that outlives the test's panels.
    oruRecordingCore& newCore(const std::string& type) { return cores.emplace_back(type); }
    // A set-up panel of `type` over `core`, inside the editor at (0, y).
    oruBoundPanel* makePanel(const std::string& type, oruRecordingCore& core, int y = 130)
    {
        const int position[2] = {0, y};
        oruModulePanel* made = oruCreateModulePanel(type, bench->gui, &core, engine.get(), position);
        auto* panel = dynamic_cast<oruBoundPanel*>(made);
        EXPECT_NE(panel, nullptr) << type;
        if (!panel) return nullptr;
        panels.push_back(panel);
        panel->setUpPanel();
        return panel;
    }
    void destroy(oruModulePanel* panel)
    {
        panels.erase(std::remove(panels.begin(), panels.end(), panel), panels.end());
        panel->Destroy();
    }
    // The user turns a knob to `value` (the knob raises its thumb-track event).
    static void turn(oruModulePanel* panel, oruControl* knob, float value)
    {
        knob->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, knob->GetId(), int(value));
        event.SetEventObject(knob);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    // The user clicks a push button: a sticky one toggles, another goes down.
    static void click(oruModulePanel* panel, wxWindow* control)
    {
        if (auto* button = dynamic_cast<oruPushButton*>(control))
            button->m_state = button->STICKY ? !button->m_state : true;  // as a press leaves it
        wxCommandEvent event(wxEVT_BUTTON, control->GetId());
        event.SetEventObject(control);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    static void fire(wxTimer* timer)
    {
        wxTimerEvent event(*timer);
        timer->GetOwner()->ProcessEvent(event);
    }

    std::unique_ptr<oruReportingEngine> engine;
    std::list<oruRecordingCore> cores;     // destroyed after the panels (TearDown)
    std::vector<oruModulePanel*> panels;
    std::vector<oruRecordingTimer*> timers;  // owned by their panels
};
