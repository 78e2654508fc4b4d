// Driver of bench/callgrind_instructions.sh: runs stereo blocks through processReplacing of
// the loaded OstranaVst.so, as a host does, with an empty installation folder (the float
// engine, an empty chain). After a warm-up past the start ramps, `measuredBlocks` runs the
// counted blocks; the script counts the instructions inside it only.
//   callgrind_OstranaVst <frames per block> <blocks>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "oruVst2Host.h"

namespace {

__attribute__((noinline)) void measuredBlocks(AEffect* effect, float** inputs, float** outputs, int frames, int blocks)
{
    for (int b = 0; b < blocks; ++b) effect->processReplacing(effect, inputs, outputs, frames);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <frames per block> <blocks>\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]), blocks = std::atoi(argv[2]);
    if (frames <= 0 || blocks <= 0) return 2;
    char folder[] = "/tmp/ostrana-callgrind-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("OSTRANA_INSTALL_DIR", folder, 1);
    int status = 1;
    {
        std::string error;
        std::unique_ptr<oruVst2Module> module = oruVst2Module::load(OSTRANA_VST_SO, error);
        oruVst2Instance host;
        if (!module || !host.start(module->entry())) {
            std::fprintf(stderr, "no plug-in instance: %s\n", error.c_str());
        } else {
            std::vector<float> in[2], out[2];
            for (int c = 0; c < 2; ++c) {
                out[c].resize(size_t(frames));
                for (int i = 0; i < frames; ++i) in[c].push_back(0.5f * float(std::sin(0.0627 * (c + 1) * i)));
            }
            float* inputs[2] = {in[0].data(), in[1].data()};
            float* outputs[2] = {out[0].data(), out[1].data()};
            AEffect* effect = host.effect();
            for (int warm = 0; warm < 30000 / frames + 1; ++warm) effect->processReplacing(effect, inputs, outputs, frames);
            measuredBlocks(effect, inputs, outputs, frames, blocks);
            status = std::isfinite(out[0][0]) ? 0 : 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
