// A fresh user's first load: bench_firstLoad [PLUGIN.so]. Run with XDG_CACHE_HOME naming an
// empty folder, so that the plug-in finds no FFT plan cache and its planner thread measures.
// A child process (with a cache folder of its own) selects the first program of the plug-in's
// bank (a fresh user's bank is the factory bank) and hands its chunk over; this process, which
// has not touched FFTW yet, loads the plug-in, opens an instance (its entry point starts the
// planner thread, and the open loads the bank's first program: the process's first load), sets
// the chunk through effSetChunk and then streams a 220 Hz sine in blocks of 512 until the output sounds. Prints the wall time of
// the open, of the effSetChunk call, and from the call to the first sounding block.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "oruVst2Host.h"

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first program's chunk, from a child process that uses a cache folder of its own.
std::vector<uint8_t> firstProgramChunk(const std::string& path)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        char folder[] = "/tmp/ostrana-first-load-XXXXXX";
        if (!mkdtemp(folder)) _exit(1);
        setenv("XDG_CACHE_HOME", folder, 1);
        std::string error;
        auto module = oruVst2Module::load(path, error);
        oruVst2Instance::Settings settings;
        oruVst2Instance plugin(settings);
        if (!module || !plugin.start(module->entry())) _exit(1);
        plugin.dispatch(effSetProgram, 0, 0);
        const std::vector<uint8_t> chunk = plugin.getChunk(true);
        const bool written = write(pipeEnds[1], chunk.data(), chunk.size()) == ssize_t(chunk.size());
        std::fflush(stdout);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::vector<uint8_t> chunk;
    uint8_t buffer[65536];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) chunk.insert(chunk.end(), buffer, buffer + n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return chunk;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : OSTRANA_VST_SO;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::printf("plug-in %s, plan cache folder %s\n", path.c_str(), cache ? cache : "(unset)");
    const std::vector<uint8_t> chunk = firstProgramChunk(path);
    if (chunk.empty()) {
        std::fprintf(stderr, "no chunk of the first program\n");
        return 1;
    }
    std::string error;
    const auto opened = std::chrono::steady_clock::now();
    auto module = oruVst2Module::load(path, error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    oruVst2Instance::Settings settings;
    settings.blockSize = 512;
    oruVst2Instance plugin(settings);
    if (!plugin.start(module->entry())) {
        std::fprintf(stderr, "no effect\n");
        return 1;
    }
    std::printf("open (entry point, effOpen, rate, block size, resume): %.1f ms\n", millisecondsSince(opened));
    const auto loaded = std::chrono::steady_clock::now();
    plugin.setChunk(chunk.data(), static_cast<intptr_t>(chunk.size()), true);
    std::printf("first effSetChunk (%zu bytes): %.1f ms\n", chunk.size(), millisecondsSince(loaded));
    std::vector<std::vector<float>> in(static_cast<size_t>(plugin.effect()->numInputs), std::vector<float>(512));
    long t = 0;
    for (int block = 0; block < 4000; ++block) {
        for (auto& channel : in)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * double(t + long(i)) / 44100.0));
        t += 512;
        float peak = 0.0f;
        for (const auto& channel : plugin.process(in, 512))
            for (float s : channel) peak = std::fmax(peak, std::fabs(s));
        if (peak > 1e-4f) {
            std::printf("first sounding block: %d after the load, %.1f ms after the effSetChunk call\n", block,
                        millisecondsSince(loaded));
            plugin.close();
            return 0;
        }
    }
    std::printf("no sounding block in 4000\n");
    plugin.close();
    return 1;
}
