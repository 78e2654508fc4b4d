// The program entry of OstranaHost.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xmmintrin.h>

#include "MyApp.h"
#include "oruFftWisdom.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

const char kUsage[] =
    "Usage: OstranaHost [--help | --version]\n"
    "The guitar amplifier and effects simulator as a program of its own: it plays the sound card's\n"
    "input through the module chain to its output. The sound and MIDI devices are chosen in its\n"
    "window (File, \"Audio devices\" and \"MIDI devices\").\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Resources are read from the installation folder (share/ostrana beside the program's folder,\n"
    "or the folder named by OSTRANA_INSTALL_DIR); options, banks and logs are kept there while it\n"
    "is writable, otherwise in ~/.local/share/ostrana.\n";

// Answers the command line before the GUI starts (no display needed): the two informational
// options print and end the program with 0; anything else the program does not know ends it with
// 2 and the usage on stderr, instead of reaching the toolkit. The arguments are read in order and
// the first one decides. Returns the exit code, or -1 when the program should start.
int answerCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("OstranaHost %s\n", OSTRANA_VERSION);
            return 0;
        }
        std::fprintf(stderr, "OstranaHost: unknown option: %s\n", argv[i]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int answered = answerCommandLine(argc, argv); answered >= 0)
        return answered;
    // Denormal results flush to zero and denormal operands read as zero on the GUI thread, before
    // wx starts (the audio thread's modes are the engine's).
    _mm_setcsr(_mm_getcsr() | 0x8040);
    // The editor's knobs read the pointer position, which only X11 reports; an explicit choice of
    // the user stays.
    setenv("GDK_BACKEND", "x11", 0);
    // Measured FFT plans for the convolvers: cache in, missing lengths measured aside.
    oruFftPlannerStart();
    return wxEntry(argc, argv);
}
