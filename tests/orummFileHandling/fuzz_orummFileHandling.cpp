// libFuzzer target: any bytes, read as a RIFF/WAVE file and as a Wave64 file, through
// every road a caller takes (format getters, samples, encoding chunk, chunk listing).
// Built and run by fuzz_orummFileHandling.sh under ASan and UBSan.
#include "orummFileHandling.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// The reader works on files: every input goes through one scratch file, removed at exit.
struct ScratchFile {
    std::string path;
    ScratchFile()
    {
        char templ[] = "/tmp/orummFuzz.XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0) close(fd);
        path = templ;
    }
    ~ScratchFile() { unlink(path.c_str()); }
};

const std::string& scratchPath()
{
    static const ScratchFile file;
    return file.path;
}

void exercise(const char* path, int32_t kind)
{
    {
        orummFileHandling f(path, kind, false);
        const int32_t channels = f.getChannels();
        const int64_t frames = f.getFrameCount();
        f.getSampleRate();
        int32_t n = 0;
        std::unique_ptr<float[]> samples = f.readSamples(1 << 20, n);
        if (samples) {
            // Every sample handed out must be readable.
            volatile float sink = 0.0f;
            for (int64_t i = 0; i < int64_t(n) * channels; ++i) sink = sink + samples[size_t(i)];
            if (n > frames) abort();
        } else if (n != 0) {
            abort();
        }
        int32_t number = 0;
        wxString text;
        f.readEncodingChunk(number, text);
    }
    orummFileHandling list(path, kind, false);
    std::unique_ptr<uint8_t[]> buffer;
    int64_t length = 0;
    int32_t index = 0;
    for (int i = 0; i < 64 && list.readNextChunk(buffer, length, index); ++i) {
        if (length > 0 && !buffer) abort();
        if (length > 0) {
            volatile uint8_t b = buffer[size_t(length - 1)];
            (void)b;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = scratchPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    exercise(path.c_str(), ORUMM_KIND_RIFF);
    exercise(path.c_str(), ORUMM_KIND_WAVE64);
    return 0;
}
