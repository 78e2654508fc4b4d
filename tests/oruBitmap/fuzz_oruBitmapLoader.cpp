// libFuzzer target for skin image loading: every input is written once as a packed film
// strip (".ogb") and once as a picture, and loaded through the real loader. Truncated,
// 1- to 7-byte and mutated files must fail cleanly. Seed with files of a generated skin.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <wx/init.h>
#include <wx/image.h>

#include "oruBitmapGui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static wxInitializer* init = [] {
        auto* i = new wxInitializer;
        wxInitAllImageHandlers();
        return i;
    }();
    (void)init;
    static const std::string base = "/tmp/fuzz_oruBitmapLoader." + std::to_string(getpid());
    for (const char* extension : {".ogb", ".png"}) {
        const std::string path = base + extension;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return 0;
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        oruLoadBitmap(wxString::FromUTF8(path));
        std::remove(path.c_str());
    }
    return 0;
}
