// The graph's composition cost without a window, 8 curves of 16384 samples (warp 5, as the
// impulse-response view draws them) at 400 × 300 and 1200 × 600:
// - BM_ComposeWithNewPoints: the background cache copied into the image, every curve reduced
//   to pixel columns, then drawn (the compose after new data, a zoom or a resize);
// - BM_ComposeCachedPoints: the copy and the drawing only (any other recompose);
// - BM_BackgroundCopy: the copy alone, the reference both are compared with.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "oruBitmap.h"
#include "oruGraphScale.h"

namespace {

constexpr int kCurves = 8;
constexpr int kSamples = 16384;

struct Plot {
    Plot(int width, int height) : background(width, height), image(width, height), width(width), height(height)
    {
        background.fillRows(oruColour(215, 215, 210), 0, 0, 10000, 10000, 1.0f);
        scale.xMax = 22050.0f;
        scale.yMin = -64.0f;
        scale.yMax = 6.0f;
        scale.xWarp = 5.0f;
        for (int c = 0; c < kCurves; ++c) {
            curves.emplace_back(kSamples);
            for (int k = 0; k < kSamples; ++k)
                curves.back()[size_t(k)] = -30.0f + 25.0f * std::sin(float(k) * 0.0007f * float(c + 1));
        }
        points.resize(kCurves);
    }
    void build()
    {
        for (int c = 0; c < kCurves; ++c)
            points[size_t(c)] = oruGraphBuildPoints(curves[size_t(c)].data(), kSamples, scale, width, height, false,
                                                    -1e6f, 1e6f);
    }
    void draw()
    {
        for (int c = kCurves - 1; c >= 0; --c)
            image.drawPolyline(int(points[size_t(c)].size()), points[size_t(c)].data(), oruColour(200, 30, 30), 0.5f,
                               scale.hMargin, scale.vMargin);
    }
    oruBitmap background, image;
    int width, height;
    oruGraphScale scale;
    std::vector<std::vector<float>> curves;
    std::vector<std::vector<oruPointF>> points;
};

void BM_ComposeWithNewPoints(benchmark::State& state)
{
    Plot plot(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        plot.image.copyPixelsFrom(plot.background);
        plot.build();
        plot.draw();
        benchmark::ClobberMemory();
    }
}

void BM_ComposeCachedPoints(benchmark::State& state)
{
    Plot plot(int(state.range(0)), int(state.range(1)));
    plot.build();
    for (auto _ : state) {
        plot.image.copyPixelsFrom(plot.background);
        plot.draw();
        benchmark::ClobberMemory();
    }
}

void BM_BackgroundCopy(benchmark::State& state)
{
    Plot plot(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        plot.image.copyPixelsFrom(plot.background);
        benchmark::ClobberMemory();
    }
}

#define GRAPH_SIZES Args({400, 300})->Args({1200, 600})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ComposeWithNewPoints)->GRAPH_SIZES;
BENCHMARK(BM_ComposeCachedPoints)->GRAPH_SIZES;
BENCHMARK(BM_BackgroundCopy)->GRAPH_SIZES;

}  // namespace
