// The module chooser's category switch on the GUI thread, under an X server (run with DISPLAY
// set, from the build folder, whose skins/ holds the logos and description files):
// - BM_ChooserCategorySwitch/16: all sixteen product types listed in each of the two categories
//   switched between (logos decoded, description files read, sixteen entries laid out and
//   painted);
// - BM_ChooserCategorySwitch/1: the reference, one type in each (the frozen rebuild, fit and
//   repaint with a single entry).
// The time is wall-clock per switch in milliseconds (the repaint happens in the X server too).
#include <benchmark/benchmark.h>

#include <vector>

#include <wx/filefn.h>

#include "chooseModuleDialog.h"
#include "oruDirectories.h"
#include "oruGuiBenchMain.h"

namespace {

const char* const kTypes[] = {"fx_gr8", "reverb_2", "amp_tavrelCorvane", "amp_tavrelBrimstar", "pre_tavrelCorvane",
                              "power_tavrelCorvane", "power_01", "convolver", "ped_screamer", "compressor_simple",
                              "chorus", "wah", "fx_03", "delay2", "utl_tuner", "utl_levels"};

void BM_ChooserCategorySwitch(benchmark::State& state)
{
    const int listed = static_cast<int>(state.range(0));
    std::vector<orucModuleCategory> categories = {{4, "Amps", 14}, {6, "Tools", 13}};
    std::vector<MODULE_CORE_INFO> modules;
    for (int i = 0; i < listed; ++i) {
        modules.emplace_back(kTypes[i], 4, nullptr, nullptr);
        modules.emplace_back(kTypes[i], 6, nullptr, nullptr);
    }
    auto* dialog = new chooseModuleDialog(nullptr, 10004, "Modules");
    dialog->setModuleList(categories, modules, 6);
    dialog->Show();
    wxYield();
    int category = 6;
    for (auto _ : state) {
        category = category == 6 ? 4 : 6;
        dialog->selectCategory(category);
    }
    state.SetLabel(listed == 16 ? "16 types listed" : "reference: one type listed");
    dialog->Destroy();
    wxYield();
}
BENCHMARK(BM_ChooserCategorySwitch)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void setUp() { oruSetDataRoot(wxGetCwd()); }

}  // namespace

int main(int argc, char** argv) { return oruRunGuiBenchmarks(argc, argv, "bench_chooseModuleDialog", &setUp); }
