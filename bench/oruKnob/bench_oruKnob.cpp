// One knob tick and one film-strip frame change on the GUI thread, under an X server (run with
// DISPLAY set). Each iteration sets a new value, composes the control and paints it through
// the toolkit, as a tick of a dragged knob costs it:
// - BM_KnobTick/<px>: a six-layer knob (back, cap turned at twice the size, shadow, overlay,
//   cross-faded pointer) of 32, 48, 64 and 96 pixels;
// - BM_FilmStripFrame/<px>: a film-strip control of 64 frames with a background and a label.
// "shareOfTick" is the fraction of the knob's 10 ms timer period one iteration takes in CPU time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/panel.h>
#include <wx/utils.h>

#include "oruBitmapGui.h"
#include "oruDirectories.h"
#include "oruFilmStripControl.h"
#include "oruGuiBenchMain.h"
#include "oruKnob.h"

namespace {

constexpr double kTickSeconds = 0.010;

void reportTickShare(benchmark::State& state)
{
    state.counters["shareOfTick"] = benchmark::Counter(double(state.iterations()) * kTickSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

wxString g_skinRoot;  // temp folder holding skin/

// A picture with a soft disc and a gradient, so that blending has real alpha to work on.
void writePicture(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    oruBitmap bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (x - w / 2.0f) / (w / 2.0f), dy = (y - h / 2.0f) / (h / 2.0f);
            const float d = dx * dx + dy * dy;
            bitmap.setPixel(x, y, uint8_t(r ^ (x & 31)), g, uint8_t(b ^ (y & 31)), d < 1.0f ? uint8_t(255 * (1 - d)) : 0);
        }
    wxImage image;
    oruBitmapToImage(bitmap, image);
    if (!image.SaveFile(g_skinRoot + "/skin/" + wxString(name), wxBITMAP_TYPE_PNG)) std::abort();
}

void writeSkin()
{
    char pattern[] = "/tmp/oruknobbenchXXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g_skinRoot = pattern;
    wxFileName::Mkdir(g_skinRoot + "/skin", wxS_DIR_DEFAULT);
    oruSetDataRoot(g_skinRoot);
    for (int px : {32, 48, 64, 96}) {
        writePicture("knob_back_" + std::to_string(px) + ".png", px, px, 60, 60, 70);
        writePicture("knob_rotate_" + std::to_string(px) + ".png", 2 * px, 2 * px, 90, 90, 100);
        writePicture("knob_rotateshadow_" + std::to_string(px) + ".png", 2 * px, 2 * px, 0, 0, 0);
        writePicture("knob_overlay_" + std::to_string(px) + ".png", px, px, 200, 200, 200);
        writePicture("knob_handle_min_" + std::to_string(px) + ".png", px / 8, px / 8, 255, 160, 60);
        writePicture("knob_handle_max_" + std::to_string(px) + ".png", px / 8, px / 8, 255, 80, 30);
        writePicture("filmstrip_" + std::to_string(px) + ".png", px, px * 64, 90, 90, 100);
        writePicture("filmstrip_" + std::to_string(px) + "_b.png", px, px, 40, 40, 50);
    }
}

template <class Control> struct Window {
    wxFrame* frame = nullptr;
    Control* control = nullptr;
    explicit Window(int px)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(50, 50), wxSize(300, 300));
        auto* panel = new wxPanel(frame);
        control = new Control(panel, wxID_ANY, wxPoint(10, 10), wxSize(px, px));
        control->setRange(0.0f, 1.0f);
        control->setSkinDir("skin");
        control->setType(px);
        frame->Show();
        control->refreshControl(true);
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        for (int i = 0; i < 2000 && !control->m_image; ++i) {
            while (loop && loop->Pending()) loop->Dispatch();
            wxMilliSleep(1);
        }
        if (!control->m_image) std::abort();
    }
    ~Window() { frame->Destroy(); }
};

template <class Control> void valueChanges(benchmark::State& state, Control* control)
{
    float v = 0.0f;
    for (auto _ : state) {
        v = v >= 1.0f ? 0.0f : v + 0.013f;
        control->setValue(v);
        control->refreshControl(true);
    }
    reportTickShare(state);
}

void BM_KnobTick(benchmark::State& state)
{
    Window<oruKnob> w(int(state.range(0)));
    valueChanges(state, w.control);
}
BENCHMARK(BM_KnobTick)->Arg(32)->Arg(48)->Arg(64)->Arg(96)->Unit(benchmark::kMicrosecond);

void BM_FilmStripFrame(benchmark::State& state)
{
    Window<oruFilmStripControl> w(int(state.range(0)));
    w.control->setLabel("Gain");
    w.control->LabelSize = 10;
    valueChanges(state, w.control);
}
BENCHMARK(BM_FilmStripFrame)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    const int result = oruRunGuiBenchmarks(argc, argv, "bench_oruKnob", [] {
        oruAddImageHandlers();
        writeSkin();
    });
    if (!g_skinRoot.empty()) wxFileName::Rmdir(g_skinRoot, wxPATH_RMDIR_RECURSIVE);
    return result;
}
