// libFuzzer target: the sectioned text file reader (options.ini, performance.ini) on arbitrary
// bytes, in every encoding it recognises: the bytes go to a file, the reader opens it, and
// every line, section and key is walked; a value set and read back must survive. The file lives
// in memory (/dev/shm) where there is one: the reader and writer still open, read, write and
// sync a real file, without a disk's sync behind each input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oruTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/ostrana_fuzz_textfile_" + std::to_string(getpid()) + ".ini";
    static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)removedAtExit;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    oruTextFile file(path);
    if (!file.Open()) return 0;
    volatile size_t sink = 0;
    for (size_t i = 0; i < file.GetLineCount(); ++i) sink = sink + file.GetLine(i).length();
    sink = sink + file.getValue("qualitymode", "none").length();
    wxString value;
    sink = sink + (file.getValueInSection("options", "log", value, true) ? 1u : 0u);
    if (!file.isUnreadable() && file.setValue("options", "fuzz", "1")) {
        if (file.getValue("fuzz", "") != "1") std::abort();
    }
    file.Close();
    return 0;
}
