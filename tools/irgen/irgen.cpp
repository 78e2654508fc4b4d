// irgen <output folder>: writes the program's own impulse responses, each in the encoded form
// (.ewav) and beside it as a plain 24-bit WAV (.wav):
//   impulses/Default 4x12                                 the cabinet a new cabinet module loads
//   impulses/Tavrel Collection/Corvane 4x12/sm57 (b)      proposed next to the Corvane amplifier
//   impulses/Tavrel Collection/Brimstar 4x12/md441 (a)    proposed next to the Brimstar amplifier
//   reverbs/Amps/Corvane                                  the amplifiers' built-in reverb
// Every file comes from fixed seeds: a second run writes the same bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/init.h>

#include "irSynth.h"

namespace {

bool writeBoth(const std::filesystem::path& stem, const std::vector<float>& samples, int channels, int rateHz)
{
    std::error_code error;
    std::filesystem::create_directories(stem.parent_path(), error);
    const std::string base = stem.string();
    if (!irWriteEncoded(base + ".ewav", samples, channels, rateHz) ||
        !irWriteWav24(base + ".wav", samples, channels, rateHz)) {
        std::fprintf(stderr, "irgen: cannot write %s\n", base.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: irgen <output folder>\n");
        return 2;
    }
    wxInitializer wx;
    const std::filesystem::path root(argv[1]);

    irCabinetShape standard{.seed = 0x4F5354524E41ull};
    irCabinetShape corvane{.seed = 0xC0B7A9E57ull, .presenceHz = 2800, .presenceDb = 5.5, .lowPassHz = 5400};
    corvane.notchHz[0] = 1100;
    irCabinetShape brimstar{.seed = 0xB817357A8ull, .highPassHz = 100, .resonanceHz = 105, .presenceHz = 3400,
                            .lowPassHz = 5800};
    brimstar.notchHz[2] = 4600;
    irReverbShape reverb{.seed = 0x5E7E8B1ull};

    const int rate = 48000;
    const bool ok = writeBoth(root / "impulses" / "Default 4x12", irMakeCabinet(standard), 1, rate) &&
                    writeBoth(root / "impulses" / "Tavrel Collection" / "Corvane 4x12" / "sm57 (b)",
                              irMakeCabinet(corvane), 1, rate) &&
                    writeBoth(root / "impulses" / "Tavrel Collection" / "Brimstar 4x12" / "md441 (a)",
                              irMakeCabinet(brimstar), 1, rate) &&
                    writeBoth(root / "reverbs" / "Amps" / "Corvane", irMakeReverb(reverb), 2, rate);
    return ok ? 0 : 1;
}
