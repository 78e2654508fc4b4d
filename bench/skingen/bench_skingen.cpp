// The skin generator: making every asset of the manifest in memory, and making and writing
// the whole skin as the build does. Reference in the same run: one copy of every generated
// pixel (the least any generator must touch).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "skinArt.h"

namespace {

std::vector<skingen::ManifestEntry> manifest()
{
    std::vector<skingen::ManifestEntry> entries;
    std::string error;
    if (!skingen::readManifest(OSTRANA_SKIN_MANIFEST, entries, error)) std::abort();
    return entries;
}

void BM_GenerateSkin(benchmark::State& state)
{
    const auto entries = manifest();
    for (auto _ : state) {
        std::vector<skingen::Asset> assets;
        std::string error;
        benchmark::DoNotOptimize(skingen::generateAssets(entries, assets, error));
    }
}
BENCHMARK(BM_GenerateSkin)->Unit(benchmark::kMillisecond);

void BM_GenerateAndWriteSkin(benchmark::State& state)
{
    const auto entries = manifest();
    const std::string root = std::filesystem::temp_directory_path() / "bench_skingen";
    for (const char* dir : {"skins", "resources/images"}) std::filesystem::create_directories(root + "/" + dir);
    for (auto _ : state) {
        std::vector<skingen::Asset> assets;
        std::string error;
        skingen::generateAssets(entries, assets, error);
        for (const skingen::Asset& a : assets) benchmark::DoNotOptimize(skingen::writeAsset(root, a));
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_GenerateAndWriteSkin)->Unit(benchmark::kMillisecond);

void BM_CopyEveryPixel(benchmark::State& state)
{
    const auto entries = manifest();
    std::vector<skingen::Asset> assets;
    std::string error;
    skingen::generateAssets(entries, assets, error);
    for (auto _ : state)
        for (const skingen::Asset& a : assets)
            if (a.pixels) {
                oruBitmap copy(*a.pixels);
                benchmark::DoNotOptimize(copy.rowPointer(0));
            }
}
BENCHMARK(BM_CopyEveryPixel)->Unit(benchmark::kMillisecond);

}  // namespace
