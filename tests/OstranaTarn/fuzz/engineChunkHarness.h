#pragma once
// One fuzz input for the product engine's chunk load, the path a host's effSetChunk takes: the
// first byte picks the precision and whether the rest is a program or a bank chunk. The engine
// loads it, plays blocks through whatever chain it built (every output sample must be finite),
// and hands its program chunk out again. Shared by the libFuzzer target and the bounded test.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "TarnixNative_lumr.h"
#include "bankImage.h"
#include "oruDirectories.h"

// A broken promise ends the run at once (libFuzzer keeps the input), saying which one it was:
// the bounded test runs among many others and only its output tells what happened.
inline void engineChunkRequire(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "engine chunk harness: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The engines live for the whole run, as they would in a host that keeps loading chunks into
// one instance; their data root is a folder of their own. Blocks are short: what a load builds
// is reached by the first samples, and every further sample costs the fuzzer time.
template <typename T, int n>
class engineChunkFuzzEngine {
public:
    static constexpr int kBlock = 64;

    // `bank` and `program`: what the engine selects at start (-1: none).
    explicit engineChunkFuzzEngine(int bank = -1, int program = -1) : m_engine(nullptr)
    {
        m_engine.postCtor(bank, program);
        m_engine.setExternalSampleRate(44100.0f);
        m_engine.setMaxBlockSize(kBlock);
        m_engine.prepareProcessing();
    }

    // Answers how many modules the chain the input built held.
    int run(const uint8_t* data, int size, bool bank)
    {
        if (bank)
            m_engine.setBank(data, size);
        else
            m_engine.setPreset(data, size, false);
        play();
        const int modules = m_engine.getModuleCount();
        void* chunk = nullptr;
        int chunkSize = -1;
        m_engine.getPreset(&chunk, &chunkSize);
        engineChunkRequire(chunk == nullptr || chunkSize >= 0, "the chunk handed out has a negative size");
        delete[] static_cast<char*>(chunk);
        // Each input ends with what it built released: an input then frees as much as it took,
        // and the fuzzer's leak check runs only where memory really stays behind.
        m_engine.clearPreset();
        return modules;
    }

    // Blocks of a tone, an odd short block and silence through the chain: every sample finite.
    void play()
    {
        float in[2][kBlock], out[2][kBlock];
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        for (int block = 0; block < 3; ++block) {
            for (int i = 0; i < kBlock; ++i)
                in[0][i] = in[1][i] = block == 2 ? 0.0f : 0.5f * std::sin(0.05f * float(i + block * kBlock));
            m_engine.processPlanar(inputs, outputs, block == 1 ? 7 : kBlock);
            const int count = block == 1 ? 7 : kBlock;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i)
                    if (!std::isfinite(out[c][i])) {
                        std::fprintf(stderr, "engine chunk harness: block %d channel %d sample %d of %d is %g; chain:", block,
                                     c, i, count, double(out[c][i]));
                        for (auto* module : m_engine.getModuleChain()) std::fprintf(stderr, " %s", module->getTypeName());
                        std::fprintf(stderr, "\n");
                        engineChunkRequire(false, "an output sample is not finite");
                    }
        }
    }

    TarnixNative_lumr<T, n>& engine() { return m_engine; }

private:
    TarnixNative_lumr<T, n> m_engine;
};

// The folder the run's data root is made in: memory (/dev/shm) where there is one, since every
// imported program writes and syncs the bank file (the product still opens, writes and syncs a
// real file there); else the system's temporary folder.
inline std::filesystem::path engineChunkScratchFolder()
{
    return ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

// The run's data root, removed when the process ends normally (after the harness's engines,
// which were made after it was). A run that stops at a finding leaves it behind.
inline std::string& engineChunkDataRoot()
{
    static std::string root;
    return root;
}

// A data root of the run's own with one empty user bank (id 1). The bank database is shared by
// every engine of the process and reads the folder when the first one starts, so the bank is
// there before any engine is made.
inline void engineChunkUseOwnDataRoot()
{
    static const bool done = [] {
        std::string pattern = (engineChunkScratchFolder() / "ostranaChunkFuzzXXXXXX").string();
        if (!::mkdtemp(pattern.data())) return false;
        engineChunkDataRoot() = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(engineChunkDataRoot(), ignored);
        });
        oruSetDataRoot(wxString::FromUTF8(pattern.c_str()));
        std::filesystem::create_directories(pattern + "/banks");
        const std::vector<uint8_t> bank = ImageBuilder().header(2, 1, U"User").bytes;
        std::ofstream(pattern + "/banks/1.bank", std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
        return true;
    }();
    (void)done;
}

// Runs one input through the engine of the precision its first byte picks.
inline void engineChunkFuzzOne(const uint8_t* data, size_t size)
{
    if (size == 0) return;
    engineChunkUseOwnDataRoot();
    static engineChunkFuzzEngine<float, 0> floatEngine;
    static engineChunkFuzzEngine<double, 1> doubleEngine;
    const int rest = static_cast<int>(size > (1u << 20) ? (1u << 20) : size - 1);
    const bool bank = (data[0] & 2) != 0;
    if (data[0] & 1)
        doubleEngine.run(data + 1, rest, bank);
    else
        floatEngine.run(data + 1, rest, bank);
}
