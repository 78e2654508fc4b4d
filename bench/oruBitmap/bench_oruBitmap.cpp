// Cost of the pixel routines the controls run on every repaint. BM_CopyReference copies a
// bitmap of the same size pixel for pixel (the cheapest full pass) in the same run; compare
// the others with it. "shareOfKnobTimer" is the fraction of the knob's 10 ms motion timer one
// composition takes (far below 1 is required; printed with an SI prefix, so "4m" means 0.004).
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <vector>

#include "oruBitmap.h"

namespace {

constexpr double kKnobTimerSeconds = 0.010;

// A layer with varied colour and alpha: a disc with a soft edge on transparency.
void paintLayer(oruBitmap& bm)
{
    const float cx = bm.GetWidth() / 2.0f, cy = bm.GetHeight() / 2.0f, r = cx * 0.9f;
    for (int y = 0; y < bm.GetHeight(); ++y) {
        uint8_t* p = bm.rowPointer(y);
        for (int x = 0; x < bm.GetWidth(); ++x, p += 4) {
            const float d = std::hypot(x - cx, y - cy);
            p[0] = uint8_t(x * 3);
            p[1] = uint8_t(y * 5);
            p[2] = uint8_t((x + y) * 2);
            p[3] = d < r - 2 ? 255 : (d < r ? uint8_t((r - d) * 127) : 0);
        }
    }
}

void BM_CopyReference(benchmark::State& state)
{
    const int size = int(state.range(0));
    oruBitmap src(size, size), dst(size, size);
    paintLayer(src);
    for (auto _ : state) {
        dst.copyPixelsFrom(src);
        benchmark::DoNotOptimize(dst.rowPointer(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void BM_ComposeLayers(benchmark::State& state)
{
    const int size = int(state.range(0));
    auto layer = boost::make_shared<oruBitmap>(2 * size, 2 * size);
    auto overlay = boost::make_shared<oruBitmap>(size, size);
    auto shadow = boost::make_shared<oruBitmap>(size, size);
    paintLayer(*layer);
    paintLayer(*overlay);
    overlay->scaleAlpha(0.3f);
    paintLayer(*shadow);
    oruBitmap face(size, size);
    float angle = 0.0f;
    for (auto _ : state) {
        face.composeLayers(layer, overlay, shadow, angle, 0.9f);
        angle += 0.01f;
        benchmark::DoNotOptimize(face.rowPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
    state.counters["shareOfKnobTimer"] = benchmark::Counter(double(state.iterations()) * kKnobTimerSeconds,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CrossfadeTwoRegions(benchmark::State& state)
{
    // A film strip of 8 frames side by side, two neighbouring frames faded into a control.
    const int size = int(state.range(0));
    oruBitmap strip(8 * size, size), control(size, size);
    paintLayer(strip);
    float m = 0.0f;
    for (auto _ : state) {
        control.crossfadeTwoRegions(&strip, &strip, m, 0, 0, size, size, 2 * size, 0, 3 * size, 0, 1.0f);
        m = m > 1.0f ? 0.0f : m + 0.01f;
        benchmark::DoNotOptimize(control.rowPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void BM_BlurFrom(benchmark::State& state)
{
    const int size = int(state.range(0)), box = int(state.range(1));
    oruBitmap src(size, size), dst(size, size);
    paintLayer(src);
    for (auto _ : state) {
        dst.blurFrom(&src, box);
        benchmark::DoNotOptimize(dst.rowPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void BM_Polyline1000(benchmark::State& state)
{
    // A graph's curve: 1,000 segments across a 400 × 200 plot.
    oruBitmap plot(400, 200);
    std::vector<oruPointF> points(1001);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {1.0f + 0.398f * float(i), 100.0f + 90.0f * std::sin(float(i) * 0.05f)};
    for (auto _ : state) {
        plot.drawPolyline(int(points.size()), points.data(), oruColour(255, 200, 40), 0.8f, 0, 0);
        benchmark::DoNotOptimize(plot.rowPointer(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

}  // namespace

BENCHMARK(BM_CopyReference)->Arg(32)->Arg(48)->Arg(64)->Arg(96);
BENCHMARK(BM_ComposeLayers)->Arg(32)->Arg(48)->Arg(64)->Arg(96);
BENCHMARK(BM_CrossfadeTwoRegions)->Arg(40)->Arg(64)->Arg(96);
BENCHMARK(BM_BlurFrom)->Args({64, 2})->Args({96, 2})->Args({96, 9});
BENCHMARK(BM_Polyline1000);
