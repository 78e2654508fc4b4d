// The control base's costs on the GUI thread, under an X server (run with DISPLAY set):
// - BM_GlyphAtlasBuild/<size>: building one glyph atlas (256 texts drawn by the toolkit, then
//   the coverage mask), sizes 10 to 14, each once per run of a control's first text;
// - BM_BitmapTextDraw/<size>: drawing a 16-character text from a built atlas, the reference
//   the atlas build is compared with (building costs that many text draws);
// - BM_Compose: one composition of a 64 × 64 control (background copy, the subclass's
//   drawing); BM_ComposeAndPaint: the same plus the copy to the window through the 24-bit
//   bridge and the toolkit's paint, as a value change costs it.
// "shareOfFrame" is the fraction of a 60 Hz frame (16.7 ms) one iteration takes in CPU time.
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <memory>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include "oruControl.h"
#include "oruFontBunch.h"
#include "oruGlyphAtlas.h"
#include "oruGuiBenchMain.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

void reportFrameShare(benchmark::State& state)
{
    state.counters["shareOfFrame"] =
        benchmark::Counter(double(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GlyphAtlasBuild(benchmark::State& state)
{
    oruFontBunch fonts;
    for (auto _ : state) {
        oruGlyphAtlas atlas;
        auto pixels = oruBuildGlyphAtlas(atlas, fonts, int(state.range(0)), false);
        benchmark::DoNotOptimize(pixels.get());
    }
    reportFrameShare(state);
}
BENCHMARK(BM_GlyphAtlasBuild)->DenseRange(10, 14)->Unit(benchmark::kMillisecond);

void BM_BitmapTextDraw(benchmark::State& state)
{
    oruBitmap b(400, 40);
    b.fontSize = int(state.range(0));
    b.drawText("x", 0, 0, 1.0f);  // the atlas is built before timing
    for (auto _ : state) {
        b.drawText("Gain 7.50 dB (L)", 2, 2, 1.0f);
        benchmark::ClobberMemory();
    }
    reportFrameShare(state);
}
BENCHMARK(BM_BitmapTextDraw)->DenseRange(10, 14)->Unit(benchmark::kMicrosecond);

// A control that composes a bitmap layer over its background, as the simplest skinned
// control does.
class BenchControl : public oruControl {
public:
    BenchControl(wxWindow* parent) : oruControl(parent, wxID_ANY, wxPoint(10, 10), wxSize(64, 64))
    {
        m_layer = boost::make_shared<oruBitmap>(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) m_layer->setPixel(x, y, uint8_t(x * 4), uint8_t(y * 4), 90, uint8_t(x + y));
        setSkinDir("bench");
        setType(0);
    }
    bool OnLoadBitmaps() override { return true; }
    bool OnDoComposeBitmap() override { return m_image->drawBitmap(m_layer.get(), 0, 0, m_opacity) != 0; }

private:
    boost::shared_ptr<oruBitmap> m_layer;
};

struct Window {
    wxFrame* frame = nullptr;
    BenchControl* control = nullptr;
    Window()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(50, 50), wxSize(200, 200));
        auto* panel = new wxPanel(frame);
        control = new BenchControl(panel);
        frame->Show();
        control->refreshControl(true);
        // Until the window is mapped and has composed once.
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        for (int i = 0; i < 2000 && !control->m_image; ++i) {
            while (loop && loop->Pending()) loop->Dispatch();
            wxMilliSleep(1);
        }
        if (!control->m_image) std::abort();
    }
    ~Window() { frame->Destroy(); }
};

void BM_Compose(benchmark::State& state)
{
    Window w;
    for (auto _ : state) {
        w.control->OnDrawBackground();
        w.control->OnDoComposeBitmap();
        w.control->overlayBackground();
    }
    reportFrameShare(state);
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMicrosecond);

void BM_ComposeAndPaint(benchmark::State& state)
{
    Window w;
    for (auto _ : state) w.control->refreshControl(true);
    reportFrameShare(state);
}
BENCHMARK(BM_ComposeAndPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return oruRunGuiBenchmarks(argc, argv, "bench_oruControl"); }
