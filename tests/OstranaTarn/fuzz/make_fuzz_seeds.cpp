// Writes the seed corpora of fuzz_engineChunk, fuzz_programImport, fuzz_stompBlock and
// fuzz_power01Block (fuzzSeeds.h) into <folder>/<target>/, one file per seed.
//   make_fuzz_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzzSeeds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const auto& [target, files] : fuzzSeeds()) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "could not write %s\n", (folder / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
