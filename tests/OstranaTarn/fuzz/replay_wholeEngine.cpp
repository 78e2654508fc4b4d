// Runs inputs of the two whole-engine fuzz targets through their harnesses in the ordinary tree,
// so that a profiler (callgrind) sees what one fuzz input costs without the fuzzer and the
// sanitizers around it:
//   replay_wholeEngine <engineChunk|programImport> <file or folder>... [-repeat <k>]
// Every file (a folder: every file in it, in name order) runs k times (default 1), in turn.
// With OSTRANA_INSTALL_DIR set to a tree, the engines find their installed data there. To count
// the inputs alone: valgrind --tool=callgrind --toggle-collect='*replayOne*' replay_wholeEngine ...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engineChunkHarness.h"
#include "programImportHarness.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One input through a harness, kept out of line so that a profiler can count it alone.
__attribute__((noinline)) void replayOne(bool import, const std::vector<uint8_t>& bytes)
{
    if (import)
        programImportFuzzOne(bytes.data(), bytes.size());
    else
        engineChunkFuzzOne(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <engineChunk|programImport> <file or folder>... [-repeat <k>]\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const bool import = target == "programImport";
    if (!import && target != "engineChunk") {
        std::fprintf(stderr, "unknown harness %s\n", argv[1]);
        return 2;
    }
    int repeat = 1;
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> inside;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) inside.push_back(entry.path());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(path);
        }
    }
    size_t runs = 0;
    for (const auto& file : files) {
        const std::vector<uint8_t> bytes = readFile(file);
        for (int k = 0; k < repeat; ++k, ++runs) replayOne(import, bytes);
    }
    std::printf("%zu inputs run through the %s harness\n", runs, target.c_str());
    return 0;
}
