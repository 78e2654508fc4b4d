// Driver of bench/callgrind_instructions.sh: runs stereo blocks through an empty float or
// double engine. After a warm-up past the start ramps, `measuredBlocks` runs the counted
// blocks; the script counts the instructions inside it only.
//   callgrind_orucGenericNative float|double <frames per block> <blocks>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>  // the shared test engine names its typed-test list

#include "oruTestEngine.h"

namespace {

template <typename Engine>
__attribute__((noinline)) void measuredBlocks(Engine& engine, float** inputs, float** outputs, int frames, int blocks)
{
    for (int b = 0; b < blocks; ++b) engine.processPlanar(inputs, outputs, frames);
}

template <typename T, int n>
int run(int frames, int blocks)
{
    oruTestEngine<T, n> engine;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        out[c].resize(size_t(frames));
        for (int i = 0; i < frames; ++i) in[c].push_back(0.3f * std::sin(0.05f * float(i) * float(c + 1)));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    for (int warm = 0; warm < 30000 / frames + 1; ++warm) engine.processPlanar(inputs, outputs, frames);
    measuredBlocks(engine, inputs, outputs, frames, blocks);
    return std::isfinite(out[0][0]) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s float|double <frames per block> <blocks>\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[2]), blocks = std::atoi(argv[3]);
    if (frames <= 0 || blocks <= 0) return 2;
    if (std::strcmp(argv[1], "float") == 0) return run<float, 0>(frames, blocks);
    if (std::strcmp(argv[1], "double") == 0) return run<double, 1>(frames, blocks);
    return 2;
}
