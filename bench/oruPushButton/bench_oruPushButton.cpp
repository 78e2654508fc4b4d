// A push button's composition on the GUI thread, under an X server (run with DISPLAY set):
// - BM_PushButtonCompose/1: the faces come from the decodings the button keeps while its
//   files don't change (two copies and the HSL pass);
// - BM_PushButtonCompose/0: the reference, both face files decoded again at every
//   composition, as a group change once made every sibling do.
// Faces of 72 × 20 pixels, PNG, the skin's dialog buttons. "shareOfFrame" is the fraction of
// a 60 Hz frame (16.7 ms) one composition takes in CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/panel.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruPushButton.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

void writeFace(const std::string& path, int w, int h, int tone)
{
    wxImage image(w, h);
    image.SetAlpha();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            image.SetRGB(x, y, uint8_t(tone + x), uint8_t(tone + 2 * y), 90);
            image.SetAlpha(x, y, uint8_t(200 + (x + y) % 56));
        }
    image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
}

void BM_PushButtonCompose(benchmark::State& state)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(50, 50), wxSize(200, 100));
    auto* button = new oruPushButton(new wxPanel(frame), wxID_ANY, wxPoint(10, 10), wxSize(72, 20));
    button->m_keepFaces = state.range(0) != 0;
    button->setHSLModifiers("0.05 0 0.1");
    button->setSkinDir("skins");
    button->setType(300);
    button->m_image.reset(new oruBitmap(72, 20));
    for (auto _ : state) {
        button->OnDrawBackground();
        button->OnDoComposeBitmap();
        benchmark::ClobberMemory();
    }
    state.counters["decodes"] = double(button->faceDecodes());
    state.counters["shareOfFrame"] = benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frame->Destroy();
}
BENCHMARK(BM_PushButtonCompose)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 1);
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_oruPushButton needs an X server: set DISPLAY\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char name[] = "bench_oruPushButton";
    char* wxArgv[] = {name, nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) return 1;
    oruAddImageHandlers();
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "ostrana_bench_pushbutton";
    std::filesystem::create_directories(root / "skins");
    writeFace((root / "skins/pushbutton_on_300.png").string(), 72, 20, 120);
    writeFace((root / "skins/pushbutton_off_300.png").string(), 72, 20, 40);
    oruSetDataRoot(wxString::FromUTF8(root.string()));
    {
        std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
        wxEventLoopActivator active(loop.get());
        benchmark::RunSpecifiedBenchmarks();
    }
    std::filesystem::remove_all(root);
    wxEntryCleanup();
    return 0;
}
