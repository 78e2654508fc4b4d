// One motion of a module panel drag in an editor of 16 rows (the header, eight panels of 128
// pixels, the fillers), on the GUI thread under an X server (run with DISPLAY set):
// - BM_DragMotion: the panel's motion handler during a drag (restore the last band, compose
//   the ghost and the move-here marker, show the new band) and the X server's paint of it;
// - BM_FullEditorRepaint: the reference, the whole editor repainted once, which drawing the
//   feedback without band limits would cost at every motion.
// Wall-clock time per motion in milliseconds (a 60 Hz frame is 16.7 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <wx/frame.h>

#include "TarnixGUI.h"
#include "TarnixNative_lumr.h"
#include "oruGenericGUI.h"
#include "oruGuiBenchMain.h"
#include "oruModulePanel.h"
#include "oruPBlog.h"
#include "oruTestModules.h"
#include "oruTestPanels.h"
#include "oruWxEditorServices.h"

namespace {

constexpr int kRows = 16;

class Engine : public TarnixNative_lumr<float, 0> {
public:
    Engine() : TarnixNative_lumr<float, 0>(nullptr) {}
    void registerStockModules(std::vector<MODULE_CORE_INFO>&) override {}
    int getModuleHeight() override { return kRows; }
    wxSize getGUISize() override { return wxSize(kOruPanelWidth + oruServices().getScrollbarWidth(), kRows * 64); }
};

struct Editor {
    Editor()
    {
        skin.writeBackground("test_gain", 128, 120, 40, 40);
        skin.writeBackground("test_pass", 128, 40, 120, 40);
        if (!oruPBlogCreated()) oruPBlog decided("dxWidgets", skin.root() + "/Session.htm");
        oruSetExtraModuleRegistration(&oruRegisterTestModules);
        oruInstallWxEditorServices();
        oruInstallTarnelGUI();
        oruRegisterTestPanels();
        engine = std::make_unique<Engine>();
        engine->postCtor(-1, -1);
        for (int k = 0; k < 8; ++k) engine->insertModuleLast(engine->getModuleCoreIndex(k % 2 ? "test_pass" : "test_gain"));
        frame = new wxFrame(nullptr, wxID_ANY, "drag bench", wxPoint(0, 0), wxSize(800, kRows * 64 + 40));
        frame->Show();
        gui = engine->createGUI(frame);
        wxYield();
        panel = engine->getGUI(0, gui);
    }
    ~Editor()
    {
        frame->Destroy();
        wxYield();
        engine.reset();
        oruUnregisterTestPanels();
    }
    void mouse(wxEventType type, int y)
    {
        wxMouseEvent event(type);
        event.m_x = 10;
        event.m_y = y;
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
    }

    oruEditorTestSkin skin;
    std::unique_ptr<Engine> engine;
    wxFrame* frame = nullptr;
    oruGenericGUI* gui = nullptr;
    oruModulePanel* panel = nullptr;
};

void BM_DragMotion(benchmark::State& state)
{
    for (const char* type : {"test_gain", "test_pass"}) oruTestPanel::styles()[type] = {};
    Editor editor;
    editor.mouse(wxEVT_LEFT_DOWN, 10);
    int step = 0;
    for (auto _ : state) {
        editor.mouse(wxEVT_MOTION, 10 + (step++ % 40) * 20);  // down across four panels and back
        wxYieldIfNeeded();
    }
    editor.mouse(wxEVT_LEFT_UP, 10);
}
BENCHMARK(BM_DragMotion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullEditorRepaint(benchmark::State& state)
{
    for (const char* type : {"test_gain", "test_pass"}) oruTestPanel::styles()[type] = {};
    Editor editor;
    for (auto _ : state) {
        editor.gui->Refresh(false);
        editor.gui->Update();
        wxYieldIfNeeded();
    }
}
BENCHMARK(BM_FullEditorRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return oruRunGuiBenchmarks(argc, argv, "bench_oruModulePanelDrag"); }
