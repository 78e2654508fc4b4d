// skingen: makes the program's skin from the checked-in manifest.
// Usage: skingen <manifest> <output folder> [--hashes]
// Writes <output>/skins/, <output>/resources/images/ and an empty <output>/moduleparams/;
// with --hashes it writes nothing and prints "<relative path> <pixel SHA-256>" for every
// image instead (the form of the checked-in hash list).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "skinArt.h"
#include "skinFiles.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--hashes") != 0)) {
        std::fprintf(stderr, "usage: %s <manifest> <output folder> [--hashes]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<skingen::ManifestEntry> entries;
    std::vector<skingen::Asset> assets;
    std::string error;
    if (!skingen::readManifest(argv[1], entries, error) || !skingen::generateAssets(entries, assets, error)) {
        std::fprintf(stderr, "skingen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (argc == 4) {
        for (const skingen::Asset& a : assets)
            if (a.pixels) std::printf("%s %s\n", a.path.c_str(), skingen::pixelHash(*a.pixels).c_str());
        return 0;
    }
    const std::string root = argv[2];
    std::error_code ec;
    for (const char* dir : {"skins", "resources/images", "moduleparams"}) {
        std::filesystem::create_directories(root + "/" + dir, ec);
        if (ec) {
            std::fprintf(stderr, "skingen: cannot make %s/%s: %s\n", root.c_str(), dir, ec.message().c_str());
            return 1;
        }
    }
    for (const skingen::Asset& a : assets)
        if (!skingen::writeAsset(root, a)) {
            std::fprintf(stderr, "skingen: cannot write %s/%s\n", root.c_str(), a.path.c_str());
            return 1;
        }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("skingen: %zu files in %s (%.2f s)\n", assets.size(), root.c_str(), seconds);
    return 0;
}
