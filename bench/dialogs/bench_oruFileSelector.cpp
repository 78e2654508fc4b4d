// The file selector's refill per keystroke, on the GUI thread under an X server (run with
// DISPLAY set), in a folder of 10,000 matching files:
// - BM_FileSelectorKeystroke/<filter>: the name field set to the filter text, which refills
//   the list control (rows computed, old rows deleted, new rows inserted), then the idle
//   layout and the paint of the shown dialog;
// - BM_FileSelectorRows/<filter>: the reference, the rows computed alone (no list control).
// Filters: 0 the empty field (every file, plain icon), 1 "take" (every file, filtered icon),
// 2 "999" (ten files). "shareOfBudget" is the fraction of the 50 ms a keystroke may take.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "oruFileSelector.h"
#include "oruGuiBenchMain.h"

namespace {

constexpr int kFiles = 10000;
constexpr double kBudgetSeconds = 0.050;
const char* const kFilters[] = {"", "take", "999"};

std::string g_folder;

void makeFolder()
{
    char pattern[] = "/tmp/ostrana_selbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_folder = pattern;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/take_%05d.wav", i);
        std::ofstream(g_folder + name);
    }
}

void budgetCounter(benchmark::State& state)
{
    state.counters["shareOfBudget"] = benchmark::Counter(double(state.iterations()) * kBudgetSeconds,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FileSelectorKeystroke(benchmark::State& state)
{
    auto* selector = new oruFileSelector(nullptr, kOruFileSelectorId, "File Selector");
    wxArrayString extensions;
    extensions.Add("wav");
    selector->setupOpen(wxString::FromUTF8(g_folder), wxString(), extensions, "bench");
    selector->Show();
    const wxString filter = kFilters[state.range(0)];
    const wxString other = filter + "x";  // one more key: the field must really change
    bool flip = false;
    for (auto _ : state) {
        selector->nameField()->SetValue(flip ? other : filter);
        flip = !flip;
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->ProcessIdle();
        selector->listControl()->Update();
        benchmark::ClobberMemory();
    }
    budgetCounter(state);
    delete selector;
}

void BM_FileSelectorRows(benchmark::State& state)
{
    wxArrayString extensions;
    extensions.Add("wav");
    const oruFolderListing listing = oruReadFolder(wxString::FromUTF8(g_folder), extensions);
    const wxString filter = kFilters[state.range(0)];
    for (auto _ : state) {
        std::vector<oruFileRow> rows = oruFileRows(listing, filter, wxString());
        benchmark::DoNotOptimize(rows.data());
    }
    budgetCounter(state);
}

}  // namespace

BENCHMARK(BM_FileSelectorKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileSelectorRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int result = oruRunGuiBenchmarks(argc, argv, "bench_oruFileSelector", &makeFolder);
    std::filesystem::remove_all(g_folder);
    return result;
}
