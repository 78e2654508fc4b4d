// The program entry of OstranaHost.
#include <cstdlib>
#include <xmmintrin.h>

#include "MyApp.h"
#include "oruFftWisdom.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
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
