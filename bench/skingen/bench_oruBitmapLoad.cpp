// Loading every image of the generated skin through the real loader (wx image handlers, the
// ".ogb" stream, the bridge into oruBitmap), beside decoding the same files with libpng and
// libjpeg directly into bitmaps.
#include <benchmark/benchmark.h>

#include <wx/image.h>
#include <wx/init.h>

#include "oruBitmapGui.h"
#include "oruLog.h"
#include "skinArt.h"
#include "skinFiles.h"

namespace {

// Compares two ways of decoding the same list of image files, one whole pass over the list per
// iteration. The list is rebuilt from the manifest before timing starts and holds paths under the
// build root; nothing here writes those files, so they must exist beforehand. A manifest or
// generation failure aborts the program. Icons and assets without pixels are left out of both
// runs.
std::vector<std::pair<std::string, skingen::Format>> skinImages()
{
    std::vector<skingen::ManifestEntry> entries;
    std::vector<skingen::Asset> assets;
    std::string error;
    if (!skingen::readManifest(OSTRANA_SKIN_MANIFEST, entries, error) || !skingen::generateAssets(entries, assets, error))
        std::abort();
    std::vector<std::pair<std::string, skingen::Format>> out;
    for (const skingen::Asset& a : assets)
        if (a.pixels && a.format != skingen::Format::Ico)
            out.emplace_back(std::string(OSTRANA_BUILD_ROOT) + "/" + a.path, a.format);
    return out;
}

void BM_LoadSkinThroughLoader(benchmark::State& state)
{
    // Keeps wxWidgets initialised until the function returns; the image handlers have to be
    // registered before the first load.
    wxInitializer init;
    wxInitAllImageHandlers();
    const auto images = skinImages();
    for (auto _ : state)
        for (const auto& [path, format] : images) benchmark::DoNotOptimize(oruLoadBitmap(wxString::FromUTF8(path)));
    state.counters["images"] = double(images.size());
}
BENCHMARK(BM_LoadSkinThroughLoader)->Unit(benchmark::kMillisecond);

void BM_DecodeSkinDirectly(benchmark::State& state)
{
    const auto images = skinImages();
    for (auto _ : state)
        for (const auto& [path, format] : images) {
            // Whatever is neither Jpeg nor Ogb goes to the PNG reader, so a new format needs its
            // own branch here.
            if (format == skingen::Format::Jpeg) benchmark::DoNotOptimize(skingen::readJpeg(path));
            else if (format == skingen::Format::Ogb) benchmark::DoNotOptimize(skingen::readOgb(path));
            else benchmark::DoNotOptimize(skingen::readPng(path));
        }
}
BENCHMARK(BM_DecodeSkinDirectly)->Unit(benchmark::kMillisecond);

}  // namespace
